// The statistics tab in-process: car lists, periods and the cars statistics, read from a main
// database made with the real schema and filled with sqlite3. Runs with TZ=Europe/Moscow.
#include "textfit.h"
#include "carsstatsdelegate.h"
#include "carsstatsmodel.h"
#include "statsform.h"
#include "statstestutil.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

using namespace StatsTest;
using SortRequests = QList<QPair<int, int>>; // column, Qt::SortOrder

namespace {

QStringList itemTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QList<int> checkStates(QListWidget *list)
{
    QList<int> states;
    for (int i = 0; i < list->count(); ++i)
        states << int(list->item(i)->checkState());
    return states;
}

QStringList modelRows(const QAbstractItemModel *model)
{
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount() - 1; ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void click(StatsForm &form, const char *button)
{
    auto *b = form.findChild<QPushButton *>(QLatin1String(button));
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class TestStatsCars : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void carLists_sortedAndCheckedTogether();
    void periods_buttonsAndSteps_data();
    void periods_buttonsAndSteps();
    void periods_handEditMovesOtherDate();
    void carsStats_countsRunsTimeAndLaps();
    void carsStats_localDayBoundsInUtc_data();
    void carsStats_localDayBoundsInUtc();
    void carsStats_noCheckedCar_emptyTable();
    void carsStats_uncheckedModelLeavesItsCarsOut();
    void formatTotalTime_data();
    void formatTotalTime();
    void sort_orders_data();
    void sort_orders();
    void histogram_barFollowsShareOfLargestTotal_data();
    void histogram_barFollowsShareOfLargestTotal();
    void screenshot_wholeTexts_data();
    void screenshot_wholeTexts();

private:
    void loadPeriod(StatsForm &form, const QDate &begin, const QDate &end);
};

void TestStatsCars::initTestCase()
{
    QCOMPARE(QDateTime(QDate(2023, 3, 2), QTime(0, 30)).toUTC().toString(Qt::ISODate),
             QStringLiteral("2023-03-01T21:30:00Z"));
}

void TestStatsCars::init()
{
    createMainDb();
    QCOMPARE(sqlite("INSERT INTO cars (id,name,num) VALUES (7,'Sodi','7'),(8,'Sodi','8'),(9,'Mini','1'),"
                    "(10,'Sodi','10'),(11,'Sodi','9'),(12,'Sodi','x');"),
             QString());
}

void TestStatsCars::loadPeriod(StatsForm &form, const QDate &begin, const QDate &end)
{
    form.findChild<QDateEdit *>("deEndPeriod")->setDate(end);
    form.findChild<QDateEdit *>("deBeginPeriod")->setDate(begin);
    click(form, "pbLoadStats");
}

void TestStatsCars::carLists_sortedAndCheckedTogether()
{
    StatsForm form;
    auto *models = form.findChild<QListWidget *>("lwModels");
    auto *cars = form.findChild<QListWidget *>("lwCars");
    form.setCarsLists({"Sodi", "Mini"}, {{10, "Sodi", "10"}, {11, "Sodi", "9"}, {12, "Sodi", "x"}, {9, "Mini", "1"}});
    QCOMPARE(itemTexts(models), (QStringList{"Mini", "Sodi"}));
    QCOMPARE(itemTexts(cars), (QStringList{"Mini 1", "Sodi 9", "Sodi 10", "Sodi x"}));
    QCOMPARE(cars->item(1)->data(Qt::UserRole).toInt(), 11);
    QCOMPARE(cars->item(1)->data(Qt::UserRole + 1).toString(), QStringLiteral("Sodi"));
    const QList<int> allChecked{Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked};
    QCOMPARE(checkStates(cars), allChecked);

    models->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(checkStates(cars), (QList<int>{Qt::Checked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    cars->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(models->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(checkStates(cars), (QList<int>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked}));

    // A new car list checks everything again.
    form.setCarsLists({"Sodi", "Mini"}, {{10, "Sodi", "10"}, {11, "Sodi", "9"}, {12, "Sodi", "x"}, {9, "Mini", "1"}});
    QCOMPARE(checkStates(models), (QList<int>{Qt::Checked, Qt::Checked}));
    QCOMPARE(checkStates(cars), allChecked);
}

void TestStatsCars::periods_buttonsAndSteps_data()
{
    QTest::addColumn<QString>("button");     // period button pressed first, may be empty
    QTest::addColumn<QDate>("handBegin");    // then the begin set by hand, when valid
    QTest::addColumn<QDate>("handEnd");      // then the end set by hand, when valid
    QTest::addColumn<QString>("step");       // pbPrevPeriod or pbNextPeriod
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");

    QTest::newRow("month next from 31 January") << "pbMonthStats" << QDate(2023, 1, 31) << QDate() << "pbNextPeriod"
                                                << QDate(2023, 2, 28) << QDate(2023, 3, 27);
    QTest::newRow("year previous from 1 January 2024") << "pbYearStats" << QDate(2024, 1, 1) << QDate() << "pbPrevPeriod"
                                                       << QDate(2023, 1, 1) << QDate(2023, 12, 31);
    QTest::newRow("no period kind: previous keeps dates") << "" << QDate(2023, 5, 3) << QDate(2023, 5, 9)
                                                          << "pbPrevPeriod" << QDate(2023, 5, 3) << QDate(2023, 5, 9);
    QTest::newRow("no period kind: next keeps dates") << "" << QDate(2023, 5, 3) << QDate(2023, 5, 9)
                                                      << "pbNextPeriod" << QDate(2023, 5, 3) << QDate(2023, 5, 9);
    QTest::newRow("day next steps from the end") << "pbDayStats" << QDate(2023, 5, 3) << QDate(2023, 5, 9)
                                                 << "pbNextPeriod" << QDate(2023, 5, 10) << QDate(2023, 5, 10);
    QTest::newRow("day previous steps from the end") << "pbDayStats" << QDate(2023, 5, 3) << QDate(2023, 5, 9)
                                                     << "pbPrevPeriod" << QDate(2023, 5, 8) << QDate(2023, 5, 8);
    QTest::newRow("week next") << "pbWeekStats" << QDate(2023, 5, 10) << QDate() << "pbNextPeriod"
                               << QDate(2023, 5, 17) << QDate(2023, 5, 23);
    QTest::newRow("week previous") << "pbWeekStats" << QDate(2023, 5, 10) << QDate() << "pbPrevPeriod"
                                   << QDate(2023, 5, 3) << QDate(2023, 5, 9);
    QTest::newRow("month previous into a short month") << "pbMonthStats" << QDate(2023, 3, 31) << QDate()
                                                       << "pbPrevPeriod" << QDate(2023, 2, 28) << QDate(2023, 3, 27);
    QTest::newRow("year next") << "pbYearStats" << QDate(2023, 6, 15) << QDate() << "pbNextPeriod"
                               << QDate(2024, 6, 15) << QDate(2024, 12, 31);
}

void TestStatsCars::periods_buttonsAndSteps()
{
    QFETCH(QString, button);
    QFETCH(QDate, handBegin);
    QFETCH(QDate, handEnd);
    QFETCH(QString, step);
    QFETCH(QDate, begin);
    QFETCH(QDate, end);

    StatsForm form;
    auto *deBegin = form.findChild<QDateEdit *>("deBeginPeriod");
    auto *deEnd = form.findChild<QDateEdit *>("deEndPeriod");
    if (!button.isEmpty())
        click(form, button.toLatin1().constData());
    if (handBegin.isValid())
        deBegin->setDate(handBegin);
    if (handEnd.isValid())
        deEnd->setDate(handEnd);
    const int kind = form.currentPeriodKind();
    click(form, step.toLatin1().constData());
    QCOMPARE(deBegin->date(), begin);
    QCOMPARE(deEnd->date(), end);
    QCOMPARE(form.currentPeriodKind(), kind);
}

void TestStatsCars::periods_handEditMovesOtherDate()
{
    StatsForm form;
    auto *deBegin = form.findChild<QDateEdit *>("deBeginPeriod");
    auto *deEnd = form.findChild<QDateEdit *>("deEndPeriod");
    QSignalSpy reset(form.carsStatsModel(), &QAbstractItemModel::modelReset);
    deBegin->setDate(QDate(2023, 5, 1));
    deEnd->setDate(QDate(2023, 5, 10));
    deBegin->setDate(QDate(2023, 5, 20));
    QCOMPARE(deEnd->date(), QDate(2023, 5, 20));
    deEnd->setDate(QDate(2023, 5, 2));
    QCOMPARE(deBegin->date(), QDate(2023, 5, 2));
    QCOMPARE(form.currentPeriodKind(), 0);
    QCOMPARE(reset.count(), 0); // no load follows a hand edit
}

void TestStatsCars::carsStats_countsRunsTimeAndLaps()
{
    QCOMPARE(sqlite("INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) VALUES "
                    // kart 7: run 1 with two laps and a pit-in lap, run 2 with one lap and one of 0 ms
                    "(1,7,'2023-03-10T10:00:00.000',61200,0),(1,7,'2023-03-10T10:01:02.000',62300,0),"
                    "(1,7,'2023-03-10T10:02:10.000',50000,8),"
                    "(2,7,'2023-03-12T10:00:00.000',60500,0),(2,7,'2023-03-12T10:01:00.000',0,0),"
                    // kart 8: 450,000 s in one month
                    "(3,8,'2023-03-20T10:00:00.000',450000000,0),"
                    // kart 9: pit-in and pit-out laps only
                    "(4,9,'2023-03-20T10:00:00.000',60000,8),(4,9,'2023-03-20T10:01:00.000',60000,16),"
                    "(4,9,'2023-03-20T10:02:00.000',60000,24),"
                    // kart 10: outside the period
                    "(5,10,'2023-04-01T10:00:00.000',60000,0);"),
             QString());
    StatsForm form;
    QAbstractItemModelTester tester(form.carsStatsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    form.setCarsLists({"Sodi", "Mini"}, {{7, "Sodi", "7"}, {8, "Sodi", "8"}, {9, "Mini", "1"}, {10, "Sodi", "10"}});
    loadPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    QCOMPARE(modelRows(form.carsStatsModel()),
             (QStringList{"1|Sodi|7|2|00:03:04|3", "2|Sodi|8|1|125:00:00|1"}));
    const CarsStatsModel *model = form.carsStatsModel();
    QCOMPARE(model->histogramRatio(model->index(1, 6)), 1.0);
    QCOMPARE(model->histogramRatio(model->index(0, 6)), 184.0 / 450000.0);
    QCOMPARE(model->histogramRatio(QModelIndex()), 0.0);
}

void TestStatsCars::carsStats_localDayBoundsInUtc_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("counted");
    // 00:30 on 2 March, local time
    QTest::newRow("late UTC evening is the next local day") << "2023-03-01T21:30:00.000" << QDate(2023, 3, 2) << true;
    QTest::newRow("and not the UTC day") << "2023-03-01T21:30:00.000" << QDate(2023, 3, 1) << false;
    QTest::newRow("local midnight belongs to the new day") << "2023-03-01T21:00:00.000" << QDate(2023, 3, 2) << true;
    QTest::newRow("last millisecond of the local day") << "2023-03-01T20:59:59.999" << QDate(2023, 3, 1) << true;
    QTest::newRow("last millisecond is not the next day") << "2023-03-01T20:59:59.999" << QDate(2023, 3, 2) << false;
}

void TestStatsCars::carsStats_localDayBoundsInUtc()
{
    QFETCH(QString, stamp);
    QFETCH(QDate, day);
    QFETCH(bool, counted);
    QCOMPARE(sqlite(QStringLiteral("INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) "
                                   "VALUES (1,7,'%1',61000,0);").arg(stamp)),
             QString());
    StatsForm form;
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}});
    loadPeriod(form, day, day);
    QCOMPARE(form.carsStatsModel()->rowCount(), counted ? 1 : 0);
}

void TestStatsCars::carsStats_noCheckedCar_emptyTable()
{
    QCOMPARE(sqlite("INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) "
                    "VALUES (1,7,'2023-03-10T10:00:00.000',61000,0);"),
             QString());
    StatsForm form;
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}});
    loadPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    QCOMPARE(form.carsStatsModel()->rowCount(), 1);
    form.findChild<QListWidget *>("lwCars")->item(0)->setCheckState(Qt::Unchecked);
    click(form, "pbLoadStats");
    QCOMPARE(form.carsStatsModel()->rowCount(), 0);
}

