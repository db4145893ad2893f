/*
 * Puts a combo box into the alignment cells and leaves the other cells to GridDelegate. Each
 * editing method first asks isAlignColumn, so creating, filling and reading an editor agree on its
 * type. The combo works with positions in the model's alignOptions.
 */
#include "resultstableitemdelegate.h"

#include "resultscolumnsmodel.h"

#include <QComboBox>
#include <QTimer>

ResultsTableItemDelegate::ResultsTableItemDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

// Without a model set, no cell counts as an alignment cell and the base editors are used.
bool ResultsTableItemDelegate::isAlignColumn(const QModelIndex &index) const
{
    return model && index.isValid() && model->columnKey(index.column()) == QLatin1String("ALIGN");
}

QWidget *ResultsTableItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    if (!isAlignColumn(index))
        return GridDelegate::createEditor(parent, option, index);
    auto *combo = new QComboBox(parent);
    // The items must stay in the order of alignOptions, because the current index is what gets
    // written.
    combo->addItem(ResultsColumnsModel::alignText(1), 0);
    combo->addItem(ResultsColumnsModel::alignText(2), 1);
    combo->addItem(ResultsColumnsModel::alignText(132), 2);
    // Choosing an item commits it: the combo closes and hands the focus back to the view.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [combo](int) {
        combo->hidePopup();
        if (combo->parentWidget())
            combo->parentWidget()->setFocus(Qt::OtherFocusReason);
    });
    return combo;
}

void ResultsTableItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (!isAlignColumn(index)) {
        GridDelegate::setEditorData(editor, index);
        return;
    }
    auto *combo = static_cast<QComboBox *>(editor);
    const QList<ResultColumn> cols = model->columns();
    // Code 132 selects item 2; an unlisted code gives -1, an empty combo.
    const int pos = index.row() < cols.size() ? model->alignOptions.indexOf(cols.at(index.row()).align) : -1;
    combo->setCurrentIndex(pos);
    // The list can only open once the view has shown the editor, so this waits for the event loop.
    // With combo as context, the call is dropped if the editor is destroyed first.
    QTimer::singleShot(0, combo, [combo]() {
        if (combo->isVisible())
            combo->showPopup();
    });
}

void ResultsTableItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &index) const
{
    if (!isAlignColumn(index)) {
        GridDelegate::setModelData(editor, m, index);
        return;
    }
    auto *combo = static_cast<QComboBox *>(editor);
    // With nothing chosen, an unlisted code stays as it is.
    if (combo->currentIndex() >= 0)
        m->setData(index, combo->currentIndex(), Qt::EditRole);
}
