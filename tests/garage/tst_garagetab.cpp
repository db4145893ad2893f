// The garage tab's models, view and form, offscreen, on a real main database.
#include "garageform.h"
#include "garagesettingsform.h"
#include "garagetestutil.h"
#include "garagetime.h"
#include "maindbfixture.h"
#include "qgaragetreeview.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using namespace GarageTest;
using Item = MaintainanceModel::MaintainanceItem;
using Status = MaintainanceModel::OperationStatus;
using LogItem = ServiceLogModel::ServiceLogItem;

namespace {

// Builds one kart for a model under test. The keys of ops are operation ids and have to equal the
// opId inside the Status they point to; with the default empty map the kart has no service record
// at all, which several tests treat as a case of its own.
Item car(int id, const QString &model, const QString &num, QMap<int, Status> ops = {})
{
    Item item;
    item.carId = id;
    item.carModel = model;
    item.carNum = num;
    item.opsStatus = ops;
    return item;
}

// The total is in seconds: 5400 comes out as 1.5 hours in the cell text. State defaults to 1; the
// tests pass 0 to get an open record, and operation id -1 for a complaint.
Status status(int opId, const QDateTime &time, int total, int runs, int laps, int state = 1)
{
    Status s;
    s.opId = opId;
    s.opTime = time;
    s.totalTime = total;
    s.runs = runs;
    s.laps = laps;
    s.state = state;
    return s;
}

// Given in local time because the cell text is compared with a literal "01.05.2024 12:00", which
// has to hold in whatever time zone the tests run.
const QDateTime may1(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);

// Reads display texts from top to bottom in the model's current row order, so it checks sorting as
// well as content. It takes either a source model or a proxy; with a proxy the result has just the
// rows that pass the filter.
QStringList columnTexts(const QAbstractItemModel &model, int col)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, col).data().toString();
    return out;
}

} // namespace

// Qt Test calls the private slots by itself: init and cleanup surround each test function, and
// each row of its _data table, so no test sees another's database or settings form. A failed
// QVERIFY or QCOMPARE returns from the function it stands in, and the steps after it do not run.
class TestGarageTab : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void form_showsWholeTexts_data();
    void form_showsWholeTexts();
    void cleanup();

    void maintainance_cellTexts_data();
    void maintainance_cellTexts();
    void maintainance_baseColumnsOrderByModelThenNumber_data();
    void maintainance_baseColumnsOrderByModelThenNumber();
    void maintainance_carsWithoutOperationStayLast_data();
    void maintainance_carsWithoutOperationStayLast();
    void maintainance_newDataSetsKeepTheContract();
    void maintainance_serviceFilterAndHighlight();
    void delegate_barColours_data();
    void delegate_barColours();

    void serviceLog_newestThousandAndFilters();
    void carsLists_orderAvailabilityAndGrey();
    void treeView_buttonsFollowTheCellKind();

    void form_everyShowingRecounts();
    void form_serviceLogShowsWholeTimes_data();
    void form_serviceLogShowsWholeTimes();
    void form_filtersSurviveRecount();

private:
    // Owned by the fixture and replaced for each run. The delegates and filters borrow its
    // schedule model, so whatever holds that pointer must be given a new one when the form is
    // recreated.
    GarageSettingsForm *settings = nullptr;
};

// Seeds the figures that the limits below are measured against: for Sodi, operation 2 is due after
// 600 seconds and operation 1 after 10 laps, a zero being the limit not in use. Birel has no
// schedule row. The settings form is created last, once the rows it has to show are in the
// database.
void TestGarageTab::init()
{
    QVERIFY(MainDb::create());
    QCOMPARE(MainDb::sqlite(QStringLiteral(
                 "INSERT INTO cars (id,num,name) VALUES (1,'10','Sodi'),(2,'9','Sodi'),(3,'2','Birel');"
                 "INSERT INTO service_operations (id,operation_name) VALUES (1,'Масло'),(2,'Цепь');"
                 "INSERT INTO service_reglament (model,operation_id,time_limit,laps_limit) VALUES "
                 "('Sodi',2,600,0),('Sodi',1,0,10);")),
             QString());
    settings = new GarageSettingsForm;
}

