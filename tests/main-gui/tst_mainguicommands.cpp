// The run views' context menus and the commands they send, the loaded log's shortcuts, the
// run preparation list and the replace-car dialog, with the window and the plug-in in one
// process, offscreen.
#include "lapvanemainguiplugin.h"
#include "textfit.h"
#include "lapvanepaths.h"
#include "mainguiprintpreprocessor.h"
#include "mainguiresultsmodel.h"
#include "mainguiresultsview.h"
#include "mainguirunlogmodel.h"
#include "mainwindow.h"
#include "runviewmenus.h"
#include "modalwatch.h"
#include "replacecardialog.h"
#include "runcommentsmodel.h"
#include "qrunpreparetreeview.h"
#include "runpreparationtablemodel.h"
#include "ui_mainwindow.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDir>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// One signal as it was emitted. BusRecorder builds it as an aggregate from {m, e, p}, so the order
// of the fields matters: module and event are both QString, and swapping them would still compile.
struct Sent
{
    QString module;
    QString event;
    QJsonObject payload;
};

// Keeps the emitted pluginSignal calls in their order. A test usually clears sent just before the
// action it checks, so that what is left afterwards belongs to that action alone.
class BusRecorder : public QObject
{
public:
    explicit BusRecorder(QObject *source)
    {
        // A source of either known class is connected; with another object the recorder stays
        // empty. The recorder is the context of the connection, so the connection ends with it. A
        // signal emitted in this thread is recorded before the emit returns; one from another
        // thread waits for the event loop.
        if (auto *plugin = qobject_cast<VexoPluginInterface *>(source))
            connect(plugin, &VexoPluginInterface::pluginSignal, this,
                    [this](const QString &m, const QString &e, const QJsonObject &p) { sent.append({m, e, p}); });
        else if (auto *model = qobject_cast<RunPreparationTableModel *>(source))
            connect(model, &RunPreparationTableModel::pluginSignal, this,
                    [this](const QString &m, const QString &e, const QJsonObject &p) { sent.append({m, e, p}); });
    }
    // Filters by event name and keeps the order of emission, so first() is the earliest and last()
    // the latest. The result is a copy: clearing sent later does not change a list already taken.
    QList<Sent> named(const QString &event) const
    {
        QList<Sent> out;
        for (const Sent &s : sent) {
            if (s.event == event)
                out.append(s);
        }
        return out;
    }
    QList<Sent> sent;
};

using TestSupport::onNextModal;

// A lap entry as the timing service sends it. Number and transponder follow from the competitor:
// lap(1, 1000, 1) carries num "1", transponder 2001 and a lap time of 31000 ms. The timestamp
// decides the place in the log, and the type array holds marks such as "DELETED" or "YELLOW".
QJsonObject lap(int lapId, qint64 ts, int competitorId, int lapTime = 31000, const QJsonArray &type = QJsonArray())
{
    return QJsonObject{{"lapId", lapId}, {"timestamp", ts}, {"competitorId", competitorId}, {"transponderId", 2000 + competitorId},
                       {"num", QString::number(competitorId)}, {"lapNum", 1}, {"lapTime", lapTime}, {"lapType", type}};
}

// The list wrapped under the key "cars", the form that both the model's setCars and the database
// plug-in's cars_list_changed take.
QJsonObject carsPayload(const QList<QJsonObject> &cars)
{
    QJsonArray list;
    for (const QJsonObject &c : cars)
        list.append(c);
    return QJsonObject{{"cars", list}};
}

// The number is a JSON value on purpose: a test can give it as the text "10" or as the number 2
// and so check that both are shown alike.
QJsonObject car(int id, const QJsonValue &num, const QString &model, int transponder = 0)
{
    return QJsonObject{{"id", id}, {"num", num}, {"name", model}, {"transponderId", transponder}};
}

// Entries in menu order without the separators. A submenu counts as one entry, its title, so
// "Вставить флаг" stands for all the flags. Visibility is not looked at: what counts is which
// actions were put into the menu.
QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        if (!a->isSeparator())
            out << a->text();
    }
    return out;
}

// An editor is open in the view.
bool editing(QTreeView *view)
{
    // Item views make their editors children of the viewport. inherits() compares class names
    // along the base classes, so an editor of a class derived from QLineEdit is found too.
    for (QWidget *child : view->viewport()->findChildren<QWidget *>()) {
        if (child->inherits("QLineEdit"))
            return true;
    }
    return false;
}

// Pictures for a person to look at; no test compares them. The directory is made first, because
// save() does not create it, and a failed save does not fail the test.
void saveScreenshot(QWidget *w, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The window shown with the plug-in, its menus built but not popped up.
struct Shown
{
    // The plug-in must be declared before the recorder: members are built in this order, and the
    // recorder connects to the plug-in when it is built. They go in the reverse order, the
    // recorder first. Signals from the plug-in's own constructor are not recorded.
    LapvaneMainGUIPlugin plugin;
    BusRecorder bus{&plugin};
    // Both pointers are borrowed from the plug-in and its window; nothing here deletes them.
    MainWindow *w = nullptr;
    Ui::MainWindow *ui = nullptr;

    // With popupMenus off, showRunLogMenu and showResultsMenu return with the menu filled, and the
    // test can read and trigger its actions directly. The fixed size leaves room below the few
    // rows of a test: clicks on "the empty area" aim 3 pixels above the lower edge of the viewport
    // and must hit no row.
    Shown()
    {
        w = plugin.window();
        ui = w->form();
        w->menus()->popupMenus = false;
        w->resize(1374, 735);
        w->show();
    }
    // The middle of a cell in viewport coordinates, the ones in which item views report a context
    // menu position. Column 2 is only a default; the comment lists are asked for column 1.
    QPoint cell(QTreeView *view, int row, int column = 2) const
    {
        return view->visualRect(view->model()->index(row, column)).center();
    }
    // A run loaded from the archive with these laps and results.
    void loadRun(int runId, const QJsonArray &laps, const QJsonArray &results = QJsonArray())
    {
        // The run id given here is the one the payload below repeats. Its race 4 and race run 9
        // differ from the race 2 and race run 3 that the tests give the live run, so the two sets
        // can be told apart.
        w->loadArchivedRun(runId);
        // The mark fromArchive sends this data to the loaded set. The tests' messages for the live
        // run come without it.
        plugin.pluginSlot("timing_plugin", "refresh_run_results",
                          QJsonObject{{"runId", runId}, {"fromArchive", true}, {"raceId", 4}, {"raceRunId", 9},
                                      {"laps", laps}, {"results", results}});
        // Page 1 of the tab container is the archive page and page 0 the live run; the tests
        // switch between them by the same numbers.
        ui->mainTabContainer->setCurrentWidget(ui->tabLoadedRun->window() == w ? ui->mainTabContainer->widget(1) : nullptr);
    }
};

} // namespace

// Each test builds its own model, dialog or whole window (Shown), feeds it the messages the other
// plug-ins would send, triggers actions, and compares the signals that come out. Nothing answers
// those signals, so a change seen in a view right after a command was made by the window itself. A
// slot named with _data supplies the rows of the test of the same name.
class TestMainGuiCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replaceCar_dialogShowsWholeTexts_data();
    void replaceCar_dialogShowsWholeTexts();
    void preparation_viewShowsWholeTexts_data();
    void preparation_viewShowsWholeTexts();
    void init();
    void preparation_listAndSort();
    void preparation_namesEventsAndClearing();
    void preparation_newCarListKeepsNamesOfListedCars();
    void replaceCar_sortFilterAndChoice();
    void lapMenu_entriesFollowTheLap_data();
    void lapMenu_entriesFollowTheLap();
    void lapMenu_fixRunOnlyInLoadedLogWithCtrl();
    void lapCommand_keepsTheLapItsMenuOpenedOn();
    void flagOnLiveRunWithoutLaps_leftToTheRunsClock();
    void deleteKey_inLoadedLogOnly();
    void slowLaps_altDoubleClick();
    void resultsMenu_removeAndRestore();
    void resultsMenu_carEntriesAndPitUnderCtrl();
    void pilotChoices_carryTheWholeChange_data();
    void pilotChoices_carryTheWholeChange();
    void switchCar_offersOtherKartsAndSendsChoice();
    void comments_menuAndCtrlEnter();
    void notices_andPrintFromMenu();
    void preparationDock_startResetAndClear();
};

