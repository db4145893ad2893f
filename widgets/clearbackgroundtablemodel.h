#ifndef CLEARBACKGROUNDTABLEMODEL_H
#define CLEARBACKGROUNDTABLEMODEL_H

#include <QAbstractItemModel>
#include <QBrush>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeView>

// One column of a table model. Built as a five-value record in field order:
// {title, alignment, width, colId, headerAlignment}; headerAlignment -1 means "same as alignment".
struct ColumnInfo
{
    QString title;
    int alignment = Qt::AlignLeft;
    int width = 100;
    QString colId;
    int headerAlignment = -1;
};

// Base of the table models: columns from a descriptor list, column alignment and a transparent
// background for every role the subclass does not answer itself.
//
// One implementation serves every plug-in; the plug-ins differ only in options:
//  - VerticalCentre: cells get Qt::AlignVCenter added to their column alignment (race plug-in).
//  - Hierarchical: the model is a general item model (ticket plug-in): the subclass supplies
//    index() and parent() and may have children; otherwise it behaves as a flat table.
// Models "without a parent" are simply built with the default null parent.
class ClearbackgroundTableModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Option {
        NoOptions = 0x0,
        VerticalCentre = 0x1,
        Hierarchical = 0x2
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit ClearbackgroundTableModel(QObject *parent = nullptr, Options options = NoOptions);
    ~ClearbackgroundTableModel() override;

    Options options() const { return modelOptions; }
    void setOptions(Options options) { modelOptions = options; }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Flat-table defaults; hierarchical subclasses override index() and parent().
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    using QObject::parent;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Applies every descriptor's width to the view's column of the same number and keeps the view.
    virtual void setColumnsWidth(QTreeView *view);
    QTreeView *treeView() const { return columnsView.data(); }

    const QList<ColumnInfo> &columnsInfo() const { return columns; }
    // Replaces the descriptors and announces it as a model reset (the column count may change).
    void setColumnsInfo(const QList<ColumnInfo> &newColumns);

    // Key of the column, empty for a column out of range.
    QString columnKey(int column) const;
    // Number of the column with this key, -1 when absent.
    int columnOf(const QString &colId) const;

protected:
    // True when the index belongs to this model and points at an existing row and column.
    bool isCellIndex(const QModelIndex &index) const;

    QBrush backgroundBrush;
    // Subclass constructors fill this directly, before the model is shown.
    QList<ColumnInfo> columns;

    // Puts fresh in place of a flat model's rows: count changes announced as rows removed or
    // inserted at the end, then the new order as a layout change whose persistent indexes follow
    // their rows by keyOf, so no view reads a row that is gone and a selected row stays selected.
    template <class Row, class KeyOf>
    void replaceKeyedRows(QList<Row> &rows, const QList<Row> &fresh, KeyOf keyOf)
    {
        const int oldCount = rows.size();
        const int newCount = fresh.size();
        if (newCount < oldCount) {
            beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
            rows.erase(rows.begin() + newCount, rows.end());
            endRemoveRows();
        } else if (newCount > oldCount) {
            beginInsertRows(QModelIndex(), oldCount, newCount - 1);
            for (int i = oldCount; i < newCount; ++i)
                rows.append(fresh.at(i));
            endInsertRows();
        }
        using Key = decltype(keyOf(fresh.value(0)));
        emit layoutAboutToBeChanged();
        const QModelIndexList from = persistentIndexList();
        QList<Key> owners;
        for (const QModelIndex &index : from)
            owners.append(keyOf(rows.value(index.row())));
        rows = fresh;
        QHash<Key, int> rowOf;
        for (int i = rows.size() - 1; i >= 0; --i)
            rowOf.insert(keyOf(rows.at(i)), i);
        QModelIndexList to;
        for (int i = 0; i < from.size(); ++i) {
            const int row = rowOf.value(owners.at(i), -1);
            to.append(row >= 0 ? createIndex(row, from.at(i).column()) : QModelIndex());
        }
        changePersistentIndexList(from, to);
        emit layoutChanged();
        if (!rows.isEmpty())
            emit dataChanged(index(0, 0), index(rows.size() - 1, columns.size() - 1));
    }

private:
    Options modelOptions;
    QPointer<QTreeView> columnsView;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ClearbackgroundTableModel::Options)

#endif // CLEARBACKGROUNDTABLEMODEL_H
