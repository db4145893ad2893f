// The race plug-in object and its race tab in-process on a real main database: what the tab
// sends when a race is opened, filled, closed and printed, and the race archive dialog.
#include "lapvaneraceplugin.h"
#include "loadracedialog.h"
#include "racemanagerform.h"
#include "pitmanagerform.h"
#include "racerunresultsmodel.h"
#include "racetabtest.h"
#include "textfit.h"
#include "../race-model/racetestutil.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace RaceTabTest;

namespace {

// Sends what the main module sends for a menu entry. For load_race the call returns only after the
// archive dialog has closed, so a handler for that dialog must be set beforehand.
void click(LapvaneRacePlugin &plugin, const QString &key)
{
    plugin.pluginSlot("main_module", "clicked", {{"key", key}});
}

// Two finished rows in order of place. Row 1, for example, is competitor 1 in kart 2 with number
// "2", second in both rankings, with a best lap of 60001. A test that assigns points needs racers
// with the ids 0 and 1 in the race.
QJsonArray resultRows()
{
    QJsonArray rows;
    for (int i = 0; i < 2; ++i)
        rows.append(QJsonObject{{"competitorId", i}, {"carId", i + 1}, {"name", QString("Пилот %1").arg(i)},
                                {"num", QString::number(i + 1)}, {"qualPos", i + 1}, {"racePos", i + 1},
                                {"bestLapTime", 60000 + i}, {"lapCount", 3}, {"state", 1}});
    return rows;
}

// Stores races dated one day apart, from 2 January 2026 for the first, so a higher number is also
// a later date. %1 occurs twice in the text and a single arg(i) fills both places. The transaction
// makes it one commit instead of one per row.
void storeRaces(int count)
{
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 1; i <= count; ++i)
        sql += QStringLiteral("INSERT INTO races (race_name,race_date,race_guid) VALUES ('Гонка %1',"
                              "'%2','{g%1}');")
                   .arg(i)
                   .arg(QDate(2026, 1, 1).addDays(i).toString("yyyy-MM-dd"));
    sql += QStringLiteral("COMMIT;");
    QCOMPARE(RaceTest::sqlite(sql), QString());
}

} // namespace

class TestRacePlugin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void archive_dialogShowsWholeTexts_data();
    void archive_dialogShowsWholeTexts();
    void declaredListsAndIdentity();
    void newRace_opensTabAndCloseRemovesIt();
    void newRaceTwice_secondStartsAnotherRaceInTheSameTab();
    void storedStateReachesLaterTab();
    void fillFromRace_reloadsEveryRunOnce();
    void racerCheckin_addsOnlyNewClients();
    void assignPoints_sendsRunIdOrShowsScriptError();
    void archive_listsLatestHundredAndUndatedLast();
    void archive_deleteAsksOnlyWithCurrentRowAndRemovesRow();
    void loadRace_okWithoutRowIsCancelAndClosesTab();
    void loadRace_chosenRaceIsLoadedAndActiveRunAsked();
    void printRun_emptyBusyAndPrinted();
    void splitterStates_keptInTheStore();
    void splitterStates_tabNeverShownStoresNone();
    void splitterStates_oldSideBySideStateKeepsTheLayout();
    void addRunItem_sameRunTwiceSharesModels();
    void pitManagerRequests_needAStartedRun();
};

// Each test starts without any race, which is why the first one created has id 1 and the tests can
// name that number outright.
void TestRacePlugin::init()
{
    RaceTest::createMainDb();
}

// Holds the plug-in to its declared identity and event lists. Events that are added or dropped
// need the counts here changed with them.
void TestRacePlugin::declaredListsAndIdentity()
{
    LapvaneRacePlugin plugin;
    QCOMPARE(plugin.moduleId(), QStringLiteral("race_plugin"));
    QCOMPARE(plugin.buildNum, 212);
    QCOMPARE(plugin.sentEvents().size(), 40);
    QCOMPARE(plugin.receivedEvents().size(), 20);
    QCOMPARE(plugin.sentEvents().first(), QStringLiteral("assign_points"));
    QCOMPARE(plugin.receivedEvents().last(), QStringLiteral("track_id_updated"));
    QVERIFY(!plugin.settingsWidget());
    QVERIFY(!plugin.mainWidget());
    // No tab: events for the tab and load_complete are dropped quietly.
    BusLog log(&plugin);
    plugin.pluginSlot("x", "load_complete", {});
    plugin.pluginSlot("x", "refresh_run_results", {{"raceRunId", 0}, {"raceId", 1}});
    plugin.pluginSlot("x", "pending_change_pilot", {{"competitorId", 1}});
    QVERIFY(log.list.isEmpty());
}