// Qt Test calls this before each test function and again before each data row, so no test sees
// what another one stored.
void TestMainGuiCommands::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    // The sort column and order are static, shared by all preparation models in the process.
    // Without this reset the descending sort in preparation_listAndSort would reach
    // preparationDock_startResetAndClear, which expects kart 2 in the first row.
    RunPreparationTableModel::sortColumn = 0;
    RunPreparationTableModel::sortOrder = Qt::AscendingOrder;
}

// The model tester is attached before the first data arrives, so it checks the reset, the sorting
// and the moved persistent indexes as they happen and fails the test on an inconsistent signal.
void TestMainGuiCommands::preparation_listAndSort()
{
    RunPreparationTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCars(carsPayload({car(1, "10", "Sodi", 2010), car(2, 2, "Sodi", 2002), car(3, "A5", "Birel"), car(4, "2", "Alpha"),
                               QJsonObject()}));
    // Every object is a car; numbers of any JSON type show as text.
    QCOMPARE(model.rowCount(), 5);
    // Each row is read as "number model", so the car made from an empty object shows as a single
    // space.
    QStringList order;
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.index(r, 0).data().toString() + " " + model.index(r, 1).data().toString();
    // Numeric order; "A5" and the empty entry read as 0; equal numbers by model.
    QCOMPARE(order, (QStringList{" ", "A5 Birel", "2 Alpha", "2 Sodi", "10 Sodi"}));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Имя"));
    // Only the name column is for typing; number and model come from the car list.
    QCOMPARE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable, Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(model.supportedDragActions(), Qt::CopyAction);

    // By model descending: equal models keep their numbers ascending; a persistent index follows
    // its car.
    const QPersistentModelIndex kart10(model.index(4, 0));
    model.sort(1, Qt::DescendingOrder);
    order.clear();
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.index(r, 0).data().toString() + " " + model.index(r, 1).data().toString();
    // Sodi, Birel, Alpha, then the empty model. Only the model order is reversed: within Sodi kart
    // 2 still comes before kart 10.
    QCOMPARE(order, (QStringList{"2 Sodi", "10 Sodi", "A5 Birel", "2 Alpha", " "}));
    // The index was taken on row 4, the last one in the ascending list. After the sort kart 10 is
    // the second Sodi, hence row 1. A sort that did not update persistent indexes would leave it
    // on the empty car.
    QCOMPARE(kart10.row(), 1);
    // A new list comes back in that order, in every list of the program.
    RunPreparationTableModel other;
    // This model was never sorted itself. It takes column 1, descending, from the static settings
    // that the sort above left, so A, C, B comes out as C, B, A.
    other.setCars(carsPayload({car(1, "1", "A"), car(2, "1", "C"), car(3, "1", "B")}));
    QCOMPARE(other.index(0, 1).data().toString(), QStringLiteral("C"));
    QCOMPARE(other.index(2, 1).data().toString(), QStringLiteral("A"));
    // A payload without a car array changes nothing.
    model.setCars(QJsonObject{{"cars", "none"}});
    // The text "none" is not an array, so the five cars stay; read as an empty list it would have
    // wiped the names the operator typed.
    QCOMPARE(model.rowCount(), 5);
}

// Follows a typed name through all its outlets: the update sent to the others, the prepared list,
// the drag data, the clearing of a row and the reset of the whole list.
void TestMainGuiCommands::preparation_namesEventsAndClearing()
{
    RunPreparationTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    BusRecorder bus(&model);
    model.setCars(carsPayload({car(11, "1", "Sodi", 2001), car(12, "2", "Sodi", 2002), car(13, "3", "Sodi", 2003)}));
    // A write counts only in column 2 and with the edit role. The two refused calls must also send
    // nothing, which the count of two updates below confirms.
    QVERIFY(!model.setData(model.index(0, 1), "Ivan"));
    QVERIFY(!model.setData(model.index(0, 2), "Ivan", Qt::UserRole));
    QVERIFY(model.setData(model.index(0, 2), "Ivan"));
    QVERIFY(model.setData(model.index(2, 2), " Oleg "));
    const QList<Sent> updates = bus.named("update_default_preparation");
    QCOMPARE(updates.size(), 2);
    QCOMPARE(updates.last().module, QString());
    // Only named karts are in the list, so kart 12 is absent. The provisional competitor id falls
    // by 1000 per row from -10000: row 0 gives -10000, row 2 gives -12000, whether or not row 1
    // has a name. Spaces around a name are kept as typed.
    const QJsonArray prepared{QJsonObject{{"carId", 11}, {"name", "Ivan"}, {"competitorId", -10000}},
                              QJsonObject{{"carId", 13}, {"name", " Oleg "}, {"competitorId", -12000}}};
    QCOMPARE(updates.last().payload, (QJsonObject{{"preparation", prepared}}));
    QCOMPARE(model.getPreparationList(), prepared);

    // Two selected rows dragged: one compact JSON document of two cars.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(0, 0), model.index(0, 2), model.index(2, 1)}));
    // Three indexes were passed, two of them in row 0, and that car still appears once. The bytes
    // can be compared because QJsonObject writes its keys in sorted order. The caller owns the
    // mime data, hence the unique_ptr above.
    QCOMPARE(mime->data("application/json"),
             QByteArray(R"({"cars":[{"carId":11,"model":"Sodi","name":"Ivan","num":"1","transponderId":2001},)"
                        R"({"carId":13,"model":"Sodi","name":" Oleg ","num":"3","transponderId":2003}],"content":"cars"})"));

    // One fully selected row cleared: three entries for that car, the later ones already empty.
    model.clearPreparation({model.index(2, 0), model.index(2, 1), model.index(2, 2), QModelIndex()});
    // Clearing works on indexes, not rows: the three cells of row 2 give three entries, and the
    // invalid index at the end is skipped.
    const QList<Sent> cleared = bus.named("preparation_cleared");
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(cleared.first().module, QString());
    const QJsonArray clearList = cleared.first().payload.value("clearList").toArray();
    QCOMPARE(clearList.size(), 3);
    for (const QJsonValue &v : clearList)
        QCOMPARE(v.toObject(), (QJsonObject{{"carId", 13}, {"racerGuid", ""}, {"pinCode", ""}}));
    QCOMPARE(model.index(2, 2).data().toString(), QString());
    // Ivan on kart 11 is left; clearing touched the name of kart 13 alone.
    QCOMPARE(model.getPreparationList().size(), 1);

    model.resetPreparation();
    // A reset is announced with an empty array, so the listener learns that no names are left.
    QCOMPARE(bus.named("update_default_preparation").last().payload, (QJsonObject{{"preparation", QJsonArray()}}));
    QCOMPARE(model.index(0, 2).data().toString(), QString());
}

