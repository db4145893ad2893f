// The race tab's two print requests: the combined race results and one run's seating list.
// Both travel to the printing plug-in as ready tables (headers plus rows of cell objects).
#include "raceprintrequests.h"

#include "formatpoints.h"
#include "raceresultsmodel.h"
#include "timeformat.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {


// Must be the context named in the QT_TRANSLATE_NOOP marks below; under another one the lookup
// finds nothing and the source text is printed.
const char *const kContext = "RaceManagerForm";
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

QJsonObject header(const QString &caption, int textAlign, int width)
{
    return {{"caption", caption}, {"textAlign", textAlign}, {"width", width}};
}

// The columns of the race results table; the row keys name the flat row objects too.
struct ResultsColumn
{
    // Paired by position with the cells built in appendResultsRow, and used there as the field
    // name in the flat row object.
    const char *key;
    // Kept as source text and translated only when the headers are built, because this table is
    // initialised at load time, before a translator can be installed.
    const char *caption;
    int textAlign;
    int width;
};

// A width of 0 keeps the column off the page; its cells still go out for the export.
const ResultsColumn kResultsColumns[] = {
    {"pos", "#", 1, 3},
    {"num", QT_TRANSLATE_NOOP("RaceManagerForm", "Номер"), 2, 5},
    {"name", QT_TRANSLATE_NOOP("RaceManagerForm", "Имя"), 1, -1},
    {"nrskRegNum", QT_TRANSLATE_NOOP("RaceManagerForm", "Номер\nНРСК"), 1, 7},
    {"swsRegNum", QT_TRANSLATE_NOOP("RaceManagerForm", "Номер\nSWS"), 1, 9},
    {"groupName", QT_TRANSLATE_NOOP("RaceManagerForm", "Группа"), 1, 6},
    {"qualResult", QT_TRANSLATE_NOOP("RaceManagerForm", "Результат квал."), 2, 7},
    {"bestLapTime", QT_TRANSLATE_NOOP("RaceManagerForm", "Лучший круг"), 2, 7},
    {"sumPoints", QT_TRANSLATE_NOOP("RaceManagerForm", "Сумма очков"), 2, 0},
    {"racePoints", QT_TRANSLATE_NOOP("RaceManagerForm", "Итог"), 2, 6},
};

QJsonArray resultsHeaders()
{
    QJsonArray headers;
    for (const ResultsColumn &c : kResultsColumns) {
        // The number sign is not marked for translation, so it skips the lookup.
        const QString caption = qstrcmp(c.caption, "#") == 0 ? QStringLiteral("#")
                                                              : QCoreApplication::translate(kContext, c.caption);
        headers.append(header(caption, c.textAlign, c.width));
    }
    return headers;
}

// One row of the results table and its flat row object. One cell object serves the whole
// row: from the name cell on every cell keeps "noWrap", so long texts stay on one line.
void appendResultsRow(const RaceResultsModel &model, const RaceResultItem &r, QJsonArray *tableData,
                      QJsonArray *rowObjects)
{
    // Chooses which qualifying time is printed: the sum over the attempts or the single result.
    const bool bySum = RaceResultsModel::qualByAttemptsSum();
    // The penalty is signed and added: 20 points with a penalty of -5 print as the sum 15 followed
    // by (-5). Without a penalty the brackets are left out.
    QString sumPoints = formatPoints(r.points + r.pointsPenalty);
    if (r.pointsPenalty != 0)
        sumPoints += QStringLiteral("(%1)").arg(formatPoints(r.pointsPenalty));
    const QString disqualified = QCoreApplication::translate(kContext, "Дисквал.");
    const QString groupName = model.groupName(r.groupId);

    // printValue is the text for the page, while value keeps the number or string behind it.
    struct Cell
    {
        const char *type;
        QString printValue;
        QJsonValue value;
    };
    // The order must match kResultsColumns entry for entry, since the loop below takes the key
    // from there by the same index. A column added to one and not the other shifts the keys or
    // reads past the table. A disqualified racer gets a text cell in place of the final points.
    const Cell cells[] = {
        {"int", QString::number(r.pos), r.pos},
        {"string", r.num, r.num},
        {"string", r.name, r.name},
        {"string", r.nrskNum, r.nrskNum},
        {"string", r.regNum, r.regNum},
        {"string", groupName, groupName},
        {"lapTime", formatLapTime(bySum ? r.qualResultSum : r.qualResult), r.qualResult},
        {"lapTime", formatLapTime(r.bestLapTime), r.bestLapTime},
        {"double", sumPoints, r.points},
        r.isDisqualed ? Cell{"string", disqualified, disqualified}
                      : Cell{"double", formatPoints(r.racePoints), r.racePoints},
    };

    QJsonArray row;
    QJsonObject rowObject;
    QJsonObject cell;
    for (int i = 0; i < int(sizeof(cells) / sizeof(cells[0])); ++i) {
        // insert() replaces the value of an existing key, so these three are fresh for each cell,
        // while a key that is not written again stays. append() stores a copy, so later changes do
        // not reach the cells already in the row.
        cell.insert(QStringLiteral("type"), QLatin1String(cells[i].type));
        cell.insert(QStringLiteral("printValue"), cells[i].printValue);
        cell.insert(QStringLiteral("value"), cells[i].value);
        // The position and number cells, at 0 and 1, are appended before the key exists. It is set
        // from index 2 and not taken out afterwards, so cells 5 to 9 carry it as well.
        if (i >= 2 && i <= 4)
            cell.insert(QStringLiteral("noWrap"), true);
        row.append(cell);
        // The flat object takes the printed text, so the position goes out as a string here and as
        // a number in the table cell.
        rowObject.insert(QLatin1String(kResultsColumns[i].key), cells[i].printValue);
    }
    tableData->append(row);
    rowObjects->append(rowObject);
}

