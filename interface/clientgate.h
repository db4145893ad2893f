#ifndef CLIENTGATE_H
#define CLIENTGATE_H

#include "logsummary.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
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
// above the cap, still within their own per-address share. So may the devices the owner knows
// (setKnown: a cashier's tablet, a kiosk), in a room of their own of the same size.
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
    // Every place, the machine's own room and the known devices' included.
    int capacity() const { return m_maxClients + m_machineRoom + m_knownRoom; }

    // Addresses of devices the owner knows (a cashier logged in from there lately): above the
    // cap they have a room of one per-address share, beside the machine's own (the machine's
    // own clients may use both). Replaces the former list.
    void setKnown(const QSet<QHostAddress> &addresses);
    bool isKnown(const QHostAddress &address) const { return m_known.contains(plain(address)); }

    // When every place is taken, a newcomer takes the place of the connection that has held
    // its place longest among those that can give way, whatever its address: not kept (see
    // keep()), not the machine's own, and older than the grace a new connection has to log in.
    // So idle connections of any number of hosts cannot keep the people who work there out.
    // Off by default.
    void setGivingWay(bool on) { m_givingWay = on; }
    static constexpr qint64 defaultGraceMs = 3000;
    void setGraceMs(qint64 ms) { m_graceMs = ms; }
    qint64 graceMs() const { return m_graceMs; }
    // The connection never gives way (a cashier has logged in on it).
    void keep(QObject *connection);

    // True when the connection may stay; it then counts until `connection` is destroyed.
    // Refusals are logged as a summary, a line a minute at most (counts and a few addresses);
    // so are connections that gave way, which givingWay() then names.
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
    QObject *placeToGive() const;
    void logRefusal(const QHostAddress &peer);
    void logGivingWay(const Place &gone, const QHostAddress &newcomer);

    QString m_name;
    int m_maxClients;
    int m_maxPerAddress;
    int m_machineRoom;
    int m_knownRoom;
    QSet<QHostAddress> m_known;
    bool m_givingWay = false;
    qint64 m_graceMs = defaultGraceMs;
    int m_total = 0;
    QHash<QHostAddress, int> m_perAddress;
    QHash<QObject *, Place> m_places;
    quint64 m_nextOrder = 0;
    LogSummary m_refusalLog;
    LogSummary m_givingWayLog;
    QElapsedTimer m_clock;
};

#endif // CLIENTGATE_H
