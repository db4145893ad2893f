// The timing plug-in object in-process: its own thread, the bus events it answers, the run
// lifecycle and the passing intake. ControlServer binds its port here too (resource lock).
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "pluginharness.h"
#include "testsupport.h"
#include "vexorun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QWebSocket>
#include <QtTest>

using Event = PluginHarness::Event;

namespace {

// These two names are the events sent most often here. The rarer events are spelt out where they
// are sent.
const QString S_START = QStringLiteral("start_run");
const QString S_HIT = QStringLiteral("transponder_hit");

// The plug-in's own clock, not the system's, so a passing stamped here follows setFixed() and
// setOffset(). After setOffset(31000), for example, a new passing is dated 31 s later than one
// stamped at the same moment without the offset.
qint64 now()
{
    return LapvaneClock::currentMSecsSinceEpoch();
}

// Wraps the entries in the payload shape of a transponder_hit event. Nothing is checked, which
// lets the tests for invalid input put plain numbers and strings among the entries.
QJsonObject hits(const QJsonArray &entries)
{
    return {{QStringLiteral("hits"), entries}};
}

// The pattern takes in journals under any prefix, both "active." and "saving.", so a test that
// cares which one it has must look at the start of the name. The list is sorted by name, and a
// missing folder gives an empty list, as after init().
QStringList journalFiles()
{
    return QDir(LapvanePaths::journalsDir()).entryList(QStringList{QStringLiteral("*.run")}, QDir::Files, QDir::Name);
}

// The journals as they are on disk the moment each acknowledgement is sent (kept by the harness).
const QList<QByteArray> &journalsAtEachAck(PluginHarness &h)
{
    // The list is on the heap because the slot below goes on filling it after this function has
    // returned. The reference handed out is good only as long as the harness lives.
    auto *seen = new QList<QByteArray>;
    // The direct connection makes the slot run inside the emit itself, so the files are read
    // before the plug-in goes on. Queued to the test's thread, the read would come later and could
    // find lines written after the acknowledgement, which would prove nothing.
    QObject::connect(h.plugin(), &VexoPluginInterface::pluginSignal, &h,
                     [seen](const QString &, const QString &event, const QJsonObject &) {
                         if (event != QLatin1String("ack_transponder_hit"))
                             return;
                         // All journals are joined into one text, so a check on it asks whether a
                         // line is on disk at all, not which run's file holds it.
                         QByteArray text;
                         for (const QString &name : journalFiles()) {
                             QFile f(LapvanePaths::journalsDir() + QLatin1Char('/') + name);
                             if (f.open(QIODevice::ReadOnly))
                                 text += f.readAll();
                         }
                         seen->append(text);
                     },
                     Qt::DirectConnection);
    // QObject emits destroyed() from its base destructor, after the harness's own members are
    // gone, so the list outlives anything the plug-in still sends while the harness is being torn
    // down.
    QObject::connect(&h, &QObject::destroyed, [seen] { delete seen; });
    return *seen;
}

// Gives the run name from the latest run information, or a null string if none has come yet, so
// that a comparison fails instead of reading from an empty list.
QString lastRunName(const PluginHarness &h)
{
    const QList<Event> infos = h.named(QStringLiteral("refresh_run_info"));
    return infos.isEmpty() ? QString() : infos.last().payload.value(QStringLiteral("runName")).toString();
}

// One hour before the year 2000 in local time: a timestamp that is well formed and gets
// acknowledged, but is too old to ask for a start or to date one.
qint64 year1999()
{
    return QDateTime(QDate(1999, 12, 31), QTime(23, 0)).toMSecsSinceEpoch();
}

} // namespace

// QtTest runs each private slot as a test of its own, and a slot ending in _data fills the table
// of rows for the slot with the same name. The object keeps no state: what tests could pass on to
// each other is the clock, the journal folder and the settings, which init() puts back. Each test
// builds its own harness, and writes the options it needs before doing so.
class TestTimingPlugin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void identity_listsAndHandlerTable();
    void loadComplete_emptyStore_sendsParamsCarsAndNextRun();
    void fileWriteFailed_passedOnFromRunWriterOnly_data();
    void fileWriteFailed_passedOnFromRunWriterOnly();
    void unknownEvent_isIgnored();

    void startRun_withoutPassings_keepsNumber();
    void startRun_withPassings_countsOn_andNextRunNameOnce();
    void startRun_underRedFlag_releasesWithGreen_data();
    void startRun_underRedFlag_releasesWithGreen();
    void startRun_underRedFlag_controlStartsNewRun();
    void startRun_numbering_restartsAtShiftStart();
    void startRun_startingHits_dateTheStart();
    void closeRun_withoutRun_sendsEmptyClosedAndNextRunInfo();
    void closeByTimeout_closesWithResults();
    void closeByTimeout_leavesRunningTimedRunOpen();
    void tick_sendsRunInfoEverySecond();

    void transponderHit_goesToCurrentRun_thenAck();
    void transponderHit_ackWaitsForJournalLine_data();
    void transponderHit_ackWaitsForJournalLine();
    void transponderHit_journalUnwritable_reportedAndAckHeldUntilWritten();
    void transponderHit_noValidEntry_sendsNothing();
    void transponderHit_feedsControlServerClients();
    void autoStart_laneModes_data();
    void autoStart_laneModes();
    void autoStart_fromEarliestRealPassing();
    void autoStart_afterFinishedRun_waitsForTimeout_data();
    void autoStart_afterFinishedRun_waitsForTimeout();
    void autoStart_passingsWhilePending_goToStartedRun();
    void closeAfterFinishAll_needsCompetitors();
    void decoderState_readPassings_data();
    void decoderState_readPassings();

    void closedRun_failedSave_keepsJournalAndRun();
    void closedRunWithoutPassings_leavesNoJournal();
    void createRun_onOccupiedId_neverDropsUnsavedRun_data();
    void createRun_onOccupiedId_neverDropsUnsavedRun();
    void renameRunKey_ontoOccupiedId_keepsBothRuns();
    void updateRunId_movesTheRunToItsNewKey();
    void clearArchivedRuns_reportsEvenWhenEmpty();
    void writeComplete_announcesOnlyStoredRuns_data();
    void writeComplete_announcesOnlyStoredRuns();
    void destruction_leavesOpenJournalForReplay();
};

void TestTimingPlugin::init()
{
    // Runs before every test and again before every data row. The journal folder has to go because
    // some tests leave files behind on purpose: an "active." journal kept for replay would
    // otherwise meet the next plug-in, and the checks that expect exactly one file would count it.
    LapvaneClock::reset();
    QDir(LapvanePaths::journalsDir()).removeRecursively();
    writeTimingSettings({});
}

void TestTimingPlugin::cleanup()
{
    // A failed check returns from the test function on the spot, so a reset at the end of the test
    // itself would be skipped and a fixed or shifted clock would reach the next test.
    LapvaneClock::reset();
}

