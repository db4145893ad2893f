/*
 * Draws a results cell in two layers: the base grid cell first, then the icon on top when the cell
 * is the place cell of a finished competitor. Each test in paint() returns early and so leaves the
 * plain grid cell.
 */
#include "runresultsdelegate.h"

#include "racerunresultsmodel.h"

#include <QPainter>

RunResultsDelegate::RunResultsDelegate(QObject *parent)
    : GridDelegate(parent)
    , finishedIcon(QStringLiteral(":/icons/stateFinished"))
{
}

RunResultsDelegate::~RunResultsDelegate() = default;

void RunResultsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    GridDelegate::paint(painter, option, index);
    if (finishedIcon.isNull())
        return;
    // The cast also gives null for an index of a proxy model, and the cell then stays plain.
    const auto *model = qobject_cast<const RaceRunResultsModel *>(index.model());
    if (!model || model->columnKey(index.column()) != QLatin1String("POS"))
        return;
    if (model->getResult(index.row()).state != RaceRunResultsModel::FinishedState)
        return;
    const QRect icon = finishedIcon.rect();
    const QRect cell = option.rect;
    const QRect target(cell.right() - icon.height(), cell.top() + (cell.height() - icon.height()) / 2,
                       icon.width(), icon.height());
    painter->drawPixmap(target, finishedIcon);
}
