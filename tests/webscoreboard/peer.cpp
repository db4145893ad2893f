/*
 * Runs the python3 script as a child process and talks to it in lines of JSON. Commands go to its
 * standard input; what it prints is cut into lines and kept as a growing list of events, which the
 * waiting and filtering methods search from a given index.
 */
#include "peer.h"

#include "testsupport.h"

#include <QJsonDocument>

Peer::Peer(const QStringList &args, const QString &netns)
{
    QStringList arguments{script()};
    arguments << args;
    QString program = QStringLiteral("/usr/bin/python3");
    // The command then becomes "ip netns exec <netns> /usr/bin/python3 <script> <args>".
    if (!netns.isEmpty()) {
        arguments.prepend(program);
        arguments = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns} + arguments;
        program = QStringLiteral("ip");
    }
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted(10000);
}

Peer::~Peer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The end of its input lets the script finish by itself; it is killed only after 3 s.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString Peer::script()
{
    return QStringLiteral(LAPVANE_WEB_PEER);
}

void Peer::command(const QJsonObject &cmd)
{
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
}

// Output arrives in arbitrary pieces: a line is parsed once its newline is here, and the rest
// stays in the buffer. Lines that are not a JSON object are skipped.
void Peer::readOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_events.append(doc.object());
    }
}

QList<QJsonObject> Peer::events()
{
    readOutput();
    return m_events;
}

QList<QJsonObject> Peer::eventsNamed(const QString &ev)
{
    QList<QJsonObject> list;
    for (const QJsonObject &e : events()) {
        if (e.value(QStringLiteral("ev")).toString() == ev)
            list << e;
    }
    return list;
}

// Events already collected count as well, so one that came before the call matches at once unless
// from skips it.
QJsonObject Peer::waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs, int from)
{
    QJsonObject found;
    TestSupport::waitFor([&] {
        const QList<QJsonObject> all = events();
        for (int i = from; i < all.size(); ++i) {
            if (match(all.at(i))) {
                found = all.at(i);
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

QJsonObject Peer::waitEvent(const QString &ev, int timeoutMs, int from)
{
    return waitFor([&ev](const QJsonObject &e) { return e.value(QStringLiteral("ev")).toString() == ev; }, timeoutMs, from);
}

// Reading empties the channel, so each call returns only what arrived since the last.
QString Peer::stderrText()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}
