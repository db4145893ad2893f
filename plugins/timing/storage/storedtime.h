#ifndef STOREDTIME_H
#define STOREDTIME_H

#include <QString>

// "yyyy-MM-ddThh:mm:ss.zzz" of an instant in UTC, without a zone mark: the same text as
// RunStoredTime::toText, made without QDateTime because a long run stores half a million.
namespace StoredTime {
QString text(qint64 msecsSinceEpoch);
}

#endif // STOREDTIME_H
