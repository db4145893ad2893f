/*
 * Saves workbooks through XlsxWorkbook into a temporary directory and checks what a Python reader
 * finds in the files, so the checks see the file on disk and not the writer's own state.
 * readBack() runs the reader script and turns its standard output into a JSON object with the
 * sheet names, the active sheet's index and, by sheet name, the cells, merged ranges and column
 * widths. Each test uses its own file name in the shared directory, so the tests do not depend on
 * their order.
 */
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "xlsxworkbook.h"

class TestXlsxWorkbook : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    static QJsonObject readBack(const QString &file)
    {
        // A reader that fails, or does not finish in 60 s, has its error output logged and gives
        // an empty object, so the comparisons in the caller fail instead of the run hanging.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLSX_TESTS_DIR "/readworkbook.py"), file});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning().noquote() << p.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

private slots:
    void twoSheetsMergeFormatsDates()
    {
        const QString file = tmp.filePath(QStringLiteral("two.xlsx"));
        XlsxWorkbook book;
        book.addSheet(QStringLiteral("Итоги"));
        // Written before the merge: the top-left cell must keep it.
        book.writeString(1, 1, QStringLiteral("Период"));
        // Arguments are first row, first column, last row, last column, counted from 1: 1, 1, 1, 4
        // is read back as A1:D1.
        book.mergeCells(1, 1, 1, 4);
        book.writeDate(2, 1, QDate(2026, 3, 7));
        book.writeDate(2, 2, QDate(2026, 12, 31), QStringLiteral("yyyy-mm-dd"));
        // Times are stored as fractions of a day, so 45.123 s is divided by 86400.
        book.writeNumber(3, 1, 45.123 / 86400, QStringLiteral("[h]:mm:ss.000"));
        book.writeNumber(3, 2, 2.5);
        book.setColumnWidth(2, book.columnWidth(1) * 2);
        QCOMPARE(book.columnWidth(2), XlsxWorkbook::defaultColumnWidth * 2);
        book.addSheet(QStringLiteral("Круги"));
        // Widths belong to a sheet: the doubled column 2 of the first sheet must not carry over to
        // the new one.
        QCOMPARE(book.columnWidth(2), XlsxWorkbook::defaultColumnWidth);
        book.mergeCells(2, 2, 3, 3);
        // The reverse order of the first sheet: here the merge comes before the write.
        book.writeString(2, 2, QStringLiteral("после"));
        book.setColumnWidth(1, 23);
        // Sheet indexes count from 0, so 1 is the second sheet.
        book.activateSheet(1);
        QVERIFY2(book.saveAs(file), qPrintable(book.errorString()));

        const QJsonObject wb = readBack(file);
        QCOMPARE(wb.value("sheets").toArray(), (QJsonArray{"Итоги", "Круги"}));
        QCOMPARE(wb.value("active").toInt(), 1);
        const QJsonObject first = wb.value("data").toObject().value("Итоги").toObject();
        const QJsonObject cells = first.value("cells").toObject();
        QCOMPARE(cells.value("A1").toArray().at(0).toString(), QStringLiteral("Период"));
        QCOMPARE(first.value("merged").toArray(), (QJsonArray{"A1:D1"}));
        // A date written without a format gets dd.mm.yyyy.
        QCOMPARE(cells.value("A2").toArray(), (QJsonArray{"2026-03-07", "dd.mm.yyyy"}));
        QCOMPARE(cells.value("B2").toArray(), (QJsonArray{"2026-12-31", "yyyy-mm-dd"}));
        QCOMPARE(cells.value("A3").toArray().at(1).toString(), QStringLiteral("[h]:mm:ss.000"));
        QVERIFY(qAbs(cells.value("A3").toArray().at(0).toDouble() - 45.123 / 86400) < 1e-12);
        QCOMPARE(cells.value("B3").toArray(), (QJsonArray{2.5, "General"}));
        // Widths may shift a little in the file, so anything within one unit of 16.86 passes.
        QVERIFY(qAbs(first.value("widths").toObject().value("B").toDouble() - 2 * 8.43) < 1);
        const QJsonObject second = wb.value("data").toObject().value("Круги").toObject();
        QCOMPARE(second.value("cells").toObject().value("B2").toArray().at(0).toString(), QStringLiteral("после"));
        QCOMPARE(second.value("merged").toArray(), (QJsonArray{"B2:C3"}));
        QVERIFY(qAbs(second.value("widths").toObject().value("A").toDouble() - 23) < 1);
    }

    void sheetNamesValidAndUnique()
    {
        const QString file = tmp.filePath(QStringLiteral("names.xlsx"));
        XlsxWorkbook book;
        // Writes before any sheet go to a first one made for them.
        book.writeNumber(1, 1, 1);
        book.addSheet(QStringLiteral("Иван"));
        // Names that differ only in case count as duplicates, hence the " (2)" expected below.
        book.addSheet(QStringLiteral("иван"));
        book.addSheet(QStringLiteral("a[b]:c*d?e/f\\g"));
        book.addSheet(QStringLiteral("'Кот'"));
        book.addSheet(QString(40, QLatin1Char('x')));
        // Names are cut to 31 characters, suffix included: 27 of the x's plus the four of " (2)".
        book.addSheet(QString(40, QLatin1Char('x')));
        // An empty name falls back to the second argument; with neither, the sheet's position
        // names it, here the ninth.
        book.addSheet(QString(), QStringLiteral("7"));
        book.addSheet();
        const QStringList expected{"Sheet1", "Иван", "иван (2)", "a_b__c_d_e_f_g", "_Кот_", QString(31, 'x'),
                                   QString(27, 'x') + " (2)", "7", "Sheet9"};
        QCOMPARE(book.sheetNames(), expected);
        QVERIFY2(book.saveAs(file), qPrintable(book.errorString()));
        const QJsonObject wb = readBack(file);
        QCOMPARE(wb.value("sheets").toVariant().toStringList(), expected);
        // Without activateSheet() the first sheet is active, not the last one added.
        QCOMPARE(wb.value("active").toInt(), 0);
        QCOMPARE(wb.value("data").toObject().value("Sheet1").toObject().value("cells").toObject().value("A1").toArray().at(0).toInt(), 1);
    }

    void unwritableFileReported()
    {
        // The parent directories do not exist, so the file cannot be created.
        const QString file = tmp.filePath(QStringLiteral("missing/dir/out.xlsx"));
        XlsxWorkbook book;
        book.writeString(1, 1, QStringLiteral("x"));
        QVERIFY(!book.saveAs(file));
        QVERIFY(!book.errorString().isEmpty());
        QVERIFY(!QFileInfo::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestXlsxWorkbook)
#include "tst_xlsxworkbook.moc"
