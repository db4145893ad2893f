// The timing plug-in's commands in-process: the plug-in object on its own thread, driven by
// bus events; journals and copies checked on disk, the main database made with sqlite3.
#include "pluginharness.h"
#include "testrequester.h"
#include "databasewriter.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "requesterregistry.h"
#include "runstoragewriter.h"
#include "storagetestutil.h"
#include "testsupport.h"
#include "vexorun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using Event = PluginHarness::Event;

namespace {

// Goes through LapvaneClock, so a test that has fixed or shifted the clock gets the moment the
// plug-in sees and not the system's.
qint64 now()
{
    return LapvaneClock::currentMSecsSinceEpoch();
}

QString journalsDir()
{
    return LapvanePaths::journalsDir();
}

// The folder of the current system year, where the recovery tests look for journal copies. It
// follows the system date even when LapvaneClock is fixed.
QString yearDir()
{
    return LapvanePaths::logsYearDir(QDate::currentDate());
}

// Makes the missing folders and replaces a file already there. A failed open records a test
// failure and leaves only this helper; the calling test goes on to its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that is missing or can't be opened reads as empty, so callers that poll can start before
// the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every line the plug-in's live journals hold, once its writers have every line queued so far
// on disk.
QStringList journalLines(PluginHarness &h)
{
    // Commands still queued have not produced their lines yet, so they must be handled before the
    // writers are asked whether they are done.
    h.settle();
    // journalsWritten() is asked on the plug-in's thread, between two of its events. The wait sits
    // outside that call, so the thread stays free to work between the polls.
    const bool written = TestSupport::waitFor([&] {
        bool done = false;
        h.inPluginThread([&] { done = h.plugin()->journalsWritten(); });
        return done;
    }, 20000);
    // A timeout only warns; the lines are then read as they stand, and the caller's own check
    // decides.
    if (!written)
        qWarning("journal writers still behind after 20 s");
    QStringList out;
    // Several live journals may exist at once, one for each run open, and their lines are joined
    // in the order of the file list. Counts made from the result therefore cover all of them.
    const QStringList files = QDir(journalsDir()).entryList(QStringList{"active.*.run"}, QDir::Files);
    for (const QString &f : files)
        out += QString::fromUtf8(readFile(journalsDir() + "/" + f)).split("\r\n", Qt::SkipEmptyParts);
    return out;
}

// The bytes of the plug-in's one live journal as they stand; empty unless there is exactly one.
QByteArray activeJournal()
{
    // This takes a snapshot without waiting for the writers, so callers poll it until the line
    // they need has arrived. Two live journals give an empty result rather than a mixture.
    const QStringList files = QDir(journalsDir()).entryList(QStringList{"active.*.run"}, QDir::Files);
    return files.size() == 1 ? readFile(journalsDir() + "/" + files.first()) : QByteArray();
}

QString sqlite(const QString &file, const QString &sql)
{
    return TestSupport::sqliteQuery(file, sql);
}

// Returns the id from the newest refresh_run_info, or -1 when none was sent. The event list is not
// cleared first, so info events of an earlier run may stand before the one used.
int startRun(PluginHarness &h, const QJsonObject &request = QJsonObject())
{
    h.send(QStringLiteral("start_run"), request);
    h.settle();
    const QList<Event> infos = h.named(QStringLiteral("refresh_run_info"));
    return infos.isEmpty() ? -1 : infos.last().payload.value("runId").toInt();
}

// The run "run_recovery_done" gives for the journal written as name in a data folder of its
// own, against live: the keys that differ ("" when none).
QString recoveredDifferences(const QByteArray &journal, const QString &name, const QJsonObject &live,
                             std::initializer_list<const char *> keys)
{
    // The live run's data goes first, so nothing but the written journal can bring the run back.
    // Callers destroy their own harness before this, as its plug-in would still be writing in the
    // folder.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    writeFile(journalsDir() + "/" + name, journal);
    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    const auto done = h.named("run_recovery_done");
    // Any count but one is returned as a difference, so a recovery that did not happen can't pass
    // for equality.
    if (done.size() != 1)
        return QStringLiteral("%1 run_recovery_done events").arg(done.size());
    const QJsonObject restored = done.first().payload;
    auto json = [](const QJsonValue &v) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact));
    };
    QStringList out;
    for (const char *key : keys) {
        // A key that neither side has compares as equal, so the caller must name keys the live
        // payload really holds.
        if (restored.value(key) != live.value(key))
            out << QStringLiteral("%1: restored %2, live %3").arg(key, json(restored.value(key)), json(live.value(key)));
    }
    return out.join(QStringLiteral("; "));
}

QJsonObject activeInfo(PluginHarness &h, int raceId = -1)
{
    // Clears the recorded events, so anything a test still needs from them must be read before. An
    // empty object means that the plug-in sent no answer, as it does for a race id the current run
    // does not belong to.
    h.clear();
    h.send(QStringLiteral("get_active_run_info"), {{"raceId", raceId}});
    h.settle();
    const QList<Event> infos = h.named(QStringLiteral("active_run_info"));
    return infos.isEmpty() ? QJsonObject() : infos.last().payload;
}

QList<QJsonArray> clearedLists(const PluginHarness &h)
{
    QList<QJsonArray> out;
    // One entry for each event, in the order sent and with empty lists kept, so tests can check
    // the number of events as well as the ids.
    for (const Event &e : h.named(QStringLiteral("runs_cleared")))
        out.append(e.payload.value("rmList").toArray());
    return out;
}

} // namespace

class TestTimingCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    // Must stay first: only the first cars list of the process replays journals.
    void carsList_firstList_replaysNewestJournal();
    void recovery_dropsOldJournalOnlyAfterVerifiedCopy_data();
    void recovery_dropsOldJournalOnlyAfterVerifiedCopy();
    void recovery_journalWithoutRunParams_stillYieldsRun();
    void recovery_commentKeepsItsTime();
    void recovery_lineLongerThanReadBuffer_readWhole();
    void recovery_passingsInPieces_sameAsOneBatch_data();
    void recovery_passingsInPieces_sameAsOneBatch();
    void recovery_finishByHandTurnsFinishRuleOff_data();
    void recovery_finishByHandTurnsFinishRuleOff();
    void finishRun_byHand_journalsAutoFinishOff();
    void recovery_finishFromRemote_sameAsLive_data();
    void recovery_finishFromRemote_sameAsLive();
    void recovery_raceAdvice_sameAsLive_data();
    void recovery_raceAdvice_sameAsLive();
    void raceAdvice_finishDueUnderOldLimit_data();
    void raceAdvice_finishDueUnderOldLimit();

    void manualPit_journalsManualPassing_data();
    void manualPit_journalsManualPassing();
    void insertHit_redTwice_pausesThenRestarts();
    void insertHit_unknownFlag_isIgnored();
    void rejectHit_withoutLapId_isIgnored();
    void moveLap_reachesTheRunAndIsJournaled();
    void runSelection_missingRunOrKey_changesNothing();

    void raceWide_selection_data();
    void raceWide_selection();
    void cleanupRace_dropsOtherLiveRuns_keepsArchived();
    void raceModeOff_dropsArchivedKeepsCurrent();

    void remoteCmd_buttons_data();
    void remoteCmd_buttons();
    void remoteControlData_beforeTrackIdKnown_isIgnored();
    void remoteControlData_knownTrack_data();
    void remoteControlData_knownTrack();
    void makeStartSignals_onlyReleasesHeldRun();

    void loadRunFromArchive_unknownId_reportsCleared();
    void savesOfOneRun_takenTogether_storeEachRowOnce_data();
    void savesOfOneRun_takenTogether_storeEachRowOnce();
    void exit_whileRunSaveWaits_storesEachRowAndEditOnce_data();
    void exit_whileRunSaveWaits_storesEachRowAndEditOnce();
    void numbering_readFromDatabase();
    void numbering_shiftBeginsAtDayBeginTime_data();
    void numbering_shiftBeginsAtDayBeginTime();
    void numbering_startAfterShiftBegin_restartsAtOne_data();
    void numbering_startAfterShiftBegin_restartsAtOne();
    void getRunLog_answersOnlyLiveRegisteredRequesters();
    void getActiveRunInfo_otherRace_sendsNothing();
};

void TestTimingCommands::init()
{
    // The clock setting is shared by the whole process, so a time fixed by one test would
    // otherwise reach the next. Data and settings are wiped before each data row too, as init()
    // runs for every row.
    LapvaneClock::reset();
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
}

void TestTimingCommands::carsList_firstList_replaysNewestJournal()
{
    // Ten minutes back, so that all the passings of the journal lie in the past when it is
    // replayed.
    const qint64 t0 = now() - 600000;
    // The number in the file name decides which journal is newest: 1700000500000 with run 8 must
    // be replayed, and this one with run 7 only copied.
    writeFile(journalsDir() + "/active.1700000000000.run", "RUNPARAMS:{\"runId\":7,\"runName\":\"Old\"}\r\n");
    QByteArray newest = "RUNPARAMS:{\"runId\":8,\"runName\":\"Heat B\",\"runStartTs\":" + QByteArray::number(t0)
        + ",\"runNum\":4}\r\n";
    // Three passings 60 s apart make two complete laps, enough for a result that carries the car's
    // name.
    for (int lap = 0; lap < 3; ++lap)
        newest += "HIT:100," + QByteArray::number(t0 + 1000 + lap * 60000) + ",3000,0\r\n";
    // One line of no known form and one passing with an unreadable time: the replay must step over
    // both and still bring the run back.
    newest += "garbage line\r\nHIT:100,notanumber,3000,0\r\n";
    writeFile(journalsDir() + "/active.1700000500000.run", newest);
    // Two files that are not replayed: one name does not fit the pattern and the other has the
    // number 0. They are copied like the rest but must stay in the folder.
    writeFile(journalsDir() + "/other.run", "HIT:1,2,3,0\r\n");
    writeFile(journalsDir() + "/active.0.run", "RUNPARAMS:{\"runId\":9}\r\n");

    PluginHarness h;
    // Id 1 comes twice with the same transponder, so the later entry must win. The third entry has
    // no id and must not upset the list.
    const QJsonArray cars{QJsonObject{{"id", 1}, {"num", "5"}, {"name", "Sodi"}, {"transponderId", 100}},
                          QJsonObject{{"id", 1}, {"num", "6"}, {"name", "Sodi RT8"}, {"transponderId", 100}},
                          QJsonObject{{"num", "x"}, {"transponderId", 200}}};
    h.send(QStringLiteral("cars_list_changed"), {{"cars", cars}});
    h.settle();

    const QStringList names = h.names();
    // The run's state must be on the bus before the event that says recovery is over, because a
    // listener may act on the run as soon as it sees that event.
    QVERIFY(names.contains("run_recovery_done"));
    QVERIFY(names.indexOf("refresh_run_info") < names.indexOf("run_recovery_done"));
    QVERIFY(names.indexOf("refresh_run_results") < names.indexOf("run_recovery_done"));
    QVERIFY(names.indexOf("run_updated") < names.indexOf("run_recovery_done"));
    // The decoder server is asked for once the run is back; after it only the run clock's tick.
    const int server = names.indexOf("start_decoder_server");
    QVERIFY(server > names.indexOf("run_recovery_done"));
    // From this point only the repeated run info is allowed; anything else would mean that
    // recovery was still sending after it asked for the decoder.
    for (int i = server + 1; i < names.size(); ++i)
        QCOMPARE(names.at(i), QStringLiteral("refresh_run_info"));
    const QJsonObject done = h.named("run_recovery_done").first().payload;
    QCOMPARE(done.value("runId").toInt(), 8);
    QCOMPARE(done.value("runName").toString(), QStringLiteral("Heat B"));
    // Two complete laps of the car the later duplicate entry describes.
    const QJsonObject results = h.named("refresh_run_results").last().payload;
    QVERIFY2(QJsonDocument(results).toJson().contains("\"Sodi RT8\""), "later car entry replaces the earlier one");

    // Every journal copied; the older pattern journal gone, the others left.
    for (const QString &f : {"active.1700000000000.run", "active.1700000500000.run", "other.run", "active.0.run"})
        QVERIFY2(QFile::exists(yearDir() + "/" + f), qPrintable(f));
    // The replayed journal stays because its run goes on writing to it; only the older one of the
    // pattern is dropped, once its copy exists.
    QVERIFY(!QFile::exists(journalsDir() + "/active.1700000000000.run"));
    QVERIFY(QFile::exists(journalsDir() + "/other.run"));
    QVERIFY(QFile::exists(journalsDir() + "/active.0.run"));

    // The replayed run is the current run and goes on writing its own journal.
    h.send(QStringLiteral("set_run_name"), {{"newRunName", "Heat B2"}});
    // The rename names no run, so it can only take effect if the replayed run has become the
    // current one.
    QCOMPARE(activeInfo(h).value("runName").toString(), QStringLiteral("Heat B2"));
    // The line must land in the file the run was read from. It is written by a separate writer,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(journalsDir() + "/active.1700000500000.run").contains("\"runName\":\"Heat B2\""), 20000);

    // A second list replays nothing and still opens the decoder.
    h.clear();
    // Even an empty list has to lead to one request for the decoder server, or timing would not
    // start on a desk without cars.
    h.send(QStringLiteral("cars_list_changed"), {{"cars", QJsonArray()}});
    h.settle();
    QVERIFY(!h.names().contains("run_recovery_done"));
    QCOMPARE(h.names().filter("start_decoder_server").size(), 1);
}

