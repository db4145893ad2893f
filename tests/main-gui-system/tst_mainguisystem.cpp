// The main window with the timing heart: the real lapvane-qt with the main-GUI, database,
// decoder and timing plug-ins and the probe, the decoder simulator across the veth pair as the
// track. The operator's clicks and what the window shows go through the probe.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace E2E;
using TestSupport::waitFor;

namespace {

// Sends the passings in order, three to one "send" command, so one command may carry karts that
// crossed close together. With eight passings the loop starts at 0, 3 and 6 and the last group
// holds two. An empty vector sends nothing, which the replay case further down relies on.
void feed(DecoderSimProcess &sim, const QVector<Passing> &all)
{
    for (int i = 0; i < all.size(); i += 3) {
        QJsonArray items;
        // The bound is cut to the size of the vector, so a last group of one or two passings does
        // not read past its end.
        for (int k = i; k < qMin(all.size(), i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }
}

// The program with the main window and the probe in the ticket desk's place, which also hears
// the automatic start's request and the recovery of a run.
class TrackApp : public RoadApp
{
public:
    // The prepared racers' test can wait just for bus events the probe hears, so those it counts
    // stand in "received". "start_run" has to be under "sent" because that test puts the event on
    // the bus itself when the first passing starts the run. A new wait on another bus event needs
    // its name added here.
    TrackApp()
        : RoadApp({QStringLiteral("lapvane-main-gui-plugin.so")}, QStringLiteral("desk.so"), QStringLiteral("desk.sock"),
                  {{"moduleId", "desk_probe"},
                   {"sent", QJsonArray{"start_run", "close_run"}},
                   {"received", QJsonArray{"read_cars_list", "cars_list_changed", "run_recovery_done", "start_decoder_server",
                                           "transponder_hit", "ack_transponder_hit", "refresh_run_results", "start_run",
                                           "request_queue_start", "new_run_started", "update_default_preparation",
                                           "run_closed", "run_saved_to_db"}}})
    {
    }
};

// "num|model|name" of each row of the live results, sorted.
QStringList shownRacers(const QJsonObject &results)
{
    // Takes columns 1, 2 and 3 of the table's cells, so the widget must have been asked for with
    // its cells. A stray kart has no number and no model and comes out as "||TR#1008". Sorting
    // takes the table's own order, which follows the best laps, out of the comparison.
    QStringList rows;
    for (const QJsonValue &row : results.value("cells").toArray())
        rows << QStringLiteral("%1|%2|%3").arg(row.toArray().at(1).toString(), row.toArray().at(2).toString(),
                                                row.toArray().at(3).toString());
    rows.sort();
    return rows;
}

} // namespace

// Qt Test runs these slots in the order of their declaration. The two track tests and each row of
// the data-driven one start from fresh data and their own program and simulator, so none depends
// on what another left behind. The tests drive the window through the probe and then wait for an
// effect in the log, a widget or the database, since the program runs as a separate process.
class TestMainGuiSystem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void windowRunsTheTrack();
    void commandsReachTheTimingService();
    // Qt Test pairs this slot with the test of the same name by the "_data" suffix and runs that
    // test once for each row. Renaming one means renaming the other.
    void preparedRacers_keepTheirKartsWhileStrayKartsPass_data();
    void preparedRacers_keepTheirKartsWhileStrayKartsPass();
};

void TestMainGuiSystem::initTestCase()
{
    // A skip in initTestCase skips the remaining tests too, so on a machine without the namespaces
    // the whole class is skipped and does not fail.
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestMainGuiSystem::windowRunsTheTrack()
{
    // The checks below compare Russian titles and labels letter by letter, so the language has to
    // be in place before the program starts.
    QVERIFY(freshRussianData());
    RoadApp road;
    QVERIFY(road.ok());
    QVERIFY(road.app().addPlugin("lapvane-main-gui-plugin.so"));
    // Checked before the program has run, so the file has to come with the plug-in and cannot be
    // something the window wrote.
    QVERIFY(QFileInfo::exists(road.app().root() + "/config/default_gui.ini"));
    // A second probe plays another plug-in with a tab and a settings page.
    const QString pagesControl = road.app().root() + "/pages.sock";
    // The second probe has a control socket and a log of its own, so a command or a count concerns
    // one probe alone. The name under "settingsPage" is the one looked for among the dialog's tabs
    // later.
    const QString pagesLogPath = road.app().addProbe(
        "pages.so", {{"moduleId", "pages_probe"}, {"controlSocket", pagesControl}, {"settingsPage", "Пробник"},
                     {"sent", QJsonArray{"settings_dialog", "insert_tab", "close_tab"}},
                     {"received", QJsonArray{"send_settings_dialogs"}}});
    LogTail pagesLog(pagesLogPath);
    LogTail log(road.log());
    ProbeScreen screen(road.control(), log);
    DecoderSimProcess sim;
    QVERIFY(sim.start({"--retranslator"}));
    // Built after both plug-ins and the second probe were added, since the program loads what it
    // finds at its start. As the last local of the set-up it is also destroyed first when a failed
    // check returns early.
    TestSupport::HostRun host(road.app());
    QVERIFY(host.start());
    // Two separate conditions: the probe must accept commands before the first click, and the
    // decoder server must have been asked for before the simulator can get its answer.
    QVERIFY(waitFor([&] { return log.count("start_decoder_server") > 0 && log.count("__control_ready") > 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 1, 10000));
    // The window asked for the cars and the archive at the start.
    QVERIFY(waitFor([&] { return log.count("read_cars_list") > 0; }, 5000));

    bool mainShown = false;
    // The program may have several top-level windows, so the main one is picked by its exact
    // title. With no such title mainShown stays false and the check fails.
    for (const QJsonValue &v : screen.windows()) {
        const QJsonObject w = v.toObject();
        if (w.value("title").toString() == QLatin1String("Lapvane QT"))
            mainShown = w.value("visible").toBool();
    }
    QVERIFY(mainShown);
    const QJsonObject frame = screen.widgets({"mainTabContainer", "dockWidgetRunPreparation", "dockWidgetBestDayResults",
                                              "decoderStateLabel"});
    const QJsonObject tabs = frame.value("mainTabContainer").toObject();
    // The whole array is compared, so a missing, additional or reordered tab fails here. The order
    // matters later, when the archive is chosen by its index.
    QCOMPARE(tabs.value("tabs").toArray(), (QJsonArray{"Управление заездом", "Архив заездов"}));
    QCOMPARE(frame.value("dockWidgetRunPreparation").toObject().value("text").toString(), QStringLiteral("Подготовка заезда"));
    QVERIFY(frame.value("dockWidgetRunPreparation").toObject().value("visible").toBool());
    QCOMPARE(frame.value("dockWidgetBestDayResults").toObject().value("text").toString(), QStringLiteral("Рекорды"));
    QVERIFY(frame.value("dockWidgetBestDayResults").toObject().value("visible").toBool());

    // Another plug-in's page becomes the first, current tab.
    QVERIFY(waitFor([&] { return pagesLog.count("__control_ready") > 0; }, 10000));
    // This goes to the second probe's socket, so the page arrives from a plug-in other than the
    // window's own.
    QVERIFY(TestSupport::sendToProbe(pagesControl, {{"insertTab", "Пробник"}, {"index", 0}}));
    // Keeps the last state of the widget, so a timeout can report the tabs the window really had.
    QJsonObject tabsNow;
    QVERIFY2(screen.waitWidget("mainTabContainer", [](const QJsonObject &w) {
        return w.value("tabs").toArray().size() == 3 && w.value("tabs").toArray().at(0).toString() == QStringLiteral("Пробник")
            && w.value("current").toInt() == 0;
    }, false, 10000, &tabsNow), qPrintable(QJsonDocument(tabsNow).toJson(QJsonDocument::Compact) + " / "
                                           + QString::number(pagesLog.lines().size()) + " "
                                           + QJsonDocument(pagesLog.lines().isEmpty() ? QJsonObject() : pagesLog.lines().last()).toJson(QJsonDocument::Compact)));

    // Settings: the administrator's password opens the dialog with the probe's page; OK tells it
    // "settings_accepted", then "settings_closed".
    QVERIFY(screen.click("actionSettings"));
    // The request for the pages is awaited before the prompt is answered, so the second probe has
    // been asked for its page by the time the dialog is looked for.
    QVERIFY(waitFor([&] { return pagesLog.count("send_settings_dialogs") > 0; }, 10000));
    QVERIFY(TestSupport::sendToProbe(road.control(), {{"modal", QJsonObject{{"text", "3784"}, {"accept", true}}}}));
    // The title shows that the answer went to the password prompt and not to some other modal
    // dialog.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> modals = log.named("__modal");
        return !modals.isEmpty() && modals.last().value("title").toString() == QStringLiteral("Пароль администратора");
    }, 10000));
    // The result is held in a variable because QVERIFY would leave the function at once, before
    // the program's output could be kept for a failed run.
    const bool dialogShown = waitFor([&] {
        const QJsonObject w = screen.widgets({"SettingsDialog"}).value("SettingsDialog").toObject();
        return w.value("visible").toBool();
    }, 10000);
    if (!dialogShown) {
        QFile dump("/tmp/mg/host.txt");
        dump.open(QIODevice::WriteOnly);
        dump.write(host.output().toUtf8());
        QDirIterator it(LapvanePaths::dataDir(), {"dump_*"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile::copy(f, "/tmp/mg/" + QFileInfo(f).fileName());
        }
    }
    QVERIFY(dialogShown);
    // The administrator's password went to the database plug-in alone: the probes, wired to the
    // window for its other events, never saw it.
    QCOMPARE(pagesLog.count("db_login"), 0);
    QCOMPARE(log.count("db_login"), 0);
    // The probe's page may stand anywhere among the tabs, but the window's own interface page has
    // to be the last one.
    const QJsonObject tabsOfDialog = screen.widgets({"settingsTabWidget"}).value("settingsTabWidget").toObject();
    QVERIFY2(tabsOfDialog.value("tabs").toArray().contains("Пробник"),
             qPrintable(QJsonDocument(tabsOfDialog).toJson(QJsonDocument::Compact)));
    QCOMPARE(tabsOfDialog.value("tabs").toArray().last().toString(), QStringLiteral("Интерфейс"));
    // Pages have buttons of that name too: the dialog's own is in its frame.
    QVERIFY(screen.click("SettingsDialog/frame/pushButton"));
    // Both page events are awaited before the list is read, since at(0) and at(1) below need two
    // entries. On a timeout the message shows the second probe's events and the tail of the first
    // one's log.
    if (!waitFor([&] { return pagesLog.count("__page") >= 2; }, 10000)) {
        QStringList events;
        for (const QJsonObject &l : pagesLog.lines())
            events << l.value("event").toString();
        for (const QJsonObject &l : log.lines().mid(log.lines().size() - 8))
            events << QJsonDocument(l).toJson(QJsonDocument::Compact);
        QFAIL(qPrintable(events.join(" | ")));
    }
    const QList<QJsonObject> told = pagesLog.named("__page");
    // The order is part of the rule: a page must hear that its values were accepted before it
    // hears that the dialog has closed.
    QCOMPARE(told.at(0).value("pageEvent").toString(), QStringLiteral("settings_accepted"));
    QCOMPARE(told.at(1).value("pageEvent").toString(), QStringLiteral("settings_closed"));
    QCOMPARE(told.at(1).value("module").toString(), QStringLiteral("settings_dialog"));

    // Start from the window: the timing service opens a run, the track sends four karts.
    QVERIFY(screen.click("buttonStartRun"));
    // No kart may be sent before this event. It shows that the run is open, and a passing that
    // arrives earlier would belong to no run.
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000));
    // Four karts with three laps each give the 4 rows and 12 laps awaited below, and 30000
    // milliseconds for the fastest is the "30.000" expected as the best lap.
    const QVector<KartPlan> plan = field(4, 3, 30000, 500);
    // The lap times come from the stamps in the passings and not from the moment they arrive.
    // Three laps of 30 seconds cover a minute and a half, yet they are sent in one burst and must
    // be on screen within 20 seconds.
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
    feed(sim, all);

    QJsonObject results;
    // Passings arrive in groups, so the table grows step by step. The wait adds up column 4 over
    // the rows until 4 karts have 3 laps each, 12 in all. A cell that is not a number yet counts
    // as 0 and just prolongs the wait.
    QVERIFY2(screen.waitWidget("tvCurrentRunResults", [](const QJsonObject &w) {
        int laps = 0;
        for (const QJsonValue &row : w.value("cells").toArray())
            laps += row.toArray().at(4).toString().toInt();
        return w.value("rows").toInt() == 4 && laps == 12;
    }, true, 20000, &results), qPrintable(QJsonDocument(results).toJson(QJsonDocument::Compact)));
    // Fastest kart first, by best lap; its number from the transponder's competitor.
    const QJsonArray first = results.value("cells").toArray().at(0).toArray();
    QCOMPARE(first.at(0).toString(), QStringLiteral("1"));
    QCOMPARE(first.at(8).toString(), QStringLiteral("30.000"));
    QJsonObject runLog;
    // At least 12 rows and not exactly 12, because the log may hold passings that complete no lap,
    // such as a kart's first crossing.
    QVERIFY2(screen.waitWidget("tvCurrentRunLog", [&](const QJsonObject &w) { return w.value("rows").toInt() >= 4 * 3; },
                               true, 10000, &runLog),
             qPrintable(QJsonDocument(runLog).toJson(QJsonDocument::Compact)));
    QCOMPARE(runLog.value("headers").toArray().at(4).toString(), QStringLiteral("Время круга"));
    // Every kart's transponder is in the log.
    QSet<QString> transponders;
    // Rows of the same kart repeat its transponder, so a set is enough to show that none of the
    // four is missing.
    for (const QJsonValue &row : runLog.value("cells").toArray())
        transponders.insert(row.toArray().at(12).toString());
    for (const KartPlan &k : plan)
        QVERIFY2(transponders.contains(QString::number(k.transponder)), qPrintable(QString::number(k.transponder)));
    // The name given at the start is not fixed here, so it just has to be there. The archive part
    // below sets a known one.
    const QJsonObject name = screen.widgets({"lRunName"}).value("lRunName").toObject();
    QVERIFY(!name.value("text").toString().isEmpty());

    // The real link reports the simulator's decoder and its retranslator.
    const QString green = QStringLiteral("background-color: rgb(69,227,83);padding:0 0.25em;");
    QJsonObject decoder;
    // The style sheet is compared as a whole string, so a change of colour or padding in the
    // window must be repeated in the constant above.
    QVERIFY2(screen.waitWidget("decoderStateLabel", [&](const QJsonObject &w) {
        return w.value("text").toString().startsWith(QStringLiteral("Декодер: №")) && w.value("styleSheet").toString() == green;
    }, false, 15000, &decoder), qPrintable(QJsonDocument(decoder).toJson(QJsonDocument::Compact)));
    // A status datagram carrying the retranslator's report, as the decoder sends it.
    sim.send({{"send", QJsonArray{statusItem(),
                                  QJsonObject{{"text", QStringLiteral("RETRANSLATORSTATE:1,5,%1").arg(LapvaneClock::currentMSecsSinceEpoch())
                                                           + QChar(0)}}}}});
    QJsonObject relay;
    QVERIFY2(screen.waitWidget("retranslatorLabel1", [&](const QJsonObject &w) {
        return w.value("text").toString().startsWith(QStringLiteral("Ретранслятор 1:")) && w.value("styleSheet").toString() == green;
    }, false, 15000, &relay), qPrintable(QJsonDocument(relay).toJson(QJsonDocument::Compact)));

    // Closing the run from the window empties both views of the live run.
    QVERIFY(screen.click("bCloseRun"));
    QVERIFY(waitFor([&] { return log.count("run_closed") > 0; }, 10000));
    // The closed run leaves the views before its saving is confirmed, so emptiness is checked
    // first and the save is awaited separately.
    QVERIFY(screen.waitWidget("tvCurrentRunResults", [](const QJsonObject &w) { return w.value("rows").toInt() == 0; },
                              false, 10000));
    QVERIFY(screen.waitWidget("tvCurrentRunLog", [](const QJsonObject &w) { return w.value("rows").toInt() == 0; },
                              false, 10000));
    // The archive reads stored runs, so its list is looked at once the database has reported the
    // save.
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));

    // Saved, the run is in the archive list; a double click loads it into the archive views.
    QJsonObject archive;
    QVERIFY2(screen.waitWidget("tvRunArchive", [](const QJsonObject &w) { return w.value("rows").toInt() == 1; }, true,
                               20000, &archive), qPrintable(QJsonDocument(archive).toJson(QJsonDocument::Compact)));
    // The data was fresh and one run was saved, so the query needs no condition and gives one id.
    // It stays a string because it goes into the text of a later query.
    const QString runId = sqlite(mainDb(), "SELECT id FROM runs;");
    QCOMPARE(archive.value("cells").toArray().at(0).toArray().at(4).toString(), QStringLiteral("4"));
    // The views of a loaded run are widgets apart from the live ones, which were emptied above, so
    // the rows that appear next must come from the archive.
    TestSupport::sendToProbe(road.control(), {{"doubleClick", "tvRunArchive"}, {"row", 0}, {"column", 0}});
    QVERIFY(screen.waitWidget("tvLoadedRunResults", [](const QJsonObject &w) { return w.value("rows").toInt() == 4; },
                              false, 20000));
    QVERIFY(screen.waitWidget("tvLoadedRunLog", [](const QJsonObject &w) { return w.value("rows").toInt() >= 12; },
                              false, 20000));
    // A new name goes to the main database and comes back in the reloaded list.
    TestSupport::sendToProbe(road.control(), {{"edit", "tvRunArchive"}, {"row", 0}, {"column", 1}, {"value", "Вечерний заезд"}});
    // The edit reaches the database through the program's own events, so the stored name is polled
    // instead of being read once.
    QVERIFY(waitFor([&] { return sqlite(mainDb(), "SELECT name FROM runs WHERE id=" + runId + ";") == QStringLiteral("Вечерний заезд"); },
                    20000));
    // While the list reloads it may be empty. Reading row 0 of an empty JSON array gives an
    // undefined value and then an empty string, so the wait goes on instead of failing.
    QVERIFY(screen.waitWidget("tvRunArchive", [](const QJsonObject &w) {
        return w.value("cells").toArray().at(0).toArray().at(1).toString() == QStringLiteral("Вечерний заезд");
    }, true, 20000));

    // Ctrl on the archive page's "Печать" with two copies: one "print_results" with a preview.
    TestSupport::sendToProbe(road.control(), {{"set", "mainTabContainer"}, {"value", 2}});
    TestSupport::sendToProbe(road.control(), {{"set", "lePrintCountArchive"}, {"value", 2}});
    // The count is taken before the click, so the new event can be told from earlier ones.
    const int printsBefore = log.count("print_results");
    TestSupport::sendToProbe(road.control(), {{"click", "pbPrintArchive"}, {"ctrl", true}});
    QVERIFY(waitFor([&] { return log.count("print_results") > printsBefore; }, 20000));
    const QJsonObject print = log.named("print_results").last();
    QCOMPARE(print.value("module").toString(), QStringLiteral("print_preprocessor"));
    const QJsonObject printed = print.value("payload").toObject();
    QCOMPARE(printed.value("preview").toBool(), true);
    QCOMPARE(printed.value("printCount").toInt(), 2);
    QCOMPARE(printed.value("runName").toString(), QStringLiteral("Вечерний заезд"));
    // The event carries the results themselves: four entries with three laps each, the same 12
    // laps as on the track.
    const QJsonArray printedRace = printed.value("runResultsRace").toArray();
    QCOMPARE(printedRace.size(), 4);
    for (const QJsonValue &entry : printedRace)
        QCOMPARE(entry.toObject().value("lapsList").toArray().size(), 3);
    // Two copies must travel as a number inside one event. Two events with one copy each would
    // fail here.
    QCOMPARE(log.count("print_results"), printsBefore + 1);

    // Closing the window asks nothing (no run open), keeps the layout and ends the program.
    QFile::remove(LapvanePaths::dataFile("gui.ini"));
    TestSupport::sendToProbe(road.control(), {{"close", "MainWindow"}});
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
    // The file was removed just before the close, so finding it again shows that this exit wrote
    // it.
    QVERIFY(QFileInfo::exists(LapvanePaths::dataFile("gui.ini")));
    QSettings ini(LapvanePaths::dataFile("gui.ini"), QSettings::IniFormat);
    QVERIFY(ini.contains("mainWindow"));
    QVERIFY(ini.contains("tvCurrentRunResultsHeader"));
    QCOMPARE(log.count("close_all"), 1);
}

