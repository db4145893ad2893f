#ifndef SCOREBOARDFORMAT_H
#define SCOREBOARDFORMAT_H

#include <QByteArray>

// Time texts of the LED boards. Byte 0x03 is a board code (a narrow space in the
// boards' character set) and is sent as it is.
namespace ScoreboardFormat {

QByteArray formatLapTime(int ms);
QByteArray formatLapTimeMinutes(int ms);
QByteArray formatShortLapTime(int ms);
QByteArray formatGap(qint64 gap);

// printf into a byte string (the boards' texts are byte strings, not QStrings).
QByteArray bytesf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace ScoreboardFormat

#endif // SCOREBOARDFORMAT_H
