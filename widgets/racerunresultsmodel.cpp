/*
 * Holds the results of a run as two lists with the same competitors, one sorted by qualification
 * position and one by race position, and shows the one the sort mode picks. setResults() reads the
 * payload into both lists and replaceRows() brings them into the model without a reset. Edits run
 * the other way: a view first announces "editStarted", then commits through setData(), which sends
 * an event. A new name is also written to the rows at once, while points and penalties show up
 * with the next results. Both lists must keep the same length, as row counts and bounds are taken
 * from either.
 */
#include "racerunresultsmodel.h"

#include "timeformat.h"

#include <QBrush>
#include <QJsonArray>
#include <QLocale>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const char *const ModuleName = "results_model";
const char *const UpdateResultsEvent = "update_results_data";
const char *const SetPenaltyEvent = "set_penalty";
const char *const EditStartedText = "editStarted";

// These names are compared exactly with the penaltyType strings of the payload, so a different
// spelling means the penalty is not found.
const QString PosPenalty = QStringLiteral("posPenalty");
const QString LapsPenalty = QStringLiteral("lapsPenalty");
const QString TotalTimePenalty = QStringLiteral("totalTimePenalty");
const QString BestLapTimePenalty = QStringLiteral("bestLapTimePenalty");
const QString PointsPenalty = QStringLiteral("pointsPenalty");

// The penalty that changes a column, empty for columns no penalty touches.
QString penaltyOfColumn(const QString &key)
{
    if (key == QLatin1String("POS"))
        return PosPenalty;
    if (key == QLatin1String("LAPS"))
        return LapsPenalty;
    if (key == QLatin1String("TOTAL_TIME"))
        return TotalTimePenalty;
    if (key == QLatin1String("BEST_LAP"))
        return BestLapTimePenalty;
    if (key == QLatin1String("POINTS"))
        return PointsPenalty;
    return QString();
}

// Whole values lose the decimal, others get one: 12 gives "12" and 12.5 gives "12.5".
QString formatPoints(double value)
{
    return value == std::floor(value) ? QString::asprintf("%.0f", value) : QString::asprintf("%.1f", value);
}

// Fills what both orders share; pos, diff and gap are left to setResults(). A missing or mistyped
// number mostly reads as 0, including competitorId, whose struct default is -1.
RunResultItem readResult(const QJsonObject &o)
{
    RunResultItem item;
    item.num = o.value("num").toString();
    item.name = o.value("name").toString();
    item.carModel = o.value("carModel").toString();
    const QJsonValue carId = o.value("carId");
    // toInt() alone would turn a missing id into 0, which could be taken for a real car; -1 keeps
    // the two apart.
    item.carId = carId.isDouble() ? carId.toInt() : -1;
    item.totalTime = o.value("totalTime").toInt();
    item.laps = o.value("laps").toInt();
    item.bestLapTime = o.value("bestLapTime").toInt();
    item.bestLapNum = o.value("bestLapNum").toInt();
    item.lastLapTime = o.value("lastLapTime").toInt();
    item.avgLapTime = o.value("avgLapTime").toInt();
    item.sumTime = o.value("sumTime").toInt();
    item.competitorId = o.value("competitorId").toInt();
    item.transponderId = o.value("transponderId").toInt();
    item.state = o.value("state").toInt();
    item.points = o.value("points").toDouble();
    item.groupName = o.value("groupName").toString();

    const QJsonObject sectors = o.value("bestSectors").toObject();
    const int sectorCount = sectors.size();
    // The list is filled with zeros first so that sectors can be stored by number. Appending in
    // key order would not do, because "S10" sorts before "S2".
    for (int i = 0; i < sectorCount; ++i)
        item.bestSectors.append(0);
    for (auto it = sectors.begin(); it != sectors.end(); ++it) {
        const QString key = it.key();
        bool ok = false;
        const int k = key.startsWith(QLatin1Char('S')) ? key.mid(1).toInt(&ok) : 0;
        // A key outside S1..Sn has no place in the list.
        if (ok && k >= 1 && k <= sectorCount)
            item.bestSectors[k - 1] = it.value().toInt();
    }

    const QJsonArray penalties = o.value("penalties").toArray();
    for (const QJsonValue &v : penalties) {
        const QJsonObject p = v.toObject();
        PenaltyItem penalty;
        penalty.penaltyType = p.value("penaltyType").toString();
        // Goes through QVariant because QJsonValue::toInt() returns 0 for a number that does not
        // fit an int.
        penalty.penaltyValue = p.value("penaltyValue").toVariant().toLongLong();
        penalty.penaltyOrder = p.value("penaltyOrder").toInt();
        item.penalties.append(penalty);
    }
    return item;
}

