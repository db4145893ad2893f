/*
 * Runs a scoreboard for the tests and connects local link clients to it. Commands are posted to
 * the scoreboard's thread and return at once; its signals come back queued into the collector, and
 * client messages are picked out of each peer's events. A test that depends on a command's effect
 * calls settle() or waits for a message count.
 */
#include "linkfixture.h"

#include "testsupport.h"

#include <QJsonDocument>

LinkFixture::LinkFixture()
    : m_board(new ServerScoreboard)
{
    QObject::connect(m_board.get(), &ServerScoreboard::pluginSignal, &m_bus, &Collector::takeEvent, Qt::QueuedConnection);
    WebFixture::waitForPort(ServerScoreboard::defaultLocalPort);
}

LinkFixture::~LinkFixture() = default;

void LinkFixture::command(const QJsonObject &object)
{
    QMetaObject::invokeMethod(m_board.get(), "updateData", Qt::QueuedConnection, Q_ARG(QJsonObject, object));
}

void LinkFixture::weather(const QJsonObject &object)
{
    QMetaObject::invokeMethod(m_board.get(), "weatherData", Qt::QueuedConnection, Q_ARG(QJsonObject, object));
}

// The empty call queues behind everything posted earlier, so once it has run, those commands have
// too. Calling this from the scoreboard's own thread would deadlock.
bool LinkFixture::settle()
{
    return QMetaObject::invokeMethod(m_board.get(), [] {}, Qt::BlockingQueuedConnection);
}

std::unique_ptr<Peer> LinkFixture::connectClient(const QString &netns, const QString &host)
{
    std::unique_ptr<Peer> peer(new Peer({QStringLiteral("ws"), QStringLiteral("ws://%1:9180/").arg(host)}, netns));
    waitMessages(*peer, 3);
    return peer;
}

// from counts text and binary messages only; other events are dropped before it is applied.
QList<QJsonObject> messagesOf(Peer &peer, int from)
{
    QList<QJsonObject> list;
    for (const QJsonObject &e : peer.events()) {
        const QString ev = e.value(QStringLiteral("ev")).toString();
        if (ev == QLatin1String("text"))
            list << QJsonDocument::fromJson(e.value(QStringLiteral("data")).toString().toUtf8()).object();
        else if (ev == QLatin1String("binary"))
            list << QJsonObject{{QStringLiteral("hex"), e.value(QStringLiteral("hex"))}};
    }
    return list.mid(from);
}

int messageCount(Peer &peer)
{
    return messagesOf(peer).size();
}

QString guidOf(Peer &peer)
{
    const QList<QJsonObject> list = messagesOf(peer);
    return list.isEmpty() ? QString() : list.first().value(QStringLiteral("guid")).toString();
}

bool waitMessages(Peer &peer, int n, int timeoutMs)
{
    return TestSupport::waitFor([&] { return messageCount(peer) >= n; }, timeoutMs);
}
