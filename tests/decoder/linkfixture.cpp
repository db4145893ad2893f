/*
 * Joins the two ends of the link for a test: events the plug-in emits are appended to one list,
 * while datagrams are injected and commands read through the simulator. Requests reach the plug-in
 * as queued calls, so a test sends one and then waits for the event or command it causes. The link
 * must be started before datagrams are sent, and the decoder announced before its passings count.
 */
#include "linkfixture.h"

#include "testsupport.h"

LinkFixture::LinkFixture()
{
    plugin = new LapvaneDecoderPlugin;
    // The receiver object gives the lambda its thread: it runs in the test's thread while that
    // thread processes events, so the list needs no lock.
    QObject::connect(plugin, &VexoPluginInterface::pluginSignal, &receiver,
                     [this](QString module, QString event, QJsonObject payload) {
                         recorded.append({module, event, payload});
                     });
}

LinkFixture::~LinkFixture()
{
    delete plugin;
}

void LinkFixture::toPlugin(const QString &event, const QJsonObject &payload)
{
    QMetaObject::invokeMethod(plugin, "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("timing_plugin")),
                              Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
}

QList<QJsonObject> LinkFixture::events(const QString &event) const
{
    QList<QJsonObject> found;
    for (const Event &e : recorded) {
        if (e.event == event)
            found << e.payload;
    }
    return found;
}

bool LinkFixture::waitForEvent(const QString &event, int count, int timeoutMs)
{
    return TestSupport::waitFor([&] { return events(event).size() >= count; }, timeoutMs);
}

bool LinkFixture::startLink(const QStringList &simArgs)
{
    if (!sim.start(simArgs))
        return false;
    toPlugin(QStringLiteral("start_decoder_server"));
    return waitForEvent(QStringLiteral("socket_state"), 1) && sim.waitForEvent(QStringLiteral("hello"), 1, 5000);
}

bool LinkFixture::announceDecoder(int flags)
{
    // Counted before sending, so that a state reported earlier does not end the wait.
    const int before = events(QStringLiteral("decoder_state")).size();
    sim.sendItems({QJsonObject{{"status", QJsonObject{{"nodeId", 1}, {"serial", 4242}, {"filter", 3}, {"flags", flags},
                                                      {"decoderTime", 777}}}}});
    return waitForEvent(QStringLiteral("decoder_state"), before + 1);
}

QJsonObject LinkFixture::passingItem(int id, qint64 time, int line, int battery)
{
    return {{"passing", QJsonObject{{"id", id}, {"time", QString::number(time)}, {"line", line}, {"battery", battery}}}};
}

void LinkFixture::ackAllDelivered()
{
    // Passings acknowledged before are sent again unless clearEvents() was called in between.
    QJsonArray acks;
    for (const QJsonObject &e : events(QStringLiteral("transponder_hit"))) {
        for (const QJsonValue &v : e.value(QStringLiteral("hits")).toArray()) {
            const QJsonObject h = v.toObject();
            acks.append(QJsonObject{{"transponderId", h.value("transponderId")}, {"hitTimestamp", h.value("hitTimestamp")},
                                    {"lineId", h.value("lineId")}});
        }
    }
    toPlugin(QStringLiteral("ack_transponder_hit"), {{"acks", acks}});
}
