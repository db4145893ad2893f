#ifndef CARSSTATSDELEGATE_H
#define CARSSTATSDELEGATE_H

#include "griddelegate.h"

// Draws each kart's share of the largest total time as a bar under the grid.
class CarsStatsDelegate : public GridDelegate
{
public:
    explicit CarsStatsDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif // CARSSTATSDELEGATE_H
