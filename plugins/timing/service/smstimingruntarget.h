#ifndef SMSTIMINGRUNTARGET_H
#define SMSTIMINGRUNTARGET_H

#include <QJsonObject>
#include <QtGlobal>

// What the SMS-Timing control messages need of the timing plug-in: a look at its current
// run and cars, and the run commands they cause. LapvaneTimingPlugin implements it.
class SmsTimingRunTarget
{
public:
    virtual ~SmsTimingRunTarget() = default;

    virtual bool hasCurrentRun() const = 0;
    virtual int currentRunId() const = 0;
    virtual int currentRunSmsRaceId() const = 0; // -1: the run was not started by SMS-Timing
    virtual bool currentRunFinished() const = 0; // state 2
    // "Now" on the current run's clock (a step of the wall clock during the run moves it not);
    // the wall clock without a run.
    virtual qint64 currentRunNow() const = 0;

    // Id of the first car, by ascending car id, with this transponder; -1 when none.
    virtual int carIdForTransponder(int transponderId) const = 0;

    // LapvaneTimingPlugin::startRun with a start request.
    virtual void startRun(const QJsonObject &request) = 0;
    // Clears the run's automatic-finish mark and finishes it at the given time.
    virtual void finishCurrentRun(qint64 timestamp) = 0;
    // What "close_run" with an empty payload does.
    virtual void closeCurrentRun() = 0;
    // What "insert_hit" with this payload does ({"flag", "timestamp", "runId"}).
    virtual void insertHit(const QJsonObject &payload) = 0;
    // VexoRun::updateRunParams on the current run. With "finishType" 1 the payload carries
    // "finishParam" in whole minutes and the exact duration in "finishParamSeconds", which
    // updateRunParams takes in place of the minutes.
    virtual void updateCurrentRunParams(const QJsonObject &params) = 0;
};

#endif // SMSTIMINGRUNTARGET_H
