/*
 * Gathers competitors from earlier runs or a registration list, ranks them and hands over the
 * ticked ones for a starting grid. fillResults turns the JSON into rows, merging a competitor's
 * results from several runs by the chosen result type, and sortResults orders them through
 * before(). getCheckedItems then exports the ticked rows in displayed order, with the keys that
 * StartingGridsGridModel::addPlaces reads. sourceRunNames and rearrangeResults are read while
 * filling and runPriorities while sorting, so they must be set before fillResults.
 */
#include "startinggridsrunresultsmodel.h"

#include "racepartsutil.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kTeamId = QStringLiteral("teamId");
const QString kCompetitorId = QStringLiteral("competitorId");

// The team id wins over the competitor id, the same precedence as on the grid; -1 means neither is
// given.
int idOf(const QJsonObject &o)
{
    const int teamId = o.value(kTeamId).toInt(-1);
    return teamId != -1 ? teamId : o.value(kCompetitorId).toInt(-1);
}

// The id alone identifies a row, so a row stays the same one when its result or position changes.
qint64 rowKey(const SourceResultRow &row)
{
    return row.id;
}

// A finishing position is a place from 1 on; anything else means the competitor has none.
bool hasPosition(double v)
{
    return v >= 1;
}
}

StartingGridsRunResultsModel::StartingGridsRunResultsModel()
    : RacePartsTableModel(nullptr)
{
    // data() matches the text ids, but the check box and sort() rely on the selector being column
    // 0, so it has to stay first.
    columns = {
        {tr(""), Qt::AlignRight, 20, QStringLiteral("SELECTOR"), -1},
        {tr("#"), Qt::AlignRight, 20, QStringLiteral("POS"), -1},
        {tr("Ст.№"), Qt::AlignRight, 30, QStringLiteral("NUM"), -1},
        {tr("Имя"), Qt::AlignLeft, 130, QStringLiteral("NAME"), -1},
        {tr("Группа"), Qt::AlignLeft, 60, QStringLiteral("GROUP"), -1},
        {tr("Результат"), Qt::AlignRight, 70, QStringLiteral("RESULT"), -1},
        {tr("Источник"), Qt::AlignLeft, 120, QStringLiteral("SOURCERUN"), -1},
    };
}

StartingGridsRunResultsModel::~StartingGridsRunResultsModel() = default;

int StartingGridsRunResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QString StartingGridsRunResultsModel::resultText(const SourceResultRow &row) const
{
    const double v = row.shownValue;
    // Zero stands for no result in all types and shows as blank.
    if (v == 0)
        return QString();
    switch (resultType) {
    // Lap times are in milliseconds. From one minute on, minutes are split off and seconds padded:
    // 65432 gives "1:05.432", while 59999 gives "59.999".
    case BestLap: {
        const qint64 ms = qint64(v);
        if (ms >= 60000)
            return QString::asprintf("%d:%06.3f", int(ms / 60000), double(ms % 60000) / 1000.0);
        return QString::asprintf("%.3f", v / 1000.0);
    }
    case RegistrationList:
        return QString();
    // A missing position arrives as -1 and must not be shown as a number.
    case FinishPosition:
        if (!hasPosition(v))
            return QString();
        break;
    default:
        break;
    }
    // Whole numbers lose their decimals: 12 shows as "12", while 12.5 shows as "12.500000".
    if (v - std::floor(v) == 0)
        return QString::asprintf("%d", int(v));
    return QString::asprintf("%f", v);
}

QVariant StartingGridsRunResultsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const SourceResultRow &row = rows.at(index.row());
    const QString &key = columns.at(index.column()).colId;
    if (role == Qt::CheckStateRole && index.column() == 0)
        return row.checkState;
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("SELECTOR"))
            return QString();
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return row.num;
        if (key == QLatin1String("NAME"))
            return row.name;
        // The row stores just the group id; the name comes from groupsInfo, which fillResults
        // rebuilds on each call.
        if (key == QLatin1String("GROUP"))
            return groupsInfo.value(row.group).name;
        if (key == QLatin1String("RESULT"))
            return resultText(row);
        if (key == QLatin1String("SOURCERUN"))
            return row.sourceRun;
    }
    return ClearbackgroundTableModel::data(index, role);
}

// The check state is the one thing a view can edit; other roles are refused.
bool StartingGridsRunResultsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isCellIndex(index) || role != Qt::CheckStateRole)
        return false;
    rows[index.row()].checkState = value.toInt();
    return true;
}

