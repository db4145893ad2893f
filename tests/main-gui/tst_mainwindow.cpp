// The main window and the plug-in object in one process: what the window sends for the
// operator's actions, how it shows the run events, and its layout file.
#include "lapvanemainguiplugin.h"
#include "intervalsreportmodel.h"
#include "lapvanepaths.h"
#include "mainguiresultsmodel.h"
#include "mainguirunlogmodel.h"
#include "mainwindow.h"
#include "pilotschangesmodel.h"
#include "pilotstotalsessionsmodel.h"
#include "pitlanemodel.h"
#include "textfit.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QJsonArray>
#include <QKeySequence>
#include <QSignalSpy>
#include <QtTest>

namespace {

// One message from the plug-in. BusRecorder fills it by position from the signal's arguments, so
// the order of the fields must stay module, event, payload.
struct Sent
{
    QString module;
    QString event;
    QJsonObject payload;
};

// Everything the plug-in puts on the bus.
class BusRecorder : public QObject
{
public:
    // Recording starts here, so whatever the plug-in sent while it was being constructed is not in
    // the list. The recorder is the context object of the connection, which ends when the recorder
    // is destroyed.
    explicit BusRecorder(VexoPluginInterface *plugin)
    {
        connect(plugin, &VexoPluginInterface::pluginSignal, this,
                [this](const QString &m, const QString &e, const QJsonObject &p) { sent.append({m, e, p}); });
    }
    // Returns copies in the order of sending: last() is the newest message, and an event that
    // wasn't sent gives an empty list.
    QList<Sent> named(const QString &event) const
    {
        QList<Sent> out;
        for (const Sent &s : sent) {
            if (s.event == event)
                out.append(s);
        }
        return out;
    }
    // Repeats are kept, so comparing the whole list checks the order, the number of messages and
    // that nothing else was sent.
    QStringList events() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out << s.event;
        return out;
    }
    // Open to the tests, which clear it after their preparation so that the messages caused by
    // setting up the form don't count.
    QList<Sent> sent;
};

// The number and transponder follow from the competitor: 5 gives "5" and 2005. The lap number is 1
// for each lap made here, so a test that needs another one overwrites the field.
QJsonObject lap(int lapId, qint64 ts, int competitorId)
{
    return QJsonObject{{"lapId", lapId}, {"timestamp", ts}, {"competitorId", competitorId}, {"transponderId", 2000 + competitorId},
                       {"num", QString::number(competitorId)}, {"lapNum", 1}, {"lapTime", 31000}};
}

// Positions follow the order of the list: {2, 1, 3} puts competitor 2 first, 1 second and 3 third.
QJsonObject resultsOf(int runId, const QList<int> &competitors, bool fromArchive = false)
{
    QJsonArray rows;
    int pos = 1;
    // Braced initialisers are evaluated left to right, so "qualPos" reads pos before "racePos"
    // increments it. Both positions of a row are equal, and the next row gets the next number.
    for (int c : competitors)
        rows.append(QJsonObject{{"competitorId", c}, {"qualPos", pos}, {"racePos", pos++}, {"num", QString::number(c)},
                                {"name", QStringLiteral("Kart %1").arg(c)}, {"laps", 1}});
    return QJsonObject{{"runId", runId}, {"raceId", -1}, {"fromArchive", fromArchive}, {"results", rows}};
}

// The picture is for a person to look at. The result of save() isn't checked, so a picture that
// can't be written doesn't fail the test.
void saveScreenshot(QWidget *w, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Most tests follow one pattern: build the plug-in, attach a BusRecorder, feed events through
// pluginSlot() or operate the form, then check the recorded messages or the window's models. The
// models come in two sets, the live run's and the loaded archive run's, and many checks are about
// keeping them apart.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void loadComplete_sendsFourEventsInOrder();
    void runsArchiveUpdate_stopsOnceClosing();
    void startlightPresent_sendsSliderValueEachTime();
    void runTime_data();
    void runTime();
    void finishParams_data();
    void finishParams();
    void startAndCloseButtons_sendRequests();
    void runKeys_pressTheirButtonOnRunControlPageOnly_data();
    void runKeys_pressTheirButtonOnRunControlPageOnly();
    void liveRun_fillsAndEmptiesCurrentSet();
    void archiveResults_forRunNotAskedChangeNothing();
    void runsCleared_ofAwaitedRunEmptiesArchiveSet();
    void archiveByDates_endCoversLastSecond();
    void layout_runLogSectorColumnsStayHidden();
    void layout_defaultFileCopiedWhenNoLayout();
    void close_withOpenRunAsksNothingAfterRunClosed();
    void raceRecord_setsPitTimeAndResetClearsIt();
    void intervalsReport_goesToTheRunItNames();
    void loadedTotals_teamGoneAsInLiveRun_data();
    void loadedTotals_teamGoneAsInLiveRun();
    void pitlaneMenu_offersTeamMatesAndPitOutUnderCtrl();
    void screen_fitsAndCutsNoText_data();
    void screen_fitsAndCutsNoText();
    void runViews_timesOfAnHourShowTheHour_data();
    void runViews_timesOfAnHourShowTheHour();
};

// Qt Test calls this before each test function and each data row. Without it, files left by an
// earlier window could shape the next one; the default layout test even begins by checking that no
// layout file exists.
void TestMainWindow::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
}

void TestMainWindow::loadComplete_sendsFourEventsInOrder()
{
    LapvaneMainGUIPlugin plugin;
    QCOMPARE(plugin.objectName(), QStringLiteral("Lapvane main GUI plugin"));
    // These numbers are pinned on purpose: adding or removing an event in either list, or raising
    // the build number, has to be repeated here.
    QCOMPARE(plugin.buildNum, 179);
    QCOMPARE(plugin.receivedEvents().size(), 37);
    QCOMPARE(plugin.sentEvents().size(), 33);
    BusRecorder bus(&plugin);
    // The slider is moved first and the record cleared after it, so whatever the move itself sends
    // isn't mistaken for an answer to "load_complete". The value 5 must then turn up in the last
    // of the four messages.
    plugin.window()->form()->sScoreboardBrightsValue->setValue(5);
    bus.sent.clear();
    plugin.pluginSlot("main_module", "load_complete", QJsonObject());
    QCOMPARE(bus.events(), (QStringList{"read_cars_list", "reload_runs_archive", "run_finish_params", "scoreboard_brightness"}));
    for (const Sent &s : bus.sent)
        QCOMPARE(s.module, QStringLiteral("gui_interface"));
    QCOMPARE(bus.sent.at(3).payload.value("brightValue").toInt(), 5);
    // Received but unhandled events change nothing.
    bus.sent.clear();
    for (const char *event : {"socket_state", "scoreboard_data", "run_finish_params", "run_from_archive_loaded"})
        plugin.pluginSlot("timing_plugin", event, QJsonObject{{"x", 1}});
    QVERIFY(bus.sent.isEmpty());
}

