/*
 * Serves the track configurations as an editable table whose cells are picked by column key, so
 * the column order lives in one place, the constructor. An edit goes through setData, which checks
 * the value, changes the row in place and then emits dataChanged and itemUpdated. Ids are handed
 * in by the caller and come back from removeItems, so the owner can bring its own storage in line
 * with the list. toJson builds the payload and works out the driving direction from the sector
 * string on each call.
 */
#include "trackconfigsmodel.h"

#include "timingsettingsstore.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {
const QString posColumn = QStringLiteral("POS");
const QString nameColumn = QStringLiteral("NAME");
const QString configColumn = QStringLiteral("CONFIG");
const QString minimalTimeColumn = QStringLiteral("MINIMALTIME");

// The sector number of one token, when it is a sector line. A leading sign is dropped once;
// "SF" and tokens with more than one character before the S are no sectors.
bool sectorNumber(const QString &token, int *number)
{
    QString part = token;
    if (!part.startsWith(QLatin1Char('S')))
        part.remove(0, 1);
    // After one dropped character the token must start with S: "+S2" passes as "S2", while "++S2"
    // is still "+S2" here and is turned down.
    if (!part.startsWith(QLatin1Char('S')))
        return false;
    const QByteArray bytes = part.toUtf8();
    // The match needs digits after the S, so "S2" yields 2, while "SF" or a bare "S" converts
    // nothing and returns false.
    return std::sscanf(bytes.constData(), "S%d", number) == 1;
}
} // namespace

TrackConfigsModel::TrackConfigsModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    // Registered under the exact type name of the itemUpdated signal, which queued connections
    // need to copy the argument.
    qRegisterMetaType<TrackConfigsModel::TrackConfigItem>("TrackConfigsModel::TrackConfigItem");
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 50, posColumn, centred},
        {tr("Название"), Qt::AlignLeft, 200, nameColumn, centred},
        {tr("Конфигурация"), Qt::AlignLeft, 200, configColumn, centred},
        {tr("Минимальное время\nкруга, сек."), Qt::AlignRight, 150, minimalTimeColumn, centred},
    };
}

TrackConfigsModel::~TrackConfigsModel() = default;

int TrackConfigsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    if (parent.isValid())
        return 0;
    return itemList.size();
}

QVariant TrackConfigsModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const TrackConfigItem &item = itemList.at(index.row());
        const QString key = columnKey(index.column());
        if (key == posColumn)
            return index.row() + 1;
        if (key == nameColumn)
            return item.name;
        if (key == configColumn)
            return item.config;
        // 0 means no minimum and shows as an empty cell, in the editor too, because both roles
        // take this path.
        if (key == minimalTimeColumn)
            return item.minimalTime != 0 ? QVariant(item.minimalTime) : QVariant(QString());
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool TrackConfigsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return false;
    TrackConfigItem &item = itemList[index.row()];
    const QString key = columnKey(index.column());
    if (key == nameColumn) {
        item.name = value.toString();
    } else if (key == configColumn) {
        item.config = value.toString();
    } else if (key == minimalTimeColumn) {
        // Text that is no integer, such as a cleared cell, becomes 0 and then passes through the
        // same range check as a typed number.
        bool ok = false;
        int seconds = value.toInt(&ok);
        if (!ok)
            seconds = 0;
        // A negative or absurd minimum would silently reject every lap of the configuration.
        if (!TimingSettingsStore::trackMinimalTimeRange.contains(seconds))
            return false;
        item.minimalTime = seconds;
    } else {
        return false;
    }
    emit dataChanged(index, index);
    emit itemUpdated(item);
    return true;
}

Qt::ItemFlags TrackConfigsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (isCellIndex(index)) {
        const QString key = columnKey(index.column());
        // The "#" column stays read-only, since its value is computed from the row position.
        if (key == nameColumn || key == configColumn || key == minimalTimeColumn)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

TrackConfigsModel::TrackConfigItem TrackConfigsModel::newItem(int id)
{
    TrackConfigItem item;
    item.id = id;
    item.name = tr("Новая конфигурация");
    item.config = QStringLiteral("+SF");
    return item;
}

QModelIndex TrackConfigsModel::addItem(int id)
{
    const TrackConfigItem item = newItem(id);
    // The row goes to the end, so the numbers of the existing rows stay right and a plain insert
    // notification is enough.
    const int row = itemList.size();
    beginInsertRows(QModelIndex(), row, row);
    itemList.append(item);
    endInsertRows();
    return index(row, columnOf(nameColumn));
}

QList<int> TrackConfigsModel::removeItems(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &idx : indexes) {
        // A selection holds one index per cell, so a row selected across four columns arrives four
        // times.
        if (isCellIndex(idx) && !rows.contains(idx.row()))
            rows.append(idx.row());
    }
    std::sort(rows.begin(), rows.end());

    QList<int> ids;
    // The ids must be read before the rows go.
    for (int row : qAsConst(rows))
        ids.append(itemList.at(row).id);
    if (rows.isEmpty())
        return ids;
    // A reset rather than row removals: the "#" column numbers the rows, so every row below a
    // removed one changes too.
    beginResetModel();
    // From the bottom up, so the remaining row numbers stay valid: for rows 1 and 3, removing 1
    // first would move the other to 2.
    for (int i = rows.size() - 1; i >= 0; --i)
        itemList.removeAt(rows.at(i));
    endResetModel();
    return ids;
}

void TrackConfigsModel::setItems(const QList<TrackConfigItem> &items)
{
    // Replaces the whole list without emitting itemUpdated, so loading does not look like an edit.
    beginResetModel();
    itemList = items;
    endResetModel();
}

QJsonArray TrackConfigsModel::toJson() const
{
    QJsonArray list;
    for (const TrackConfigItem &item : itemList) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), item.id);
        o.insert(QStringLiteral("name"), item.name);
        o.insert(QStringLiteral("config"), item.config);
        o.insert(QStringLiteral("minimalLapTime"), item.minimalTime);
        o.insert(QStringLiteral("isReversed"), isReversed(item.config));
        list.append(o);
    }
    return list;
}

bool TrackConfigsModel::isReversed(const QString &config)
{
    const QStringList parts = config.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool haveFirst = false;
    int first = 0;
    for (const QString &part : parts) {
        int sector = 0;
        if (!sectorNumber(part, &sector))
            continue;
        if (!haveFirst) {
            haveFirst = true;
            // Compared with the first sector only: "+S3 +S2" is reversed as 2 < 3, while "+S1 +S3
            // +S2" is not, as neither 3 nor 2 is below 1.
            first = sector;
        } else if (sector < first) {
            return true;
        }
    }
    return false;
}
