#ifndef UTCTEXT_H
#define UTCTEXT_H

#include <QDateTime>
#include <QString>

// Instants stored as UTC text without a zone mark: "yyyy-MM-ddThh:mm:ss.zzz", without the
// milliseconds, or with a space for the T (SQLite's own form). The fields are read by hand and
// joined as UTC: Qt's text parser makes a local time on the way, and a wall clock in the hour
// skipped when summer time begins does not exist, so such a text came back invalid.
namespace UtcText {

// Milliseconds since the epoch; 0 when the text is not such a time.
qint64 toMSecs(const QString &text);

// The same instant in UTC; a trailing "Z" or "+hh:mm" is honoured. Invalid when unreadable.
QDateTime toDateTime(const QString &text);

} // namespace UtcText

#endif // UTCTEXT_H