// Follows one tab from the menu click to its removal and pins the order of the events, since other
// modules act on them as they arrive.
void TestRacePlugin::newRace_opensTabAndCloseRemovesIt()
{
    LapvaneRacePlugin plugin;
    BusLog log(&plugin);
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    QVERIFY(form);
    QVERIFY(plugin.tabOpen());

    const QStringList events = log.events();
    QCOMPARE(events.first(), QStringLiteral("insert_tab"));
    const QJsonObject insert = log.named("insert_tab").first();
    QCOMPARE(insert.value("tabCaption").toString(), QStringLiteral("Управление гонкой"));
    // The default of -1 keeps a missing index from passing as 0.
    QCOMPARE(insert.value("index").toInt(-1), 0);
    QCOMPARE(insert.value("moduleName").toString(), QStringLiteral("race_plugin"));
    // The widget travels through JSON as a number. A double holds whole numbers exactly up to 2 to
    // the power of 53, so the address can be compared after the conversion.
    QCOMPARE(qint64(insert.value("tabWidget").toDouble()), qint64(reinterpret_cast<quintptr>(form)));
    QVERIFY(events.contains("update_race_internal"));
    QVERIFY(events.indexOf("update_race_internal") > 0);
    // Other update_race_internal events are sent too, so the reset is looked for among all of them
    // and not at a fixed position.
    bool reset = false;
    for (const QJsonObject &p : log.named("update_race_internal"))
        reset = reset || p.value("race_command").toString() == "reset_race";
    QVERIFY(reset);
    const QJsonObject mode = log.named("race_mode").last();
    QCOMPARE(mode.value("isRaceMode").toBool(), true);
    QCOMPARE(mode.value("raceId").toInt(), 1);
    // The karts are asked for after the last race_mode, and the intervals report after the karts.
    // A new race has no run that could be active, so get_active_run_info is left to races loaded
    // from the archive.
    QVERIFY(events.indexOf("read_cars_list") > events.lastIndexOf("race_mode"));
    QVERIFY(events.indexOf("send_intervals_report") > events.indexOf("read_cars_list"));
    QVERIFY(!events.contains("get_active_run_info"));
    for (const Sent &s : log.list)
        QCOMPARE(s.module, QStringLiteral("race_plugin"));
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("1"));

    // load_complete repeats the tab and race mode for a main window that came late.
    log.list.clear();
    plugin.pluginSlot("main_module", "load_complete", {});
    QCOMPARE(log.events(), (QStringList{"insert_tab", "race_mode"}));

    log.list.clear();
    // A QPointer turns null when the form is destroyed. The plug-in forgets its tab at once, while
    // the form itself goes only when the event loop runs, so the check for it below has to wait.
    QPointer<RaceManagerForm> guard(form);
    // The slot is called by name through the meta-object system; invokeMethod returns false if the
    // form has no slot of that name.
    QVERIFY(QMetaObject::invokeMethod(form, "on_pbCloseRace_clicked"));
    QCOMPARE(log.events(), (QStringList{"update_race_internal", "close_tab", "race_mode", "reload_runs_archive"}));
    QCOMPARE(log.named("close_tab").first().value("moduleName").toString(), QStringLiteral("race_plugin"));
    QVERIFY(!log.named("close_tab").first().contains("onlyHide"));
    QCOMPARE(log.named("race_mode").first(), (QJsonObject{{"isRaceMode", false}, {"raceId", 1}}));
    QVERIFY(!plugin.raceForm());
    QVERIFY(!plugin.tabOpen());
    // Nobody took the tab here, so the plug-in lets it go.
    QTRY_VERIFY(guard.isNull());
    // Events after the tab went reach nothing.
    plugin.pluginSlot("x", "run_closed", {{"raceRunId", 0}, {"raceId", 1}});
}

