/*
 * Runs the print preview dialogs, alone or through the plug-in, and checks the jobs, PDF files,
 * workbooks and spooled documents that come out. A case usually stores a template in QSettings,
 * arms a helper timer and then makes a call that blocks in a dialog's event loop; the timer fires
 * inside that loop and plays the user. So a helper has to be armed before the call that opens its
 * dialog. The settings store and the temporary folder are shared by the cases, and init() empties
 * the settings before each of them.
 */
#include "filedialogs.h"
#include "lapvaneprintplugin.h"
#include "printdocumentpreviewdialog.h"
#include "printengine.h"
#include "printpreviewdialog.h"
#include "printstartinggridpreviewdialog.h"
#include "printtesthelpers.h"
#include "resultcolumn.h"
#include "testsupport.h"
#include "sportresultsprintelement.h"
#include "startinggridprintelement.h"
#include "xlsxworkbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace PrintTest;

namespace {

// Runs fn once the dialog is shown (the plug-in's pluginSlot sits in its exec meanwhile).
void whenShown(QDialog *dialog, std::function<void()> fn)
{
    // The timer has no parent and deletes itself once it has fired for a visible dialog, so the
    // dialog must live until then.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, dialog, fn]() {
        if (!dialog->isVisible())
            return;
        // Stopped before fn runs: fn may spin the event loop itself, and the timer would call it
        // again from there. deleteLater() is used because the timer's own signal is still being
        // delivered.
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start();
}

// Saves to path in an open file dialog, or cancels it when path is empty.
void saveIn(QFileDialog *fd, const QString &path)
{
    // Rejecting is the cancel path; nothing is written into the name field.
    if (path.isEmpty()) {
        fd->reject();
        return;
    }
    // selectFile() leaves the name alone while the name field has the focus, which the
    // dialog may have got already: the field is filled in as a user would.
    fd->setDirectory(QFileInfo(path).absolutePath());
    // "fileNameEdit" is the object name in Qt's own widget dialog. Where there is no such child,
    // selectFile() is the fallback.
    if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
    else
        fd->selectFile(path);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(fd, "accept");
}

// Answers the next file dialog with path; the proposal it showed goes to *proposed.
void answerFileDialog(const QString &path, QString *proposed)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, path, proposed]() {
        // The preview may be modal itself; the cast lets the timer go on polling until the topmost
        // modal widget is a file dialog.
        auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!fd)
            return;
        timer->stop();
        timer->deleteLater();
        // Read before saveIn() puts its own name in the field. value(0) gives an empty string when
        // nothing is proposed.
        if (proposed)
            *proposed = fd->selectedFiles().value(0);
        saveIn(fd, path);
    });
    timer->start();
}

// What the next file dialog showed once its folder was listed: where it opened, the date of one
// file in its details, the width of their column and what the dates and the column's title need.
struct FileDialogSeen
{
    // Stays false when no file dialog was looked at, which tells that case from a dialog whose
    // file was not listed: there only the date is empty.
    bool seen = false;
    QString folder;
    QString date;
    int dateWidth = 0;
    int dateNeeds = 0;
};

// Looks at the next file dialog once it lists fileName (the folder loads in the background) and
// its columns are laid out, then saves to path in it, or cancels when path is empty. A dialog that
// does not list the file in 20 s is looked at as it is; without a file name it is looked at at once.
void lookAtFileDialog(const QString &fileName, const QString &path, FileDialogSeen *seen)
{
    // The file system model has the columns name, size, type and date modified, so the date is
    // number 3.
    const int dateColumn = 3;
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The two clocks must outlive this function and keep their state between ticks. The lambda's
    // own copies are const, so they are changed through shared pointers.
    auto shown = std::make_shared<QElapsedTimer>();
    auto listed = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, [timer, shown, listed, fileName, path, seen]() {
        auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *details = fd ? fd->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        // The tree view exists only in Qt's own dialog, not in a native one.
        if (!details || !details->model())
            return;
        // The time limit counts from the first tick that sees the dialog, not from the moment this
        // helper was armed.
        if (!shown->isValid())
            shown->start();
        const bool late = shown->elapsed() > TestSupport::scaled(20000);
        // Stays invalid while the file is not listed; data() of an invalid index then gives an
        // empty date.
        QModelIndex row;
        for (int r = 0; r < details->model()->rowCount(details->rootIndex()); ++r) {
            const QModelIndex name = details->model()->index(r, 0, details->rootIndex());
            if (name.data().toString() == fileName)
                row = name.siblingAtColumn(dateColumn);
        }
        // Keeps polling only for a named file that is missing and still within its time. An empty
        // fileName passes at once.
        if (!fileName.isEmpty() && !row.isValid() && !late)
            return;
        seen->date = row.data().toString();
        seen->dateWidth = details->columnWidth(dateColumn);
        // QTreeView makes sizeHintForColumn() protected while the base class has it public; the
        // call is virtual, so the tree's version still runs. The larger of the contents' and the
        // title's need counts.
        seen->dateNeeds = qMax(static_cast<QAbstractItemView *>(details)->sizeHintForColumn(dateColumn),
                               details->header()->sectionSizeHint(dateColumn));
        // Starts a second clock for the layout, so that a column that never gets wide enough is
        // still reported, and the test can fail with both widths.
        if (!listed->isValid())
            listed->start();
        // The columns follow their rows at the next layout.
        if (row.isValid() && seen->dateWidth < seen->dateNeeds && listed->elapsed() < TestSupport::scaled(5000) && !late)
            return;
        timer->stop();
        timer->deleteLater();
        seen->seen = true;
        // Taken before saveIn(), which changes the dialog's directory to that of path.
        seen->folder = fd->directory().absolutePath();
        saveIn(fd, path);
    });
    timer->start();
}

