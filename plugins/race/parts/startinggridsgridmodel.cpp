/*
 * Keeps a race's starting grid as an ordered list of places and lets a view edit it. Most edits
 * that add, remove or shift rows run on a copy of `places`, which replaceRows then swaps in with
 * placeKey as row identity; edits that stay within a row write to `places` and emit dataChanged. A
 * drag inside the grid begins with takeDraggedPlaces, shows its preview through canDropMimeData
 * and doUpdatePlaceHolders, and ends in dropMimeData or restoreDraggedPlaces. These steps share
 * draggedPlaces, draggedRows, placeHolders and plStart. A kart dropped from elsewhere enters
 * through the same two drop methods but changes one place.
 */
#include "startinggridsgridmodel.h"

#include <QJsonDocument>
#include <QMimeData>

#include <algorithm>

namespace {
const QString kJsonMime = QStringLiteral("application/json");
// Second format of a drag, holding just the class name, so isInternal can tell where a drag began
// without parsing the JSON.
const QString kSourceMime = QStringLiteral("source");
const QString kClassName = QStringLiteral("StartingGridsGridModel");
const QString kCarId = QStringLiteral("carId");
const QString kTransponderId = QStringLiteral("transponderId");
const QString kNum = QStringLiteral("num");
const QString kName = QStringLiteral("name");

// Ascending order is what the callers' index arithmetic relies on. Duplicates stay in: a selection
// with several cells of one row yields that row several times, and reversePlaces and movePlaces
// filter them out themselves.
QList<int> sortedRows(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &idx : indexes)
        rows.append(idx.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The id fills the upper 32 bits and the kart id the lower 32, so id 5 with kart 7 gives 5 * 2^32
// + 7 = 21474836487. Flipping bit 62 keeps a placeholder apart from a plain empty place, as both
// have -1 for the two ids.
qint64 placeKey(const GridPlace &p)
{
    // Places are told apart by competitor and kart; several empty places may share a key,
    // and then a persistent index stays on the first of them.
    // Shifted unsigned: an empty place's id is -1.
    return qint64((quint64(quint32(p.id)) << 32) ^ quint64(quint32(p.carId)) ^ (p.isPlaceHolder ? (quint64(1) << 62) : 0));
}
}

StartingGridsGridModel::StartingGridsGridModel()
    : RacePartsTableModel(nullptr)
    , attentionBrush(QColor(255, 127, 127), Qt::SolidPattern)
    , placeHolderBrush(QColor(150, 150, 150), Qt::SolidPattern)
{
    // data() picks the cell's value by the text id in the fourth field, so a column can move
    // freely but a renamed id must be changed there too.
    columns = {
        {tr("Поз."), Qt::AlignRight, 35, QStringLiteral("POS"), -1},
        {tr("Номер"), Qt::AlignRight, 50, QStringLiteral("NUM"), -1},
        {tr("Имя"), Qt::AlignLeft, 150, QStringLiteral("NAME"), -1},
    };
    // canDropMimeData is const and cannot change the grid itself, so it emits this signal and the
    // slot does the work.
    connect(this, &StartingGridsGridModel::updatePlaceHolders, this, &StartingGridsGridModel::doUpdatePlaceHolders);
}

StartingGridsGridModel::~StartingGridsGridModel() = default;

// More than a label: addPlaces compares incoming names with this text to recognise an empty place.
// As it is translated, an item matches only if its name was written in the same language.
QString StartingGridsGridModel::emptyPlaceName()
{
    return tr("--Пусто--");
}

// The callback edits a copy, so `places` still holds the old rows while it runs and replaceRows
// receives both states. A callback must therefore change its argument and leave `places` alone.
template <typename Change>
void StartingGridsGridModel::changePlaces(Change change)
{
    QList<GridPlace> fresh = places;
    change(fresh);
    replaceRows(places, fresh, placeKey);
}

int StartingGridsGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : places.size();
}

