#include "dbread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace DbRead {

bool isLocked(const QSqlError &error)
{
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known) & 0xff; // SQLite's primary result code
    if (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */)
        return true;
    // A driver that lost the code still says so in its text.
    return !known && error.databaseText().contains(QLatin1String("locked"));
}

bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, int waitLimitMs)
{
    QElapsedTimer waited;
    qint64 nextNotice = 0;
    for (;;) {
        if (read()) {
            if (waited.isValid())
                qWarning().noquote() << what << QStringLiteral("read after waiting %1 s for the database's lock")
                                                    .arg(double(waited.elapsed()) / 1000.0, 0, 'f', 1);
            return true;
        }
        const QSqlError error = q.lastError();
        if (!isLocked(error))
            return false;
        if (!waited.isValid())
            waited.start();
        const qint64 elapsed = waited.elapsed();
        // A worker thread told to stop (the program closes) stops waiting.
        if (QThread::currentThread()->isInterruptionRequested()) {
            qWarning().noquote() << what << QStringLiteral("not read: the thread stops while the database is locked");
            return false;
        }
        if (waitLimitMs != untilFree && elapsed + retryStepMs > waitLimitMs) {
            qWarning().noquote() << what << QStringLiteral("not read: the database stayed locked for %1 s: %2")
                                                .arg(elapsed / 1000).arg(error.text());
            return false;
        }
        if (elapsed >= nextNotice) {
            qWarning().noquote() << what
                                 << QStringLiteral("waits for the database, locked by another program (%1 s so far): %2")
                                        .arg(elapsed / 1000).arg(error.text());
            nextNotice = elapsed + waitNoticeMs;
        }
        q.finish();
        QThread::msleep(retryStepMs);
    }
}

bool exec(QSqlQuery &q, const QString &sql, const QString &what, int waitLimitMs)
{
    return retry(q, [&q, &sql] { return q.exec(sql); }, what, waitLimitMs);
}

bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what, int waitLimitMs)
{
    return retry(q, [&q, &sql, &values] {
        if (!q.prepare(sql))
            return false;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            q.bindValue(it.key(), it.value());
        return q.exec();
    }, what, waitLimitMs);
}

} // namespace DbRead