// Karts registered in the main database: the preparation dock lists them, names typed there
// go with the start, and the run views' commands reach the timing service and come back.
void TestMainGuiSystem::commandsReachTheTimingService()
{
    // Fresh data leaves the language to the test, so it writes the file itself before the first
    // start. The Russian texts below depend on it.
    freshData();
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
    {
        // The inner block closes the file when it ends, which puts its content on disk before
        // another process reads it.
        QFile lang(LapvanePaths::dataFile("lang.json"));
        QVERIFY(lang.open(QIODevice::WriteOnly));
        lang.write(R"({"lang": "ru_RU"})");
    }
    RoadApp road;
    QVERIFY(road.ok());
    QVERIFY(road.app().addPlugin("lapvane-main-gui-plugin.so"));
    LogTail log(road.log());
    ProbeScreen screen(road.control(), log);
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    // An earlier start creates the main database and its karts, so the program started below finds
    // the four already registered.
    QVERIFY(firstStartWithKarts(road, log, "read_cars_list", 4));
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM cars;"), QStringLiteral("4"));
    // Events of the earlier start would satisfy the counts below at once. With the log emptied,
    // the waits can be met just by the program started next.
    log.truncate();
    TestSupport::HostRun host(road.app());
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 1, 10000));

    // The dock lists every registered kart.
    QJsonObject dock;
    QVERIFY2(screen.waitWidget("tvRunPreparation", [](const QJsonObject &w) { return w.value("rows").toInt() == 4; }, true, 20000,
                               &dock), qPrintable(QJsonDocument(dock).toJson(QJsonDocument::Compact)));
    // Looks up a row by kart number in the snapshot taken above, since the order of the dock's
    // rows is not assumed. It gives -1 when the kart is missing. For kart 3 that makes the
    // comparison below read an empty cell and fail.
    const auto rowOfKart = [&dock](const QString &num) {
        const QJsonArray rows = dock.value("cells").toArray();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).toArray().at(0).toString() == num)
                return r;
        }
        return -1;
    };
    QCOMPARE(dock.value("cells").toArray().at(rowOfKart("3")).toArray().at(1).toString(), QStringLiteral("Kart"));
    // Number and database id are different things: the window shows the number, while the events
    // carry the id.
    const QString carOfKart1 = sqlite(mainDb(), "SELECT id FROM cars WHERE num='1';");
    TestSupport::sendToProbe(road.control(), {{"edit", "tvRunPreparation"}, {"row", rowOfKart("1")}, {"column", 2}, {"value", "Иван"}});
    TestSupport::sendToProbe(road.control(), {{"edit", "tvRunPreparation"}, {"row", rowOfKart("3")}, {"column", 2}, {"value", "Олег"}});
    // An update may go out after the first edit with one racer in it, so the newest event is
    // examined until it holds both names.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> sent = log.named("update_default_preparation");
        return !sent.isEmpty() && sent.last().value("payload").toObject().value("preparation").toArray().size() == 2;
    }, 10000));
    // A null and an empty QString compare equal, so this holds for an event with an empty module
    // as well as for one without the field.
    QCOMPARE(log.named("update_default_preparation").last().value("module").toString(), QString());

    // "Старт": the names go with the start and become the competitors' names.
    QVERIFY(screen.click("buttonStartRun"));
    QVERIFY(waitFor([&] { return log.count("start_run") > 0; }, 10000));
    // Four karts are registered but two have names, and just those two go with the start.
    const QJsonArray prepared = log.named("start_run").last().value("payload").toObject().value("preparation").toArray();
    QCOMPARE(prepared.size(), 2);
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000));
    const QVector<KartPlan> plan = field(4, 3, 30000, 500);
    sim.send({{"send", QJsonArray{statusItem()}}});
    feed(sim, passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700));
    QJsonObject results;
    // The names are part of the condition: all 12 laps may be there before it is certain that the
    // typed names reached the results.
    QVERIFY2(screen.waitWidget("tvCurrentRunResults", [](const QJsonObject &w) {
        int laps = 0;
        QStringList names;
        for (const QJsonValue &row : w.value("cells").toArray()) {
            laps += row.toArray().at(4).toString().toInt();
            names << row.toArray().at(3).toString();
        }
        return w.value("rows").toInt() == 4 && laps == 12 && names.contains("Иван") && names.contains("Олег");
    }, true, 30000, &results), qPrintable(QJsonDocument(results).toJson(QJsonDocument::Compact)));
    // The bus's results name Иван on kart 1.
    int ivan = -1;
    // Takes Иван's competitor id from the bus, because the table shows no such id and the kart
    // switch below has to be matched to him. The kart's id is compared as text with the one read
    // from the database. The -1 remains if he is not found.
    for (const QJsonValue &v : log.named("refresh_run_results").last().value("payload").toObject().value("results").toArray()) {
        if (v.toObject().value("name").toString() == QStringLiteral("Иван")) {
            QCOMPARE(QString::number(v.toObject().value("carId").toInt()), carOfKart1);
            ivan = v.toObject().value("competitorId").toInt();
        }
    }
    QVERIFY(ivan != -1);

    // "Удалить" on the newest lap of the live log: its id and the run's, and the run's next
    // update marks it deleted.
    QJsonObject runLog;
    QVERIFY(screen.waitWidget("tvCurrentRunLog", [](const QJsonObject &w) { return w.value("rows").toInt() >= 12; }, false, 10000,
                              &runLog));
    const int runId = log.named("refresh_run_results").last().value("payload").toObject().value("runId").toInt();
    // The last row is the newest lap. The menu is opened on that cell first because the action
    // works on the row it was opened for.
    TestSupport::sendToProbe(road.control(), {{"contextMenu", "tvCurrentRunLog"}, {"row", runLog.value("rows").toInt() - 1}, {"column", 4}});
    QVERIFY(waitFor([&] { return log.count("__contextMenu") > 0; }, 10000));
    QVERIFY(log.named("__contextMenu").last().value("ok").toBool());
    QVERIFY(screen.click("actionDeleteRunLogItem"));
    QVERIFY(waitFor([&] { return log.count("delete_hit") > 0; }, 10000));
    const QJsonObject hit = log.named("delete_hit").last().value("payload").toObject();
    QCOMPARE(hit.value("runId").toInt(), runId);
    const int lapId = hit.value("runLapId").toInt();
    // Each update in the log is searched, as the one with the deletion need not be the last. The
    // lap is matched by its id, and "DELETED" has to be among its types, which form a list.
    QVERIFY(waitFor([&] {
        for (const QJsonObject &update : log.named("run_updated")) {
            for (const QJsonValue &v : update.value("payload").toObject().value("laps").toArray()) {
                const QJsonObject lap = v.toObject();
                if (lap.value("lapId").toInt() == lapId && lap.value("lapType").toArray().contains("DELETED"))
                    return true;
            }
        }
        return false;
    }, 15000));

    // "Замена машины" on Иван's row: the dialog offers the other karts, the first is chosen,
    // and the next results carry it.
    int ivanRow = -1;
    // The table is read again because the deleted lap can change the order, so a row number from
    // the earlier results may point at another racer.
    const QJsonArray shown = screen.widgets({"tvCurrentRunResults"}, true).value("tvCurrentRunResults").toObject().value("cells").toArray();
    for (int r = 0; r < shown.size(); ++r) {
        if (shown.at(r).toArray().at(3).toString() == QStringLiteral("Иван"))
            ivanRow = r;
    }
    QVERIFY(ivanRow >= 0);
    TestSupport::sendToProbe(road.control(), {{"contextMenu", "tvCurrentRunResults"}, {"row", ivanRow}, {"column", 3}});
    // The first menu has already been counted for the deletion, so the second one needs a count
    // above 1.
    QVERIFY(waitFor([&] { return log.count("__contextMenu") > 1; }, 10000));
    QVERIFY(screen.click("actionSwitchCar"));
    QJsonObject offered;
    QVERIFY(screen.waitWidget("ReplaceCarDialog/tvCarsList", [](const QJsonObject &w) { return w.value("visible").toBool(); }, true,
                              10000, &offered));
    // Of the four karts, the one Иван drives is left out, which makes three, and kart 2 comes
    // first.
    QCOMPARE(offered.value("rows").toInt(), 3);
    QCOMPARE(offered.value("cells").toArray().at(0).toArray().at(0).toString(), QStringLiteral("2"));
    TestSupport::sendToProbe(road.control(), {{"doubleClick", "ReplaceCarDialog/tvCarsList"}, {"row", 0}, {"column", 0}});
    QVERIFY(waitFor([&] { return log.count("switch_car") > 0; }, 10000));
    // The event names both karts by database id: "srcCarId" is the one he leaves and "carId" the
    // one he gets. The competitor stays the same, so his laps remain his.
    const QJsonObject switched = log.named("switch_car").last().value("payload").toObject();
    const int kart2 = sqlite(mainDb(), "SELECT id FROM cars WHERE num='2';").toInt();
    QCOMPARE(switched.value("carId").toInt(), kart2);
    QCOMPARE(QString::number(switched.value("srcCarId").toInt()), carOfKart1);
    QCOMPARE(switched.value("competitorId").toInt(), ivan);
    QCOMPARE(switched.value("switchReason").toString(), QStringLiteral("malfunction"));
    // Looks at the newest results alone, since older ones still carry the first kart. If he is not
    // in them the answer is false and the wait goes on.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> all = log.named("refresh_run_results");
        for (const QJsonValue &v : all.last().value("payload").toObject().value("results").toArray()) {
            if (v.toObject().value("competitorId").toInt() == ivan)
                return v.toObject().value("carId").toInt() == kart2;
        }
        return false;
    }, 15000));

    QVERIFY(screen.click("bCloseRun"));
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));
    TestSupport::sendToProbe(road.control(), {{"close", "MainWindow"}});
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
}