// The form goes before its database file is removed. The pointer is cleared because init can stop
// at a failed check before it creates a new form, and a later delete must then find null.
void TestGarageTab::cleanup()
{
    delete settings;
    settings = nullptr;
    QFile::remove(MainDb::file());
}

void TestGarageTab::maintainance_cellTexts_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("laps");
    QTest::addColumn<QString>("text");
    // 5400 / 3600 = 1.5 hours, 3 runs, 40 laps. The second row, with all three figures at zero,
    // keeps the date and the line break but leaves the second line empty.
    QTest::newRow("figures") << 5400 << 3 << 40 << QStringLiteral("01.05.2024 12:00\n1.5 ч., 3 з., 40 кр.");
    QTest::newRow("nothing driven") << 0 << 0 << 0 << QStringLiteral("01.05.2024 12:00\n");
}

void TestGarageTab::maintainance_cellTexts()
{
    QFETCH(int, total);
    QFETCH(int, runs);
    QFETCH(int, laps);
    QFETCH(QString, text);
    MaintainanceModel model;
    MaintainanceDelegate delegate;
    delegate.reglamentModel = settings->reglamentModel();
    QTreeView view;
    view.setModel(&model);
    model.setOperationColumns(&delegate, &view);
    // Three base columns plus one for each of the two seeded operations.
    QCOMPARE(model.columnCount(), 5);
    model.setItems({car(1, "Sodi", "10", {{2, status(2, may1, total, runs, laps)}})});
    // Operation columns are looked up by key, "OP_" and the operation id, because their position
    // depends on the schedule.
    const int op2 = model.columnOf(QStringLiteral("OP_2"));
    QCOMPARE(model.index(0, op2).data().toString(), text);
    // The kart has no record for operation 1, so the cell has neither date nor figures, yet keeps
    // its line break and with it the two-line shape of the other cells.
    QCOMPARE(model.index(0, model.columnOf(QStringLiteral("OP_1"))).data().toString(), QStringLiteral("\n"));
    QCOMPARE(model.headerData(op2, Qt::Horizontal).toString(), QStringLiteral("Цепь"));
    // These flags tell the tree view which button to offer over a cell: service for operation
    // cells and column 0, attention for column 1. They lie outside Qt's own item flags, hence the
    // cast to int.
    QVERIFY(int(model.flags(model.index(0, op2))) & MaintainanceModel::ServiceCellFlag);
    QVERIFY(int(model.flags(model.index(0, 0))) & MaintainanceModel::ServiceCellFlag);
    QVERIFY(int(model.flags(model.index(0, 1))) & MaintainanceModel::AttentionCellFlag);
    // The width is set by setOperationColumns through the view passed to it; callers without a
    // view pass null.
    QCOMPARE(view.columnWidth(op2), 160);
}

void TestGarageTab::maintainance_baseColumnsOrderByModelThenNumber_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("numbers");
    // Whichever of the three base columns is clicked, the order is by model and then by number:
    // Birel 2, Sodi 9, Sodi 10. Numbers compare as numbers, since as text "10" would come before
    // "9". Descending is the exact reverse.
    for (int col = 0; col < 3; ++col) {
        QTest::addRow("column %d ascending", col) << col << int(Qt::AscendingOrder)
                                                 << QStringList{"2", "9", "10"};
        QTest::addRow("column %d descending", col) << col << int(Qt::DescendingOrder)
                                                  << QStringList{"10", "9", "2"};
    }
}

void TestGarageTab::maintainance_baseColumnsOrderByModelThenNumber()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, numbers);
    MaintainanceModel model;
    // The tester listens to the model's signals and turns a broken model contract, such as rows
    // changing without notice, into a test failure. It has to be attached before the data is set
    // to see those changes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems({car(1, "Sodi", "10"), car(2, "Sodi", "9"), car(3, "Birel", "2")});
    model.sort(0, Qt::AscendingOrder); // the view's first sort
    model.sort(column, Qt::SortOrder(order));
    QCOMPARE(columnTexts(model, 2), numbers);
}

