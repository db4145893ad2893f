#ifndef LAPVANEDECODERPLUGIN_H
#define LAPVANEDECODERPLUGIN_H

#include "decodernode.h"
#include "decoderprotocol.h"
#include "hithistory.h"
#include "logfile.h"
#include "senderfilter.h"
#include "vexoplugininterface.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QMap>
#include <QThread>
#include <QUdpSocket>
#include <QVector>

#include <atomic>

class PreferencesPage;
class QTimer;

// The link to the track's decoders and their retranslators, on a thread of its own.
class LapvaneDecoderPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneDecoderPlugin();
    ~LapvaneDecoderPlugin() override;

    QWidget *settingsWidget() override;
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    // Datagrams turned away by the sender check (read from any thread).
    int droppedDatagramCount() const { return droppedDatagrams.load(); }
    // One received datagram, as the socket hands it over (plug-in thread only).
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort);
    // Where the hello goes besides the decoder's address.
    static QList<QHostAddress> broadcastAddresses();
    int historySize() const { return hitHistory.size(); }

    static constexpr int nodeSilenceMs = 10000;
    static constexpr int helloIntervalMs = 5000;
    static constexpr int remoteDebounceMs = 1000;
    // How long a delivered passing may wait for the timing service's acknowledgement before
    // the link acknowledges it to the decoder itself (setting rDecoder/selfAckWaitMs). Only for
    // passings nobody will acknowledge: a timing service busy for a few seconds (a big edit, a
    // store) must not have its passings acknowledged before its journal holds them, or a crash
    // in that window loses them. The decoder's resends until then cost nothing.
    static constexpr int defaultSelfAckWaitMs = 30000;
    // After a journal error the link leaves its passings to the decoder this long (the
    // timing service repeats the error every 10 s while it lasts).
    static constexpr int journalHoldMs = 30000;
    // Unrecognised datagrams go to the binary log cut to this many bytes, and at most this
    // many bytes a minute per sender; what was left out is counted.
    static constexpr int unrecognisedLogBytes = 256;
    static constexpr qint64 unrecognisedBytesPerMinute = 1024 * 1024;

Q_SIGNALS:
    void writeLog(QVector<LogRecord> records);
    void writeBinaryLog(QDateTime dtTimestamp, QByteArray data, QString tail);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private Q_SLOTS:
    void internalPluginSignal(QString moduleName, QString eventName, QJsonObject json);
    void onReadyRead();
    void onHelloTimer();
    void onAckWaitTimer();
    void onThreadFinished();

private:
    class Walker;
    friend class Walker;

    void walk(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort);
    void flushEvents();
    void readConfigFiles();
    void startServer();
    void acknowledgeHits(const QJsonObject &payload);
    void queueCommand(int nodeIndex, quint16 command, quint16 id, quint64 value);
    void queueCommandTo(DecoderNode *node, quint16 command, quint16 id, quint64 value);
    int selfAcknowledge(DecoderNode *node, qint64 deliveredBefore, const char *why);
    void sendBuffers();
    void processRecord(const DecoderProtocol::FixedRecord &record, const QHostAddress &sender, quint16 port);
    void processHitRecord(const DecoderProtocol::VariableRecord &record, const QHostAddress &sender, quint16 port);
    void processPassing(int nodeIndex, quint16 id, qint64 time, int battery, int flagsForLog, int line, int lineKey,
                        bool variable, int signalDuration, int signalQuality, const QHostAddress &sender);
    void processStatus(const DecoderProtocol::FixedRecord &record, const QHostAddress &sender);
    void processVersion(const DecoderProtocol::FixedRecord &record, const QHostAddress &sender);
    void processRetranslatorState(bool parsed, int id, qint64 syncDelta, qint64 remoteTime, const QHostAddress &sender);
    void processRemoteButton(quint32 remoteNum, int buttonCode, quint16 battery);
    void processStartLight(quint64 timestamp, int flags, int lightsType, const QHostAddress &sender, quint16 port);
    void processScoreboard(const QByteArray &text, const QHostAddress &sender);
    void processDiag(int loopCurrent);
    bool checkHitHistory(qint64 passingTime, int transponderId, int lineKey);
    int findNodeByAddress(const QHostAddress &address) const;
    void addNode(DecoderNode *node);
    void rebuildNodeIndex();
    void noteUnrecognised(const QByteArray &data, const QHostAddress &sender);
    int findNodeById(int nodeId) const;
    int findNodeByIdAndAddress(int nodeId, const QHostAddress &address) const;
    void emitDecoderPresent(const DecoderNode &node);
    void emitRetranslatorsState();
    int remappedLine(int line) const { return lineRemap.value(line, line); }
    void emitEvent(const QString &event, const QJsonObject &payload);

    QString helloText = QStringLiteral("VEXOS");
    QByteArray helloBytes;
    QMap<int, int> lineRemap;
    LogFile textLog;
    LogFile datagramLog;
    HitHistory hitHistory;
    QList<DecoderNode *> nodes;
    // Nodes by IPv4 address (in list order) and by serial number: a flood of status records
    // with new serial numbers must not make every record a walk through the whole list.
    QHash<quint32, QVector<DecoderNode *>> nodesByAddress;
    QHash<int, DecoderNode *> nodesBySerial;
    // What is left of each sender's allowance for logging unrecognised datagrams.
    struct UnrecognisedBudget
    {
        qint64 windowStart = 0;
        qint64 bytesLogged = 0;
        qint64 datagramsSkipped = 0;
        qint64 bytesSkipped = 0;
    };
    QHash<quint32, UnrecognisedBudget> unrecognisedBudgets;
    QList<RetranslatorState *> retranslators;
    QJsonArray currentHits;
    // Hop times of the current wake-up, taken only while the benchmark traces.
    long long traceWokeUs = 0;
    long long traceReadUs = 0;
    quint16 helloPort = DecoderProtocol::decoderPort;
    QList<quint16> localPorts{1309, 6309, 7309, 8309};
    QHostAddress decoderAddress;
    QString moduleName = QStringLiteral("decoder_plugin");
    QString displayNameText;
    PreferencesPage *preferencesPage = nullptr;
    QList<int> timeDeltaSamples;
    QStringList eventsSent;
    QStringList eventsReceived;
    QTimer *helloTimer = nullptr;
    QTimer *ackWaitTimer = nullptr;
    int selfAckWaitMs = defaultSelfAckWaitMs;
    qint64 journalHoldUntil = 0;
    QUdpSocket socket;
    QByteArray readBuffer;
    // What one wake-up produced, handed on once its datagrams are walked.
    struct BinaryLogRecord
    {
        QDateTime time;
        QByteArray bytes;
        QString tail;
    };
    QVector<LogRecord> pendingTextLog;
    bool ackSendQueued = false;
    // The last sender's address as text, for the traffic log.
    quint32 lastSenderIp = 0;
    QString lastSenderText;
    QVector<BinaryLogRecord> pendingBinaryLog;
    QVector<QJsonArray> pendingHitEvents;
    QThread thread;
    SenderFilter senderFilter;
    std::atomic<int> droppedDatagrams{0};
};

#endif // LAPVANEDECODERPLUGIN_H
