#ifndef RAWPEER_H
#define RAWPEER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// While it lives, sockets this thread makes belong to the named network namespace (another
// host of the track's network, see tests/decoder/decoder-net.sh); a socket keeps the
// namespace it was made in. An empty name stays where it is.
class InNetns
{
public:
    explicit InNetns(const QString &name)
    {
        if (name.isEmpty()) {
            in = true;
            return;
        }
        own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(qPrintable(QStringLiteral("/run/netns/") + name), O_RDONLY | O_CLOEXEC);
        in = own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        entered = in;
        if (target >= 0)
            ::close(target);
    }
    ~InNetns()
    {
        if (entered && ::setns(own, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's own network namespace");
        if (own >= 0)
            ::close(own);
    }
    bool isIn() const { return in; }

private:
    int own = -1;
    bool in = false;
    bool entered = false;
};

// One TCP connection from a chosen address, speaking bytes: a kiosk, a results app, an
// RMonitor client, or a WebSocket client that does its upgrade and frames by hand (so that it
// can also stop half-way, as an attacker does). By default from a loopback address to
// 127.0.0.1; or from another host's namespace to the program's address there. Server frames
// are unmasked, so a text the server sends shows up verbatim in received().
class RawPeer : public QObject
{
    Q_OBJECT
public:
    RawPeer(const QString &from, quint16 port, const QString &to = QStringLiteral("127.0.0.1"),
            const QString &netns = QString())
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            got += socket.readAll();
            if (pongs)
                answerPings();
        });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] { closed = true; });
        const InNetns there(netns);
        // Connecting from anywhere else would not be the host the test means.
        if (!there.isIn() || !socket.bind(QHostAddress(from), 0)) {
            closed = true;
            return;
        }
        socket.connectToHost(QHostAddress(to), port);
    }

    bool isOpen() const { return !closed && socket.state() == QAbstractSocket::ConnectedState; }
    bool hasClosed() const { return closed || socket.state() == QAbstractSocket::UnconnectedState; }
    const QByteArray &received() const { return got; }
    void write(const QByteArray &bytes) { socket.write(bytes); }

    void sendUpgrade(quint16 port)
    {
        write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
              + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }
    bool upgraded() const { return got.startsWith("HTTP/1.1 101"); }

    // A client's text frame must be masked; a zero mask leaves the payload as it is.
    void sendText(const QByteArray &text)
    {
        QByteArray frame;
        frame.append(char(0x81));
        if (text.size() < 126) {
            frame.append(char(0x80 | text.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(text.size() >> 8));
            frame.append(char(text.size() & 0xff));
        }
        frame.append(QByteArray(4, '\0'));
        frame.append(text);
        write(frame);
    }

    // Answer the server's pings from now on, as every WebSocket stack does for an app that
    // only listens.
    void answerPingsFromNowOn()
    {
        pongs = true;
        answerPings();
    }
    int pingsAnswered() const { return pings; }
    // Since the first ping was answered; -1 before it.
    qint64 msSinceFirstPing() const { return firstPing.isValid() ? firstPing.elapsed() : -1; }

    QTcpSocket socket;

private:
    // Walks the server's frames (unmasked) after the upgrade's header.
    void answerPings()
    {
        if (frameAt == 0) {
            const int end = got.indexOf("\r\n\r\n");
            if (!upgraded() || end < 0)
                return;
            frameAt = end + 4;
        }
        for (;;) {
            if (got.size() - frameAt < 2)
                return;
            const auto byte = [this](int i) { return quint8(got.at(frameAt + i)); };
            qint64 length = byte(1) & 0x7f;
            int header = 2;
            if (length == 126) {
                if (got.size() - frameAt < 4)
                    return;
                length = (byte(2) << 8) | byte(3);
                header = 4;
            } else if (length == 127) {
                if (got.size() - frameAt < 10)
                    return;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | byte(i);
                header = 10;
            }
            if (got.size() - frameAt < header + length)
                return;
            if ((byte(0) & 0x0f) == 0x9) {
                const QByteArray payload = got.mid(frameAt + header, int(length));
                QByteArray pong;
                pong.append(char(0x8a));
                pong.append(char(0x80 | payload.size()));
                pong.append(QByteArray(4, '\0'));
                pong.append(payload);
                write(pong);
                if (!firstPing.isValid())
                    firstPing.start();
                ++pings;
            }
            frameAt += header + int(length);
        }
    }

    QByteArray got;
    bool closed = false;
    bool pongs = false;
    int frameAt = 0;
    int pings = 0;
    QElapsedTimer firstPing;
};

#endif // RAWPEER_H