void TestStatsCars::carsStats_uncheckedModelLeavesItsCarsOut()
{
    QCOMPARE(sqlite("INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) VALUES "
                    "(1,7,'2023-03-10T10:00:00.000',61000,0),(1,9,'2023-03-10T10:00:00.000',62000,0);"),
             QString());
    StatsForm form;
    form.setCarsLists({"Sodi", "Mini"}, {{7, "Sodi", "7"}, {9, "Mini", "1"}});
    form.findChild<QListWidget *>("lwModels")->item(1)->setCheckState(Qt::Unchecked); // Sodi
    loadPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    QCOMPARE(modelRows(form.carsStatsModel()), (QStringList{"1|Mini|1|1|00:01:02|1"}));
}

void TestStatsCars::formatTotalTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("rounded 3725.6 s") << qRound(3725.6) << "01:02:06";
    QTest::newRow("beyond a day") << 450000 << "125:00:00";
}

void TestStatsCars::formatTotalTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(::formatTotalTime(seconds), text);
}

void TestStatsCars::sort_orders_data()
{
    QTest::addColumn<SortRequests>("sorts");
    QTest::addColumn<QStringList>("order");            // model + number

    using Sorts = QList<QPair<int, int>>;
    QTest::newRow("first request is ascending whatever it asks")
        << Sorts{{2, Qt::DescendingOrder}} << QStringList{"Sodi x", "Mini 3", "Sodi 9", "Sodi 10"};
    QTest::newRow("number descending") << Sorts{{2, Qt::AscendingOrder}, {2, Qt::DescendingOrder}}
                                       << QStringList{"Sodi 10", "Sodi 9", "Mini 3", "Sodi x"};
    QTest::newRow("equal run counts by model, then number")
        << Sorts{{3, Qt::AscendingOrder}} << QStringList{"Sodi x", "Mini 3", "Sodi 9", "Sodi 10"};
    QTest::newRow("equal run counts, descending")
        << Sorts{{3, Qt::AscendingOrder}, {3, Qt::DescendingOrder}}
        << QStringList{"Sodi 10", "Sodi 9", "Mini 3", "Sodi x"};
    QTest::newRow("model") << Sorts{{1, Qt::AscendingOrder}} << QStringList{"Mini 3", "Sodi x", "Sodi 9", "Sodi 10"};
    QTest::newRow("total time descending") << Sorts{{0, Qt::AscendingOrder}, {4, Qt::DescendingOrder}}
                                           << QStringList{"Sodi 9", "Mini 3", "Sodi 10", "Sodi x"};
    QTest::newRow("position column sorts by model") << Sorts{{0, Qt::AscendingOrder}}
                                                    << QStringList{"Mini 3", "Sodi x", "Sodi 9", "Sodi 10"};
}

