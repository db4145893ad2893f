// The database writer: one thread per save of a run into the main and hits databases.
#include "databasewriter.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "rundocument.h"
#include "safefile.h"
#include "storedtime.h"
#include "storagetransaction.h"
#include "vexorun.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Counts the writer objects alive, from constructor to destructor. It is atomic because no mutex
// guards it.
QAtomicInt g_liveWriters;

// The runs with a save at work, by run, with the writer holding each.
QMutex g_claimsMutex;
// The pointer serves as a key only and is not followed through this table. The writer id beside it
// lets a writer give up its own claim and no other. Access needs g_claimsMutex.
QHash<const VexoRun *, QUuid> g_claims;

// The hit statements below spell this schema name out, so the two must stay the same.
const QString kHitsSchema = QStringLiteral("hitsdb");

QString mainDbPath() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"); }
QString hitsDbPath() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite"); }

// With OR IGNORE a constraint conflict is no error: the statement succeeds and inserts nothing.
// doWrite therefore checks the number of affected rows as well.
const char *const kInsertRun =
    "INSERT OR IGNORE INTO runs (start,name,duration,competitors_count,best_lap_time,additional_data,race_id,"
    "race_name,run_guid,track_config) VALUES (:start,:name,:duration,:competitors_count,:best_lap_time,"
    ":add_data,:race_id,:race_name,:run_guid,:track_config)";
// REPLACE removes the row with this id and inserts a new one under the same id, so columns missing
// from the list would fall back to their defaults.
const char *const kReplaceRun =
    "REPLACE INTO runs (id,start,name,duration,competitors_count,best_lap_time,additional_data,race_id,"
    "race_name,run_guid,track_config) VALUES (:id,:start,:name,:duration,:competitors_count,:best_lap_time,"
    ":add_data,:race_id,:race_name,:run_guid,:track_config)";
const char *const kInsertResult =
    "INSERT INTO run_results (run_db_id,run_in_race_id,race_id,race_pos,qual_pos,num,car_model,name,"
    "competitor_id,total_time,best_lap_time,best_lap_num,last_lap_time,laps,travelled_distance,"
    "competitor_state,run_datetime,best_sectors,penalties,client_id,track_config,points) "
    "VALUES(:run_db_id,:run_in_race_id,:race_id,:race_pos,:qual_pos,:num,:car_model,:name,:competitor_id,"
    ":total_time,:best_lap_time,:best_lap_num,:last_lap_time,:laps,:travelled_distance,:competitor_state,"
    ":run_datetime,:best_sectors,:penalties,:client_id,:track_config,:points)";
const char *const kReplaceResult =
    "REPLACE INTO run_results (id,run_db_id,run_in_race_id,race_id,race_pos,qual_pos,num,car_model,name,"
    "competitor_id,total_time,best_lap_time,best_lap_num,last_lap_time,laps,travelled_distance,"
    "competitor_state,run_datetime,best_sectors,penalties,client_id,track_config,points) "
    "VALUES(:id,:run_db_id,:run_in_race_id,:race_id,:race_pos,:qual_pos,:num,:car_model,:name,:competitor_id,"
    ":total_time,:best_lap_time,:best_lap_num,:last_lap_time,:laps,:travelled_distance,:competitor_state,"
    ":run_datetime,:best_sectors,:penalties,:client_id,:track_config,:points)";
// bindLap binds by position, so the order of these placeholders must match its offsets.
const char *const kInsertLap =
    "INSERT INTO laps (run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,client_id,pilot_id,car_id,"
    "lap_type,is_complete,is_modified,sum_sectors ) VALUES (:run_id,:lap_id,:lap_time,:lap_num,:lap_timestamp,"
    ":competitor_id,:client_id,:pilot_id,:car_id,:lap_type,:is_complete,:is_modified,:sum_sectors)";
// The placeholder of the row id comes first, which shifts the others by one against the insert;
// callers bind it at 0 and pass 1 to bindLap.
const char *const kReplaceLap =
    "REPLACE INTO laps (id,run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,client_id,pilot_id,car_id,"
    "lap_type,is_complete,is_modified,sum_sectors) VALUES (:id,:run_id,:lap_id,:lap_time,:lap_num,:lap_timestamp,"
    ":competitor_id,:client_id,:pilot_id,:car_id,:lap_type,:is_complete,:is_modified,:sum_sectors)";
// The hits file is attached to the main connection, so one COMMIT stores a run in both files.
const char *const kInsertHit =
    "INSERT INTO hitsdb.hits (hit_id,run_id,competitor_id,lap_ids,timestamp,transponder_id,lane_id,"
    "battery_voltage) VALUES (:hitid,:runid,:competitorid,:lapids,:timestamp,:transponderid,:laneid,"
    ":batteryvoltage)";
// As with laps, the row id takes position 0 and bindHit starts at 1.
const char *const kReplaceHit =
    "REPLACE INTO hitsdb.hits (id,hit_id,run_id,competitor_id,lap_ids,timestamp,transponder_id,lane_id,"
    "battery_voltage) VALUES (:id,:hitid,:runid,:competitorid,:lapids,:timestamp,:transponderid,:laneid,"
    ":batteryvoltage)";

