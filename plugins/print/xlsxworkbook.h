#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include <QHash>
#include <QString>
#include <QStringList>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The few workbook operations the exports use, over libxlsxwriter. Rows and columns count from
// 1 as the exports describe them. The file is written by save().
class XlsxWorkbook
{
public:
    explicit XlsxWorkbook(const QString &fileName);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook &) = delete;
    XlsxWorkbook &operator=(const XlsxWorkbook &) = delete;

    // Adds a sheet and makes it current. An empty name takes the library's default ("Sheet1" ...).
    // Names the format refuses must be made valid first (validSheetName).
    bool addSheet(const QString &name = QString());
    void writeText(int row, int col, const QString &text);
    void writeNumber(int row, int col, double value, const QString &numberFormat = QString());
    void setColumnWidth(int col, double width);
    // The sheet the workbook opens on (0 the first).
    void activateSheet(int index);
    bool save();

    // A sheet name the format accepts and no earlier sheet holds (case aside): []:*?/\ and end
    // apostrophes become "_", at most 31 characters, repeats numbered " (2)", " (3)" ...; an empty
    // name becomes fallback.
    static QString validSheetName(const QString &wanted, const QStringList &taken, const QString &fallback);
    QStringList sheetNames() const { return names; }

private:
    lxw_format *format(const QString &numberFormat);

    lxw_workbook *workbook = nullptr;
    QList<lxw_worksheet *> sheets;
    QStringList names;
    lxw_worksheet *current = nullptr;
    QHash<QString, lxw_format *> formats;
    bool saved = false;
};

#endif // XLSXWORKBOOK_H
