/*
 * Turns the selected rows of a tree view into a drag with its own picture and leaves the verdict
 * on a drop to the model. A press stores the pointer position; startDrag then paints and packs the
 * rows and blocks while the drag runs, and during that time the move and drop handlers put the
 * target to the model. takeDraggedPlaces and restoreDraggedPlaces bracket the drag, so neither
 * call can be left out.
 */
#include "startinggridview.h"

#include "startinggridsgridmodel.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

StartingGridView::StartingGridView(QWidget *parent)
    : QTreeView(parent)
{
}

StartingGridView::~StartingGridView() = default;

void StartingGridView::mousePressEvent(QMouseEvent *event)
{
    pressPos = event->pos();
    QTreeView::mousePressEvent(event);
    event->accept();
}

void StartingGridView::dragMoveEvent(QDragMoveEvent *event)
{
    // Over empty space indexAt gives an invalid index, and the model is asked with row -1.
    const QModelIndex idx = indexAt(event->pos());
    if (model() && model()->canDropMimeData(event->mimeData(), event->dropAction(), idx.isValid() ? idx.row() : -1, 0, idx)) {
        QTreeView::dragMoveEvent(event);
        // The base handler may refuse by its own rules, so action and acceptance are set after it
        // and the model's answer stands.
        event->setDropAction(event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
}

void StartingGridView::dropEvent(QDropEvent *event)
{
    const QModelIndex idx = indexAt(event->pos());
    if (model() && model()->dropMimeData(event->mimeData(), event->dropAction(), idx.isValid() ? idx.row() : -1, 0, idx)) {
        event->setDropAction(event->proposedAction());
        event->accept();
    }
    // The base dropEvent is not called, so its closing work is done here; otherwise the view could
    // stay in its dragging state and go on scrolling.
    stopAutoScroll();
    setState(NoState);
}

void StartingGridView::startDrag(Qt::DropActions)
{
    auto *grid = qobject_cast<StartingGridsGridModel *>(model());
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // Without a selected row there is nothing to show or to carry.
    if (!grid || selected.isEmpty())
        return;
    int left = 1000000;
    int right = 0;
    int totalHeight = 0;
    QList<int> rows;
    for (const QModelIndex &idx : selected) {
        const QRect r = visualRect(idx);
        left = qMin(left, r.left());
        right = qMax(right, r.right());
        // The selection lists one index per cell, so a row is counted once: two rows of 20 pixels
        // over three columns give six indexes but a height of 40.
        if (!rows.contains(idx.row())) {
            rows.append(idx.row());
            totalHeight += r.height();
        }
    }
    std::sort(rows.begin(), rows.end());

    QPixmap image(qMax(1, right - left + 1), qMax(1, totalHeight));
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        int y = 0;
        for (int row : rows) {
            int lastHeight = 0;
            for (int c = 0; c < grid->columnCount(); ++c) {
                const QModelIndex cell = grid->index(row, c);
                QStyleOptionViewItem option;
                option.backgroundBrush = QBrush(Qt::transparent);
                option.rect = visualRect(cell);
                // Rows are stacked without the gaps between them: rows 2 and 7, each 20 pixels
                // high, are painted at y = 0 and y = 20.
                option.rect.moveTop(y);
                option.rect.moveLeft(option.rect.left() - left);
                option.font = font();
                option.palette = palette();
                option.state = QStyle::State_Enabled;
                itemDelegate()->paint(&painter, option, cell);
                lastHeight = option.rect.height();
            }
            y += lastHeight;
        }
    }

    QModelIndexList rowIndexes;
    for (int row : rows)
        rowIndexes.append(grid->index(row, 0));
    auto *drag = new QDrag(this);
    drag->setMimeData(grid->mimeData(rowIndexes));
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(pressPos.x(), totalHeight / 2));

    // Picture and mime data are made before this call, while the row numbers still fit the grid.
    grid->takeDraggedPlaces(rows);
    clearSelection();
    execDrag(drag);
    drag->deleteLater();

    // The places come back (unless the grid took the drop) before their rows are selected,
    // so the selection lands on the rows they really hold.
    grid->restoreDraggedPlaces();
    for (const QModelIndex &idx : grid->getDroppedIndexes())
        selectionModel()->select(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

Qt::DropAction StartingGridView::execDrag(QDrag *drag)
{
    return drag->exec(Qt::MoveAction);
}
