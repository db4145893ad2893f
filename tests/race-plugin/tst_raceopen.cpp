// Opening races in the race tab and its web link, the merge of online registrations with the
// competitor announcements, and the keys, menus and buttons of its lists; in-process on a real
// main database.
#include "lapvaneraceplugin.h"
#include "racemanagerform.h"
#include "racerunitemwidget.h"
#include "runcommentsmodel.h"
#include "racetabtest.h"
#include "../race-model/racetestutil.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

using namespace RaceTabTest;

namespace {

// A race plug-in with its tab opened the way the main window opens it, by a click on new_race.
// Building a Tab has therefore already stored one race, and a test that sends new_race again is
// opening its second.
struct Tab
{
    // The log is attached in the initialiser, before the click, so it also holds the messages of
    // the first opening; tests that don't want them clear log.list. The form is read after the
    // click because the click is what opens the tab.
    Tab() : log(&plugin)
    {
        plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
        form = plugin.raceForm();
    }
    // Finds a widget or action by object name and type. A wrong name or type gives null, and the
    // tests use the result without checking, so it shows up as a crash rather than a failed
    // comparison.
    template <typename T>
    T *child(const char *name) const { return form->findChild<T *>(name); }
    // Asked of the form on each call and not kept, so after a second new_race the tests compare
    // with the race the form holds then.
    VexoRace *race() const { return form->race(); }
    // Racers named R0.. with numbers; the list refilled from the race.
    void addRacers(const QList<QString> &nums)
    {
        for (int i = 0; i < nums.size(); ++i) {
            const int id = race()->addRacer(-1, -1, false);
            // The name is built from the id that addRacer returned, not from the loop counter, so
            // a racer can be told by its name even if the two differ.
            race()->setRacerName(id, QString("R%1").arg(id), false);
            race()->setRacerNum(id, nums.at(i));
        }
        // Saving comes before the refill so that the stored record, which several tests read, and
        // the list start out equal. The log is emptied last, so the messages of this setup aren't
        // counted by the test.
        race()->saveRace(false, false);
        form->fillFromRace();
        log.list.clear();
    }
    // Selects single cells, given as row and column. The flag is Select without Rows, so {{0, 0},
    // {0, 1}} gives two selected indexes in row 0; tests use this to show that a handler acts once
    // for a row and not once for a cell.
    void selectRows(QTreeView *view, const QList<QPair<int, int>> &cells)
    {
        view->clearSelection();
        for (const auto &cell : cells)
            view->selectionModel()->select(view->model()->index(cell.first, cell.second), QItemSelectionModel::Select);
    }
    // Compares the whole text and returns the first match, or null when the menu has no such
    // entry, so the caller has to check before triggering it.
    QAction *menuEntry(QMenu *menu, const QString &text) const
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Must stay above log: members are initialised in the order of declaration and log takes the
    // plug-in's address. They are destroyed in reverse, so the log goes while the plug-in still
    // exists.
    LapvaneRacePlugin plugin;
    BusLog log;
    // Borrowed from the plug-in; Tab never deletes it.
    RaceManagerForm *form = nullptr;
};

// Turns the change_pilot_team messages into short text in the order sent, as racer:old team>new
// team. Racer 2 moved from no team to team 5 reads "2:-1>5". A missing key would read as 0, not as
// -1.
QStringList changePilotTargets(const BusLog &log)
{
    QStringList out;
    for (const QJsonObject &p : log.named("change_pilot_team"))
        out << QString("%1:%2>%3").arg(p.value("pilotId").toInt()).arg(p.value("srcTeamId").toInt())
                   .arg(p.value("targetTeamId").toInt());
    return out;
}

} // namespace

// Qt Test calls init() before each test function and before each row of raceLink, so no test sees
// the races of another and they can run in any order or alone.
class TestRaceOpen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void newRace_cleansTwiceThenRaceModeThenQueue();
    void newRace_rowHoldsTheRaceTheTabShows();
    void newOrStoredRace_onlyWarnWhileARunIsActive();
    void storedRace_modeBeforeLoadRecordAfterFillStoredSort();
    void raceLink_data();
    void raceLink();
    void onlineServiceOff_keepsAddFromDatabase();
    void merge_removalConfirmedAndTeamsReapplied();
    void merge_otherRaceChangesNoRacer();
    void racerAnnouncement_withoutRegUuidIsNone();
    void disqualify_oneCompetitorOncePerRow();
    void racersKeys_addOnEmptyAndDeleteAsks();
    void groupsDelete_asksEvenWithoutSelection();
    void teamsMenu_noneForSelectedRowsOnce();
    void teamsMenu_sortedListTakesTheRacerShown();
    void commentsMenu_deleteEntryAndPayload();
    void buttonsAndTimer();
};

