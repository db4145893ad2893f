/*
 * Keeps the log of one run as a flat table in time order, filters it by competitor, paints it and
 * lets the operator drag entries to another time. The records are owned by a list sorted by lap
 * id, while the rows are pointers to them sorted by timestamp, so a record can exist without a
 * row, as a dragged lap does. During a drag the view passes each move through the filter proxy to
 * the model, which swaps the lap for a placeholder and shifts that along. At the end the view
 * removes the placeholder first and then has the lap put back. A drop only sends a request with
 * the new time; the log itself changes when an update arrives.
 */
#include "mainguirunlogmodel.h"

#include "columnfit.h"
#include "timeformat.h"

#include <QDateTime>
#include <QDragMoveEvent>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace MainGui {

const char *const RunLogModel::jsonMimeType = "application/json";

namespace {

const QString MoveLapEvent = QStringLiteral("move_lap");
const QString BestSectorPrefix = QStringLiteral("BESTSECTOR_");

// Unknown names give 0, which leaves the flags unchanged when it is or-ed in.
int flagBit(const QString &name)
{
    static const QHash<QString, int> bits = {
        {QStringLiteral("GREEN"), RunLogItem::Green},           {QStringLiteral("WARMUP"), RunLogItem::Warmup},
        {QStringLiteral("YELLOW"), RunLogItem::Yellow},         {QStringLiteral("RED"), RunLogItem::Red},
        {QStringLiteral("FINISH"), RunLogItem::Finish},         {QStringLiteral("INVALID"), RunLogItem::Invalid},
        {QStringLiteral("PITIN"), RunLogItem::PitIn},           {QStringLiteral("PITOUT"), RunLogItem::PitOut},
        {QStringLiteral("INCOMPLETE"), RunLogItem::Incomplete}, {QStringLiteral("DELETED"), RunLogItem::Deleted},
        {QStringLiteral("BESTLAP"), RunLogItem::BestLap},       {QStringLiteral("REJECTED"), RunLogItem::Rejected},
        {QStringLiteral("MANUAL"), RunLogItem::Manual}};
    return bits.value(name, 0);
}

// Overwrites every field it reads, using a default where the entry has none, so an entry must
// carry the full state of a lap and not just its changes. The timestamp may change here while the
// row stays where it was; the caller has to restore the order.
void readEntry(RunLogItem *r, const QJsonObject &o)
{
    r->lapNum = o.value("lapNum").toInt(0);
    r->lapId = o.value("lapId").toInt(0);
    // Times are milliseconds since the epoch and exceed an int, for which toInt() would return its
    // default, hence the way through a 64-bit variant.
    r->timestamp = o.value("timestamp").toVariant().toLongLong();
    r->lapStartTimestamp = o.value("lapStartTimestamp").toVariant().toLongLong();
    r->lapTime = o.value("lapTime").toInt(0);
    r->avgLapTime = o.value("avgLapTime").toInt(0);
    r->lapPosition = o.value("lapPosition").toInt(0);
    r->posChange = o.value("posChange").toInt(0);
    r->transponderId = o.value("transponderId").toInt(0);
    r->currentLapNum = o.value("currentLapNum").toInt(0);
    r->lapCommand = o.value("lapCommand").toInt(0);
    r->batteryVoltage = o.value("batteryVoltage").toInt(0);
    r->competitorId = o.value("competitorId").toInt(0);
    r->clientId = o.value("clientId").toInt(0);
    r->pilotId = o.value("pilotId").toInt(-1);
    r->changingPilotId = o.value("changingPilotId").toInt(-1);
    r->carId = o.value("carId").toInt(0);
    r->name = o.value("name").toString();
    // Going through a variant accepts the number both as a JSON string and as a JSON number.
    r->num = o.value("num").toVariant().toString();
    // A record holds eight sectors; the run never has more, and more must not write past them.
    r->sectors.fill(0);
    const QJsonArray sectors = o.value("sectors").toArray();
    for (int i = 0; i < sectors.size() && i < RunLogItem::SectorCount; ++i)
        r->sectors[size_t(i)] = sectors.at(i).toInt();
    r->flags = 0;
    r->bestSectorMarks.fill(0);
    // Both arrays feed the same flag mask. Sector names are split off first: "BESTSECTOR_2" sets
    // mark 2, the one that column SECT_2 looks at, while a suffix that is no number or lies out of
    // range is dropped.
    for (const char *key : {"lapType", "lapFlags"}) {
        const QJsonArray names = o.value(QLatin1String(key)).toArray();
        for (const QJsonValue &v : names) {
            const QString name = v.toString();
            if (name.startsWith(BestSectorPrefix)) {
                bool ok = false;
                const int n = name.mid(BestSectorPrefix.size()).toInt(&ok);
                if (ok && n >= 0 && n < RunLogItem::SectorCount)
                    r->bestSectorMarks[size_t(n)] = 1;
                continue;
            }
            r->flags |= flagBit(name);
        }
    }
}

// Null data, another format and unreadable JSON all give an empty object, so callers need only
// test for "lapId".
QJsonObject dragObject(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(RunLogModel::jsonMimeType)))
        return QJsonObject();
    return QJsonDocument::fromJson(data->data(QLatin1String(RunLogModel::jsonMimeType))).object();
}

