/*
 * Holds the combined race results, orders them by a chosen column, applies position penalties and
 * can split them into groups. setRacersList stores the loaded rows in mAllRows, and from then on
 * each change of sorting, grouping or penalties ends in resort. There ordered sorts the rows,
 * moves the penalised ones and numbers the places anew, and replaceRows puts the result into
 * mRows, which the views read. So the shown place is computed here and not loaded. Penalties and
 * sort choices go out through raceResultUpdated. The sort direction and the choice of qualifying
 * value are shared by all instances.
 */
#include "raceresultsmodel.h"

#include "columnfit.h"

#include "formatpoints.h"
#include "racepartsutil.h"
#include "timeformat.h"

#include <QJsonDocument>
#include <QMimeData>

#include <algorithm>

namespace {
// Both values outlive a single model. Changing them through one instance also affects the others,
// whose rows keep their order until their own next resort.
bool gQualByAttemptsSum = false;
int gSortOrder = Qt::AscendingOrder;

const QString kPos = QStringLiteral("POS");

// The competitor id fills the upper 32 bits and the group id the lower ones, so copies of a racer
// in several groups keep separate keys: competitor 5 in group 2 gives 21474836482. Bit 62 is
// flipped for separators to tell them from racers.
qint64 rowKey(const RaceResultItem &r)
{
    // Shifted unsigned: a negative id shifted as a signed number is undefined behaviour.
    return qint64((quint64(quint32(r.competitorId)) << 32) ^ quint64(quint32(r.groupId))
                  ^ (r.isGroupSeparator ? (quint64(1) << 62) : 0));
}

// For these columns before compares the load order instead of the cell values, and it ignores the
// sort direction.
bool keepsOrder(const QString &key)
{
    return key == QLatin1String("POS") || key == QLatin1String("NRSKNUM") || key == QLatin1String("REGNUM");
}

// A text without leading digits counts as 0, so in numTieBreak it ties with a real 0 and the name
// decides.
int numOf(const RaceResultItem &r)
{
    return RaceParts::leadingInt(r.num);
}
}

RaceResultsModel::RaceResultsModel()
    : RacePartsTableModel(nullptr)
    , penaltyColor(255, 127, 127, 255)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {QStringLiteral("#"), Qt::AlignLeft, 50, QStringLiteral("POS"), centred},
        {tr("Номер"), Qt::AlignRight, 45, QStringLiteral("NUM"), centred},
        {tr("Имя"), Qt::AlignLeft, 140, QStringLiteral("NAME"), centred},
        {tr("Рег. номер\nНРСК"), Qt::AlignLeft, 80, QStringLiteral("NRSKNUM"), centred},
        {tr("Рег. номер\nSWS"), Qt::AlignLeft, 80, QStringLiteral("REGNUM"), centred},
        {tr("Группа"), Qt::AlignLeft, 60, QStringLiteral("GROUP"), centred},
        {tr("Квалификация\n(Лучшее время)"), Qt::AlignRight, 100, QStringLiteral("QUAL"), centred},
        {tr("Очки\n(Сумма)"), Qt::AlignRight, 80, QStringLiteral("POINTS"), centred},
        {tr("Лучший\nкруг"), Qt::AlignRight, 80, QStringLiteral("BESTLAP"), centred},
        {tr("Очки\nИтог"), Qt::AlignRight, 80, QStringLiteral("POINTSRACE"), centred},
    };
}

RaceResultsModel::~RaceResultsModel() = default;

void RaceResultsModel::setColumnsWidth(QTreeView *view)
{
    RacePartsTableModel::setColumnsWidth(view);
    // The sample texts include a penalty in brackets, so the columns have room for that suffix
    // before any row has one.
    ColumnFit::fitToTexts(view, columnOf(QStringLiteral("POS")), {QStringLiteral("888(-8)")});
    ColumnFit::fitToTexts(view, columnOf(QStringLiteral("POINTS")), {QStringLiteral("999.5(-12.5)")});
}

