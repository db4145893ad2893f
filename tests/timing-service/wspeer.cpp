/*
 * Runs a Python WebSocket script as a child process and lets a test steer it. Commands go to its
 * standard input as one JSON object per line; its output lines are parsed into m_events, which
 * only grows and serves as the history for every wait and query. Output is read by signal
 * handlers, so events appear only while the event loop runs, which waitFor() takes care of.
 * start() has to succeed before other commands are of use.
 */
#include "wspeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

WsPeer::WsPeer()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_stderr += QString::fromUtf8(m_process.readAllStandardError()); });
}

// Asks the script to quit and kills it if it has not ended after 3 s. The second wait lets the
// killed process finish before m_process is destroyed.
WsPeer::~WsPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        send(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("quit")}});
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool WsPeer::start()
{
    m_process.start(QStringLiteral(LAPVANE_PYTHON3), {QStringLiteral(WSPEER_SCRIPT)});
    if (!m_process.waitForStarted(5000))
        return false;
    // A running process is not enough: the script must first report that it is ready.
    return !waitForEvent(QStringLiteral("ready"), QString(), 10000).isEmpty();
}

void WsPeer::send(const QJsonObject &command)
{
    // Compact form keeps the command on one line, since the newline marks its end.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void WsPeer::readOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    int nl;
    // A read may end in the middle of a line. The unfinished tail stays in m_buffer until a later
    // read brings its newline.
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_events.append(doc.object());
    }
}

// Returns the first event at index from or later that satisfies pred, or an empty object on
// timeout.
QJsonObject WsPeer::waitFor(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from)
{
    QDeadlineTimer deadline(timeoutMs);
    int checked = from;
    for (;;) {
        for (; checked < m_events.size(); ++checked) {
            if (pred(m_events.at(checked)))
                return m_events.at(checked);
        }
        // Tested after the scan, so events already received are found even with a timeout of 0.
        if (deadline.hasExpired())
            return QJsonObject();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QTest::qSleep(2);
    }
}

QJsonObject WsPeer::waitForEvent(const QString &ev, const QString &conn, int timeoutMs, int from)
{
    return waitFor(
        [&](const QJsonObject &e) {
            return e.value(QStringLiteral("ev")).toString() == ev
                && (conn.isEmpty() || e.value(QStringLiteral("conn")).toString() == conn);
        },
        timeoutMs, from);
}

// Returns the port the peer reports, or 0 if no answer comes within 5 s.
int WsPeer::listen(const QString &id)
{
    send(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("listen")}, {QStringLiteral("id"), id}});
    const QJsonObject e = waitFor(
        [&](const QJsonObject &e) {
            return e.value(QStringLiteral("ev")).toString() == QLatin1String("listening")
                && e.value(QStringLiteral("id")).toString() == id;
        },
        5000);
    return e.value(QStringLiteral("port")).toInt();
}

bool WsPeer::connectTo(const QString &conn, const QString &url, bool read, int rcvbuf, bool quiet)
{
    // Taken before sending, so an earlier open or error event for the same name is not mistaken
    // for the answer.
    const int from = m_events.size();
    send(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("connect")},
                     {QStringLiteral("conn"), conn},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("read"), read},
                     {QStringLiteral("rcvbuf"), rcvbuf},
                     {QStringLiteral("quiet"), quiet}});
    const QJsonObject e = waitFor(
        [&](const QJsonObject &e) {
            const QString ev = e.value(QStringLiteral("ev")).toString();
            return (ev == QLatin1String("open") || ev == QLatin1String("error"))
                && e.value(QStringLiteral("conn")).toString() == conn;
        },
        5000, from);
    // An error event and a timeout both give false.
    return e.value(QStringLiteral("ev")).toString() == QLatin1String("open");
}

QJsonObject WsPeer::stats(const QString &conn, int timeoutMs)
{
    const int from = m_events.size();
    send(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stats")}, {QStringLiteral("conn"), conn}});
    return waitForEvent(QStringLiteral("stats"), conn, timeoutMs, from);
}

// An empty ev or conn matches everything; the result is a copy that later events do not change.
QList<QJsonObject> WsPeer::events(const QString &ev, const QString &conn) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : m_events) {
        if ((ev.isEmpty() || e.value(QStringLiteral("ev")).toString() == ev)
            && (conn.isEmpty() || e.value(QStringLiteral("conn")).toString() == conn))
            out.append(e);
    }
    return out;
}

QList<QJsonObject> WsPeer::messages(const QString &conn) const
{
    QList<QJsonObject> out;
    // Text that is not a JSON object still adds an empty object, so the list has one entry per
    // received message.
    for (const QJsonObject &e : events(QStringLiteral("msg"), conn))
        out.append(QJsonDocument::fromJson(e.value(QStringLiteral("text")).toString().toUtf8()).object());
    return out;
}