bool lessByTime(const RunLogItem *a, const RunLogItem *b)
{
    return a->timestamp < b->timestamp;
}

} // namespace

RunLogModel::RunLogModel()
    : ClearbackgroundTableModel(nullptr)
{
    // The order matters beyond display: updateRunLog() shows and hides the sector columns as 5 to
    // 9, and the delegate paints the change of place in column 1. A column added before them would
    // shift both.
    columns = {
        {QStringLiteral("#"), 1, 35, QStringLiteral("#"), -1},
        {tr("Поз."), 2, 0, QStringLiteral("LAPPOS"), -1},
        {tr("№"), 2, 0, QStringLiteral("NUM"), -1},
        {tr("Имя"), 1, 120, QStringLiteral("NAME"), -1},
        {tr("Время круга"), 2, 100, QStringLiteral("LAPTIME"), -1},
        {QStringLiteral("S1"), 2, 50, QStringLiteral("SECT_0"), -1},
        {QStringLiteral("S2"), 2, 50, QStringLiteral("SECT_1"), -1},
        {QStringLiteral("S3"), 2, 50, QStringLiteral("SECT_2"), -1},
        {QStringLiteral("S4"), 2, 50, QStringLiteral("SECT_3"), -1},
        {QStringLiteral("S5"), 2, 50, QStringLiteral("SECT_4"), -1},
        {tr("Круг"), 2, 0, QStringLiteral("LN"), -1},
        {tr("Время"), 2, 80, QStringLiteral("TS"), -1},
        {tr("Датчик"), 2, 0, QStringLiteral("TR"), -1},
        {tr("Батарея"), 2, 0, QStringLiteral("BATTV"), -1},
    };
    // The placeholder is a member that is put among the rows during a drag but never into
    // lapsById, so clearAll() does not try to delete it.
    placeholder.isPlaceholder = true;
    // The direct connection makes the slot run inside the emit, so the placeholder has already
    // moved when canDropMimeData() returns.
    connect(this, &RunLogModel::updatePlaceHolderPos, this, &RunLogModel::doUpdatePlaceholderPos, Qt::DirectConnection);
}

RunLogModel::~RunLogModel()
{
    clearAll();
}

// The rows go before the records are deleted, so no view can read a freed lap. A lap being dragged
// is still in lapsById and is freed with the others, which is why its pointer is only reset. The
// check for an empty log avoids announcing a removal from 0 to -1.
void RunLogModel::clearAll()
{
    if (!rows.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, rows.size() - 1);
        rows.clear();
        endRemoveRows();
    }
    qDeleteAll(lapsById);
    lapsById.clear();
    draggedLap = nullptr;
    placeholder.placeholderShown = false;
}

int RunLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// Finds the last record whose id is not above lapId, or -1 if there is none. With ids 3, 5 and 9,
// both 5 and 7 give position 1 and 2 gives -1. Callers must therefore compare the id themselves,
// and a new record belongs at the result plus one.
int RunLogModel::findById(int lapId) const
{
    const auto it = std::upper_bound(lapsById.cbegin(), lapsById.cend(), lapId,
                                     [](int id, const RunLogItem *r) { return id < r->lapId; });
    return int(it - lapsById.cbegin()) - 1;
}

// Also true for a lap without a row, such as the one being dragged, which the drop checks depend
// on.
bool RunLogModel::holdsLap(int lapId) const
{
    const int pos = findById(lapId);
    return pos >= 0 && lapsById.at(pos)->lapId == lapId;
}

// Goes to the given time by binary search, then compares pointers among the rows of that same
// time, since several laps may share it. The result is -1 for an item without a row.
int RunLogModel::rowOfTimestamp(const RunLogItem *item, qint64 timestamp) const
{
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), timestamp,
                                     [](const RunLogItem *r, qint64 t) { return r->timestamp < t; });
    const int first = int(it - rows.cbegin());
    for (int i = first; i < rows.size() && rows.at(i)->timestamp == timestamp; ++i) {
        if (rows.at(i) == item)
            return i;
    }
    for (int i = first - 1; i >= 0 && rows.at(i)->timestamp == timestamp; --i) {
        if (rows.at(i) == item)
            return i;
    }
    return -1;
}