void TestRaceOpen::init()
{
    // With a fresh database the race opened by Tab gets id 1 and the next one id 2, numbers that
    // the tests below write out directly.
    RaceTest::createMainDb();
}

void TestRaceOpen::newRace_cleansTwiceThenRaceModeThenQueue()
{
    Tab tab;
    tab.log.list.clear();
    // The constructor has already opened race 1, so this click replaces an open race; that is why
    // the first cleanup below names race 1 and the second names -1.
    tab.plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
    QStringList order;
    // Keeps three kinds of message in bus order and drops the rest, so other traffic between them
    // doesn't matter. The race id is added to the cleanups to tell the two apart.
    for (const Sent &s : tab.log.list) {
        if (s.event == "cleanup_race")
            order << QString("cleanup_race %1").arg(s.payload.value("raceId").toInt());
        else if (s.event == "race_mode" || s.event == "remote_control_answer")
            order << s.event;
    }
    // Four is two cleanups, one race_mode and one remote_control_answer. The joined list is
    // printed on failure to show what came and in which order.
    QVERIFY2(order.size() >= 4, qPrintable(order.join(", ")));
    QCOMPARE(order.mid(0, 2), (QStringList{"cleanup_race 1", "cleanup_race -1"}));
    const int mode = order.indexOf("race_mode");
    // Positions 0 and 1 are the cleanups, so anything above 1 is after both; the same test fails
    // if race_mode is absent, as indexOf then gives -1.
    QVERIFY(mode > 1);
    QCOMPARE(tab.log.last("race_mode").value("raceId").toInt(), 2);
    // The last answer is the one compared, so an answer sent before the mode is allowed as long as
    // another follows it.
    QVERIFY(order.lastIndexOf("remote_control_answer") > mode);
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("2"));
    QCOMPARE(tab.child<QLineEdit>("leRaceName")->text(), tab.race()->getRaceName());
}

// Before any change, a new race's row is the race the tab shows; closed unchanged and opened
// again, it keeps its name, date and the GUID its link gave out.
void TestRaceOpen::newRace_rowHoldsTheRaceTheTabShows()
{
    Tab tab;
    tab.log.list.clear();
    tab.plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
    const qint64 id = tab.race()->mRaceId;
    QCOMPARE(id, qint64(2));
    const QString guid = tab.race()->getRaceGuid();
    // The GUID has braces, which are percent-encoded in a link ("{" becomes "%7B"), so the label
    // has to be searched for the encoded form.
    QVERIFY(tab.child<QLabel>("lRaceLink")->text().contains(QString::fromUtf8(QUrl::toPercentEncoding(guid))));
    const QList<QJsonObject> records = tab.log.named("update_race_internal");
    // Without this check the loop below would pass on an empty list and prove nothing.
    QVERIFY(!records.isEmpty());
    for (const QJsonObject &record : records)
        QCOMPARE(record.value("raceGuid").toString(), guid);
    // The sqlite output joins the columns with "|". The GUID is expected twice, once from its own
    // column and once from inside the JSON, so the two copies must agree; substr cuts the stored
    // date to its first ten characters, the length of an ISO date.
    QCOMPARE(RaceTest::sqlite(QString("SELECT race_name, substr(race_date, 1, 10), race_guid, "
                                      "json_extract(race_data,'$.raceGuid'), json_extract(race_data,'$.raceId') "
                                      "FROM races WHERE id=%1;").arg(id)),
             QString("%1|%2|%3|%3|%4").arg(tab.child<QLineEdit>("leRaceName")->text(),
                                           tab.child<QDateTimeEdit>("dtRaceDate")->date().toString(Qt::ISODate), guid)
                 .arg(id));

    tab.child<QPushButton>("pbCloseRace")->click();
    // A separate race object reads the row back from the database, so nothing kept in the closed
    // tab can make the comparison pass.
    VexoRace again;
    QVERIFY(again.loadRace(id));
    QCOMPARE(again.getRaceGuid(), guid);
    QCOMPARE(again.getRaceName(), QStringLiteral("Новая гонка"));
}