void TestTimingCommands::recovery_dropsOldJournalOnlyAfterVerifiedCopy_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("oldJournalDropped");
    // An empty name means that no copy is expected, and the check of its contents is then left
    // out.
    QTest::addColumn<QString>("copyName");
    QTest::newRow("copy verified") << "" << true << "active.1000.run";
    QTest::newRow("year folder unusable") << "file-for-folder" << false << "";
    // A copy of the same name with other contents belongs to another journal. The new copy takes
    // the suffix .1 and both are kept.
    QTest::newRow("older copy differs") << "different-copy" << true << "active.1000.run.1";
    // A copy with the same bytes counts as verified, so no second one is made and the old journal
    // can go.
    QTest::newRow("identical copy there") << "same-copy" << true << "active.1000.run";
}

void TestTimingCommands::recovery_dropsOldJournalOnlyAfterVerifiedCopy()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, oldJournalDropped);
    QFETCH(QString, copyName);
    const QByteArray oldBytes = "RUNPARAMS:{\"runId\":3}\r\nHIT:5,1700000000000,3000,0\r\n";
    writeFile(journalsDir() + "/active.1000.run", oldBytes);
    writeFile(journalsDir() + "/active.2000.run", "RUNPARAMS:{\"runId\":4,\"runName\":\"New\"}\r\n");
    if (obstacle == "file-for-folder") {
        QDir().mkpath(LapvanePaths::logsDir());
        // A plain file stands where the year folder should be, so the folder can't be made and no
        // copy is possible.
        writeFile(yearDir(), "not a folder");
    } else if (obstacle == "different-copy") {
        writeFile(yearDir() + "/active.1000.run", "another journal of that name");
    } else if (obstacle == "same-copy") {
        writeFile(yearDir() + "/active.1000.run", oldBytes);
    }

    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    QCOMPARE(h.named("run_recovery_done").size(), 1);
    // The newest journal is replayed in every row: failing to copy the older one must not cost the
    // operator the current run.
    QCOMPARE(h.named("run_recovery_done").first().payload.value("runName").toString(), QStringLiteral("New"));
    // The journal in the folder may be the only record of its run, so it goes only when a copy
    // with the same bytes exists.
    QCOMPARE(!QFile::exists(journalsDir() + "/active.1000.run"), oldJournalDropped);
    if (!copyName.isEmpty())
        QCOMPARE(readFile(yearDir() + "/" + copyName), oldBytes);
    // The earlier file under that name must keep its contents, since it may be the last copy of
    // some other run.
    if (obstacle == "different-copy")
        QCOMPARE(readFile(yearDir() + "/active.1000.run"), QByteArray("another journal of that name"));
}

void TestTimingCommands::recovery_journalWithoutRunParams_stillYieldsRun()
{
    const qint64 t0 = now() - 100000;
    // Without a parameters line the run is built from its passings alone. A passing by the decoder
    // and one by hand, 50 s apart, must both count.
    writeFile(journalsDir() + "/active.5.run", "HIT:100," + QByteArray::number(t0) + ",3000,0\r\nMANUALHIT:100,"
                                                   + QByteArray::number(t0 + 50000) + ",3000,0\r\n");
    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    QCOMPARE(h.named("run_recovery_done").size(), 1);
    // The journal names no run id, so the rebuilt run reports -1 instead of an invented number.
    QCOMPARE(h.named("run_recovery_done").first().payload.value("runId").toInt(), -1);
    const QJsonObject laps = h.named("run_updated").last().payload;
    QVERIFY(laps.value("laps").toArray().size() >= 1);
}

void TestTimingCommands::recovery_commentKeepsItsTime()
{
    // The comment's line has a run id of -1 while the run is 3: the line belongs to the run whose
    // journal it stands in. Its time is far from the present, so a comment stamped during the
    // replay would show.
    writeFile(journalsDir() + "/active.6.run",
              "RUNPARAMS:{\"runId\":3}\r\nUPDATECOMMENT:{\"command\":\"ADD\",\"commentAddedAtMs\":1797151608482,"
              "\"commentText\":\"Wet track\",\"runId\":-1}\r\n");
    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    const QList<Event> lists = h.named("run_comments_list");
    QVERIFY(!lists.isEmpty());
    const QJsonArray comments = lists.last().payload.value("comments").toArray();
    QCOMPARE(comments.size(), 1);
    // The journal holds milliseconds and the list whole seconds: 1797151608482 becomes 1797151608,
    // the 482 ms being dropped.
    QCOMPARE(comments.first().toObject().value("commentTime").toDouble(), 1797151608.0);
}

void TestTimingCommands::recovery_lineLongerThanReadBuffer_readWhole()
{
    // Lines are read through a buffer of a few kilobytes: a longer one (a long name, a big
    // preparation list) must come back whole, and the lines after it too.
    const QString longName = QString(9000, QLatin1Char('x')) + QStringLiteral("end");
    // The name has 9003 characters, and its "end" shows a cut at the tail. The start time stands
    // behind the name in the same line, so it is lost as well if the line is cut.
    const qint64 t0 = now() - 600000;
    QByteArray journal = "RUNPARAMS:{\"runId\":5,\"runName\":\"" + longName.toUtf8() + "\",\"runStartTs\":"
        + QByteArray::number(t0) + "}\r\n";
    for (int lap = 0; lap < 3; ++lap)
        journal += "HIT:100," + QByteArray::number(t0 + 1000 + lap * 60000) + ",3000,0\r\n";
    writeFile(journalsDir() + "/active.3000.run", journal);
    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    QCOMPARE(h.named("run_recovery_done").size(), 1);
    QCOMPARE(h.named("run_recovery_done").first().payload.value("runName").toString(), longName);
    const QJsonArray laps = h.named("run_updated").last().payload.value("laps").toArray();
    // The three passings come back as three laps, the first passing counting as one. Remains of
    // the long line read as lines of their own must not disturb them.
    QCOMPARE(laps.size(), 3);
    for (const QJsonValue &l : laps)
        QCOMPARE(l.toObject().value("transponderId").toInt(), 100);
}

void TestTimingCommands::recovery_finishByHandTurnsFinishRuleOff_data()
{
    // A %1 in the line stands for the time of the finish and is filled in by the test, which does
    // not know it until it runs.
    QTest::addColumn<QByteArray>("flagLine");
    QTest::addColumn<QString>("finishType");
    // A finish flag given by hand writes its command line before its passing line; the
    // automatic finish only the passing line. A damaged command line changes nothing.
    QTest::newRow("finish by hand") << QByteArray("INSERTFLAG:%1,-5\r\n") << QStringLiteral("finishNone");
    QTest::newRow("automatic finish") << QByteArray() << QStringLiteral("finishByLaps");
    // A semicolon in place of the comma, and a line with no values at all: neither may be taken
    // for a finish by hand.
    QTest::newRow("damaged command line") << QByteArray("INSERTFLAG:%1;-5\r\nINSERTFLAG:\r\n")
                                          << QStringLiteral("finishByLaps");
    QTest::newRow("other flag by hand") << QByteArray("INSERTFLAG:%1,-3\r\n") << QStringLiteral("finishByLaps");
}

// The finish type a finish by hand turns off stays off in the run rebuilt from the journal
// (it came back on: the replay skipped the command line).
void TestTimingCommands::recovery_finishByHandTurnsFinishRuleOff()
{
    QFETCH(QByteArray, flagLine);
    QFETCH(QString, finishType);
    const qint64 t0 = now() - 600000;
    // Type 2 with 10 is a finish by ten laps. The three passings below make only two full laps, so
    // the rule can't finish the run by itself and the finish comes from the flag line alone.
    QByteArray journal = "RUNPARAMS:{\"runId\":6,\"runStartTs\":" + QByteArray::number(t0)
        + ",\"finishType\":2,\"finishParam\":10}\r\n";
    for (int lap = 0; lap < 3; ++lap)
        journal += "HIT:100," + QByteArray::number(t0 + 1000 + lap * 60000) + ",3000,0\r\n";
    // One time serves both lines, as a finish by hand writes the command and its passing for the
    // same moment.
    const QByteArray at = QByteArray::number(t0 + 150000);
    journal += QByteArray(flagLine).replace("%1", at) + "HIT:0," + at + ",0,-5\r\n";
    writeFile(journalsDir() + "/active.6100.run", journal);
    PluginHarness h;
    h.inPluginThread([&] { h.plugin()->recoverJournals(); });
    h.settle();
    QCOMPARE(h.named("run_recovery_done").size(), 1);
    const QJsonObject info = h.named("run_recovery_done").first().payload;
    // The passing line finishes the run in every row. Only the finish type may differ, and it
    // depends on the command line alone.
    QCOMPARE(info.value("runState").toString(), QStringLiteral("finished"));
    QCOMPARE(info.value("finishType").toString(), finishType);
}

// The finish's passing line is the same by hand and by the rule: the line before it tells a
// replay that automatic finishing is off (the rule set again after the finish is deleted).
void TestTimingCommands::finishRun_byHand_journalsAutoFinishOff()
{
    PluginHarness h;
    // A rule of five laps and a single passing: the run is still far from an automatic finish when
    // finish_run comes.
    QVERIFY(startRun(h, {{"useAutoFinish", "LAPS"}, {"autoFinishParam", 5}}) > 0);
    h.send(QStringLiteral("transponder_hit"), {{"hits", QJsonArray{hitEntry(100, now() - 5000)}}});
    h.settle();
    h.send(QStringLiteral("finish_run"), QJsonObject());
    h.settle();
    // Finished already: nothing more.
    h.send(QStringLiteral("finish_run"), QJsonObject());
    h.settle();
    bool runFinished = false;
    // The run belongs to the plug-in's thread, so its state is read there and carried out through
    // a local variable.
    h.inPluginThread([&] { runFinished = h.plugin()->currentRunFinished(); });
    QVERIFY(runFinished);
    const QStringList lines = journalLines(h);
    // A finish is a passing of transponder 0 in lane -5. The time is left open, as it depends on
    // when the command was handled.
    const QStringList finishes = lines.filter(QRegularExpression("^HIT:0,\\d+,0,-5$"));
    QCOMPARE(finishes.size(), 1);
    const QStringList off = lines.filter(QRegularExpression("^SETAUTOFINISH:"));
    // The second finish_run must add neither line, so the whole list is compared and not just its
    // first entry.
    QCOMPARE(off, QStringList{QStringLiteral("SETAUTOFINISH:0")});
    // The order matters: a replay must know that the rule is off before it meets the finish.
    QCOMPARE(lines.indexOf(off.first()) + 1, lines.indexOf(finishes.first()));
}

void TestTimingCommands::recovery_finishFromRemote_sameAsLive_data()
{
    QTest::addColumn<QString>("finish"); // red (remote button), online (doFinish), hand (finish_run)
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QString>("liveFinishType");
    const QJsonObject laps{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 5}};
    const QJsonObject time{{"useAutoFinish", "TIME"}, {"autoFinishParam", 900}};
    QTest::newRow("red button, by laps") << "red" << laps << "finishNone";
    QTest::newRow("red button, by time") << "red" << time << "finishNone";
    QTest::newRow("online finish, by laps") << "online" << laps << "finishNone";
    QTest::newRow("online finish, no rule") << "online" << QJsonObject() << "finishNone";
    // finish_run leaves the type on show in the run's info, unlike the two remote ways, which set
    // it to none.
    QTest::newRow("finish_run, by laps") << "hand" << laps << "finishByLaps";
}