// Closing is taken from the module "gui_window" alone; the same event from another module is
// ignored. The count of reload requests therefore stays at 1 after the second archive update.
void TestMainWindow::runsArchiveUpdate_stopsOnceClosing()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    plugin.pluginSlot("database_plugin", "runs_archive_update", QJsonObject());
    QCOMPARE(bus.named("reload_runs_archive").size(), 1);
    plugin.pluginSlot("somebody", "is_closing", QJsonObject());
    QVERIFY(!plugin.isClosing());
    plugin.pluginSlot("gui_window", "is_closing", QJsonObject());
    QVERIFY(plugin.isClosing());
    plugin.pluginSlot("database_plugin", "runs_archive_update", QJsonObject());
    QCOMPARE(bus.named("reload_runs_archive").size(), 1);
}

void TestMainWindow::startlightPresent_sendsSliderValueEachTime()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    Ui::MainWindow *ui = plugin.window()->form();
    // The brightness group is disabled until the plug-in hears that a start light is present.
    QVERIFY(!ui->fLightsBrightness->isEnabled());
    plugin.pluginSlot("start_lightplugin", "startlight_present", QJsonObject());
    QVERIFY(ui->fLightsBrightness->isEnabled());
    ui->sLightsBrightsValue->setValue(7);
    plugin.pluginSlot("start_lightplugin", "startlight_present", QJsonObject());
    const QList<Sent> sent = bus.named("startlight_brightness");
    // Three messages are expected from three actions: the first event sends the slider's initial
    // 16, moving the slider sends once, and the second event sends the value again although it is
    // still 7.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).payload.value("brightValue").toInt(), 16);
    QCOMPARE(sent.at(2).payload.value("brightValue").toInt(), 7);
}

// "timeElapsed" is in milliseconds and is rounded to the nearest second: 1499 gives 1 s, 1500
// gives 2 s, and 3723000 is 3600 + 120 + 3 s, shown as 01:02:03. "timeToGo" is in seconds, so 65
// gives 00:01:05.
void TestMainWindow::runTime_data()
{
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QString>("text");
    QTest::newRow("1499 ms") << QJsonObject{{"timeElapsed", 1499}} << "00:00:01";
    QTest::newRow("1500 ms") << QJsonObject{{"timeElapsed", 1500}} << "00:00:02";
    QTest::newRow("3 723 000 ms") << QJsonObject{{"timeElapsed", 3723000}} << "01:02:03";
    QTest::newRow("time to go 65 s") << QJsonObject{{"timeElapsed", 1000}, {"finishType", "finishByTime"}, {"timeToGo", 65}}
                                     << "00:01:05";
    // With a finish by laps the display holds the plain number of laps left, not a time.
    QTest::newRow("laps to go") << QJsonObject{{"timeElapsed", 1000}, {"finishType", "finishByLaps"}, {"lapsToGo", 4}} << "4";
    // The time has run out but an extra lap is due, so the display changes from time to laps even
    // though the finish type is still by time.
    QTest::newRow("extra laps after time")
        << QJsonObject{{"finishType", "finishByTime"}, {"timeToGo", 0}, {"extraLaps", 1}, {"runTimeIsOver", 1}, {"lapsToGo", 1}}
        << "1";
}

void TestMainWindow::runTime()
{
    QFETCH(QJsonObject, info);
    QFETCH(QString, text);
    // The window works without a plug-in object, which is enough here because refreshRunInfo() is
    // called directly.
    MainWindow window(nullptr, nullptr);
    info["runId"] = 3;
    info["runName"] = "Heat 3";
    info["trackConfigName"] = "Short";
    window.refreshRunInfo(info);
    // The text is read as a property by its name, so the test doesn't depend on the class of the
    // display widget.
    QCOMPARE(window.form()->currentRunDuration->property("displayText").toString(), text);
    QCOMPARE(window.form()->lRunName->text(), QStringLiteral("Heat 3"));
    QCOMPARE(window.form()->gbCurrentRunLog->title(), QStringLiteral("Журнал заезда - Short"));
}

// A param of -1 means that the message must have no "autoFinishParam" at all. For a finish by time
// the parameter is in seconds: 10 minutes become 600. For a finish by laps it is the lap count
// itself.
void TestMainWindow::finishParams_data()
{
    QTest::addColumn<bool>("autoFinish");
    QTest::addColumn<bool>("byLaps");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("param");
    QTest::newRow("off") << false << false << "NONE" << -1;
    QTest::newRow("time 10") << true << false << "TIME" << 600;
    QTest::newRow("laps 12") << true << true << "LAPS" << 12;
}

void TestMainWindow::finishParams()
{
    QFETCH(bool, autoFinish);
    QFETCH(bool, byLaps);
    QFETCH(QString, type);
    QFETCH(int, param);
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    Ui::MainWindow *ui = plugin.window()->form();
    plugin.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(plugin.window()));
    // The lap count is set in each row, but the time field isn't touched: the 600 s of the "time
    // 10" row come from its initial value.
    ui->eRunLaps->setValue(12);
    // The clicks land 5 pixels from the left edge, on the box itself. The widget can be wider than
    // its text, and a click in its empty part would not toggle it.
    if (autoFinish)
        QTest::mouseClick(ui->cbUseAutoFinish, Qt::LeftButton, {}, QPoint(5, ui->cbUseAutoFinish->height() / 2));
    // The choice between time and laps can be made only while automatic finish is on, so this
    // click depends on the one before.
    QCOMPARE(ui->rbFinishByLaps->isEnabled(), autoFinish);
    if (byLaps)
        QTest::mouseClick(ui->rbFinishByLaps, Qt::LeftButton, {}, QPoint(5, ui->rbFinishByLaps->height() / 2));
    // The clicks above may have sent parameters of their own. After clearing, one more click on an
    // unrelated option must send exactly one message with the full set of parameters.
    bus.sent.clear();
    QTest::mouseClick(ui->cbWaitFirstPassing, Qt::LeftButton, {}, QPoint(5, ui->cbWaitFirstPassing->height() / 2));
    const QList<Sent> sent = bus.named("run_finish_params");
    QCOMPARE(sent.size(), 1);
    const QJsonObject p = sent.first().payload;
    QCOMPARE(p.value("useAutoFinish").toString(), type);
    QCOMPARE(p.contains("autoFinishParam"), param != -1);
    if (param != -1)
        QCOMPARE(p.value("autoFinishParam").toInt(), param);
    QCOMPARE(p.value("waitFirstPassing").toBool(), true);
    // The test picks no track configuration and leaves the sorting alone, so these are the values
    // sent for an untouched form.
    QCOMPARE(p.value("trackConfigId").toInt(), -1);
    QCOMPARE(p.value("sortMode").toInt(), 0);
}