void TestRaceOpen::newOrStoredRace_onlyWarnWhileARunIsActive()
{
    Tab tab;
    tab.race()->addRun({{"runName", "Заезд 1"}}, false);
    tab.race()->saveRace(false, false);
    tab.form->fillFromRace();
    auto *list = tab.child<QListWidget>("lwRuns");
    // The run cards are item widgets of the list and exist once fillFromRace has run, which is why
    // the run is added and the form refilled first.
    auto *card = qobject_cast<RaceRunItemWidget *>(list->itemWidget(list->item(0)));
    card->findChild<QPushButton *>("pbRunControl")->click();
    // The warning depends on an active run, so this makes sure the click really started it before
    // anything else is judged.
    QVERIFY(card->isActive());
    tab.log.list.clear();

    QString text;
    // Arranged before the click, because the message appears and is answered inside the pluginSlot
    // call; the text is ready when that call returns.
    answerNextMessage(&text);
    tab.plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
    QCOMPARE(text, QStringLiteral("Заезд не закрыт.\nЗакройте все заезды перед завершением"));
    // The refusal has to come before any side effect: no cleanup, no race mode and, by the row
    // count below, no new race.
    QVERIFY(tab.log.list.isEmpty());
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("1"));

    // The stored-race choice: the dialog is answered, then the warning comes and nothing else.
    text.clear();
    onNextModal([&text](QWidget *w) {
        auto *view = w->findChild<QTreeView *>("tvRaces");
        view->setCurrentIndex(view->model()->index(0, 0));
        // Armed from inside the handler of the race dialog, because the warning is the modal that
        // follows it. Armed earlier, it would be waiting while the dialog itself is still the next
        // modal window.
        answerNextMessage(&text);
        qobject_cast<QDialog *>(w)->accept();
    });
    tab.plugin.pluginSlot("main_module", "clicked", {{"key", "load_race"}});
    QCOMPARE(text, QStringLiteral("Заезд не закрыт.\nЗакройте все заезды перед завершением"));
    // This half is looser than the first: other messages may pass, but not the two that would
    // switch the tab to another race. The run card must also still be there and active.
    QVERIFY(!tab.log.events().contains("race_mode"));
    QVERIFY(!tab.log.events().contains("cleanup_race"));
    QVERIFY(card->isActive());
}

void TestRaceOpen::storedRace_modeBeforeLoadRecordAfterFillStoredSort()
{
    {
        // Lives in its own block so that the first plug-in is gone before the second one starts.
        // The two racers, the run and the BESTLAP sort can then reach the second only through the
        // database.
        Tab first;
        first.addRacers({"5", "6"});
        first.race()->addRun({{"runName", "Квалификация"}}, false);
        first.race()->updateRaceResult({{"kind", "race_params"}, {"resultsSortDataId", "BESTLAP"}, {"resultsSortOrder", 0}});
        first.race()->saveRace(false, false);
        QCOMPARE(first.race()->getResultsSortDataId(), QStringLiteral("BESTLAP"));
    }
    LapvaneRacePlugin plugin;
    BusLog log(&plugin);
    // Cancelled: no race mode, the tab goes.
    onNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    plugin.pluginSlot("main_module", "clicked", {{"key", "load_race"}});
    // The cancelled choice may send race_mode or leave it out, but a message that is sent must not
    // turn race mode on.
    for (const QJsonObject &mode : log.named("race_mode"))
        QCOMPARE(mode.value("isRaceMode").toBool(), false);
    // Either no internal update was sent, or the last one has a single key, which can't be a race
    // record with its racers.
    QVERIFY(!log.events().contains("update_race_internal") || log.last("update_race_internal").size() == 1);
    QVERIFY(!plugin.tabOpen());

    // Emptied so that the positions compared below belong to the accepted choice and not to the
    // cancelled one.
    log.list.clear();
    onNextModal([](QWidget *w) {
        auto *view = w->findChild<QTreeView *>("tvRaces");
        view->setCurrentIndex(view->model()->index(0, 0));
        qobject_cast<QDialog *>(w)->accept();
    });
    plugin.pluginSlot("main_module", "clicked", {{"key", "load_race"}});
    RaceManagerForm *form = plugin.raceForm();
    QVERIFY(form);
    const QStringList events = log.events();
    const int mode = events.indexOf("race_mode");
    const int archive = events.indexOf("load_run_from_archive");
    int reset = -1;
    // The event name alone isn't enough, since update_race_internal carries different commands, so
    // the payload is looked at too. There is no break: reset ends as the position of the last
    // reset_race, or -1 if there was none.
    for (int i = 0; i < log.list.size(); ++i)
        if (log.list.at(i).event == "update_race_internal"
            && log.list.at(i).payload.value("race_command").toString() == "reset_race")
            reset = i;
    QVERIFY(mode >= 0);
    QVERIFY(archive > mode);
    // The race record comes after the archive request, and the request after the race mode. As
    // mode is at least 0, these comparisons also fail when one of the messages is missing and its
    // position is -1.
    QVERIFY(reset > archive);
    QVERIFY(events.indexOf("load_remote_race") > mode);
    QCOMPARE(log.list.at(reset).payload.value("racers").toArray().size(), 2);
    QCOMPARE(form->findChild<QListWidget *>("lwRuns")->count(), 1);
    auto *results = form->findChild<QTreeView *>("tvRaceResults");
    auto *model = qobject_cast<RaceResultsModel *>(results->model());
    QCOMPARE(model->rowCount(), 2);
    // Asks the model for the key of the column it is sorted by, so the stored choice is checked
    // where it takes effect and not just in the race's fields.
    QCOMPARE(model->data(model->index(0, model->sortColumn()), RaceResultsModel::ColumnKeyRole).toString(),
             QStringLiteral("BESTLAP"));
}