// grab() paints the dialog at once, whether or not the window system has exposed it. The rounds
// repeat so that what one paint queues is handled before the next.
void paintNow(QDialog *d)
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        d->grab();
    }
}

// Lets a Python script turn the workbook into JSON: the sheet names, the active sheet, the column
// widths and, for each sheet, cells by address as [value, number format]. If the script does not
// start, runs out of time or prints no valid JSON, the result is an empty object and the caller's
// comparisons fail.
QJsonObject readWorkbook(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LAPVANE_PRINT_TESTS_DIR "/readxlsx.py"), file});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

class TestPrintPreview : public QObject
{
    Q_OBJECT

private:
    // The folder and all the exports in it are removed when the test object is destroyed.
    QTemporaryDir tmp;
    QSettings *store = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The result templates below name this font.
        loadTahoma();
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    }
    void cleanupTestCase() { delete store; }
    // Qt Test calls this before each test function and before each row of a data-driven one, so no
    // case sees templates or folders left by another.
    void init()
    {
        store->clear();
        // Writes the emptied state out, so that other QSettings objects opened on the same names
        // do not find the old keys.
        store->sync();
        // Every case's file dialogs start where a new user's do.
        QSettings folders(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs"));
        folders.clear();
        folders.sync();
    }

    void results_sortTypeAndCopies()
    {
        QJsonObject sport{{"itemType", "results_sport"}, {"itemRect", rect(500, 500, 20000, 20000)}, {"empty", false},
                          {"fontName", "Tahoma"}, {"fontSize", 350},
                          {"columns", ResultColumn::toJson(SportResultsPrintElement::defaultColumns())}};
        writeTemplate(*store, "sr", 0, {sport});
        LapvanePrintPlugin plugin;
        QJsonObject payload = resultsPayload(3, 2);
        // The race list is turned round and later compared whole, order included, to show which of
        // the two lists the preview took.
        const QJsonArray forward = payload.value("runResultsRace").toArray();
        QJsonArray race;
        for (int i = forward.size() - 1; i >= 0; --i)
            race.append(forward.at(i));
        payload.insert("runResultsRace", race);
        payload.insert("sortType", 1);
        // A count of 0 is expected to show as 1 in the spin box and to reach the job as 1.
        payload.insert("printCount", 0);
        payload.insert("preview", true);
        payload.insert("templateName", "sr");
        // The dialog belongs to the plug-in, so the reference stays good as long as plugin does.
        PrintPreviewDialog &d = plugin.resultsPreview;
        // A failing QCOMPARE inside the lambda returns only from the lambda. The flag, set after
        // its last check, tells the outer function that all of them were reached and passed.
        bool checked = false;
        whenShown(&d, [&]() {
            auto *sort = d.findChild<QComboBox *>("cbSortType");
            QCOMPARE(sort->currentText(), QStringLiteral("По позиции на финише"));
            QCOMPARE(d.job.value("runResults").toArray(), race);
            auto *sr = d.renderer.sportResultsElement;
            QVERIFY(sr);
            // The element keeps job data of its own, so it is checked besides the dialog's.
            QCOMPARE(sr->jobData.value("runResults").toArray(), race);
            QCOMPARE(d.findChild<QSpinBox *>("sbPrintCopies")->value(), 1);
            paintNow(&d);
            d.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/PrintPreviewDialog.png"));
            // Set by hand to a sheet other than the first, so that the return to 0 on a change of
            // sorting can be seen.
            d.currentSheet = 1;
            sort->setCurrentIndex(0);
            QCOMPARE(d.currentSheet, 0);
            QCOMPARE(d.renderer.sportResultsElement->jobData.value("runResults").toArray(),
                     payload.value("runResultsQual").toArray());
            QCOMPARE(d.renderer.sportResultsElement->sheetIndex, 0);
            checked = true;
            // Comes last because it ends the dialog's exec with Accepted, after which pluginSlot()
            // returns.
            QTest::mouseClick(d.findChild<QPushButton *>("pbPrintAndClose"), Qt::LeftButton);
        });
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        plugin.pluginSlot("print_preprocessor", "print_results", payload);
        QVERIFY(checked);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.job.value("printCount").toInt(), 1);
        QVERIFY(!d.job.value("makePDF").toBool());
        // wait() only notices a signal emitted after it was called; count() covers one that came
        // before.
        QVERIFY(done.wait(60000) || done.count());
    }

    void results_sheetNavigationAcrossPages()
    {
        QJsonObject laps{{"itemType", "laps"}, {"itemRect", rect(500, 500, 20000, 28000)}, {"empty", false},
                         {"fontName", "Tahoma"}, {"fontSize", 330}, {"sectorsCount", 0}};
        QJsonObject sport{{"itemType", "results_sport"}, {"itemRect", rect(500, 500, 20000, 5000)}, {"empty", false},
                          {"fontName", "Tahoma"}, {"fontSize", 350}};
        // Sport results on page 1 with the laps below; a page 2 with a text.
        writeTemplate(*store, "nav", 0, {sport, laps}, {{textRecord(rect(0, 0, 10000, 2000), "Вторая")}});
        PrintPreviewDialog d(store, nullptr, "default");
        d.reloadTemplatesList();
        d.selectedTemplate = "nav";
        QJsonObject payload = resultsPayload(3, 250); // long laps blocks: three sheets on page 1
        d.setJob(payload);
        d.show();
        paintNow(&d);
        auto *next = d.findChild<QPushButton *>("pbNextPage");
        auto *prev = d.findChild<QPushButton *>("pbPrevPage");
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());
        // Pairs of page and sheet, both counted from 0, noted after each click. The starting
        // position (0, 0) is not in the list.
        QList<QPair<int, int>> seen;
        // The guard ends the loop after ten clicks, so a Next button that never gets disabled
        // fails the test instead of hanging it.
        for (int guard = 0; guard < 10 && next->isEnabled(); ++guard) {
            QTest::mouseClick(next, Qt::LeftButton);
            paintNow(&d);
            seen.append({d.renderer.currentPage, d.currentSheet});
        }
        QVERIFY(!next->isEnabled());
        // The preview shows as many sheets of page 1 as the engine prints.
        QJsonObject printed = payload;
        // In a preview the dialog fills runResults from the chosen sorting. The engine is called
        // without the dialog here, so the list is put in by hand.
        printed.insert("runResults", payload.value("runResultsQual"));
        printed.insert("templateName", "nav");
        printed.insert("makePDF", true);
        printed.insert("pdfFileName", tmp.filePath("nav.pdf"));
        PrintEngine engine;
        engine.makePrint(printed, "ru.marvot42", "print_plugin");
        // One sheet of the PDF is the template's page 2 with its text; the others all come from
        // page 1.
        const int page1Sheets = pdfPages(tmp.filePath("nav.pdf")) - 1;
        QVERIFY(page1Sheets >= 3);
        // With three sheets on page 1 the clicks give (0, 1), (0, 2) and (1, 0): the unrecorded
        // start and the one step to page 2 cancel out, so the sizes are equal.
        QCOMPARE(seen.size(), page1Sheets);
        QCOMPARE(seen.last(), qMakePair(1, 0));
        const int sheetsOnPage1 = seen.size(); // sheets 1 .. n−1 of page 1, then page 2
        for (int s = 0; s < sheetsOnPage1 - 1; ++s)
            QCOMPARE(seen.at(s), qMakePair(0, s + 1));
        QList<QPair<int, int>> back;
        while (prev->isEnabled() && back.size() < 10) {
            QTest::mouseClick(prev, Qt::LeftButton);
            paintNow(&d);
            back.append({d.renderer.currentPage, d.currentSheet});
        }
        QCOMPARE(back.last(), qMakePair(0, 0));
        // Going back from page 2 lands on the last sheet of page 1, not on its first.
        QCOMPARE(back.first(), qMakePair(0, sheetsOnPage1 - 1));
        QVERIFY(!prev->isEnabled());
        d.hide();
    }

    void results_pdfThenPrintOnPaper()
    {
        if (!haveCups())
            QSKIP("needs the private cupsd of with-cupsd.sh");
        writeTemplate(*store, "t", 0, {textRecord(rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        LapvanePrintPlugin plugin;
        PrintPreviewDialog &d = plugin.resultsPreview;
        QJsonObject payload = resultsPayload(2, 2);
        payload.insert("preview", true);
        payload.insert("templateName", "t");
        // The slash is there on purpose: it must become an underscore in the proposed file name
        // but stay in the printed text.
        payload.insert("runName", "Заезд/7");
        payload.insert("printParams", QJsonObject{{"_RUNNAME", "Заезд/7"}});
        const QString pdfFile = tmp.filePath("saved.pdf");
        QString proposed;
        // The spool may already hold documents, so the check below is for one more than before.
        const int before = spooledDocuments().size();
        whenShown(&d, [&]() {
            auto *printersList = d.findChild<QComboBox *>("cbPrintersList");
            QVERIFY(printersList->count() >= 2);
            QSignalSpy pdfDone(&d, &PrintPreviewDialog::pdfFinished);
            // Armed before the click, since the click does not return until the file dialog is
            // closed.
            answerFileDialog(pdfFile, &proposed);
            QTest::mouseClick(d.findChild<QPushButton *>("pbSavePdf"), Qt::LeftButton);
            // The PDF is reported by a signal, so the test waits for it before the next click
            // closes the preview.
            QVERIFY(pdfDone.wait(30000) || pdfDone.count());
            printersList->setCurrentText("POS_Receipt");
            QTest::mouseClick(d.findChild<QPushButton *>("pbPrintAndClose"), Qt::LeftButton);
        });
        plugin.pluginSlot("print_preprocessor", "print_results", payload);
        QVERIFY2(pdfText(pdfFile).contains("Заезд/7"), qPrintable(proposed + " " + QString::number(QFileInfo(pdfFile).size())));
        QVERIFY2(proposed.endsWith("/Заезд_7"), qPrintable(proposed));
        // Saving makes the file's folder the one where the next file dialog starts.
        QCOMPARE(FileDialogs::startFolder(), tmp.path());
        // Printing goes on after pluginSlot() has returned, so the spool is polled.
        QTRY_COMPARE_WITH_TIMEOUT(spooledDocuments().size(), before + 1, 30000);
        QVERIFY(pdfText(spooledDocuments().last()).contains("Заезд/7"));
        QProcess lpstat;
        lpstat.start("lpstat", {"-W", "all", "-o", "POS_Receipt"});
        lpstat.waitForFinished();
        // The job may have been finished by now, so the completed jobs are listed as well and both
        // outputs are searched together.
        QProcess completed;
        completed.start("lpstat", {"-W", "completed", "-o"});
        completed.waitForFinished();
        const QString jobs = QString::fromUtf8(lpstat.readAllStandardOutput() + completed.readAllStandardOutput());
        // CUPS names a job by its queue and number, which ties the spooled document to the printer
        // chosen in the dialog.
        QVERIFY2(jobs.contains(QStringLiteral("POS_Receipt-%1").arg(jobIdOf(spooledDocuments().last()))), qPrintable(jobs));
    }

    void xlsx_resultsAndLapSheets()
    {
        PrintPreviewDialog d(store, nullptr, "default");
        QJsonObject payload = resultsPayload(3, 2);
        QJsonArray rows = payload.value("runResultsQual").toArray();
        // Milliseconds, one value for each format expected below: 58.765 s, 1:15.500 and
        // 1:05:00.250.
        const int best[3] = {58765, 75500, 3900250};
        for (int c = 0; c < 3; ++c) {
            QJsonObject r = rows.at(c).toObject();
            r.insert("bestLapTime", best[c]);
            r.insert("bestSectors", QJsonObject{{"S1", 20000}, {"S2", 30000}});
            QJsonArray laps = r.value("lapsList").toArray();
            QJsonObject l0 = laps.at(0).toObject();
            if (c == 0)
                l0.insert("lapFlags", 0x02);
            // The second sector is 0 to check that it is written as an empty cell.
            l0.insert("sectors", QJsonArray{20000, 0});
            // at() and toObject() give copies, so each changed object has to be put back into the
            // array that holds it, from the lap outwards.
            laps.replace(0, l0);
            r.insert("lapsList", laps);
            rows.replace(c, r);
        }
        // Two equal names must give two different sheets, and the slash in the third cannot stand
        // in a sheet name.
        rows[0] = [&] { QJsonObject r = rows.at(0).toObject(); r.insert("name", "Иван"); return r; }();
        rows[1] = [&] { QJsonObject r = rows.at(1).toObject(); r.insert("name", "Иван"); return r; }();
        rows[2] = [&] { QJsonObject r = rows.at(2).toObject(); r.insert("name", "A/B"); return r; }();
        payload.insert("runResultsQual", rows);
        d.setJob(payload);
        const QString file = tmp.filePath("results.xlsx");
        answerFileDialog(file, nullptr);
        // The slot is called directly because the dialog is never shown here. It blocks until the
        // armed timer has answered the file dialog.
        d.on_pbSaveXLS_clicked();
        QCOMPARE(FileDialogs::startFolder(), tmp.path());
        const QJsonObject wb = readWorkbook(file);
        QCOMPARE(wb.value("sheets").toArray(), QJsonArray({"Результаты", "Иван", "Иван (2)", "A_B"}));
        QCOMPARE(wb.value("active").toString(), QStringLiteral("Результаты"));
        const QJsonObject res = wb.value("cells").toObject().value("Результаты").toObject();
        const QStringList formats{"ss.000", "mm:ss.000", "[h]:mm:ss.000"};
        for (int c = 0; c < 3; ++c) {
            // Row 1 holds the headers, so result c is in row c + 2.
            const QJsonArray cell = res.value(QStringLiteral("D%1").arg(c + 2)).toArray();
            // A spreadsheet keeps a time as a fraction of a day, hence the division by the
            // 86400000 ms in one: 58765 ms is about 0.00068.
            QVERIFY(qAbs(cell.at(0).toDouble() - best[c] / 86400000.0) < 1e-12);
            QCOMPARE(cell.at(1).toString(), formats.at(c));
            QCOMPARE(res.value(QStringLiteral("A%1").arg(c + 2)).toArray().at(0).toInt(), c + 1);
        }
        const QJsonObject widths = wb.value("widths").toObject().value("Результаты").toObject();
        // Widths are compared with a tolerance of one, as the file need not hold the round number.
        QVERIFY(qAbs(widths.value("C").toDouble() - 23) < 1);
        QVERIFY(qAbs(widths.value("D").toDouble() - 16) < 1);
        const QJsonObject ivan = wb.value("cells").toObject().value("Иван").toObject();
        QCOMPARE(ivan.value("A1").toArray().at(0).toString(), QStringLiteral("Круг"));
        QCOMPARE(ivan.value("C1").toArray().at(0).toString(), QStringLiteral("S1"));
        QCOMPARE(ivan.value("A2").toArray().at(0).toInt(), 2); // warm-up first lap: no START row
        const QJsonObject ivan2 = wb.value("cells").toObject().value("Иван (2)").toObject();
        // Without the flag set on the first driver's first lap, the sheet opens with a START row,
        // and lap 1 follows in row 3.
        QCOMPARE(ivan2.value("A2").toArray().at(0).toString(), QStringLiteral("START"));
        QCOMPARE(ivan2.value("A3").toArray().at(0).toInt(), 1);
        QVERIFY(ivan2.contains("C3") && !ivan2.contains("D3")); // a sector of 0 stays empty
        // START and two laps take rows 2 to 4, so A4 is the last lap.
        QVERIFY(wb.value("cells").toObject().value("A_B").toObject().contains("A4"));
    }

    void xlsx_sheetNames_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Иван" << QStringList{"Результаты"} << "Иван";
        // Names are compared without regard to case, but the new one keeps its own spelling.
        QTest::newRow("repeat any case") << "иван" << QStringList{"Иван"} << "иван (2)";
        QTest::newRow("third") << "Иван" << QStringList{"Иван", "Иван (2)"} << "Иван (3)";
        QTest::newRow("results") << "результаты" << QStringList{"Результаты"} << "результаты (2)";
        // Each forbidden character gives one underscore of its own, so "]:" becomes two.
        QTest::newRow("bad chars") << "a[b]:c*d?e/f\\g" << QStringList() << "a_b__c_d_e_f_g";
        // An apostrophe at either end of the name is replaced too.
        QTest::newRow("apostrophes") << "'Кот'" << QStringList() << "_Кот_";
        // A sheet name may have at most 31 characters.
        QTest::newRow("long") << QString(40, 'x') << QStringList() << QString(31, 'x');
        // The suffix counts towards the limit: 31 − 4 characters for " (2)" leave 27 of the name.
        QTest::newRow("long repeat") << QString(40, 'x') << QStringList{QString(31, 'x')} << QString(27, 'x') + " (2)";
        // With nothing left to use, the third argument of validSheetName() becomes the name.
        QTest::newRow("empty") << "" << QStringList() << "7";
    }
    void xlsx_sheetNames()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(XlsxWorkbook::validSheetName(wanted, taken, "7"), expected);
    }

    void document_tableExportAndProposals()
    {
        PrintDocumentPreviewDialog d(store);
        // There are three headers but four cells in the row, and the fourth is still exported, to
        // D2. The type decides what is written: the string cell has only printValue, the double
        // only value.
        QJsonObject table{{"tableHeaders", QJsonArray{QJsonObject{{"caption", "#"}, {"width", 5}},
                                                      QJsonObject{{"caption", "Номер"}, {"width", 7}},
                                                      QJsonObject{{"caption", "Имя"}, {"width", -1}}}},
                          {"tableData", QJsonArray{QJsonArray{QJsonObject{{"type", "int"}, {"value", 1}, {"printValue", "1"}},
                                                              QJsonObject{{"type", "string"}, {"printValue", "12"}},
                                                              QJsonObject{{"type", "lapTime"}, {"value", 45000}, {"printValue", "45.000"}},
                                                              QJsonObject{{"type", "double"}, {"value", 2.5}}}}}};
        d.setJob(QJsonObject{{"printParams", QJsonObject{{"_RACENAME", "<b>Кубок</b> осени"}}}, {"race_results", table}});
        const QString file = tmp.filePath("race.xlsx");
        QString proposed;
        answerFileDialog(file, &proposed);
        d.on_pbSaveXLS_clicked();
        // The race name carries markup, which has to be gone from the proposed file name.
        QVERIFY2(proposed.endsWith("/Кубок осени"), qPrintable(proposed));
        const QJsonObject wb = readWorkbook(file);
        const QString sheet = wb.value("sheets").toArray().at(0).toString();
        const QJsonObject widths = wb.value("widths").toObject().value(sheet).toObject();
        // A caption's width is doubled in the sheet, 5 to 10 and 7 to 14, and the negative one
        // becomes 50.
        QVERIFY(qAbs(widths.value("A").toDouble() - 10) < 1);
        QVERIFY(qAbs(widths.value("B").toDouble() - 14) < 1);
        QVERIFY(qAbs(widths.value("C").toDouble() - 50) < 1);
        const QJsonObject cells = wb.value("cells").toObject().value(sheet).toObject();
        QCOMPARE(cells.value("A2").toArray().at(0).toInt(), 1);
        QCOMPARE(cells.value("B2").toArray().at(0).toString(), QStringLiteral("12"));
        QCOMPARE(cells.value("C2").toArray().at(1).toString(), QStringLiteral("mm:ss.000"));
        // A lapTime is given in milliseconds and is stored as a fraction of a day; its printValue
        // is not used.
        QVERIFY(qAbs(cells.value("C2").toArray().at(0).toDouble() - 45000 / 86400000.0) < 1e-12);
        QCOMPARE(cells.value("D2").toArray().at(0).toDouble(), 2.5);

        // A job without "race_results" exports nothing and asks for no file.
        d.setJob(QJsonObject{{"common_table", table}});
        // No timer is armed to answer a file dialog this time, so the slot has to return by
        // itself.
        d.on_pbSaveXLS_clicked();
        QVERIFY(!qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
    }

    void fileDialogs_interfaceLanguageAndTheUsersFolder_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("date");
        QLocale russian(QLocale::Russian, QLocale::Russia);
        russian.setNumberOptions(QLocale::OmitGroupSeparator);
        QTest::newRow("ru") << russian << QStringLiteral("18.12.2026 14:05");
        // The US short format has a two-digit year and a 12-hour clock, so 14:05 becomes 2:05 PM.
        QTest::newRow("en") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("12/18/26 2:05 PM");
        // English on a system of another language: the program then takes Qt's neutral locale.
        QTest::newRow("en, other system") << QLocale::c() << QStringLiteral("18 Dec 2026 14:05:00");
    }

    // Save PDF from the preview, then XLS: Qt's own dialog writes its dates in the interface's
    // language (the program's default locale, whatever the system's) in a column wide enough for
    // them, opens in the user's documents at first and then where he saved last.
    void fileDialogs_interfaceLanguageAndTheUsersFolder()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, date);
        // A default-constructed QLocale is a copy of the current default, taken before it is
        // replaced.
        const QLocale before;
        QLocale::setDefault(locale);
        // QVERIFY and QCOMPARE return from the function when they fail. The guard puts the locale
        // back on those paths too, so that later cases do not run with this one.
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        // A file with a known date for the dialog to list. setFileTime() needs the file open, and
        // opening it for writing also creates it.
        QFile earlier(documents + QStringLiteral("/results-friday.pdf"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QVERIFY(earlier.setFileTime(QDateTime(QDate(2026, 12, 18), QTime(14, 5)), QFileDevice::FileModificationTime));
        earlier.close();
        // Each row gets an export folder of its own, named after its tag, so a folder remembered
        // from another row could not pass for this one.
        const QString exports = tmp.filePath(QStringLiteral("exports-") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(exports));

        writeTemplate(*store, "t", 0, {textRecord(rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        PrintPreviewDialog d(store, nullptr, "default");
        QJsonObject payload = resultsPayload(2, 2);
        payload.insert("runName", "Заезд 7");
        payload.insert("templateName", "t");
        payload.insert("printParams", QJsonObject{{"_RUNNAME", "Заезд 7"}});
        d.setJob(payload);
        FileDialogSeen pdf;
        // The file looked at and the file saved differ: the first is in the documents folder, the
        // second goes to exports, which the next dialog must then open.
        lookAtFileDialog(QStringLiteral("results-friday.pdf"), exports + QStringLiteral("/run7.pdf"), &pdf);
        QSignalSpy pdfDone(&d, &PrintPreviewDialog::pdfFinished);
        d.on_pbSavePdf_clicked();
        QVERIFY(pdf.seen);
        // init() has cleared the remembered folder for this row, so the first dialog falls back to
        // the documents.
        QCOMPARE(pdf.folder, documents);
        QCOMPARE(pdf.date, date);
        QVERIFY2(pdf.dateWidth >= pdf.dateNeeds, qPrintable(QStringLiteral("%1 < %2").arg(pdf.dateWidth).arg(pdf.dateNeeds)));
        QVERIFY(pdfDone.wait(60000) || pdfDone.count());
        QVERIFY(QFileInfo(exports + QStringLiteral("/run7.pdf")).size() > 0);

        FileDialogSeen xls;
        // An empty file name means no waiting for the listing, and an empty path cancels, so no
        // workbook is written.
        lookAtFileDialog(QString(), QString(), &xls);
        d.on_pbSaveXLS_clicked();
        QVERIFY(xls.seen);
        // The folder of the PDF is used for the workbook too: both kinds of export share one
        // memory.
        QCOMPARE(xls.folder, exports);
    }

    void grid_choicesRemembered()
    {
        LapvanePrintPlugin plugin;
        PrintStartingGridPreviewDialog &d = plugin.gridPreview;
        QJsonArray places;
        for (int i = 1; i <= 6; ++i)
            places.append(QJsonObject{{"num", QString::number(i)}, {"name", "Гонщик"}});
        // The payload says nothing of the row size or the pole side, so the first preview shows
        // the defaults, and the second can get other values only from what the plug-in remembers.
        const QJsonObject payload{{"moduleName", "starting_grid"}, {"keepTemplate", true}, {"templateName", "startinggrid"},
                                  {"preview", true}, {"printParams", QJsonObject{{"_RUNNAME", "Финал"}}},
                                  {"startingGrid", places}};
        whenShown(&d, [&]() {
            QCOMPARE(d.findChild<QSpinBox *>("sbInRowCount")->value(), 2);
            QVERIFY(d.findChild<QRadioButton *>("rbPoleLeft")->isChecked());
            QCOMPARE(d.job.value("startingGridInRowCount").toInt(-1), 2);
            // The left side is 0, which is also what toInt() gives for a missing key; the default
            // of −1 tells the two apart.
            QCOMPARE(d.job.value("polePosition").toInt(-1), 0);
            QTest::mouseClick(d.findChild<QRadioButton *>("rbPoleRight"), Qt::LeftButton);
            d.findChild<QSpinBox *>("sbInRowCount")->setValue(3);
            paintNow(&d);
            d.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/PrintStartingGridPreviewDialog.png"));
            d.findChild<QSpinBox *>("sbPrintCopies")->setValue(1);
            QTest::mouseClick(d.findChild<QPushButton *>("pbPrintAndClose"), Qt::LeftButton);
        });
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        plugin.pluginSlot("race_plugin", "print_document", payload);
        QCOMPARE(d.job.value("polePosition").toInt(), 1);
        QCOMPARE(d.job.value("startingGridInRowCount").toInt(), 3);
        // The choices are kept in the plug-in and not only in the dialog's job.
        QCOMPARE(plugin.lastGridPolePosition, 1);
        QCOMPARE(plugin.lastGridInRowCount, 3);
        bool second = false;
        // The same payload is shown again, now expected to start with three in a row and the pole
        // on the right.
        whenShown(&d, [&]() {
            QCOMPARE(d.findChild<QSpinBox *>("sbInRowCount")->value(), 3);
            QVERIFY(d.findChild<QRadioButton *>("rbPoleRight")->isChecked());
            // The choices must have reached the element that draws the grid, not just the
            // controls.
            second = d.renderer.startingGridElement->jobData.value("polePosition").toInt() == 1
                && d.renderer.startingGridElement->jobData.value("startingGridInRowCount").toInt() == 3;
            // The second preview is only looked at, so it is closed without printing.
            d.reject();
        });
        plugin.pluginSlot("race_plugin", "print_document", payload);
        QVERIFY(second);
        // count() comes first, so a job that finished during the second preview is not waited for.
        QVERIFY(done.count() || done.wait(30000));
    }

    void document_secondPreviewWaitsForTheFirst()
    {
        writeTemplate(*store, "common_list", 0, {textRecord(rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        LapvanePrintPlugin plugin;
        PrintDocumentPreviewDialog &d = plugin.documentPreview;
        const QString a = tmp.filePath("first.pdf"), b = tmp.filePath("second.pdf");
        auto payload = [](const QString &run) {
            return QJsonObject{{"templateName", "common_list"}, {"moduleName", "race_run_preparation"},
                               {"keepTemplate", true}, {"preview", true},
                               {"printParams", QJsonObject{{"_RUNNAME", run}}}};
        };
        QStringList shown;
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        whenShown(&d, [&]() {
            shown << d.job.value("printParams").toObject().value("_RUNNAME").toString();
            // The second request arrives while this preview is open.
            plugin.pluginSlot("race_plugin", "print_document", payload("Заезд Б"));
            // The nested call has returned with the first preview still open, so its job must be
            // untouched by the second request.
            QCOMPARE(d.job.value("printParams").toObject().value("_RUNNAME").toString(), QStringLiteral("Заезд А"));
            // makePdf() takes the path directly, so no file dialog has to be answered.
            d.makePdf(a);
            d.on_pbPrintAndClose_clicked();
            // Armed only after the first preview has been closed. Armed earlier, the timer could
            // find the same dialog still visible and take the first job for the second.
            whenShown(&d, [&]() {
                shown << d.job.value("printParams").toObject().value("_RUNNAME").toString();
                d.makePdf(b);
                d.on_pbPrintAndClose_clicked();
            });
        });
        plugin.pluginSlot("race_plugin", "print_document", payload("Заезд А"));
        // The second preview may open after pluginSlot() has returned. The macro keeps the event
        // loop running, which the dialog and the polling timer both need.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 30000);
        QCOMPARE(shown, QStringList({"Заезд А", "Заезд Б"}));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 60000);
        // The file may be finished later than the job's signal, so its text is polled as well.
        QTRY_VERIFY_WITH_TIMEOUT(pdfText(b).contains("Заезд Б"), 30000);
        QVERIFY(pdfText(a).contains("Заезд А"));
        // The template used last is remembered under the payload's moduleName, in a map that
        // belongs to the class and not to one plug-in object.
        QCOMPARE(LapvanePrintPlugin::lastTemplateByModule.value("race_run_preparation"), QStringLiteral("common_list"));
    }
};

QTEST_MAIN(TestPrintPreview)
#include "tst_printpreview.moc"