// Works only while the item still has the timestamp it was placed by, so it must be called before
// that field is rewritten.
int RunLogModel::rowOf(const RunLogItem *item) const
{
    return rowOfTimestamp(item, item->timestamp);
}

// Gives the place after all rows of the same time, so later arrivals follow earlier ones: among
// 100, 200, 200, 300 a new 200 goes to position 3.
int RunLogModel::insertPosition(qint64 timestamp) const
{
    const auto it = std::upper_bound(rows.cbegin(), rows.cend(), timestamp,
                                     [](qint64 t, const RunLogItem *r) { return t < r->timestamp; });
    return int(it - rows.cbegin());
}

void RunLogModel::insertRow(RunLogItem *item)
{
    const int at = insertPosition(item->timestamp);
    beginInsertRows(QModelIndex(), at, at);
    rows.insert(at, item);
    endInsertRows();
}

void RunLogModel::removeRowAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    rows.removeAt(row);
    endRemoveRows();
}

// Takes the lap out of the rows only; the record stays in lapsById, which owns it until
// clearAll(). Gives null for an unknown id and for a lap that has no row at the moment.
RunLogItem *RunLogModel::takeLap(int lapId)
{
    const int pos = findById(lapId);
    if (pos < 0 || lapsById.at(pos)->lapId != lapId)
        return nullptr;
    RunLogItem *item = lapsById.at(pos);
    const int row = rowOf(item);
    if (row < 0)
        return nullptr;
    removeRowAt(row);
    return item;
}

// Because the clearing comes first, an empty object empties the log, although updateRunLog()
// ignores such an object.
void RunLogModel::setRunLog(const QJsonObject &runLog, QTreeView *view)
{
    clearAll();
    updateRunLog(runLog, view);
}

// Merges an update into the log: deletions first, then the rewriting of known laps one by one,
// then all new laps together. An empty object changes nothing, but a filled one without a runId
// sets the id to -1.
void RunLogModel::updateRunLog(const QJsonObject &runLog, QTreeView *view)
{
    if (runLog.isEmpty())
        return;
    runId = runLog.contains("runId") ? runLog.value("runId").toVariant().toLongLong() : -1;
    runName = runLog.value("runName").toString();

    const QJsonArray deleted = runLog.value("deletedLaps").toArray();
    for (const QJsonValue &v : deleted)
        takeLap(v.toObject().value("lapId").toInt(0));

    // A passing adds a lap or two to a log of a day's laps: only the rows an update touches are
    // announced, so neither the filter nor the views go over the whole log again.
    const QJsonArray laps = runLog.value("laps").toArray();
    QVector<RunLogItem *> added;
    for (const QJsonValue &v : laps) {
        const QJsonObject entry = v.toObject();
        const int lapId = entry.value("lapId").toInt(0);
        const int pos = findById(lapId);
        if (pos >= 0 && lapsById.at(pos)->lapId == lapId) {
            RunLogItem *record = lapsById.at(pos);
            // A dragged lap, a deleted one or one added by this same update has no row yet.
            const int row = record == draggedLap ? -1 : rowOf(record);
            // The row had to be looked up before this call, because the search goes by the
            // timestamp that is overwritten here.
            readEntry(record, entry);
            if (row >= 0)
                placeUpdatedRow(row);
            continue;
        }
        auto *record = new RunLogItem;
        readEntry(record, entry);
        // This position keeps the list sorted by id. Inserting at once also means that a second
        // entry with the same id in this update finds the record instead of creating another.
        lapsById.insert(pos + 1, record);
        added.append(record);
    }
    insertNewRows(added);

    // Only columns whose visibility changes are touched: going from 2 sectors to 3 shows column 7
    // and nothing else. The count is kept as received and capped at the five sector columns when
    // it is compared.
    const int n = qMax(0, runLog.value("sectorsCount").toInt(0));
    if (view) {
        const int shownCap = 5;
        const int want = qMin(n, shownCap);
        const int had = qMin(sectorsShown, shownCap);
        for (int c = 0; c < shownCap; ++c) {
            if (c < want && c >= had)
                view->setColumnHidden(5 + c, false);
            else if (c >= want && c < had)
                view->setColumnHidden(5 + c, true);
        }
    }
    sectorsShown = n;
}