// Expected host for each track message. A single plain label such as kart7 is put in front of the
// domain; the markup, two-label and number rows must give the same host as no track data at all.
void TestRaceOpen::raceLink_data()
{
    QTest::addColumn<QJsonObject>("track");
    QTest::addColumn<QString>("host");
    QTest::newRow("no track data") << QJsonObject() << QString(".lapvane.example");
    QTest::newRow("prefix") << QJsonObject{{"urlPrefix", "kart7"}} << QString("kart7.lapvane.example");
    // A quote would end the href attribute and the rest would become part of the label's rich
    // text, so such a prefix has to be dropped whole.
    QTest::newRow("markup") << QJsonObject{{"urlPrefix", "x\"><img src=y>"}} << QString(".lapvane.example");
    QTest::newRow("two labels") << QJsonObject{{"urlPrefix", "a.b"}} << QString(".lapvane.example");
    QTest::newRow("not text") << QJsonObject{{"urlPrefix", 7}} << QString(".lapvane.example");
}

void TestRaceOpen::raceLink()
{
    QFETCH(QJsonObject, track);
    QFETCH(QString, host);
    Tab tab;
    // The empty object of the first row means that no message is sent, which tests the link as it
    // stands before the track is known.
    if (!track.isEmpty())
        tab.plugin.pluginSlot("remote_service", "track_id_updated", track);
    const QString text = tab.child<QLabel>("lRaceLink")->text();
    const QString expected = QStringLiteral("https://") + host + QStringLiteral("/races/?raceId=")
        + QString::fromUtf8(QUrl::toPercentEncoding(tab.race()->getRaceGuid()));
    // The whole label is compared, not a part of it, so extra text or markup around the link fails
    // as well.
    QCOMPARE(text, QStringLiteral("<a href=\"") + expected + QStringLiteral("\">Ссылка</a>"));
    QVERIFY(!text.contains("img"));
}

// The action starts disabled and is enabled when the service comes on; the last check expects it
// to stay enabled after the service goes off.
void TestRaceOpen::onlineServiceOff_keepsAddFromDatabase()
{
    Tab tab;
    auto *action = tab.form->findChild<QAction *>("actionAddFromDatabase");
    QVERIFY(!action->isEnabled());
    tab.plugin.pluginSlot("remote_service", "online_service_status", {{"enabled", true}});
    QVERIFY(action->isEnabled());
    tab.plugin.pluginSlot("remote_service", "online_service_status", {{"enabled", false}});
    QVERIFY(action->isEnabled());
}

