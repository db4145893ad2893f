#ifndef FITTEDTEXT_H
#define FITTEDTEXT_H

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Text of a fixed printed layout (tickets, forms) in its box: the font shrinks until the text
// fits the box's width, never below a legible size; what still does not fit is wrapped.
namespace FittedText {

// The pixel size, at most font's, at which text fits width on one line; never below minimum.
int pixelSizeToFit(const QFont &font, const QString &text, qreal width, int minimumPixelSize);

// Draws text in box (its width; its height is the least one) with the painter's font shrunk to
// fit, wrapped when even the smallest size is too wide. Returns the height the text took,
// at least box's. The painter's font is left as it was.
qreal draw(QPainter *painter, const QRectF &box, int alignment, const QString &text, int minimumPixelSize);

} // namespace FittedText

#endif // FITTEDTEXT_H
