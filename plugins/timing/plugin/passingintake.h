#ifndef PASSINGINTAKE_H
#define PASSINGINTAKE_H

#include "runhit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class TimingBus;
struct TimingRuns;
struct TimingSettingsValues;
class VexoRun;

// The decoder's side of the timing plug-in: its batches of passings and its state, the
// automatic start a passing asks for, and the acknowledgements the decoder waits for. Owns
// what passings wait in (for an automatic start, for their journal lines to be on disk) and
// the decoder's clock offset. Apart because it is the per-passing path, and because the
// acknowledgement rule (nothing let go before its journal line is synced) must not depend on
// how runs start, close or are stored.
class PassingIntake : public QObject
{
    Q_OBJECT
public:
    PassingIntake(TimingRuns &runs, TimingBus &bus, const TimingSettingsValues &settings, QObject *parent);

    // How long a "request_queue_start" of an automatic start waits for its "start_run".
    static const int AutoStartAnswerMs = 10000;
    // Passings dated before this are from a decoder that has lost its clock.
    static qint64 realPassingFloor();

    // The control server's feed: a batch once the run has it.
    std::function<void(const QList<RunHit> &batch)> feedControlServer;
    // The closing rules on a passing close the current run the operator's way.
    std::function<void()> closeCurrentRun;
    // Results updates of a passing wait while it is taken (true), merged once it is (false).
    std::function<void(bool hold)> holdTopUpdates;

    void onTransponderHit(const QJsonObject &p);
    void onDecoderState(const QJsonObject &p);
    void onUpdateDefaultPreparation(const QJsonObject &p);
    void setSmsTimingConnected(bool connected) { smsTimingConnected = connected; }

    qint32 timeDelta() const { return m_timeDelta; }
    const QJsonArray &defaultPreparation() const { return m_defaultPreparation; }
    // The start asked for has come: what waited for it goes to the run it made.
    const QList<RunHit> &waitingStartHits() const { return pendingStartHits; }
    void startAnswered() { autoStartRequestedAt = 0; }
    // Passings held for an automatic start: acknowledged once the run they went to has
    // journaled them (run null: they went to no run, acknowledged at once).
    void acknowledgeStartHits(VexoRun *run, const QList<RunHit> &taken);
    void sendWrittenAcks();

private:
    bool autoStartPending() const;
    void requestAutoStart(const QJsonArray &hits, qint64 earliest);
    void queueAck(VexoRun *run, qint64 journalLines, const QJsonArray &acks);

    TimingRuns &track;
    TimingBus &bus;
    const TimingSettingsValues &settingsValues;
    qint32 m_timeDelta = 0;
    bool smsTimingConnected = false;
    QJsonArray m_defaultPreparation;
    // Automatic start asked for and not yet answered: passings meanwhile wait here, and
    // the batch that asked is kept unacknowledged until the run it starts has it on disk.
    qint64 autoStartRequestedAt = 0;
    QList<RunHit> pendingStartHits;
    QList<RunHit> askedStartHits;
    // Acknowledgements held until the journal line of their passings is in the file (a
    // crash before that must leave the passings with the decoder). Sent in arrival order.
    struct PendingAck
    {
        QPointer<VexoRun> run; // null: nothing journaled, or the run is gone (and flushed)
        qint64 journalLines = 0;
        QJsonArray acks;
    };
    QList<PendingAck> pendingAcks;
};

#endif // PASSINGINTAKE_H
