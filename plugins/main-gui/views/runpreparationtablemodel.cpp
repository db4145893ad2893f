/*
 * Keeps the list of cars with the driver names typed for the next start. setCars replaces the cars
 * but carries over the names of those still listed, and sort arranges them by the last chosen
 * column. Name edits and a full reset send the whole preparation through sendDefaultPreparation,
 * whereas clearPreparation reports just the cleared cars. Rows can also be dragged out as JSON.
 * The model owns the row objects, and sorting moves only their pointers.
 */
#include "runpreparationtablemodel.h"

#include <QHash>
#include <QJsonDocument>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>

const char *const RunPreparationTableModel::jsonMimeType = "application/json";
// The sort choice is static, so all instances share it and a newly created model starts with the
// last one used.
int RunPreparationTableModel::sortColumn = 0;
Qt::SortOrder RunPreparationTableModel::sortOrder = Qt::AscendingOrder;

namespace {

const QString NameKey = QStringLiteral("name");

// The number a kart's number starts with, as the C library reads it: "12b" is 12, "A5" is 0.
long leadingNumber(const QString &num)
{
    const QByteArray text = num.toLatin1();
    return std::strtol(text.constData(), nullptr, 10);
}

// Lets a number or name arrive as any simple JSON type: 12 becomes "12" and 7.5 stays "7.5". Null,
// arrays and objects give an empty string.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

} // namespace

RunPreparationTableModel::RunPreparationTableModel()
    : ClearbackgroundTableModel(nullptr)
{
    // setData and flags address the name column by its position, 2, and sort relies on 0 and 1 for
    // number and model, so reordering these entries means changing those methods too.
    columns = {
        {tr("№"), 1, 45, QStringLiteral("num"), -1},
        {tr("Модель"), 1, 50, QStringLiteral("model"), -1},
        {tr("Имя"), 1, 110, NameKey, -1},
    };
}

RunPreparationTableModel::~RunPreparationTableModel()
{
    qDeleteAll(rows);
}

int RunPreparationTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : rows.size();
}

QVariant RunPreparationTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return QVariant();
    const PreparationItem *item = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("num"))
            return item->num;
        if (key == QLatin1String("model"))
            return item->model;
        if (key == NameKey)
            return item->racerName;
        return QVariant();
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool RunPreparationTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the name can be edited; a refused call changes nothing and sends nothing.
    if (role != Qt::EditRole || !isCellIndex(index) || index.column() != 2)
        return false;
    // The name has to be stored before sending, because the message is built from the rows.
    rows[index.row()]->racerName = value.toString();
    sendDefaultPreparation();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QStringList RunPreparationTableModel::mimeTypes() const
{
    return {QString::fromLatin1(jsonMimeType)};
}

QMimeData *RunPreparationTableModel::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray cars;
    QVector<int> taken;
    for (const QModelIndex &index : indexes) {
        // A selected row arrives as one index per cell, so rows already taken are skipped and each
        // car is written once, in the order in which its first index appears.
        if (!isCellIndex(index) || taken.contains(index.row()))
            continue;
        taken.append(index.row());
        const PreparationItem *item = rows.at(index.row());
        cars.append(QJsonObject{{"carId", item->carId},
                                {"model", item->model},
                                {"name", item->racerName},
                                {"num", item->num},
                                {"transponderId", item->transponderId}});
    }
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(jsonMimeType),
                  QJsonDocument(QJsonObject{{"content", "cars"}, {"cars", cars}}).toJson(QJsonDocument::Compact));
    return mime;
}

Qt::DropActions RunPreparationTableModel::supportedDragActions() const
{
    // Copy alone means that a finished drag doesn't make the view remove the source rows.
    return Qt::CopyAction;
}

Qt::ItemFlags RunPreparationTableModel::flags(const QModelIndex &index) const
{
    if (!isCellIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 2)
        f |= Qt::ItemIsEditable;
    return f;
}

