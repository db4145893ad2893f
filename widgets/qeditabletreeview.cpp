/*
 * Turns a tree view's keys, presses, selection changes and drags into signals and public state for
 * the owning form. Feature flags, picked per variant, decide whether the model is told of an edit,
 * whether one edit can be skipped, and who runs a drag. The mouse and drop handlers store their
 * state before calling the base class, so slots and model calls run from there already see it. A
 * JSON drag takes its records from the model and ends in itemsDroppedOut only after a completed
 * move.
 */
#include "qeditabletreeview.h"

#include <QDrag>
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

// The model's mimeData must offer its records as a JSON object under this type, or startDrag falls
// back to the base class's drag.
const char *const QEditableTreeView::jsonMimeType = "application/json";

QEditableTreeView::QEditableTreeView(QWidget *parent)
    : QTreeView(parent)
    , viewFeatures(featuresOf(TicketVariant))
{
}

QEditableTreeView::~QEditableTreeView() = default;

QEditableTreeView::Features QEditableTreeView::featuresOf(Variant variant)
{
    switch (variant) {
    case TicketVariant:
        return EditStartedNotice | SkipNextEdit | JsonDrag;
    case GarageVariant:
        return EditStartedNotice | JsonDrag;
    case TimingVariant:
        return JsonDrag;
    case RaceVariant:
        return EditStartedNotice;
    case MainGuiVariant:
        return EditStartedNotice | MoveModifiers;
    case PrintVariant:
        return NoFeatures;
    }
    return NoFeatures;
}

void QEditableTreeView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const QModelIndex current = currentIndex();

    // Must come before the plain Return branch, which does not look at Ctrl. The keypad's Enter is
    // not included: Ctrl with it starts an edit.
    if ((key == Qt::Key_Return && ctrl) || key == Qt::Key_Insert) {
        emit ctrlReturnClicked(current);
    } else if (key == Qt::Key_Delete && ctrl) {
        emit ctrlDelClicked(current);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
        if (state() != QAbstractItemView::EditingState) {
            const bool skip = viewFeatures.testFlag(SkipNextEdit) && skipNextEdit;
            // Cleared by the first edit key even when the feature is off, so one request skips one
            // edit at most.
            skipNextEdit = false;
            if (!skip && current.isValid()) {
                if (viewFeatures.testFlag(EditStartedNotice) && model())
                    model()->setData(current, QStringLiteral("editStarted"), Qt::UserRole);
                // The current cell itself, also when it is a child row of a tree.
                edit(current);
            }
        }
    } else if (key == Qt::Key_Delete) {
        // Without a current cell both numbers are -1.
        if (state() != QAbstractItemView::EditingState)
            emit delClicked(current.row(), current.column());
    }
    QTreeView::keyPressEvent(event);
}

void QEditableTreeView::mousePressEvent(QMouseEvent *event)
{
    // A plain QModelIndex: it is invalid after a press on empty space and must not be used once
    // the model's rows have changed.
    pressedIndex = indexAt(event->pos());
    pressedModifiers = event->modifiers();
    QTreeView::mousePressEvent(event);
}

void QEditableTreeView::mouseMoveEvent(QMouseEvent *event)
{
    if (viewFeatures.testFlag(MoveModifiers))
        pressedModifiers = event->modifiers();
    QTreeView::mouseMoveEvent(event);
}

void QEditableTreeView::dropEvent(QDropEvent *event)
{
    // The event comes from the viewport: map from there, not from the frame with its header.
    dropGlobalPos = viewport()->mapToGlobal(event->pos());
    QAbstractItemView::dropEvent(event);
}

void QEditableTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    emit updateSelection(selected, deselected);
}

QPixmap QEditableTreeView::dragPixmap(const QJsonArray &items)
{
    QString label;
    QColor fill(Qt::white);
    if (items.size() >= 2) {
        label = QStringLiteral("x %1").arg(items.size());
    } else if (items.size() == 1) {
        const QJsonObject item = items.first().toObject();
        label = item.value(QStringLiteral("name")).toString();
        fill = QColor(item.value(QStringLiteral("color")).toString());
    }

    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    painter.setPen(QColor(Qt::black));
    const QRect r = pixmap.rect();
    if (items.size() >= 2) {
        painter.drawRect(r.adjusted(0, 0, -17, -17));
        painter.drawRect(r.adjusted(4, 4, -9, -9));
        painter.drawRect(r.adjusted(8, 8, -1, -1));
    } else {
        // A one-pixel outline reaches one pixel past the rectangle's right and bottom, so a box 63
        // pixels wide just fills the 64.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter.drawText(r, Qt::AlignCenter, label);
    painter.end();
    return pixmap;
}

void QEditableTreeView::startDrag(Qt::DropActions supportedActions)
{
    if (!viewFeatures.testFlag(JsonDrag) || !supportedActions.testFlag(Qt::MoveAction) || !model()) {
        QAbstractItemView::startDrag(supportedActions);
        return;
    }
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData *mime = model()->mimeData(indexes);
    if (!mime)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(mime->data(QLatin1String(jsonMimeType)));
    if (!doc.isObject()) {
        // Nothing owns mime until setMimeData hands it to the drag; the base class asks the model
        // for its own.
        delete mime;
        QAbstractItemView::startDrag(supportedActions);
        return;
    }
    // A copy taken before the drag, so the signal still carries the records after the receiver has
    // changed the model. Without a srcList array it is empty, and the drag still runs.
    const QJsonArray items = doc.object().value(QStringLiteral("srcList")).toArray();

    QDrag *drag = new QDrag(this);
    drag->setPixmap(dragPixmap(items));
    drag->setMimeData(mime);
    drag->setHotSpot(QPoint(0, 0));
    // Removing the moved records is the receiver's business.
    if (execDrag(drag) == Qt::MoveAction)
        emit itemsDroppedOut(items, drag->target());
}

Qt::DropAction QEditableTreeView::execDrag(QDrag *drag)
{
    return drag->exec(Qt::MoveAction);
}