bool RaceResultsModel::qualByAttemptsSum()
{
    return gQualByAttemptsSum;
}

int RaceResultsModel::rememberedSortOrder()
{
    return gSortOrder;
}

int RaceResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mRows.size();
}

// Returns a copy, which stays valid when the rows are replaced; a row out of range gives a default
// item.
RaceResultItem RaceResultsModel::item(int row) const
{
    return row >= 0 && row < mRows.size() ? mRows.at(row) : RaceResultItem();
}

QString RaceResultsModel::groupText(const RaceResultItem &row) const
{
    QString text;
    // The main group comes first and the additional ones follow: "A" with "B" and "C" reads "A +
    // B,C". Without a main group only the additional names are shown.
    if (row.groupId != -1) {
        text = mGroupNames.value(row.groupId);
        if (!row.addGroup.isEmpty())
            text += QStringLiteral(" + ");
    }
    QStringList names;
    for (int g : row.addGroup)
        names << mGroupNames.value(g);
    return text + names.join(QLatin1Char(','));
}

QVariant RaceResultsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const RaceResultItem &row = mRows.at(index.row());
    const QString &key = columns.at(index.column()).colId;
    // Answered before the separator check below, so a view can ask any cell which column it
    // belongs to.
    if (role == ColumnKeyRole)
        return key;
    if (role == Qt::BackgroundRole) {
        if ((key == kPos && row.posPenalty != 0) || (key == QLatin1String("POINTS") && row.pointsPenalty != 0))
            return penaltyColor;
    } else if (role == Qt::DisplayRole) {
        if (row.isGroupSeparator)
            return QString();
        if (key == kPos) {
            QString text = QString::number(row.pos);
            // The sign is always written: place 5 with a penalty of 2 reads "5(+2)".
            if (row.posPenalty != 0)
                text += QString::asprintf("(%+d)", row.posPenalty);
            return text;
        }
        if (key == QLatin1String("NUM"))
            return row.num;
        if (key == QLatin1String("NAME"))
            return row.name;
        if (key == QLatin1String("REGNUM"))
            return row.regNum;
        if (key == QLatin1String("NRSKNUM"))
            return row.nrskNum;
        if (key == QLatin1String("QUAL"))
            return formatLapTime(gQualByAttemptsSum ? row.qualResultSum : row.qualResult);
        if (key == QLatin1String("POINTS")) {
            // The penalty is already part of the sum: 20 points with a penalty of -5 show 15,
            // followed by the -5 in brackets.
            QString text = formatPoints(row.points + row.pointsPenalty);
            if (row.pointsPenalty != 0)
                text += QLatin1Char('(') + formatPoints(row.pointsPenalty) + QLatin1Char(')');
            return text;
        }
        if (key == QLatin1String("BESTLAP"))
            return formatLapTime(row.bestLapTime);
        if (key == QLatin1String("POINTSRACE"))
            return formatPoints(row.racePoints);
        if (key == QLatin1String("GROUP"))
            return groupText(row);
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RaceResultsModel::flags(const QModelIndex &index) const
{
    return QAbstractItemModel::flags(index);
}

QStringList RaceResultsModel::mimeTypes() const
{
    return {QStringLiteral("application/json")};
}

Qt::DropActions RaceResultsModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

QMimeData *RaceResultsModel::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray racers;
    QList<int> seen;
    for (const QModelIndex &idx : indexes) {
        // A selected row arrives as one index per column, so rows already seen are skipped and
        // each gives one racer.
        if (!isCellIndex(idx) || seen.contains(idx.row()))
            continue;
        seen.append(idx.row());
        const RaceResultItem &r = mRows.at(idx.row());
        QJsonObject o{{"competitorId", r.competitorId}, {"pilotId", r.competitorId}, {"name", r.name},
                      {"regNum", r.regNum},             {"nrskNum", r.nrskNum},     {"teamId", r.teamId},
                      {"teamName", r.teamName},         {"transponderId", r.transponderId}, {"groupId", r.groupId}};
        // From this team id on, the entry is sent under the team's id and the pilot's own id goes
        // into pilotId. The name is extended, so "Ann" of team "Red" becomes "Ann - Red".
        if (r.teamId >= 1000000) {
            o.insert("competitorId", r.teamId);
            o.insert("name", r.name + QStringLiteral(" - ") + r.teamName);
            o.insert("pilotId", r.pilotId);
        }
        racers.append(o);
    }
    // The caller takes over the object, as Qt expects of mimeData.
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/json"),
                  QJsonDocument(QJsonObject{{"content", "racers"}, {"racers", racers}}).toJson(QJsonDocument::Compact));
    return mime;
}

