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
//
// The machine's own clients (the timing display, a cashier's app on the desk, connecting from
// 127.0.0.1 or ::1) find room however many places other hosts hold: they may take a few places
// above the cap, still within their own per-address share.
class ClientGate : public QObject
{
    Q_OBJECT
public:
    // name: the listener in log lines ("kiosk", "local link", ...). The machine's own room above
    // the cap is one per-address share.
    ClientGate(const QString &name, int maxClients, int maxPerAddress, QObject *parent = nullptr);

    // Places above the cap that only the machine's own clients may take (0: none, for a
    // registry of devices rather than a listener of clients).
    void setMachineRoom(int places);
    int machineRoom() const { return m_machineRoom; }
    // Every place, the machine's own room included.
    int capacity() const { return m_maxClients + m_machineRoom; }

    // When every place is taken, a newcomer may take the place of a connection that can give
    // way (see keep()): the one held longest by the address with the most places, and only when
    // that address would still hold more than the newcomer's. So an address with few places
    // always gets in past hosts holding many, and hosts cannot push it out again: places even
    // out over addresses instead of cycling. Off by default.
    void setGivingWay(bool on) { m_givingWay = on; }
    // The connection never gives way (a cashier has logged in on it).
    void keep(QObject *connection);

    // True when the connection may stay; it then counts until `connection` is destroyed.
    // A refusal is logged once a minute per address with the number refused meanwhile; so is a
    // connection that gave way, which givingWay() then names.
    bool admit(QObject *connection, const QHostAddress &peer);
    // The place held by `from` now belongs to `to` (a TCP socket upgraded to a WebSocket);
    // it counts until `to` is destroyed.
    void handOver(QObject *from, QObject *to);

    // Accounting without an object: the caller releases what it took. Such places never give way.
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
    // A client of the machine itself: 127.0.0.1 or ::1, where a program on this computer
    // connects from (another loopback address only when it binds one on purpose).
    static bool isMachineOwn(const QHostAddress &address);

Q_SIGNALS:
    // `connection` gave its place to a newer client and is to be closed; its place is no longer
    // counted.
    void givingWay(QObject *connection);

private:
    struct Place
    {
        QHostAddress address;
        qint64 since = 0;
        quint64 order = 0;
        bool kept = false;
    };

    int limitFor(const QHostAddress &peer) const;
    void place(QObject *connection, const QHostAddress &peer);
    void releasePlaceOf(QObject *connection);
    QObject *placeToGive(const QHostAddress &newcomer) const;
    void logRefusal(const QHostAddress &peer);
    void logGivingWay(const Place &gone, const QHostAddress &newcomer);

    QString m_name;
    int m_maxClients;
    int m_maxPerAddress;
    int m_machineRoom;
    bool m_givingWay = false;
    int m_total = 0;
    QHash<QHostAddress, int> m_perAddress;
    QHash<QObject *, Place> m_places;
    quint64 m_nextOrder = 0;
    LogThrottle m_refusalLog;
    LogThrottle m_givingWayLog;
    QElapsedTimer m_clock;
};

#endif // CLIENTGATE_H
