// The desk's run queue with its bus events, state files and working day. The plug-in object runs
// in-process; the test answers for the timing service the way it does on the bus (during the send).
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"
#include "pitlanecarsmodel.h"
#include "qpitlanewidget.h"
#include "pricesmodel.h"
#include "ticketsettings.h"
#include "tickettestutil.h"

#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// Scripted replacement for the desk's dialogs, so that no modal window blocks the run. Only
// askYesNo can return true. makePlugin() hands its address to the form, and the tests read the
// counter and the texts afterwards.
class CountingPrompts : public TicketPrompts
{
public:
    // Replies are used up from the front, one per question. Once the list is empty the reply is
    // No, so an unexpected question cancels the action and shows up as a failed check.
    QList<bool> answers;
    int questions = 0;
    QStringList texts;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &text) override
    {
        ++questions;
        texts.append(text);
        // The isEmpty() test has to come first, because takeFirst() on an empty list is not
        // allowed.
        return !answers.isEmpty() && answers.takeFirst();
    }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override {}
};

// Milliseconds since the epoch for a wall-clock time in the local zone, around the fixed date 10
// December 2026. A negative dayOffset goes back: localMs(7, 0, 0, -1) is 07:00 on 9 December.
qint64 localMs(int h, int m, int s = 0, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 12, 10).addDays(dayOffset), QTime(h, m, s)).toMSecsSinceEpoch();
}

// The uuid doubles as the name, so a test can search for the same string in a prompt text and in a
// run's seating.
QJsonObject racer(const QString &uuid, const QString &pin = QString())
{
    QJsonObject r{{"uuid", uuid}, {"name", uuid}, {"runCount", 1}};
    // Without a pin the pinCodes key is left out altogether, not sent as an empty array.
    if (!pin.isEmpty())
        r.insert("pinCodes", QJsonArray{pin});
    return r;
}

} // namespace

// Each test builds its own plug-in with makePlugin(), drives it through the form or through
// pluginSlot() as the bus would, and then checks the form, the recorded signals or the state
// files. init() does not build the plug-in, because some tests must first write a state file or
// move the clock.
class TestTicketQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startTimes_followDurationsPausesAndForeignRun();
    void requestQueueStart_closesFinishedHeadAndStartsNext();
    void requestQueueStart_emptyQueueForwardsRequest();
    void startButton_racersWithoutKartAskedFirstAndNamedAsNotTimed();
    void deleteRuns_asksOncePerCall_keepsHeldPins();
    void history_keepsHundredNewest_closedRunWrittenAtOnce();
    void history_closedOneMinuteRunKeepsLengthAndKarts();
    void workingDay_dropsRegistrationHistoryBeforeDayStart_data();
    void workingDay_dropsRegistrationHistoryBeforeDayStart();
    void raceMode_onlyLocalClientsGetQueue();
    void seating_stepAndBoundOnRefusingRuns();
    void runsList_restoredWithCompetitorsAndPins();
    void pitLane_knownCarsTakePriceColourUnknownsFirst();
    void clientAccount_updatesRegistrationAndRelays();

private:
    void makePlugin();
    QStringList sentNames() const;
    QList<QJsonObject> sentPayloads(const QString &event) const;
    // The pointer is good only until the next plugin.reset(). After a restart the form, and the
    // run widgets taken from it, must be fetched again.
    TicketPluginForm *form() const { return plugin->form(); }

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
    CountingPrompts prompts;
    bool answerAsTimingService = true;
    // Number the simulated timing service gives to the next run it starts. It goes up only when a
    // start is answered.
    int nextRun = 1;
};

void TestTicketQueue::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
    // With the clock standing at 09:00 the expected start times can be written as exact values.
    LapvaneClock::setFixed(localMs(9, 0));
    // Stored before any plug-in exists, since a new plug-in takes its defaults from here: the
    // first test expects a default duration of 8 right after makePlugin().
    QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
    store.setValue("defaultRunDuration", 8);
    store.setValue("pauseDuration", 2);
    // Assigning a fresh object clears the counter, the texts and any replies the previous test
    // left over.
    prompts = CountingPrompts();
    nextRun = 1;
}

void TestTicketQueue::cleanup()
{
    // The spy goes before the object it watches, and the clock is released only after the plug-in
    // is gone.
    spy.reset();
    plugin.reset();
    LapvaneClock::reset();
}

