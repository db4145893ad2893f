// The race tab's menu actions, buttons and race fields, in-process on a real main database:
// pasted racer and team lists, runs added and removed, points, groups and the race's settings.
#include "lapvaneraceplugin.h"
#include "racemanagerform.h"
#include "racerunitemwidget.h"
#include "runsettingsdialog.h"
#include "racetabtest.h"
#include "../race-model/racetestutil.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QComboBox>
#include <QTreeView>
#include <QtTest>

using namespace RaceTabTest;

namespace {

// Each test builds its own plug-in on the stack and opens a new race through the same bus slot
// that the main module uses, so the form is reached as in real use. The form pointer comes from
// the plug-in and is not deleted here.
struct Tab
{
    Tab() : log(&plugin)
    {
        plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
        form = plugin.raceForm();
        // Opening the race may put messages on the bus too. They are dropped here, so the counts
        // in a test cover only what the test itself triggers.
        log.list.clear();
    }
    // The lookup goes by object name and type together and gives null if either differs, so the
    // names passed in have to match the form's widgets and actions exactly.
    template <typename T>
    T *child(const char *name) const { return form->findChild<T *>(name); }
    VexoRace *race() const { return form->race(); }
    QListWidget *runs() const { return child<QListWidget>("lwRuns"); }
    // Runs go straight into the race, past the dialog, then are saved and shown. Names count from
    // 1 while rows count from 0: addRuns(3) puts "Заезд 2" in row 1. They carry no points scheme
    // and no preset. The log is cleared last so that this setup does not show up in the counts.
    void addRuns(int count)
    {
        for (int i = 0; i < count; ++i)
            race()->addRun({{"runName", QString("Заезд %1").arg(i + 1)}}, false);
        race()->saveRace(false, false);
        form->fillFromRace();
        log.list.clear();
    }
    // Reads the database record rather than the race in memory, so a change that was never saved
    // fails the comparison. The record is always number 1, the race the constructor opened. An
    // entry without the key gives an empty string, which keeps the list as long as the stored
    // array.
    QStringList storedNames(const QString &list, const QString &key = "name") const
    {
        QStringList out;
        for (const QJsonValue &v : RaceTest::storedRecord(1).value(list).toArray())
            out << v.toObject().value(key).toString();
        return out;
    }

    // The order of these members matters: the log connects to the plug-in in its constructor and
    // disconnects in its destructor. Declared after the plug-in, it is built later and destroyed
    // earlier, so both happen while the plug-in is alive.
    LapvaneRacePlugin plugin;
    BusLog log;
    RaceManagerForm *form = nullptr;
};

// The context menu slots return with their menu still open, so a test has to hide it before going
// on. Menus are top-level widgets, which is why they are found here and not among the form's
// children.
void closeMenus()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(w))
            w->hide();
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, except init() and the _data slot,
// which feeds its rows to the slot of the same name without the suffix.
class TestRaceActions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void pasteRacers_firstColumnOfEachLineSavedOnce();
    void pasteTeams_eachAnnouncedOnceWithItsName();
    void addRacer_withoutPressedRowAppendsAndEdits();
    void runsMenu_carriesTheRunUnderTheCursor();
    void removeRun_onEmptySpaceNothingOnARunEverySelected();
    void addRun_fromTheDialogWithoutScheme();
    void assignAllPoints_skipsRunsWithoutScheme();
    void groupsMenu_sortedListAndNone();
    void raceFields_storedAndAnnounced();
    void removeRacers_onlineOnesConfirmedThenIntervals();
    void teamRename_announcedWithNextPilot();
    void racerEdit_clientNumberAndAnnouncement();
    void distribute_data();
    void distribute();
    void distribute_nothingSelectedNoDialog();
    void replaceSeating_removedIncludesKartDrivenAlone();
};

// Qt Test calls this before each test function and again before each data row. The tests count on
// it: they read their race as record 1 and expect raceId 1 in the messages.
void TestRaceActions::init()
{
    RaceTest::createMainDb();
}

