/*
 * Keeps a ranking of best laps in three lists: the stored entries, those the latest merge added,
 * and the rows the views read. Data arrives as JSON through setTopList() or mergeTopResults(), is
 * sorted and cut, and reaches the views through showList(). An uncommitted merge marks its entries
 * active; commitActiveResults() clears the marks in the stored list and puts back added entries
 * that a later setTopList() dropped from it.
 */
#include "toptodayresultsmodel.h"

#include "lapvaneclock.h"
#include "timeformat.h"

#include <QJsonObject>

#include <algorithm>

namespace {

bool faster(const TopResultItem &a, const TopResultItem &b)
{
    // A strict comparison, as std::sort requires. Equal times may come out in either order,
    // because that sort is not stable.
    return a.bestLapTime < b.bestLapTime;
}

void sortAndCut(QList<TopResultItem> &list)
{
    std::sort(list.begin(), list.end(), faster);
    if (list.size() > TopTodayResultsModel::MaxEntries)
        list.erase(list.begin() + TopTodayResultsModel::MaxEntries, list.end());
}

} // namespace

TopResultItem::TopResultItem()
    : timestamp(LapvaneClock::currentDateTime())
{
}

TopResultItem TopResultItem::fromJson(const QJsonObject &o)
{
    TopResultItem item;
    item.num = o.value("num").toString();
    item.name = o.value("name").toString();
    item.model = o.value("model").toString();
    item.bestLapTime = o.value("bestLapTime").toInt();
    // Read through QVariant because toInt() gives 0 for a number outside the int range, which
    // present-day millisecond timestamps are. A missing runId becomes -1, not 0.
    item.runId = o.contains("runId") ? o.value("runId").toVariant().toLongLong() : -1;
    item.competitorId = o.value("competitorId").toInt();
    item.timestamp = QDateTime::fromMSecsSinceEpoch(o.value("timestamp").toVariant().toLongLong());
    // Made once here so that data() returns ready text; code that changes bestLapTime later has to
    // set result again.
    item.result = formatTimeDigits(item.bestLapTime, 3);
    return item;
}

TopTodayResultsModel::TopTodayResultsModel()
    : ClearbackgroundTableModel(nullptr, VerticalCentre)
    , activeBrush(QColor(199, 255, 199), Qt::SolidPattern)
{
    // data() chooses a cell's content by these keys, not by column number, so columns can be
    // reordered freely, while a key renamed only here would show empty cells.
    columns = {
        {QStringLiteral("#"), Qt::AlignLeft, 45, QStringLiteral("pos"), -1},
        {QStringLiteral("№"), Qt::AlignLeft, 45, QStringLiteral("num"), -1},
        {tr("Имя"), Qt::AlignLeft, 110, QStringLiteral("name"), -1},
        {tr("Результат"), Qt::AlignRight, 60, QStringLiteral("result"), -1},
    };
}

TopTodayResultsModel::~TopTodayResultsModel() = default;

QString TopTodayResultsModel::formatTimeDigits(int msecs, int digits)
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::formatTimeDigits(msecs, digits);
}

int TopTodayResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownList.size();
}

int TopTodayResultsModel::columnCount(const QModelIndex &parent) const
{
    return ClearbackgroundTableModel::columnCount(parent);
}

QVariant TopTodayResultsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const TopResultItem &item = shownList.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("pos"))
            return QString::number(index.row() + 1);
        if (key == QLatin1String("num"))
            return item.model.isEmpty() ? item.num : item.model + QLatin1Char(' ') + item.num;
        if (key == QLatin1String("name"))
            return item.name;
        if (key == QLatin1String("result"))
            return item.result;
        return QString();
    }
    case Qt::TextAlignmentRole:
        return columns.at(index.column()).alignment;
    case Qt::BackgroundRole:
        return item.active ? activeBrush : ClearbackgroundTableModel::data(index, role);
    default:
        return ClearbackgroundTableModel::data(index, role);
    }
}

// The shown list is rebuilt as a whole; views get a reset, since its length changes freely.
void TopTodayResultsModel::showList(const QList<TopResultItem> &list)
{
    beginResetModel();
    shownList = list;
    endResetModel();
}

void TopTodayResultsModel::setTopList(const QJsonArray &list)
{
    storedList.clear();
    for (const QJsonValue &v : list) {
        const TopResultItem item = TopResultItem::fromJson(v.toObject());
        // An entry without a time has 0 here and would otherwise sort to the top as the fastest.
        if (item.bestLapTime > 0)
            storedList.append(item);
    }
    // Pending entries join the shown rows but not storedList; commitActiveResults() looks for
    // exactly that difference. The cut to the maximum length works on this copy, so storedList
    // keeps the whole list it was given.
    QList<TopResultItem> shown = storedList + pendingList;
    sortAndCut(shown);
    showList(shown);
}

void TopTodayResultsModel::mergeTopResults(const QJsonArray &list, bool committed)
{
    // Collects just the entries new to storedList in this merge; one that replaces a stored entry
    // of the same run and competitor is not listed here.
    pendingList.clear();
    for (const QJsonValue &v : list) {
        TopResultItem item = TopResultItem::fromJson(v.toObject());
        item.active = !committed;
        auto same = std::find_if(storedList.begin(), storedList.end(), [&item](const TopResultItem &s) {
            return s.runId == item.runId && s.competitorId == item.competitorId;
        });
        if (same != storedList.end())
            *same = item;
        else if (item.bestLapTime > 0)
            pendingList.append(item);
    }
    storedList += pendingList;

    const qint64 nowSecs = LapvaneClock::currentMSecsSinceEpoch() / 1000;
    QList<TopResultItem> shown;
    for (const TopResultItem &item : qAsConst(storedList)) {
        // An age of exactly 86400 seconds still stays, 86401 drops out. The survivors replace
        // storedList below, so an expired entry is removed from it and not merely hidden.
        if (nowSecs - item.timestamp.toSecsSinceEpoch() <= ExpirySecs)
            shown.append(item);
    }
    sortAndCut(shown);
    storedList = shown;
    showList(shown);
}

void TopTodayResultsModel::commitActiveResults()
{
    // A merge has already put its entries into the stored list; adding them again would list
    // those laps twice. Only entries the stored list lost since (a new top list) are added.
    for (TopResultItem &item : storedList)
        item.active = false;
    for (TopResultItem item : qAsConst(pendingList)) {
        const bool stored = std::any_of(storedList.begin(), storedList.end(), [&item](const TopResultItem &s) {
            return s.runId == item.runId && s.competitorId == item.competitorId;
        });
        if (!stored) {
            item.active = false;
            storedList.append(item);
        }
    }
    sortAndCut(storedList);
    // Emptied so that a later setTopList() or a second commit does not bring these entries back.
    pendingList.clear();
    // The rows themselves stay as they are until the next fill.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}
