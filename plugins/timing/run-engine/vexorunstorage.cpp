// Loading a stored run from the main and hits databases, and handing runs to the writer.
#include "vexorun.h"

#include "lapvanepaths.h"
#include "runstoragewriter.h"
#include "timingpluginlink.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {
// Null, broken text or another JSON type gives an empty object, so the lookups of the callers fall
// to their defaults instead of failing.
QJsonObject parseObject(const QVariant &v)
{
    const QJsonDocument d = QJsonDocument::fromJson(v.toByteArray());
    return d.isObject() ? d.object() : QJsonObject();
}

// The same for arrays: whatever is not an array gives an empty one, and the loops over it do
// nothing.
QJsonArray parseArray(const QVariant &v)
{
    const QJsonDocument d = QJsonDocument::fromJson(v.toByteArray());
    return d.isArray() ? d.array() : QJsonArray();
}

// Reads only: a missing file must not be created by looking at it.
QSqlDatabase openReader(const QString &connection, const QString &file)
{
    // On failure the closed database is returned, not an error, so the caller has to ask isOpen().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        qWarning() << "Run loader: cannot open" << file << db.lastError().text();
        return db;
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding=UTF8"));
    return db;
}

// Absent columns read as 0 or empty.
QVariant col(const QSqlQuery &q, const char *name)
{
    // A missing column gives a null variant. Callers that test isNull() first therefore turn it
    // into -1, the mark for "none", instead of 0.
    const int i = q.record().indexOf(QLatin1String(name));
    return i < 0 ? QVariant() : q.value(i);
}

// A stored time; a text that is there but is not a time (the columns' default 0 is "none")
// counts in unreadable, so that a start or passings lost on loading are told, not silent.
qint64 storedTime(const QVariant &v, int &unreadable)
{
    const QString text = v.toString();
    const qint64 ms = RunStoredTime::fromText(text);
    // Empty text and "0", with or without spaces around it, mean no time was stored. Other text
    // that converts to 0 is counted.
    if (ms == 0 && !text.trimmed().isEmpty() && text.trimmed() != QLatin1String("0"))
        ++unreadable;
    return ms;
}

// The main group comes first, then "+", then the additional groups joined by commas: main group A
// with B and C added gives "A+B,C", and without a main group just "B,C". Ids that are not in the
// map add nothing.
QString groupNameOf(const QJsonObject &racer, const QHash<int, QString> &groups)
{
    QString name;
    const int g = racer.value(QStringLiteral("group")).toInt(-1);
    if (g != -1)
        name = groups.value(g);
    QStringList extra;
    for (const QJsonValue &v : racer.value(QStringLiteral("addGroup")).toArray()) {
        const int id = v.toInt(-1);
        if (groups.contains(id))
            extra.append(groups.value(id));
    }
    if (!extra.isEmpty()) {
        if (!name.isEmpty())
            name += QLatin1Char('+');
        name += extra.join(QLatin1Char(','));
    }
    return name;
}
} // namespace

// The loader passes emitList as false for each stored comment and sends the whole list once at the
// end. Ids come from a counter that is raised before use, so they follow the order of adding.
void VexoRun::addComment(const QString &text, const QDateTime &time, bool emitList)
{
    RunComment c;
    c.commentId = ++commentCounter;
    c.commentTime = time;
    c.commentText = text;
    comments.append(c);
    if (fromArchive)
        modified = true;
    if (emitList)
        commentsJson(true);
}

// Afterwards saveToDatabase() finds nothing to write for a stored run until the next edit.
void VexoRun::clearUnsavedChanges()
{
    modified = false;
    // The marks go with the list, or a lap changed again would never be listed anew.
    for (RunLap *l : qAsConst(dbChangedLaps))
        l->markDb = 0;
    dbChangedLaps.clear();
}