// The record at `row` has been rewritten: it moves to its time's place if that changed, and
// only its own row is announced as changed.
void RunLogModel::placeUpdatedRow(int row)
{
    RunLogItem *item = rows.at(row);
    const qint64 t = item->timestamp;
    int to = row;
    // The other rows are in order, so comparing with the two neighbours is enough to tell whether
    // the row must move and which way.
    if (row > 0 && rows.at(row - 1)->timestamp > t) {
        const auto it = std::upper_bound(rows.cbegin(), rows.cbegin() + row, t,
                                         [](qint64 ts, const RunLogItem *r) { return ts < r->timestamp; });
        to = int(it - rows.cbegin());
        // Upwards the target is also the final row. If the last of 10, 20, 30, 40 becomes 15, it
        // goes to row 1.
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), to);
        rows.move(row, to);
        endMoveRows();
    } else if (row + 1 < rows.size() && rows.at(row + 1)->timestamp <= t) {
        const auto it = std::upper_bound(rows.cbegin() + row + 1, rows.cend(), t,
                                         [](qint64 ts, const RunLogItem *r) { return ts < r->timestamp; });
        const int before = int(it - rows.cbegin());
        // Downwards the two calls count differently: Qt wants the row to insert before, with the
        // moved row still in place, while move() wants the final index. If the first of 10, 20,
        // 30, 40 becomes 25, these are 2 and 1.
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), before);
        to = before - 1;
        rows.move(row, to);
        endMoveRows();
    }
    // The change is announced last, for the row where the record has ended up.
    emit dataChanged(index(to, 0), index(to, columns.size() - 1));
}

// New laps go in at their times, each stretch of laps that lands between the same two rows
// announced as one insert. A merge that scatters laps all over a long log is announced as a
// reset instead, which costs less than thousands of inserts.
void RunLogModel::insertNewRows(QVector<RunLogItem *> added)
{
    if (added.isEmpty())
        return;
    // A stable sort keeps laps of equal time in the order of the update.
    std::stable_sort(added.begin(), added.end(), lessByTime);
    QVector<QPair<int, int>> blocks;      // insert position in the old rows, first index in `added`
    // With rows at 10, 20, 30 and new laps at 12, 15, 35 the positions are 1, 1, 3, which gives
    // two blocks: position 1 from index 0 and position 3 from index 2.
    for (int i = 0; i < added.size(); ++i) {
        const int at = insertPosition(added.at(i)->timestamp);
        if (blocks.isEmpty() || blocks.last().first != at)
            blocks.append(qMakePair(at, i));
    }
    const int scatteredLimit = 256;
    if (blocks.size() > scatteredLimit) {
        beginResetModel();
        // The new laps are appended behind the old ones, so the stable sort leaves them after old
        // rows of the same time, just as single inserts would.
        rows += added;
        std::stable_sort(rows.begin(), rows.end(), lessByTime);
        endResetModel();
        return;
    }
    // From the last stretch back, so the positions found above still hold.
    for (int b = blocks.size() - 1; b >= 0; --b) {
        const int at = blocks.at(b).first;
        const int first = blocks.at(b).second;
        const int end = b + 1 < blocks.size() ? blocks.at(b + 1).second : added.size();
        beginInsertRows(QModelIndex(), at, at + end - first - 1);
        // Opening the gap in one go shifts the rows behind it once per block. The null pointers
        // are overwritten before the insert is announced as finished.
        rows.insert(at, end - first, nullptr);
        std::copy(added.cbegin() + first, added.cbegin() + end, rows.begin() + at);
        endInsertRows();
    }
}

QVariant RunLogModel::text(const RunLogItem &item, const QString &key) const
{
    if (key == QLatin1String("#"))
        return item.currentLapNum >= 0 ? QVariant(item.currentLapNum) : QVariant();
    if (key == QLatin1String("LAPPOS")) {
        // A pit entry or exit takes the cell in place of the position.
        if (item.has(RunLogItem::PitIn))
            return QStringLiteral("PIT IN");
        if (item.has(RunLogItem::PitOut))
            return QStringLiteral("PIT OUT");
        if (item.lapPosition == 0)
            return QVariant();
        // A position gets a star when the current lap number is above the entry's own: place 3
        // with lap 5 and current lap 6 reads "*3". Place 0 leaves the cell empty.
        if (item.currentLapNum <= item.lapNum)
            return item.lapPosition;
        return QStringLiteral("*%1").arg(item.lapPosition);
    }
    if (key == QLatin1String("NUM"))
        return item.transponderId > 0 ? item.num : QString();
    if (key == QLatin1String("NAME"))
        return item.name;
    if (key == QLatin1String("LAPTIME"))
        return formatLapTime(item.lapTime);
    if (key.startsWith(QLatin1String("SECT_"))) {
        // The digits after the five characters of "SECT_" are the zero-based sector index, so
        // SECT_0 is the column titled S1.
        const int n = key.mid(5).toInt();
        return n >= 0 && n < RunLogItem::SectorCount ? formatLapTime(item.sectors[size_t(n)]) : QString();
    }
    if (key == QLatin1String("LN"))
        return item.lapNum > 0 ? QVariant(item.lapNum) : QVariant();
    if (key == QLatin1String("TS"))
        return QDateTime::fromMSecsSinceEpoch(item.timestamp).toString(QStringLiteral("HH:mm:ss.zzz"));
    if (key == QLatin1String("TR"))
        return item.transponderId > 0 ? QVariant(item.transponderId) : QVariant();
    // The voltage is held in thousandths: 3700 is shown as "3.700", and zero or less as nothing.
    if (key == QLatin1String("BATTV"))
        return item.batteryVoltage > 0 ? QVariant(QString::asprintf("%.3f", item.batteryVoltage / 1000.0)) : QVariant();
    return QVariant();
}