// Each button sends its request first and the general "clicked" message second, which is why index
// 0 is read as the request and index 1 as the click.
void TestMainWindow::startAndCloseButtons_sendRequests()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    Ui::MainWindow *ui = plugin.window()->form();
    ui->leNextRunName->setText("Evening");
    ui->cbStartLightsVariant->setCurrentIndex(2);
    bus.sent.clear();
    QTest::mouseClick(ui->buttonStartRun, Qt::LeftButton);
    QCOMPARE(bus.events(), (QStringList{"start_run", "clicked"}));
    const QJsonObject start = bus.sent.at(0).payload;
    QCOMPARE(start.value("key").toString(), QStringLiteral("startButton"));
    QCOMPARE(start.value("runName").toString(), QStringLiteral("Evening"));
    QCOMPARE(start.value("startLightsVariant").toInt(), 2);
    // "preparation" has to be an array even though nobody was put on a preparation list in this
    // test.
    QVERIFY(start.value("preparation").isArray());
    bus.sent.clear();
    // The warm-up button sends the same "start_run" request under the key "startButton"; what
    // tells the two apart is the modifier "control", present in both messages.
    QTest::mouseClick(ui->pbOpenWarmup, Qt::LeftButton);
    QCOMPARE(bus.sent.at(0).payload.value("modifier").toString(), QStringLiteral("control"));
    QCOMPARE(bus.sent.at(1).payload, (QJsonObject{{"key", "startButton"}, {"modifier", "control"}}));
    bus.sent.clear();
    QTest::mouseClick(ui->bCloseRun, Qt::LeftButton);
    QCOMPARE(bus.events(), (QStringList{"close_run", "clicked"}));
    QCOMPARE(bus.sent.at(0).payload, (QJsonObject{{"key", "closeRunButton"}}));
    bus.sent.clear();
    // Video: the text changes before PLAY, after STOP.
    ui->pbPlayStopVideo->setEnabled(true);
    QTest::mouseClick(ui->pbPlayStopVideo, Qt::LeftButton);
    QCOMPARE(ui->pbPlayStopVideo->text(), QStringLiteral("Стоп\nвидео"));
    QCOMPARE(bus.sent.last().payload.value("command").toString(), QStringLiteral("PLAY"));
}

// Page 0 is run control and page 1 the archive. The same four keys are tried on both: with an
// empty list of events the key must press nothing. The focused widget differs because a view or a
// text field could otherwise take the key for itself.
void TestMainWindow::runKeys_pressTheirButtonOnRunControlPageOnly_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("events");
    const QStringList none;
    QTest::newRow("F4, the results focused") << "F4" << 0 << "tvCurrentRunResults" << "pbOpenWarmup"
                                             << QStringList{"start_run", "clicked"};
    QTest::newRow("F5, the run log focused") << "F5" << 0 << "tvCurrentRunLog" << "buttonStartRun"
                                             << QStringList{"start_run", "clicked"};
    QTest::newRow("F6, the results focused") << "F6" << 0 << "tvCurrentRunResults" << "buttonFinishRun"
                                             << QStringList{"finish_run", "clicked"};
    // The focus is in a text field here, so the shortcut has to win over typing. The field can
    // also take the focus while the archive is open, as the last row needs.
    QTest::newRow("Ctrl+B, the next run's name typed") << "Ctrl+B" << 0 << "leNextRunName" << "bCloseRun"
                                                       << QStringList{"close_run", "clicked"};
    QTest::newRow("F4 on the archive") << "F4" << 1 << "tvRunArchive" << "pbOpenWarmup" << none;
    QTest::newRow("F5 on the archive") << "F5" << 1 << "tvRunArchive" << "buttonStartRun" << none;
    QTest::newRow("F6 on the archive") << "F6" << 1 << "tvLoadedRunResults" << "buttonFinishRun" << none;
    QTest::newRow("Ctrl+B on the archive") << "Ctrl+B" << 1 << "leNextRunName" << "bCloseRun" << none;
}

void TestMainWindow::runKeys_pressTheirButtonOnRunControlPageOnly()
{
    QFETCH(QString, key);
    QFETCH(int, page);
    QFETCH(QString, focus);
    QFETCH(QString, button);
    QFETCH(QStringList, events);
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    MainWindow *w = plugin.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Focus and shortcuts work only in an active window, so being exposed isn't enough for this
    // test.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The page is switched before the focus is set, since a widget on a hidden page can't become
    // the focus widget.
    w->form()->mainTabContainer->setCurrentIndex(page);
    auto *target = w->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    auto *pressed = w->findChild<QAbstractButton *>(button);
    QVERIFY(pressed);
    bus.sent.clear();
    // Typed as the window system hands a key over: shortcuts take it before the focused widget.
    const int combined = QKeySequence::fromString(key, QKeySequence::PortableText)[0];
    QTest::keyClick(w->windowHandle(), Qt::Key(combined & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    // A key that presses a button holds it down at once and clicks it a moment later.
    QCOMPARE(pressed->isDown(), !events.isEmpty());
    if (events.isEmpty()) {
        QVERIFY2(bus.sent.isEmpty(), qPrintable(bus.events().join(' ')));
        return;
    }
    // The click comes from a timer after the key press, so the check has to keep the event loop
    // running until the messages arrive.
    QTRY_COMPARE(bus.events(), events);
}

// Follows one run from its start to its closing. Laps, results and run information arrive as three
// separate events, each filling its own part of the window, and "run_closed" has to empty them
// all.
void TestMainWindow::liveRun_fillsAndEmptiesCurrentSet()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    MainWindow *w = plugin.window();
    w->resize(1374, 735);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}, {"runName", "Heat 4"}, {"startLightsVariant", 1}});
    // The variant comes from the event, so the operator's combo box shows what the run was really
    // started with.
    QCOMPARE(w->form()->cbStartLightsVariant->currentIndex(), 1);
    // The start of a run also sends a STOP to the video, without any button being pressed.
    QCOMPARE(bus.named("video_control").last().payload.value("command").toString(), QStringLiteral("STOP"));
    QVERIFY(!w->runClosed);
    QJsonArray laps;
    // Thirty laps, one second apart, go round competitors 1, 2, 3, 1 and so on. That is also
    // enough rows for the scroll position of the log to be worth checking below.
    for (int i = 0; i < 30; ++i)
        laps.append(lap(i + 1, 1700000000000 + i * 1000, i % 3 + 1));
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", laps}});
    plugin.pluginSlot("timing_plugin", "refresh_run_results", resultsOf(4, {2, 1, 3}));
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"runName", "Heat 4"}, {"timeElapsed", 61000}});
    QCOMPARE(w->form()->tvCurrentRunLog->model()->rowCount(), 30);
    QCOMPARE(w->form()->tvCurrentRunResults->model()->rowCount(), 3);
    // Column 3 holds the name. Row 0 is competitor 2 because resultsOf() was given {2, 1, 3} and
    // numbers the positions in that order.
    QCOMPARE(w->form()->tvCurrentRunResults->model()->index(0, 3).data().toString(), QStringLiteral("Kart 2"));
    // The view follows the newest lap while its end is in sight.
    QVERIFY(w->form()->tvCurrentRunLog->verticalScrollBar()->value() == w->form()->tvCurrentRunLog->verticalScrollBar()->maximum());
    // Taken before the run is closed, while the views still have their rows.
    saveScreenshot(w, QStringLiteral("mainwindow"));

    // A drag of another log's lap is refused by the view: no source, no move.
    plugin.pluginSlot("timing_plugin", "run_closed", QJsonObject());
    QVERIFY(w->runClosed);
    QCOMPARE(w->form()->tvCurrentRunLog->model()->rowCount(), 0);
    QCOMPARE(w->form()->tvCurrentRunResults->model()->rowCount(), 0);
    // With no run open the stored run information has the id -1.
    QCOMPARE(w->currentRunInfo.value("runId").toInt(), -1);
}