QString compact(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Binds what the insert and the replace of the runs row have in common; the update binds ":id"
// itself. The GUID text is a parameter because the two saves take it from different snapshot
// fields.
void bindRun(QSqlQuery &q, const RunSnapshot &s, const QString &guidText)
{
    q.bindValue(QStringLiteral(":start"), s.startText);
    q.bindValue(QStringLiteral(":name"), s.runName);
    q.bindValue(QStringLiteral(":duration"), s.duration);
    q.bindValue(QStringLiteral(":competitors_count"), s.competitorsCount);
    q.bindValue(QStringLiteral(":best_lap_time"), s.bestLap);
    q.bindValue(QStringLiteral(":add_data"), QJsonDocument(s.additionalData).toJson(QJsonDocument::Compact));
    q.bindValue(QStringLiteral(":race_id"), s.raceId);
    q.bindValue(QStringLiteral(":race_name"), s.raceName);
    q.bindValue(QStringLiteral(":run_guid"), guidText);
    q.bindValue(QStringLiteral(":track_config"), s.trackConfigId);
}

// Race, start time and track configuration are the same for the whole run and are copied into the
// row of each result. The run id is passed separately: in a first save it exists only since the
// runs row was inserted, and the snapshot does not have it.
void bindResult(QSqlQuery &q, const RunSnapshot &s, const SnapshotResult &r, qint64 runDbId)
{
    q.bindValue(QStringLiteral(":run_db_id"), runDbId);
    q.bindValue(QStringLiteral(":run_in_race_id"), s.raceRunId);
    q.bindValue(QStringLiteral(":race_id"), s.raceId);
    q.bindValue(QStringLiteral(":race_pos"), r.racePos);
    q.bindValue(QStringLiteral(":qual_pos"), r.qualPos);
    q.bindValue(QStringLiteral(":num"), r.num);
    q.bindValue(QStringLiteral(":car_model"), r.carModel);
    q.bindValue(QStringLiteral(":name"), r.name);
    q.bindValue(QStringLiteral(":competitor_id"), r.competitorId);
    q.bindValue(QStringLiteral(":total_time"), r.totalTime);
    q.bindValue(QStringLiteral(":best_lap_time"), r.bestLapTime);
    q.bindValue(QStringLiteral(":best_lap_num"), r.bestLapNum);
    q.bindValue(QStringLiteral(":last_lap_time"), r.lastLapTime);
    q.bindValue(QStringLiteral(":laps"), r.laps);
    q.bindValue(QStringLiteral(":travelled_distance"), r.travelledDistance);
    q.bindValue(QStringLiteral(":competitor_state"), r.competitorState);
    q.bindValue(QStringLiteral(":run_datetime"), s.startText);
    q.bindValue(QStringLiteral(":best_sectors"), compact(r.bestSectors));
    q.bindValue(QStringLiteral(":penalties"), compact(r.penalties));
    q.bindValue(QStringLiteral(":client_id"), r.clientId);
    q.bindValue(QStringLiteral(":track_config"), s.trackConfigId);
    q.bindValue(QStringLiteral(":points"), r.points);
}

// Positional binds in placeholder order: the laps and hits tables take up to 500,000 rows
// a save, where a name lookup per value shows.
void bindLap(QSqlQuery &q, int first, const SnapshotLap &l, qint64 runId)
{
    // The offset is the position of the first common placeholder: 0 for the insert, 1 for the
    // replace. With 1, the lap time lands at position 3, after id, run id and lap id.
    q.bindValue(first + 0, runId);
    q.bindValue(first + 1, l.lapId);
    q.bindValue(first + 2, l.lapTime);
    q.bindValue(first + 3, l.lapNum);
    q.bindValue(first + 4, StoredTime::text(l.timestamp));
    q.bindValue(first + 5, l.competitorId);
    q.bindValue(first + 6, l.clientId);
    q.bindValue(first + 7, l.pilotId);
    q.bindValue(first + 8, l.carId);
    q.bindValue(first + 9, uint(l.lapType));
    q.bindValue(first + 10, l.isComplete);
    // Keeps two bits of the lap type rather than a plain 0 or 1: type 5 (binary 101) gives 4, type
    // 1 gives 0.
    q.bindValue(first + 11, l.lapType & 6);
    q.bindValue(first + 12, l.sumSectors);
}

void bindHit(QSqlQuery &q, int first, const SnapshotHit &h, qint64 runId)
{
    // Here the hit id comes before the run id, the reverse of the lap statement, following the
    // column list of the hit statements.
    q.bindValue(first + 0, h.hitId);
    q.bindValue(first + 1, runId);
    q.bindValue(first + 2, h.competitorId);
    q.bindValue(first + 3, h.lapIds);
    q.bindValue(first + 4, StoredTime::text(h.timestamp));
    q.bindValue(first + 5, h.transponderId);
    q.bindValue(first + 6, h.laneId);
    q.bindValue(first + 7, h.batteryVoltage);
}
} // namespace

DatabaseWriter::DatabaseWriter(VexoRun *run)
    : writerId(QUuid::createUuid()), savedRun(run), m_run(run),
      m_busyLimitMs(StorageTransaction::DefaultWaitLimitMs)
{
    // fetchAndAdd returns the value before the change, hence the 1 added to get the count
    // including this writer.
    const int n = g_liveWriters.fetchAndAddOrdered(1) + 1;
    qDebug() << "Database writer" << n << (run ? run->runId : -1);
}

DatabaseWriter::~DatabaseWriter()
{
    // Destroying a QThread that still runs aborts the program, and run() uses the members of this
    // object, so the destructor blocks until the save is over.
    if (isRunning())
        wait();
    const int n = g_liveWriters.fetchAndAddOrdered(-1) - 1;
    qDebug() << "Database writer" << n;
}

int DatabaseWriter::liveWriterCount()
{
    return g_liveWriters.loadAcquire();
}

QString DatabaseWriter::label() const
{
    // Empty for a quiet retry: the transaction helpers then write nothing either.
    if (quietFailure)
        return QString();
    return QStringLiteral("Run writer %1:").arg(m_snap ? m_snap->runId : -1);
}

