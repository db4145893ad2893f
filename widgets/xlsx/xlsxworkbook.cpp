/*
 * Collects sheets, cells, merged ranges and column widths in memory and turns them into a file
 * with libxlsxwriter in saveAs(). The write methods append to the sheet added last, so a sheet has
 * to be filled before the next addSheet(); the active index has no part in that and just selects
 * the sheet to activate in the file. Rows and columns count from 1 here and from 0 in the library,
 * and saveAs() converts them. A failed save leaves its reason in lastError.
 */
#include "xlsxworkbook.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <xlsxwriter.h>

Q_LOGGING_CATEGORY(lcXlsx, "lapvane.xlsx")

void XlsxWorkbook::addSheet(const QString &name, const QString &fallback)
{
    // The number is the position of the new sheet: with one sheet present the default is Sheet2.
    const QString orDefault = fallback.isEmpty() ? QStringLiteral("Sheet%1").arg(sheets.size() + 1) : fallback;
    sheets.append(Sheet{validSheetName(name, sheetNames(), orDefault), {}, {}, {}});
}

QStringList XlsxWorkbook::sheetNames() const
{
    QStringList names;
    for (const Sheet &s : sheets)
        names << s.name;
    return names;
}

void XlsxWorkbook::activateSheet(int index)
{
    // Checked against the sheets present now, so a sheet must be added before it can be activated;
    // any other index leaves the choice as it was.
    if (index >= 0 && index < sheets.size())
        active = index;
}

XlsxWorkbook::Sheet &XlsxWorkbook::current()
{
    if (sheets.isEmpty())
        addSheet();
    return sheets.last();
}

void XlsxWorkbook::writeString(int row, int column, const QString &text, const QString &numberFormat)
{
    current().cells.append({row, column, Kind::String, text, 0.0, QDate(), numberFormat});
}

void XlsxWorkbook::writeNumber(int row, int column, double value, const QString &numberFormat)
{
    current().cells.append({row, column, Kind::Number, QString(), value, QDate(), numberFormat});
}

void XlsxWorkbook::writeDate(int row, int column, const QDate &date, const QString &numberFormat)
{
    current().cells.append({row, column, Kind::Date, QString(), 0.0, date, numberFormat});
}

void XlsxWorkbook::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    current().merges.append({firstRow, firstColumn, lastRow, lastColumn});
}

void XlsxWorkbook::setColumnWidth(int column, double width)
{
    current().widths.insert(column, width);
}

double XlsxWorkbook::columnWidth(int column) const
{
    // Reads the last sheet directly instead of through current(), which would add a sheet to an
    // empty workbook and cannot be called from a const method.
    return sheets.isEmpty() ? defaultColumnWidth : sheets.last().widths.value(column, defaultColumnWidth);
}

bool XlsxWorkbook::saveAs(const QString &fileName)
{
    lastError.clear();
    const QByteArray name = QFile::encodeName(fileName);
    lxw_workbook *workbook = workbook_new(name.constData());
    if (!workbook) {
        lastError = QStringLiteral("cannot create workbook");
        qCWarning(lcXlsx) << "cannot start a workbook for" << fileName;
        return false;
    }

    // One library format per distinct number format, shared by all sheets. The workbook owns them,
    // so the pointers are valid until workbook_close().
    QHash<QString, lxw_format *> formats;
    auto formatFor = [&](const QString &numberFormat) -> lxw_format * {
        // A null format means the library's default cell style; a date written that way shows as a
        // plain serial number.
        if (numberFormat.isEmpty())
            return nullptr;
        lxw_format *&format = formats[numberFormat];
        if (!format) {
            format = workbook_add_format(workbook);
            format_set_num_format(format, numberFormat.toUtf8().constData());
        }
        return format;
    };

    if (sheets.isEmpty())
        addSheet();
    for (int k = 0; k < sheets.size(); ++k) {
        const Sheet &s = sheets.at(k);
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, s.name.toUtf8().constData());
        if (!sheet) {
            // Names are made valid in addSheet(); the library frees everything only on close.
            lastError = QStringLiteral("sheet name refused: %1").arg(s.name);
            // Closing is what frees the workbook, but it also writes the file, so the incomplete
            // result is removed afterwards.
            workbook_close(workbook);
            QFile::remove(fileName);
            qCWarning(lcXlsx) << "workbook not written:" << lastError;
            return false;
        }
        if (k == active)
            worksheet_activate(sheet);
        // The library takes a first and a last column; giving the same one twice limits the width
        // to a single column.
        for (auto it = s.widths.constBegin(); it != s.widths.constEnd(); ++it)
            worksheet_set_column(sheet, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);
        // A merged range is written first; its top-left cell is then overwritten with the real value.
        for (const Range &r : s.merges)
            worksheet_merge_range(sheet, lxw_row_t(r.firstRow - 1), lxw_col_t(r.firstColumn - 1),
                                  lxw_row_t(r.lastRow - 1), lxw_col_t(r.lastColumn - 1), "", nullptr);
        for (const Cell &c : s.cells) {
            const lxw_row_t row = lxw_row_t(c.row - 1);
            const lxw_col_t col = lxw_col_t(c.column - 1);
            lxw_format *format = formatFor(c.numberFormat);
            switch (c.kind) {
            case Kind::String:
                worksheet_write_string(sheet, row, col, c.text.toUtf8().constData(), format);
                break;
            case Kind::Number:
                worksheet_write_number(sheet, row, col, c.number, format);
                break;
            case Kind::Date: {
                lxw_datetime dt{c.date.year(), c.date.month(), c.date.day(), 0, 0, 0.0};
                worksheet_write_datetime(sheet, row, col, &dt, format);
                break;
            }
            }
        }
    }
    // The file is assembled and written here, so an unwritable path shows up at this point and not
    // at workbook_new(). The workbook is freed on failure too, so no sheet or format pointer may
    // be used below.
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) {
        lastError = QString::fromUtf8(lxw_strerror(error));
        qCWarning(lcXlsx) << "workbook not written:" << fileName << lastError;
        return false;
    }
    return true;
}

QString XlsxWorkbook::validSheetName(const QString &wanted, const QStringList &taken, const QString &fallback)
{
    QString base = wanted;
    // Excel does not accept these characters in a sheet name. Each is replaced one for one, so Run
    // 3/4 becomes Run 3_4.
    for (QChar bad : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
                      QLatin1Char('/'), QLatin1Char('\\')})
        base.replace(bad, QLatin1Char('_'));
    // Trimming is just for the test: a name of spaces alone gives way to the fallback, while
    // spaces around a real name stay.
    base = base.trimmed().isEmpty() ? fallback : base;
    if (base.startsWith(QLatin1Char('\'')))
        base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\'')))
        base[base.size() - 1] = QLatin1Char('_');
    base = base.left(31);
    auto used = [&](const QString &n) {
        // Excel treats names that differ only in case as the same, so Final clashes with final.
        for (const QString &t : taken)
            if (t.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!used(base))
        return base;
    // Ends because each number gives a different candidate and the taken names are finite.
    for (int k = 2;; ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        // The base is shortened to make room for the suffix within 31 characters: 27 remain beside
        // " (2)", 26 from " (10)" on. Cutting after the suffix was added could remove the number
        // that makes the name unique.
        QString candidate = base.left(31 - suffix.size());
        if (candidate.endsWith(QLatin1Char('\'')))
            candidate[candidate.size() - 1] = QLatin1Char('_');
        candidate += suffix;
        if (!used(candidate))
            return candidate;
    }
}