// Answers from the archive arrive later than the requests. The window remembers which run it asked
// for and drops results and laps that carry another id, so a late answer can't replace the chosen
// run.
void TestMainWindow::archiveResults_forRunNotAskedChangeNothing()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    MainWindow *w = plugin.window();
    w->loadArchivedRun(12);
    QCOMPARE(bus.named("load_run_from_archive").last().payload, (QJsonObject{{"id", 12}, {"sortMode", 0}}));
    QJsonObject other = resultsOf(13, {1, 2});
    other["fromArchive"] = true;
    other["sortMode"] = 1;
    other["laps"] = QJsonArray{lap(1, 1000, 1)};
    plugin.pluginSlot("timing_plugin", "refresh_run_results", other);
    // The sort mode of the foreign run is ignored as well: its value 1 would have switched the
    // buttons to the finishing position.
    QVERIFY(w->form()->rbSortBestLap_2->isChecked());
    QCOMPARE(w->loadedResultsModel()->rowCount(), 0);
    QCOMPARE(w->loadedLogModel()->rowCount(), 0);
    // The second message differs from the refused one in the run id alone, so the id is what
    // decides whether it is taken.
    QJsonObject asked = other;
    asked["runId"] = 12;
    plugin.pluginSlot("timing_plugin", "refresh_run_results", asked);
    QVERIFY(w->form()->rbSortFinishPos_2->isChecked());
    QCOMPARE(w->loadedResultsModel()->rowCount(), 2);
    QCOMPARE(w->loadedLogModel()->rowCount(), 1);
    QCOMPARE(w->loadedRunInfo.value("runId").toInt(), 12);
    // Lap updates of another archived run are not merged either.
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"fromArchive", true}, {"runId", 13}, {"laps", QJsonArray{lap(2, 2000, 1)}}});
    QCOMPARE(w->loadedLogModel()->rowCount(), 1);
    // The new lap has another lapId, so it is added to the one lap that came with the results,
    // making two rows.
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"fromArchive", true}, {"runId", 12}, {"laps", QJsonArray{lap(2, 2000, 1)}}});
    QCOMPARE(w->loadedLogModel()->rowCount(), 2);
}

void TestMainWindow::runsCleared_ofAwaitedRunEmptiesArchiveSet()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    QJsonObject shown = resultsOf(7, {1});
    shown["fromArchive"] = true;
    // The run has to be asked for before its results arrive; unrequested results would be dropped
    // and the row count below would be 0.
    w->loadArchivedRun(7);
    plugin.pluginSlot("timing_plugin", "refresh_run_results", shown);
    QCOMPARE(w->loadedResultsModel()->rowCount(), 1);
    // Another run's clearing changes nothing.
    plugin.pluginSlot("timing_plugin", "runs_cleared", QJsonObject{{"rmList", QJsonArray{5}}});
    QCOMPARE(w->loadedResultsModel()->rowCount(), 1);
    // A failed load of run 9: its clearing names the awaited run, not the one still shown.
    w->loadArchivedRun(9);
    plugin.pluginSlot("timing_plugin", "runs_cleared", QJsonObject{{"rmList", QJsonArray{9}}});
    QCOMPARE(w->loadedResultsModel()->rowCount(), 0);
    // Both the results model and the log's proxy have to forget the run; one still holding the old
    // id would disagree with the empty view.
    QCOMPARE(w->loadedResultsModel()->runId, -1);
    QCOMPARE(w->loadedLogProxy()->getRunId(), -1);
    QVERIFY(w->loadedRunInfo.isEmpty());
}

// The end date includes its whole day: 2 March becomes 23:59:59.999 local time. With midnight at
// its start, the runs of the last day chosen would be missed.
void TestMainWindow::archiveByDates_endCoversLastSecond()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    Ui::MainWindow *ui = plugin.window()->form();
    ui->deStart->setDate(QDate(2026, 3, 1));
    ui->deEnd->setDate(QDate(2026, 3, 2));
    QTest::mouseClick(ui->pbLoadRunsArchiveByDates, Qt::LeftButton);
    const QJsonObject p = bus.named("reload_runs_archive").last().payload;
    // The times travel in UTC. Converting them back to local time before comparing lets the test
    // pass in any time zone.
    const QDateTime start = QDateTime::fromString(p.value("dtStart").toString(), Qt::ISODateWithMs).toLocalTime();
    const QDateTime end = QDateTime::fromString(p.value("dtEnd").toString(), Qt::ISODateWithMs).toLocalTime();
    QCOMPARE(start, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    QCOMPARE(end, QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59, 999)));
    QVERIFY(p.value("dtEnd").toString().endsWith(QLatin1Char('Z')));
}

void TestMainWindow::layout_runLogSectorColumnsStayHidden()
{
    {
        // The inner block closes and destroys the first window, so its layout is on disk before
        // the file is read and the second window opens.
        MainWindow first(nullptr, nullptr);
        // The columns are shown on purpose, so the saved header state says they are visible. The
        // next window has to hide them again after restoring that state.
        for (int c = 5; c <= 9; ++c)
            first.form()->tvCurrentRunLog->setColumnHidden(c, false);
        first.form()->leNextRunName->setText("Kept name");
        first.form()->actionRunPreparationWindow->setChecked(false);
        first.form()->sScoreboardBrightsValue->setValue(6);
        QVERIFY(first.close());
    }
    QSettings ini(MainWindow::layoutFile(), QSettings::IniFormat);
    QVERIFY(ini.contains("tvCurrentRunLogHeader"));
    QCOMPARE(ini.value("leNextRunName").toByteArray(), QByteArray("Kept name"));
    // Qt gives this object name to the line edit inside its spin boxes. It is shared by all of
    // them, so a value stored under it would belong to no particular field.
    QVERIFY(!ini.contains("qt_spinbox_lineedit"));
    MainWindow second(nullptr, nullptr);
    for (int c = 5; c <= 9; ++c) {
        QVERIFY(second.form()->tvCurrentRunLog->isColumnHidden(c));
        QVERIFY(second.form()->tvLoadedRunLog->isColumnHidden(c));
    }
    // Column 4 is the neighbour just before the hidden range; it must not be hidden along with it.
    QVERIFY(!second.form()->tvCurrentRunLog->isColumnHidden(4));
    QCOMPARE(second.form()->leNextRunName->text(), QStringLiteral("Kept name"));
    QVERIFY(!second.form()->actionRunPreparationWindow->isChecked());
    // Restoring the slider must also reach the window's own copy of the brightness, not just the
    // widget.
    QCOMPARE(second.scoreboardBrightness, 6);
}

