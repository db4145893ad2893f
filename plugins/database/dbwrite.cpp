/*
 * Opens SQLite connections, sorts their error codes and brackets writes in transactions that retry
 * for a bounded time. A Transaction goes from begin() through the caller's own statements to
 * commit(), and m_active records whether it still has one open. BEGIN and COMMIT share one retry
 * loop, which consults DbRead so that a thread whose wait is already spent does not wait again.
 * The statements in between are not retried here, and their errors are the caller's to check.
 */
#include "dbwrite.h"

#include "dbread.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace DbWrite {

QSqlDatabase openConnection(const QString &connectionName, const QString &file, const Reporter &report)
{
    // A known name is fetched without opening it, because the file and the options below must be
    // set before open() to take effect.
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    // On failure the closed connection is still returned, so a caller that depends on it has to
    // test isOpen().
    if (!db.open()) {
        if (report)
            report(QStringLiteral("cannot open %1: %2").arg(file, db.lastError().text()));
        return db;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA encoding=UTF8"));
    return db;
}

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The low byte holds the primary code: extended code 517 (busy snapshot) & 0xff gives 5, plain
    // busy. Text that is not a number gives 0, which isWriteFailure() does not count.
    return ok ? (code & 0xff) : 0;
}

bool isWriteFailure(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
    case 8:  // SQLITE_READONLY
    case 10: // SQLITE_IOERR
    case 11: // SQLITE_CORRUPT
    case 13: // SQLITE_FULL
    case 14: // SQLITE_CANTOPEN
    case 26: // SQLITE_NOTADB
        return true;
    default:
        return false;
    }
}

Transaction::Transaction(QSqlDatabase db, Reporter report, QString what)
    : m_db(std::move(db)), m_report(std::move(report)), m_what(std::move(what))
{
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

namespace {

int busyTimeout(const QSqlDatabase &db)
{
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA busy_timeout")) || !pragma.next())
        return busyTimeoutMs;
    return pragma.value(0).toInt();
}

void setBusyTimeout(const QSqlDatabase &db, int ms)
{
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
}

} // namespace

bool Transaction::runWithRetries(const QString &statement)
{
    // The window's thread that has just waited its bound for a held file tries once without
    // waiting: a write there waits no more than a read (DbRead::windowWaitSpent).
    const bool resting = DbRead::windowWaitSpent();
    const int attempts = resting ? 1 : maxAttempts;
    const int ownBusyMs = resting ? busyTimeout(m_db) : 0;
    if (resting)
        setBusyTimeout(m_db, 0);
    QString lastError;
    bool locked = false;
    bool done = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        QSqlQuery q(m_db);
        if (q.exec(statement)) {
            done = true;
            break;
        }
        lastError = q.lastError().text();
        const int code = primaryCode(q.lastError());
        locked = code == 5 || code == 6; // SQLITE_BUSY, SQLITE_LOCKED
        if (!m_db.isOpen())
            break;
        // There is no pause after the last attempt. With the 2000 ms busy timeout a held lock
        // costs about 3 * 2000 + 2 * 100 = 6200 ms before giving up.
        if (attempt < attempts)
            QThread::msleep(retryDelayMs);
    }
    // The connection outlives this bracket, so its own timeout must come back whether or not the
    // statement succeeded.
    if (resting)
        setBusyTimeout(m_db, ownBusyMs);
    if (done)
        return true;
    // Only a full wait that ended on the lock is noted; a single attempt without waiting must not
    // count as a new wait.
    if (locked && !resting)
        DbRead::windowWaitRanOut();
    if (m_report) {
        if (resting && locked)
            m_report(QStringLiteral("%1: \"%2\" refused at once: the database is locked and the window already waited "
                                    "its bound %3 s ago: %4")
                         .arg(m_what, statement)
                         .arg(DbRead::windowWaitRanOutAgoS(), 0, 'f', 1)
                         .arg(lastError));
        else
            m_report(QStringLiteral("%1: \"%2\" failed after %3 attempts: %4")
                         .arg(m_what, statement).arg(attempts).arg(lastError));
    }
    return false;
}

bool Transaction::begin()
{
    // IMMEDIATE takes the write lock here, so contention shows up before the caller has run any
    // statement.
    m_active = runWithRetries(QStringLiteral("BEGIN IMMEDIATE"));
    return m_active;
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    if (runWithRetries(QStringLiteral("COMMIT"))) {
        m_active = false;
        return true;
    }
    // A failed COMMIT can leave the transaction open, so it is undone here; m_active is then false
    // on both outcomes and the destructor does nothing more.
    rollback();
    return false;
}

void Transaction::rollback()
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
    m_active = false;
}

} // namespace DbWrite
