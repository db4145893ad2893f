#include "runstorage.h"
#include "lapvaneclock.h"

#include "operatornotice.h"
#include "runstoragewriter.h"
#include "safefile.h"
#include "timingbus.h"
#include "timingruns.h"
#include "vexorun.h"
#include "writerinner.h"

#ifdef LAPVANE_TIMING_STORAGE
#include "databasewriter.h"
#endif

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {

const QString keptJournalPrefix = QStringLiteral("saving.");

} // namespace

RunStorage::RunStorage(TimingRuns &runs, TimingBus &bus)
    : track(runs)
    , bus(bus)
{
}

void RunStorage::releaseWriter(RunStorageWriter *writer)
{
    databaseWriters.removeAll(writer);
    writerRuns.remove(writer);
    if (auto *thread = dynamic_cast<QThread *>(writer)) {
        thread->quit();
        thread->wait();
    }
    delete writer;
}

// A writer has reported back (or, at shutdown, has finished): its run is let go or handed
// back to editing, and a save of the run asked for meanwhile starts.
void RunStorage::finishWriter(RunStorageWriter *writer, bool success, bool changesCleared)
{
    VexoRun *run = writerRuns.value(writer, nullptr);
    if (run && success && runStored)
        runStored(run);
    if (run && writer->releaseRunAfterSave) {
        if (success) {
            if (parkedRuns.removeAll(run) > 0 && toldParked.contains(run))
                tellStored(run);
            toldParked.removeAll(run);
            const int id = run->runId;
            // A copy loaded again meanwhile under the same id is another run and stays.
            const bool reloaded = track.runs.contains(id) && track.runs.value(id) != run;
            track.takeRun(run);
            if (!reloaded)
                bus.send(QStringLiteral("runs_cleared"), {{QStringLiteral("rmList"), QJsonArray{id}}});
            runSaveConfirmed(run);
            if (track.currentRun == run)
                track.currentRun = nullptr;
            waitingSaves.remove(run);
            delete run;
            run = nullptr;
        } else if (!track.runs.values().contains(run) && !parkedRuns.contains(run)) {
            QString why;
#ifdef LAPVANE_TIMING_STORAGE
            if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
                why = dbWriter->errorText();
#endif
            park(run, why);
        }
    } else if (run) {
        if (success) {
            if (!changesCleared)
                run->clearUnsavedChanges();
            runSaveConfirmed(run);
        }
        run->saving = false;
        bus.send(QStringLiteral("editing_run_mode"),
                 {{QStringLiteral("runId"), run->runId}, {QStringLiteral("editEnabled"), true}});
    }
    releaseWriter(writer);
    if (run)
        startWaitingSave(run);
}

void RunStorage::onWriteComplete(const QJsonObject &p, QObject *sender)
{
    RunStorageWriter *writer = nullptr;
    for (RunStorageWriter *w : qAsConst(databaseWriters)) {
        if (sender && dynamic_cast<QObject *>(w) == sender)
            writer = w;
    }
    if (writer && p.value(RunStorageWriter::busyKey()).toBool()) {
        queueRefusedSave(writer, p);
        return;
    }
    // Only a confirmed save lets go of the run and of its journal.
    const bool success = p.value(QStringLiteral("success")).toBool(true);
    // Only compared, never read: the run may be gone once its writer has finished.
    const VexoRun *stored = writer ? writerRuns.value(writer, nullptr) : nullptr;
    // A parked run tried again says nothing more while it fails: it was told when parked.
    const bool parkedTry = writer && parkedRuns.contains(writerRuns.value(writer, nullptr));
    if (writer)
        finishWriter(writer, success, p.value(QStringLiteral("changesCleared")).toBool());
    settleRecordEdit(stored);
    if (!success) {
        const int runId = p.value(QStringLiteral("runId")).toInt();
        const QString error = p.value(QStringLiteral("error")).toString();
        LogSummary::Line line;
        if (!parkedTry)
            qWarning() << "timing: storing run" << runId << "failed:" << error;
        else if (parkedFailures.pass(QStringLiteral("№%1").arg(runId), LapvaneClock::steadyMSecs(), &line))
            qWarning().noquote() << QStringLiteral("timing: %1 retries to store parked runs (%2) failed since the last line; the last: %3")
                                        .arg(line.events)
                                        .arg(line.someAddresses.join(QStringLiteral(", ")))
                                        .arg(error);
        return;
    }
    if (p.value(QStringLiteral("updateStats")).toBool(true)) {
        bus.send(QStringLiteral("runs_archive_update"), QJsonObject());
        bus.send(QStringLiteral("run_saved_to_db"), QJsonObject());
    } else {
        bus.send(QStringLiteral("do_upload"), QJsonObject());
    }
}