void TestGarageTab::maintainance_carsWithoutOperationStayLast_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("numbers");
    // Kart 9 has 5 laps and kart 10 has 30, so these two swap with the direction. Kart 2 has no
    // record for the operation and stays at the end both ways, which a plain reversal of the
    // ascending order would not give.
    QTest::newRow("ascending") << int(Qt::AscendingOrder) << QStringList{"9", "10", "2"};
    QTest::newRow("descending") << int(Qt::DescendingOrder) << QStringList{"10", "9", "2"};
}

void TestGarageTab::maintainance_carsWithoutOperationStayLast()
{
    QFETCH(int, order);
    QFETCH(QStringList, numbers);
    MaintainanceModel model;
    MaintainanceDelegate delegate;
    delegate.reglamentModel = settings->reglamentModel();
    model.setOperationColumns(&delegate, nullptr);
    // Total time and runs are zero in both records, leaving laps as the one figure that differs.
    model.setItems({car(1, "Sodi", "10", {{2, status(2, may1, 0, 0, 30)}}),
                    car(2, "Sodi", "9", {{2, status(2, may1, 0, 0, 5)}}), car(3, "Birel", "2")});
    model.sort(0, Qt::AscendingOrder);
    model.setSortKind(3);
    model.sort(model.columnOf(QStringLiteral("OP_2")), Qt::SortOrder(order));
    QCOMPARE(columnTexts(model, 2), numbers);
}

void TestGarageTab::maintainance_newDataSetsKeepTheContract()
{
    MaintainanceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    MaintainanceDelegate delegate;
    delegate.reglamentModel = settings->reglamentModel();
    QTreeView view;
    view.setModel(&model);
    model.setOperationColumns(&delegate, &view);
    model.setItems({car(1, "Sodi", "10"), car(2, "Sodi", "9")});
    // The row is searched for by number, as the order after setItems is the model's own business.
    // Sorting then moves the kart, and the view's current index has to move with it.
    view.setCurrentIndex(model.index(columnTexts(model, 2).indexOf(QStringLiteral("10")), 1));
    model.sort(0, Qt::AscendingOrder);
    const int current = view.currentIndex().row();
    QCOMPARE(model.index(current, 2).data().toString(), QStringLiteral("10"));
    // Same karts, new figures: the current cell stays on its kart.
    model.setItems({car(2, "Sodi", "9"), car(1, "Sodi", "10", {{1, status(1, may1, 60, 1, 1)}})});
    QCOMPARE(model.index(view.currentIndex().row(), 2).data().toString(), QStringLiteral("10"));
    // Fewer karts, then more: the views never read past the end.
    model.setItems({car(3, "Birel", "2")});
    QCOMPARE(model.rowCount(), 1);
    model.setItems({car(1, "Sodi", "10"), car(2, "Sodi", "9"), car(3, "Birel", "2")});
    QCOMPARE(model.rowCount(), 3);
    // An operation removed from the schedule leaves with the next rebuild.
    MainDb::sqlite(QStringLiteral("DELETE FROM service_operations WHERE id=1;"));
    // A new settings form is needed for the deleted operation to disappear from the schedule. The
    // delegate still points at the old form's model after the delete, so it must get the new one
    // before the columns are rebuilt.
    delete settings;
    settings = new GarageSettingsForm;
    delegate.reglamentModel = settings->reglamentModel();
    model.setOperationColumns(&delegate, &view);
    // Three base columns and the one remaining operation, which now stands at index 3.
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.columnKey(3), QStringLiteral("OP_2"));
}

