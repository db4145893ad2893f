#ifndef PLUGINHARNESS_H
#define PLUGINHARNESS_H

#include "lapvanetimingplugin.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The real timing plug-in object in this process, on its own thread, with every event it
// sends recorded here in the order sent.
class PluginHarness : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString module;
        QString event;
        QJsonObject payload;
    };

    PluginHarness();
    ~PluginHarness() override;

    LapvaneTimingPlugin *plugin() const { return m_plugin; }

    // Queued into the plug-in's thread as the bus would.
    void send(const QString &event, const QJsonObject &payload = QJsonObject(),
              const QString &module = QStringLiteral("probe"));
    // Runs fn in the plug-in's thread and waits for it.
    void inPluginThread(const std::function<void()> &fn);
    // Waits until every event queued so far has been handled and its answers recorded.
    void settle();

    QList<Event> events;
    QList<Event> named(const QString &event) const;
    QStringList names() const;
    bool waitForCount(const QString &event, int count, int timeoutMs = 5000);
    void clear() { events.clear(); }

private:
    LapvaneTimingPlugin *m_plugin = nullptr;
};

// Settings written to the plug-in's store before the plug-in is created.
void writeTimingSettings(const QVariantMap &values);

QJsonObject hitEntry(int transponderId, qint64 timestamp, int lineId = 0, int battery = 3000);

#endif // PLUGINHARNESS_H
