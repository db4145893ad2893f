/*
 * Holds the racers as heap rows the model owns, and shows, edits, sorts and drags them. Whole
 * records enter through addRacer, insertRacer and updateRacers, while small setters write single
 * values by competitorId. Edits made in the view leave as racerDataChanged with the competitorId
 * and the changed values. The duplicate marks depend on the whole list, so changes to rows or to a
 * typed transponder are followed by checkTransponders between two layout signals. Groups are held
 * apart by id, and rows refer to them.
 */
#include "racerslistmodel.h"

#include <QHash>
#include <QJsonDocument>
#include <QMimeData>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

// Entries that are not numbers read as -1, the mark for "no group", and are dropped.
QList<int> idsOf(const QJsonArray &array)
{
    QList<int> out;
    for (const QJsonValue &v : array) {
        const int id = v.toInt(-1);
        if (id != -1)
            out.append(id);
    }
    return out;
}

// The start number as sscanf "%u" reads the text's leading number; none sorts last.
quint32 numberKey(const QString &num)
{
    unsigned int value = 0;
    const QByteArray utf8 = num.toUtf8();
    // "12a" gives 12, while "A5" gives 4294967295, the largest quint32. Such rows come last in
    // ascending order and first in descending order.
    if (std::sscanf(utf8.constData(), "%u", &value) != 1)
        return 4294967295u;
    return value;
}

} // namespace

// The icons live in this static library; register them before the first use.
static void initRaceFormResources()
{
    Q_INIT_RESOURCE(raceform);
}

RacersListModel::RacersListModel(QObject *parent)
    : ClearbackgroundTableModel(parent, VerticalCentre),
      mSeatedColour(QStringLiteral("#d1ffd7")),
      mDuplicateColour(255, 127, 127, 255)
{
    setObjectName(QStringLiteral("mRacersListModel"));
    initRaceFormResources();
    mStar = QPixmap(QStringLiteral(":/racePluginIcons/star")).scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // Code finds most columns by key, but the star is drawn in column 0 and index(row, 1) is
    // returned as the name cell, so the first two entries must keep their places.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 20, QStringLiteral("POS"), centred},
        {tr("Имя"), Qt::AlignLeft, 160, QStringLiteral("NAME"), centred},
        {tr("Старт.\nномер"), Qt::AlignLeft, 45, QStringLiteral("NUM"), centred},
        {tr("Рег.\nномер НРСК"), Qt::AlignLeft, 60, QStringLiteral("NRSKNUM"), centred},
        {tr("Рег.\nномер SWS"), Qt::AlignLeft, 60, QStringLiteral("REGNUM"), centred},
        {tr("Группа"), Qt::AlignLeft, 120, QStringLiteral("GROUP"), centred},
        {tr("Довес"), Qt::AlignLeft, 45, QStringLiteral("ADDWEIGHT"), centred},
        {tr("Вес"), Qt::AlignLeft, 45, QStringLiteral("WEIGHT"), centred},
        {tr("Датчик"), Qt::AlignLeft, 50, QStringLiteral("TRANSPONDER_ID"), centred},
        {tr("Команда"), Qt::AlignLeft, 100, QStringLiteral("TEAM"), centred},
    };
}

RacersListModel::~RacersListModel()
{
    qDeleteAll(mRows);
}

int RacersListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mRows.size();
}

int RacersListModel::rowOf(int competitorId) const
{
    // The first match wins, so competitorId should be unique in the list for the setters that rely
    // on this search.
    for (int i = 0; i < mRows.size(); ++i) {
        if (mRows.at(i)->competitorId == competitorId)
            return i;
    }
    return -1;
}

QDateTime RacersListModel::readRegDate(const QJsonObject &record)
{
    QString text = record.value(QStringLiteral("regDate")).toString();
    if (text.isEmpty())
        return QDateTime();
    // The text "YYYY-MM-DD hh:mm:ss" becomes "YYYY-MM-DDThh:mm:ssZ", which Qt::ISODate reads as
    // UTC. A missing date stays invalid, and sort() allows for that.
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    return QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODate);
}

