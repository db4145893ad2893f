#ifndef DECODERSIM_H
#define DECODERSIM_H

#include "decoderprotocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <QVector>

// The decoder's side of the link: answers hellos, sends status records so the node stays
// present, passings of a field of karts and the odd text item, and checks the
// acknowledgements that come back.
class DecoderSim : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool control = false;
        bool autoRun = true;
        QHostAddress bindAddress{QHostAddress::AnyIPv4};
        quint16 port = 1309;
        QHostAddress target;
        quint16 targetPort = 0;
        int karts = 10;
        int lapMs = 42000;
        int sectors = 3;
        int pitEvery = 12;
        bool retranslator = false;
        int serial = 4242;
        int filter = 3;
        int remoteEveryS = 0;
        int resendMs = 500;     // a passing not acknowledged within this is sent again (0: never)
    };

    explicit DecoderSim(const Options &options);
    bool start();

private:
    struct Kart
    {
        int transponder = 0;
        qint64 nextPassing = 0;
        int line = 0;       // line of the next passing
        int laps = 0;
        int lapMs = 0;
    };

    void onReadyRead();
    void onStdin();
    void runCommand(const QJsonObject &command);
    QByteArray buildItem(const QJsonObject &item);
    bool sendDatagram(const QByteArray &datagram, const QJsonObject &command);
    void report(const QJsonObject &line);
    void statusTick();
    void trackTick();
    void burst(const QJsonObject &request);
    void notePassingSent(quint16 id, quint64 time, const QByteArray &record, const QHostAddress &to = QHostAddress(),
                         quint16 toPort = 0);
    void resendTick();
    void noteAck(quint16 id, quint64 value);
    QByteArray statusRecord(int nodeId, int serial, int filter, int flags, quint32 decoderTime) const;

    Options options;
    QUdpSocket socket;
    QSocketNotifier *stdinNotifier = nullptr;
    QByteArray stdinBuffer;
    QTimer statusTimer;
    QTimer trackTimer;
    QTimer resendTimer;
    QElapsedTimer uptime;
    QVector<Kart> field;
    QRandomGenerator random{20261213};
    bool reportCommands = true;
    bool clockSet = false;
    quint32 firmwareVersion = 0x00010005;
    qint64 lastRemote = 0;
    qint64 lastDiag = 0;
    qint64 lastScoreboard = 0;
    qint64 lastRetranslatorState = 0;
    // Records sent and not yet acknowledged, by id and time field: a decoder keeps each
    // until it is told it was received, and sends it again meanwhile.
    struct Awaiting
    {
        QByteArray record;
        QHostAddress to;
        quint16 toPort = 0;
        qint64 lastSent = 0;
    };
    using Key = QPair<quint16, quint64>;
    QHash<Key, Awaiting> awaitingAck;
    QHash<Key, int> ackedTimes;
    qint64 passingsSent = 0;
    qint64 acksMatched = 0;
    qint64 acksUnexpected = 0;
    qint64 ackedMoreThanOnce = 0;
    qint64 resent = 0;
    // Where the records being built go (the command's "to"); records sent from another
    // address (a stranger on the wire) are not the decoder's and are never resent.
    QHostAddress commandTo;
    quint16 commandToPort = 0;
    bool trackSends = true;
    qint64 hellosHeard = 0;
};

#endif // DECODERSIM_H
