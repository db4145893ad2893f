#ifndef RUNSTORAGE_H
#define RUNSTORAGE_H

#include "logsummary.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class QObject;
class RunStorageWriter;
class TimingBus;
struct TimingRuns;
class VexoRun;

// The runs' way to the database and the files that stand for a run until it is stored: the
// writers at work and the run each stores, the saves waiting for a writer of the same run,
// the journals kept under "saving." until their save commits, and the runs parked because
// their save could not start. Apart from the run lifecycle because its rules (one writer per
// run, nothing deleted unsaved, a journal dropped only on a confirmed save) hold for every way
// a run leaves memory or is edited, and the writers report back long after the run has gone.
class RunStorage
{
public:
    RunStorage(TimingRuns &runs, TimingBus &bus);

    // A save has committed for this run: the numbering moves past its id.
    std::function<void(VexoRun *run)> runStored;
    // Every queued line of a run is in its journal file: passings waiting for it can be let go.
    std::function<void()> journalsFlushed;
    // An archived run's edit is stored (or its save gave up): the track's records are read again.
    std::function<void()> recordsChanged;
    // An archived run's edit is on its way to the database: the records will change.
    bool recordsPending() const { return !recordEdits.isEmpty(); }

    // A run that has just left the runs map goes here.
    void retireRun(VexoRun *run);
    void addWriter(RunStorageWriter *writer, VexoRun *run);
    bool holdsUnsavedData(const VexoRun *run) const;
    void keepJournalForSave(VexoRun *run);
    // A journal replayed for a run that was not stored: kept until its store commits.
    void keepJournal(VexoRun *run, const QString &path);
    void forgetJournal(VexoRun *run);
    void dropKeptJournal(VexoRun *run);
    void runSaveConfirmed(VexoRun *run);

    // A save of an edited run, or a wait for the writer of that run at work.
    void storeEditedRun(VexoRun *run, bool fullRestore, bool updateStats);
    void waitForWritersOf(int runId);

    // Events of the writers: "write_complete" from the writer that sent it, the rest relayed.
    void onWriteComplete(const QJsonObject &p, QObject *sender);
    void onRunIdUpdated(const QJsonObject &p);
    void onFileWriteFailed(const QJsonObject &p);

    // The plug-in's second tick: every parkedRetryMs the parked runs are tried again, so a run
    // kept back by a full disk or a held file is stored as soon as the file takes it.
    void retryParkedRuns();
    static constexpr int parkedRetryMs = 5000;
    // True while a parked run's retry makes its writer: that writer fails quietly, and its
    // failures are summed up here at most once a minute.
    bool retryingParked() const { return m_retryingParked; }

    // At exit, with the plug-in's thread stopped.
    void settleWritersAtExit();
    void storeAllAtExit();

private:
    void releaseWriter(RunStorageWriter *writer);
    void finishWriter(RunStorageWriter *writer, bool success, bool changesCleared);
    bool writerAtWork(VexoRun *run) const;
    void startWaitingSave(VexoRun *run);
    void queueRefusedSave(RunStorageWriter *writer, const QJsonObject &p);
    bool startSaveAtExit(VexoRun *run);
    // The writer of an archived run's edit has reported back: once none of its saves is left,
    // the records are read again.
    void settleRecordEdit(const VexoRun *run);
    void park(VexoRun *run, const QString &why);
    void tellStored(VexoRun *run);
    QString runLabel(const VexoRun *run) const;

    TimingRuns &track;
    TimingBus &bus;
    QList<RunStorageWriter *> databaseWriters;
    QMap<RunStorageWriter *, VexoRun *> writerRuns;
    // A save asked for while a writer of the same run is at work: it starts once that writer
    // has reported back; saves asked for meanwhile join it.
    struct WaitingSave
    {
        bool fullRestore = false;
        bool updateStats = false;
        // A save that was to let go of the run afterwards (refused by its writer).
        bool release = false;
    };
    QHash<VexoRun *, WaitingSave> waitingSaves;
    // Journals of closed runs, renamed out of the replay pattern, until their save commits.
    QMap<VexoRun *, QString> keptJournals;
    // Runs out of the map whose save could not start; never deleted unsaved.
    QList<VexoRun *> parkedRuns;
    // Archived runs with an edit that may move the records, until its save has reported back.
    QList<VexoRun *> recordEdits;
    // Parked runs the operator was told of: told again once stored.
    QList<VexoRun *> toldParked;
    QElapsedTimer sinceParkedTry;
    bool m_retryingParked = false;
    LogSummary parkedFailures;
};

#endif // RUNSTORAGE_H
