// The race record, its storage in the main database, runs of a race and run results.
#include "racetestutil.h"
#include "raceresultsmodel.h"
#include "smalldisk.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using namespace RaceTest;

// Exercises VexoRace end to end against a real SQLite database and checks three results of each
// action: the object's getters, the link events caught by EventLog, and the stored row read back
// with sqlite() or storedRecord(). A test builds its race through the setters or inserts a
// hand-written row and loads it. EventLog is usually attached after the set-up, so that its list
// holds just the events of the step under test. Tests share no race object, but they do share
// process-wide state such as connect options, the translator and mounted disks, so a test that
// changes one of these puts it back.
class TestRaceStorage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. Tests that
    // expect the first inserted race to get id 1 depend on starting with an empty races table.
    void init() { createMainDb(); }

    void newRace_insertsFilledRowAndAnnouncesResetOnly();
    void saveLocked_newRaceNeitherResetsNorInserts();
    void failedNewRaceInsert_keepsRaceWithoutRow();
    void load_rowIdAndGuidWinOverRecord();
    void load_repairsTeamsOnceAndRaisesCounters();
    void load_prunesEntriesOfMissingRunsFromRacersAndTeams();
    void saveAndLoad_roundTripKeepsRecord();
    void readOnlyFile_saveSendsNothingAndReports();
    void connectionNames_uniqueAndRemovedWithOwner();
    void publish_webRecordCountsLocalRacersOnly();
    void uploadReglament_writesOutboxDocument();
    void uploadReglament_unwritableOutbox_changesNothing_data();
    void uploadReglament_unwritableOutbox_changesNothing();
    void addRun_idsAndShortNames();
    void addRun_dropsTransponderOfKartSeats();
    void updateRun_savesOnlyOnChange();
    void removeRun_dropsEntriesOfRacersAndTeams();
    void getRun_teamSeatNames();
    void getRun_racersSeatedOneByOneInARaceWithTeamsKeepTheirNames();
    void resultsTable_teamTakesTheRunsOfItsRacersSeatedOneByOne();
    void freeSeatsAndPresetItem_bounds();
    void updateRunId_savesOnlyWhenChanged();
    void moveRun_beyondEndMovesToLast();
    void getRunsOfType_unknownTypeGivesRunsWithoutType();
    void runResults_qualifyingFold();
    void runResults_liveReportsKeepOneEntryPerRun();
    void classifiedCountAndResultsTable();
    void updateRaceResult_targetsAndSortParams();
    void resultsModel_sortKeyAndPenaltyStoredAndReadBack();
    void newRaceName_isTranslated();
};

// Pins what the two flags of saveRace do. With (true, false) and no row the save is refused. With
// (true, true) a row is inserted and just the internal event goes out. With (false, false) an
// existing row is rewritten with the internal event, and with (true, false) the race is published
// as well.
void TestRaceStorage::newRace_insertsFilledRowAndAnnouncesResetOnly()
{
    {
        VexoRace fresh;
        EventLog log(&fresh);
        QVERIFY(!fresh.saveRace(true, false)); // no row yet
        QVERIFY(log.events.isEmpty());
    }
    VexoRace race;
    EventLog log(&race);
    race.resetRace();
    QVERIFY(race.saveRace(true, true));
    QCOMPARE(race.mRaceId, qint64(1));
    // The row holds the race at once: a race closed unchanged keeps its name, date and GUID.
    QCOMPARE(sqlite("SELECT id, race_name, substr(race_date, 1, 10), race_guid, typeof(race_data), "
                    "json_extract(race_data,'$.raceId'), json_extract(race_data,'$.raceGuid') = race_guid FROM races;"),
             QString("1|Новая гонка|%1|%2|blob|1|1").arg(race.getRaceDate().date().toString(Qt::ISODate), race.getRaceGuid()));
    // The reset command travels inside the one internal event, together with the id, the GUID and
    // the racers, so a listener needs no second message to learn which race is now open.
    QCOMPARE(log.events, QStringList{"update_race_internal"});
    QCOMPARE(log.modules.first(), QStringLiteral("race_plugin"));
    QCOMPARE(log.payloads.first().value("raceId").toInt(), 1);
    QCOMPARE(log.payloads.first().value("race_command").toString(), QStringLiteral("reset_race"));
    QCOMPARE(log.payloads.first().value("raceGuid").toString(), race.getRaceGuid());
    QVERIFY(log.payloads.first().contains("racers"));

    log.clear();
    QVERIFY(race.saveRace(false, false));
    QCOMPARE(log.events, QStringList{"update_race_internal"});
    // An ordinary save must come without race_command, since that key is what marks the event of a
    // new race.
    QVERIFY(!log.payloads.first().contains("race_command"));
    QCOMPARE(sqlite("SELECT race_name, typeof(race_data), race_guid = json_extract(race_data,'$.raceGuid') FROM races;"),
             QStringLiteral("Новая гонка|blob|1"));
    // The pattern is the text form of QUuid: braces, lower-case hex digits and groups of
    // 8-4-4-4-12. Upper-case digits or missing braces fail here.
    QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                .match(race.getRaceGuid()).hasMatch());

    log.clear();
    // The same call that was refused at the top of the test succeeds now that a row exists. The
    // comparison also fixes the order: the internal event precedes the published one.
    QVERIFY(race.saveRace(true, false));
    QCOMPARE(log.events, (QStringList{"update_race_internal", "update_race"}));
}

// mSaveLocked has to win over both flags. The racer added before the call acts as a marker: had
// the new-race path run its reset first and met the lock afterwards, the count would be 0 instead
// of 1.
void TestRaceStorage::saveLocked_newRaceNeitherResetsNorInserts()
{
    VexoRace race;
    EventLog log(&race);
    race.resetRace();
    race.addRacer(-1, -1, false);
    race.mSaveLocked = true;
    QVERIFY(!race.saveRace(true, true));
    QCOMPARE(race.getRacersCount(), 1);
    QCOMPARE(sqlite("SELECT count(*) FROM races;"), QStringLiteral("0"));
    QVERIFY(log.events.isEmpty());
}

void TestRaceStorage::failedNewRaceInsert_keepsRaceWithoutRow()
{
    // Without the table the database still opens but the INSERT fails, which separates a failed
    // write from a failed connection.
    sqlite("DROP TABLE races;");
    VexoRace race;
    EventLog log(&race);
    QSignalSpy failed(&race, &VexoRace::storageFailed);
    race.resetRace();
    QVERIFY(!race.saveRace(true, true));
    QCOMPARE(race.mRaceId, qint64(-1)); // never row 0
    QVERIFY(log.events.isEmpty());
    QVERIFY(!failed.isEmpty());
    // The id is still -1 after the failed insert, so a plain save has no row to write to and must
    // return false as well.
    QVERIFY(!race.saveRace(false, false));
}

