#ifndef GARAGETIME_H
#define GARAGETIME_H

#include <QDateTime>
#include <QString>

// Times in the main database are UTC text "yyyy-MM-ddThh:mm:ss.zzz" without a zone mark, as the
// timing service writes laps; service records use the same form so that the laps since a record
// can be compared as text.
namespace GarageTime {

// UTC text of a date-time ("" for an invalid one).
QString toStored(const QDateTime &dateTime);
// A stored text read as UTC and returned in local time (invalid for an empty or unreadable text).
QDateTime fromStored(const QString &text);
// A time given by the online service ("...Z", an offset, or no zone mark = UTC) in stored form.
QString normalise(const QString &text);
// "yyyy-MM-ddThh:mm" in UTC, as the online service takes it ("" for an invalid time).
QString toServiceMinutes(const QDateTime &dateTime);

} // namespace GarageTime

#endif // GARAGETIME_H
