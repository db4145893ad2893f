/*
 * Turns millisecond counts into display text by integer division and remainder, picking a layout
 * by the size of the value. formatGap() hands positive gaps to formatLapTime(); the other
 * functions stand alone.
 */
#include "timeformat.h"

#include <QCoreApplication>

#include <cstdlib>

QString formatLapTime(int t)
{
    if (t <= 0)
        return QString();
    const int ms = t % 1000;
    // Seconds within the minute serve both longer layouts: 3723004 leaves 3004 after whole
    // minutes, so sec is 3, ms is 4 and the text is 1:02:03.004.
    const int sec = (t % 60000) / 1000;
    if (t < 60000)
        return QString::asprintf("%02d.%03d", t / 1000, ms);
    if (t < 3600000)
        return QString::asprintf("%02d:%02d.%03d", t / 60000, sec, ms);
    return QString::asprintf("%d:%02d:%02d.%03d", t / 3600000, (t % 3600000) / 60000, sec, ms);
}

QString formatGap(int g, const char *context)
{
    // Marked for the translation file; the lookup happens in the caller's context.
    static const char *const sectorsText = QT_TRANSLATE_NOOP("TimeFormat", "сект.");
    static const char *const lapsText = QT_TRANSLATE_NOOP("TimeFormat", "кр.");
    if (g > 0)
        return QStringLiteral("+") + formatLapTime(g);
    // Must be tested before the plain negative case, or sectors would read as laps. The division
    // drops the remainder: -200000 gives +2 with the sector suffix, while -3 falls through to +3
    // with the lap suffix.
    if (g <= -100000)
        return QString::asprintf("+%d ", g / -100000) + QCoreApplication::translate(context, sectorsText);
    if (g < 0)
        return QString::asprintf("+%d ", -g) + QCoreApplication::translate(context, lapsText);
    return QString();
}

QString formatTimePrecision(qint64 v)
{
    if (v == 0)
        return QString();
    const qint64 a = std::llabs(v);
    // Trailing zeros are dropped but leading ones kept: 3050 leaves f = 50, printed as 5 in two
    // digits, so the text is +3.05.
    const int f = int(a % 1000);
    QString fraction;
    if (f == 0)
        fraction.clear();
    else if (f % 100 == 0)
        fraction = QString::asprintf(".%01d", f / 100);
    else if (f % 10 == 0)
        fraction = QString::asprintf(".%02d", f / 10);
    else
        fraction = QString::asprintf(".%03d", f);

    QString body;
    const int sec = int((a % 60000) / 1000);
    if (a >= 3600000)
        body = QString::asprintf("%lld:%02d:%02d", a / 3600000, int((a % 3600000) / 60000), sec);
    else if (a >= 60000)
        body = QString::asprintf("%d:%02d", int(a / 60000), sec);
    else
        body = QString::asprintf("%d", sec);
    return (v > 0 ? QStringLiteral("+") : QStringLiteral("-")) + body + fraction;
}

QString formatTimeDigits(int ms, int d)
{
    // The pattern is built from the digit count; keep it within what printf accepts sanely.
    d = qBound(0, d, 9);
    const int h = ms / 3600000;
    const int m = (ms - h * 3600000) / 60000;
    const double s = (ms % 60000) / 1000.0;
    // The width counts two digits of seconds, the point and the decimals: with d = 3 the pattern
    // %06.03f turns 3456 into 03.456.
    const QByteArray width = QByteArray::number(d + 3);
    const QByteArray prec = QByteArray::number(d);
    if (h != 0) {
        const QByteArray pattern = "%d:%02d:%0" + width + ".0" + prec + "f";
        return QString::asprintf(pattern.constData(), h, m, s);
    }
    if (m != 0) {
        const QByteArray pattern = "%d:%0" + width + ".0" + prec + "f";
        return QString::asprintf(pattern.constData(), m, s);
    }
    if (s > 0) {
        const QByteArray pattern = "%0" + width + ".0" + prec + "f";
        return QString::asprintf(pattern.constData(), s);
    }
    return QString();
}