QVariant RacersListModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const RacersListItem *r = mRows.at(index.row());
    const QString key = columnKey(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NAME"))
            return r->name;
        if (key == QLatin1String("NUM"))
            return r->num;
        if (key == QLatin1String("NRSKNUM"))
            return r->nrsknum;
        if (key == QLatin1String("REGNUM"))
            return r->regnum;
        if (key == QLatin1String("TEAM"))
            return r->teamName;
        // The stored -1 means no transponder and is shown as an empty cell.
        if (key == QLatin1String("TRANSPONDER_ID"))
            return r->transponderId == -1 ? QString() : QString::number(r->transponderId);
        if (key == QLatin1String("GROUP")) {
            QString text;
            // Main group A with additional groups B and C gives "A + B,C"; without a main group
            // the text is "B,C", with no plus sign.
            if (r->group != -1) {
                text = mGroups.value(r->group).name;
                if (!r->addGroup.isEmpty())
                    text += QStringLiteral(" + ");
            }
            QStringList names;
            for (int id : r->addGroup)
                names.append(mGroups.value(id).name);
            return text + names.join(QLatin1Char(','));
        }
        if (key == QLatin1String("ADDWEIGHT"))
            return r->addWeight == 0.0 ? QString() : QString::asprintf("%.1f", r->addWeight);
        if (key == QLatin1String("WEIGHT"))
            return r->weight == 0.0 ? QString() : QString::asprintf("%.1f", r->weight);
        break;
    case Qt::DecorationRole:
        // The star marks racers linked to a client.
        if (index.column() == 0 && r->clientId > 0)
            return mStar;
        break;
    case Qt::BackgroundRole:
        // The duplicate colour is tested first and so wins over the seated colour in the
        // transponder cell; the rest of a seated row keeps the seated colour.
        if (key == QLatin1String("TRANSPONDER_ID") && r->duplicateTransponder)
            return mDuplicateColour;
        if (r->seated)
            return mSeatedColour;
        break;
    default:
        break;
    }
    return ClearbackgroundTableModel::data(index, role);
}

// Stores the edited value in the row, then reports it with racerDataChanged. Returns false for a
// value or column it does not take, and then sends nothing.
bool RacersListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return false;
    RacersListItem *r = mRows.at(index.row());
    const QString key = columnKey(index.column());
    const QJsonValue id(r->competitorId);
    if (key == QLatin1String("NAME")) {
        r->name = value.toString();
        emit racerDataChanged(QJsonObject{{QStringLiteral("name"), r->name}, {QStringLiteral("competitorId"), id}});
    } else if (key == QLatin1String("REGNUM")) {
        r->regnum = value.toString();
        emit racerDataChanged(QJsonObject{{QStringLiteral("regNum"), r->regnum}, {QStringLiteral("competitorId"), id},
                                          {QStringLiteral("clientId"), r->clientId}});
    } else if (key == QLatin1String("NRSKNUM")) {
        r->nrsknum = value.toString();
        emit racerDataChanged(QJsonObject{{QStringLiteral("nrskNum"), r->nrsknum}, {QStringLiteral("competitorId"), id},
                                          {QStringLiteral("clientId"), r->clientId}});
    } else if (key == QLatin1String("TRANSPONDER_ID")) {
        bool ok = false;
        const int t = value.toString().trimmed().toInt(&ok);
        // Text that is not a whole number, an emptied cell included, takes the transponder away.
        r->transponderId = ok ? t : -1;
        // One changed transponder can set or clear the duplicate mark of other rows, so the views
        // are told to refresh the whole list. No row moves, and persistent indexes stay right.
        emit layoutAboutToBeChanged();
        checkTransponders();
        emit layoutChanged();
        emit racerDataChanged(QJsonObject{{QStringLiteral("competitorId"), id}, {QStringLiteral("transponderId"), r->transponderId}});
    } else if (key == QLatin1String("NUM")) {
        r->num = value.toString();
        emit racerDataChanged(QJsonObject{{QStringLiteral("competitorId"), id}, {QStringLiteral("num"), r->num}});
    } else if (key == QLatin1String("GROUP")) {
        // Accepted but not stored: the delegate has already sent the groups through reportGroups,
        // and the text given here carries no ids.
        return true;
    } else if (key == QLatin1String("ADDWEIGHT") || key == QLatin1String("WEIGHT")) {
        QString text = value.toString();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        double number = text.trimmed().toDouble(&ok);
        const bool add = key == QLatin1String("ADDWEIGHT");
        if (!ok) {
            // An emptied ADDWEIGHT cell means 0, but an empty WEIGHT is refused and the old weight
            // stays. Other text is refused in both columns.
            if (!add || !text.trimmed().isEmpty())
                return false;
            number = 0.0;
        }
        if (add) {
            r->addWeight = number;
            emit racerDataChanged(QJsonObject{{QStringLiteral("competitorId"), id}, {QStringLiteral("addWeight"), number}});
        } else {
            r->weight = number;
            emit racerDataChanged(QJsonObject{{QStringLiteral("competitorId"), id}, {QStringLiteral("weight"), number}});
        }
    } else {
        return false;
    }
    return true;
}