QVariant StartingGridsGridModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const GridPlace &p = places.at(index.row());
    const QString &key = columns.at(index.column()).colId;
    // True when nothing identifies the competitor on track, neither a transponder nor a kart; used
    // for both colours below.
    const bool noKartNoTransponder = p.transponderId == -1 && p.carId == -1;
    switch (role) {
    case Qt::DisplayRole:
        // The position is worked out from the row and not stored, so moving a place renumbers it
        // without touching its data.
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return p.num;
        if (key == QLatin1String("NAME"))
            return p.name;
        break;
    case Qt::BackgroundRole:
        // Tested first, so a placeholder keeps its own grey whatever its other fields hold.
        if (p.isPlaceHolder)
            return placeHolderBrush;
        // Marks a place that still needs work: a competitor with neither kart nor transponder, or
        // a team with no pilot chosen. An empty place without a kart has id -1 and stays unmarked.
        if ((noKartNoTransponder && p.id != -1) || (p.isTeam && p.pilotId == -1))
            return attentionBrush;
        break;
    case Qt::ForegroundRole:
        // Must precede the next test: an empty place without a kart meets both conditions and
        // should be light grey, not white.
        if (p.id == -1)
            return QColor(Qt::lightGray);
        if (noKartNoTransponder)
            return QColor(Qt::white);
        break;
    default:
        break;
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags StartingGridsGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

Qt::DropActions StartingGridsGridModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// Wider than the drag actions: the grid's own drags are moves, but a drag from another source may
// offer a copy.
Qt::DropActions StartingGridsGridModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList StartingGridsGridModel::mimeTypes() const
{
    return {kJsonMime};
}

// Carries row numbers, not the places, e.g. {"indexes":[0,1],"source":"StartingGridsGridModel"}. A
// drop back into the grid takes its data from draggedPlaces and does not read these numbers. The
// caller owns the returned object.
QMimeData *StartingGridsGridModel::mimeData(const QModelIndexList &indexes) const
{
    auto *mime = new QMimeData;
    QJsonArray rows;
    for (const QModelIndex &idx : indexes)
        rows.append(idx.row());
    mime->setData(kSourceMime, kClassName.toLatin1());
    mime->setData(kJsonMime, QJsonDocument(QJsonObject{{"source", kClassName}, {"indexes", rows}}).toJson(QJsonDocument::Compact));
    return mime;
}

// Compares the class name, not the instance, so a drag from any model of this class counts as
// internal. Null data gives false.
bool StartingGridsGridModel::isInternal(const QMimeData *data) const
{
    return data && data->data(kSourceMime) == kClassName.toLatin1();
}

bool StartingGridsGridModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                             const QModelIndex &parent) const
{
    if (!data || !data->hasFormat(kJsonMime) || !data->hasFormat(kSourceMime))
        return false;
    if (isInternal(data)) {
        // Qt passes row -1 when the cursor is on an item and not between two; the item is then the
        // parent. Over empty space the parent is invalid and the row stays -1.
        if (row == -1)
            row = parent.row();
        // Placeholders exist once takeDraggedPlaces has lifted rows out. Row -1 is sent on as
        // well, since it makes the slot take the preview away, and the drop is then refused.
        if (!placeHolders.isEmpty()) {
            // The preview follows the cursor; the signal is delivered at once.
            emit const_cast<StartingGridsGridModel *>(this)->updatePlaceHolders(row);
            return row != -1;
        }
        return true;
    }
    if (row < 0 || row >= places.size())
        return false;
    const GridPlace &p = places.at(row);
    // A racer with his own transponder takes no kart.
    return !(p.carId == -1 && p.transponderId != -1);
}

