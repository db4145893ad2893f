/*
 * Declares an editable table model that keeps its own list of ResultColumn values and gives it out
 * or replaces it as a whole.
 */
#ifndef RESULTSCOLUMNSMODEL_H
#define RESULTSCOLUMNSMODEL_H

#include "clearbackgroundtablemodel.h"
#include "resultcolumn.h"

// The configured columns of a results table, one row per column, edited in place.
class ResultsColumnsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit ResultsColumnsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void addColumn();
    void removeColumns(const QModelIndexList &selected);
    // Shifts the selected rows by delta, negative for up; false when the selection is empty or
    // would leave the list.
    bool moveColumns(const QModelIndexList &selected, int delta);
    void setColumns(const QList<ResultColumn> &list);
    // Returns a copy, so later edits in the model don't reach the caller's list.
    QList<ResultColumn> columns() const { return columnsList; }

    static QString alignText(int align);

    // An edit of "ALIGN" passes a position in this list, not the code itself.
    const QList<int> alignOptions{1, 2, 132};

private:
    static QList<int> touchedRows(const QModelIndexList &selected);
    void followRows(const QList<int> &order);
    QList<ResultColumn> columnsList;
};

#endif // RESULTSCOLUMNSMODEL_H