void TestStatsCars::sort_orders()
{
    QFETCH(SortRequests, sorts);
    QFETCH(QStringList, order);
    CarsStatsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRow({"Sodi", "10", 2, 100, 5});
    model.addRow({"Sodi", "9", 2, 300, 5});
    model.addRow({"Sodi", "x", 1, 50, 5});
    model.addRow({"Mini", "3", 2, 200, 5});
    QPersistentModelIndex kart9(model.index(1, 2));
    for (const auto &s : sorts)
        model.sort(s.first, Qt::SortOrder(s.second));
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.index(r, 1).data().toString() + QLatin1Char(' ') + model.index(r, 2).data().toString();
    QCOMPARE(shown, order);
    QCOMPARE(kart9.data().toString(), QStringLiteral("9"));
    QCOMPARE(model.index(0, 0).data().toInt(), 1);

    // A reload comes back in the same order.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.maxTotalTime(), 0);
}

void TestStatsCars::histogram_barFollowsShareOfLargestTotal_data()
{
    QTest::addColumn<QList<int>>("totals");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("barWidth"); // of a 200 pixel cell
    QTest::newRow("largest fills the cell") << QList<int>{450000, 225000} << 0 << 200;
    QTest::newRow("half of it, half the cell") << QList<int>{450000, 225000} << 1 << 100;
    QTest::newRow("nothing driven: no bar") << QList<int>{0, 0} << 0 << 0;
}