// Names belong to the car id, not to the row: kart 3 moves from row 2 to row 1 when kart 2 goes,
// and must not take over Petr's name.
void TestMainGuiCommands::preparation_newCarListKeepsNamesOfListedCars()
{
    RunPreparationTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    BusRecorder bus(&model);
    model.setCars(carsPayload({car(1, "1", "Sodi"), car(2, "2", "Sodi"), car(3, "3", "Sodi")}));
    model.setData(model.index(0, 2), "Ivan");
    model.setData(model.index(1, 2), "Petr");
    bus.sent.clear();
    // Kart 2 leaves the list, kart 4 joins: Ivan stays on kart 1, and the timing service hears
    // that Petr's kart is gone.
    model.setCars(carsPayload({car(1, "1", "Sodi"), car(3, "3", "Sodi"), car(4, "4", "Sodi")}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Ivan"));
    // The id is still -10000 because kart 1 is still in row 0.
    QCOMPARE(model.getPreparationList(), (QJsonArray{QJsonObject{{"carId", 1}, {"name", "Ivan"}, {"competitorId", -10000}}}));
    // One update for the whole new list, sent because a name was lost with kart 2.
    QCOMPARE(bus.named("update_default_preparation").size(), 1);
    QCOMPARE(bus.named("update_default_preparation").first().payload.value("preparation").toArray().size(), 1);
    // The same list again changes no name and sends nothing.
    bus.sent.clear();
    model.setCars(carsPayload({car(1, "1", "Sodi"), car(3, "3", "Sodi"), car(4, "4", "Sodi")}));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Ivan"));
    // An unchanged preparation must stay silent, or each repeated car list would cause another
    // round of messages.
    QVERIFY(bus.sent.isEmpty());
}

// Works on the dialog alone, without the main window. The karts are added out of order, so the
// order seen later comes from sortCars().
void TestMainGuiCommands::replaceCar_sortFilterAndChoice()
{
    ReplaceCarDialog dialog;
    QAbstractItemModelTester tester(dialog.carsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *list = dialog.findChild<QTreeView *>("tvCarsList");
    QVERIFY(list);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Выбор машины"));
    dialog.clearCars();
    dialog.addCar(1, "10", "A", 2010);
    dialog.addCar(2, "2", "A", 2002);
    dialog.addCar(3, "1", "A", 2001);
    dialog.addCar(4, "3", "B", 2003);
    dialog.addCar(5, "x", "B", 2005);
    dialog.sortCars();
    // Reads through the view's own model, so it sees what the operator sees, after sorting and
    // filtering. The text is "model number": column 1, then column 0.
    const auto shown = [list] {
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            out << list->model()->index(r, 1).data().toString() + " " + list->model()->index(r, 0).data().toString();
        return out;
    };
    // By model, then numerically; a number that is not numeric comes first in its model.
    QCOMPARE(shown(), (QStringList{"A 1", "A 2", "A 10", "B x", "B 3"}));
    auto *search = dialog.findChild<QLineEdit *>("leNumSearch");
    search->setText("1");
    // The text is looked for as a part, so "1" keeps both 1 and 10. Kart 2 of the same model goes.
    QCOMPARE(shown(), (QStringList{"A 1", "A 10"}));
    search->setText("b");
    // A lower-case "b" finds model B: the search ignores case and covers the model as well as the
    // number.
    QCOMPARE(shown(), (QStringList{"B x", "B 3"}));
    search->setText("nowhere");
    QCOMPARE(shown(), QStringList());
    search->clear();
    QCOMPARE(shown().size(), 5);
    // Nothing current: the empty record; untouched, the reason is a malfunction.
    QCOMPARE(dialog.getSelectedCar().carId, -1);
    // Callers recognise "no kart chosen" by -1 in the record, so both ids must carry it.
    QCOMPARE(dialog.getSelectedCar().transponderId, -1);
    QCOMPARE(dialog.getSwitchReason(), QStringLiteral("malfunction"));
    dialog.findChild<QRadioButton *>("rbWrongSeat")->setChecked(true);
    QCOMPARE(dialog.getSwitchReason(), QStringLiteral("wrong_seat"));
    QVERIFY(!dialog.findChild<QRadioButton *>("rbMalfunction")->isChecked());
    // A double click accepts with that kart, through the filter.
    search->setText("3");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    saveScreenshot(&dialog, "replacecardialog");
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    const QModelIndex first = list->model()->index(0, 0);
    // The signal below is emitted by hand and moves no selection as a real mouse press would, so
    // the current row is set first.
    list->setCurrentIndex(first);
    emit list->doubleClicked(first);
    QCOMPARE(accepted.count(), 1);
    // Under the filter "3" the only row is row 0. Taken as a row of the unfiltered list it would
    // be kart "1" with id 3; the right answer, id 4, shows that the choice is mapped back through
    // the filter.
    QCOMPARE(dialog.getSelectedCar().carId, 4);
    QCOMPARE(dialog.getSelectedCar().transponderId, 2003);
}

// Each row gives a lap entry, whether the log is filtered by competitor, and the exact menu
// expected, in order. The flag submenu heads every menu, because a flag can be inserted whatever
// the lap is.
void TestMainGuiCommands::lapMenu_entriesFollowTheLap_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QStringList>("menu");
    const QString flagMenu = QStringLiteral("Вставить флаг");
    QTest::newRow("lap") << lap(1, 1000, 1) << false
                         << QStringList{flagMenu, "Удалить", "Исключить из результатов", "Фильтр по участнику"};
    // An invalid lap offers neither "Исключить" nor "Включить": there is nothing to take out of
    // the results or put back.
    QTest::newRow("invalid") << lap(1, 1000, 1, 31000, {"INVALID"}) << false
                             << QStringList{flagMenu, "Удалить", "Фильтр по участнику"};
    QTest::newRow("rejected") << lap(1, 1000, 1, 31000, {"REJECTED"}) << false
                              << QStringList{flagMenu, "Удалить", "Включить в результаты", "Фильтр по участнику"};
    // Deletion and rejection are separate marks: a deleted lap swaps "Удалить" for "Восстановить"
    // but keeps the entry for the results.
    QTest::newRow("deleted") << lap(1, 1000, 1, 31000, {"DELETED"}) << false
                             << QStringList{flagMenu, "Восстановить", "Исключить из результатов", "Фильтр по участнику"};
    // The entry still carries competitor 1, yet a flag row must not offer to filter by competitor.
    QJsonObject flag = lap(1, 1000, 1, 0, {"YELLOW"});
    flag["lapCommand"] = -3;
    QTest::newRow("flag row") << flag << false << QStringList{flagMenu, "Удалить", "Исключить из результатов"};
    // With a filter set, the entry that sets it is replaced by the one that resets it.
    QTest::newRow("filtered log") << lap(1, 1000, 1) << true
                                  << QStringList{flagMenu, "Удалить", "Исключить из результатов", "Сбросить фильтр"};
}

// The entry under test has the earlier timestamp and so stands in row 0; lap 2 of competitor 2 is
// there only to open the menu on something else first.
void TestMainGuiCommands::lapMenu_entriesFollowTheLap()
{
    QFETCH(QJsonObject, entry);
    QFETCH(bool, filtered);
    QFETCH(QStringList, menu);
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{entry, lap(2, 2000, 2)}}});
    QTreeView *view = s.ui->tvCurrentRunLog;
    if (filtered)
        s.w->currentLogProxy()->setCompetitorFilter(1);
    // Opened first on the other lap, then on this one: every entry follows the last opening.
    s.w->menus()->showRunLogMenu(s.cell(view, 1), view);
    s.w->menus()->showRunLogMenu(s.cell(view, 0), view);
    QCOMPARE(texts(s.w->runLogMenu()), menu);
    // The data of an action names the set its command is for: "current" for the live run. The
    // handlers go by it, so it has to be set again each time a menu is opened.
    QCOMPARE(s.ui->actionDeleteRunLogItem->data().toString(), QStringLiteral("current"));
    QCOMPARE(s.ui->actionInsertRedFlag->data().toString(), QStringLiteral("current"));
    // The empty area offers only the flags.
    s.w->menus()->showRunLogMenu(QPoint(5, view->viewport()->height() - 3), view);
    // Resetting the filter concerns the whole log and not one lap, so it is offered here too.
    QCOMPARE(texts(s.w->runLogMenu()), filtered ? (QStringList{"Вставить флаг", "Сбросить фильтр"}) : QStringList{"Вставить флаг"});
}