void TestTimingPlugin::identity_listsAndHandlerTable()
{
    PluginHarness h;
    LapvaneTimingPlugin *p = h.plugin();
    QCOMPARE(p->moduleId(), QStringLiteral("timing_plugin"));
    QCOMPARE(p->displayName(), QStringLiteral("Хронометраж"));
    QCOMPARE(p->buildNum, 375);
    QCOMPARE(p->objectName(), QStringLiteral("Lapvane Race Event plugin"));
    QVERIFY(!p->settingsWidget());
    QVERIFY(!p->mainWidget());
    // The sizes of both lists and their first and last names are pinned, so adding or removing an
    // event fails here until the numbers are changed with it.
    QCOMPARE(p->sentEvents().size(), 33);
    QCOMPARE(p->sentEvents().first(), QStringLiteral("ack_transponder_hit"));
    QCOMPARE(p->sentEvents().last(), QStringLiteral("write_sys_log"));
    QVERIFY(p->sentEvents().contains(QStringLiteral("journal_error")));
    // The settings page's refused reads and writes reach the pop-up through the plug-in.
    QVERIFY(p->sentEvents().contains(QStringLiteral("operator_notice")));
    const QStringList received = p->receivedEvents();
    QCOMPARE(received.size(), 50);
    QCOMPARE(received.first(), QStringLiteral("assign_points"));
    QCOMPARE(received.last(), QStringLiteral("write_complete"));
    QVERIFY(received.contains(QStringLiteral("transponder_hit")));
    QVERIFY(received.contains(QStringLiteral("make_start_signals")));
    // The plug-in object lives in another thread than the tests. That is why tests that handle
    // runs directly do so through inPluginThread(), while the others send events and wait with
    // settle().
    QVERIFY(p->thread() != QThread::currentThread());
}

void TestTimingPlugin::fileWriteFailed_passedOnFromRunWriterOnly_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("passedOn");
    QTest::newRow("a run's writer") << "dbWriter" << true;
    // Wired to the desk for other events, the plug-in also hears the desk's own report.
    QTest::newRow("another plug-in") << "ticket_plugin" << false;
}

void TestTimingPlugin::fileWriteFailed_passedOnFromRunWriterOnly()
{
    QFETCH(QString, from);
    QFETCH(bool, passedOn);
    PluginHarness h;
    // The plug-in answers this event without naming it among those it receives. It does name it
    // among those it sends, because it passes the report on.
    QVERIFY(!h.plugin()->receivedEvents().contains("file_write_failed"));
    QVERIFY(h.plugin()->sentEvents().contains("file_write_failed"));
    const QJsonObject report{{"file", "/x/dbjournals"}, {"error", "No space left on device"}, {"message", "m"}};
    h.send(QStringLiteral("file_write_failed"), report, from);
    h.settle();
    // The report goes out again under the plug-in's own module name, with the payload unchanged.
    // From another sender it ends here, without any event.
    const QList<PluginHarness::Event> out = h.named("file_write_failed");
    QCOMPARE(out.size(), passedOn ? 1 : 0);
    if (passedOn) {
        QCOMPARE(out.first().module, QStringLiteral("timing_plugin"));
        QCOMPARE(out.first().payload, report);
    }
}

void TestTimingPlugin::loadComplete_emptyStore_sendsParamsCarsAndNextRun()
{
    PluginHarness h;
    h.send(QStringLiteral("load_complete"), {}, QStringLiteral("main_module"));
    h.settle();
    // The order matters as well as the set: parameters first, then the request for the cars, then
    // the next run's number. With nothing stored the number is 1, in both the first and the last
    // event.
    QCOMPARE(h.names(), (QStringList{"timing_params", "read_cars_list", "next_run_info"}));
    QCOMPARE(h.events.at(0).module, QStringLiteral("timing_plugin"));
    QCOMPARE(h.events.at(0).payload, (QJsonObject{{"dayBeginTime", 0}, {"trackConfigs", QJsonArray()},
                                                  {"skipUpload", true}, {"nextRunNum", 1}}));
    QCOMPARE(h.events.at(1).payload, QJsonObject());
    QCOMPARE(h.events.at(2).payload, (QJsonObject{{"nextRunNum", 1}}));

    // Any module, any number of times.
    h.clear();
    // The second load_complete has another sender and must bring the same three events, so the
    // answer is neither given only once nor tied to the main module.
    h.send(QStringLiteral("load_complete"), {}, QStringLiteral("someone"));
    h.settle();
    QCOMPARE(h.names().size(), 3);
}

void TestTimingPlugin::unknownEvent_isIgnored()
{
    PluginHarness h;
    // Three ways to ask for nothing: a misspelt name, a finish without a run, and a print of run
    // 3, which does not exist. None may bring even an error event. Closing without a run is
    // different, see closeRun_withoutRun_sendsEmptyClosedAndNextRunInfo().
    h.send(QStringLiteral("start_rnu"));
    h.send(QStringLiteral("finish_run"));
    h.send(QStringLiteral("print_run"), {{"runId", 3}});
    h.settle();
    QVERIFY(h.events.isEmpty());
}

void TestTimingPlugin::startRun_withoutPassings_keepsNumber()
{
    PluginHarness h;
    // Each start closes the run before it. As no passing came in between, that run does not use up
    // its number, and all three runs are called number 1.
    for (int i = 0; i < 3; ++i) {
        h.send(S_START);
        h.settle();
        QCOMPARE(lastRunName(h), QStringLiteral("Заезд №1"));
    }
    // The second and third start closed a run without passings each.
    const QList<Event> closed = h.named(QStringLiteral("run_closed"));
    // Three starts make two closed runs, since the third is still open when the test looks.
    QCOMPARE(closed.size(), 2);
    QCOMPARE(closed.first().payload.value("runState").toString(), QStringLiteral("closed"));
    QCOMPARE(h.named(QStringLiteral("next_run_info")).last().payload.value("nextRunNum").toInt(), 1);
}

void TestTimingPlugin::startRun_withPassings_countsOn_andNextRunNameOnce()
{
    PluginHarness h;
    QStringList names;
    // The given name replaces the automatic one for one run only, but that run still counts: after
    // "Final" in fourth place comes number 5, not number 4.
    const QStringList expected{"Заезд №1", "Заезд №2", "Заезд №3", "Final", "Заезд №5"};
    for (int i = 0; i < expected.size(); ++i) {
        if (i == 3)
            h.send(QStringLiteral("next_run_name"), {{"runName", "Final"}});
        h.send(S_START);
        h.settle();
        names.append(lastRunName(h));
        // One passing is what makes a run use up its number, so every run gets one before the next
        // start closes it.
        h.send(S_HIT, hits({hitEntry(100 + i, now())}));
        h.settle();
    }
    QCOMPARE(names, expected);
    // Four runs have been closed and the fifth is still open, so the last number announced is 5.
    // It would be 6 only after the fifth had been closed too.
    QCOMPARE(h.named(QStringLiteral("next_run_info")).last().payload.value("nextRunNum").toInt(), 5);
    const QList<Event> closed = h.named(QStringLiteral("run_closed"));
    QCOMPARE(closed.size(), 4);
    QCOMPARE(closed.at(1).payload.value("runName").toString(), QStringLiteral("Заезд №2"));
    QVERIFY(closed.at(1).payload.value("results").isObject());
}