void TestMainWindow::layout_defaultFileCopiedWhenNoLayout()
{
    // The directory of the default file may not exist yet, so it is created first and removed
    // again at the end of the test.
    const QString defaults = MainWindow::defaultLayoutFile();
    QVERIFY(QDir().mkpath(QFileInfo(defaults).absolutePath()));
    {
        // Leaving the block destroys the settings object, which writes the file. The values are
        // byte arrays, the form in which the previous test reads a saved field back.
        QSettings s(defaults, QSettings::IniFormat);
        s.setValue("leNextRunName", QByteArray("From defaults"));
        s.setValue("cbWaitFirstPassing", QByteArray("true"));
    }
    QVERIFY(!QFileInfo::exists(MainWindow::layoutFile()));
    {
        // Constructing the window is enough to copy the default file into place and read the
        // values from it.
        MainWindow window(nullptr, nullptr);
        QVERIFY(QFileInfo::exists(MainWindow::layoutFile()));
        QCOMPARE(window.form()->leNextRunName->text(), QStringLiteral("From defaults"));
        QVERIFY(window.form()->cbWaitFirstPassing->isChecked());
        // Dates keep their form values, whatever the file says.
        QCOMPARE(window.form()->deEnd->date(), QDate::currentDate());
    }
    // The default file is deleted so that windows opened by later tests don't start from it;
    // rmdir() removes the directory only if it is empty.
    QFile::remove(defaults);
    QDir().rmdir(QFileInfo(defaults).absolutePath());
    // With both files gone the last window has nothing to read, so the name field must keep the
    // empty text of the form.
    QFile::remove(MainWindow::layoutFile());
    MainWindow bare(nullptr, nullptr);
    QVERIFY(bare.form()->leNextRunName->text().isEmpty());
}

void TestMainWindow::close_withOpenRunAsksNothingAfterRunClosed()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    MainWindow *w = plugin.window();
    w->show();
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    plugin.pluginSlot("timing_plugin", "run_closed", QJsonObject());
    bus.sent.clear();
    // close() returns true only if the window accepts the closing. The run was closed before it,
    // so there is nothing to confirm and "close_all" is the single message sent.
    QVERIFY(w->close());
    QCOMPARE(bus.events(), QStringList{"close_all"});
    // Closing the window also writes its layout file.
    QVERIFY(QFileInfo::exists(MainWindow::layoutFile()));
}

void TestMainWindow::raceRecord_setsPitTimeAndResetClearsIt()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    plugin.pluginSlot("race_plugin", "update_race_internal",
                      QJsonObject{{"raceParams", QJsonObject{{"minimalPitTime", 90}, {"minimalPitsCount", 2}}}});
    // The race parameter is in seconds and the models keep milliseconds: 90 becomes 90000. The
    // argument false asks for the live run's model, true for the loaded run's.
    QCOMPARE(w->pitlaneModel()->minimalPitTime(), 90000);
    QCOMPARE(w->changesModel(false)->minimalPitTime(), 90000);
    QCOMPARE(w->currentResultsModel()->minimalPitsCount, 2);
    plugin.pluginSlot("timing_plugin", "refresh_run_info",
                      QJsonObject{{"runId", 2}, {"pitlaneCompetitors", QJsonArray{QJsonObject{{"competitorId", 1}, {"num", "1"}, {"pitTime", 5000}}}}});
    QCOMPARE(w->pitlaneModel()->rowCount(), 1);
    // The archive's run information never reaches the pit lane.
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"fromArchive", true}, {"pitlaneCompetitors", QJsonArray()}});
    QCOMPARE(w->pitlaneModel()->rowCount(), 1);
    // The reset carries no race parameters, so the values have to return to 0 by the command
    // alone, in each of the three models.
    plugin.pluginSlot("race_plugin", "update_race_internal", QJsonObject{{"race_command", "reset_race"}});
    QCOMPARE(w->pitlaneModel()->minimalPitTime(), 0);
    QCOMPARE(w->changesModel(false)->minimalPitTime(), 0);
    QCOMPARE(w->currentResultsModel()->minimalPitsCount, 0);
    plugin.pluginSlot("timing_plugin", "run_closed", QJsonObject());
    QCOMPARE(w->pitlaneModel()->rowCount(), 0);
}

// A report goes to the live or the loaded set by its run id alone: run 4 is live and run 8 loaded.
// The same stint data is sent to both, so the row counts tell which set took it.
void TestMainWindow::intervalsReport_goesToTheRunItNames()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    // One team with a single stint, whose "numOrder" is 2 and "prevPilotId" is 1. It gives one row
    // in the model of pilot changes.
    const QJsonArray data{QJsonObject{{"competitorId", 1000000}, {"num", "5"},
                                      {"intervals", QJsonArray{QJsonObject{{"competitorId", 1000000}, {"prevPilotId", 1},
                                                                           {"numOrder", 2}, {"startTime", 1000}}}}}};
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}});
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 4}, {"intervalsData", data}});
    QCOMPARE(w->changesModel(false)->rowCount(), 1);
    QCOMPARE(w->changesModel(true)->rowCount(), 0);
    w->loadArchivedRun(8);
    // Empty results are enough to make run 8 the loaded one, without which the reports for it
    // would be dropped.
    QJsonObject loaded = QJsonObject{{"runId", 8}, {"raceId", -1}, {"fromArchive", true}, {"results", QJsonArray()}};
    plugin.pluginSlot("timing_plugin", "refresh_run_results", loaded);
    // The team lists pilots 1 and 2, but only pilot 1 has an entry among the racers. Pilot 2 must
    // still be kept, with an empty name.
    const QJsonObject race{{"raceParams", QJsonObject{{"minimalPitTime", 90}}},
                           {"racers", QJsonArray{QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}, {"teamId", 1000000}}}},
                           {"teams", QJsonArray{QJsonObject{{"teamId", 1000000}, {"pilotsList", QJsonArray{1, 2}}}}}};
    // Neither the live nor the loaded run: dropped.
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 9}, {"intervalsData", data}, {"raceData", race}});
    QCOMPARE(w->changesModel(true)->rowCount(), 0);
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 8}, {"intervalsData", data}, {"raceData", race}});
    QCOMPARE(w->changesModel(true)->rowCount(), 1);
    // The loaded run's race data reaches the loaded set only.
    QCOMPARE(w->changesModel(true)->minimalPitTime(), 90000);
    QCOMPARE(w->changesModel(false)->minimalPitTime(), 0);
    QCOMPARE(w->loadedTeamPilots.value(1000000).size(), 2);
    // Index 1 is pilot 2, the one with no racer entry.
    QCOMPARE(w->loadedTeamPilots.value(1000000).at(1).toObject().value("pilotName").toString(), QString());
    QVERIFY(w->currentTeamPilots.isEmpty());
    // A loaded run sends no removals: a competitor gone from it comes with no stints.
    QCOMPARE(w->intervalsModel(true)->rowCount(), 1);
    // An entry for a known competitor with no intervals acts as a removal here: both the changes
    // and the intervals of that team must go.
    const QJsonArray gone{QJsonObject{{"competitorId", 1000000}, {"num", ""}, {"teamName", ""},
                                      {"intervals", QJsonArray()}, {"pilotsTotal", QJsonArray()}}};
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 8}, {"intervalsData", gone}, {"raceData", race}});
    QCOMPARE(w->changesModel(true)->rowCount(), 0);
    QCOMPARE(w->intervalsModel(true)->rowCount(), 0);
    // Competitors removed from the live run leave its views.
    plugin.pluginSlot("timing_plugin", "remove_competitors_from_run", QJsonObject{{"runId", 5}, {"removedList", QJsonArray{1000000}}});
    QCOMPARE(w->changesModel(false)->rowCount(), 1);
    plugin.pluginSlot("timing_plugin", "remove_competitors_from_run", QJsonObject{{"runId", 4}, {"removedList", QJsonArray{1000000}}});
    QCOMPARE(w->changesModel(false)->rowCount(), 0);
}

