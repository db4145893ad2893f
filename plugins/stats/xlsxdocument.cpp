/*
 * Collects cells, merged ranges and column widths in memory, then writes them all to one worksheet
 * in saveAs. The write and merge calls only append to lists and check nothing, so mistakes in
 * positions surface at save time at the earliest. Saving leaves the lists as they were, so the
 * same document can be saved again. Positions are reduced by one on the way out because
 * libxlsxwriter counts from zero.
 */
#include "xlsxdocument.h"

#include <QHash>

#include <xlsxwriter.h>

void XlsxDocument::writeString(int row, int column, const QString &text, const QString &numberFormat)
{
    // Cells are kept in call order and not looked up by position, so a second write to the same
    // cell is also stored and, coming later, wins on save.
    cells.append({row, column, Kind::String, text, 0.0, QDate(), numberFormat});
}

void XlsxDocument::writeNumber(int row, int column, double value, const QString &numberFormat)
{
    cells.append({row, column, Kind::Number, QString(), value, QDate(), numberFormat});
}

void XlsxDocument::writeDate(int row, int column, const QDate &date, const QString &numberFormat)
{
    cells.append({row, column, Kind::Date, QString(), 0.0, date, numberFormat});
}

void XlsxDocument::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    merges.append({firstRow, firstColumn, lastRow, lastColumn});
}

void XlsxDocument::setColumnWidth(int column, double width)
{
    widths.insert(column, width);
}

double XlsxDocument::columnWidth(int column) const
{
    // Columns without a set width report the default, though saveAs writes only the widths that
    // were set.
    return widths.value(column, defaultColumnWidth);
}

bool XlsxDocument::saveAs(const QString &fileName)
{
    lastError.clear();
    const QByteArray name = fileName.toLocal8Bit();
    lxw_workbook *workbook = workbook_new(name.constData());
    if (!workbook) {
        lastError = QStringLiteral("cannot create workbook");
        return false;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);

    QHash<QString, lxw_format *> formats;
    // Creates one workbook format per distinct number format and reuses it, so a thousand dates
    // share a single format. An empty text returns null, which libxlsxwriter takes as no format.
    auto formatFor = [&](const QString &numberFormat) -> lxw_format * {
        if (numberFormat.isEmpty())
            return nullptr;
        // Looking up a new key inserts a null pointer, and the reference lets the new format be
        // stored in that same entry.
        lxw_format *&format = formats[numberFormat];
        if (!format) {
            format = workbook_add_format(workbook);
            format_set_num_format(format, numberFormat.toUtf8().constData());
        }
        return format;
    };

    // Stored column 3 becomes library column 2; first and last are equal, so each call sets one
    // column.
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        worksheet_set_column(sheet, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);
    // A merged range is written first; its top-left cell is then overwritten with the real value.
    for (const Range &r : qAsConst(merges))
        worksheet_merge_range(sheet, lxw_row_t(r.firstRow - 1), lxw_col_t(r.firstColumn - 1), lxw_row_t(r.lastRow - 1),
                              lxw_col_t(r.lastColumn - 1), "", nullptr);
    // Must come after the merges, since a merge writes its own content to the range and would wipe
    // out a value written earlier.
    for (const Cell &c : qAsConst(cells)) {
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
            // A spreadsheet stores a date as a serial number, so the number format is what makes
            // it show as a date.
            lxw_datetime dt{c.date.year(), c.date.month(), c.date.day(), 0, 0, 0.0};
            worksheet_write_datetime(sheet, row, col, &dt, format);
            break;
        }
        }
    }
    // The file is written here, and the workbook is freed with its sheet and formats whether or
    // not that succeeds. None of those pointers may be used afterwards.
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) {
        lastError = QString::fromUtf8(lxw_strerror(error));
        return false;
    }
    return true;
}
