/*
 * Runs BEGIN IMMEDIATE, COMMIT and ROLLBACK on the caller's query. Begin and commit share one loop
 * that sleeps and tries again while the file is held elsewhere; rollback is tried once.
 */
#include "storagetransaction.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {
bool execRetrying(QSqlQuery &q, const QString &statement, const QString &label, int waitLimitMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (q.exec(statement))
            return true;
        // Only a busy or locked file is worth waiting for.
        const QString code = q.lastError().nativeErrorCode();
        // SQLite's codes 5 (SQLITE_BUSY) and 6 (SQLITE_LOCKED); the text test also catches locks
        // reported under another code.
        const bool busy = code == QLatin1String("5") || code == QLatin1String("6")
            || q.lastError().databaseText().contains(QLatin1String("locked"));
        // The coming sleep is counted in advance: with a limit of 30000, a failure at 29950 ms
        // gives up, as 30050 is over. A limit below 100 allows one attempt.
        if (!busy || t.elapsed() + StorageTransaction::RetryStepMs > waitLimitMs) {
            if (!label.isEmpty())
                qWarning().noquote() << label << statement << "failed:" << q.lastError().text();
            return false;
        }
        QThread::msleep(StorageTransaction::RetryStepMs);
    }
}
} // namespace

bool StorageTransaction::beginTransaction(QSqlQuery &q, bool use, const QString &label, int waitLimitMs)
{
    if (!use)
        return true;
    return execRetrying(q, QStringLiteral("BEGIN IMMEDIATE"), label, waitLimitMs);
}

bool StorageTransaction::commitTransaction(QSqlQuery &q, bool use, const QString &label, int waitLimitMs)
{
    if (!use)
        return true;
    return execRetrying(q, QStringLiteral("COMMIT"), label, waitLimitMs);
}

void StorageTransaction::rollbackTransaction(QSqlQuery &q, const QString &label)
{
    if (!q.exec(QStringLiteral("ROLLBACK")) && !label.isEmpty())
        qWarning().noquote() << label << "ROLLBACK failed:" << q.lastError().text();
}