void TestMainWindow::loadedTotals_teamGoneAsInLiveRun_data()
{
    QTest::addColumn<bool>("gone"); // team 1000001 left the run (merged by a kart switch), or lost its laps
    QTest::addColumn<int>("rows");
    // Each team has two pilots. If the second team left, the two pilots of the first remain; if it
    // merely lost its laps, all four stay listed.
    QTest::newRow("team left the run") << true << 2;
    QTest::newRow("team still in the run, no laps left") << false << 4;
}

// The same edit seen by a live run's totals and by a loaded run's: a team gone from the live
// run leaves its views on the removal event; the loaded run's report lists it with no stints.
void TestMainWindow::loadedTotals_teamGoneAsInLiveRun()
{
    QFETCH(bool, gone);
    QFETCH(int, rows);
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    auto racer = [](int id, const char *name, int teamId) {
        return QJsonObject{{"competitorId", id}, {"name", name}, {"teamId", teamId}};
    };
    const QJsonObject race{{"racers", QJsonArray{racer(1, "Pilot A", 1000000), racer(2, "Pilot B", 1000000),
                                                 racer(3, "Pilot C", 1000001), racer(4, "Pilot D", 1000001)}},
                           {"teams", QJsonArray{QJsonObject{{"teamId", 1000000}, {"pilotsList", QJsonArray{1, 2}}},
                                                QJsonObject{{"teamId", 1000001}, {"pilotsList", QJsonArray{3, 4}}}}}};
    auto total = [](int pilotId, int ms) { return QJsonObject{{"pilotId", pilotId}, {"totalTime", ms}, {"sessionsCount", 1}}; };
    // Pilot 4 is in the second team but has no total in this report. Four rows are expected later
    // all the same, so the totals are completed from the team lists of the race data.
    const QJsonArray first{
        QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                    {"intervals", QJsonArray{QJsonObject{{"competitorId", 1000000}, {"numOrder", 1}}}},
                    {"pilotsTotal", QJsonArray{total(1, 60000), total(2, 30000)}}},
        QJsonObject{{"competitorId", 1000001}, {"num", "6"}, {"teamName", "Two"},
                    {"intervals", QJsonArray{QJsonObject{{"competitorId", 1000001}, {"numOrder", 1}}}},
                    {"pilotsTotal", QJsonArray{total(3, 50000)}}}};
    // After the edit pilot 1 has 110000 ms, his own 60000 plus the 50000 that pilot 3 had before,
    // and the second team has nothing left.
    QJsonArray second{QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                                  {"intervals", QJsonArray{QJsonObject{{"competitorId", 1000000}, {"numOrder", 1}}}},
                                  {"pilotsTotal", QJsonArray{total(1, 110000), total(2, 30000)}}}};
    // An empty number marks a team that left the run, while "6" marks one that is still in it
    // without laps. That field is the only difference between the two cases in this entry.
    const QJsonObject emptied{{"competitorId", 1000001}, {"num", gone ? "" : "6"}, {"teamName", "Two"},
                              {"intervals", QJsonArray()}, {"pilotsTotal", QJsonArray()}};
    const QJsonArray bothTeams{QJsonObject{{"competitorId", 1000000}}, QJsonObject{{"competitorId", 1000001}}};
    const QJsonArray after = gone ? QJsonArray{QJsonObject{{"competitorId", 1000000}}} : bothTeams;

    // Live: results, removal event (when gone), then the report of the same edit.
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}});
    plugin.pluginSlot("timing_plugin", "update_race_internal", race);
    plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"results", bothTeams}});
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 4}, {"intervalsData", first}});
    plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"results", after}});
    if (gone)
        plugin.pluginSlot("timing_plugin", "remove_competitors_from_run",
                          QJsonObject{{"runId", 4}, {"removedList", QJsonArray{1000001}}});
    // A copy, so that adding the emptied team here doesn't touch the list used for the loaded run.
    // In the live run a team that left isn't reported at all; one that is still there comes with
    // no stints.
    QJsonArray liveSecond = second;
    if (!gone)
        liveSecond.append(emptied);
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 4}, {"intervalsData", liveSecond}});

    // Loaded: the same, with no removal event and the gone team listed with no stints.
    w->loadArchivedRun(8);
    auto loadedResults = [](const QJsonArray &results) {
        return QJsonObject{{"runId", 8}, {"raceId", 3}, {"fromArchive", true}, {"results", results}};
    };
    plugin.pluginSlot("timing_plugin", "refresh_run_results", loadedResults(bothTeams));
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 8}, {"intervalsData", first}, {"raceData", race}});
    // Before the edit both teams are complete; otherwise the later counts could be right for the
    // wrong reason.
    QCOMPARE(w->totalsModel(true)->rowCount(), 4);
    plugin.pluginSlot("timing_plugin", "refresh_run_results", loadedResults(after));
    // The loaded run's report has the emptied team in both cases, since no removal event announces
    // its leaving.
    second.append(emptied);
    plugin.pluginSlot("timing_plugin", "intervals_report", QJsonObject{{"runId", 8}, {"intervalsData", second}, {"raceData", race}});

    // The rows become texts so that two models can be compared in one step, order included, and a
    // failure prints the row that differs.
    auto shown = [](const PilotsTotalSessionsModel *m) {
        QStringList out;
        for (const auto &row : m->rows)
            out << QStringLiteral("team %1 pilot %2: %3 ms").arg(row.teamId).arg(row.pilotId).arg(row.totalTime);
        return out;
    };
    QCOMPARE(shown(w->totalsModel(true)), shown(w->totalsModel(false)));
    QCOMPARE(w->totalsModel(false)->rowCount(), rows);
    // The other two views take the empty entry as they did.
    QCOMPARE(w->intervalsModel(true)->rowCount(), 1);
}

