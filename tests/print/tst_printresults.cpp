/*
 * Prints made-up race results inside the test process and compares the text of the PDFs with what
 * was sent, and drives the two setup dialogs and the column model behind one of them. A printing
 * test writes a template into the shared settings, hands a JSON job to the plug-in, waits for
 * jobFinished and reads the PDF back. Two tests use PrintEngine directly instead, because they
 * must set the laps element's standalone flag between loading the template and attaching the job.
 * The settings are emptied before each test, but the temporary folder is shared, so PDF names must
 * differ.
 */
#include "lapsprintelement.h"
#include "lapvaneprintplugin.h"
#include "printengine.h"
#include "printlapssetupdialog.h"
#include "printrenderer.h"
#include "printresultssetupdialog.h"
#include "printtesthelpers.h"
#include "qeditabletreeview.h"
#include "resultscolumnsmodel.h"
#include "sportresultsprintelement.h"
#include "tuneabletableprintelement.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace PrintTest;

namespace {

// A template record for the sport results table. Sizes are stored as a hundred times the number
// typed in a dialog, so 350 stands for 3.5.
QJsonObject sportRecord(const QJsonObject &r, double fontSize = 350)
{
    return QJsonObject{{"itemType", "results_sport"}, {"itemRect", r}, {"empty", false}, {"fontName", "Tahoma"},
                       {"fontSize", fontSize},
                       {"columns", ResultColumn::toJson(SportResultsPrintElement::defaultColumns())}};
}

QJsonObject lapsRecord(const QJsonObject &r, int sectors = 0)
{
    return QJsonObject{{"itemType", "laps"}, {"itemRect", r}, {"empty", false}, {"fontName", "Tahoma"},
                       {"fontSize", 330}, {"sectorsCount", sectors}};
}

// The time is built in the local zone and turned into seconds since the epoch. The tests expect
// "15:20:05" on paper, so printing has to convert it back in the same zone, whichever one the
// machine uses.
QJsonArray comments()
{
    const qint64 t = QDateTime(QDate(2026, 10, 12), QTime(15, 20, 5)).toSecsSinceEpoch();
    return QJsonArray{QJsonObject{{"commentTime", t}, {"commentText", "Штраф Пилот02"}}};
}

// Accepts the next modal dialog once it is shown.
void acceptNextDialog()
{
    QTimer::singleShot(0, []() {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *d = qobject_cast<QDialog *>(w))
            d->accept();
    });
}

} // namespace