// The id and GUID columns outrank the same fields inside the JSON record. Here the record claims
// race 77 and "{bad}", while the row says 3 and "{row-guid}".
void TestRaceStorage::load_rowIdAndGuidWinOverRecord()
{
    sqlite("INSERT INTO races (id, race_name, race_date, race_data, race_guid) VALUES "
           "(3, 'Кубок', '2026-05-01T10:00:00.000', '{\"raceId\":77,\"raceGuid\":\"{bad}\"}', '{row-guid}');");
    VexoRace race;
    race.resetRace();
    QVERIFY(race.loadRace(3));
    QCOMPARE(race.mRaceId, qint64(3));
    QCOMPARE(race.getRaceGuid(), QStringLiteral("{row-guid}"));
    // The record has neither name nor date, so both values must come from the columns.
    QCOMPARE(race.getRaceName(), QStringLiteral("Кубок"));
    QCOMPARE(race.getRaceDate(), QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    // Saving writes the corrected id and GUID into the record, after which row and record agree.
    QVERIFY(race.saveRace(false, false));
    const QJsonObject rec = storedRecord(3);
    QCOMPARE(rec.value("raceId").toInt(), 3);
    QCOMPARE(rec.value("raceGuid").toString(), QStringLiteral("{row-guid}"));
    // The -1 default tells a stored 0 from a missing key: an unset limit must be written out as 0,
    // not left out. The next check works the same way.
    QCOMPARE(rec.value("onlineRegDateTimeLimit").toDouble(-1), 0.0);
    QCOMPARE(rec.value("pilotsLimit").toInt(-1), 0);

    // An unknown id leaves an unsaved new race.
    VexoRace other;
    other.resetRace();
    QVERIFY(!other.loadRace(42));
    QCOMPARE(other.mRaceId, qint64(-1));

    // A row never saved after its insert: empty name, invalid date, a new GUID.
    sqlite("INSERT INTO races DEFAULT VALUES;");
    VexoRace empty;
    empty.resetRace();
    // The row inserted with default values gets id 4, one above the highest existing id 3. Its
    // empty columns must not make the load fail.
    QVERIFY(empty.loadRace(4));
    QCOMPARE(empty.getRaceName(), QString());
    QVERIFY(!empty.getRaceDate().isValid());
    QVERIFY(empty.getRaceGuid().startsWith('{'));
}

// Loads a record that needs several repairs and checks that they are made together, cost a single
// save and leave the id counters above each id in use.
void TestRaceStorage::load_repairsTeamsOnceAndRaisesCounters()
{
    // Each item needs one repair or feeds one counter. Team 1000004 has its number under
    // "transponder", team 1000001 has an empty pinCode, and the first seat names both a kart and a
    // transponder. In the second seat competitorId 1000004 is a team, so it must not raise the
    // racer counter, whereas pilotId 12 must.
    const QByteArray data = QJsonDocument(QJsonObject{
        {"teams", QJsonArray{QJsonObject{{"teamId", 1000004}, {"transponder", 7}, {"pinCode", "123456"}},
                             QJsonObject{{"teamId", 1000001}, {"pinCode", ""}}}},
        {"racers", QJsonArray{QJsonObject{{"competitorId", 2}}}},
        {"runs", QJsonArray{QJsonObject{{"raceRunId", 4},
                                        {"preset", QJsonArray{QJsonObject{{"carId", 3}, {"transponderId", 55}, {"competitorId", 9}},
                                                              QJsonObject{{"carId", -1}, {"transponderId", 56}, {"competitorId", 1000004}, {"pilotId", 12}}}}}}}})
        .toJson(QJsonDocument::Compact);
    sqlite(QStringLiteral("INSERT INTO races (id, race_data, race_guid) VALUES (1, '%1', '{g}');").arg(QString::fromUtf8(data)));
    VexoRace race;
    EventLog log(&race);
    race.resetRace();
    QVERIFY(race.loadRace(1));
    QCOMPARE(log.events, QStringList{"update_race_internal"}); // one repair save, not published
    // The number moves from "transponder" to "transponderId", and the first key has to disappear,
    // or the team would carry the value twice.
    const QJsonObject team = race.getTeam(1000004);
    QCOMPARE(team.value("transponderId").toInt(), 7);
    QVERIFY(!team.contains("transponder"));
    // The PIN is generated, so the test can check its shape alone: exactly six digits, leading
    // zeros allowed.
    QVERIFY(QRegularExpression("^[0-9]{6}$").match(race.getTeam(1000001).value("pinCode").toString()).hasMatch());
    // Counters continue from the highest id found, not from the last one in the list: teams
    // 1000004 and 1000001 give 1000005, and run 4 gives 5.
    QCOMPARE(race.nextTeamId(), 1000005);
    QCOMPARE(race.nextRaceRunId(), 5);
    // Racer 2 is the highest racer, but removed racers 9 and 12 still sit in seats.
    QCOMPARE(race.nextCompetitorId(), 13);
    // A seat with a kart (carId 3) loses its transponderId. A seat with carId -1 has no kart to
    // identify it and keeps 56.
    const QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QVERIFY(!preset.at(0).toObject().contains("transponderId"));
    QCOMPARE(preset.at(1).toObject().value("transponderId").toInt(), 56);
    // Read from the row without any save by the test, so it proves that loadRace itself stored the
    // repair.
    QCOMPARE(storedRecord(1).value("teams").toArray().at(0).toObject().value("transponderId").toInt(), 7);
}

// A racer or team may hold entries just for runs that exist in the race. Pruning must also
// recompute the totals, because the stored ones still include the dropped entry.
void TestRaceStorage::load_prunesEntriesOfMissingRunsFromRacersAndTeams()
{
    // Run 9 is not in the record's runs list, so its entry has to go. It was given the better lap
    // and more points on purpose: a stale total would show 12 points or 60000 instead of 5 and
    // 61000.
    const QJsonArray entries{QJsonObject{{"raceRunId", 0}, {"points", 5}, {"bestLapTime", 61000}},
                             QJsonObject{{"raceRunId", 9}, {"points", 7}, {"bestLapTime", 60000}}};
    const QByteArray data = QJsonDocument(QJsonObject{
        {"runs", QJsonArray{QJsonObject{{"raceRunId", 0}, {"runType", "race"}}}},
        {"racers", QJsonArray{QJsonObject{{"competitorId", 0}, {"runsList", entries}, {"points", 12}}}},
        {"teams", QJsonArray{QJsonObject{{"teamId", 1000000}, {"pinCode", "000001"}, {"runsList", entries}, {"points", 12}}}}})
        .toJson(QJsonDocument::Compact);
    sqlite(QStringLiteral("INSERT INTO races (id, race_data, race_guid) VALUES (1, '%1', '{g}');").arg(QString::fromUtf8(data)));
    VexoRace race;
    race.resetRace();
    QVERIFY(race.loadRace(1));
    // Racer and team start with identical entries and have to end identical, so one loop checks
    // both.
    for (const QJsonObject &c : {race.getRacer(0), race.getTeam(1000000)}) {
        QCOMPARE(c.value("runsList").toArray().size(), 1);
        QCOMPARE(c.value("points").toDouble(), 5.0);
        QCOMPARE(c.value("bestLapTime").toInt(), 61000);
    }
}

// Compares the complete records of the saved and the reloaded object. A field that is lost on
// writing, or changed by a repair or a default on reading, shows up without a check of its own.
void TestRaceStorage::saveAndLoad_roundTripKeepsRecord()
{
    VexoRace race;
    newStoredRace(race);
    race.setRaceName("Осенний кубок", false);
    race.setRaceComment("комментарий", false);
    race.setOnlineRegDateTimeLimit(QDateTime(QDate(2026, 12, 20), QTime(18, 30)));
    race.addRacer(-1, -1, false);
    race.setRacerName(0, "Иванов", false);
    race.addTeam(-1);
    race.addRun(QJsonObject{{"runName", "Финал А"}, {"runType", "race"}, {"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", 0}}}}}, false);
    race.updateGroups(QJsonArray{QJsonObject{{"id", 2}, {"name", "Юниоры"}, {"groupType", "base"}}});
    QVERIFY(race.saveRace(false, false));
    // Taken after the save, so that changes the save itself makes to the record are part of the
    // expected value.
    const QJsonObject before = race.buildRaceData();

    VexoRace loaded;
    loaded.resetRace();
    QVERIFY(loaded.loadRace(race.mRaceId));
    QCOMPARE(loaded.getRaceName(), QStringLiteral("Осенний кубок"));
    QCOMPARE(loaded.getOnlineRegDateTimeLimit(), QDateTime(QDate(2026, 12, 20), QTime(18, 30)));
    QCOMPARE(loaded.buildRaceData(), before);
    // The lookup goes by the group's id 2, not by its position 0 in the list.
    QCOMPARE(loaded.groupName(2), QStringLiteral("Юниоры"));
    // The short name was derived from "Финал А" when the run was added and must be in the stored
    // record, not just worked out on reading.
    QCOMPARE(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("shortRunName").toString(),
             QStringLiteral("ФА"));
}