// A second click neither opens another tab nor goes on with the first race: the form stays the
// same object, insert_tab is sent once, and the race id moves from 1 to 2.
void TestRacePlugin::newRaceTwice_secondStartsAnotherRaceInTheSameTab()
{
    LapvaneRacePlugin plugin;
    BusLog log(&plugin);
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    click(plugin, "new_race");
    QCOMPARE(plugin.raceForm(), form);
    QCOMPARE(log.named("insert_tab").size(), 1);
    QCOMPARE(form->getRaceId(), qint64(2));
    QCOMPARE(log.named("race_mode").last().value("raceId").toInt(), 2);
    QVERIFY(!log.events().contains("get_active_run_info"));
}

// Both events arrive before there is a tab. The plug-in has to remember them and pass them to the
// tab it creates later, otherwise the action would stay disabled until the service reports again.
void TestRacePlugin::storedStateReachesLaterTab()
{
    LapvaneRacePlugin plugin;
    plugin.pluginSlot("x", "online_service_status", {{"enabled", true}});
    plugin.pluginSlot("x", "track_id_updated", {{"trackId", 7}});
    click(plugin, "new_race");
    auto *action = plugin.raceForm()->findChild<QAction *>("actionAddFromDatabase");
    QVERIFY(action);
    QVERIFY(action->isEnabled());
}

// Fills the tab twice from the same race. The second pass has to send and show just what the first
// did, so a refill must not add runs or requests to those already there.
void TestRacePlugin::fillFromRace_reloadsEveryRunOnce()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    VexoRace *race = form->race();
    race->addRun(QJsonObject{{"runName", "Q1"}, {"sortType", 1}}, false);
    race->addRun(QJsonObject{{"runName", "Q2"}}, false);
    race->addRun(QJsonObject{{"runName", "F"}, {"sortType", 1}}, true);
    // Only the runs 0 and 2 get a stored run id. Run 1 stays without one and is requested with id
    // -1; it has no sortType either, which gives sort mode 0.
    race->updateRunId(0, 41, "{a}");
    race->updateRunId(2, 43, "{c}");

    for (int pass = 0; pass < 2; ++pass) {
        // A new log for each pass, so the counts start from zero and are not the sum of both.
        BusLog log(&plugin);
        form->fillFromRace();
        QCOMPARE(log.named("cleanup_race").size(), 1);
        QCOMPARE(log.named("cleanup_race").first(), (QJsonObject{{"raceId", -1}}));
        // The cleanup has to come before the first load, or it would clear away runs just
        // requested.
        QVERIFY(log.events().indexOf("cleanup_race") < log.events().indexOf("load_run_from_archive"));
        const QList<QJsonObject> loads = log.named("load_run_from_archive");
        QCOMPARE(loads.size(), 3);
        const int ids[] = {41, -1, 43};
        const int sorts[] = {1, 0, 1};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(loads.at(i).value("id").toInt(), ids[i]);
            QCOMPARE(loads.at(i).value("sortMode").toInt(), sorts[i]);
            QCOMPARE(loads.at(i).value("raceRunId").toInt(), i);
            QCOMPARE(loads.at(i).value("raceId").toInt(), 1);
        }
        QCOMPARE(form->findChild<QListWidget *>("lwRuns")->count(), 3);
        QVERIFY(form->runModels(0) && form->runModels(1) && form->runModels(2));
    }
}

// Sends the same client twice and two records that are no clients. Only the first valid record may
// add a racer, to the list on screen, the race and the database alike.
void TestRacePlugin::racerCheckin_addsOnlyNewClients()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    auto *view = form->findChild<QTreeView *>("tvRacersList");
    const QJsonObject client{{"clientId", 12}, {"lastName", "Зайцев"}, {"firstName", "Пётр"}};
    BusLog log(&plugin);
    // Neither an empty record nor clientId -1 names a client of the database, so the list stays
    // empty.
    plugin.pluginSlot("x", "database_racer_checkin", {});
    plugin.pluginSlot("x", "database_racer_checkin", {{"clientId", -1}, {"lastName", "Нет"}});
    QCOMPARE(view->model()->rowCount(), 0);
    plugin.pluginSlot("x", "database_racer_checkin", client);
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(form->race()->getRacerAt(0).value("name").toString(), QStringLiteral("Зайцев Пётр"));
    QCOMPARE(view->currentIndex().row(), 0);
    // The repeat is recognised as the client already in the race, so all three counts stay at 1.
    plugin.pluginSlot("x", "database_racer_checkin", client);
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(form->race()->getRacersCount(), 1);
    QCOMPARE(RaceTest::sqlite("SELECT json_array_length(race_data,'$.racers') FROM races WHERE id=1;"),
             QStringLiteral("1"));
    QVERIFY(!log.events().contains("replace_run_preset"));
}