// Moves the preview to a new row, or removes it for -1. The placeholders become real rows of
// `places`, so code that walks the list during a drag meets them.
void StartingGridsGridModel::doUpdatePlaceHolders(int newPlStart)
{
    // Drag events repeat while the cursor stays over one row; without this test the rows would be
    // rebuilt for each of them.
    if (newPlStart == plStart)
        return;
    changePlaces([&](QList<GridPlace> &fresh) {
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const GridPlace &p) { return p.isPlaceHolder; }),
                    fresh.end());
        if (newPlStart != -1) {
            // The limit is the list without placeholders. With five places and two dragged, three
            // remain, so a request for row 4 inserts at 3, the end.
            const int at = qBound(0, newPlStart, fresh.size());
            for (int i = 0; i < placeHolders.size(); ++i)
                fresh.insert(at + i, placeHolders.at(i));
        }
    });
    // Stores the row as requested, not as clamped, so the same request is recognised next time.
    plStart = newPlStart;
}

bool StartingGridsGridModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent)
{
    if (!data)
        return false;
    const QJsonObject payload = QJsonDocument::fromJson(data->data(kJsonMime)).object();
    if (isInternal(data)) {
        // No rows were lifted out, so there is nothing to put down and the grid stays as it is.
        if (placeHolders.isEmpty())
            return true;
        int target = -1;
        // The dragged places land where the preview stood. With A, two placeholders and B, target
        // becomes 1, the placeholders go, and C and D are inserted to give A, C, D, B. The target
        // is captured by reference because the indexes below need it.
        changePlaces([&](QList<GridPlace> &fresh) {
            for (int i = 0; i < fresh.size();) {
                if (fresh.at(i).isPlaceHolder) {
                    if (target == -1)
                        target = i;
                    fresh.removeAt(i);
                } else {
                    ++i;
                }
            }
            // No preview was showing, so the drop position itself decides: the given row, or the
            // item dropped on.
            if (target == -1)
                target = row == -1 ? parent.row() : row;
            target = qBound(0, target, fresh.size());
            for (int i = 0; i < draggedPlaces.size(); ++i)
                fresh.insert(target + i, draggedPlaces.at(i));
        });
        // Built only after changePlaces, when the rows exist at their final positions.
        droppedIndexes.clear();
        for (int i = 0; i < draggedPlaces.size(); ++i)
            droppedIndexes.append(index(target + i, 0));
        // An empty list tells restoreDraggedPlaces that the drag has landed, so calling it
        // afterwards does not insert the places again.
        draggedPlaces.clear();
        draggedRows.clear();
        plStart = -1;
        return true;
    }

    const int carId = payload.value(kCarId).toInt(-1);
    if (carId == -1)
        return false;
    if (row < 0)
        row = parent.row();
    if (row < 0 || row >= places.size())
        return false;
    GridPlace &p = places[row];
    // The new kart replaces the old one, which is reported as free. Its transponder came with the
    // kart and is cleared too; otherwise the test below would take it for the competitor's own and
    // refuse the new kart.
    if (p.carId != -1) {
        const int old = p.carId;
        p.carId = -1;
        p.num.clear();
        p.transponderId = -1;
        emit kartFreed(old, false);
    }
    if (p.transponderId == -1) {
        p.carId = carId;
        p.num = payload.value(kNum).toString();
        p.model = payload.value(QStringLiteral("model")).toString();
        p.transponderId = payload.value(kTransponderId).toInt(-1);
        emit dataChanged(index(row, 0), index(row, columns.size() - 1));
    }
    return true;
}

