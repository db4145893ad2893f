/*
 * Gives the web scoreboard tests a warning recorder, a port check and JSON text conversion. A
 * process-wide Qt message handler stores warnings in a list guarded by a mutex, since they can
 * come from other threads, and passes messages on to the handler it replaced. Warnings are
 * recorded only after captureWarnings() has been called, and calling it again empties the list.
 */
#include "webfixture.h"

#include "testsupport.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QTcpSocket>

namespace WebFixture {

namespace {
QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&mutex);
        captured << message;
    }
    if (previous)
        previous(type, context, message);
}
} // namespace

void captureWarnings()
{
    // Installed once only: a second installation would return this handler as the previous one,
    // and it would then call itself without end.
    if (!previous)
        previous = qInstallMessageHandler(handler);
    QMutexLocker lock(&mutex);
    captured.clear();
}

QStringList warnings()
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool waitForWarning(const QString &part, int timeoutMs)
{
    return TestSupport::waitFor([&] {
        for (const QString &w : warnings()) {
            if (w.contains(part))
                return true;
        }
        return false;
    }, timeoutMs);
}

bool waitForPort(quint16 port, int timeoutMs)
{
    return TestSupport::waitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        const bool ok = probe.waitForConnected(200);
        probe.abort();
        return ok;
    }, timeoutMs);
}

QJsonObject parse(const QString &text)
{
    // Text that is not a JSON object gives an empty object, so a bad message shows up as a failed
    // comparison.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace WebFixture
