/*
 * Draws simple one-line cells from cached text layouts and passes the others to the style. paint()
 * first rules out what it does not draw itself, then takes the text's entry from layoutOf(), swaps
 * in an elided layout if the cell is too narrow, and draws panel and text. The cache is mutable
 * state shared by all paint() calls of one painter object and holds layouts for a single font at a
 * time.
 */
#include "mainguicellpainter.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtMath>

namespace MainGui {

namespace {

// Enough for every text on screen of two busy views; a day's unique lap times and clock
// times would otherwise pile up.
const int MaxCachedTexts = 4096;

} // namespace

namespace {

// Plain text keeps a name containing "<" from being read as markup. Preparing with the font makes
// size() valid for that font before anything is drawn.
QStaticText laidOut(const QString &text, const QFont &font)
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.prepare(QTransform(), font);
    return t;
}

} // namespace

CellPainter::Text &CellPainter::layoutOf(const QString &text, const QFont &font) const
{
    // The check comes before the lookup, so a full cache is emptied even for a text it holds. The
    // returned reference is good only until the next call, which may clear or rehash the table.
    if (font != textsFont || texts.size() >= MaxCachedTexts) {
        texts.clear();
        textsFont = font;
    }
    auto it = texts.find(text);
    if (it == texts.end()) {
        Text entry;
        entry.full = laidOut(text, font);
        it = texts.insert(text, entry);
    }
    return it.value();
}

void CellPainter::paint(QPainter *painter, const QStyleOptionViewItem &opt) const
{
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Line breaks are tested in both forms because Qt's item delegates turn '\n' into a line
    // separator before painting.
    const bool plain = !(opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration
                                         | QStyleOptionViewItem::WrapText))
        && !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) && opt.icon.isNull()
        && !opt.text.contains(QLatin1Char('\n')) && !opt.text.contains(QChar::LineSeparator);
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The same side margin Qt's common style gives item text: a metric of 2 makes 3 pixels a side,
    // leaving 74 of an 80 pixel cell.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText *text = nullptr;
    QSize textSize;
    if (!opt.text.isEmpty()) {
        Text &entry = layoutOf(opt.text, opt.font);
        text = &entry.full;
        if (qCeil(text->size().width()) > textRect.width()) {
            // An entry keeps one elided layout, for the last width and mode asked; a resized
            // column replaces it while the full layout stays.
            if (entry.elidedWidth != textRect.width() || entry.elideMode != opt.textElideMode) {
                entry.elided = laidOut(QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width()), opt.font);
                entry.elidedWidth = textRect.width();
                entry.elideMode = opt.textElideMode;
            }
            text = &entry.elided;
        }
        textSize = QSize(qCeil(text->size().width()), qCeil(text->size().height()));
        // Text that still overflows its cell (no elision, a row lower than the font) is clipped
        // by the style.
        if (textSize.width() > textRect.width() || textSize.height() > textRect.height()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
    }
    // The panel goes first, as it would cover the text; an empty cell ends after it.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!text)
        return;
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QPen oldPen = painter->pen();
    const QFont oldFont = painter->font();
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // The font must be the one the layout was prepared with, or drawStaticText() lays the text out
    // again.
    painter->setFont(opt.font);
    // Mirrored for right-to-left, so left and right below are the sides on screen. A 50 pixel text
    // in 74 moves by 24 when right-aligned and by 12 when centred.
    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    qreal x = textRect.x();
    const qreal free = textRect.width() - text->size().width();
    if (align & Qt::AlignRight)
        x += free;
    else if (align & Qt::AlignHCenter)
        x += free / 2;
    int y = textRect.y();
    if (align & Qt::AlignBottom)
        y += textRect.height() - textSize.height();
    else if (align & Qt::AlignVCenter)
        y += (textRect.height() - textSize.height()) / 2;
    painter->drawStaticText(QPointF(x, y), *text);
    painter->setFont(oldFont);
    painter->setPen(oldPen);
}

} // namespace MainGui