void TestRaceOpen::merge_removalConfirmedAndTeamsReapplied()
{
    Tab tab;
    const QString guid = tab.race()->getRaceGuid();
    const QJsonObject regs{{"raceGuid", guid}, {"raceUpdateDt", "2026-12-13 10:00:00"},
                           {"racers", QJsonArray{QJsonObject{{"regUuid", "r-1"}, {"name", "Первый"}, {"regnum", "A1"}},
                                                 QJsonObject{{"regUuid", "r-2"}, {"name", "Второй"}, {"regnum", "A2"}}}}};
    // The race has no racers yet, so both registrations become new ones. That needs no
    // confirmation, hence no update_race, while change_pilot_team goes out once for each of the
    // two.
    tab.plugin.pluginSlot("remote_service", "remote_race_loaded", regs);
    QCOMPARE(tab.race()->getRacersCount(), 2);
    QCOMPARE(tab.log.count("update_race"), 0);
    QCOMPARE(tab.log.count("change_pilot_team"), 2);
    QCOMPARE(tab.child<QTreeView>("tvRacersList")->model()->rowCount(), 2);

    tab.log.list.clear();
    // The word REMOVE in place of a registration number asks for the racer's removal. r-2 is not
    // in this message and must stay: being left out of a list doesn't remove a racer.
    tab.plugin.pluginSlot("remote_service", "remote_race_loaded",
                          {{"raceGuid", guid}, {"racers", QJsonArray{QJsonObject{{"regUuid", "r-1"}, {"regnum", "REMOVE"}}}}});
    const QList<QJsonObject> updates = tab.log.named("update_race");
    QCOMPARE(updates.size(), 1);
    // The confirmation is compared as a whole and names the removed racer by its registration
    // UUID, not by the local competitor id.
    QCOMPARE(updates.first(), (QJsonObject{{"command", "removeRacers"}, {"raceGuid", guid},
                                           {"removePilotsList", QJsonArray{"r-1"}}}));
    // The racer left is r-2, which was given id 1; ids don't move up when racer 0 goes. Its absent
    // team is sent again as -1.
    QCOMPARE(changePilotTargets(tab.log), QStringList{"1:-1>-1"});
    QCOMPARE(tab.log.last("change_pilot_team").value("raceId").toInt(), 1);
    QCOMPARE(tab.child<QTreeView>("tvRacersList")->model()->rowCount(), 1);
    // No save is called here, so the merge itself must have stored the removal.
    const QJsonArray stored = RaceTest::storedRecord(1).value("racers").toArray();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).toObject().value("regUuid").toString(), QStringLiteral("r-2"));
}

void TestRaceOpen::merge_otherRaceChangesNoRacer()
{
    Tab tab;
    tab.addRacers({"1", "2"});
    // The team re-applied to every racer writes its (absent) team; nothing else may change.
    auto racers = [] {
        // Reads the record from the database at each call, so the same lambda gives the state
        // before and after. toObject() gives a copy, and taking teamId out of it leaves the record
        // alone.
        QJsonArray out;
        for (const QJsonValue &v : RaceTest::storedRecord(1).value("racers").toArray()) {
            QJsonObject r = v.toObject();
            r.remove("teamId");
            out.append(r);
        }
        return out;
    };
    const QJsonArray before = racers();
    tab.plugin.pluginSlot("remote_service", "remote_race_loaded",
                          {{"raceGuid", "{another}"}, {"racers", QJsonArray{QJsonObject{{"regUuid", "x"}, {"name", "X"}}}}});
    QCOMPARE(racers(), before);
    QCOMPARE(tab.log.count("update_race"), 0);
    // The message for the other race still causes the teams of both racers, 0 and 1, to be sent
    // again, even though nobody is added, removed or confirmed.
    QCOMPARE(changePilotTargets(tab.log), (QStringList{"0:-1>-1", "1:-1>-1"}));
}

void TestRaceOpen::racerAnnouncement_withoutRegUuidIsNone()
{
    Tab tab;
    tab.addRacers({"12"});
    // A racer stored before registrations carried a UUID.
    QCOMPARE(RaceTest::sqlite("UPDATE races SET race_data=json_remove(CAST(race_data AS TEXT),'$.racers[0].regUuid') WHERE id=1;"),
             QString());
    // The row was changed behind the race's back, so it is loaded again; otherwise the race in
    // memory would still have the UUID.
    QVERIFY(tab.race()->loadRace(1));
    tab.form->sendRacerUpdate(0);
    const QJsonObject p = tab.log.last("rename_race_competitor");
    QCOMPARE(p.value("command").toString(), QStringLiteral("renameRacer"));
    QCOMPARE(p.value("regUuid").toString(), QStringLiteral("NONE"));
    // The default of -1 matters: the racer's id is 0, and a plain toInt() would also give 0 for a
    // missing key.
    QCOMPARE(p.value("competitorId").toInt(-1), 0);
    QCOMPARE(p.value("num").toString(), QStringLiteral("12"));
    QCOMPARE(p.value("teamId").toInt(), -1);
    QCOMPARE(p.value("raceGuid").toString(), tab.race()->getRaceGuid());
}