void RaceResultsModel::setRacersList(const QJsonArray &array)
{
    QList<RaceResultItem> loaded;
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        RaceResultItem r;
        // This place is provisional, since ordered numbers the rows again. loadIndex keeps the
        // order of arrival for the columns named in keepsOrder.
        r.pos = i + 1;
        r.loadIndex = i;
        r.num = o.value("num").toString();
        r.name = o.value("name").toString();
        r.nrskNum = o.value("nrskNum").toString();
        r.regNum = o.value("regNum").toString();
        r.qualResult = o.value("qualResult").toInt(0);
        // Read through QVariant because toInt would fall back to its default for values beyond 32
        // bits.
        r.qualResultTimestamp = o.value("qualResultTimestamp").toVariant().toLongLong();
        r.qualResultSum = o.value("qualResultSum").toInt(0);
        r.qualResultSumTimestamp = o.value("qualResultSumTimestamp").toVariant().toLongLong();
        r.points = o.value("points").toDouble(0);
        r.pointsPenalty = o.value("pointsPenalty").toDouble(0);
        r.posPenalty = o.value("posPenalty").toInt(0);
        r.penaltyOrder = o.value("penaltyOrder").toInt(0);
        r.racePoints = o.value("racePoints").toDouble(0);
        r.bestLapTime = o.value("bestLapTime").toInt(0);
        r.competitorId = o.value("competitorId").toInt(-1);
        r.teamId = o.value("teamId").toInt(-1);
        r.transponderId = o.value("transponderId").toInt(-1);
        r.teamName = o.value("teamName").toString();
        r.groupId = o.value("groupId").toInt(-1);
        for (const QJsonValue &g : o.value("addGroup").toArray()) {
            const int id = g.toInt(-1);
            if (id != -1)
                r.addGroup.append(id);
        }
        r.isDisqualed = o.value("isDisqualed").toBool(false);
        // Keeps the counter above every loaded order, so the next penalty is applied after the
        // existing ones: with 1 and 4 loaded into a new list, the next is at least 5.
        if (r.penaltyOrder >= mNextPenaltyOrder)
            mNextPenaltyOrder = r.penaltyOrder + 1;
        loaded.append(r);
    }
    // This list stays free of group copies and separators, so setByGroups can return to it.
    mAllRows = loaded;
    resort(mByGroups ? regrouped(loaded) : loaded, -1);
}

void RaceResultsModel::setGroups(const QJsonArray &groups)
{
    // Group names only affect the displayed text, so no row moves; the layout signals make the
    // views read the cells again.
    emit layoutAboutToBeChanged();
    mGroupNames.clear();
    for (const QJsonValue &value : groups) {
        const QJsonObject g = value.toObject();
        mGroupNames.insert(g.value("id").toInt(-1), g.value("name").toString());
    }
    emit layoutChanged();
}

// The ids follow the shown order, and a racer copied into several groups is listed once per copy.
QJsonArray RaceResultsModel::getCompetitorsIds() const
{
    QJsonArray ids;
    for (const RaceResultItem &r : mRows) {
        if (r.competitorId != -1)
            ids.append(r.competitorId);
    }
    return ids;
}