// Adds competitors or empty places from JSON. An item may be skipped as already present, fill a
// place that has a kart but no competitor, or be appended. The work is done on a copy, so items
// added earlier in the same call count as present for later ones.
void StartingGridsGridModel::addPlaces(const QJsonArray &items, const QMap<int, QJsonObject> &cars, bool ignoreItemCars)
{
    QList<GridPlace> fresh = places;
    bool filledInPlace = false;
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        GridPlace place;
        const int teamId = item.value(QStringLiteral("teamId")).toInt(-1);
        // A team id wins over a competitor id; both share the `id` field and isTeam tells them
        // apart.
        if (teamId != -1) {
            place.id = teamId;
            place.isTeam = true;
            place.pilotId = item.value(QStringLiteral("pilotId")).toInt(-1);
        } else {
            place.id = item.value(QStringLiteral("competitorId")).toInt(-1);
        }
        const QString name = item.value(kName).toString();
        const int itemCarId = item.value(kCarId).toInt(-1);

        const auto existing = std::find_if(fresh.cbegin(), fresh.cend(), [&](const GridPlace &p) { return p.id == place.id; });
        // Skips a competitor who is already on the grid. Empty places all have id -1 and would
        // match one another, so items with no ids at all, or with the empty-place name, are let
        // through and may repeat.
        if (existing != fresh.cend() && !(place.id == -1 && itemCarId == -1) && name != emptyPlaceName())
            continue;

        if (place.id < 0) {
            // A kart without a competitor is accepted only as a named empty place. Such a place
            // keeps its kart even when ignoreItemCars is set.
            if (itemCarId != -1 && name != emptyPlaceName())
                continue;
            place.transponderId = item.value(kTransponderId).toInt(-1);
            place.carId = itemCarId;
            place.num = item.value(kNum).toString();
            place.name = name;
            fresh.append(place);
            continue;
        }

        // A place that has a kart but no competitor takes the competitor; its kart stays.
        const auto withKart = std::find_if(fresh.begin(), fresh.end(), [](const GridPlace &p) { return p.id == -1 && p.carId != -1; });
        if (withKart != fresh.end()) {
            withKart->id = place.id;
            withKart->name = name;
            filledInPlace = true;
            continue;
        }
        place.transponderId = item.value(kTransponderId).toInt(-1);
        if (!ignoreItemCars)
            place.carId = itemCarId;
        place.num = item.value(kNum).toString();
        place.name = name;
        // The kart's number replaces the one in the item: with num "7", carId 3 and "12" as number
        // of kart 3, the place shows 12.
        if (place.carId != -1 && cars.contains(place.carId))
            place.num = cars.value(place.carId).value(kNum).toString();
        fresh.append(place);
    }
    // Rows are never removed here, so an equal size means nothing was appended and places were
    // only filled. The key contains the id, so by key a filled place would be a different row;
    // dataChanged keeps it the same one.
    if (fresh.size() == places.size() && filledInPlace) {
        places = fresh;
        emit dataChanged(index(0, 0), index(places.size() - 1, columns.size() - 1));
        return;
    }
    replaceRows(places, fresh, placeKey);
}

// Gives one object per place in grid order. The name, addWeight and groupName keys are left out
// when the maps have no value for them, while num and addGroup are present even if empty.
QJsonArray StartingGridsGridModel::getPrintList(const QMap<int, QJsonObject> &competitors,
                                                const QMap<int, QJsonObject> &groups) const
{
    QJsonArray out;
    for (const GridPlace &p : places) {
        QJsonObject o;
        // An unknown id gives an empty object, so the reads below fall back to their defaults.
        const QJsonObject c = competitors.value(p.id);
        if (competitors.contains(p.id) && c.contains(kName))
            o.insert(kName, c.value(kName));
        o.insert(kNum, p.num);
        QStringList addGroups;
        for (const QJsonValue &g : c.value(QStringLiteral("addGroup")).toArray())
            addGroups << groups.value(g.toInt(-1)).value(kName).toString();
        o.insert(QStringLiteral("addGroup"), addGroups.join(QLatin1Char(',')));
        if (c.contains(QStringLiteral("addWeight")))
            o.insert(QStringLiteral("addWeight"), c.value(QStringLiteral("addWeight")));
        const int group = c.value(QStringLiteral("group")).toInt(-1);
        if (groups.contains(group) && groups.value(group).contains(kName))
            o.insert(QStringLiteral("groupName"), groups.value(group).value(kName));
        out.append(o);
    }
    return out;
}