// Copies the state of the run in the calling thread before start(), so the writer thread works on
// the copy while the run goes on changing. Without a run no snapshot is made, and run() then
// reports that there is nothing to store.
void DatabaseWriter::takeSnapshot(RunSnapshot::Mode snapMode)
{
    if (!savedRun)
        return;
    // Shared ownership: the hand-back and a document waiting in the outbox may need the copy after
    // this writer is gone.
    m_snap = std::make_shared<RunSnapshot>(
        RunSnapshot::take(savedRun, snapMode, savedRun->clock.now()));
}

// Must follow takeSnapshot, as it takes over the snapshot pointer. From here on the claim belongs
// to the hand-back and not to the writer, so it lasts until the result has reached the run.
void DatabaseWriter::prepareHandBack()
{
    m_handBack = std::make_shared<HandBack>();
    m_handBack->run = m_run;
    m_handBack->snap = m_snap;
    if (savedRun) {
        m_handBack->claimed = savedRun;
        m_handBack->claimedBy = writerId;
    }
}

DatabaseWriter::HandBack::~HandBack()
{
    // Covers the saves whose outcome is not delivered: if the run is destroyed, its queued calls
    // are dropped, and the last reference to the hand-back frees the claim here.
    releaseClaim();
}

void DatabaseWriter::HandBack::releaseClaim()
{
    if (!claimed)
        return;
    QMutexLocker lock(&g_claimsMutex);
    const auto it = g_claims.find(claimed);
    // The entry may be gone or held by another writer by now; only a claim of this writer is
    // removed.
    if (it != g_claims.end() && it.value() == claimedBy)
        g_claims.erase(it);
    // Makes a second call do nothing, as when the destructor follows giveOutcome.
    claimed = nullptr;
}

// Reserves the run for this writer, so that two saves of it do not overlap. Claiming again with
// the same writer succeeds. Without a run there is nothing to reserve and the answer is true; the
// failure is then reported by run().
bool DatabaseWriter::claimRun()
{
    if (!savedRun)
        return true;
    QMutexLocker lock(&g_claimsMutex);
    const auto it = g_claims.constFind(savedRun);
    if (it != g_claims.cend() && it.value() != writerId)
        return false;
    g_claims.insert(savedRun, writerId);
    return true;
}

// Reported back queued, so the caller has registered this writer before it hears of it.
void DatabaseWriter::refuse()
{
    m_refused = true;
    m_error = QStringLiteral("another save of this run is at work");
    qWarning().noquote() << QStringLiteral("Run writer %1:").arg(savedRun ? savedRun->runId : -1) << mode
                         << "refused:" << m_error;
    // The run gave its changes to this save; they wait for the next one.
    if (savedRun)
        savedRun->modified = true;
    // A silent writer sends no report, but the run has been marked as modified already, so its
    // changes are not forgotten.
    if (silent)
        return;
    // The id is read from the run itself, because a refused save has taken no snapshot. The report
    // includes m_error, which must be set by now.
    QJsonObject o = failureReport(savedRun ? savedRun->runId : -1);
    if (mode != QLatin1String("update"))
        o.insert(RunStorageWriter::cleanBeforeSaveKey(), cleanBeforeSave);
    // Tells a refusal apart from the reports of failed(), which do not carry this key.
    o.insert(RunStorageWriter::busyKey(), true);
    QMetaObject::invokeMethod(
        this, [this, o] { emit pluginSignal(moduleName(), writeCompleteEvent(), o); }, Qt::QueuedConnection);
}

void DatabaseWriter::HandBack::giveRunId()
{
    // Both the queued call and handBackToRun may come here; the atomic flag lets only the first
    // one through. The id is positive only after a full save has committed.
    if (storedRunId > 0 && run && runIdGiven.testAndSetOrdered(0, 1))
        run->updateRunId(storedRunId);
}

void DatabaseWriter::HandBack::giveOutcome()
{
    // The flag is tested last, so a call that comes before there is an outcome does not use it up.
    if (!hasOutcome || !snap || !run || !outcomeGiven.testAndSetOrdered(0, 1))
        return;
    if (success)
        RunSnapshotApply::afterSuccess(run.data(), *snap, ids);
    else
        RunSnapshotApply::afterFailure(run.data(), *snap, firstFullSave);
    // Released only after the stored ids are applied to the run. A save let in earlier would take
    // a snapshot without them and could insert the same rows again.
    releaseClaim();
}

// Delivers the result directly in the calling thread, for a caller that cannot wait for the event
// loop. The queued calls still arrive later and find their flags set.
void DatabaseWriter::handBackToRun()
{
    // The wait also makes the plain fields of the hand-back readable here, since the writer thread
    // has finished with them.
    if (isRunning())
        wait();
    if (!m_handBack)
        return;
    // The run id comes first, in the same order as the queued calls of doWrite.
    m_handBack->giveRunId();
    m_handBack->giveOutcome();
}

// Starts a full save. With clean set, the rows of an already stored run are deleted and written
// anew; otherwise a new runs row is inserted.
void DatabaseWriter::startWrite(bool clean)
{
    // Set before the claim, because refuse() puts the mode into its report.
    mode = QStringLiteral("write");
    cleanBeforeSave = clean;
    // The claim comes before the snapshot, so a refused save takes nothing from the run.
    if (!claimRun()) {
        refuse();
        return;
    }
    takeSnapshot(RunSnapshot::Write);
    prepareHandBack();
    start(QThread::InheritPriority);
}

