/*
 * Plays an LED board over UDP so that tests can see which commands reach it and when. A datagram
 * on either socket triggers readFrom, which stores it in the received list and, depending on the
 * mode, answers through send. The helpers below read that same list. Sockets deliver through the
 * event loop of the owning thread, so a test has to wait with a running loop before it looks at
 * the results.
 */
#ifndef BOARDPEER_H
#define BOARDPEER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <QVector>

// An LED board on its own loopback address: announces itself to the program's port,
// records every command with its arrival time and acknowledges as told.
class BoardPeer : public QObject
{
    Q_OBJECT
public:
    enum AckMode { AckFull, AckInParts, AckNever };

    struct Received
    {
        qint64 atMs;
        QByteArray data;
        quint16 port; // the peer's port it arrived at
    };

    BoardPeer(const QString &address, quint16 announcePort, quint16 commandPort = 0, AckMode mode = AckFull)
        : address(address), ackMode(mode)
    {
        clock.start();
        announceSocket.bind(QHostAddress(address), announcePort);
        connect(&announceSocket, &QUdpSocket::readyRead, this, [this] { readFrom(announceSocket); });
        // With 0 or the announcing port there is no second socket, and commands are expected on
        // the announcing one.
        if (commandPort != 0 && commandPort != announcePort) {
            commandSocket.bind(QHostAddress(address), commandPort);
            connect(&commandSocket, &QUdpSocket::readyRead, this, [this] { readFrom(commandSocket); });
        }
    }

    bool isBound() const { return announceSocket.state() == QAbstractSocket::BoundState; }

    void send(const QByteArray &text, quint16 toPort = 4309)
    {
        // Acknowledgements leave from the announcing port too, even when the command arrived at
        // the command port.
        announceSocket.writeDatagram(text, QHostAddress(QStringLiteral("127.0.0.1")), toPort);
    }

    QList<QByteArray> commands() const
    {
        QList<QByteArray> list;
        for (const Received &r : received)
            list.append(r.data);
        return list;
    }

    int count(const QByteArray &command) const
    {
        int n = 0;
        for (const Received &r : received)
            n += r.data == command ? 1 : 0;
        return n;
    }

    // Commands other than the periodic brightness.
    QList<QByteArray> nonBrightness() const
    {
        QList<QByteArray> list;
        for (const Received &r : received) {
            if (!r.data.startsWith("SCOREBOARD:BRIGHT"))
                list.append(r.data);
        }
        return list;
    }

    QString address;
    AckMode ackMode;
    QVector<Received> received;

private:
    void readFrom(QUdpSocket &socket)
    {
        // One readyRead may stand for several datagrams, so the queue is drained.
        while (socket.hasPendingDatagrams()) {
            QByteArray data(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(data.data(), data.size());
            received.append({clock.elapsed(), data, socket.localPort()});
            // Brightness is recorded but gets no acknowledgement in any mode.
            if (data.startsWith("SCOREBOARD:BRIGHT"))
                continue;
            if (ackMode == AckFull) {
                send("SCOREBOARD:ACK");
            } else if (ackMode == AckInParts) {
                send("SCOREBOARD:1:ACK");
                send("SCOREBOARD:2:ACK");
            }
        }
    }

    QElapsedTimer clock;
    QUdpSocket announceSocket;
    QUdpSocket commandSocket;
};

#endif // BOARDPEER_H
