/*
 * Computes calendar ranges for the period kinds, moves a range by one period, and turns local
 * times into UTC text. The functions keep no state: forKind starts from a given day, while step
 * works from the dates passed in. Both ends of a Range belong to the period.
 */
#include "statsperiod.h"

namespace StatsPeriod {

Range forKind(Kind kind, const QDate &today)
{
    switch (kind) {
    case Day:
        return {today, today};
    case Week: {
        // Qt numbers Monday as 1, so a Wednesday (3) moves back two days to Monday, and adding six
        // gives Sunday.
        const QDate begin = today.addDays(1 - today.dayOfWeek());
        return {begin, begin.addDays(6)};
    }
    case Month: {
        const QDate begin = today.addDays(1 - today.day());
        // Going through the next month's first day handles month lengths: 1 February 2024 becomes
        // 1 March, then 29 February.
        return {begin, begin.addMonths(1).addDays(-1)};
    }
    case Year:
        return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case None:
        break;
    }
    return {today, today};
}

Step step(Kind kind, const Range &current, bool forward)
{
    Step s;
    s.range = current;
    const int dir = forward ? 1 : -1;
    switch (kind) {
    case Day:
        s.endFirst = true;
        s.range.end = current.end.addDays(dir);
        s.range.begin = s.range.end;
        break;
    case Week:
        s.range.begin = current.begin.addDays(7 * dir);
        s.range.end = s.range.begin.addDays(6);
        break;
    case Month:
        s.range.begin = current.begin.addMonths(dir);
        // The end follows the moved begin and not the old end, so stepping from 1-31 January gives
        // 1 February to the last day of February.
        s.range.end = s.range.begin.addMonths(1).addDays(-1);
        break;
    case Year:
        s.range.begin = current.begin.addYears(dir);
        s.range.end = QDate(s.range.begin.year(), 12, 31);
        break;
    case None:
        break;
    }
    return s;
}

QString utcText(const QDateTime &local)
{
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

QString utcDayStart(const QDate &localDay)
{
    return utcText(QDateTime(localDay, QTime(0, 0), Qt::LocalTime));
}

} // namespace StatsPeriod
