#include "wordbreak.h"

#include <QTextLayout>
#include <QTextOption>

namespace WordBreak {

namespace {

// The text's lines as a layout wrapping at word boundaries, or anywhere in a word too wide, makes
// them: each line's start and length.
QList<QPair<int, int>> layoutLines(const QString &text, const QFont &font, qreal width)
{
    QList<QPair<int, int>> out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(1, width));
        out.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return out;
}

bool isBreak(QChar c)
{
    return c.isSpace() || c == QChar::LineSeparator;
}

} // namespace

QStringList lines(const QString &text, const QFont &font, qreal width)
{
    QStringList out;
    for (const auto &line : layoutLines(text, font, width)) {
        QString part = text.mid(line.first, line.second);
        while (!part.isEmpty() && isBreak(part.back()))
            part.chop(1);
        out << part;
    }
    return out;
}

QString breakLongWords(const QString &text, const QFont &font, qreal width)
{
    if (text.isEmpty() || width <= 0)
        return text;
    QString out;
    int done = 0;
    for (const auto &line : layoutLines(text, font, width)) {
        const int end = line.first + line.second;
        out += text.mid(done, end - done);
        done = end;
        // A line that ends inside a word: the word did not fit, it is broken here.
        if (end > 0 && end < text.size() && !isBreak(text.at(end - 1)) && !isBreak(text.at(end))
            && text.at(end - 1) != QLatin1Char('-'))
            out += QChar(QChar::LineSeparator);
    }
    return out + text.mid(done);
}

} // namespace WordBreak
