#include "mainguiresultsmodel.h"

#include "timeformat.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <functional>

namespace MainGui {

namespace {

const QString ModuleName = QStringLiteral("results_model");
const QString UpdateResultsEvent = QStringLiteral("update_results_data");
const QString SetPenaltyEvent = QStringLiteral("set_penalty");

const QString PosPenalty = QStringLiteral("posPenalty");
const QString LapsPenalty = QStringLiteral("lapsPenalty");
const QString TotalTimePenalty = QStringLiteral("totalTimePenalty");
const QString BestLapTimePenalty = QStringLiteral("bestLapTimePenalty");
const QString PitsPenalty = QStringLiteral("pitsPenalty");
const QString PointsPenalty = QStringLiteral("pointsPenalty");

RunResultItem readResult(const QJsonObject &o)
{
    RunResultItem item;
    item.num = o.value("num").toVariant().toString();
    item.name = o.value("name").toString();
    item.carModel = o.value("carModel").toString();
    item.carId = o.value("carId").toInt(-1);
    item.totalTime = o.value("totalTime").toInt();
    item.laps = o.value("laps").toInt();
    item.bestLapTime = o.value("bestLapTime").toInt();
    item.bestLapNum = o.value("bestLapNum").toInt();
    item.lastLapTime = o.value("lastLapTime").toInt();
    item.pitStops = o.value("pitStops").toInt();
    item.competitorId = o.value("competitorId").toInt(0);
    item.pilotId = o.value("pilotId").toInt(-1);
    item.transponderId = o.value("transponderId").toInt();
    item.state = o.value("state").toInt();
    item.sessionTime = o.value("sessionTime").toInt();
    item.avgLapTime = o.value("avgLapTime").toInt();
    item.sumTime = o.value("sumTime").toInt();
    item.points = o.value("points").toDouble();
    item.deletedCompetitor = o.value("deletedCompetitor").toBool(false);

    const QJsonObject sectors = o.value("bestSectors").toObject();
    const int count = sectors.size();
    for (int i = 0; i < count; ++i)
        item.bestSectors.append(0);
    for (auto it = sectors.begin(); it != sectors.end(); ++it) {
        bool ok = false;
        const int k = it.key().startsWith(QLatin1Char('S')) ? it.key().mid(1).toInt(&ok) : 0;
        // A key outside S1..Sn has no place in the list.
        if (ok && k >= 1 && k <= count)
            item.bestSectors[k - 1] = it.value().toInt();
    }
    const QJsonArray penalties = o.value("penalties").toArray();
    for (const QJsonValue &v : penalties) {
        const QJsonObject p = v.toObject();
        PenaltyItem penalty;
        penalty.penaltyType = p.value("penaltyType").toString();
        penalty.penaltyValue = p.value("penaltyValue").toVariant().toLongLong();
        penalty.penaltyOrder = p.value("penaltyOrder").toInt();
        item.penalties.append(penalty);
    }
    return item;
}

QString penaltySuffix(qint64 p)
{
    return p != 0 ? QString::asprintf("(%+lld)", p) : QString();
}

QString formatPoints(double value)
{
    return value == std::floor(value) ? QString::asprintf("%.0f", value) : QString::asprintf("%.1f", value);
}

// Points as the operator typed them: C notation or the local one ("12,5").
bool parsePoints(const QString &text, double *points)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = t.toDouble(&ok);
    if (!ok) {
        QLocale locale;
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        v = locale.toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    *points = v;
    return true;
}

QString sessionText(int sessionTime)
{
    const int v = sessionTime + 500;
    if (v < 3600000)
        return QString::asprintf("%02d:%02d", (v % 3600000) / 60000, (v % 60000) / 1000);
    return QString::asprintf("%d:%02d:%02d", v / 3600000, (v % 3600000) / 60000, (v % 60000) / 1000);
}

} // namespace

RaceRunResultsModel::RaceRunResultsModel()
    : ClearbackgroundTableModel(nullptr)
    , highlightBrush(QColor(255, 127, 127), Qt::SolidPattern)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {tr("Место"), Qt::AlignLeft, 45, QStringLiteral("POS"), -1},
        {tr("Номер"), Qt::AlignRight, 45, QStringLiteral("NUM"), -1},
        {tr("Модель"), Qt::AlignLeft, 45, QStringLiteral("MODEL"), -1},
        {tr("Имя"), Qt::AlignLeft, 110, QStringLiteral("NAME"), -1},
        {tr("Кол-во\nкругов"), Qt::AlignRight, 50, QStringLiteral("LAPS"), centred},
        {tr("Время\nсессии"), Qt::AlignRight, 80, QStringLiteral("SESSION_TIME"), centred},
        {tr("Общее\nвремя"), Qt::AlignRight, 80, QStringLiteral("TOTAL_TIME"), centred},
        {tr("Отстав."), Qt::AlignRight, 50, QStringLiteral("DIFF"), -1},
        {tr("Лучший\nКруг"), Qt::AlignRight, 70, QStringLiteral("BEST_LAP"), centred},
        {tr("Последний\nКруг"), Qt::AlignRight, 70, QStringLiteral("LAST_LAP"), centred},
        {tr("Текущий\nКруг"), Qt::AlignRight, 0, QStringLiteral("CURRENT_LAP"), centred},
        {tr("Пит\nстопы"), Qt::AlignRight, 0, QStringLiteral("PITS_COUNT"), centred},
        {tr("Очки"), Qt::AlignRight, 0, QStringLiteral("POINTS"), centred},
    };
}