Qt::ItemFlags StartingGridsRunResultsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// The column does not choose a sort key, and the direction is ignored. Column 0 ranks all rows
// together, any other column ranks them within their groups, and before() does the rest.
void StartingGridsRunResultsModel::sort(int column, Qt::SortOrder)
{
    sortByGroups = column != 0;
    sortResults();
}

// The layout of `sources` depends on the type. For RegistrationList it is a flat array of
// competitors; for the others it holds one array of results per run, whose index also selects the
// name in sourceRunNames. The rows are built anew, so earlier check marks are not carried over.
void StartingGridsRunResultsModel::fillResults(const QJsonArray &sources, int type, const QMap<int, QJsonObject> &groups,
                                               const QMap<int, QJsonObject> &competitorsById)
{
    QList<SourceResultRow> fresh;
    groupsInfo.clear();
    for (const QJsonObject &g : groups) {
        GroupInfo info;
        // Stored under the id inside the object, not under the key of the `groups` map.
        info.id = g.value(QStringLiteral("id")).toInt(-1);
        info.name = g.value(QStringLiteral("name")).toString();
        info.comment = g.value(QStringLiteral("comment")).toString();
        groupsInfo.insert(info.id, info);
    }
    // Has to be set before the rows are built, as their group is looked up here.
    competitors = competitorsById;
    // One competitor with a team id is enough to treat the whole race as a team race.
    bool teamRace = false;
    for (const QJsonObject &c : competitors) {
        if (c.value(kTeamId).toInt(-1) != -1)
            teamRace = true;
    }

    // Registrations are taken one to one, without merging or a result value.
    if (type == RegistrationList) {
        for (const QJsonValue &value : sources) {
            const QJsonObject c = value.toObject();
            SourceResultRow row;
            row.id = idOf(c);
            if (c.value(kTeamId).toInt(-1) != -1)
                row.teamId = row.id;
            row.group = c.value(QStringLiteral("group")).toInt(-1);
            row.transponderId = c.value(QStringLiteral("transponderId")).toInt(-1);
            row.num = c.value(QStringLiteral("num")).toString();
            row.name = c.value(QStringLiteral("name")).toString();
            fresh.append(row);
        }
    } else if (type == BestLap || type == PointsSum || type == PointsMax || type == FinishPosition) {
        for (int s = 0; s < sources.size(); ++s) {
            const QJsonArray results = sources.at(s).toArray();
            double runBest = 0;
            // Positions in `fresh` of the rows this run added first; they receive the run's best
            // value once the run has been read completely.
            QList<int> created;
            for (const QJsonValue &value : results) {
                const QJsonObject r = value.toObject();
                SourceResultRow row;
                row.id = idOf(r);
                row.sourceRun = sourceRunNames.value(s);
                if (teamRace) {
                    row.teamId = row.id;
                    row.pilotId = r.value(QStringLiteral("pilotId")).toInt(-1);
                }
                row.name = r.value(QStringLiteral("name")).toString();
                row.num = r.value(QStringLiteral("num")).toString();
                // The group comes from the competitor's entry, not from the result record; an
                // unknown competitor gets -1.
                row.group = competitors.value(row.id).value(QStringLiteral("group")).toInt(-1);
                row.racePos = r.value(QStringLiteral("racePos")).toInt(-1);
                row.qualPos = r.value(QStringLiteral("qualPos")).toInt(-1);
                row.transponderId = r.value(QStringLiteral("transponderId")).toInt(-1);
                row.raceRunId = r.value(QStringLiteral("raceRunId")).toInt(-1);
                row.carId = r.value(QStringLiteral("carId")).toInt(-1);
                if (row.carId != -1) {
                    // Driven on a track kart: the kart's number and transponder are not his.
                    row.transponderId = -1;
                    row.num.clear();
                }
                double v = 0;
                if (type == BestLap) {
                    // Penalties of the best-lap kind are added to the time: 41200 with a penalty
                    // of 500 counts as 41700. Other kinds are ignored.
                    v = r.value(QStringLiteral("bestLapTime")).toDouble(0);
                    for (const QJsonValue &p : r.value(QStringLiteral("penalties")).toArray()) {
                        const QJsonObject pen = p.toObject();
                        if (pen.value(QStringLiteral("penaltyType")).toString() == QLatin1String("bestLapTimePenalty"))
                            v += pen.value(QStringLiteral("penaltyValue")).toDouble(0);
                    }
                } else if (type == PointsSum || type == PointsMax) {
                    v = r.value(QStringLiteral("points")).toDouble(0);
                } else {
                    v = row.racePos;
                }
                // The rank within the run that rearrangeResults sorts by: qualifying position for
                // best laps, race position otherwise.
                const double position = type == BestLap ? row.qualPos : row.racePos;

                // A competitor seen before, in this run or an earlier one, is merged into the
                // existing row.
                int existing = -1;
                for (int i = 0; i < fresh.size(); ++i) {
                    if (fresh.at(i).id == row.id) {
                        existing = i;
                        break;
                    }
                }
                // Points add up over the runs, so 10 and 8 give 18. The remaining fields stay
                // those of the first result, and rearrangeResults has no effect here.
                if (type == PointsSum) {
                    if (existing >= 0) {
                        fresh[existing].sortValue += v;
                        fresh[existing].shownValue = fresh[existing].sortValue;
                    } else {
                        row.sortValue = row.shownValue = v;
                        fresh.append(row);
                    }
                } else if (existing < 0) {
                    row.shownValue = v;
                    // The two values part ways here: with rearrangeResults rows are ordered by
                    // position in the run, while the result column still shows the time or points.
                    row.sortValue = rearrangeResults ? position : v;
                    fresh.append(row);
                    created.append(fresh.size() - 1);
                } else if (rearrangeResults) {
                    // The better position wins and brings its own result along: third with 41200
                    // and then first with 42000 leaves position 1 showing 42000, although the
                    // earlier lap was faster.
                    if (fresh.at(existing).sortValue > position) {
                        fresh[existing].sortValue = position;
                        fresh[existing].shownValue = v;
                    }
                } else {
                    SourceResultRow &e = fresh[existing];
                    if (type == BestLap) {
                        // Zero means no time, so it never replaces a lap and is itself replaced by
                        // any real one; otherwise the faster lap stays.
                        if (v != 0 && (e.sortValue == 0 || e.sortValue > v))
                            e.sortValue = e.shownValue = v;
                    } else if (type == PointsMax) {
                        if (v > e.sortValue)
                            e.sortValue = e.shownValue = v;
                    } else if (hasPosition(v) && (!hasPosition(e.sortValue) || e.sortValue > v)) {
                        // A missing position never replaces a real one from another run.
                        e.sortValue = e.shownValue = v;
                    }
                }
                // For laps the best is the smallest non-zero time, for points the largest value.
                // Other types leave it at 0.
                if (type == BestLap && v != 0 && (runBest == 0 || v < runBest))
                    runBest = v;
                if (type == PointsMax && v > runBest)
                    runBest = v;
            }
            for (int i : created)
                fresh[i].runBest = runBest;
        }
    }
    // Must be set before sorting, because before() chooses its rules by it; resultText reads it as
    // well.
    resultType = type;
    replaceRows(rows, fresh, rowKey);
    sortResults();
}

