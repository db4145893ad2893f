/*
 * Keeps a run's laps in time order and supplies the text and colours of their cells. A payload
 * enters through setRunLog, which starts afresh inside a model reset, or updateRunLog, which
 * announces each row change; both pass it to merge. The records live in blocks, while allLapList
 * and filteredLapList, sorted by timestamp, and lapsByIdList, sorted by lap id, hold plain
 * pointers to them. Lookups are binary searches, so after a timestamp changes the lists must be
 * re-sorted before the next search. The cell methods read whichever list the competitor filter
 * selects.
 */
#include "runlogmodel.h"

#include "timeformat.h"

#include <QBrush>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace {

// Laps with the same timestamp count as equal, so stable_sort leaves them in the order they
// already had and their rows do not change places on an update.
bool earlier(const RunLogItem *a, const RunLogItem *b)
{
    return a->timestamp < b->timestamp;
}

bool lowerId(const RunLogItem *a, const RunLogItem *b)
{
    return a->lapId < b->lapId;
}

// Position of a record in a time-ordered list, found by its (unchanged) timestamp; -1 if absent.
int positionOf(const QVector<RunLogItem *> &list, const RunLogItem *record)
{
    // Several laps can share a timestamp, so lower_bound finds the first of them and the loop
    // walks the rest. With timestamps 100, 200, 200, 300 and a record at 200, it starts at
    // position 1 and compares positions 1 and 2.
    auto it = std::lower_bound(list.begin(), list.end(), record->timestamp,
                               [](const RunLogItem *a, qint64 ts) { return a->timestamp < ts; });
    for (; it != list.end() && (*it)->timestamp == record->timestamp; ++it) {
        if (*it == record)
            return int(it - list.begin());
    }
    return -1;
}

// Position of the lap with this id and timestamp in a time-ordered list; -1 if absent.
int positionOf(const QVector<RunLogItem *> &list, int lapId, qint64 timestamp)
{
    // A lap whose stored timestamp differs from the given one is not found, even when its id
    // matches.
    auto it = std::lower_bound(list.begin(), list.end(), timestamp,
                               [](const RunLogItem *a, qint64 ts) { return a->timestamp < ts; });
    for (; it != list.end() && (*it)->timestamp == timestamp; ++it) {
        if ((*it)->lapId == lapId)
            return int(it - list.begin());
    }
    return -1;
}

// Last position whose timestamp is at or below ts; 0 when there is none.
int lastAtOrBelow(const QVector<RunLogItem *> &list, qint64 ts)
{
    // For timestamps 10, 20, 30 and ts 25, upper_bound stops at position 2 and the result is 1.
    // For ts 5 it stops at the start and the result is 0. An empty list gives 0 too, so the result
    // does not prove that a lap stands there.
    auto it = std::upper_bound(list.begin(), list.end(), ts,
                               [](qint64 t, const RunLogItem *a) { return t < a->timestamp; });
    return it == list.begin() ? 0 : int(it - list.begin()) - 1;
}

// Sector number of a column key "SECT_n", -1 for other keys.
int sectorOfKey(const QString &key)
{
    if (!key.startsWith(QLatin1String("SECT_")))
        return -1;
    bool ok = false;
    // Skips the five characters of the prefix, so "SECT_1" gives 1. Text that is no number, or a
    // number outside the sectors array, gives -1, so callers may index the array after checking
    // for >= 0.
    const int n = key.midRef(5).toInt(&ok);
    return ok && n >= 0 && n < RunLogItem::SectorCount ? n : -1;
}