void RunStorage::settleRecordEdit(const VexoRun *stored)
{
    // Only compared, never read: the run may be gone.
    VexoRun *run = const_cast<VexoRun *>(stored);
    if (!run || !recordEdits.contains(run))
        return;
    // A later edit of the same run is still to be stored: the records wait for it.
    if (writerAtWork(run) || waitingSaves.contains(run))
        return;
    recordEdits.removeAll(run);
    if (recordsChanged)
        recordsChanged();
}

void RunStorage::onRunIdUpdated(const QJsonObject &p)
{
    bus.send(QStringLiteral("run_id_updated"), p);
}

void RunStorage::onFileWriteFailed(const QJsonObject &p)
{
    // From a run's writer: the operator and the system log hear of it on the bus.
    bus.send(FileWriteReport::event, p);
}

// At exit, once the plug-in's thread has stopped: the writers at work are waited for and
// their outcome given to their runs here (what they queued to that thread never arrives), and a
// save that waited for one of them runs now and is waited for in turn. Only then are the last
// saves built, so none stores again what a writer at work stored or uses a run's provisional id.
void RunStorage::settleWritersAtExit()
{
#ifdef LAPVANE_TIMING_STORAGE
    for (;;) {
        DatabaseWriter *writer = nullptr;
        for (RunStorageWriter *w : qAsConst(databaseWriters)) {
            if ((writer = dynamic_cast<DatabaseWriter *>(w)))
                break;
        }
        // Each round lets one writer go; a new one starts only for a waiting save, taken once.
        if (!writer)
            return;
        writer->handBackToRun();
        finishWriter(writer, writer->succeeded(), true);
    }
#endif
}

// The plug-in thread has stopped: the writer's "write_complete" is never handled.
bool RunStorage::startSaveAtExit(VexoRun *run)
{
    RunStorageWriter *writer = run->saveToDatabase();
    if (!writer)
        return false;
#ifdef LAPVANE_TIMING_STORAGE
    if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
        dbWriter->silent = true;
#endif
    addWriter(writer, run);
    return true;
}

// The last saves at exit: every run in memory and every parked run once more, and the writers
// waited for. A run nobody could store keeps its journal for the next start.
void RunStorage::storeAllAtExit()
{
    const QList<int> ids = track.runs.keys();
    for (int id : ids) {
        VexoRun *run = track.runs.value(id);
        if (startSaveAtExit(run))
            continue;
        // A live run's journal (still open, or kept after closing) is what the next start
        // replays; only a run without passings has nothing worth keeping.
        if (holdsUnsavedData(run))
            qWarning() << "timing: archived run" << run->runId << "has edits that could not be stored";
        if (!run->hasPassings())
            dropKeptJournal(run);
        keptJournals.remove(run);
        delete run;
    }
    track.runs.clear();
    // Runs whose save failed earlier get one more try.
    for (VexoRun *run : qAsConst(parkedRuns)) {
        if (startSaveAtExit(run))
            continue;
        if (holdsUnsavedData(run))
            qWarning() << "timing: run" << run->runId << "could not be stored before shutdown";
        keptJournals.remove(run);
        delete run;
    }
    parkedRuns.clear();
    toldParked.clear();
    qDebug() << "DbWriters running " << databaseWriters.size();
    for (RunStorageWriter *writer : qAsConst(databaseWriters)) {
        if (auto *thread = dynamic_cast<QThread *>(writer))
            thread->wait();
        VexoRun *run = writerRuns.value(writer, nullptr);
        if (run && writer->releaseRunAfterSave) {
            // Its "write_complete" will never be handled: the writer's own result decides.
            bool stored = false;
#ifdef LAPVANE_TIMING_STORAGE
            if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
                stored = dbWriter->succeeded();
#endif
            if (stored)
                dropKeptJournal(run);
            keptJournals.remove(run);
            delete run;
        }
        delete writer;
    }
    databaseWriters.clear();
    writerRuns.clear();
}

