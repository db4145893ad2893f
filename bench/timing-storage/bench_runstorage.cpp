// Stores a 24-hour endurance run of 60 karts (about 100,000 laps and 400,000 passings) with
// the database writer, then inserts the same rows with bare SQLite in one transaction per
// file, and prints both times and the memory the save added.

#include "databasewriter.h"
#include "rundocument.h"
#include "lapvaneclock.h"
#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "runstoragewriter.h"
#include "timingpluginlink.h"
#include "vexorun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef LAPVANE_BARE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// The run needs a link to talk to. Each callback has an empty body, so whatever the run reports
// while it is built ends here and adds next to nothing to the times.
class QuietLink : public TimingPluginLink
{
public:
    void emitPluginSignal(const QString &, const QString &, const QJsonObject &) override {}
    void callPluginSlot(const QString &, const QString &, const QJsonObject &) override {}
    void renameRunKey(int, int) override {}
};

const int Karts = 60;
const qint64 Hour = 3600000;

// Builds the passings kart by kart, each kart's whole run before the next one's, and puts them in
// time order only at the end. Green at t0 comes first and Finish last, with every passing between
// them.
QList<RunHit> makeRun(qint64 t0, int hours)
{
    // The fixed seed gives the same laps on each execution, so times from different builds can be
    // compared.
    QRandomGenerator rnd(1212);
    std::vector<RunHit> events;
    // Hands the timestamp back, so that the lap loop can chain each crossing onto the one before.
    auto push = [&](qint64 ts, int line, int transponder) {
        RunHit h;
        h.timestamp = ts;
        h.laneId = line;
        h.transponderId = transponder;
        h.batteryVoltage = line < 0 ? 0 : 3100;
        events.push_back(h);
        return ts;
    };
    push(t0, RunLine::Green, 0);
    const qint64 end = t0 + hours * Hour;
    for (int k = 0; k < Karts; ++k) {
        const int transponder = 1000 + k;
        // Kart 0 laps in 50000 ms plus up to 1999 ms, kart 59 in 51770 ms plus the same spread.
        const int base = 50000 + k * 30;
        // The karts first cross 350 ms apart: kart 0 at t0 + 2000, kart 59 at t0 + 22650.
        qint64 t = push(t0 + 2000 + k * 350, RunLine::SF, transponder);
        // A lap begun just before this limit takes under 54 s, so it still closes more than a
        // minute before Finish and no lap is left open.
        while (t < end - 2 * 60000) {
            const int lap = base + int(rnd.bounded(2000));
            // Four equal quarters in whole milliseconds. The division rounds down, so a lap of
            // 50003 gives 4 x 12500 = 50000: up to 3 ms are lost.
            t = push(t + lap * 25 / 100, RunLine::S1, transponder);
            t = push(t + lap * 25 / 100, RunLine::S2, transponder);
            t = push(t + lap * 25 / 100, RunLine::S3, transponder);
            t = push(t + lap * 25 / 100, RunLine::SF, transponder);
        }
    }
    push(end, RunLine::Finish, 0);
    // Passings with equal timestamps keep the order they were made in, so the list is the same
    // each time.
    std::stable_sort(events.begin(), events.end(),
                     [](const RunHit &a, const RunHit &b) { return a.timestamp < b.timestamp; });
    QList<RunHit> out;
    out.reserve(int(events.size()));
    for (const RunHit &h : events)
        out.append(h);
    return out;
}