void TestRaceActions::pasteRacers_firstColumnOfEachLineSavedOnce()
{
    Tab tab;
    // Covers three things at once: a second column after a tab, Windows line ends and a blank
    // line. From "Антонов\t12" only the name is kept, and the blank line must not become a racer
    // with an empty name.
    QApplication::clipboard()->setText(QStringLiteral("Антонов\t12\r\n\r\nБорисов"));
    tab.child<QAction>("actionInsertRacersList")->trigger();
    QCOMPARE(tab.storedNames("racers"), (QStringList{"Антонов", "Борисов"}));
    // One message for the whole paste, not one for each racer.
    QCOMPARE(tab.log.count("update_race"), 1);
    QCOMPARE(tab.child<QTreeView>("tvRacersList")->model()->rowCount(), 2);
}

void TestRaceActions::pasteTeams_eachAnnouncedOnceWithItsName()
{
    Tab tab;
    QApplication::clipboard()->setText(QStringLiteral("Комета\nВихрь"));
    tab.child<QAction>("actionInsertTeamsList")->trigger();
    QCOMPARE(tab.storedNames("teams"), (QStringList{"Комета", "Вихрь"}));
    // Unlike racers, teams are announced one by one, in the order pasted, and each message has to
    // carry the finished name rather than that of a still unnamed team.
    const QList<QJsonObject> announced = tab.log.named("rename_race_competitor");
    QCOMPARE(announced.size(), 2);
    QCOMPARE(announced.at(0).value("command").toString(), QStringLiteral("updateRaceTeam"));
    QCOMPARE(announced.at(0).value("name").toString(), QStringLiteral("Комета"));
    QCOMPARE(announced.at(1).value("name").toString(), QStringLiteral("Вихрь"));
    QCOMPARE(announced.at(1).value("raceGuid").toString(), tab.race()->getRaceGuid());
    QCOMPARE(tab.child<QTreeView>("tvTeamsList")->model()->rowCount(), 2);
}

// With no row pressed beforehand, the new racer goes to the end and its cell opens for typing. The
// action is triggered twice so that the end differs from the first row: the current cell must be
// row 1, column 1.
void TestRaceActions::addRacer_withoutPressedRowAppendsAndEdits()
{
    Tab tab;
    tab.form->show();
    tab.child<QAction>("actionAddRacer")->trigger();
    tab.child<QAction>("actionAddRacer")->trigger();
    auto *view = tab.child<QTreeView>("tvRacersList");
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->currentIndex(), view->model()->index(1, 1));
    // An item view makes its cell editor a child of the viewport, so a line edit found there means
    // that editing has really begun.
    QVERIFY(view->viewport()->findChild<QLineEdit *>());
    QCOMPARE(tab.race()->getRacersCount(), 2);
    tab.form->hide();
}

// The menu slot writes the row under the cursor into the data of the actions, and the actions read
// it from there when triggered. Row 1 is used because 0 is also what toInt() gives for data that
// was never set.
void TestRaceActions::runsMenu_carriesTheRunUnderTheCursor()
{
    Tab tab;
    tab.addRuns(2);
    // The window has to be tall enough to leave bare space under the second run, and item
    // rectangles are only dependable once the window is laid out and shown.
    tab.form->resize(1280, 1000);
    tab.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab.form));
    QListWidget *list = tab.runs();
    // Makes sure that the empty point used below really is empty. With a viewport 300 high, the
    // second run must end above 296, and the point lies at 298.
    QVERIFY(list->visualItemRect(list->item(1)).bottom() < list->viewport()->height() - 4);
    const QPoint onSecond = list->visualItemRect(list->item(1)).center();
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_lwRuns_customContextMenuRequested", Q_ARG(QPoint, onSecond)));
    closeMenus();
    QCOMPARE(tab.child<QAction>("actionRemoveRun")->data().toInt(), 1);
    QCOMPARE(tab.child<QAction>("actionAssignPoints")->data().toInt(), 1);
    const QPoint empty(5, list->viewport()->height() - 2);
    QVERIFY(!list->itemAt(empty));
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_lwRuns_customContextMenuRequested", Q_ARG(QPoint, empty)));
    closeMenus();
    // Over empty space the old row must be overwritten with -1; a leftover 1 would let the menu
    // act on a run that was not clicked.
    QCOMPARE(tab.child<QAction>("actionRemoveRun")->data().toInt(), -1);
    tab.form->hide();
}