// A run that has just left the runs map: stored by a writer when one starts; an archived run
// with edits that cannot be stored now is parked, never deleted; any other run goes, its kept
// journal staying when it held passings that no writer took.
void RunStorage::retireRun(VexoRun *run)
{
    // A writer still at work on this run: the run goes when that writer reports back, never
    // before (the writer's report reads it).
    for (auto it = writerRuns.begin(); it != writerRuns.end(); ++it) {
        if (it.value() != run)
            continue;
        if (holdsUnsavedData(run)) {
            // Edits made after that writer started wait for the next save.
            parkedRuns.append(run);
        } else {
            it.key()->releaseRunAfterSave = true;
        }
        return;
    }
    if (RunStorageWriter *writer = run->saveToDatabase()) {
        addWriter(writer, run);
        return;
    }
    if (holdsUnsavedData(run)) {
        park(run, QCoreApplication::translate("RunStorage", "сохранение не удалось начать"));
        return;
    }
    if (!run->hasPassings())
        dropKeptJournal(run);
    else if (keptJournals.contains(run))
        qWarning() << "timing: run" << run->runId << "was not stored; its journal stays at"
                   << keptJournals.value(run);
    keptJournals.remove(run);
    delete run;
}

// A run whose save failed is kept (with its journal, or its edits in memory) and tried again
// while the program runs; the operator hears of it at once, not when the archive misses it.
void RunStorage::park(VexoRun *run, const QString &why)
{
    parkedRuns.append(run);
    if (!sinceParkedTry.isValid())
        sinceParkedTry.start();
    const QString journal = keptJournals.value(run);
    const QString kept = journal.isEmpty()
        ? QCoreApplication::translate("RunStorage", "его изменения сохраняются в памяти программы")
        : QCoreApplication::translate("RunStorage", "его проходы сохраняются в журнале %1").arg(journal);
    const QString reason = why.isEmpty() ? QCoreApplication::translate("RunStorage", "причина неизвестна") : why;
    qWarning().noquote() << QStringLiteral("timing: run %1 was not stored (%2); kept with its %3, tried again every %4 s")
                                .arg(runLabel(run), reason,
                                     journal.isEmpty() ? QStringLiteral("edits in memory") : QStringLiteral("journal ") + journal)
                                .arg(parkedRetryMs / 1000);
    const QString message = QCoreApplication::translate("RunStorage", "Заезд %1 не сохранён в базе данных: %2. Он не потерян: %3; "
                                                                      "программа сохранит его, как только база данных "
                                                                      "примет запись.")
                                .arg(runLabel(run), reason, kept);
    bus.send(QLatin1String(OperatorNotice::event),
             OperatorNotice::payload(message, {{QStringLiteral("runId"), run->runId},
                                               {QStringLiteral("runName"), run->runName},
                                               {QStringLiteral("error"), reason},
                                               {QStringLiteral("journal"), journal}}));
    toldParked.append(run);
}

void RunStorage::tellStored(VexoRun *run)
{
    qWarning().noquote() << QStringLiteral("timing: run %1 kept back earlier is stored now").arg(runLabel(run));
    bus.send(QLatin1String(OperatorNotice::event),
             OperatorNotice::payload(QCoreApplication::translate("RunStorage", "Заезд %1 сохранён в базе данных.").arg(runLabel(run)),
                                     {{QStringLiteral("runId"), run->runId}, {QStringLiteral("runName"), run->runName}}));
}

QString RunStorage::runLabel(const VexoRun *run) const
{
    return run->runName.isEmpty() ? QStringLiteral("№%1").arg(run->runId)
                                  : QStringLiteral("«%1» (№%2)").arg(run->runName).arg(run->runId);
}

void RunStorage::retryParkedRuns()
{
    if (parkedRuns.isEmpty() || (sinceParkedTry.isValid() && sinceParkedTry.elapsed() < parkedRetryMs))
        return;
    sinceParkedTry.start();
    const QList<VexoRun *> parked = parkedRuns;
    for (VexoRun *run : parked) {
        // One at work or waiting for one reports back first; its failure keeps the run parked.
        if (writerAtWork(run) || waitingSaves.contains(run))
            continue;
        m_retryingParked = true;
        RunStorageWriter *writer = run->saveToDatabase();
        m_retryingParked = false;
        if (writer)
            addWriter(writer, run);
    }
}

void RunStorage::addWriter(RunStorageWriter *writer, VexoRun *run)
{
    databaseWriters.append(writer);
    writerRuns.insert(writer, run);
}

// Edits of an archived run live only in memory until stored; a live run has its journal.
bool RunStorage::holdsUnsavedData(const VexoRun *run) const
{
    return run->fromArchive && (run->modified || !run->dbChangedLaps.isEmpty());
}

