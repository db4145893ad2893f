#ifndef MAINGUICELLPAINTER_H
#define MAINGUICELLPAINTER_H

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace MainGui {

// Paints a one-line cell of the run views as the style does (panel, text, focus), with each
// distinct text laid out once per font instead of at every repaint: a live run repaints the
// same times and names many times a second. Text wider than its cell is elided as the style
// does, once per width. Cells with icons, check boxes or wrapped text are left to the style.
class CellPainter
{
public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option) const;

private:
    struct Text
    {
        QStaticText full;
        QStaticText elided;
        int elidedWidth = -1;
        Qt::TextElideMode elideMode = Qt::ElideNone;
    };
    Text &layoutOf(const QString &text, const QFont &font) const;

    mutable QHash<QString, Text> texts;
    mutable QFont textsFont;
};

} // namespace MainGui

#endif // MAINGUICELLPAINTER_H
