/*
 * Turns millisecond counts into the boards' time and gap texts. The formatters cap large values so
 * that a column stays narrow, pick a form by size or sign, and print through bytesf.
 */
#include "scoreboardformat.h"

#include <cstdarg>
#include <cstdio>

namespace ScoreboardFormat {

QByteArray bytesf(const char *format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return QByteArray();
    // vsnprintf returns the length the full text would need, so the copy stops at the 511
    // characters that fit.
    return QByteArray(buffer, qMin(n, int(sizeof buffer) - 1));
}

QByteArray formatLapTime(int ms)
{
    // The cap prints as 999:59.
    const int v = ms >= 60000000 ? 59999900 : ms;
    if (v >= 6000000) {
        const int x = v + 50;
        return bytesf("%d:%02d%c", x / 60000, (x % 60000) / 1000, 0x03);
    }
    if (v >= 600000) {
        const int x = v + 5;
        return bytesf("%d:%02d.%01d", x / 60000, (x % 60000) / 1000, (x % 1000) / 100);
    }
    // Hundredths are cut here, not rounded: 83456 gives 1:23.45.
    if (v >= 60000)
        return bytesf("%d:%02d.%02d", v / 60000, (v % 60000) / 1000, (v % 1000) / 10);
    return bytesf(" %c%02d.%02d", 0x03, v / 1000, (v % 1000) / 10);
}

QByteArray formatLapTimeMinutes(int ms)
{
    // The cap plus 5 is 599995, shown as 9:59.99.
    const int x = (ms >= 600000 ? 599990 : ms) + 5;
    return bytesf("%d:%02d.%02d", x / 60000, (x % 60000) / 1000, (x % 1000) / 10);
}

QByteArray formatShortLapTime(int ms)
{
    // Rounded as a whole so that 59.996 s carries into 60.00; a value that would need a
    // sixth character in hundredths moves to the tenths form, keeping the column width.
    const int b = qint64(ms) + 50 >= 1000000 ? 999949 : ms;
    if (b < 100000) {
        const int hundredths = (b + 5) / 10;
        if (hundredths < 10000)
            return bytesf("%02d.%02d", hundredths / 100, hundredths % 100);
    }
    // 99996 would round to 100.00, so it lands here and prints as 100.0.
    const int tenths = (b + 50) / 100;
    return bytesf("%03d.%d", tenths / 10, tenths % 10);
}

QByteArray formatGap(qint64 gap)
{
    if (gap == 0)
        return bytesf("   %c  ", 0x03);
    if (gap > 0) {
        qint64 x = gap + 5;
        if (x >= 100000)
            x = 99990;
        return bytesf("+%02d.%02d", int(x / 1000), int((x % 1000) / 10));
    }
    // A negative gap is a count of laps, not a time: -3 prints as 3 with the L mark.
    const int n = int(qMin<qint64>(-gap, 99));
    return bytesf("+%-2d%cL ", n, 0x03);
}

} // namespace ScoreboardFormat
