// The money page in-process on a main database made with the real schema (payments written
// with sqlite3), under QAbstractItemModelTester. Runs with TZ=Europe/Moscow.
#include "moneysstatsdelegate.h"
#include "moneystatsmodel.h"
#include "statsform.h"
#include "statstestutil.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace StatsTest;

namespace {

// Both editors are looked up by object name, so renaming one in the form makes findChild() return
// null and this helper crash. The dates only set up the period: the tests still trigger the load
// themselves, by loadMoneyStats() or a click on the details box.
void setPeriod(StatsForm &form, const QDate &begin, const QDate &end)
{
    form.findChild<QDateEdit *>("deEndPeriod")->setDate(end);
    form.findChild<QDateEdit *>("deBeginPeriod")->setDate(begin);
}

// Reads the row's colour from column 0. A model that returned no brush at all would come out here
// as a default QBrush, which is opaque black, so the alpha() == 0 checks pass only when the model
// hands out a transparent brush for an unpainted row.
QColor background(const QAbstractItemModel *model, int row)
{
    return model->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color();
}

} // namespace

// Each test writes payments with plain SQL, lets a fresh StatsForm load them and reads the result
// back through the model's public roles and rows(). QtTest runs init() before every test function
// and every data row, so no payment carries over from one case to the next. Expected local times
// rest on Moscow being three hours ahead of UTC on the dates used.
class TestStatsMoney : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void groupsByAmount_totalBetween_negativePainted();
    void details_unpaidPaintedAndDiscountTexts();
    void dayBounds_localDaysInUtc_data();
    void dayBounds_localDaysInUtc();
    void emptyPeriod_oneBoldTotal();
    void groupTitles_andLabels_data();
    void groupTitles_andLabels();
    void bar_groupShareInClientColumn();
    void cashPage_longEntriesFitTheSmallestScreen_data();
    void cashPage_longEntriesFitTheSmallestScreen();
};

void TestStatsMoney::init()
{
    createMainDb();
    // The schema's own price and staff rows give way to a small known set. A service name is found
    // by common_id together with price_type, so id 1 is 'Заезд' under both price types. Cashier 4
    // is the one the payments below refer to. An empty result from sqlite() means that the
    // statements printed nothing.
    QCOMPARE(sqlite("DELETE FROM price_types; DELETE FROM price_list; DELETE FROM personal;"
                    "INSERT INTO price_types (id,name) VALUES (1,'Будни'),(2,'Выходные');"
                    "INSERT INTO price_list (common_id,price_type,sales_item) VALUES (1,1,'Заезд'),(2,1,'Возврат'),"
                    "(1,2,'Заезд'),(2,2,'Возврат');"
                    "INSERT INTO personal (id,last_name,first_name,mid_name) VALUES (4,'Иванова','Анна','Петровна');"),
             QString());
}

