/*
 * Names the day's log file, builds its lines and appends to it. append reads the clock once and
 * uses that instant for the folder, the file name and the stamp, so a line written at midnight
 * cannot land in one day's file with the next day's time.
 */
#include "syslogline.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QFile>

namespace SysLogLine {

QString filePath(const QDateTime &now)
{
    return LapvanePaths::logsYearDir(now.date()) + QLatin1Char('/') + now.toString(QStringLiteral("dd_MM_yyyy"))
        + QStringLiteral(".syslog");
}

QString escape(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            result += QLatin1String("\\t");
        else
            result += c;
    }
    return result;
}

QByteArray format(const QDateTime &at, const QString &text, const QByteArray &compactJson)
{
    // The stamp is local time whatever time zone `at` carries.
    QByteArray line = at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz ")).toUtf8();
    line += escape(text).toUtf8();
    // escape has replaced the tabs in the text, so the first tab of a line is where the data
    // begins.
    line += '\t';
    line += compactJson;
    line += "\r\n";
    return line;
}

bool append(const QString &text)
{
    const QDateTime now = LapvaneClock::currentDateTime();
    if (!LapvanePaths::ensureDir(LapvanePaths::logsYearDir(now.date())))
        return false;
    QFile file(filePath(now));
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(format(now, text, "{}")) > 0;
}

} // namespace SysLogLine
