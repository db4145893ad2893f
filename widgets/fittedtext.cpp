/*
 * Shrinks a font until its text fits a box's width: draw takes the size from pixelSizeToFit,
 * measures the text again at that size, and wraps what is still too wide.
 */
#include "fittedtext.h"

#include <QFontMetricsF>
#include <QPainter>

namespace FittedText {

int pixelSizeToFit(const QFont &font, const QString &text, qreal width, int minimumPixelSize)
{
    QFont f = font;
    // pixelSize() is -1 for a font set in points; its line height then serves as the starting
    // size.
    int size = f.pixelSize() > 0 ? f.pixelSize() : qRound(QFontMetricsF(font).height());
    const int least = qMax(1, qMin(minimumPixelSize, size));
    while (size > least) {
        f.setPixelSize(size);
        if (QFontMetricsF(f).horizontalAdvance(text) <= width)
            return size;
        // Whole pixels are fine steps for print sizes; big fonts go faster.
        size -= qMax(1, size / 20);
    }
    // Returned unmeasured, so the text may still be too wide here; draw checks for that.
    return least;
}

qreal draw(QPainter *painter, const QRectF &box, int alignment, const QString &text, int minimumPixelSize)
{
    const QFont original = painter->font();
    QFont f = original;
    f.setPixelSize(pixelSizeToFit(original, text, box.width(), minimumPixelSize));
    painter->setFont(f);
    const QFontMetricsF fm(f);
    qreal height = box.height();
    if (fm.horizontalAdvance(text) > box.width()) {
        // The huge height leaves room for the wrapped lines; only the width limits the text.
        const QRectF needed = fm.boundingRect(QRectF(box.left(), box.top(), box.width(), 1e6),
                                              alignment | Qt::TextWordWrap, text);
        height = qMax(height, needed.height());
        painter->drawText(QRectF(box.left(), box.top(), box.width(), height), alignment | Qt::TextWordWrap, text);
    } else {
        painter->drawText(box, alignment, text);
    }
    painter->setFont(original);
    return height;
}

} // namespace FittedText