// The order of the tests is the order of precedence: each match replaces the colour chosen before
// it, and only a deleted lap is settled at once.
QColor RunLogModel::backgroundColor(const RunLogItem &item, const QString &key) const
{
    if (item.has(RunLogItem::Deleted))
        return QColor(Qt::lightGray);
    QColor c = backgroundBrush.color();
    if (item.has(RunLogItem::Incomplete))
        c = QColor(235, 235, 235);
    if (item.has(RunLogItem::Rejected))
        c = lightRed;
    if (item.has(RunLogItem::Manual) || item.isPlaceholder)
        c = lightGrey;
    if (item.has(RunLogItem::PitIn) || item.has(RunLogItem::PitOut))
        c = QColor(103, 199, 137);
    // Flag colours fill the first two columns of an ordinary lap but the whole row of an entry
    // with a negative command. Among the flags the first match counts, so warm-up goes before
    // green.
    if (key == QLatin1String("#") || key == QLatin1String("LAPPOS") || item.lapCommand < 0) {
        if (item.lapCommand == -6)
            c = QColor(Qt::lightGray);
        else if (item.has(RunLogItem::Warmup))
            c = darkMagenta;
        else if (item.has(RunLogItem::Green))
            c = green;
        else if (item.has(RunLogItem::Yellow))
            c = yellow;
        else if (item.has(RunLogItem::Red))
            c = red;
        // Finish overrides the colour just chosen. In the place column it does so only for command
        // -5, a case foregroundColor() has to match with its white text.
        if (item.has(RunLogItem::Finish) && (key == QLatin1String("#") || item.lapCommand == -5))
            c = black;
    }
    if (key.startsWith(QLatin1String("SECT_"))) {
        const int n = key.mid(5).toInt();
        if (n >= 0 && n < RunLogItem::SectorCount && item.bestSectorMarks[size_t(n)])
            c = purple;
    }
    if (key == QLatin1String("LAPTIME")) {
        if (item.has(RunLogItem::BestLap))
            c = blue;
        // Tested after the best lap, so a best lap slower than the threshold is orange. A
        // threshold of 0 turns the test off.
        if (slowLapThreshold != 0 && item.lapTime > slowLapThreshold)
            c = orange;
    }
    return c;
}

// Picks the text colour to go with backgroundColor(), mostly white on the darker fills; a change
// to the conditions of one usually needs the same in the other.
QColor RunLogModel::foregroundColor(const RunLogItem &item, const QString &key) const
{
    if (item.has(RunLogItem::Deleted))
        return QColor(Qt::gray);
    QColor c = black;
    // Entries with a negative command have one text colour for the whole row, so the column is not
    // looked at.
    if (item.lapCommand < 0) {
        if (item.lapCommand == -5 || item.lapCommand == -1 || item.lapCommand == -4)
            c = QColor(Qt::white);
        if (item.has(RunLogItem::Invalid))
            c = QColor(Qt::gray);
        return c;
    }
    // This returns before the test for invalid laps, so the number column does not turn grey with
    // the rest of the row.
    if (key == QLatin1String("#")) {
        if (item.has(RunLogItem::Red) || item.has(RunLogItem::Warmup) || item.has(RunLogItem::Finish))
            c = QColor(Qt::white);
        return c;
    }
    if (key.startsWith(QLatin1String("SECT_"))) {
        const int n = key.mid(5).toInt();
        if (n >= 0 && n < RunLogItem::SectorCount && item.bestSectorMarks[size_t(n)])
            c = QColor(Qt::white);
    } else if (key == QLatin1String("LAPTIME")) {
        if (item.has(RunLogItem::BestLap))
            c = QColor(Qt::white);
    } else if (key == QLatin1String("LAPPOS")) {
        // Finish is left out here: the place column turns black only for command -5, which has
        // already returned above.
        if (item.has(RunLogItem::Red) || item.has(RunLogItem::Warmup))
            c = QColor(Qt::white);
    }
    if (item.has(RunLogItem::Invalid))
        c = QColor(Qt::gray);
    return c;
}

