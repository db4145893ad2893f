/*
 * Exports the race table of a print job to PDF or to an XLSX sheet. Both button handlers look for
 * "race_results" in job: without it the PDF is made the base class's way and the XLSX export does
 * nothing. The race name, freed of its tags, is the file name proposed in both save dialogs.
 */
#include "printdocumentpreviewdialog.h"

#include "xlsxworkbook.h"

#include <QJsonArray>
#include <QRegularExpression>

PrintDocumentPreviewDialog::PrintDocumentPreviewDialog(QSettings *settings, QWidget *parent)
    : PrintPreviewDialog(settings, parent, QStringLiteral("printdocumentpreviewdialog.ui"))
{
}

QString PrintDocumentPreviewDialog::raceName() const
{
    // A key missing at either level ends in an empty string. The pattern removes a "<" with
    // everything up to the next ">"; a "<" that is never closed stays in the name.
    return job.value(QStringLiteral("printParams"))
        .toObject()
        .value(QStringLiteral("_RACENAME"))
        .toString()
        .remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

void PrintDocumentPreviewDialog::on_pbSavePdf_clicked()
{
    if (!job.contains(QStringLiteral("race_results"))) {
        PrintPreviewDialog::on_pbSavePdf_clicked();
        return;
    }
    makePdf(askSaveFileName(ptr("Сохранить PDF"), raceName(), ptr("PDF файл (*.pdf)")));
}

void PrintDocumentPreviewDialog::on_pbSaveXLS_clicked()
{
    if (!job.contains(QStringLiteral("race_results")))
        return;
    const QString fileName = askSaveFileName(ptr("Сохранить XLS"), raceName(), ptr("XLS файл (*.xlsx)"));
    if (fileName.isEmpty())
        return;
    const QJsonObject table = job.value(QStringLiteral("race_results")).toObject();
    XlsxWorkbook book;
    book.addSheet();
    const QJsonArray headers = table.value(QStringLiteral("tableHeaders")).toArray();
    for (int i = 1; i <= headers.size(); ++i) {
        const QJsonObject h = headers.at(i - 1).toObject();
        book.writeString(1, i, h.value(QStringLiteral("caption")).toString());
        // Widths are doubled for the sheet and a negative one becomes 50: 12 gives 24, while -1
        // gives -2 and so 50.
        const double w = h.value(QStringLiteral("width")).toDouble(0) * 2;
        book.setColumnWidth(i, w < 0 ? 50 : w);
    }
    const QJsonArray rows = table.value(QStringLiteral("tableData")).toArray();
    // Row 1 holds the captions, so data row k goes to sheet row k + 2; columns count from 1.
    for (int k = 0; k < rows.size(); ++k) {
        const QJsonArray row = rows.at(k).toArray();
        for (int j = 1; j <= row.size(); ++j) {
            const QJsonObject cell = row.at(j - 1).toObject();
            const QString type = cell.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("int")) {
                // The cast drops a fraction: 7.9 is written as 7.
                book.writeNumber(k + 2, j, double(qint64(cell.value(QStringLiteral("value")).toDouble(0))));
            } else if (type == QLatin1String("double")) {
                book.writeNumber(k + 2, j, cell.value(QStringLiteral("value")).toDouble(0));
            } else if (type == QLatin1String("lapTime")) {
                // Passing false keeps the minutes of short times: 45000 ms gets "mm:ss.000", not
                // "ss.000".
                const double ms = cell.value(QStringLiteral("value")).toDouble(0);
                book.writeNumber(k + 2, j, dayFraction(ms), timeFormat(ms, false));
            } else {
                book.writeString(k + 2, j, cell.value(QStringLiteral("printValue")).toString());
            }
        }
    }
    book.saveAs(fileName);
}