// Runs one working and one failing script through the tab. The results have to be in the race
// before points are assigned, as the places come from them.
void TestRacePlugin::assignPoints_sendsRunIdOrShowsScriptError()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    VexoRace *race = form->race();
    const int good = race->addPointsScheme("Простая", "var assignedPoints=[10,8];");
    const int bad = race->addPointsScheme("Сломанная", "var assignedPoints=[1];\nfoo();");
    race->addRun(QJsonObject{{"runName", "Гонка"}, {"pointsScheme", good}}, false);
    race->addRun(QJsonObject{{"runName", "Финал"}, {"pointsScheme", bad}}, true);
    // The rows' racers: a kart of no racer would take no place.
    race->addRacer(0, -1, false);
    race->addRacer(1, -1, false);
    race->updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", resultRows()}});
    race->updateRunResults(QJsonObject{{"raceRunId", 1}, {"results", resultRows()}});

    BusLog log(&plugin);
    // -1 stands for no run: nothing is sent and no message is shown.
    form->assignPoints(-1);
    QVERIFY(log.list.isEmpty());
    form->assignPoints(0);
    const QList<QJsonObject> sent = log.named("assign_points");
    QCOMPARE(sent.size(), 1);
    // This run was never given a stored run id, so -1 is sent. The default of 0 in toInt keeps an
    // absent key from passing for it.
    QCOMPARE(sent.first().value("runId").toInt(0), -1);
    QCOMPARE(sent.first().value("assignedPoints").toArray().size(), 2);

    log.list.clear();
    QString message;
    answerNextMessage(&message);
    form->assignPoints(1);
    QVERIFY2(message.startsWith("Script Error: ") && message.endsWith(" at line 2"), qPrintable(message));
    // After a script error no points go out at all, not even those from the first line.
    QVERIFY(!log.events().contains("assign_points"));
}

void TestRacePlugin::archive_dialogShowsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The race archive on the smallest screen with long race names.
void TestRacePlugin::archive_dialogShowsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // Stored before the dialog is built, so that it has rows whose texts can be measured.
    storeRaces(3);
    LoadRaceDialog dialog;
    const QStringList cut = TextFit::checkForm(&dialog, QStringLiteral("LoadRaceDialog"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Stores 120 races and expects the latest 100: row 0 is Гонка 120, dated 1 January plus 120 days,
// which is 01.05.2026, and row 99 is Гонка 21. The second half puts a race without a date behind
// the dated ones.
void TestRacePlugin::archive_listsLatestHundredAndUndatedLast()
{
    storeRaces(120);
    {
        LoadRaceDialog dialog;
        RaceArchiveModel *model = dialog.model();
        // Checks the model against Qt's rules for item models while it is in use and reports a
        // breach as a test failure.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 100);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Гонка 120"));
        QCOMPARE(model->index(0, 0).data().toString(), QDate(2026, 1, 1).addDays(120).toString("dd.MM.yyyy"));
        QCOMPARE(model->index(99, 1).data().toString(), QStringLiteral("Гонка 21"));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Название"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Загрузка гонки"));
        QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/LoadRaceDialog.png"));
    }
    // The first dialog has gone out of scope by now, so nothing shows the old rows when the
    // database is made anew.
    RaceTest::createMainDb();
    storeRaces(3);
    // A row with neither name nor date. It is the fourth one inserted, hence id 4, and its date
    // cell has to be empty text instead of an invalid date.
    QCOMPARE(RaceTest::sqlite("INSERT INTO races DEFAULT VALUES;"), QString());
    LoadRaceDialog dialog;
    QCOMPARE(dialog.model()->rowCount(), 4);
    QCOMPARE(dialog.model()->index(0, 1).data().toString(), QStringLiteral("Гонка 3"));
    QCOMPARE(dialog.model()->index(3, 0).data().toString(), QString());
    QCOMPARE(dialog.model()->itemAt(3)->id, qint64(4));
}

