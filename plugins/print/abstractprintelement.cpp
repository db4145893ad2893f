/*
 * Gives print elements their shared geometry, JSON form, selection drawing, layout editing and
 * time formatting. The state they share is itemRect: it is loaded and saved as JSON, outlined by
 * paint, and changed by dragging or arrow keys through setItemRect. A drag needs pickHandle first,
 * which stores the grabbed zone in activeHandle, and then resizeBy for each movement. The cursor,
 * the grabbed zone and the drawn corner squares agree because zoneAt and paint both use a side of
 * 250.
 */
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

// A subclass puts its own keys into itemJson before calling this, as the stored string is made
// from the whole object here. itemJson is a member, so keys from earlier calls stay in it. With
// null settings the object is only returned.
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
    // boundingRect() returns itemRect, so the scene must be told while the old rectangle is still
    // in place; otherwise its index and repaint area go stale. Missing numbers load as 0.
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

// Leading hours and minutes that would be zero are left out: 3725042 gives 1:02:05.042, 65432
// gives 1:05.432 and 9050 gives 09.050. Zero and negative values give an empty string.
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

// The sign and size of gap select its unit. Positive values are milliseconds, so 1500 gives
// +01.500. From -1 to -99999 the value is a negated count, so -3 prints +3; lower values count in
// steps of 100000, so -250000 prints +2 with the remainder dropped.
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

namespace {
// The zone of a point on a rectangle: corner squares first, then edge bands, else the inside.
int zoneAt(const QRectF &r, const QPointF &p)
{
    const double h = 250;
    auto inside = [&](const QRectF &z) {
        return p.x() >= z.left() && p.x() <= z.right() && p.y() >= z.top() && p.y() <= z.bottom();
    };
    // The edge bands run the full length of each side and cover the corners too, so the corners
    // must be tested first. A point outside the rectangle matches nothing and gives Move.
    if (inside(QRectF(r.left(), r.top(), h, h)))
        return TopLeft;
    if (inside(QRectF(r.right() - h, r.top(), h, h)))
        return TopRight;
    if (inside(QRectF(r.right() - h, r.bottom() - h, h, h)))
        return BottomRight;
    if (inside(QRectF(r.left(), r.bottom() - h, h, h)))
        return BottomLeft;
    if (inside(QRectF(r.left(), r.top(), r.width(), h)))
        return Top;
    if (inside(QRectF(r.left(), r.bottom() - h, r.width(), h)))
        return Bottom;
    if (inside(QRectF(r.left(), r.top(), h, r.height())))
        return Left;
    if (inside(QRectF(r.right() - h, r.top(), h, r.height())))
        return Right;
    return Move;
}
} // namespace

QCursor AbstractPrintElement::cursorAt(const QPointF &p) const
{
    if (!selected)
        return QCursor(Qt::ArrowCursor);
    switch (zoneAt(itemRect, p)) {
    case TopLeft:
    case BottomRight: return QCursor(Qt::SizeFDiagCursor);
    case TopRight:
    case BottomLeft: return QCursor(Qt::SizeBDiagCursor);
    case Top:
    case Bottom: return QCursor(Qt::SizeVerCursor);
    case Left:
    case Right: return QCursor(Qt::SizeHorCursor);
    default: return QCursor(Qt::SizeAllCursor);
    }
}

void AbstractPrintElement::pickHandle(const QPointF &p)
{
    activeHandle = zoneAt(itemRect, p);
}

void AbstractPrintElement::resizeBy(const QPointF &d)
{
    if (!selected)
        return;
    // d is added to the current itemRect, so it must be the movement since the previous call, not
    // since the press.
    const QRectF r = itemRect;
    QRectF n = r;
    switch (activeHandle) {
    case TopLeft: n.setTopLeft(r.topLeft() + d); break;
    case TopRight: n.setTopRight(r.topRight() + d); break;
    case BottomRight: n.setBottomRight(r.bottomRight() + d); break;
    case BottomLeft: n.setBottomLeft(r.bottomLeft() + d); break;
    case Move: n.translate(d); break;
    case Top: n.setTop(r.top() + d.y()); break;
    case Bottom: n.setBottom(r.bottom() + d.y()); break;
    case Left: n.setLeft(r.left() + d.x()); break;
    case Right: n.setRight(r.right() + d.x()); break;
    default: return;
    }
    // Below 500 units the edge that moved goes back.
    if (n.height() < 500) {
        if (activeHandle == TopLeft || activeHandle == TopRight || activeHandle == Top)
            n.setTop(r.top());
        else if (activeHandle == BottomLeft || activeHandle == BottomRight || activeHandle == Bottom)
            n.setBottom(r.bottom());
    }
    // Each axis is checked by itself, so a corner drag can be refused in height and still change
    // the width. The step is refused whole, not cut to 500: pulling the left edge of a 600 wide
    // element inwards by 200 leaves it at 600.
    if (n.width() < 500) {
        if (activeHandle == TopLeft || activeHandle == BottomLeft || activeHandle == Left)
            n.setLeft(r.left());
        else if (activeHandle == TopRight || activeHandle == BottomRight || activeHandle == Right)
            n.setRight(r.right());
    }
    setItemRect(n);
}

void AbstractPrintElement::nudge(int key, int modifiers)
{
    // In units of 0.01 mm an arrow key moves by 1 mm, or 0.1 mm with Alt. With Ctrl only the right
    // or bottom edge moves and the top left corner stays.
    const double step = (modifiers & Qt::AltModifier) ? 10 : 100;
    QRectF r = itemRect;
    const bool resize = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Left: resize ? r.setRight(r.right() - step) : r.translate(-step, 0); break;
    case Qt::Key_Right: resize ? r.setRight(r.right() + step) : r.translate(step, 0); break;
    case Qt::Key_Up: resize ? r.setBottom(r.bottom() - step) : r.translate(0, -step); break;
    case Qt::Key_Down: resize ? r.setBottom(r.bottom() + step) : r.translate(0, step); break;
    default: return;
    }
    setItemRect(r);
}
