#ifndef LINKFIXTURE_H
#define LINKFIXTURE_H

#include "peer.h"
#include "serverscoreboard.h"
#include "webfixture.h"

#include <memory>

// A ServerScoreboard on its own thread and local link clients (python3 websockets) talking to it.
class LinkFixture
{
public:
    LinkFixture();
    ~LinkFixture();

    ServerScoreboard &board() { return *m_board; }
    Collector &bus() { return m_bus; }

    // Hands one command object to the scoreboard, as the plug-in object does.
    void command(const QJsonObject &object);
    void weather(const QJsonObject &object);
    // Waits until every command handed over so far has been handled.
    bool settle();

    // A local link client that has received its three opening messages.
    std::unique_ptr<Peer> connectClient(const QString &netns = QString(), const QString &host = QStringLiteral("127.0.0.1"));

private:
    std::unique_ptr<ServerScoreboard> m_board;
    Collector m_bus;
};

// Messages a local link client received, in order (text parsed, binary as hex under "hex").
QList<QJsonObject> messagesOf(Peer &peer, int from = 0);
int messageCount(Peer &peer);
QString guidOf(Peer &peer);
// Waits until the client holds at least n messages.
bool waitMessages(Peer &peer, int n, int timeoutMs = 10000);

#endif // LINKFIXTURE_H
