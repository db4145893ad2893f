#include "dbread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>

namespace DbRead {

namespace {

// Every plug-in links its own copy of this file: the moment the window's wait ran out is kept
// on the application object, which they share.
const char windowRanOutProperty[] = "lapvane.dbWindowWaitRanOutAt";
const char windowRestProperty[] = "lapvane.dbWindowRestMs";

bool inWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Monotonic milliseconds, the same clock in every copy of this file.
qint64 monotonicNowMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

qint64 windowRanOutAt()
{
    bool ok = false;
    const qint64 at = QCoreApplication::instance()->property(windowRanOutProperty).toLongLong(&ok);
    return ok ? at : -1;
}

} // namespace

bool windowWaitSpent()
{
    if (!inWindowThread())
        return false;
    const qint64 at = windowRanOutAt();
    return at >= 0 && monotonicNowMs() - at < windowRestLengthMs();
}

void setWindowRestMs(int ms)
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->setProperty(windowRestProperty, ms);
        app->setProperty(windowRanOutProperty, QVariant());
    }
}

int windowRestLengthMs()
{
    const QCoreApplication *app = QCoreApplication::instance();
    bool ok = false;
    const int ms = app ? app->property(windowRestProperty).toInt(&ok) : 0;
    return ok ? ms : windowRestMs;
}

void windowWaitRanOut()
{
    if (inWindowThread())
        QCoreApplication::instance()->setProperty(windowRanOutProperty, monotonicNowMs());
}

double windowWaitRanOutAgoS()
{
    if (!inWindowThread())
        return -1;
    const qint64 at = windowRanOutAt();
    return at < 0 ? -1.0 : double(monotonicNowMs() - at) / 1000.0;
}

Budget::Budget(int limitMs)
    : m_limitMs(limitMs < 0 ? untilFree : limitMs)
    , m_window(m_limitMs != untilFree && inWindowThread())
{
    m_started.start();
}

int Budget::leftMs() const
{
    if (unlimited())
        return untilFree;
    if (resting())
        return 0;
    return int(qMax<qint64>(0, m_limitMs - m_started.elapsed()));
}

bool Budget::resting() const
{
    return m_window && windowWaitSpent();
}

void Budget::ranOut() const
{
    // Only a wait that really waited starts the rest: a try made while resting, or by an action
    // given no wait of its own, would otherwise keep the window from ever waiting again.
    if (m_window && m_limitMs > 0 && !resting())
        windowWaitRanOut();
}

bool isLocked(const QSqlError &error)
{
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known) & 0xff; // SQLite's primary result code
    if (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */)
        return true;
    // A driver that lost the code still says so in its text.
    return !known && error.databaseText().contains(QLatin1String("locked"));
}

namespace {

// SQLite's own wait for a lock (busy time-out) of q's connection, read or set by a statement of
// its own there, so q's result and error stay as they are. -1 when it cannot be read.
int busyTimeout(const QSqlQuery &q)
{
    QSqlQuery pragma(q.driver()->createResult());
    if (!pragma.exec(QStringLiteral("PRAGMA busy_timeout")) || !pragma.next())
        return -1;
    return pragma.value(0).toInt();
}

void setBusyTimeout(const QSqlQuery &q, int ms)
{
    QSqlQuery pragma(q.driver()->createResult());
    pragma.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
}

} // namespace

bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, const Budget &budget)
{
    QElapsedTimer waited;
    waited.start();
    bool refused = false;
    qint64 nextNotice = 0;
    // Within a bound SQLite's own wait in each try is only what is left of it: the connection's
    // busy time-out alone would let every try wait seconds past the bound.
    const int ownBusyMs = budget.unlimited() ? -1 : busyTimeout(q);
    for (;;) {
        if (ownBusyMs >= 0)
            setBusyTimeout(q, budget.leftMs());
        const bool done = read();
        if (ownBusyMs >= 0)
            setBusyTimeout(q, ownBusyMs);
        if (done) {
            if (refused)
                qWarning().noquote() << what << QStringLiteral("read after waiting %1 s for the database's lock")
                                                    .arg(double(waited.elapsed()) / 1000.0, 0, 'f', 1);
            return true;
        }
        const QSqlError error = q.lastError();
        if (!isLocked(error))
            return false;
        refused = true;
        const qint64 elapsed = waited.elapsed();
        // A worker thread told to stop (the program closes) stops waiting.
        if (QThread::currentThread()->isInterruptionRequested()) {
            qWarning().noquote() << what << QStringLiteral("not read: the thread stops while the database is locked");
            return false;
        }
        if (!budget.unlimited() && budget.resting()) {
            qWarning().noquote() << what << QStringLiteral("not read: the database is locked and the window already "
                                                           "waited its bound %1 s ago; tried once without waiting: %2")
                                                .arg(windowWaitRanOutAgoS(), 0, 'f', 1)
                                                .arg(error.text());
            return false;
        }
        if (!budget.unlimited() && budget.leftMs() < retryStepMs) {
            qWarning().noquote() << what << QStringLiteral("not read: the database stayed locked within the bound "
                                                           "(%1 s of %2 s waited by this read): %3")
                                                .arg(double(elapsed) / 1000.0, 0, 'f', 1)
                                                .arg(double(budget.limitMs()) / 1000.0, 0, 'f', 1)
                                                .arg(error.text());
            budget.ranOut();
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

bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, int waitLimitMs)
{
    return retry(q, read, what, Budget(waitLimitMs));
}

bool exec(QSqlQuery &q, const QString &sql, const QString &what, const Budget &budget)
{
    return retry(q, [&q, &sql] { return q.exec(sql); }, what, budget);
}

bool exec(QSqlQuery &q, const QString &sql, const QString &what, int waitLimitMs)
{
    return exec(q, sql, what, Budget(waitLimitMs));
}

bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what, const Budget &budget)
{
    return retry(q, [&q, &sql, &values] {
        if (!q.prepare(sql))
            return false;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            q.bindValue(it.key(), it.value());
        return q.exec();
    }, what, budget);
}

bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what, int waitLimitMs)
{
    return exec(q, sql, values, what, Budget(waitLimitMs));
}

} // namespace DbRead
