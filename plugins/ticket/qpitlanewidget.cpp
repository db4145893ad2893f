/*
 * Draws the cars in the pit lane as coloured tiles, one column per car model, and lets the user
 * select one by clicking. paintEvent stores each tile's rectangle in its car, and mousePressEvent
 * tests clicks against those rectangles, so clicks follow the last painting. The selection is also
 * kept in the cars.
 */
#include "qpitlanewidget.h"

#include "pitlanecarsmodel.h"

#include <QMap>
#include <QMouseEvent>
#include <QPainter>

QPitlaneWidget::QPitlaneWidget(QWidget *parent)
    : QWidget(parent)
{
}

QPitlaneWidget::~QPitlaneWidget() = default;

void QPitlaneWidget::setModel(PitLaneCarsModel *model)
{
    m_model = model;
    if (model)
        connect(model, &PitLaneCarsModel::pitLaneChanged, this, [this] { update(); });
    update();
}

// Weights the channels by how bright they look to the eye. Yellow (255, 255, 0) gives 236 and
// black text, red (255, 0, 0) gives 54 and white text.
QColor QPitlaneWidget::textColorFor(const QColor &tile)
{
    const int luma = static_cast<int>(0.2126 * tile.red() + 0.7152 * tile.green() + 0.0722 * tile.blue());
    return luma < 180 ? Qt::white : Qt::black;
}

void QPitlaneWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::gray, 0, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
    if (!m_model)
        return;
    // QMap sorts by model name, so the columns keep their order from one painting to the next.
    QMap<QString, QList<PitLaneCar *>> groups;
    for (PitLaneCar &car : m_model->carsInPitlane())
        groups[car.model].append(&car);
    QRect tile(spacing, spacing, tileWidth, tileHeight);
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        for (PitLaneCar *car : it.value()) {
            car->tileRect = tile;
            const QColor color(car->color);
            p.fillRect(tile, color);
            p.setPen(QPen(Qt::black, car->selected ? 2 : 1));
            p.drawRect(tile);
            p.setPen(textColorFor(color));
            const QRect inner = tile.adjusted(2, 2, -2, -2);
            p.drawText(inner, Qt::AlignTop | Qt::AlignHCenter, car->num);
            p.drawText(inner, Qt::AlignBottom | Qt::AlignHCenter, car->model);
            tile.translate(0, tileHeight + spacing);
        }
        // Starts the next column, back at the top.
        tile.moveTo(tile.left() + tileWidth + spacing, spacing);
    }
}

void QPitlaneWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_model)
        return;
    bool changed = false;
    for (PitLaneCar &car : m_model->carsInPitlane()) {
        // A car not painted yet has a null rectangle and cannot be hit. Cars missed by the click
        // are deselected, so a click on empty space clears the selection.
        const bool hit = !car.tileRect.isNull() && car.tileRect.contains(event->pos());
        if (hit != car.selected) {
            car.selected = hit;
            changed = true;
        }
    }
    if (changed)
        update();
}
