/*
 * Drives the plug-in from the test thread: requests are queued into its thread, and whatever it
 * signals back is appended to one list that the lookups filter. Answers reach that list only while
 * the test thread runs its event loop, so a test sends, then settles or waits, then reads.
 */
#include "pluginharness.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

PluginHarness::PluginHarness()
{
    m_plugin = new LapvaneTimingPlugin();
    // With this as context, a signal raised in another thread is queued to the harness's thread,
    // so the list needs no lock.
    connect(m_plugin, &VexoPluginInterface::pluginSignal, this,
            [this](QString module, QString event, QJsonObject payload) {
                events.append({module, event, payload});
            });
}

PluginHarness::~PluginHarness()
{
    delete m_plugin;
}

void PluginHarness::send(const QString &event, const QJsonObject &payload, const QString &module)
{
    // The slot is looked up by name at run time, so a changed signature still compiles but the
    // call fails.
    QMetaObject::invokeMethod(m_plugin, "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, module),
                              Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
}

void PluginHarness::inPluginThread(const std::function<void()> &fn)
{
    // Deadlocks if called from the plug-in's own thread.
    QMetaObject::invokeMethod(m_plugin, fn, Qt::BlockingQueuedConnection);
}

void PluginHarness::settle()
{
    // The blocking call runs after every event queued before it; the answers it caused are
    // then in this thread's queue.
    inPluginThread([] {});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QList<PluginHarness::Event> PluginHarness::named(const QString &event) const
{
    QList<Event> out;
    for (const Event &e : events) {
        if (e.event == event)
            out.append(e);
    }
    return out;
}

QStringList PluginHarness::names() const
{
    QStringList out;
    for (const Event &e : events)
        out.append(e.event);
    return out;
}

bool PluginHarness::waitForCount(const QString &event, int count, int timeoutMs)
{
    // Counts everything since the last clear(): after two matches, waiting for one more takes
    // count 3.
    return TestSupport::waitFor([&] { return named(event).size() >= count; }, timeoutMs);
}

void writeTimingSettings(const QVariantMap &values)
{
    QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
    // Drops keys left by an earlier test.
    store.clear();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        store.setValue(it.key(), it.value());
    store.sync();
}

QJsonObject hitEntry(int transponderId, qint64 timestamp, int lineId, int battery)
{
    return {{QStringLiteral("transponderId"), transponderId},
            {QStringLiteral("hitTimestamp"), timestamp},
            {QStringLiteral("lineId"), lineId},
            {QStringLiteral("batteryVoltage"), battery}};
}