QString RaceResultsModel::getSortColumnTitle() const
{
    return mSortColumn >= 0 && mSortColumn < columns.size() ? columns.at(mSortColumn).title : QString();
}

void RaceResultsModel::setPosPenalty(int row, int posPenalty)
{
    if (row < 0 || row >= mRows.size())
        return;
    // The change is made on a copy, so mRows still holds the old rows when replaceRows compares
    // them.
    QList<RaceResultItem> rows = mRows;
    RaceResultItem &r = rows[row];
    r.posPenalty = posPenalty;
    // Each edit takes a new number, so changing an older penalty also makes it the last one to be
    // applied.
    r.penaltyOrder = mNextPenaltyOrder++;
    // The penalty is repeated in the ungrouped list; otherwise it would be lost when grouping is
    // switched off.
    for (RaceResultItem &all : mAllRows) {
        if (all.competitorId == r.competitorId) {
            all.posPenalty = r.posPenalty;
            all.penaltyOrder = r.penaltyOrder;
            break;
        }
    }
    // Sent before the resort, so a directly connected listener that reads the rows still finds the
    // old order.
    emit raceResultUpdated(QJsonObject{{"competitorId", r.competitorId}, {"posPenalty", r.posPenalty},
                                       {"penaltyOrder", r.penaltyOrder}});
    resort(rows, -1);
}

void RaceResultsModel::sortByColumnKey(const QString &key, int order)
{
    const int column = columnOf(key);
    if (column >= 0)
        sort(column, Qt::SortOrder(order));
}

void RaceResultsModel::setByGroups(bool on)
{
    if (on && mByGroups) {
        // Already grouped: regrouping again would copy the additional-group rows once more.
        resort(mRows, -1);
        return;
    }
    // Must be set before resort, because before and ordered both read it.
    mByGroups = on;
    QList<RaceResultItem> base;
    if (on) {
        for (const RaceResultItem &r : mRows) {
            if (!r.isGroupSeparator)
                base.append(r);
        }
        base = regrouped(base);
    } else {
        // Copies for additional groups cannot be told from the original rows in mRows, so the
        // ungrouped list is the starting point.
        base = mAllRows;
    }
    resort(base, -1);
}

void RaceResultsModel::setQualByAttemptsSum(bool on)
{
    gQualByAttemptsSum = on;
    // Needed for other sort columns too, since the qualifying value also settles ties in points.
    resort(mRows, -1);
}

void RaceResultsModel::sort(int column, Qt::SortOrder order)
{
    if (column >= columns.size())
        return;
    // Column -1 sorts again by the current column, without a new choice to remember or announce.
    if (column != -1) {
        emit raceResultUpdated(QJsonObject{{"kind", "race_params"},
                                           {"resultsSortDataId", columns.at(column).colId},
                                           {"resultsSortOrder", int(order)}});
        mSortColumn = column;
        gSortOrder = order;
    }
    resort(mRows, -1);
}

void RaceResultsModel::resort(QList<RaceResultItem> base, int)
{
    const QString key = columnKey(mSortColumn);
    // With an unchanged row count, rowKey lets selections and other persistent indexes follow
    // their racer.
    replaceRows(mRows, ordered(base, key, gSortOrder), rowKey);
}

QList<RaceResultItem> RaceResultsModel::regrouped(const QList<RaceResultItem> &rows) const
{
    // QMap keeps the groups in ascending id order, with racers without a group (-1) first. A racer
    // of group 1 with additional group 3 appears in both, the second time as a copy whose groupId
    // is 3.
    QMap<int, QList<RaceResultItem>> byGroup;
    for (const RaceResultItem &r : rows) {
        if (r.isGroupSeparator)
            continue;
        byGroup[r.groupId].append(r);
        for (int g : r.addGroup) {
            RaceResultItem copy = r;
            copy.groupId = g;
            byGroup[g].append(copy);
        }
    }
    QList<RaceResultItem> out;
    for (const QList<RaceResultItem> &list : byGroup) {
        for (int i = 0; i < list.size(); ++i) {
            out.append(list.at(i));
            out.last().pos = i + 1;
        }
    }
    return out;
}