// Repairing a run rebuilds it from the archive, so the entry needs both the loaded log and Ctrl.
// The three openings below vary one condition at a time.
void TestMainGuiCommands::lapMenu_fixRunOnlyInLoadedLogWithCtrl()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{lap(1, 1000, 1)}}});
    s.loadRun(12, QJsonArray{lap(5, 1000, 1), lap(6, 2000, 1)});
    s.ui->mainTabContainer->setCurrentIndex(1);
    QTreeView *loaded = s.ui->tvLoadedRunLog;
    // The view notes the modifier keys in lastModifiers. The test writes the field instead of
    // holding a key down, which would not work reliably offscreen.
    s.ui->tvLoadedRunLog->lastModifiers = Qt::ControlModifier;
    s.w->menus()->showRunLogMenu(s.cell(loaded, 0), loaded);
    QVERIFY(texts(s.w->runLogMenu()).contains("Починить заезд"));
    s.bus.sent.clear();
    s.ui->actionFixRun->trigger();
    QCOMPARE(s.bus.named("rebuild_and_clean_run").size(), 1);
    // Run 12 is the loaded one. Run 4 is live at the same time and must not be named here.
    QCOMPARE(s.bus.named("rebuild_and_clean_run").first().payload, (QJsonObject{{"runId", 12}, {"command", "fix_run"}}));
    s.ui->tvLoadedRunLog->lastModifiers = Qt::NoModifier;
    s.w->menus()->showRunLogMenu(s.cell(loaded, 0), loaded);
    QVERIFY(!texts(s.w->runLogMenu()).contains("Починить заезд"));
    s.ui->mainTabContainer->setCurrentIndex(0);
    // Ctrl alone is not enough: on the live log the entry stays away.
    s.ui->tvCurrentRunLog->lastModifiers = Qt::ControlModifier;
    s.w->menus()->showRunLogMenu(s.cell(s.ui->tvCurrentRunLog, 0), s.ui->tvCurrentRunLog);
    QVERIFY(!texts(s.w->runLogMenu()).contains("Починить заезд"));
    // Any other view opens nothing.
    s.w->menus()->showRunLogMenu(QPoint(1, 1), s.ui->tvCurrentRunResults);
    // The data is still that of the opening before, because a view that is not a run log is
    // ignored before anything is changed.
    QCOMPARE(s.ui->actionDeleteRunLogItem->data().toString(), QStringLiteral("current"));
}

// A live log changes under an open menu, so the commands must remember the lap by its id. Going by
// the row number at the time of the click would hit another lap.
void TestMainGuiCommands::lapCommand_keepsTheLapItsMenuOpenedOn()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "run_updated",
                        QJsonObject{{"runId", 4}, {"laps", QJsonArray{lap(1, 1000, 1), lap(2, 2000, 2), lap(3, 3000, 3)}}});
    QTreeView *view = s.ui->tvCurrentRunLog;
    s.w->menus()->showRunLogMenu(s.cell(view, 1), view);
    // While the menu is open the first lap moves below the others (its passing was corrected):
    // row 1 now holds lap 3.
    s.plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{lap(1, 4000, 1)}}});
    // The order is now 2, 3, 1. The menu was opened on lap 2, which has moved up to row 0.
    QCOMPARE(s.w->currentLogProxy()->getLap(1)->lapId, 3);
    s.bus.sent.clear();
    s.ui->actionDeleteRunLogItem->trigger();
    s.ui->actionRejectLapTime->trigger();
    s.ui->actionInsertYellowFlag->trigger();
    QCOMPARE(s.bus.named("delete_hit").size(), 1);
    QCOMPARE(s.bus.named("delete_hit").first().payload, (QJsonObject{{"runLapId", 2}, {"runId", 4}}));
    QCOMPARE(s.bus.named("delete_hit").first().module, QStringLiteral("gui_interface"));
    QCOMPARE(s.bus.named("reject_hit").first().payload, (QJsonObject{{"runLapId", 2}, {"runId", 4}}));
    const QJsonObject flag = s.bus.named("insert_hit").first().payload;
    QCOMPARE(flag.value("flag").toString(), QStringLiteral("YELLOW"));
    // The flag goes 1 ms before the remembered lap: 2000 - 1 = 1999. That places it just ahead of
    // that lap in the log.
    QCOMPARE(flag.value("timestamp").toVariant().toLongLong(), 1999);
    QCOMPARE(flag.value("runId").toInt(), 4);
    // A command from the live log leaves the view where it is at the next update.
    QVERIFY(!s.w->followNewestLap);
    // Data that names no set sends nothing.
    s.ui->actionUndeleteRunLogItem->setData(QString("elsewhere"));
    s.bus.sent.clear();
    s.ui->actionUndeleteRunLogItem->trigger();
    QVERIFY(s.bus.sent.isEmpty());
    // Opened on the empty area: no lap, nothing sent.
    s.w->menus()->showRunLogMenu(QPoint(5, view->viewport()->height() - 3), view);
    // Opening the menu on no lap forgets the earlier one; lap 2 must not be deleted by a leftover.
    s.ui->actionDeleteRunLogItem->trigger();
    QVERIFY(s.bus.named("delete_hit").isEmpty());
}

// Unlike the commands that need a lap, a flag is sent also when the log is empty; only its time is
// left open.
void TestMainGuiCommands::flagOnLiveRunWithoutLaps_leftToTheRunsClock()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    QTreeView *view = s.ui->tvCurrentRunLog;
    s.w->menus()->showRunLogMenu(QPoint(5, view->viewport()->height() - 3), view);
    s.bus.sent.clear();
    s.ui->actionInsertRedFlag->trigger();
    QCOMPARE(s.bus.named("insert_hit").size(), 1);
    const QJsonObject flag = s.bus.named("insert_hit").first().payload;
    // No lap to stand by: "now" is the timing service's, on the run's own clock (the window's
    // wall clock may have been stepped since the run opened).
    QCOMPARE(flag.value("timestamp").toVariant().toLongLong(), -1);
    QCOMPARE(flag.value("runId").toInt(), 4);
    QCOMPARE(flag.value("flag").toString(), QStringLiteral("RED"));
}

// The key works as a switch: on a deleted lap it restores, on another it deletes. The loaded run
// has one of each, laps 5 and 6.
void TestMainGuiCommands::deleteKey_inLoadedLogOnly()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{lap(1, 1000, 1)}}});
    s.loadRun(12, QJsonArray{lap(5, 1000, 1, 31000, {"DELETED"}), lap(6, 2000, 1)});
    // The live log: Delete sends nothing.
    s.ui->tvCurrentRunLog->setCurrentIndex(s.ui->tvCurrentRunLog->model()->index(0, 0));
    s.bus.sent.clear();
    QTest::keyClick(s.ui->tvCurrentRunLog, Qt::Key_Delete);
    QVERIFY(s.bus.sent.isEmpty());
    s.ui->mainTabContainer->setCurrentIndex(1);
    QTreeView *loaded = s.ui->tvLoadedRunLog;
    loaded->setCurrentIndex(loaded->model()->index(0, 0));
    QTest::keyClick(loaded, Qt::Key_Delete);
    QCOMPARE(s.bus.named("undelete_hit").size(), 1);
    // Lap 5 is already deleted, so the same key sends the restoring command, for the loaded run
    // 12.
    QCOMPARE(s.bus.named("undelete_hit").first().payload, (QJsonObject{{"runLapId", 5}, {"runId", 12}}));
    loaded->setCurrentIndex(loaded->model()->index(1, 0));
    QTest::keyClick(loaded, Qt::Key_Delete);
    QCOMPARE(s.bus.named("delete_hit").size(), 1);
    QCOMPARE(s.bus.named("delete_hit").first().payload, (QJsonObject{{"runLapId", 6}, {"runId", 12}}));
    // Other keys send nothing.
    s.bus.sent.clear();
    // Backspace is often a second Delete in lists; here it must not be.
    QTest::keyClick(loaded, Qt::Key_Backspace);
    QVERIFY(s.bus.named("delete_hit").isEmpty() && s.bus.named("undelete_hit").isEmpty());
}

