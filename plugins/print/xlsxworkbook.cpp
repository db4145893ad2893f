/*
 * Wraps libxlsxwriter for building a workbook: addSheet makes a sheet current, the write methods
 * put cells into it, and save closes the workbook, which writes the file. If no workbook could be
 * started, addSheet returns false. All content has to be written before save, because closing
 * frees the sheets and formats as well.
 */
#include "xlsxworkbook.h"

#include <QLoggingCategory>

#include <xlsxwriter.h>

Q_LOGGING_CATEGORY(lcXlsx, "lapvane.print.xlsx")

XlsxWorkbook::XlsxWorkbook(const QString &fileName)
{
    workbook = workbook_new(fileName.toUtf8().constData());
    if (!workbook)
        qCWarning(lcXlsx) << "cannot start a workbook for" << fileName;
}

XlsxWorkbook::~XlsxWorkbook()
{
    // libxlsxwriter frees everything only through workbook_close, which also writes the file.
    if (workbook && !saved)
        workbook_close(workbook);
}

bool XlsxWorkbook::addSheet(const QString &name)
{
    if (!workbook)
        return false;
    // The library takes a null name as a request for one of its own, such as Sheet1.
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.isEmpty() ? nullptr : name.toUtf8().constData());
    if (!sheet) {
        qCWarning(lcXlsx) << "sheet name refused:" << name;
        return false;
    }
    // Only an accepted sheet becomes current; after a refusal, writes still go to the one before.
    sheets.append(sheet);
    names.append(name);
    current = sheet;
    return true;
}

lxw_format *XlsxWorkbook::format(const QString &numberFormat)
{
    if (numberFormat.isEmpty() || !workbook)
        return nullptr;
    // One format is kept for each number format string and shared by the cells that use it.
    auto it = formats.find(numberFormat);
    if (it != formats.end())
        return it.value();
    lxw_format *f = workbook_add_format(workbook);
    format_set_num_format(f, numberFormat.toUtf8().constData());
    formats.insert(numberFormat, f);
    return f;
}

// Callers count from 1, the library from 0: row 1, column 1 is cell A1.
void XlsxWorkbook::writeText(int row, int col, const QString &text)
{
    if (current)
        worksheet_write_string(current, lxw_row_t(row - 1), lxw_col_t(col - 1), text.toUtf8().constData(), nullptr);
}

void XlsxWorkbook::writeNumber(int row, int col, double value, const QString &numberFormat)
{
    if (current)
        worksheet_write_number(current, lxw_row_t(row - 1), lxw_col_t(col - 1), value, format(numberFormat));
}

void XlsxWorkbook::setColumnWidth(int col, double width)
{
    if (current)
        worksheet_set_column(current, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
}

void XlsxWorkbook::activateSheet(int index)
{
    if (index >= 0 && index < sheets.size())
        worksheet_activate(sheets.at(index));
}

bool XlsxWorkbook::save()
{
    if (!workbook || saved)
        return false;
    // Set whatever the outcome, since workbook_close frees the workbook even when writing fails,
    // and a second close would touch freed memory.
    saved = true;
    const lxw_error err = workbook_close(workbook);
    workbook = nullptr;
    if (err != LXW_NO_ERROR) {
        qCWarning(lcXlsx) << "workbook not written:" << lxw_strerror(err);
        return false;
    }
    return true;
}

QString XlsxWorkbook::validSheetName(const QString &wanted, const QStringList &taken, const QString &fallback)
{
    QString base = wanted;
    for (QChar bad : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
                      QLatin1Char('/'), QLatin1Char('\\')})
        base.replace(bad, QLatin1Char('_'));
    // The fallback does not pass through the replacements above, so it must be free of those
    // characters itself.
    base = base.trimmed().isEmpty() ? fallback : base;
    if (base.startsWith(QLatin1Char('\'')))
        base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\'')))
        base[base.size() - 1] = QLatin1Char('_');
    base = base.left(31);
    auto used = [&](const QString &n) {
        // Excel treats names that differ only in case as the same.
        for (const QString &t : taken)
            if (t.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!used(base))
        return base;
    for (int k = 2;; ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        // Excel allows 31 characters, so the base gives way to the suffix: " (2)" takes 4 and
        // leaves 27.
        QString candidate = base.left(31 - suffix.size());
        if (candidate.endsWith(QLatin1Char('\'')))
            candidate[candidate.size() - 1] = QLatin1Char('_');
        candidate += suffix;
        if (!used(candidate))
            return candidate;
    }
}
