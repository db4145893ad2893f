#ifndef LISTENERCLIENTS_H
#define LISTENERCLIENTS_H

// The clients of the host's listeners that forward results, as a track has them connected:
// scoreboard apps on the web scoreboard's TCP and WebSocket servers, two desks and the timing
// display on the local link, one RMonitor client. Each reads everything it is sent and counts it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>
#include <vector>

class ListenerClients
{
public:
    static constexpr quint16 scoreboardTcpPort = 10309;
    static constexpr quint16 scoreboardWebSocketPort = 10310;
    static constexpr quint16 localLinkPort = 9180;
    static constexpr quint16 rmonitorPort = 50000;

    // scoreboards: split between the TCP and the WebSocket server; the last two ask for more fields.
    void open(int scoreboards, int localLinks, bool display, int rmonitors)
    {
        const QJsonArray common{"pos", "num", "name", "best_lap_time", "last_lap_time_1", "laps_count", "diff", "gap",
                                "pos_change"};
        QJsonArray wide = common;
        for (const char *f : {"last_sector_1", "last_sector_2", "best_sector_1", "best_sector_2", "last_lap_time_2"})
            wide.append(QLatin1String(f));
        for (int i = 0; i < scoreboards; ++i) {
            const QJsonArray dataSet = i >= scoreboards - 2 ? wide : common;
            if (i % 2 == 0) {
                QTcpSocket *s = tcp(scoreboardTcpPort);
                const QByteArray subscription = QJsonDocument(dataSet).toJson(QJsonDocument::Compact);
                QObject::connect(s, &QTcpSocket::connected, s, [s, subscription] { s->write(subscription); });
            } else {
                QWebSocket *s = webSocket(scoreboardWebSocketPort);
                const QString subscription = QString::fromUtf8(
                    QJsonDocument(QJsonObject{{"dataSet", dataSet}}).toJson(QJsonDocument::Compact));
                QObject::connect(s, &QWebSocket::connected, s, [s, subscription] { s->sendTextMessage(subscription); });
            }
        }
        for (int i = 0; i < localLinks; ++i)
            webSocket(localLinkPort);
        if (display) {
            // The display's page greets the link with its track id.
            QWebSocket *s = webSocket(localLinkPort);
            QObject::connect(s, &QWebSocket::connected, s,
                             [s] { s->sendTextMessage(QStringLiteral(R"({"trackId":"5f3c9a1e7b2d4c6f8a0e1b3d5c7f9a2e"})")); });
        }
        for (int i = 0; i < rmonitors; ++i)
            tcp(rmonitorPort);
    }

    int count() const { return int(m_received.size()); }
    // The kinds of the clients that got nothing yet, e.g. "local link 9180".
    QStringList unserved() const
    {
        QStringList out;
        for (size_t k = 0; k < m_received.size(); ++k)
            if (m_received[k] == 0)
                out << m_kinds[k];
        return out;
    }
    // Clients that got something since they connected.
    int served() const
    {
        int n = 0;
        for (qint64 b : m_received)
            n += b > 0 ? 1 : 0;
        return n;
    }
    qint64 bytes() const
    {
        qint64 n = 0;
        for (qint64 b : m_received)
            n += b;
        return n;
    }
    qint64 messages() const { return m_messages; }

    void close()
    {
        for (auto &s : m_tcp)
            s->abort();
        for (auto &s : m_webSockets)
            s->abort();
        m_tcp.clear();
        m_webSockets.clear();
    }

private:
    void took(size_t client, qint64 bytes)
    {
        m_received[client] += bytes;
        ++m_messages;
    }

    // A new client's place in the counts.
    size_t place(const QString &kind)
    {
        m_received.push_back(0);
        m_kinds << kind;
        return m_received.size() - 1;
    }

    QTcpSocket *tcp(quint16 port)
    {
        const size_t k = place(QStringLiteral("TCP %1").arg(port));
        m_tcp.emplace_back(new QTcpSocket);
        QTcpSocket *s = m_tcp.back().get();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, k] { took(k, s->readAll().size()); });
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        return s;
    }

    QWebSocket *webSocket(quint16 port)
    {
        const size_t k = place(QStringLiteral("WebSocket %1").arg(port));
        m_webSockets.emplace_back(new QWebSocket);
        QWebSocket *s = m_webSockets.back().get();
        s->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
        QObject::connect(s, &QWebSocket::textMessageReceived, s, [this, k](const QString &m) { took(k, m.size()); });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [this, k](const QByteArray &m) { took(k, m.size()); });
        s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        return s;
    }

    std::vector<std::unique_ptr<QTcpSocket>> m_tcp;
    std::vector<std::unique_ptr<QWebSocket>> m_webSockets;
    std::vector<qint64> m_received;
    QStringList m_kinds;
    qint64 m_messages = 0;
};

#endif // LISTENERCLIENTS_H
