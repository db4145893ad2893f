/*
 * Paints a green bar in the histogram column, as wide as the model's ratio for the row, and then
 * has GridDelegate draw the cell over it. Other columns and other models get GridDelegate's
 * painting alone.
 */
#include "carsstatsdelegate.h"

#include "carsstatsmodel.h"

#include <QPainter>

CarsStatsDelegate::CarsStatsDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

void CarsStatsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CarsStatsModel *>(index.model());
    if (model && model->columnKey(index.column()) == QLatin1String("HISTOGRAMM")) {
        const double ratio = model->histogramRatio(index);
        // A ratio of 0.25 in a 200-pixel cell gives 50 pixels.
        const int width = int(option.rect.width() * ratio);
        // Nothing driven at all (every total 0): no bar rather than a division by zero.
        if (width > 0) {
            QRect bar = option.rect;
            bar.setWidth(width);
            // The saved state keeps the green brush out of GridDelegate's drawing.
            painter->save();
            painter->setBrush(QBrush(QColor(111, 222, 111, 255), Qt::SolidPattern));
            painter->drawRect(bar);
            painter->restore();
        }
    }
    GridDelegate::paint(painter, option, index);
}
