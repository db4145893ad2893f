/*
 * Runs a simulator program inside a network namespace through `ip netns exec` and exchanges
 * newline-delimited JSON with it. Commands go to its standard input; its standard output is cut
 * into lines, and the parsed objects accumulate in one list. The event queries and waits filter
 * that list by the "ev" field, so start() must succeed before commands are sent.
 */
#include "decodersimprocess.h"

#include "testsupport.h"

#include <QJsonDocument>

DecoderSimProcess::DecoderSimProcess()
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DecoderSimProcess::~DecoderSimProcess()
{
    if (process.state() != QProcess::NotRunning) {
        // End of input gives the child a chance to exit by itself; it is killed only if still
        // running after two seconds.
        process.closeWriteChannel();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
}

bool DecoderSimProcess::available()
{
    return TestSupport::inTrackNamespaces();
}

bool DecoderSimProcess::start(const QStringList &extraArgs)
{
    const QString ns = qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS");
    process.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                                    QStringLiteral(LAPVANE_DECODER_SIM), QStringLiteral("--control")}
                                            + extraArgs);
    if (!process.waitForStarted(5000))
        return false;
    // A started process only proves that `ip` launched, so success also requires the simulator's
    // own "ready" event.
    return waitForEvent(QStringLiteral("ready"), 1, 5000);
}

void DecoderSimProcess::send(const QJsonObject &command)
{
    process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    process.waitForBytesWritten(1000);
}

void DecoderSimProcess::sendItems(const QJsonArray &items, quint16 port, const QString &from)
{
    QJsonObject command{{QStringLiteral("send"), items},
                        {QStringLiteral("to"), QStringLiteral("192.168.66.2:%1").arg(port)}};
    if (!from.isEmpty())
        command.insert(QStringLiteral("from"), from);
    send(command);
}

void DecoderSimProcess::readOutput()
{
    buffer += process.readAllStandardOutput();
    int eol;
    // A read may end mid-line: `{"a":1}\n{"b"` yields one object and leaves `{"b"` buffered for
    // the next read. Lines that aren't JSON objects are dropped.
    while ((eol = buffer.indexOf('\n')) >= 0) {
        const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(eol));
        buffer.remove(0, eol + 1);
        if (doc.isObject())
            lines << doc.object();
    }
}

QList<QJsonObject> DecoderSimProcess::events(const QString &kind)
{
    readOutput();
    QList<QJsonObject> found;
    for (const QJsonObject &o : qAsConst(lines)) {
        if (o.value(QStringLiteral("ev")).toString() == kind)
            found << o;
    }
    return found;
}

bool DecoderSimProcess::waitForEvent(const QString &kind, int count, int timeoutMs)
{
    // Counts cover the whole run because events are never consumed, so awaiting a second event of
    // one kind needs count 2.
    return waitFor([&] { return events(kind).size() >= count; }, timeoutMs);
}

bool DecoderSimProcess::waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    return TestSupport::waitFor(cond, timeoutMs);
}

QList<QJsonObject> DecoderSimProcess::commands()
{
    QList<QJsonObject> all;
    // Flattens the lists of all "commands" events so far, in arrival order.
    for (const QJsonObject &d : events(QStringLiteral("commands"))) {
        for (const QJsonValue &v : d.value(QStringLiteral("list")).toArray())
            all << v.toObject();
    }
    return all;
}
