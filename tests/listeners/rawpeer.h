#ifndef RAWPEER_H
#define RAWPEER_H

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

// One TCP connection from a chosen loopback address, speaking bytes: a kiosk, a results app,
// an RMonitor client, or a WebSocket client that does its upgrade and frames by hand (so that
// it can also stop half-way, as an attacker does). Server frames are unmasked, so a text the
// server sends shows up verbatim in received().
class RawPeer : public QObject
{
    Q_OBJECT
public:
    RawPeer(const QString &from, quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { got += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] { closed = true; });
        socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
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

    QTcpSocket socket;

private:
    QByteArray got;
    bool closed = false;
};

#endif // RAWPEER_H
