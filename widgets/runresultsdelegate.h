#ifndef RUNRESULTSDELEGATE_H
#define RUNRESULTSDELEGATE_H

#include "griddelegate.h"

#include <QPixmap>

// Grid cells of a run's results, plus the "finished" icon at the right end of the place cell
// of every competitor who has finished. The icon is a resource of the main window's plug-in;
// without it the cells look as with the plain grid delegate.
class RunResultsDelegate : public GridDelegate
{
public:
    explicit RunResultsDelegate(QObject *parent = nullptr);
    ~RunResultsDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPixmap finishedIcon;
};

#endif // RUNRESULTSDELEGATE_H