void TestTimingPlugin::startRun_underRedFlag_releasesWithGreen_data()
{
    // A race id of -1 means that the first start names no race. Without a race the variant asked
    // for does not count and the signal is the standing one. In a race, 2 gives the rolling signal
    // and 1 the standing one, while 0 or a value that is not a number gives no signal, written
    // here as an empty string.
    QTest::addColumn<int>("raceId");
    QTest::addColumn<QJsonValue>("variant");
    QTest::addColumn<QString>("signal");
    QTest::newRow("no race, rolling asked") << -1 << QJsonValue(2) << "STANDING_START";
    QTest::newRow("race, rolling") << 4 << QJsonValue(2) << "ROLLING_START_GO";
    QTest::newRow("race, standing") << 4 << QJsonValue(1) << "STANDING_START";
    QTest::newRow("race, no lights") << 4 << QJsonValue(0) << "";
    QTest::newRow("race, not a number") << 4 << QJsonValue("two") << "";
}

void TestTimingPlugin::startRun_underRedFlag_releasesWithGreen()
{
    QFETCH(int, raceId);
    QFETCH(QJsonValue, variant);
    QFETCH(QString, signal);
    PluginHarness h;
    QJsonObject first;
    if (raceId != -1)
        first.insert("raceId", raceId);
    h.send(S_START, first);
    h.settle();
    // The run is addressed as "current" instead of by its number. The passing that follows gives
    // the run a competitor before the second start arrives.
    h.send(QStringLiteral("insert_hit"), {{"runId", "current"}, {"flag", "RED"}});
    h.send(S_HIT, hits({hitEntry(7, now() + 100)}));
    h.settle();
    // The value for red is taken from the run's own information, not written into the test, and
    // compared after the release. It has to be fetched before clear() empties the list of events.
    const QJsonValue redFlag = h.named(QStringLiteral("refresh_run_info")).last().payload.value("flagStatus");
    h.clear();

    // Under a red flag a plain start_run releases the running run: nothing is closed, no new run
    // begins, and only the flag changes. The passing 5 s ahead brings fresh run information in
    // which the new flag can be read.
    h.send(S_START, {{"startLightsVariant", variant}});
    h.send(S_HIT, hits({hitEntry(7, now() + 5000)}));
    h.settle();
    QVERIFY(h.named(QStringLiteral("run_closed")).isEmpty());
    QVERIFY(h.named(QStringLiteral("new_run_started")).isEmpty());
    QVERIFY(h.named(QStringLiteral("refresh_run_info")).last().payload.value("flagStatus") != redFlag);
    const QList<Event> sigs = h.named(QStringLiteral("make_start_signals"));
    QCOMPARE(sigs.size(), signal.isEmpty() ? 0 : 1);
    if (!signal.isEmpty())
        QCOMPARE(sigs.first().payload, (QJsonObject{{"startVariant", signal}}));
}

void TestTimingPlugin::startRun_underRedFlag_controlStartsNewRun()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.send(QStringLiteral("insert_hit"), {{"runId", "current"}, {"flag", "RED"}});
    h.settle();
    h.clear();
    // The same red flag as in the test before, but with the "control" modifier the start closes
    // the run and opens another. The events were cleared above, so the counts cover this second
    // start alone.
    h.send(S_START, {{"modifier", "control"}});
    h.settle();
    QCOMPARE(h.named(QStringLiteral("run_closed")).size(), 1);
    QCOMPARE(h.named(QStringLiteral("new_run_started")).size(), 1);
}

void TestTimingPlugin::startRun_numbering_restartsAtShiftStart()
{
    // With the shift starting at 08:00, the run started at 07:50 and closed at 07:59 moves the
    // count to 2. The start at 08:01 finds the last start before the boundary and itself after it,
    // so it is number 1 again. The start after that has both on the same side and gets number 2.
    writeTimingSettings({{"rTiming/dayBeginTime", QTime(8, 0)}});
    const QDate today = QDate::currentDate();
    // The clock is fixed before the plug-in is built, so nothing it reads while starting comes
    // from the real time of day. A fixed clock stands still, which is why the passings below are
    // placed 1 s ahead by hand.
    LapvaneClock::setFixed(QDateTime(today, QTime(7, 50)).toMSecsSinceEpoch());
    PluginHarness h;
    h.send(S_START);
    h.settle();
    QCOMPARE(lastRunName(h), QStringLiteral("Заезд №1"));
    h.send(S_HIT, hits({hitEntry(3, now() + 1000)}));
    h.settle();
    // Closed just before the shift boundary: the count goes on.
    LapvaneClock::setFixed(QDateTime(today, QTime(7, 59)).toMSecsSinceEpoch());
    h.send(QStringLiteral("close_run"));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("next_run_info")).last().payload.value("nextRunNum").toInt(), 2);
    // The first start after it, with the last start before it, counts from 1 again.
    LapvaneClock::setFixed(QDateTime(today, QTime(8, 1)).toMSecsSinceEpoch());
    h.send(S_START);
    h.settle();
    QCOMPARE(lastRunName(h), QStringLiteral("Заезд №1"));
    // Without this passing the run would not use up its number, and the next start would be number
    // 1 for that reason and not because of the shift.
    h.send(S_HIT, hits({hitEntry(3, now() + 1000)}));
    h.send(S_START);
    h.settle();
    QCOMPARE(lastRunName(h), QStringLiteral("Заезд №2"));
}

void TestTimingPlugin::startRun_startingHits_dateTheStart()
{
    PluginHarness h;
    // The passings lie 5 s in the past, so a run dated by the arrival of the start event would
    // miss the expected time by far.
    const qint64 t = now() - 5000;
    // Of the six entries only transponders 5 and 6 count. The earlier of the two is at t, which
    // dates the start at t - 10. Transponder 0 is a whole second older but has no valid id, and
    // the bare 17 is no entry at all; both are passed over without spoiling the rest.
    h.send(S_START, {{"startingHits", QJsonArray{hitEntry(5, t + 300), hitEntry(6, t), hitEntry(7, t - 100, 0, 5555),
                                                 hitEntry(8, year1999()), hitEntry(0, t - 1000), 17}}});
    h.settle();
    qint64 opened = 0;
    int competitors = 0;
    h.send(QStringLiteral("close_run"));
    h.settle();
    const QJsonObject closed = h.named(QStringLiteral("run_closed")).last().payload;
    const QJsonObject results = closed.value("results").toObject();
    // JSON carries numbers as doubles. Milliseconds since 1970 are far below 2^53, so the way back
    // to a 64-bit integer is exact.
    opened = qint64(results.value("runStartTs").toDouble());
    competitors = results.value("results").toArray().size();
    // 10 ms before the earliest real passing; the 5555 and 1999 hits neither date nor count.
    QCOMPARE(opened, t - 10);
    QCOMPARE(competitors, 2);
}

void TestTimingPlugin::closeRun_withoutRun_sendsEmptyClosedAndNextRunInfo()
{
    PluginHarness h;
    // A close without a run is still answered, with an empty run_closed and the next run's number,
    // so whoever asked is not left waiting. The finish after it adds no event.
    h.send(QStringLiteral("close_run"));
    h.send(QStringLiteral("finish_run"));
    h.settle();
    QCOMPARE(h.names(), (QStringList{"run_closed", "next_run_info"}));
    QCOMPARE(h.events.first().payload, QJsonObject());
}

