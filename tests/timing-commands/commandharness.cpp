/*
 * Drives a timing plug-in object from a test's thread. send() queues bus events into the plug-in's
 * slot and inPluginThread() runs a function on its thread and waits for it. The constructor's
 * connection appends each signal to events, which named() and names() filter for the tests. A test
 * therefore sends, calls settle(), and only then reads events.
 */
#include "commandharness.h"

#include "requesterregistry.h"

#include <QCoreApplication>

CommandHarness::CommandHarness()
{
    m_plugin = new LapvaneTimingPlugin();
    connect(m_plugin, &VexoPluginInterface::pluginSignal, this,
            [this](QString module, QString event, QJsonObject payload) { events.append({module, event, payload}); });
}

CommandHarness::~CommandHarness()
{
    delete m_plugin;
}

void CommandHarness::send(const QString &event, const QJsonObject &payload)
{
    QMetaObject::invokeMethod(m_plugin, "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("probe")),
                              Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
}

void CommandHarness::inPluginThread(const std::function<void()> &fn)
{
    // The call blocks until the plug-in's thread has run fn, so made from that same thread it
    // would deadlock.
    QMetaObject::invokeMethod(m_plugin, fn, Qt::BlockingQueuedConnection);
}

void CommandHarness::settle()
{
    // Posted calls run in order, so once this empty one returns, the commands sent before it are
    // handled; processEvents() then delivers their answers to this thread.
    inPluginThread([] {});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QList<CommandHarness::Event> CommandHarness::named(const QString &event) const
{
    QList<Event> out;
    for (const Event &e : events) {
        if (e.event == event)
            out.append(e);
    }
    return out;
}

QStringList CommandHarness::names() const
{
    QStringList out;
    for (const Event &e : events)
        out.append(e.event);
    return out;
}

TestRequester::TestRequester(bool registered)
    : m_registered(registered)
{
    if (registered)
        RequesterRegistry::add(this);
}

TestRequester::~TestRequester()
{
    if (m_registered)
        RequesterRegistry::remove(this);
}

qint64 TestRequester::sender() const
{
    return RequesterRegistry::senderValue(this);
}

void TestRequester::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    received.append({event, jsonData});
}

QJsonObject hitEntry(int transponderId, qint64 timestamp, int lineId, int battery)
{
    return {{QStringLiteral("transponderId"), transponderId},
            {QStringLiteral("hitTimestamp"), timestamp},
            {QStringLiteral("lineId"), lineId},
            {QStringLiteral("batteryVoltage"), battery}};
}