// Records with equal positions may come out in any order, since std::sort is not stable.
bool lessByPos(const RunResultItem &a, const RunResultItem &b)
{
    return a.pos < b.pos;
}

// Points as the operator typed them: C notation or the local one ("12,5").
bool parsePoints(const QString &text, double *points)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = t.toDouble(&ok);
    if (!ok) {
        // "12,5" in a Russian locale; a group separator must not turn it into 125 elsewhere.
        QLocale locale;
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        v = locale.toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    *points = v;
    return true;
}

} // namespace

int RaceRunResultsModel::editedCompetitorId = -1;

RaceRunResultsModel::RaceRunResultsModel()
    : ClearbackgroundTableModel(nullptr, VerticalCentre)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // data() and setData() find a column by its key and not by its place, so entries can be moved
    // here without changing them.
    columns = {
        {tr("Место"), Qt::AlignLeft, 45, QStringLiteral("POS"), -1},
        {tr("Номер"), Qt::AlignRight, 45, QStringLiteral("NUM"), -1},
        {tr("Модель"), Qt::AlignLeft, 50, QStringLiteral("MODEL"), -1},
        {tr("Имя"), Qt::AlignLeft, 110, QStringLiteral("NAME"), -1},
        {tr("Группа"), Qt::AlignLeft, 80, QStringLiteral("GROUP"), -1},
        {tr("Кол-во\nкругов"), Qt::AlignRight, 50, QStringLiteral("LAPS"), centred},
        {tr("Общее\nвремя"), Qt::AlignRight, 80, QStringLiteral("TOTAL_TIME"), centred},
        {tr("Отстав."), Qt::AlignRight, 50, QStringLiteral("DIFF"), -1},
        {tr("Лучший\nКруг"), Qt::AlignRight, 70, QStringLiteral("BEST_LAP"), centred},
        {tr("Очки"), Qt::AlignRight, 50, QStringLiteral("POINTS"), centred},
    };
}

RaceRunResultsModel::~RaceRunResultsModel() = default;

QString RaceRunResultsModel::formatGap(int gap) const
{
    // The leading :: is needed: this one-argument member hides the free function of the same name.
    return ::formatGap(gap, "RaceRunResultsModel");
}

// Returns a reference to a member list, and which list depends on the sort mode at the moment of
// the call. Take a copy if the rows or the mode may change while it is in use.
const QList<RunResultItem> &RaceRunResultsModel::currentRows() const
{
    return currentSortMode != 0 ? raceRows : qualificationRows;
}