void TestTicketQueue::makePlugin()
{
    // The new plug-in is constructed before reset() deletes an old one. Tests that restart the
    // desk therefore call plugin.reset() themselves first, so that two instances never work on the
    // same state files.
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    // The spy must connect before the answering lambda. Slots run in connection order, and an
    // answer can make the desk send more events within the same emit. Connected second, the spy
    // would record those nested events ahead of the one that caused them, and the order checks on
    // sentNames() would fail.
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
    // The timing service lives in the GUI thread: its answers arrive during the desk's send.
    connect(plugin.get(), &VexoPluginInterface::pluginSignal, this, [this](QString, QString event, QJsonObject payload) {
        if (!answerAsTimingService)
            return;
        if (event == QLatin1String("close_run")) {
            // The run is confirmed closed first and the next number follows, both before the
            // desk's own send of close_run returns.
            plugin->pluginSlot("timing_plugin", "run_closed", {{"runQueueGuid", payload.value("runQueueGuid")}, {"runState", "closed"}});
            plugin->pluginSlot("timing_plugin", "next_run_info", {{"nextRunNum", nextRun}});
        } else if (event == QLatin1String("start_run") && payload.contains("runQueueGuid")) {
            // Only a start that names a queued run is answered. A start_run without runQueueGuid,
            // as in the empty queue test, gets no reply and uses up no number.
            plugin->pluginSlot("timing_plugin", "new_run_started",
                               {{"runNum", nextRun}, {"finishType", 1}, {"finishParam", 600}, {"runQueueGuid", payload.value("runQueueGuid")},
                                {"runName", payload.value("runName")}});
            // Raised between the two answers: the first start reports runNum 1 and then announces
            // 2 as the next.
            ++nextRun;
            plugin->pluginSlot("timing_plugin", "next_run_info", {{"nextRunNum", nextRun}});
        }
    });
}

QStringList TestTicketQueue::sentNames() const
{
    // The arguments recorded for each pluginSignal keep the signal's order, so index 1 is the
    // event name and index 2 the payload.
    QStringList names;
    for (const QList<QVariant> &args : *spy)
        names.append(args.at(1).toString());
    return names;
}