void TestTimingPlugin::closeByTimeout_closesWithResults()
{
    writeTimingSettings({{"rTiming/closeRunByTimeout", 1}, {"rTiming/closeRunTimeout", 2}});
    PluginHarness h;
    h.send(S_START);
    h.settle();
    // The passing gives the run a result to close with. Until the clock moves, the run has to stay
    // open, which is checked first.
    h.send(S_HIT, hits({hitEntry(1234, now())}));
    h.settle();
    QVERIFY(h.named(QStringLiteral("run_closed")).isEmpty());
    // Moving the clock 3000 ms ahead lets the timeout of 2 run out without a wait. The real wait
    // below is only for the plug-in to look at the clock again.
    LapvaneClock::setOffset(3000);
    QVERIFY(h.waitForCount(QStringLiteral("run_closed"), 1, 4000));
    h.settle();
    const int at = h.names().indexOf(QStringLiteral("run_closed"));
    const QJsonObject closed = h.events.at(at).payload;
    QCOMPARE(closed.value("runState").toString(), QStringLiteral("closed"));
    QCOMPARE(closed.value("results").toObject().value("results").toArray().size(), 1);
    QVERIFY(closed.contains("pitlaneCompetitors"));
    // The next run's number follows directly after run_closed, and it is 2 because the closed run
    // had a passing.
    QCOMPARE(h.events.at(at + 1).event, QStringLiteral("next_run_info"));
    QCOMPARE(h.events.at(at + 1).payload.value("nextRunNum").toInt(), 2);
}

void TestTimingPlugin::closeByTimeout_leavesRunningTimedRunOpen()
{
    writeTimingSettings({{"rTiming/closeRunByTimeout", 1}, {"rTiming/closeRunTimeout", 2}});
    PluginHarness h;
    // The settings, the passing and the jump of the clock are the same as in the test before. The
    // run's duration is the only difference, and it keeps the timeout from closing a run whose
    // time is not over.
    h.send(S_START, {{"remoteRunDuration", 10}});
    h.settle();
    h.send(S_HIT, hits({hitEntry(1234, now())}));
    h.settle();
    LapvaneClock::setOffset(3000);
    // The start and the batch bring one piece of run information each, so reaching four takes the
    // tick as well. Looking at once would find no run_closed either, but only because nothing had
    // yet had time to close the run.
    QVERIFY(h.waitForCount(QStringLiteral("refresh_run_info"), 4, 4000));
    h.settle();
    QVERIFY(h.named(QStringLiteral("run_closed")).isEmpty());
}

void TestTimingPlugin::tick_sendsRunInfoEverySecond()
{
    PluginHarness h;
    // This is longer than one tick, so the silence shows that the tick sends nothing while there
    // is no run.
    QTest::qWait(1500);
    QVERIFY(h.events.isEmpty());
    h.send(S_START, {{"runName", "Heat"}});
    h.settle();
    const int afterStart = h.named(QStringLiteral("refresh_run_info")).size();
    QCOMPARE(afterStart, 1);
    // The start has brought the first one. At one a second the third is due about 2 s later, which
    // leaves room within the 3.5 s.
    QVERIFY(h.waitForCount(QStringLiteral("refresh_run_info"), 3, 3500));
    const QJsonObject info = h.named(QStringLiteral("refresh_run_info")).last().payload;
    QCOMPARE(info.value("runName").toString(), QStringLiteral("Heat"));
    QVERIFY(info.contains("pitlaneCompetitors"));
}

void TestTimingPlugin::transponderHit_goesToCurrentRun_thenAck()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.clear();
    const qint64 ts = now();
    h.send(S_HIT, hits({hitEntry(1234, ts)}));
    // The acknowledgement waits for the journal's next block.
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 3000));
    h.settle();
    const int ack = h.names().indexOf(QStringLiteral("ack_transponder_hit"));
    QVERIFY(ack >= 1);
    QCOMPARE(h.events.at(ack - 1).event, QStringLiteral("refresh_run_info"));
    // The per-batch information goes without the pit-lane list (the tick's has it).
    QVERIFY(!h.events.at(ack - 1).payload.contains("pitlaneCompetitors"));
    // Each acknowledgement entry repeats the transponder, the time and the line of the passing, so
    // the decoder can tell which one it may let go. The timestamp must come back to the
    // millisecond.
    QCOMPARE(h.events.at(ack).payload,
             (QJsonObject{{"acks", QJsonArray{QJsonObject{{"transponderId", 1234}, {"hitTimestamp", ts}, {"lineId", 0}}}}}));
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), 1);
}

void TestTimingPlugin::transponderHit_ackWaitsForJournalLine_data()
{
    // The rows vary the passings in a batch, the number of batches and whether the run is closed
    // right after the last one. In the row of 150, one batch is spread over more than one journal
    // block and must still get a single acknowledgement holding all 150 entries.
    QTest::addColumn<int>("perBatch");
    QTest::addColumn<int>("batches");
    QTest::addColumn<bool>("closeAtOnce");
    QTest::newRow("one passing") << 1 << 1 << false;
    QTest::newRow("batches in a row") << 2 << 3 << false;
    QTest::newRow("batch over one block") << 150 << 1 << false;
    QTest::newRow("run closed at once") << 1 << 2 << true;
}

// A crash must never lose a passing the decoder has let go: when the acknowledgement leaves,
// the run's journal file already holds the passing's line.
void TestTimingPlugin::transponderHit_ackWaitsForJournalLine()
{
    QFETCH(int, perBatch);
    QFETCH(int, batches);
    QFETCH(bool, closeAtOnce);
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.clear();

    // Connected before the first passing is sent, so that no acknowledgement goes by without its
    // picture of the disk. Entry b of this list therefore belongs to acknowledgement b.
    const QList<QByteArray> &journalAtAck = journalsAtEachAck(h);

    const qint64 t = now();
    QList<QList<QPair<int, qint64>>> sent;
    for (int b = 0; b < batches; ++b) {
        QJsonArray entries;
        QList<QPair<int, qint64>> batch;
        for (int i = 0; i < perBatch; ++i) {
            // Ids and times never repeat across batches, so each journal line can be traced to one
            // passing. Entry 1 of batch 2, for example, is transponder 2201 at t + 20010, and the
            // largest batch ends at 349, well short of the next batch's 1200.
            const int id = 200 + b * 1000 + i;
            const qint64 ts = t + b * 10000 + i * 10;
            entries.append(hitEntry(id, ts));
            batch.append({id, ts});
        }
        sent.append(batch);
        h.send(S_HIT, hits(entries));
    }
    if (closeAtOnce) {
        // Closing writes the journal out and lets the waiting acknowledgements go before
        // the run is reported closed.
        h.send(QStringLiteral("close_run"));
        h.settle();
        const QStringList names = h.names();
        QCOMPARE(names.count(QStringLiteral("ack_transponder_hit")), batches);
        QVERIFY(names.lastIndexOf(QStringLiteral("ack_transponder_hit")) < names.indexOf(QStringLiteral("run_closed")));
    } else {
        // With the run left open the acknowledgements come when the journal's next block is
        // written, so they have to be waited for. The close above needs no such wait.
        QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), batches, 3000));
        h.settle();
    }

    const QList<Event> acks = h.named(QStringLiteral("ack_transponder_hit"));
    QCOMPARE(acks.size(), batches);
    // One acknowledgement for each batch: neither merged when several batches share a block, nor
    // split when one batch fills several.
    QCOMPARE(journalAtAck.size(), batches);
    for (int b = 0; b < batches; ++b) {
        const QJsonArray acked = acks.at(b).payload.value("acks").toArray();
        QCOMPARE(acked.size(), perBatch);
        for (int i = 0; i < perBatch; ++i) {
            const int id = sent.at(b).at(i).first;
            const qint64 ts = sent.at(b).at(i).second;
            // In the order the batches came.
            QCOMPARE(acked.at(i).toObject().value("transponderId").toInt(), id);
            // The comma after the timestamp belongs to the text searched for. Without it, a longer
            // number that begins with the same digits would match too.
            const QByteArray line = QStringLiteral("HIT:%1,%2,").arg(id).arg(ts).toUtf8();
            QVERIFY2(journalAtAck.at(b).contains(line), line.constData());
        }
    }
}