// Starts a save of changes only. The run must have been stored before: doUpdate fails for an id of
// 0 or less.
void DatabaseWriter::startUpdate()
{
    mode = QStringLiteral("update");
    if (!claimRun()) {
        refuse();
        return;
    }
    takeSnapshot(RunSnapshot::Update);
    prepareHandBack();
    start(QThread::InheritPriority);
}

void DatabaseWriter::run()
{
    // The result of an earlier start must not be read as that of this one.
    m_succeeded.storeRelease(0);
    m_error.clear();
    if (!m_snap) {
        failed(QStringLiteral("no run to store"));
        return;
    }
    // Opened here and not in the constructor, because a Qt SQL connection may be used only in the
    // thread that created it.
    initDb();
    if (!m_opened)
        failed(m_error);
    else if (mode == QLatin1String("update"))
        doUpdate();
    else if (mode == QLatin1String("write"))
        doWrite();
    else
        failed(QStringLiteral("no save mode"));
    // Reached after an opening error too, and only once doWrite or doUpdate has returned, so their
    // queries are destroyed before the connections are removed.
    deinitDb();
}

// Opens both files, creates the hits table if needed and attaches the hits file to the main
// connection. An early return leaves m_opened false with the cause in m_error; what was opened by
// then is closed by deinitDb.
void DatabaseWriter::initDb()
{
    m_opened = false;
    if (!QFile::exists(mainDbPath())) {
        // The database plug-in creates the main file; a writer must not leave an empty one.
        m_error = QStringLiteral("main database %1 is missing").arg(mainDbPath());
        return;
    }
    // The driver's own wait, in milliseconds, is kept between 0 and 5000: a limit of 20000 gives
    // 5000, a negative one gives 0.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qBound(0, m_busyLimitMs, 5000));
    if (!m_mainOptions.isEmpty())
        options += QLatin1Char(';') + m_mainOptions;

    // Several writers can be at work at once, and addDatabase replaces a connection that has the
    // same name, so the name has to be unique.
    m_mainConnection = QStringLiteral("localRunDbWriter_") + QUuid::createUuid().toString();
    mainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_mainConnection);
    mainDb.setDatabaseName(mainDbPath());
    mainDb.setConnectOptions(options);
    if (!mainDb.open()) {
        m_error = QStringLiteral("cannot open the main database: ") + mainDb.lastError().text();
        return;
    }
    QSqlQuery(mainDb).exec(QStringLiteral("PRAGMA encoding=UTF8"));

    m_hitsConnection = QStringLiteral("localRunHitsWriter_") + QUuid::createUuid().toString();
    // Unlike the main file, a missing hits file is no error: SQLite creates it and the table is
    // made below. This connection serves that setup only; the hits are written through the main
    // connection.
    hitsDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_hitsConnection);
    hitsDb.setDatabaseName(hitsDbPath());
    hitsDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qBound(0, m_busyLimitMs, 5000)));
    if (!hitsDb.open()) {
        m_error = QStringLiteral("cannot open the hits database: ") + hitsDb.lastError().text();
        return;
    }
    QSqlQuery h(hitsDb);
    h.exec(QStringLiteral("PRAGMA encoding=UTF8"));
    // The table is there after the first save on a machine; only then is a lock needed.
    h.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name='hits_index'"));
    // The index is created last and in the same transaction as the table, so finding it means both
    // exist.
    if (!h.next()) {
        if (!StorageTransaction::beginTransaction(h, true, label(), m_busyLimitMs)) {
            m_error = QStringLiteral("hits database: ") + h.lastError().text();
            return;
        }
        // Another writer may have created them between the look above and the start of this
        // transaction, hence IF NOT EXISTS in both statements.
        const bool ok =
            h.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS hits(id INTEGER PRIMARY KEY AUTOINCREMENT,hit_id INTEGER DEFAULT -1,"
                "run_id INTEGER DEFAULT -1,competitor_id INTEGER DEFAULT -1,lap_ids TEXT default '',timestamp "
                "DATETIME,transponder_id INTEGER DEFAULT -1,lane_id INTEGER DEFAULT -1,battery_voltage INTEGER "
                "DEFAULT 0)"))
            && h.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS hits_index ON hits(run_id,transponder_id)"));
        if (!ok) {
            m_error = QStringLiteral("hits table: ") + h.lastError().text();
            // The error text is taken before the rollback, which runs on the same query and can
            // replace it.
            StorageTransaction::rollbackTransaction(h, label());
            return;
        }
        if (!StorageTransaction::commitTransaction(h, true, label(), m_busyLimitMs)) {
            m_error = QStringLiteral("hits table: ") + h.lastError().text();
            StorageTransaction::rollbackTransaction(h, label());
            return;
        }
    }
    // When the index was found, the SELECT still stands on its row and would keep a read lock on
    // the hits file.
    h.finish();

    // Attached before doWrite or doUpdate begins, since SQLite's transaction should cover both
    // files from its start.
    QSqlQuery a(mainDb);
    if (!a.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + kHitsSchema)) {
        // The cause, not the "parameter count mismatch" that exec would report after it.
        m_error = QStringLiteral("cannot attach the hits database: ") + a.lastError().text();
        return;
    }
    a.addBindValue(hitsDbPath());
    if (!a.exec()) {
        m_error = QStringLiteral("cannot attach the hits database: ") + a.lastError().text();
        return;
    }
    // Set as the last step, so true means that both files are open and attached.
    m_opened = true;
}