void TestGarageTab::maintainance_serviceFilterAndHighlight()
{
    MaintainanceModel model;
    MaintainanceFilterProxy proxy;
    proxy.setSourceModel(&model);
    model.proxyModel = &proxy;
    // The tester watches the source: the proxy's "#" renumbers on purpose as rows are filtered.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems({car(1, "Sodi", "10", {{-1, status(-1, may1, 0, 0, 0, 0)}}), // open complaint, within limits
                    car(2, "Sodi", "9"),                                       // no records at all
                    car(3, "Sodi", "7", {{1, status(1, may1, 0, 0, 11)}})});   // over the laps limit
    proxy.setServiceStateFilter(1);
    QCOMPARE(proxy.rowCount(), 3); // the schedule is not known yet: every kart passes
    proxy.reglamentModel = settings->reglamentModel();
    proxy.maintainanceModel = &model;
    // Assigning the two pointers does not run the filter again. Moving the state to 0 and back to
    // 1 does, now with the schedule at hand.
    proxy.setServiceStateFilter(0);
    proxy.setServiceStateFilter(1);
    QStringList shown = columnTexts(proxy, 2);
    // Sorted as text, "10" before "7", so that the comparison does not depend on row order. Kart
    // 10 passes for its open complaint, kart 7 for 11 laps against a limit of 10; kart 9 has no
    // records and drops out.
    shown.sort();
    QCOMPARE(shown, (QStringList{"10", "7"}));
    // "#" counts the rows as shown.
    QCOMPARE(columnTexts(proxy, 0), (QStringList{"1", "2"}));
    const QModelIndex complaint = model.index(0, 2);
    QCOMPARE(complaint.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // Row 1 is kart 9, with nothing due and nothing open, so its number cell must not be red.
    QVERIFY(model.index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 127, 127));
    proxy.setModelFilter(QStringLiteral("Birel"), 0); // "Все": no model filter
    QCOMPARE(proxy.rowCount(), 2);
    // The second argument is the position in the model list. At 0 the text was ignored and both
    // Sodi karts stayed; at 1 it counts, and no kart here is a Birel.
    proxy.setModelFilter(QStringLiteral("Birel"), 1);
    QCOMPARE(proxy.rowCount(), 0);
}

void TestGarageTab::delegate_barColours_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("total");
    QTest::addColumn<QColor>("colour");
    // The limit itself still counts as within bounds: 600 of 600 seconds is green, 601 is red. A
    // model with no schedule row has nothing to exceed and stays green whatever its total.
    QTest::newRow("at the limit") << "Sodi" << 600 << QColor(190, 247, 190);
    QTest::newRow("over the limit") << "Sodi" << 601 << QColor(255, 127, 127);
    QTest::newRow("model without schedule row") << "Tony" << 99999 << QColor(190, 247, 190);
}

void TestGarageTab::delegate_barColours()
{
    QFETCH(QString, model);
    QFETCH(int, total);
    QFETCH(QColor, colour);
    MaintainanceModel maintainance;
    MaintainanceDelegate delegate;
    delegate.reglamentModel = settings->reglamentModel();
    maintainance.setOperationColumns(&delegate, nullptr);
    maintainance.setItems({car(1, model, "10", {{2, status(2, may1, total, 1, 1)}})});
    const QModelIndex cell = maintainance.index(0, maintainance.columnOf(QStringLiteral("OP_2")));
    QCOMPARE(delegate.barColour(cell), colour);

    // The painted cell: the bar's colour in its lower half.
    QTreeView view;
    view.setItemDelegate(&delegate);
    view.setModel(&maintainance);
    view.resize(800, 200);
    view.show();
    // Painting and cell geometry are reliable once the window is exposed, so both are read after
    // this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRect rect = view.visualRect(cell);
    const QImage image = view.viewport()->grab().toImage();
    // Three pixels above the cell's bottom edge, halfway across, lies inside the bar and clear of
    // the border. The rectangle is in logical pixels and the image in device pixels, so the point
    // matches at a device pixel ratio of 1.
    QCOMPARE(QColor(image.pixel(rect.center().x(), rect.bottom() - 3)), colour);
}