// A journal that cannot be written is the operator's business at once, and the decoder
// keeps the passings (no acknowledgement) until they are on the disk.
void TestTimingPlugin::transponderHit_journalUnwritable_reportedAndAckHeldUntilWritten()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    // The journal's name is needed below and its folder is about to be moved, so the file has to
    // be there first.
    QTRY_VERIFY_WITH_TIMEOUT(journalFiles().size() == 1, 5000);
    const QString dir = LapvanePaths::journalsDir();
    const QString journal = dir + QLatin1Char('/') + journalFiles().first();
    // The parked folder lies beside the journal folder, not in it, so the writer's path leads
    // nowhere while the run's file is kept whole for later.
    const QString parked = dir + QStringLiteral(".parked");
    QVERIFY(QDir().rename(dir, parked));
    {
        QFile blocker(dir); // a file where the folder was: nothing can be made there
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    h.clear();
    const qint64 t = now();
    // Both passings are in one batch, so a single acknowledgement has to hold the two of them back
    // and later release them together.
    h.send(S_HIT, hits({hitEntry(501, t), hitEntry(502, t + 10)}));
    QVERIFY(h.waitForCount(QStringLiteral("journal_error"), 1, 5000));
    const QJsonObject error = h.named(QStringLiteral("journal_error")).first().payload;
    // The error names the journal by its full path and carries the run's id and a reason that is
    // not empty. The system log gets a line of its own that begins with the event's name.
    QCOMPARE(error.value("journalFile").toString(), journal);
    QVERIFY(!error.value("error").toString().isEmpty());
    QCOMPARE(error.value("runId").toInt(), 1);
    QVERIFY(h.waitForCount(QStringLiteral("write_sys_log"), 1, 5000));
    QVERIFY(h.named(QStringLiteral("write_sys_log")).first().payload.value("logStr").toString().startsWith("journal_error"));
    h.settle();
    QVERIFY(h.named(QStringLiteral("ack_transponder_hit")).isEmpty());

    // The blocking file has to go first, because a rename does not replace something that already
    // has the target name.
    QVERIFY(QFile::remove(dir));
    QVERIFY(QDir().rename(parked, dir));
    // No event is sent after the folder is back, so the waiting lines are written by a new attempt
    // of the plug-in's own.
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 5000));
    QVERIFY(h.waitForCount(QStringLiteral("journal_restored"), 1, 5000));
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).first().payload.value("acks").toArray().size(), 2);
    // The path is the one noted before the folder was moved: the held lines go into the run's
    // original journal and not into a second file.
    QFile f(journal);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains(QStringLiteral("HIT:501,%1,").arg(t).toUtf8()));
    QVERIFY(text.contains(QStringLiteral("HIT:502,%1,").arg(t + 10).toUtf8()));
}

void TestTimingPlugin::transponderHit_noValidEntry_sendsNothing()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.clear();
    // Five entries, none of them valid: ids of 0 and -4, an object without an id, a number and a
    // string. The two events after it have the wrong type under "hits" and no payload at all. A
    // batch without one valid entry is not acknowledged.
    h.send(S_HIT, hits({hitEntry(0, now()), hitEntry(-4, now()), QJsonObject{{"hitTimestamp", now()}}, 5, "x"}));
    h.send(S_HIT, {{"hits", "not an array"}});
    h.send(S_HIT);
    h.settle();
    QVERIFY(h.named(QStringLiteral("ack_transponder_hit")).isEmpty());
    QVERIFY(h.names().filter(QStringLiteral("run_closed")).isEmpty());
    // Only the tick may have spoken meanwhile.
    for (const Event &e : qAsConst(h.events))
        QCOMPARE(e.event, QStringLiteral("refresh_run_info"));

    // With no run at all, a valid passing is still acknowledged and goes nowhere.
    PluginHarness idle;
    // The line of -1 has to come back as it was sent, since the decoder matches acknowledgements
    // against its own entries.
    idle.send(S_HIT, hits({hitEntry(9, now(), -1)}));
    idle.settle();
    QCOMPARE(idle.names(), QStringList{"ack_transponder_hit"});
    QCOMPARE(idle.events.first().payload.value("acks").toArray().first().toObject().value("lineId").toInt(), -1);
}

void TestTimingPlugin::transponderHit_feedsControlServerClients()
{
    PluginHarness h;
    QWebSocket client;
    QStringList messages;
    connect(&client, &QWebSocket::textMessageReceived, &client, [&](const QString &m) { messages.append(m); });
    // The server is opened on the plug-in's side at its own pace, so the first attempt may be
    // refused. Each time the socket falls back to unconnected it is opened again, until it
    // connects or 5 s are over.
    QVERIFY(TestSupport::waitFor([&] {
        if (client.state() == QAbstractSocket::UnconnectedState)
            client.open(QUrl(QStringLiteral("ws://127.0.0.1:27309")));
        return client.state() == QAbstractSocket::ConnectedState;
    }, 5000));
    // Every accepted entry is fed, with or without a run, flag codes included.
    const qint64 ts = now();
    h.send(S_HIT, hits({hitEntry(1234, ts, 2), hitEntry(0, ts), hitEntry(555, ts + 10, -1)}));
    QVERIFY(TestSupport::waitFor([&] { return messages.size() >= 2; }, 5000));
    // The two expected messages are in. The short extra wait gives anything that should not have
    // been sent time to arrive, and the loop below fails on any transponder it does not expect.
    QTest::qWait(100);
    QJsonObject first, second;
    for (const QString &m : qAsConst(messages)) {
        const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
        if (o.value("transponder").toInt() == 1234)
            first = o;
        else if (o.value("transponder").toInt() == 555)
            second = o;
        else
            QCOMPARE(o.value("transponder").toInt(), 0); // keep-alive
    }
    // What the feed calls the decoder is the line of the passing, here 2 and, for the other entry,
    // -1.
    QCOMPARE(first.value("decoder").toInt(), 2);
    QCOMPARE(QDateTime::fromString(first.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(), ts);
    // The local time of day, written without a zone.
    QCOMPARE(first.value("time").toString(), QDateTime::fromMSecsSinceEpoch(ts).toString(Qt::ISODateWithMs));
    QCOMPARE(second.value("decoder").toInt(), -1);
    client.close();
}

void TestTimingPlugin::autoStart_laneModes_data()
{
    // Each mode is tried with lines it takes and lines it refuses, apart from mode 0, which takes
    // both of its lines. The last row pins that a mode the plug-in does not know never starts a
    // run, where falling back to "any line" would start one unasked.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("asks");
    QTest::newRow("any line, finish") << 0 << 0 << true;
    QTest::newRow("any line, pit exit") << 0 << 4 << true;
    QTest::newRow("no pit, sector") << 1 << 1 << true;
    QTest::newRow("no pit, pit entry") << 1 << 3 << false;
    QTest::newRow("no pit, pit exit") << 1 << 4 << false;
    QTest::newRow("finish only, finish") << 2 << 0 << true;
    QTest::newRow("finish only, sector") << 2 << 1 << false;
    QTest::newRow("no pit entry, pit exit") << 3 << 4 << true;
    QTest::newRow("no pit entry, pit entry") << 3 << 3 << false;
    QTest::newRow("pit exit only, pit exit") << 4 << 4 << true;
    QTest::newRow("pit exit only, finish") << 4 << 0 << false;
    QTest::newRow("unknown mode") << 7 << 0 << false;
}

void TestTimingPlugin::autoStart_laneModes()
{
    QFETCH(int, mode);
    QFETCH(int, line);
    QFETCH(bool, asks);
    writeTimingSettings({{"rTiming/makeAutoStart", 1}, {"rTiming/autoStartLane", mode}});
    PluginHarness h;
    const qint64 ts = now();
    h.send(S_HIT, hits({hitEntry(1234, ts, line)}));
    h.settle();
    const QList<Event> requests = h.named(QStringLiteral("request_queue_start"));
    QCOMPARE(requests.size(), asks ? 1 : 0);
    // Without a run, a batch that asks stays with the decoder for the run it starts; one that
    // does not goes to no run and is acknowledged at once.
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), asks ? 0 : 1);
    // The start is dated 10 ms before the passing, the same margin as for starting hits, so that
    // the passing lies inside the run. No default preparation was sent in this test, so the
    // request must leave the key out.
    if (asks) {
        QCOMPARE(requests.first().payload.value("startType").toString(), QStringLiteral("firstPassingStart"));
        QCOMPARE(qint64(requests.first().payload.value("startTimestamp").toDouble()), ts - 10);
        QVERIFY(!requests.first().payload.contains("preparation"));
    }
}

