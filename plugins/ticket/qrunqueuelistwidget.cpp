/*
 * Decides which drags a list of run widgets lets in and where they may hover. On entry the row
 * numbers are read from Qt's item drag data, and the drag passes only with exactly one row whose
 * run is not running. On a move, the head's rectangle is refused while the head run is running.
 */
#include "qrunqueuelistwidget.h"

#include "runcontainerwidget.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QMimeData>

QRunQueueListWidget::QRunQueueListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

QRunQueueListWidget::~QRunQueueListWidget() = default;

RunContainerWidget *QRunQueueListWidget::runAt(int row) const
{
    QListWidgetItem *it = item(row);
    return it ? qobject_cast<RunContainerWidget *>(itemWidget(it)) : nullptr;
}

void QRunQueueListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    QList<int> rows;
    QByteArray encoded = event->mimeData()->data(QStringLiteral("application/x-qabstractitemmodeldatalist"));
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = 0;
        int column = 0;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        // Stops at data cut short, before a half-read row is counted.
        if (stream.status() != QDataStream::Ok)
            break;
        // Cells of one row repeat its number, so it is counted once.
        if (!rows.contains(row))
            rows.append(row);
    }
    if (rows.size() == 1) {
        const RunContainerWidget *run = runAt(rows.first());
        if (!run || !run->running) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

void QRunQueueListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const RunContainerWidget *head = count() > 0 ? runAt(0) : nullptr;
    if (head && head->running && QRect(0, 0, head->width(), head->height()).contains(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
}
