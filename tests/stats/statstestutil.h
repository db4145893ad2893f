#ifndef STATSTESTUTIL_H
#define STATSTESTUTIL_H

#include <QString>
#include <QStringList>

// The main database made with the real schema; rows go in and out through the sqlite3 tool.
namespace StatsTest {

QString mainDb();
void createMainDb();
// Runs sql through sqlite3; output without the final newline, "ERR:" and the message on failure.
QString sqlite(const QString &sql);

} // namespace StatsTest

#endif // STATSTESTUTIL_H
