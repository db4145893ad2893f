#ifndef LINKFIXTURE_H
#define LINKFIXTURE_H

#include "decodersimprocess.h"
#include "lapvanedecoderplugin.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

// One decoder plug-in in this process (it runs on its own thread, as in the host) with
// every event it sends recorded here, and the simulator on the other end of the veth pair.
class LinkFixture
{
public:
    struct Event
    {
        QString module;
        QString event;
        QJsonObject payload;
    };

    LinkFixture();
    ~LinkFixture();

    LapvaneDecoderPlugin *plugin = nullptr;
    DecoderSimProcess sim;

    void toPlugin(const QString &event, const QJsonObject &payload = {});
    QList<QJsonObject> events(const QString &event) const;
    bool waitForEvent(const QString &event, int count, int timeoutMs = 5000);
    void clearEvents() { recorded.clear(); }

    // Starts the link and waits for its first hello at the simulator. The simulator resends
    // nothing unless asked (exact command counts).
    bool startLink(const QStringList &simArgs = {QStringLiteral("--resend-ms"), QStringLiteral("0")});
    // Acknowledges every passing delivered so far, as the timing service does.
    void ackAllDelivered();
    // A status record from node 1 (serial 4242, filter 3) and its "decoder_state".
    bool announceDecoder(int flags = 0x04);

    static QJsonObject passingItem(int id, qint64 time, int line = 0, int battery = 3300);

private:
    QObject receiver;
    QList<Event> recorded;
};

#endif // LINKFIXTURE_H
