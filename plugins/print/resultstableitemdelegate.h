#ifndef RESULTSTABLEITEMDELEGATE_H
#define RESULTSTABLEITEMDELEGATE_H

#include "griddelegate.h"

class ResultsColumnsModel;

// Grid painting, and a combo box of the three alignments for the "ALIGN" column.
class ResultsTableItemDelegate : public GridDelegate
{
public:
    explicit ResultsTableItemDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    ResultsColumnsModel *model = nullptr;

private:
    bool isAlignColumn(const QModelIndex &index) const;
};

#endif // RESULTSTABLEITEMDELEGATE_H