// Tells whether `a` ranks ahead of `b`. Equal rows must give false both ways, as std::stable_sort
// requires, so the branches use strict comparisons.
bool StartingGridsRunResultsModel::before(const SourceResultRow &a, const SourceResultRow &b) const
{
    // Groups are ordered by id, not by name, so rows with group -1 come first.
    if (sortByGroups && a.group != b.group)
        return a.group < b.group;
    // With rearranged results the positions interleave the runs: all winners, then all seconds.
    // Equal positions are settled by the best value of the run: of two winners from runs with
    // bests 41200 and 41900, the first leads. Finish positions have no such value and go on to the
    // rules below.
    if (rearrangeResults && resultType != PointsSum) {
        if (a.sortValue != b.sortValue)
            return a.sortValue < b.sortValue;
        if (resultType == BestLap)
            return a.runBest < b.runBest;
        if (resultType == PointsMax)
            return a.runBest > b.runBest;
    }
    // A run without an entry has priority 0; between equal results the lower number goes first.
    const int pa = runPriorities.value(a.raceRunId, 0);
    const int pb = runPriorities.value(b.raceRunId, 0);
    switch (resultType) {
    case BestLap:
        // Competitors with a lap time come before those without, who are ordered by qualifying
        // position.
        if ((a.sortValue != 0) != (b.sortValue != 0))
            return a.sortValue != 0;
        if (a.sortValue == 0)
            return a.qualPos < b.qualPos;
        if (a.sortValue != b.sortValue)
            return a.sortValue < b.sortValue;
        return pa < pb;
    case PointsSum:
    case PointsMax:
        // More points rank higher, the reverse of lap times.
        if (a.sortValue != b.sortValue)
            return a.sortValue > b.sortValue;
        // Reached only with equal values, so both rows have no points here and the race position
        // separates them.
        if (a.sortValue == 0 && a.racePos != b.racePos)
            return a.racePos < b.racePos;
        return pa < pb;
    case RegistrationList: {
        // Rows with a number come first; those without are ordered by name.
        if (a.num.isEmpty() != b.num.isEmpty())
            return !a.num.isEmpty();
        if (a.num.isEmpty())
            return a.name < b.name;
        bool okA = false;
        bool okB = false;
        const int na = RaceParts::leadingInt(a.num, &okA);
        const int nb = RaceParts::leadingInt(b.num, &okB);
        // Compared as numbers where both have one, because text order would put "10" before "9".
        // Equal numbers fall back to the text.
        if (okA && okB && na != nb)
            return na < nb;
        if (okA && okB)
            return a.num < b.num;
        return a.num < b.num;
    }
    default:
        // Rows without a position come after every placed row.
        if (hasPosition(a.sortValue) != hasPosition(b.sortValue))
            return hasPosition(a.sortValue);
        return a.sortValue < b.sortValue;
    }
}