// A save that cannot reach the file must return false, send no event and emit storageFailed, while
// the edit survives in memory. The file is blocked with the immutable flag where the system allows
// it, otherwise by opening the database read-only.
void TestRaceStorage::readOnlyFile_saveSendsNothingAndReports()
{
    {
        // The inner scope ends this race, and with it its connection, before the file is locked or
        // the connect options change.
        VexoRace race;
        newStoredRace(race);
        race.addRacer(-1, -1, false);
        QVERIFY(race.saveRace(false, false));
    }
    const bool immutable = setImmutable(mainDb(), true);
    qInfo() << "main database made read-only by" << (immutable ? "chattr +i" : "a read-only open");
    if (!immutable)
        VexoRace::setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    {
        VexoRace ro;
        ro.resetRace();
        // Reading must still work with either way of blocking; the failure belongs to the write
        // alone.
        QVERIFY(ro.loadRace(1));
        ro.addRacer(-1, -1, false);
        EventLog log(&ro);
        QSignalSpy failed(&ro, &VexoRace::storageFailed);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!ro.saveRace(true, false));
        // The limit catches a save that keeps waiting or retrying on a file that will not become
        // writable.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(log.events.isEmpty());
        QVERIFY(!failed.isEmpty());
        QCOMPARE(ro.getRacersCount(), 2); // kept in memory
    }
    // The options are static and would otherwise turn the connections of the following tests
    // read-only.
    VexoRace::setConnectOptions(QString());
    if (immutable)
        QVERIFY(setImmutable(mainDb(), false));
    // The row still holds the single racer from the first scope, although the race in memory had
    // reached two.
    QCOMPARE(sqlite("SELECT json_array_length(race_data,'$.racers') FROM races WHERE id=1;"), QStringLiteral("1"));
}

// Each race object owns a database connection under its own name. Qt replaces an existing
// connection when a second one is added under the same name, so two open races with equal names
// would break each other.
void TestRaceStorage::connectionNames_uniqueAndRemovedWithOwner()
{
    // connectionNames() promises no order, so both lists are sorted before they are compared.
    QStringList before = QSqlDatabase::connectionNames();
    before.sort();
    {
        VexoRace a;
        VexoRace b;
        const QStringList during = QSqlDatabase::connectionNames();
        // Two more names than before means that the two objects did not end up sharing one.
        QCOMPARE(during.size(), before.size() + 2);
        int race = 0;
        for (const QString &n : during)
            race += n.startsWith("raceDbWr") ? 1 : 0;
        QCOMPARE(race, 2);
    }
    QStringList after = QSqlDatabase::connectionNames();
    after.sort();
    // Equal lists show that the destructors removed both names. A leftover would pile up with each
    // race opened and closed.
    QCOMPARE(after, before);
}

// Checks the record published for the web. Racers that are not local stay out of both the count
// and the list, while runs keep their places even without a GUID.
void TestRaceStorage::publish_webRecordCountsLocalRacersOnly()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
    race.addRacer(-1, -1, false);
    // The fourth argument marks this racer as not local. The race then holds two racers, of which
    // the web record may show just competitor 0.
    race.addRacer(-1, -1, false, true);
    race.addRun(QJsonObject{{"runName", "A"}}, false);
    race.addRun(QJsonObject{{"runName", "B"}, {"runGuid", "{r2}"}}, false);
    // The time is built in UTC and converted to local, as the setter receives it. The expected
    // text 18:30 further down therefore holds in any time zone the test runs in.
    race.setOnlineRegDateTimeLimit(QDateTime(QDate(2026, 12, 20), QTime(18, 30), Qt::UTC).toLocalTime());
    // Only the last published record counts here, since it reflects the race after all the edits
    // above.
    const QJsonObject web = log.last("update_race");
    QCOMPARE(web.value("competitors_count").toInt(), 1);
    QCOMPARE(web.value("localPilots").toArray().size(), 1);
    QCOMPARE(web.value("localPilots").toArray().at(0).toObject().value("competitorId").toInt(), 0);
    // A run without a GUID is sent as an empty string instead of being skipped, so the positions
    // in the list match the order of the runs.
    QCOMPARE(web.value("race_runs").toArray(), (QJsonArray{"", "{r2}"}));
    QCOMPARE(web.value("online_reg_datetime_limit").toString(), QStringLiteral("2026-12-20 18:30"));
    QCOMPARE(web.value("race_guid").toString(), race.getRaceGuid());
    QVERIFY(web.contains("pilotsListHidden"));
}

