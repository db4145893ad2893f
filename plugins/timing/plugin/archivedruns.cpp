// Stored runs opened again, the lap log for the race form, the race's active run, and the
// next run id and number read from the main database when the plug-in's thread starts.
#include "lapvanetimingplugin.h"

#include "lapvanepaths.h"
#include "requesterregistry.h"
#include "runstoragewriter.h"
#include "vexorun.h"

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

void LapvaneTimingPlugin::readRunNumbering()
{
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    // Never create the database here: that belongs to the database plug-in.
    if (!QFile::exists(file))
        return;
    if (!readerDb.isValid()) {
        readerDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                             QStringLiteral("localRunDbReader_") + QUuid::createUuid().toString());
        readerDb.setDatabaseName(file);
    }
    if (!readerDb.isOpen() && !readerDb.open())
        return;
    QSqlQuery q(readerDb);
    q.exec(QStringLiteral("PRAGMA encoding=UTF8"));
    if (q.exec(QStringLiteral("SELECT seq+1 as mid FROM sqlite_sequence WHERE name='runs'")) && q.next()
        && !q.value(0).isNull())
        nextRunId = q.value(0).toLongLong();
    q.finish();
    if (q.prepare(QStringLiteral("SELECT COUNT(id)+1 as cnt FROM runs WHERE id>0 AND start>=:workstart"))) {
        q.bindValue(QStringLiteral(":workstart"), RunStoredTime::toText(shiftStart().toMSecsSinceEpoch()));
        if (q.exec() && q.next())
            nextRunNum = q.value(0).toInt();
    }
    q.finish();
}

// A run that left memory may still be written: reading it back before its writer is done
// would show the stored state of before the edits.
void LapvaneTimingPlugin::waitForWritersOf(int runId)
{
    for (RunStorageWriter *writer : qAsConst(databaseWriters)) {
        VexoRun *run = writerRuns.value(writer, nullptr);
        if (!run || run->runId != runId)
            continue;
        if (auto *thread = dynamic_cast<QThread *>(writer))
            thread->wait();
    }
}

void LapvaneTimingPlugin::onLoadRunFromArchive(const QJsonObject &p)
{
    if (raceMode && p.contains(QStringLiteral("raceId")))
        raceModeRaceId = p.value(QStringLiteral("raceId")).toInt(0);
    clearArchivedRuns(raceModeRaceId);
    const int id = p.value(QStringLiteral("id")).toInt(-1);
    if (id == -1)
        return;

    if (VexoRun *run = runs.value(id, nullptr)) {
        run->currentRunInfo();
        run->calculateResults(true);
        run->lapsJson(0, true);
        run->commentsJson(true);
        run->recalculatePilotIntervals();
        run->intervalsReport(true, true);
        return;
    }

    waitForWritersOf(id);
    VexoRun *run = createRun(QString(), false, id);
    run->fromArchive = true;
    run->runId = id;
    run->sortMode = p.value(QStringLiteral("sortMode")).toInt(0);
    if (run->loadRunFromDb(&cars) != 0) {
        takeRun(run);
        send(QStringLiteral("runs_cleared"), {{QStringLiteral("rmList"), QJsonArray{id}}});
        delete run;
        return;
    }
    if (p.contains(QStringLiteral("raceRunId")))
        run->raceRunId = p.value(QStringLiteral("raceRunId")).toInt(-1);
    if (raceMode) {
        const QJsonObject info = run->runInfoJson(true);
        send(QStringLiteral("refresh_run_info"), info);
        send(QStringLiteral("run_id_updated"), info);
        run->calculateResults(true);
    }
    run->resetModifiedFlags();
}

void LapvaneTimingPlugin::onGetRunLog(const QJsonObject &p)
{
    VexoRun *run = runById(p, -1);
    if (!run)
        return;
    const qint64 sender = p.value(QStringLiteral("sender")).toVariant().toLongLong();
    if (sender == 0)
        return;
    // The number is only a name for a registered requester; an unknown one gets nothing.
    if (!RequesterRegistry::isLive(sender)) {
        qWarning() << "timing: get_run_log from an unknown requester" << sender << "dropped";
        return;
    }
    QJsonObject payload = run->lapsJson(0, false);
    payload.insert(QStringLiteral("topResults"), topResults);
    RequesterRegistry::deliver(sender, QStringLiteral("vexo_run_groups"), QStringLiteral("run_log_loaded"), payload);
}

void LapvaneTimingPlugin::onGetActiveRunInfo(const QJsonObject &p)
{
    if (!currentRun || currentRun->raceId != p.value(QStringLiteral("raceId")).toInt(-1))
        return;
    const QJsonObject info = currentRun->runInfoJson(true);
    send(QStringLiteral("active_run_info"), info);
    send(QStringLiteral("refresh_run_info"), info);
    currentRun->calculateResults(true);
}
