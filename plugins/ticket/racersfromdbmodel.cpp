/*
 * Holds the racers of a lookup reply as table rows. setSearchResults swaps the whole list inside a
 * layout change, and data picks the cell by the column keys set in the constructor, leaving the
 * rest to the base class.
 */
#include "racersfromdbmodel.h"

RacersFromDbModel::RacersFromDbModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    columns = {{QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), -1},
               {tr("Имя"), Qt::AlignLeft, 160, QStringLiteral("NAME"), -1}};
}

RacersFromDbModel::~RacersFromDbModel() = default;

int RacersFromDbModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant RacersFromDbModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && role == Qt::DisplayRole) {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NAME"))
            return m_items.at(index.row()).name;
    }
    return ClearbackgroundTableModel::data(index, role);
}

void RacersFromDbModel::setSearchResults(const QJsonArray &results)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    m_items.clear();
    for (const QJsonValue &v : results) {
        const QJsonObject result = v.toObject();
        const QJsonValue id = result.value(QStringLiteral("id"));
        // toInt(-1) also gives -1 for an id that is not a whole number, such as the string "12",
        // so that result is left out too.
        if (id.isUndefined() || id.isNull() || id.toInt(-1) == -1)
            continue;
        RacerFromDbItem item;
        item.id = id.toInt(-1);
        item.name = result.value(QStringLiteral("name")).toString();
        item.record = result;
        // The id is repeated under the key "clientId" in its original JSON form.
        item.record.insert(QStringLiteral("clientId"), id);
        m_items.append(item);
    }
    // Every row is new: nothing an index pointed at is left.
    QModelIndexList after;
    // The two lists are matched by position, so they must be equally long: one invalid index for
    // each old one.
    for (int i = 0; i < before.size(); ++i)
        after.append(QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
