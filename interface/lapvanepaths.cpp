/*
 * Joins each path by plain text from the Documents location, so a change in dataDir() moves the
 * folders below it; the disk is only touched by ensureDir().
 */
#include "lapvanepaths.h"

#include <QDir>
#include <QStandardPaths>

namespace LapvanePaths {

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString dataDir()
{
    return documents() + QStringLiteral("/Lapvane-QT");
}

QString dbDir()
{
    return dataDir() + QStringLiteral("/DB");
}

QString journalsDir()
{
    return dataDir() + QStringLiteral("/journals");
}

QString dbJournalsDir()
{
    return dataDir() + QStringLiteral("/dbjournals");
}

QString logsDir()
{
    return dataDir() + QStringLiteral("/Logs");
}

// A date in 2031 gives Logs/2031; an invalid date formats as empty text, leaving just the trailing
// slash.
QString logsYearDir(const QDate &date)
{
    return logsDir() + QLatin1Char('/') + date.toString(QStringLiteral("yyyy"));
}

QString dataFile(const QString &name)
{
    return dataDir() + QLatin1Char('/') + name;
}

bool ensureDir(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace LapvanePaths
