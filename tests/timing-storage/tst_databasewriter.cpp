/*
 * Saves runs through DatabaseWriter into real SQLite files, then compares the stored rows, the
 * JSON documents and the run in memory. Many tests build a run with makeRun or storedRun and hand
 * it to save, which starts a writer, waits for it and then lets its queued results reach the run.
 * Qt Test calls init before and cleanup after each data row, so the files start afresh; the link
 * is shared and emptied there. Results reach the run only when this thread processes events or
 * handBackToRun is called, and several tests work inside that gap.
 */
#include "databasewriter.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcompetitor.h"
#include "runstoragewriter.h"
#include "storagetestutil.h"
#include "storedtime.h"
#include "rundocument.h"
#include "runsnapshot.h"
#include "smalldisk.h"
#include "vexorun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using namespace StorageTest;

// The run storage writer against real SQLite files, checked from outside with sqlite3.
class TestDatabaseWriter : public QObject
{
    Q_OBJECT

private:
    // A fixed start in UTC; the passings below are given as milliseconds after it, so expected
    // texts depend neither on the day nor on the time zone of the machine.
    const qint64 t0 = QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    NullLink link;

    // What one save reported. An object stays empty when its event was not sent, which tests use
    // to check that an event was left out.
    struct Saved {
        bool finished = false;
        bool success = false;
        qint64 elapsedMs = 0;
        QJsonObject complete;
        QJsonObject idUpdate;
        QList<QJsonObject> fileTrouble;   // "file_write_failed" reports
        QString error;
    };

    // Two karts, three laps each, a rejected lap and one stray passing that is in no lap.
    // One line passing of a kart fed to the run as the decoder gives it.
    static void feedPassing(VexoRun *run, qint64 at, int transponder)
    {
        RunHit h;
        h.timestamp = at;
        h.laneId = RunLine::SF;
        h.transponderId = transponder;
        h.batteryVoltage = 3000;
        QList<RunHit> list{h};
        run->processHits(list);
    }

    // Kart 101 passes at 1000, 31000, 61000 and 91000 ms after the start and kart 102 half a
    // second after each, so four passings bound three timed laps per kart. With the stray one the
    // run holds nine passings, the number that the row counts below rely on.
    std::unique_ptr<VexoRun> makeRun()
    {
        auto run = std::make_unique<VexoRun>(nullptr, QString());
        run->setPlugin(&link);
        run->runName = QStringLiteral("Heat 7");
        run->runStartTs = t0;
        run->state = VexoRun::Running;
        for (int lap = 0; lap < 4; ++lap) {
            for (int k : {101, 102})
                feedPassing(run.get(), t0 + 1000 + lap * 30000 + (k - 101) * 500, k);
        }
        run->runFinishTs = t0 + 100000;
        run->calculateResults(false);
        // Put straight into the list instead of through processHits, so no lap takes it. Raising
        // hitCounter keeps its id apart from those of the passings fed before.
        auto *stray = new RunHit;
        stray->hitId = ++run->hitCounter;
        stray->timestamp = t0 + 99000;
        stray->laneId = RunLine::SF;
        stray->transponderId = 999;
        stray->batteryVoltage = 3000;
        run->hits.append(stray);
        for (RunLap *l : qAsConst(run->laps)) {
            // The lap type is changed after calculateResults, directly on the lap, so exactly one
            // lap of the run carries the rejected bit.
            if (l->competitor && l->competitor->transponderId == 101 && l->lapNum == 2)
                l->intLapType |= RunLap::REJECTED;
        }
        run->clearLapMarks();
        return run;
    }

    // Runs one save from start to end. The setup callback gets the writer before it starts, for
    // limits and options; whileRunning is called in this thread right after the start, while the
    // writer may still be working. The writer lives only inside this call, so anything that must
    // last from one save to the next is kept outside it.
    Saved save(VexoRun *run, bool update, bool clean = false, const std::function<void(DatabaseWriter &)> &setup = {},
               const std::function<void()> &whileRunning = {})
    {
        Saved r;
        DatabaseWriter w(run);
        // A direct connection runs the lambda in the thread that emits, so the reports arrive
        // without an event loop here. The fields it fills are read after wait has returned, when
        // the writer's thread no longer touches them.
        connect(&w, &DatabaseWriter::pluginSignal, &w,
                [&r](const QString &, const QString &event, const QJsonObject &data) {
                    if (event == DatabaseWriter::writeCompleteEvent())
                        r.complete = data;
                    else if (event == DatabaseWriter::runIdUpdatedEvent())
                        r.idUpdate = data;
                    else if (event == QLatin1String("file_write_failed"))
                        r.fileTrouble.append(data);
                },
                Qt::DirectConnection);
        if (setup)
            setup(w);
        QElapsedTimer t;
        t.start();
        if (update)
            w.startUpdate();
        else
            w.startWrite(clean);
        if (whileRunning)
            whileRunning();
        // False if the writer is still busy after 60 seconds. The time is taken before the queued
        // events are processed, so it covers the writer's work and not the hand-back to the run.
        r.finished = w.wait(60000);
        r.elapsedMs = t.elapsed();
        // The stored ids and the cleared lists reach the run queued, in its own thread.
        QCoreApplication::processEvents();
        r.success = w.succeeded();
        r.error = w.errorText();
        return r;
    }