// The journal is the only copy of a closed run until its save commits: take it out of the
// replay pattern instead of letting the run remove it.
void RunStorage::keepJournalForSave(VexoRun *run)
{
    if (!run->journalWriter || run->fromArchive)
        return;
    if (run->journalThread && run->journalThread->isRunning() && QThread::currentThread() != run->journalThread)
        QMetaObject::invokeMethod(run->journalWriter, "doWrite", Qt::BlockingQueuedConnection);
    // Every line of the run is in its journal now: the passings waiting for it can be let go.
    if (journalsFlushed)
        journalsFlushed();
    const QString path = run->journalWriter->journalFileName();
    if (!QFile::exists(path))
        return;
    QFileInfo info(path);
    QString base = info.fileName();
    if (base.startsWith(QLatin1String("active.")))
        base = base.mid(int(qstrlen("active.")));
    QString kept = info.absolutePath() + QLatin1Char('/') + keptJournalPrefix + base;
    for (int n = 1; QFile::exists(kept); ++n)
        kept = info.absolutePath() + QLatin1Char('/') + keptJournalPrefix + QString::number(n) + QLatin1Char('.') + base;
    if (QFile::rename(path, kept))
        keptJournals.insert(run, kept);
    else
        qWarning() << "timing: cannot keep journal" << path << "for the save";
}

void RunStorage::keepJournal(VexoRun *run, const QString &path)
{
    keptJournals.insert(run, path);
}

void RunStorage::forgetJournal(VexoRun *run)
{
    keptJournals.remove(run);
}

void RunStorage::dropKeptJournal(VexoRun *run)
{
    const QString path = keptJournals.take(run);
    if (!path.isEmpty())
        QFile::remove(path);
}

void RunStorage::runSaveConfirmed(VexoRun *run)
{
    dropKeptJournal(run);
}

void RunStorage::storeEditedRun(VexoRun *run, bool fullRestore, bool updateStats)
{
    // The ids of the rows a save inserts reach the run only after it commits: a save built
    // before that would insert the same passings, laps and results again, and one built
    // while a first full save runs would store under the run's provisional id.
    if (writerAtWork(run)) {
        WaitingSave &waiting = waitingSaves[run];
        waiting.fullRestore = waiting.fullRestore || fullRestore;
        waiting.updateStats = waiting.updateStats || updateStats;
        if (updateStats && run->fromArchive && !recordEdits.contains(run))
            recordEdits.append(run);
        return;
    }
    // A live run rewritten in full leaves its journal for the save, as a closed run does.
    if (fullRestore && !run->fromArchive)
        keepJournalForSave(run);
    bool force = fullRestore;
    if (RunStorageWriter *writer = run->saveRun(force, updateStats)) {
        addWriter(writer, run);
        if (updateStats && !recordEdits.contains(run))
            recordEdits.append(run);
    }
}

bool RunStorage::writerAtWork(VexoRun *run) const
{
    return writerRuns.key(run, nullptr) != nullptr;
}

// The writer of this run has reported back and is gone: a save asked for meanwhile starts.
// A run that has left the map meanwhile is parked and stored as such.
void RunStorage::startWaitingSave(VexoRun *run)
{
    const auto it = waitingSaves.find(run);
    if (it == waitingSaves.end())
        return;
    const WaitingSave waiting = it.value();
    waitingSaves.erase(it);
    if (std::find(track.runs.cbegin(), track.runs.cend(), run) != track.runs.cend())
        storeEditedRun(run, waiting.fullRestore, waiting.updateStats);
    else if (waiting.release && !parkedRuns.contains(run))
        retireRun(run);
}

// The writer refused the save because another save of the run was at work (its ids had not
// reached the run yet): the save waits for that one, as one asked for here would.
void RunStorage::queueRefusedSave(RunStorageWriter *writer, const QJsonObject &p)
{
    VexoRun *run = writerRuns.value(writer, nullptr);
    const bool release = writer->releaseRunAfterSave;
    releaseWriter(writer);
    if (!run)
        return;
    WaitingSave &waiting = waitingSaves[run];
    waiting.fullRestore = waiting.fullRestore || p.value(RunStorageWriter::cleanBeforeSaveKey()).toBool();
    waiting.updateStats = waiting.updateStats || p.value(QStringLiteral("updateStats")).toBool(true);
    waiting.release = waiting.release || release;
    // The other save may have reported back before this report arrived.
    if (!writerAtWork(run))
        startWaitingSave(run);
}

// A run that left memory may still be written: reading it back before its writer is done
// would show the stored state of before the edits.
void RunStorage::waitForWritersOf(int runId)
{
    for (RunStorageWriter *writer : qAsConst(databaseWriters)) {
        VexoRun *run = writerRuns.value(writer, nullptr);
        if (!run || run->runId != runId)
            continue;
        if (auto *thread = dynamic_cast<QThread *>(writer))
            thread->wait();
    }
}
