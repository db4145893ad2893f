/*
 * Paints the standard cell first, then adds the extras from the RunLogItem that RunLogModel gives
 * for the row: a black top edge when lapPosition is 1, and in column 1 the signed posChange.
 */
#include "runlogdelegate.h"

#include "runlogmodel.h"

#include <QPainter>

RunLogDelegate::RunLogDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

RunLogDelegate::~RunLogDelegate() = default;

void RunLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The cast gives null for an index of another model class, such as a proxy; then only the
    // standard cell is drawn.
    const auto *model = qobject_cast<const RunLogModel *>(index.model());
    const RunLogItem *lap = model ? model->lapAt(index.row()) : nullptr;
    if (!lap)
        return;
    painter->save();
    if (lap->lapPosition == 1) {
        painter->setPen(Qt::black);
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    }
    if (lap->posChange != 0 && index.column() == 1) {
        if (lap->has(RunLogItem::Invalid))
            painter->setPen(Qt::gray);
        // "%+d" keeps the sign: 2 is drawn as "+2".
        painter->drawText(option.rect, Qt::AlignLeft, QString::asprintf("%+d", lap->posChange));
    }
    painter->restore();
}