// The operator enters seconds and the model keeps milliseconds. A threshold of 0 means that no
// marking is wanted.
void TestMainGuiCommands::slowLaps_altDoubleClick()
{
    Shown s;
    s.loadRun(12, QJsonArray{lap(5, 1000, 1, 74000), lap(6, 2000, 1, 75000), lap(7, 3000, 1, 80000)});
    s.ui->mainTabContainer->setCurrentIndex(1);
    QTreeView *loaded = s.ui->tvLoadedRunLog;
    // The column is found by its key, so the test holds whatever order the columns are in.
    const int lapTimeColumn = s.w->loadedLogModel()->columnOf("LAPTIME");
    const QColor orange(252, 173, 3);
    // One answer per row, by the background colour. A row without a brush gives the default black
    // and so counts as unmarked.
    const auto marked = [&] {
        QList<bool> out;
        for (int r = 0; r < 3; ++r)
            out << (loaded->model()->index(r, lapTimeColumn).data(Qt::BackgroundRole).value<QBrush>().color() == orange);
        return out;
    };
    // The helper for the dialog is set up before the slot is called, because the input dialog
    // blocks until it is closed and nothing after the call could answer it.
    const auto enter = [&](int seconds, bool accept) {
        onNextModal([seconds, accept](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("Ввод"));
            QCOMPARE(input->labelText(), QStringLiteral("Время круга"));
            input->setIntValue(seconds);
            if (accept)
                input->accept();
            else
                input->reject();
        });
        // The slot is called by name with an invalid index: the threshold applies to the whole
        // log, so the row does not matter.
        QMetaObject::invokeMethod(s.w, "on_tvLoadedRunLog_doubleClicked", Q_ARG(QModelIndex, QModelIndex()));
    };
    // Without Alt a double click asks nothing.
    loaded->setProperty("x", 0);
    static_cast<QRunLogTreeView *>(loaded)->lastModifiers = Qt::NoModifier;
    // No dialog helper is waiting here. The call has to come back by itself.
    QMetaObject::invokeMethod(s.w, "on_tvLoadedRunLog_doubleClicked", Q_ARG(QModelIndex, QModelIndex()));
    QCOMPARE(s.w->loadedLogModel()->slowLapThreshold, 0);
    static_cast<QRunLogTreeView *>(loaded)->lastModifiers = Qt::AltModifier;
    enter(75, true);
    QCOMPARE(s.w->loadedLogModel()->slowLapThreshold, 75000);
    // The comparison is strict: at 75000 the lap of exactly 75 s stays unmarked and only the one
    // of 80 s is marked.
    QCOMPARE(marked(), (QList<bool>{false, false, true}));
    saveScreenshot(loaded, "loadedrunlog_slowlaps");
    enter(0, true);
    QCOMPARE(marked(), (QList<bool>{false, false, false}));
    enter(75, true);
    enter(75, false);
    // Cancel does not keep the earlier 75 s, it switches the marking off. This is how the operator
    // gets rid of the marks.
    QCOMPARE(s.w->loadedLogModel()->slowLapThreshold, 0);
    QCOMPARE(marked(), (QList<bool>{false, false, false}));
    // A negative entry marks every lap; the largest entry overflows no int and marks none.
    enter(-1, true);
    // Only 0 stands for "off". A negative threshold lies below all the lap times, so 74, 75 and 80
    // s are all marked.
    QCOMPARE(marked(), (QList<bool>{true, true, true}));
    enter(2147483647, true);
    // 2147483647 s times 1000 does not fit an int, so the threshold stops at the largest int. A
    // wrapped value could turn negative and mark all the laps.
    QCOMPARE(s.w->loadedLogModel()->slowLapThreshold, 2147483647);
    QCOMPARE(marked(), (QList<bool>{false, false, false}));
    enter(-2147483647, true);
    QCOMPARE(marked(), (QList<bool>{true, true, true}));
}

// Restoring goes through at once while removing asks first, and both mark the rows without waiting
// for the timing service. The second half repeats the removal on a loaded run beside the live one.
void TestMainGuiCommands::resultsMenu_removeAndRestore()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"raceId", 2}, {"raceRunId", 3}});
    QJsonArray rows;
    for (int c = 1; c <= 3; ++c)
        rows.append(QJsonObject{{"competitorId", c}, {"qualPos", c}, {"racePos", c}, {"num", QString::number(c)}, {"carId", 100 + c},
                                {"name", QStringLiteral("Kart %1").arg(c)}, {"laps", 1}, {"deletedCompetitor", c == 2}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"sortMode", 0}, {"results", rows}});
    QTreeView *view = s.ui->tvCurrentRunResults;
    QCOMPARE(view->model()->rowCount(), 3);
    // Rows 0 to 2 and columns 0 to 3 are twelve cells, but the command has to name each of the
    // three competitors once.
    view->selectionModel()->select(QItemSelection(view->model()->index(0, 0), view->model()->index(2, 3)),
                                   QItemSelectionModel::ClearAndSelect);
    s.w->menus()->showResultsMenu(s.cell(view, 0), view);
    QStringList menu = texts(s.w->resultsMenu());
    // One removed competitor in the selection, number 2, is enough to turn the entry into
    // "Восстановить", although the menu is opened on competitor 1.
    QVERIFY2(menu.contains("Восстановить") && !menu.contains("Удалить из результатов"), qPrintable(menu.join('|')));
    // Restoring asks nothing and restores all three.
    bool asked = false;
    // Set up only to notice a question that should not come. If one came, it would be closed and
    // the test would fail instead of hanging.
    QPointer<QTimer> watch = onNextModal([&asked](QWidget *modal) {
        asked = true;
        modal->close();
    });
    s.bus.sent.clear();
    s.ui->actionUnremoveFromRun->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!asked);
    // The helper is still waiting, since no dialog came. Left alive, it would close the
    // confirmation box opened further down.
    delete watch.data();
    QCOMPARE(s.bus.named("command_remove_from_run").size(), 1);
    // The race ids come from refresh_run_info. All three competitors are in the list, also those
    // that were not removed, and markRemoved tells the direction.
    QCOMPARE(s.bus.named("command_remove_from_run").first().payload,
             (QJsonObject{{"runId", 4}, {"raceId", 2}, {"raceRunId", 3}, {"removeList", QJsonArray{1, 2, 3}}, {"markRemoved", false}}));
    QVERIFY(!s.w->currentResultsModel()->getResult(1).deletedCompetitor);

    // Removing asks "Точно удалить?"; No sends nothing, Yes sends and marks at once.
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    s.w->menus()->showResultsMenu(s.cell(view, 0), view);
    QVERIFY(texts(s.w->resultsMenu()).contains("Удалить из результатов"));
    // Sets up the answer to the next message box and must be called before the action is
    // triggered. The text is written through the pointer while the box is open, so the string has
    // to outlive that.
    const auto answer = [](QMessageBox::StandardButton button, QString *text) {
        onNextModal([button, text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            *text = box->windowTitle() + "/" + box->text();
            box->button(button)->click();
        });
    };
    QString question;
    s.bus.sent.clear();
    answer(QMessageBox::No, &question);
    s.ui->actionRemoveFromRun->trigger();
    QCOMPARE(question, QStringLiteral("Подтверждение/Точно удалить?"));
    QVERIFY(s.bus.sent.isEmpty());
    // After No the mark in the view must be unchanged too: marking comes after the answer.
    QVERIFY(!s.w->currentResultsModel()->getResult(2).deletedCompetitor);
    answer(QMessageBox::Yes, &question);
    s.ui->actionRemoveFromRun->trigger();
    QCOMPARE(s.bus.named("command_remove_from_run").first().payload.value("removeList").toArray(), QJsonArray{3});
    QCOMPARE(s.bus.named("command_remove_from_run").first().payload.value("markRemoved").toBool(), true);
    QVERIFY(s.w->currentResultsModel()->getResult(2).deletedCompetitor);

    // From the archive page the loaded run's own rows are marked, not the live run's.
    QJsonArray loadedRows;
    for (int c = 1; c <= 2; ++c)
        loadedRows.append(QJsonObject{{"competitorId", c}, {"qualPos", c}, {"racePos", c}, {"num", QString::number(c)}, {"laps", 1}});
    s.loadRun(12, QJsonArray{lap(5, 1000, 1)}, loadedRows);
    s.ui->mainTabContainer->setCurrentIndex(1);
    QTreeView *loadedView = s.ui->tvLoadedRunResults;
    loadedView->selectionModel()->select(loadedView->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    s.w->menus()->showResultsMenu(s.cell(loadedView, 0), loadedView);
    QCOMPARE(texts(s.w->resultsMenu()), (QStringList{"Фильтр по участнику", "Удалить из результатов"}));
    s.bus.sent.clear();
    answer(QMessageBox::Yes, &question);
    s.ui->actionRemoveFromRun->trigger();
    QCOMPARE(s.bus.named("command_remove_from_run").first().payload.value("runId").toInt(), 12);
    QVERIFY(s.w->loadedResultsModel()->getResult(0).deletedCompetitor);
    // Competitor 1 is in both runs. Only the loaded run's row is marked, so the models are not
    // mixed up by the equal id.
    QVERIFY(!s.w->currentResultsModel()->getResult(0).deletedCompetitor);
    // "Фильтр по участнику" from the results filters that set's lap log.
    s.ui->actionFilterByCompetitor->trigger();
    // The filter holds the competitor id; -1 on the live log means that no filter is set there.
    QCOMPARE(s.w->loadedLogProxy()->filter(), 1);
    QCOMPARE(s.w->currentLogProxy()->filter(), -1);
}