void TestGarageTab::serviceLog_newestThousandAndFilters()
{
    ServiceLogModel log;
    ServiceLogFilter filter;
    filter.setSourceModel(&log);
    QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<LogItem> items;
    const QStringList nums{"2", "12", "21", "3"};
    // Items go in newest first. The first 1000 share four numbers evenly and the last 200 all have
    // "99", so a search for "99" shows whether the cut at 1000 rows took the right end.
    for (int i = 0; i < 1200; ++i) {
        LogItem item;
        item.id = i;
        item.carNum = i < 1000 ? nums.at(i % 4) : QStringLiteral("99");
        item.carModel = QStringLiteral("Sodi");
        item.opId = i % 3 == 0 ? -1 : 2;
        // A single open record, number 5, whose operation is 2 and not a complaint: the filter for
        // open records must go by state, not by operation.
        item.state = i == 5 ? 0 : 1;
        items << item;
    }
    log.setItems(items);
    QCOMPARE(filter.rowCount(), 1000);
    filter.setNumFilter(QStringLiteral("99"));
    QCOMPARE(filter.rowCount(), 0); // the 200 oldest are out of reach
    filter.setNumFilter(QStringLiteral("2"));
    // The number filter matches any part of the number: "2", "12" and "21" contain a 2 and "3"
    // does not, so three quarters of the 1000 rows remain.
    QCOMPARE(filter.rowCount(), 750);
    QCOMPARE(columnTexts(filter, 0).mid(0, 3), (QStringList{"1", "2", "3"}));
    // Filters add up, so the number filter has to go before the counts that follow.
    filter.clearFilters();
    filter.setOperationFilter(ServiceLogFilter::OpenRecords);
    QCOMPARE(filter.rowCount(), 1);
    for (int col = 0; col < log.columnCount(); ++col)
        QCOMPARE(filter.index(0, col).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    filter.setOperationFilter(-1);
    // Complaints are the multiples of 3 from 0 to 999, which makes 334.
    QCOMPARE(filter.rowCount(), 334);
    filter.setModelFilter(QStringLiteral("sodi"));
    QCOMPARE(filter.rowCount(), 0); // model names match exactly
}

void TestGarageTab::carsLists_orderAvailabilityAndGrey()
{
    // Karts 1 and 4 lack the availability key and must count as available; only an explicit false
    // excludes a kart.
    const QJsonObject payload{{"cars", QJsonArray{QJsonObject{{"id", 1}, {"num", "10"}, {"name", "Sodi"}},
                                                  QJsonObject{{"id", 2}, {"num", "9b"}, {"name", "Sodi"},
                                                              {"available_for_runs", false}},
                                                  QJsonObject{{"id", 3}, {"num", "9"}, {"name", "Sodi"},
                                                              {"available_for_runs", true}},
                                                  QJsonObject{{"id", 4}, {"num", "1"}, {"name", "Birel"}}}}};
    GarageCarsListModel all;
    GarageCarsListModel available;
    QAbstractItemModelTester tester(&all, QAbstractItemModelTester::FailureReportingMode::QtTest);
    all.loadCars(payload, false);
    available.loadCars(payload, true);
    // Order is by model, then by number with its numeric part first, so "9b" stands before "10"
    // although text order would put it after.
    QCOMPARE(columnTexts(all, 1), (QStringList{"Birel", "Sodi", "Sodi", "Sodi"}));
    QCOMPARE(columnTexts(all, 2).last(), QStringLiteral("10"));
    QCOMPARE(columnTexts(available, 2), (QStringList{"1", "9", "10"}));
    QVERIFY(!available.containsCar(2));
    QVERIFY(all.containsCar(2));
    // The unavailable kart is kept in the full list but greyed across the whole row.
    const int grey = columnTexts(all, 2).indexOf(QStringLiteral("9b"));
    for (int col = 0; col < 3; ++col)
        QCOMPARE(all.index(grey, col).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 192, 192));
    // Row 7 does not exist in a list of four. Such an index must add nothing to the result,
    // leaving just id 4, the Birel in the first row.
    QCOMPARE(all.getCarsIds({all.index(0, 0), all.index(7, 0)}), QJsonArray{4});
}