// The order matters: close, let go of the handles, then remove the connections by name. Qt warns
// that a connection is still in use if a QSqlDatabase copy of it is alive at removal.
void DatabaseWriter::deinitDb()
{
    if (mainDb.isValid())
        mainDb.close();
    if (hitsDb.isValid())
        hitsDb.close();
    mainDb = QSqlDatabase();
    hitsDb = QSqlDatabase();
    // The name is empty when initDb returned before it added that connection.
    if (!m_mainConnection.isEmpty())
        QSqlDatabase::removeDatabase(m_mainConnection);
    if (!m_hitsConnection.isEmpty())
        QSqlDatabase::removeDatabase(m_hitsConnection);
    m_mainConnection.clear();
    m_hitsConnection.clear();
}

// Leaves the cause in m_error even when a quiet retry prints nothing, because the callers pass it
// on to failed().
bool DatabaseWriter::prepare(QSqlQuery &q, const QString &statement)
{
    if (q.prepare(statement))
        return true;
    m_error = q.lastError().text();
    if (!quietFailure)
        qWarning().noquote() << label() << "cannot prepare" << statement << m_error;
    return false;
}

// The text names the row at work, so an error among thousands of laps can be traced to one of
// them.
bool DatabaseWriter::exec(QSqlQuery &q, const QString &what)
{
    if (q.exec())
        return true;
    m_error = what + QStringLiteral(": ") + q.lastError().text();
    if (!quietFailure)
        qWarning().noquote() << label() << m_error;
    return false;
}

void DatabaseWriter::appendDbLog(const QString &line)
{
    // Read once, so folder, file name and time stamp agree even at midnight.
    const QDateTime now = LapvaneClock::currentDateTime();
    // The year folder belongs to the log writers; without it the line is not kept.
    QFile f(LapvanePaths::logsYearDir(now.date()) + QLatin1Char('/') + now.toString(QStringLiteral("dd.MM.yyyy"))
            + QStringLiteral(".dblog"));
    // A log that cannot be opened does not disturb the save.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write((now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + line + QStringLiteral("\r\n")).toUtf8());
}

// The common end of an unsuccessful save. It runs in the writer thread, so it does not touch the
// run itself: it fills the hand-back and queues the rest to the thread of the run.
void DatabaseWriter::failed(const QString &error)
{
    m_error = error.isEmpty() ? QStringLiteral("unknown error") : error;
    if (!quietFailure)
        qWarning().noquote() << label() << mode << "failed, the run stays in memory:" << m_error;
    if (m_snap && m_run && m_handBack) {
        // The queued call holds its own reference, so it works even if the writer has been deleted
        // when it runs.
        auto handBack = m_handBack;
        handBack->hasOutcome = true;
        handBack->success = false;
        // True only for a full save that was to create the runs row, not for a clean save or an
        // update.
        handBack->firstFullSave = mode == QLatin1String("write") && !cleanBeforeSave;
        // Posted after the fields are filled, as the other thread may run it at once.
        QMetaObject::invokeMethod(m_run.data(), [handBack] { handBack->giveOutcome(); }, Qt::QueuedConnection);
    }
    m_succeeded.storeRelease(0);
    if (!silent)
        emit pluginSignal(moduleName(), writeCompleteEvent(), failureReport(m_snap ? m_snap->runId : -1));
}

// "write_complete" of a save that stored nothing.
QJsonObject DatabaseWriter::failureReport(int runId) const
{
    QJsonObject o;
    o.insert(QStringLiteral("runId"), runId);
    o.insert(QStringLiteral("command"), mode);
    if (mode == QLatin1String("update"))
        o.insert(QStringLiteral("updateStats"), updateStats);
    o.insert(QStringLiteral("success"), false);
    o.insert(QStringLiteral("error"), m_error);
    return o;
}

// Called after the commit. The ids pair the run's own numbers with the table rows; the run gets
// them through the hand-back, so that a later update replaces these rows instead of inserting them
// again.
void DatabaseWriter::succeededWith(const StoredIds &ids)
{
    if (m_run && m_handBack) {
        auto handBack = m_handBack;
        handBack->hasOutcome = true;
        handBack->success = true;
        handBack->ids = ids;
        QMetaObject::invokeMethod(m_run.data(), [handBack] { handBack->giveOutcome(); }, Qt::QueuedConnection);
    }
    m_succeeded.storeRelease(1);
    if (silent)
        return;
    QJsonObject o;
    o.insert(QStringLiteral("runId"), double(ids.runId));
    o.insert(QStringLiteral("command"), mode);
    if (mode == QLatin1String("update"))
        o.insert(QStringLiteral("updateStats"), updateStats);
    o.insert(QStringLiteral("success"), true);
    // The writer has already taken what it stored off the run's change lists.
    o.insert(QStringLiteral("changesCleared"), true);
    emit pluginSignal(moduleName(), writeCompleteEvent(), o);
}