// Tells whether a comes before b, and must return false for equal rows, as std::stable_sort
// requires. Ties fall through a chain: race points, then points, then qualifying, then number and
// name.
bool RaceResultsModel::before(const RaceResultItem &a, const RaceResultItem &b, const QString &key, int order) const
{
    const bool asc = order == Qt::AscendingOrder;
    auto numTieBreak = [&]() {
        const int na = numOf(a);
        const int nb = numOf(b);
        if (na != nb)
            return asc ? na < nb : na > nb;
        // Names settle equal numbers alphabetically in both sort directions.
        return a.name < b.name;
    };
    // 1: a first, -1: b first, 0: go on.
    auto disqPrefix = [&]() {
        // Disqualified rows go to the end whichever direction is chosen; among themselves they are
        // ordered by number.
        if (a.isDisqualed != b.isDisqualed)
            return a.isDisqualed ? -1 : 1;
        return 0;
    };
    auto qualTieBreak = [&]() {
        if (const int d = disqPrefix())
            return d > 0;
        if (a.isDisqualed)
            return numTieBreak();
        const int va = gQualByAttemptsSum ? a.qualResultSum : a.qualResult;
        const int vb = gQualByAttemptsSum ? b.qualResultSum : b.qualResult;
        const qint64 ta = gQualByAttemptsSum ? a.qualResultSumTimestamp : a.qualResultTimestamp;
        const qint64 tb = gQualByAttemptsSum ? b.qualResultSumTimestamp : b.qualResultTimestamp;
        // A value of 0 means there is no result, so it goes behind real ones in both directions;
        // otherwise it would count as the fastest time.
        if ((va == 0) != (vb == 0))
            return va != 0;
        if (va == 0)
            return numTieBreak();
        // Of two equal results the one with the earlier timestamp leads, whatever the direction.
        if (va == vb)
            return ta < tb;
        return asc ? va < vb : va > vb;
    };
    auto pointsTieBreak = [&]() {
        if (const int d = disqPrefix())
            return d > 0;
        if (a.isDisqualed)
            return numTieBreak();
        const double sa = a.points + a.pointsPenalty;
        const double sb = b.points + b.pointsPenalty;
        if (sa == sb)
            return qualTieBreak();
        // Ascending means best first, so for points the larger sum leads: 30 comes before 25,
        // while for times the smaller value leads.
        return asc ? sa > sb : sa < sb;
    };
    auto racePointsTieBreak = [&]() {
        if (const int d = disqPrefix())
            return d > 0;
        if (a.isDisqualed)
            return numTieBreak();
        if (a.racePoints == b.racePoints)
            return pointsTieBreak();
        return asc ? a.racePoints > b.racePoints : a.racePoints < b.racePoints;
    };

    // Handled before the general group rule, so that sorting by this column can also reverse the
    // order of the groups.
    if (key == QLatin1String("GROUP")) {
        if (a.groupId != b.groupId)
            return asc ? a.groupId < b.groupId : a.groupId > b.groupId;
        return racePointsTieBreak();
    }
    // Keeps the rows of a group together for any other column; ordered relies on that when it
    // limits penalties and inserts separators.
    if (mByGroups && a.groupId != b.groupId)
        return a.groupId < b.groupId;
    if (keepsOrder(key))
        return a.loadIndex < b.loadIndex;
    if (key == QLatin1String("NUM"))
        return numTieBreak();
    if (key == QLatin1String("NAME")) {
        if (a.name == b.name)
            return numTieBreak();
        return asc ? a.name < b.name : a.name > b.name;
    }
    if (key == QLatin1String("QUAL"))
        return qualTieBreak();
    if (key == QLatin1String("BESTLAP")) {
        if (const int d = disqPrefix())
            return d > 0;
        if (a.isDisqualed)
            return numTieBreak();
        if ((a.bestLapTime == 0) != (b.bestLapTime == 0))
            return a.bestLapTime != 0;
        if (a.bestLapTime == 0)
            return numTieBreak();
        // Equal laps count as equal, and the stable sort leaves them in their previous order.
        if (a.bestLapTime == b.bestLapTime)
            return false;
        return asc ? a.bestLapTime < b.bestLapTime : a.bestLapTime > b.bestLapTime;
    }
    if (key == QLatin1String("POINTS"))
        return pointsTieBreak();
    if (key == QLatin1String("POINTSRACE"))
        return racePointsTieBreak();
    // An unknown or empty key compares nothing, so the rows keep the order they came in.
    return false;
}