void RunPreparationTableModel::sort(int column, Qt::SortOrder order)
{
    // Column -1 means "sort again as before": the stored column and order are used and the order
    // passed in is ignored.
    if (column != -1) {
        sortColumn = column;
        sortOrder = order;
    }
    const int by = sortColumn;
    const bool ascending = sortOrder == Qt::AscendingOrder;
    const auto before = [by, ascending](const PreparationItem *a, const PreparationItem *b) {
        const long na = leadingNumber(a->num);
        const long nb = leadingNumber(b->num);
        // By number, "9" comes before "12", while "12" and "12b" both count as 12 and are then
        // ordered by model. Here the direction applies to both levels.
        if (by == 0) {
            if (na != nb)
                return ascending ? na < nb : nb < na;
            return ascending ? a->model < b->model : b->model < a->model;
        }
        // By model, the direction applies to the model alone; cars of one model stay in ascending
        // number order. The name sort below treats its tie-breakers, model and then number, the
        // same way.
        if (by == 1) {
            if (a->model != b->model)
                return ascending ? a->model < b->model : b->model < a->model;
            return na < nb;
        }
        if (a->racerName != b->racerName)
            return ascending ? a->racerName < b->racerName : b->racerName < a->racerName;
        if (a->model != b->model)
            return a->model < b->model;
        return na < nb;
    };

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    // Each persistent index is tied to its row object. The pointers stay valid through the sort,
    // so they can be looked up afterwards to find the new rows.
    QVector<const PreparationItem *> records;
    records.reserve(from.size());
    for (const QModelIndex &index : from)
        records.append(rowAt(index.row()));
    std::sort(rows.begin(), rows.end(), before);
    // The hash gives each object's new row directly, without a search through the list for every
    // index.
    QHash<const PreparationItem *, int> rowOf;
    for (int i = 0; i < rows.size(); ++i)
        rowOf.insert(rows.at(i), i);
    QModelIndexList to;
    to.reserve(from.size());
    for (int i = 0; i < from.size(); ++i) {
        const int row = rowOf.value(records.at(i), -1);
        to.append(row >= 0 ? createIndex(row, from.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RunPreparationTableModel::setCars(const QJsonObject &carsList)
{
    const QJsonValue cars = carsList.value("cars");
    // A message without a cars array leaves the current list and its names untouched.
    if (!cars.isArray())
        return;
    // The names typed for cars that are still listed stay: the timing service keeps them as its
    // default preparation, and the next start must carry them too.
    QHash<int, PreparationItem> kept;
    // The entries are copied, not referenced, because the old row objects are deleted further
    // down. Cars without a name, guid or pin have nothing to carry over.
    for (const PreparationItem *item : qAsConst(rows)) {
        if (!item->racerName.isEmpty() || !item->racerGuid.isEmpty() || !item->pinCode.isEmpty())
            kept.insert(item->carId, *item);
    }
    QVector<PreparationItem *> fresh;
    for (const QJsonValue &v : cars.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject car = v.toObject();
        auto *item = new PreparationItem;
        item->carId = car.value("id").toInt(0);
        item->num = jsonText(car.value("num"));
        item->model = jsonText(car.value("name"));
        item->transponderId = car.value("transponderId").toInt(0);
        const auto it = kept.find(item->carId);
        if (it != kept.end()) {
            item->racerName = it->racerName;
            item->racerGuid = it->racerGuid;
            item->pinCode = it->pinCode;
            // Taking out each match leaves in kept only the cars that are no longer listed, which
            // the check at the end relies on. If an id occurs twice, the first entry gets the
            // name.
            kept.erase(it);
        }
        fresh.append(item);
    }
    // The old objects are freed inside the reset, so views drop their indexes instead of reading
    // deleted rows.
    beginResetModel();
    qDeleteAll(rows);
    rows = fresh;
    endResetModel();
    // The new cars come in the order of the message, so the last chosen sort is applied again.
    sort(-1, Qt::AscendingOrder);
    bool namedCarGone = false;
    for (const PreparationItem &gone : qAsConst(kept))
        namedCarGone = namedCarGone || !gone.racerName.isEmpty();
    // Sent only if a car with a typed name has left the list, since its name then has to disappear
    // from the default preparation. A lost guid or pin alone sends nothing.
    if (namedCarGone)
        sendDefaultPreparation();
}

// Empties the first row with this car id and refreshes its cells. It sends no message itself, so
// it suits callers that report the change on their own, as clearPreparation does.
void RunPreparationTableModel::clearCar(int carId)
{
    for (int i = 0; i < rows.size(); ++i) {
        PreparationItem *item = rows.at(i);
        if (item->carId != carId)
            continue;
        item->racerGuid.clear();
        item->racerName.clear();
        item->pinCode.clear();
        emit dataChanged(index(i, 0), index(i, columnCount() - 1));
        return;
    }
}

void RunPreparationTableModel::clearPreparation(const QModelIndexList &indexes)
{
    QJsonArray clearList;
    for (const QModelIndex &index : indexes) {
        if (!isCellIndex(index))
            continue;
        const PreparationItem *item = rows.at(index.row());
        const int carId = item->carId;
        // The entry is built before clearCar runs, because that call wipes the guid and pin the
        // message has to carry.
        clearList.append(QJsonObject{{"carId", carId}, {"racerGuid", item->racerGuid}, {"pinCode", item->pinCode}});
        clearCar(carId);
    }
    // The signal goes out even when no index was usable, with an empty list.
    emit pluginSignal(QString(), QStringLiteral("preparation_cleared"), QJsonObject{{"clearList", clearList}});
}

void RunPreparationTableModel::resetPreparation()
{
    for (PreparationItem *item : qAsConst(rows)) {
        item->racerName.clear();
        item->racerGuid.clear();
    }
    // All names are gone by now, so this sends an empty preparation list.
    sendDefaultPreparation();
    // Without rows there is no last row to name in the signal, hence the check.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, columnCount() - 1));
}

QJsonArray RunPreparationTableModel::getPreparationList() const
{
    QJsonArray list;
    for (int i = 0; i < rows.size(); ++i) {
        const PreparationItem *item = rows.at(i);
        if (item->racerName.isEmpty())
            continue;
        // The id is negative and follows from the row: row 0 gives -10000 and row 3 gives -13000.
        // Unnamed rows are left out but still count, and after a new sort the same car can get
        // another id.
        list.append(QJsonObject{{"carId", item->carId}, {"name", item->racerName}, {"competitorId", -10000 - 1000 * i}});
    }
    return list;
}

void RunPreparationTableModel::sendDefaultPreparation()
{
    // The complete list goes out each time, not the single change, so cars without a name are
    // simply absent from it.
    emit pluginSignal(QString(), QStringLiteral("update_default_preparation"),
                      QJsonObject{{"preparation", getPreparationList()}});
}