QVariant RunLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const RunLogItem &item = *rows.at(index.row());
    const QString key = columnKey(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The placeholder shows as a blank row in every column.
        return item.isPlaceholder ? QVariant(QString()) : text(item, key);
    case Qt::BackgroundRole: {
        // Starting from a copy of the base brush keeps its style and replaces only the colour.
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

Qt::ItemFlags RunLogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A flat log: telling the view that no row has children spares it a lookup per row
    // whenever it lays the log out again.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.row() < rows.size()) {
        const RunLogItem &item = *rows.at(index.row());
        // Only entries with a negative command other than -1 and manually added laps can be
        // dragged.
        if ((item.lapCommand < 0 || item.has(RunLogItem::Manual)) && item.lapCommand != -1 && !item.isPlaceholder)
            f |= Qt::ItemIsDragEnabled;
        if (item.isPlaceholder)
            f |= Qt::ItemIsDropEnabled;
    }
    return f;
}

QStringList RunLogModel::mimeTypes() const
{
    return {QLatin1String(jsonMimeType)};
}

// Only the first index counts, so a drag carries one lap. The old time travels with the id and
// ends up in the move request that dropMimeData() sends.
QMimeData *RunLogModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty() || indexes.first().row() < 0 || indexes.first().row() >= rows.size())
        return nullptr;
    const RunLogItem *item = rows.at(indexes.first().row());
    auto *data = new QMimeData;
    data->setData(QLatin1String(jsonMimeType),
                  QJsonDocument(QJsonObject{{"lapId", item->lapId}, {"oldTimestamp", item->timestamp}}).toJson());
    return data;
}

// The view passes its move direction as the column. Only laps of this log are taken: a lap of
// the other run's log would name a lap of this run that the operator never dragged.
bool RunLogModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int column,
                                  const QModelIndex &parent) const
{
    const QJsonObject object = dragObject(data);
    if (!object.contains("lapId"))
        return false;
    const int lapId = object.value("lapId").toInt(-1);
    if (!holdsLap(lapId))
        return false;
    // The view passes -1 as the row and the cell under the mouse as the parent. Over empty space
    // the result is still -1, which the slot ignores while the drag stays accepted.
    if (row == -1)
        row = parent.row();
    // Emitting from this const method needs the cast, and the slot really does change the rows:
    // after this line earlier row numbers may no longer hold.
    emit const_cast<RunLogModel *>(this)->updatePlaceHolderPos(row, object, column);
    return true;
}

// The row and parent are ignored: the new time is that of the placeholder. Data that names no lap
// of this log only ends the drag, and both paths put the dragged lap back.
bool RunLogModel::dropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &)
{
    QJsonObject object = dragObject(data);
    if (!object.contains("lapId") || !holdsLap(object.value("lapId").toInt(-1))) {
        restoreDraggedLap();
        return true;
    }
    // The view has already removed the placeholder's row by now, but its timestamp is left as it
    // was.
    object.insert("newTimestamp", placeholder.timestamp);
    object.insert("runId", runId);
    // The lap goes back to its place: the run's next update moves it, and a move the run
    // ignores must not leave the lap hidden until the log is reloaded.
    restoreDraggedLap();
    emit pluginSignal(MoveLapEvent, object);
    return true;
}

Qt::DropActions RunLogModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions RunLogModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// The pointer is cleared first, so a further call does nothing. The lap is inserted by its present
// timestamp, which an update may have changed during the drag.
void RunLogModel::restoreDraggedLap()
{
    if (!draggedLap)
        return;
    RunLogItem *lap = draggedLap;
    draggedLap = nullptr;
    insertRow(lap);
}

// Only the row and the shown mark are reset. The timestamp must survive, because dropMimeData()
// reads it after this call.
void RunLogModel::removePlaceholder()
{
    const int row = rowOf(&placeholder);
    if (row >= 0)
        removeRowAt(row);
    placeholder.placeholderShown = false;
}

