#ifndef DBREAD_H
#define DBREAD_H

#include <QString>
#include <QVariantMap>

#include <functional>

class QSqlError;
class QSqlQuery;

// Reads of the main database that another program's lock must not turn into an empty answer.
// While a read fails because another connection holds the file (SQLite's "database is locked"
// or "busy", the write lock of a file in journal mode "delete" stops readers too), it waits and
// reads again, as the timing writer does for its writes; any other failure ends it at once.
namespace DbRead {

// Reads at start: nothing can go on soundly without what they read (a price list read as empty
// would be filled with a default one), so they wait for as long as the lock is held.
constexpr int untilFree = -1;
// Reads while the desk or a page is at work in the window's thread: about as long as a write
// bracket waits; after that the read fails and the caller keeps what it held.
constexpr int boundedMs = 6000;
constexpr int retryStepMs = 100;
// How often a read that still waits says so in the log.
constexpr int waitNoticeMs = 30000;

// True when the failure is another connection holding the file.
bool isLocked(const QSqlError &error);

// Runs read (prepare, bind and exec on q; true when it ran) and runs it again every
// retryStepMs while it fails because the file is locked, up to waitLimitMs (untilFree: as long
// as the lock is held) or until its thread is asked to stop (QThread::requestInterruption). A
// prepare fails too while the schema cannot be read, so read prepares as well. what names the
// read in the log. False when it did not run; q.lastError() says why.
bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, int waitLimitMs = untilFree);
// The same for a statement without values.
bool exec(QSqlQuery &q, const QString &sql, const QString &what, int waitLimitMs = untilFree);
// The same for a statement with values bound by name (":name" to its value).
bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what,
          int waitLimitMs = untilFree);

} // namespace DbRead

#endif // DBREAD_H