void TestMainGuiCommands::resultsMenu_carEntriesAndPitUnderCtrl()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"raceId", 2}, {"raceRunId", 3}});
    // The first competitor has a kart and a transponder, the second has neither, which decides on
    // the entries about karts.
    const QJsonArray rows{QJsonObject{{"competitorId", 1}, {"qualPos", 1}, {"racePos", 1}, {"carId", 101}, {"transponderId", 2001}, {"laps", 1}},
                          QJsonObject{{"competitorId", 2}, {"qualPos", 2}, {"racePos", 2}, {"laps", 1}}};
    s.plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"sortMode", 0}, {"results", rows}});
    auto *view = static_cast<QResultsTreeView *>(s.ui->tvCurrentRunResults);
    s.w->menus()->showResultsMenu(s.cell(view, 1), view);
    QCOMPARE(texts(s.w->resultsMenu()), (QStringList{"Фильтр по участнику", "Удалить из результатов"}));
    // The results view has its own field for the modifiers, pressedModifiers. It is written
    // directly here in place of a held key.
    view->pressedModifiers = Qt::ControlModifier;
    s.w->menus()->showResultsMenu(s.cell(view, 0), view);
    // With a kart in the row and Ctrl noted, four entries join the two of the row without a kart:
    // the replacement, both pit commands and the malfunction.
    QCOMPARE(texts(s.w->resultsMenu()), (QStringList{"Фильтр по участнику", "Замена машины", "Pit - In", "Pit - Out",
                                                     "Удалить из результатов", "! Неисправность"}));
    s.bus.sent.clear();
    s.ui->actionCarComplain->trigger();
    QCOMPARE(s.bus.named("car_complain").first().payload, (QJsonObject{{"carId", 101}}));
    s.ui->actionPitIn->trigger();
    // The command carries the whole context, run, race, competitor, kart and transponder, so the
    // receiver does not have to look anything up in a list that may have changed.
    QCOMPARE(s.bus.named("manual_pit").first().payload,
             (QJsonObject{{"raceRunId", 3}, {"raceId", 2}, {"runId", 4}, {"competitorId", 1}, {"transponderId", 2001},
                          {"srcCarId", 101}, {"pit_command", "pit_in"}}));
    // The empty area: no entry at all.
    s.w->menus()->showResultsMenu(QPoint(5, view->viewport()->height() - 3), view);
    QVERIFY(s.w->resultsMenu()->actions().isEmpty());
    // -1 stands for no competitor; the one of the earlier opening is forgotten.
    QCOMPARE(s.w->menus()->currentMenuCompetitorId, -1);
}

// The team's other pilots, offered by the live lap log's menu (a change at that lap) and by the
// live results menu (the next change): each choice sends the whole change.
void TestMainGuiCommands::pilotChoices_carryTheWholeChange_data()
{
    QTest::addColumn<bool>("fromResults");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QJsonObject>("payload");
    // In a team race the competitor is the team, here 1000000, and pilotId names the one who takes
    // over. The change at a lap adds that lap's id and time; the pending one has no lap yet.
    const QJsonObject change{{"pilotId", 2}, {"competitorId", 1000000}, {"pilotName", "Pilot B"}, {"teamName", "One"},
                             {"runId", 4}};
    QJsonObject atLap = change;
    atLap.insert("lapId", 7);
    atLap.insert("lapTimestamp", 7000);
    QTest::newRow("lap log") << false << "change_pilot" << atLap;
    QTest::newRow("results") << true << "pending_change_pilot" << change;
}

void TestMainGuiCommands::pilotChoices_carryTheWholeChange()
{
    QFETCH(bool, fromResults);
    QFETCH(QString, event);
    QFETCH(QJsonObject, payload);
    Shown s;
    // Pilots A and B share team 1000000 and C is in another, so one pilot is left to offer when A
    // is driving.
    const QJsonArray racers{QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}, {"teamId", 1000000}, {"teamName", "One"}},
                            QJsonObject{{"competitorId", 2}, {"name", "Pilot B"}, {"teamId", 1000000}, {"teamName", "One"}},
                            QJsonObject{{"competitorId", 3}, {"name", "Pilot C"}, {"teamId", 2000000}, {"teamName", "Two"}}};
    s.plugin.pluginSlot("race_plugin", "update_race_internal", QJsonObject{{"racers", racers}});
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"raceId", 2}, {"raceRunId", 3}});
    QMenu *menu = nullptr;
    if (fromResults) {
        // The row stands for the team, and pilotId 1 says that Pilot A is driving now.
        const QJsonArray rows{QJsonObject{{"competitorId", 1000000}, {"pilotId", 1}, {"qualPos", 1}, {"racePos", 1}, {"laps", 1}}};
        s.plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"sortMode", 0}, {"results", rows}});
        QTreeView *view = s.ui->tvCurrentRunResults;
        s.w->menus()->showResultsMenu(s.cell(view, 0), view);
        menu = s.w->pendingChangeMenu();
    } else {
        QJsonObject entry = lap(7, 7000, 1000000);
        entry.insert("pilotId", 1);
        s.plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 4}, {"laps", QJsonArray{entry}}});
        QTreeView *view = s.ui->tvCurrentRunLog;
        s.w->menus()->showRunLogMenu(s.cell(view, 0), view);
        menu = s.w->changeRacerMenu();
    }
    // A is left out as the present driver and C as a member of another team.
    QCOMPARE(texts(menu), QStringList{"Pilot B"});
    // The submenu has to be in the log's menu in the first case and absent in the second, hence
    // the comparison with fromResults.
    QVERIFY(s.w->runLogMenu()->actions().contains(menu->menuAction()) != fromResults);
    s.bus.sent.clear();
    menu->actions().first()->trigger();
    QCOMPARE(s.bus.named(event).size(), 1);
    QCOMPARE(s.bus.named(event).first().payload, payload);
}