QList<QJsonObject> TestTicketQueue::sentPayloads(const QString &event) const
{
    // Payloads stay in sending order, so first() in the tests means the earliest event of that
    // name since the last spy->clear().
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

// Each start is the previous start plus that run's duration plus the 2 minute pause. The first run
// counts from now, or from the end of a run that is going on outside the queue.
void TestTicketQueue::startTimes_followDurationsPausesAndForeignRun()
{
    makePlugin();
    QCOMPARE(form()->runQueue()->defaultRunDuration, 8);
    form()->addRuns(1, 5, 0);
    form()->addRuns(1, 8, 0);
    // With finishMode 2 the finishParam of 12 must not be counted as minutes. The third start is
    // 09:09 + 8 + 2 = 09:19, while 12 minutes would give 09:23.
    form()->runsList()->runAt(1)->finishMode = 2;
    form()->runsList()->runAt(1)->finishParam = 12;
    form()->addRuns(1, 8, 0);
    form()->updateQueueTimes();
    // startTime is in whole seconds, unlike the milliseconds that localMs() gives and runStartTs
    // carries.
    auto startOf = [this](int row) {
        return QDateTime::fromSecsSinceEpoch(form()->runsList()->runAt(row)->startTime).time().toString("hh:mm:ss");
    };
    QCOMPARE(startOf(0), QStringLiteral("09:02:00"));
    // 09:02 plus 5 minutes of run plus 2 of pause.
    QCOMPARE(startOf(1), QStringLiteral("09:09:00"));
    QCOMPARE(startOf(2), QStringLiteral("09:19:00"));

    // A timed run of 900 s started at 08:55 that is not on the queue.
    plugin->pluginSlot("timing_plugin", "refresh_run_info",
                       {{"runNum", 7}, {"runStartTs", static_cast<double>(localMs(8, 55))}, {"finishParam", 900},
                        {"finishType", "finishByTime"}, {"runQueueGuid", ""}, {"runState", "running"}});
    form()->updateQueueTimes();
    // The foreign run ends at 08:55 + 15 minutes = 09:10, and the pause moves the head of the
    // queue to 09:12.
    QCOMPARE(startOf(0), QStringLiteral("09:12:00"));
    // Only the head of the queue may be started by hand, and the foreign run does not change that.
    QVERIFY(form()->runsList()->runAt(0)->startButtonWidget()->isEnabled());
    QVERIFY(!form()->runsList()->runAt(1)->startButtonWidget()->isEnabled());
}

void TestTicketQueue::requestQueueStart_closesFinishedHeadAndStartsNext()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    for (int row = 0; row < 3; ++row)
        form()->runsList()->runAt(row)->addCompetitor(racer(QStringLiteral("{r%1}").arg(row)), false);
    RunContainerWidget *head = form()->runsList()->runAt(0);
    // Both identifiers are copied now, because the request below takes the head out of the queue
    // and the rows move up.
    const QString headGuid = head->runQueueGuid;
    const QString nextGuid = form()->runsList()->runAt(1)->runQueueGuid;
    // The head is over but not yet closed, so the request has to close it before another run can
    // start.
    head->setRunning(true);
    head->setRunState("finished");
    spy->clear();

    const QJsonArray hits{QJsonObject{{"transponderId", 5}, {"hitTimestamp", 1.0}, {"lineId", 0}}};
    plugin->pluginSlot("timing_plugin", "request_queue_start", {{"startType", "firstPassingStart"}, {"startingHits", hits}});

    const QStringList names = sentNames();
    // indexOf() gives -1 for a missing name, which would pass the order comparison if close_run
    // were never sent. The first condition rules that out, and a missing start_run fails the
    // second.
    QVERIFY2(names.indexOf("close_run") >= 0 && names.indexOf("close_run") < names.indexOf("start_run"), qPrintable(names.join(',')));
    // The whole object is compared, so an extra key in the payload fails too.
    QCOMPARE(sentPayloads("close_run").first(), (QJsonObject{{"command", "close_run"}, {"runQueueGuid", headGuid}}));
    const QJsonObject start = sentPayloads("start_run").first();
    QCOMPARE(start.value("runQueueGuid").toString(), nextGuid);
    QCOMPARE(start.value("startingHits").toArray(), hits);
    // For a queued run the hits are passed on but startType is dropped. With an empty queue the
    // request goes out unchanged, startType included.
    QVERIFY(!start.contains("startType"));
    QCOMPARE(form()->runsList()->count(), 2);
    QCOMPARE(form()->runsHistory()->count(), 1);
    QCOMPARE(form()->runsHistory()->runAt(0)->runQueueGuid, headGuid);
    // The run is marked as running because the lambda in makePlugin() answered start_run with
    // new_run_started during the send.
    QVERIFY(form()->runsList()->runAt(0)->running);
    QVERIFY(form()->runsList()->runAt(0)->startButtonWidget()->isEnabled());
    QVERIFY(!form()->runsList()->runAt(1)->startButtonWidget()->isEnabled());

    // A head already running takes no second start.
    form()->runsList()->runAt(0)->setRunState("running");
    spy->clear();
    plugin->pluginSlot("timing_plugin", "request_queue_start", {{"startType", "manualStart"}});
    QVERIFY(sentPayloads("start_run").isEmpty());
}

void TestTicketQueue::requestQueueStart_emptyQueueForwardsRequest()
{
    makePlugin();
    spy->clear();
    const QJsonObject request{{"startType", "firstPassingStart"}, {"startTimestamp", 5.0}, {"startingHits", QJsonArray{}}};
    plugin->pluginSlot("timing_plugin", "request_queue_start", request);
    // Comparing whole lists checks two things at once: exactly one start_run goes out, and its
    // payload equals the request key for key.
    QCOMPARE(sentPayloads("start_run"), QList<QJsonObject>{request});
}

