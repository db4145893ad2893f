#include "mainguitopresultsmodel.h"

#include "columnfit.h"
#include "timeformat.h"

namespace MainGui {

TopTodayResultsModel::TopTodayResultsModel()
    : ClearbackgroundTableModel(nullptr)
    , activeBrush(QColor(199, 255, 199), Qt::SolidPattern)
{
    columns = {
        {QStringLiteral("#"), 1, 0, QStringLiteral("pos"), -1},
        {tr("№"), 1, 0, QStringLiteral("num"), -1},
        {tr("Имя"), 1, 110, QStringLiteral("name"), -1},
        {tr("Результат"), 2, 0, QStringLiteral("result"), -1},
    };
}

TopTodayResultsModel::~TopTodayResultsModel() = default;

QList<QPair<int, QString>> TopTodayResultsModel::fittedColumns() const
{
    QList<QPair<int, QString>> fitted = ColumnFit::columnsOf(columns);
    // Ids without a one-line usual value: these two take their two lines below.
    for (const char *key : {"num", "name"})
        fitted[columnOf(QLatin1String(key))].second.clear();
    return fitted;
}

void TopTodayResultsModel::setColumnsWidth(QTreeView *view)
{
    ClearbackgroundTableModel::setColumnsWidth(view);
    if (!view)
        return;
    // The list stands in a dock beside the pages: a kart's model above its number and a name on
    // two lines leave the pages the width their lists need.
    view->setWordWrap(true);
    view->setUniformRowHeights(false);
    ColumnFit::fitColumns(view, fittedColumns());
    ColumnFit::fitToTexts(view, columnOf(QStringLiteral("num")),
                          {ColumnFit::usualWidest(QStringLiteral("MODEL")), ColumnFit::usualWidest(QStringLiteral("NUM"))});
    ColumnFit::fitToTextsOnTwoLines(view, columnOf(QStringLiteral("name")),
                                    [] { return QStringList{ColumnFit::usualWidest(QStringLiteral("NAME"))}; });
}

int TopTodayResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// A new list replaces the old one as a whole: announced as a reset, so a view never reads a row
// that is gone. The rows are never changed in place, so a copy handed to printing stays valid.
void TopTodayResultsModel::setTopList(const QJsonArray &list)
{
    QList<TopResultItem> fresh;
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        TopResultItem item;
        item.num = o.value("num").toVariant().toString();
        item.name = o.value("name").toVariant().toString();
        item.model = o.value("model").toVariant().toString();
        item.bestLapTime = o.value("bestLapTime").toInt(0);
        item.resultText = formatTimeDigits(item.bestLapTime, 3);
        item.active = o.value("active").toBool(false);
        item.competitorId = o.value("competitorId").toInt(0);
        item.runId = o.contains("runId") ? o.value("runId").toVariant().toLongLong() : -1;
        item.timestamp = QDateTime::fromMSecsSinceEpoch(o.value("timestamp").toVariant().toLongLong());
        fresh.append(item);
    }
    beginResetModel();
    rows = fresh;
    endResetModel();
}

QVariant TopTodayResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const TopResultItem &item = rows.at(index.row());
    if (role == Qt::DisplayRole) {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("pos"))
            return QString::number(index.row() + 1);
        if (key == QLatin1String("num"))
            return item.model.isEmpty() ? item.num : item.model + QLatin1Char(' ') + item.num;
        if (key == QLatin1String("name"))
            return item.name;
        if (key == QLatin1String("result"))
            return item.resultText;
        return QString();
    }
    if (role == Qt::TextAlignmentRole)
        return columns.at(index.column()).alignment;
    if (role == Qt::BackgroundRole)
        return item.active ? activeBrush : backgroundBrush;
    return ClearbackgroundTableModel::data(index, role);
}

} // namespace MainGui