void TestRaceOpen::disqualify_oneCompetitorOncePerRow()
{
    Tab tab;
    tab.addRacers({"1", "2"});
    // The results list is a separate model that has to be filled from the race before it has rows
    // to select.
    tab.form->updateRaceResults();
    auto *view = tab.child<QTreeView>("tvRaceResults");
    QCOMPARE(view->model()->rowCount(), 2);
    // Two cells of row 1 stand for one competitor, and row 0 stays unselected to show that the
    // other racer isn't touched.
    tab.selectRows(view, {{1, 0}, {1, 2}});
    // Read before the change, so the check doesn't depend on the order the results take
    // afterwards.
    const int competitor = qobject_cast<RaceResultsModel *>(view->model())->item(1).competitorId;
    tab.form->setSelectedDisqualified(view->selectionModel()->selectedIndexes(), true);
    QVERIFY(!view->selectionModel()->hasSelection());
    for (const QJsonValue &v : RaceTest::storedRecord(1).value("racers").toArray()) {
        const QJsonObject r = v.toObject();
        // Compares the flag with the id for both racers, so it fails if the chosen one isn't
        // disqualified and also if the other one is.
        QCOMPARE(r.value("isDisqualed").toBool(), r.value("competitorId").toInt() == competitor);
        if (r.value("competitorId").toInt() == competitor)
            QCOMPARE(r.value("racePoints").toInt(-1), 0);
    }
}

void TestRaceOpen::racersKeys_addOnEmptyAndDeleteAsks()
{
    Tab tab;
    // Shown because the key handler opens a cell editor, which is looked for in the viewport
    // further down.
    tab.form->show();
    auto *view = tab.child<QTreeView>("tvRacersList");
    // The slot is called by name with an invalid index, as when the key is pressed in an empty
    // list. invokeMethod returns false if the form has no such slot, so a renamed slot fails here.
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_ctrlReturnClicked", Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(tab.race()->getRacersCount(), 1);
    QCOMPARE(view->currentIndex(), view->model()->index(0, 1));
    // The name cell is open for typing.
    auto *editor = view->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Escape closes the editor without changing the name, so the deletions below don't meet a cell
    // that is still being edited.
    QTest::keyClick(editor, Qt::Key_Escape);

    // Nothing selected: no question, nothing removed. Selected, No: nothing removed.
    view->clearSelection();
    // No answer is arranged for this call, since no question is expected when nothing is selected.
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_ctrlDelClicked", Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(view->model()->rowCount(), 1);
    tab.selectRows(view, {{0, 0}});
    QString text;
    answerNextMessage(&text, QMessageBox::No);
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_ctrlDelClicked", Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(text, QStringLiteral("Точно удалить?"));
    QCOMPARE(view->model()->rowCount(), 1);
    answerNextMessage(&text, QMessageBox::Yes);
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_ctrlDelClicked", Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(view->model()->rowCount(), 0);
    tab.form->hide();
}

// Unlike the racers list, this one asks even with no selection, and Yes then removes nothing.
void TestRaceOpen::groupsDelete_asksEvenWithoutSelection()
{
    Tab tab;
    auto *view = tab.child<QTreeView>("tvGroupsList");
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvGroupsList_ctrlReturnClicked", Q_ARG(QModelIndex, QModelIndex())));
    // The count is taken after the addition and compared again at the end, so the test doesn't
    // depend on how many groups a new race starts with.
    const int rows = view->model()->rowCount();
    QVERIFY(rows >= 1);
    view->clearSelection();
    QString text;
    answerNextMessage(&text, QMessageBox::Yes);
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvGroupsList_ctrlDelClicked", Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(text, QStringLiteral("Точно удалить?"));
    QCOMPARE(view->model()->rowCount(), rows);
}