// The red button and the online finish drop the run's finish rule: the run rebuilt from the
// journal after a crash shows what the live run showed (it showed the old rule).
void TestTimingCommands::recovery_finishFromRemote_sameAsLive()
{
    QFETCH(QString, finish);
    QFETCH(QJsonObject, rule);
    QFETCH(QString, liveFinishType);
    QJsonObject live;
    QByteArray journal;
    {
        PluginHarness h;
        // A remote_control_data request is accepted only for a track id the plug-in knows, so the
        // id is set before the online finish is sent.
        h.send(QStringLiteral("track_id_updated"), {{"trackId", "T1"}});
        QVERIFY(startRun(h, rule) > 0);
        const qint64 t = now();
        // Each kart has one lap of 5 s, well short of the five laps and the 900 s of the rules, so
        // the run is finished by the command under test.
        h.send(QStringLiteral("transponder_hit"),
               {{"hits", QJsonArray{hitEntry(100, t - 9000), hitEntry(200, t - 8000), hitEntry(100, t - 4000),
                                    hitEntry(200, t - 3000)}}});
        h.settle();
        if (finish == "red")
            h.send(QStringLiteral("remote_cmd"), {{"remoteCommand", "red"}});
        else if (finish == "online")
            h.send(QStringLiteral("remote_control_data"), {{"trackId", "T1"}, {"request", "doFinish"}});
        else
            h.send(QStringLiteral("finish_run"), QJsonObject());
        h.settle();
        // Taken before the harness goes out of scope, as nothing can be asked of the live run
        // afterwards.
        live = activeInfo(h);
        QCOMPARE(live.value("runState").toString(), QStringLiteral("finished"));
        QCOMPARE(live.value("finishType").toString(), liveFinishType);
        // The writer flushes on its own timer: wait for the finish's line.
        const QRegularExpression finishLine("(^|\r\n)HIT:0,\\d+,0,-5(\r\n|$)");
        // The bytes of the last poll stay in journal, so what is checked and replayed below is the
        // very snapshot that held the finish.
        auto finishWritten = [&] {
            journal = activeJournal();
            return finishLine.match(QString::fromUtf8(journal)).hasMatch();
        };
        QTRY_VERIFY_WITH_TIMEOUT(finishWritten(), 20000);
        // The rule dropped is journaled right before the finish by the line a change of it writes.
        const QStringList lines = QString::fromUtf8(journal).split("\r\n", Qt::SkipEmptyParts);
        const int at = lines.indexOf(QRegularExpression("^HIT:0,\\d+,0,-5$"));
        QVERIFY(at > 0);
        // A RUNPARAMS line is expected only where there was a rule to drop: not for finish_run,
        // and not for a run that had no rule.
        const bool dropped = finish != "hand" && !rule.isEmpty();
        QCOMPARE(lines.at(at - 1).startsWith("RUNPARAMS:"), dropped);
        if (dropped) {
            // The first 10 characters are the prefix "RUNPARAMS:"; what follows is the JSON
            // object.
            const QJsonObject params = QJsonDocument::fromJson(lines.at(at - 1).mid(10).toUtf8()).object();
            QCOMPARE(params.value("finishType").toInt(-1), int(VexoRun::FinishNone));
            // Only the type is dropped. The parameter keeps the value the live run shows, so both
            // must go into the journal together.
            QCOMPARE(params.value("finishParam").toInt(), live.value("finishParam").toInt());
        }
    }
    // The journal is replayed in a data folder of its own under another name, and the values an
    // operator sees are compared one by one.
    const QString differences = recoveredDifferences(journal, QStringLiteral("active.6200.run"), live,
                                                    {"runState", "finishType", "finishParam", "flagStatus", "timeElapsed",
                                                     "timeToGo", "lapsToGo", "extraLaps", "runTimeIsOver", "runStartTs",
                                                     "runName", "runId"});
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void TestTimingCommands::recovery_raceAdvice_sameAsLive_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QJsonObject>("advice"); // as the SMS-Timing link builds it
    QTest::addColumn<int>("finishParam");
    const QJsonObject time600{{"useAutoFinish", "TIME"}, {"autoFinishParam", 600}};
    const QJsonObject time630{{"useAutoFinish", "TIME"}, {"autoFinishParam", 630}};
    // The advice holds whole minutes beside the exact seconds: timed(630) gives finishParam 10 and
    // finishParamSeconds 630. For 600 s the minutes are 10 as well, so only the seconds tell the
    // two apart.
    auto timed = [](int seconds) {
        return QJsonObject{{"finishType", 1}, {"finishParam", seconds / 60}, {"finishParamSeconds", seconds}, {"sortType", 0}};
    };
    const QJsonObject laps8{{"finishType", 2}, {"finishParam", 8}, {"sortType", 0}};
    QTest::newRow("seconds within the same minute") << time600 << timed(630) << 630;
    QTest::newRow("seconds, another minute") << time600 << timed(930) << 930;
    QTest::newRow("whole minutes") << time600 << timed(900) << 900;
    // Advice equal to the rule in force must still be journaled; the test waits for a second
    // parameters line in every row.
    QTest::newRow("the same seconds again") << time630 << timed(630) << 630;
    QTest::newRow("seconds to the whole minute") << time630 << timed(600) << 600;
    QTest::newRow("by laps") << QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 5}} << laps8 << 8;
    QTest::newRow("time to laps") << time630 << laps8 << 8;
}

