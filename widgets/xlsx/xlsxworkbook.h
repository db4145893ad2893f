#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// An .xlsx workbook held in memory and written with libxlsxwriter by saveAs(): text, numbers and
// dates with a number format, merged ranges and column widths on one or more sheets. Rows and
// columns count from 1, as a spreadsheet shows them. Nothing touches the disk before saveAs().
class XlsxWorkbook
{
public:
    static constexpr double defaultColumnWidth = 8.43;

    // Adds a sheet and makes it current. The name is made valid and unique (validSheetName); an
    // empty one becomes fallback, or "SheetN" without one. Writes before any addSheet() go to a
    // first sheet added for them.
    void addSheet(const QString &name = QString(), const QString &fallback = QString());
    QStringList sheetNames() const;
    // The sheet the workbook opens on (0 the first).
    void activateSheet(int index);

    void writeString(int row, int column, const QString &text, const QString &numberFormat = QString());
    void writeNumber(int row, int column, double value, const QString &numberFormat = QString());
    void writeDate(int row, int column, const QDate &date, const QString &numberFormat = QStringLiteral("dd.mm.yyyy"));
    // The top-left cell keeps whatever is written there, before or after the merge.
    void mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn);
    void setColumnWidth(int column, double width);
    double columnWidth(int column) const;

    // False with errorString() set when the file could not be written.
    bool saveAs(const QString &fileName);
    QString errorString() const { return lastError; }

    // A sheet name the format accepts and no name in taken holds (case aside): []:*?/\ and end
    // apostrophes become "_", at most 31 characters, repeats numbered " (2)", " (3)" ...; an empty
    // name becomes fallback.
    static QString validSheetName(const QString &wanted, const QStringList &taken, const QString &fallback);

private:
    enum class Kind { String, Number, Date };
    struct Cell
    {
        int row;
        int column;
        Kind kind;
        QString text;
        double number;
        QDate date;
        QString numberFormat;
    };
    struct Range
    {
        int firstRow, firstColumn, lastRow, lastColumn;
    };
    struct Sheet
    {
        QString name;
        QList<Cell> cells;
        QList<Range> merges;
        QMap<int, double> widths;
    };

    Sheet &current();

    QList<Sheet> sheets;
    int active = 0;
    QString lastError;
};

#endif // XLSXWORKBOOK_H