// Tries the removal without a current row, with the answer No and with the answer Yes. Only the
// last may touch the database, the list and the raceRemoved signal.
void TestRacePlugin::archive_deleteAsksOnlyWithCurrentRowAndRemovesRow()
{
    storeRaces(3);
    LoadRaceDialog dialog;
    QSignalSpy removed(&dialog, &LoadRaceDialog::raceRemoved);
    auto *view = dialog.findChild<QTreeView *>("tvRaces");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    view->setFocus();
    // No current row: no question, nothing removed (a question would be answered No and seen).
    view->setCurrentIndex(QModelIndex());
    QString unexpected;
    // The timer behind this call is kept, because no message is expected to use it up. The
    // QPointer covers the other case, where the timer is already gone.
    QPointer<QTimer> watch = answerNextMessage(&unexpected, QMessageBox::No);
    QTest::keyClick(view, Qt::Key_Delete);
    dialog.findChild<QAction *>("actionRemoveRace")->trigger();
    QCOMPARE(unexpected, QString());
    QCOMPARE(removed.size(), 0);
    // Still waiting, it would take the next question in place of the handler set for it below.
    if (watch) {
        watch->stop();
        watch->deleteLater();
    }

    // The latest race stands first, so of the three stored ones row 1 is the middle one, whose
    // guid {g2} the signal has to carry.
    view->setCurrentIndex(dialog.model()->index(1, 0)); // "Гонка 2"
    QString question;
    answerNextMessage(&question, QMessageBox::No);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(question, QStringLiteral("Точно удалить?"));
    QCOMPARE(removed.size(), 0);
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("3"));

    answerNextMessage(&question, QMessageBox::Yes);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), QStringLiteral("{g2}"));
    QCOMPARE(RaceTest::sqlite("SELECT group_concat(race_name,'|') FROM races ORDER BY id;"),
             QStringLiteral("Гонка 1|Гонка 3"));
    QCOMPARE(dialog.model()->rowCount(), 2);
}