// The action's data only tells whether the click hit a run. What gets removed is the selection:
// here rows 0 and 2, although the data says 1.
void TestRaceActions::removeRun_onEmptySpaceNothingOnARunEverySelected()
{
    Tab tab;
    tab.addRuns(3);
    QListWidget *list = tab.runs();
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    auto *remove = tab.child<QAction>("actionRemoveRun");
    // With -1 nothing may happen even though two runs are selected. No answer is prepared for a
    // question either, since none should be asked.
    remove->setData(-1);
    remove->trigger();
    QCOMPARE(list->count(), 3);

    QString text;
    // The answer has to be prepared before the trigger, because a modal box holds up trigger()
    // until it is closed.
    answerNextMessage(&text, QMessageBox::No);
    remove->setData(1);
    remove->trigger();
    QCOMPARE(text, QStringLiteral("Точно удалить?"));
    QCOMPARE(list->count(), 3);

    answerNextMessage(&text, QMessageBox::Yes);
    remove->trigger();
    QCOMPARE(list->count(), 1);
    // Rows 0 and 2 are gone, so the run left is the one in the middle, which was named in the data
    // but not selected. The list widget and the stored record must agree on it.
    QCOMPARE(qobject_cast<RaceRunItemWidget *>(list->itemWidget(list->item(0)))->runName(), QStringLiteral("Заезд 2"));
    QCOMPARE(tab.storedNames("runs", "runName"), QStringList{"Заезд 2"});
}

void TestRaceActions::addRun_fromTheDialogWithoutScheme()
{
    Tab tab;
    // Runs while the dialog is open inside trigger(), so it is set up first. Accepting with only
    // the name filled in leaves the scheme at the dialog's default.
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<RunSettingsDialog *>(w);
        if (!dialog)
            return;
        dialog->findChild<QLineEdit *>("leRunName")->setText("Финал А");
        dialog->accept();
    });
    tab.child<QAction>("actionAddRun")->trigger();
    QCOMPARE(tab.runs()->count(), 1);
    QCOMPARE(tab.storedNames("runs", "runName"), QStringList{"Финал А"});
    // A run without a points scheme is stored with -1, not with the key left out: toInt() would
    // give 0 for a missing key and the comparison would fail.
    QCOMPARE(RaceTest::storedRecord(1).value("runs").toArray().at(0).toObject().value("pointsScheme").toInt(), -1);
    QCOMPARE(tab.log.count("remote_control_answer"), 1);

    // Cancel adds nothing.
    onNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    tab.child<QAction>("actionAddRun")->trigger();
    QCOMPARE(tab.runs()->count(), 1);
}

// The two actions share one event but treat runs without a scheme differently: assigning skips
// them in silence, with no message and no window, while resetting sends one message for each of
// the two runs.
void TestRaceActions::assignAllPoints_skipsRunsWithoutScheme()
{
    Tab tab;
    tab.addRuns(2);
    tab.child<QAction>("actionAssignAllPoints")->trigger();
    QCOMPARE(tab.log.count("assign_points"), 0);
    QVERIFY(!QApplication::activeModalWidget());
    tab.child<QAction>("actionResetAllPoints")->trigger();
    QCOMPARE(tab.log.count("assign_points"), 2);
}

void TestRaceActions::groupsMenu_sortedListAndNone()
{
    Tab tab;
    for (const QString &num : {"1", "2", "3"}) {
        const int id = tab.race()->addRacer(-1, -1, false);
        tab.race()->setRacerNum(id, num);
    }
    // The group's id is 2 although it is the only group, so code that stored its position in the
    // menu, 0, would be caught.
    tab.race()->updateGroups(QJsonArray{QJsonObject{{"id", 2}, {"name", "Юниоры"}, {"groupType", "base"}}});
    tab.race()->saveRace(false, false);
    tab.form->fillFromRace();
    auto *view = tab.child<QTreeView>("tvRacersList");
    auto *model = qobject_cast<RacersListModel *>(view->model());
    // Sorting lets the order in the view differ from the order in the race. The racer shown on top
    // is then remembered by id, since a row number would not identify them in the race.
    view->model()->sort(model->columnCount() > 2 ? 2 : 0, Qt::DescendingOrder);
    const int shown = model->itemAt(0)->competitorId;
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1))));
    closeMenus();
    auto *groups = tab.form->findChild<QMenu *>("groupsSelectMenu");
    // One entry for the single group, then one for no group.
    QCOMPARE(groups->actions().size(), 2);
    view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
    groups->actions().at(0)->trigger();
    QCOMPARE(tab.race()->getRacer(shown).value("group").toInt(-1), 2);
    // The other two racers must stay without a group. A missing key also reads as -1, so both ways
    // of having no group pass.
    for (int i = 0; i < 3; ++i)
        if (tab.race()->getRacerIdAt(i) != shown)
            QCOMPARE(tab.race()->getRacer(tab.race()->getRacerIdAt(i)).value("group").toInt(-1), -1);
    groups->actions().at(1)->trigger();
    QCOMPARE(tab.race()->getRacer(shown).value("group").toInt(-1), -1);
}