// ▶ on a sold run where two of three racers have no kart, as the cashier presses it: the question
// names them; "No" starts nothing and the karts are given; "Yes" on the next run starts it and
// the pop-up names who is not timed.
void TestTicketQueue::startButton_racersWithoutKartAskedFirstAndNamedAsNotTimed()
{
    makePlugin();
    plugin->pluginSlot("main_module", "load_complete", {});
    plugin->pluginSlot("database_plugin", "cars_list_changed",
                       {{"cars", QJsonArray{QJsonObject{{"id", 4}, {"name", "Sodi"}, {"num", "12"}, {"available_for_runs", true}},
                                            QJsonObject{{"id", 5}, {"name", "Sodi"}, {"num", "15"}, {"available_for_runs", true}},
                                            QJsonObject{{"id", 6}, {"name", "Sodi"}, {"num", "16"}, {"available_for_runs", true}}}}});
    form()->addRuns(2, -1, 0);
    RunContainerWidget *run = form()->runsList()->runAt(0);
    run->addCompetitor(racer("{a}"), false);
    run->addCompetitor(racer("Сидоров Пётр"), false);
    run->addCompetitor(racer("Орлова Анна"), false);
    // 0 is the result for a kart that was accepted. Only {a} has one now, so the other two racers
    // are the ones to be named.
    QCOMPARE(run->setCompetitorCar({{"uuid", "{a}"}, {"carId", 4}, {"manual", true}}), 0);
    spy->clear();

    prompts.answers = {false};
    QTest::mouseClick(run->startButtonWidget(), Qt::LeftButton);
    QCOMPARE(prompts.questions, 1);
    // The names come in seating order, joined by a comma and a space.
    QVERIFY2(prompts.texts.first().contains(QString::fromUtf8("Сидоров Пётр, Орлова Анна")), qPrintable(prompts.texts.first()));
    QVERIFY(!prompts.texts.first().contains("{a}"));
    QVERIFY(sentPayloads("start_run").isEmpty());
    QVERIFY(!run->running);

    // Karts given: the start asks nothing.
    QCOMPARE(run->setCompetitorCar({{"uuid", "Сидоров Пётр"}, {"carId", 5}, {"manual", true}}), 0);
    QCOMPARE(run->setCompetitorCar({{"uuid", "Орлова Анна"}, {"carId", 6}, {"manual", true}}), 0);
    QTest::mouseClick(run->startButtonWidget(), Qt::LeftButton);
    // The count stays at 1. The reply list is empty by now, so a surprise question would be
    // answered No and the start_run check below would fail as well.
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(sentPayloads("start_run").size(), 1);
    QVERIFY(sentPayloads("operator_notice").isEmpty());
    // The same button starts a waiting run and closes a finished one. After this click the run has
    // left the queue and its pointer is not used again.
    run->setRunState("finished");
    QTest::mouseClick(run->startButtonWidget(), Qt::LeftButton);
    QCOMPARE(form()->runsList()->count(), 1);

    // The next run started anyway with one racer on foot: the pop-up names him.
    RunContainerWidget *next = form()->runsList()->runAt(0);
    next->addCompetitor(racer("{b}"), false);
    next->addCompetitor(racer("Сидоров Пётр"), false);
    // Kart 4 is accepted again although the first run used it, since that run is closed by now.
    QCOMPARE(next->setCompetitorCar({{"uuid", "{b}"}, {"carId", 4}, {"manual", true}}), 0);
    prompts.answers = {true};
    QTest::mouseClick(next->startButtonWidget(), Qt::LeftButton);
    // Neither the prompts nor the spy were cleared since the first click, so these counts are
    // totals over both runs.
    QCOMPARE(prompts.questions, 2);
    QCOMPARE(sentPayloads("start_run").size(), 2);
    QVERIFY(next->running);
    const QList<QJsonObject> notices = sentPayloads("operator_notice");
    QCOMPARE(notices.size(), 1);
    const QString message = notices.first().value("message").toString();
    QVERIFY2(message.contains(QString::fromUtf8("Сидоров Пётр")) && message.contains(QString::fromUtf8("не хронометрируются"))
                 && !message.contains("{b}"),
             qPrintable(message));
    // logData carries the names as a separate array, apart from the sentence shown to the cashier.
    QCOMPARE(notices.first().value("logData").toObject().value("notTimed").toArray(), QJsonArray{QString::fromUtf8("Сидоров Пётр")});
}

