#include "abstractprintelement.h"

#include <QJsonDocument>
#include <QPainter>
#include <QSettings>

AbstractPrintElement::AbstractPrintElement(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
}

AbstractPrintElement::~AbstractPrintElement() = default;

void AbstractPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
}

QJsonObject AbstractPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("itemType"), itemType);
    QJsonObject rect;
    rect.insert(QStringLiteral("x"), itemRect.x());
    rect.insert(QStringLiteral("y"), itemRect.y());
    rect.insert(QStringLiteral("width"), itemRect.width());
    rect.insert(QStringLiteral("height"), itemRect.height());
    itemJson.insert(QStringLiteral("itemRect"), rect);
    itemJson.insert(QStringLiteral("empty"), empty);
    if (settings)
        settings->setValue(QStringLiteral("item%1").arg(index),
                           QString::fromUtf8(QJsonDocument(itemJson).toJson(QJsonDocument::Compact)));
    return itemJson;
}

void AbstractPrintElement::fromJson(const QJsonObject &json)
{
    const QJsonObject rect = json.value(QStringLiteral("itemRect")).toObject();
    prepareGeometryChange();
    itemRect = QRectF(rect.value(QStringLiteral("x")).toDouble(0), rect.value(QStringLiteral("y")).toDouble(0),
                      rect.value(QStringLiteral("width")).toDouble(0), rect.value(QStringLiteral("height")).toDouble(0));
    empty = json.value(QStringLiteral("empty")).toBool(false);
}

void AbstractPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    if (empty) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::lightGray, 30));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(itemRect);
        painter->drawLine(itemRect.topLeft(), itemRect.bottomRight());
        painter->drawLine(itemRect.bottomLeft(), itemRect.topRight());
        QFont font = painter->font();
        font.setPixelSize(400);
        painter->setFont(font);
        painter->drawText(itemRect, Qt::AlignCenter, itemType);
        painter->restore();
    }
    if (selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::blue, 30));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(itemRect);
        QRectF handle(itemRect.topLeft(), QSizeF(250, 250));
        painter->drawRect(handle);
        handle.moveRight(itemRect.right());
        painter->drawRect(handle);
        handle.moveBottom(itemRect.bottom());
        painter->drawRect(handle);
        handle.moveLeft(itemRect.left());
        painter->drawRect(handle);
        painter->restore();
    }
}

QString AbstractPrintElement::formatTime(int ms)
{
    if (ms >= 3600000)
        return QString::asprintf("%d:%02d:%02d.%03d", ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
    if (ms >= 60000)
        return QString::asprintf("%d:%02d.%03d", ms / 60000, ms % 60000 / 1000, ms % 1000);
    if (ms > 0)
        return QString::asprintf("%02d.%03d", ms / 1000, ms % 1000);
    return QString();
}

QString AbstractPrintElement::formatGap(int gap)
{
    if (gap > 0)
        return QStringLiteral("+") + formatTime(gap);
    if (gap == 0)
        return QString();
    if (gap >= -99999)
        return QString::asprintf("+%d ", -gap) + QObject::tr("кр.");
    return QString::asprintf("+%d ", gap / -100000) + QObject::tr("сект.");
}
