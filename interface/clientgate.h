#ifndef CLIENTGATE_H
#define CLIENTGATE_H

#include "logthrottle.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;

// Places of one listener: a cap on all its clients and a smaller share per address, so one
// host of the track's network can never take every place (idle connections from one address
// shut the timing display and the desk out). A connection holds its place from accept until
// its object is destroyed; a refused one should be aborted at once, which keeps the file
// descriptors one address can hold bounded as well.
class ClientGate : public QObject
{
    Q_OBJECT
public:
    // name: the listener in log lines ("kiosk", "local link", ...).
    ClientGate(const QString &name, int maxClients, int maxPerAddress, QObject *parent = nullptr);

    // True when the connection may stay; it then counts until `connection` is destroyed.
    // A refusal is logged once a minute per address with the number refused meanwhile.
    bool admit(QObject *connection, const QHostAddress &peer);

    // Accounting without an object: the caller releases what it took.
    bool hasRoomFor(const QHostAddress &peer) const;
    void take(const QHostAddress &peer);
    void release(const QHostAddress &peer);
    // take() when there is room, else the refusal is logged as admit() logs it.
    bool tryTake(const QHostAddress &peer);

    int count() const { return m_total; }
    int countFrom(const QHostAddress &peer) const;
    int maxClients() const { return m_maxClients; }
    int maxPerAddress() const { return m_maxPerAddress; }

    // Keeps a server accepting after a failed accept (out of file descriptors): QTcpServer
    // pauses itself then and would never take a client again.
    void watch(QTcpServer *server);

    // "::ffff:10.0.0.5" and "10.0.0.5" are one host.
    static QHostAddress plain(const QHostAddress &address);

private:
    void logRefusal(const QHostAddress &peer, bool addressFull);

    QString m_name;
    int m_maxClients;
    int m_maxPerAddress;
    int m_total = 0;
    QHash<QHostAddress, int> m_perAddress;
    LogThrottle m_refusalLog;
    QElapsedTimer m_clock;
};

#endif // CLIENTGATE_H
