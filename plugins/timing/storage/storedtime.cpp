/*
 * Turns epoch milliseconds into fixed 23-character UTC text with integer arithmetic, splitting off
 * the day, converting it to a civil date and writing digits into a buffer.
 */
#include "storedtime.h"

#include "runstoragewriter.h"

QString StoredTime::text(qint64 ms)
{
    // Years 1..9999 only; anything else goes the slow way.
    if (ms < -62135596800000LL || ms >= 253402300800000LL)
        return RunStoredTime::toText(ms);
    qint64 days = ms / 86400000;
    qint64 rest = ms % 86400000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms becomes day -1
    // with rest 86399999, giving 1969-12-31T23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day last. Day 0 gives yoe 369, doy 306, mp 10:
    // January 1 of 369 + 1600 + 1 = 1970.
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));

    const int msec = int(rest % 1000);
    const int secs = int(rest / 1000);
    char buf[24];
    auto put = [&buf](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    buf[4] = '-';
    put(5, month, 2);
    buf[7] = '-';
    put(8, day, 2);
    buf[10] = 'T';
    put(11, secs / 3600, 2);
    buf[13] = ':';
    put(14, secs / 60 % 60, 2);
    buf[16] = ':';
    put(17, secs % 60, 2);
    buf[19] = '.';
    put(20, msec, 3);
    return QString::fromLatin1(buf, 23);
}