// The lines run from the largest amount down, and the total is sorted in with the groups: 500 for
// 'Заезд', then 500 - 300 = 200 for the period, then -300 for 'Возврат'. That is why the total is
// expected in row 1 and not at an end.
void TestStatsMoney::groupsByAmount_totalBetween_negativePainted()
{
    QCOMPARE(sqlite("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,tickets_count,pay_kind) VALUES "
                    "('2023-03-10T09:00:00.000',500,1,1,1,2,'Нал'),('2023-03-10T10:00:00.000',-300,1,2,1,1,'Нал');"),
             QString());
    StatsForm form;
    MoneyStatsModel *model = form.moneyStatsModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    form.loadMoneyStats();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Заезд"));
    QCOMPARE(model->index(0, 4).data().toString(), QLocale(QLocale::C).toCurrencyString(500.0));
    QCOMPARE(model->index(0, 5).data().toInt(), 2);
    QVERIFY(model->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    // Column 2 carries the numbers for the bar: UserRole has the row's own value and the next role
    // the largest group's sum. Here both are 500, so the first group's bar fills the cell.
    QCOMPARE(model->index(0, 2).data(Qt::UserRole).toInt(), 500);
    QCOMPARE(model->index(0, 2).data(Qt::UserRole + 1).toInt(), 500);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Всего за период"));
    QCOMPARE(model->rows().at(1).sum, 200.0);
    // Tickets are summed without regard to the sign of the payment: 2 for the ride and 1 for the
    // refund make 3.
    QCOMPARE(model->index(1, 5).data().toInt(), 3);
    // Bold is not a mark of the total as such. Here the group in row 0 has it and the total does
    // not, while in emptyPeriod_oneBoldTotal() the total stands in row 0 and is bold.
    QVERIFY(!model->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(background(model, 1).alpha(), 0);
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("Возврат"));
    QCOMPARE(background(model, 2), QColor(255, 211, 110, 255));
    // A negative value in this role stands for "draw nothing", which keeps a group with a negative
    // sum from getting a bar of negative width.
    QVERIFY(model->index(2, 2).data(Qt::UserRole).toInt() < 0); // no bar
}

// All four payments belong to one service, so there is a single group and the payment lines start
// at row 2. The first is the only one with pay_state 0, and its line is the one expected in the
// unpaid colour.
void TestStatsMoney::details_unpaidPaintedAndDiscountTexts()
{
    // The last payment is stored in SQLite's own form, with a space where the others have a 'T'. A
    // space sorts before 'T', so ordering the raw text would put this 12:00 payment ahead of the
    // 09:00 one, yet it is expected last, in row 5.
    QCOMPARE(sqlite("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,last_name,first_name,"
                    "mid_name,pay_kind,comment,cashier_id) VALUES "
                    "('2023-03-10T09:00:00.000',500,0,1,1,'10','Петров','Пётр','','Карта','первый',4),"
                    "('2023-03-10T10:00:00.000',400,1,1,1,'0','Сидоров','Иван','','Нал','',4),"
                    "('2023-03-10T11:00:00.000',300,1,1,1,'=150','Орлов','Олег','','Нал','',4),"
                    "('2023-03-10 12:00:00',200,1,1,1,'','Юрьев','Юрий','','Нал','',4);"),
             QString());
    StatsForm form;
    MoneyStatsModel *model = form.moneyStatsModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    setPeriod(form, QDate(2023, 3, 10), QDate(2023, 3, 10));
    // No loadMoneyStats() call follows: the click itself has to reload the page, now with the
    // payment lines.
    QTest::mouseClick(form.findChild<QCheckBox *>("cbMoneyInDetails"), Qt::LeftButton);
    // total, one group, four payments in time order
    QCOMPARE(model->rowCount(), 6);
    // In detail, column 1 is headed by what the payment lines hold, the payment method, although
    // the group line above them still shows the service in the same column.
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Способ оплаты"));
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Всего за период"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("Заезд"));
    // 09:00 UTC is shown as 12:00 in Moscow.
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("10.03.2023 12:00"));
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("Карта"));
    // The trailing space is expected: the name parts are joined with spaces even when the middle
    // name is empty.
    QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral("Петров Пётр "));
    QCOMPARE(model->index(2, 7).data().toString(), QStringLiteral("Иванова Анна Петровна"));
    QCOMPARE(model->index(2, 8).data().toString(), QStringLiteral("первый"));
    QCOMPARE(background(model, 2), QColor(255, 127, 127, 255));
    QCOMPARE(background(model, 3).alpha(), 0);
    // A plain number is a percentage and gets a sign ('10' becomes "10 %"), a value starting with
    // '=' is shown as stored, and both '0' and an empty discount leave the cell empty.
    const QStringList discounts{model->index(2, 6).data().toString(), model->index(3, 6).data().toString(),
                                model->index(4, 6).data().toString(), model->index(5, 6).data().toString()};
    QCOMPARE(discounts, (QStringList{"10 %", "", "=150", ""}));
    QCOMPARE(model->index(5, 0).data().toString(), QStringLiteral("10.03.2023 15:00"));
}

