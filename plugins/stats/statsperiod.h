#ifndef STATSPERIOD_H
#define STATSPERIOD_H

#include <QDate>
#include <QDateTime>
#include <QString>

// The period buttons of the statistics tab and the steps between periods.
namespace StatsPeriod {

enum Kind { None = 0, Day = 1, Week = 2, Month = 3, Year = 4 };

struct Range
{
    QDate begin;
    QDate end;
};

// The period of a button, around today.
Range forKind(Kind kind, const QDate &today);

// Steps one period forwards or backwards from the dates as they stand. The begin date is set
// before the end date (day mode: the end first), as the tab's date edits see it.
struct Step
{
    bool endFirst = false;
    Range range;
};
Step step(Kind kind, const Range &current, bool forward);

// Laps, payments and results are stored in UTC text "yyyy-MM-ddThh:mm:ss.zzz". A local day
// [begin 00:00, day after end 00:00) as UTC texts, so the range compares as plain text.
QString utcText(const QDateTime &local);
QString utcDayStart(const QDate &localDay);

} // namespace StatsPeriod

#endif // STATSPERIOD_H