// The seats as the race holds them, in seating order; the place is the seat's index, not any
// number stored in the seat, so a reordered list prints 1, 2, 3 ...
QJsonArray startingListRows(const QJsonArray &seats)
{
    QJsonArray rows;
    for (int i = 0; i < seats.size(); ++i) {
        const QJsonObject seat = seats.at(i).toObject();
        // A seat without a number or name still gets its row and its place. The missing value is
        // undefined, which QJsonObject does not store, so that cell has neither printValue nor
        // value.
        const QJsonValue num = seat.value(QStringLiteral("num"));
        const QJsonValue name = seat.value(QStringLiteral("name"));
        rows.append(QJsonArray{
            QJsonObject{{"type", "int"}, {"printValue", QString::number(i + 1)}, {"value", i + 1}},
            QJsonObject{{"type", "string"}, {"printValue", num}, {"value", num}},
            QJsonObject{{"type", "string"}, {"printValue", name}, {"value", name}, {"noWrap", true}}});
    }
    return rows;
}

} // namespace

QJsonObject RacePrintRequests::raceResults(const RaceResultsModel &model, const QString &raceName, const QDateTime &raceDate)
{
    QString sortTitle = model.getSortColumnTitle();
    // Column titles may hold a line break, as the two registration number captions do; the caption
    // above the table needs them on one line.
    sortTitle.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QJsonObject table{{"tableHeaders", resultsHeaders()},
                      {"tableCaption", QCoreApplication::translate(kContext, "Сортировка: ") + sortTitle.toLower()},
                      {"headerHeightK", 2}};
    // The two arrays grow in step: entry i of both describes row i of the model.
    QJsonArray tableData;
    QJsonArray rowObjects;
    for (int row = 0; row < model.rowCount(); ++row) {
        const RaceResultItem r = model.item(row);
        // A separator adds an empty entry to both arrays, so they stay aligned and the gap between
        // the groups is kept.
        if (r.isGroupSeparator) {
            tableData.append(QJsonArray());
            rowObjects.append(QJsonObject());
            continue;
        }
        appendResultsRow(model, r, &tableData, &rowObjects);
    }
    table.insert(QStringLiteral("tableData"), tableData);
    // The rows go out twice: race_results holds the table with its headers, and
    // race_results_tuneable the flat objects, where a value is found by its column key.
    return {{"preview", true},
            {"keepTemplate", true},
            {"moduleName", "race_results"},
            {"templateName", "race_results"},
            {"race_results", table},
            {"race_results_tuneable", rowObjects},
            {"printParams", QJsonObject{{"_RACENAME", raceName}, {"_RACEDATE", raceDate.toString(kDateFormat)}}}};
}

QJsonObject RacePrintRequests::startingList(const QJsonArray &seats, const QString &raceName, const QString &runName,
                                            const QDateTime &raceDate)
{
    // The three headers must stay in the order of the cells made by startingListRows: place,
    // number, name. An empty run gives a table with headers and no rows.
    const QJsonObject table{{"tableCaption", QCoreApplication::translate(kContext, "Список пилотов")},
                            {"tableHeaders", QJsonArray{header(QStringLiteral("#"), 2, 5),
                                                        header(QCoreApplication::translate(kContext, "Номер"), 132, 7),
                                                        header(QCoreApplication::translate(kContext, "Имя"), 1, -1)}},
                            {"headerHeightK", 2},
                            {"tableData", startingListRows(seats)}};
    // Unlike the race results, the table travels under common_table, and the run's name joins the
    // print parameters.
    return {{"preview", true},
            {"keepTemplate", true},
            {"moduleName", "race_run_preparation"},
            {"templateName", "common_list"},
            {"common_table", table},
            {"printParams", QJsonObject{{"_RACENAME", raceName},
                                        {"_RUNNAME", runName},
                                        {"_RACEDATE", raceDate.toString(kDateFormat)}}}};
}