// Stores the whole run in one transaction: runs row, results, laps, then hits. A clean save keeps
// the existing runs row and deletes the old rows of the other tables first. Only after the commit
// are the run id given out, the storage document written and success reported.
void DatabaseWriter::doWrite()
{
    const RunSnapshot &s = *m_snap;
    LapvanePaths::ensureDir(LapvanePaths::dbJournalsDir());

    QSqlQuery q(mainDb);
    if (!StorageTransaction::beginTransaction(q, true, label(), m_busyLimitMs)) {
        const QString error = q.lastError().text();
        if (!quietFailure)
            appendDbLog(cleanBeforeSave ? QStringLiteral("Clean and  save run: %1 sql status: %2").arg(s.runId).arg(error)
                                        : QStringLiteral(" Saving run: 0 sql status: ") + error);
        failed(QStringLiteral("cannot begin: ") + error);
        return;
    }
    StoredIds ids;
    // The caller sets m_error first. Undoing the transaction comes before the report, so the
    // databases are free again when others hear of the failure.
    auto abort = [&](const QString &logLine) {
        StorageTransaction::rollbackTransaction(q, label());
        if (!quietFailure)
            appendDbLog(logLine);
        failed(m_error);
    };

    // The id that the results, laps and hits refer to: that of the snapshot in a clean save,
    // otherwise that of the row inserted below.
    qint64 R = s.runId;
    if (!cleanBeforeSave) {
        QSqlQuery runs(mainDb);
        bool ok = prepare(runs, QLatin1String(kInsertRun));
        if (ok) {
            bindRun(runs, s, s.guid.toString(QUuid::WithBraces));
            ok = exec(runs, QStringLiteral("runs row"));
        }
        R = ok ? runs.lastInsertId().toLongLong() : 0;
        // An ignored insert succeeds with 0 affected rows, and the last insert id then says
        // nothing about this run. Without this check the results could be tied to a wrong id.
        if (ok && (R <= 0 || runs.numRowsAffected() < 1)) {
            ok = false;
            m_error = QStringLiteral("runs row: no row was inserted");
        }
        if (!ok) {
            abort(QStringLiteral(" Saving run: 0 sql status: ") + runs.lastError().text());
            return;
        }
    } else if (R <= 0) {
        // Without a stored id the deletes below would not know whose rows to remove.
        m_error = QStringLiteral("a clean save needs a stored run id");
        abort(QStringLiteral("Clean and  save run: %1 sql status: %2").arg(R).arg(m_error));
        return;
    }
    ids.runId = int(R);
    const QString okLine = cleanBeforeSave ? QStringLiteral("Clean and  save run: %1").arg(R)
                                           : QStringLiteral(" Saving run: %1 sql status: ").arg(R);
    // A failed first save logs 0, because the rollback takes the new id away with the row.
    const QString failLine = cleanBeforeSave ? QStringLiteral("Clean and  save run: %1 sql status: ").arg(R)
                                             : QStringLiteral(" Saving run: 0 sql status: ");

    // Deleting inside the transaction means that a later error brings the old results back.
    if (cleanBeforeSave) {
        QSqlQuery d(mainDb);
        if (!prepare(d, QStringLiteral("DELETE FROM run_results WHERE run_db_id=:rid"))) {
            abort(failLine + m_error);
            return;
        }
        d.bindValue(QStringLiteral(":rid"), R);
        if (!exec(d, QStringLiteral("old results"))) {
            abort(failLine + m_error);
            return;
        }
    }
    QJsonArray results;
    {
        QSqlQuery r(mainDb);
        if (!prepare(r, QLatin1String(kInsertResult))) {
            abort(failLine + m_error);
            return;
        }
        for (const SnapshotResult &c : s.results) {
            // Such a result gets no row, no id and no place in the document.
            if (c.skipInFullSave)
                continue;
            bindResult(r, s, c, R);
            if (!exec(r, QStringLiteral("result of competitor %1").arg(c.competitorId))) {
                abort(failLine + m_error);
                return;
            }
            // Must be read before the next insert. The document object is built here because it
            // contains the new row id.
            const qint64 id = r.lastInsertId().toLongLong();
            ids.competitors.append({c.competitorId, id});
            results.append(RunDocument::resultObject(c, id));
        }
    }
    if (cleanBeforeSave) {
        QSqlQuery d(mainDb);
        if (!prepare(d, QStringLiteral("DELETE FROM laps WHERE run_id=:rid"))) {
            abort(failLine + m_error);
            return;
        }
        d.bindValue(QStringLiteral(":rid"), R);
        if (!exec(d, QStringLiteral("old laps"))) {
            abort(failLine + m_error);
            return;
        }
    }
    {
        QSqlQuery l(mainDb);
        if (!prepare(l, QLatin1String(kInsertLap))) {
            abort(failLine + m_error);
            return;
        }
        // Avoids repeated growing of the list in long runs.
        ids.laps.reserve(int(s.laps.size()));
        for (const SnapshotLap &lap : s.laps) {
            bindLap(l, 0, lap, R);
            if (!exec(l, QStringLiteral("lap %1").arg(lap.lapId))) {
                abort(failLine + m_error);
                return;
            }
            // Pairs the run's lap number with its table row, for the hand-back.
            ids.laps.append({lap.lapId, l.lastInsertId().toLongLong()});
        }
    }
    {
        if (cleanBeforeSave) {
            // Uses the main connection with the attached schema, so this delete is undone together
            // with the others.
            QSqlQuery d(mainDb);
            if (!prepare(d, QStringLiteral("DELETE FROM hitsdb.hits WHERE run_id=:rid"))) {
            abort(failLine + m_error);
            return;
        }
            d.bindValue(QStringLiteral(":rid"), R);
            if (!exec(d, QStringLiteral("old passings"))) {
                abort(failLine + m_error);
                return;
            }
        }
        QSqlQuery h(mainDb);
        if (!prepare(h, QLatin1String(kInsertHit))) {
            abort(failLine + m_error);
            return;
        }
        ids.hits.reserve(int(s.hits.size()));
        for (const SnapshotHit &hit : s.hits) {
            bindHit(h, 0, hit, R);
            if (!exec(h, QStringLiteral("passing %1").arg(hit.hitId))) {
                abort(failLine + m_error);
                return;
            }
            ids.hits.append({hit.hitId, h.lastInsertId().toLongLong()});
        }
    }
    if (!StorageTransaction::commitTransaction(q, true, label(), m_busyLimitMs)) {
        // Read before abort, whose rollback uses the same query.
        m_error = QStringLiteral("commit: ") + q.lastError().text();
        abort(failLine + q.lastError().text());
        return;
    }
    appendDbLog(okLine);

    // The run learns its stored id only once the rows are really there.
    if (m_run && m_handBack) {
        auto handBack = m_handBack;
        // Set before the call is posted, since giveRunId ignores an id that is not positive.
        handBack->storedRunId = int(R);
        QMetaObject::invokeMethod(m_run.data(), [handBack] { handBack->giveRunId(); }, Qt::QueuedConnection);
    }
    // Sent after a clean save as well, where the id is the one the run already had.
    QJsonObject idUpdate;
    idUpdate.insert(QStringLiteral("runId"), double(R));
    idUpdate.insert(QStringLiteral("raceRunId"), s.raceRunId);
    idUpdate.insert(QStringLiteral("runGuid"), s.guid.toString(QUuid::WithBraces));
    emit pluginSignal(idModuleName(), runIdUpdatedEvent(), idUpdate);

    QString file;
    // The limit is in minutes, the duration in milliseconds: with a limit of 2, a run of 119999
    // gets no document and one of 120000 does. The cast keeps the product from overflowing an int.
    if (s.duration >= qint64(s.minimalRunDurationMin) * 60000) {
        file = RunDocument::fileName(LapvanePaths::dbJournalsDir(), s.guid, QStringLiteral(".dbwrite"));
        if (file.isEmpty())
            qWarning().noquote() << label() << "run GUID" << s.runGuid << "is no GUID; no storage document";
    }
    // A waiting document keeps the run's copy: the laps are streamed from it when room returns.
    const std::shared_ptr<const RunSnapshot> snap = m_snap;
    // The function below may be called after this writer is gone, so it captures copies and not
    // the object.
    const bool clean = cleanBeforeSave;
    // Called with an empty name too: it then tries the documents that still wait from earlier
    // saves.
    writeDocument(file, [file, snap, results, clean](QString *error) {
        return RunDocument::writeFull(file, *snap, results, clean, error);
    });
    // A document that could not be written does not turn the save into a failure, because the rows
    // are committed by now.
    succeededWith(ids);
}

