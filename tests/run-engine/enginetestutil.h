/*
 * Supplies the run tests with both ends of a run: hits to feed in and a recorder for what the run
 * sends out. RecordingLink takes the place of the plug-in and appends each call to one list, which
 * its search methods then read without changing it. Hits come either as plain values or as
 * pointers kept alive by a pool, and baseTime() gives the instant from which tests count their
 * offsets.
 */
#ifndef ENGINETESTUTIL_H
#define ENGINETESTUTIL_H

#include "runhit.h"
#include "timingpluginlink.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// A stand-in for the timing plug-in: records every call a run makes on it, in order.
class RecordingLink : public TimingPluginLink
{
public:
    struct Call {
        QString kind; // "signal", "slot" or "rename"
        QString module;
        QString event;
        QJsonObject payload;
    };

    void emitPluginSignal(const QString &module, const QString &event, const QJsonObject &payload) override
    {
        calls.append({QStringLiteral("signal"), module, event, payload});
    }
    void callPluginSlot(const QString &module, const QString &event, const QJsonObject &payload) override
    {
        calls.append({QStringLiteral("slot"), module, event, payload});
    }
    void renameRunKey(int oldRunId, int newRunId) override
    {
        // A rename carries no module or event, so the two ids travel in those fields as decimal
        // text: 5 to 42 gives module "5", event "42" and an empty payload.
        calls.append({QStringLiteral("rename"), QString::number(oldRunId), QString::number(newRunId), {}});
    }

    QList<Call> named(const QString &event) const
    {
        QList<Call> out;
        for (const Call &c : calls) {
            if (c.event == event)
                out.append(c);
        }
        return out;
    }
    // Searches from the end, so the newest signal wins; slot calls of the same event are passed
    // over. With no match the payload is empty, which looks the same as a signal sent with an
    // empty one.
    QJsonObject lastSignal(const QString &event) const
    {
        for (int i = calls.size() - 1; i >= 0; --i) {
            if (calls.at(i).kind == QLatin1String("signal") && calls.at(i).event == event)
                return calls.at(i).payload;
        }
        return {};
    }

    QList<Call> calls;
};

// Passings owned by the test, for feeding laps and competitors directly.
class HitPool
{
public:
    RunHit *make(qint64 ts, int line, int transponder = 101, int battery = 3000)
    {
        auto h = std::make_unique<RunHit>();
        h->timestamp = ts;
        h->laneId = line;
        h->transponderId = transponder;
        h->batteryVoltage = battery;
        RunHit *raw = h.get();
        // The vector may move its unique_ptrs as it grows, but the hits themselves stay put, so
        // pointers handed out earlier remain valid until the pool is destroyed.
        pool.push_back(std::move(h));
        return raw;
    }

private:
    std::vector<std::unique_ptr<RunHit>> pool;
};

inline RunHit hitAt(qint64 ts, int line, int transponder = 101, int battery = 3000)
{
    RunHit h;
    h.timestamp = ts;
    h.laneId = line;
    h.transponderId = transponder;
    h.batteryVoltage = battery;
    return h;
}

// A fixed instant well after 2000 for runs under test.
inline qint64 baseTime()
{
    return QDateTime(QDate(2026, 6, 1), QTime(10, 0)).toMSecsSinceEpoch();
}

#endif // ENGINETESTUTIL_H