// OK without a chosen race counts as a cancel. The tab is already open when the dialog appears, so
// it has to be taken back with the same events as any closed tab, and no race may be created on
// the way.
void TestRacePlugin::loadRace_okWithoutRowIsCancelAndClosesTab()
{
    storeRaces(2);
    LapvaneRacePlugin plugin;
    BusLog log(&plugin);
    bool sawDialog = false;
    onNextModal([&sawDialog](QWidget *w) {
        auto *dialog = qobject_cast<LoadRaceDialog *>(w);
        if (!dialog)
            return;
        sawDialog = true;
        // The selection is cleared explicitly, so the test holds even if the dialog opens with a
        // row already current.
        dialog->findChild<QTreeView *>("tvRaces")->setCurrentIndex(QModelIndex());
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    click(plugin, "load_race");
    QVERIFY(sawDialog);
    QCOMPARE(log.events(),
             (QStringList{"insert_tab", "update_race_internal", "close_tab", "race_mode", "reload_runs_archive"}));
    QCOMPARE(log.named("update_race_internal").first(), (QJsonObject{{"race_command", "reset_race"}}));
    QCOMPARE(log.named("race_mode").first().value("isRaceMode").toBool(true), false);
    QVERIFY(!plugin.tabOpen());
    QVERIFY(!plugin.raceForm());
    // The stored races are untouched.
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("2"));
}

// Loads a race written by another VexoRace object. That object is gone before the plug-in starts,
// so the name and the run can reach the tab only through the database.
void TestRacePlugin::loadRace_chosenRaceIsLoadedAndActiveRunAsked()
{
    {
        VexoRace stored;
        QVERIFY(stored.saveRace(false, true));
        stored.setRaceName("Кубок осени", true);
        stored.addRun(QJsonObject{{"runName", "Q1"}}, true);
    }
    LapvaneRacePlugin plugin;
    BusLog log(&plugin);
    onNextModal([](QWidget *w) {
        if (auto *dialog = qobject_cast<LoadRaceDialog *>(w)) {
            dialog->findChild<QTreeView *>("tvRaces")->setCurrentIndex(dialog->model()->index(0, 0));
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        }
    });
    click(plugin, "load_race");
    QVERIFY(plugin.raceForm());
    QCOMPARE(plugin.raceForm()->race()->getRaceName(), QStringLiteral("Кубок осени"));
    QCOMPARE(plugin.raceForm()->findChild<QLineEdit *>("leRaceName")->text(), QStringLiteral("Кубок осени"));
    const QStringList events = log.events();
    // Asked once, and as the last event of all: the answer concerns a run of this race, so the tab
    // has to have its runs loaded by then.
    QCOMPARE(log.named("get_active_run_info"), (QList<QJsonObject>{{{"raceId", 1}}}));
    QCOMPARE(events.last(), QStringLiteral("get_active_run_info"));
    QCOMPARE(log.named("load_run_from_archive").size(), 1);
    QCOMPARE(log.named("race_mode").first(), (QJsonObject{{"isRaceMode", true}, {"raceId", 1}}));
}

// Takes a print request through its three cases: no results to print, a worker still busy, and a
// finished print handed on to the bus.
void TestRacePlugin::printRun_emptyBusyAndPrinted()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    VexoRace *race = form->race();
    race->setRaceName("Кубок", false);
    race->setRaceDate(QDate(2026, 5, 9), false);
    race->addRun(QJsonObject{{"runName", "Финал"}, {"sortType", 1}}, true);
    form->fillFromRace();
    plugin.pluginSlot("x", "active_run_info", {{"raceRunId", 0}});
    auto *resultsView = form->findChild<QTreeView *>("tvRaceRunResults");
    auto *results = qobject_cast<RaceRunResultsModel *>(resultsView->model());
    QVERIFY(results);

    QSignalSpy printed(&plugin, &VexoPluginInterface::pluginSignal);
    const QJsonObject log{{"runId", 5}, {"runName", "Финал А"}};
    // No results: nothing, no message.
    plugin.pluginSlot("x", "run_log_loaded", log);
    // The request is dropped before the worker starts. If it did start, the busy check further
    // down could meet this thread instead of its own.
    QVERIFY(!form->printPreprocessor()->isRunning());
    QCOMPARE(printed.size(), 0);

    plugin.pluginSlot("x", "refresh_run_results",
                      {{"raceRunId", 0}, {"raceId", 1}, {"runId", 5}, {"results", resultRows()}, {"sortMode", 1},
                       {"pilotsMap", QJsonObject{{"0", "Пилот 0"}}}});
    QCOMPARE(results->rowCount(), 2);
    // A count of 0 asks for a preview: the payload below has preview set and still a printCount of
    // 1.
    form->findChild<QSpinBox *>("lePrintCount_2")->setValue(0);

    // The worker hands its result over only when the test lets it, so it is still busy below.
    QObject gate;
    QList<QJsonObject> payloads;
    QString module;
    // With a blocking queued connection the worker waits inside its emit until the test's event
    // loop has run the lambda. gate is the receiver and lives in the test's thread; with the
    // receiver in the worker's own thread such a connection would deadlock.
    connect(form->printPreprocessor(), &MainGui::PrintPreprocessor::printRun, &gate,
            [&](const QString &m, const QString &, const QJsonObject &p) { module = m; payloads << p; },
            Qt::BlockingQueuedConnection);
    plugin.pluginSlot("x", "run_log_loaded",
                      {{"runId", 5}, {"runName", "Финал А"},
                       {"topResults", QJsonObject{{"topToday", QJsonArray{QJsonObject{{"num", "7"}, {"name", "Лучший"}, {"bestLapTime", 59000}}}},
                                                  {"topResult", QJsonObject{{"bestLapTime", 59000}}}}}});
    // Reliable despite the second thread, because the worker cannot end before its signal has been
    // taken.
    QVERIFY(form->printPreprocessor()->isRunning());
    QString warning;
    answerNextMessage(&warning);
    plugin.pluginSlot("x", "run_log_loaded", log);
    QCOMPARE(warning, QStringLiteral("Печать временно недоступна"));

    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, 15000);
    // The thread has to be finished before the form that owns the preprocessor goes out of scope.
    QVERIFY(form->printPreprocessor()->wait(15000));
    QCOMPARE(module, QStringLiteral("print_preprocessor"));
    const QJsonObject p = payloads.first();
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("printCount").toInt(), 1);
    const QJsonObject params = p.value("printParams").toObject();
    QCOMPARE(params.value("_RACENAME").toString(), QStringLiteral("Кубок"));
    QCOMPARE(params.value("_RACEDATE").toString(), QStringLiteral("09.05.2026"));
    // The name comes from the loaded run log, Финал А, and not from the race's own run, which is
    // called Финал.
    QCOMPARE(params.value("_RUNNAME").toString(), QStringLiteral("Финал А"));
    QCOMPARE(results->runInfo.value("raceName").toString(), QStringLiteral("Кубок"));
    // The plug-in relays the worker's event to the bus under the worker's module.
    QTRY_VERIFY_WITH_TIMEOUT(!printed.isEmpty(), 5000);
    bool relayed = false;
    // Other events may have passed over the bus meanwhile, so the print event is looked for by
    // module and name.
    for (const QList<QVariant> &args : printed) {
        if (args.at(0).toString() == "print_preprocessor" && args.at(1).toString() == "print_results") {
            relayed = true;
            QVERIFY(!args.at(2).toJsonObject().contains("printBothSides"));
            QCOMPARE(args.at(2).toJsonObject().value("preview").toBool(), true);
        }
    }
    QVERIFY(relayed);
}