void TestRaceOpen::teamsMenu_noneForSelectedRowsOnce()
{
    Tab tab;
    tab.addRacers({"1", "2", "3", "4"});
    auto *view = tab.child<QTreeView>("tvRacersList");
    // The request for the context menu is what fills the two submenus. The race has no teams or
    // groups, which leaves "--" as the single entry in both.
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1))));
    auto *teams = tab.form->findChild<QMenu *>("teamsSelectMenu");
    auto *groups = tab.form->findChild<QMenu *>("groupsSelectMenu");
    QCOMPARE(teams->actions().size(), 1);
    QCOMPARE(groups->actions().size(), 1);
    QCOMPARE(teams->actions().first()->text(), QStringLiteral("--"));
    // The menus are still open when the call returns, so they are hidden by hand before the
    // selection is changed.
    for (QWidget *popup : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(popup))
            popup->hide();

    // Four cells in three rows: row 0 is selected twice and row 1 not at all. The expected result
    // is one message each for racers 0, 2 and 3, with -1 as the target since "--" stands for no
    // team.
    tab.selectRows(view, {{0, 0}, {0, 1}, {2, 0}, {3, 1}});
    tab.log.list.clear();
    teams->actions().first()->trigger();
    QCOMPARE(changePilotTargets(tab.log), (QStringList{"0:-1>-1", "2:-1>-1", "3:-1>-1"}));
}

void TestRaceOpen::teamsMenu_sortedListTakesTheRacerShown()
{
    Tab tab;
    tab.addRacers({"1", "2", "3"});
    const int teamId = tab.race()->addTeam(-1);
    tab.race()->setTeamData(teamId, {{"teamName", "Синие"}});
    auto *view = tab.child<QTreeView>("tvRacersList");
    const auto *model = qobject_cast<RacersListModel *>(view->model());
    // The number column is found by its heading, in either of two spellings, so that moving
    // columns doesn't break the test; column 2 is used if neither is found.
    int numColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Номер")
            || model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Ном"))
            numColumn = c;
    view->model()->sort(numColumn >= 0 ? numColumn : 2, Qt::DescendingOrder);
    const int shown = model->itemAt(0)->competitorId;
    // Makes sure the sort really changed the first row. With numbers 1, 2, 3 in descending order
    // row 0 shows racer 2, while the race has racer 0 first; if they were equal, a handler that
    // took the row for a place in the race would pass unnoticed.
    QVERIFY(shown != tab.race()->getRacerIdAt(0));
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRacersList_customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1))));
    for (QWidget *popup : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(popup))
            popup->hide();
    tab.selectRows(view, {{0, 0}});
    tab.log.list.clear();
    QAction *entry = tab.menuEntry(tab.form->findChild<QMenu *>("teamsSelectMenu"), "Синие");
    QVERIFY(entry);
    entry->trigger();
    // One message with the id shown in the row, and then the race itself, must name the same racer
    // and team.
    QCOMPARE(changePilotTargets(tab.log), QStringList{QString("%1:-1>%2").arg(shown).arg(teamId)});
    QCOMPARE(tab.race()->getRacerTeamId(shown), teamId);
}

