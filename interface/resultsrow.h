#ifndef RESULTSROW_H
#define RESULTSROW_H

#include <QJsonObject>

// What the listeners that forward results ask of a competitor's row of "refresh_run_results".
namespace ResultsRow {

// Whether two rows of a competitor give the same frames, records and lines: equal but for
// "sessionTime", which runs with the clock in every row and which no listener forwards from
// the row. A listener keeps what it built from a row while the row stays the same so.
bool sameButClock(const QJsonObject &a, const QJsonObject &b);

} // namespace ResultsRow

#endif // RESULTSROW_H