// The racers list takes the tab's whole width with the runs below it; a state kept from the
// side-by-side layout does not turn the splitters back.
void TestRacePlugin::splitterStates_oldSideBySideStateKeepsTheLayout()
{
    // The same store the form uses for its splitters. It is emptied first, so positions left by an
    // earlier run cannot decide the outcome.
    QSettings store("ru.marvot42", "race_form");
    store.clear();
    // A saved splitter state holds the orientation along with the sizes, so restoring one as it is
    // would also turn the splitter. Each key therefore gets a state with the opposite orientation
    // to the one the form is expected to keep.
    QSplitter old(Qt::Horizontal);
    old.addWidget(new QWidget);
    old.addWidget(new QWidget);
    old.setSizes({552, 465});
    store.setValue("racesplitter", old.saveState());
    old.setOrientation(Qt::Vertical);
    store.setValue("splitterRace", old.saveState());
    // Writes the values out, so that the QSettings object the form opens finds them.
    store.sync();
    {
        RaceManagerForm form;
        QCOMPARE(form.findChild<QSplitter *>("racesplitter")->orientation(), Qt::Vertical);
        QCOMPARE(form.findChild<QSplitter *>("splitterRace")->orientation(), Qt::Horizontal);
    }
    store.clear();
}

// Moves a splitter in one form and expects the next form to start with it. The positions are
// written when the first form is destroyed, so it lives in a block of its own that ends before the
// store is read.
void TestRacePlugin::splitterStates_keptInTheStore()
{
    QSettings store("ru.marvot42", "race_form");
    store.clear();
    store.sync();
    QByteArray saved;
    {
        RaceManagerForm form;
        form.resize(1200, 800);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *splitter = form.findChild<QSplitter *>("racesplitter");
        QVERIFY(!splitter->opaqueResize());
        splitter->setSizes({300, 900});
        // Read back after setSizes, because a splitter fits the requested sizes to the room it
        // has. What must be stored is the adjusted state, not the numbers 300 and 900.
        saved = splitter->saveState();
        QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
        form.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/RaceManagerForm.png"));
    }
    QSettings after("ru.marvot42", "race_form");
    QVERIFY(after.contains("racesplitter"));
    QVERIFY(after.contains("splitterRace"));
    QCOMPARE(after.value("racesplitter").toByteArray(), saved);
    RaceManagerForm next;
    // Compared without showing the form, so the state is already restored while the form is being
    // constructed.
    QCOMPARE(next.findChild<QSplitter *>("racesplitter")->saveState(), saved);
}

// A tab closed before it was ever shown (a race opened behind another tab) stores no positions:
// the next tab opens with every pane in sight, not folded away to nothing.
void TestRacePlugin::splitterStates_tabNeverShownStoresNone()
{
    QSettings store("ru.marvot42", "race_form");
    store.clear();
    store.sync();
    {
        // Destroyed at the end of this block without ever having been laid out, so its splitters
        // never had real sizes worth keeping.
        RaceManagerForm neverShown;
    }
    QSettings after("ru.marvot42", "race_form");
    QVERIFY(!after.contains("racesplitter"));
    RaceManagerForm next;
    next.resize(1044, 665);
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    for (const char *name : {"racesplitter", "splitterRace"}) {
        // A size of 0 means a pane folded away completely; the message names the splitter and both
        // its sizes.
        const QList<int> sizes = next.findChild<QSplitter *>(name)->sizes();
        QVERIFY2(!sizes.contains(0), qPrintable(QStringLiteral("%1 %2 %3").arg(name).arg(sizes.value(0)).arg(sizes.value(1))));
    }
    store.clear();
}