void TestMainGuiCommands::switchCar_offersOtherKartsAndSendsChoice()
{
    Shown s;
    // One message feeds both the preparation list and the karts later offered for the replacement.
    s.plugin.pluginSlot("database_plugin", "cars_list_changed",
                        carsPayload({car(101, "1", "Sodi", 2001), car(102, "2", "Sodi", 2002), car(103, "3", "Birel", 2003)}));
    QCOMPARE(s.ui->tvRunPreparation->model()->rowCount(), 3);
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"raceId", 2}, {"raceRunId", 3}});
    const QJsonArray rows{QJsonObject{{"competitorId", 1}, {"qualPos", 1}, {"racePos", 1}, {"carId", 102}, {"transponderId", 2002}, {"laps", 1}}};
    s.plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 4}, {"sortMode", 0}, {"results", rows}});
    QTreeView *view = s.ui->tvCurrentRunResults;
    s.w->menus()->showResultsMenu(s.cell(view, 0), view);
    QStringList offered;
    // Runs while the dialog is open: notes the karts offered, then picks row 1, which is Sodi 1
    // with id 101.
    onNextModal([&offered](QWidget *modal) {
        auto *dialog = qobject_cast<ReplaceCarDialog *>(modal);
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeView *>("tvCarsList");
        for (int r = 0; r < list->model()->rowCount(); ++r)
            offered << list->model()->index(r, 1).data().toString() + " " + list->model()->index(r, 0).data().toString();
        list->setCurrentIndex(list->model()->index(1, 0));
        dialog->accept();
    });
    s.bus.sent.clear();
    s.ui->actionSwitchCar->trigger();
    // The competitor's own kart is not offered.
    QCOMPARE(offered, (QStringList{"Birel 3", "Sodi 1"}));
    QCOMPARE(s.bus.named("switch_car").size(), 1);
    // srcCarId 102 is the kart given back and carId 101 the new one. The transponder, 2002, is
    // still that of the old kart. The reason was not touched, so it is "malfunction".
    QCOMPARE(s.bus.named("switch_car").first().payload,
             (QJsonObject{{"raceRunId", 3}, {"raceId", 2}, {"runId", 4}, {"competitorId", 1}, {"transponderId", 2002},
                          {"srcCarId", 102}, {"carId", 101}, {"switchReason", "malfunction"}}));
    // OK with no kart chosen, or Cancel: nothing.
    onNextModal([](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
    s.ui->actionSwitchCar->trigger();
    onNextModal([](QWidget *modal) {
        auto *dialog = static_cast<QDialog *>(modal);
        auto *list = dialog->findChild<QTreeView *>("tvCarsList");
        list->setCurrentIndex(list->model()->index(0, 0));
        dialog->reject();
    });
    s.ui->actionSwitchCar->trigger();
    // The list was not cleared in between, so the count of 1 is the first replacement alone:
    // neither an empty choice nor Cancel added a command.
    QCOMPARE(s.bus.named("switch_car").size(), 1);
}

// The live run is addressed as run -1, a loaded run by its own id. The slots are called by name
// with the position the view's signal would give.
void TestMainGuiCommands::comments_menuAndCtrlEnter()
{
    Shown s;
    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}});
    const QJsonArray comments{QJsonObject{{"commentId", 7}, {"commentText", "Rain"}, {"commentTime", 1700000000}},
                              QJsonObject{{"commentId", 8}, {"commentText", "Oil"}, {"commentTime", 1700000100}}};
    s.plugin.pluginSlot("timing_plugin", "run_comments_list", QJsonObject{{"runId", 4}, {"comments", comments}});
    QTreeView *view = s.ui->tvCurrentRunComments;
    QCOMPARE(view->model()->rowCount(), 2);
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMetaObject::invokeMethod(s.w, "on_tvCurrentRunComments_customContextMenuRequested", Q_ARG(QPoint, s.cell(view, 1, 1)));
    QCOMPARE(texts(s.w->commentsMenu()), (QStringList{"Добавить комментарий", "Удалить"}));
    s.bus.sent.clear();
    s.ui->actionDeleteComment->trigger();
    // The whole row is selected, and its two cells both give their comment id, hence 8 twice.
    // Further down a single cell is selected and the id appears once.
    QCOMPARE(s.bus.named("update_comment").first().payload,
             (QJsonObject{{"runId", -1}, {"src", "current"}, {"commentId", 8}, {"commentsIdsList", QJsonArray{8, 8}}, {"command", "DELETE"}}));
    // "Добавить комментарий" of the live run asks for a comment of run -1 and opens its editor.
    s.bus.sent.clear();
    s.ui->actionAddComment->trigger();
    QCOMPARE(s.bus.named("update_comment").first().payload, (QJsonObject{{"runId", -1}, {"command", "ADD"}}));
    QCOMPARE(s.bus.named("update_comment").first().module, QStringLiteral("comments_model"));
    // The new row is there before the timing service has answered, so that the operator can type
    // at once.
    QCOMPARE(view->model()->rowCount(), 3);
    QCOMPARE(view->currentIndex().row(), 2);
    QVERIFY(editing(view));
    // The empty area: no "Удалить".
    QMetaObject::invokeMethod(s.w, "on_tvCurrentRunComments_customContextMenuRequested",
                              Q_ARG(QPoint, QPoint(5, view->viewport()->height() - 3)));
    QCOMPARE(texts(s.w->commentsMenu()), QStringList{"Добавить комментарий"});

    // The loaded run: its own id, by menu and by Ctrl+Enter.
    s.loadRun(12, QJsonArray{lap(5, 1000, 1)});
    s.plugin.pluginSlot("timing_plugin", "run_comments_list", QJsonObject{{"runId", 12}, {"fromArchive", true}, {"comments", comments}});
    s.ui->mainTabContainer->setCurrentIndex(1);
    // The comments model sends its own runId with the commands, so the archive list has to carry
    // 12 and not the live run's -1.
    s.w->loadedCommentsModel()->runId = 12;
    QTreeView *loaded = s.ui->tvLoadedRunComments;
    loaded->selectionModel()->select(loaded->model()->index(0, 1), QItemSelectionModel::ClearAndSelect);
    QMetaObject::invokeMethod(s.w, "on_tvLoadedRunComments_customContextMenuRequested", Q_ARG(QPoint, s.cell(loaded, 0, 1)));
    s.bus.sent.clear();
    s.ui->actionDeleteComment->trigger();
    QCOMPARE(s.bus.named("update_comment").first().payload,
             (QJsonObject{{"runId", 12}, {"src", "archive"}, {"commentId", 7}, {"commentsIdsList", QJsonArray{7}}, {"command", "DELETE"}}));
    s.bus.sent.clear();
    loaded->setFocus();
    loaded->setCurrentIndex(loaded->model()->index(0, 1));
    QTest::keyClick(loaded, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(s.bus.named("update_comment").size(), 1);
    // The shortcut sends the same command as the menu entry, once.
    QCOMPARE(s.bus.named("update_comment").first().payload, (QJsonObject{{"runId", 12}, {"command", "ADD"}}));
}

