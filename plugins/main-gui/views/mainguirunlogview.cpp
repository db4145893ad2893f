// The run log view's row appends. A live run adds a lap or two to a log of a day's laps, and
// QTreeView answers every row added at the top level by laying out all rows again; no public
// call appends to its layout. Rows appended to a flat list the view has laid out are appended
// to its layout here, through Qt's private tree view, and nowhere else; every other change takes
// QTreeView's own path. Builds without the private headers (checked when configuring), and a
// Qt at run time other than the one built against, always take QTreeView's path.
#include "mainguirunlogmodel.h"

#ifdef LAPVANE_RUNLOG_APPEND

#include <private/qtreeview_p.h>

#include <cstring>

bool QRunLogTreeView::appendsRows()
{
    // The private layout is that of the Qt version built against.
    static const bool sameQt = std::strcmp(qVersion(), QT_VERSION_STR) == 0;
    return sameQt;
}

void QRunLogTreeView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (!appendsRows()) {
        QTreeView::rowsInserted(parent, start, end);
        return;
    }
    auto *d = static_cast<QTreeViewPrivate *>(d_ptr.data());
    QAbstractItemModel *m = model();
    const int laidOut = d->viewItems.size();
    const int count = end - start + 1;
    const bool appendable = m && !parent.isValid() && !rootIndex().isValid() && !d->delayedPendingLayout
        && d->uniformRowHeights && d->defaultItemHeight > 0 && laidOut > 0 && start == laidOut
        && m->rowCount(parent) == laidOut + count && d->hiddenIndexes.isEmpty() && d->spanningIndexes.isEmpty()
        && d->viewItems.at(laidOut - 1).level == 0 && d->viewItems.at(laidOut - 1).parentItem == -1;
    if (!appendable) {
        QTreeView::rowsInserted(parent, start, end);
        return;
    }
    d->viewItems[laidOut - 1].hasMoreSiblings = true;
    d->viewItems.resize(laidOut + count);
    for (int row = start; row <= end; ++row) {
        QTreeViewItem &item = d->viewItems[row];
        item.index = m->index(row, 0, parent);
        item.parentItem = -1;
        item.level = 0;
        item.height = 0;
        item.expanded = false;
        item.spanning = false;
        item.total = 0;
        item.hasMoreSiblings = row < end;
        item.hasChildren = !(item.index.flags() & Qt::ItemNeverHasChildren) && m->hasChildren(item.index);
    }
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    // Only the new rows need painting, and only when they are on screen.
    const int rowHeight = d->defaultItemHeight;
    const QRect added(0, start * rowHeight - verticalOffset(), viewport()->width(), count * rowHeight);
    if (added.intersects(viewport()->rect()))
        viewport()->update(added);
}

#else

bool QRunLogTreeView::appendsRows()
{
    return false;
}

void QRunLogTreeView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
}

#endif