// A race's duration SMS-Timing advises holds seconds: the run rebuilt from the journal after a
// crash runs to the same limit as the live one (the journal held the whole minutes only).
void TestTimingCommands::recovery_raceAdvice_sameAsLive()
{
    QFETCH(QJsonObject, rule);
    QFETCH(QJsonObject, advice);
    QFETCH(int, finishParam);
    const qint64 t0 = now();
    // With the clock fixed, no time passes between the live run's answer and that of the rebuilt
    // run, so their time to go can be compared exactly.
    LapvaneClock::setFixed(t0);
    QJsonObject live;
    QByteArray journal;
    {
        PluginHarness h;
        QVERIFY(startRun(h, rule) > 0);
        // Forty seconds into the run, all three passings are behind the clock and every limit in
        // the rows is still ahead.
        LapvaneClock::setFixed(t0 + 40000);
        h.send(QStringLiteral("transponder_hit"),
               {{"hits", QJsonArray{hitEntry(100, t0 + 5000), hitEntry(200, t0 + 6000), hitEntry(100, t0 + 35000)}}});
        h.settle();
        // The advice comes by a direct call and not over the bus, so it has to be made on the
        // plug-in's thread.
        h.inPluginThread([&] { h.plugin()->updateCurrentRunParams(advice); });
        live = activeInfo(h);
        QCOMPARE(live.value("finishParam").toInt(), finishParam);
        // The writer flushes on its own timer: wait for the advice's line (the second run
        // parameters line after the start's).
        auto adviceWritten = [&] {
            journal = activeJournal();
            // The start writes the first parameters line and the advice the second; stopping at
            // the first would replay a journal without the advice.
            return QString::fromUtf8(journal).split("\r\n").filter(QRegularExpression("^RUNPARAMS:")).size() >= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(adviceWritten(), 20000);
    }
    const QString differences = recoveredDifferences(journal, QStringLiteral("active.6300.run"), live,
                                                    {"runState", "finishType", "finishParam", "timeToGo", "lapsToGo", "runStartTs"});
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void TestTimingCommands::raceAdvice_finishDueUnderOldLimit_data()
{
    // The run begins with a limit of 60 s, and the yellow flag sent later stands at 61.5 s. A
    // limit of 90 or 120 s lies beyond the flag, while 60 s lies before it.
    QTest::addColumn<int>("seconds");  // the advised duration
    QTest::addColumn<bool>("finished"); // by the flag after it
    QTest::newRow("a limit half a minute later") << 90 << false;
    QTest::newRow("the same limit") << 60 << true;
    QTest::newRow("a minute later") << 120 << false;
}

// A race of 60 s whose finish an edit found due (the lap past the limit walked again after the
// finish was deleted and the rule set again) is advised another duration: a finish due under
// the old limit is none under the new one, as for any other change of the rule, live and in
// the run rebuilt from the journal (the seconds were set after the rule was compared: the next
// flag finished the race at the old limit).
void TestTimingCommands::raceAdvice_finishDueUnderOldLimit()
{
    QFETCH(int, seconds);
    QFETCH(bool, finished);
    const qint64 t0 = now();
    LapvaneClock::setFixed(t0);
    QJsonObject live;
    QByteArray journal;
    {
        PluginHarness h;
        const int runId = startRun(h, {{"useAutoFinish", "TIME"}, {"autoFinishParam", 60}});
        QVERIFY(runId > 0);
        // The clock goes to 62 s, past the limit, so the passing at 61 s can finish the run.
        LapvaneClock::setFixed(t0 + 62000);
        // Transponder 100 passes at 3, 33 and 61 s and 200 at 4 and 34 s. Only the passing at 61 s
        // lies after the limit of 60 s.
        h.send(QStringLiteral("transponder_hit"),
               {{"hits", QJsonArray{hitEntry(100, t0 + 3000), hitEntry(200, t0 + 4000), hitEntry(100, t0 + 33000),
                                    hitEntry(200, t0 + 34000), hitEntry(100, t0 + 61000)}}});
        h.settle();
        // The newest lap id shown ending at a moment.
        auto lapEnding = [&](qint64 ts) {
            // Searches all updates from old to new and keeps the last match, because a lap may be
            // sent again under another id. With no match it gives -1.
            qint64 id = -1;
            for (const Event &e : h.named(QStringLiteral("run_updated"))) {
                for (const QJsonValue &v : e.payload.value("laps").toArray()) {
                    if (qint64(v.toObject().value("timestamp").toDouble()) == ts)
                        id = v.toObject().value("lapId").toVariant().toLongLong();
                }
            }
            return id;
        };
        // No passing was sent for 60 s exactly, so the lap ending there is the finish itself,
        // placed at the limit. The other is the lap transponder 200 ended at 34 s.
        const qint64 finishLap = lapEnding(t0 + 60000), rivalLap = lapEnding(t0 + 34000);
        QVERIFY(finishLap >= 0 && rivalLap >= 0);
        QCOMPARE(activeInfo(h).value("runState").toString(), QStringLiteral("finished"));
        // The clock back inside the old limit: it finishes nothing by itself meanwhile.
        LapvaneClock::setFixed(t0 + 1000);
        // The order is needed: the finish is deleted, the rule set again, and only then another
        // lap deleted. That last edit makes the run go through its laps again with the rule in
        // force, and the passing at 61 s is past the limit.
        h.send(QStringLiteral("delete_hit"), {{"runId", runId}, {"runLapId", double(finishLap)}});
        h.send(QStringLiteral("current_run_finish_params"), {{"useAutoFinish", "TIME"}, {"autoFinishParam", 60}});
        h.send(QStringLiteral("delete_hit"), {{"runId", runId}, {"runLapId", double(rivalLap)}});
        h.settle();
        // The run must be going here, or the flag below would have nothing left to finish.
        QCOMPARE(activeInfo(h).value("runState").toString(), QStringLiteral("running"));
        h.inPluginThread([&] {
            // For 90 s the minutes are 1, the same as for the old limit of 60 s. Only
            // finishParamSeconds shows that the limit has moved.
            h.plugin()->updateCurrentRunParams(
                {{"finishType", 1}, {"finishParam", seconds / 60}, {"finishParamSeconds", seconds}, {"sortType", 0}});
        });
        // Any passing after the advice lets a finish that is due take effect. The flag at 61.5 s
        // does this without adding a lap.
        h.send(QStringLiteral("insert_hit"), {{"runId", "current"}, {"flag", "YELLOW"}, {"timestamp", double(t0 + 61500)}});
        h.settle();
        live = activeInfo(h);
        QCOMPARE(live.value("finishParam").toInt(), seconds);
        // With 60 s advised again the finish stays due and the flag brings it; with 90 or 120 s
        // the run goes on.
        QCOMPARE(live.value("runState").toString(), finished ? QStringLiteral("finished") : QStringLiteral("running"));
        auto flagWritten = [&] {
            journal = activeJournal();
            // A yellow flag is written as a passing in lane -3. Waiting for it makes sure that the
            // edits and the advice, which were queued earlier, are in the snapshot too.
            return journal.contains(",0,-3\r\n");
        };
        QTRY_VERIFY_WITH_TIMEOUT(flagWritten(), 20000);
    }
    const QString differences = recoveredDifferences(journal, QStringLiteral("active.6400.run"), live,
                                                    {"runState", "finishType", "finishParam", "timeElapsed", "timeToGo"});
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void TestTimingCommands::recovery_passingsInPieces_sameAsOneBatch_data()
{
    QTest::addColumn<int>("piece");
    // Pieces of one, two and five split the 28 passings of the karts and the two finishes at
    // different places, so a finish falls at different points within a piece.
    for (int piece : {1, 2, 5})
        QTest::newRow(qPrintable(QStringLiteral("pieces of %1").arg(piece))) << piece;
}

// The passings of a journal go to the run a piece at a time: the recovery sends what one
// batch of all of them gives, the first finish's deletion included.
void TestTimingCommands::recovery_passingsInPieces_sameAsOneBatch()
{
    QFETCH(int, piece);
    const qint64 t0 = now() - 600000;
    // The clock stands still for both recoveries; without that, times in the payloads would differ
    // between two correct runs.
    LapvaneClock::setFixed(t0 + 600000);
    QByteArray journal = "RUNPARAMS:{\"runId\":6,\"runName\":\"Heat\",\"runGuid\":\"{run-6}\",\"runStartTs\":"
        + QByteArray::number(t0) + "}\r\n";
    qint64 t = t0;
    // Each round moves 30 s on and gives both transponders a passing in lane 1, 14 s before the
    // one in lane 0. The lines go kart by kart, so transponder 200's lane 1 passing is written
    // after a later one of transponder 100.
    auto laps = [&](int n) {
        for (int i = 0; i < n; ++i) {
            t += 30000;
            for (int transponder : {100, 200}) {
                journal += "HIT:" + QByteArray::number(transponder) + ',' + QByteArray::number(t + transponder - 14000)
                    + ",3000,1\r\n";
                journal += "HIT:" + QByteArray::number(transponder) + ',' + QByteArray::number(t + transponder)
                    + ",3000,0\r\n";
            }
        }
    };
    // Three rounds, a finish, one more round, a second finish and three more rounds. This leaves
    // passings both between the finishes and after the last one.
    laps(3);
    journal += "HIT:0," + QByteArray::number(t + 5000) + ",0,-5\r\n";
    laps(1);
    // A later finish takes the first one's place.
    journal += "HIT:0," + QByteArray::number(t + 5000) + ",0,-5\r\n";
    laps(3);

    auto recover = [&](int hitPiece) {
        // Both recoveries start from an empty folder with the same bytes in it, so the size of the
        // piece is the only thing that differs.
        QDir(LapvanePaths::dataDir()).removeRecursively();
        writeFile(journalsDir() + "/active.6000.run", journal);
        PluginHarness h;
        // The size is set before recovery is asked for. Zero gives the single batch with which the
        // pieces are compared.
        h.plugin()->journalRecovery().replayHitPiece = hitPiece;
        h.inPluginThread([&] { h.plugin()->recoverJournals(); });
        h.settle();
        return h.events;
    };
    const QList<Event> whole = recover(0);
    const QList<Event> inPieces = recover(piece);
    // Two recoveries that both did nothing would be equal as well. These checks make sure that the
    // reference brought the run back and reported one lap deleted, the first finish.
    bool recovered = false;
    for (const Event &e : whole)
        recovered = recovered || e.event == "run_recovery_done";
    QVERIFY(recovered);
    bool deleted = false;
    for (const Event &e : whole)
        deleted = deleted || (e.event == "run_updated" && e.payload.value("deletedLaps").toArray().size() == 1);
    QVERIFY(deleted);
    // The common part is compared before the sizes, so a failure names the first event that
    // differs and not just two counts.
    for (int i = 0; i < qMin(whole.size(), inPieces.size()); ++i) {
        QCOMPARE(inPieces.at(i).event, whole.at(i).event);
        QCOMPARE(QJsonDocument(inPieces.at(i).payload).toJson(QJsonDocument::Compact),
                 QJsonDocument(whole.at(i).payload).toJson(QJsonDocument::Compact));
    }
    QCOMPARE(inPieces.size(), whole.size());
}

void TestTimingCommands::manualPit_journalsManualPassing_data()
{
    // The %1 in the expected line is filled in with the time read from the journal. An empty text
    // means that the command must write nothing.
    QTest::addColumn<QJsonObject>("command");
    QTest::addColumn<QString>("expected");
    // A pit entry by hand is a manual passing in lane 3 and a pit exit one in lane 4; a battery
    // value of 3000 is written with both.
    QTest::newRow("pit in") << QJsonObject{{"pit_command", "pit_in"}, {"competitorId", 5}, {"transponderId", 1234}}
                            << "MANUALHIT:1234,%1,3000,3";
    QTest::newRow("pit out") << QJsonObject{{"pit_command", "pit_out"}, {"competitorId", 5}, {"transponderId", 77}}
                             << "MANUALHIT:77,%1,3000,4";
    QTest::newRow("other command") << QJsonObject{{"pit_command", "pit_stop"}, {"competitorId", 5}, {"transponderId", 1234}}
                                   << "";
    QTest::newRow("no competitor") << QJsonObject{{"pit_command", "pit_in"}, {"transponderId", 1234}} << "";
    QTest::newRow("no transponder") << QJsonObject{{"pit_command", "pit_in"}, {"competitorId", 5}, {"transponderId", 0}}
                                    << "";
}

void TestTimingCommands::manualPit_journalsManualPassing()
{
    QFETCH(QJsonObject, command);
    QFETCH(QString, expected);
    PluginHarness h;
    const int runId = startRun(h);
    QVERIFY(runId > 0);
    // The run's id is known only after the start, so the data rows leave it out and the test adds
    // it here.
    command.insert("runId", runId);
    // The command carries no time. The two readings taken around it bound the time the plug-in may
    // give the passing.
    const qint64 before = now();
    h.send(QStringLiteral("manual_pit"), command);
    h.settle();
    const qint64 after = now();
    const QStringList manual = journalLines(h).filter(QRegularExpression("^MANUALHIT:"));
    // The command was handled before the journal was read, so an empty list really means that it
    // was ignored.
    if (expected.isEmpty()) {
        QVERIFY2(manual.isEmpty(), qPrintable(manual.join(' ')));
        return;
    }
    QCOMPARE(manual.size(), 1);
    const QRegularExpressionMatch m = QRegularExpression("^MANUALHIT:\\d+,(\\d+),").match(manual.first());
    QVERIFY(m.hasMatch());
    const qint64 ts = m.captured(1).toLongLong();
    // Dated on the run's clock: the wall clock at its start carried on by the steady clock, which
    // may read a millisecond or two apart from it.
    QVERIFY2(ts >= before - 10 && ts <= after + 10, qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(ts).arg(after)));
    QCOMPARE(manual.first(), expected.arg(ts));
}

void TestTimingCommands::insertHit_redTwice_pausesThenRestarts()
{
    PluginHarness h;
    startRun(h);
    h.send(QStringLiteral("transponder_hit"), {{"hits", QJsonArray{hitEntry(100, now() - 5000)}}});
    // Both commands are the same: with doRestartIfNeeded a red flag on a run that is already
    // stopped starts it again. The time -1 leaves the moment to the plug-in.
    const QJsonObject red{{"runId", "current"}, {"flag", "RED"}, {"timestamp", -1}, {"doRestartIfNeeded", true}};
    h.send(QStringLiteral("insert_hit"), red);
    // Flag status 2 is the red flag and 0 a run going under green.
    QCOMPARE(activeInfo(h).value("flagStatus").toInt(), 2);
    // Lets the clock move on, so that the two flags do not fall on the same millisecond.
    QTest::qWait(5);
    h.send(QStringLiteral("insert_hit"), red);
    QCOMPARE(activeInfo(h).value("flagStatus").toInt(), 0);
    const QStringList flags = journalLines(h).filter(QRegularExpression("^INSERTFLAG:"));
    // The journal shows what was really put in: lane -4 for red, then -2 for green, although the
    // second command said RED as well.
    QCOMPARE(flags.size(), 2);
    QVERIFY(flags.at(0).endsWith(",-4"));
    QVERIFY(flags.at(1).endsWith(",-2"));
}

void TestTimingCommands::insertHit_unknownFlag_isIgnored()
{
    PluginHarness h;
    const int runId = startRun(h);
    const QRegularExpression passingLines("^(INSERTFLAG|HIT|MANUALHIT):");
    // Compared with the count before the commands and not with zero, so passing lines the start
    // itself may write do not matter.
    const int before = journalLines(h).filter(passingLines).size();
    h.clear();
    // An unknown name, no name, and a known one in small letters: flag names are matched with
    // their case.
    for (const QJsonValue flag : {QJsonValue("PURPLE"), QJsonValue(), QJsonValue("red")})
        h.send(QStringLiteral("insert_hit"), {{"runId", runId}, {"flag", flag}, {"timestamp", now()}});
    h.settle();
    const QStringList lines = journalLines(h);
    QVERIFY2(lines.filter(passingLines).size() == before, qPrintable(lines.join('\n')));
    QVERIFY(h.named("refresh_run_results").isEmpty());
}

void TestTimingCommands::rejectHit_withoutLapId_isIgnored()
{
    PluginHarness h;
    const int runId = startRun(h);
    const qint64 t0 = now() - 200000;
    h.send(QStringLiteral("transponder_hit"),
           {{"hits", QJsonArray{hitEntry(100, t0), hitEntry(100, t0 + 60000), hitEntry(100, t0 + 120000)}}});
    // Without a runLapId the command names no lap. It must not fall back on some lap's id, so no
    // line may appear in the journal.
    h.send(QStringLiteral("reject_hit"), {{"runId", runId}});
    h.settle();
    QVERIFY(journalLines(h).filter(QRegularExpression("^REJECTRUNLAP:")).isEmpty());
    // An update lists only laps that changed, so the newest one with laps names a lap.
    QJsonArray laps;
    for (const Event &e : h.named("run_updated")) {
        if (!e.payload.value("laps").toArray().isEmpty())
            laps = e.payload.value("laps").toArray();
    }
    QVERIFY(!laps.isEmpty());
    const int lapId = laps.last().toObject().value("lapId").toInt(-1);
    QVERIFY(lapId >= 0);
    h.send(QStringLiteral("reject_hit"), {{"runId", runId}, {"runLapId", lapId}});
    h.settle();
    // Exactly one line: the command without an id left none, and the valid one is written with the
    // id it named.
    QCOMPARE(journalLines(h).filter(QRegularExpression("^REJECTRUNLAP:")), QStringList{QString("REJECTRUNLAP:%1").arg(lapId)});
}

void TestTimingCommands::moveLap_reachesTheRunAndIsJournaled()
{
    PluginHarness h;
    const int runId = startRun(h);
    const qint64 t0 = now() + 1000;
    h.send(QStringLiteral("transponder_hit"), {{"hits", QJsonArray{hitEntry(100, t0), hitEntry(100, t0 + 60000)}}});
    // The flag goes in at 30 s, between the two passings, and takes a lap id of its own that can
    // be moved.
    h.send(QStringLiteral("insert_hit"), {{"runId", runId}, {"flag", "YELLOW"}, {"timestamp", t0 + 30000}});
    h.settle();
    int flagLapId = -1;
    // A flag is listed among the laps with competitor -1, which tells it from the laps of
    // transponder 100.
    for (const QJsonValue v : h.named("run_updated").last().payload.value("laps").toArray()) {
        if (v.toObject().value("competitorId").toInt() == -1 && v.toObject().value("lapId").toInt(-1) >= 0)
            flagLapId = v.toObject().value("lapId").toInt();
    }
    QVERIFY(flagLapId >= 0);
    const QJsonObject move{{"runId", runId}, {"lapId", flagLapId}, {"newTimestamp", t0 + 45000}};
    h.send(QStringLiteral("move_lap"), move);
    // The same lap id with the id of a run that does not exist: it must not reach the current run,
    // so only the move to 45 s is journaled.
    h.send(QStringLiteral("move_lap"), {{"runId", runId + 9}, {"lapId", flagLapId}, {"newTimestamp", t0 + 50000}});
    h.settle();
    const QStringList moves = journalLines(h).filter(QRegularExpression("^MOVELAP:"));
    QCOMPARE(moves.size(), 1);
    QVERIFY(moves.first().contains(QString::number(t0 + 45000)));
}

void TestTimingCommands::runSelection_missingRunOrKey_changesNothing()
{
    PluginHarness h;
    const int runId = startRun(h);
    // The start's own events are dropped here, so any event recorded below was caused by one of
    // the commands.
    h.clear();
    h.send(QStringLiteral("set_penalty"), {{"runId", runId}});                         // no competitorId
    h.send(QStringLiteral("set_penalty"), {{"competitorId", 1}});                      // no runId
    h.send(QStringLiteral("update_results_data"), {{"competitorId", 1}, {"name", "x"}}); // no runId
    h.send(QStringLiteral("update_comment"), {{"command", "ADD"}, {"commentText", "x"}}); // run 0
    h.send(QStringLiteral("delete_hit"), {{"runId", runId + 100}, {"runLapId", 0}});
    h.send(QStringLiteral("switch_car"), {{"runId", runId + 100}, {"competitorId", 1}, {"carId", 2}});
    h.settle();
    // Nothing on the bus and nothing in the journal: a command that fits no run must not be
    // answered by a refresh, nor be replayed later.
    QVERIFY2(h.events.isEmpty(), qPrintable(h.names().join(',')));
    QVERIFY(journalLines(h).filter(QRegularExpression("^(SETPENALTY|UPDATEDATA|UPDATECOMMENT|DELETERUNLAP|SWITCHCAR):")).isEmpty());

    // Run id -1 addresses the current run's comments.
    h.send(QStringLiteral("update_comment"), {{"runId", -1}, {"command", "ADD"}, {"commentText", "Rain"}});
    h.settle();
    QVERIFY(!h.named("run_comments_list").isEmpty());
}

void TestTimingCommands::raceWide_selection_data()
{
    // Runs: 10 race 7 heat 3 guid g1; 11 race 7 heat 4; 12 no race guid g2; 13 race 8 heat 3 (archived).
    // Each holds competitor 5 (transponder 100) with laps.
    QTest::addColumn<QString>("event");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<int>("current"); // -1: no current run
    QTest::addColumn<QList<int>>("changed");
    QTest::newRow("race params of race 7") << "update_race_params" << QJsonObject{{"raceId", 7}, {"raceName", "N"}} << -1
                                           << QList<int>{10, 11};
    // Race parameters without a race id go to the run outside any race, which is run 12.
    QTest::newRow("race params without race") << "update_race_params" << QJsonObject{{"raceName", "N"}} << -1
                                              << QList<int>{12};
    QTest::newRow("run params by heat") << "update_run_params" << QJsonObject{{"raceRunId", 3}, {"raceId", 7}, {"runName", "N"}}
                                        << -1 << QList<int>{10};
    // Run 12 holds -1 for both race and heat, and still must not be chosen: here -1 means that
    // none is given, not a value to look for.
    QTest::newRow("run params heat -1") << "update_run_params" << QJsonObject{{"raceRunId", -1}, {"raceId", -1}, {"runName", "N"}}
                                        << -1 << QList<int>{};
    QTest::newRow("run params by queue guid") << "update_run_params" << QJsonObject{{"runQueueGuid", "g2"}, {"runName", "N"}}
                                              << -1 << QList<int>{12};
    // Runs 11 and 13 have an empty guid as well, so matching empty with empty would change runs
    // nobody named.
    QTest::newRow("run params empty guid") << "update_run_params" << QJsonObject{{"runQueueGuid", ""}, {"runName", "N"}}
                                           << -1 << QList<int>{};

    // Competitor and team renames reach the runs of the named race only; no race id, none.
    const QJsonObject rename{{"competitorId", 5}, {"name", "N"}};
    const QJsonObject team{{"teamId", 5}, {"teamData", QJsonObject{{"teamName", "N"}}}};
    // Takes the object by value, so the rename, team and move payloads stay without a race id for
    // the rows that need them so.
    auto withRace = [](QJsonObject o, int raceId) {
        o.insert("raceId", raceId);
        return o;
    };
    QTest::newRow("rename in race 7") << "rename_race_competitor" << withRace(rename, 7) << 11 << QList<int>{10, 11};
    // Run 13 is archived and there is no current run, yet it belongs to race 8 and is reached all
    // the same.
    QTest::newRow("rename in race 8, archived") << "rename_race_competitor" << withRace(rename, 8) << -1 << QList<int>{13};
    QTest::newRow("rename without race id") << "rename_race_competitor" << rename << -1 << QList<int>{};
    QTest::newRow("rename race id -1") << "rename_race_competitor" << withRace(rename, -1) << -1 << QList<int>{};
    QTest::newRow("rename unknown race") << "rename_race_competitor" << withRace(rename, 9) << -1 << QList<int>{};
    QTest::newRow("team data of race 7") << "update_team_data" << withRace(team, 7) << -1 << QList<int>{10, 11};
    QTest::newRow("team data without race id") << "update_team_data" << team << -1 << QList<int>{};
    QTest::newRow("team data race id -1") << "update_team_data" << withRace(team, -1) << -1 << QList<int>{};

    // A pilot moved between teams recomputes the stints of the race's runs (seen in their reports).
    const QJsonObject move{{"pilotId", 9}, {"srcTeamId", 5}, {"targetTeamId", 6}};
    QTest::newRow("pilot team in race 7") << "change_pilot_team" << withRace(move, 7) << -1 << QList<int>{10, 11};
    QTest::newRow("pilot team in race 8, archived") << "change_pilot_team" << withRace(move, 8) << -1 << QList<int>{13};
    QTest::newRow("pilot team without race id") << "change_pilot_team" << move << -1 << QList<int>{};
    QTest::newRow("pilot team race id -1") << "change_pilot_team" << withRace(move, -1) << -1 << QList<int>{};

    // Presets: by the whole race, by heat of a race, or by the desk's queued run.
    const QJsonArray pilots{QJsonObject{{"pilotId", 9}, {"name", "N"}}};
    QTest::newRow("preset common to race 7") << "replace_run_preset"
                                             << QJsonObject{{"commonData", true}, {"raceId", 7}, {"pilotsPreset", pilots}}
                                             << -1 << QList<int>{10, 11};
    QTest::newRow("preset common to race 8, archived") << "replace_run_preset"
                                                       << QJsonObject{{"commonData", true}, {"raceId", 8}, {"pilotsPreset", pilots}}
                                                       << -1 << QList<int>{13};
    // A race id without commonData is not enough for a preset to spread over the whole race.
    QTest::newRow("preset race id alone") << "replace_run_preset" << QJsonObject{{"raceId", 7}, {"pilotsPreset", pilots}}
                                          << -1 << QList<int>{};
    QTest::newRow("preset heat 3 of race 7") << "replace_run_preset"
                                             << QJsonObject{{"raceRunId", 3}, {"raceId", 7}, {"pilotsPreset", pilots}}
                                             << -1 << QList<int>{10};
    // Heat numbers repeat from race to race: runs 10 and 13 are both heat 3, so a heat counts only
    // together with its race.
    QTest::newRow("preset heat 3 without race") << "replace_run_preset" << QJsonObject{{"raceRunId", 3}, {"pilotsPreset", pilots}}
                                                << -1 << QList<int>{};
    QTest::newRow("preset heat -1 of no race") << "replace_run_preset"
                                               << QJsonObject{{"raceRunId", -1}, {"raceId", -1}, {"pilotsPreset", pilots}}
                                               << -1 << QList<int>{};
    QTest::newRow("preset by queue guid") << "replace_run_preset" << QJsonObject{{"runQueueGuid", "g2"}, {"pilotsPreset", pilots}}
                                          << -1 << QList<int>{12};
    QTest::newRow("preset empty queue guid") << "replace_run_preset" << QJsonObject{{"runQueueGuid", ""}, {"pilotsPreset", pilots}}
                                             << -1 << QList<int>{};
    // The two ways of choosing add up: heat 4 of race 7 is run 11, and guid g1 is run 10.
    QTest::newRow("preset by heat or guid") << "replace_run_preset"
                                            << QJsonObject{{"raceRunId", 4}, {"raceId", 7}, {"runQueueGuid", "g1"},
                                                           {"pilotsPreset", pilots}}
                                            << -1 << QList<int>{10, 11};
    QTest::newRow("preset of the current run") << "replace_run_preset" << QJsonObject{{"runQueueGuid", "g1"}, {"pilotsPreset", pilots}}
                                               << 10 << QList<int>{10};

    // Pilots for the intervals report: the named run and the archived runs of the race.
    QTest::newRow("intervals named run") << "send_intervals_report"
                                         << QJsonObject{{"pilotsPreset", pilots}, {"raceId", 7}, {"runId", 10}} << 11
                                         << QList<int>{10};
    // Run 13 is the only archived run of race 8, so it takes the pilots although no run is named.
    QTest::newRow("intervals archived runs") << "send_intervals_report" << QJsonObject{{"pilotsPreset", pilots}, {"raceId", 8}}
                                             << 11 << QList<int>{13};
    // Runs 10 and 11 of race 7 are live and not named. Being the current run does not make run 11
    // a target either.
    QTest::newRow("intervals no run named") << "send_intervals_report" << QJsonObject{{"pilotsPreset", pilots}, {"raceId", 7}}
                                            << 11 << QList<int>{};
    QTest::newRow("intervals without race id") << "send_intervals_report" << QJsonObject{{"pilotsPreset", pilots}, {"runId", 10}}
                                               << 11 << QList<int>{};
    QTest::newRow("intervals without preset") << "send_intervals_report" << QJsonObject{{"raceId", 7}, {"runId", 10}} << 11
                                              << QList<int>{};
    // Without a current run there is nothing to report on, and the pilots are not passed on to the
    // named run.
    QTest::newRow("intervals without current run") << "send_intervals_report"
                                                   << QJsonObject{{"pilotsPreset", pilots}, {"raceId", 7}, {"runId", 10}} << -1
                                                   << QList<int>{};
}

void TestTimingCommands::raceWide_selection()
{
    QFETCH(QString, event);
    QFETCH(QJsonObject, payload);
    QFETCH(int, current);
    QFETCH(QList<int>, changed);
    PluginHarness h;
    // The map is ordered by run id, so the ids gathered from it come out rising and can be
    // compared with the lists in the rows.
    QMap<int, VexoRun *> made;
    const qint64 t0 = now() - 300000;
    h.inPluginThread([&] {
        struct RunRow { int id; int race; int heat; const char *guid; bool archived; };
        for (const RunRow &s : {RunRow{10, 7, 3, "g1", false}, RunRow{11, 7, 4, "", false}, RunRow{12, -1, -1, "g2", false},
                              RunRow{13, 8, 3, "", true}}) {
            // The second argument makes the run the current one. With current at -1 no id fits,
            // and all four runs stay in the background.
            VexoRun *r = h.plugin()->createRun(QStringLiteral("R"), s.id == current, s.id);
            r->startRun({{"runId", s.id}, {"runName", "R"}, {"raceName", "R"}, {"raceId", s.race}, {"raceRunId", s.heat},
                         {"runQueueGuid", s.guid}, {"startTimestamp", t0},
                         {"preparation", QJsonArray{QJsonObject{{"competitorId", 5}, {"transponderId", 100}, {"name", "Racer"}}}}},
                        QJsonObject());
            QList<RunHit> passings;
            // Passings at 1, 61 and 121 s give each run two full laps, so there is something to
            // report intervals on.
            for (int lap = 0; lap < 3; ++lap) {
                RunHit hit;
                hit.transponderId = 100;
                hit.timestamp = t0 + 1000 + lap * 60000;
                hit.laneId = 0;
                hit.batteryVoltage = 3000;
                passings.append(hit);
            }
            r->processHits(passings);
            // Set last, after the run has been started and given its passings, so that it is
            // filled like the live ones.
            r->fromArchive = s.archived;
            made.insert(s.id, r);
        }
    });
    h.settle();
    h.clear();
    h.send(event, payload);
    h.settle();

    QList<int> got;
    h.inPluginThread([&] {
        for (auto it = made.constBegin(); it != made.constEnd(); ++it) {
            const VexoRun *r = it.value();
            bool reached = false;
            // Each command writes the name "N" in a place of its own: the race, the run, the
            // preset of competitor 5 or pilot 9. Finding it there shows that the command reached
            // the run.
            if (event == "update_race_params")
                reached = r->raceName == QLatin1String("N");
            else if (event == "update_run_params")
                reached = r->runName == QLatin1String("N");
            else if (event == "rename_race_competitor" || event == "update_team_data")
                reached = r->presetCompetitors.value(5).name == QLatin1String("N");
            else if (event == "replace_run_preset" || event == "send_intervals_report")
                reached = r->pilots.value(9).name == QLatin1String("N");
            if (reached)
                got.append(it.key());
        }
    });
    QList<int> reports;
    for (const Event &e : h.named("intervals_report"))
        reports.append(e.payload.value("runId").toInt());
    // The order in which the runs report is not part of what is checked, so the ids are sorted.
    std::sort(reports.begin(), reports.end());

    // Moving a pilot writes no name, so this command is judged by its reports alone and leaves
    // before the check of got.
    if (event == "change_pilot_team") {
        QCOMPARE(reports, changed);
        return;
    }
    QCOMPARE(got, changed);
    if (event == "replace_run_preset") {
        // Each run taken reports its intervals; the current run once more, rebuilt in full.
        QList<int> expected = changed;
        // For the row with current run 10, changed is 10 and the expected reports are 10 and 10.
        if (changed.contains(current))
            expected.append(current);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(reports, expected);
    } else if (event == "send_intervals_report") {
        // Only the current run reports, whatever the preset reached.
        QCOMPARE(reports, current == -1 ? QList<int>{} : QList<int>{current});
    }
}

void TestTimingCommands::cleanupRace_dropsOtherLiveRuns_keepsArchived()
{
    PluginHarness h;
    h.inPluginThread([&] {
        // Three runs that differ only in their part: 10 is live but not current, 11 is current and
        // 12 is from the archive.
        h.plugin()->createRun(QStringLiteral("live"), false, 10);
        h.plugin()->createRun(QStringLiteral("current"), true, 11);
        h.plugin()->createRun(QStringLiteral("archived"), false, 12)->fromArchive = true;
    });
    h.clear();
    h.send(QStringLiteral("cleanup_race"), QJsonObject());
    h.settle();
    // Only 10 goes. The current run stays, and the archived one is spared as long as the command
    // gives no race id.
    QCOMPARE(clearedLists(h), QList<QJsonArray>{QJsonArray{10}});
    // The archived run is still there: a race id of -1 drops every archived run.
    h.clear();
    h.send(QStringLiteral("cleanup_race"), {{"raceId", -1}});
    h.settle();
    QCOMPARE(clearedLists(h), QList<QJsonArray>{QJsonArray{12}});
    // The current run must have come through both commands.
    QCOMPARE(activeInfo(h).value("runName").toString(), QStringLiteral("current"));
}

void TestTimingCommands::raceModeOff_dropsArchivedKeepsCurrent()
{
    PluginHarness h;
    h.send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", 5}});
    h.inPluginThread([&] {
        // Both runs are given race 5, the race in progress, so they differ only in one being
        // current and the other archived.
        h.plugin()->createRun(QStringLiteral("current"), true, 20)->raceId = 5;
        VexoRun *a = h.plugin()->createRun(QStringLiteral("archived"), false, 21);
        a->fromArchive = true;
        a->raceId = 5;
    });
    h.clear();
    h.send(QStringLiteral("race_mode"), {{"isRaceMode", false}});
    h.settle();
    QCOMPARE(clearedLists(h), QList<QJsonArray>{QJsonArray{21}});
    // The run keeps its race id after race mode ends, so it has to be asked for with race 5; with
    // -1 there would be no answer.
    QCOMPARE(activeInfo(h, 5).value("runName").toString(), QStringLiteral("current"));
}

void TestTimingCommands::remoteCmd_buttons_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("runOpen");
    QTest::addColumn<QJsonObject>("expected"); // empty: no request
    QTest::newRow("green, no run") << "green" << false
                                   << QJsonObject{{"startType", "manualStart"}, {"cmd", "start_new_run"}, {"remoteRunDuration", 600}};
    // A long press adds a finish by time after 900 s. The remote's own duration of 600 is handed
    // on beside it and does not replace it.
    QTest::newRow("long green, no run") << "longGreen" << false
                                        << QJsonObject{{"startType", "manualStart"}, {"cmd", "start_new_run"},
                                                       {"useAutoFinish", "TIME"}, {"autoFinishParam", 900},
                                                       {"remoteRunDuration", 600}};
    // With a run open, the green button must not ask the queue for another one.
    QTest::newRow("green, run going") << "green" << true << QJsonObject();
    QTest::newRow("both, no command") << "both" << false << QJsonObject();
}

void TestTimingCommands::remoteCmd_buttons()
{
    QFETCH(QString, press);
    QFETCH(bool, runOpen);
    QFETCH(QJsonObject, expected);
    PluginHarness h;
    if (runOpen)
        startRun(h);
    h.clear();
    h.send(QStringLiteral("remote_cmd"), {{"remoteCommand", press}, {"remoteRunDuration", 600}});
    h.settle();
    const QList<Event> requests = h.named("request_queue_start");
    if (expected.isEmpty()) {
        QVERIFY(requests.isEmpty());
        return;
    }
    QCOMPARE(requests.size(), 1);
    // The whole payload is compared, so a key too many fails as well, such as a finish rule on a
    // short press.
    QCOMPARE(requests.first().payload, expected);
}

void TestTimingCommands::remoteControlData_beforeTrackIdKnown_isIgnored()
{
    PluginHarness h;
    // No track_id_updated has come yet, so the plug-in has no id to compare with. Neither an empty
    // id nor a named one may start a run.
    h.send(QStringLiteral("remote_control_data"), {{"trackId", ""}, {"request", "doStart"}});
    h.send(QStringLiteral("remote_control_data"), {{"trackId", "T1"}, {"request", "doStart"}});
    h.settle();
    QVERIFY(h.named("request_queue_start").isEmpty());
}

void TestTimingCommands::remoteControlData_knownTrack_data()
{
    QTest::addColumn<QString>("trackId"); // of the request; the plug-in knows "T1"
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("setup"); // none, running (timed), paused (red flag), race (race mode, race run)
    QTest::addColumn<QJsonObject>("queueStart"); // empty: none sent
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("flagStatus"); // -1: no current run

    const QJsonObject manual{{"startType", "manualStart"}};
    QTest::newRow("start, no run") << "T1" << QJsonObject{{"request", "doStart"}} << "none" << manual << false << -1;
    QTest::newRow("start with finish mode")
        << "T1" << QJsonObject{{"request", "doStart"}, {"finishMode", "TIME"}, {"param", 15}} << "none"
        << QJsonObject{{"startType", "manualStart"}, {"useAutoFinish", "TIME"}, {"autoFinishParam", 15}} << false << -1;
    // Keys that are present but null must not reach the queue, where they could be taken for a
    // finish rule.
    QTest::newRow("start, null finish keys left out")
        << "T1" << QJsonObject{{"request", "doStart"}, {"finishMode", QJsonValue()}, {"param", QJsonValue()}} << "none"
        << manual << false << -1;
    // The request goes to the queue even while a run is going, and that run is left alone: not
    // finished and still under green.
    QTest::newRow("start while a run goes") << "T1" << QJsonObject{{"request", "doStart"}} << "running" << manual << false << 0;
    QTest::newRow("start, other track") << "T2" << QJsonObject{{"request", "doStart"}} << "none" << QJsonObject() << false << -1;
    // Track ids are compared with their case, so "t1" is a different track from "T1".
    QTest::newRow("start, track id differs in case") << "t1" << QJsonObject{{"request", "doStart"}} << "none" << QJsonObject()
                                                     << false << -1;
    // A race run is not open to remote requests: start and finish are both ignored while it goes.
    QTest::newRow("start, race run going") << "T1" << QJsonObject{{"request", "doStart"}} << "race" << QJsonObject() << false
                                           << 0;
    // Flag status 3 is the finish flag, beside 0 for green and 2 for red.
    QTest::newRow("finish a timed run") << "T1" << QJsonObject{{"request", "doFinish"}} << "running" << QJsonObject() << true
                                        << 3;
    QTest::newRow("finish, other track") << "T2" << QJsonObject{{"request", "doFinish"}} << "running" << QJsonObject() << false
                                         << 0;
    QTest::newRow("finish, race run") << "T1" << QJsonObject{{"request", "doFinish"}} << "race" << QJsonObject() << false << 0;
    QTest::newRow("finish, no run") << "T1" << QJsonObject{{"request", "doFinish"}} << "none" << QJsonObject() << false << -1;
    QTest::newRow("pause") << "T1" << QJsonObject{{"request", "doPause"}} << "running" << QJsonObject() << false << 2;
    QTest::newRow("pause again restarts") << "T1" << QJsonObject{{"request", "doPause"}} << "paused" << QJsonObject() << false
                                          << 0;
    QTest::newRow("pause, other track") << "T2" << QJsonObject{{"request", "doPause"}} << "running" << QJsonObject() << false
                                        << 0;
    QTest::newRow("pause, no run") << "T1" << QJsonObject{{"request", "doPause"}} << "none" << QJsonObject() << false << -1;
    QTest::newRow("unknown request") << "T1" << QJsonObject{{"request", "doReset"}} << "running" << QJsonObject() << false << 0;
}

void TestTimingCommands::remoteControlData_knownTrack()
{
    QFETCH(QString, trackId);
    QFETCH(QJsonObject, request);
    QFETCH(QString, setup);
    QFETCH(QJsonObject, queueStart);
    QFETCH(bool, finished);
    QFETCH(int, flagStatus);
    PluginHarness h;
    h.send(QStringLiteral("track_id_updated"), {{"trackId", "T1"}});
    if (setup == "race") {
        // Race mode has to be on for race 5 before the run starts, so that the run becomes part of
        // the race in progress.
        h.send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", 5}});
        QVERIFY(startRun(h, {{"raceId", 5}}) > 0);
    } else if (setup != "none") {
        // The 900 s limit is far away, so a finish seen in these rows comes from the request.
        QVERIFY(startRun(h, {{"useAutoFinish", "TIME"}, {"autoFinishParam", 900}}) > 0);
        h.send(QStringLiteral("transponder_hit"), {{"hits", QJsonArray{hitEntry(100, now() - 5000)}}});
        if (setup == "paused")
            h.send(QStringLiteral("insert_hit"), {{"runId", "current"}, {"flag", "RED"}, {"timestamp", -1}});
    }
    h.settle();
    // Moves the clock on from the flag just put in, so that a restart gets a later time than the
    // red flag.
    QTest::qWait(5);
    h.clear();

    request.insert("trackId", trackId);
    h.send(QStringLiteral("remote_control_data"), request);
    h.settle();
    const QList<Event> starts = h.named("request_queue_start");
    if (queueStart.isEmpty()) {
        // Nothing sent is as much a result as a payload: a refused request must not reach the
        // queue in any form.
        QVERIFY(starts.isEmpty());
    } else {
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().payload, queueStart);
    }
    bool runFinished = false;
    h.inPluginThread([&] { runFinished = h.plugin()->currentRunFinished(); });
    QCOMPARE(runFinished, finished);
    // The race run answers only when asked for with its own race id, so the question follows the
    // setup.
    const QJsonObject info = activeInfo(h, setup == "race" ? 5 : -1);
    QCOMPARE(info.isEmpty() ? -1 : info.value("flagStatus").toInt(), flagStatus);
}