void TestTicketQueue::deleteRuns_asksOncePerCall_keepsHeldPins()
{
    makePlugin();
    form()->addRuns(4, -1, 0);
    for (int row = 0; row < 3; ++row)
        form()->runsList()->runAt(row)->addCompetitor(racer(QStringLiteral("{r%1}").arg(row), QStringLiteral("100%1").arg(row)), false);
    // One registration seated in two runs holds one code.
    form()->runsList()->runAt(3)->addCompetitor(racer("{r0}", "1000"), false);
    // Set by hand so that the starting list is known exactly, whatever addCompetitor() does with
    // codes.
    form()->usedPinCodes = QStringList{"1000", "1001", "1002"};

    QList<QListWidgetItem *> items;
    // The items are collected before anything is deleted, because row numbers shift with every run
    // removed.
    for (int row = 0; row < 3; ++row)
        items.append(form()->runsList()->item(row));
    prompts.answers = {true};
    form()->deleteRuns(items, false);
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(form()->runsList()->count(), 1);
    QCOMPARE(form()->runsHistory()->count(), 3);
    // 1001 and 1002 are released with their runs. 1000 stays, because the remaining run still
    // seats {r0} with that code.
    QCOMPARE(form()->usedPinCodes, QStringList{"1000"});

    form()->addRuns(2, -1, 0);
    for (int row = 1; row < 3; ++row)
        form()->runsList()->runAt(row)->addCompetitor(racer(QStringLiteral("{s%1}").arg(row)), false);
    prompts.questions = 0;
    // A No spares only the run it was asked about, so the second run gets its own question. A Yes,
    // as above, covers the remaining runs of the call. Here one of three runs goes and two stay.
    prompts.answers = {false, true};
    form()->deleteRuns({form()->runsList()->item(1), form()->runsList()->item(2)}, false);
    QCOMPARE(prompts.questions, 2);
    QCOMPARE(form()->runsList()->count(), 2);
}

void TestTicketQueue::history_keepsHundredNewest_closedRunWrittenAtOnce()
{
    makePlugin();
    for (int i = 0; i < 101; ++i) {
        // A temporary widget is enough, since only the record from runInfo() is handed to the
        // history.
        RunContainerWidget run;
        run.runNum = i + 1;
        run.addCompetitor(racer(QStringLiteral("{h%1}").arg(i)), false);
        form()->addHistoryRun(run.runInfo());
    }
    QCOMPARE(form()->runsHistory()->count(), 100);
    QCOMPARE(form()->runsHistory()->runAt(0)->runNum, 101);
    // Runs 1 to 101 were added, each on top of the one before. The limit of 100 pushes out run 1,
    // so run 2 is at the bottom.
    QCOMPARE(form()->runsHistory()->runAt(99)->runNum, 2);

    // Closed on the bus: the history file holds it at once, before any shutdown.
    form()->addRuns(1, -1, 0);
    RunContainerWidget *run = form()->runsList()->runAt(0);
    run->addCompetitor(racer("{closed}"), false);
    const QString guid = run->runQueueGuid;
    plugin->pluginSlot("timing_plugin", "run_closed", {{"runQueueGuid", guid}});
    QFile file(LapvanePaths::journalsDir() + "/runshistory.state");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).array();
    // Still 100: the closed run is written first and the oldest record drops out to make room.
    QCOMPARE(stored.size(), 100);
    QCOMPARE(stored.first().toObject().value("runQueueGuid").toString(), guid);

    // A file of 105 records restores the 100 newest, newest on top.
    spy.reset();
    // The old plug-in has to be gone before the file is replaced below, so that it cannot write
    // its own history over the prepared one.
    plugin.reset();
    QJsonArray records;
    for (int i = 0; i < 105; ++i) {
        RunContainerWidget r;
        r.runNum = i + 1;
        // Records lie ten minutes apart and are written oldest first, while the desk's own file
        // has its newest record first. The newest must still end up on top.
        r.startTime = 1765000000 + i * 600;
        r.addCompetitor(racer(QStringLiteral("{x%1}").arg(i)), false);
        records.append(r.runInfo());
    }
    QFile out(LapvanePaths::journalsDir() + "/runshistory.state");
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(records).toJson());
    out.close();
    makePlugin();
    QCOMPARE(form()->runsHistory()->count(), 100);
    QCOMPARE(form()->runsHistory()->runAt(0)->runNum, 105);
    // 105 records less the 5 oldest leaves 6 to 105.
    QCOMPARE(form()->runsHistory()->runAt(99)->runNum, 6);
}

