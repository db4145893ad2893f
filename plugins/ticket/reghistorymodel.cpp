/*
 * Keeps registrations newest first, each as a JSON record with a joined full name, and offers them
 * as table rows and as drag data. Records read from the journal file pass through addRecord like
 * new ones, so the last line of the file ends up on top. The uuid identifies a record: adding it
 * again replaces the old one and moves it to the top. removeOlderThan relies on the timestamp that
 * addRecord fills in when the key is missing.
 */
#include "reghistorymodel.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QMimeData>

RegHistoryModel::RegHistoryModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignCenter;
    columns = {{QStringLiteral("#"), Qt::AlignRight | Qt::AlignVCenter, 40, QStringLiteral("POS"), centred},
               {tr("ФИО"), Qt::AlignLeft | Qt::AlignVCenter, 200, QStringLiteral("NAME"), centred}};
}

RegHistoryModel::~RegHistoryModel() = default;

void RegHistoryModel::addRecord(const QJsonObject &rec)
{
    QStringList parts;
    for (const char *key : {"lastName", "firstName", "midName"}) {
        const QString part = rec.value(QLatin1String(key)).toVariant().toString();
        // Empty parts are skipped so that no double spaces appear: "A", "" and "C" give "A C".
        if (!part.isEmpty())
            parts.append(part);
    }
    RegHistoryRecord record{parts.join(QLatin1Char(' ')), rec};
    // Seconds, not milliseconds. A timestamp already present is kept, so a reloaded registration
    // keeps its age.
    if (!rec.contains(QStringLiteral("timestamp")))
        record.json.insert(QStringLiteral("timestamp"), static_cast<double>(LapvaneClock::currentMSecsSinceEpoch() / 1000));
    // Taken out before storing, so neither records() nor the drag data carries it.
    record.json.remove(QStringLiteral("currentPinCode"));
    emit layoutAboutToBeChanged();
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).json.value(QStringLiteral("uuid")) == rec.value(QStringLiteral("uuid"))) {
            m_records.removeAt(i);
            // One match is enough: the same step ran on earlier adds, so a uuid is stored once at
            // most.
            break;
        }
    }
    m_records.prepend(record);
    emit layoutChanged();
}

void RegHistoryModel::loadState()
{
    QFile file(LapvanePaths::journalsDir() + QStringLiteral("/reghistory.state"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QJsonObject> objects;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A line that is not a JSON object is passed over and the rest is still read.
        if (doc.isObject())
            objects.append(doc.object());
    }
    beginResetModel();
    const QSignalBlocker block(this);
    for (const QJsonObject &o : qAsConst(objects))
        addRecord(o);
    endResetModel();
}

void RegHistoryModel::removeOlderThan(const QDateTime &time)
{
    const qint64 threshold = time.toSecsSinceEpoch();
    beginResetModel();
    // Runs backwards so that a removal does not shift rows still to be checked.
    for (int i = m_records.size() - 1; i >= 0; --i) {
        const QJsonValue stamp = m_records.at(i).json.value(QStringLiteral("timestamp"));
        // A record without a numeric timestamp counts as 0, that is 1970, and so goes with the
        // oldest.
        const qint64 seconds = stamp.isDouble() ? static_cast<qint64>(stamp.toDouble()) : 0;
        if (seconds < threshold)
            m_records.removeAt(i);
    }
    endResetModel();
}

int RegHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_records.size();
}

QVariant RegHistoryModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole && isCellIndex(index)) {
        if (columnKey(index.column()) == QLatin1String("POS"))
            return index.row() + 1;
        return m_records.at(index.row()).name;
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RegHistoryModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList RegHistoryModel::mimeTypes() const
{
    // Must name the same formats that mimeData fills in.
    return {QStringLiteral("application/json"), QStringLiteral("source")};
}

QMimeData *RegHistoryModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        // The view passes one index per cell, so a selected row with two columns comes twice and
        // is taken once.
        if (index.isValid() && index.row() < m_records.size() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    QJsonArray items;
    for (int row : qAsConst(rows))
        items.append(m_records.at(row).json);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/json"), QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact));
    data->setData(QStringLiteral("source"), "registrationHistory");
    return data;
}

void RegHistoryModel::itemsDropped(QJsonArray)
{
}