void TestTimingCommands::makeStartSignals_onlyReleasesHeldRun()
{
    PluginHarness h;
    startRun(h);
    // Without doRestartIfNeeded this only stops the run; the start signals must be what lets it go
    // again.
    h.send(QStringLiteral("insert_hit"), {{"runId", "current"}, {"flag", "RED"}, {"timestamp", -1}});
    QCOMPARE(activeInfo(h).value("flagStatus").toInt(), 2);
    QTest::qWait(5);
    h.send(QStringLiteral("make_start_signals"), QJsonObject());
    QCOMPARE(activeInfo(h).value("flagStatus").toInt(), 0);
    // Green already: nothing more is inserted.
    h.send(QStringLiteral("make_start_signals"), QJsonObject());
    h.settle();
    // The red flag and the one green that released the run; the second signal must not add a third
    // line.
    QCOMPARE(journalLines(h).filter(QRegularExpression("^INSERTFLAG:")).size(), 2);
}

void TestTimingCommands::loadRunFromArchive_unknownId_reportsCleared()
{
    PluginHarness h;
    h.send(QStringLiteral("load_run_from_archive"), {{"id", 999}});
    h.settle();
    // The first event clears nothing and belongs to the load itself. The second names 999, so a
    // window waiting for that run learns that it is not there.
    QCOMPARE(clearedLists(h), (QList<QJsonArray>{QJsonArray(), QJsonArray{999}}));
    QCOMPARE(h.names(), (QStringList{"runs_cleared", "runs_cleared"}));
}

