/*
 * Checks how the result, starting-grid, top-list and table elements look once printed. Tests
 * mostly write a template into the settings store, send a JSON job through the plugin, wait for it
 * to finish and read back the PDF's page count and text; a few call the static text and width
 * functions, use the engine directly or paint an element into an image. The store is shared by the
 * tests and by every plugin instance, so it is emptied before each test, and the template has to
 * be written and synced before the job is sent. The spooler test skips itself when no private CUPS
 * server is running.
 */
#include "customtableprintelement.h"
#include "lapvaneprintplugin.h"
#include "printengine.h"
#include "printrenderer.h"
#include "printtesthelpers.h"
#include "rentalresultsprintelement.h"
#include "startinggridprintelement.h"
#include "toptodayprintelement.h"

#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace PrintTest;

namespace {

// The number K1, K2 and so on is what the grid tests search for in the PDF text. Weight and group
// default to nothing, so a test fills them in just for the places whose texts it checks.
QJsonObject gridPlace(int i, double weight = 0, const QString &group = QString(), const QString &addGroup = QString())
{
    return QJsonObject{{"num", QStringLiteral("K%1").arg(i)}, {"name", QStringLiteral("Гонщик%1").arg(i)},
                       {"addWeight", weight}, {"groupName", group}, {"addGroup", addGroup}};
}

// A custom table of n rows "Р01" ...; the first column is the row text.
QJsonObject table(int n, const QJsonArray &headers)
{
    QJsonArray rows;
    for (int i = 0; i < n; ++i) {
        QJsonArray row;
        // The number is padded to two digits so that no row label is part of another: unpadded,
        // row 1 would also be found inside row 10. This holds up to 99 rows, which matters to the
        // test that counts each label exactly once.
        row.append(QJsonObject{{"type", "string"}, {"printValue", QStringLiteral("Р%1").arg(i + 1, 2, 10, QLatin1Char('0'))}});
        row.append(QJsonObject{{"type", "int"}, {"printValue", QString::number(i + 1)}, {"value", i + 1}});
        rows.append(row);
    }
    return QJsonObject{{"tableCaption", "Таблица"}, {"tableHeaders", headers}, {"tableData", rows}};
}

// Expected height of one table line. Both the pixel size and the resulting height are cut to whole
// numbers, so sheet capacities worked out from it are multiples of an integer. It needs Tahoma to
// be loaded already, otherwise the metrics come from a substitute font.
double lineHeight(double fontSize)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(int(fontSize));
    return int(QFontMetricsF(f).height());
}

} // namespace

