#ifndef PEER_H
#define PEER_H

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <functional>

// A python3 network peer (peer.py) driven by JSON lines; collects the events it prints.
class Peer
{
public:
    explicit Peer(const QStringList &args, const QString &netns = QString());
    ~Peer();

    bool started() const { return m_started; }
    void command(const QJsonObject &cmd);
    void send(const QString &text) { command({{QStringLiteral("send"), text}}); }

    // Waits for the first event (from index `from`) that matches; returns it or {}.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000, int from = 0);
    QJsonObject waitEvent(const QString &ev, int timeoutMs = 10000, int from = 0);
    // Events whose "ev" is `ev`, in order.
    QList<QJsonObject> eventsNamed(const QString &ev);
    QList<QJsonObject> events();
    int count() { return events().size(); }
    QString stderrText();

    static QString script();

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    bool m_started = false;
};

#endif // PEER_H