namespace {
// Saves of runs the plug-in has reported: with statistics, or a comment's upload only.
int savesReported(const PluginHarness &h)
{
    // The two kinds are added together, so callers can count saves without knowing which kind each
    // one was. The harness must not be cleared between the counts compared.
    return h.named(QStringLiteral("run_saved_to_db")).size() + h.named(QStringLiteral("do_upload")).size();
}

// What a reloaded run must show as the run in memory showed it, per competitor.
QStringList resultsShown(const QJsonObject &refresh)
{
    QStringList out;
    for (const QJsonValue &v : refresh.value(QStringLiteral("results")).toArray()) {
        const QJsonObject r = v.toObject();
        QStringList row;
        // Only these keys are compared, each as JSON text, so a missing value differs from a zero.
        // The rows are sorted below, as the order of the competitors is not in question.
        for (const char *key : {"competitorId", "laps", "bestLapTime", "totalTime", "distanceTravelled", "penalties"})
            row << QString::fromUtf8(QJsonDocument(QJsonObject{{key, r.value(key)}}).toJson(QJsonDocument::Compact));
        out << row.join(QLatin1Char(' '));
    }
    out.sort();
    return out;
}

QJsonObject lastResults(const PluginHarness &h)
{
    const QList<Event> all = h.named(QStringLiteral("refresh_run_results"));
    return all.isEmpty() ? QJsonObject() : all.last().payload;
}

// The n-th edit (from 1) of a run: a penalty of n for one kart, then the other; or comment
// "note n".
struct RunEdits
{
    QStringList saves;
    QList<int> competitors;
    // Edit 1 takes the second competitor, edit 2 the first and edit 3 the second again, so three
    // penalties put two on one kart. The list must hold two ids.
    int competitorOf(int n) const { return competitors.at(n % 2); }
    static QString penaltyTypeOf(int n)
    {
        // The type and the value n together mark each penalty, so even two on the same kart can be
        // told apart in the file.
        return n == 1 ? QStringLiteral("lapsPenalty") : QStringLiteral("timePenalty");
    }
    void send(PluginHarness &h, int runId) const
    {
        // The edits are queued one after another with no wait between them, which is what makes
        // their saves overlap.
        for (int n = 1; n <= saves.size(); ++n) {
            if (saves.at(n - 1) == QLatin1String("penalty")) {
                h.send(QStringLiteral("set_penalty"), {{"runId", runId},
                                                       {"competitorId", competitorOf(n)},
                                                       {"penaltyType", penaltyTypeOf(n)},
                                                       {"penaltyValue", n}});
            } else {
                h.send(QStringLiteral("update_comment"),
                       {{"runId", runId}, {"command", "ADD"}, {"commentText", QStringLiteral("note %1").arg(n)}});
            }
        }
    }
    // The edits the stored run lacks.
    QStringList missingFrom(const QString &mainDb, int runId) const
    {
        QStringList out;
        for (int n = 1; n <= saves.size(); ++n) {
            if (saves.at(n - 1) == QLatin1String("penalty")) {
                // The penalties of a competitor are stored as a JSON array in his result row. Text
                // that is no such array gives an empty list, so the penalty counts as missing.
                const QJsonArray stored =
                    QJsonDocument::fromJson(StorageTest::sqlite(mainDb, QStringLiteral("SELECT penalties FROM run_results "
                                                                                       "WHERE run_db_id=%1 AND "
                                                                                       "competitor_id=%2")
                                                                            .arg(runId)
                                                                            .arg(competitorOf(n)))
                                                .toUtf8())
                        .array();
                bool found = false;
                for (const QJsonValue &p : stored) {
                    found = found || (p.toObject().value("penaltyType").toString() == penaltyTypeOf(n)
                                      && p.toObject().value("penaltyValue").toInt() == n);
                }
                if (!found)
                    out << QStringLiteral("penalty %1").arg(n);
            } else if (!StorageTest::sqlite(mainDb, "SELECT CAST(additional_data AS TEXT) FROM runs")
                            .contains(QStringLiteral("note %1").arg(n))) {
                // Comments are looked for by their text in the data of all stored runs, which is
                // enough because the callers have checked that there is just one.
                out << QStringLiteral("comment %1").arg(n);
            }
        }
        return out;
    }
};

// Passings and laps of the run stored more than once ("" when none).
QString storedTwice(int runId)
{
    const QString R = QString::number(runId);
    // Ids that occur more than once are joined into one text. With no such id the sum is NULL,
    // which reads as empty.
    QString out = StorageTest::sqlite(StorageTest::hitsDb(), "SELECT group_concat(hit_id) FROM (SELECT hit_id FROM hits "
                                                             "WHERE run_id=" + R + " GROUP BY hit_id HAVING count(*) > 1)");
    // Passings are kept in the hits database and laps in the main one, so each needs a query of
    // its own.
    const QString laps = StorageTest::sqlite(StorageTest::mainDb(), "SELECT group_concat(lap_id) FROM (SELECT lap_id FROM "
                                                                    "laps WHERE run_id=" + R
                                                                        + " GROUP BY lap_id HAVING count(*) > 1)");
    if (!out.isEmpty())
        out = QStringLiteral("passings ") + out;
    if (!laps.isEmpty())
        out += QStringLiteral(" laps ") + laps;
    return out;
}

// The one run in the files (0 when there are none or more than one).
int storedRunId()
{
    const QString mainDb = StorageTest::mainDb();
    // More than one row would mean that a save made a second run in place of updating the first.
    // That gives 0, which storedOnceFaults() reports.
    if (StorageTest::sqlite(mainDb, "SELECT count(*) FROM runs") != QLatin1String("1"))
        return 0;
    return StorageTest::sqlite(mainDb, "SELECT id FROM runs").toInt();
}

// What the files hold wrongly of a run stored once with its edits (empty when nothing): its
// results, a passing or lap stored twice, the passing put in first (edit: "flag" a yellow at
// t + 45 s, "pit" a pit entry) missing or twice, an edit missing.
QStringList storedOnceFaults(int runId, const QString &edit, qint64 t, const RunEdits &edits)
{
    if (runId <= 0)
        return {QStringLiteral("not one runs row")};
    const QString mainDb = StorageTest::mainDb();
    const QString R = QString::number(runId);
    QStringList out;
    // Both counts go into one text, so results stored twice show as "4 results of 2 competitors",
    // and a lost competitor shows as well.
    const QString results = StorageTest::sqlite(mainDb, "SELECT count(*) || ' results of ' || count(DISTINCT competitor_id) "
                                                        "|| ' competitors' FROM run_results WHERE run_db_id=" + R);
    if (results != QLatin1String("2 results of 2 competitors"))
        out << results;
    const QString twice = storedTwice(runId);
    if (!twice.isEmpty())
        out << twice;
    if (!edit.isEmpty()) {
        // The flag is found by its exact stored time, as no other passing falls on 45 s. The pit
        // entry gets its time from the plug-in, so it is found by its lane.
        const QString which = edit == QLatin1String("flag")
            ? QStringLiteral("timestamp='%1'").arg(RunStoredTime::toText(t + 45000))
            : QStringLiteral("lane_id=%1").arg(RunLine::PitIn);
        const QString count = StorageTest::sqlite(StorageTest::hitsDb(), "SELECT count(*) FROM hits WHERE run_id=" + R + " AND " + which);
        // Zero means that the edit was lost and two that it was stored by two saves; the text
        // gives the number.
        if (count != QLatin1String("1"))
            out << QStringLiteral("the passing put in stored %1 times").arg(count);
    }
    return out + edits.missingFrom(mainDb, runId);
}
} // namespace