void TestMainWindow::pitlaneMenu_offersTeamMatesAndPitOutUnderCtrl()
{
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus(&plugin);
    MainWindow *w = plugin.window();
    w->resize(1374, 735);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QJsonObject race{{"raceParams", QJsonObject{{"minimalPitTime", 90}}},
                           {"racers", QJsonArray{QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}, {"teamId", 1000000}, {"teamName", "One"}},
                                                 QJsonObject{{"competitorId", 2}, {"name", "Pilot B"}, {"teamId", 1000000}, {"teamName", "One"}}}},
                           {"teams", QJsonArray{QJsonObject{{"teamId", 1000000}, {"name", "One"}, {"pilotsList", QJsonArray{1, 2}}}}}};
    plugin.pluginSlot("race_plugin", "update_race_internal", race);
    // The map is built from two parts of the message: the team gives the ids and their order, the
    // racers give the names.
    QCOMPARE(w->currentTeamPilots.value(1000000), (QJsonArray{QJsonObject{{"pilotId", 1}, {"pilotName", "Pilot A"}},
                                                              QJsonObject{{"pilotId", 2}, {"pilotName", "Pilot B"}}}));
    QCOMPARE(w->pitlaneModel()->minimalPitTime(), 90000);
    QCOMPARE(w->changesModel(false)->minimalPitTime(), 90000);
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 6}});
    // Puts the team in the pit lane with pilot 1 in the kart. The menu and the pit command below
    // take their values from this entry and from the run information around it.
    plugin.pluginSlot("timing_plugin", "refresh_run_info",
                      QJsonObject{{"runId", 6}, {"raceRunId", 3}, {"raceId", 2},
                                  {"pitlaneCompetitors", QJsonArray{QJsonObject{{"competitorId", 1000000}, {"pilotId", 1},
                                                                               {"num", "5"}, {"transponderId", 2005}}}}});
    // Both levels of tabs have to be on the right page first, so that the view is laid out and
    // visualRect() gives a real position.
    w->form()->mainTabContainer->setCurrentIndex(0);
    w->form()->tabCurrentRun->setCurrentWidget(w->form()->tabPitlane);
    QTreeView *view = w->form()->tvPitlane;
    const QPoint at = view->visualRect(w->pitlaneModel()->index(0, 1)).center();
    // The menu request passes just a point, so whether Ctrl was held has to be known from the
    // mouse press before it. Mouse events sent straight to a widget bring no menu request of their
    // own, hence the slot is called by name.
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::ControlModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::ControlModifier, at);
    QMetaObject::invokeMethod(w, "on_tvPitlane_customContextMenuRequested", Q_ARG(QPoint, at));
    QStringList offered;
    for (QAction *a : w->changeRacerMenu()->actions())
        offered << a->text();
    // Pilot A is already in the kart, so only the team mate is offered.
    QCOMPARE(offered, QStringList{"Pilot B"});
    QVERIFY(w->pitlaneMenu()->actions().contains(w->form()->actionPitOut));
    // The menu is an open popup; it is closed before going on, and its actions can still be
    // triggered.
    w->pitlaneMenu()->hide();
    bus.sent.clear();
    w->changeRacerMenu()->actions().first()->trigger();
    QCOMPARE(bus.named("change_pilot").size(), 1);
    QCOMPARE(bus.named("change_pilot").first().payload.value("pilotId").toInt(), 2);
    QCOMPARE(bus.named("change_pilot").first().payload.value("competitorId").toInt(), 1000000);
    w->form()->actionPitOut->trigger();
    // The team, pilot and transponder come from the pit lane row, and the run id 6 from the run
    // information.
    const QJsonObject pit = bus.named("manual_pit").first().payload;
    QCOMPARE(pit.value("pit_command").toString(), QStringLiteral("pit_out"));
    QCOMPARE(pit.value("competitorId").toInt(), 1000000);
    QCOMPARE(pit.value("pilotId").toInt(), 1);
    QCOMPARE(pit.value("transponderId").toInt(), 2005);
    QCOMPARE(pit.value("runId").toInt(), 6);
    // Without Ctrl no "Pit - Out".
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMetaObject::invokeMethod(w, "on_tvPitlane_customContextMenuRequested", Q_ARG(QPoint, at));
    QVERIFY(!w->pitlaneMenu()->actions().contains(w->form()->actionPitOut));
    w->pitlaneMenu()->hide();
    // "Следующая смена" on Pilot B.
    plugin.pluginSlot("timing_plugin", "intervals_report",
                      QJsonObject{{"runId", 6}, {"intervalsData", QJsonArray{QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                                                                                      {"pilotsTotal", QJsonArray{QJsonObject{{"pilotId", 1}, {"totalTime", 50000}}}}}}}});
    QCOMPARE(w->totalsModel(false)->rowCount(), 2);
    // The action works on the current row of the totals view, so row 1 is selected first.
    w->form()->tvPilotsSessions->setCurrentIndex(w->totalsModel(false)->index(1, 0));
    bus.sent.clear();
    w->form()->actionNextChange->trigger();
    const QJsonObject next = bus.named("pending_change_pilot").first().payload;
    QCOMPARE(next.value("pilotId").toInt(), 2);
    QCOMPARE(next.value("pilotName").toString(), QStringLiteral("Pilot B"));
    QCOMPARE(next.value("competitorId").toInt(), 1000000);
    plugin.pluginSlot("race_plugin", "update_race_internal", QJsonObject{{"race_command", "reset_race"}});
    QCOMPARE(w->pitlaneModel()->minimalPitTime(), 0);
    QCOMPARE(w->changesModel(false)->minimalPitTime(), 0);
}

// The hour appears from 3600000 ms on, with no leading zero: 3599999 is still 59:59.999. The third
// row is 3600000 + 120000 + 3000 + 4 ms.
void TestMainWindow::runViews_timesOfAnHourShowTheHour_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("59:59.999") << 3599999 << "59:59.999";
    QTest::newRow("1:00:00.000") << 3600000 << "1:00:00.000";
    QTest::newRow("1:02:03.004") << 3723004 << "1:02:03.004";
    QTest::newRow("10:00:00.000") << 36000000 << "10:00:00.000";
}