// An unknown text gives 0, which changes nothing when applyFlagTexts ORs it into the flags.
int flagOfText(const QString &text)
{
    static const QHash<QString, int> bits = {
        {QStringLiteral("INVALID"), RunLogItem::Invalid},
        {QStringLiteral("PITIN"), RunLogItem::PitIn},
        {QStringLiteral("PITOUT"), RunLogItem::PitOut},
        {QStringLiteral("INCOMPLETE"), RunLogItem::Incomplete},
        {QStringLiteral("DELETED"), RunLogItem::Deleted},
        {QStringLiteral("REJECTED"), RunLogItem::Rejected},
        {QStringLiteral("GREEN"), RunLogItem::Green},
        {QStringLiteral("WARMUP"), RunLogItem::Warmup},
        {QStringLiteral("YELLOW"), RunLogItem::Yellow},
        {QStringLiteral("RED"), RunLogItem::Red},
        {QStringLiteral("FINISH"), RunLogItem::Finish},
        {QStringLiteral("BESTLAP"), RunLogItem::BestLap},
    };
    return bits.value(text, 0);
}

// Adds to the flags and marks already set and clears none, so applyLap resets both before the
// call.
void applyFlagTexts(RunLogItem *item, const QJsonArray &texts)
{
    for (const QJsonValue &v : texts) {
        const QString text = v.toString();
        if (text.startsWith(QLatin1String("BESTSECTOR_"))) {
            bool ok = false;
            // The prefix has 11 characters: "BESTSECTOR_2" marks sector 2, the one shown under the
            // column key "SECT_2". The range check keeps the write inside the array.
            const int n = text.midRef(11).toInt(&ok);
            if (ok && n >= 0 && n < RunLogItem::SectorCount)
                item->bestSectorMarks[n] = 1;
            continue;
        }
        item->flags |= flagOfText(text);
    }
}

// One walk over the lap object's keys: a 24-hour log has 100,000 of them, and looking up
// each of some twenty keys separately costs several times more.
void applyLap(RunLogItem *item, const QJsonObject &o)
{
    enum Field {
        Timestamp, LapId, LapNum, TransponderId, LapTime, CurrentLapNum, LapPosition, LapCommand,
        BatteryVoltage, PosChange, CompetitorId, ClientId, CarId, PilotId, ChangingPilotId, Num, Name,
        Sectors, LapType, LapFlags
    };
    // Turns a key into a case of the switch below with one hash lookup. A new field needs an enum
    // value, an entry here, a reset value and a case.
    static const QHash<QString, int> fields = {
        {QStringLiteral("timestamp"), Timestamp}, {QStringLiteral("lapId"), LapId},
        {QStringLiteral("lapNum"), LapNum}, {QStringLiteral("transponderId"), TransponderId},
        {QStringLiteral("lapTime"), LapTime}, {QStringLiteral("currentLapNum"), CurrentLapNum},
        {QStringLiteral("lapPosition"), LapPosition}, {QStringLiteral("lapCommand"), LapCommand},
        {QStringLiteral("batteryVoltage"), BatteryVoltage}, {QStringLiteral("posChange"), PosChange},
        {QStringLiteral("competitorId"), CompetitorId}, {QStringLiteral("clientId"), ClientId},
        {QStringLiteral("carId"), CarId}, {QStringLiteral("pilotId"), PilotId},
        {QStringLiteral("changingPilotId"), ChangingPilotId}, {QStringLiteral("num"), Num},
        {QStringLiteral("name"), Name}, {QStringLiteral("sectors"), Sectors},
        {QStringLiteral("lapType"), LapType}, {QStringLiteral("lapFlags"), LapFlags},
    };

    // Every field is overwritten; a missing key reads as 0, -1 for the two pilot ids.
    item->timestamp = 0;
    item->lapId = item->lapNum = item->transponderId = item->lapTime = item->currentLapNum = 0;
    item->lapPosition = item->lapCommand = item->batteryVoltage = item->posChange = 0;
    item->competitorId = item->clientId = item->carId = 0;
    item->pilotId = item->changingPilotId = -1;
    item->num.clear();
    item->name.clear();
    item->flags = 0;
    item->bestSectorMarks.fill(0);
    QJsonArray lapType;
    QJsonArray lapFlags;

    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const int field = fields.value(it.key(), -1);
        if (field < 0)
            continue;
        const QJsonValue v = it.value();
        switch (field) {
        // Epoch milliseconds do not fit in 32 bits, and QJsonValue::toInt returns 0 for a number
        // outside the int range, so the value goes through QVariant to 64 bits.
        case Timestamp: item->timestamp = v.toVariant().toLongLong(); break;
        case LapId: item->lapId = v.toInt(); break;
        case LapNum: item->lapNum = v.toInt(); break;
        case TransponderId: item->transponderId = v.toInt(); break;
        case LapTime: item->lapTime = v.toInt(); break;
        case CurrentLapNum: item->currentLapNum = v.toInt(); break;
        case LapPosition: item->lapPosition = v.toInt(); break;
        case LapCommand: item->lapCommand = v.toInt(); break;
        case BatteryVoltage: item->batteryVoltage = v.toInt(); break;
        case PosChange: item->posChange = v.toInt(); break;
        case CompetitorId: item->competitorId = v.toInt(); break;
        case ClientId: item->clientId = v.toInt(); break;
        case CarId: item->carId = v.toInt(); break;
        case PilotId: item->pilotId = v.toInt(); break;
        case ChangingPilotId: item->changingPilotId = v.toInt(); break;
        case Num: item->num = v.toString(); break;
        case Name: item->name = v.toString(); break;
        case Sectors: {
            const QJsonArray sectors = v.toArray();
            // Entries beyond SectorCount are ignored.
            for (int i = 0; i < sectors.size() && i < RunLogItem::SectorCount; ++i)
                item->sectors[i] = sectors.at(i).toInt();
            break;
        }
        case LapType: lapType = v.toArray(); break;
        case LapFlags: lapFlags = v.toArray(); break;
        }
    }
    // Both arrays feed the same flags and marks, so a text has the same effect whichever of the
    // two carries it.
    applyFlagTexts(item, lapType);
    applyFlagTexts(item, lapFlags);
}

} // namespace