QStringList RacersListModel::mimeTypes() const
{
    return {QStringLiteral("application/json")};
}

QMimeData *RacersListModel::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray racers;
    QSet<int> seen;
    for (const QModelIndex &index : indexes) {
        // A selected row brings one index for each of its cells; the racer is written once.
        if (!isCellIndex(index) || seen.contains(index.row()))
            continue;
        seen.insert(index.row());
        const RacersListItem *r = mRows.at(index.row());
        QJsonObject o;
        // For a teamId of 1000000 or more the team goes out as the competitor and the racer as its
        // pilot: racer 7 in team 1000002 gives competitorId 1000002 and pilotId 7. With a smaller
        // teamId both keys hold 7, and without a team pilotId is -1.
        o.insert(QStringLiteral("competitorId"), r->teamId >= 1000000 ? r->teamId : r->competitorId);
        o.insert(QStringLiteral("pilotId"), r->teamId != -1 ? r->competitorId : -1);
        o.insert(QStringLiteral("name"), r->name);
        o.insert(QStringLiteral("teamId"), r->teamId);
        o.insert(QStringLiteral("teamName"), r->teamName);
        // A racer in a team takes the team's transponder from teamsLookup. If the team is not
        // found the key is left out, which PresetModel::canDropMimeData reads as no transponder.
        if (r->teamId == -1)
            o.insert(QStringLiteral("transponderId"), r->transponderId);
        else if (teamsLookup && teamsLookup->contains(r->teamId))
            o.insert(QStringLiteral("transponderId"), teamsLookup->value(r->teamId)->transponderId);
        o.insert(QStringLiteral("clientId"), r->clientId);
        racers.append(o);
    }
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("content"), QStringLiteral("racers")}, {QStringLiteral("racers"), racers}})
                      .toJson(QJsonDocument::Compact));
    return mime;
}

Qt::DropActions RacersListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags RacersListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (!index.isValid())
        return f;
    f |= Qt::ItemIsDragEnabled;
    if (!isCellIndex(index))
        return f;
    const RacersListItem *r = mRows.at(index.row());
    const QString key = columnKey(index.column());
    bool editable = false;
    // The name is editable only without a linked client and the transponder only without a team;
    // the position is never editable, as it is just the row number.
    if (key == QLatin1String("NAME"))
        editable = r->clientId == -1;
    else if (key == QLatin1String("TRANSPONDER_ID"))
        editable = r->teamId == -1;
    else if (key != QLatin1String("POS"))
        editable = true;
    if (editable)
        f |= Qt::ItemIsEditable;
    return f;
}

