#ifndef RUNLIFECYCLE_H
#define RUNLIFECYCLE_H

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

class HeapTrim;
class PassingIntake;
class RunStorage;
class TimingBus;
class TimingPluginLink;
struct TimingRuns;
struct TimingSettingsValues;
class VexoRun;

// The life of a run as the plug-in drives it: made, started, finished, closed, ticked, its id
// and shift number given and moved, and the way it leaves memory (handed to storage). Owns
// the numbering (next id, next number, the start that dates the shift) and what the next run
// starts with (its name, finish rule). Apart so that the order of a start or a close is read
// in one place, while passings, storage and commands reach it by these calls only.
class RunLifecycle
{
public:
    RunLifecycle(TimingRuns &runs, TimingBus &bus, TimingPluginLink &link, RunStorage &storage,
                 PassingIntake &intake, const TimingSettingsValues &settings, const QJsonArray &trackConfigs,
                 HeapTrim &heapTrim);

    VexoRun *createRun(const QString &runName, bool makeCurrent, int runId);
    void startRun(const QJsonObject &request);
    void onStartRun(const QJsonObject &p);
    void onFinishRun(const QJsonObject &p);
    void onCloseRun(const QJsonObject &p);
    void onTimerTick();
    void clearRuns(int raceRunId);
    void clearArchivedRuns(int raceId);
    void onNextRunName(const QJsonObject &p);
    void onRunFinishParams(const QJsonObject &p);

    // The keys of the runs map follow the runs' ids.
    void renameRunKey(int oldRunId, int newRunId);
    // A save of this run committed: ids up to its own are taken.
    void runStored(VexoRun *run);

    // In the plug-in's thread, at its start and end.
    void threadStarted();
    void threadFinished();
    void sendNextRunInfo();
    qint32 nextRunNum() const { return m_nextRunNum; }
    qint64 nextRunId() const { return m_nextRunId; }
    // A recovered run's start dates the shift it belongs to.
    void setLastRunStart(const QDateTime &start) { lastRunStart = start; }

private:
    QDateTime shiftStart() const;
    void applyRunNumbering();
    void readRunNumbering();
    void rekeyCurrentRun(int newRunId);

    TimingRuns &track;
    TimingBus &bus;
    TimingPluginLink &link;
    RunStorage &storage;
    PassingIntake &intake;
    const TimingSettingsValues &settingsValues;
    const QJsonArray &trackConfigs;
    HeapTrim &heapTrim;
    qint64 m_nextRunId = 1;
    qint32 m_nextRunNum = 1;
    QDateTime lastRunStart;
    QJsonObject runFinishParams;
    QString nextRunName;
    QSqlDatabase readerDb;
};

#endif // RUNLIFECYCLE_H