// Saves of one run started one right after the other (the database busy meanwhile, so the
// first cannot have told the run its new rows' ids yet): each passing, lap, result and run is
// stored once, and the run read back from the files is the run that was in memory.
// "race": a run of the race in progress, stored when closed and kept in memory; otherwise a
// run closed, stored and opened again from the archive. edit: what is changed first without a
// save of its own ("flag": a yellow flag put in, "pit": a pit entry by hand). saves: the
// edits, each saving the run, sent while the database is held.
void TestTimingCommands::savesOfOneRun_takenTogether_storeEachRowOnce_data()
{
    // For race the closed run stays in memory. An empty edit means that no passing is put in, and
    // the length of saves is the number of edits that each save the run.
    QTest::addColumn<bool>("race");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("saves");
    QTest::newRow("archived, flag, two penalties") << false << "flag" << QStringList{"penalty", "penalty"};
    QTest::newRow("archived, pit entry, penalty and comment") << false << "pit" << QStringList{"penalty", "comment"};
    QTest::newRow("archived, flag, two comments") << false << "flag" << QStringList{"comment", "comment"};
    QTest::newRow("archived, pit entry, three penalties") << false << "pit"
                                                          << QStringList{"penalty", "penalty", "penalty"};
    // No save of this run has finished when the penalty comes, so the run does not know the ids of
    // its rows yet.
    QTest::newRow("race run closed, penalty while its first save waits") << true << "" << QStringList{"penalty"};
    QTest::newRow("race run closed, flag, penalty and comment while its first save waits")
        << true << "flag" << QStringList{"penalty", "comment"};
}

void TestTimingCommands::savesOfOneRun_takenTogether_storeEachRowOnce()
{
    QFETCH(bool, race);
    QFETCH(QString, edit);
    QFETCH(QStringList, saves);
    StorageTest::createMainDb();
    const QString mainDb = StorageTest::mainDb();
    const QString hitsDb = StorageTest::hitsDb();

    // The run starts 100 s ago: its passings, and a pit entry by hand now, are behind it.
    LapvaneClock::setOffset(-100000);
    PluginHarness h;
    if (race)
        h.send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", 5}});
    int runId = startRun(h, race ? QJsonObject{{"raceId", 5}} : QJsonObject());
    QVERIFY(runId > 0);
    // With the clock 100 s back, the last passing at t + 61.5 s lies 38.5 s before the real
    // present, and the flag at t + 45 s lies 55 s before it.
    const qint64 t = now();
    h.send(QStringLiteral("transponder_hit"),
           {{"hits", QJsonArray{hitEntry(100, t + 1000), hitEntry(200, t + 1500), hitEntry(100, t + 31000),
                                hitEntry(200, t + 31500), hitEntry(100, t + 61000), hitEntry(200, t + 61500)}}});
    h.settle();
    // Back to real time only after the passings are in, so that a pit entry by hand, which is
    // dated now, follows them all.
    LapvaneClock::setOffset(0);
    QList<int> competitors;
    for (const QJsonValue &v : lastResults(h).value("results").toArray())
        competitors << v.toObject().value("competitorId").toInt();
    // The edits are shared out between two karts, so the test needs both ids before it goes on.
    QCOMPARE(competitors.size(), 2);

    // Holds the main database's write lock as another program's write would.
    const QString holder = QStringLiteral("savesHolder");
    {
        // The connection has a name of its own, and the handle ends with this block, so
        // removeDatabase() later finds no copy of it in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(mainDb);
        QVERIFY(db.open());
    }
    auto hold = [&](bool on) {
        QSqlQuery q(QSqlDatabase::database(holder));
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, and COMMIT
        // gives it back. In between, the plug-in's saves have to wait.
        QVERIFY(q.exec(on ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("COMMIT")));
    };

    int expectedSaves = 0;
    if (race) {
        // The database is held before the run is closed, so its very first save is the one that
        // waits.
        hold(true);
        h.send(QStringLiteral("close_run"));
        h.settle();
        ++expectedSaves;
    } else {
        h.send(QStringLiteral("close_run"));
        // The first save must be complete here: its rows are what the archive load reads, and the
        // lock is taken only afterwards.
        QVERIFY(TestSupport::waitFor([&] { return savesReported(h) == 1; }, 60000));
        // The run is opened by the id it has in the file, which is the one the later commands must
        // name.
        runId = StorageTest::sqlite(mainDb, "SELECT id FROM runs").toInt();
        QVERIFY(runId > 0);
        h.send(QStringLiteral("load_run_from_archive"), {{"id", runId}});
        h.settle();
        expectedSaves = 1;
        hold(true);
    }
    if (edit == QLatin1String("flag")) {
        // This edit does not save by itself. The passing it adds is new to the files and must be
        // stored once, though several of the saves that follow may carry it.
        h.send(QStringLiteral("insert_hit"), {{"runId", runId}, {"flag", "YELLOW"}, {"timestamp", double(t + 45000)}});
    } else if (edit == QLatin1String("pit")) {
        h.send(QStringLiteral("manual_pit"),
               {{"runId", runId}, {"competitorId", competitors.first()}, {"transponderId", 100}, {"pit_command", "pit_in"}});
    }
    const RunEdits edits{saves, competitors};
    edits.send(h, runId);
    // Every edit is handled while the first save still waits for the database.
    h.settle();
    // All the edits are in memory now, so the saves that follow find the run as the last edit left
    // it.
    hold(false);
    QSqlDatabase::removeDatabase(holder);
    // One save of the run for each edit at most, and at least one after the last edit.
    QVERIFY(TestSupport::waitFor([&] { return savesReported(h) >= expectedSaves + 1; }, 60000));
    // Counted in the plug-in's thread, between two of its events: none left at work.
    QVERIFY(TestSupport::waitFor([&] {
        // Asked on the plug-in's thread, where a finished save has either been dealt with or not,
        // so a count of zero can't fall between one save and the next.
        int writers = -1;
        h.inPluginThread([&] { writers = DatabaseWriter::liveWriterCount(); });
        return writers == 0;
    }, 60000));
    h.settle();
    // Taken after the last save, so the reloaded run is compared with the final state and not with
    // one between two edits.
    const QJsonObject inMemory = lastResults(h);

    // The id is read from the file again, because it is the stored run that is checked and loaded
    // from here on.
    runId = storedRunId();
    // Each row once, the passing put in too, and every edit in the files before the run
    // leaves memory.
    QCOMPARE(storedOnceFaults(runId, edit, t, edits).join(QStringLiteral("; ")), QString());

    // Read back from the files, the run shows what it showed in memory.
    h.clear();
    // Leaving race mode drops the closed race run from memory, so the load below has to read the
    // files.
    if (race)
        h.send(QStringLiteral("race_mode"), {{"isRaceMode", false}});
    h.send(QStringLiteral("load_run_from_archive"), {{"id", runId}});
    h.settle();
    QCOMPARE(resultsShown(lastResults(h)), resultsShown(inMemory));
}

// The program ends while a save of a run waits for the database (held by another program),
// the run edited meanwhile: the save at work is finished and what it stored is known to the
// run before the last save of the run is built, so each passing, lap and run row is stored
// once and every edit is in the files. kind: "archived" (closed, stored, opened again), "race"
// (a run of the race in progress, closed; its first save waits) or "closed" (a run closed,
// its only save waits). edit: a passing put in before the saves; saves: the edits that save;
// clear: the run leaves memory (race mode off) before the end.
void TestTimingCommands::exit_whileRunSaveWaits_storesEachRowAndEditOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("saves");
    // With clear the run is gone from memory while its save still waits, so its edits must reach
    // the files without it being in the plug-in's list.
    QTest::addColumn<bool>("clear");
    QTest::newRow("archived, flag, penalty and comment") << "archived" << "flag" << QStringList{"penalty", "comment"}
                                                         << false;
    QTest::newRow("archived, pit entry, three penalties") << "archived" << "pit"
                                                          << QStringList{"penalty", "penalty", "penalty"} << false;
    QTest::newRow("archived, flag, penalty and comment, cleared") << "archived" << "flag"
                                                                  << QStringList{"penalty", "comment"} << true;
    QTest::newRow("archived, flag, penalty, cleared") << "archived" << "flag" << QStringList{"penalty"} << true;
    QTest::newRow("race run closed, penalty") << "race" << "" << QStringList{"penalty"} << false;
    QTest::newRow("race run closed, flag, penalty and comment") << "race" << "flag"
                                                                << QStringList{"penalty", "comment"} << false;
    // No edit at all: the end of the program alone must not lose the one save that waits.
    QTest::newRow("run closed, its only save") << "closed" << "" << QStringList() << false;
}