void TestRaceStorage::uploadReglament_writesOutboxDocument()
{
    VexoRace race;
    newStoredRace(race);
    // The outbox folder has to exist beforehand: uploadReglament fails without it, as the next
    // test shows.
    QDir().mkpath(LapvanePaths::dbJournalsDir());
    QTemporaryDir dir;
    const QString path = dir.filePath("rules.pdf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The first three bytes, fb ff bf, encode to "+/+/", which covers both special characters. The
    // length of 15 (3 bytes plus 12 letters) is passed explicitly, so the array does not depend on
    // a terminating zero.
    const QByteArray content("\xfb\xff\xbf-regulations", 15); // Base64 holds "+" and "/"
    f.write(content);
    // Closing flushes the buffered bytes; until then the upload could read an empty file.
    f.close();
    EventLog log(&race);
    QVERIFY(race.uploadReglament(path));
    const QStringList files = QDir(LapvanePaths::dbJournalsDir()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // Exactly one file with the final name may be present, so a leftover temporary file would fail
    // the count or this pattern.
    QVERIFY(QRegularExpression("^uploadfile_\\{[0-9a-f-]{36}\\}\\.dbwrite$").match(files.first()).hasMatch());
    QFile out(LapvanePaths::dbJournalsDir() + "/" + files.first());
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(out.readAll()).object();
    QCOMPARE(doc.value("fileName").toString(), QStringLiteral("rules.pdf"));
    QString encoded = doc.value("fileContent").toString();
    // "+" must be escaped as "%2B", since form decoding turns a bare plus into a space. The rest
    // of the Base64 text stays as it is, so undoing this one escape is enough to decode it.
    QVERIFY(encoded.contains("%2B"));
    QVERIFY(!encoded.contains('+'));
    // replace() changes the string in place, so this has to follow the two checks on the escaped
    // form.
    QCOMPARE(QByteArray::fromBase64(encoded.replace("%2B", "+").toLatin1()), content);
    QCOMPARE(race.getDocumentFileName(), QStringLiteral("rules.pdf"));
    QCOMPARE(log.last("update_race").value("documentFileName").toString(), QStringLiteral("rules.pdf"));
}

void TestRaceStorage::uploadReglament_unwritableOutbox_changesNothing_data()
{
    QTest::addColumn<bool>("fullDisk");
    // The two rows fail at different points: in the first no file can be created, in the second
    // the folder is there but has no room for the content.
    QTest::newRow("no outbox folder") << false;
    QTest::newRow("outbox on a full disk") << true;
}

// A failed upload must leave the race as it was: no document name, no published record and no
// partial file. The storageFailed signal and the operator's event are counted separately, because
// they follow different rules.
void TestRaceStorage::uploadReglament_unwritableOutbox_changesNothing()
{
    QFETCH(bool, fullDisk);
    VexoRace race;
    newStoredRace(race);
    QTemporaryDir dir;
    QFile f(dir.filePath("rules.pdf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    if (fullDisk) {
        LAPVANE_NEEDS_SMALL_DISK();
        // The small disk is mounted over the outbox folder itself and then filled, so the main
        // database, which lies outside it, stays writable.
        QVERIFY(SmallDisk::mountSmall(LapvanePaths::dbJournalsDir(), 128));
        QVERIFY(SmallDisk::fill(nullptr, LapvanePaths::dbJournalsDir()));
    } else {
        QDir(LapvanePaths::dbJournalsDir()).removeRecursively(); // the link creates its folder
    }
    EventLog log(&race);
    QSignalSpy failed(&race, &VexoRace::storageFailed);
    // Tried twice: the operator hears of the outbox once.
    for (int attempt = 0; attempt < 2; ++attempt)
        QVERIFY(!race.uploadReglament(dir.filePath("rules.pdf")));
    // Released before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the disk mounted for the tests that follow.
    SmallDisk::release();
    // The signal is emitted for each attempt, two in all, whereas file_write_failed is sent once
    // for the same folder.
    QCOMPARE(failed.size(), 2);
    QCOMPARE(log.events, QStringList{"file_write_failed"});
    QCOMPARE(log.payloads.first().value("file").toString(), QFileInfo(LapvanePaths::dbJournalsDir()).absoluteFilePath());
    QCOMPARE(race.getDocumentFileName(), QString());
    // Hidden files are listed too, so that a temporary file starting with a dot would be noticed.
    if (fullDisk)
        QCOMPARE(QDir(LapvanePaths::dbJournalsDir()).entryList({"uploadfile_*"}, QDir::Files | QDir::Hidden), QStringList());
    // A source that cannot be read is refused as well, this time with nothing wrong with the
    // outbox.
    QVERIFY(!race.uploadReglament(dir.filePath("missing.pdf")));
    // Written again once there is room: the next failure is news.
    QDir().mkpath(LapvanePaths::dbJournalsDir());
    QVERIFY(race.uploadReglament(dir.filePath("rules.pdf")));
}

// A run without an id takes the next free one, and a given id is kept but can only raise the
// counter. A short name is built from the first letter of each word unless the run brings its own.
void TestRaceStorage::addRun_idsAndShortNames()
{
    VexoRace race;
    race.resetRace();
    struct Case { QJsonObject run; int id; QString shortName; };
    // The cases run in order on one race. No id gives 0, the given 5 moves the counter to 6, the
    // next free ids are 6 and 7, and the given 2 changes nothing in between. A null id reads as 0
    // instead of counting as missing, so it repeats the first id. An empty shortRunName that was
    // passed in is kept, not derived.
    const QList<Case> cases{
        {QJsonObject{{"runName", "  Вечерний  заезд юниоров "}}, 0, "Взю"},
        {QJsonObject{{"raceRunId", 5}, {"runName", "Финал"}}, 5, "Ф"},
        {QJsonObject{}, 6, ""},
        {QJsonObject{{"raceRunId", 2}}, 2, ""},
        {QJsonObject{{"runName", "heat two"}, {"shortRunName", ""}}, 7, ""},
        {QJsonObject{{"raceRunId", QJsonValue::Null}}, 0, ""},
    };
    for (const Case &c : cases) {
        QCOMPARE(race.addRun(c.run, false), c.id);
        // Read by position, because the null case produces a second run with id 0 and a lookup by
        // id would be ambiguous.
        const QJsonObject stored = race.getRunAt(race.getRunsCount() - 1);
        // The default of -9 keeps a missing id from passing as 0.
        QCOMPARE(stored.value("raceRunId").toInt(-9), c.id);
        QCOMPARE(stored.value("shortRunName").toString(), c.shortName);
        QVERIFY(stored.value("runGuid").isString());
    }
    // Neither the given 2 nor the null moved the counter back: after 7 comes 8.
    QCOMPARE(race.addRun(QJsonObject{}, false), 8);
}

// The same rule that loading applies to stored runs holds for new ones: a seat with a kart carries
// no transponder of its own.
void TestRaceStorage::addRun_dropsTransponderOfKartSeats()
{
    VexoRace race;
    race.resetRace();
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 4}, {"transponderId", 77}},
                                                  QJsonObject{{"carId", -1}, {"transponderId", 77}}}}},
                false);
    const QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QVERIFY(!preset.at(0).toObject().contains("transponderId"));
    QCOMPARE(preset.at(1).toObject().value("transponderId").toInt(), 77);
    // A preset that is not an array is stored as an empty one, so code that walks the seats can
    // rely on the type.
    race.addRun(QJsonObject{{"preset", "bad"}}, false);
    QCOMPARE(race.getRunAt(1).value("preset"), QJsonValue(QJsonArray()));
}

