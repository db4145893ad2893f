#ifndef WORDBREAK_H
#define WORDBREAK_H

#include <QFont>
#include <QString>
#include <QStringList>

// A text wrapped at a width as a cell or a tile shows it: at its spaces, and a word wider than the
// width broken inside it, so that a long surname takes another line instead of being cut or
// widening its column.
namespace WordBreak {

// The lines text takes in width pixels of font (a word that does not fit broken where it must).
QStringList lines(const QString &text, const QFont &font, qreal width);

// text with a line separator at each place where a word wider than width is broken, so that a
// wrapping layout (the style's, a label's) shows it whole within width. Unchanged where every word
// fits.
QString breakLongWords(const QString &text, const QFont &font, qreal width);

} // namespace WordBreak

#endif // WORDBREAK_H