// Reorders mRows itself. A column without a rule below keeps the present order, but the signals
// are still sent.
void RacersListModel::sort(int column, Qt::SortOrder order)
{
    const QString key = columnKey(column);
    emit layoutAboutToBeChanged();
    // The list is taken after layoutAboutToBeChanged because views and selections save their
    // persistent indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    QVector<RacersListItem *> rowsBefore;
    // Row numbers lose their meaning once the list is sorted, so each index is tied to its racer's
    // pointer.
    for (const QModelIndex &i : before)
        rowsBefore.append(i.row() < mRows.size() ? mRows.at(i.row()) : nullptr);

    const bool desc = order == Qt::DescendingOrder;
    auto sortBy = [&](auto less) {
        // Stable, so rows with equal keys keep their order.
        std::stable_sort(mRows.begin(), mRows.end(), [&](const RacersListItem *a, const RacersListItem *b) {
            // Descending order swaps the arguments. Negating the result instead would make equal
            // rows compare as less than each other, which std::stable_sort does not allow.
            return desc ? less(b, a) : less(a, b);
        });
    };
    if (key == QLatin1String("POS")) {
        // The shown position is only the row number, so this column sorts by registration date.
        // Rows without a valid date come first in ascending order, and two of them count as equal.
        sortBy([](const RacersListItem *a, const RacersListItem *b) {
            if (!a->regDate.isValid())
                return b->regDate.isValid();
            if (!b->regDate.isValid())
                return false;
            return a->regDate < b->regDate;
        });
    } else if (key == QLatin1String("NAME")) {
        sortBy([](const RacersListItem *a, const RacersListItem *b) { return a->name < b->name; });
    } else if (key == QLatin1String("TEAM")) {
        sortBy([](const RacersListItem *a, const RacersListItem *b) { return a->teamName < b->teamName; });
    } else if (key == QLatin1String("NUM")) {
        sortBy([](const RacersListItem *a, const RacersListItem *b) { return numberKey(a->num) < numberKey(b->num); });
    } else if (key == QLatin1String("GROUP")) {
        // Compares group ids, not names; racers without a group have -1 and come before the ids
        // from 0 up.
        sortBy([](const RacersListItem *a, const RacersListItem *b) { return a->group < b->group; });
    }

    // Persistent indexes follow their racers across the new order.
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        const int row = rowsBefore.at(i) ? mRows.indexOf(rowsBefore.at(i)) : -1;
        after.append(row < 0 ? QModelIndex() : index(row, before.at(i).column()));
    }
    // Without this the selection and the current cell would stay on the old row numbers and point
    // to other racers.
    changePersistentIndexList(before, after);
    // Sent once the rows and indexes are in place, so a receiver that reads the model finds the
    // new order.
    emit racersSorted(key, order);
    emit layoutChanged();
}

void RacersListModel::clear()
{
    // The groups in mGroups stay; only the racers go.
    beginResetModel();
    qDeleteAll(mRows);
    mRows.clear();
    endResetModel();
}

