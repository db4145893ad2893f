#ifndef XLSXDOCUMENT_H
#define XLSXDOCUMENT_H

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// A one-sheet .xlsx workbook held in memory and written with libxlsxwriter on save.
// Only what the statistics exports use: text, numbers and dates with a number format,
// merged ranges and column widths. Rows and columns count from 1, as a spreadsheet shows them.
// Kept free of the statistics classes so the print plug-in's exports can share it later.
class XlsxDocument
{
public:
    static constexpr double defaultColumnWidth = 8.43;

    void writeString(int row, int column, const QString &text, const QString &numberFormat = QString());
    void writeNumber(int row, int column, double value, const QString &numberFormat = QString());
    void writeDate(int row, int column, const QDate &date, const QString &numberFormat = QStringLiteral("dd.mm.yyyy"));
    void mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn);
    void setColumnWidth(int column, double width);
    double columnWidth(int column) const;

    // False with errorString() set when the file could not be written.
    bool saveAs(const QString &fileName);
    QString errorString() const { return lastError; }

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

    QList<Cell> cells;
    QList<Range> merges;
    QMap<int, double> widths;
    QString lastError;
};

#endif // XLSXDOCUMENT_H
