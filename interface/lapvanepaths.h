#ifndef LAPVANEPATHS_H
#define LAPVANEPATHS_H

#include <QDate>
#include <QString>

// The per-user data folder "Lapvane-QT" under Documents and its subfolders.
// Every plug-in takes its paths from here instead of rebuilding them.
namespace LapvanePaths {

QString documents();
QString dataDir();         // Documents/Lapvane-QT
QString dbDir();           // .../DB
QString journalsDir();     // .../journals
QString dbJournalsDir();   // .../dbjournals
QString logsDir();         // .../Logs
QString logsYearDir(const QDate &date); // .../Logs/yyyy
QString dataFile(const QString &name);  // .../<name>

// Creates the folder (and its parents); true when it exists afterwards.
bool ensureDir(const QString &path);

} // namespace LapvanePaths

#endif // LAPVANEPATHS_H
