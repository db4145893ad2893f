#ifndef WSPEER_H
#define WSPEER_H

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

// A python3-websockets peer process (wspeer.py) driven by JSON lines; see the script for
// the commands and events.
class WsPeer
{
public:
    WsPeer();
    ~WsPeer();

    bool start();
    void send(const QJsonObject &command);

    // Waits (running the event loop) until an event satisfies pred; returns it, or an
    // empty object on timeout. Events already received count too, starting at index from.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from = 0);
    QJsonObject waitForEvent(const QString &ev, const QString &conn, int timeoutMs, int from = 0);

    // Listens on 127.0.0.1 and returns the port, 0 on failure.
    int listen(const QString &id);
    // Opens a client connection; true once it is open.
    // quiet: received messages are only counted (see stats()), for floods.
    bool connectTo(const QString &conn, const QString &url, bool read = true, int rcvbuf = 0,
                   bool quiet = false);
    // Count and last text of a quiet connection.
    QJsonObject stats(const QString &conn, int timeoutMs = 5000);

    QList<QJsonObject> events(const QString &ev = QString(), const QString &conn = QString()) const;
    // Received texts of one connection, parsed as JSON objects.
    QList<QJsonObject> messages(const QString &conn) const;
    int eventCount() const { return m_events.size(); }
    QString errors() const { return m_stderr; }

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QString m_stderr;
};

#endif // WSPEER_H
