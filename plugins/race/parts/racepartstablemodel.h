#ifndef RACEPARTSTABLEMODEL_H
#define RACEPARTSTABLEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QHash>
#include <QList>
#include <QVector>

// Table models of the race parts: the shared base plus one way to swap all rows. A swap
// that keeps the row count is a layout change whose persistent indexes follow their records
// (by key); a swap that changes the count is a reset, as the item-model contract requires.
// No Q_OBJECT here: models without a meta object of their own keep the base's context.
class RacePartsTableModel : public ClearbackgroundTableModel
{
public:
    explicit RacePartsTableModel(QObject *parent = nullptr)
        : ClearbackgroundTableModel(parent, VerticalCentre)
    {
    }

protected:
    template <typename Row, typename KeyOf>
    void replaceRows(QList<Row> &rows, const QList<Row> &fresh, KeyOf keyOf)
    {
        if (rows.size() != fresh.size()) {
            beginResetModel();
            rows = fresh;
            endResetModel();
            return;
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        QVector<qint64> oldKeys;
        oldKeys.reserve(from.size());
        for (const QModelIndex &idx : from)
            oldKeys.append(idx.row() >= 0 && idx.row() < rows.size() ? keyOf(rows.at(idx.row())) : -1);
        rows = fresh;
        QHash<qint64, int> rowOfKey;
        for (int r = rows.size() - 1; r >= 0; --r)
            rowOfKey.insert(keyOf(rows.at(r)), r);
        QModelIndexList to;
        to.reserve(from.size());
        for (int i = 0; i < from.size(); ++i) {
            const auto it = rowOfKey.constFind(oldKeys.at(i));
            to.append(it == rowOfKey.constEnd() ? QModelIndex() : index(it.value(), from.at(i).column()));
        }
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Two ints as one key (e.g. competitor and pilot).
    static qint64 pairKey(int a, int b) { return qint64((quint64(quint32(a)) << 32) ^ quint64(quint32(b))); }
};

#endif // RACEPARTSTABLEMODEL_H
