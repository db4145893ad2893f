/*
 * Keeps a millisecond count next to the text of the line edit. Typing goes from text to count
 * through msecsFromText(), while setValue() and the arrows change the count first and then rewrite
 * the text. Text that cannot be read leaves the last good count in place, so value() and the
 * visible text may differ while the user is typing.
 */
#include "qtimespinbox.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QRegularExpression>

#include <cstdlib>

namespace {
const qint64 msPerHour = 3600000;
const qint64 msPerMinute = 60000;
const qint64 msPerSecond = 1000;
// Beyond this an entry would overflow the arithmetic; such a text is ignored.
const qint64 fieldLimit = 1000000000;
}

QTimeSpinBox::QTimeSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    lineEdit()->setText(textFromMsecs(0));
    // Position 8 of "000:00:00.000" lies in the seconds, so the first arrow step changes seconds.
    lineEdit()->setCursorPosition(8);
    // textEdited comes from user input and not from setText(), so text written by rewriteText() is
    // not parsed back.
    connect(lineEdit(), &QLineEdit::textEdited, this, &QTimeSpinBox::textEdited);
    connect(lineEdit(), &QLineEdit::textChanged, this, &QTimeSpinBox::textChanged);
}

QTimeSpinBox::~QTimeSpinBox() = default;

QString QTimeSpinBox::textFromMsecs(qint64 value)
{
    // The fields are cut from the absolute value, since remainders of a negative number would put
    // a sign into several fields. 3723004 becomes "001:02:03.004".
    const qint64 v = value < 0 ? -value : value;
    return QString::asprintf("%s%03lld:%02lld:%02lld.%03lld", value < 0 ? "-" : "",
                             v / msPerHour, (v % msPerHour) / msPerMinute,
                             (v % msPerMinute) / msPerSecond, v % msPerSecond);
}

bool QTimeSpinBox::msecsFromText(const QString &text, qint64 *value)
{
    // Like scanf("%d:%d:%d.%d"): blanks before a number, an optional sign, trailing text ignored.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*([+-]?\\d+):\\s*([+-]?\\d+):\\s*([+-]?\\d+)\\.\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    qint64 field[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        field[i] = m.captured(i + 1).toLongLong(&ok);
        if (!ok || field[i] > fieldLimit || field[i] < -fieldLimit)
            return false;
    }
    // A leading minus (as the widget writes negative times) makes the whole time negative.
    const bool negative = m.captured(1).startsWith(QLatin1Char('-'));
    // The sign is taken from the text because "-000" parses to 0 and would lose it. The fields are
    // then made positive, so that the minus is applied once, to the total.
    if (negative) {
        for (qint64 &f : field)
            f = std::llabs(f);
    }
    // Fields are not held to 59: "0:0:90.0" gives 90000. The last number counts whole
    // milliseconds, so "1:02:03.4" gives 3723004.
    const qint64 total = ((field[0] * 60 + field[1]) * 60 + field[2]) * msPerSecond + field[3];
    *value = negative ? -total : total;
    return true;
}

QSize QTimeSpinBox::sizeHint() const
{
    ensurePolished();
    // The base class knows no value to measure: without this the time runs into the arrows at a
    // larger font.
    const QString widest = QStringLiteral("-000:00:00.000 ");
    QSize text(fontMetrics().horizontalAdvance(widest) + 2, lineEdit()->sizeHint().height());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

QSize QTimeSpinBox::minimumSizeHint() const
{
    return QSize(sizeHint().width(), QAbstractSpinBox::minimumSizeHint().height());
}

void QTimeSpinBox::setValue(qint64 value)
{
    // Set before the text changes, because textChanged is emitted from within setText() and a
    // listener may call value() there.
    msecs = value;
    rewriteText(lineEdit()->cursorPosition());
}

void QTimeSpinBox::rewriteText(int cursorPosition)
{
    lineEdit()->setText(textFromMsecs(msecs));
    lineEdit()->setCursorPosition(cursorPosition);
}

void QTimeSpinBox::stepBy(int steps)
{
    const int p = lineEdit()->cursorPosition();
    // In "012:34:56.789" positions 3, 6 and 9 lie just before the two colons and the dot, so the
    // cursor at the end of a field still steps that field. Past the dot a step is 100 ms.
    qint64 unit = 100;
    if (p <= 3)
        unit = msPerHour;
    else if (p <= 6)
        unit = msPerMinute;
    else if (p <= 9)
        unit = msPerSecond;
    // The sign of steps decides the direction and its size is ignored: a call with 10 moves by one
    // unit too. A result below zero becomes 0.
    if (steps > 0)
        msecs += unit;
    else if (steps < 0)
        msecs -= unit;
    if (msecs < 0)
        msecs = 0;
    rewriteText(p);
}

QAbstractSpinBox::StepEnabled QTimeSpinBox::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

void QTimeSpinBox::textEdited(QString v)
{
    qint64 parsed = 0;
    if (msecsFromText(v, &parsed))
        msecs = parsed;
}