RunLogModel::RunLogModel()
    : ClearbackgroundTableModel(nullptr, VerticalCentre)
{
    // The key, such as "LAPPOS", ties a column to its content: text, backgroundColor and
    // foregroundColor compare against it, not against the column number. Sector keys count from 0
    // while the titles count from 1. RunLogDelegate, however, draws the position change in column
    // 1 by number, so moving "LAPPOS" means changing the delegate too.
    columns = {
        {QStringLiteral("#"), Qt::AlignLeft, 50, QStringLiteral("#"), -1},
        {tr("Поз."), Qt::AlignRight, 50, QStringLiteral("LAPPOS"), -1},
        {QStringLiteral("№"), Qt::AlignLeft, 50, QStringLiteral("NUM"), -1},
        {tr("Имя"), Qt::AlignLeft, 120, QStringLiteral("NAME"), -1},
        {tr("Время круга"), Qt::AlignRight, 100, QStringLiteral("LAPTIME"), -1},
        {QStringLiteral("S1"), Qt::AlignRight, 50, QStringLiteral("SECT_0"), -1},
        {QStringLiteral("S2"), Qt::AlignRight, 50, QStringLiteral("SECT_1"), -1},
        {QStringLiteral("S3"), Qt::AlignRight, 50, QStringLiteral("SECT_2"), -1},
        {tr("Круг"), Qt::AlignRight, 50, QStringLiteral("LN"), -1},
        {tr("Время"), Qt::AlignRight, 80, QStringLiteral("TS"), -1},
        {tr("Датчик"), Qt::AlignRight, 50, QStringLiteral("TR"), -1},
        {tr("Батарея"), Qt::AlignRight, 50, QStringLiteral("BATTV"), -1},
    };
}

RunLogModel::~RunLogModel() = default;

// Records come from blocks: a 24-hour log creates 100,000 of them at once, and they are only
// ever freed all together.
RunLogItem *RunLogModel::newRecord()
{
    // usedInLastBlock describes the last block only, so the check for no blocks must come first.
    if (recordBlocks.empty() || usedInLastBlock == RecordBlockSize) {
        // Each block is a separate array that is never resized. Adding a block therefore leaves
        // the earlier records at their addresses, which the pointers in the three lists depend on.
        recordBlocks.emplace_back(new RunLogItem[RecordBlockSize]);
        usedInLastBlock = 0;
    }
    return &recordBlocks.back()[usedInLastBlock++];
}

