#ifndef RACERESULTSDELEGATE_H
#define RACERESULTSDELEGATE_H

#include "griddelegate.h"

#include <QPixmap>

class RaceResultsModel;

// The grid of the combined results, with the disqualification icon at the right end of the
// POS cell of disqualified rows.
class RaceResultsDelegate : public GridDelegate
{
public:
    explicit RaceResultsDelegate(QObject *parent = nullptr);
    ~RaceResultsDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QPixmap disqualIcon;
    RaceResultsModel *model = nullptr;
};

#endif // RACERESULTSDELEGATE_H