// Returns the ids of karts that leave with the removed places, so the caller can release them.
// Pass one index per row.
QJsonArray StartingGridsGridModel::removePlaces(const QModelIndexList &indexes)
{
    QJsonArray carIds;
    const QList<int> rows = sortedRows(indexes);
    changePlaces([&](QList<GridPlace> &fresh) {
        for (int k = 0; k < rows.size(); ++k) {
            // Rows are ascending and each removal moves the rest up by one, hence the minus k:
            // rows 1 and 3 are removed at 1 and then at 2.
            const int r = rows.at(k) - k;
            if (r < 0 || r >= fresh.size())
                continue;
            if (fresh.at(r).carId != -1)
                carIds.append(fresh.at(r).carId);
            fresh.removeAt(r);
        }
    });
    return carIds;
}

// Reverses the chosen places among their own rows and leaves those in between alone: with rows 0,
// 2 and 5, places 0 and 5 swap and 2 stays.
void StartingGridsGridModel::reversePlaces(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (int r : sortedRows(indexes)) {
        if (r >= 0 && r < places.size() && !rows.contains(r))
            rows.append(r);
    }
    // No selection means the whole grid. A selection holding just invalid rows is different and
    // ends at the next check.
    if (indexes.isEmpty()) {
        for (int r = 0; r < places.size(); ++r)
            rows.append(r);
    }
    if (rows.isEmpty())
        return;
    QList<GridPlace> copies;
    for (int r : rows)
        copies.append(places.at(r));
    std::reverse(copies.begin(), copies.end());
    // The contents change but the rows do not, so a selection stays on its row and does not follow
    // the place.
    for (int i = 0; i < rows.size(); ++i)
        places[rows.at(i)] = copies.at(i);
    emit dataChanged(index(rows.first(), 0), index(rows.last(), columns.size() - 1));
}

// All or nothing: if one place would leave the grid, none moves and the result is false. Step 0
// succeeds without a change.
bool StartingGridsGridModel::movePlaces(const QModelIndexList &indexes, int step)
{
    if (indexes.isEmpty())
        return false;
    QList<int> rows;
    for (int r : sortedRows(indexes)) {
        if (!rows.contains(r))
            rows.append(r);
    }
    if (rows.first() < 0 || rows.last() >= places.size())
        return false;
    if (step < 0 && rows.first() + step < 0)
        return false;
    if (step > 0 && rows.last() + step >= places.size())
        return false;
    changePlaces([&](QList<GridPlace> &fresh) {
        // Upward moves start from the top so that a block keeps its order: rows 2 and 3 of A B C D
        // by -1 give A C B D, then A C D B.
        if (step < 0) {
            for (int r : rows)
                fresh.move(r, r + step);
        } else if (step > 0) {
            // Downward moves start from the bottom. Moving row 0 before row 1 would push the
            // second place up, and the next move would then carry the first one along again.
            for (int i = rows.size() - 1; i >= 0; --i)
                fresh.move(rows.at(i), rows.at(i) + step);
        }
    });
    return true;
}

// Row -1 appends; other values are clamped to the grid. A count of 0 or less adds nothing.
void StartingGridsGridModel::insertEmptyPlaces(int row, int count)
{
    changePlaces([&](QList<GridPlace> &fresh) {
        for (int i = 0; i < count; ++i) {
            GridPlace p;
            p.name = emptyPlaceName();
            if (row == -1)
                fresh.append(p);
            else
                fresh.insert(qBound(0, row, fresh.size()), p);
        }
    });
}

// The competitors stay and the freed kart ids are returned. A row listed twice is reported once,
// because its carId is already -1 the second time.
QJsonArray StartingGridsGridModel::clearKarts(const QModelIndexList &indexes)
{
    QJsonArray carIds;
    for (const QModelIndex &idx : indexes) {
        const int r = idx.row();
        if (r < 0 || r >= places.size() || places.at(r).carId == -1)
            continue;
        carIds.append(places.at(r).carId);
        places[r].carId = -1;
        places[r].num.clear();
        places[r].transponderId = -1;
        emit dataChanged(index(r, 0), index(r, columns.size() - 1));
    }
    return carIds;
}

