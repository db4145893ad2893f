/*
 * Paints a group's bar first and hands the cell to the base delegate afterwards, so that the text
 * lies over the bar.
 */
#include "moneysstatsdelegate.h"

#include <QPainter>

MoneysStatsDelegate::MoneysStatsDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

void MoneysStatsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.isValid() && index.column() == 2) {
        const int barValue = index.data(Qt::UserRole).toInt();
        // Lines without a bar carry -1.
        if (barValue >= 0) {
            const int max = index.data(Qt::UserRole + 1).toInt();
            if (max != 0) {
                QRectF bar(option.rect);
                // 50 of 200 in a cell 120 wide gives 30.
                bar.setWidth(bar.width() * barValue / max);
                painter->fillRect(bar, QBrush(Qt::green, Qt::SolidPattern));
            }
        }
    }
    GridDelegate::paint(painter, option, index);
}
