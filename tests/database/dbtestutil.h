#ifndef DBTESTUTIL_H
#define DBTESTUTIL_H

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The database files are checked from outside, with the sqlite3 and jq command-line tools.
namespace DbTest {

QString mainDbFile();       // ~/Documents/Lapvane-QT/DB/lapvane.sqlite
QString hitsDbFile();

// Runs sql through sqlite3 on file; returns its output without the final newline.
QString sqlite(const QString &file, const QString &sql, bool *ok = nullptr);
QStringList sqliteLines(const QString &file, const QString &sql);

// Runs a jq filter on a JSON file; raw output.
QString jq(const QString &file, const QString &filter);

// Sets or clears the immutable flag (the one thing that keeps root from writing a file).
bool setImmutable(const QString &file, bool on);

// Removes the per-user data folder and the settings stores the plug-in reads.
void resetUserData();

} // namespace DbTest

#endif // DBTESTUTIL_H