// updateRun merges the given keys into the run and saves just when a value really changes.
// Unnecessary saves would send the internal event to the listeners for nothing.
void TestRaceStorage::updateRun_savesOnlyOnChange()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"runName", "A"}, {"finishParam", 10}}, false);
    EventLog log(&race);
    race.updateRun(0, QJsonObject{{"runName", "A"}, {"finishParam", 10}}, true);
    QVERIFY(log.events.isEmpty());
    // finishParam changes and sortType is new, so one save follows. runName is not mentioned and
    // has to survive the merge.
    race.updateRun(0, QJsonObject{{"finishParam", 12}, {"sortType", 1}}, true);
    QCOMPARE(log.events, QStringList{"update_race_internal"});
    QCOMPARE(race.getRunAt(0).value("finishParam").toInt(), 12);
    QCOMPARE(race.getRunAt(0).value("runName").toString(), QStringLiteral("A"));
    // There is no run 9, so nothing is changed, added or saved.
    race.updateRun(9, QJsonObject{{"finishParam", 1}}, true);
    QCOMPARE(log.events.size(), 1);
}

// Removing a run must also take its entries from racers and teams and recompute their totals, all
// within one save.
void TestRaceStorage::removeRun_dropsEntriesOfRacersAndTeams()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"runType", "race"}}, false);          // 0
    race.addRun(QJsonObject{{"runType", "race"}}, false);          // 1
    race.addRacer(-1, -1, false);
    // Racer 0 gets points in run 1 only, the team in both runs: 8 + 3 = 11. After run 1 is gone
    // the team keeps 3 and the racer has 0.
    const int team = race.addTeam(-1);
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"fromArchive", true},
                                      {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"points", 10}},
                                                             QJsonObject{{"competitorId", team}, {"points", 8}}}}});
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"fromArchive", true},
                                      {"results", QJsonArray{QJsonObject{{"competitorId", team}, {"points", 3}}}}});
    QCOMPARE(race.getTeam(team).value("points").toDouble(), 11.0);
    EventLog log(&race);
    race.removeRun(1);
    QCOMPARE(race.getRunsCount(), 1);
    QCOMPARE(race.getTeam(team).value("runsList").toArray().size(), 1);
    QCOMPARE(race.getTeam(team).value("points").toDouble(), 3.0);
    QCOMPARE(race.getRacer(0).value("runsList").toArray().size(), 0);
    QCOMPARE(race.getRacer(0).value("points").toDouble(), 0.0);
    QCOMPARE(log.count("update_race_internal"), 1);
    // The stored record is checked too, since the entries must be dropped before the save, not
    // after it.
    QCOMPARE(storedRecord(race.mRaceId).value("teams").toArray().at(0).toObject().value("runsList").toArray().size(), 1);
    race.removeRun(42); // stored all the same
    QCOMPARE(log.count("update_race_internal"), 2);
}

// getRun builds the display names of the seats from the current team and racer names, so the name
// kept in the preset is not shown for an occupied team seat.
void TestRaceStorage::getRun_teamSeatNames()
{
    VexoRace race;
    race.resetRace();
    race.addRacer(7, -1, false);
    race.setRacerName(7, "Петров", false);
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "Ракета"}});
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", team}, {"pilotId", 7}, {"name", "x"}},
                                                  QJsonObject{{"carId", 2}, {"competitorId", -1}, {"name", "free"}}}}},
                false);
    // With the second argument true a team seat reads "team - pilot". An occupied seat gets
    // sourceSet, while a free seat lacks the key and shows its own name. Positions count from 1.
    QJsonArray cars = race.getRun(0, true).value("cars").toArray();
    QCOMPARE(cars.at(0).toObject().value("name").toString(), QStringLiteral("Ракета - Петров"));
    QCOMPARE(cars.at(0).toObject().value("pos").toInt(), 1);
    QCOMPARE(cars.at(0).toObject().value("sourceSet").toBool(), true);
    QCOMPARE(cars.at(1).toObject().value("teamId").toInt(), -1);
    QVERIFY(!cars.at(1).toObject().contains("sourceSet"));
    QCOMPARE(cars.at(1).toObject().value("name").toString(), QStringLiteral("free"));
    // With false the pilot is left out and the team name stands alone.
    cars = race.getRun(0, false).value("cars").toArray();
    QCOMPARE(cars.at(0).toObject().value("name").toString(), QStringLiteral("Ракета"));
    QCOMPARE(race.getRun(0, false).value("content").toString(), QStringLiteral("cars"));
    // The stored preset still says "x", so the names were put into a copy and not into the race
    // itself.
    QCOMPARE(race.getRunAt(0).value("preset").toArray().at(0).toObject().value("name").toString(), QStringLiteral("x"));
    // An index past the end gives an empty object, not a run with empty fields.
    QVERIFY(race.getRun(3, true).isEmpty());
}

namespace {

// Two teams, four racers each in a team, a run of three karts with three racers distributed
// onto them (the seats hold racers, not teams), as the racers list hands them over.
void teamsWithRacersSeated(VexoRace &race, QList<int> &racers, QList<int> &teams)
{
    const QStringList names{"Орлов Иван", "Белова Мария", "Соколов Павел", "Зайцева Ольга"};
    for (const QString &team : {QStringLiteral("Ракета"), QStringLiteral("Комета")}) {
        teams << race.addTeam(-1);
        race.setTeamData(teams.last(), QJsonObject{{"teamName", team}});
    }
    // Racers go to the teams in turn by i % 2: the first and third join the first team, the second
    // and fourth join the other.
    for (int i = 0; i < names.size(); ++i) {
        racers << race.addRacer(-1, -1, false);
        race.setRacerName(racers.last(), names.at(i), false);
        race.setRacerTeamId(racers.last(), teams.at(i % 2));
    }
    QJsonArray seats;
    // Kart numbers run against the seat order, so a mix-up of seat position and carId changes the
    // outcome.
    for (int kart : {3, 2, 1})
        seats.append(QJsonObject{{"carId", kart}, {"num", QString::number(kart)}, {"model", "Sodi"}, {"competitorId", -1},
                                 {"pilotId", -1}, {"clientId", -1}, {"name", ""}});
    race.addRun(QJsonObject{{"runName", "Гонка"}, {"runType", "race"}, {"preset", seats}}, false);
    // Only three racers are dropped for three seats. The fourth has a team but no seat and must
    // add nothing to any result.
    QJsonArray drop;
    for (int i = 0; i < 3; ++i)
        drop.append(race.getRacer(racers.at(i)));
    race.seatRacers(QJsonObject{{"content", "racers"}, {"racers", drop}}, 0, 0);
}

} // namespace

// A seat holding a racer shows that racer's name, even if the racer belongs to a team and the race
// ranks teams.
void TestRaceStorage::getRun_racersSeatedOneByOneInARaceWithTeamsKeepTheirNames()
{
    VexoRace race;
    newStoredRace(race);
    QList<int> racers, teams;
    teamsWithRacersSeated(race, racers, teams);
    // The flag affects team seats, so both values must give the same names here.
    for (bool teamAndPilot : {true, false}) {
        const QJsonArray cars = race.getRun(0, teamAndPilot).value("cars").toArray();
        QCOMPARE(cars.size(), 3);
        const QStringList expected{"Орлов Иван", "Белова Мария", "Соколов Павел"};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject seat = cars.at(i).toObject();
            QCOMPARE(seat.value("name").toString(), expected.at(i));
            QCOMPARE(seat.value("competitorId").toInt(), racers.at(i));
            // The default 0 differs from -1, so the key has to be present: a racer's seat says
            // explicitly that no team holds it.
            QCOMPARE(seat.value("teamId").toInt(0), -1);
            QCOMPARE(seat.value("sourceSet").toBool(), true);
        }
    }
    // A team seat in the same race still shows the team and its pilot.
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 4}, {"competitorId", teams.at(1)},
                                                               {"pilotId", racers.at(3)}, {"name", "x"}}}}},
                false);
    QCOMPARE(race.getRun(1, true).value("cars").toArray().at(0).toObject().value("name").toString(),
             QStringLiteral("Комета - Зайцева Ольга"));
}

