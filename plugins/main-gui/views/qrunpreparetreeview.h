#ifndef QRUNPREPARETREEVIEW_H
#define QRUNPREPARETREEVIEW_H

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeView>

// The run preparation list of the preparation dock: Return and F2 edit the name of the current
// car, whichever cell of its row is current.
class QRunPrepareTreeView : public QTreeView
{
public:
    explicit QRunPrepareTreeView(QWidget *parent = nullptr)
        : QTreeView(parent)
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_F2) && !(event->modifiers() & Qt::KeypadModifier)
            && state() != QAbstractItemView::EditingState && model()) {
            const QModelIndex current = currentIndex();
            if (current.isValid()) {
                const QModelIndex name = model()->index(current.row(), 2, current.parent());
                if (name.isValid()) {
                    selectionModel()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
                    edit(name);
                }
            }
        }
        QTreeView::keyPressEvent(event);
    }
};

#endif // QRUNPREPARETREEVIEW_H