// Each field must reach the race as soon as it is edited, with no separate save step in the test.
void TestRaceActions::raceFields_storedAndAnnounced()
{
    Tab tab;
    auto *name = tab.child<QLineEdit>("leRaceName");
    name->setText("Кубок зимы");
    // setText() does not emit editingFinished, so the end of typing is signalled by hand.
    emit name->editingFinished();
    // The whole object is compared, so an extra field in the message fails the test as well as a
    // missing one.
    QCOMPARE(tab.log.last("update_race_params"), (QJsonObject{{"raceId", 1}, {"raceName", "Кубок зимы"}}));
    QCOMPARE(RaceTest::sqlite("SELECT race_name FROM races WHERE id=1;"), QStringLiteral("Кубок зимы"));

    auto *online = tab.child<QCheckBox>("cbOnlineRegistration");
    QVERIFY(!tab.child<QDateTimeEdit>("dtRegLimitDate")->isEnabled());
    // click() emits clicked as a user's press does, while setChecked() would emit only toggled and
    // could pass by a slot connected to clicked.
    online->click();
    QVERIFY(tab.child<QDateTimeEdit>("dtRegLimitDate")->isEnabled());
    QVERIFY(tab.child<QCheckBox>("cbTeamRegister")->isEnabled());
    QCOMPARE(tab.race()->getOnlineRegEnabled(), true);
    tab.child<QCheckBox>("cbHiddenRace")->click();
    QCOMPARE(tab.race()->getHiddenRace(), true);
    QCOMPARE(RaceTest::storedRecord(1).value("hiddenRace").toBool(), true);
}

// Of seven racers, ids 4 and 6 are removed, and only 4 has a registration with a value. The local
// removal covers both, but the message that confirms removed registrations may name only the
// first.
void TestRaceActions::removeRacers_onlineOnesConfirmedThenIntervals()
{
    Tab tab;
    for (int i = 0; i < 7; ++i)
        tab.race()->addRacer(-1, -1, false);
    tab.race()->saveRace(false, false);
    // The registrations are written straight into the stored JSON. The cast hands json_set text
    // whatever storage type the column holds. Racer 6 gets an empty string on purpose: the key is
    // there, yet it must count as not registered online.
    QCOMPARE(RaceTest::sqlite("UPDATE races SET race_data=json_set(CAST(race_data AS TEXT),"
                              "'$.racers[4].regUuid','{aa11}','$.racers[6].regUuid','') WHERE id=1;"),
             QString());
    // The race in memory is older than the patched record and has to be loaded again, followed by
    // the form that shows it.
    QVERIFY(tab.race()->loadRace(1));
    tab.form->fillFromRace();
    tab.log.list.clear();
    auto *view = tab.child<QTreeView>("tvRacersList");
    auto *model = qobject_cast<RacersListModel *>(view->model());
    // Rows are picked by competitor id, so the test does not depend on how the view is sorted.
    for (int row = 0; row < model->rowCount(); ++row) {
        const int id = model->itemAt(row)->competitorId;
        if (id == 4 || id == 6)
            view->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select);
    }
    QString text;
    answerNextMessage(&text, QMessageBox::Yes);
    tab.child<QAction>("actionRemoveRacers")->trigger();
    QCOMPARE(tab.race()->getRacersCount(), 5);
    QCOMPARE(model->rowCount(), 5);
    const QStringList events = tab.log.events();
    // The race is published once for the batch, and the removed registrations confirmed.
    QList<QJsonObject> removals;
    for (const QJsonObject &p : tab.log.named("update_race"))
        if (p.value("command").toString() == "removeRacers")
            removals << p;
    // Two messages under this event: the race itself, once for both racers, and the removeRacers
    // command. A publication for each racer would make it three.
    QCOMPARE(tab.log.count("update_race"), 2);
    QCOMPARE(removals.size(), 1);
    QCOMPARE(removals.first(), (QJsonObject{{"command", "removeRacers"}, {"raceGuid", tab.race()->getRaceGuid()},
                                            {"removePilotsList", QJsonArray{"{aa11}"}}}));
    // The intervals must come after both updates, so that receivers already know the shorter racer
    // list. runId is -1 here, as the report belongs to no single run.
    QVERIFY(events.indexOf("send_intervals_report") > events.lastIndexOf("update_race"));
    QCOMPARE(tab.log.last("send_intervals_report").value("runId").toInt(), -1);
    QCOMPARE(tab.log.last("send_intervals_report").value("raceId").toInt(), 1);
    QCOMPARE(RaceTest::storedRecord(1).value("racers").toArray().size(), 5);
}