// A run of 1 minute by the start button and the close button, as the cashier does it: its card in
// the history reads 1 minute and the karts driven, now and after a restart.
void TestTicketQueue::history_closedOneMinuteRunKeepsLengthAndKarts()
{
    makePlugin();
    plugin->pluginSlot("database_plugin", "cars_list_changed",
                       {{"cars", QJsonArray{QJsonObject{{"id", 4}, {"name", "Sodi"}, {"num", "12"}, {"available_for_runs", true}},
                                            QJsonObject{{"id", 5}, {"name", "Sodi"}, {"num", "15"}, {"available_for_runs", true}}}}});
    form()->addRuns(1, 1, 0);
    form()->addRuns(1, -1, 0);
    RunContainerWidget *run = form()->runsList()->runAt(0);
    run->addCompetitor(racer("{a}"), false);
    run->addCompetitor(racer("{b}"), false);
    QCOMPARE(run->setCompetitorCar({{"uuid", "{a}"}, {"carId", 4}, {"manual", true}}), 0);
    QCOMPARE(run->setCompetitorCar({{"uuid", "{b}"}, {"carId", 5}, {"manual", true}}), 0);
    // Index 1 of the header texts is the length of the run. The same text is expected later on the
    // history card.
    QCOMPARE(run->headerTexts().at(1), QString::fromUtf8("1 мин."));
    QTest::mouseClick(run->startButtonWidget(), Qt::LeftButton);
    QVERIFY(run->running);
    run->setRunState("finished");
    QTest::mouseClick(run->startButtonWidget(), Qt::LeftButton);
    QCOMPARE(form()->runsHistory()->count(), 1);

    // The first pass checks the card in the plug-in that closed the run, the second the card read
    // back from the file. cars_list_changed is not sent again after the restart, so the kart
    // numbers must not depend on it.
    for (int pass = 0; pass < 2; ++pass) {
        RunContainerWidget *card = form()->runsHistory()->runAt(0);
        QVERIFY(card);
        QCOMPARE(card->headerTexts().at(1), QString::fromUtf8("1 мин."));
        QStringList karts;
        for (const QueueCompetitor &c : qAsConst(card->competitors))
            karts.append(card->carNumber(c));
        // Sorted so that the check does not depend on the order of the competitors.
        karts.sort();
        QCOMPARE(karts, (QStringList{"12", "15"}));
        // The desk closes and opens again: the history file gives the same card.
        spy.reset();
        plugin.reset();
        makePlugin();
    }
}

void TestTicketQueue::workingDay_dropsRegistrationHistoryBeforeDayStart_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QStringList>("kept");
    // At 03:00 the working day that began at 06:00 the day before is still running, so yesterday's
    // 07:00 record stays and the 05:00 one goes. At 07:00 a new day has begun and only today's
    // 06:30 record is left.
    QTest::newRow("03:00, day began yesterday 06:00") << localMs(3, 0) << QStringList{"yesterday0700"};
    QTest::newRow("07:00, day began today 06:00") << localMs(7, 0) << QStringList{"today0630"};
}

void TestTicketQueue::workingDay_dropsRegistrationHistoryBeforeDayStart()
{
    QFETCH(qint64, now);
    QFETCH(QStringList, kept);
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    QFile file(LapvanePaths::journalsDir() + "/reghistory.state");
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QList<QPair<QString, qint64>> records{{"yesterday0500", localMs(5, 0, 0, -1)},
                                                {"yesterday0700", localMs(7, 0, 0, -1)},
                                                {"today0500", localMs(5, 0)},
                                                {"today0630", localMs(6, 30)}};
    for (const auto &r : records) {
        // Records later than the current time are not written, as they could not exist yet. At
        // 03:00 only yesterday's two go into the file, at 07:00 all four.
        if (r.second > now)
            continue;
        // The file holds one compact JSON object per line, with the time in seconds and not in
        // milliseconds.
        file.write(QJsonDocument(QJsonObject{{"uuid", r.first}, {"lastName", r.first}, {"timestamp", r.second / 1000.0}})
                       .toJson(QJsonDocument::Compact) + "\n");
    }
    file.close();
    // Replaces the 09:00 from init(), and must come before makePlugin() so that the plug-in never
    // sees another time.
    LapvaneClock::setFixed(now);
    makePlugin();
    // The start of the day is given in milliseconds after midnight: 6 * 3600 * 1000 is 06:00. It
    // must arrive before validateRegList(), which then applies it.
    plugin->pluginSlot("timing_plugin", "timing_params", {{"dayBeginTime", 6 * 3600 * 1000}});
    form()->validateRegList();
    QStringList names;
    for (const auto &r : form()->regHistory()->records())
        names.append(r.name);
    names.sort();
    kept.sort();
    QCOMPARE(names, kept);
}

