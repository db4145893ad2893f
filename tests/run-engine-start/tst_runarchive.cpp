/*
 * Checks that a run stored in the database loads as it stood live, and that a save starts only
 * when it is due. Most load tests drive a live VexoRun, turn its members into SQL with storedRows,
 * write that through writeFixture and load it into a second run, whose laps, pilots and results
 * are compared with the live ones. The save tests look at the writer that WriterLink handed out.
 * Clock, time zone and data directory are shared by the whole process, so init fixes the clock and
 * cleanup puts things back after each test.
 */
#include "editutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runsnapshot.h"
#include "startutil.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QtTest>

#include <algorithm>
#include <time.h>

namespace {
// The defaults count here, because the tests insert only some of the columns: a run inserted
// without a start gets 0, which stands for no time stored. The run's id is runs.id, repeated as
// run_db_id in run_results and as run_id in laps. The UNIQUE rule allows one result row for a
// competitor in a run; a second one would make the sqlite3 tool print an error and the fixture
// fail.
const char *schema =
    "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, start DATETIME DEFAULT 0, name TEXT DEFAULT '',"
    " duration INTEGER DEFAULT 0, competitors_count INTEGER DEFAULT 0, best_lap_time INTEGER DEFAULT 0,"
    " race_id INTEGER DEFAULT -1, race_name TEXT DEFAULT '', additional_data TEXT DEFAULT '',"
    " run_guid TEXT DEFAULT '', track_config INTEGER DEFAULT 0);\n"
    "CREATE TABLE run_results (id INTEGER PRIMARY KEY AUTOINCREMENT, run_datetime DATETIME DEFAULT 0,"
    " run_db_id INTEGER DEFAULT -1, run_in_race_id INTEGER DEFAULT -1, race_id INTEGER DEFAULT -1,"
    " race_pos INTEGER DEFAULT 0, qual_pos INTEGER DEFAULT 0, num TEXT DEFAULT '', car_model TEXT DEFAULT '',"
    " name TEXT DEFAULT '', competitor_id INTEGER DEFAULT -1, total_time INTEGER DEFAULT 0,"
    " best_lap_time INTEGER DEFAULT 0, best_lap_num INTEGER DEFAULT 0, last_lap_time INTEGER DEFAULT 0,"
    " laps INTEGER DEFAULT 0, best_sectors TEXT DEFAULT '', travelled_distance INTEGER DEFAULT 0,"
    " penalties TEXT DEFAULT '', client_id DEFAULT -1, competitor_state INTEGER DEFAULT 0,"
    " additional_data TEXT DEFAULT '', track_config INTEGER DEFAULT 0, points REAL DEFAULT 0,"
    " UNIQUE (run_db_id, competitor_id));\n"
    "CREATE TABLE laps (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER DEFAULT -1, lap_id INTEGER DEFAULT -1,"
    " lap_time INTEGER DEFAULT 0, lap_num INTEGER DEFAULT 0, lap_timestamp DATETIME DEFAULT 0,"
    " competitor_id INTEGER DEFAULT -1, client_id INTEGER DEFAULT -1, pilot_id INTEGER DEFAULT -1,"
    " car_id INTEGER DEFAULT -1, lap_type INTEGER DEFAULT 0, is_complete INTEGER DEFAULT 0,"
    " is_modified INTEGER DEFAULT 0, sum_sectors INTEGER DEFAULT 0);\n"
    "CREATE TABLE races (id INTEGER PRIMARY KEY AUTOINCREMENT, race_name TEXT DEFAULT '', race_date DATETIME DEFAULT 0,"
    " race_data TEXT DEFAULT '', race_guid TEXT DEFAULT '');\n";

// The hits live in a database file of their own, tied to the run only by the number in run_id.
const char *hitsSchema =
    "CREATE TABLE IF NOT EXISTS hits(id INTEGER PRIMARY KEY AUTOINCREMENT,hit_id INTEGER DEFAULT -1,"
    "run_id INTEGER DEFAULT -1,competitor_id INTEGER DEFAULT -1,lap_ids TEXT default '',timestamp DATETIME,"
    "transponder_id INTEGER DEFAULT -1,lane_id INTEGER DEFAULT -1,battery_voltage INTEGER DEFAULT 0);\n"
    "CREATE INDEX IF NOT EXISTS hits_index ON hits(run_id,transponder_id);\n";

// Makes an SQL text literal by doubling inner quotes: it's becomes 'it''s'. The copy is needed
// because replace changes the string in place.
QString quoted(const QString &s)
{
    QString q = s;
    return QLatin1Char('\'') + q.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A QJsonDocument takes an object or an array, hence the two branches. An empty array gives [],
// and a value that is neither gives {}.
QString compact(const QJsonValue &v)
{
    return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                       : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

QString mainDbPath() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"); }
QString hitsDbPath() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite"); }

// Runs SQL through the sqlite3 tool, as a second program would touch the files.
QString sqlite(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file});
    // The text returned here is not empty, so a missing tool shows up in writeFixture, which
    // expects no output.
    if (!p.waitForStarted(5000))
        return QStringLiteral("<no sqlite3>");
    p.write(sql.toUtf8());
    // Closing the input lets the tool see the end of the script and exit; left open,
    // waitForFinished would wait out its ten seconds.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    // Statements that only create or change rows print nothing when they succeed, so callers
    // compare the joined output and error text with an empty string.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Changes the zone of the whole process; an empty value takes TZ away, which leaves the system's
// own zone. Without tzset the C library could go on with the zone it had already read.
void setZone(const QByteArray &tz)
{
    if (tz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();
}
} // namespace

// The tests share no run and no rows: each makes its own VexoRun objects, and cleanup deletes the
// database files. Times are mostly written as milliseconds after t0, the start given to the runs
// driven here.
class TestRunArchive : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();
    // The TZ value found before the first test, which cleanup sets again because some tests switch
    // zones.
    QByteArray m_zone;

    // A run's laps on the track and in the pit lane by lap id, as compared across a save.
    QMap<int, QString> realLaps(const VexoRun &run) const
    {
        // A lap that ended 35 s after t0 and took 30 s becomes "lap 1 at 35000 30000 ms", so a
        // failed comparison prints something readable. The lap id as key makes two runs comparable
        // whatever the order they built their laps in, and a changed id counts as a difference.
        QMap<int, QString> laps;
        for (const RunLap *l : qAsConst(run.lapsById)) {
            if (l->isReal())
                laps.insert(l->lapId, QStringLiteral("lap %1 at %2 %3 ms").arg(l->lapNum).arg(l->timestamp - t0).arg(l->lapTime));
        }
        return laps;
    }

    // The rows a save leaves for a live run, hits attributed to laps in lap-id order.
    struct Fixture {
        // SQL for the main file and for the hits file. Tests append their own statements before
        // calling writeFixture; they run in order, so an UPDATE has to follow the INSERT of its
        // row.
        QString main;
        QString hits;
    };
    // The rows are built from the run's members here, without the program's own writer. The result
    // is plain text, so it can outlive the live run. Run settings are not copied from the run:
    // whatever the loaded run is to know beyond the columns, such as pitInAsLap, must be handed in
    // through extra. Without a guid an empty text is stored.
    Fixture storedRows(VexoRun &live, int runId, const QJsonObject &extra, const QString &guid = QString())
    {
        Fixture f;
        // Each arg call fills the lowest markers still open, so the calls have to keep the order
        // of the column list.
        f.main += QStringLiteral("INSERT INTO runs (id,start,name,race_id,race_name,additional_data,run_guid) VALUES "
                                 "(%1,%2,%3,%4,%5,%6,%7);\n")
                      .arg(runId)
                      .arg(quoted(RunStoredTime::toText(live.runStartTs)), quoted(live.runName))
                      .arg(live.raceId)
                      .arg(quoted(live.raceName), quoted(compact(extra)), quoted(guid));
        for (const RunCompetitor *c : qAsConst(live.competitors)) {
            // The penalties share one text column as a JSON array; a competitor without a penalty
            // gets [].
            QJsonArray pens;
            for (const RunPenalty &p : c->penalties)
                pens.append(QJsonObject{{"penaltyType", p.penaltyType},
                                        {"penaltyValue", double(p.penaltyValue)},
                                        {"penaltyOrder", p.penaltyOrder}});
            f.main += QStringLiteral("INSERT INTO run_results (run_db_id,run_in_race_id,race_id,name,num,competitor_id,"
                                     "client_id,travelled_distance,race_pos,qual_pos,points,penalties,run_datetime)"
                                     " VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13);\n")
                          .arg(runId)
                          .arg(live.raceRunId)
                          .arg(live.raceId)
                          .arg(quoted(c->name(-2)), quoted(c->num(-1)))
                          .arg(c->competitorId)
                          .arg(c->clientId(-1))
                          .arg(c->distance)
                          .arg(c->racePos)
                          .arg(c->qualPos)
                          .arg(c->points)
                          .arg(quoted(compact(pens)), quoted(RunStoredTime::toText(live.runStartTs)));
        }
        // A lap knows its hits, but the hits table wants it the other way round, a list of lap ids
        // for each hit. These two maps turn the relation over during the walk through the laps: a
        // hit held by laps 3 and 4 is stored with [3,4].
        QMap<RunHit *, QJsonArray> lapIds;
        QMap<RunHit *, int> owner;
        for (const RunLap *l : qAsConst(live.lapsById)) {
            // The last value keeps just the bits 2 and 4 of the lap type, so a type of 5 would
            // store 4. They are the bits that load_rebuildsStoredRunWithCorrections sets together,
            // in both columns, for a lap deleted and rejected.
            f.main += QStringLiteral("INSERT INTO laps (run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,"
                                     "pilot_id,car_id,lap_type,is_complete,is_modified) VALUES "
                                     "(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11);\n")
                          .arg(runId)
                          .arg(l->lapId)
                          .arg(l->lapTime)
                          .arg(l->lapNum)
                          .arg(quoted(RunStoredTime::toText(l->timestamp)))
                          .arg(l->competitor ? l->competitor->competitorId : -1)
                          .arg(l->pilotId)
                          .arg(l->carId)
                          .arg(l->intLapType)
                          .arg(l->isComplete ? 1 : 0)
                          .arg(l->intLapType & 6);
            for (RunHit *h : l->hits) {
                lapIds[h].append(l->lapId);
                // With several laps on one hit, the last lap that has a competitor decides who
                // owns it; a hit whose laps have no competitor is stored with -1.
                if (l->competitor)
                    owner[h] = l->competitor->competitorId;
            }
        }
        for (RunHit *h : qAsConst(live.hits)) {
            // A hit that no lap holds gets no row. A test that needs such a passing in the
            // database has to add it with hitRow.
            if (lapIds.value(h).isEmpty())
                continue;
            f.hits += hitRow(runId, h->hitId, owner.value(h, -1), compact(lapIds.value(h)), h->timestamp,
                             h->transponderId, h->laneId);
        }
        return f;
    }

    // The time goes in as the stored text form, the same as for runs and laps. Callers mark a
    // passing without laps either by an empty text, stored as '', or by [].
    static QString hitRow(int runId, qint64 hitId, int competitorId, const QString &lapIds, qint64 ts, int transponder,
                          int lane)
    {
        return QStringLiteral("INSERT INTO hits (hit_id,run_id,competitor_id,lap_ids,timestamp,transponder_id,lane_id,"
                              "battery_voltage) VALUES (%1,%2,%3,%4,%5,%6,%7,3000);\n")
            .arg(hitId)
            .arg(runId)
            .arg(competitorId)
            .arg(quoted(lapIds), quoted(RunStoredTime::toText(ts)))
            .arg(transponder)
            .arg(lane);
    }

    // The directory has to exist first, as the sqlite3 tool creates a file but not the folders
    // above it. The main schema uses plain CREATE TABLE, so a second call on the same data
    // directory would print errors and fail; one call for each test or data row is the rule. A
    // failed check here ends this function, not the calling test.
    void writeFixture(const Fixture &f)
    {
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dbDir()));
        QCOMPARE(sqlite(mainDbPath(), QString::fromLatin1(schema) + f.main), QString());
        QCOMPARE(sqlite(hitsDbPath(), QString::fromLatin1(hitsSchema) + f.hits), QString());
    }

    // An empty cars list that outlives the loaded runs (they keep a pointer to it).
    QMap<int, RunCar> m_noCars;
    // Loads stored run runId as the program does (archived, no cars); its return value.
    int loadStored(VexoRun &run, int runId)
    {
        // Both members are set before the call because loadRunFromDb is given nothing but the
        // cars; it reads which run to load from the run itself.
        run.fromArchive = true;
        run.runId = runId;
        return run.loadRunFromDb(&m_noCars);
    }

    // Racers 1 and 2 (transponders 101 and 202), five passings each, then a finish.
    void driveLiveRun(VexoRun &live)
    {
        // The preparation makes both racers known by transponder before the first passing, so that
        // the penalty and the points below find racer 1.
        live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                  {"runName", "Heat 7"},
                                  {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                      QJsonObject());
        // Racer 1 passes at 10000, 40000 and so on up to 130000 ms, racer 2 at 10200, 41200 and so
        // on up to 134200 ms. The passings are thus fed in time order, 30 s apart for one racer
        // and 31 s for the other.
        for (int i = 0; i < 5; ++i) {
            feed(live, t0 + 10000 + i * 30000, RunLine::SF, 101);
            feed(live, t0 + 10000 + i * 31000 + 200, RunLine::SF, 202);
        }
        // Penalty and points go to racer 1 alone; racer 2 stays a plain result to compare against.
        live.setPenalty(QJsonObject{{"competitorId", 1}, {"penaltyType", "lapsPenalty"}, {"penaltyValue", 1}});
        live.assignPoints(QJsonObject{{"assignedPoints", QJsonArray{QJsonObject{{"competitorId", 1}, {"points", 4.5}}}}});
        live.finishRun(t0 + 200000);
    }

    // Returns null when the racer has fewer than two complete track laps, so callers check it.
    static RunLap *secondCompleteLapOf(VexoRun &run, int competitorId)
    {
        int seen = 0;
        // The counter stands last in the condition, so it moves only for laps that pass the other
        // tests.
        for (RunLap *l : qAsConst(run.laps)) {
            if (l->competitor && l->competitor->competitorId == competitorId && l->isTrack() && l->isComplete
                && ++seen == 2)
                return l;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Has to be read before a test calls setZone, or cleanup would restore the wrong zone.
        m_zone = qgetenv("TZ");
        qInfo() << "Zone" << m_zone << "offset now" << QDateTime::currentDateTime().offsetFromUtc();
    }
    // The clock stands still one second after the start. Passings carry their own times, and most
    // are fed with times later than this clock.
    void init() { LapvaneClock::setFixed(t0 + 1000); }
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // left the function early. Removing the directory gives the next row empty files, which the
    // plain CREATE TABLE statements need.
    void cleanup()
    {
        setZone(m_zone);
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // Drives a run, stores it, changes the rows the way later corrections would, and loads the
    // result. The live run exists only in the inner block, so what the checks compare against are
    // numbers copied out of it before it goes.
    void load_rebuildsStoredRunWithCorrections()
    {
        // Declared before the loaded run, and so destroyed after it, because the run keeps a
        // pointer to this map.
        QMap<int, RunCar> cars;
        int liveLaps1 = 0, liveLaps2 = 0, liveBest2 = 0;
        int modifiedLapId = -1;
        qint64 liveStart = 0;
        Fixture f;
        {
            VexoRun live;
            driveLiveRun(live);
            // The numbers are taken after the finish, the penalty and the points, so they already
            // contain what those do to the result.
            const QJsonObject results = live.calculateResults(false);
            liveLaps1 = resultRowOf(results, 1).value("laps").toInt();
            liveLaps2 = resultRowOf(results, 2).value("laps").toInt();
            liveBest2 = resultRowOf(results, 2).value("bestLapTime").toInt();
            liveStart = live.runStartTs;
            RunLap *lap = secondCompleteLapOf(live, 1);
            QVERIFY(lap);
            modifiedLapId = lap->lapId;
            const QJsonObject extra{{"sortType", 1}, {"finishType", 1}, {"finishParam", 600},
                                    {"comments", QJsonArray{QJsonObject{{"time", 1780000000}, {"text", "Wet track"}}}}};
            f = storedRows(live, 7, extra);
        }
        // The operator had deleted and rejected one lap.
        f.main += QStringLiteral("UPDATE laps SET is_modified=6, lap_type=lap_type|6 WHERE lap_id=%1;\n").arg(modifiedLapId);
        // A stray passing of racer 2 that made no lap, and one of an unknown kart.
        f.hits += hitRow(7, 900, 2, QStringLiteral("[]"), t0 + 10000 + 2 * 31000 + 15000, 202, 0);
        // Hit 901 has no competitor and the highest id of run 7, the value expected in hitCounter
        // below. Hit 902 belongs to run 8 and must not turn up at all.
        f.hits += hitRow(7, 901, -1, QString(), t0 + 150000, 303, 0);
        f.hits += hitRow(8, 902, -1, QString(), t0 + 150000, 404, 0);
        writeFixture(f);

        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.fromArchive = true;
        run.runId = 7;
        // Attached before the load, so that a journal line written during it would be caught; the
        // check further down expects none.
        JournalTap journal(&run);
        QCOMPARE(run.loadRunFromDb(&cars), 0);

        QCOMPARE(run.cars, &cars);
        QCOMPARE(run.runName, QStringLiteral("Heat 7"));
        QCOMPARE(run.runStartTs, liveStart);
        QCOMPARE(run.sortMode, 1);
        QCOMPARE(run.finishParam, 600);
        // storedRows was given no guid and wrote an empty text, so a valid one here was made by
        // the load.
        QVERIFY(!QUuid(run.runGuid).isNull());
        QCOMPARE(run.hitCounter, qint64(901));
        QCOMPARE(run.comments.size(), 1);
        QCOMPARE(run.comments.first().commentText, QStringLiteral("Wet track"));
        QCOMPARE(run.comments.first().commentTime.toSecsSinceEpoch(), qint64(1780000000));
        QCOMPARE(run.state, int(VexoRun::FinishedState));

        RunLap *lap = run.findLapById(modifiedLapId);
        QVERIFY(lap);
        QVERIFY(lap->has(RunLap::DELETED));
        QVERIFY(lap->has(RunLap::REJECTED));
        // Row ids made by AUTOINCREMENT begin at 1, so a positive value shows that the lap is tied
        // to its row, which a later update has to find.
        QVERIFY(lap->dbId > 0);

        const QList<RecordingLink::Call> sent = link.named(RunEvent::refreshRunResults());
        QVERIFY(!sent.isEmpty());
        const QJsonObject results = link.lastSignal(RunEvent::refreshRunResults());
        QVERIFY(results.value("fromArchive").toBool());
        QVERIFY(results.contains("runInfo"));
        // The lap penalty was already in force when the live count was taken, so the difference of
        // one comes from the deleted lap alone.
        QCOMPARE(resultRowOf(results, 1).value("laps").toInt(), liveLaps1 - 1);
        QCOMPARE(resultRowOf(results, 2).value("laps").toInt(), liveLaps2);
        QCOMPARE(resultRowOf(results, 2).value("bestLapTime").toInt(), liveBest2);
        QCOMPARE(resultRowOf(results, 1).value("points").toDouble(), 4.5);
        QCOMPARE(resultRowOf(results, 1).value("name").toString(), QStringLiteral("Racer 1"));
        QCOMPARE(run.competitors.value(1)->penaltyValue("lapsPenalty"), qint64(1));
        QVERIFY(run.competitors.value(1)->dbId > 0);
        // The passing without a competitor was replayed; the stray one of racer 2 was not.
        bool unknownKart = false;
        // The transponder 303 occurs in no result row, only in the replayed passing, so a
        // competitor carrying it can only come from the replay.
        for (const RunCompetitor *c : qAsConst(run.competitors))
            unknownKart = unknownKart || c->transponderId == 303;
        QVERIFY(unknownKart);
        for (const RunHit *h : qAsConst(run.hits)) {
            QVERIFY(h->hitId != 900 && h->transponderId != 404);
            QVERIFY(h->lapIds.isEmpty());
        }
        QVERIFY(!link.named(RunEvent::runCommentsList()).isEmpty());
        QVERIFY(link.lastSignal(RunEvent::runUpdated()).value("reloadAll").toBool());

        // Rebuilding laps and replaying passings must not look like editing. If modified stayed
        // set, a later saveToDatabase would start an update of a run that nobody changed, and
        // leftover entries in the two lists would count as new work for it.
        QVERIFY(!run.modified);
        QVERIFY(run.dbChangedLaps.isEmpty());
        QVERIFY(run.newHits.isEmpty());
        QVERIFY(journal.lines().isEmpty());
        // Qt keeps database connections in a list for the whole process until they are removed by
        // name, so one left behind by the load would show here.
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
        // The next id has to lie beyond the highest loaded one, or a lap added later would take an
        // id that is already in use.
        QCOMPARE(run.nextLapId, run.lapsById.last()->lapId + 1);
    }

    // The laps table holds one pilot for each lap and no changing pilot, so the load has to work
    // out a take-over from the laps that follow the entry. Here the rows after the entry at 60000
    // ms are given pilot 77, and the entry must then name 77 as the one who took over.
    void load_lapAfterPitEntryGivesItsChangingPilot()
    {
        Fixture f;
        qint64 pitInTs = 0;
        {
            VexoRun live;
            live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                      {"preparation", QJsonArray{prepEntry(1, 101)}}},
                          QJsonObject());
            feed(live, t0 + 10000, RunLine::SF);
            feed(live, t0 + 40000, RunLine::SF);
            feed(live, t0 + 60000, RunLine::PitIn);
            feed(live, t0 + 120000, RunLine::PitOut);
            feed(live, t0 + 140000, RunLine::SF);
            feed(live, t0 + 170000, RunLine::SF);
            live.finishRun(t0 + 180000);
            // The entry's time is needed for the UPDATE below, which compares stored texts. That
            // works because the text has a fixed width and runs from year to millisecond, so the
            // order of the texts is the order of the times.
            for (const RunLap *l : qAsConst(live.lapsById)) {
                if (l->has(RunLap::PITIN))
                    pitInTs = l->timestamp;
            }
            // Zero can stand for not found, since lap times are milliseconds since 1970.
            QVERIFY(pitInTs != 0);
            f = storedRows(live, 5, QJsonObject());
        }
        // The pilot that took over at the stop, as the pilot change recorded it.
        f.main += QStringLiteral("UPDATE laps SET pilot_id=77 WHERE competitor_id=1 AND lap_timestamp>%1;\n")
                      .arg(quoted(RunStoredTime::toText(pitInTs)));
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        RunLap *pitIn = nullptr;
        for (RunLap *l : qAsConst(run.lapsById)) {
            if (l->has(RunLap::PITIN))
                pitIn = l;
        }
        QVERIFY(pitIn);
        QCOMPARE(pitIn->changingPilotId, 77);
        // The racer ends with the pilot of the last laps, and the entry with its exit makes one
        // stop.
        QCOMPARE(run.competitors.value(1)->pilotId, 77);
        QCOMPARE(run.competitors.value(1)->pitStops, 1);
    }

    // A run whose pit entries count as laps, rebuilt from its rows: the numbers and lap counts
    // of the live run (the counted entry has a number of its own, the laps after it go on).
    void load_pitEntryAsLapKeepsLiveNumbers_data()
    {
        QTest::addColumn<bool>("deleteFirst"); // lap 1 deleted after the stop
        QTest::addColumn<bool>("restart"); // red and green right after the stop
        QTest::newRow("pit stop") << false << false;
        QTest::newRow("lap before the stop deleted") << true << false;
        QTest::newRow("restart after the stop") << false << true;
        QTest::newRow("lap before the stop deleted, restart") << true << true;
    }
    // Collects the lap numbers by lap id, live and loaded, and leaves deleted laps out on both
    // sides. The map comparison therefore fails on a changed number as well as on a lap that is
    // missing or extra.
    void load_pitEntryAsLapKeepsLiveNumbers()
    {
        QFETCH(bool, deleteFirst);
        QFETCH(bool, restart);
        Fixture f;
        QMap<int, int> liveNums;
        int liveLaps = -1;
        {
            VexoRun live;
            live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                      {"preparation", QJsonArray{prepEntry(1, 101)}},
                                      {"raceAdditionalParams", QJsonObject{{"pitInAsLap", true}}}},
                          QJsonObject());
            for (qint64 ms : {10000, 40000, 70000})
                feed(live, t0 + ms, RunLine::SF);
            feed(live, t0 + 80000, RunLine::PitIn);
            feed(live, t0 + 90000, RunLine::PitOut);
            // Both flags lie between the exit at 90000 and the next passing at 120000 ms, so the
            // restart falls after the stop and before the kart's next lap.
            if (restart) {
                live.insertFlag(t0 + 95000, RunLine::Red, 0);
                live.insertFlag(t0 + 110000, RunLine::Green, 0);
            }
            for (qint64 ms : {120000, 150000, 180000})
                feed(live, t0 + ms, RunLine::SF);
            // The deletion comes after the last passing, so it meets a complete list of laps with
            // the counted pit entry in it.
            if (deleteFirst)
                live.deleteLap(live.competitors.value(1)->trackLaps.at(1)->lapId);
            live.finishRun(t0 + 190000);
            for (const RunLap *l : qAsConst(live.lapsById)) {
                if (l->isReal() && !l->has(RunLap::DELETED))
                    liveNums.insert(l->lapId, l->lapNum);
            }
            // No two counted laps share a number, nor go back (but the restart's opening lap).
            const QList<RunLap *> &counted = live.competitors.value(1)->countedLaps;
            // Two neighbours may share a number only when the second has a lap time of 0, as the
            // opening lap after a restart does. A smaller number than the one before fails in
            // either case.
            for (int k = 1; k < counted.size(); ++k) {
                const RunLap *l = counted.at(k);
                QVERIFY(l->lapNum > counted.at(k - 1)->lapNum || (l->lapNum == counted.at(k - 1)->lapNum && l->lapTime == 0));
            }
            liveLaps = resultRowOf(live.calculateResults(false), 1).value("laps").toInt();
            QCOMPARE(liveLaps, counted.last()->lapNum);
            // The setting has to be passed by hand because storedRows does not read it from the
            // run. Without it the loaded run would not know that the entry counts as a lap.
            f = storedRows(live, 5, QJsonObject{{"pitInAsLap", true}});
        }
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        QVERIFY(run.pitInAsLap);
        QMap<int, int> nums;
        for (const RunLap *l : qAsConst(run.lapsById)) {
            if (l->isReal() && !l->has(RunLap::DELETED))
                nums.insert(l->lapId, l->lapNum);
        }
        QCOMPARE(nums, liveNums);
        QCOMPARE(resultRowOf(run.calculateResults(false), 1).value("laps").toInt(), liveLaps);
    }

    // A passing of the line fed late within the minimal lap time before one taken: the later one
    // is left out of the laps (a passing it held off taken again) but stays recorded. Rebuilt from
    // the rows (every passing stored, as the writer stores them), the run has the live laps.
    void load_passingLeftOutForOneFedLateStaysOut()
    {
        Fixture f;
        QMap<int, QString> liveLaps;
        {
            VexoRun live;
            live.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"preparation", QJsonArray{prepEntry(1, 101)}}},
                          QJsonObject());
            // 67000 held off by 65000, taken again once 62500 leaves 65000 out.
            for (qint64 ms : {5000, 35000, 65000, 67000, 95000, 62500})
                feed(live, t0 + ms, RunLine::SF);
            live.finishRun(t0 + 100000);
            // Six passings were fed and six must still be recorded, the one left out of the laps
            // included. Flags are kept in the same list with a negative lane and are not counted.
            QCOMPARE(std::count_if(live.hits.cbegin(), live.hits.cend(), [](const RunHit *h) { return h->laneId >= 0; }), 6);
            liveLaps = realLaps(live);
            // After 62500 is in, 65000 follows it by 2500 ms, which is too soon, while 67000
            // follows it by 4500 ms and stands. That gives lap 2 with 62500 - 35000 = 27500 ms and
            // lap 3 with 4500 ms. Before that, 67000 had been held off, being only 2000 ms after
            // 65000.
            QCOMPARE(QStringList(liveLaps.values()),
                     (QStringList{"lap 0 at 5000 0 ms", "lap 1 at 35000 30000 ms", "lap 2 at 62500 27500 ms",
                                  "lap 3 at 67000 4500 ms", "lap 4 at 95000 28000 ms"}));
            f = storedRows(live, 5, QJsonObject());
            // The passing left out is stored too, holding no lap.
            int out = 0;
            for (const RunHit *h : qAsConst(live.hits)) {
                // The cast is there only because the list holds non-const pointers; contains
                // compares addresses and changes nothing in the hit.
                const bool held = std::any_of(live.lapsById.cbegin(), live.lapsById.cend(),
                                              [h](const RunLap *l) { return l->hits.contains(const_cast<RunHit *>(h)); });
                // Flags have a negative lane and are not passings, so they are passed over along
                // with the hits that a lap holds.
                if (held || h->laneId < 0)
                    continue;
                ++out;
                QCOMPARE(h->timestamp, t0 + 65000);
                // storedRows wrote no row for this hit because no lap holds it, so it is added
                // here with an empty lap list. The load must then leave it out again instead of
                // making a lap of it.
                f.hits += hitRow(5, h->hitId, int(h->competitorId), QStringLiteral("[]"), h->timestamp, h->transponderId, h->laneId);
            }
            QCOMPARE(out, 1);
        }
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        QCOMPARE(realLaps(run), liveLaps);
    }

    // A passing less than a second after the kart's one before on its line is a resend, refused
    // fed in time; fed before that one it leaves the run when that one comes: the stored run
    // holds neither it nor a lap of it, and loads as it stood live.
    void load_resentPassingFedFirstStaysRefused_data()
    {
        // In each row one passing comes 500 ms after the one before it: 83000 after 82500, or
        // 83300 after 82800. That earlier passing is itself held off by 80000, being 2500 or 2800
        // ms after it. The rows differ in these times and in the order of feeding, yet must end
        // with the same five laps.
        QTest::addColumn<QList<int>>("fed");
        QTest::addColumn<int>("resent");
        QTest::newRow("in time") << QList<int>{5000, 35000, 65000, 80000, 82500, 83000, 95000} << 83000;
        QTest::newRow("resend first, it held off one") << QList<int>{5000, 35000, 65000, 95000, 83000, 82500, 80000} << 83000;
        QTest::newRow("resend first, the one before held off") << QList<int>{5000, 35000, 65000, 95000, 80000, 83300, 82800} << 83300;
    }
    void load_resentPassingFedFirstStaysRefused()
    {
        QFETCH(QList<int>, fed);
        QFETCH(int, resent);
        Fixture f;
        QMap<int, QString> liveLaps;
        {
            VexoRun live;
            live.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"preparation", QJsonArray{prepEntry(1, 101)}}},
                          QJsonObject());
            for (int ms : fed)
                feed(live, t0 + ms, RunLine::SF);
            live.finishRun(t0 + 100000);
            // A passing held off by the minimal lap time stays among the hits, as the test before
            // this one shows; a resent one must be gone from them altogether.
            QVERIFY(std::none_of(live.hits.cbegin(), live.hits.cend(), [&](const RunHit *h) { return h->timestamp == t0 + resent; }));
            liveLaps = realLaps(live);
            // The lap that ends at 95000 takes 15000 ms, counted from 80000: neither the resent
            // passing nor the one just before it leaves a mark in the lap times.
            QCOMPARE(QStringList(liveLaps.values()),
                     (QStringList{"lap 0 at 5000 0 ms", "lap 1 at 35000 30000 ms", "lap 2 at 65000 30000 ms",
                                  "lap 3 at 80000 15000 ms", "lap 4 at 95000 15000 ms"}));
            f = storedRows(live, 5, QJsonObject());
        }
        QVERIFY(!f.hits.contains(quoted(RunStoredTime::toText(t0 + resent))));
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        QCOMPARE(realLaps(run), liveLaps);
    }

    // A team kart still in the pit lane when the run was saved: no later lap names who took
    // over there, so the run's own record of it does, else the pilot who came in.
    void load_lastPitEntryTakesStoredTakeOver_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("pilot");
        QTest::newRow("take-over stored") << true << 6;
        QTest::newRow("nothing stored") << false << 5;
    }
    // Feeds two passings and a pit entry, then changes the pilot from 5 to 6 while the team is in
    // the pit lane. Nothing is fed after that, so the stored laps hold no pilot 6 from which the
    // load could tell the take-over.
    void load_lastPitEntryTakesStoredTakeOver()
    {
        QFETCH(bool, stored);
        QFETCH(int, pilot);
        Fixture f;
        int pitInLapId = -1;
        {
            VexoRun live;
            live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                      {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 1000}, {"name", "Red"},
                                                                             {"transponderId", 101}, {"pilotId", 5}}}}},
                          QJsonObject());
            feed(live, t0 + 10000, RunLine::SF);
            feed(live, t0 + 40000, RunLine::SF);
            feed(live, t0 + 60000, RunLine::PitIn);
            live.changePilot(QJsonObject{{"runId", live.runId}, {"competitorId", 1000}, {"pilotId", 6}});
            for (const RunLap *l : qAsConst(live.lapsById)) {
                if (l->has(RunLap::PITIN)) {
                    pitInLapId = l->lapId;
                    // Live the entry names pilot 6 in both data rows. They part only at the store,
                    // where one of them drops the record.
                    QCOMPARE(l->changingPilotId, 6);
                }
            }
            QVERIFY(pitInLapId != -1);
            QJsonObject extra;
            // The record names the entry by its lap id, so it fits only as long as the load keeps
            // the stored ids.
            if (stored)
                extra.insert("pitInPilots", QJsonArray{QJsonObject{{"lapId", pitInLapId}, {"pilotId", 6}}});
            f = storedRows(live, 5, extra);
        }
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        RunLap *pitIn = run.findLapById(pitInLapId);
        QVERIFY(pitIn);
        QCOMPARE(pitIn->changingPilotId, pilot);
        RunCompetitor *c = run.competitors.value(1000);
        QVERIFY(c);
        // The entry divides the team's time into two stints, and the second one belongs to whoever
        // took over there.
        QCOMPARE(c->stints.intervals.size(), 2);
        QCOMPARE(c->stints.intervals.at(1).toObject().value("pilotId").toInt(), pilot);
    }

    // A pilot change taken while the team sat in the pit lane, stored, loaded, and then a red
    // put in before that pit entry: the loaded run ends as the same run live with the red put
    // in (the kart counts as on track under the red, so the change is not taken there: the
    // entry's take-over, an announced change waiting again, the pilots of the laps after).
    // Loaded, the run kept the change. A stint's pilot set by hand is kept either way.
    void load_pitChangeUnderLateRed_data()
    {
        // The text picks the step of drive at which pilot 6 is brought in: at once in the pit
        // lane, announced before or after the entry, or written into a finished stint.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("pitExit"); // the kart left the pit lane before the save
        QTest::newRow("pilot changed in the pit lane") << "now" << true;
        QTest::newRow("change announced in the pit lane") << "announced in" << true;
        QTest::newRow("change announced before the pit entry") << "announced before" << true;
        QTest::newRow("pilot changed, still in the pit lane") << "now" << false;
        QTest::newRow("stint's pilot set by hand after the stop") << "stint" << true;
    }
    void load_pitChangeUnderLateRed()
    {
        QFETCH(QString, change);
        QFETCH(bool, pitExit);
        // The kart passes at 10000, 40000 and 70000 ms and enters the pit lane at 90000. With
        // pitExit it leaves at 110000 and passes again at 140000 and 170000; otherwise the run
        // finishes with the kart still inside.
        auto drive = [&](VexoRun &run) {
            run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                     {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 5}, {"name", "Ann"}},
                                                                 QJsonObject{{"pilotId", 6}, {"name", "Bob"}}}},
                                     {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 1000}, {"name", "Red"},
                                                                            {"transponderId", 101}, {"pilotId", 5}}}}},
                         QJsonObject());
            const QJsonObject toBob{{"runId", run.runId}, {"competitorId", 1000}, {"pilotId", 6}};
            for (qint64 ms : {10000, 40000, 70000})
                feed(run, t0 + ms, RunLine::SF);
            if (change == QLatin1String("announced before"))
                run.setPendingPilotChange(toBob);
            feed(run, t0 + 90000, RunLine::PitIn);
            if (change == QLatin1String("now"))
                run.changePilot(toBob);
            if (change == QLatin1String("announced in"))
                run.setPendingPilotChange(toBob);
            if (pitExit) {
                feed(run, t0 + 110000, RunLine::PitOut);
                for (qint64 ms : {140000, 170000})
                    feed(run, t0 + ms, RunLine::SF);
            }
            // The same request with a lapId added sets the pilot of a stint by hand. It names the
            // last track lap, which the kart drove after the stop, so this case needs a data row
            // with pitExit set.
            if (change == QLatin1String("stint")) {
                QJsonObject byHand = toBob;
                byHand.insert("lapId", run.competitors.value(1000)->trackLaps.last()->lapId);
                run.changePilot(byHand);
            }
            run.finishRun(t0 + 180000);
        };
        // Lists each real lap with its type, its pilot and the changing pilot. Times are counted
        // from the run's own start, so a start that was loaded wrongly would show up here as well.
        auto lapsOfTeam = [](VexoRun &run) {
            QStringList out;
            for (const RunLap *l : qAsConst(run.competitors.value(1000)->allLaps)) {
                if (l->isReal())
                    out << QStringLiteral("%1/%2: pilot %3, changing %4").arg(l->timestamp - run.runStartTs)
                               .arg(l->intLapType).arg(l->pilotId).arg(l->changingPilotId);
            }
            return out;
        };
        auto stintPilots = [](VexoRun &run) {
            QStringList out;
            for (const QJsonValue &v : run.competitors.value(1000)->stints.intervals)
                out << QString::number(v.toObject().value("pilotId").toInt());
            return out;
        };
        // The red lies between the passing at 70000 and the entry at 90000 ms, so the entry falls
        // under it although it was fed long before.
        const qint64 redAt = t0 + 80000;
        VexoRun live;
        drive(live);
        const QStringList before = lapsOfTeam(live);
        // The additional data comes from RunSnapshot here, so the load reads what the program
        // itself records about the change. The rows are taken before the red goes in: both runs
        // then get the same red on the same state.
        Fixture f = storedRows(live, 5, RunSnapshot::take(&live, RunSnapshot::Write, t0 + 200000).additionalData);
        writeFixture(f);
        live.insertFlag(redAt, RunLine::Red, 0);
        RunCompetitor *a = live.competitors.value(1000);
        QVERIFY(a);
        // The red takes the change back live (the stint set by hand stays).
        QCOMPARE(lapsOfTeam(live) != before, change != QLatin1String("stint"));

        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        // The loaded run must first match the live one from before the red. Otherwise the
        // comparison after the red could hide two errors that cancel out.
        QCOMPARE(lapsOfTeam(run), before);
        run.insertFlag(redAt, RunLine::Red, 0);
        RunCompetitor *b = run.competitors.value(1000);
        QVERIFY(b);
        QCOMPARE(lapsOfTeam(run), lapsOfTeam(live));
        QCOMPARE(b->pendingPilotChange, a->pendingPilotChange);
        QCOMPARE(b->pilotId, a->pilotId);
        QCOMPARE(b->currentTeamPilotId, a->currentTeamPilotId);
        QCOMPARE(stintPilots(run), stintPilots(live));
    }

    // A racer (no team, no pilots) drives every lap as itself: each lap, pit laps too, and each
    // stint carry its own id as pilot, whatever the order the passings came in, live, restored
    // from the journal and loaded from its rows. A pit exit took the racer's pilot field (none)
    // until a pit entry fed after it, or a pit lap taken out under a red, gave it the racer's
    // id; loaded, a pit entry took the exit's pilot as the one taking over.
    // fed: calls apart by spaces, passings of one call joined by '+'; ms:kart (line), kart.3 a
    // pit entry, kart.4 a pit exit; ms:-4 a red, ms:-2 a green. edits, made after in both runs:
    // del:ms and undel:ms delete and restore the lap ending then, mv:ms>ms moves it.
    void racerDrivesEveryLapAsItself_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("edits");
        // Ends with a space so that the rows can append further calls directly.
        const QString laps = QStringLiteral("10000:101 11000:202 40000:101 41000:202 70000:101 71000:202 ");
        const QString stop = laps + "80000:101.3 95000:101.4 110000:101 140000:101";
        // The same passings as in stop, with the entry moved to the end. Both are therefore
        // measured against the same run in time order.
        const QString lateEntry = laps + "95000:101.4 110000:101 140000:101 80000:101.3";
        QTest::newRow("pit stop in time order") << stop << QString();
        QTest::newRow("pit entry fed after its exit") << lateEntry << QString();
        QTest::newRow("pit entry fed after its exit and the next stop")
            << laps + "95000:101.4 110000:101 125000:101.3 135000:101.4 150000:101 80000:101.3" << QString();
        QTest::newRow("pit entry and exit fed late in one call")
            << laps + "110000:101 140000:101 80000:101.3+95000:101.4" << QString();
        QTest::newRow("pit exit under a red, its entry fed late before the red")
            << laps + "75000:-4 90000:-2 80000:101.4 100000:101 101000:202 130000:101 72000:101.3" << QString();
        QTest::newRow("red fed late over a pit stop, another stop after")
            << laps + "80000:101.3 95000:101.4 110000:101 75000:-4 100000:-2 150000:101.3 165000:101.4 180000:101"
            << QString();
        QTest::newRow("out of the pit lane first") << QStringLiteral("5000:101.4 11000:202 35000:101 41000:202 65000:101")
                                                   << QString();
        QTest::newRow("out of the pit lane, no lap yet") << QStringLiteral("5000:101.4 11000:202") << QString();
        QTest::newRow("pit entry deleted") << lateEntry << "del:80000";
        QTest::newRow("pit entry deleted and restored") << lateEntry << "del:80000 undel:80000";
        QTest::newRow("pit exit deleted and restored") << stop << "del:95000 undel:95000";
        QTest::newRow("pit exit moved") << lateEntry << "mv:95000>100000";
        QTest::newRow("pit entry moved after its exit") << stop << "mv:80000>100000";
    }
    // Builds four runs: one fed in the order given, one fed in time order as the reference, one
    // restored from the first one's journal and one loaded from its rows. The edits are made only
    // in the first two; the restored and the loaded run have to know them from what was recorded.
    // The pilot lists of the four must agree, and each entry must name the racer itself.
    void racerDrivesEveryLapAsItself()
    {
        QFETCH(QString, fed);
        QFETCH(QString, edits);
        struct Fed { qint64 at; int what; int line; int call; };
        QVector<Fed> events;
        int call = 0;
        for (const QString &group : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            ++call;
            for (const QString &f : group.split(QLatin1Char('+'))) {
                const QString what = f.section(QLatin1Char(':'), 1);
                events.append({t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong(),
                               what.section(QLatin1Char('.'), 0, 0).toInt(), what.section(QLatin1Char('.'), 1).toInt(), call});
            }
        }
        QVector<Fed> inTime = events;
        // The stable sort keeps events of the same time in the order they were written. The loop
        // after it gives each one a call number of its own, so the reference run gets them one at
        // a time.
        std::stable_sort(inTime.begin(), inTime.end(), [](const Fed &a, const Fed &b) { return a.at < b.at; });
        for (int i = 0; i < inTime.size(); ++i)
            inTime[i].call = i;
        auto drive = [&](VexoRun &run, const QVector<Fed> &list) {
            run.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4},
                                     {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                         QJsonObject());
            // The outer loop has no step of its own: the inner one moves i past the events of one
            // call, which then go in as a single list.
            for (int i = 0; i < list.size();) {
                const int c = list.at(i).call;
                QList<RunHit> hits;
                for (; i < list.size() && list.at(i).call == c; ++i) {
                    const Fed &e = list.at(i);
                    // The karts' numbers are 101 and 202 and the flags are negative, so 100 parts
                    // them. A flag goes in as the line with transponder 0.
                    hits.append(e.what < 100 ? hitAt(e.at, e.what, 0) : hitAt(e.at, e.line, e.what));
                }
                run.processHits(hits);
            }
            for (const QString &edit : edits.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString head = edit.section(QLatin1Char(':'), 0, 0);
                // In mv:95000>100000 the lap is looked up at 95000 and moved to 100000. An edit
                // without a > keeps its whole time in this section.
                const qint64 at = t0 + edit.section(QLatin1Char(':'), 1).section(QLatin1Char('>'), 0, 0).toLongLong();
                const RunLap *lap = nullptr;
                // The lap is looked up again for each edit, by its present end time. A lap deleted
                // by del must still be found, or the undel after it would fail. The kart is not
                // compared, so an edit has to use a time at which only one lap ends; at 80000 and
                // 95000 only kart 101 passes.
                for (const RunLap *l : qAsConst(run.lapsById)) {
                    if (l->isReal() && l->timestamp == at)
                        lap = l;
                }
                // A failed check leaves the lambda, not the test; the comparisons that follow
                // still run.
                QVERIFY2(lap, qPrintable(edit));
                if (head == QLatin1String("del"))
                    run.deleteLap(lap->lapId);
                else if (head == QLatin1String("undel"))
                    run.undeleteLap(QJsonObject{{"runLapId", lap->lapId}});
                else
                    run.moveLap(QJsonObject{{"runId", 4}, {"lapId", lap->lapId},
                                            {"newTimestamp", double(t0 + edit.section(QLatin1Char('>'), 1).toLongLong())}});
            }
        };
        // What clients read: each lap's pilots in the laps payload, each stint's pilot and the
        // pilots' totals; and where they break the rule.
        auto pilots = [this](VexoRun &run, QStringList *broken) {
            QStringList out;
            for (const QJsonValue &v : allLapsOf(run)) {
                const QJsonObject o = v.toObject();
                const int cid = o.value("competitorId").toInt();
                // Entries with a negative competitor id belong to no racer, and the rule does not
                // cover them.
                if (cid < 0)
                    continue;
                const bool pitIn = o.value("lapType").toArray().contains(QStringLiteral("PITIN"));
                const QString lap = QStringLiteral("%1@%2 %3: pilot %4 changing %5")
                                        .arg(cid).arg(o.value("timestamp").toVariant().toLongLong() - t0)
                                        .arg(compact(o.value("lapType"))).arg(o.value("pilotId").toInt())
                                        .arg(o.value("changingPilotId").toInt());
                out << lap;
                // The changing pilot has to be the racer only at a pit entry. On other laps it is
                // still part of the text, so a difference between two runs is found there too.
                if (o.value("pilotId").toInt() != cid || (pitIn && o.value("changingPilotId").toInt() != cid))
                    *broken << lap;
            }
            for (RunCompetitor *c : qAsConst(run.competitors)) {
                for (const QJsonValue &v : c->stints.intervals) {
                    const int p = v.toObject().value("pilotId").toInt();
                    out << QStringLiteral("%1 stint %2: pilot %3").arg(c->competitorId)
                               .arg(v.toObject().value("numOrder").toInt()).arg(p);
                    if (p != c->competitorId)
                        *broken << out.last();
                }
                // The totals are worked out apart from the stints, so a wrong pilot could appear
                // in one list and not in the other; hence the separate check.
                for (const QJsonValue &v : c->stints.pilotsTotal) {
                    const int p = v.toObject().value("pilotId").toInt();
                    out << QStringLiteral("%1 total: pilot %2").arg(c->competitorId).arg(p);
                    if (p != c->competitorId)
                        *broken << out.last();
                }
            }
            // Sorting takes the order of laps and competitors out of the comparison, which may
            // depend on how the passings were fed.
            out.sort();
            return out;
        };
        VexoRun live, reference;
        // Has to be connected before the drive, since the restore below needs the journal from its
        // first line on.
        JournalTap journal(&live);
        drive(live, events);
        drive(reference, inTime);
        QStringList broken;
        // The list of broken entries is filled by all four runs and judged only at the end, so a
        // difference between two runs is reported first.
        const QStringList inOrder = pilots(reference, &broken);
        QCOMPARE(pilots(live, &broken), inOrder);

        VexoRun restored;
        // The member map is passed because restored keeps using the cars it is given.
        restoreFrom(restored, journal, &m_noCars);
        QCOMPARE(pilots(restored, &broken), inOrder);

        writeFixture(storedRows(live, 5, RunSnapshot::take(&live, RunSnapshot::Write, t0 + 200000).additionalData));
        VexoRun loaded;
        QCOMPARE(loadStored(loaded, 5), 0);
        QCOMPARE(pilots(loaded, &broken), inOrder);
        // A wrong lap usually breaks the rule in several runs with the same text; it is then named
        // once.
        broken.removeDuplicates();
        QCOMPARE(broken.join(QStringLiteral("; ")), QString());
    }

    // A pilot change announced and not yet taken when the run was stored: the loaded run shows
    // it as live does (the next pilot in the totals, the row's pending pilot), and a red put in
    // before a pit entry where an earlier announced change was taken gives that one back only
    // when no newer one waits, as live. Loaded, the run showed none and gave the older back.
    // A run without one stores the same record as before.
    void load_pendingPilotChange_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::newRow("none") << "none";
        QTest::newRow("on track") << "on track";
        QTest::newRow("again after a change taken in the pit lane") << "again";
    }
    // Drives a team run with or without a waiting change, then compares live and loaded three
    // times: as stored, after a red put in before the pit stop, and in what a second snapshot
    // would write.
    void load_pendingPilotChange()
    {
        QFETCH(QString, announced);
        auto drive = [&](VexoRun &run) {
            run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                     {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 5}, {"name", "Ann"}},
                                                                 QJsonObject{{"pilotId", 6}, {"name", "Bob"}},
                                                                 QJsonObject{{"pilotId", 7}, {"name", "Cat"}}}},
                                     {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 1000}, {"name", "Red"},
                                                                            {"transponderId", 101}, {"pilotId", 5}}}}},
                         QJsonObject());
            auto to = [&](int pilot) { return QJsonObject{{"runId", run.runId}, {"competitorId", 1000}, {"pilotId", pilot}}; };
            for (qint64 ms : {10000, 40000, 70000})
                feed(run, t0 + ms, RunLine::SF);
            // Pilot 6 is announced before the entry at 90000 ms and takes over there. With pilot 7
            // announced further down, the run holds a change already taken and a newer one still
            // waiting.
            if (announced == QLatin1String("again")) {
                run.setPendingPilotChange(to(6));
                feed(run, t0 + 90000, RunLine::PitIn);
                feed(run, t0 + 110000, RunLine::PitOut);
            }
            for (qint64 ms : {140000, 170000})
                feed(run, t0 + ms, RunLine::SF);
            if (announced != QLatin1String("none"))
                run.setPendingPilotChange(to(7));
            run.finishRun(t0 + 180000);
        };
        auto shown = [](VexoRun &run) {
            const RunCompetitor *c = run.competitors.value(1000);
            // Starts at -2 so that a missing row for the team cannot be mistaken for a pilot id
            // read from a row.
            int pendingPilot = -2;
            for (const QJsonValue &v : run.calculateResults(false).value("results").toArray()) {
                if (v.toObject().value("competitorId").toInt() == 1000)
                    pendingPilot = v.toObject().value("pendingPilotId").toInt();
            }
            // The pilots' totals mark the next pilot (the rest of them is not this test's: a run
            // outside a race is loaded without its teams).
            QStringList next;
            for (const QJsonValue &v : c->stints.pilotsTotal) {
                if (v.toObject().value("pendingChange").toBool())
                    next << QString::number(v.toObject().value("pilotId").toInt());
            }
            // Five views of one fact: the stored request, the pilots marked as next in the totals,
            // the pending pilot in the results row, and the two pilot members of the competitor. A
            // load that fills only some of them fails.
            return QStringList{compact(c->pendingPilotChange), next.join(','), QString::number(pendingPilot),
                               QString::number(c->pilotId), QString::number(c->currentTeamPilotId)};
        };
        VexoRun live;
        drive(live);
        QCOMPARE(live.competitors.value(1000)->pendingPilotChange.isEmpty(), announced == QLatin1String("none"));
        const QJsonObject extra = RunSnapshot::take(&live, RunSnapshot::Write, t0 + 200000).additionalData;
        // The key must be missing, not just empty, when nothing waits, so that such a run stores
        // the same record as before.
        QCOMPARE(extra.contains("pendingPilotChanges"), announced != QLatin1String("none"));
        writeFixture(storedRows(live, 5, extra));

        VexoRun run;
        QCOMPARE(loadStored(run, 5), 0);
        QVERIFY(run.competitors.value(1000));
        QCOMPARE(shown(run), shown(live));
        // Lies before the entry at 90000 ms, so in the row "again" the stop where pilot 6 took
        // over falls under the red while pilot 7 is waiting.
        const qint64 redAt = t0 + 80000;
        live.insertFlag(redAt, RunLine::Red, 0);
        run.insertFlag(redAt, RunLine::Red, 0);
        QCOMPARE(shown(run), shown(live));
        // Stored again, the loaded run writes what it holds.
        const QJsonObject again = RunSnapshot::take(&run, RunSnapshot::Write, t0 + 200000).additionalData;
        // Without a waiting change the key is missing on both sides; value then gives two
        // undefined values, which compare as equal.
        QCOMPARE(again.value("pendingPilotChanges"),
                 RunSnapshot::take(&live, RunSnapshot::Write, t0 + 200000).additionalData.value("pendingPilotChanges"));
    }

    // Both ways of not finding a run must give -1 and leave no connection open: tables without the
    // row, and no database file at all.
    void load_unknownRunGivesMinusOne()
    {
        writeFixture(Fixture());
        VexoRun run;
        QCOMPARE(loadStored(run, 3), -1);
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
        // No file: nothing is created by looking.
        QDir(LapvanePaths::dbDir()).removeRecursively();
        // The same run object is used again, so a failed load must also leave it fit for another
        // try.
        QCOMPARE(loadStored(run, 3), -1);
        // SQLite creates a missing file when it opens one for writing, so the load has to find out
        // beforehand whether the file is there.
        QVERIFY(!QFile::exists(mainDbPath()));
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }

    void load_storedStartIsUtc_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("start");
        // Saved in summer, loaded now (winter at the test's fixed clock as well).
        const qint64 summer = QDateTime(QDate(2026, 7, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        // An empty zone means that the test keeps the zone the process was started with.
        QTest::newRow("process zone") << QByteArray() << summer;
        QTest::newRow("UTC") << QByteArray("UTC") << summer;
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << summer;
        QTest::newRow("New York") << QByteArray("America/New_York") << summer;
        // Stored texts whose wall clock is the hour the zone skips when its summer time begins.
        QTest::newRow("Berlin, skipped hour")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 29), QTime(2, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("New York, skipped hour")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 3, 8), QTime(2, 10), Qt::UTC).toMSecsSinceEpoch();
    }
    // The stored text carries no zone mark, so the load must take it as UTC whatever the local
    // zone is. Read as local time in Berlin, 10:00 on a July day would come out two hours early.
    void load_storedStartIsUtc()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, start);
        // setZone with an empty value would remove TZ, which is not the same as leaving the
        // process zone alone.
        if (!zone.isEmpty())
            setZone(zone);
        // In December Berlin is one hour ahead of UTC, in July two. A load that applied the
        // present offset to a summer start would be an hour off and fail here.
        LapvaneClock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        Fixture f;
        f.main = QStringLiteral("INSERT INTO runs (id,start,name,additional_data) VALUES "
                                "(4,%1,'Summer','{\"waitFirstPassing\":true}');\n")
                     .arg(quoted(RunStoredTime::toText(start)));
        // The 250 ms in the offset make sure that milliseconds lost on the way would be noticed.
        f.hits = hitRow(4, 1, -1, QString(), start + 30250, 101, 0);
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 4), 0);
        QCOMPARE(run.hits.size(), 1);
        QCOMPARE(run.hits.first()->timestamp, start + 30250);
        // No start among the passings: the stored start stands, at the same instant.
        QCOMPARE(run.runStartTs, start);
    }

    // A start or a passing whose stored time cannot be read is told in the log, not lost silently;
    // the columns' default (no time stored) is not.
    void load_unreadableTimesAreTold()
    {
        // Run 4 has an unreadable start and one unreadable passing beside a good one; run 5 has no
        // start at all. The load must succeed for both and drop only what it cannot read.
        const qint64 start = QDateTime(QDate(2026, 7, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        Fixture f;
        // The first start has a month 13. The second run names no start, so its column keeps the
        // default 0.
        f.main = QStringLiteral("INSERT INTO runs (id,start,name) VALUES (4,'2026-13-01T10:00:00.000','Odd');\n"
                                "INSERT INTO runs (id,name) VALUES (5,'None');\n");
        f.hits = hitRow(4, 1, -1, QString(), start + 30250, 101, 0)
            + QStringLiteral("INSERT INTO hits (hit_id,run_id,competitor_id,lap_ids,timestamp,transponder_id,lane_id,"
                             "battery_voltage) VALUES (2,4,-1,'','01.07.2026 10:01:00',101,0,3000);\n")
            + hitRow(5, 1, -1, QString(), start, 101, 0);
        writeFixture(f);
        QMap<int, RunCar> cars;
        VexoRun run;
        run.fromArchive = true;
        run.runId = 4;
        // The expected messages are registered before the load. Qt Test then also fails the test
        // when one of them does not come, which is how the warnings are checked.
        QTest::ignoreMessage(QtWarningMsg,
                             "run storage: run 4 has a start that is not a time: 2026-13-01T10:00:00.000");
        QTest::ignoreMessage(QtWarningMsg, "run storage: run 4 has 1 passings whose time is not a time; they are left out");
        QCOMPARE(run.loadRunFromDb(&cars), 0);
        QCOMPARE(run.runName, QStringLiteral("Odd"));
        // The passing with the day-first date is left out; the good one of the same run stays.
        QCOMPARE(run.hits.size(), 1);
        QCOMPARE(run.hits.first()->timestamp, start + 30250);

        VexoRun none;
        none.fromArchive = true;
        none.runId = 5;
        QCOMPARE(none.loadRunFromDb(&cars), 0);
        // A start that was not stored reads as 0, and the run's passing is loaded all the same.
        QCOMPARE(none.runStartTs, qint64(0));
        QCOMPARE(none.hits.size(), 1);
    }

    void storedTime_roundTrip_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("ms");
        const qint64 summer = QDateTime(QDate(2026, 7, 1), QTime(23, 30, 5, 7), Qt::UTC).toMSecsSinceEpoch();
        // 01:30 local on the night the clocks go back: twice on a local wall clock.
        const qint64 fallBack = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("UTC summer") << QByteArray("UTC") << summer;
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << summer;
        // 00:30 UTC on that day is 02:30 in Berlin, two hours ahead; one hour later it is 02:30
        // there again, now one hour ahead. A local text would be the same for both instants, while
        // the UTC texts differ.
        QTest::newRow("Berlin repeated hour, first") << QByteArray("Europe/Berlin") << fallBack;
        QTest::newRow("Berlin repeated hour, second") << QByteArray("Europe/Berlin") << fallBack + 3600000;
        // 02:30 on the day the clocks go forward: no such local wall clock.
        QTest::newRow("Berlin skipped hour")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("New York skipped hour")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 3, 8), QTime(2, 30), Qt::UTC).toMSecsSinceEpoch();
    }
    // Writes an instant as text and reads it back under a given zone. Both directions have to
    // ignore that zone, or the skipped and repeated hours would come back as a different instant.
    void storedTime_roundTrip()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, ms);
        setZone(zone);
        const QString text = RunStoredTime::toText(ms);
        // The text is plain UTC with milliseconds and without a zone mark, the form in which the
        // other tests write starts by hand.
        QCOMPARE(text, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-ddThh:mm:ss.zzz"));
        QCOMPARE(RunStoredTime::fromText(text), ms);
        // No text and unreadable text both give 0, so the result alone does not tell them apart.
        QCOMPARE(RunStoredTime::fromText(QString()), qint64(0));
        QCOMPARE(RunStoredTime::fromText(QStringLiteral("garbage")), qint64(0));
    }

    // Loads a run that belongs to a race. Group names, teams and the preset come from the race's
    // JSON, the place within the race from the result row, and the deleted competitor from the
    // run's additional data.
    void load_raceRunTakesPresetsAndGroupNames()
    {
        const QJsonObject race{
            {"groups", QJsonArray{QJsonObject{{"id", 2}, {"name", "Juniors"}}, QJsonObject{{"id", 5}, {"name", "Girls"}},
                                  QJsonObject{{"id", 7}, {"name", "Rookies"}}}},
            {"racers", QJsonArray{QJsonObject{{"competitorId", 31}, {"name", "Kim"}, {"group", 2},
                                              {"addGroup", QJsonArray{5, 9, 7}}},
                                  QJsonObject{{"competitorId", 32}, {"name", "Lee"}, {"group", -1},
                                              {"addGroup", QJsonArray{5}}}}},
            {"teams", QJsonArray{QJsonObject{{"teamId", 40}, {"name", "Blue"}, {"transponderId", 404}, {"num", "4"}}}},
            {"runs", QJsonArray{QJsonObject{{"runId", 6}, {"preset", QJsonArray{prepEntry(50, 505)}}},
                                QJsonObject{{"runId", 9}, {"preset", QJsonArray{prepEntry(31, 101)}}}}}};
        Fixture f;
        // These rows are written by hand because storedRows makes none for races. The run has id 9
        // in the database but number 4 within the race, so mixing up the two would show.
        f.main = QStringLiteral("INSERT INTO races (id,race_name,race_date,race_data) VALUES (3,'Cup','2026-05-09',%1);\n"
                                "INSERT INTO runs (id,start,name,race_id,race_name,run_guid,additional_data) VALUES "
                                "(9,'2026-05-09T08:00:00.000','Final',3,'Cup','{abc}','{\"deletedCompetitors\":[31]}');\n"
                                "INSERT INTO run_results (run_db_id,run_in_race_id,race_id,competitor_id,name) VALUES "
                                "(9,4,3,31,'Kim');\n")
                     .arg(quoted(compact(race)));
        // The only hit is a green flag without a transponder, so racer 31 cannot have come from a
        // passing.
        f.hits = hitRow(9, 1, -1, QString(), QDateTime(QDate(2026, 5, 9), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch(),
                        0, -2);
        writeFixture(f);
        VexoRun run;
        QCOMPARE(loadStored(run, 9), 0);
        QCOMPARE(run.raceId, 3);
        QCOMPARE(run.raceRunId, 4);
        QCOMPARE(run.runGuid, QStringLiteral("{abc}"));
        QCOMPARE(run.printParams.value("_RACENAME").toString(), QStringLiteral("Cup"));
        // The stored date 2026-05-09 is turned round for printing, with the day first.
        QCOMPARE(run.printParams.value("_RACEDATE").toString(), QStringLiteral("09.05.2026"));
        QCOMPARE(run.printParams.value("_RUNNAME").toString(), QStringLiteral("Final"));
        // The racer's own group comes first, then a plus and the additional groups joined by
        // commas, in the order of the list. Of 5, 9 and 7 the 9 names no group of this race and is
        // dropped.
        QCOMPARE(run.pilots.value(31).groupName, QStringLiteral("Juniors+Girls,Rookies"));
        // The group -1 names none, so the additional group stands alone, without a plus.
        QCOMPARE(run.pilots.value(32).groupName, QStringLiteral("Girls"));
        QCOMPARE(run.teams.value(40).transponderId, 404);
        QCOMPARE(run.teams.value(40).name, QStringLiteral("Blue"));
        QCOMPARE(run.presetCompetitors.value(31).transponderId, 101);
        // Competitor 50 is in the preset of run 6; only the preset of the run being loaded may be
        // taken.
        QVERIFY(!run.presetCompetitors.contains(50));
        QVERIFY(run.competitors.value(31)->removed);
        QVERIFY(!run.raceData.isEmpty());
    }

    // Goes through the conditions one by one: a live run needs a passing and a closed journal, an
    // archived one needs a change. Where one is missing, no writer comes back.
    void saveToDatabase_startsOnlyWhatIsDue()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        run.closeJournal(true);
        QVERIFY(!run.saveToDatabase()); // no passing on a real line
        VexoRun live;
        live.setPlugin(&link);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        feed(live, t0 + 10000, RunLine::SF);
        QVERIFY(!live.saveToDatabase()); // journal still open
        live.closeJournal(true);
        // The cast holds because WriterLink creates no other kind of writer. The writer belongs to
        // the link, so the test does not delete it.
        auto *w = static_cast<FakeWriter *>(live.saveToDatabase());
        QVERIFY(w);
        QCOMPARE(w->run, &live);
        QCOMPARE(w->mode, QStringLiteral("write"));
        QVERIFY(!w->cleanBeforeSave);
        QVERIFY(w->releaseRunAfterSave);

        VexoRun archived;
        archived.setPlugin(&link);
        archived.fromArchive = true;
        // Neither a passing nor a closed journal is asked of an archived run: the same empty run
        // gets its writer as soon as modified is set.
        QVERIFY(!archived.saveToDatabase());
        archived.modified = true;
        w = static_cast<FakeWriter *>(archived.saveToDatabase());
        QVERIFY(w);
        QCOMPARE(w->mode, QStringLiteral("update"));
        QVERIFY(w->releaseRunAfterSave);
    }

    // A forced save of a running run closes its journal, marks it as archived and asks for a full
    // write with a clean first. Clients are told that editing is off for the time of the save.
    void saveRun_forceTurnsLiveRunIntoArchived()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 15}}, QJsonObject());
        feed(run, t0 + 10000, RunLine::SF);
        bool force = true;
        auto *w = static_cast<FakeWriter *>(run.saveRun(force, true));
        QVERIFY(w);
        QCOMPARE(w->mode, QStringLiteral("write"));
        QVERIFY(w->cleanBeforeSave);
        QVERIFY(!w->releaseRunAfterSave);
        QVERIFY(run.fromArchive);
        // FakeWriter never reports an end, so the run stays in the state of a save under way.
        QVERIFY(run.saving);
        QVERIFY(run.journalClosed);
        QCOMPARE(link.lastSignal(RunEvent::editingRunMode()),
                 (QJsonObject{{"editEnabled", false}, {"runId", 15}}));

        // A live run closed without force is saved the same way, without a clean.
        VexoRun other;
        other.setPlugin(&link);
        // This run was never started and has no passing, yet it gets a writer: saveRun does not
        // ask for the passing that saveToDatabase wants.
        bool noForce = false;
        w = static_cast<FakeWriter *>(other.saveRun(noForce, true));
        QVERIFY(w && !w->cleanBeforeSave && w->mode == QLatin1String("write"));
    }

    // An archived run without changes gives no writer and sends nothing; a single comment is
    // enough to make a save due.
    void saveRun_archivedRunSavesOnlyChanges()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.fromArchive = true;
        bool force = false;
        QVERIFY(!run.saveRun(force, true));
        QVERIFY(link.calls.isEmpty());
        run.addComment(QStringLiteral("checked"), QDateTime::currentDateTime(), false);
        QVERIFY(run.modified);
        auto *w = static_cast<FakeWriter *>(run.saveRun(force, false));
        QVERIFY(w);
        QCOMPARE(w->mode, QStringLiteral("update"));
        // The false given as second argument reaches the writer as updateStats.
        QVERIFY(!w->updateStats);
        QVERIFY(!w->releaseRunAfterSave);
        // The mark is cleared as soon as the writer is started, so a change made after that sets
        // it again and is due for the next save.
        QVERIFY(!run.modified);
        // Unlike the full write of a live run, this update neither sets saving nor sends an event
        // that turns editing off.
        QVERIFY(!run.saving);
        QVERIFY(link.named(RunEvent::editingRunMode()).isEmpty());
    }

    void save_withoutWriterChangesNothing()
    {
        VexoRun run;
        RecordingLink link; // a plug-in without a database writer
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        feed(run, t0 + 10000, RunLine::SF);
        bool force = true;
        // The steps of a forced save may be taken only once there is a writer. A run already
        // marked as archived, with its journal closed, would otherwise stand there without having
        // been saved.
        QVERIFY(!run.saveRun(force, true));
        QVERIFY(!run.fromArchive);
        QVERIFY(!run.journalClosed);
        QVERIFY(link.named(RunEvent::editingRunMode()).isEmpty());
    }

    // Clearing takes laps off the list of changes, but that must not keep them off for good: a
    // later change to the same lap has to bring it back.
    void clearUnsavedChanges_letsChangedLapsBeListedAgain()
    {
        VexoRun run;
        run.fromArchive = true;
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        feed(run, t0 + 10000, RunLine::SF);
        // The list fills because fromArchive was set before the passing was fed.
        QVERIFY(!run.dbChangedLaps.isEmpty());
        // The pointer is kept over the clearing; the list only refers to laps, and the run still
        // holds this one.
        RunLap *lap = run.dbChangedLaps.first();
        run.modified = true;
        run.clearUnsavedChanges();
        QVERIFY(!run.modified);
        QVERIFY(run.dbChangedLaps.isEmpty());
        run.clearLapMarks();
        run.markLapUpdated(lap);
        // Exactly one entry is expected, so a lap listed twice would fail as well.
        QCOMPARE(run.dbChangedLaps, QList<RunLap *>{lap});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT that is declared in a source file needs its generated code in the
// same unit.
QTEST_GUILESS_MAIN(TestRunArchive)
#include "tst_runarchive.moc"