void TestRaceActions::teamRename_announcedWithNextPilot()
{
    Tab tab;
    const int teamId = tab.race()->addTeam(-1);
    // Ids of teams start at 1000000, while those of racers start at 0.
    QCOMPARE(teamId, 1000000);
    tab.race()->setTeamNextPilot(teamId, {{"pilotId", 3}, {"pilotName", "Сидоров"}});
    tab.log.list.clear();
    auto *teams = tab.form->findChild<TeamsListModel *>("mTeamsListModel");
    QVERIFY(teams);
    // Emitting the model's signal stands in for an edit in the cell and goes through the form's
    // own handler. The rename is given only here, so the handler also has to store it in the race.
    emit teams->teamDataChanged(teamId, {{"teamName", "Вихрь"}});
    const QJsonObject data = tab.log.last("update_team_data");
    // The next pilot comes first, then the team, and the name is already the new one: "Сидоров"
    // and "Вихрь" give "Сидоров - Вихрь".
    QCOMPARE(data.value("fullName").toString(), QStringLiteral("Сидоров - Вихрь"));
    QCOMPARE(data.value("pilotId").toInt(), 3);
    QCOMPARE(data.value("teamId").toInt(), teamId);
    QCOMPARE(data.value("teamData").toObject(), (QJsonObject{{"teamName", "Вихрь"}}));
    // indexOf() gives -1 for an event that is absent, so a missing rename message fails here too
    // and not only one sent too early.
    QCOMPARE(tab.log.events().indexOf("rename_race_competitor") > tab.log.events().indexOf("update_team_data"), true);
    QCOMPARE(tab.log.last("rename_race_competitor").value("command").toString(), QStringLiteral("updateRaceTeam"));
    QCOMPARE(tab.race()->getTeamName(teamId), QStringLiteral("Вихрь"));
}

// Only the first racer is linked to a client. Editing that racer has to update the client's data
// as well as announce the change; editing the second must only announce it.
void TestRaceActions::racerEdit_clientNumberAndAnnouncement()
{
    Tab tab;
    tab.race()->addRacer(-1, -1, false);
    tab.race()->addRacer(-1, -1, false);
    tab.race()->saveRace(false, false);
    QCOMPARE(RaceTest::sqlite("UPDATE races SET race_data=json_set(CAST(race_data AS TEXT),"
                              "'$.racers[0].clientId',4711) WHERE id=1;"),
             QString());
    QVERIFY(tab.race()->loadRace(1));
    tab.form->fillFromRace();
    tab.log.list.clear();
    auto *racers = tab.form->findChild<RacersListModel *>("mRacersListModel");
    emit racers->racerDataChanged({{"competitorId", 0}, {"regNum", "R-77"}});
    // The key is spelled regnum towards the client but regNum in the race's own messages. The two
    // spellings are part of the message format and must not be unified on one side alone.
    QCOMPARE(tab.log.last("update_client_data"), (QJsonObject{{"clientId", 4711}, {"regnum", "R-77"}}));
    QCOMPARE(tab.log.last("rename_race_competitor").value("regNum").toString(), QStringLiteral("R-77"));
    tab.log.list.clear();
    emit racers->racerDataChanged({{"competitorId", 1}, {"regNum", "R-78"}, {"name", "Петров"}});
    QCOMPARE(tab.log.count("update_client_data"), 0);
    // Number and name change in one edit and are announced together, in one message.
    QCOMPARE(tab.log.count("rename_race_competitor"), 1);
    QCOMPARE(tab.race()->getRacerName(1), QStringLiteral("Петров"));
}

