/*
 * Lets the base draw the grid cell and then lays an icon over the POS cell of disqualified rows.
 */
#include "raceresultsdelegate.h"

#include "racepartsresources.h"
#include "raceresultsmodel.h"

#include <QPainter>

RaceResultsDelegate::RaceResultsDelegate(QObject *parent)
    : GridDelegate(parent)
{
    initRacePartsResources();
    disqualIcon = QPixmap(QStringLiteral(":/racePluginIcons/disqualIcon"));
}

RaceResultsDelegate::~RaceResultsDelegate() = default;

void RaceResultsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridDelegate::paint(painter, option, index);
    // The row is looked up directly in the model, so an index of another model, such as a proxy,
    // gets only the plain cell.
    if (!index.isValid() || !model || index.model() != model || disqualIcon.isNull())
        return;
    if (model->columnKey(index.column()) != QLatin1String("POS") || !model->item(index.row()).isDisqualed)
        return;
    // A cell 24 high gets an icon 22 high, with one pixel free above and below.
    const QPixmap icon = disqualIcon.scaledToHeight(qMax(1, option.rect.height() - 2), Qt::SmoothTransformation);
    painter->drawPixmap(option.rect.right() + 1 - 1 - icon.width(), option.rect.top() + 1, icon);
}