// A menu action first tells the other plug-ins which key was clicked. Printing comes on top of
// that, in a worker, so its signal has to be waited for.
void TestMainGuiCommands::notices_andPrintFromMenu()
{
    Shown s;
    const QList<QPair<QAction *, QString>> notices{{s.ui->actionGarage, "show_garage"},
                                                   {s.ui->actionStatistics, "show_statistics"},
                                                   {s.ui->actionNewRace, "new_race"},
                                                   {s.ui->actionLoadRace, "load_race"}};
    for (const auto &notice : notices) {
        s.bus.sent.clear();
        notice.first->trigger();
        // Exactly one signal: an action connected twice would open a tab or a window twice.
        QCOMPARE(s.bus.sent.size(), 1);
        QCOMPARE(s.bus.sent.first().event, QStringLiteral("clicked"));
        QCOMPARE(s.bus.sent.first().payload, (QJsonObject{{"key", notice.second}}));
    }
    // No results yet: F8 gives its notice and prints nothing.
    s.bus.sent.clear();
    s.ui->actionPrintRunResults->trigger();
    QCOMPARE(s.bus.sent.size(), 1);
    QCOMPARE(s.bus.sent.first().payload, (QJsonObject{{"key", "printRunResultsButton"}, {"runId", "currentRun"}}));

    s.plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 4}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 4}, {"runName", "Heat 4"}});
    s.plugin.pluginSlot("timing_plugin", "refresh_run_results",
                        QJsonObject{{"runId", 4}, {"sortMode", 0},
                                    {"results", QJsonArray{QJsonObject{{"competitorId", 1}, {"qualPos", 1}, {"racePos", 1}, {"laps", 1}}}}});
    // F8, the menu's "Результаты заезда": the live run is printed, without preview.
    s.bus.sent.clear();
    QCOMPARE(s.ui->actionPrintRunResults->shortcut(), QKeySequence(Qt::Key_F8));
    s.ui->actionPrintRunResults->trigger();
    // The print data is prepared in the background and arrives later, so the count is polled for
    // up to 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(s.bus.named("print_results").size(), 1, 20000);
    QCOMPARE(s.bus.named("print_results").first().module, QStringLiteral("print_preprocessor"));
    QCOMPARE(s.bus.named("print_results").first().payload.value("runName").toString(), QStringLiteral("Heat 4"));
    QCOMPARE(s.bus.named("print_results").first().payload.value("preview").toBool(), false);
    // The notice for F8 is counted too: one for the printing, not one more from the worker.
    QCOMPARE(s.bus.named("clicked").size(), 1);
    // The button prints once and adds the notice once.
    QTRY_VERIFY_WITH_TIMEOUT(s.w->currentPrintWorker()->isFinished(), 20000);
    // Cleared only after the first worker has finished, so that none of its signals is counted for
    // the button.
    s.bus.sent.clear();
    s.ui->buttonPrintResults->click();
    QTRY_COMPARE_WITH_TIMEOUT(s.bus.named("print_results").size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(s.w->currentPrintWorker()->isFinished(), 20000);
    // Signals still queued are delivered before the counts are read again; a second print would
    // show up only here.
    QCoreApplication::processEvents();
    QCOMPARE(s.bus.named("print_results").size(), 1);
    QCOMPARE(s.bus.named("clicked").size(), 1);
    QCOMPARE(s.bus.named("clicked").first().payload.value("key").toString(), QStringLiteral("printRunResultsButton"));
}

// Goes through the dock as an operator uses it: names typed, the run started, one row cleared,
// then the whole list.
void TestMainGuiCommands::preparationDock_startResetAndClear()
{
    Shown s;
    s.plugin.pluginSlot("database_plugin", "cars_list_changed",
                        carsPayload({car(101, "10", "Sodi", 2001), car(102, "2", "Sodi", 2002), car(103, "3", "Sodi", 2003)}));
    QTreeView *view = s.ui->tvRunPreparation;
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("2"));
    // Return on any cell of a row opens the name editor.
    view->setFocus();
    // The current cell is in column 0, which cannot be edited; the key has to move to the name
    // column by itself.
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(editing(view));
    QCOMPARE(view->currentIndex().column(), 2);
    s.bus.sent.clear();
    view->model()->setData(view->model()->index(0, 2), "Ivan");
    view->model()->setData(view->model()->index(2, 2), "Oleg");
    QCOMPARE(s.bus.named("update_default_preparation").size(), 2);
    QCOMPARE(s.bus.named("update_default_preparation").first().module, QString());
    saveScreenshot(s.ui->dockWidgetRunPreparation, "runpreparation");
    s.ui->buttonStartRun->click();
    const QJsonArray prepared = s.bus.named("start_run").first().payload.value("preparation").toArray();
    // The list follows the sorted rows, not the order in which the cars came: kart 2 (id 102) is
    // row 0 and gets -10000, kart 10 (id 101) is row 2 and gets -12000.
    QCOMPARE(prepared, (QJsonArray{QJsonObject{{"carId", 102}, {"name", "Ivan"}, {"competitorId", -10000}},
                                   QJsonObject{{"carId", 101}, {"name", "Oleg"}, {"competitorId", -12000}}}));
    // "Очистить" on the selected row.
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    s.bus.sent.clear();
    // Starting a run leaves a reset of the names pending. Clearing a row by hand afterwards
    // withdraws it, as the check below shows.
    QVERIFY(s.w->resetPreparationPending);
    s.ui->actionClearPreset->trigger();
    // One selected row has three cells, and each gives an entry.
    QCOMPARE(s.bus.named("preparation_cleared").first().payload.value("clearList").toArray().size(), 3);
    QVERIFY(!s.w->resetPreparationPending);
    // "Очистить список": the next run name and every name.
    s.ui->leNextRunName->setText("Final");
    s.bus.sent.clear();
    s.ui->buttonResetPreparation->click();
    QCOMPARE(s.ui->leNextRunName->text(), QString());
    QCOMPARE(s.bus.named("update_default_preparation").last().payload, (QJsonObject{{"preparation", QJsonArray()}}));
    // Ivan was still in row 0 after the clearing of a single row; the reset takes his name too.
    QCOMPARE(view->model()->index(0, 2).data().toString(), QString());
}

void TestMainGuiCommands::replaceCar_dialogShowsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The kart replacement dialog on the smallest screen with three-digit karts and long models.
void TestMainGuiCommands::replaceCar_dialogShowsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    ReplaceCarDialog dialog;
    dialog.clearCars();
    dialog.addCar(1, "888", "Sodi RT8 390", 2010);
    dialog.addCar(2, "12", "Birel", 2011);
    // The check returns the texts that do not fit; an empty list means that all are whole, and
    // otherwise the report names them.
    const QStringList cut = TextFit::checkForm(&dialog, QStringLiteral("replacecardialog"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

void TestMainGuiCommands::preparation_viewShowsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The run preparation dock's list as the main window sets it up, with three-digit karts, long
// models and names of twenty letters.
void TestMainGuiCommands::preparation_viewShowsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    RunPreparationTableModel model;
    QRunPrepareTreeView view;
    view.setModel(&model);
    // The widths are set after the model is in the view, because the header has no columns to size
    // before that.
    model.setColumnsWidth(&view);
    model.setCars(carsPayload({car(1, "888", "Sodi RT8 390", 2010), car(2, "12", "Birel", 2011)}));
    // A refused name would leave the column empty and the fit check would pass without having
    // tested anything, so each write is verified.
    for (int r = 0; r < model.rowCount(); ++r)
        QVERIFY(model.setData(model.index(r, 2), QStringLiteral("Константин Мещеряков")));
    const QStringList cut = TextFit::checkForm(&view, QStringLiteral("runpreparation"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

QTEST_MAIN(TestMainGuiCommands)
#include "tst_mainguicommands.moc"