// Handles one step of a drag. The first step replaces the lap with the placeholder at the same
// time; later steps put the placeholder just before or just after the row under the mouse,
// depending on the direction.
void RunLogModel::doUpdatePlaceholderPos(int row, QJsonObject jsonData, int moveDirection)
{
    if (row < 0 || row >= rows.size())
        return;
    if (!placeholder.placeholderShown) {
        // A lap that has no row cannot be taken out; the placeholder then stays unshown and the
        // next step tries again.
        RunLogItem *lap = takeLap(jsonData.value("lapId").toInt(-1));
        if (!lap)
            return;
        draggedLap = lap;
        placeholder.timestamp = lap->timestamp;
        insertRow(&placeholder);
        placeholder.placeholderShown = true;
        return;
    }
    // Over the placeholder itself there is nothing to pass, so it stays where it is.
    if (rows.at(row) == &placeholder)
        return;
    // The new time is the nearest free millisecond beside the row. Moving up to 100 with rows at
    // 98 and 99 before it, 99 and 98 are taken, so the placeholder gets 97; moving down works the
    // same way with later times.
    qint64 candidate = 0;
    if (moveDirection < 0) {
        candidate = rows.at(row)->timestamp - 1;
        for (int i = row - 1; i >= 0 && rows.at(i)->timestamp == candidate; --i)
            --candidate;
    } else if (moveDirection > 0) {
        candidate = rows.at(row)->timestamp + 1;
        for (int i = row + 1; i < rows.size() && rows.at(i)->timestamp == candidate; ++i)
            ++candidate;
    } else {
        return;
    }
    const int at = rowOf(&placeholder);
    if (at < 0 || candidate == placeholder.timestamp)
        return;
    // The row is taken out before its time changes, because the rows must stay sorted for the
    // searches that place it again.
    removeRowAt(at);
    placeholder.timestamp = candidate;
    insertRow(&placeholder);
}

// ---- RunLogFilterProxy ----

RunLogFilterProxy::RunLogFilterProxy()
    : QSortFilterProxyModel(nullptr)
{
}

RunLogFilterProxy::~RunLogFilterProxy() = default;

RunLogModel *RunLogFilterProxy::logModel() const
{
    return qobject_cast<RunLogModel *>(sourceModel());
}

void RunLogFilterProxy::setCompetitorFilter(int competitorId)
{
    // -1 stands for no filter and shows the whole log.
    competitorFilter = competitorId;
    invalidateFilter();
}

bool RunLogFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (competitorFilter == -1)
        return true;
    const RunLogModel *model = logModel();
    const RunLogItem *item = model ? model->rowAt(sourceRow) : nullptr;
    if (!item)
        return false;
    // Entries with competitor -1 belong to nobody in particular and show under every filter, and
    // the placeholder has to stay visible during a drag. getFilteredLaps() repeats the competitor
    // test, so both must change together.
    return item->competitorId == -1 || item->competitorId == competitorFilter || item->isPlaceholder;
}

int RunLogFilterProxy::getRunId() const
{
    const RunLogModel *model = logModel();
    return model ? int(model->runId) : -1;
}

// Takes a row as the view counts it and maps it to the log; a row out of range gives null. The
// record remains the model's and is freed when the log is cleared, so the pointer should not be
// kept.
const RunLogItem *RunLogFilterProxy::getLap(int row) const
{
    const RunLogModel *model = logModel();
    if (!model)
        return nullptr;
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? model->rowAt(source.row()) : nullptr;
}

// Gives the last row of the whole log in time order, whatever competitor is being filtered.
const RunLogItem *RunLogFilterProxy::getLastLap() const
{
    const RunLogModel *model = logModel();
    if (!model || model->rowList().isEmpty())
        return nullptr;
    return model->rowList().last();
}

// Lists the laps that pass the filter in time order, reading the model's rows directly and leaving
// out the placeholder, which is not a lap.
QVector<const RunLogItem *> RunLogFilterProxy::getFilteredLaps() const
{
    QVector<const RunLogItem *> out;
    const RunLogModel *model = logModel();
    if (!model)
        return out;
    for (const RunLogItem *item : model->rowList()) {
        if (item->isPlaceholder)
            continue;
        if (competitorFilter == -1 || item->competitorId == -1 || item->competitorId == competitorFilter)
            out.append(item);
    }
    return out;
}

void RunLogFilterProxy::restoreDraggedLap()
{
    if (RunLogModel *model = logModel())
        model->restoreDraggedLap();
}

void RunLogFilterProxy::removePlaceholder()
{
    if (RunLogModel *model = logModel())
        model->removePlaceholder();
}

void RunLogFilterProxy::setColumnsWidth(QTreeView *view)
{
    const RunLogModel *model = logModel();
    if (!model || !view)
        return;
    ColumnFit::fitColumns(view, ColumnFit::columnsOf(model->columnsInfo()));
    // The place shares its cell with the change of place painted left of it: room for both and a
    // space between.
    ColumnFit::fitToTexts(view, model->columnOf(QStringLiteral("LAPPOS")), {QStringLiteral("+88 888")});
}

QVariant RunLogFilterProxy::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSortFilterProxyModel::data(index, role);
    // While a competitor is selected, backgrounds are darkened by a quarter: a component of 235
    // becomes 176. The alpha value stays.
    if (role == Qt::BackgroundRole && index.isValid() && competitorFilter != -1) {
        QBrush brush = value.value<QBrush>();
        const QColor c = brush.color();
        brush.setColor(QColor(c.red() * 3 / 4, c.green() * 3 / 4, c.blue() * 3 / 4, c.alpha()));
        return brush;
    }
    return value;
}