RaceRunResultsModel::~RaceRunResultsModel() = default;

int RaceRunResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : currentList().size();
}

// A change of order or values keeps every persistent index (selection, open editor) on its
// competitor: the owner changes the lists, then the indexes are carried by competitor id.
void RaceRunResultsModel::changeLayout(const std::function<void()> &change)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    QList<int> competitors;
    competitors.reserve(from.size());
    for (const QModelIndex &index : from)
        competitors.append(currentList().value(index.row()).competitorId);
    change();
    const QList<RunResultItem> &rows = currentList();
    QHash<int, int> rowOf;
    for (int i = rows.size() - 1; i >= 0; --i)
        rowOf.insert(rows.at(i).competitorId, i);
    QModelIndexList to;
    to.reserve(from.size());
    for (int i = 0; i < from.size(); ++i) {
        const int row = rowOf.value(competitors.at(i), -1);
        to.append(row >= 0 ? createIndex(row, from.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void RaceRunResultsModel::setResults(const QJsonObject &results)
{
    runId = results.contains("runId") ? results.value("runId").toInt(-1) : -1;
    runGuid = results.value("runGuid").toString();
    isRace = results.value("raceId").toInt(-1) != -1;

    QList<RunResultItem> newQual;
    QList<RunResultItem> newRace;
    const QJsonArray array = results.value("results").toArray();
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        if (o.value("competitorId").toInt(0) == -1)
            continue;
        RunResultItem item = readResult(o);
        item.pos = o.value("qualPos").toInt();
        item.diff = o.value("qualDiff").toInt();
        item.gap = o.value("qualGap").toInt();
        newQual.append(item);
        item.pos = o.value("racePos").toInt();
        item.diff = o.value("raceDiff").toInt();
        item.gap = o.value("raceGap").toInt();
        newRace.append(item);
    }
    const auto byPos = [](const RunResultItem &a, const RunResultItem &b) { return a.pos < b.pos; };
    std::stable_sort(newQual.begin(), newQual.end(), byPos);
    std::stable_sort(newRace.begin(), newRace.end(), byPos);

    // The count change is announced first (rows at the end), then the new order as a layout
    // change that moves each persistent index to its competitor's new row.
    const int oldCount = qualResults.size();
    const int newCount = newQual.size();
    if (newCount < oldCount) {
        // Rows of competitors that stay are not the ones removed: move the leaving ones last.
        QSet<int> staying;
        for (const RunResultItem &item : qAsConst(newQual))
            staying.insert(item.competitorId);
        changeLayout([&] {
            const auto leavingLast = [&](const RunResultItem &a, const RunResultItem &b) {
                return staying.contains(a.competitorId) && !staying.contains(b.competitorId);
            };
            std::stable_sort(qualResults.begin(), qualResults.end(), leavingLast);
            std::stable_sort(raceResults.begin(), raceResults.end(), leavingLast);
        });
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        qualResults.erase(qualResults.begin() + newCount, qualResults.end());
        raceResults.erase(raceResults.begin() + newCount, raceResults.end());
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) {
            qualResults.append(newQual.at(i));
            raceResults.append(newRace.at(i));
        }
        endInsertRows();
    }
    if (newCount == 0)
        return;
    changeLayout([&] {
        qualResults = newQual;
        raceResults = newRace;
    });
    emit dataChanged(index(0, 0), index(newCount - 1, columns.size() - 1));
}

void RaceRunResultsModel::applySortMode(int mode)
{
    changeLayout([&] { sortMode = mode; });
}

RunResultItem RaceRunResultsModel::getResult(int row) const
{
    const QList<RunResultItem> &rows = currentList();
    if (row < 0 || row >= qualResults.size() || row >= rows.size())
        return RunResultItem();
    return rows.at(row);
}

QJsonArray RaceRunResultsModel::getSelectedCompetitors(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    QJsonArray out;
    const QList<RunResultItem> &list = currentList();
    for (int r : qAsConst(rows)) {
        if (r < 0 || r >= list.size())
            continue;
        const RunResultItem &item = list.at(r);
        out.append(QJsonObject{{"name", item.name}, {"num", item.num}, {"competitorId", item.competitorId}});
    }
    return out;
}

qint64 RaceRunResultsModel::getPenaltyValue(const RunResultItem &item, const QString &penaltyType)
{
    for (const PenaltyItem &p : item.penalties) {
        if (p.penaltyType == penaltyType)
            return p.penaltyValue;
    }
    return 0;
}

void RaceRunResultsModel::setPenalty(int competitorId, const QString &penaltyType, qint64 penaltyValue,
                                     const QString &comment)
{
    int order = 0;
    for (const RunResultItem &item : qAsConst(qualResults)) {
        for (const PenaltyItem &p : item.penalties)
            order = qMax(order, p.penaltyOrder);
    }
    emit pluginSignal(ModuleName, SetPenaltyEvent,
                      QJsonObject{{"runId", runId},
                                  {"competitorId", competitorId},
                                  {"penaltyType", penaltyType},
                                  {"penaltyValue", penaltyValue},
                                  {"penaltyOrder", order + 1},
                                  {"comment", comment}});
}

void RaceRunResultsModel::markDeleted(int competitorId)
{
    changeLayout([&] {
        for (QList<RunResultItem> *list : {&qualResults, &raceResults}) {
            for (RunResultItem &item : *list) {
                if (item.competitorId == competitorId)
                    item.deletedCompetitor = true;
            }
        }
    });
}

void RaceRunResultsModel::unmarkDeleted(int competitorId)
{
    changeLayout([&] {
        for (QList<RunResultItem> *list : {&qualResults, &raceResults}) {
            for (RunResultItem &item : *list) {
                if (item.competitorId == competitorId)
                    item.deletedCompetitor = false;
            }
        }
    });
}

void RaceRunResultsModel::setRaceLimits(const QJsonObject &raceParams)
{
    changeLayout([&] {
        minimalSessionTime = raceParams.value("minimalSessionTime").toInt() * 60000;
        maximalSessionTime = raceParams.value("maximalSessionTime").toInt() * 60000;
        minimalPitsCount = raceParams.value("minimalPitsCount").toInt();
        maximalPitsCount = raceParams.value("maximalPitsCount").toInt();
    });
}

void RaceRunResultsModel::updateSessionTimes(const QJsonArray &sessionData)
{
    if (qualResults.isEmpty())
        return;
    const int sessionColumn = columnOf(QStringLiteral("SESSION_TIME"));
    const int lapColumn = columnOf(QStringLiteral("CURRENT_LAP"));
    bool changed = false;
    for (const QJsonValue &v : sessionData) {
        const QJsonObject o = v.toObject();
        const int competitorId = o.value("competitorId").toInt(-1);
        if (competitorId == -1)
            continue;
        for (QList<RunResultItem> *list : {&qualResults, &raceResults}) {
            for (RunResultItem &item : *list) {
                if (item.competitorId == competitorId) {
                    item.sessionTime = o.value("sessionTime").toInt();
                    item.currentLapTime = o.value("currentLapTime").toInt();
                    changed = true;
                    break;
                }
            }
        }
    }
    // Values change in place, rows keep their order: one data change covers them all.
    if (changed)
        emit dataChanged(index(0, qMin(sessionColumn, lapColumn)),
                         index(rowCount() - 1, qMax(sessionColumn, lapColumn)));
}

QVariant RaceRunResultsModel::displayText(const RunResultItem &item, const QString &key, int role) const
{
    if (key == QLatin1String("POS"))
        return QString::asprintf("%d", item.pos) + penaltySuffix(getPenaltyValue(item, PosPenalty));
    if (key == QLatin1String("NUM"))
        return item.num;
    if (key == QLatin1String("MODEL"))
        return item.carModel;
    if (key == QLatin1String("NAME"))
        return item.name;
    if (key == QLatin1String("LAPS"))
        return QString::asprintf("%d", item.laps) + penaltySuffix(getPenaltyValue(item, LapsPenalty));
    if (key == QLatin1String("SESSION_TIME"))
        return sessionText(item.sessionTime);
    if (key == QLatin1String("TOTAL_TIME") || key == QLatin1String("BEST_LAP")) {
        const bool total = key == QLatin1String("TOTAL_TIME");
        QString text = formatLapTime(total ? item.totalTime : item.bestLapTime);
        if (const qint64 p = getPenaltyValue(item, total ? TotalTimePenalty : BestLapTimePenalty))
            text += QLatin1Char('(') + formatTimePrecision(p) + QLatin1Char(')');
        return text;
    }
    if (key == QLatin1String("DIFF"))
        return formatGap(item.diff, "MainGui::RaceRunResultsModel");
    if (key == QLatin1String("LAST_LAP"))
        return formatLapTime(item.lastLapTime);
    if (key == QLatin1String("CURRENT_LAP"))
        return formatLapTime(item.currentLapTime);
    if (key == QLatin1String("PITS_COUNT")) {
        const qint64 p = getPenaltyValue(item, PitsPenalty);
        if (p == 0 && item.pitStops == 0)
            return QString();
        return QString::asprintf("%d", item.pitStops) + penaltySuffix(p);
    }
    if (key == QLatin1String("POINTS")) {
        // The editor starts from the bare points the run keeps, so an unchanged commit sends
        // them back unchanged rather than the shown "10.5(-2)".
        if (role == Qt::EditRole)
            return QString::number(item.points, 'g', 12);
        const qint64 p = getPenaltyValue(item, PointsPenalty);
        QString text = formatPoints(item.points + double(p));
        if (p != 0)
            text += QStringLiteral("(%1)").arg(p);
        return text;
    }
    return QString();
}

QBrush RaceRunResultsModel::background(const RunResultItem &item, const QString &key) const
{
    if (item.deletedCompetitor)
        return QBrush(QColor(Qt::gray), Qt::SolidPattern);
    static const QHash<QString, QString> penaltyOf = {
        {QStringLiteral("TOTAL_TIME"), TotalTimePenalty}, {QStringLiteral("BEST_LAP"), BestLapTimePenalty},
        {QStringLiteral("LAPS"), LapsPenalty},            {QStringLiteral("POS"), PosPenalty},
        {QStringLiteral("POINTS"), PointsPenalty}};
    const auto it = penaltyOf.constFind(key);
    if (it != penaltyOf.constEnd()) {
        if (getPenaltyValue(item, it.value()) != 0)
            return highlightBrush;
    } else if (key == QLatin1String("PITS_COUNT")) {
        if ((minimalPitsCount > 0 && item.pitStops < minimalPitsCount)
            || (maximalPitsCount > 0 && item.pitStops > maximalPitsCount)
            || getPenaltyValue(item, PitsPenalty) != 0)
            return highlightBrush;
    } else if (key == QLatin1String("SESSION_TIME")) {
        if ((minimalSessionTime != 0 && item.sessionTime < minimalSessionTime)
            || (maximalSessionTime != 0 && item.sessionTime > maximalSessionTime))
            return highlightBrush;
    }
    return backgroundBrush;
}

QVariant RaceRunResultsModel::data(const QModelIndex &index, int role) const
{
    if (role == ColumnKeyRole) {
        if (!index.isValid())
            return QVariant();
        return columnKey(index.column());
    }
    if (!index.isValid())
        return ClearbackgroundTableModel::data(index, role);
    const QList<RunResultItem> &rows = currentList();
    const bool inList = index.row() >= 0 && index.row() < rows.size() && index.column() >= 0
        && index.column() < columns.size();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (!inList)
            return QString();
        return displayText(rows.at(index.row()), columnKey(index.column()), role);
    }
    if (role == Qt::BackgroundRole) {
        if (!inList)
            return QVariant();
        return background(rows.at(index.row()), columnKey(index.column()));
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RaceRunResultsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (!index.isValid())
        return f;
    f |= Qt::ItemNeverHasChildren;
    const QString key = columnKey(index.column());
    if ((key == QLatin1String("NAME") && !isRace) || key == QLatin1String("POINTS"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RaceRunResultsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::UserRole) {
        editedCompetitorId = -1;
        if (index.isValid() && value.toString() == QLatin1String("editStarted")) {
            const QList<RunResultItem> &rows = currentList();
            if (index.row() >= 0 && index.row() < rows.size())
                editedCompetitorId = rows.at(index.row()).competitorId;
            return false;
        }
    }
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return false;

    RunResultItem record = currentList().at(index.row());
    if (editedCompetitorId != -1) {
        for (const RunResultItem &item : qAsConst(qualResults)) {
            if (item.competitorId == editedCompetitorId) {
                record = item;
                break;
            }
        }
    }
    const QString key = columnKey(index.column());
    if (key == QLatin1String("NAME")) {
        const QString name = value.toString();
        for (QList<RunResultItem> *list : {&qualResults, &raceResults}) {
            for (RunResultItem &item : *list) {
                if (item.competitorId == record.competitorId) {
                    item.name = name;
                    break;
                }
            }
        }
        editedCompetitorId = -1;
        emit pluginSignal(ModuleName, UpdateResultsEvent,
                          QJsonObject{{"num", record.num},
                                      {"competitorId", record.competitorId},
                                      {"name", name},
                                      {"runId", runId},
                                      {"runGuid", runGuid}});
        return true;
    }
    if (key == QLatin1String("POINTS")) {
        editedCompetitorId = -1;
        double points = 0.0;
        // Text that is no number (a typo, the shown "10.5(-2)") must not wipe the points.
        if (!parsePoints(value.toString(), &points)) {
            qWarning("results: points \"%s\" are not a number, edit refused", qPrintable(value.toString()));
            return false;
        }
        emit pluginSignal(ModuleName, UpdateResultsEvent,
                          QJsonObject{{"runId", runId}, {"competitorId", record.competitorId}, {"points", points}});
        return true;
    }
    return false;
}

} // namespace MainGui