void TestMainGuiSystem::preparedRacers_keepTheirKartsWhileStrayKartsPass_data()
{
    // The value chooses the branches of the test. "firstPassing" turns on the automatic start,
    // "replay" adds the kill and the restart, and whatever is not "firstPassing" is started with
    // F5.
    QTest::addColumn<QString>("start");
    QTest::newRow("F5 while the karts pass") << "F5";
    QTest::newRow("the first passing starts the run") << "firstPassing";
    QTest::newRow("F5, the program killed and its journal replayed") << "replay";
}

// Club karts 1-3 (transponders 1001-1003) named in the run preparation; 1008-1010 are no club
// kart. Whatever passes first, each racer keeps his kart, number and model on screen and in the
// stored run, each lap keeps its kart, and the strays keep rows of their own.
void TestMainGuiSystem::preparedRacers_keepTheirKartsWhileStrayKartsPass()
{
    QFETCH(QString, start);
    QVERIFY(freshRussianData());
    if (start == QLatin1String("firstPassing")) {
        // The timing plug-in reads these settings in another process, so they are written before
        // the program starts, and sync() puts them on disk at once.
        QSettings timing(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
        timing.setValue(QStringLiteral("rTiming/makeAutoStart"), 1);
        timing.setValue(QStringLiteral("rTiming/autoStartLane"), 0);
        timing.sync();
    }
    TrackApp road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    ProbeScreen screen(road.control(), log);
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    // No karts are asked for, but this start is still needed: it creates the database into which
    // the next statement inserts its own three.
    QVERIFY(firstStartWithKarts(road, log, "read_cars_list", 0));
    sqlite(mainDb(), "INSERT INTO cars(name,num,transponder_id) VALUES('Sodi RT8','1',1001),('Sodi RT8','2',1002),"
                     "('Birel N35','3',1003);");
    // The ids must be 1, 2 and 3 because the checks on the stored laps at the end name them
    // directly, as in "-11000:2".
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(id) FROM cars;"), QStringLiteral("1,2,3"));
    log.truncate();
    // Held by a pointer because the replay case replaces the killed program with a second one in
    // the middle of the test.
    QScopedPointer<TestSupport::HostRun> host(new TestSupport::HostRun(road.app()));
    QVERIFY(host->start());
    QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 1, 10000));

    // Three racers named for karts 1, 2 and 3, in the dock's rows.
    const QStringList names{QStringLiteral("Орлов Иван"), QStringLiteral("Белова Мария"), QStringLiteral("Соколов Павел")};
    QJsonObject dock;
    QVERIFY2(screen.waitWidget("tvRunPreparation", [](const QJsonObject &w) { return w.value("rows").toInt() == 3; }, true, 20000,
                               &dock), qPrintable(QJsonDocument(dock).toJson(QJsonDocument::Compact)));
    // The row is searched by the kart's number and the name taken from index kart - 1, so kart 1
    // gets the first name wherever the dock lists it.
    for (int kart = 1; kart <= 3; ++kart) {
        int row = -1;
        const QJsonArray rows = dock.value("cells").toArray();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).toArray().at(0).toString() == QString::number(kart))
                row = r;
        }
        QVERIFY(row >= 0);
        TestSupport::sendToProbe(road.control(), {{"edit", "tvRunPreparation"}, {"row", row}, {"column", 2}, {"value", names.at(kart - 1)}});
    }
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> sent = log.named("update_default_preparation");
        return !sent.isEmpty() && sent.last().value("payload").toObject().value("preparation").toArray().size() == 3;
    }, 10000));

    // The track: a stray crosses first, then a club kart, and so on; three laps each.
    QVector<KartPlan> plan;
    // The size is read before the append, so the lap times rise by 300 from 30000 for 1008 to
    // 31500 for 1003. No two karts share a lap time, and a stray is both the first to cross and
    // the fastest.
    for (int transponder : {1008, 1001, 1009, 1002, 1010, 1003})
        plan.append(KartPlan{transponder, 30000 + 300 * plan.size(), 3});
    sim.send({{"send", QJsonArray{statusItem()}}});
    if (start != QLatin1String("firstPassing")) {
        // Karts already on track before the start: what the decoder had goes to no run.
        const QVector<Passing> before = passings(plan, LapvaneClock::currentMSecsSinceEpoch() - 60000, 700);
        // These twelve passings are stamped from a minute in the past. If they leaked into the run
        // they would add laps or change who came first.
        feed(sim, before.mid(0, 12));
        // The acknowledgement shows that earlier passings have reached the timing service before
        // F5 is pressed. Without this wait they might arrive after the start and the case would
        // test nothing.
        QVERIFY(waitFor([&] { return log.count("ack_transponder_hit") > 0; }, 20000));
        QVERIFY(screen.ask({{"key", "F5"}, {"focus", "tvCurrentRunResults"}}, QStringLiteral("__key")).value("ok").toBool());
        QVERIFY(waitFor([&] { return log.count("new_run_started") > 0; }, 20000));
    }
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 2000, 700);
    // The replayed run is killed once its journal holds every passing.
    const int half = start == QLatin1String("replay") ? all.size() : all.size() / 2;
    feed(sim, all.mid(0, half));
    if (start == QLatin1String("firstPassing")) {
        // The desk's empty queue hands the request back as the start, as the desk does.
        QVERIFY(waitFor([&] { return log.count("request_queue_start") > 0; }, 20000));
        // The request must carry the three prepared racers although a stray caused it: its first
        // starting hit is 1008, which belongs to none of them.
        const QJsonObject request = log.named("request_queue_start").first().value("payload").toObject();
        QCOMPARE(request.value("preparation").toArray().size(), 3);
        QCOMPARE(request.value("startingHits").toArray().first().toObject().value("transponderId").toInt(), 1008);
        // The request goes back unchanged, so the prepared names and the hits that caused the
        // start reach the run together.
        QVERIFY(road.send("start_run", request));
        QVERIFY(waitFor([&] { return log.count("new_run_started") > 0; }, 20000));
    }
    // A racer's line has the number and model of his kart. A stray has neither and is named after
    // its transponder.
    const QStringList expected{QStringLiteral("1|Sodi RT8|Орлов Иван"), QStringLiteral("2|Sodi RT8|Белова Мария"),
                               QStringLiteral("3|Birel N35|Соколов Павел"), QStringLiteral("||TR#1008"),
                               QStringLiteral("||TR#1009"), QStringLiteral("||TR#1010")};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    // Waits until six rows show the expected racers and at least minLaps laps in all. Both lists
    // are sorted, because comparing string lists depends on order. On a timeout it prints the
    // table last seen, so a failed check shows which racer lost his kart.
    const auto shownRight = [&](int minLaps) {
        QJsonObject results;
        const bool ok = screen.waitWidget("tvCurrentRunResults", [&](const QJsonObject &w) {
            int laps = 0;
            for (const QJsonValue &row : w.value("cells").toArray())
                laps += row.toArray().at(4).toString().toInt();
            return w.value("rows").toInt() == 6 && laps >= minLaps && shownRacers(w) == sortedExpected;
        }, true, 30000, &results);
        if (!ok)
            qWarning("%s", ProbeScreen::text(results).constData());
        return ok;
    };
    if (start == QLatin1String("replay")) {
        // Six karts with three laps each: all 18 must be on screen before the program is killed.
        QVERIFY(shownRight(6 * 3));
        // The screen may be ahead of the journal, so the journal is awaited as well. A kill before
        // the last passing is written would lose laps that the replay has to restore.
        QVERIFY(waitFor([&] { return journaledHits().size() >= half; }, 20000));
        ::kill(pid_t(host->process().processId()), SIGKILL);
        // The old process must be gone before its successor starts on the same data.
        QVERIFY(host->waitForExit(20000));
        host.reset(new TestSupport::HostRun(road.app()));
        // The log keeps the events of the killed program, so its length is noted and the searches
        // begin there. A plain count of "start_decoder_server" would already be satisfied by the
        // first start.
        const int restart = log.lines().size();
        QVERIFY(host->start());
        QVERIFY(waitFor([&] { return log.indexOf("run_recovery_done", restart) >= 0
                                     && log.indexOf("start_decoder_server", restart) >= 0; }, 30000));
    }
    // In the replay case half is the full size, so nothing is sent here, and what the window shows
    // next has to come from the journal.
    feed(sim, all.mid(half));
    // Twelve of the 18 planned laps are enough at this point. The check is mainly about the six
    // rows and whose kart is whose.
    QVERIFY(shownRight(6 * 2));

    QVERIFY(screen.click("bCloseRun"));
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 30000));
    // Stored: each racer under his preparation id with his kart; the strays on their own rows.
    QCOMPARE(sqlite(mainDb(), "SELECT competitor_id||'|'||num||'|'||car_model||'|'||name FROM run_results "
                              "WHERE competitor_id IN (-10000,-11000,-12000) ORDER BY competitor_id DESC;"),
             QStringLiteral("-10000|1|Sodi RT8|Орлов Иван\n-11000|2|Sodi RT8|Белова Мария\n-12000|3|Birel N35|Соколов Павел"));
    // The inner query sorts the names before they are joined, so the text does not depend on the
    // order in which the strays were stored.
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(name,',') FROM (SELECT name FROM run_results "
                              "WHERE competitor_id NOT IN (-10000,-11000,-12000) ORDER BY name);"),
             QStringLiteral("TR#1008,TR#1009,TR#1010"));
    // Every lap of a racer on his kart, every stray's lap on none.
    QCOMPARE(sqlite(mainDb(), "SELECT DISTINCT competitor_id||':'||car_id FROM laps WHERE competitor_id IN (-10000,-11000,-12000) "
                              "AND lap_num>0 ORDER BY competitor_id DESC;"),
             QStringLiteral("-10000:1\n-11000:2\n-12000:3"));
    // A stray's lap is stored with -1 in place of a kart's id.
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM laps WHERE competitor_id NOT IN (-10000,-11000,-12000) AND car_id<>-1;"),
             QStringLiteral("0"));
    // Without this check the zero above would also hold if no stray's laps had been stored. All
    // three must have at least one counted lap.
    QCOMPARE(sqlite(mainDb(), "SELECT count(DISTINCT competitor_id) FROM laps WHERE competitor_id NOT IN (-10000,-11000,-12000) "
                              "AND lap_num>0;"),
             QStringLiteral("3"));

    TestSupport::sendToProbe(road.control(), {{"close", "MainWindow"}});
    QVERIFY(host->waitForExit(30000));
}

// The test class is declared in this source and uses Q_OBJECT, so the moc output has to be
// included at the end, after the class is complete.
QTEST_MAIN(TestMainGuiSystem)
#include "tst_mainguisystem.moc"
