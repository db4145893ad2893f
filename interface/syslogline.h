#ifndef SYSLOGLINE_H
#define SYSLOGLINE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The system log's file and line form, for its writer and for whoever must add a line when the
// writer can no longer run (the host at an unexpected end).
namespace SysLogLine {

// Logs/yyyy/dd_MM_yyyy.syslog of the day of `now`.
QString filePath(const QDateTime &now);
// CR, LF and TAB escaped, so one event stays one line.
QString escape(const QString &text);
// Time stamp, text, a tab, the data (compact JSON), "\r\n".
QByteArray format(const QDateTime &at, const QString &text, const QByteArray &compactJson);
// Appends one line with empty data to the file of the day, creating its folder.
bool append(const QString &text);

} // namespace SysLogLine

#endif // SYSLOGLINE_H
