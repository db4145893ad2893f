#ifndef MONEYSSTATSDELEGATE_H
#define MONEYSSTATSDELEGATE_H

#include "griddelegate.h"

// Draws each money group's share of the largest group as a bar in the client column.
class MoneysStatsDelegate : public GridDelegate
{
public:
    explicit MoneysStatsDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif // MONEYSSTATSDELEGATE_H
