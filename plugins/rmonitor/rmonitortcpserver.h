#ifndef RMONITORTCPSERVER_H
#define RMONITORTCPSERVER_H

#include "rmonitorcompetitor.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>

class ClientGate;
class QTcpServer;
class QTcpSocket;

// The current run as RMonitor records, to every TCP client and to an optional serial line.
// Clients and the serial line only listen: what a client sends is read and dropped.
class RMonitorTCPServer : public QObject
{
    Q_OBJECT
public:
    explicit RMonitorTCPServer(QObject *parent = nullptr);
    ~RMonitorTCPServer() override;

    static constexpr quint16 defaultPort = 50000;
    static constexpr int maxClients = 16;
    static constexpr int maxClientsPerAddress = 4;
    static constexpr qint64 maxUnsentBytes = 1024 * 1024;

    void listenOn(quint16 port);
    void openSerial(const QString &name);

    void sendInit(QTcpSocket *client = nullptr);
    void sendAll(QTcpSocket *client = nullptr);
    void sendFlag(int lapsToGo, int timeToGo, int raceTime, int flagStatus);
    void updateResults(const QJsonArray &results, const QJsonArray &lastPassings);
    void renameCompetitor(const QString &num, const QString &name);
    void clearCompetitors();
    void setRun(int runNum, const QString &runName);
    void setRunName(const QString &name) { runName = name; }
    QString currentRunName() const { return runName; }

    bool isListening() const;
    quint16 listeningPort() const;
    int clientCount() const { return clients.size(); }

    // Record texts (a double quote in a text field becomes an apostrophe, a control
    // character a space: clients split fields at quotes and records at CR LF).
    static QString cleanField(const QString &text);
    static QString formatRaceTime(qint64 ms);
    static QString formatDuration(int seconds);
    static void splitName(const QString &name, QString *firstName, QString *lastName);

private:
    void onNewConnection();
    void write(const QByteArray &record, QTcpSocket *client);
    void writeToClient(QTcpSocket *client, const QByteArray &record);
    void dropClient(QTcpSocket *client);
    void dropStalledClients();
    void sendPositions(QTcpSocket *client);
    void updateCompetitor(const QJsonObject &result);
    void updateRace(const QJsonObject &result, const QList<int> &passed);
    void updateQual(const QJsonObject &result, const QList<int> &passed);
    void sendPassings(const QJsonArray &lastPassings);
    int indexOf(const QList<RMonitorCompetitor> &table, int transponderId) const;

    QByteArray recordA(const RMonitorCompetitor &c) const;

    QTcpServer *server = nullptr;
    ClientGate *gate = nullptr;
    QSerialPort serialPort;
    bool serialOverflowLogged = false;
    QList<QTcpSocket *> clients;
    quint16 tcpPort = defaultPort;
    QString serialPortName;
    QList<RMonitorCompetitor> raceEntries;
    QList<RMonitorCompetitor> qualEntries;
    // Each competitor's results row as last taken (by transponder): an entry whose row is the
    // same but for the clock is not made again.
    QHash<int, QJsonObject> takenRows;
    QString runName;
    int runNum = -1;
};

#endif // RMONITORTCPSERVER_H