// A lap, a best lap and a total time of an hour or more keep their hours in the run's results
// and its log, and the columns show them whole.
void TestMainWindow::runViews_timesOfAnHourShowTheHour()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    TextFit::FontSize font(TextFit::defaultFontSize());
    w->resize(1366, 740);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}, {"runName", "Run"}});
    // The helper's lap time is overwritten with the row's value; the remaining fields don't matter
    // here.
    QJsonObject l = lap(1, 1700000000000, 101);
    l["lapTime"] = ms;
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{l}}});
    const QJsonObject row{{"competitorId", 101}, {"qualPos", 1}, {"racePos", 1}, {"num", "101"}, {"name", "Kart 101"},
                          {"laps", 1}, {"bestLapTime", ms}, {"bestLapNum", 1}, {"lastLapTime", ms}, {"totalTime", ms}};
    plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"raceId", -1}, {"results", QJsonArray{row}}});
    // Lets pending layout work finish before the columns are measured.
    QCoreApplication::processEvents();

    // Finds the column by its id, so moving columns doesn't break the test. If the id is gone, the
    // returned text names it and the comparison fails with a readable message.
    const auto cellOf = [](const QAbstractItemModel *m, const QList<ColumnInfo> &cols, const QString &key) {
        for (int c = 0; c < cols.size(); ++c)
            if (cols.at(c).colId == key)
                return m->index(0, c).data().toString();
        return QStringLiteral("<no column %1>").arg(key);
    };
    const MainGui::RaceRunResultsModel *results = w->currentResultsModel();
    QCOMPARE(results->rowCount(), 1);
    for (const char *key : {"BEST_LAP", "LAST_LAP", "TOTAL_TIME"})
        QCOMPARE(cellOf(results, results->columnsInfo(), QString::fromLatin1(key)), text);
    const MainGui::RunLogModel *log = w->currentLogModel();
    QCOMPARE(log->rowCount(), 1);
    QCOMPARE(cellOf(log, log->columnsInfo(), QStringLiteral("LAPTIME")), text);

    // The right text in the model isn't enough: these checks make sure that the columns are wide
    // enough to show it whole.
    for (const char *view : {"tvCurrentRunResults", "tvCurrentRunLog"}) {
        auto *v = w->findChild<QTreeView *>(QLatin1String(view));
        QVERIFY(v);
        const QStringList cut = TextFit::cutTexts(v);
        QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    }
}

// The two functions after this line are declared in the class above, so Qt Test finds them
// although they are defined after main().
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

void TestMainWindow::screen_fitsAndCutsNoText_data()
{
    // The rows are shared with other tests of this kind; they have to provide the columns
    // "language" and "fontSize", which the test fetches.
    TextFit::addFitRows();
}

// The window on the smallest screen with a long race under way: the widest usual values (an hour's
// run time, three-digit karts, names of twenty letters) in every column, every label whole.
void TestMainWindow::screen_fitsAndCutsNoText()
{
    QFETCH(QString, language);
    QFETCH(int, fontSize);
    TextFit::Language lang(language);
    QVERIFY(lang.ok());
    // The size the operator chose, as the window reads it from its settings when it opens.
    TextFit::FontSize font(fontSize);
    // Written before the plug-in is built, because the window reads the size when it opens.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("gui")).setValue(QStringLiteral("fontSize"), fontSize);
    // QVERIFY leaves the function on failure, so the guard is what takes the setting out again on
    // each way out. Otherwise the chosen size would stay for the next window.
    const auto forget = qScopeGuard([] { QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("gui")).remove(QStringLiteral("fontSize")); });
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    // The larger of the layout's minimum and the explicitly set one, in each direction, since
    // either can keep the window from shrinking.
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    const bool large = fontSize > TextFit::defaultFontSize();
    // At a larger font too the window fits the screen: its tabs scroll instead.
    const QSize most = ScreenLimits::mainWindowMost();
    QVERIFY2(least.width() <= most.width() && least.height() <= most.height(),
             qPrintable(QStringLiteral("minimum %1x%2").arg(least.width()).arg(least.height())));
    w->resize(1366, 740);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A text behind a scroll bar is not cut, but at the default font no page of the window's own
    // needs one: each fits the room its tab gives.
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("mainTabContainer"));
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // A page is laid out once it is shown, so the events are handled before its size is read.
        QCoreApplication::processEvents();
        auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(i));
        QVERIFY2(scroll && scroll->widget(), qPrintable(tabs->tabText(i) + QStringLiteral(": not in a scroll area")));
        // This is the room without any scroll bars. The size of the viewport as it stands could
        // already be reduced by the bar that the check is meant to rule out.
        const QSize room = scroll->maximumViewportSize();
        const QSize need = scroll->widget()->minimumSizeHint().expandedTo(scroll->widget()->minimumSize());
        // At a larger font the condition holds at once, as scrolling is allowed there.
        QVERIFY2(large || (need.width() <= room.width() && need.height() <= room.height()),
                 qPrintable(QStringLiteral("%1: needs %2x%3, has %4x%5").arg(tabs->tabText(i)).arg(need.width())
                                .arg(need.height()).arg(room.width()).arg(room.height())));
    }
    // Back to run control, since the loop ended on the last page and the run's views are on the
    // first.
    tabs->setCurrentIndex(0);
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}, {"runName", "Заезд №1"}});
    QJsonArray laps;
    QJsonArray rows;
    for (int i = 0; i < 40; ++i) {
        // The numbers run from 101 to 101 + 39 * 22 = 959, so each has three digits and no two are
        // equal.
        const int competitor = 101 + i * 22;
        QJsonObject l = lap(i + 1, 1700000000000 + i * 1000, competitor);
        // 3599999 ms is 59:59.999, the longest time that is still shown without an hour.
        l["lapTime"] = 3599999;
        l["lapNum"] = 120;
        laps.append(l);
        rows.append(QJsonObject{{"competitorId", competitor}, {"qualPos", i + 1}, {"racePos", i + 1},
                                {"num", QString::number(competitor)}, {"name", QStringLiteral("Константин Мещеряков")},
                                {"laps", 120}, {"bestLapTime", 3599999}, {"bestLapNum", 120}, {"lastLapTime", 3599999},
                                {"avgLapTime", 3599999}, {"totalTime", 3599999}, {"raceGap", 3599999}, {"raceDiff", 3599999},
                                {"carModel", "Sodi RT8 390"}});
    }
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", laps}});
    plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"raceId", -1}, {"results", rows}});
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"runName", "Заезд №1"}, {"timeElapsed", 3599999}});
    QCoreApplication::processEvents();
    // More karts than rows in sight: the columns must still fit beside the vertical scroll bar.
    auto *results = w->findChild<QTreeView *>(QStringLiteral("tvCurrentRunResults"));
    QVERIFY(results);
    // Until the bar is visible the columns have the full width, and the checks below would measure
    // an easier case.
    QTRY_VERIFY_WITH_TIMEOUT(results->verticalScrollBar()->isVisible(), 10000);
    // Filling the views may raise the window's minimum width, so its size is compared with the
    // screen once more now that the data is in.
    QVERIFY2(w->width() <= most.width(), qPrintable(QStringLiteral("grew to %1, least now %2")
                                                         .arg(w->width()).arg(w->minimumSizeHint().width())));
    // The cut texts are collected first and judged after the picture is saved, so a failing run
    // leaves a picture too.
    const QStringList cut = TextFit::cutTexts(w);
    TextFit::saveScreenshot(w, TextFit::pictureName(QStringLiteral("mainwindow"), language, fontSize));
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    // Every column in sight without scrolling sideways, the docks' too; a larger font may.
    const QStringList wide = TextFit::sidewaysScrolls(w);
    QVERIFY2(large || wide.isEmpty(), TextFit::report(wide).constData());
    // Text left in Russian can be told from a translation only when the window is in English, so
    // this check is limited to that language.
    if (language == QLatin1String("en")) {
        // The run's name is data: stored and sent to peers as the operator typed it.
        const QStringList russian = TextFit::untranslatedTexts(w, {QStringLiteral("Заезд №1")});
        QVERIFY2(russian.isEmpty(), TextFit::report(russian).constData());
    }
}