// Affects only places with a kart, and the kart remains. addPlaces can later put a new competitor
// into such a place.
void StartingGridsGridModel::clearCompetitors(const QModelIndexList &indexes)
{
    bool changed = false;
    for (const QModelIndex &idx : indexes) {
        const int r = idx.row();
        if (r < 0 || r >= places.size() || places.at(r).carId == -1)
            continue;
        places[r].id = -1;
        places[r].name = emptyPlaceName();
        changed = true;
    }
    if (changed)
        emit dataChanged(index(0, 0), index(places.size() - 1, columns.size() - 1));
}

void StartingGridsGridModel::setKart(int row, const QJsonObject &car)
{
    if (row < 0 || row >= places.size())
        return;
    GridPlace &p = places[row];
    p.carId = car.value(kCarId).toInt(0);
    p.num = car.value(kNum).toString();
    p.model = car.value(QStringLiteral("model")).toString();
    p.transponderId = car.value(kTransponderId).toInt(-1);
    emit dataChanged(index(row, 0), index(row, columns.size() - 1));
    // The same signal serves both directions: true says the kart is now in use, false in
    // dropMimeData says it is free.
    emit kartFreed(p.carId, true);
}

// Sets the pilot on the first place with the team's id. competitorsMap and racersMap must be
// filled beforehand, as the shown name is joined from them; an id missing there leaves its half
// empty.
void StartingGridsGridModel::setTeamPilot(const QJsonObject &json)
{
    const int teamId = json.value(QStringLiteral("teamId")).toInt(-1);
    const int pilotId = json.value(QStringLiteral("pilotId")).toInt(-1);
    if (teamId < 0 || pilotId < 0)
        return;
    for (int r = 0; r < places.size(); ++r) {
        if (places.at(r).id != teamId)
            continue;
        places[r].pilotId = pilotId;
        places[r].name = competitorsMap.value(teamId).value(kName).toString() + QStringLiteral(" - ")
            + racersMap.value(pilotId).value(kName).toString();
        emit dataChanged(index(r, 0), index(r, columns.size() - 1));
        return;
    }
}

// Starts a drag by moving the places out of the grid into draggedPlaces. The rows must be
// ascending and distinct, since each index is corrected by the number already taken. The
// placeholders are only prepared here; doUpdatePlaceHolders inserts them.
void StartingGridsGridModel::takeDraggedPlaces(const QList<int> &rows)
{
    plStart = -1;
    draggedRows.clear();
    placeHolders.clear();
    draggedPlaces.clear();
    changePlaces([&](QList<GridPlace> &fresh) {
        for (int k = 0; k < rows.size(); ++k) {
            const int r = rows.at(k) - k;
            if (r < 0 || r >= fresh.size())
                continue;
            // Keeps the original row, not the shifted one, because restoreDraggedPlaces rebuilds
            // the original order from it.
            draggedRows.append(rows.at(k));
            draggedPlaces.append(fresh.takeAt(r));
            GridPlace holder;
            holder.isPlaceHolder = true;
            placeHolders.append(holder);
        }
    });
}

void StartingGridsGridModel::restoreDraggedPlaces()
{
    plStart = -1;
    if (draggedPlaces.isEmpty())
        return;
    droppedIndexes.clear();
    QList<int> rowsBack;
    changePlaces([&](QList<GridPlace> &fresh) {
        // The preview has to go first, or the saved rows would be counted against a list with
        // extra entries.
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const GridPlace &p) { return p.isPlaceHolder; }),
                    fresh.end());
        // Going up through the original rows restores the order: with rows 1 and 3 taken from A B
        // C D E, A C E becomes A B C E and then A B C D E.
        for (int i = 0; i < draggedPlaces.size(); ++i) {
            const int at = qBound(0, draggedRows.value(i, fresh.size()), fresh.size());
            fresh.insert(at, draggedPlaces.at(i));
            rowsBack.append(at);
        }
    });
    for (int r : rowsBack)
        droppedIndexes.append(index(r, 0));
    // Put back once per drag: a second call finds nothing to restore.
    draggedPlaces.clear();
    draggedRows.clear();
}