// Appends one racer from a full record. Missing ids read as -1 and missing weights as 0.
void RacersListModel::addRacer(const QJsonObject &racer)
{
    auto *r = new RacersListItem;
    r->name = newRacerName();
    r->regUuid = QUuid().toString(QUuid::WithBraces);
    r->competitorId = racer.value(QStringLiteral("competitorId")).toInt(-1);
    r->name = racer.value(QStringLiteral("name")).toString();
    r->num = racer.value(QStringLiteral("num")).toString();
    r->nrsknum = racer.value(QStringLiteral("nrsknum")).toString();
    r->regnum = racer.value(QStringLiteral("regnum")).toString();
    r->teamId = racer.value(QStringLiteral("teamId")).toInt(-1);
    r->group = racer.value(QStringLiteral("group")).toInt(-1);
    for (int id : idsOf(racer.value(QStringLiteral("addGroup")).toArray())) {
        // Unknown additional groups are dropped, so setGroups must run before the racers are
        // added. updateRacers takes the ids without this test.
        if (mGroups.contains(id))
            r->addGroup.append(id);
    }
    r->clientId = racer.value(QStringLiteral("clientId")).toInt(-1);
    r->teamName = racer.value(QStringLiteral("teamName")).toString();
    r->addWeight = racer.value(QStringLiteral("addWeight")).toDouble(0.0);
    r->weight = racer.value(QStringLiteral("weight")).toDouble(0.0);
    r->transponderId = racer.value(QStringLiteral("transponderId")).toInt(-1);
    if (racer.value(QStringLiteral("regUuid")).isString())
        r->regUuid = racer.value(QStringLiteral("regUuid")).toString();
    r->pending = racer.value(QStringLiteral("pending")).toBool(false);
    r->regDate = readRegDate(racer);
    beginInsertRows(QModelIndex(), mRows.size(), mRows.size());
    mRows.append(r);
    endInsertRows();
    // The new racer may share a transponder with an earlier row, whose mark then changes too.
    emit layoutAboutToBeChanged();
    checkTransponders();
    emit layoutChanged();
}

// Brings the list in line with a complete set of records: matched rows are updated in place, new
// ones are appended, and rows whose regUuid no record matched are removed. A partial list would
// therefore delete the racers it leaves out.
void RacersListModel::updateRacers(const QJsonArray &racers)
{
    QStringList stale;
    for (const RacersListItem *r : qAsConst(mRows)) {
        // Rows without a regUuid are not listed and so are not removed by this method.
        if (!r->regUuid.isEmpty())
            stale.append(r->regUuid);
    }
    for (const QJsonValue &v : racers) {
        const QJsonObject o = v.toObject();
        const int cid = o.value(QStringLiteral("competitorId")).toInt(-1);
        const QString uuid = o.value(QStringLiteral("regUuid")).toString();
        int match = -1;
        bool byId = false;
        for (int i = 0; i < mRows.size() && match < 0; ++i) {
            // The search stops at the first row that fits by UUID or by competitorId, so an
            // earlier row with the same id is taken before a later one with the same UUID.
            if (!uuid.isEmpty() && mRows.at(i)->regUuid == uuid) {
                match = i;
            } else if (mRows.at(i)->competitorId == cid) {
                match = i;
                byId = true;
            }
        }
        if (match >= 0) {
            RacersListItem *r = mRows.at(match);
            // Must come before regUuid is replaced below, since the list holds the row's old UUID;
            // otherwise a row matched by id would be removed at the end.
            stale.removeAll(r->regUuid);
            // The start number, weights, transponder and clientId of a matched row are left as
            // they are, even if the record carries other values.
            r->name = o.value(QStringLiteral("name")).toString();
            r->regnum = o.value(QStringLiteral("regnum")).toString();
            r->nrsknum = o.value(QStringLiteral("nrsknum")).toString();
            r->group = o.value(QStringLiteral("group")).toInt(-1);
            r->addGroup = idsOf(o.value(QStringLiteral("addGroup")).toArray());
            r->teamId = o.value(QStringLiteral("teamId")).toInt(-1);
            r->teamName = o.value(QStringLiteral("teamName")).toString();
            r->pending = o.value(QStringLiteral("pending")).toBool(false);
            r->regDate = readRegDate(o);
            // A row found by id takes over the record's UUID, so the next update can match it by
            // that.
            if (byId)
                r->regUuid = uuid;
            emit dataChanged(index(match, 0), index(match, columnCount() - 1));
        } else {
            auto *r = new RacersListItem;
            // The record's start number, weights and transponder are not read for a new row
            // either; these fields keep the defaults of RacersListItem.
            r->competitorId = cid;
            r->name = o.value(QStringLiteral("name")).toString();
            r->regnum = o.value(QStringLiteral("regnum")).toString();
            r->nrsknum = o.value(QStringLiteral("nrsknum")).toString();
            r->group = o.value(QStringLiteral("group")).toInt(-1);
            r->addGroup = idsOf(o.value(QStringLiteral("addGroup")).toArray());
            r->clientId = o.value(QStringLiteral("clientId")).toInt(-1);
            r->teamId = o.value(QStringLiteral("teamId")).toInt(-1);
            r->teamName = o.value(QStringLiteral("teamName")).toString();
            r->regUuid = uuid;
            r->pending = o.value(QStringLiteral("pending")).toBool(false);
            r->regDate = readRegDate(o);
            beginInsertRows(QModelIndex(), mRows.size(), mRows.size());
            mRows.append(r);
            endInsertRows();
        }
    }
    for (const QString &uuid : qAsConst(stale)) {
        for (int i = 0; i < mRows.size(); ++i) {
            if (!uuid.isEmpty() && mRows.at(i)->regUuid == uuid) {
                beginRemoveRows(QModelIndex(), i, i);
                delete mRows.takeAt(i);
                endRemoveRows();
                // After takeAt the index names the following racer, so the search ends here and
                // the next UUID starts again from row 0.
                break;
            }
        }
    }
    // Checked once after the removals, so a racer that has just gone no longer marks another as
    // duplicate.
    emit layoutAboutToBeChanged();
    checkTransponders();
    emit layoutChanged();
}