void TestTimingCommands::exit_whileRunSaveWaits_storesEachRowAndEditOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, edit);
    QFETCH(QStringList, saves);
    QFETCH(bool, clear);
    const bool race = kind == QLatin1String("race");
    StorageTest::createMainDb();
    const QString mainDb = StorageTest::mainDb();
    const QString hitsDb = StorageTest::hitsDb();

    LapvaneClock::setOffset(-100000);
    // Held by a pointer, because the test has to end the plug-in in the middle and go on checking
    // the files afterwards.
    auto h = std::make_unique<PluginHarness>();
    if (race)
        h->send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", 5}});
    int runId = startRun(*h, race ? QJsonObject{{"raceId", 5}} : QJsonObject());
    QVERIFY(runId > 0);
    const qint64 t = now();
    h->send(QStringLiteral("transponder_hit"),
            {{"hits", QJsonArray{hitEntry(100, t + 1000), hitEntry(200, t + 1500), hitEntry(100, t + 31000),
                                 hitEntry(200, t + 31500), hitEntry(100, t + 61000), hitEntry(200, t + 61500)}}});
    h->settle();
    LapvaneClock::setOffset(0);
    QList<int> competitors;
    for (const QJsonValue &v : lastResults(*h).value("results").toArray())
        competitors << v.toObject().value("competitorId").toInt();
    QCOMPARE(competitors.size(), 2);

    // Another program's write holds the main database until the plug-in's thread has stopped;
    // the connection is the holder thread's own.
    QSemaphore held, stopped;
    // Written by the holder thread and read by the test's thread, hence atomic.
    std::atomic<bool> heldOk{false}, stopSeen{false};
    std::unique_ptr<std::thread> holder;
    auto hold = [&] {
        holder = std::make_unique<std::thread>([&] {
            const QString name = QStringLiteral("exitHolder");
            {
                // The inner block ends the query and the handle before removeDatabase(), which
                // needs the connection out of use. Qt also wants a connection used only in the
                // thread that opened it.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(mainDb);
                QSqlQuery q(db);
                heldOk = db.open() && q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                // Released even when the lock was not obtained, so that hold() returns false at
                // once and does not wait for a minute.
                held.release();
                // The lock is kept until the plug-in's thread has stopped. The limit of 60 s ends
                // the wait if it does not, and stopSeen tells the two apart.
                stopSeen = stopped.tryAcquire(1, 60000);
                q.exec(QStringLiteral("COMMIT"));
            }
            QSqlDatabase::removeDatabase(name);
        });
        return held.tryAcquire(1, 60000) && heldOk;
    };
    // For a test that fails early: a thread that is still joinable ends the program when it is
    // destroyed. The guard stands after h, so it runs first and frees the database before the
    // plug-in is taken down.
    auto letGo = qScopeGuard([&] {
        stopped.release();
        if (holder)
            holder->join();
    });

    if (kind == QLatin1String("archived")) {
        h->send(QStringLiteral("close_run"));
        QVERIFY(TestSupport::waitFor([&] { return savesReported(*h) == 1; }, 60000));
        runId = StorageTest::sqlite(mainDb, "SELECT id FROM runs").toInt();
        QVERIFY(runId > 0);
        h->send(QStringLiteral("load_run_from_archive"), {{"id", runId}});
        h->settle();
        QVERIFY(hold());
    } else {
        // Held before the run is closed, so the first save can't get through and the run has no
        // stored rows yet when the program ends.
        QVERIFY(hold());
        h->send(QStringLiteral("close_run"));
        h->settle();
    }
    if (edit == QLatin1String("flag")) {
        h->send(QStringLiteral("insert_hit"), {{"runId", runId}, {"flag", "YELLOW"}, {"timestamp", double(t + 45000)}});
    } else if (edit == QLatin1String("pit")) {
        h->send(QStringLiteral("manual_pit"), {{"runId", runId},
                                               {"competitorId", competitors.first()},
                                               {"transponderId", 100},
                                               {"pit_command", "pit_in"}});
    }
    const RunEdits edits{saves, competitors};
    edits.send(*h, runId);
    h->settle();
    // Read before race mode is switched off, since a run that has left memory sends no more
    // results.
    const QJsonObject inMemory = lastResults(*h);
    if (clear) {
        h->send(QStringLiteral("race_mode"), {{"isRaceMode", false}});
        h->settle();
    }
    // Every edit handled while the save still waits; the database is let go once the
    // plug-in's thread has stopped, so the save at work can only report to the end.
    QVERIFY(DatabaseWriter::liveWriterCount() >= 1);
    // The connection has no receiver object, so the lambda runs directly in the thread that sends
    // finished(). It lets the database go without the test's thread, which is busy in the
    // destructor.
    QObject::connect(h->plugin()->thread(), &QThread::finished, [&] { stopped.release(); });
    // Destroys the plug-in while its save waits. This returns only after the thread has stopped,
    // and the save can go on from then.
    h.reset();
    holder->join();
    holder.reset();
    // The lock was let go by the thread's end and not by the time limit, so the save really was
    // waiting throughout.
    QVERIFY(stopSeen);
    QCOMPARE(DatabaseWriter::liveWriterCount(), 0);

    runId = storedRunId();
    QCOMPARE(storedOnceFaults(runId, edit, t, edits).join(QStringLiteral("; ")), QString());
    // Two transponders with three passings each make six. storedTwice() finds what is there too
    // often, and this count finds what is lost.
    QCOMPARE(StorageTest::sqlite(hitsDb, "SELECT count(DISTINCT hit_id) FROM hits WHERE run_id=" + QString::number(runId)
                                         + " AND lane_id=0 AND transponder_id IN (100,200)"),
             QStringLiteral("6"));

    // Read back from the files at the next start, the run shows what it showed in memory.
    PluginHarness next;
    // A new plug-in object has nothing in memory, so what it shows comes from the files alone.
    next.send(QStringLiteral("load_run_from_archive"), {{"id", runId}});
    next.settle();
    QCOMPARE(resultsShown(lastResults(next)), resultsShown(inMemory));
}

void TestTimingCommands::numbering_readFromDatabase()
{
    // A day that begins at midnight makes the shift the same as the calendar day for this test.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"))
        .setValue(QStringLiteral("rTiming/dayBeginTime"), QTime(0, 0));
    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QDir().mkpath(LapvanePaths::dbDir());
    // Thirty seconds after midnight, so the runs lie inside today's shift even when the test runs
    // early in the day.
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0, 30));
    const QString todayUtc = RunStoredTime::toText(today.toMSecsSinceEpoch());
    const QString yesterdayUtc = RunStoredTime::toText(today.addDays(-1).toMSecsSinceEpoch());
    // Two runs today and one yesterday. The three rows have the ids 1 to 3, but the sequence is
    // set to 41, so the next id and the highest id differ on purpose.
    sqlite(db, QString("CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT, start DATETIME DEFAULT 0, name TEXT DEFAULT '');"
                       "INSERT INTO runs(start,name) VALUES('%1','a'),('%1','b'),('%2','c');"
                       "UPDATE sqlite_sequence SET seq=41 WHERE name='runs';")
                   .arg(todayUtc, yesterdayUtc));
    // Makes sure the sequence was really changed; the id of 42 below depends on it.
    QCOMPARE(sqlite(db, "SELECT seq FROM sqlite_sequence WHERE name='runs';"), QStringLiteral("41"));

    PluginHarness h;
    h.send(QStringLiteral("load_complete"));
    h.settle();
    // Two runs of today are stored, so the next is number 3; yesterday's does not count.
    QCOMPARE(h.named("next_run_info").first().payload.value("nextRunNum").toInt(), 3);
    h.clear();
    startRun(h);
    const QJsonObject info = h.named("refresh_run_info").last().payload;
    // The id follows the table's sequence, 41 + 1 = 42, and not the highest row, while the run
    // number follows the shift.
    QCOMPARE(info.value("runId").toInt(), 42);
    QCOMPARE(info.value("runNum").toInt(), 3);
    QCOMPARE(info.value("runName").toString(), QStringLiteral("Заезд №3"));
}

namespace {
// A day whose neighbours have no clock change, so every shift is 24 hours long.
const QDate shiftDay(2026, 3, 18);

// Times are local, as the beginning of a shift is a local time of day. Day offsets count from
// shiftDay, so -1 is the day before.
QDateTime at(int dayOffset, int hour, int minute, int second = 0)
{
    return QDateTime(shiftDay.addDays(dayOffset), QTime(hour, minute, second));
}

// Main database with runs started at the given local moments.
void writeRunsTable(const QList<QDateTime> &starts)
{
    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QDir().mkpath(LapvanePaths::dbDir());
    QStringList rows;
    // The moments are stored in the form the plug-in reads, made by RunStoredTime from the time
    // since the epoch.
    for (const QDateTime &s : starts)
        rows.append(QString("('%1')").arg(RunStoredTime::toText(s.toMSecsSinceEpoch())));
    sqlite(db, QString("CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT, start DATETIME DEFAULT 0, name TEXT DEFAULT '');"
                       "INSERT INTO runs(start) VALUES %1;")
                   .arg(rows.join(',')));
}
} // namespace

void TestTimingCommands::numbering_shiftBeginsAtDayBeginTime_data()
{
    // A QVariant, so that "not set" can be told from 00:00.
    QTest::addColumn<QVariant>("dayBegin"); // invalid: not set
    QTest::addColumn<QDateTime>("present");
    QTest::addColumn<int>("nextRunNum");
    // Stored runs: day before 05:59, 06:00 and 22:00; the day itself 02:00.
    QTest::newRow("06:00, at 03:00: previous day's shift") << QVariant(QTime(6, 0)) << at(0, 3, 0) << 4;
    // Runs at 06:00, 22:00 and 02:00 belong to the shift begun the day before, so the next is 4.
    // The run at 05:59 falls just before it, and the one at 06:00 exactly is in.
    QTest::newRow("06:00, a second before it") << QVariant(QTime(6, 0)) << at(0, 5, 59, 59) << 4;
    QTest::newRow("06:00, at 06:00: new shift") << QVariant(QTime(6, 0)) << at(0, 6, 0) << 1;
    // With no setting the day begins at midnight. Only the run at 02:00 counts, so the next number
    // is 2.
    QTest::newRow("unset, at 03:00: since midnight") << QVariant() << at(0, 3, 0) << 2;
    // The shift began at 22:00 the evening before, so the runs at 22:00 and 02:00 count and the
    // next number is 3.
    QTest::newRow("22:00, at 03:00") << QVariant(QTime(22, 0)) << at(0, 3, 0) << 3;
}

void TestTimingCommands::numbering_shiftBeginsAtDayBeginTime()
{
    QFETCH(QVariant, dayBegin);
    QFETCH(QDateTime, present);
    QFETCH(int, nextRunNum);
    // An invalid value leaves the setting unwritten, which tests the plug-in's own default.
    if (dayBegin.isValid())
        writeTimingSettings({{QStringLiteral("rTiming/dayBeginTime"), dayBegin}});
    writeRunsTable({at(-1, 5, 59), at(-1, 6, 0), at(-1, 22, 0), at(0, 2, 0)});
    // The clock is fixed before the plug-in is made, so it can't count a shift by the real date.
    LapvaneClock::setFixed(present.toMSecsSinceEpoch());

    PluginHarness h;
    h.send(QStringLiteral("load_complete"));
    h.settle();
    QCOMPARE(h.named("next_run_info").first().payload.value("nextRunNum").toInt(), nextRunNum);
}

void TestTimingCommands::numbering_startAfterShiftBegin_restartsAtOne_data()
{
    QTest::addColumn<QDateTime>("secondStart");
    QTest::addColumn<QString>("secondName");
    // The first run starts at 03:00 with the shift begun at 06:00 the day before (number 4).
    QTest::newRow("05:59, same shift") << at(0, 5, 59) << QString("Заезд №4");
    QTest::newRow("06:00, new shift") << at(0, 6, 0) << QString("Заезд №1");
    // At 02:00 the next day the shift in force began at 06:00 on shiftDay, after the stored runs,
    // so the count begins again.
    QTest::newRow("next day 02:00, new shift") << at(1, 2, 0) << QString("Заезд №1");
}

void TestTimingCommands::numbering_startAfterShiftBegin_restartsAtOne()
{
    QFETCH(QDateTime, secondStart);
    QFETCH(QString, secondName);
    writeTimingSettings({{QStringLiteral("rTiming/dayBeginTime"), QTime(6, 0)}});
    writeRunsTable({at(-1, 5, 59), at(-1, 6, 0), at(-1, 22, 0), at(0, 2, 0)});
    LapvaneClock::setFixed(at(0, 3, 0).toMSecsSinceEpoch());

    PluginHarness h;
    startRun(h);
    // Checks the starting point: without number 4 here, a 1 after the second start would not show
    // that the count began again.
    QCOMPARE(h.named("refresh_run_info").last().payload.value("runName").toString(), QStringLiteral("Заезд №4"));
    // The run is closed without passings by the next start, so only the shift can change the number.
    LapvaneClock::setFixed(secondStart.toMSecsSinceEpoch());
    // Drops the first run's info events, so the name read below can only come from after the
    // second start.
    h.clear();
    startRun(h);
    QCOMPARE(h.named("refresh_run_info").last().payload.value("runName").toString(), secondName);
}

void TestTimingCommands::getRunLog_answersOnlyLiveRegisteredRequesters()
{
    PluginHarness h;
    const int runId = startRun(h);
    h.send(QStringLiteral("transponder_hit"), {{"hits", QJsonArray{hitEntry(100, now() - 90000), hitEntry(100, now() - 30000)}}});
    TestRequester registered(true);
    TestRequester stranger(false);
    auto *gone = new TestRequester(true);
    // The value is taken while the object lives. Deleting it takes it out of the registry, and the
    // number then points at nothing that may be answered.
    const qint64 goneSender = gone->sender();
    delete gone;

    // One live registered requester, one that never registered, one that is gone, zero, and a
    // number that belongs to no object. Only the first may get an answer.
    for (qint64 sender : {registered.sender(), stranger.sender(), goneSender, qint64(0), qint64(0x1234)})
        h.send(QStringLiteral("get_run_log"), {{"runId", runId}, {"sender", sender}});
    // A good requester but a run that does not exist: this must not bring a second answer.
    h.send(QStringLiteral("get_run_log"), {{"runId", runId + 50}, {"sender", registered.sender()}});
    h.settle();
    QVERIFY(TestSupport::waitFor([&] { return !registered.received.isEmpty(); }, 3000));
    // The first answer has come; the short wait gives a wrong further one time to arrive before
    // the count is taken.
    QTest::qWait(50);
    // Six requests were sent and one answer is right.
    QCOMPARE(registered.received.size(), 1);
    QCOMPARE(registered.received.first().first, QStringLiteral("run_log_loaded"));
    const QJsonObject log = registered.received.first().second;
    QVERIFY(log.value("laps").isArray());
    QVERIFY(log.value("topResults").isObject());
    QVERIFY(stranger.received.isEmpty());
    // Answered directly, never on the bus.
    QVERIFY(h.named("run_log_loaded").isEmpty());
    QVERIFY(RequesterRegistry::isLive(registered.sender()));
    QVERIFY(!RequesterRegistry::isLive(goneSender));
}

void TestTimingCommands::getActiveRunInfo_otherRace_sendsNothing()
{
    PluginHarness h;
    startRun(h);
    // The run belongs to no race, so a question for race 4 is not about it. The plug-in stays
    // silent instead of sending an empty info.
    QVERIFY(activeInfo(h, 4).isEmpty());
    QVERIFY(h.events.isEmpty());
    QVERIFY(!activeInfo(h, -1).isEmpty());
    // The direct answer comes first and the run's state after it, so a window knows which run the
    // refresh events belong to.
    QCOMPARE(h.names().mid(0, 2), (QStringList{"active_run_info", "refresh_run_info"}));
    QVERIFY(h.names().contains("refresh_run_results"));
}

QTEST_MAIN(TestTimingCommands)
#include "tst_timingcommands.moc"