void TestStatsCars::histogram_barFollowsShareOfLargestTotal()
{
    QFETCH(QList<int>, totals);
    QFETCH(int, row);
    QFETCH(int, barWidth);
    CarsStatsModel model;
    for (int i = 0; i < totals.size(); ++i)
        model.addRow({"Sodi", QString::number(i + 1), 1, totals.at(i), 1});
    CarsStatsDelegate delegate;
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 20);
        option.palette = QPalette();
        delegate.paint(&painter, option, model.index(row, 6));
    }
    const QColor bar(111, 222, 111);
    int green = 0;
    for (int x = 2; x < 198; ++x)
        if (image.pixelColor(x, 10) == bar)
            ++green;
    // The cell's outline takes the border pixels.
    QVERIFY2(qAbs(green - qMax(0, qMin(barWidth, 198) - 2)) <= 2, qPrintable(QString::number(green)));
}

void TestStatsCars::screenshot_wholeTexts_data()
{
    TextFit::addFitRows();
}

// The statistics tab with a month's laps on the smallest screen: every text whole.
void TestStatsCars::screenshot_wholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    QCOMPARE(sqlite("INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) VALUES "
                    "(1,7,'2023-03-10T10:00:00.000',61200,0),(1,7,'2023-03-10T10:01:02.000',62300,0),"
                    "(3,8,'2023-03-20T10:00:00.000',120000,0);"),
             QString());
    StatsForm form;
    form.resize(1000, 600);
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}, {8, "Sodi", "8"}});
    loadPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    const QStringList cut = TextFit::checkForm(&form, QStringLiteral("StatsForm"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

QTEST_MAIN(TestStatsCars)
#include "tst_statscars.moc"
