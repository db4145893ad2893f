#ifndef MAINTAINANCEDELEGATE_H
#define MAINTAINANCEDELEGATE_H

#include "griddelegate.h"

class ServiceReglamentModel;

// Draws under each operation cell a bar: green within the schedule's limits, red over one.
class MaintainanceDelegate : public GridDelegate
{
public:
    using GridDelegate::GridDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Red when over a limit (limits of 0 mean none); the schedule row of the kart's model gives them.
    QColor barColour(const QModelIndex &sourceIndex) const;

    ServiceReglamentModel *reglamentModel = nullptr;
};

#endif // MAINTAINANCEDELEGATE_H
