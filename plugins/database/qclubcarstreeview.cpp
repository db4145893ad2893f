/*
 * Turns a few keys into signals or cell editing and leaves the rest to QTreeView. The view changes
 * no rows itself; whoever is connected to its signals does.
 */
#include "qclubcarstreeview.h"

#include <QKeyEvent>

QClubCarsTreeView::QClubCarsTreeView(QWidget *parent)
    : QTreeView(parent)
{
}

QClubCarsTreeView::~QClubCarsTreeView() = default;

void QClubCarsTreeView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Must come before the plain Return test below, which ignores modifiers and would open an
    // editor instead.
    if (key == Qt::Key_Return && (event->modifiers() & Qt::ControlModifier)) {
        emit ctrlReturnClicked();
        return;
    }
    if (key == Qt::Key_Insert) {
        emit ctrlReturnClicked();
        return;
    }
    if (key == Qt::Key_Delete) {
        emit delClicked();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_F2) {
        // While an editor is open the key belongs to it, not to a second editor.
        if (state() != QAbstractItemView::EditingState && model()) {
            const QModelIndex current = currentIndex();
            if (current.isValid())
                edit(model()->index(current.row(), current.column(), current.parent()));
        }
        // Consumed even when no editor opens, so QTreeView does not act on it too.
        return;
    }
    QTreeView::keyPressEvent(event);
}
