#ifndef DECODERNODE_H
#define DECODERNODE_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QVector>

// One passing handed to the timing service and not yet acknowledged by it.
struct PendingHit
{
    qint64 passingTime = 0;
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
    void removePending(int transponderId, qint64 passingTime, int reportedLine)
    {
        auto it = pendingHits.find(transponderId);
        if (it == pendingHits.end())
            return;
        for (int i = it->size() - 1; i >= 0; --i) {
            if (it->at(i).passingTime == passingTime && it->at(i).reportedLine == reportedLine) {
                it->remove(i);
                --pendingCount;
            }
        }
        if (it->isEmpty())
            pendingHits.erase(it);
    }
};

struct RetranslatorState
{
    int id = 0;
    qint64 syncDelta = 0;
    qint64 remoteTime = 0;
};

#endif // DECODERNODE_H