// In UTC the period runs from 2023-02-28 21:00:00, included, to 2023-03-10 21:00:00, excluded. The
// rows stand on both sides of each bound.
void TestStatsMoney::dayBounds_localDaysInUtc_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("counted");
    // Period 1 to 10 March 2023, local; local = UTC + 3 h.
    QTest::newRow("23:59:59 local on the end date") << "2023-03-10T20:59:59.000" << true;
    QTest::newRow("same, SQLite's form") << "2023-03-10 20:59:59" << true;
    QTest::newRow("00:00:00 local the next day") << "2023-03-10T21:00:00.000" << false;
    // This row catches a bound compared as raw text: "2023-03-10 21:00:00" sorts before
    // "2023-03-10T21:00:00" because of the space, so the payment would be counted although it
    // falls on 11 March local time.
    QTest::newRow("same, SQLite's form, next day") << "2023-03-10 21:00:00" << false;
    QTest::newRow("00:00:00 local on the begin date") << "2023-02-28T21:00:00.000" << true;
    QTest::newRow("just before the begin date") << "2023-02-28 20:59:59" << false;
}

void TestStatsMoney::dayBounds_localDaysInUtc()
{
    QFETCH(QString, stored);
    QFETCH(bool, counted);
    QCOMPARE(sqlite(QStringLiteral("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type) "
                                   "VALUES ('%1',500,1,1,1);").arg(stored)),
             QString());
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 10));
    form.loadMoneyStats();
    const MoneyStatsModel *model = form.moneyStatsModel();
    // A counted payment gives its group and the total; one outside the period leaves the total
    // alone.
    QCOMPARE(model->rowCount(), counted ? 2 : 1);
    // The total and a group of equal amount come in either order.
    double total = -1;
    // The search starts from -1, so a model without a total line fails the comparison below and
    // cannot pass for the expected 0.
    for (const MoneyStatsRow &row : model->rows())
        if (row.dateText == QStringLiteral("Всего за период"))
            total = row.sum;
    QCOMPARE(total, counted ? 500.0 : 0.0);
}

// No payment is written, so this relies on createMainDb() leaving the payments table empty. The
// page still has to show a total of zero and not an empty list.
void TestStatsMoney::emptyPeriod_oneBoldTotal()
{
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 10));
    form.loadMoneyStats();
    const MoneyStatsModel *model = form.moneyStatsModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->rows().at(0).sum, 0.0);
    QCOMPARE(model->rows().at(0).ticketsCount, 0);
    QVERIFY(model->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
}

// The method number is the index in the grouping combo box, so reordering its items changes what
// each row tests. Both price types call price 1 'Заезд', so grouping by service gives one line of
// 500 + 100 + 200 = 800. By payment method it is 700 in cash against 100 by card, which puts 'Нал'
// first.
void TestStatsMoney::groupTitles_andLabels_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels"); // group lines, by amount
    QTest::newRow("service") << 0 << "Вид услуги" << QStringList{"Заезд"};
    QTest::newRow("payment method") << 1 << "Способ оплаты" << QStringList{"Нал", "Карта"};
    QTest::newRow("price type") << 2 << "Тип цены" << QStringList{"Будни", "Выходные"};
    // As a group label the discount is the bare stored value, without the percent sign that the
    // payment lines add.
    QTest::newRow("discount") << 3 << "Скидка" << QStringList{"5", "10"};
    QTest::newRow("cashier") << 4 << "Кассир" << QStringList{"Иванова Анна Петровна"};
}

void TestStatsMoney::groupTitles_andLabels()
{
    QFETCH(int, method);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QCOMPARE(sqlite("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,pay_kind,cashier_id) VALUES "
                    "('2023-03-10T09:00:00.000',500,1,1,1,'5','Нал',4),('2023-03-10T10:00:00.000',100,1,1,2,'10','Карта',4),"
                    "('2023-03-10T11:00:00.000',200,1,1,1,'5','Нал',4);"),
             QString());
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 10), QDate(2023, 3, 10));
    auto *combo = form.findChild<QComboBox *>("cbGroupMethod");
    combo->setCurrentIndex(method);
    form.loadMoneyStats();
    const MoneyStatsModel *model = form.moneyStatsModel();
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), title);
    QStringList shown;
    // The total has a negative barValue and is skipped by that, so its caption stays out of the
    // compared labels. All group sums here are positive, so no group is lost with it.
    for (const MoneyStatsRow &row : model->rows())
        if (row.barValue >= 0)
            shown << row.secondText;
    QCOMPARE(shown, labels);
}