// Points and best laps of racers seated one by one reach their team's row (the only row they
// have), also after the race is stored and loaded; a team counts as classified then.
void TestRaceStorage::resultsTable_teamTakesTheRunsOfItsRacersSeatedOneByOne()
{
    VexoRace race;
    newStoredRace(race);
    QList<int> racers, teams;
    teamsWithRacersSeated(race, racers, teams);
    // Builds a result row as the timing reports it. One position serves both ranking fields, and
    // the total time differs by position so that rows cannot tie.
    auto result = [](int id, int pos, int bestLap, double points) {
        return QJsonObject{{"competitorId", id}, {"racePos", pos}, {"qualPos", pos}, {"bestLapTime", bestLap},
                           {"totalTime", 600000 + pos}, {"points", points}, {"state", 1}};
    };
    // The run closed and its points given: the timing reports the stored run again.
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"fromArchive", true},
                                      {"results", QJsonArray{result(racers.at(2), 1, 13950, 25), result(-10001, 2, 13400, 0),
                                                             result(racers.at(1), 3, 14120, 20),
                                                             result(racers.at(0), 4, 14010, 16)}}});
    QVERIFY(race.saveRace(false, false));
    // Reduces the team rows to "name points best lap" and keeps their order, so one list
    // comparison covers both values and ranking.
    auto teamRows = [&teams](const QJsonArray &rows) {
        QStringList out;
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            if (teams.contains(r.value("competitorId").toInt()))
                out << QStringLiteral("%1 %2 %3").arg(r.value("name").toString()).arg(r.value("points").toDouble())
                           .arg(r.value("bestLapTime").toInt());
        }
        return out;
    };
    // The first team sums racers 0 and 2: 16 + 25 = 41 points, with 13950 as the better of 14010
    // and 13950. The second has racer 1 alone: 20 points and 14120. The report's row for id -10001
    // matches no racer, so its faster lap of 13400 must not appear.
    const QStringList expected{"Ракета 41 13950", "Комета 20 14120"};
    QCOMPARE(teamRows(race.buildResultsTable()), expected);
    QCOMPARE(race.buildResultsTable().size(), 2);
    QCOMPARE(race.getClassifiedCount(true), 2);
    QCOMPARE(race.getClassifiedCount(false), 2);
    // Counting the points for the team leaves the racer's own total in place.
    QCOMPARE(race.getRacer(racers.at(2)).value("points").toDouble(), 25.0);

    VexoRace reloaded;
    // Only the stored record is available to this object, so equal rows prove that the team totals
    // do not depend on state left in memory.
    QVERIFY(reloaded.loadRace(race.mRaceId));
    QCOMPARE(teamRows(reloaded.buildResultsTable()), expected);
    QCOMPARE(reloaded.getClassifiedCount(true), 2);
}

// Looks up seats with ids and positions outside the valid range, which must give empty results
// rather than touch a neighbouring run or seat.
void TestRaceStorage::freeSeatsAndPresetItem_bounds()
{
    VexoRace race;
    race.resetRace();
    race.addRun(QJsonObject{{"raceRunId", -1}, {"preset", QJsonArray{QJsonObject{{"carId", 1}}}}}, false);
    race.addRun(QJsonObject{{"raceRunId", 3},
                            {"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", -1}},
                                                  QJsonObject{{"carId", 2}, {"competitorId", 4}},
                                                  QJsonObject{{"carId", -1}, {"competitorId", -1}}}}},
                false);
    // An id of -1 yields no seats, even though a run was added under that very id.
    QCOMPARE(race.getFreeSeats(-1).size(), 0);
    // Seats 0 and 2 hold competitorId -1 and are free, including the one without a kart. Seat 1 is
    // taken by competitor 4.
    QCOMPARE(race.getFreeSeats(3).size(), 2);
    // Valid positions are 0 to 2, so -1 and 3 lie just outside on either side.
    QVERIFY(race.getPresetItem(3, -1).isEmpty());
    QVERIFY(race.getPresetItem(3, 3).isEmpty());
    QCOMPARE(race.getPresetItem(3, 1).value("competitorId").toInt(), 4);
}

// Setting a run's id and GUID publishes the race as well as saving it, unlike an edit through
// updateRun, which stays internal.
void TestRaceStorage::updateRunId_savesOnlyWhenChanged()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    EventLog log(&race);
    race.updateRunId(0, 881, "{run}");
    QCOMPARE(log.events, (QStringList{"update_race_internal", "update_race"}));
    QCOMPARE(race.getRunId(0), qint64(881));
    // The same values again cause neither a save nor a publication, and the call for the missing
    // run 5 below is ignored in the same way.
    race.updateRunId(0, 881, "{run}");
    QCOMPARE(log.events.size(), 2);
    race.updateRunId(5, 1, "{x}");
    QCOMPARE(log.events.size(), 2);
}

void TestRaceStorage::moveRun_beyondEndMovesToLast()
{
    VexoRace race;
    newStoredRace(race);
    for (int i = 0; i < 3; ++i)
        race.addRun(QJsonObject{}, false);
    // A target past the end is limited to the last place: the order 0, 1, 2 becomes 1, 2, 0. The
    // stored record starts with run 1 afterwards.
    race.moveRun(0, 99, true);
    QCOMPARE(race.getRunAt(2).value("raceRunId").toInt(), 0);
    QCOMPARE(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("raceRunId").toInt(), 1);
    // A negative target is limited to the first place, which brings run 0 back to the front.
    race.moveRun(2, -3, false);
    QCOMPARE(race.getRunAt(0).value("raceRunId").toInt(), 0);
}

void TestRaceStorage::getRunsOfType_unknownTypeGivesRunsWithoutType()
{
    VexoRace race;
    race.resetRace();
    race.addRun(QJsonObject{{"runType", "qualify"}}, false);
    race.addRun(QJsonObject{}, false);
    race.addRun(QJsonObject{{"runType", "race"}}, false);
    // Type 1 selects the qualifying run. Number 5 stands for no run type and therefore matches the
    // run that has none, which is run 1.
    QCOMPARE(race.getRunsOfType(1).size(), 1);
    QCOMPARE(race.getRunsOfType(5).size(), 1);
    QCOMPARE(race.getRunsOfType(5).at(0).toObject().value("raceRunId").toInt(), 1);
}