void TestTimingPlugin::autoStart_fromEarliestRealPassing()
{
    writeTimingSettings({{"rTiming/makeAutoStart", 1}});
    PluginHarness h;
    // Sent before the passings, so the plug-in already has the preparation when it makes the
    // request and can put it in.
    h.send(QStringLiteral("update_default_preparation"), {{"preparation", QJsonArray{QJsonObject{{"carId", 3}}}}});
    const qint64 ts = now();
    // The entry at ts - 300 decides, which makes the start ts - 310. Three entries are older than
    // that by less than ten seconds, and each is out for its own reason: transponder 0, the 5555
    // value and the line of -1.
    const QJsonArray entries{hitEntry(0, ts - 9000), hitEntry(5, year1999()), hitEntry(6, ts - 500, 0, 5555),
                             hitEntry(7, ts), hitEntry(8, ts - 300, 2), hitEntry(9, ts - 800, -1)};
    h.send(S_HIT, hits(entries));
    h.settle();
    const QList<Event> requests = h.named(QStringLiteral("request_queue_start"));
    QCOMPARE(requests.size(), 1);
    const QJsonObject r = requests.first().payload;
    // Not the 1999 hit, not the 5555 one, not the flag code: the earliest real passing.
    QCOMPARE(qint64(r.value("startTimestamp").toDouble()), ts - 300 - 10);
    // The request carries the batch exactly as it came, with the entries that do not date the
    // start. Sorting them out again is left to the run that is started from them.
    QCOMPARE(r.value("startingHits").toArray(), entries);
    QCOMPARE(r.value("preparation").toArray().size(), 1);
    // Held until the desk's start has them in the run's journal, then each valid one acknowledged.
    QVERIFY(h.named(QStringLiteral("ack_transponder_hit")).isEmpty());
    // The test plays the desk here by sending the request's own payload back as the start.
    h.send(S_START, r);
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 5000));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), 1);
    // Five of the six: only transponder 0 is left out. The 1999, the 5555 and the -1 entries did
    // not date the start, but the decoder must still be able to let them go.
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).first().payload.value("acks").toArray().size(), 5);

    // Only passings from before 2000 ask for nothing.
    PluginHarness old;
    old.send(S_HIT, hits({hitEntry(5, year1999())}));
    old.settle();
    QVERIFY(old.named(QStringLiteral("request_queue_start")).isEmpty());
}

void TestTimingPlugin::autoStart_afterFinishedRun_waitsForTimeout_data()
{
    // The waiting time after a finished run is not set in this test, so the two rows pin the
    // default between 29 and 31 seconds.
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("asks");
    QTest::newRow("31 s") << 31000 << true;
    QTest::newRow("29 s") << 29000 << false;
}

void TestTimingPlugin::autoStart_afterFinishedRun_waitsForTimeout()
{
    QFETCH(int, ageMs);
    QFETCH(bool, asks);
    writeTimingSettings({{"rTiming/makeAutoStart", 1}});
    PluginHarness h;
    h.send(S_START);
    h.settle();
    const qint64 t0 = now();
    h.send(S_HIT, hits({hitEntry(41, t0)}));
    h.send(QStringLiteral("finish_run"));
    // The acknowledgement of the first passing must be in before the events are cleared, or it
    // would be counted as the answer to the second one.
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 3000));
    h.settle();
    bool finished = false;
    // The run's state belongs to the plug-in's thread, so it is read there. The check makes sure
    // that the finish took effect, because with a run still going neither row would test the
    // timeout.
    h.inPluginThread([&] { finished = h.plugin()->currentRunFinished(); });
    QVERIFY(finished);
    LapvaneClock::setOffset(ageMs);
    h.clear();
    h.send(S_HIT, hits({hitEntry(42, now())}));
    // Long enough for a journal block to be written: an acknowledgement would be here.
    if (asks)
        QTest::qWait(300);
    else
        QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 3000));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("request_queue_start")).size(), asks ? 1 : 0);
    // Exactly one of the two happens. Either the passing asks for a start and is held, or it goes
    // to the finished run and is acknowledged as usual.
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), asks ? 0 : 1);
    if (!asks)
        return;

    // While the start is asked for, later passings neither ask again nor reach the finished
    // run; the new run gets them with the starting hits.
    h.send(S_HIT, hits({hitEntry(43, now() + 500)}));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("request_queue_start")).size(), 1);
    QVERIFY(h.named(QStringLiteral("ack_transponder_hit")).isEmpty());
    // The request was made before transponder 43 passed, so its payload holds only 42. The plug-in
    // has to add 43 to the new run itself.
    h.send(S_START, h.named(QStringLiteral("request_queue_start")).first().payload);
    h.send(QStringLiteral("close_run"));
    h.settle();
    const QList<Event> closed = h.named(QStringLiteral("run_closed"));
    QCOMPARE(closed.size(), 2);
    // The finished run ends with its one competitor, 41, which shows that neither of the held
    // passings was added to it.
    QCOMPARE(closed.first().payload.value("results").toObject().value("results").toArray().size(), 1);
    QSet<int> transponders;
    for (const QJsonValue &v : closed.last().payload.value("results").toObject().value("results").toArray())
        transponders.insert(v.toObject().value("transponderId").toInt());
    QCOMPARE(transponders, (QSet<int>{42, 43}));
}