    // The expected form of a stored time, built by Qt: 23 characters with milliseconds and no zone
    // letter, so t0 gives 2026-06-01T10:00:00.000.
    static QString utcText(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    }
    // The count comes back as text. A failing query gives text starting with ERR:, which equals no
    // number, so a missing table fails a comparison instead of counting as zero rows.
    static QString count(const QString &file, const QString &table, const QString &where = QString())
    {
        return sqlite(file, QStringLiteral("SELECT count(*) FROM ") + table
                                + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    }
    // The file names in the outbox joined by commas. A folder that does not exist gives an empty
    // text, the same as an empty folder.
    static QString documentsIn()
    {
        return QDir(LapvanePaths::dbJournalsDir()).entryList(QDir::Files).join(QLatin1Char(','));
    }
    // A file that cannot be opened or parsed gives an empty object, so the checks on its values
    // fail rather than the reading itself.
    static QJsonObject readJson(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // A second process that holds the main database's write lock for holdMs.
    static void holdLock(QProcess &p, int holdMs)
    {
        // The shell keeps the tool's input open during the sleep, so the transaction stays open
        // that long: 2000 ms becomes sleep 2. BEGIN IMMEDIATE takes the write lock at once,
        // without waiting for a first write.
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QStringLiteral("(echo 'BEGIN IMMEDIATE;'; echo \"SELECT 'locked';\"; sleep %1; "
                                                      "echo 'COMMIT;') | sqlite3 '%2'")
                                           .arg(holdMs / 1000.0)
                                           .arg(mainDb())});
        QVERIFY(p.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        // The word is selected after BEGIN IMMEDIATE, so seeing it means that the statement has
        // been run. Without this wait the writer could start first and find the file free.
        while (!p.readAllStandardOutput().contains("locked") && t.elapsed() < 5000)
            p.waitForReadyRead(100);
    }
    // Finds a lap by the kart's transponder and the lap's number, or gives null. Laps without a
    // competitor are passed over before their competitor is read.
    static RunLap *lapOf(VexoRun *run, int transponder, int lapNum)
    {
        for (RunLap *l : qAsConst(run->laps)) {
            if (l->competitor && l->competitor->transponderId == transponder && l->lapNum == lapNum)
                return l;
        }
        return nullptr;
    }
    // A stored run, loaded for editing as the archive does.
    std::unique_ptr<VexoRun> storedRun()
    {
        auto run = makeRun();
        const Saved s = save(run.get(), false);
        // Null tells the caller that the first save failed; the tests check for it before they use
        // the run.
        if (!s.success)
            return nullptr;
        // After the save the run is marked as an archived one with nothing changed, so what a
        // later update stores comes from the edits the test makes itself.
        run->fromArchive = true;
        run->modified = false;
        run->clearLapMarks();
        return run;
    }

private slots:
    // Order matters: an immutable file left by a test that was cut short has to be released before
    // the folder can be removed, and the schema is created after the removal. The folder for the
    // year's logs is made here too, as the tests read the writer's log from it.
    void init()
    {
        LapvaneClock::reset();
        if (QFile::exists(mainDb()))
            setImmutable(mainDb(), false);
        QDir(LapvanePaths::dataDir()).removeRecursively();
        createMainDb();
        QDir().mkpath(LapvanePaths::logsYearDir(LapvaneClock::currentDateTime().date()));
        // The link outlives the single test, so events recorded by an earlier one would spoil the
        // event counts in handBack_reachesRunOnce.
        link.events.clear();
        link.renames.clear();
    }
    // Runs after a failed test as well, so a check that returns early cannot leave the database
    // immutable.
    void cleanup()
    {
        if (QFile::exists(mainDb()))
            setImmutable(mainDb(), false);
    }

    // The rows sit on edges of date arithmetic. One millisecond before the epoch has to give
    // 1969-12-31T23:59:59.999, which a division rounding towards zero gets wrong, and 1900 has no
    // 29 February although it is divisible by four.
    void storedTime_matchesUtcDateTimeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::newRow("epoch") << qint64(0);
        QTest::newRow("before epoch") << qint64(-1);
        QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("new year") << QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("1900") << QDateTime(QDate(1900, 3, 1), QTime(12, 30, 5, 7), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    void storedTime_matchesUtcDateTimeText()
    {
        QFETCH(qint64, ms);
        QCOMPARE(StoredTime::text(ms), utcText(ms));
    }

    // The sectors add up to the lap time, 21000 + 19000 + 20500 = 60500. The second row has an
    // empty list and a negative competitor id, the two values that text put together by hand could
    // write differently.
    void document_lapTextIsTheLapObject_data()
    {
        QTest::addColumn<QVector<int>>("sectors");
        QTest::addColumn<int>("competitorId");
        QTest::newRow("three sectors") << QVector<int>{21000, 19000, 20500} << 7;
        QTest::newRow("no sectors, temporary competitor") << QVector<int>{} << -10001;
    }
    void document_lapTextIsTheLapObject()
    {
        QFETCH(QVector<int>, sectors);
        QFETCH(int, competitorId);
        SnapshotLap l;
        l.lapId = 12;
        l.lapTime = 60500;
        l.lapNum = 3;
        l.timestamp = t0 + 123456;
        l.hasCompetitor = true;
        l.competitorId = competitorId;
        l.clientId = -1;
        l.pilotId = 44;
        l.carId = -1;
        l.lapType = RunLap::REJECTED | RunLap::BESTLAP;
        l.lapFlags = RunLap::GREEN;
        l.lapPos = 2;
        l.sumSectors = 60500;
        l.sectors = sectors;
        QJsonParseError err;
        // The lap's text is parsed back and compared as an object, so indentation and the order of
        // keys do not matter, but a missing key, another type or broken JSON does. Whoever adds a
        // field to one of the two functions has to add it to the other.
        const QJsonDocument d = QJsonDocument::fromJson(RunDocument::lapText(l, "        "), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(d.object(), RunDocument::lapObject(l));
    }

    // Follows one save through everything it leaves behind: the two reports, the runs row, the
    // results, laps and passings, and the ids given back to the records in memory.
    void fullSave_storesRunResultsLapsAndHits()
    {
        auto run = makeRun();
        const int lapCount = run->laps.size();
        const Saved s = save(run.get(), false);
        QVERIFY(s.finished);
        QVERIFY2(s.success, qPrintable(s.error));
        QCOMPARE(s.complete.value("command").toString(), QStringLiteral("write"));
        QCOMPARE(s.complete.value("success").toBool(), true);
        const QString R = sqlite(mainDb(), "SELECT id FROM runs");
        QCOMPARE(s.complete.value("runId").toInt(), R.toInt());
        QCOMPARE(s.idUpdate.value("runId").toInt(), R.toInt());
        QCOMPARE(run->runId, R.toInt()); // updateRunId reached the run

        QCOMPARE(sqlite(mainDb(), "SELECT start FROM runs"), utcText(t0));
        QVERIFY(!sqlite(mainDb(), "SELECT start FROM runs").contains('Z'));
        // The duration is the finish less the start, 100000 ms, and the two competitors are karts
        // 101 and 102; the stray transponder adds none.
        QCOMPARE(sqlite(mainDb(), "SELECT duration||'|'||competitors_count||'|'||name FROM runs"),
                 QStringLiteral("100000|2|Heat 7"));
        QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                    .match(sqlite(mainDb(), "SELECT run_guid FROM runs"))
                    .hasMatch());
        const QJsonObject add =
            QJsonDocument::fromJson(sqlite(mainDb(), "SELECT CAST(additional_data AS TEXT) FROM runs").toUtf8()).object();
        // Checks only that the keys are there, not their values, so a renamed or dropped key is
        // noticed.
        for (const char *key : {"waitFirstPassing", "comments", "sortType", "finishType", "finishParam", "extraLaps",
                                "intervals", "pitInAsLap", "pitOutAsLap", "deletedCompetitors", "pitInPilots"})
            QVERIFY2(add.contains(QLatin1String(key)), key);

        QCOMPARE(count(mainDb(), "run_results", "run_db_id=" + R), QStringLiteral("2"));
        QCOMPARE(count(mainDb(), "laps", "run_id=" + R), QString::number(lapCount));
        // is_modified repeats the bits of lap_type that the mask 6 covers. The first count looks
        // for rows where the two differ, the second finds the single rejected lap that makeRun
        // marks, whose value is 2.
        QCOMPARE(count(mainDb(), "laps", "is_modified != (lap_type & 6)"), QStringLiteral("0"));
        QCOMPARE(count(mainDb(), "laps", "is_modified = 2"), QStringLiteral("1"));
        QCOMPARE(sqlite(mainDb(), "SELECT DISTINCT run_datetime FROM run_results"), utcText(t0));

        // Passings: every one, lap ids as a blob holding compact JSON; the one in no lap with
        // none and no competitor (loaded, it is fed again).
        QCOMPARE(sqlite(hitsDb(), "SELECT CAST(lap_ids AS TEXT)||'|'||competitor_id FROM hits WHERE transponder_id=999"),
                 QStringLiteral("[]|-1"));
        QCOMPARE(count(hitsDb(), "hits", "typeof(lap_ids)!='blob'"), QStringLiteral("0"));
        QVERIFY(QRegularExpression("^\\[\\d+(,\\d+)*\\]$")
                    .match(sqlite(hitsDb(), "SELECT CAST(lap_ids AS TEXT) FROM hits LIMIT 1"))
                    .hasMatch());
        // Eight passings of the two karts and the stray one.
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QStringLiteral("9"));
        QCOMPARE(sqlite(hitsDb(), "SELECT name FROM sqlite_master WHERE type='index'"), QStringLiteral("hits_index"));
        // The ids went back into the run's records.
        for (const RunHit *h : qAsConst(run->hits)) {
            // Only passings held by a lap are checked for a row id here; the loop below asks one
            // of each lap.
            if (!h->lapIds.isEmpty())
                QVERIFY(h->dbId > 0);
        }
        for (const RunLap *l : qAsConst(run->laps))
            QVERIFY(l->dbId > 0);
    }

    // The pattern is anchored at both ends, so the day's log must hold exactly this one line with
    // its CR LF ending. Nothing follows the status because the save succeeded;
    // fullSave_failingStatement_rollsBackBothFiles shows the line with an error in it.
    void fullSave_appendsDbLogLine()
    {
        auto run = makeRun();
        const Saved s = save(run.get(), false);
        QVERIFY(s.success);
        const QDate today = LapvaneClock::currentDateTime().date();
        QFile f(LapvanePaths::logsYearDir(today) + "/" + today.toString("dd.MM.yyyy") + ".dblog");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d Saving run: %1 sql status: \r\n$")
                                          .arg(run->runId));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    }