void TestTicketQueue::raceMode_onlyLocalClientsGetQueue()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    spy->clear();
    plugin->pluginSlot("race_plugin", "race_mode", {{"isRaceMode", true}});
    // Switching race mode on sends nothing by itself. The next queue change shows the effect: only
    // local_request_answer goes out.
    QVERIFY(sentNames().isEmpty());
    form()->runQueueChanged();
    QCOMPARE(sentNames(), QStringList{"local_request_answer"});
    const QJsonObject answer = sentPayloads("local_request_answer").first();
    QCOMPARE(answer.value("request").toString(), QStringLiteral("runQueueUpdate"));
    QVERIFY(answer.value("runQueue").toObject().contains("currentRun"));
    spy->clear();
    plugin->pluginSlot("race_plugin", "race_mode", {{"isRaceMode", false}});
    // Leaving race mode sends the queue at once without waiting for a change, to the remote side
    // first and then to the local clients.
    QCOMPARE(sentNames(), (QStringList{"remote_control_answer", "local_request_answer"}));
    QVERIFY(!sentPayloads("remote_control_answer").first().contains("sinkId"));
}

void TestTicketQueue::seating_stepAndBoundOnRefusingRuns()
{
    makePlugin();
    form()->addRuns(2, -1, 0);
    QJsonObject three = racer("{three}");
    three.insert("runCount", 3);
    // Three seats with a step of 2 starting at the head fall on rows 0, 2 and 4. The queue has
    // only two runs, so three more are created to reach row 4.
    QVERIFY(form()->seatRacersIntoRuns(QJsonArray{three}, 2, -1));
    QCOMPARE(form()->runsList()->count(), 5);
    for (int row : {0, 2, 4})
        QVERIFY(form()->runsList()->runAt(row)->hasRacer("{three}"));
    QVERIFY(!form()->runsList()->runAt(1)->hasRacer("{three}"));

    // Runs that take nobody: the seating gives up and says so instead of growing for ever.
    form()->runQueue()->maxInRunCount = 0;
    for (int row = 0; row < form()->runsList()->count(); ++row)
        form()->runsList()->runAt(row)->lockRun(true);
    spy->clear();
    // All existing runs are locked and the limit per run is 0, so new runs cannot take the racer
    // either. The call must return false after a bounded number of attempts.
    QVERIFY(!form()->seatRacersIntoRuns(QJsonArray{racer("{nobody}")}, 1, -1));
    bool reported = false;
    for (const QJsonObject &log : sentPayloads("write_sys_log"))
        reported = reported || log.value("logStr").toString() == QLatin1String("ticket_plugin_error");
    QVERIFY(reported);
    // Some runs may be added while a seat is searched for. The check only demands that their
    // number stays limited.
    QVERIFY(form()->runsList()->count() < 200);
}

void TestTicketQueue::runsList_restoredWithCompetitorsAndPins()
{
    makePlugin();
    form()->addRuns(2, -1, 0);
    form()->runsList()->runAt(0)->addCompetitor(racer("{a}", "4321"), false);
    form()->runsList()->runAt(0)->lockRun(true);
    form()->runsList()->runAt(1)->setRunNameForced("Вечер");
    // Copied as a string, since the run widget is destroyed together with the plug-in.
    const QString guid = form()->runsList()->runAt(0)->runQueueGuid;
    form()->saveState(false);
    spy.reset();
    plugin.reset();
    makePlugin();
    QCOMPARE(form()->runsList()->count(), 2);
    QCOMPARE(form()->runsList()->runAt(0)->runQueueGuid, guid);
    QVERIFY(form()->runsList()->runAt(0)->runLocked);
    QVERIFY(form()->runsList()->runAt(0)->hasRacer("{a}"));
    QCOMPARE(form()->runsList()->runAt(0)->competitors.first().json.value("competitorId").toInt(), -1001);
    QCOMPARE(form()->runsList()->runAt(1)->runName(), QStringLiteral("Вечер"));
    // The code was never put into this list by hand. The new plug-in has to collect it from the
    // restored racers so that it counts as taken.
    QVERIFY(form()->usedPinCodes.contains("4321"));
}