// Adds the run record 5 twice. The list gets two entries, but both share one set of models, which
// the second call empties and does not replace, so pointers taken earlier stay valid.
void TestRacePlugin::addRunItem_sameRunTwiceSharesModels()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    const int id = form->addRunItem(QJsonObject{{"raceRunId", 5}, {"runName", "А"}}, false);
    QCOMPARE(id, 5);
    RaceRunModels *models = form->runModels(5);
    models->resultsModel->setResults({{"raceRunId", 5}, {"results", resultRows()}});
    QCOMPARE(models->resultsModel->rowCount(), 2);
    QCOMPARE(form->addRunItem(QJsonObject{{"raceRunId", 5}}, false), 5);
    QCOMPARE(form->runModels(5), models);
    QCOMPARE(models->resultsModel->rowCount(), 0);
    QCOMPARE(form->findChild<QListWidget *>("lwRuns")->count(), 2);
    // A results model event reaches the bus once, under its own module.
    QSignalSpy bus(&plugin, &VexoPluginInterface::pluginSignal);
    // One event on the bus for one emit: adding the run again must not connect its models a second
    // time, or a penalty would be sent twice.
    emit models->resultsModel->pluginSignal("results_model", "set_penalty", {});
    QCOMPARE(bus.size(), 1);
    QCOMPARE(bus.first().at(0).toString(), QStringLiteral("results_model"));
    // A new run gets its id from the race; a record without one stays -1.
    QCOMPARE(form->addRunItem(QJsonObject{{"runName", "Б"}}, true), 0);
    QCOMPARE(form->addRunItem(QJsonObject{{"runName", "В"}}, false), -1);
    QVERIFY(form->runModels(-1));
}

// The pit manager's requests make sense only for a run in progress. Until the tab has heard of one
// they are dropped; afterwards each goes out with the run's id added.
void TestRacePlugin::pitManagerRequests_needAStartedRun()
{
    LapvaneRacePlugin plugin;
    click(plugin, "new_race");
    RaceManagerForm *form = plugin.raceForm();
    QVERIFY(QMetaObject::invokeMethod(form, "on_pbPitManager_clicked"));
    // Searched by type without a name. The form exists as a child of the tab once the button's
    // slot has run.
    auto *pit = form->findChild<PitManagerForm *>();
    QVERIFY(pit);
    BusLog log(&plugin);
    // No run has started yet, so the request has no run id to go with and must not reach the bus.
    emit pit->currentChangeClicked({{"competitorId", 1000000}, {"pilotId", 3}, {"lapId", -1}});
    QVERIFY(log.list.isEmpty());
    plugin.pluginSlot("x", "new_run_started", {{"runId", 77}});
    QCOMPARE(pit->runId, 77);
    emit pit->currentChangeClicked({{"competitorId", 1000000}, {"pilotId", 3}, {"lapId", -1}});
    emit pit->manualPitClicked({{"competitorId", 1000000}, {"pit_command", "pit_in"}, {"transponderId", 9}});
    emit pit->pendingChangeClicked({{"competitorId", 1000000}, {"pilotId", 4}});
    QCOMPARE(log.events(), (QStringList{"change_pilot", "manual_pit", "pending_change_pilot"}));
    // The whole payload is compared: the fields from the pit manager pass through unchanged and
    // runId 77 is the only addition.
    QCOMPARE(log.list.at(0).payload,
             (QJsonObject{{"competitorId", 1000000}, {"pilotId", 3}, {"lapId", -1}, {"runId", 77}}));
    QCOMPARE(log.list.at(1).payload.value("runId").toInt(), 77);
    QCOMPARE(log.list.at(2).payload.value("runId").toInt(), 77);
}

QTEST_MAIN(TestRacePlugin)
#include "tst_raceplugin.moc"
