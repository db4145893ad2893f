#include "dbwrite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace DbWrite {

QSqlDatabase openConnection(const QString &connectionName, const QString &file, const Reporter &report)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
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

bool Transaction::runWithRetries(const QString &statement)
{
    QString lastError;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        QSqlQuery q(m_db);
        if (q.exec(statement))
            return true;
        lastError = q.lastError().text();
        if (!m_db.isOpen())
            break;
        if (attempt < maxAttempts)
            QThread::msleep(retryDelayMs);
    }
    if (m_report)
        m_report(QStringLiteral("%1: \"%2\" failed after %3 attempts: %4")
                     .arg(m_what, statement).arg(maxAttempts).arg(lastError));
    return false;
}

bool Transaction::begin()
{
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