// Sorts a copy so that replaceRows still has the old order to compare with. The sort is stable:
// rows that before() cannot separate keep their current order, which right after filling is the
// order of the sources.
void StartingGridsRunResultsModel::sortResults()
{
    QList<SourceResultRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const SourceResultRow &a, const SourceResultRow &b) {
        return before(a, b);
    });
    replaceRows(rows, sorted, rowKey);
}

// srcPos is the zero-based row in the current order, so it depends on the last sort.
QJsonArray StartingGridsRunResultsModel::getCheckedItems() const
{
    QJsonArray out;
    for (int i = 0; i < rows.size(); ++i) {
        const SourceResultRow &r = rows.at(i);
        if (r.checkState != Qt::Checked)
            continue;
        QJsonObject o{{"competitorId", r.id}, {"transponderId", r.transponderId}, {"num", r.num},
                      {"name", r.name},       {"srcPos", i},                    {"carId", r.carId}};
        // For a team, competitorId above already holds the team id; the extra teamId is what makes
        // addPlaces treat the item as a team.
        if (r.teamId != -1) {
            o.insert("teamId", r.teamId);
            o.insert("pilotId", r.pilotId);
        }
        out.append(o);
    }
    return out;
}

void StartingGridsRunResultsModel::checkAll()
{
    for (SourceResultRow &r : rows)
        r.checkState = Qt::Checked;
    // One signal for the check box column covers all rows. An empty list has no last row to name,
    // hence the test.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, 0));
}

void StartingGridsRunResultsModel::uncheckAll()
{
    for (SourceResultRow &r : rows)
        r.checkState = Qt::Unchecked;
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, 0));
}

// Clears all marks, then ticks up to `count` rows from `start`, `step` apart, and returns their
// indexes. With ten rows, start 1, count 3 and step 2 tick rows 1, 3 and 5. A start past the end
// just clears the marks.
QModelIndexList StartingGridsRunResultsModel::checkByScheme(int start, int count, int step)
{
    for (SourceResultRow &r : rows)
        r.checkState = Qt::Unchecked;
    QModelIndexList checked;
    if (start < rows.size()) {
        // A step below 1 would visit the same row forever: it visits the first row only.
        const int stride = step > 0 ? step : rows.size();
        // Rows before the list use up the count too: start -2, count 3 and step 2 visit -2, 0 and
        // 2 and tick the last two.
        for (int r = start; count > 0 && r < rows.size(); r += stride, --count) {
            if (r >= 0) {
                rows[r].checkState = Qt::Checked;
                checked.append(index(r, 0));
            }
        }
    }
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, 0));
    return checked;
}

// Invalid rows are skipped and a single signal spans the lowest to the highest changed row: rows
// 2, 7 and 4 give the range 2 to 7.
void StartingGridsRunResultsModel::setChecks(const QModelIndexList &indexes, int state)
{
    int lo = -1;
    int hi = -1;
    for (const QModelIndex &idx : indexes) {
        const int r = idx.row();
        if (r < 0 || r >= rows.size())
            continue;
        rows[r].checkState = state;
        // -1 means no row yet; qMin alone would never get past it, while qMax needs no such test.
        lo = lo == -1 ? r : qMin(lo, r);
        hi = qMax(hi, r);
    }
    if (lo != -1)
        emit dataChanged(index(lo, 0), index(hi, 0));
}

void StartingGridsRunResultsModel::checkRows(const QModelIndexList &indexes)
{
    setChecks(indexes, Qt::Checked);
}

void StartingGridsRunResultsModel::uncheckRows(const QModelIndexList &indexes)
{
    setChecks(indexes, Qt::Unchecked);
}