// The highest resident memory the process has had so far, in kB. From a line like "VmHWM:   123456
// kB" the six label characters are cut and the first word is taken. Gives 0 if the file can't be
// opened or has no such line.
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:") || line.startsWith("VmRSS:")) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Resident memory at this moment, in kB, which can fall again, unlike the peak. Also 0 when it
// can't be read.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// The main database exactly as the database plug-in creates it.
void createMainDb(const QString &file, const QString &hitsFile)
{
    const QString name = QStringLiteral("benchSchema");
    {
        // The handle lives in this inner block because Qt wants no QSqlDatabase object left on a
        // connection when removeDatabase is called.
        QSqlDatabase db = DbWrite::openConnection(name, file, [](const QString &) {});
        DbSchema::Options options;
        options.adminPassword = QStringLiteral("3784");
        options.hitsDatabaseFile = hitsFile;
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

#ifdef LAPVANE_BARE_SQLITE
// The same rows with prepared statements of the C interface, one transaction per file.
double bareInsert(const QString &dir, const VexoRun &run)
{
    QDir().mkpath(dir);
    sqlite3 *m = nullptr, *h = nullptr;
    sqlite3_open((dir + "/main.sqlite").toUtf8().constData(), &m);
    sqlite3_open((dir + "/hits.sqlite").toUtf8().constData(), &h);
    createMainDb(dir + "/main.sqlite", dir + "/hits.sqlite");
    sqlite3_exec(h,
                 "CREATE TABLE hits(id INTEGER PRIMARY KEY AUTOINCREMENT,hit_id INTEGER DEFAULT -1,run_id INTEGER "
                 "DEFAULT -1,competitor_id INTEGER DEFAULT -1,lap_ids TEXT default '',timestamp DATETIME,"
                 "transponder_id INTEGER DEFAULT -1,lane_id INTEGER DEFAULT -1,battery_voltage INTEGER DEFAULT 0);"
                 "CREATE INDEX hits_index ON hits(run_id,transponder_id)",
                 nullptr, nullptr, nullptr);
    // Tables and index are in place by now, so only the inserts and the two commits are timed.
    QElapsedTimer t;
    t.start();
    // Takes the write lock at once. With one transaction around all rows, SQLite syncs to disk at
    // the commit and not for every row.
    sqlite3_exec(m, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_exec(m, "INSERT INTO runs (name) VALUES ('bench')", nullptr, nullptr, nullptr);
    // Read before any other insert on this connection changes it. The hits in the other file carry
    // the same id.
    const sqlite3_int64 runId = sqlite3_last_insert_rowid(m);
    sqlite3_stmt *r = nullptr;
    sqlite3_prepare_v2(m, "INSERT INTO run_results (run_db_id,competitor_id,total_time,laps) VALUES (?,?,?,?)", -1, &r,
                       nullptr);
    for (const RunCompetitor *c : run.competitors) {
        sqlite3_bind_int64(r, 1, runId);
        sqlite3_bind_int(r, 2, c->competitorId);
        // Total time runs from the start of the run to the last lap's end, and is 0 for a
        // competitor without a lap.
        sqlite3_bind_int64(r, 3, c->lastLap ? c->lastLap->timestamp - run.runStartTs : 0);
        sqlite3_bind_int(r, 4, c->countedLaps.size());
        sqlite3_step(r);
        // A stepped statement must be reset before it takes new values. Old bindings survive a
        // reset, so each pass binds every parameter again.
        sqlite3_reset(r);
    }
    sqlite3_finalize(r);
    sqlite3_stmt *l = nullptr;
    sqlite3_prepare_v2(m,
                       "INSERT INTO laps (run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,client_id,"
                       "pilot_id,car_id,lap_type,is_complete,is_modified,sum_sectors) VALUES "
                       "(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &l, nullptr);
    for (const RunLap *lap : run.laps) {
        const QByteArray ts = RunStoredTime::toText(lap->timestamp).toUtf8();
        sqlite3_bind_int64(l, 1, runId);
        sqlite3_bind_int(l, 2, lap->lapId);
        sqlite3_bind_int(l, 3, lap->lapTime);
        sqlite3_bind_int(l, 4, lap->lapNum);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the byte array is gone after this pass.
        sqlite3_bind_text(l, 5, ts.constData(), ts.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(l, 6, lap->competitor ? lap->competitor->competitorId : -1);
        sqlite3_bind_int(l, 7, -1);
        sqlite3_bind_int(l, 8, lap->pilotId);
        sqlite3_bind_int(l, 9, lap->carId);
        sqlite3_bind_int(l, 10, lap->intLapType);
        sqlite3_bind_int(l, 11, lap->isComplete);
        // Keeps bits 2 and 4 of the lap type: type 1 stores 0, type 5 stores 4.
        sqlite3_bind_int(l, 12, lap->intLapType & 6);
        sqlite3_bind_int(l, 13, lap->lapTime);
        sqlite3_step(l);
        sqlite3_reset(l);
    }
    sqlite3_finalize(l);
    sqlite3_exec(m, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *p = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO hits (hit_id,run_id,competitor_id,lap_ids,timestamp,transponder_id,lane_id,"
                       "battery_voltage) VALUES (?,?,?,?,?,?,?,?)",
                       -1, &p, nullptr);
    for (const RunHit *hit : run.hits) {
        // Passings that belong to no lap are left out, so fewer rows may be written than the run
        // has passings.
        if (hit->lapIds.isEmpty())
            continue;
        const QByteArray ids = RunSnapshot::intListJson(hit->lapIds);
        const QByteArray ts = RunStoredTime::toText(hit->timestamp).toUtf8();
        sqlite3_bind_int64(p, 1, hit->hitId);
        sqlite3_bind_int64(p, 2, runId);
        sqlite3_bind_int64(p, 3, hit->competitorId);
        // Bound as a blob, the bytes go in as they are; SQLite does not turn a blob into text for
        // a TEXT column.
        sqlite3_bind_blob(p, 4, ids.constData(), ids.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 5, ts.constData(), ts.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(p, 6, hit->transponderId);
        sqlite3_bind_int(p, 7, hit->laneId);
        sqlite3_bind_int(p, 8, hit->batteryVoltage);
        sqlite3_step(p);
        sqlite3_reset(p);
    }
    sqlite3_finalize(p);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    const double secs = t.elapsed() / 1000.0;
    sqlite3_close(m);
    sqlite3_close(h);
    return secs;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before any path is asked for, so that the databases land in the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    // Unset, zero, negative or non-numeric values all give 24 hours.
    const int hours = qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS") > 0
                          ? qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS")
                          : 24;

    const qint64 t0 = QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    // The clock stands one minute after Finish, so every passing lies in the past.
    LapvaneClock::setFixed(t0 + hours * Hour + 60000);
    QuietLink link;
    VexoRun run(nullptr, QString());
    run.setPlugin(&link);
    run.fromArchive = true; // no journal for the bench
    run.runStartTs = t0;
    run.state = VexoRun::Running;
    QList<RunHit> all = makeRun(t0, hours);
    QElapsedTimer build;
    build.start();
    // The whole run goes in as one batch. The flag is lowered before the single rebuild, and the
    // build time printed below includes that rebuild.
    run.batch = true;
    run.processHits(all);
    run.batch = false;
    run.rebuildAfterBatch();
    run.fromArchive = false;
    run.newHits.clear();
    // Lets go of the input list before memory is read, so that this function's hold on it does not
    // count in the figures before the save.
    all.clear();
    std::printf("run built in %.1f s: %d passings, %d laps, %d competitors\n", build.elapsed() / 1000.0,
                int(run.hits.size()), int(run.laps.size()), int(run.competitors.size()));

    QDir().mkpath(LapvanePaths::dbDir());
    // Both databases are prepared ahead of the timer, so the save is measured without creating the
    // schema.
    createMainDb(LapvanePaths::dbDir() + "/lapvane.sqlite", LapvanePaths::dbDir() + "/lapvane-hits.sqlite");

    const long rssBefore = rssKb();
    // The peak never falls. If the build reached 900 MB and the save only 800 MB, both peaks print
    // as 900; only a rise shows what the save needed on top.
    const long hwmBefore = peakRssKb();
    DatabaseWriter w(&run);
    QElapsedTimer t;
    t.start();
    w.startWrite(false);
    w.wait();
    const double saveSecs = t.elapsed() / 1000.0;
    // Events queued for this thread while it was blocked in wait() are delivered before the result
    // is read.
    QCoreApplication::processEvents();
    const QString doc = LapvanePaths::dbJournalsDir() + "/run_" + QUuid(run.runGuid).toString() + ".dbwrite";
    std::printf("full save: %.2f s (target under 10 s): %s, stored: %s\n", saveSecs, saveSecs < 10 ? "PASS" : "FAIL",
                w.succeeded() ? "yes" : "no");
    std::printf("storage document: %.1f MB; memory before the save %ld MB RSS, peak %ld MB (peak before %ld MB)\n",
                QFileInfo(doc).size() / 1048576.0, rssBefore / 1024, peakRssKb() / 1024, hwmBefore / 1024);

    {
        // Where the time goes: the copy in the run's thread and the document alone.
        QElapsedTimer p;
        // Snapshot and document are made once more after the save and timed apart, so these are
        // repeat measurements, not slices of the save time above.
        p.start();
        const RunSnapshot snap = RunSnapshot::take(&run, RunSnapshot::Write, LapvaneClock::currentMSecsSinceEpoch());
        const double snapSecs = p.elapsed() / 1000.0;
        p.restart();
        RunDocument::writeFull(home.path() + "/doc.json", snap, QJsonArray(), false);
        std::printf("of which: run snapshot %.2f s (in the run's thread), storage document %.2f s\n", snapSecs,
                    p.elapsed() / 1000.0);
    }
#ifdef LAPVANE_BARE_SQLITE
    // A ratio above 1 means the writer is slower: 6 s against 2 s prints 3.0x. It does not affect
    // the exit code.
    const double bare = bareInsert(home.path() + "/bare", run);
    std::printf("bare SQLite bulk insert of the same rows: %.2f s (writer / bare: %.1fx)\n", bare, saveSecs / bare);
#else
    std::printf("bare SQLite bulk insert: libsqlite3 not found at build time\n");
#endif
    // The 10 second limit also holds for runs shortened by LAPVANE_BENCH_HOURS, and a fast save
    // still fails if the writer did not report success.
    return saveSecs < 10 && w.succeeded() ? 0 : 1;
}