QList<RaceResultItem> RaceResultsModel::ordered(QList<RaceResultItem> rows, const QString &key, int order) const
{
    // Old separators must go first, because new ones are inserted at the end.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RaceResultItem &r) { return r.isGroupSeparator; }),
               rows.end());
    // Sorts by a key that compares nothing start from the load order (regrouped when by
    // groups), so a penalty moves its row once, not once more on every sort.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const RaceResultItem &a, const RaceResultItem &b) { return before(a, b, key, order); });

    // Names a penalised row by its ids and not by its position, since every applied penalty can
    // shift the other rows.
    struct Entry
    {
        int penaltyOrder;
        int posPenalty;
        int competitorId;
        int groupId;
    };
    QList<Entry> entries;
    for (const RaceResultItem &r : rows) {
        if (r.posPenalty != 0)
            entries.append({r.penaltyOrder, r.posPenalty, r.competitorId, r.groupId});
    }
    // Penalties are applied in the order they were given, because each move changes the places
    // from which the next one counts.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.penaltyOrder < b.penaltyOrder; });
    for (const Entry &e : entries) {
        if (e.competitorId < 0)
            continue;
        int i = -1;
        for (int k = 0; k < rows.size(); ++k) {
            // With groups on, the group must match as well, so that a copy in another group is not
            // moved instead.
            if (rows.at(k).competitorId == e.competitorId && (!mByGroups || rows.at(k).groupId == e.groupId)) {
                i = k;
                break;
            }
        }
        if (i < 0)
            continue;
        int first = 0;
        int last = rows.size() - 1;
        if (mByGroups) {
            // A penalty never carries a row out of its own group.
            first = i;
            while (first > 0 && rows.at(first - 1).groupId == e.groupId)
                --first;
            last = i;
            while (last < rows.size() - 1 && rows.at(last + 1).groupId == e.groupId)
                ++last;
        }
        // A positive penalty moves the row down and a negative one up, as far as the limits allow:
        // index 2 with a penalty of 3 in a list of five rows gives 5, cut to 4.
        const int target = qBound(first, i + e.posPenalty, last);
        rows.move(i, target);
    }

    QList<RaceResultItem> out;
    int counter = 1;
    for (int i = 0; i < rows.size(); ++i) {
        RaceResultItem r = rows.at(i);
        // A separator stands only between two groups, not before the first, and the count restarts
        // after it: two rows of group 1 and one of group 3 become 1, 2, separator, 1.
        if (mByGroups && i > 0 && r.groupId != rows.at(i - 1).groupId) {
            RaceResultItem separator;
            separator.isGroupSeparator = true;
            separator.groupId = r.groupId;
            separator.pos = 1;
            out.append(separator);
            counter = 1;
        }
        // The place is set after the penalties were applied, which is why the edit dialog
        // subtracts posPenalty to get the place without it.
        r.pos = counter++;
        out.append(r);
    }
    return out;
}