// With no run, the passings that ask for a start (and those that come meanwhile) stay with the
// decoder until the run the desk starts has them in its journal: acknowledged before, a crash
// ahead of the run's first journal block would lose the start and the passings.
void TestTimingPlugin::autoStart_passingsWhilePending_goToStartedRun()
{
    writeTimingSettings({{"rTiming/makeAutoStart", 1}});
    PluginHarness h;
    const QList<QByteArray> &journalAtAck = journalsAtEachAck(h);
    const qint64 t = now();
    const QJsonArray first{hitEntry(11, t)};
    // Only the first batch can be in the request, which is sent as soon as the batch arrives. The
    // other two come while the start is pending and have to be kept by the plug-in until the run
    // exists.
    h.send(S_HIT, hits(first));
    h.send(S_HIT, hits({hitEntry(22, t + 400)}));
    h.send(S_HIT, hits({hitEntry(33, t + 900, 1)}));
    h.settle();
    // One request; the decoder keeps every batch meanwhile.
    QCOMPARE(h.named(QStringLiteral("request_queue_start")).size(), 1);
    QVERIFY(h.named(QStringLiteral("ack_transponder_hit")).isEmpty());

    // The desk answers with the request's starting hits: each passing acknowledged once,
    // with its line already in the new run's journal.
    const QJsonObject request = h.named(QStringLiteral("request_queue_start")).first().payload;
    h.send(S_START, request);
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 5000));
    h.settle();
    const QList<Event> acks = h.named(QStringLiteral("ack_transponder_hit"));
    // The number of acknowledgements is left open, as the held passings may come in one or in
    // several. What has to match is one picture of the journals for each of them.
    QCOMPARE(acks.size(), journalAtAck.size());
    // A multi-hash keeps repeated entries, so a passing acknowledged twice would raise the size
    // above 3 instead of quietly replacing the first entry.
    QMultiHash<int, qint64> acked;
    for (int a = 0; a < acks.size(); ++a) {
        for (const QJsonValue &v : acks.at(a).payload.value("acks").toArray()) {
            const QJsonObject ack = v.toObject();
            const qint64 ts = ack.value("hitTimestamp").toVariant().toLongLong();
            acked.insert(ack.value("transponderId").toInt(), ts);
            const QByteArray line = QStringLiteral("HIT:%1,%2,").arg(ack.value("transponderId").toInt()).arg(ts).toUtf8();
            QVERIFY2(journalAtAck.at(a).contains(line), line.constData());
        }
    }
    QCOMPARE(acked.size(), 3);
    QCOMPARE(acked.values(11), QList<qint64>{t});
    QCOMPARE(acked.values(22), QList<qint64>{t + 400});
    QCOMPARE(acked.values(33), QList<qint64>{t + 900});
    h.send(QStringLiteral("close_run"));
    h.settle();
    const QJsonObject results = h.named(QStringLiteral("run_closed")).last().payload.value("results").toObject();
    QSet<int> transponders;
    for (const QJsonValue &v : results.value("results").toArray())
        transponders.insert(v.toObject().value("transponderId").toInt());
    QCOMPARE(transponders, (QSet<int>{11, 22, 33}));
}

void TestTimingPlugin::closeAfterFinishAll_needsCompetitors()
{
    writeTimingSettings({{"rTiming/closeRunAfterFinishAll", 1}});
    PluginHarness h;
    h.send(S_START);
    h.settle();
    // The run ignores this transponder: the batch leaves the run without competitors.
    h.send(S_HIT, hits({hitEntry(65534, now())}));
    QVERIFY(h.waitForCount(QStringLiteral("ack_transponder_hit"), 1, 3000));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), 1);
    QVERIFY(h.named(QStringLiteral("run_closed")).isEmpty());
    // That no run_closed came is only half of it. The plug-in is also asked whether it still has a
    // current run.
    bool current = false;
    h.inPluginThread([&] { current = h.plugin()->hasCurrentRun(); });
    QVERIFY(current);

    // A competitor who completes a lap under the finish flag closes the run.
    const qint64 t = now();
    // Two passings 30 s apart give the competitor a lap before the finish. The finish alone must
    // not close the run, as this competitor has not crossed the line since. The passing at t +
    // 61000 is the first one after it and ends the run.
    h.send(S_HIT, hits({hitEntry(5, t + 1000)}));
    h.send(S_HIT, hits({hitEntry(5, t + 31000)}));
    h.send(QStringLiteral("finish_run"));
    h.settle();
    QVERIFY(h.named(QStringLiteral("run_closed")).isEmpty());
    h.send(S_HIT, hits({hitEntry(5, t + 61000)}));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("run_closed")).size(), 1);
}

void TestTimingPlugin::decoderState_readPassings_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<int>("reads");
    // Three pending passings make one request to read them, not three. A count of 0 and a missing
    // count both make none.
    QTest::newRow("three pending") << QJsonObject{{"hitsPending", 3}, {"timeDelta", 25}} << 1;
    QTest::newRow("none pending") << QJsonObject{{"hitsPending", 0}} << 0;
    QTest::newRow("no key") << QJsonObject{{"isPresent", true}} << 0;
}

void TestTimingPlugin::decoderState_readPassings()
{
    QFETCH(QJsonObject, state);
    QFETCH(int, reads);
    PluginHarness h;
    h.send(QStringLiteral("decoder_state"), state);
    h.settle();
    QCOMPARE(h.named(QStringLiteral("read_passings")).size(), reads);
    // The total is compared as well, so a decoder state may bring nothing besides the request.
    QCOMPARE(h.events.size(), reads);
    if (reads)
        QCOMPARE(h.events.first().payload, QJsonObject());
}

void TestTimingPlugin::closedRun_failedSave_keepsJournalAndRun()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.send(S_HIT, hits({hitEntry(1234, now())}));
    h.settle();
    h.send(QStringLiteral("close_run"));
    h.settle();
    // No main database here: the save fails, which is reported as nothing stored, and the run
    // stays in memory.
    QTest::qWait(300);
    h.settle();
    QVERIFY(h.named(QStringLiteral("run_saved_to_db")).isEmpty());
    QVERIFY(h.named(QStringLiteral("runs_archive_update")).isEmpty());
    // The closed run is still alive because its data has not been stored anywhere. Freeing it here
    // would leave the journal as the only copy.
    QCOMPARE(VexoRun::liveCount(), 1);
    // Out of the replay pattern, with every line the run wrote, until its save is confirmed.
    const QStringList files = journalFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(QLatin1String("saving.")), qPrintable(files.first()));
    QFile kept(LapvanePaths::journalsDir() + QLatin1Char('/') + files.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().contains("HIT:1234,"));
    kept.close();

    // The next start's runs do not touch it.
    h.send(S_START);
    h.send(QStringLiteral("close_run"));
    h.settle();
    QCOMPARE(journalFiles(), files);
}

void TestTimingPlugin::closedRunWithoutPassings_leavesNoJournal()
{
    PluginHarness h;
    h.send(S_START);
    h.settle();
    h.send(QStringLiteral("close_run"));
    h.settle();
    // The file is waited for, not looked for once, since its removal may come a little after the
    // close.
    QVERIFY(TestSupport::waitFor([] { return journalFiles().isEmpty(); }, 2000));
}

void TestTimingPlugin::createRun_onOccupiedId_neverDropsUnsavedRun_data()
{
    // Two runs are created under the same id. With unsaved edits the older one stays, making 2
    // more live runs than before; without edits it is dropped and the count grows by 1.
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("liveAfter");
    QTest::newRow("archived with edits stays") << true << 2;
    QTest::newRow("archived unchanged goes") << false << 1;
}