void RaceRunResultsModel::setResults(const QJsonObject &payload)
{
    pilotsMap = payload.value("pilotsMap").toObject();
    // The detour through QVariant keeps ids wider than an int and also reads an id sent as a
    // string.
    runId = payload.value("runId").toVariant().toLongLong();
    runGuid = payload.value("runGuid").toString();
    const QJsonArray results = payload.value("results").toArray();
    const int newSortMode = payload.value("sortMode").toInt();

    QList<RunResultItem> newQualification;
    QList<RunResultItem> newRace;
    newQualification.reserve(results.size());
    newRace.reserve(results.size());
    for (const QJsonValue &v : results) {
        const QJsonObject o = v.toObject();
        RunResultItem item = readResult(o);
        // The same record goes into both lists; append() copies it, so overwriting these three
        // fields for the race order leaves the qualification entry as it was.
        item.pos = o.value("qualPos").toInt();
        item.diff = o.value("qualDiff").toInt();
        item.gap = o.value("qualGap").toInt();
        newQualification.append(item);
        item.pos = o.value("racePos").toInt();
        item.diff = o.value("raceDiff").toInt();
        item.gap = o.value("raceGap").toInt();
        newRace.append(item);
    }
    std::sort(newQualification.begin(), newQualification.end(), lessByPos);
    std::sort(newRace.begin(), newRace.end(), lessByPos);
    replaceRows(newQualification, newRace, newSortMode);
}

// Views keep their editors, selection and scroll position across result updates: the count
// change is announced as rows removed or inserted at the end, the new order as a layout change
// that carries every persistent index to the row of the same competitor, and the new values
// as a data change.
void RaceRunResultsModel::replaceRows(const QList<RunResultItem> &newQualification,
                                      const QList<RunResultItem> &newRace, int newSortMode)
{
    const int oldCount = qualificationRows.size();
    const int newCount = newQualification.size();
    // Going from 5 rows to 3 removes rows 3 to 4, and from 3 to 5 inserts rows 3 to 4. Both lists
    // change between the begin and end calls, so that rowCount() is right whichever list is shown.
    // The contents may still be in the old order here; the layout change below puts that right.
    if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        qualificationRows.erase(qualificationRows.begin() + newCount, qualificationRows.end());
        raceRows.erase(raceRows.begin() + newCount, raceRows.end());
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) {
            qualificationRows.append(newQualification.at(i));
            raceRows.append(newRace.at(i));
        }
        endInsertRows();
    }
    // With no rows left there is nothing to rearrange, and the index(newCount - 1, ...) used below
    // would be invalid.
    if (newCount == 0) {
        currentSortMode = newSortMode;
        return;
    }

    emit layoutAboutToBeChanged();
    // Must be a copy taken before the assignments below: currentRows() returns a reference to a
    // member that is about to be overwritten, and the sort mode may switch to the other list. The
    // old row numbers have meaning in this order alone.
    const QList<RunResultItem> oldRows = currentRows();
    qualificationRows = newQualification;
    raceRows = newRace;
    currentSortMode = newSortMode;
    const QList<RunResultItem> &rows = currentRows();
    // Read after layoutAboutToBeChanged, because listeners such as sort proxies create persistent
    // indexes in answer to that signal.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        int row = index.row();
        const int competitorId = oldRows.value(row).competitorId;
        // If an editor is open on row 2 for competitor 7 and that competitor now stands at row 0,
        // its index moves to row 0. When the competitor has left the run, the index keeps its row
        // number, capped at the last row.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).competitorId == competitorId) {
                row = i;
                break;
            }
        }
        to.append(createIndex(qMin(row, newCount - 1), index.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
    // The layout change announces just the new order; this makes views read the changed values
    // again.
    emit dataChanged(index(0, 0), index(newCount - 1, columns.size() - 1));
}

void RaceRunResultsModel::clearResults()
{
    // Unlike replaceRows(), a reset makes views drop their selection and persistent indexes. The
    // run ids and the sort mode stay as they were.
    beginResetModel();
    qualificationRows.clear();
    raceRows.clear();
    endResetModel();
}

int RaceRunResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : currentRows().size();
}

RunResultItem RaceRunResultsModel::getResult(int row) const
{
    // Checking the qualification list is enough because both lists have the same length. A row out
    // of range yields a default record, recognisable by competitorId -1.
    if (row < 0 || row >= qualificationRows.size())
        return RunResultItem();
    return currentRows().at(row);
}