void TestRaceOpen::commentsMenu_deleteEntryAndPayload()
{
    Tab tab;
    tab.race()->addRun({{"runName", "Заезд 1"}}, false);
    tab.race()->saveRace(false, false);
    tab.form->fillFromRace();
    // The run has to be the one shown before its comments arrive; the message below refers to it
    // by raceRunId 0.
    tab.form->showRun(qobject_cast<RaceRunItemWidget *>(
        tab.child<QListWidget>("lwRuns")->itemWidget(tab.child<QListWidget>("lwRuns")->item(0))));
    tab.plugin.pluginSlot("timing_plugin", "run_comments_list",
                          {{"raceRunId", 0}, {"runId", 70},
                           {"comments", QJsonArray{QJsonObject{{"commentId", 4}, {"commentText", "a"}, {"commentTime", 1797170000}},
                                                   QJsonObject{{"commentId", 9}, {"commentText", "b"}, {"commentTime", 1797170060}}}}});
    auto *view = tab.child<QTreeView>("tvRunComments");
    tab.form->resize(1280, 800);
    tab.form->show();
    // The test needs real cell positions, so the window must be sized, shown and exposed and the
    // comments page opened before visualRect is used.
    QVERIFY(QTest::qWaitForWindowExposed(tab.form));
    tab.child<QTabWidget>("twDetails")->setCurrentIndex(2);
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->model()->rowCount(), 2);
    // The delete action carries the request in its data, filled when the menu is opened, so the
    // payload can be checked without sending it.
    auto *menuHolder = tab.child<QAction>("actionDeleteComment");
    auto closeMenus = [] {
        for (QWidget *popup : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(popup))
                popup->hide();
    };
    // Both comments are selected but the menu is opened over the first. commentId is then the one
    // under the pointer, 4, while commentsIdsList holds the whole selection, 4 and 9.
    tab.selectRows(view, {{0, 1}, {1, 1}});
    const QPoint onFirst = view->visualRect(view->model()->index(0, 1)).center();
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRunComments_customContextMenuRequested", Q_ARG(QPoint, onFirst)));
    closeMenus();
    const QJsonObject payload = QJsonObject::fromVariantMap(menuHolder->data().toMap());
    QCOMPARE(payload.value("commentId").toInt(), 4);
    QCOMPARE(payload.value("commentsIdsList").toArray(), (QJsonArray{4, 9}));
    QCOMPARE(payload.value("command").toString(), QStringLiteral("DELETE"));
    QCOMPARE(payload.value("runId").toInt(), 70);
    QCOMPARE(payload.value("raceRunId").toInt(), 0);
    // The menu is looked up by the add entry, which stays in it, and not by the delete entry,
    // which comes and goes. Finding exactly one lets the same menu be checked again after the
    // second request.
    QList<QMenu *> menus;
    for (QMenu *m : tab.form->findChildren<QMenu *>())
        if (m->actions().contains(tab.child<QAction>("actionAddComment")))
            menus << m;
    QCOMPARE(menus.size(), 1);
    QVERIFY(menus.first()->actions().contains(menuHolder));

    // Two pixels above the lower edge of the viewport, well under the two rows; the next check
    // confirms that no comment lies there, so there is nothing to delete and the entry must be
    // gone.
    const QPoint below(5, view->viewport()->height() - 2);
    QVERIFY(!view->indexAt(below).isValid());
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_tvRunComments_customContextMenuRequested", Q_ARG(QPoint, below)));
    closeMenus();
    QVERIFY(!menus.first()->actions().contains(menuHolder));
    tab.form->hide();
}

void TestRaceOpen::buttonsAndTimer()
{
    Tab tab;
    tab.log.list.clear();
    // No run shown: the points reset does nothing.
    tab.child<QPushButton>("pbResetPoints")->click();
    QVERIFY(tab.log.list.isEmpty());

    auto *limit = tab.child<QSpinBox>("sbRacersLimit");
    // Setting the value alone must not reach the race, so half-typed numbers aren't stored.
    // editingFinished is emitted by hand in place of the user leaving the field, and the limit
    // goes from 0 to 12 then.
    limit->setValue(12);
    QCOMPARE(tab.race()->getPilotsLimit(), 0);
    emit limit->editingFinished();
    QCOMPARE(tab.race()->getPilotsLimit(), 12);
    QCOMPARE(RaceTest::storedRecord(1).value("pilotsLimit").toInt(-1) == 12
                 || RaceTest::sqlite("SELECT CAST(race_data AS TEXT) FROM races WHERE id=1;").contains("12"),
             true);

    tab.log.list.clear();
    // The timer's slot is called directly so that the test doesn't wait for its interval, which is
    // 60000 ms, or one minute.
    QVERIFY(QMetaObject::invokeMethod(tab.form, "on_refreshRemoteRaceTimer_timeout"));
    QCOMPARE(tab.log.last("load_remote_race"),
             (QJsonObject{{"raceGuid", tab.race()->getRaceGuid()}, {"raceUpdateDt", tab.race()->getLastUpdateDt()}}));
    QCOMPARE(tab.form->findChild<QTimer *>("refreshRemoteRaceTimer")->interval(), 60000);

    // Emptied so that the update_race found below can come from nothing but the save button.
    tab.log.list.clear();
    tab.child<QPushButton>("pbSaveRace")->click();
    QVERIFY(tab.log.events().contains("update_race"));
}

QTEST_MAIN(TestRaceOpen)
#include "tst_raceopen.moc"