class TestPrintResults : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so PDFs of earlier tests stay beside new ones until the
    // whole run ends.
    QTemporaryDir tmp;
    QSettings *store = nullptr;

    QString pdf(const QString &name) const { return tmp.filePath(name + QStringLiteral(".pdf")); }
    // The spy is set up before the slot is called, so a job that finishes inside the call is
    // counted. wait() notices only signals that arrive while it runs, which is why count() is
    // asked as well.
    bool runJob(LapvanePrintPlugin &plugin, const QJsonObject &payload)
    {
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        plugin.pluginSlot("print_preprocessor", "print_results", payload);
        return done.wait(60000) || done.count() > 0;
    }
    // Builds a job that prints to a PDF. The file is given without folder or extension, and the
    // same short name passed to pdf() later finds the result.
    QJsonObject job(int competitors, int laps, const QString &templateName, const QString &file)
    {
        QJsonObject j = resultsPayload(competitors, laps);
        j.insert("templateName", templateName);
        j.insert("makePDF", true);
        j.insert("pdfFileName", pdf(file));
        return j;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The template records name Tahoma, so the font is loaded before the first of them prints.
        loadTahoma();
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    }
    void cleanupTestCase() { delete store; }
    void init()
    {
        // Templates of the previous test must not reach the next one; sync() writes the emptied
        // store out at once instead of at some later moment.
        store->clear();
        store->sync();
    }

    void editor_widthCellAndMoves()
    {
        PrintResultsSetupDialog dialog(nullptr, false);
        ResultsColumnsModel *model = dialog.columnsModel();
        // Stays attached for the rest of the test and checks the model's consistency at its
        // changes, so a wrong row signal during moves or removals fails here too.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setColumns(SportResultsPrintElement::defaultColumns());
        const int widthCol = model->columnOf("COLWIDTH");
        // The cell shows a hundredth of the stored width: "12.5" becomes 1250 and reads back as
        // "12.5". Text with a decimal comma or without a number is refused, and the stored 1250
        // stays.
        QVERIFY(model->setData(model->index(0, widthCol), "12.5"));
        QCOMPARE(model->columns().at(0).width, 1250.0);
        QCOMPARE(model->data(model->index(0, widthCol)).toString(), QStringLiteral("12.5"));
        QVERIFY(!model->setData(model->index(0, widthCol), "12,5"));
        QVERIFY(!model->setData(model->index(0, widthCol), "wide"));
        QCOMPARE(model->columns().at(0).width, 1250.0);
        QVERIFY(!(model->flags(model->index(0, model->columnOf("POS"))) & Qt::ItemIsEditable));
        // isVisibleTo() tells whether the field would show once its dialog does, so it can be
        // asked before show().
        QVERIFY(!dialog.findChild<QLineEdit *>("leTableID")->isVisibleTo(&dialog));

        auto *view = dialog.findChild<QEditableTreeView *>("tvResultColumns");
        QVERIFY(view);
        dialog.show();
        const QList<ResultColumn> before = model->columns();
        const int cap = model->columnOf("CAPTION");
        // Rows 1 and 3 are chosen together, with a gap between them. One step down turns the order
        // 0 1 2 3 4 into 0 2 1 4 3: each chosen column changes places with the one below it, and
        // the selection moves along to rows 2 and 4.
        view->selectionModel()->select(model->index(1, cap), QItemSelectionModel::Select);
        view->selectionModel()->select(model->index(3, cap), QItemSelectionModel::Select);
        QTest::mouseClick(dialog.findChild<QPushButton *>("pbMoveDown"), Qt::LeftButton);
        const QList<ResultColumn> after = model->columns();
        QCOMPARE(after.at(2), before.at(1));
        QCOMPARE(after.at(4), before.at(3));
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(1), before.at(2));
        QCOMPARE(after.at(3), before.at(4));
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 2);
        QVERIFY(view->selectionModel()->isSelected(model->index(2, cap)));
        QVERIFY(view->selectionModel()->isSelected(model->index(4, cap)));

        view->selectionModel()->clearSelection();
        // The top row has nowhere to go, so the click must leave the order alone and keep the row
        // selected for the next click.
        view->selectionModel()->select(model->index(0, cap), QItemSelectionModel::Select);
        QTest::mouseClick(dialog.findChild<QPushButton *>("pbMoveUp"), Qt::LeftButton);
        QCOMPARE(model->columns(), after);
        QVERIFY(view->selectionModel()->isSelected(model->index(0, cap)));

        // Alignment through the combo's index; an unknown alignment shows nothing.
        QVERIFY(!model->setData(model->index(0, model->columnOf("ALIGN")), 2));
        QCOMPARE(model->columns().at(0).align, 132);
        QList<ResultColumn> odd = model->columns();
        odd[0].align = 7;
        model->setColumns(odd);
        QVERIFY(model->data(model->index(0, model->columnOf("ALIGN"))).toString().isEmpty());
        // Both indexes mean rows as they were before the removal. Old rows 0 and 2 go, so old row
        // 1 becomes the first.
        model->removeColumns({model->index(0, 1), model->index(2, 1)});
        QCOMPARE(model->columns().size(), odd.size() - 2);
        QCOMPARE(model->columns().at(0), odd.at(1));
        // The folder is a macro joined to the file name as adjacent string literals, so it has to
        // be defined as a literal itself.
        dialog.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/PrintResultsSetupDialog.png"));
    }

    void sport_thirtyCompetitorsEachOnce()
    {
        // The area is too low for thirty rows, which forces the table onto further pages; at least
        // three are expected.
        writeTemplate(*store, "sport", 0, {sportRecord(rect(1000, 1000, 19000, 5000))});
        LapvanePrintPlugin plugin;
        QJsonObject j = job(30, 3, "sport", "sport30");
        QJsonArray rows = j.value("runResultsQual").toArray();
        QJsonObject r0 = rows.at(0).toObject();
        // Zero for the lap number and the lap count has to print as an empty cell, not as "0". The
        // best lap time of this competitor remains and still prints.
        r0.insert("bestLapNum", 0);
        r0.insert("laps", 0);
        r0.insert("num", "Z77");
        rows.replace(0, r0);
        j.insert("runResultsQual", rows);
        QVERIFY(runJob(plugin, j));
        const int pages = pdfPages(pdf("sport30"));
        QVERIFY(pages >= 3);
        keepPagePicture(pdf("sport30"), 1, "print-sport-results");
        const QString text = pdfText(pdf("sport30"), true);
        // The numbers are padded to two digits, Пилот01 to Пилот30, since a search for Пилот1
        // would also find Пилот10. A count of exactly one shows that no row is lost or repeated at
        // a page break.
        for (int c = 1; c <= 30; ++c)
            QCOMPARE(text.count(QStringLiteral("Пилот%1").arg(c, 2, 10, QLatin1Char('0'))), 1);
        // The template holds nothing but the results table, so the run's name, once per page,
        // comes from the table's own heading.
        QCOMPARE(text.count(QStringLiteral("Заезд 7")), pages);
        // The first row: place 1, kart Z77, the best lap, then empty lap-number and laps cells.
        const QString line = text.split('\n').filter("Z77").value(0);
        // The end of the pattern allows nothing but spaces after the best lap, so a stray "0" in
        // the last two cells would fail it.
        QVERIFY2(QRegularExpression("^\\s*1\\s+Z77\\s+SR\\s+Пилот01\\s+1:00\\.000\\s*$").match(line).hasMatch(),
                 qPrintable(line));
    }

    void tuneable_rowsOnceNumbersAndDesign()
    {
        // The tableId is the key under which the job carries the rows: "race_results_tuneable"
        // here and in the payload below have to agree.
        QJsonObject el{{"itemType", "tuneable_table"}, {"itemRect", rect(1000, 1000, 19000, 8000)}, {"empty", false},
                       {"fontName", "Tahoma"}, {"fontSize", 350}, {"tableId", "race_results_tuneable"},
                       {"columns", ResultColumn::toJson(TuneableTablePrintElement::defaultColumns())}};
        writeTemplate(*store, "tt", 0, {el});
        QJsonArray rows;
        // The first row carries 12 and 3.5 as JSON numbers where the others have strings; both
        // must print as they are, "12" and "3.5". The QJsonValue wrappers give the two sides of
        // each choice one type.
        for (int i = 0; i < 30; ++i)
            rows.append(QJsonObject{{"pos", QString::number(i + 1)}, {"num", QStringLiteral("N%1").arg(i + 1)},
                                    {"name", QStringLiteral("Гонщик%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                                    {"bestLapTime", i == 0 ? QJsonValue(12) : QJsonValue("1:01.000")},
                                    {"racePoints", i == 0 ? QJsonValue(3.5) : QJsonValue(QString())}});
        LapvanePrintPlugin plugin;
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        // Goes to the slot directly, because runJob() sends "print_results" and this table comes
        // with "print_document".
        plugin.pluginSlot("race_plugin", "print_document",
                          QJsonObject{{"templateName", "tt"}, {"race_results_tuneable", rows}, {"makePDF", true},
                                      {"pdfFileName", pdf("tuneable")}});
        QVERIFY(done.wait(60000) || done.count());
        QVERIFY(pdfPages(pdf("tuneable")) >= 2);
        const QString text = pdfText(pdf("tuneable"), true);
        for (int i = 1; i <= 30; ++i)
            QCOMPARE(text.count(QStringLiteral("Гонщик%1").arg(i, 2, 10, QLatin1Char('0'))), 1);
        // value(0) gives an empty string when no line matches, so the check after it fails with a
        // message instead of reading past the list.
        const QString first = text.split('\n').filter("Гонщик01").value(0);
        QVERIFY2(QRegularExpression("Гонщик01\\s+12\\s+3\\.5\\s*$").match(first).hasMatch(), qPrintable(first));

        TuneableTablePrintElement design;
        design.setItemRect(QRectF(0, 0, 19000, 3000));
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf("tuneable-design"));
        QPainter p(&printer);
        // Brings the element's 19000 by 3000 down to 570 by 90 units of the printer.
        p.scale(0.03, 0.03);
        // With no data passed, the table has to draw itself from its columns alone, and the field
        // names appear in their order.
        design.paint(&p, nullptr, nullptr);
        // The PDF is complete only after the painter has ended, so this comes before the file is
        // read.
        p.end();
        const QString designText = pdfText(pdf("tuneable-design"), true);
        QVERIFY2(QRegularExpression("pos\\s+num\\s+name\\s+bestLapTime\\s+racePoints").match(designText).hasMatch(),
                 qPrintable(designText));
    }

    void laps_commentsFollowLapsOrTable_data()
    {
        QTest::addColumn<bool>("skipLaps");
        QTest::newRow("laps printed") << false;
        QTest::newRow("skipLaps") << true;
    }
    void laps_commentsFollowLapsOrTable()
    {
        QFETCH(bool, skipLaps);
        writeTemplate(*store, "sl", 0,
                      {sportRecord(rect(500, 500, 20000, 6000)), lapsRecord(rect(500, 6500, 20000, 22000), 0)});
        LapvanePrintPlugin plugin;
        // Both data rows share the folder, so the flag becomes part of the file name and neither
        // reads the other's PDF.
        QJsonObject j = job(3, 4, "sl", QStringLiteral("sl%1").arg(skipLaps));
        j.insert("runComments", comments());
        j.insert("skipLaps", skipLaps);
        QVERIFY(runJob(plugin, j));
        const QString text = pdfText(pdf(QStringLiteral("sl%1").arg(skipLaps)), true);
        keepPagePicture(pdf(QStringLiteral("sl%1").arg(skipLaps)), 1, QStringLiteral("print-sport-laps-%1").arg(skipLaps));
        const int comment = text.indexOf("15:20:05 Штраф Пилот02");
        QVERIFY2(comment > 0, qPrintable(text));
        // The number with a dot belongs to a lap block's heading; the sport table prints the name
        // without it. The text is therefore found exactly when laps are printed, and with skipLaps
        // the comments follow the table instead.
        const int lastBlock = text.lastIndexOf("3. Пилот03");
        QCOMPARE(lastBlock > 0, !skipLaps);
        if (!skipLaps) {
            QVERIFY(comment > lastBlock);
            QVERIFY(comment > text.lastIndexOf("1:00.302")); // the third competitor's last lap
        }
    }

    void laps_pitRowsAndTeams()
    {
        writeTemplate(*store, "lp", 0, {lapsRecord(rect(500, 500, 20000, 28000), 0)});
        // The payload has two competitors without laps; the first is then given a team and three
        // laps of its own with a change of drivers.
        QJsonObject j = job(2, 0, "lp", "pits");
        QJsonArray rows = j.value("runResultsQual").toArray();
        QJsonObject team = rows.at(0).toObject();
        team.insert("competitorId", 501);
        team.insert("firstIntervalAvgLapTime", 61000);
        // Times are milliseconds. Lap 2 names the next driver, 32, and must print "Иванов" with
        // the average 65500 as 1:05.500, not its own 70000. Lap 3 must print its 65300 as
        // "PIT-STOP: 1:05.300". A changingPilotId of -1 means that nobody takes over.
        team.insert("lapsList",
                    QJsonArray{QJsonObject{{"lapNum", 1}, {"lapTime", 61000}, {"pilotId", 31}, {"changingPilotId", -1}, {"lapFlags", 0}},
                               QJsonObject{{"lapNum", 2}, {"lapTime", 70000}, {"avgLapTime", 65500}, {"pilotId", 31},
                                           {"changingPilotId", 32}, {"lapFlags", 0x40}},
                               QJsonObject{{"lapNum", 3}, {"lapTime", 65300}, {"pilotId", 32}, {"changingPilotId", -1},
                                           {"lapFlags", 0x80}}});
        rows.replace(0, team);
        j.insert("runResultsQual", rows);
        j.insert("runResults", rows);
        // The maps turn ids into names, with the ids as string keys: 501 heads the block as "1.
        // Сокол", and drivers 31 and 32 become Петров and Иванов.
        j.insert("additionalData", QJsonObject{{"pilotsMap", QJsonObject{{"31", "Петров"}, {"32", "Иванов"}}},
                                               {"teamsMap", QJsonObject{{"501", "Сокол"}}}});
        // A laps element alone on a template without sport results prints through its standalone flag.
        PrintEngine engine;
        engine.loadTemplate(store, "lp");
        engine.renderer->lapsElement->standalone = true;
        engine.attachJob(j);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf("pits"));
        QPainter painter(&printer);
        engine.renderAll(&printer, &painter, j);
        painter.end();
        const QString text = pdfText(pdf("pits"), true);
        QVERIFY2(text.contains("1. Сокол"), qPrintable(text));
        QVERIFY(text.contains("PIT-STOP: 1:05.300"));
        // Picks the line that starts with lap number 2, the lap on which the drivers change.
        const QString pitIn = text.split('\n').filter(QRegularExpression("^\\s*2\\s")).value(0);
        QVERIFY2(pitIn.contains("Иванов") && pitIn.contains("1:05.500"), qPrintable(pitIn));
        QVERIFY(text.contains("K1 Петров"));
    }

    void laps_splitToPagesOneCompetitorASheet()
    {
        // The last argument describes the template's second page. It holds the laps, while the
        // table stays alone on the first.
        writeTemplate(*store, "split", 0, {sportRecord(rect(500, 500, 20000, 8000))},
                      {{lapsRecord(rect(500, 500, 20000, 28000), 3)}});
        LapvanePrintPlugin plugin;
        QJsonObject j = job(3, 5, "split", "split");
        j.insert("splitLapsToPages", true);
        j.insert("runComments", comments());
        QVERIFY(runJob(plugin, j));
        // One sheet for the table, one shared sheet without any competitor and one for each of the
        // three competitors make five, so competitor c is found on sheet 2 + c.
        QCOMPARE(pdfPages(pdf("split")), 5); // the table, then page 2's four sheets
        const QString p2 = pdfText(pdf("split"), true, 2);
        QVERIFY2(!p2.contains("Пилот0"), qPrintable(p2));
        for (int c = 1; c <= 3; ++c) {
            const QString sheet = pdfText(pdf("split"), true, 2 + c);
            // Both %1 are filled by the one argument: for c = 2 the heading is "2. Пилот02". The
            // count after it shows that no second competitor shares the sheet, and the comments
            // may stand on the last sheet alone.
            QVERIFY(sheet.contains(QStringLiteral("%1. Пилот0%1").arg(c)));
            QCOMPARE(sheet.count(QRegularExpression("\\d\\. Пилот0")), 1);
            QCOMPARE(sheet.contains("15:20:05 Штраф"), c == 3);
        }
    }

    void laps_narrowerThanOneBlockEndsAfterOneSheet()
    {
        // A width of 3000 leaves no room for even one block of laps. A new sheet would be just as
        // narrow, so the engine has to give up after the first instead of adding sheets without
        // end.
        writeTemplate(*store, "narrow", 0, {lapsRecord(rect(500, 500, 3000, 28000), 3)});
        PrintEngine engine;
        engine.loadTemplate(store, "narrow");
        engine.renderer->lapsElement->standalone = true;
        QJsonObject j = job(2, 3, "narrow", "narrow");
        j.insert("runResults", j.value("runResultsQual"));
        engine.attachJob(j);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf("narrow"));
        QPainter painter(&printer);
        // Besides keeping the expected warning out of the output, this makes the test fail if the
        // warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("laps: nothing fits"));
        QCOMPARE(engine.renderAll(&printer, &painter, j), 1);
        painter.end();
    }

    void lapsDialog_sectorsAndSize()
    {
        LapsPrintElement e;
        // One sector is not a choice the dialog offers: the combo falls back to "0", and accepting
        // the dialog stores that 0 in the element.
        e.sectorsCount = 1;
        e.fontSize = 330;
        // Scheduled before edit(), which doesn't return until its modal dialog closes; the timer
        // fires inside the dialog's own event loop and works it from there.
        QTimer::singleShot(0, [&]() {
            auto *d = qobject_cast<PrintLapsSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->findChild<QComboBox *>("cbSectors")->currentText(), QStringLiteral("0"));
            d->findChild<QLineEdit *>("leFontSize")->setText("3.5");
            d->grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/PrintLapsSetupDialog.png"));
            d->accept();
        });
        e.edit(nullptr);
        QCOMPARE(e.sectorsCount, 0);
        QCOMPARE(e.fontSize, 350.0);
        // The second round types a decimal comma. The dialog still closes, but "4,5" is not taken
        // as a size and the element keeps 350 from the first round.
        QTimer::singleShot(0, [&]() {
            auto *d = qobject_cast<PrintLapsSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->findChild<QLineEdit *>("leFontSize")->setText("4,5");
            d->accept();
        });
        e.edit(nullptr);
        QCOMPARE(e.fontSize, 350.0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(TestPrintResults)
#include "tst_printresults.moc"
