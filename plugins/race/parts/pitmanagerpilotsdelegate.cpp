/*
 * Adds check marks and team separators to the pilots grid and turns double clicks into change
 * requests. Painting and clicking both make sure that the index belongs to the model set from
 * outside, then find the column by its key, not its position. No mark is changed here: the request
 * leaves as a signal of the model, and the marks move when the model gets new data.
 */
#include "pitmanagerpilotsdelegate.h"

#include "pitmanagerpilotsmodel.h"
#include "racepartsresources.h"

#include <QEvent>
#include <QJsonObject>
#include <QPainter>

PitManagerPilotsDelegate::PitManagerPilotsDelegate(QObject *parent)
    : GridDelegate(parent)
{
    // The icon is a Qt resource, so the resources are set up before it is loaded.
    initRacePartsResources();
    checkPixmap = QPixmap(QStringLiteral(":/racePluginIcons/checked"));
}

PitManagerPilotsDelegate::~PitManagerPilotsDelegate() = default;

void PitManagerPilotsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridDelegate::paint(painter, option, index);
    if (!index.isValid() || !model || index.model() != model)
        return;
    const QString key = model->columnKey(index.column());
    if ((key == QLatin1String("CURRENTPILOT") || key == QLatin1String("NEXTPILOT"))
        && model->data(index, Qt::UserRole).toBool()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QRect square = option.rect;
        // The mark is a square as high as the cell, centred: a cell 75 wide and 30 high puts it 22
        // pixels from the left.
        square.setWidth(square.height());
        square.moveLeft(option.rect.left() + (option.rect.width() - square.width()) / 2);
        painter->drawPixmap(square, checkPixmap);
        painter->restore();
    }
    if (!model->item(index.row()).teamName.isEmpty()) {
        // The first pilot of a team carries the team name: a line above it separates teams.
        painter->save();
        painter->setPen(QPen(Qt::black));
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
        painter->restore();
    }
}

bool PitManagerPilotsDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &,
                                           const QModelIndex &index)
{
    if (!event || event->type() != QEvent::MouseButtonDblClick || !index.isValid() || !model
        || index.model() != model)
        return false;
    const QString key = model->columnKey(index.column());
    // Taken by copy, since a slot of the signals below may rebuild the model's rows.
    const PitManagerPilotItem row = model->item(index.row());
    if (key == QLatin1String("NEXTPILOT")) {
        emit model->pendingChangeSignal(QJsonObject{{"competitorId", row.competitorId}, {"pilotId", row.pilotId}});
    } else if (key == QLatin1String("CURRENTPILOT")) {
        emit model->currentChangeSignal(
            QJsonObject{{"competitorId", row.competitorId}, {"pilotId", row.pilotId}, {"lapId", -1}});
    }
    return false;
}