OutboxQueue &DatabaseWriter::documents()
{
    // One queue for the documents of every save, whatever writer thread makes them.
    static OutboxQueue queue;
    return queue;
}

void DatabaseWriter::writeDocument(const QString &file, const OutboxQueue::Writer &writer)
{
    // A save without a document of its own tells nothing when nothing waits: another writer's
    // failure of the folder stays told.
    if (file.isEmpty() && documents().waiting().isEmpty())
        return;
    QString error;
    // With no document of its own, the save only pushes the waiting ones; otherwise its document
    // goes through the queue.
    const bool ok = file.isEmpty() ? documents().flush(&error) : documents().write(file, writer, true, &error);
    if (ok) {
        FileWriteReport::written(LapvanePaths::dbJournalsDir());
        return;
    }
    if (!quietFailure)
        qWarning().noquote() << label() << "storage document" << (file.isEmpty() ? documents().waiting().value(0) : file)
                             << "waits:" << error;
    // Every run has documents of its own: the outbox folder is what the operator hears of.
    const QJsonObject report = FileWriteReport::failed(LapvanePaths::dbJournalsDir(), error);
    // The report is empty when there is nothing new to tell, and no event is sent then.
    if (!report.isEmpty())
        emit pluginSignal(idModuleName(), FileWriteReport::event, report);
}