// Returns 0 on success and -1 when the main database cannot be opened or has no row for runId. It
// builds the competitors from the results, feeds the stored passings again to rebuild the laps,
// lays the stored lap rows over them, and then adds pit, kart and race data. The sections depend
// on this order.
int VexoRun::loadRunFromDb(const QMap<int, RunCar> *carMap)
{
    cars = carMap;
    // Unique connection names keep one load from replacing or closing the connection of another.
    const QString mainName = QStringLiteral("runDbLoader") + QUuid::createUuid().toString();
    const QString hitsName = QStringLiteral("runHitsDbLoader") + QUuid::createUuid().toString();
    qint64 storedStart = 0;

    // The reading sits in a lambda so that its database and query objects are destroyed when it
    // returns. Qt requires that before removeDatabase() is called on their connections.
    auto load = [&]() -> int {
        QSqlDatabase mainDb = openReader(mainName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"));
        QSqlDatabase hitsDb = openReader(hitsName, LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite"));

        // Cleared before the first early return, so a failed load does not leave the race or guid
        // of an earlier run behind.
        raceId = -1;
        raceName.clear();
        runGuid.clear();
        if (!mainDb.isOpen())
            return -1;
        QSqlQuery q(mainDb);
        if (!q.prepare(QStringLiteral("SELECT * FROM runs WHERE id=:id")))
            qWarning().noquote() << "run storage: cannot prepare" << QStringLiteral("SELECT * FROM runs WHERE id=:id") << q.lastError().text();
        q.bindValue(QStringLiteral(":id"), runId);
        if (!q.exec() || !q.next()) {
            mainDb.close();
            hitsDb.close();
            return -1;
        }
        int badStart = 0;
        storedStart = storedTime(col(q, "start"), badStart);
        if (badStart)
            qWarning().noquote() << "run storage: run" << runId << "has a start that is not a time:"
                                 << col(q, "start").toString();
        // storedStart keeps a second copy, because runStartTs is set to 0 before the passings are
        // fed again.
        runStartTs = storedStart;
        runName = col(q, "name").toString();
        runGuid = col(q, "run_guid").toString();
        const QJsonObject extra = parseObject(col(q, "additional_data"));
        // Without a stored sort mode the present one stays. The finish, extra lap, waiting and pit
        // settings below go to 0 or false instead.
        sortMode = extra.value(QStringLiteral("sortType")).toInt(sortMode);
        finishType = extra.value(QStringLiteral("finishType")).toInt(0);
        finishParam = extra.value(QStringLiteral("finishParam")).toInt(0);
        extraLaps = extra.value(QStringLiteral("extraLaps")).toInt(0);
        waitFirstPassing = extra.value(QStringLiteral("waitFirstPassing")).toBool(false);
        pitInAsLap = extra.value(QStringLiteral("pitInAsLap")).toBool(false);
        pitOutAsLap = extra.value(QStringLiteral("pitOutAsLap")).toBool(false);
        raceId = col(q, "race_id").isNull() ? -1 : col(q, "race_id").toInt();
        raceName = col(q, "race_name").toString();
        // Comment times are stored as UTC seconds since 1970 and turned into local time here.
        for (const QJsonValue &v : extra.value(QStringLiteral("comments")).toArray()) {
            const QJsonObject o = v.toObject();
            const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(o.value(QStringLiteral("time")).toDouble()),
                                                              Qt::UTC).toLocalTime();
            addComment(o.value(QStringLiteral("text")).toString(), t, false);
        }
        if (runGuid.isEmpty())
            runGuid = QUuid::createUuid().toString();
        q.finish();

        if (!q.prepare(QStringLiteral("SELECT * FROM run_results WHERE run_db_id=:id AND id!=-1")))
            qWarning().noquote() << "run storage: cannot prepare" << QStringLiteral("SELECT * FROM run_results WHERE run_db_id=:id AND id!=-1") << q.lastError().text();
        q.bindValue(QStringLiteral(":id"), runId);
        q.exec();
        while (q.next()) {
            const int id = col(q, "competitor_id").toInt();
            RunPresetCompetitor pc;
            // Each result row serves twice: as a preset competitor, and as the competitor object
            // the replay and the lap rows work on.
            pc.competitorId = id;
            pc.clientId = col(q, "client_id").isNull() ? -1 : col(q, "client_id").toInt();
            pc.name = col(q, "name").toString();
            pc.num = col(q, "num").toString();
            presetCompetitors.insert(id, pc);

            // The pit settings go into the constructor, so additional_data has to be read before
            // this loop. The competitor is also given pointers to the run's own maps and clock,
            // not copies.
            auto *c = new RunCompetitor(minimalLapTime, pitInAsLap, pitOutAsLap);
            c->setMaps(cars, &presetCompetitors, &pilots, &teams);
            c->setClock(&clock);
            c->finishFlagLap = finishFlagLap;
            c->dbId = col(q, "id").toLongLong();
            c->distance = col(q, "travelled_distance").toInt();
            c->racePos = col(q, "race_pos").toInt();
            c->qualPos = col(q, "qual_pos").toInt();
            c->competitorId = id;
            c->points = col(q, "points").toDouble();
            // This replaces the race taken from the run's own row, so the last result row decides
            // which race is read further down.
            raceId = col(q, "race_id").isNull() ? -1 : col(q, "race_id").toInt();
            raceRunId = col(q, "run_in_race_id").isNull() ? -1 : col(q, "run_in_race_id").toInt();
            // Temporary ids count downwards, so the next one must lie below every stored id: with
            // the counter at -10000, a stored -10003 moves it to -10004. Positive ids do not touch
            // it.
            if (id <= nextTempCompetitorId)
                nextTempCompetitorId = id - 1;
            // When two rows name the same competitor the later row wins. The earlier object's laps
            // and its entries in the run are taken out before it is deleted, so nothing keeps
            // pointing at it.
            if (RunCompetitor *old = competitors.value(id, nullptr)) {
                dropCompetitorLaps(old);
                removeCompetitorFromRun(id);
                delete old;
            }
            competitors.insert(id, c);
            for (const QJsonValue &v : parseArray(col(q, "penalties"))) {
                const QJsonObject p = v.toObject();
                RunPenalty pen;
                pen.penaltyType = p.value(QStringLiteral("penaltyType")).toString();
                // Read through a variant, so a value stored as a number or as numeric text both
                // give a 64-bit integer.
                pen.penaltyValue = p.value(QStringLiteral("penaltyValue")).toVariant().toLongLong();
                pen.penaltyOrder = p.value(QStringLiteral("penaltyOrder")).toInt(0);
                c->penalties.append(pen);
            }
        }
        q.finish();
        calculateResults(false);
        // The karts each racer took over and up to when it drove them, before the passings are
        // fed again: the racer held it live once the passings of both karts were in its laps
        // (a run stored without it has none).
        for (const QJsonValue &v : extra.value(QStringLiteral("takenOverUntil")).toArray()) {
            const QJsonObject o = v.toObject();
            RunCompetitor *c = competitors.value(o.value(QStringLiteral("competitorId")).toInt(-1), nullptr);
            const int transponder = o.value(QStringLiteral("transponderId")).toInt(-1);
            const double until = o.value(QStringLiteral("until")).toDouble(-1);
            // -1 stands for a missing transponder or time, so incomplete entries and those of
            // unknown competitors are skipped.
            if (c && transponder >= 0 && until >= 0)
                c->switches.restore(transponder, qint64(until));
        }

        QList<RunHit> replay;
        {
            QSqlQuery h(hitsDb);
            if (!h.prepare(QStringLiteral("SELECT * FROM hits WHERE run_id=:runid ORDER BY timestamp")))
                qWarning().noquote() << "run storage: cannot prepare" << QStringLiteral("SELECT * FROM hits WHERE run_id=:runid ORDER BY timestamp") << h.lastError().text();
            h.bindValue(QStringLiteral(":runid"), runId);
            h.exec();
            int badTimes = 0;
            while (h.next()) {
                RunHit hit;
                hit.dbId = col(h, "id").toLongLong();
                hit.hitId = col(h, "hit_id").toLongLong();
                // New passings must not reuse a stored id, so the counter is raised to the highest
                // one seen.
                hitCounter = qMax(hitCounter, hit.hitId);
                // The stored lap ids go into the replay with their passing, and the lap rows below
                // are matched by those same ids. The counter moves past each of them: with [41,42]
                // the next free id is at least 43.
                for (const QJsonValue &v : parseArray(col(h, "lap_ids"))) {
                    const int lapId = v.toInt(-1);
                    hit.lapIds.append(lapId);
                    nextLapId = qMax(nextLapId, lapId + 1);
                }
                hit.storedLapIds = hit.lapIds;
                hit.competitorId = col(h, "competitor_id").isNull() ? -1 : col(h, "competitor_id").toLongLong();
                // Unreadable times are only counted here and reported in a single warning after
                // the loop, not once per passing.
                hit.timestamp = storedTime(col(h, "timestamp"), badTimes);
                hit.transponderId = col(h, "transponder_id").toInt();
                hit.laneId = col(h, "lane_id").isNull() ? -1 : col(h, "lane_id").toInt();
                // A flag is fed again as it was put in, with no transponder: two of one code less
                // than a second apart both stand, not the later one as a resend.
                if (hit.laneId < 0)
                    hit.transponderId = 0;
                hit.batteryVoltage = col(h, "battery_voltage").toInt();
                // A passing of a known competitor that made no lap has nothing to rebuild.
                if (!hit.lapIds.isEmpty() || hit.competitorId == -1)
                    replay.append(hit);
            }
            if (badTimes)
                qWarning().noquote() << "run storage: run" << runId << "has" << badTimes
                                     << "passings whose time is not a time; they are left out";
        }

        batch = true;
        // The start has to come from the replayed passings themselves. If it is still 0
        // afterwards, there was none among them and storedStart is put back below.
        runStartTs = 0;
        processHits(replay);
        for (RunHit *h : qAsConst(hits))
            h->lapIds.clear();

        // The replay has built the laps anew; these rows bring back what it cannot work out, such
        // as deletions, pilots, karts and types. The order by time matters, because later laps
        // overwrite the competitor's kart and pilot and close earlier pit entries.
        if (!q.prepare(QStringLiteral("SELECT * FROM laps WHERE run_id=:runid ORDER BY lap_timestamp")))
            qWarning().noquote() << "run storage: cannot prepare" << QStringLiteral("SELECT * FROM laps WHERE run_id=:runid ORDER BY lap_timestamp") << q.lastError().text();
        q.bindValue(QStringLiteral(":runid"), runId);
        q.exec();
        // Holds at most one pit entry per competitor, the one no later lap has followed yet.
        QHash<RunCompetitor *, RunLap *> waitingPitIn;
        while (q.next()) {
            const int lapId = col(q, "lap_id").toInt();
            // A stored row whose lap the replay did not build is skipped.
            RunLap *lap = findLapById(lapId);
            if (!lap)
                continue;
            // Only a driven lap can have been deleted softly; a row saying otherwise must not
            // take a flag or a hand-made passing out of the run.
            const int isModified = col(q, "is_modified").toInt();
            if ((isModified & RunLap::DELETED) && lap->isReal() && !lap->has(RunLap::MANUAL))
                deleteLap(lapId);
            if (isModified & RunLap::REJECTED)
                rejectLap(lapId);
            lap->pilotId = col(q, "pilot_id").toInt();
            lap->carId = col(q, "car_id").toInt();
            // The stored type, without losing a deletion or rejection marked just above.
            lap->intLapType = col(q, "lap_type").toInt() | (lap->intLapType & (RunLap::DELETED | RunLap::REJECTED));
            lap->dbId = col(q, "id").toLongLong();
            RunCompetitor *c = lap->competitor;
            if (!c)
                continue;
            // Every row overwrites these two, so after the loop they are those of the competitor's
            // newest lap.
            c->carId = lap->carId;
            c->pilotId = lap->pilotId;
            c->applyLap(lap, runStartTs, batch);
            // The first lap after a pit entry tells who took over, and take() removes the entry so
            // that later laps cannot change it. This comes before the insert below, so a lap that
            // is itself a pit entry first closes the previous one and then waits for its own
            // successor.
            if (RunLap *pitIn = waitingPitIn.take(c))
                pitIn->changingPilotId = lap->pilotId;
            if (lap->has(RunLap::PITIN))
                waitingPitIn.insert(c, lap);
        }
        q.finish();
        // A pit entry without a later lap: the pilot stored as taking over there, else the one
        // who came in (the replay's own guess names the competitor, not a pilot).
        QHash<int, int> takingOver;
        for (const QJsonValue &v : extra.value(QStringLiteral("pitInPilots")).toArray()) {
            const QJsonObject o = v.toObject();
            takingOver.insert(o.value(QStringLiteral("lapId")).toInt(-1), o.value(QStringLiteral("pilotId")).toInt(-1));
        }
        // For an entry on lap 12 by pilot 5, a stored pilot 8 gives 8; with nothing stored for lap
        // 12 it stays 5.
        for (RunLap *pitIn : qAsConst(waitingPitIn))
            pitIn->changingPilotId = takingOver.value(pitIn->lapId, pitIn->pilotId);
        // The changes taken in the pit lane and what they replaced (a run stored without them
        // keeps its changes under a red put in later). Only on a pit entry of the run.
        for (const QJsonValue &v : extra.value(QStringLiteral("pitChanges")).toArray()) {
            const QJsonObject o = v.toObject();
            RunLap *pitIn = findLapById(o.value(QStringLiteral("lapId")).toInt(-1));
            // An entry whose lap is unknown, has no competitor or is not a pit entry is passed
            // over.
            if (!pitIn || !pitIn->competitor || !pitIn->has(RunLap::PITIN))
                continue;
            pitIn->competitor->pitChanges.insert(
                pitIn->lapId, RunCompetitor::PitChange{o.value(QStringLiteral("changingPilotId")).toInt(-1),
                                                       o.value(QStringLiteral("pilotId")).toInt(-1),
                                                       o.value(QStringLiteral("pending")).toObject()});
        }
        // A switched racer drives the kart it switched to, not the kart of its newest lap (a run
        // stored without them keeps that one).
        for (const QJsonValue &v : extra.value(QStringLiteral("switchedKarts")).toArray()) {
            const QJsonObject o = v.toObject();
            RunCompetitor *c = competitors.value(o.value(QStringLiteral("competitorId")).toInt(-1), nullptr);
            if (!c)
                continue;
            // Either value may be missing, and the one taken from the lap rows then stays. This
            // has to run after those rows, which would otherwise overwrite it.
            c->carId = o.value(QStringLiteral("carId")).toInt(c->carId);
            c->transponderId = o.value(QStringLiteral("transponderId")).toInt(c->transponderId);
        }
        // The changes announced and not yet taken (a run stored without them shows none).
        for (const QJsonValue &v : extra.value(QStringLiteral("pendingPilotChanges")).toArray()) {
            const QJsonObject o = v.toObject();
            RunCompetitor *c = competitors.value(o.value(QStringLiteral("competitorId")).toInt(-1), nullptr);
            const QJsonObject pending = o.value(QStringLiteral("pending")).toObject();
            // A pilot id of -1, or none at all, means there is no announced change to show.
            if (c && pending.value(QStringLiteral("pilotId")).toInt(-1) != -1)
                c->pendingPilotChange = pending;
        }

        hitsDb.close();
        // The map is sorted by lap id, so its last entry is the highest one rebuilt: 57 makes the
        // next id 58. This replaces the estimate taken from the passings, which stands only when
        // no laps were built.
        if (!lapsById.isEmpty())
            nextLapId = lapsById.last()->lapId + 1;
        batch = false;
        // These passings came out of the database and must not be handled as newly arrived ones.
        newHits.clear();
        // Without a start among the passings the stored start stands, and the pit laps fed
        // again before it knew it are timed from it (a first pit lap showed its time since 1970).
        if (runStartTs == 0) {
            runStartTs = storedStart;
            for (RunCompetitor *c : qAsConst(competitors))
                c->retimePitLapsAfter(nullptr, runStartTs);
        }

        // Deletions are applied after the replay, to the competitors as it has built them.
        const QJsonArray deleted = extra.value(QStringLiteral("deletedCompetitors")).toArray();
        if (!deleted.isEmpty())
            removeCompetitors(QJsonObject{{QStringLiteral("removeList"), deleted}});

        // A run without a race keeps an empty object and skips the race presets below.
        raceData = QJsonObject();
        if (raceId != -1) {
            if (!q.prepare(QStringLiteral("SELECT race_data,race_name,race_date FROM races WHERE id=?")))
                qWarning().noquote() << "run storage: cannot prepare" << QStringLiteral("SELECT race_data,race_name,race_date FROM races WHERE id=?") << q.lastError().text();
            q.addBindValue(raceId);
            if (q.exec() && q.next()) {
                raceData = parseObject(q.value(0));
                printParams.insert(QStringLiteral("_RACENAME"), q.value(1).toString());
                // If the column does not convert to a date by itself, its first ten characters are
                // read as one, which drops a time written behind it. A date that is still invalid
                // prints as empty text.
                const QDate d = q.value(2).toDate().isValid()
                    ? q.value(2).toDate()
                    : QDate::fromString(q.value(2).toString().left(10), QStringLiteral("yyyy-MM-dd"));
                printParams.insert(QStringLiteral("_RACEDATE"), d.toString(QStringLiteral("dd.MM.yyyy")));
                printParams.insert(QStringLiteral("_RUNNAME"), runName);
                QHash<int, QString> groups;
                for (const QJsonValue &v : raceData.value(QStringLiteral("groups")).toArray()) {
                    const QJsonObject g = v.toObject();
                    groups.insert(g.value(QStringLiteral("id")).toInt(-1), g.value(QStringLiteral("name")).toString());
                }
                QJsonArray racers;
                // Each racer is copied with its readable group name added, as the stored race
                // holds only group ids.
                for (const QJsonValue &v : raceData.value(QStringLiteral("racers")).toArray()) {
                    QJsonObject r = v.toObject();
                    r.insert(QStringLiteral("groupName"), groupNameOf(r, groups));
                    racers.append(r);
                }
                QJsonArray raceTeams;
                for (const QJsonValue &v : raceData.value(QStringLiteral("teams")).toArray()) {
                    const QJsonObject t = v.toObject();
                    // A team takes part in the run as a competitor, so its teamId becomes the
                    // competitorId of the preset.
                    QJsonObject o;
                    o.insert(QStringLiteral("competitorId"), t.value(QStringLiteral("teamId")));
                    o.insert(QStringLiteral("name"), t.value(QStringLiteral("name")));
                    o.insert(QStringLiteral("transponderId"), t.value(QStringLiteral("transponderId")));
                    o.insert(QStringLiteral("num"), t.value(QStringLiteral("num")));
                    raceTeams.append(o);
                }
                // The presets are applied only if the race lists this run, and from the first
                // entry that matches. A run it does not list keeps what the result rows gave.
                for (const QJsonValue &v : raceData.value(QStringLiteral("runs")).toArray()) {
                    const QJsonObject r = v.toObject();
                    if (r.value(QStringLiteral("runId")).toInt(-1) != runId)
                        continue;
                    applyPreparation(r.value(QStringLiteral("preset")).toArray(), true);
                    setPilotsPreset(racers);
                    setTeamsPreset(raceTeams);
                    break;
                }
            }
            q.finish();
        }
        mainDb.close();
        return 0;
    };

    const int result = load();
    QSqlDatabase::removeDatabase(mainName);
    QSqlDatabase::removeDatabase(hitsName);
    // After a failure nothing is recalculated or sent, and both connections have already been
    // removed.
    if (result != 0)
        return result;

    // Every lap is marked as updated and the first changed index set to 0, so that
    // processChangedLaps() goes over the whole run and not just its tail.
    clearLapMarks();
    for (RunLap *l : qAsConst(laps))
        markLapUpdated(l);
    firstChangedLap = 0;
    processChangedLaps();
    QJsonObject results = calculateResults(false);
    results.insert(QStringLiteral("runInfo"), currentRunInfo());
    // The results go out twice: as a direct slot call under moduleName and as an event. Without a
    // plugin the run is still loaded, just not announced this way.
    if (plugin) {
        plugin->callPluginSlot(moduleName, RunEvent::refreshRunResults(), results);
        emitEvent(RunEvent::refreshRunResults(), results);
    }
    commentsJson(true);
    recalculatePilotIntervals();
    lapsJson(0, true);
    intervalsReport(true, true);

    // Loading is not an edit.
    resetModifiedFlags();
    clearLapMarks();
    return 0;
}

// A null result means there is nothing to write or no writer to be had. A run not yet stored is
// written in full, a stored one is only updated. Both set releaseRunAfterSave before the writer
// starts, where saveRun() clears it.
RunStorageWriter *VexoRun::saveToDatabase()
{
    if (!plugin)
        return nullptr;
    if (!fromArchive) {
        // A live run must have passings and a closed journal before it is handed over.
        if (!hasPassings() || !journalClosed)
            return nullptr;
        RunStorageWriter *w = plugin->createRunWriter(this);
        if (!w)
            return nullptr;
        w->releaseRunAfterSave = true;
        w->startWrite(false);
        return w;
    }
    // Changed laps are tracked apart from the modified flag, so either one is reason enough for an
    // update.
    if (!modified && dbChangedLaps.isEmpty())
        return nullptr;
    RunStorageWriter *w = plugin->createRunWriter(this);
    if (!w)
        return nullptr;
    w->releaseRunAfterSave = true;
    w->startUpdate();
    return w;
}

// Writes in full when the run is not stored yet or force is set, and otherwise updates only if
// something changed. Unlike saveToDatabase() it closes the journal itself and does not ask for
// passings. force is taken by reference but not changed here, and updateStats matters only for an
// update.
RunStorageWriter *VexoRun::saveRun(bool &force, bool updateStats)
{
    if (!plugin)
        return nullptr;
    if (!fromArchive || force) {
        RunStorageWriter *w = plugin->createRunWriter(this);
        if (!w)
            return nullptr;
        // The journal is closed and the state changed only once a writer exists, so a refusal
        // leaves the run as it was.
        closeJournal(true);
        w->releaseRunAfterSave = false;
        // From here on the run counts as stored, so a later save without force takes the update
        // path.
        fromArchive = true;
        saving = true;
        // Cleared before the writer starts, so an edit made after this point marks the run again
        // instead of being wiped out when the save is done.
        modified = false;
        // Announces that editing is off for this run before the full write begins.
        QJsonObject mode;
        mode.insert(QStringLiteral("editEnabled"), false);
        mode.insert(QStringLiteral("runId"), runId);
        emitEvent(RunEvent::editingRunMode(), mode);
        w->startWrite(force);
        return w;
    }
    if (!modified && dbChangedLaps.isEmpty())
        return nullptr;
    RunStorageWriter *w = plugin->createRunWriter(this);
    if (!w)
        return nullptr;
    w->releaseRunAfterSave = false;
    w->updateStats = updateStats;
    // Only the flag is cleared here; the list of changed laps is left as it is for the update that
    // starts next.
    modified = false;
    w->startUpdate();
    return w;
}