// A filter of -1 means no filter. Row numbers given to views refer to this list, so every row
// signal must use positions in it.
const QVector<RunLogItem *> &RunLogModel::shownList() const
{
    return filterCompetitorId != -1 ? filteredLapList : allLapList;
}

int RunLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownList().size();
}

// Returns null for a row out of range. The record stays owned by the model, and the pointer is
// valid only until the next setRunLog frees the blocks.
const RunLogItem *RunLogModel::lapAt(int row) const
{
    const QVector<RunLogItem *> &list = shownList();
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

// Records with a negative lapCommand are flag rows rather than one competitor's laps, and stay
// visible under every filter. merge repeats this test on the JSON, because a new record has no
// values yet at that point; keep the two in step.
bool RunLogModel::belongsToFilter(const RunLogItem *item) const
{
    return item->competitorId == filterCompetitorId || item->lapCommand < 0;
}

// The lists and the blocks must be emptied together, since the lists point into the blocks. The
// filter is kept, so merge refills filteredLapList for the same competitor. Row signals are
// switched off because the reset already covers all changes.
void RunLogModel::setRunLog(const QJsonObject &payload)
{
    beginResetModel();
    allLapList.clear();
    filteredLapList.clear();
    lapsByIdList.clear();
    recordBlocks.clear();
    usedInLastBlock = 0;
    merge(payload, false);
    endResetModel();
}

// Works without a reset, so views can keep their selection through the persistent indexes that
// merge moves along with the laps.
void RunLogModel::updateRunLog(const QJsonObject &payload)
{
    merge(payload, true);
}

void RunLogModel::setCompetitorFilter(int competitorId)
{
    beginResetModel();
    filterCompetitorId = competitorId;
    filteredLapList.clear();
    if (competitorId != -1) {
        // Copying in the order of allLapList leaves the filtered list sorted by timestamp as well,
        // which the binary searches in removeLap and merge need.
        for (RunLogItem *item : qAsConst(allLapList)) {
            if (belongsToFilter(item))
                filteredLapList.append(item);
        }
    }
    endResetModel();
}

// Takes the lap out of the time-ordered lists; the record's memory stays in its block until the
// next setRunLog.
void RunLogModel::removeLap(int lapId, qint64 timestamp, bool announce)
{
    const int allPos = positionOf(allLapList, lapId, timestamp);
    if (allPos < 0)
        return;
    // Both positions are found before either list changes. A lap hidden by the filter has no shown
    // position, so it goes without a row signal.
    const int filteredPos = filterCompetitorId != -1 ? positionOf(filteredLapList, lapId, timestamp) : -1;
    const int shownPos = filterCompetitorId != -1 ? filteredPos : allPos;
    if (announce && shownPos >= 0)
        beginRemoveRows(QModelIndex(), shownPos, shownPos);
    allLapList.remove(allPos);
    if (filteredPos >= 0)
        filteredLapList.remove(filteredPos);
    if (announce && shownPos >= 0)
        endRemoveRows();
}

// The order of the steps matters: deletions, finding records by their old values, sort windows, id
// index, new values, appended rows, re-sort, and last the dataChanged signal, which needs the
// final rows.
void RunLogModel::merge(const QJsonObject &payload, bool announce)
{
    if (payload.isEmpty())
        return;
    runId = payload.value(QLatin1String("runId")).toVariant().toLongLong();
    runName = payload.value(QLatin1String("runName")).toString();
    const bool filtered = filterCompetitorId != -1;

    // Deletions come first because the positions noted below would be wrong if rows were removed
    // afterwards.
    const QJsonArray deleted = payload.value(QLatin1String("deletedLaps")).toArray();
    for (const QJsonValue &v : deleted) {
        const QJsonObject o = v.toObject();
        removeLap(o.value(QLatin1String("lapId")).toInt(), o.value(QLatin1String("timestamp")).toVariant().toLongLong(), announce);
    }

    const QJsonArray laps = payload.value(QLatin1String("laps")).toArray();
    if (laps.isEmpty())
        return;

    // First pass, before any record changes: find or create each lap's record and note where
    // the touched laps stand, so that only the affected stretch of the time order is re-sorted.
    struct Touch
    {
        RunLogItem *record;
        QJsonObject lap;
    };
    QVector<Touch> touches;
    touches.reserve(laps.size());
    QVector<RunLogItem *> created;
    QVector<bool> joinsFilter;   // per created record: it also goes into the filtered list
    QVector<RunLogItem *> changed;   // records already shown before this update
    // These start values mean "nothing touched": the lowest position is the list's end and the
    // highest is -1, so qMin and qMax take over the first real position.
    int lowestAll = allLapList.size();
    int highestAll = -1;
    int lowestFiltered = filteredLapList.size();
    int newShown = 0;
    qint64 minTs = std::numeric_limits<qint64>::max();
    qint64 maxTs = std::numeric_limits<qint64>::min();

    for (const QJsonValue &v : laps) {
        const QJsonObject o = v.toObject();
        const int lapId = o.value(QLatin1String("lapId")).toInt();
        const qint64 ts = o.value(QLatin1String("timestamp")).toVariant().toLongLong();
        minTs = qMin(minTs, ts);
        maxTs = qMax(maxTs, ts);

        RunLogItem *record = nullptr;
        {
            auto it = std::lower_bound(lapsByIdList.begin(), lapsByIdList.end(), lapId,
                                       [](const RunLogItem *a, int id) { return a->lapId < id; });
            if (it != lapsByIdList.end() && (*it)->lapId == lapId) {
                record = *it;
                // The search uses the record's old timestamp, the one the list is still sorted by.
                // This is why no new value may be written during this pass.
                const int allPos = positionOf(allLapList, record);
                if (allPos >= 0) {
                    lowestAll = qMin(lowestAll, allPos);
                    highestAll = qMax(highestAll, allPos);
                    changed.append(record);
                }
                if (filtered) {
                    const int filteredPos = positionOf(filteredLapList, record);
                    if (filteredPos >= 0)
                        lowestFiltered = qMin(lowestFiltered, filteredPos);
                }
            }
        }
        if (!record) {
            record = newRecord();
            // The id is set at once because the duplicate search and the id index sort by it
            // before applyLap runs.
            record->lapId = lapId;
            created.append(record);
            joinsFilter.append(filtered
                               && (o.value(QLatin1String("competitorId")).toInt() == filterCompetitorId
                                   || o.value(QLatin1String("lapCommand")).toInt() < 0));
        }
        touches.append({record, o});
    }

    // A lap id sent twice in one payload is one lap: later copies update the first record.
    // Found after the pass by sorting, which costs far less than a hash of every new id.
    QVector<RunLogItem *> createdSorted = created;
    // The stable sort keeps copies of one id in payload order, so the first copy sent becomes the
    // record that stays.
    std::stable_sort(createdSorted.begin(), createdSorted.end(), lowerId);
    QHash<RunLogItem *, RunLogItem *> sameLap;
    for (int i = 1; i < createdSorted.size(); ++i) {
        // Looking up the predecessor makes every copy point straight at the first record. For
        // copies A, B, C, B maps to A, then C finds B's entry and maps to A too.
        if (createdSorted.at(i)->lapId == createdSorted.at(i - 1)->lapId)
            sameLap.insert(createdSorted.at(i), sameLap.value(createdSorted.at(i - 1), createdSorted.at(i - 1)));
    }
    if (!sameLap.isEmpty()) {
        // All touches now lead to the first record. They are applied in payload order, so the last
        // copy sent decides the values.
        for (Touch &touch : touches)
            touch.record = sameLap.value(touch.record, touch.record);
        // Runs backwards so that a removal does not shift the positions still to be visited, and
        // cuts both lists at the same index to keep them parallel.
        for (int i = created.size() - 1; i >= 0; --i) {
            if (sameLap.contains(created.at(i))) {
                created.remove(i);
                joinsFilter.remove(i);
            }
        }
        createdSorted.erase(std::remove_if(createdSorted.begin(), createdSorted.end(),
                                           [&sameLap](RunLogItem *r) { return sameLap.contains(r); }),
                            createdSorted.end());
    }
    for (int i = 0; i < created.size(); ++i) {
        if (!filtered || joinsFilter.at(i))
            ++newShown;
    }

    // Windows of the time order to re-sort, from the unchanged timestamps.
    const int allStart = qMin(lowestAll, lastAtOrBelow(allLapList, minTs));
    // New laps are appended at the end, so with any of them the window must reach the end of the
    // grown list; -1 stands for that until the size is known. Otherwise it ends behind the laps at
    // or below maxTs.
    int allEnd = created.isEmpty()
        ? int(std::upper_bound(allLapList.begin(), allLapList.end(), maxTs,
                               [](qint64 t, const RunLogItem *a) { return t < a->timestamp; })
              - allLapList.begin())
        : -1;
    // A changed lap may still stand further back under its old time. With 10, 20, 30, 40 and the
    // lap at 40 moving to 15, allStart is 0 and the search gives 1, but highestAll + 1 makes the
    // end 4. Sorting positions 0 to 3 then gives 10, 15, 20, 30.
    if (allEnd >= 0)
        allEnd = qMax(allEnd, highestAll + 1);
    const int filteredStart = filtered ? qMin(lowestFiltered, lastAtOrBelow(filteredLapList, minTs)) : 0;

    // Ids index: a few new laps go in place (ids mostly grow), a big load is merged at once.
    if (createdSorted.size() <= 32) {
        for (RunLogItem *record : qAsConst(createdSorted)) {
            auto it = std::lower_bound(lapsByIdList.begin(), lapsByIdList.end(), record, lowerId);
            lapsByIdList.insert(it, record);
        }
    } else {
        QVector<RunLogItem *> merged;
        merged.reserve(lapsByIdList.size() + createdSorted.size());
        std::merge(lapsByIdList.begin(), lapsByIdList.end(), createdSorted.begin(), createdSorted.end(),
                   std::back_inserter(merged), lowerId);
        lapsByIdList.swap(merged);
    }

    // From here until the re-sort the time order may be broken, so positionOf must not be called
    // in between.
    for (const Touch &touch : qAsConst(touches))
        applyLap(touch.record, touch.lap);

    // New laps join the end of the lists first, then the re-sort moves them into place.
    QVector<RunLogItem *> &shown = filtered ? filteredLapList : allLapList;
    // With no new visible lap the last row would come before the first, a range beginInsertRows
    // does not accept.
    const bool insertAnnounced = announce && newShown > 0;
    if (insertAnnounced)
        beginInsertRows(QModelIndex(), shown.size(), shown.size() + newShown - 1);
    for (int i = 0; i < created.size(); ++i) {
        allLapList.append(created.at(i));
        // Without a filter joinsFilter is false throughout, so filteredLapList stays empty.
        if (joinsFilter.at(i))
            filteredLapList.append(created.at(i));
    }
    if (insertAnnounced)
        endInsertRows();

    auto sortRange = [this, announce](QVector<RunLogItem *> &list, int start, int end, bool shownList) {
        // Laps usually arrive in time order; then the window is already sorted and views are
        // spared a layout change.
        if (start >= end || std::is_sorted(list.begin() + start, list.begin() + end, earlier))
            return;
        // No signals are needed during a reset, or for allLapList while views show the filtered
        // list.
        if (!announce || !shownList) {
            std::stable_sort(list.begin() + start, list.begin() + end, earlier);
            return;
        }
        // Must be sent before the persistent indexes are read, because views may create some in
        // answer to it to save their selection.
        emit layoutAboutToBeChanged();
        // Keeps the old order of the window, so that an index's old row can be traced to its
        // record, and the record to its new row. If a lap moves from row 5 to row 2, an index on
        // row 2 follows its own lap to row 3.
        const QVector<RunLogItem *> before(list.begin() + start, list.begin() + end);
        std::stable_sort(list.begin() + start, list.begin() + end, earlier);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList fromMoved;
        QModelIndexList to;
        QHash<const RunLogItem *, int> newRow;
        for (const QModelIndex &index : from) {
            if (index.row() < start || index.row() >= end)
                continue;
            // The record-to-row table is built only once an index inside the window turns up;
            // without one the cost is saved.
            if (newRow.isEmpty()) {
                for (int i = start; i < end; ++i)
                    newRow.insert(list.at(i), i);
            }
            fromMoved.append(index);
            to.append(createIndex(newRow.value(before.at(index.row() - start)), index.column()));
        }
        changePersistentIndexList(fromMoved, to);
        emit layoutChanged();
    };
    // With a filter set, the rows views know are those of filteredLapList, so allLapList is sorted
    // silently and the filtered list with signals.
    sortRange(allLapList, allStart, allEnd < 0 ? allLapList.size() : allEnd, !filtered);
    if (filtered)
        sortRange(filteredLapList, filteredStart, filteredLapList.size(), true);

    // Laps that were already shown may have new values.
    if (announce && !changed.isEmpty() && !columns.isEmpty()) {
        // One signal spans the first to the last changed row, so unchanged rows in between may be
        // repainted as well. Laps hidden by the filter give -1 and do not count.
        int first = std::numeric_limits<int>::max();
        int last = -1;
        for (const RunLogItem *record : qAsConst(changed)) {
            // This search uses the new timestamps and is valid only because the shown list has
            // just been re-sorted.
            const int row = positionOf(shown, record);
            if (row >= 0) {
                first = qMin(first, row);
                last = qMax(last, row);
            }
        }
        if (last >= 0)
            emit dataChanged(index(first, 0), index(last, columns.size() - 1));
    }
}

// Values that mean "none", such as a lap number or transponder id of 0, give an empty cell, as
// does an unknown key.
QString RunLogModel::text(const RunLogItem &item, const QString &key) const
{
    if (key == QLatin1String("#"))
        return item.currentLapNum > 0 ? QString::number(item.currentLapNum) : QString();
    if (key == QLatin1String("LAPPOS")) {
        // Pit entry comes before pit exit, and both replace the position.
        if (item.has(RunLogItem::PitIn))
            return QStringLiteral("PIT IN");
        if (item.has(RunLogItem::PitOut))
            return QStringLiteral("PIT OUT");
        if (item.lapPosition == 0)
            return QString();
        // A star marks a position reached on an earlier lap than the competitor's current one.
        return item.lapNum < item.currentLapNum ? QString::asprintf("*%d", item.lapPosition)
                                                : QString::asprintf("%d", item.lapPosition);
    }
    if (key == QLatin1String("NUM"))
        return item.num;
    if (key == QLatin1String("NAME"))
        return item.name;
    if (key == QLatin1String("LN"))
        return item.lapNum > 0 ? QString::number(item.lapNum) : QString();
    if (key == QLatin1String("LAPTIME"))
        return formatLapTime(item.lapTime);
    const int sector = sectorOfKey(key);
    if (sector >= 0)
        return formatLapTime(item.sectors[sector]);
    // Shown in the computer's local time, to the millisecond.
    if (key == QLatin1String("TS"))
        return QDateTime::fromMSecsSinceEpoch(item.timestamp).toString(QStringLiteral("HH:mm:ss.zzz"));
    if (key == QLatin1String("TR"))
        return item.transponderId != 0 ? QString::number(item.transponderId) : QString();
    // Divides by 1000 and keeps three decimals: 3712 is shown as "3.712".
    if (key == QLatin1String("BATTV"))
        return item.batteryVoltage > 0 ? QString::asprintf("%.3f", item.batteryVoltage / 1000.0) : QString();
    return QString();
}

QColor RunLogModel::backgroundColor(const RunLogItem &item, const QString &key) const
{
    // Later assignments override earlier ones, so the order below is the priority: rejected over
    // incomplete, flag colours over both, best sector and best lap last. Deleted shuts out all of
    // these.
    QColor c = backgroundBrush.color();
    if (item.has(RunLogItem::Deleted)) {
        c = QColor(Qt::lightGray);
    } else {
        if (item.has(RunLogItem::Incomplete))
            c = QColor(235, 235, 235);
        if (item.has(RunLogItem::Rejected))
            c = rejectedColor;
        // A flag row takes the flag's colour in all its cells, an ordinary lap only in the "#" and
        // "LAPPOS" cells.
        const bool flagLap = item.lapCommand < 0;
        if (flagLap || key == QLatin1String("#") || key == QLatin1String("LAPPOS")) {
            if (item.has(RunLogItem::Warmup))
                c = warmupColor;
            else if (item.has(RunLogItem::Green))
                c = greenFlagColor;
            else if (item.has(RunLogItem::Yellow))
                c = yellowFlagColor;
            else if (item.has(RunLogItem::Red))
                c = redFlagColor;
            // Finish overrides the other flag colours, but on an ordinary lap only in "#";
            // lapCommand -5 colours the whole row.
            if (item.has(RunLogItem::Finish) && (key == QLatin1String("#") || item.lapCommand == -5))
                c = finishColor;
        }
        const int sector = sectorOfKey(key);
        if (sector >= 0 && item.bestSectorMarks[sector])
            c = bestSectorColor;
        if (key == QLatin1String("LAPTIME") && item.has(RunLogItem::BestLap))
            c = bestLapColor;
    }
    // One competitor's laps are shown on a darker ground.
    if (filterCompetitorId != -1)
        c = QColor(c.red() * 3 / 4, c.green() * 3 / 4, c.blue() * 3 / 4, c.alpha());
    return c;
}

// Must be kept in step with backgroundColor: white text is chosen for cells that get certain flag
// or best-time colours there.
QColor RunLogModel::foregroundColor(const RunLogItem &item, const QString &key) const
{
    if (item.has(RunLogItem::Deleted))
        return QColor(Qt::gray);
    QColor c(Qt::black);
    // Returns before the Invalid check below, so an invalid lap keeps a black or white "#" while
    // its other cells turn grey.
    if (item.lapCommand >= 0 && key == QLatin1String("#")) {
        if (item.flags & (RunLogItem::Red | RunLogItem::Warmup | RunLogItem::Finish))
            c = QColor(Qt::white);
        return c;
    }
    if (item.lapCommand < 0) {
        if (item.lapCommand == -5 || item.lapCommand == -1 || item.lapCommand == -4)
            c = QColor(Qt::white);
    } else {
        const int sector = sectorOfKey(key);
        if ((sector >= 0 && item.bestSectorMarks[sector])
            || (key == QLatin1String("LAPTIME") && item.has(RunLogItem::BestLap))
            || (key == QLatin1String("LAPPOS") && (item.flags & (RunLogItem::Red | RunLogItem::Warmup))))
            c = QColor(Qt::white);
    }
    // Comes last, so grey also replaces the white of best times and flag rows.
    if (item.has(RunLogItem::Invalid))
        c = QColor(Qt::gray);
    return c;
}

QVariant RunLogModel::data(const QModelIndex &index, int role) const
{
    // An index that is no cell goes to the base class before its row is used to pick a record.
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const RunLogItem &item = *shownList().at(index.row());
    const QString key = columnKey(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(item, key);
    case Qt::BackgroundRole: {
        // Copying backgroundBrush keeps its style; only the colour differs per cell.
        QBrush brush = backgroundBrush;
        brush.setColor(backgroundColor(item, key));
        return brush;
    }
    case Qt::ForegroundRole:
        return foregroundColor(item, key);
    default:
        return ClearbackgroundTableModel::data(index, role);
    }
}
