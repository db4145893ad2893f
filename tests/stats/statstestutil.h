#ifndef STATSTESTUTIL_H
#define STATSTESTUTIL_H

#include "maindbfixture.h"

// The main database made with the real schema; rows go in and out through the sqlite3 tool.
namespace StatsTest {

inline QString mainDb() { return MainDb::file(); }
inline void createMainDb() { MainDb::recreate(); }
// Output without the final newline, "ERR:" and the message on failure.
inline QString sqlite(const QString &sql) { return MainDb::sqlite(sql); }

} // namespace StatsTest

#endif // STATSTESTUTIL_H