namespace {

// A competitorId of -1 marks a free seat. The kart's number repeats its carId as text, so
// kartSeat(7, 1) is kart "7" with racer 1 in it.
QJsonObject kartSeat(int carId, int competitorId = -1)
{
    return {{"carId", carId}, {"num", QString::number(carId)}, {"model", "M"}, {"competitorId", competitorId},
            {"pilotId", -1}, {"clientId", -1}};
}

// Keeps the order of the seats, so a comparison checks who sits where and not merely who is in the
// run. A seat without the key reads as free.
QList<int> seatedIds(const QJsonObject &run)
{
    QList<int> out;
    for (const QJsonValue &v : run.value("preset").toArray())
        out << v.toObject().value("competitorId").toInt(-1);
    return out;
}

} // namespace

void TestRaceActions::distribute_data()
{
    QTest::addColumn<int>("racers");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("seatsPerRun");
    QTest::addColumn<QList<int>>("firstRun");
    QTest::addColumn<QList<int>>("secondRun");
    QTest::addColumn<int>("announcements");
    QTest::addColumn<QString>("warning");
    // Five racers in two groups split into 3 and 2, the larger group first: 0, 1, 2 and then 3, 4,
    // each filling its run from the first seat.
    QTest::newRow("5 racers in 2 groups") << 5 << 2 << 4 << QList<int>{0, 1, 2, -1} << QList<int>{3, 4, -1, -1} << 2 << QString();
    // Two runs of two seats hold 4, one short of 5. The refusal must come before anyone is seated,
    // so both runs stay empty and nothing is announced.
    QTest::newRow("too few seats") << 5 << 2 << 2 << QList<int>{-1, -1} << QList<int>{-1, -1} << 0
                                   << QString("Недостаточно свободных мест в заездах!");
    // Eight seats would do for five racers, but three groups need three runs and only two are of
    // the chosen kind.
    QTest::newRow("too few runs") << 5 << 3 << 4 << QList<int>{-1, -1, -1, -1} << QList<int>{-1, -1, -1, -1} << 0
                                  << QString("Недостаточно заездов для этого количества групп!");
    // One racer per group: the first free kart seat, not a taken one.
    QTest::newRow("single racers") << 2 << 2 << 2 << QList<int>{8, 0} << QList<int>{1, -1} << 2 << QString();
}

void TestRaceActions::distribute()
{
    QFETCH(int, racers);
    QFETCH(int, groups);
    QFETCH(int, seatsPerRun);
    QFETCH(QList<int>, firstRun);
    QFETCH(QList<int>, secondRun);
    QFETCH(int, announcements);
    QFETCH(QString, warning);
    Tab tab;
    // Nine racers whatever the row asks for, so that id 8 exists for the seat taken beforehand and
    // unselected racers are there to be left alone.
    for (int i = 0; i < 9; ++i)
        tab.race()->addRacer(-1, -1, false);
    // In this row racer 8 already has the first seat of the first run. Racer 0 must take the
    // second, giving 8, 0, and racer 1 the first seat of the other run, giving 1, -1.
    const bool taken = QString(QTest::currentDataTag()) == QLatin1String("single racers");
    for (int r = 0; r < 2; ++r) {
        QJsonArray seats;
        // Kart ids stay distinct across the runs: 1, 2 and so on in the first, 11, 12 and so on in
        // the second.
        for (int k = 0; k < seatsPerRun; ++k)
            seats.append(kartSeat(10 * r + k + 1, taken && r == 0 && k == 0 ? 8 : -1));
        tab.race()->addRun({{"runName", QString("Квал %1").arg(r + 1)}, {"runType", "qualify"}, {"preset", seats}}, false);
    }
    // A run of another kind with one free seat, as a decoy. Counted by mistake, it would bring the
    // seats to 5 or the runs to 3, and the two warning rows would no longer warn.
    tab.race()->addRun({{"runName", "Тренировка"}, {"runType", "practice"}, {"preset", QJsonArray{kartSeat(50)}}}, false);
    tab.race()->saveRace(false, false);
    tab.form->fillFromRace();
    auto *view = tab.child<QTreeView>("tvRacersList");
    auto *model = qobject_cast<RacersListModel *>(view->model());
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->itemAt(row)->competitorId < racers)
            view->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tab.log.list.clear();

    QString text;
    onNextModal([groups, &text](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        dialog->findChild<QSpinBox *>("sbGroupsCount")->setValue(groups);
        dialog->findChild<QComboBox *>("cbRunKind")->setCurrentIndex(1);
        // Clearing would throw out racer 8, and shuffling would make the expected seats random, so
        // both are switched off whatever the dialog starts with.
        dialog->findChild<QCheckBox *>("cbClearSeats")->setChecked(false);
        dialog->findChild<QCheckBox *>("cbRandomShuffleSeats")->setChecked(false);
        // The warning can only appear once the dialog is accepted, so its answer is prepared from
        // inside the dialog's handler. With no warning the text stays empty, which is what the
        // successful rows expect.
        answerNextMessage(&text);
        dialog->accept();
    });
    tab.child<QAction>("actionDistributeToRuns")->trigger();
    QCOMPARE(text, warning);
    const QJsonArray runs = RaceTest::storedRecord(1).value("runs").toArray();
    QCOMPARE(seatedIds(runs.at(0).toObject()), firstRun);
    QCOMPARE(seatedIds(runs.at(1).toObject()), secondRun);
    QCOMPARE(tab.log.count("replace_run_preset"), announcements);
}