void TestGarageTab::treeView_buttonsFollowTheCellKind()
{
    MaintainanceModel model;
    MaintainanceFilterProxy proxy;
    proxy.setSourceModel(&model);
    model.proxyModel = &proxy;
    MaintainanceDelegate delegate;
    delegate.reglamentModel = settings->reglamentModel();
    QGarageTreeView view;
    view.setModel(&proxy);
    // Without mouse tracking a widget gets move events only while a button is held, and hovering
    // would go unnoticed.
    view.setMouseTracking(true);
    model.setOperationColumns(&delegate, &view);
    model.setItems({car(1, "Sodi", "10"), car(2, "Sodi", "9")});
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    auto hover = [&](const QPoint &pos) { QTest::mouseMove(view.viewport(), pos); };
    // Column 3 is the first operation column, right after the three base ones.
    const QRect op = view.visualRect(proxy.index(1, 3));
    hover(op.center());
    QTRY_VERIFY(view.serviceButton()->isVisible());
    QVERIFY(!view.attentionButton()->isVisible());
    // The button is a square as tall as the row, placed in the cell's top left corner, so it
    // follows both the cell's position and its height.
    QCOMPARE(view.serviceButton()->geometry(), QRect(op.topLeft(), QSize(op.height(), op.height())));
    hover(view.visualRect(proxy.index(0, 0)).center());
    QTRY_VERIFY(view.serviceButton()->isVisible());
    hover(view.visualRect(proxy.index(0, 1)).center());
    QTRY_VERIFY(view.attentionButton()->isVisible());
    QVERIFY(!view.serviceButton()->isVisible());
    hover(QPoint(op.center().x(), view.viewport()->height() - 2)); // below the rows
    QTRY_VERIFY(!view.attentionButton()->isVisible() && !view.serviceButton()->isVisible());

    // The button was hidden by the move below the rows, so the operation cell is hovered again
    // before the click.
    hover(op.center());
    QTRY_VERIFY(view.serviceButton()->isVisible());
    QSignalSpy clicked(&view, &QGarageTreeView::serviceButtonClicked);
    QModelIndex currentAtSignal;
    // Records the current index at the moment of the signal. The view must select the cell before
    // it emits, because a receiver may ask for the current index instead of using the argument;
    // checking after the click alone would not show the order.
    connect(&view, &QGarageTreeView::serviceButtonClicked, this, [&] { currentAtSignal = view.currentIndex(); });
    view.serviceButton()->click();
    QCOMPARE(clicked.size(), 1);
    // The signal carries an index of the proxy, the model the view was given, not one of the
    // source.
    QCOMPARE(clicked.at(0).at(0).toModelIndex(), proxy.index(1, 3));
    QCOMPARE(currentAtSignal, proxy.index(1, 3));
}

