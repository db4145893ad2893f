/*
 * Moves two buttons over the cells under the mouse and turns their clicks into signals that carry
 * a cell. mouseMoveEvent picks the button by the model's item flags. No index is stored: a click
 * finds its cell again from the button's position. This works because the buttons are children of
 * the viewport and so share the coordinates of visualRect and indexAt.
 */
#include "qgaragetreeview.h"

#include "maintainancemodel.h"

#include <QMouseEvent>
#include <QPushButton>

QGarageTreeView::QGarageTreeView(QWidget *parent)
    : QTreeView(parent)
    , service(new QPushButton(viewport()))
    , attention(new QPushButton(viewport()))
{
    service->setObjectName(QStringLiteral("serviceButton"));
    attention->setObjectName(QStringLiteral("attentionButton"));
    service->setIcon(QIcon(QStringLiteral(":/icons/iconService")));
    attention->setIcon(QIcon(QStringLiteral(":/icons/iconAttention")));
    service->setToolTip(tr("Сервисное обслуживание"));
    attention->setToolTip(tr("Жалоба на карт или задание механику"));
    service->hide();
    attention->hide();
    connect(service, &QPushButton::clicked, this, &QGarageTreeView::serviceButtonClick);
    connect(attention, &QPushButton::clicked, this, &QGarageTreeView::serviceButtonClick);
}

void QGarageTreeView::place(QPushButton *button, const QModelIndex &index)
{
    const QRect cell = visualRect(index);
    // A square at the cell's left edge: a cell 40 high gets a 40 by 40 button with a 36 by 36
    // icon.
    button->setGeometry(cell.left(), cell.top(), cell.height(), cell.height());
    button->setIconSize(QSize(cell.height() - 4, cell.height() - 4));
    button->show();
    button->raise();
}

void QGarageTreeView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // Outside the rows the flags are 0, which hides both buttons.
    const int flags = index.isValid() && model() ? int(model()->flags(index)) : 0;
    if (flags & MaintainanceModel::ServiceCellFlag) {
        attention->hide();
        place(service, index);
    } else if (flags & MaintainanceModel::AttentionCellFlag) {
        service->hide();
        place(attention, index);
    } else {
        service->hide();
        attention->hide();
    }
    // Not passed on: moving with a pressed button does not extend the selection.
}

void QGarageTreeView::serviceButtonClick()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (button != service && button != attention)
        return;
    const QModelIndex index = indexAt(button->geometry().center());
    // Made current before the signal, so a receiver that asks the view for its current cell gets
    // the clicked one.
    setCurrentIndex(index);
    if (button == service)
        emit serviceButtonClicked(index);
    else
        emit attentionButtonClicked(index);
}