void TestRaceActions::distribute_nothingSelectedNoDialog()
{
    Tab tab;
    tab.race()->addRacer(-1, -1, false);
    tab.form->fillFromRace();
    // Cleared explicitly, so the test does not depend on what filling the form leaves selected.
    tab.child<QTreeView>("tvRacersList")->clearSelection();
    tab.log.list.clear();
    tab.child<QAction>("actionDistributeToRuns")->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(tab.log.list.isEmpty());
}

// Dropping another run's seating onto a run must report everyone it displaces: racers 5 and 8 from
// the seats, and competitor 12, who appears only in the results, for kart 3 whose seat has no
// racer.
void TestRaceActions::replaceSeating_removedIncludesKartDrivenAlone()
{
    Tab tab;
    // Thirteen racers make 12 the highest id, so the competitor named in the results exists in the
    // race.
    for (int i = 0; i < 13; ++i)
        tab.race()->addRacer(-1, -1, false);
    tab.race()->addRun({{"runName", "Заезд 1"}, {"preset", QJsonArray{kartSeat(1, 5), kartSeat(2, 8), kartSeat(3)}}}, false);
    tab.race()->addRun({{"runName", "Заезд 2"}, {"preset", QJsonArray{kartSeat(7, 1)}}}, false);
    tab.race()->saveRace(false, false);
    tab.form->fillFromRace();
    // The timing service made competitor 12 of kart 3, driven without a racer.
    tab.plugin.pluginSlot("timing_plugin", "refresh_run_results",
                          {{"raceId", 1}, {"raceRunId", 0}, {"fromArchive", true},
                           {"results", QJsonArray{QJsonObject{{"competitorId", 12}, {"carId", 3}, {"name", "Kart 3"}}}}});
    tab.log.list.clear();
    auto *replace = tab.child<QAction>("actionReplacePreset");
    const QJsonObject dropped{{"content", "preset"}, {"raceRunId", 1},
                              {"preset", QJsonArray{QJsonObject{{"carId", 7}, {"num", "7"}, {"competitorId", 1}, {"srcIndex", 0}}}}};
    // The drop is passed in the action's data, as the menu does with a row. Run numbers count from
    // 0: the target is the first run, and the dropped seat comes from the second.
    replace->setData(QJsonObject{{"raceRunId", 0}, {"droppedPreset", dropped}}.toVariantMap());
    replace->trigger();
    QCOMPARE(tab.log.count("replace_run_preset"), 1);
    // Arrays compare in order, so the seated racers come first, by seat, followed by the one known
    // from the results.
    QCOMPARE(tab.log.last("replace_run_preset").value("removedList").toArray(), (QJsonArray{5, 8, 12}));
    QCOMPARE(tab.log.last("replace_run_preset").value("raceRunId").toInt(), 0);
}

// The test class is declared in this source file, so the moc output has to be included after it
// for its slots to be found.
QTEST_MAIN(TestRaceActions)
#include "tst_raceactions.moc"