QModelIndex RacersListModel::insertRacer(const QModelIndex &after, const QJsonObject &racer)
{
    // Below row 2 the new racer becomes row 3; without a valid index it goes to the end. qBound
    // keeps an outdated index from pointing past the list.
    const int pos = qBound(0, after.isValid() ? after.row() + 1 : mRows.size(), mRows.size());
    auto *r = new RacersListItem;
    r->name = newRacerName();
    r->regUuid = QUuid().toString(QUuid::WithBraces);
    // A missing competitorId gives 0 here but -1 in addRacer. Apart from this, pending, regDate
    // and regUuid, nothing is read from the record.
    r->competitorId = racer.value(QStringLiteral("competitorId")).toInt(0);
    r->pending = racer.value(QStringLiteral("pending")).toBool(false);
    r->regDate = readRegDate(racer);
    // The race's record carries the racer's UUID; keep it so updateRacers can match the row.
    if (racer.value(QStringLiteral("regUuid")).isString())
        r->regUuid = racer.value(QStringLiteral("regUuid")).toString();
    beginInsertRows(QModelIndex(), pos, pos);
    mRows.insert(pos, r);
    endInsertRows();
    emit layoutAboutToBeChanged();
    checkTransponders();
    emit layoutChanged();
    // Column 1 is the name cell of the new row.
    return index(pos, 1);
}

int RacersListModel::insertPosition(const QModelIndex &index) const
{
    // The same sum as in insertRacer, so a caller can learn the row in advance as long as the list
    // does not change before the insert.
    return qBound(0, index.isValid() ? index.row() + 1 : mRows.size(), mRows.size());
}

void RacersListModel::removeRacers(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        // Several cells of one row must not remove several racers.
        if (!rows.contains(i.row()))
            rows.append(i.row());
    }
    QList<qint32> deleted;
    while (!rows.isEmpty()) {
        const int r = rows.takeFirst();
        if (r >= 0 && r < mRows.size()) {
            // The id is saved before the row is deleted, for the signal at the end.
            deleted.append(mRows.at(r)->competitorId);
            beginRemoveRows(QModelIndex(), r, r);
            delete mRows.takeAt(r);
            endRemoveRows();
            // Rows below the removed one move up. For 1, 4, 2 the removal of row 1 leaves 3 and 1
            // to do; removing row 3 then leaves 1 unchanged.
            for (int &other : rows) {
                if (other > r)
                    --other;
            }
        }
    }
    emit layoutAboutToBeChanged();
    checkTransponders();
    emit layoutChanged();
    // Sent last, when rows and marks are consistent again, with the ids in the order of removal.
    // The list is empty if no index named a row.
    emit racersDeleted(deleted);
}