// Follows one racer through a live report, the closing of the run and an archived second run. A
// live report only updates the run's entry; the qualifying totals are folded when the run is
// closed or comes from the archive.
void TestRaceStorage::runResults_qualifyingFold()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"raceRunId", 1}, {"runType", "qualify"}}, false);
    race.addRun(QJsonObject{{"raceRunId", 2}, {"runType", "qualify"}}, false);
    race.addRacer(-1, -1, false);
    const QJsonArray row{QJsonObject{{"competitorId", 0}, {"bestLapTime", 62000}, {"bestLapTimestamp", 5000},
                                     {"totalTime", 300000}, {"qualPos", 1}, {"racePos", 1}}};
    EventLog log(&race);
    // Neither closerun nor fromArchive is set, so the entry is marked pending, no qualResult
    // appears and nothing is saved.
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"raceId", 1}, {"results", row}});
    QJsonObject racer = race.getRacer(0);
    QCOMPARE(racer.value("runsList").toArray().size(), 1);
    QCOMPARE(racer.value("runsList").toArray().at(0).toObject().value("isPending").toBool(), true);
    QVERIFY(!racer.contains("qualResult"));
    QVERIFY(log.events.isEmpty()); // live reports are not saved
    // The reported rows are handed back as they came in.
    QCOMPARE(race.getRunResults(1), row);

    // On closing, the rows sit one level deeper, in an object with its own "results". The row
    // lacks a best lap, so 62000 from the live report must be kept while totalTime is replaced by
    // 301000.
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"closerun", true},
                                      {"results", QJsonObject{{"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"totalTime", 301000}}}}}}});
    racer = race.getRacer(0);
    QCOMPARE(racer.value("runsList").toArray().at(0).toObject().value("isPending").toBool(), false);
    QCOMPARE(racer.value("runsList").toArray().at(0).toObject().value("totalTime").toInt(), 301000);
    QCOMPARE(racer.value("qualResult").toInt(), 62000);
    QCOMPARE(racer.value("qualResultTimestamp").toInt(), 5000);
    QCOMPARE(log.events, QStringList{"update_race_internal"});

    // The second run is slower, so the best stays 62000 while the sum becomes 62000 + 63000 =
    // 125000. The sum's timestamp is 5000, that of the best lap, not 6000 from the later run.
    race.updateRunResults(QJsonObject{{"raceRunId", 2}, {"fromArchive", true},
                                      {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"bestLapTime", 63000}, {"bestLapTimestamp", 6000}}}}});
    racer = race.getRacer(0);
    QVERIFY(!racer.value("runsList").toArray().at(1).toObject().contains("isPending"));
    QCOMPARE(racer.value("qualResultSum").toInt(), 125000);
    QCOMPARE(racer.value("qualResultSumTimestamp").toInt(), 5000);
    QCOMPARE(racer.value("qualResult").toInt(), 62000);
    QCOMPARE(racer.value("bestLapTime").toInt(), 62000);
}

// Repeated reports for a run must update its entry and not append another one, or the sums would
// count that run twice.
void TestRaceStorage::runResults_liveReportsKeepOneEntryPerRun()
{
    VexoRace race;
    race.resetRace();
    race.addRun(QJsonObject{{"runType", "qualify"}}, false);
    race.addRun(QJsonObject{{"runType", "qualify"}}, false);
    race.addRacer(-1, -1, false);
    // Run 0 is given a best lap of 0 and run 1 one of 61000. Zero means no lap was set, so it must
    // not win as the smallest time.
    for (int lap : {0, 61000}) {
        race.updateRunResults(QJsonObject{{"raceRunId", lap ? 1 : 0}, {"fromArchive", true},
                                          {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"bestLapTime", lap}}}}});
    }
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"bestLapTime", 61000}}}}});
    // Competitor 99 is not in the race, and the report after this one has no rows. Neither may
    // create an entry or disturb the existing ones.
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"results", QJsonArray{QJsonObject{{"competitorId", 99}}}}});
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", QJsonArray()}});
    const QJsonObject racer = race.getRacer(0);
    QCOMPARE(racer.value("runsList").toArray().size(), 2);
    QCOMPARE(racer.value("qualResult").toInt(), 61000);
    // The sum equals the single real lap: run 0 adds nothing and run 1 counts once despite being
    // reported again.
    QCOMPARE(racer.value("qualResultSum").toInt(), 61000);
    QCOMPARE(race.getRunResults(0), QJsonArray());
}

// Mixes teams, a racer in a team and racers on their own. A racer who belongs to a team has no
// row, so A is missing while B and C stand beside T1 and T2.
void TestRaceStorage::classifiedCountAndResultsTable()
{
    VexoRace race;
    race.resetRace();
    race.addRun(QJsonObject{{"runType", "race"}}, false);
    const int t1 = race.addTeam(-1);
    const int t2 = race.addTeam(-1);
    race.setTeamData(t1, QJsonObject{{"teamName", "T1"}});
    race.setTeamData(t2, QJsonObject{{"teamName", "T2"}});
    const int a = race.addRacer(-1, -1, false);
    const int b = race.addRacer(-1, -1, false);
    const int c = race.addRacer(-1, -1, false);
    race.setRacerName(a, "A", false);
    race.setRacerName(b, "B", false);
    race.setRacerName(c, "C", false);
    race.setRacerTeamId(a, t1);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"fromArchive", true},
                                      {"results", QJsonArray{QJsonObject{{"competitorId", t1}, {"totalTime", 600000}},
                                                             QJsonObject{{"competitorId", t2}, {"totalTime", 600000}},
                                                             QJsonObject{{"competitorId", b}, {"totalTime", 590000},
                                                                         {"penalties", QJsonArray{QJsonObject{{"penaltyType", "pointsPenalty"}, {"penaltyValue", 1.5}},
                                                                                                  QJsonObject{{"penaltyType", "timePenalty"}, {"penaltyValue", 9}}}}}}}});
    race.setDisqualified(QJsonArray{t2}, true);
    // With false the count takes in the four rows. With true it drops T2, which is disqualified,
    // and C, which has no result, leaving 2.
    QCOMPARE(race.getClassifiedCount(false), 4);
    QCOMPARE(race.getClassifiedCount(true), 2);
    const QJsonArray rows = race.buildResultsTable();
    QStringList names;
    for (const QJsonValue &v : rows)
        names << v.toObject().value("name").toString();
    QCOMPARE(names, (QStringList{"B", "C", "T1", "T2"}));
    // Only entries of type pointsPenalty are added up. The time penalty of 9 must not turn 1.5
    // into 10.5.
    QCOMPARE(rows.at(0).toObject().value("pointsPenalty").toDouble(), 1.5);
    QCOMPARE(rows.at(2).toObject().value("competitorId").toInt(), t1);
    QCOMPARE(rows.at(2).toObject().value("teamName").toString(), QStringLiteral("T1"));
    // A competitor without such penalties has no key at all, not a zero.
    QVERIFY(!rows.at(2).toObject().contains("pointsPenalty"));
    // A disqualified team keeps its row and carries a flag, so the table still shows it.
    QCOMPARE(rows.at(3).toObject().value("isDisqualed").toBool(), true);
}

