#ifndef DECODERSIMPROCESS_H
#define DECODERSIMPROCESS_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>

#include <functional>

// The decoder simulator in its own namespace (192.168.66.1), driven through its stdin and
// heard through its stdout, one JSON object per line.
class DecoderSimProcess
{
public:
    DecoderSimProcess();
    ~DecoderSimProcess();

    // False outside decoder-net.sh (no simulator namespace).
    static bool available();

    bool start(const QStringList &extraArgs = {});
    void send(const QJsonObject &command);
    // One datagram of the given items to the program (192.168.66.2:<port>).
    void sendItems(const QJsonArray &items, quint16 port = 1309, const QString &from = QString());

    QList<QJsonObject> events(const QString &kind);
    bool waitForEvent(const QString &kind, int count, int timeoutMs);
    bool waitFor(const std::function<bool()> &cond, int timeoutMs);
    void clear() { lines.clear(); }
    // Commands (command, id, value) of every datagram received so far, flattened.
    QList<QJsonObject> commands();
    QList<QJsonObject> commandDatagrams() { return events(QStringLiteral("commands")); }

private:
    void readOutput();

    QProcess process;
    QByteArray buffer;
    QList<QJsonObject> lines;
};

#endif // DECODERSIMPROCESS_H