// Removes by id and, unlike removeRacers, does not send racersDeleted. An unknown id changes
// nothing.
void RacersListModel::removeRacer(int competitorId, bool notify)
{
    const int row = rowOf(competitorId);
    if (row < 0)
        return;
    Q_UNUSED(notify) // row removals are always announced
    beginRemoveRows(QModelIndex(), row, row);
    delete mRows.takeAt(row);
    endRemoveRows();
    emit layoutAboutToBeChanged();
    checkTransponders();
    emit layoutChanged();
}

void RacersListModel::setGroups(const QJsonArray &groups)
{
    // Group names are looked up when a cell is drawn, so a renamed group alters many rows without
    // any change to their data; the layout signals make the views read them again.
    emit layoutAboutToBeChanged();
    mGroups.clear();
    for (const QJsonValue &v : groups) {
        const QJsonObject o = v.toObject();
        RacersListGroup g;
        g.id = o.value(QStringLiteral("id")).toInt(-1);
        g.name = o.value(QStringLiteral("name")).toString();
        g.comment = o.value(QStringLiteral("comment")).toString();
        g.additional = o.value(QStringLiteral("groupType")).toString() == QLatin1String("additional");
        mGroups.insert(g.id, g);
    }
    for (RacersListItem *r : qAsConst(mRows)) {
        // A racer whose main group no longer exists is left without one. No racerDataChanged is
        // sent for this.
        if (r->group != -1 && !mGroups.contains(r->group))
            r->group = -1;
        QList<int> kept;
        for (int id : qAsConst(r->addGroup)) {
            // An id is kept only while its group exists and is still additional: if group 3
            // becomes a main group, 3 leaves every addGroup list.
            if (mGroups.contains(id) && mGroups.value(id).additional)
                kept.append(id);
        }
        r->addGroup = kept;
    }
    emit layoutChanged();
}

QJsonArray RacersListModel::getPilotsList() const
{
    QJsonArray out;
    for (const RacersListItem *r : mRows) {
        QJsonObject o;
        // A team member is listed under pilotId and a racer without a team under competitorId, so
        // a record carries one of the two keys.
        if (r->teamId != -1)
            o.insert(QStringLiteral("pilotId"), r->competitorId);
        else
            o.insert(QStringLiteral("competitorId"), r->competitorId);
        o.insert(QStringLiteral("name"), r->name);
        o.insert(QStringLiteral("teamId"), r->teamId);
        if (r->teamId != -1)
            o.insert(QStringLiteral("teamName"), r->teamName);
        out.append(o);
    }
    return out;
}

QModelIndex RacersListModel::indexOfClient(int clientId) const
{
    // The first row with this client is returned, at its name cell. As -1 means no client, asking
    // for -1 finds the first racer without one.
    for (int i = 0; i < mRows.size(); ++i) {
        if (mRows.at(i)->clientId == clientId)
            return index(i, 1);
    }
    return QModelIndex();
}

void RacersListModel::refreshAll()
{
    // An empty list has no first or last cell to name in the signal.
    if (mRows.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(mRows.size() - 1, columnCount() - 1));
}

void RacersListModel::clearSeatedMarks()
{
    // Neither this nor setSeatedMark sends a signal, so several marks can be changed in a row;
    // refreshAll() then makes the views show them.
    for (RacersListItem *r : qAsConst(mRows))
        r->seated = false;
}

void RacersListModel::setSeatedMark(int competitorId, bool seated)
{
    const int row = rowOf(competitorId);
    // A competitor that is not in the list is ignored.
    if (row >= 0)
        mRows.at(row)->seated = seated;
}

// Takes the racers out of a team without removing them. It sends no racerDataChanged, so this does
// not count as an edit in the view.
void RacersListModel::clearTeam(int teamId)
{
    emit layoutAboutToBeChanged();
    for (RacersListItem *r : qAsConst(mRows)) {
        if (r->teamId == teamId) {
            r->teamId = -1;
            r->teamName.clear();
        }
    }
    emit layoutChanged();
}