qint64 RaceRunResultsModel::getPenaltyValue(const RunResultItem &item, const QString &penaltyType)
{
    // The first entry of the type wins. The result 0 means either no such penalty or one of zero,
    // and callers treat both as nothing to show.
    for (const PenaltyItem &p : item.penalties) {
        if (p.penaltyType == penaltyType)
            return p.penaltyValue;
    }
    return 0;
}

QVariant RaceRunResultsModel::data(const QModelIndex &index, int role) const
{
    if (role == ColumnKeyRole)
        return isCellIndex(index) ? columnKey(index.column()) : QString();
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);

    const RunResultItem &item = currentRows().at(index.row());
    const QString key = columnKey(index.column());

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("POS")) {
            QString text = QString::asprintf("%d", item.pos);
            // The sign is always printed and a zero penalty is left out: position 3 with penalty 2
            // reads "3(+2)". The position itself is shown as the run sent it, without adding the
            // penalty.
            if (const qint64 p = getPenaltyValue(item, PosPenalty))
                text += QString::asprintf("(%+lld)", p);
            return text;
        }
        if (key == QLatin1String("NUM"))
            return item.num;
        if (key == QLatin1String("MODEL"))
            return item.carModel;
        if (key == QLatin1String("NAME"))
            return item.name;
        if (key == QLatin1String("GROUP"))
            return item.groupName;
        if (key == QLatin1String("LAPS")) {
            QString text = QString::asprintf("%d", item.laps);
            if (const qint64 p = getPenaltyValue(item, LapsPenalty))
                text += QString::asprintf("(%+lld)", p);
            return text;
        }
        if (key == QLatin1String("TOTAL_TIME") || key == QLatin1String("BEST_LAP")) {
            const bool total = key == QLatin1String("TOTAL_TIME");
            QString text = formatLapTime(total ? item.totalTime : item.bestLapTime);
            if (const qint64 p = getPenaltyValue(item, total ? TotalTimePenalty : BestLapTimePenalty))
                text += QLatin1Char('(') + formatTimePrecision(p) + QLatin1Char(')');
            return text;
        }
        if (key == QLatin1String("DIFF"))
            return formatGap(item.diff);
        if (key == QLatin1String("POINTS")) {
            // The editor gets the points the run keeps, without the penalty, so that an
            // unchanged commit sends them back unchanged.
            if (role == Qt::EditRole)
                return QString::number(item.points, 'g', 12);
            // Here the penalty is added before display, unlike in the other columns: 10 points
            // with penalty -2 read "8(-2)". A positive penalty gets no plus sign, so 10 with 3
            // reads "13(3)".
            const qint64 p = getPenaltyValue(item, PointsPenalty);
            QString text = formatPoints(item.points + double(p));
            if (p != 0)
                text += QStringLiteral("(%1)").arg(p);
            return text;
        }
        return QString();
    }
    if (role == Qt::BackgroundRole) {
        const QString penaltyType = penaltyOfColumn(key);
        // Tints the cell when its own column carries a penalty; otherwise the base class decides
        // the background.
        if (!penaltyType.isEmpty() && getPenaltyValue(item, penaltyType) != 0)
            return QBrush(penaltyColor, Qt::SolidPattern);
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RaceRunResultsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (isCellIndex(index) && columnKey(index.column()) == QLatin1String("POINTS"))
        f |= Qt::ItemIsEditable;
    return f;
}

// The record an edit applies to: the competitor remembered at "editStarted" when it is still
// in the run, else the one now at the edited row.
const RunResultItem *RaceRunResultsModel::editedRecord(int row) const
{
    // Searching one list will do, as both hold the same competitors. The returned pointer leads
    // into that list and is valid only until the rows change, so callers copy what they need
    // before they emit anything.
    if (editedCompetitorId != -1) {
        for (const RunResultItem &item : qualificationRows) {
            if (item.competitorId == editedCompetitorId)
                return &item;
        }
    }
    const QList<RunResultItem> &rows = currentRows();
    return row >= 0 && row < rows.size() ? &rows.at(row) : nullptr;
}