void TestTicketQueue::pitLane_knownCarsTakePriceColourUnknownsFirst()
{
    makePlugin();
    PricesModel *prices = form()->pricesModel();
    QVERIFY(prices->addNewPriceItem().isValid());
    QVERIFY(prices->setData(prices->index(0, prices->columnOf("SALES_ITEM")), QStringLiteral("Sodi 10")));
    // This links the price to the kart: the car below is named Sodi as well, and so its tile takes
    // the colour of this price item.
    QVERIFY(prices->setRowCarModel(0, QStringLiteral("Sodi")));
    prices->setItemColor(prices->currentPriceList().first(), QColor("#3366cc"));
    QVERIFY(prices->updatePrices());
    const QJsonArray cars{QJsonObject{{"id", 1}, {"name", "Sodi"}, {"num", "7"}, {"transponderId", 1007}, {"available_for_runs", true}}};
    plugin->pluginSlot("database_plugin", "cars_list_changed", {{"cars", cars}});

    QSignalSpy changed(form()->pitLane(), &PitLaneCarsModel::pitLaneChanged);
    plugin->pluginSlot("decoder_plugin", "transponder_hit",
                       {{"hits", QJsonArray{QJsonObject{{"lineId", 3}, {"transponderId", 1007}},
                                            QJsonObject{{"lineId", 3}, {"transponderId", 555}},
                                            QJsonObject{{"lineId", 3}, {"transponderId", 1007}},
                                            QJsonObject{{"lineId", 1}, {"transponderId", 1007}}}}});
    QList<PitLaneCar> &lane = form()->pitLane()->carsInPitlane();
    QCOMPARE(lane.size(), 2);
    QCOMPARE(lane.at(0).color, QStringLiteral("#3366cc"));
    QCOMPARE(lane.at(0).num, QStringLiteral("7"));
    QCOMPARE(lane.at(0).order, 0);
    QVERIFY(lane.at(1).isUnknown);
    // The unknown car is second in the list but has order -1, which puts it ahead of the known
    // car's 0 when the tiles are laid out.
    QCOMPARE(lane.at(1).order, -1);
    // One signal for each car added, none for the hits that changed nothing.
    QCOMPARE(changed.count(), 2);
    QFile file(LapvanePaths::journalsDir() + "/pitlanestate.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("carsInPitlane").toArray().size(), 2);

    QCOMPARE(QPitlaneWidget::textColorFor(QColor("#000000")), QColor(Qt::white));
    QCOMPARE(QPitlaneWidget::textColorFor(QColor("#ffffff")), QColor(Qt::black));

    // Unknown cars stand in the first column; a click selects one tile, the button takes it out.
    QPitlaneWidget widget;
    widget.resize(200, 200);
    widget.setModel(form()->pitLane());
    // Renders the widget without showing it, so that the layout is done before the tile rectangles
    // are read and a click is aimed at one.
    widget.grab();
    QCOMPARE(lane.at(1).tileRect.topLeft(), QPoint(8, 8));
    QCOMPARE(lane.at(0).tileRect.topLeft(), QPoint(80, 8));
    // The point lies 10 pixels right of and 12 below the corner of the known car's tile at (80,
    // 8).
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(90, 20));
    QVERIFY(lane.at(0).selected);
    form()->on_pbRemoveFromPitLane_clicked();
    QCOMPARE(lane.size(), 1);
    QCOMPARE(lane.first().transponderId, 555);
    // With the known car gone, the unknown one moves from order -1 to 0.
    QCOMPARE(lane.first().order, 0);
}

void TestTicketQueue::clientAccount_updatesRegistrationAndRelays()
{
    makePlugin();
    // 17 is the client number. The account data below carries the same clientId, and that is how
    // the registration is found.
    form()->checkInList()->addRacer("иван", "петров", QString(), {}, QString(), 0, 17, 1, -1);
    spy->clear();
    plugin->pluginSlot("remoteservice_plugin", "client_account_data",
                       {{"clientId", 17}, {"firstName", "Иоанн"}, {"safetyAgreementValid", true}});
    QCOMPARE(form()->checkInList()->records().first()->firstName, QStringLiteral("Иоанн"));
    QVERIFY(form()->checkInList()->records().first()->validSafetyAgreement);
    // One account message leads to exactly one event on the bus, the update for the local clients.
    QCOMPARE(sentNames(), QStringList{"update_local_client"});
    QFile file(LapvanePaths::journalsDir() + "/tickets.state");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is read while the plug-in is still alive, so the change must be saved at once. The
    // search is on raw bytes, so the name has to be stored as plain UTF-8 and not as escapes.
    QVERIFY(file.readAll().contains("Иоанн"));
}

// Supplies main() with an application object, which the widgets in these tests need. The moc file
// has to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestTicketQueue)
#include "tst_ticketqueue.moc"