void TestGarageTab::form_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The garage tab on the smallest screen with its karts counted.
void TestGarageTab::form_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    GarageForm form;
    // Showing the form starts the recount, so the delegate needs its schedule before show.
    form.maintainanceDelegate()->reglamentModel = settings->reglamentModel();
    form.show();
    // The counting result arrives through the event loop, hence the wait; three is the number of
    // seeded karts. Checking the texts earlier would examine an empty table.
    QTRY_COMPARE_WITH_TIMEOUT(form.maintainanceModel()->rowCount(), 3, 20000);
    const QStringList cut = TextFit::checkForm(&form, QStringLiteral("garageform"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

void TestGarageTab::form_serviceLogShowsWholeTimes_data()
{
    TextFit::addFitRows();
}

// The garage's log on the smallest screen with the day's records: each record's date and time of
// day whole.
void TestGarageTab::form_serviceLogShowsWholeTimes()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    QStringList records;
    // Three complaints at 06:58, 06:57 and 06:56, joined into one INSERT. The times pass through
    // GarageTime::toStored so that they are in the form the database keeps.
    for (int i = 0; i < 3; ++i)
        records << QStringLiteral("(%1,1,'%2',-1,'','')")
                       .arg(i + 1)
                       .arg(GarageTime::toStored(QDateTime(QDate(2026, 12, 18), QTime(6, 58 - i))));
    QCOMPARE(MainDb::sqlite(QStringLiteral("INSERT INTO maintainance (car_id,operation_id,operation_time,person_id,person_name,"
                                           "comment) VALUES %1;").arg(records.join(QLatin1Char(',')))),
             QString());
    GarageForm form;
    form.maintainanceDelegate()->reglamentModel = settings->reglamentModel();
    // The log page is made current before the form is shown, so that the check measures this page
    // and not the one in front by default.
    form.findChild<QTabWidget *>()->setCurrentWidget(form.findChild<QWidget *>(QStringLiteral("tabServiceLog")));
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.serviceLogModel()->rowCount(), 3, 20000);
    const QStringList cut = TextFit::checkForm(&form, QStringLiteral("garageform-log"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

void TestGarageTab::form_everyShowingRecounts()
{
    GarageForm form;
    form.maintainanceDelegate()->reglamentModel = settings->reglamentModel();
    QSignalSpy recounts(&form, &GarageForm::reloadGarageStats);
    QSignalSpy results(form.updater(), &GarageUpdater::garageStatsUpdated);
    form.show();
    form.hide();
    form.show();
    // The request is emitted directly while the form is being shown, so the count is exact without
    // waiting: two showings, two recounts. The rows come later and are waited for.
    QCOMPARE(recounts.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(form.maintainanceModel()->rowCount(), 3, 20000);
    QCOMPARE(form.maintainanceModel()->columnCount(), 5);
    form.resize(916, 643);
    saveScreenshot(&form, QStringLiteral("garageform"));
}

void TestGarageTab::form_filtersSurviveRecount()
{
    // The form is never shown here, so no showing starts a recount and the data comes from the
    // direct reload calls below.
    GarageForm form;
    form.maintainanceDelegate()->reglamentModel = settings->reglamentModel();
    form.maintainanceFilter()->reglamentModel = settings->reglamentModel();
    form.maintainanceFilter()->maintainanceModel = form.maintainanceModel();
    auto *models = form.findChild<QComboBox *>(QStringLiteral("cbFilterModels"));
    auto *logModels = form.findChild<QComboBox *>(QStringLiteral("cbLogFilterModels"));
    auto *operations = form.findChild<QComboBox *>(QStringLiteral("cbLogFilterOperation"));

    const QMap<int, QString> ops{{1, "Масло"}, {2, "Цепь"}};
    form.reloadMaintainanceData({car(1, "Sodi", "10"), car(3, "Birel", "2")}, {}, ops);
    QCOMPARE(models->count(), 3); // Все, Sodi, Birel
    models->setCurrentIndex(2);     // Birel
    QCOMPARE(form.maintainanceFilter()->rowCount(), 1);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the log's
    // filters need the signal invoked by hand as well as the index set. The kart list's combo
    // above reacts to the index change alone.
    QMetaObject::invokeMethod(logModels, "activated", Q_ARG(int, 1)); // Sodi in the log
    logModels->setCurrentIndex(1);
    operations->setCurrentIndex(1); // Невыполненные
    QMetaObject::invokeMethod(operations, "activated", Q_ARG(int, 1));

    // A model added in front: the choice keeps its position, now another model.
    form.reloadMaintainanceData({car(5, "Alpha", "1"), car(1, "Sodi", "10"), car(3, "Birel", "2")}, {}, ops);
    // The list is now Все, Alpha, Sodi, Birel, so position 2, which was Birel, is Sodi, and the
    // filter shows its one kart. The log's model choice still reads Sodi.
    QCOMPARE(models->currentText(), QStringLiteral("Sodi"));
    QCOMPARE(form.maintainanceFilter()->rowCount(), 1);
    QCOMPARE(operations->currentText(), QStringLiteral("Невыполненные"));
    QCOMPARE(logModels->currentText(), QStringLiteral("Sodi"));
    QCOMPARE(operations->itemText(operations->count() - 1), QStringLiteral("Прочее"));

    // The last entry is chosen by counting from the end, as its position depends on how many
    // operations are listed before it.
    operations->setCurrentIndex(operations->count() - 1); // Прочее
    form.reloadMaintainanceData({car(1, "Sodi", "10")}, {}, ops);
    QCOMPARE(operations->currentText(), QStringLiteral("Прочее"));
    // The list grew shorter than the chosen position: nothing chosen, every model shown.
    QCOMPARE(models->currentIndex(), -1);
    // With one model left the list holds two entries, and position 2 no longer exists. An empty
    // choice has to act as no filter, or the remaining kart would vanish.
    QCOMPARE(form.maintainanceFilter()->rowCount(), 1);
}

// Widgets need a QApplication, which QTEST_MAIN creates when the widgets module is in use. The moc
// include below it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestGarageTab)
#include "tst_garagetab.moc"