    // The limit is in minutes: 5 gives 300000 ms. A run of exactly that length gets a document,
    // one a millisecond shorter does not.
    void fullSave_documentFromMinimalDuration_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("written");
        QTest::newRow("4:59.999") << qint64(299999) << false;
        QTest::newRow("5:00.000") << qint64(300000) << true;
    }
    void fullSave_documentFromMinimalDuration()
    {
        QFETCH(qint64, duration);
        QFETCH(bool, written);
        // With the folder gone, the writer has to make it itself, and the listing below shows this
        // save's document alone.
        QDir(LapvanePaths::dbJournalsDir()).removeRecursively();
        auto run = makeRun();
        run->remoteDbMinimalRunDuration = 5;
        run->runFinishTs = t0 + duration;
        QVERIFY(save(run.get(), false).success);
        // The file is named by the guid as QUuid writes it, in braces, with .dbwrite for a full
        // save; an update uses .dbupdate.
        const QString file = LapvanePaths::dbJournalsDir() + "/run_" + QUuid(run->runGuid).toString() + ".dbwrite";
        QCOMPARE(QFile::exists(file), written);
        QCOMPARE(documentsIn(), written ? QFileInfo(file).fileName() : QString());
        if (!written)
            return;
        const QJsonObject doc = readJson(file);
        QCOMPARE(doc.value("uuid").toString(), QUuid(run->runGuid).toString());
        QCOMPARE(doc.value("start").toString(), utcText(t0));
        QCOMPARE(doc.value("duration").toDouble(), double(duration));
        QCOMPARE(doc.value("results").toArray().size(), 2);
        QVERIFY(doc.value("additional_data").isObject());
        // Every lap with a competitor, none twice.
        int withCompetitor = 0;
        // Laps without a competitor are in the database but not in the document, so the expected
        // number is counted from the run instead of taken from laps.size().
        for (const RunLap *l : qAsConst(run->laps))
            withCompetitor += l->competitor ? 1 : 0;
        QCOMPARE(doc.value("laps").toArray().size(), withCompetitor);
        // 23 characters are a date and time with milliseconds and no zone, the same form as in the
        // database.
        QCOMPARE(doc.value("laps").toArray().first().toObject().value("lap_timestamp").toString().size(), 23);
    }

    // The lock is held for about two seconds from before the run is built. The bound is 1500 ms
    // because building the run and starting the writer use up part of that time; a save that
    // finished sooner would not have waited for the lock.
    void fullSave_waitsForAnotherWriter()
    {
        QProcess holder;
        holdLock(holder, 2000);
        auto run = makeRun();
        const Saved s = save(run.get(), false);
        holder.waitForFinished(5000);
        QVERIFY(s.success);
        QVERIFY2(s.elapsedMs >= 1500, qPrintable(QString::number(s.elapsedMs)));
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("1"));
        QCOMPARE(count(hitsDb(), "hits"), QStringLiteral("9"));
    }

    // The lock lasts 4000 ms and the writer may wait 600 ms. Ending before 3000 ms shows that it
    // gave up by its own limit and was not let through by the lock's release.
    void save_lockedLongerThanLimit_failsInTime()
    {
        QProcess holder;
        holdLock(holder, 4000);
        auto run = makeRun();
        const Saved s = save(run.get(), false, false, [](DatabaseWriter &w) { w.setBusyWaitLimitMs(600); });
        QVERIFY(s.finished);
        QVERIFY(!s.success);
        QVERIFY2(s.elapsedMs < 3000, qPrintable(QString::number(s.elapsedMs)));
        // The default is true on purpose: a report without the key, or no report at all, then
        // fails the check instead of passing for a reported failure. The other failure tests read
        // the value in the same way.
        QCOMPARE(s.complete.value("success").toBool(true), false);
        holder.kill();
        holder.waitForFinished(5000);
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("0"));
    }

    // SQLite by default creates a missing file when it opens one. The save has to fail with an
    // error text instead, and no new empty database may be left in place of the lost one.
    void save_missingMainDatabase_reportsFailure()
    {
        QFile::remove(mainDb());
        auto run = makeRun();
        const Saved s = save(run.get(), false);
        QVERIFY(s.finished);
        QVERIFY(!s.success);
        QCOMPARE(s.complete.value("success").toBool(true), false);
        QVERIFY(!s.complete.value("error").toString().isEmpty());
        QVERIFY(!QFile::exists(mainDb()));
    }

    // Each row stops the save at another table. A refused passing is the telling case: it lies in
    // the other file, and the run, result and lap rows in the main file have to go as well.
    void fullSave_failingStatement_rollsBackBothFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("runs row") << "main" << "runs";
        QTest::newRow("result row") << "main" << "run_results";
        QTest::newRow("lap row") << "main" << "laps";
        QTest::newRow("passing row") << "hits" << "hits";
    }
    void fullSave_failingStatement_rollsBackBothFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        auto run = makeRun();
        // The hits table exists from an earlier save.
        QVERIFY(save(makeRun().get(), false).success);
        // The counts are taken after the first run was saved and before the trigger exists, so
        // they are what both files must come back to.
        const QString runsBefore = count(mainDb(), "runs");
        const QString hitsBefore = count(hitsDb(), "hits");
        const QString lapsBefore = count(mainDb(), "laps");
        const QString db = file == "main" ? mainDb() : hitsDb();
        // The trigger aborts the insert with a text of its own, which the report must carry on. No
        // output from the tool means that the trigger was created.
        QVERIFY(sqlite(db, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT,'refused "
                                          "by test'); END;")
                               .arg(table))
                    .isEmpty());
        const int idBefore = run->runId;
        const Saved s = save(run.get(), false);
        QVERIFY(!s.success);
        QCOMPARE(s.complete.value("success").toBool(true), false);
        QVERIFY(s.complete.value("error").toString().contains("refused by test"));
        // No id may be announced for a run that was rolled back. The run in memory keeps its
        // former id, and its laps keep -1, the mark of a lap without a row.
        QVERIFY(s.idUpdate.isEmpty());
        QCOMPARE(count(mainDb(), "runs"), runsBefore);
        QCOMPARE(count(mainDb(), "laps"), lapsBefore);
        QCOMPARE(count(hitsDb(), "hits"), hitsBefore);
        QCOMPARE(run->runId, idBefore);
        for (const RunLap *l : qAsConst(run->laps))
            QCOMPARE(l->dbId, qint64(-1));
        // With the runs row itself refused there is no new id, so the log line names run 0 and
        // carries the database's error.
        if (table == "runs") {
            const QDate today = LapvaneClock::currentDateTime().date();
            QFile f(LapvanePaths::logsYearDir(today) + "/" + today.toString("dd.MM.yyyy") + ".dblog");
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().contains("Saving run: 0 sql status: refused by test"));
        }
    }

    // A save into a database that cannot be written must leave the run as it was, still unsaved
    // and complete, so that the same object can be saved again later.
    void fullSave_readOnlyDatabase_keepsRunAndStoresLater()
    {
        QVERIFY(save(makeRun().get(), false).success); // hits file and table exist
        auto run = makeRun();
        run->modified = true;
        const int laps = run->laps.size();
        // Setting the flag needs rights that a test machine may not give. The result decides which
        // of the two ways makes the database read-only, and the message says which one was tested.
        const bool immutable = setImmutable(mainDb(), true);
        qInfo() << "main database made read-only by" << (immutable ? "chattr +i" : "a read-only open");
        // Without chattr the writer opens the file read-only instead.
        Saved s = save(run.get(), false, false, [immutable](DatabaseWriter &w) {
            w.setBusyWaitLimitMs(1000);
            if (!immutable)
                w.setMainConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        });
        // The flag has to be off before the second save below, which is expected to succeed.
        if (immutable)
            QVERIFY(setImmutable(mainDb(), false));
        QVERIFY(s.finished);
        QVERIFY(!s.success);
        QCOMPARE(s.complete.value("success").toBool(true), false);
        // One run and nine passings are what the first run stored; the failed save added to
        // neither file.
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("1"));
        QCOMPARE(count(hitsDb(), "hits"), QStringLiteral("9"));
        QCOMPARE(run->laps.size(), laps);
        QVERIFY(run->modified);
        QVERIFY(!run->fromArchive);

        // The same run goes through now. Counting by its new id shows that its laps and passings
        // were stored once each, with nothing left over from the failed try.
        s = save(run.get(), false);
        QVERIFY2(s.success, qPrintable(s.error));
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("2"));
        QCOMPARE(count(mainDb(), "laps", "run_id=" + QString::number(run->runId)), QString::number(laps));
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + QString::number(run->runId)), QStringLiteral("9"));
    }

    // An archived run with one lap and its name changed. The runs row is kept under its id, the
    // lap is found under its old row id with the new pilot, and the run no longer lists anything
    // as unsaved.
    void update_rewritesChangesAndWritesDocument()
    {
        auto run = storedRun();
        QVERIFY(run);
        const QString R = QString::number(run->runId);
        QDir(LapvanePaths::dbJournalsDir()).removeRecursively(); // the update makes the folder
        RunLap *lap = lapOf(run.get(), 102, 2);
        QVERIFY(lap && lap->dbId > 0);
        lap->pilotId = 77;
        run->markLapUpdated(lap);
        run->runName = QStringLiteral("Heat 7 corrected");
        run->modified = true;
        const Saved s = save(run.get(), true);
        QVERIFY2(s.success, qPrintable(s.error));
        QCOMPARE(s.complete.value("command").toString(), QStringLiteral("update"));
        QCOMPARE(s.complete.value("updateStats").toBool(false), true);
        QCOMPARE(sqlite(mainDb(), "SELECT id||'|'||name FROM runs WHERE id=" + R), R + "|Heat 7 corrected");
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("1"));
        QCOMPARE(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(lap->dbId)),
                 QStringLiteral("77"));
        QCOMPARE(count(mainDb(), "run_results", "run_db_id=" + R), QStringLiteral("2"));
        QVERIFY(run->dbChangedLaps.isEmpty());
        QVERIFY(!run->modified);
        const QJsonObject doc =
            readJson(LapvanePaths::dbJournalsDir() + "/run_" + QUuid(run->runGuid).toString() + ".dbupdate");
        // The document of an update lists just the changed lap, but the results of both
        // competitors.
        QCOMPARE(doc.value("laps").toArray().size(), 1);
        QCOMPARE(doc.value("laps").toArray().first().toObject().value("pilot_id").toInt(), 77);
        QCOMPARE(doc.value("results").toArray().size(), 2);
        QVERIFY(doc.value("deletedLaps").isArray());
    }

    // A writer stores the state at its start. Lap by lap: 5 is stored and its lap leaves the list;
    // 6 is stored, but that lap was set to 7 meanwhile and stays listed; the lap set to 9 was
    // marked after the start and stays too.
    void update_changesDuringWriteStayListed()
    {
        auto run = storedRun();
        QVERIFY(run);
        RunLap *saved = lapOf(run.get(), 101, 1);
        RunLap *later = lapOf(run.get(), 102, 3);
        RunLap *again = lapOf(run.get(), 102, 1);
        QVERIFY(saved && later && again);
        saved->pilotId = 5;
        run->markLapUpdated(saved);
        again->pilotId = 6;
        run->markLapUpdated(again);
        const Saved s = save(run.get(), true, false, {}, [&] {
            // Edits in the run's thread while the writer stores its copy.
            later->pilotId = 9;
            run->markLapUpdated(later);
            // The lap is not marked a second time. It was already listed when the writer started,
            // so the writer's result has to be compared with the lap's present values before the
            // lap may leave the list.
            again->pilotId = 7;
            run->modified = true;
        });
        QVERIFY(s.success);
        QCOMPARE(run->dbChangedLaps.size(), 2);
        QVERIFY(run->dbChangedLaps.contains(later));
        QVERIFY(run->dbChangedLaps.contains(again));
        QVERIFY(!run->dbChangedLaps.contains(saved));
        QVERIFY(run->modified);
        // The row still has 6, the value at the start; the next update brings 7 and 9.
        QCOMPARE(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(again->dbId)),
                 QStringLiteral("6"));
        QVERIFY(save(run.get(), true).success);
        QCOMPARE(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(again->dbId)),
                 QStringLiteral("7"));
        QCOMPARE(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(later->dbId)),
                 QStringLiteral("9"));
    }

    // Two updates before the first document has been taken from the outbox. The second must add to
    // the waiting file and not replace it, or the change to the first lap would be missing from
    // what is sent.
    void update_mergesIntoPendingDocument()
    {
        auto run = storedRun();
        QVERIFY(run);
        const QString file = LapvanePaths::dbJournalsDir() + "/run_" + QUuid(run->runGuid).toString() + ".dbupdate";
        RunLap *a = lapOf(run.get(), 101, 1);
        RunLap *b = lapOf(run.get(), 102, 1);
        a->pilotId = 11;
        run->markLapUpdated(a);
        QVERIFY(save(run.get(), true).success);
        // Clearing the marks makes sure that the second update knows of lap b alone, so lap a can
        // come only from the document already there.
        run->clearLapMarks();
        b->pilotId = 12;
        run->markLapUpdated(b);
        run->droppedCompetitorDbIds.append(4242);
        QVERIFY(save(run.get(), true).success);
        const QJsonObject doc = readJson(file);
        QList<int> lapIds;
        for (const QJsonValue &v : doc.value("laps").toArray())
            lapIds << v.toObject().value("lap_id").toInt();
        QCOMPARE(lapIds.size(), 2);
        QVERIFY(lapIds.contains(a->lapId) && lapIds.contains(b->lapId));
        // The id of the dropped competitor goes into the document and leaves the run's list once
        // it is stored.
        QCOMPARE(doc.value("removeFromResultsList").toArray(), QJsonArray({4242}));
        QVERIFY(run->droppedCompetitorDbIds.isEmpty());
        QCOMPARE(QDir(LapvanePaths::dbJournalsDir()).entryList(QDir::Files).filter(".dbupdate").size(), 1);
    }

    // The guid becomes part of the document's file name. A text that QUuid does not accept must
    // give no document, while the update of the database still succeeds.
    void update_runGuidThatIsNoGuid_writesNoDocument_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::newRow("path") << "../../escaped";
        QTest::newRow("empty") << "";
        QTest::newRow("half a guid") << "{12345678-1234}";
    }
    void update_runGuidThatIsNoGuid_writesNoDocument()
    {
        QFETCH(QString, guid);
        auto run = storedRun();
        QVERIFY(run);
        QDir(LapvanePaths::dbJournalsDir()).removeRecursively();
        run->runGuid = guid;
        run->modified = true;
        QVERIFY(save(run.get(), true).success);
        QCOMPARE(documentsIn(), QString());
        // With the journals folder as the start, a path of this form would end up outside it, so
        // the folders above are looked at as well.
        QVERIFY(!QFile::exists(LapvanePaths::dataDir() + "/escaped.dbupdate"));
        QVERIFY(!QFile::exists(LapvanePaths::documents() + "/escaped.dbupdate"));
    }

    // Sectors 1 to 3 get 100, 200 and 300 ms. Driven backwards, the sectors before the last change
    // places and the last one stays where it is, which gives [200,100,300]. Both karts get the
    // same times, so DISTINCT returns one row.
    void fullSave_reversedTrack_listsBestSectorsBackwards()
    {
        auto run = makeRun();
        run->sectorsCount = 3;
        run->reversed = 1;
        for (RunCompetitor *c : qAsConst(run->competitors)) {
            c->sectorsCount = 3;
            RunLap *lap = c->allLaps.first();
            for (int k = 0; k < 3; ++k) {
                lap->sectorEntries[k].time = 100 * (k + 1);
                c->best.insert(lap, lap->sectorEntries[k].time, k);
            }
        }
        QVERIFY(save(run.get(), false).success);
        QCOMPARE(sqlite(mainDb(), "SELECT DISTINCT best_sectors FROM run_results"), QStringLiteral("[200,100,300]"));
    }

    // A clean save removes the run's results, laps and passings and writes them again under the
    // same run id. The runs row is left alone, so the name changed in memory is not stored, while
    // the laps get new row ids.
    void fullSave_cleanBeforeSave_rewritesRowsUnderSameId()
    {
        auto run = storedRun();
        QVERIFY(run);
        const QString R = QString::number(run->runId);
        const QString oldLapIds = sqlite(mainDb(), "SELECT group_concat(id) FROM laps");
        run->runName = QStringLiteral("not stored by a clean save");
        const Saved s = save(run.get(), false, true);
        QVERIFY2(s.success, qPrintable(s.error));
        QCOMPARE(s.complete.value("runId").toInt(), run->runId);
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("1"));
        QCOMPARE(sqlite(mainDb(), "SELECT name FROM runs"), QStringLiteral("Heat 7"));
        QCOMPARE(count(mainDb(), "run_results", "run_db_id=" + R), QStringLiteral("2"));
        QCOMPARE(count(mainDb(), "laps", "run_id=" + R), QString::number(run->laps.size()));
        QVERIFY(sqlite(mainDb(), "SELECT group_concat(id) FROM laps") != oldLapIds);
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QStringLiteral("9"));
        const QDate today = LapvaneClock::currentDateTime().date();
        QFile f(LapvanePaths::logsYearDir(today) + "/" + today.toString("dd.MM.yyyy") + ".dblog");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only the end is anchored, since the save in storedRun has already written a line to this
        // log. The missing space before Clean and the two after and are part of the expected text.
        QVERIFY(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\dClean and  save run: %1\r\n$").arg(R))
                    .match(QString::fromUtf8(f.readAll()))
                    .hasMatch());
    }

    // A statement that cannot be prepared reports why, not the "parameter count mismatch"
    // its execution would report after it.
    void fullSave_cleanBeforeSave_unpreparableStatement_reportsItsCause()
    {
        auto run = storedRun();
        QVERIFY(run);
        // A view in place of the table: the insert prepares, the clean-up's delete does not.
        QVERIFY(sqlite(mainDb(), "ALTER TABLE run_results RENAME TO run_results_kept; "
                                 "CREATE VIEW run_results AS SELECT * FROM run_results_kept;").isEmpty());
        const Saved s = save(run.get(), false, true);
        QVERIFY(!s.success);
        const QString error = s.complete.value("error").toString();
        QVERIFY2(!error.contains("mismatch", Qt::CaseInsensitive), qPrintable(error));
        QVERIFY2(error.contains("run_results"), qPrintable(error));
    }

    // A silent writer leaves out the report of completion, but the new id is still announced, with
    // the guid that tells the receiver which run it belongs to.
    void fullSave_silentWriter_sendsOnlyRunIdUpdate()
    {
        auto run = makeRun();
        const Saved s = save(run.get(), false, false, [](DatabaseWriter &w) { w.silent = true; });
        QVERIFY(s.success);
        QVERIFY(s.complete.isEmpty());
        QCOMPARE(s.idUpdate.value("runId").toInt(), run->runId);
        QCOMPARE(s.idUpdate.value("runGuid").toString(), QUuid(run->runGuid).toString());
    }

    // Three kinds of change in one update: a passing is added, one is given another competitor and
    // one is removed. One more and one fewer leave the count at nine.
    void update_storesNewMovedAndRemovedPassings()
    {
        auto run = storedRun();
        QVERIFY(run);
        const QString R = QString::number(run->runId);
        // A passing added to the archived run makes a new lap.
        feedPassing(run.get(), t0 + 121000, 101);
        QCOMPARE(run->newHits.size(), 1);
        // A stored passing whose row says another competitor is stored again with its lap's.
        RunLap *lap = lapOf(run.get(), 102, 2);
        RunHit *moved = lap->hits.last();
        QVERIFY(moved->dbId > 0);
        sqlite(hitsDb(), "UPDATE hits SET competitor_id=555 WHERE id=" + QString::number(moved->dbId));
        // The wrong competitor is set in the row and in memory alike, so the right one can come
        // only from the lap that holds the passing. Marking the lap is what gets the passing
        // stored again.
        moved->competitorId = 555;
        run->markLapUpdated(lap);
        // A passing removed from the run.
        RunHit *gone = lapOf(run.get(), 101, 1)->hits.first();
        // Removed passings are listed by their id within the run, not by their row id.
        const qint64 goneId = gone->hitId;
        run->removedHits.append(goneId);

        const Saved s = save(run.get(), true);
        QVERIFY2(s.success, qPrintable(s.error));
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QStringLiteral("9"));
        QCOMPARE(sqlite(hitsDb(), "SELECT competitor_id FROM hits WHERE id=" + QString::number(moved->dbId)),
                 QString::number(lap->competitor->competitorId));
        QCOMPARE(count(hitsDb(), "hits", "hit_id=" + QString::number(goneId)), QStringLiteral("0"));
        QCOMPARE(count(hitsDb(), "hits", "timestamp='" + utcText(t0 + 121000) + "'"), QStringLiteral("1"));
        // Stored changes leave their lists. Otherwise the second update below would insert the new
        // passing again, giving ten rows.
        QVERIFY(run->newHits.isEmpty());
        QVERIFY(run->removedHits.isEmpty());
        QVERIFY(run->hits.last()->dbId > 0);

        // Nothing listed any more: a second update stores no passing twice.
        run->modified = true;
        QVERIFY(save(run.get(), true).success);
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QStringLiteral("9"));
    }

    // A passing left out of a kart's laps, or taken into them again, by a passing fed later:
    // the stored run, read back from the files, is the run in memory. "live" saves the whole
    // run once; "archived" saves it, keeps it in memory as the archive does after a save and
    // stores the rest as an update; "loaded" edits the run read back from the files.
    // Passings are ms[.line] of kart 101 (ms[.line]@transponder of another kart), "m" before
    // one enters it by hand; "del:ms" deletes
    // the lap that passing ends; "save" stores an update there; "green" starts the run (a pit
    // lap's time driven counts from a start among the passings); "red:ms" puts a red in.
    void save_passingTakenAgainReloadsAsInMemory_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("later");
        // Each entry holds a name, the passings fed before the first save and those fed after it.
        // In live mode both parts are fed before the one save.
        const QList<QStringList> rows{
            // 67000 held off by 65000; 62500 leaves 65000 out and takes 67000 again.
            {"held off before the save", "5000 35000 65000 67000 95000", "62500"},
            {"held off after the save", "5000 35000 65000 95000", "67000 62500"},
            {"held off, stored, taken again", "5000 35000 65000 95000", "67000 save 62500"},
            // 63500 leaves 65000 out, 67000 comes back and leaves 69000 out.
            {"chain", "5000 35000 65000 67000 69000 95000", "63500"},
            {"chain, stored between", "5000 35000 65000 95000", "69000 67000 save 63500"},
            // 82500 refuses 83000 as its resend; 80000 then leaves 82500 out.
            {"resend refused", "5000 35000 65000 83000 95000", "82500 80000"},
            {"resend refused, stored between", "5000 35000 65000 83000 95000", "82500 save 80000"},
            // A lap of the last passing left open, then closed again.
            {"last passing left out", "5000 35000 65000", "63000 save 95000"},
            // 80500 is refused as a resend of 80000; 80200 of kart 202 between them takes it in.
            {"resend kept", "5000 35000 65000 80000 80500 95000", "80200@202"},
            {"resend kept, stored between", "5000 35000 65000 80000 95000", "80500 save 80200@202"},
            {"resend fed first kept", "5000 35000 65000 80500 95000", "80000 save 80200@202"},
            // No start flag among the passings: the first pit lap is timed from the run's start.
            {"pit stop, no start flag", "5000 35000 40000.3 50000.4 65000 95000", "125000"},
            {"pit stop first, no start flag", "5000 10000.3 20000.4 35000 65000", "95000"},
            // Two reds less than a second apart: both stand, as put in.
            {"two reds less than a second apart", "5000 35000 red:40000 red:40500 65000 95000", "125000"},
            {"two reds less than a second apart, the later one first", "5000 35000 red:40500 red:40000 65000 95000",
             "125000"},
            // A pit entry by hand leaves 40000 out; deleting its lap takes 40000 again.
            {"manual pit entry deleted", "green 5000 35000 40000.3 50000.4 65000 95000", "m38500.3 del:38500"},
            {"manual pit entry deleted, stored between", "green 5000 35000 40000.3 50000.4 65000 95000",
             "m38500.3 save del:38500"},
        };
        // Each case is run in all three modes, with the mode in front of the row's name, so a
        // failure shows which way of storing differs.
        for (const char *mode : {"live", "archived", "loaded"}) {
            for (const QStringList &r : rows)
                QTest::addRow("%s, %s", mode, qPrintable(r.at(0))) << QString::fromLatin1(mode) << r.at(1) << r.at(2);
        }
    }
    void save_passingTakenAgainReloadsAsInMemory()
    {
        QFETCH(QString, mode);
        QFETCH(QString, stored);
        QFETCH(QString, later);
        const bool live = mode == QLatin1String("live");
        // Carries out one word of the list on a run. A failed check inside returns from this
        // lambda only and not from the test; Qt Test still records the failure.
        auto apply = [this, live](VexoRun *run, const QString &token) {
            if (token == QLatin1String("save")) {
                // Left out in live mode, where the whole run is stored once after all its
                // passings.
                if (!live) {
                    const Saved s = save(run, true);
                    QVERIFY2(s.success, qPrintable(s.error));
                }
            } else if (token == QLatin1String("green")) {
                RunHit h;
                h.timestamp = t0;
                h.laneId = RunLine::Green;
                QList<RunHit> list{h};
                run->processHits(list);
            } else if (token.startsWith(QLatin1String("red:"))) {
                run->insertFlag(t0 + token.mid(4).toLongLong(), RunLine::Red, 0);
            } else if (token.startsWith(QLatin1String("del:"))) {
                const qint64 at = t0 + token.mid(4).toLongLong();
                RunLap *lap = nullptr;
                // A lap is named by the time of its last passing, so del:38500 deletes the lap
                // that the passing at 38500 ends. The check fails if there is none.
                for (RunLap *l : qAsConst(run->lapsById)) {
                    if (!l->hits.isEmpty() && l->hits.last()->timestamp == at)
                        lap = l;
                }
                QVERIFY2(lap, qPrintable(token));
                run->deleteLap(lap->lapId);
            } else {
                const bool manual = token.startsWith(QLatin1Char('m'));
                const QString what = (manual ? token.mid(1) : token).section(QLatin1Char('@'), 0, 0);
                RunHit h;
                h.timestamp = t0 + what.section(QLatin1Char('.'), 0, 0).toLongLong();
                h.laneId = what.contains(QLatin1Char('.')) ? what.section(QLatin1Char('.'), 1).toInt() : RunLine::SF;
                h.transponderId = token.contains(QLatin1Char('@')) ? token.section(QLatin1Char('@'), 1).toInt() : 101;
                h.batteryVoltage = 3000;
                h.manual = manual;
                QList<RunHit> list{h};
                run->processHits(list);
            }
        };
        auto run = std::make_unique<VexoRun>(nullptr, QString());
        run->setPlugin(&link);
        run->runName = QStringLiteral("Heat 7");
        run->runStartTs = t0;
        run->state = VexoRun::Running;
        for (const QString &token : stored.split(QLatin1Char(' ')))
            apply(run.get(), token);
        if (live) {
            for (const QString &token : later.split(QLatin1Char(' ')))
                apply(run.get(), token);
        }
        Saved s = save(run.get(), false);
        QVERIFY2(s.success, qPrintable(s.error));
        QMap<int, RunCar> noCars;
        // In this mode the run in memory is thrown away and a new one is read back by its id
        // alone, so the edits below work on what the files hold. A result of 0 from loadRunFromDb
        // is success.
        if (mode == QLatin1String("loaded")) {
            const int runId = run->runId;
            run = std::make_unique<VexoRun>(nullptr, QString());
            run->setPlugin(&link);
            run->fromArchive = true;
            run->runId = runId;
            QCOMPARE(run->loadRunFromDb(&noCars), 0);
        }
        // From here the run counts as archived and unchanged, as in storedRun, and the second save
        // is an update holding just the later edits.
        if (!live) {
            run->fromArchive = true;
            run->modified = false;
            run->clearLapMarks();
            for (const QString &token : later.split(QLatin1Char(' ')))
                apply(run.get(), token);
            s = save(run.get(), true);
            QVERIFY2(s.success, qPrintable(s.error));
        }

        // Laps, and the passings with the ids of the laps holding them.
        auto picture = [this](const VexoRun &r) {
            QStringList out;
            QMap<const RunHit *, QList<int>> held;
            for (const RunLap *l : qAsConst(r.lapsById)) {
                out << QStringLiteral("lap %1 #%2 at %3 %4 ms type %5 of %6 driven %7")
                           .arg(l->lapId)
                           .arg(l->lapNum)
                           .arg(l->timestamp - t0)
                           .arg(l->lapTime)
                           .arg(l->intLapType)
                           .arg(l->competitor ? l->competitor->competitorId : -1)
                           .arg(l->cumulativeTime);
                for (const RunHit *h : l->hits)
                    held[h].append(l->lapId);
            }
            for (const RunHit *h : qAsConst(r.hits)) {
                // Passings in no lap are left out of the picture. How they are stored is checked
                // by the rows further down, which take in only those with laps.
                if (held.contains(h))
                    out << QStringLiteral("passing %1 at %2 laps %3")
                               .arg(h->hitId)
                               .arg(h->timestamp - t0)
                               .arg(QString::fromLatin1(RunSnapshot::intListJson(held.value(h))));
            }
            return out;
        };
        const QStringList inMemory = picture(*run);
        // A second run, given nothing but the id, is read from the files. It must show the same
        // ids, numbers, times, types and driven times as the one in memory.
        VexoRun reloaded(nullptr, QString());
        reloaded.setPlugin(&link);
        reloaded.fromArchive = true;
        reloaded.runId = run->runId;
        QCOMPARE(reloaded.loadRunFromDb(&noCars), 0);
        QCOMPARE(picture(reloaded), inMemory);
        // The rows of passings: those in a lap name its laps, the rest none.
        QStringList rows;
        // The line is cut at its blanks: field 1 is the passing's id and field 5 its list of laps,
        // so passing 3 at 65000 laps [1,2] becomes 3|[1,2]. The list must hold no blank, or it
        // would be cut short.
        for (const QString &p : inMemory.filter(QStringLiteral("passing ")))
            rows << p.section(QLatin1Char(' '), 1, 1) + QLatin1Char('|') + p.section(QLatin1Char(' '), 5, 5);
        rows.sort();
        QStringList storedRows = sqlite(hitsDb(), "SELECT hit_id||'|'||CAST(lap_ids AS TEXT) FROM hits WHERE run_id="
                                                      + QString::number(run->runId) + " AND CAST(lap_ids AS TEXT)!='[]'")
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Both lists are sorted as text, so the order of the rows in the file does not matter.
        storedRows.sort();
        QCOMPARE(storedRows, rows);

        // Stored between, or loaded from the files, the run holds what the run fed the same
        // passings and edits live holds: a passing left out stays in the stored run and a
        // later passing takes it in again after loading too.
        if (live)
            return;
        // A run for comparison that is not stored or loaded at all. It is fed the same words in
        // the same order, with the saves left out.
        auto fed = std::make_unique<VexoRun>(nullptr, QString());
        fed->setPlugin(&link);
        fed->runName = QStringLiteral("Heat 7");
        fed->runStartTs = t0;
        fed->state = VexoRun::Running;
        for (const QString &token : (stored + QLatin1Char(' ') + later).split(QLatin1Char(' '))) {
            if (token != QLatin1String("save"))
                apply(fed.get(), token);
        }
        // Names laps by number and time and passings by time, without their ids, so two runs that
        // numbered their records differently can still compare equal.
        auto byTime = [this](const VexoRun &r) {
            QStringList out;
            for (const RunLap *l : qAsConst(r.laps)) {
                QStringList held;
                for (const RunHit *h : l->hits)
                    held << QString::number(h->timestamp - t0);
                out << QStringLiteral("lap #%1 at %2 %3 ms type %4: %5")
                           .arg(l->lapNum)
                           .arg(l->timestamp - t0)
                           .arg(l->lapTime)
                           .arg(l->intLapType)
                           .arg(held.join(QLatin1Char(' ')));
            }
            return out;
        };
        QCOMPARE(byTime(*run), byTime(*fed));
    }

    // Racer 1 (kart 101) takes kart 13 (303) over with its laps; the run is stored and loaded
    // again. Passings of kart 13 driven before the switch were another competitor's then, so
    // none repeats the racer's own on the line; loaded, the run knows up to when, places a
    // late passing fed after loading as the live run does, and so does its replay.
    // Passings are ms.transponder; "sw" is the switch.
    void save_kartSwitch_loadedRunPlacesLatePassingAsLive_data()
    {
        // The first list is driven before the run is stored, the second after loading. In the
        // first row 67000.303 comes two seconds after the racer's own 65000.101, but from a kart
        // that was not yet the racer's, so it must not count as a repeat.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("later");
        QTest::newRow("late passing just after the racer's in its other kart")
            << "35000.101 38000.303 65000.101 95000.101 97000.303 sw" << "67000.303";
        QTest::newRow("passing just after the racer's in its other kart, stored")
            << "35000.101 36500.303 65000.101 68000.303 95000.101 97000.303 sw" << "125000.303";
        // Kart 13's first passing lies inside the racer's lap in kart 11: loaded, it opened a lap
        // of kart 13 as live, it did not close the racer's lap.
        QTest::newRow("kart 13's first passing inside the racer's lap")
            << "35000.101 50000.303 65000.101 80000.303 95000.101 sw" << "125000.303";
        QTest::newRow("kart 13's first passing inside the racer's lap, the racer's last lap open")
            << "35000.101 50000.303 65000.101 80000.303 sw" << "110000.303";
        // A late passing of kart 11, left at the switch, driven before it: the racer's, loaded too.
        QTest::newRow("late passing of the kart left")
            << "35000.101 50000.303 65000.101 80000.303 95000.101 sw" << "20000.101 125000.303";
    }
    void save_kartSwitch_loadedRunPlacesLatePassingAsLive()
    {
        QFETCH(QString, stored);
        QFETCH(QString, later);
        QMap<int, RunCar> cars;
        // Makes kart 11 with transponder 101 and kart 13 with 303. The map is declared before both
        // runs, so it outlives them; they are given its address.
        for (int k : {1, 3}) {
            RunCar c;
            c.id = 10 + k;
            c.transponderId = 101 * k;
            c.num = QString::number(c.id);
            cars.insert(c.id, c);
        }
        auto apply = [this](VexoRun *run, const QString &token) {
            if (token == QLatin1String("sw")) {
                run->switchCar(QJsonObject{{"runId", run->runId}, {"competitorId", 1}, {"carId", 13},
                                           {"switchReason", "malfunction"}});
                return;
            }
            // Here the part after the dot is the transponder, unlike in the test before, where it
            // is the line.
            feedPassing(run, t0 + token.section(QLatin1Char('.'), 0, 0).toLongLong(),
                        token.section(QLatin1Char('.'), 1).toInt());
        };
        auto live = std::make_unique<VexoRun>(nullptr, QString());
        live->setPlugin(&link);
        live->setCarsList(&cars);
        QJsonObject racer{{"competitorId", 1}, {"transponderId", 101}, {"carId", 11}, {"name", "Racer 1"}};
        live->startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}, {"preparation", QJsonArray{racer}}},
                       QJsonObject());
        for (const QString &token : stored.split(QLatin1Char(' ')))
            apply(live.get(), token);
        // Makes sure that the switch took effect, as the comparison below would say nothing about
        // it without that.
        QCOMPARE(live->competitors.value(1)->transponderId, 303);
        const Saved s = save(live.get(), false);
        QVERIFY2(s.success, qPrintable(s.error));

        VexoRun loaded(nullptr, QString());
        loaded.setPlugin(&link);
        loaded.setCarsList(&cars);
        loaded.fromArchive = true;
        loaded.runId = live->runId;
        QCOMPARE(loaded.loadRunFromDb(&cars), 0);
        // The late passings go to both runs, the one that stayed in memory and the one read back,
        // and are not stored again.
        for (VexoRun *run : {live.get(), &loaded}) {
            for (const QString &token : later.split(QLatin1Char(' ')))
                apply(run, token);
        }
        // The passings each racer's laps hold (one dropped as a repeat is missing).
        auto picture = [this](const VexoRun &r) {
            QStringList out;
            for (const RunCompetitor *c : r.competitors) {
                // A passing can belong to more than one lap; the set names it once per competitor.
                // As a set has no fixed order, the lines are sorted at the end.
                QSet<const RunHit *> held;
                for (const RunLap *l : c->trackLaps) {
                    for (const RunHit *h : l->hits)
                        held.insert(h);
                }
                for (const RunHit *h : held)
                    out << QStringLiteral("%1: %2.%3").arg(c->competitorId).arg(h->timestamp - t0).arg(h->transponderId);
                // And the laps they make: number, end, time, kart.
                for (const RunLap *l : c->trackLaps)
                    out << QStringLiteral("%1: lap %2 at %3 %4 ms car %5")
                               .arg(c->competitorId).arg(l->lapNum).arg(l->timestamp - t0).arg(l->lapTime).arg(l->carId);
            }
            out.sort();
            return out;
        };
        QCOMPARE(picture(loaded), picture(*live));
    }

    // A failed update has to keep its whole list of work: the modified mark, the changed lap and
    // the dropped competitor. The trigger refuses inserts into laps, so the update fails at the
    // changed lap.
    void update_failure_keepsChangesForNextTry()
    {
        auto run = storedRun();
        QVERIFY(run);
        RunLap *lap = lapOf(run.get(), 101, 2);
        lap->pilotId = 31;
        run->markLapUpdated(lap);
        run->modified = true;
        run->droppedCompetitorDbIds.append(999);
        sqlite(mainDb(), "CREATE TRIGGER refuse BEFORE INSERT ON laps BEGIN SELECT RAISE(ABORT,'refused'); END;");
        Saved s = save(run.get(), true);
        QVERIFY(!s.success);
        QCOMPARE(s.complete.value("command").toString(), QStringLiteral("update"));
        QCOMPARE(s.complete.value("success").toBool(true), false);
        QVERIFY(run->modified);
        QCOMPARE(run->dbChangedLaps, QList<RunLap *>{lap});
        QCOMPARE(run->droppedCompetitorDbIds, QList<qint32>{999});
        QVERIFY(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(lap->dbId)) != "31");
        // No document may tell of a change that the database did not take.
        QVERIFY(!QFile::exists(LapvanePaths::dbJournalsDir() + "/run_" + QUuid(run->runGuid).toString() + ".dbupdate"));

        sqlite(mainDb(), "DROP TRIGGER refuse;");
        // Nothing is marked again before this save; it succeeds from what the failed one left
        // listed.
        s = save(run.get(), true);
        QVERIFY(s.success);
        QCOMPARE(sqlite(mainDb(), "SELECT pilot_id FROM laps WHERE id=" + QString::number(lap->dbId)), QStringLiteral("31"));
        QVERIFY(run->dbChangedLaps.isEmpty());
    }

    // At exit the run's thread no longer runs what a writer queued to it: the writer hands it
    // over itself. Whichever way comes first, the run learns its stored id and the new rows'
    // ids (or, after a failure, that its changes are still unsaved) once.
    void handBack_reachesRunOnce_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("fails");
        for (bool fails : {false, true}) {
            const char *what = fails ? "failed" : "stored";
            for (const char *order : {"queued first", "handed back first", "handed back only"})
                QTest::addRow("%s, %s", what, order) << QString::fromLatin1(order) << fails;
        }
    }
    void handBack_reachesRunOnce()
    {
        QFETCH(QString, order);
        QFETCH(bool, fails);
        auto run = makeRun();
        DatabaseWriter w(run.get());
        if (fails) {
            // An update of a run never stored fails; the save had taken the run's changes.
            run->modified = true;
            w.startUpdate();
            // Cleared after the start, so the mark found at the end can have been set only by the
            // failed writer's report.
            run->modified = false;
        } else {
            w.startWrite(false);
        }
        QVERIFY(w.wait(60000));
        QCOMPARE(w.succeeded(), !fails);
        if (order == QLatin1String("queued first"))
            QCoreApplication::processEvents();
        else if (order == QLatin1String("handed back only"))
            QCoreApplication::removePostedEvents(run.get()); // as a stopped thread never runs them
        w.handBackToRun();
        QCoreApplication::processEvents();
        // The second call, after the events were processed, must change nothing; the count of
        // events below would show a second hand-back.
        w.handBackToRun();

        if (fails) {
            QVERIFY(run->modified);
            QCOMPARE(run->runId, -1);
            // A failure must not announce an id, and -1 shows that the run still has none.
            QCOMPARE(link.events.count(RunEvent::runIdUpdated()), 0);
            return;
        }
        const QString R = sqlite(mainDb(), "SELECT id FROM runs");
        QCOMPARE(run->runId, R.toInt());
        // Once, whether the queue, the direct call or both had the results to deliver.
        QCOMPARE(link.events.count(RunEvent::runIdUpdated()), 1);
        QStringList known;
        for (const RunHit *h : qAsConst(run->hits)) {
            if (h->dbId > 0)
                known << QString::number(h->hitId);
        }
        // The passings that know a row id, in the run's order, must be the stored ones in the
        // order of their rows. A row whose passing did not learn its id would be missing on the
        // left.
        QCOMPARE(known.join(QLatin1Char(',')), sqlite(hitsDb(), "SELECT group_concat(hit_id) FROM (SELECT hit_id FROM "
                                                                "hits WHERE run_id=" + R + " ORDER BY id)"));
        QStringList unknownLaps;
        for (const RunLap *l : qAsConst(run->lapsById)) {
            if (l->dbId <= 0)
                unknownLaps << QString::number(l->lapId);
        }
        QVERIFY2(unknownLaps.isEmpty(), qPrintable(unknownLaps.join(QLatin1Char(' '))));
        QCOMPARE(count(mainDb(), "laps", "run_id=" + R), QString::number(run->lapsById.size()));
    }

    // A second save of one run asked for while the first is at work: the writer refuses it
    // and says so ("busy"), and the caller asks again once the first has handed its ids back.
    // The stored run holds each passing, lap and result once, and one runs row. "locked": the
    // first waits for another connection's write lock; "committed": the first has stored,
    // its ids not yet back in the run's thread.
    void secondSave_whileFirstAtWork_refusedAndStoredOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("when");
        // Each pair of saves is tried at both moments, before the first could commit and after it
        // has committed but before this thread has heard of it.
        for (const char *when : {"locked", "committed"}) {
            QTest::addRow("write, then write, %s", when) << "write" << "write" << when;
            QTest::addRow("write, then update, %s", when) << "write" << "update" << when;
            QTest::addRow("update, then update, %s", when) << "update" << "update" << when;
            QTest::addRow("update, then clean write, %s", when) << "update" << "clean" << when;
        }
    }
    void secondSave_whileFirstAtWork_refusedAndStoredOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, when);
        std::unique_ptr<VexoRun> run;
        if (first == QLatin1String("update")) {
            run = storedRun();
            QVERIFY(run);
            // A passing added to the archived run: a row an update inserts.
            feedPassing(run.get(), t0 + 121000, 101);
            run->modified = true;
        } else {
            run = makeRun();
        }
        // Clean is a full write with the clean flag set, so it is reported as the command write
        // together with cleanBeforeSave.
        auto start = [&](DatabaseWriter &w, const QString &how) {
            if (how == QLatin1String("update"))
                w.startUpdate();
            else
                w.startWrite(how == QLatin1String("clean"));
        };

        // The lock is held by a connection of this process, let go when the test says so.
        struct Locker {
            QSqlDatabase db;
            // The connection can be removed only after its handle is let go, so the name is read
            // first and the handle replaced by an empty one. The query below is declared after
            // this object and is therefore destroyed before it.
            ~Locker()
            {
                const QString name = db.connectionName();
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
            }
        } locker{QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"))};
        locker.db.setDatabaseName(mainDb());
        QVERIFY(locker.db.open());
        QSqlQuery lock(locker.db);
        if (when == QLatin1String("locked"))
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        DatabaseWriter a(run.get());
        start(a, first);
        // Waiting runs no events, so the writer has finished and its results still lie in this
        // thread's queue when the second save is started.
        if (when == QLatin1String("committed"))
            QVERIFY(a.wait(60000)); // its ids wait, queued, for this thread
        QList<QJsonObject> reports;
        auto b = std::make_unique<DatabaseWriter>(run.get());
        connect(b.get(), &DatabaseWriter::pluginSignal, this,
                [&reports](const QString &, const QString &event, const QJsonObject &data) {
                    if (event == DatabaseWriter::writeCompleteEvent())
                        reports.append(data);
                });
        start(*b, second);
        // Refused at its start, before any thread: the first still holds the run until its
        // outcome is handed back on this thread, whether its commit waits or is done.
        QVERIFY2(b->refused(), qPrintable(b->errorText()));
        QVERIFY(!b->isRunning() && !b->isFinished());
        // Releases the first writer, which has been waiting for the lock since its start.
        if (when == QLatin1String("locked"))
            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        lock.finish();
        // The refused writer was not started, so waiting for it has to return true at once.
        QVERIFY(a.wait(60000) && b->wait(60000));
        QVERIFY2(a.succeeded(), qPrintable(a.errorText()));
        // Processes events while it waits, so the refused writer's report arrives and the first
        // writer's results can reach the run in the same time.
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 30000);
        QCOMPARE(reports.size(), 1);
        const QJsonObject report = reports.first();
        QCOMPARE(report.value("busy").toBool(), true);
        QCOMPARE(report.value("success").toBool(true), false);
        QCOMPARE(report.value("command").toString(), second == QLatin1String("update") ? "update" : "write");
        QCOMPARE(report.value("cleanBeforeSave").toBool(), second == QLatin1String("clean"));
        // The refused save stored nothing, so the run has to stay marked as changed for the caller
        // to ask again.
        QVERIFY(run->modified);
        // Asked again, as the timing plug-in does once the first has reported back: the
        // run is stored now, so a save that is no rewrite is an update.
        const Saved again = save(run.get(), second != QLatin1String("clean"), second == QLatin1String("clean"));
        QVERIFY2(again.success, qPrintable(again.error));
        QCoreApplication::processEvents();

        const QString R = QString::number(run->runId);
        QVERIFY(run->runId > 0);
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("1"));
        int known = 0;
        for (const RunHit *h : qAsConst(run->hits))
            known += h->dbId > 0 ? 1 : 0;
        // Nine passings after a first write, ten where the run was stored before and got one more.
        // Each has a row id, and the two counts below show one row per passing.
        QCOMPARE(known, int(run->hits.size()));
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QString::number(known));
        QCOMPARE(sqlite(hitsDb(), "SELECT count(DISTINCT hit_id) FROM hits WHERE run_id=" + R), QString::number(known));
        QCOMPARE(count(mainDb(), "laps", "run_id=" + R), QString::number(run->lapsById.size()));
        QCOMPARE(count(mainDb(), "run_results", "run_db_id=" + R), QStringLiteral("2"));
        QVERIFY(!run->modified);

        // Once the first has handed back, a save of the run is taken again.
        run->modified = true;
        // The refusal must not outlast the first writer. This update is accepted and adds no
        // passing, as they all have their rows.
        DatabaseWriter c(run.get());
        c.startUpdate();
        QVERIFY(c.wait(60000));
        QVERIFY(c.succeeded());
        QCoreApplication::processEvents();
        QCOMPARE(count(hitsDb(), "hits", "run_id=" + R), QString::number(known));
    }

    void documents_fullOutboxKeepsPendingDocumentToldOnce_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("full save") << false;
        QTest::newRow("update") << true;
    }
    // A document the full outbox refused waits; the next save after room returns writes it
    // first, in order, and no change of it is lost.
    void documents_fullOutboxKeepsPendingDocumentToldOnce()
    {
        LAPVANE_NEEDS_SMALL_DISK();
        QFETCH(bool, update);
        // The outbox on a disk of its own: the database keeps room while the outbox is full.
        QVERIFY(SmallDisk::mountSmall(LapvanePaths::dbJournalsDir(), 256));
        std::unique_ptr<VexoRun> run = update ? storedRun() : makeRun();
        QVERIFY(run);
        auto documentOf = [](const VexoRun *r, bool isUpdate) {
            return LapvanePaths::dbJournalsDir() + "/run_" + QUuid(r->runGuid).toString() + (isUpdate ? ".dbupdate" : ".dbwrite");
        };
        // Each change of the update rows edits a lap of its own, so a change lost on the way shows.
        struct Change { int kart; int lap; int pilot; };
        // The first change is saved while there is room, the next two while the outbox is full and
        // the last after it has room again.
        const QList<Change> changes{{101, 1, 11}, {101, 3, 12}, {102, 1, 13}, {102, 2, 14}};
        QHash<int, int> pilotOfLap;
        auto change = [&](const Change &c) {
            RunLap *lap = lapOf(run.get(), c.kart, c.lap);
            // Clearing the marks limits each save to its own lap, so an earlier change gets into
            // the document only if the writers kept it.
            run->clearLapMarks();
            lap->pilotId = c.pilot;
            run->markLapUpdated(lap);
            run->modified = true;
            pilotOfLap[lap->lapId] = c.pilot;
        };
        // What the document must look like for as long as the outbox is full: the first update's
        // text, or empty for a full save, which has no document yet.
        QByteArray pendingText;
        if (update) {
            change(changes.at(0));
            QVERIFY(save(run.get(), true).success);
            QFile pending(documentOf(run.get(), true));
            QVERIFY(pending.open(QIODevice::ReadOnly));
            pendingText = pending.readAll();
        }

        QStringList expected;   // the documents in the order the link must find them
        QVERIFY(SmallDisk::fill(nullptr, LapvanePaths::dbJournalsDir()));
        std::vector<std::unique_ptr<VexoRun>> refused;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (update) {
                change(changes.at(1 + attempt));
            } else {
                // The runs are kept until the end of the test while new ones take their place, so
                // each full save stores a run with a guid and a document of its own.
                if (run)
                    refused.push_back(std::move(run));
                run = makeRun();
                expected << documentOf(run.get(), false);
            }
            // With a limit of 0 minutes the run of 100 seconds is long enough to get a document.
            run->remoteDbMinimalRunDuration = 0;
            const Saved s = save(run.get(), update);
            // The database has its rows; only the document for the online service is missing.
            QVERIFY2(s.success, qPrintable(s.error));
            // The trouble is reported by the first refused save and not by the second, although
            // each save uses a new writer. The report names the folder and not the single
            // document.
            QCOMPARE(s.fileTrouble.size(), attempt == 0 ? 1 : 0);
            if (attempt == 0) {
                QCOMPARE(s.fileTrouble.first().value("file").toString(), QFileInfo(LapvanePaths::dbJournalsDir()).absoluteFilePath());
                QVERIFY(s.fileTrouble.first().value("error").toString().contains("No space"));
            }
            // Nothing shorter and nothing half written in the outbox.
            QFile now(documentOf(run.get(), update));
            // A document that cannot be opened reads as empty, which is right for a full save. For
            // an update, the old text has to be there whole, so a new version must not be written
            // over it before it is complete.
            QCOMPARE(now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray(), pendingText);
            // The pattern finds names with a further ending after .dbwrite or .dbupdate, hidden
            // ones included, which is how an unfinished copy would show.
            QCOMPARE(QDir(LapvanePaths::dbJournalsDir()).entryList({"run_*.db*.*"}, QDir::Files | QDir::Hidden), QStringList());
        }
        SmallDisk::release();
        if (update) {
            change(changes.at(3));
        } else {
            refused.push_back(std::move(run));
            run = makeRun();
            expected << documentOf(run.get(), false);
        }
        run->remoteDbMinimalRunDuration = 0;
        const Saved s = save(run.get(), update);
        QVERIFY(s.success);
        QVERIFY(s.fileTrouble.isEmpty());
        if (update) {
            // Every change made while the outbox was full is in the document.
            QHash<int, int> documented;
            for (const QJsonValue &v : readJson(documentOf(run.get(), true)).value("laps").toArray())
                documented[v.toObject().value("lap_id").toInt()] = v.toObject().value("pilot_id").toInt();
            // All four laps with their pilots, 11 to 14, must be in the one document, including
            // the two from the saves that had no room.
            QCOMPARE(documented, pilotOfLap);
            return;
        }
        // The refused runs' documents first, whole, then the last one; the link takes the oldest first.
        QDateTime last;
        for (const QString &file : expected) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            // Every run comes from makeRun, so the documents must hold the same number of laps; a
            // shorter one was cut off.
            QCOMPARE(readJson(file).value("laps").toArray().size(), readJson(expected.last()).value("laps").toArray().size());
            QVERIFY(!readJson(file).value("laps").toArray().isEmpty());
            const QDateTime modified = QFileInfo(file).lastModified();
            // Times may be equal, as files written close together can share one; an earlier time
            // after a later one would put them in the wrong order.
            QVERIFY2(!last.isValid() || last <= modified, qPrintable(file));
            last = modified;
        }
        // Hidden files are counted too, so nothing but the three expected documents may be left.
        QCOMPARE(QDir(LapvanePaths::dbJournalsDir()).entryList({"run_*"}, QDir::Files | QDir::Hidden).size(), expected.size());
    }

    // Two runs saved at the same time compete for the same files. Neither may fail because of the
    // other, and both are stored whole, with 2 × 9 = 18 passings.
    void twoWriters_startedTogether_bothComplete()
    {
        auto a = makeRun();
        auto b = makeRun();
        DatabaseWriter wa(a.get()), wb(b.get());
        wa.startWrite(false);
        wb.startWrite(false);
        QVERIFY(wa.wait(30000) && wb.wait(30000));
        QVERIFY(wa.succeeded() && wb.succeeded());
        QCOMPARE(count(mainDb(), "runs"), QStringLiteral("2"));
        QCOMPARE(count(hitsDb(), "hits"), QStringLiteral("18"));
        // Both writers have finished, but their objects still exist, and the count is 2.
        QCOMPARE(DatabaseWriter::liveWriterCount(), 2);
    }
};

LAPVANE_SMALL_DISK_GUILESS_MAIN(TestDatabaseWriter, 65536)
#include "tst_databasewriter.moc"