bool RaceRunResultsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Not an edit but a notice from the view that an editor is opening. It remembers who stands at
    // the row now, because new results may move the rows before the commit. The result is false
    // since no data changed.
    if (role == Qt::UserRole) {
        editedCompetitorId = -1;
        if (isCellIndex(index) && value.toString() == QLatin1String(EditStartedText)) {
            editedCompetitorId = currentRows().at(index.row()).competitorId;
            return false;
        }
    }
    if (!isCellIndex(index))
        return false;

    const QString key = columnKey(index.column());
    if (key == QLatin1String("NAME")) {
        const RunResultItem *record = editedRecord(index.row());
        // Copied now, because the record must not be touched once signals go out and receivers may
        // replace the rows.
        const int competitorId = record->competitorId;
        const QString num = record->num;
        const QString name = value.toString();
        // The name is changed in both lists so that it stays the same when the sort mode changes.
        for (QList<RunResultItem> *list : {&qualificationRows, &raceRows}) {
            for (RunResultItem &item : *list) {
                if (item.competitorId == competitorId) {
                    item.name = name;
                    break;
                }
            }
        }
        // Forgotten before any signal goes out, so the next edit does not land on this competitor.
        editedCompetitorId = -1;
        const int nameColumn = index.column();
        const QList<RunResultItem> &rows = currentRows();
        // The row is looked up again because the edited competitor need not be the one at
        // index.row() any more.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).competitorId == competitorId) {
                emit dataChanged(this->index(i, nameColumn), this->index(i, nameColumn));
                break;
            }
        }
        QJsonObject payload;
        payload.insert("num", num);
        payload.insert("competitorId", competitorId);
        payload.insert("name", name);
        payload.insert("runId", runId);
        payload.insert("runGuid", runGuid);
        // Sent last: a receiver may call setResults() while the signal is delivered, and nothing
        // of the rows is read afterwards.
        emit pluginSignal(ModuleName, UpdateResultsEvent, payload);
        return true;
    }
    if (key == QLatin1String("POINTS")) {
        const int competitorId = editedRecord(index.row())->competitorId;
        // Cleared before the text is parsed, so a refused edit ends the remembered competitor as
        // well.
        editedCompetitorId = -1;
        double points = 0.0;
        // Text that is not a number (the shown "8(-2)", a typo) must not wipe the points.
        if (!parsePoints(value.toString(), &points)) {
            qWarning("RaceRunResultsModel: points \"%s\" are not a number, edit refused",
                     qPrintable(value.toString()));
            return false;
        }
        // The rows keep the old points here. The new value appears when the run answers with new
        // results, although true is returned now.
        QJsonObject payload;
        payload.insert("runId", runId);
        payload.insert("competitorId", competitorId);
        payload.insert("points", points);
        emit pluginSignal(ModuleName, UpdateResultsEvent, payload);
        return true;
    }
    return false;
}

void RaceRunResultsModel::setPenalty(qint64 competitorId, const QString &penaltyType, qint64 penaltyValue,
                                     const QString &comment)
{
    // Finds the highest order among the penalties of all competitors, and the new one goes after
    // it: orders 1, 2 and 4 give 5, and a run without penalties gives 1. The rows are not changed
    // here.
    int order = 0;
    for (const RunResultItem &item : qAsConst(qualificationRows)) {
        for (const PenaltyItem &p : item.penalties)
            order = qMax(order, p.penaltyOrder);
    }
    QJsonObject payload;
    payload.insert("runId", runId);
    payload.insert("competitorId", competitorId);
    payload.insert("penaltyType", penaltyType);
    payload.insert("penaltyValue", penaltyValue);
    payload.insert("penaltyOrder", order + 1);
    payload.insert("comment", comment);
    emit pluginSignal(ModuleName, SetPenaltyEvent, payload);
}