void RacersListModel::setTeamName(int teamId, const QString &teamName)
{
    bool any = false;
    for (const RacersListItem *r : qAsConst(mRows))
        any = any || r->teamId == teamId;
    // Without a member in the list there is nothing to redraw, and the layout signals are spared.
    if (!any)
        return;
    emit layoutAboutToBeChanged();
    for (RacersListItem *r : qAsConst(mRows)) {
        if (r->teamId == teamId)
            r->teamName = teamName;
    }
    emit layoutChanged();
}

void RacersListModel::setRacerName(int competitorId, const QString &name)
{
    const int row = rowOf(competitorId);
    if (row < 0)
        return;
    // Only the name changes and the sort order is not applied again, so the racer stays in its row
    // even in a list sorted by name.
    emit layoutAboutToBeChanged();
    mRows.at(row)->name = name;
    emit layoutChanged();
}

// Writes the main group without racerDataChanged, in contrast to reportGroups, which sends the
// change and writes nothing. The id is not checked against mGroups.
void RacersListModel::setRacerGroup(int competitorId, int groupId)
{
    const int row = rowOf(competitorId);
    if (row < 0)
        return;
    mRows.at(row)->group = groupId;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void RacersListModel::setRacerAddGroups(int competitorId, const QJsonArray &groups)
{
    const int row = rowOf(competitorId);
    if (row < 0)
        return;
    // Replaces the whole list of additional groups; an empty array clears it.
    mRows.at(row)->addGroup = idsOf(groups);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void RacersListModel::setRacerTeam(int competitorId, int teamId, const QString &teamName)
{
    const int row = rowOf(competitorId);
    if (row < 0)
        return;
    RacersListItem *r = mRows.at(row);
    r->teamId = teamId;
    r->teamName = teamName;
    // A team member gives up its own transponder: flags() locks the cell and mimeData() uses the
    // team's instead. No signal is sent here, so the views need a refresh such as refreshAll().
    if (teamId != -1)
        r->transponderId = -1;
}

// Called by RacersDelegate when a team is picked. The row is changed at once, and the signal
// carries the teamId without the name.
void RacersListModel::setTeamAt(const QModelIndex &index, int teamId, const QString &teamName)
{
    if (!isCellIndex(index))
        return;
    RacersListItem *r = mRows.at(index.row());
    r->teamId = teamId;
    r->teamName = teamName;
    emit racerDataChanged(QJsonObject{{QStringLiteral("competitorId"), r->competitorId}, {QStringLiteral("teamId"), teamId}});
}

// Only announces the groups picked in the delegate's combo; the row keeps its old ones until a
// method such as setRacerGroup or setRacerAddGroups writes them.
void RacersListModel::reportGroups(const QModelIndex &index, int groupId, bool hasGroup, const QList<int> &addGroup)
{
    if (!isCellIndex(index))
        return;
    QJsonObject o{{QStringLiteral("competitorId"), mRows.at(index.row())->competitorId}};
    // A missing "groupId" means that no entry was current, while -1 means that "--" was chosen.
    if (hasGroup)
        o.insert(QStringLiteral("groupId"), groupId);
    QJsonArray add;
    for (int id : addGroup)
        add.append(id);
    // Sent even when empty, so that clearing the last tick is reported too.
    o.insert(QStringLiteral("addGroup"), add);
    emit racerDataChanged(o);
}

// Recomputes the marks of all rows from scratch and sends nothing itself; callers put it between
// layoutAboutToBeChanged and layoutChanged.
void RacersListModel::checkTransponders()
{
    QHash<int, int> counts;
    for (const RacersListItem *r : qAsConst(mRows))
        counts[r->transponderId] += 1;
    // With transponders 5, 5, -1 and -1 the first two rows are marked. The others share -1, but
    // only numbers above 0 count as transponders here.
    for (RacersListItem *r : qAsConst(mRows))
        r->duplicateTransponder = r->transponderId > 0 && counts.value(r->transponderId) > 1;
}