// The rows are built by hand, with no form or database. With a cell 300 px wide and a largest sum
// of 300, one unit of money is one pixel. The total keeps its default barValue, which must draw no
// bar.
void TestStatsMoney::bar_groupShareInClientColumn()
{
    MoneyStatsModel model;
    MoneyStatsRow big;
    big.barValue = 300;
    MoneyStatsRow third;
    third.barValue = 100;
    MoneyStatsRow total;
    model.addRow(big);
    model.addRow(third);
    model.addRow(total);
    model.setMaxGroupSum(300);
    MoneysStatsDelegate delegate;
    // Paints one cell off screen and counts pure green pixels along its middle line. The rows set
    // no client text, so no letters break the run of green, and the painter is ended before the
    // image is read.
    auto greenWidth = [&](int row) {
        QImage image(300, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 20);
        delegate.paint(&painter, option, model.index(row, 2));
        painter.end();
        int n = 0;
        for (int x = 0; x < 300; ++x)
            if (image.pixelColor(x, 10) == QColor(Qt::green))
                ++n;
        return n;
    };
    // Two pixels of slack leave room for the cell's edge and for rounding: the full bar may
    // measure 297 to 301 and the bar for 100 of 300 may measure 98 to 102.
    QVERIFY(qAbs(greenWidth(0) - 299) <= 2);
    QVERIFY(qAbs(greenWidth(1) - 100) <= 2);
    QCOMPARE(greenWidth(2), 0);
}

void TestStatsMoney::cashPage_longEntriesFitTheSmallestScreen_data()
{
    TextFit::addFitRows();
}

// The cash page in detail as the smallest screen shows it beside the main window's docks (1036 px),
// with a day's payments of long names, services and methods: nothing is cut, and at the default
// font its list does not scroll sideways.
void TestStatsMoney::cashPage_longEntriesFitTheSmallestScreen()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // Two payments share the long-named service, so its group reaches 199999.98 and the total
    // 201499.98, wider amounts than any single payment.
    QCOMPARE(sqlite("INSERT INTO price_list (common_id,price_type,sales_item) VALUES "
                    "(3,1,'Прокат 15 мин взрослый с инструктором'),(4,1,'Прокат карта 15 минут');"
                    "INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,last_name,first_name,"
                    "mid_name,pay_kind,comment,tickets_count,cashier_id) VALUES "
                    "('2023-03-10T09:00:00.000',99999.99,1,3,1,'10','Константинопольская','Анна-Мария','Владимировна',"
                    "'Подарочный сертификат','День рождения',3,4),"
                    "('2023-03-10T10:00:00.000',99999.99,1,3,1,'','Featherstonehaugh-Cholmondeley','Alexandra','',"
                    "'Перевод по QR-коду','',1,4),"
                    "('2023-03-10T11:00:00.000',1500,1,4,1,'','Мещеряков','Константин','Андреевич','Банковская карта','',1,4);"),
             QString());
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 10), QDate(2023, 3, 10));
    form.findChild<QTabWidget *>("twStats")->setCurrentWidget(form.findChild<QWidget *>("tabMoney"));
    QTest::mouseClick(form.findChild<QCheckBox *>("cbMoneyInDetails"), Qt::LeftButton);
    // One total, two groups and three payments make the six lines; fewer would mean that the long
    // texts are not on the page to be measured.
    QCOMPARE(form.moneyStatsModel()->rowCount(), 6);
    // The page's buttons stay on the screen: the page needs no more than that width.
    form.ensurePolished();
    // A window cannot be laid out narrower than its minimum size hint without cutting something,
    // so the hint is checked before the resize and its value is printed on failure.
    QVERIFY2(form.minimumSizeHint().width() <= 1036, qPrintable(QString::number(form.minimumSizeHint().width())));
    form.resize(1036, 640);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TextFit::settle();
    TextFit::settle();
    TextFit::saveScreenshot(&form, TextFit::pictureName(QStringLiteral("StatsForm-cash"), row.language, row.fontSize));
    QStringList cut = TextFit::cutTexts(&form);
    if (row.fontSize == TextFit::defaultFontSize())
        cut << TextFit::sidewaysScrolls(&form);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

QTEST_MAIN(TestStatsMoney)
#include "tst_statsmoney.moc"