// Stores only the changes of a stored run and builds the matching update document alongside,
// section by section. Rows known to the database are replaced under their ids, new ones are
// inserted, and removed ones deleted, all in one transaction. The document is handed on only after
// the commit, so it cannot announce changes that were rolled back.
void DatabaseWriter::doUpdate()
{
    const RunSnapshot &s = *m_snap;
    LapvanePaths::ensureDir(LapvanePaths::dbJournalsDir());
    // Checked before the transaction begins, so there is nothing to roll back.
    if (s.runId <= 0) {
        failed(QStringLiteral("an update needs a stored run id"));
        return;
    }
    QSqlQuery q(mainDb);
    if (!StorageTransaction::beginTransaction(q, true, label(), m_busyLimitMs)) {
        failed(QStringLiteral("cannot begin: ") + q.lastError().text());
        return;
    }
    // Expects m_error to be set. Unlike a full save, an update writes no line to the database log.
    auto abort = [&] {
        StorageTransaction::rollbackTransaction(q, label());
        failed(m_error);
    };
    StoredIds ids;
    ids.runId = s.runId;
    QJsonObject doc = RunDocument::runObject(s);
    // The name of the document was checked to be a GUID; the key carries the same form.
    {
        QSqlQuery runs(mainDb);
        if (!prepare(runs, QLatin1String(kReplaceRun))) {
            abort();
            return;
        }
        // Binding the existing id keeps the row's number, which the stored results, laps and hits
        // refer to.
        runs.bindValue(QStringLiteral(":id"), s.runId);
        bindRun(runs, s, s.runGuid);
        if (!exec(runs, QStringLiteral("runs row"))) {
            abort();
            return;
        }
    }
    QJsonArray removedResults;
    for (qint32 id : s.removedResultIds) {
        // These are row ids of the results table, not competitor ids.
        QSqlQuery d(mainDb);
        if (!prepare(d, QStringLiteral("DELETE FROM run_results WHERE id=:id"))) {
            abort();
            return;
        }
        d.bindValue(QStringLiteral(":id"), id);
        if (!exec(d, QStringLiteral("removed result %1").arg(id))) {
            abort();
            return;
        }
        removedResults.append(id);
    }
    doc.insert(QStringLiteral("removeFromResultsList"), removedResults);

    QJsonArray results;
    {
        QSqlQuery ins(mainDb), rep(mainDb);
        if (!prepare(ins, QLatin1String(kInsertResult)) || !prepare(rep, QLatin1String(kReplaceResult))) {
            abort();
            return;
        }
        for (const SnapshotResult &c : s.results) {
            // A dbId of -1 marks a result without a row, which is inserted; one with dbId 57
            // replaces row 57. Two prepared statements are kept because only the replace has an
            // ":id" placeholder.
            QSqlQuery &r = c.dbId == -1 ? ins : rep;
            if (c.dbId != -1)
                r.bindValue(QStringLiteral(":id"), c.dbId);
            bindResult(r, s, c, s.runId);
            results.append(RunDocument::resultObject(c, c.dbId));
            if (!exec(r, QStringLiteral("result of competitor %1").arg(c.competitorId))) {
                abort();
                return;
            }
            // A new result reports the row id just created, a replaced one the id it had.
            ids.competitors.append({c.competitorId, c.dbId == -1 ? r.lastInsertId().toLongLong() : c.dbId});
        }
    }
    doc.insert(QStringLiteral("results"), results);

    QJsonArray laps;
    {
        QSqlQuery ins(mainDb), rep(mainDb);
        if (!prepare(ins, QLatin1String(kInsertLap)) || !prepare(rep, QLatin1String(kReplaceLap))) {
            abort();
            return;
        }
        for (const SnapshotLap &lap : s.laps) {
            QSqlQuery &l = lap.dbId == -1 ? ins : rep;
            if (lap.dbId == -1) {
                bindLap(l, 0, lap, s.runId);
            } else {
                // The replace has the row id at position 0, so the common values start at 1.
                l.bindValue(0, lap.dbId);
                bindLap(l, 1, lap, s.runId);
            }
            if (!exec(l, QStringLiteral("lap %1").arg(lap.lapId))) {
                abort();
                return;
            }
            ids.laps.append({lap.lapId, lap.dbId == -1 ? l.lastInsertId().toLongLong() : lap.dbId});
            // A lap without a competitor is stored in the table but left out of the document.
            if (lap.hasCompetitor)
                laps.append(RunDocument::lapObject(lap));
        }
    }
    doc.insert(QStringLiteral("laps"), laps);

    QJsonArray deletedLaps;
    {
        // Rows are deleted by row id while the document lists lap numbers. Two entries for lap 7
        // with rows 40 and 41 delete both rows but list 7 once.
        QSet<int> listed;
        QSqlQuery d(mainDb);
        if (!prepare(d, QStringLiteral("DELETE FROM laps WHERE id=:lapid"))) {
            abort();
            return;
        }
        for (const SnapshotRemovedLap &r : s.removedLaps) {
            d.bindValue(QStringLiteral(":lapid"), r.dbId);
            if (!exec(d, QStringLiteral("removed lap %1").arg(r.lapId))) {
                abort();
                return;
            }
            if (!listed.contains(r.lapId)) {
                listed.insert(r.lapId);
                deletedLaps.append(r.lapId);
            }
        }
    }
    doc.insert(QStringLiteral("deletedLaps"), deletedLaps);

    // An update without changed passings prepares no statement on the hits table.
    if (!s.hits.empty() || !s.restoreHits.empty() || !s.removedHitIds.isEmpty()) {
        QSqlQuery ins(mainDb), rep(mainDb), del(mainDb);
        if (!prepare(ins, QLatin1String(kInsertHit)) || !prepare(rep, QLatin1String(kReplaceHit))
            || !prepare(del, QStringLiteral("DELETE FROM hitsdb.hits WHERE hit_id=:hitid AND run_id=:runid"))) {
            abort();
            return;
        }
        for (const SnapshotHit &hit : s.hits) {
            // The passings in this list are inserted without a look at dbId; those that already
            // have a row id come in the next list.
            bindHit(ins, 0, hit, s.runId);
            if (!exec(ins, QStringLiteral("passing %1").arg(hit.hitId))) {
                abort();
                return;
            }
            ids.hits.append({hit.hitId, ins.lastInsertId().toLongLong()});
        }
        for (const SnapshotHit &hit : s.restoreHits) {
            // Written back under the former row id, so no new id has to be reported to the run.
            rep.bindValue(0, hit.dbId);
            bindHit(rep, 1, hit, s.runId);
            if (!exec(rep, QStringLiteral("passing %1").arg(hit.hitId))) {
                abort();
                return;
            }
        }
        // Removal comes last, so a passing that is also in one of the lists above ends up deleted.
        // The run id limits the delete to this run, as the key here is the hit id and not the row
        // id.
        for (qint64 id : s.removedHitIds) {
            del.bindValue(QStringLiteral(":hitid"), id);
            del.bindValue(QStringLiteral(":runid"), s.runId);
            if (!exec(del, QStringLiteral("removed passing %1").arg(id))) {
                abort();
                return;
            }
        }
    }
    if (!StorageTransaction::commitTransaction(q, true, label(), m_busyLimitMs)) {
        // Taken before abort, because the rollback runs on the same query.
        m_error = QStringLiteral("commit: ") + q.lastError().text();
        abort();
        return;
    }

    // No minimal duration applies here: an update of a short run gets its document too.
    const QString file = RunDocument::fileName(LapvanePaths::dbJournalsDir(), s.guid, QStringLiteral(".dbupdate"));
    if (file.isEmpty())
        qWarning().noquote() << label() << "run GUID" << s.runGuid << "is no GUID; no update document";
    // Merged with the document the link has not taken yet when it is written, so an update that
    // waited adds its changes to the later ones already there.
    writeDocument(file, [file, doc](QString *error) { return RunDocument::writeUpdate(file, doc, error); });
    // As in a full save, a waiting document does not change the outcome.
    succeededWith(ids);
}