// updateRaceResult takes two kinds of message: one for a competitor, found by id, and one of kind
// race_params for the sorting of the results table.
void TestRaceStorage::updateRaceResult_targetsAndSortParams()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(-1, -1, false);
    EventLog log(&race);
    race.updateRaceResult(QJsonObject{{"competitorId", 0}, {"posPenalty", 2}, {"penaltyOrder", 1}});
    QCOMPARE(race.getRacer(0).value("posPenalty").toInt(), 2);
    QCOMPARE(log.events, (QStringList{"update_race_internal", "update_race"}));
    race.updateRaceResult(QJsonObject{{"kind", "race_params"}, {"resultsSortDataId", "POS"}, {"resultsSortOrder", 1}});
    // This message brings the order alone, so the sort key "POS" set just before has to stay.
    race.updateRaceResult(QJsonObject{{"kind", "race_params"}, {"resultsSortOrder", 0}});
    QCOMPARE(race.getResultsSortDataId(), QStringLiteral("POS"));
    QCOMPARE(storedRecord(race.mRaceId).value("resultsSortDataId").toString(), QStringLiteral("POS"));
    // In a race with teams the edit finds teams only.
    race.addTeam(-1);
    // Adding the team may itself send events, so the log is emptied before the edit that must stay
    // silent.
    log.clear();
    race.updateRaceResult(QJsonObject{{"competitorId", 0}, {"posPenalty", 5}});
    QVERIFY(log.events.isEmpty());
    QCOMPARE(race.getRacer(0).value("posPenalty").toInt(), 2);
}

// The results view's model wired to the race object as the race tab wires it: a header click
// and a place penalty end up in the race's stored record, and a reloaded race gives them back.
void TestRaceStorage::resultsModel_sortKeyAndPenaltyStoredAndReadBack()
{
    VexoRace race;
    newStoredRace(race);
    const QStringList names{"A", "B", "C"};
    QList<int> ids;
    for (int i = 0; i < names.size(); ++i) {
        ids << race.addRacer(-1, -1, false);
        race.setRacerName(ids.last(), names.at(i), false);
        // Points of 10, 20 and 30 give the three racers a clear order, so the row positions
        // checked later are certain.
        race.updateRaceResult(QJsonObject{{"competitorId", ids.last()}, {"points", 10 * (i + 1)}});
    }
    const qint64 raceId = race.mRaceId;
    const QString sortQuery = QStringLiteral("SELECT json_extract(CAST(race_data AS TEXT),'$.resultsSortDataId'), "
                                             "json_extract(CAST(race_data AS TEXT),'$.resultsSortOrder') "
                                             "FROM races WHERE id=%1;").arg(raceId);

    RaceResultsModel model;
    // The tester checks the model's consistency on each change and reports a violation as a
    // failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Both objects live in the same thread, so the slot runs inside the emitting call. The
    // database can therefore be queried right after sort() without an event loop.
    connect(&model, &RaceResultsModel::raceResultUpdated, &race, &VexoRace::updateRaceResult);
    model.setRacersList(race.buildResultsTable());
    QCOMPARE(model.rowCount(), 3);

    // A click on the POINTS header, descending.
    QCOMPARE(model.index(0, 7).data(RaceResultsModel::ColumnKeyRole).toString(), QStringLiteral("POINTS"));
    // Column 7 was just confirmed to be POINTS. The order is stored as Qt's enum value, where
    // descending is 1, hence "POINTS|1".
    model.sort(7, Qt::DescendingOrder);
    QCOMPARE(sqlite(sortQuery), QStringLiteral("POINTS|1"));
    // Points "ascending" is the table's natural order, most points first; this is the reverse.
    QCOMPARE(model.item(0).name, QStringLiteral("A"));

    // Sorts that name no column store nothing.
    const QString before = sqlite(QStringLiteral("SELECT CAST(race_data AS TEXT) FROM races WHERE id=%1;").arg(raceId));
    model.sort(-1, Qt::AscendingOrder);
    model.sortByColumnKey(QStringLiteral("NO_SUCH_KEY"), 0);
    QCOMPARE(sqlite(QStringLiteral("SELECT CAST(race_data AS TEXT) FROM races WHERE id=%1;").arg(raceId)), before);

    // A place penalty on B (shown second) goes to B's entry.
    QCOMPARE(model.item(1).name, QStringLiteral("B"));
    // The first argument is the row as shown, not a racer id, so the model has to map it through
    // the current sorting before it reports the penalty.
    model.setPosPenalty(1, 1);
    // The query lists each racer that has a posPenalty, so the single expected line also proves
    // that A and C got none.
    QCOMPARE(sqlite(QStringLiteral("SELECT json_extract(r.value,'$.name'), json_extract(r.value,'$.posPenalty'), "
                                   "json_extract(r.value,'$.penaltyOrder') FROM races, "
                                   "json_each(json_extract(CAST(race_data AS TEXT),'$.racers')) r "
                                   "WHERE races.id=%1 AND json_extract(r.value,'$.posPenalty') IS NOT NULL;")
                        .arg(raceId)),
             QStringLiteral("B|1|1"));

    // Then back to places ascending: the last key wins.
    model.sortByColumnKey(QStringLiteral("POS"), 0);
    QCOMPARE(sqlite(sortQuery), QStringLiteral("POS|0"));
    model.sort(7, Qt::DescendingOrder);
    QCOMPARE(sqlite(sortQuery), QStringLiteral("POINTS|1"));

    // A second race object loads what was stored.
    VexoRace reloaded;
    QVERIFY(reloaded.loadRace(raceId));
    QCOMPARE(reloaded.getResultsSortDataId(), QStringLiteral("POINTS"));
    QCOMPARE(reloaded.getResultsSortOrder(), 1);
    RaceResultsModel again;
    // The rows go in first and the stored key is applied afterwards, the order in which a reopened
    // race is shown.
    again.setRacersList(reloaded.buildResultsTable());
    again.sortByColumnKey(reloaded.getResultsSortDataId(), reloaded.getResultsSortOrder());
    // The row is searched by name, because B's place depends on the sorting and on its penalty.
    // The -1 makes a missing racer fail before item() is called with a bad row.
    int rowOfB = -1;
    for (int r = 0; r < again.rowCount(); ++r) {
        if (again.item(r).name == QLatin1String("B"))
            rowOfB = r;
    }
    QVERIFY(rowOfB >= 0);
    QCOMPARE(again.item(rowOfB).posPenalty, 1);
    QCOMPARE(again.item(rowOfB).penaltyOrder, 1);
}

// The default name is translated when resetRace() sets it and then stays plain text, so a later
// change of language does not alter a race's name.
void TestRaceStorage::newRaceName_isTranslated()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(RACE_BIN_DIR "/translations/lapvane_en.qm")));
    // Has to be installed before resetRace(), which is the moment the name is looked up.
    QCoreApplication::installTranslator(&translator);
    VexoRace race;
    race.resetRace();
    // Removed before the check, which shows that the name was stored and not translated on
    // reading. Other tests expect the untranslated name.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(race.getRaceName(), QStringLiteral("New race"));
}

// The test class is declared in this source file and uses Q_OBJECT, so the moc output is included
// at the end, after the class is complete.
LAPVANE_SMALL_DISK_MAIN(TestRaceStorage, 65536)
#include "tst_racestorage.moc"
