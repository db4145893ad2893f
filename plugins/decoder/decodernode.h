#ifndef DECODERNODE_H
#define DECODERNODE_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QVector>

// One passing handed to the timing service and not yet acknowledged by it. The decoder is
// not told the passing was received until then: it resends it meanwhile, and a passing it
// was told about is one it forgets.
struct PendingHit
{
    qint64 passingTime = 0;     // also the time field the decoder's acknowledgement carries
    qint64 deliveredAt = 0;     // PC time it went on the bus
    int nodeId = 0;
    int transponderId = 0;
    int serialNumber = 0;
    int line = 0;           // as received, after the bad-line rule
    int reportedLine = 0;   // after remapping: what the timing service acknowledges
    int battery = 0;
    int signalDuration = 0;
    int signalQuality = 0;
};

// A decoder (node id 1) or a retranslator heard from.
struct DecoderNode
{
    static constexpr int bufferCapacity = 2048;

    qint64 lastSeen = 0;
    int listIndex = -1;             // place in the plug-in's node list (kept by its index)
    quint32 decoderTime = 0;
    QHostAddress address;
    int serialNumber = 0;
    int nodeId = 0;
    quint32 firmwareVersion = 0;
    int filterId = 0;
    QByteArray outgoing;            // 20-byte commands waiting for the next send

    // Pending passings by transponder, newest last: the repeat check and the acknowledgement
    // only look at one kart's few passings, however far the timing service has fallen behind.
    QHash<int, QVector<PendingHit>> pendingHits;
    int pendingCount = 0;

    void addPending(const PendingHit &hit)
    {
        pendingHits[hit.transponderId].append(hit);
        ++pendingCount;
    }
    // A passing of the same kart on the same line less than 3 ms away.
    bool hasNearPending(int transponderId, int line, qint64 passingTime) const
    {
        const auto it = pendingHits.constFind(transponderId);
        if (it == pendingHits.constEnd())
            return false;
        for (int i = it->size() - 1; i >= 0; --i) {
            const PendingHit &p = it->at(i);
            if (p.line == line && qAbs(p.passingTime - passingTime) < 3)
                return true;
        }
        return false;
    }
    // A copy of this record is still waiting for the timing service.
    bool awaitsAck(int transponderId, qint64 passingTime) const
    {
        const auto it = pendingHits.constFind(transponderId);
        if (it == pendingHits.constEnd())
            return false;
        for (const PendingHit &p : *it) {
            if (p.passingTime == passingTime)
                return true;
        }
        return false;
    }
    // Removes the matching passings and returns them (their acknowledgements are due).
    QVector<PendingHit> takePending(int transponderId, qint64 passingTime, int reportedLine)
    {
        QVector<PendingHit> taken;
        auto it = pendingHits.find(transponderId);
        if (it == pendingHits.end())
            return taken;
        for (int i = it->size() - 1; i >= 0; --i) {
            if (it->at(i).passingTime == passingTime && it->at(i).reportedLine == reportedLine) {
                taken.append(it->at(i));
                it->remove(i);
                --pendingCount;
            }
        }
        if (it->isEmpty())
            pendingHits.erase(it);
        return taken;
    }
    // Removes and returns every passing delivered at or before the given PC time.
    QVector<PendingHit> takeDeliveredBefore(qint64 limit)
    {
        QVector<PendingHit> taken;
        for (auto it = pendingHits.begin(); it != pendingHits.end();) {
            for (int i = 0; i < it->size();) {
                if (it->at(i).deliveredAt <= limit) {
                    taken.append(it->at(i));
                    it->remove(i);
                    --pendingCount;
                } else {
                    ++i;
                }
            }
            it = it->isEmpty() ? pendingHits.erase(it) : std::next(it);
        }
        return taken;
    }
};

struct RetranslatorState
{
    int id = 0;
    qint64 syncDelta = 0;
    qint64 remoteTime = 0;
};

#endif // DECODERNODE_H