// Qt Test runs the private slots below as tests, in the order they are declared, and calls init
// before each one. The temporary folder and the PDFs in it live as long as this object, so PDF
// names must differ between tests and between data rows.
class TestPrintElements : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QSettings *store = nullptr;

    bool runJob(LapvanePrintPlugin &plugin, const QString &module, const QString &event, const QJsonObject &payload)
    {
        // The spy has to exist before the job is sent, or a job that finishes inside pluginSlot
        // would go unseen. wait reports just the signals that arrive while it is waiting, hence
        // the extra look at the count.
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        plugin.pluginSlot(module, event, payload);
        return done.wait(60000) || done.count() > 0;
    }
    QString pdf(const QString &name) const { return tmp.filePath(name + QStringLiteral(".pdf")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The font comes first because row heights and page breaks in these tests are computed
        // from Tahoma's metrics.
        loadTahoma();
        // Organisation and application name must match those the plugin prints from; the direct
        // makePrint call further down passes the same pair.
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    }
    void cleanupTestCase() { delete store; }
    void init()
    {
        // A plugin writes built-in templates when it starts, and tests add their own, so without
        // this clearing one test's layouts would reach the next. sync puts the empty state on
        // disk, where other QSettings objects read it.
        store->clear();
        store->sync();
    }

    void rental_defaultLayoutTwelveCompetitorsTwoSheets()
    {
        writeDefaultLayout(*store);
        LapvanePrintPlugin plugin;
        QJsonObject job = resultsPayload(12, 5);
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf("rental12"));
        QVERIFY(runJob(plugin, "print_preprocessor", "print_results", job));
        QCOMPARE(pdfPages(pdf("rental12")), 2);
        keepPagePicture(pdf("rental12"), 1, "print-rental-default-1");
        const QString one = pdfText(pdf("rental12"), true, 1);
        const QString two = pdfText(pdf("rental12"), true, 2);
        // Ten competitors fill the first sheet, so the eleventh opens the second. The negative
        // check on 11 shows that nobody is printed on both sheets.
        QVERIFY(one.contains("Пилот01") && one.contains("Пилот10") && !one.contains("Пилот11"));
        // The second sheet holds just two competitors, yet its header row still runs from 11 to
        // 20: unused columns keep their numbers.
        QVERIFY2(QRegularExpression("11\\s+12\\s+13\\s+14\\s+15\\s+16\\s+17\\s+18\\s+19\\s+20").match(two).hasMatch(),
                 qPrintable(two));
        QVERIFY(two.contains("Пилот11") && two.contains("Пилот12") && !two.contains("Пилот10"));
        // Exactly two names on the sheet, so the eight unused columns stay blank instead of
        // repeating competitors from the first sheet.
        QCOMPARE(two.count(QRegularExpression("Пилот\\d\\d")), 2);
        QVERIFY(two.contains("SR K11") && two.contains("SR K12"));
        QVERIFY(one.contains("Сортировка по лучшему кругу"));
    }

    void rental_lapRowsThenGapAndAverage()
    {
        writeDefaultLayout(*store);
        LapvanePrintPlugin plugin;
        QJsonObject job = resultsPayload(3, 8);
        job.insert("sortType", 1);
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf("rental8"));
        QVERIFY(runJob(plugin, "print_preprocessor", "print_results", job));
        QCOMPARE(pdfPages(pdf("rental8")), 1);
        const QStringList lines = pdfText(pdf("rental8"), true).split('\n');
        QStringList firstCells;
        for (const QString &l : lines) {
            const QString t = l.trimmed();
            // Picks the first cell of each table line. A lap number counts only with a time such
            // as 1:01.234 after it, which leaves out header lines made of bare numbers. The gap
            // row gets a second alternative because its first value need not look like a lap time;
            // in that case the label is in capture 2.
            const auto m = QRegularExpression("^(\\d+|Отстав\\.|Средн\\.)\\s+\\d:\\d\\d\\.\\d{3}|^(Отстав\\.)").match(t);
            if (m.hasMatch())
                firstCells << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
        }
        // Comparing the whole list fixes the order as well as the content: eight laps, then the
        // gap, then the average, with no row missing or doubled.
        QCOMPARE(firstCells, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "Отстав.", "Средн."}));
        QVERIFY(pdfText(pdf("rental8")).contains("Сортировка по позиции на финише"));
    }

    void rental_columnsCountZeroPrintsOneColumnASheet()
    {
        // A column count of 0 must act as 1, not as a division by zero or an endless printout.
        // Three competitors therefore give three sheets with one name on each.
        QJsonObject rental{{"itemType", "results_rental"}, {"itemRect", rect(0, 0, 20000, 16000)}, {"empty", false},
                           {"columnsCount", 0}, {"fontName", "Tahoma"}};
        writeTemplate(*store, "r0", 0, {rental});
        LapvanePrintPlugin plugin;
        QJsonObject job = resultsPayload(3, 4);
        job.insert("templateName", "r0");
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf("rental0"));
        QVERIFY(runJob(plugin, "print_preprocessor", "print_results", job));
        QCOMPARE(pdfPages(pdf("rental0")), 3);
        for (int p = 1; p <= 3; ++p)
            QCOMPARE(pdfText(pdf("rental0"), false, p).count(QRegularExpression("Пилот\\d\\d")), 1);
    }

    void rental_commentTallerThanElementEndsPrintout()
    {
        // The element is 4000 units high and the comment is 200 repetitions of a phrase at font
        // size 300, so the comment alone needs more room than there is and no lap row can follow
        // it.
        QJsonObject rental{{"itemType", "results_rental"}, {"itemRect", rect(0, 0, 20000, 4000)}, {"empty", false},
                           {"columnsCount", 5}, {"fontName", "Tahoma"}, {"fontSize", 300}};
        writeTemplate(*store, "low", 0, {rental});
        LapvanePrintPlugin plugin;
        QJsonObject job = resultsPayload(2, 1);
        job.insert("templateName", "low");
        job.insert("runComments", QJsonArray{QJsonObject{{"commentTime", 1760000000},
                                                         {"commentText", QString("очень длинный комментарий ").repeated(200)}}});
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf("lowrental"));
        // Has to be registered before the job runs. It also works as a check: Qt Test fails the
        // test if the expected warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing more fits"));
        QVERIFY(runJob(plugin, "print_preprocessor", "print_results", job));
        // An upper bound is enough here; the point is that the printout ends by itself although
        // the content cannot be placed.
        QVERIFY(pdfPages(pdf("lowrental")) <= 3);
    }

    void topToday_monthListAndBlankOnSecondSheet()
    {
        writeDefaultLayout(*store);
        // The top element shows the month's list.
        store->beginGroup("default");
        // Elements are stored as JSON text under numbered keys, and item2 of the default layout is
        // the top list. The record is parsed, given one changed field and written back, so the
        // rest of the default layout stays as it was.
        QJsonObject top = QJsonDocument::fromJson(store->value("item2").toString().toUtf8()).object();
        top.insert("recordsData", "month");
        store->setValue("item2", QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact)));
        store->endGroup();
        store->sync();
        LapvanePrintPlugin plugin;
        QJsonObject job = resultsPayload(12, 3);
        // Both lists are sent with different names, so finding only the monthly name proves that
        // the template's setting picks the list. The second monthly entry has bestLapTime in place
        // of lapTime and no model, and must still print as 58.456.
        job.insert("topTodayList", QJsonArray{QJsonObject{{"name", "Дневной"}, {"model", "SR"}, {"lapTime", 59000}}});
        job.insert("topMonthList", QJsonArray{QJsonObject{{"name", "Месячный"}, {"model", "SR"}, {"lapTime", 57123}},
                                              QJsonObject{{"name", "Безкруга"}, {"bestLapTime", 58456}}});
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf("top"));
        QVERIFY(runJob(plugin, "print_preprocessor", "print_results", job));
        QCOMPARE(pdfPages(pdf("top")), 2);
        const QString one = pdfText(pdf("top"), true, 1);
        QVERIFY(one.contains("Лучшие результаты месяца"));
        QVERIFY(QRegularExpression("57\\.123\\s+Месячный").match(one).hasMatch() || one.contains("57.123"));
        QVERIFY(one.contains("Месячный") && one.contains("Безкруга") && one.contains("58.456"));
        QVERIFY(!one.contains("Дневной"));
        QVERIFY(one.contains("Рекорд трассы") && one.contains("58.000"));
        // Twelve competitors force a second sheet, where the top list must stay blank and not be
        // repeated.
        const QString two = pdfText(pdf("top"), true, 2);
        QVERIFY(!two.contains("Лучшие результаты") && !two.contains("Месячный"));
    }

    void grid_pagingSlotsWeightsAndGroups_data()
    {
        // The same grid is printed with the pole on either side; just the left-to-right order
        // within a row should change.
        QTest::addColumn<int>("pole");
        QTest::newRow("pole left") << 0;
        QTest::newRow("pole right") << 1;
    }
    void grid_pagingSlotsWeightsAndGroups()
    {
        QFETCH(int, pole);
        QFont f("Tahoma");
        f.setPixelSize(500);
        // Expected height of one place: four times the height of a capital A at this font size,
        // cut to a whole number. The element is made 4.5 such boxes high, so four rows fit and the
        // half box left over must not take a fifth. With two places a row that is 8 a sheet, and
        // the ninth goes to sheet two.
        const double bh = int(4 * QFontMetricsF(f).boundingRect("A").height());
        QJsonObject grid{{"itemType", "starting_grid"}, {"itemRect", rect(1000, 800, 19000, 4.5 * bh)}, {"empty", false},
                         {"fontName", "Tahoma"}, {"fontSize", 500}, {"inRowCount", 2}, {"polePosition", pole}};
        writeTemplate(*store, "g", 0, {grid});
        LapvanePrintPlugin plugin;
        QJsonArray places;
        for (int i = 1; i <= 9; ++i)
            places.append(gridPlace(i, i == 1 ? 2.5 : (i == 2 ? 5 : 0), i == 3 ? "A" : "", i == 3 ? "B,C" : ""));
        const QString file = pdf(QStringLiteral("grid%1").arg(pole));
        QVERIFY(runJob(plugin, "race_plugin", "print_document",
                       QJsonObject{{"moduleName", "starting_grid"}, {"templateName", "g"}, {"startingGrid", places},
                                   {"makePDF", true}, {"pdfFileName", file}}));
        QCOMPARE(pdfPages(file), 2);
        keepPagePicture(file, 1, QStringLiteral("print-grid-pole%1").arg(pole));
        const QString one = pdfText(file, true, 1);
        const QString two = pdfText(file, true, 2);
        for (int i = 1; i <= 8; ++i)
            QVERIFY2(one.contains(QStringLiteral("K%1 ").arg(i)) || one.contains(QStringLiteral("K%1\n").arg(i)), qPrintable(one));
        QVERIFY(!one.contains("K9"));
        QVERIFY(two.contains("K9") && !two.contains("K1 "));
        // Odd places in the pole's slot of each row.
        for (int row = 0; row < 4; ++row) {
            // Row 0 holds K1 and K2, row 3 holds K7 and K8. The line is looked up by the odd
            // number and must contain the even one too, which proves the two share a row before
            // their order is compared.
            const QString odd = QStringLiteral("K%1").arg(2 * row + 1), even = QStringLiteral("K%1").arg(2 * row + 2);
            const QString line = one.split('\n').filter(QRegularExpression(QStringLiteral("\\b%1\\b").arg(odd))).value(0);
            QVERIFY2(line.contains(even), qPrintable(line));
            // With pole 0 the odd number has to come first in the line, with pole 1 second.
            // Comparing both sides as booleans lets one check serve both data rows.
            QCOMPARE(line.indexOf(odd) < line.indexOf(even), pole == 0);
        }
        QVERIFY(one.contains("+2.5 кг"));
        QVERIFY(one.contains("+5 кг"));
        QVERIFY(one.contains("A+B,C"));
    }

    void grid_jobRowCountReplacesAndStays()
    {
        // The engine is used directly, without the plugin, because the element has to be examined
        // after printing. The template asks for 2 places a row and the job for 3; the job wins,
        // and the element still holds 3 afterwards.
        PrintEngine engine;
        QJsonObject grid{{"itemType", "starting_grid"}, {"itemRect", rect(0, 0, 21000, 20000)}, {"empty", false},
                         {"fontName", "Tahoma"}, {"fontSize", 500}, {"inRowCount", 2}};
        writeTemplate(*store, "g3", 0, {grid});
        QJsonArray places;
        for (int i = 1; i <= 6; ++i)
            places.append(gridPlace(i));
        engine.makePrint(QJsonObject{{"templateName", "g3"}, {"startingGrid", places}, {"startingGridInRowCount", 3},
                                     {"makePDF", true}, {"pdfFileName", pdf("grid3")}},
                         "ru.marvot42", "print_plugin");
        auto *e = static_cast<StartingGridPrintElement *>(engine.renderer->startingGridElement);
        QVERIFY(e);
        QCOMPARE(e->inRowCount, 3);
        const QString text = pdfText(pdf("grid3"), true);
        const QString line = text.split('\n').filter(QRegularExpression("\\bK1\\b")).value(0);
        QVERIFY2(line.contains("K2") && line.contains("K3") && !line.contains("K4"), qPrintable(line));
    }

    void grid_lowerThanOneBoxEndsAfterOneSheet()
    {
        // At font size 500 a single place is taller than the 300 units given to the element. None
        // of the five places can ever be printed, so asking for another sheet would never end; the
        // element must warn and stop after one.
        QJsonObject grid{{"itemType", "starting_grid"}, {"itemRect", rect(0, 0, 21000, 300)}, {"empty", false},
                         {"fontName", "Tahoma"}, {"fontSize", 500}, {"inRowCount", 2}};
        writeTemplate(*store, "glow", 0, {grid});
        LapvanePrintPlugin plugin;
        QJsonArray places;
        for (int i = 1; i <= 5; ++i)
            places.append(gridPlace(i));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lower than one place"));
        QVERIFY(runJob(plugin, "race_plugin", "print_document",
                       QJsonObject{{"templateName", "glow"}, {"startingGrid", places}, {"makePDF", true},
                                   {"pdfFileName", pdf("glow")}}));
        QCOMPARE(pdfPages(pdf("glow")), 1);
    }

    void grid_weightAndGroupTexts()
    {
        // The weight text starts with a space and the group text ends with one, so they can be
        // joined to their neighbours directly. A whole weight shows no decimals, and an empty
        // added group leaves out the plus sign.
        QCOMPARE(StartingGridPrintElement::weightText(2.5), QStringLiteral(" +2.5 кг"));
        QCOMPARE(StartingGridPrintElement::weightText(5), QStringLiteral(" +5 кг"));
        QCOMPARE(StartingGridPrintElement::groupText("A", "B,C"), QStringLiteral("A+B,C "));
        QCOMPARE(StartingGridPrintElement::groupText("A", ""), QStringLiteral("A "));
    }

    void table_columnWidths()
    {
        // W is the width of one unit in a header's width field. The fixed columns take 3 + 5 + 7 =
        // 15 units, or 1852.5, and the column with width -1 gets what remains of 18090, which is
        // 16237.5.
        const double W = 123.5;
        const QJsonArray headers{QJsonObject{{"caption", "a"}, {"width", 3}}, QJsonObject{{"caption", "b"}, {"width", 5}},
                                 QJsonObject{{"caption", "c"}, {"width", -1}}, QJsonObject{{"caption", "d"}, {"width", 7}}};
        const QVector<double> w = CustomTablePrintElement::columnWidths(headers, 18090, W);
        QCOMPARE(w.at(2), 18090 - 15 * W);
        QCOMPARE(w.at(0), 3 * W);
        // Two auto columns share; a missing width keeps the even share; no headers: one full column.
        const QVector<double> two = CustomTablePrintElement::columnWidths(
            QJsonArray{QJsonObject{{"width", -1}}, QJsonObject{{"width", -1}}, QJsonObject{{"width", 10}}, QJsonObject()},
            10000, 100);
        // The fixed column takes 10 × 100 = 1000, so the two auto columns get (10000 - 1000) / 2 =
        // 4500 each. The header without a width gets 10000 / 4 = 2500, the even share among four
        // columns.
        QCOMPARE(two.at(0), 4500.0);
        QCOMPARE(two.at(1), 4500.0);
        QCOMPARE(two.at(3), 2500.0);
        QCOMPARE(CustomTablePrintElement::columnWidths(QJsonArray(), 18090, W), QVector<double>{18090});
        // Explicit widths past the element leave the auto column 1 unit wide.
        QCOMPARE(CustomTablePrintElement::columnWidths(QJsonArray{QJsonObject{{"width", 200}}, QJsonObject{{"width", -1}}},
                                                       1000, 100).at(1), 1.0);
    }

    void table_rowsPerSheetEveryRowOnce_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("sheets");
        // Seven rows fit on a sheet, so 7 and 14 test exactly full sheets, which must not be
        // followed by an empty one, and 15 = 7 + 7 + 1 tests a single row left over.
        QTest::newRow("14 rows") << 14 << 2;
        QTest::newRow("15 rows") << 15 << 3;
        QTest::newRow("7 rows") << 7 << 1;
    }
    void table_rowsPerSheetEveryRowOnce()
    {
        QFETCH(int, rows);
        QFETCH(int, sheets);
        const double lh = lineHeight(350);
        QJsonObject el{{"itemType", "custom_table"}, {"itemRect", rect(1000, 1000, 18090, 10 * lh)}, {"empty", false},
                       {"fontName", "Tahoma"}, {"fontSize", 350}, {"tableName", "t"}};
        writeTemplate(*store, "ct", 0, {el});
        LapvanePrintPlugin plugin;
        const QJsonArray headers{QJsonObject{{"caption", "Имя"}, {"width", -1}, {"textAlign", 1}},
                                 QJsonObject{{"caption", "N"}, {"width", 5}}};
        const QString file = pdf(QStringLiteral("ct%1").arg(rows));
        QVERIFY(runJob(plugin, "race_plugin", "print_document",
                       QJsonObject{{"templateName", "ct"}, {"t", table(rows, headers)}, {"makePDF", true},
                                   {"pdfFileName", file}}));
        QCOMPARE(pdfPages(file), sheets);
        keepPagePicture(file, 1, QStringLiteral("print-custom-table-%1").arg(rows));
        const QString text = pdfText(file);
        for (int i = 1; i <= rows; ++i)
            QCOMPARE(text.count(QStringLiteral("Р%1").arg(i, 2, 10, QLatin1Char('0'))), 1);
        QCOMPARE(pdfText(file, false, 1).count(QRegularExpression("Р\\d\\d")), qMin(rows, 7));
    }

    void table_histogramFillsItsFractionWithoutText()
    {
        // Painted straight into an image, since a filled bar leaves nothing to find in a PDF's
        // text. The element gets by hand what a template and a job would otherwise supply.
        CustomTablePrintElement e;
        e.tableName = "h";
        e.fontName = "Tahoma";
        e.setItemRect(QRectF(0, 0, 4000, 2000));
        e.designMode = false;
        e.jobData = QJsonObject{
            {"h", QJsonObject{{"tableHeaders", QJsonArray{QJsonObject{{"caption", ""}}}},
                              {"tableData", QJsonArray{QJsonArray{QJsonObject{{"type", "histogram"}, {"value", 0.5},
                                                                              {"printValue", "XXXX"}}}}}}}};
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // The element's 4000 × 2000 units become 400 × 200 pixels. A value of 0.5 should therefore
        // fill pixels 0 to 200 of the one full-width column.
        p.scale(0.1, 0.1);
        e.paint(&p, nullptr, nullptr);
        p.end();
        const double lh = lineHeight(350) / 10;
        const int y = int(2 * lh + lh / 2); // middle of the first data row
        // Pixels 100 and 150 lie inside the bar and 300 beyond it. The printValue of four X
        // letters is there to show that a histogram cell draws no text over its bar.
        QCOMPARE(QColor(img.pixel(100, y)), QColor(Qt::lightGray));
        QCOMPARE(QColor(img.pixel(300, y)), QColor(Qt::white));
        QCOMPARE(QColor(img.pixel(150, y)), QColor(Qt::lightGray));
    }

    void cups_carsStatsThreeSheets()
    {
        if (!haveCups())
            QSKIP("needs the private cupsd of with-cupsd.sh");
        LapvanePrintPlugin plugin; // writes the built-in "stats"
        const double lh = lineHeight(350);
        int perSheet = 0;
        for (int k = 0; (3 + k) * lh < 28670; ++k)
            ++perSheet;
        const int rows = 2 * perSheet + 5;
        QJsonArray data;
        for (int i = 0; i < rows; ++i)
            data.append(QJsonArray{QJsonObject{{"type", "int"}, {"printValue", QString::number(i + 1)}, {"value", i + 1}},
                                   QJsonObject{{"type", "string"}, {"printValue", "SR"}, {"value", "SR"}},
                                   QJsonObject{{"type", "string"}, {"printValue", QStringLiteral("М%1").arg(i + 1)}},
                                   QJsonObject{{"type", "int"}, {"printValue", "3"}, {"value", 3}},
                                   QJsonObject{{"type", "time"}, {"printValue", "1:00:00"}, {"value", 3600}},
                                   QJsonObject{{"type", "int"}, {"printValue", "40"}, {"value", 40}},
                                   QJsonObject{{"type", "histogram"}, {"value", 0.5}}});
        QJsonArray headers;
        for (const char *c : {"#", "Модель", "Номер", "Заезды", "Время", "Круги", ""})
            headers.append(QJsonObject{{"caption", QString::fromUtf8(c)}});
        // Documents spooled by earlier tests may still be there, so the count is compared with its
        // value before this job.
        const int before = spooledDocuments().size();
        QVERIFY(runJob(plugin, "stats_plugin", "print_document",
                       QJsonObject{{"templateName", "stats"},
                                   {"cars_stats", QJsonObject{{"tableCaption", "Статистика по машинам"},
                                                              {"tableHeaders", headers},
                                                              {"tableData", data}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(spooledDocuments().size(), before + 1, 20000);
        const QString doc = spooledDocuments().last();
        QCOMPARE(pdfPages(doc), 3);
        for (int p = 1; p <= 3; ++p)
            QVERIFY(pdfText(doc, false, p).contains("Время печати:"));
        QVERIFY(pdfText(doc, false, 1).contains("Статистика по машинам"));
        QString out;
        // The queue works on after the plugin has reported the job finished, so the output is
        // polled for. Its page count is polled as well, because the file may exist before it is
        // completely written.
        QTRY_VERIFY_WITH_TIMEOUT(!(out = cupsPdfOutput(jobIdOf(doc))).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(pdfPages(out), 3, 10000);
        QFile::remove(out);
    }
};

// Supplies main with a QApplication, which fonts and painting need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPrintElements)
#include "tst_printelements.moc"