bool RunLogFilterProxy::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                        const QModelIndex &parent) const
{
    const RunLogModel *model = logModel();
    if (!model)
        return false;
    // The row and parent are translated to the log's own rows, but the column goes through
    // unchanged because it carries the direction of the drag.
    const QModelIndex sourceParent = mapToSource(parent);
    int sourceRow = row;
    if (row >= 0)
        sourceRow = mapToSource(index(row, 0)).row();
    return model->canDropMimeData(data, action, sourceRow, column, sourceParent);
}

bool RunLogFilterProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent)
{
    RunLogModel *model = logModel();
    if (!model)
        return false;
    // The view drops with column -1, for which index() would be invalid, so column 0 takes its
    // place in the mapping.
    const QModelIndex source = mapToSource(index(row, column < 0 ? 0 : column));
    return model->dropMimeData(data, action, source.row(), source.column(), mapToSource(parent));
}

// ---- RunLogDelegate ----

RunLogDelegate::RunLogDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

RunLogDelegate::~RunLogDelegate() = default;

void RunLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    cells.paint(painter, opt);
    // Without the filter proxy as its model the delegate has no lap to ask for and paints only the
    // plain cell.
    const auto *proxy = dynamic_cast<const RunLogFilterProxy *>(index.model());
    const RunLogItem *item = proxy ? proxy->getLap(index.row()) : nullptr;
    if (!item)
        return;
    // The pen changes below must not carry over to the cells painted next.
    painter->save();
    // Each cell of a first-placed entry draws its own stretch of the line, and together they run
    // across the top of the row.
    if (item->lapPosition == 1) {
        painter->setPen(Qt::black);
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    }
    // Column 1 is the place column, whose own text shares the cell. The sign is always written, so
    // a change of 2 reads "+2".
    if (item->posChange != 0 && index.column() == 1) {
        if (item->has(RunLogItem::Invalid))
            painter->setPen(Qt::gray);
        painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%+d", item->posChange));
    }
    painter->restore();
}

} // namespace MainGui

// ---- QRunLogTreeView ----

QPoint QRunLogTreeView::lastDragPos;

QRunLogTreeView::QRunLogTreeView(QWidget *parent)
    : QTreeView(parent)
{
}

MainGui::RunLogFilterProxy *QRunLogTreeView::proxy() const
{
    return dynamic_cast<MainGui::RunLogFilterProxy *>(model());
}

void QRunLogTreeView::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    lastModifiers = int(event->modifiers());
}

void QRunLogTreeView::keyPressEvent(QKeyEvent *event)
{
    // The base class handles the key first, so receivers of the signal find the current row
    // already moved.
    QTreeView::keyPressEvent(event);
    emit keyPressed(event->key());
}

// Laps move only within the log they were dragged from.
void QRunLogTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    MainGui::RunLogFilterProxy *p = proxy();
    if (!p || event->source() != this) {
        event->ignore();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    // 0 means no drag is under way. The first move has no earlier position to compare with, so it
    // only stores one and sets -2, started but without a direction; after that -1 is up and 1 is
    // down.
    if (dragState == 0) {
        lastDragPos = event->pos();
        dragState = -2;
        event->accept();
        return;
    }
    // A purely sideways move leaves the last direction in force.
    const int dy = event->pos().y() - lastDragPos.y();
    if (dy < 0)
        dragState = -1;
    else if (dy > 0)
        dragState = 1;
    if (p->canDropMimeData(event->mimeData(), event->dropAction(), -1, dragState, index))
        event->accept();
    else
        event->ignore();
    lastDragPos = event->pos();
}

// Leaving the view cancels the drag: the lap returns to its row, and coming back starts again from
// state 0.
void QRunLogTreeView::dragLeaveEvent(QDragLeaveEvent *)
{
    if (MainGui::RunLogFilterProxy *p = proxy()) {
        p->removePlaceholder();
        p->restoreDraggedLap();
    }
    dragState = 0;
}

void QRunLogTreeView::dropEvent(QDropEvent *event)
{
    MainGui::RunLogFilterProxy *p = proxy();
    if (!p || event->source() != this) {
        event->ignore();
        dragState = 0;
        return;
    }
    // The cell is looked up while the placeholder is still there, since removing it shifts the
    // rows below. Its row only shows that the drop fell on the log; the new time comes from the
    // placeholder.
    const QModelIndex index = indexAt(event->pos());
    p->removePlaceholder();
    // A drop on the empty area moves nothing and just puts the lap back. In the other case the
    // model restores the lap itself before sending its request.
    if (index.isValid())
        p->dropMimeData(event->mimeData(), event->dropAction(), index.row(), -1, index);
    else
        p->restoreDraggedLap();
    dragState = 0;
    event->accept();
}