void TestTimingPlugin::createRun_onOccupiedId_neverDropsUnsavedRun()
{
    QFETCH(bool, modified);
    QFETCH(int, liveAfter);
    PluginHarness h;
    int before = 0, after = 0;
    QString nameUnder5;
    // Runs are created, changed and read inside the plug-in's thread. Only plain values are
    // carried out of it, because the pointers may be dead once the call returns.
    h.inPluginThread([&] {
        before = VexoRun::liveCount();
        VexoRun *old = h.plugin()->createRun(QStringLiteral("stored"), false, 5);
        old->fromArchive = true;
        old->modified = modified;
        VexoRun *fresh = h.plugin()->createRun(QStringLiteral("fresh"), false, 5);
        nameUnder5 = fresh->runName;
        after = VexoRun::liveCount();
    });
    h.settle();
    QCOMPARE(after - before, liveAfter);
    QCOMPARE(nameUnder5, QStringLiteral("fresh"));
    const QList<Event> cleared = h.named(QStringLiteral("runs_cleared"));
    // The id is reported as cleared once in both rows, even when the older run stays in memory,
    // since under that id others now have to expect a different run.
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(cleared.first().payload, (QJsonObject{{"rmList", QJsonArray{5}}}));
}

void TestTimingPlugin::renameRunKey_ontoOccupiedId_keepsBothRuns()
{
    PluginHarness h;
    QJsonArray removed;
    int movedId = 0;
    h.inPluginThread([&] {
        VexoRun *a = h.plugin()->createRun(QStringLiteral("a"), false, 5);
        VexoRun *b = h.plugin()->createRun(QStringLiteral("b"), false, 6);
        a->fromArchive = true;
        b->fromArchive = true;
        // The run has its new id before its key is changed, so renameRunKey() meets run b still
        // stored under 6. Run b must give way to an id that is neither 5 nor 6, and not be
        // overwritten.
        a->runId = 6;
        h.plugin()->renameRunKey(5, 6);
        movedId = b->runId;
        // Both are still in memory: clearing the archive takes both out.
        h.plugin()->clearArchivedRuns(-2);
    });
    h.settle();
    QVERIFY(movedId != 6 && movedId != 5);
    // The last runs_cleared is the one from clearing the archive. Two ids in it mean that both
    // runs could still be reached by a key, and that neither was lost in the move.
    removed = h.named(QStringLiteral("runs_cleared")).last().payload.value("rmList").toArray();
    QCOMPARE(removed.size(), 2);
    QVERIFY(removed.contains(6));
    QVERIFY(removed.contains(movedId));
    QCOMPARE(h.named(QStringLiteral("run_id_updated")).size(), 1);
}

void TestTimingPlugin::updateRunId_movesTheRunToItsNewKey()
{
    PluginHarness h;
    h.inPluginThread([&] {
        VexoRun *run = h.plugin()->createRun(QStringLiteral("kept"), false, 7);
        run->fromArchive = true;
        // The change is made on the run and not on the plug-in, so this pins that the run tells
        // the plug-in to move its key. With the old key left in place the list below would name 7.
        run->updateRunId(9);
        // Clearing the archive names every run by the key it is stored under.
        h.plugin()->clearArchivedRuns(-2);
    });
    h.settle();
    const QJsonArray removed = h.named(QStringLiteral("runs_cleared")).last().payload.value("rmList").toArray();
    QCOMPARE(removed, QJsonArray{9});
}

void TestTimingPlugin::clearArchivedRuns_reportsEvenWhenEmpty()
{
    PluginHarness h;
    h.inPluginThread([&] {
        // Four calls, three reports. The two calls made while nothing is stored bring one between
        // them, with an empty list. The call with 9 clears run 13, of race 8, and spares run 12,
        // which belongs to race 9. The last call, with -2, clears what is left.
        h.plugin()->clearArchivedRuns(-3);
        h.plugin()->clearArchivedRuns(-2);
        VexoRun *kept = h.plugin()->createRun(QStringLiteral("race 9"), false, 12);
        kept->fromArchive = true;
        kept->raceId = 9;
        VexoRun *other = h.plugin()->createRun(QStringLiteral("race 8"), false, 13);
        other->fromArchive = true;
        other->raceId = 8;
        h.plugin()->clearArchivedRuns(9);
        h.plugin()->clearArchivedRuns(-2);
    });
    h.settle();
    const QList<Event> cleared = h.named(QStringLiteral("runs_cleared"));
    QCOMPARE(cleared.size(), 3);
    QCOMPARE(cleared.at(0).payload, (QJsonObject{{"rmList", QJsonArray()}}));
    QCOMPARE(cleared.at(1).payload, (QJsonObject{{"rmList", QJsonArray{13}}}));
    QCOMPARE(cleared.at(2).payload, (QJsonObject{{"rmList", QJsonArray{12}}}));
}

void TestTimingPlugin::writeComplete_announcesOnlyStoredRuns_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QStringList>("events");
    // A stored run is announced by different events depending on what was written: a full save
    // updates the archive and reports the run as saved, while an update without statistics only
    // asks for the upload. A failed save must stay silent, or others would look for a run that is
    // not in the database.
    QTest::newRow("full save") << QJsonObject{{"runId", 3}, {"command", "write"}, {"success", true}}
                               << QStringList{"runs_archive_update", "run_saved_to_db"};
    QTest::newRow("update without statistics")
        << QJsonObject{{"runId", 3}, {"command", "update"}, {"updateStats", false}, {"success", true}}
        << QStringList{"do_upload"};
    QTest::newRow("failed save") << QJsonObject{{"runId", 3}, {"success", false}, {"error", "locked"}}
                                 << QStringList();
}

void TestTimingPlugin::writeComplete_announcesOnlyStoredRuns()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QStringList, events);
    PluginHarness h;
    // From no writer of the plug-in: nothing is released, the announcement still follows.
    h.send(QStringLiteral("write_complete"), payload, QStringLiteral("db_writer"));
    h.settle();
    QCOMPARE(h.names(), events);
}

void TestTimingPlugin::destruction_leavesOpenJournalForReplay()
{
    {
        // The inner block ends the harness, and the plug-in with it, before the journal is looked
        // at. The run is left open on purpose, as when the program is ended in the middle of a
        // run.
        PluginHarness h;
        h.send(S_START);
        h.settle();
        h.send(S_HIT, hits({hitEntry(4321, now())}));
        h.settle();
    }
    // The run was never closed: its journal stays under its replay name, complete.
    const QStringList files = journalFiles();
    QCOMPARE(files.size(), 1);
    // The prefix tells the two cases apart: "active." for a run that was never closed, "saving."
    // for one that was closed and waits for its save, as in
    // closedRun_failedSave_keepsJournalAndRun().
    QVERIFY2(files.first().startsWith(QLatin1String("active.")), qPrintable(files.first()));
    QFile f(LapvanePaths::journalsDir() + QLatin1Char('/') + files.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("HIT:4321,"));
    // The runs themselves go with the plug-in even though one was still open. Only the file is
    // left of it.
    QCOMPARE(VexoRun::liveCount(), 0);
}

// Supplies main() with the application object whose event loop the timers, the socket and the
// calls between threads need. The moc file is included after it because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(TestTimingPlugin)
#include "tst_timingplugin.moc"
