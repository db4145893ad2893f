#ifndef TIMEFORMAT_H
#define TIMEFORMAT_H

#include <QString>

// Texts of lap times, gaps and time differences, shared by every table that shows times.
// Pure functions: no state, safe from any thread.

// Milliseconds as "H:MM:SS.mmm", "MM:SS.mmm" or "SS.mmm"; empty for 0 and negative values.
QString formatLapTime(int msecs);

// A results gap: positive values are milliseconds, -1..-99999 whole laps behind,
// -100000 and below sectors behind (steps of 100000). Empty for 0. The two suffixes
// are translated in the given context, so each model keeps its own translations.
QString formatGap(int gap, const char *context = "TimeFormat");

// A signed difference ("+1:01.5", "-0.25") with only the fraction digits it needs;
// empty for 0.
QString formatTimePrecision(qint64 msecs);

// A time with a fixed number of decimals ("1:02:03.456", "60.0"); empty below one
// minute when there are no seconds.
QString formatTimeDigits(int msecs, int digits);

#endif // TIMEFORMAT_H
