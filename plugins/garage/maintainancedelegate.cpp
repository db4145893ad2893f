/*
 * Paints a maintenance cell in layers: a coloured bar in the lower half of an operation cell that
 * has text, then the base delegate's painting over it. paint maps a proxy index to the source
 * first, because barColour reads the kart and the column key from the source model. The limits
 * come from reglamentModel, which is set from outside and may be null; the bar is then green.
 */
#include "maintainancedelegate.h"

#include "maintainancemodel.h"
#include "servicereglamentmodel.h"

#include <QPainter>
#include <QSortFilterProxyModel>

QColor MaintainanceDelegate::barColour(const QModelIndex &sourceIndex) const
{
    const QColor green(190, 247, 190);
    auto *model = qobject_cast<const MaintainanceModel *>(sourceIndex.model());
    const MaintainanceModel::MaintainanceItem *car = model ? model->item(sourceIndex.row()) : nullptr;
    if (!car)
        return green;
    const int opId = MaintainanceModel::operationOfKey(model->columnKey(sourceIndex.column()));
    if (opId == -1)
        return green;
    // A kart without a record of this operation gets a default entry with zero figures, which
    // exceed no positive limit.
    const MaintainanceModel::OperationStatus status = car->opsStatus.value(opId);
    ServiceReglamentModel::OperationLimits cell;
    if (reglamentModel) {
        // A model the schedule does not know yet has no limits: within them.
        for (const ServiceReglamentModel::ReglamentItem &row : reglamentModel->items()) {
            if (row.carModel == car->carModel) {
                cell = row.limits.value(opId);
                break;
            }
        }
    }
    // One exceeded limit is enough, and reaching it is not exceeding it: with lapsLimit 100, 100
    // laps stay green and 101 turn red.
    const bool over = (cell.timeLimit != 0 && status.totalTime > cell.timeLimit)
        || (cell.lapsLimit != 0 && status.laps > cell.lapsLimit) || (cell.runsLimit != 0 && status.runs > cell.runsLimit);
    return over ? QColor(255, 127, 127) : green;
}

void MaintainanceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model());
    const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
    auto *model = qobject_cast<const MaintainanceModel *>(source.model());
    if (!model) {
        GridDelegate::paint(painter, option, index);
        return;
    }
    const QString key = model->columnKey(source.column());
    if (key == QLatin1String("POS") || key == QLatin1String("NUM") || key == QLatin1String("MODEL")) {
        GridDelegate::paint(painter, option, source);
        return;
    }
    const QString text = source.data().toString();
    // The model returns a lone line break for an operation without a valid time; such cells get no
    // bar.
    if (!text.isEmpty() && text != QLatin1String("\n")) {
        painter->save();
        QRect bar = option.rect;
        bar.setTop(bar.top() + option.rect.height() / 2);
        painter->setBrush(barColour(source));
        painter->drawRect(bar);
        painter->restore();
    }
    GridDelegate::paint(painter, option, source);
}
