#ifndef COMMANDHARNESS_H
#define COMMANDHARNESS_H

#include "lapvanetimingplugin.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The real timing plug-in object in this process, on its own thread; every event it sends is
// recorded here in the order sent.
class CommandHarness : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString module;
        QString event;
        QJsonObject payload;
    };

    CommandHarness();
    ~CommandHarness() override;

    LapvaneTimingPlugin *plugin() const { return m_plugin; }

    void send(const QString &event, const QJsonObject &payload = QJsonObject());
    void inPluginThread(const std::function<void()> &fn);
    // Every event queued so far handled and its answers recorded.
    void settle();

    QList<Event> events;
    QList<Event> named(const QString &event) const;
    QStringList names() const;
    void clear() { events.clear(); }

private:
    LapvaneTimingPlugin *m_plugin = nullptr;
};

// A requester as the race form is one: registered, answered through its pluginSlot.
class TestRequester : public QObject
{
    Q_OBJECT
public:
    explicit TestRequester(bool registered);
    ~TestRequester() override;
    qint64 sender() const;
    QList<QPair<QString, QJsonObject>> received;

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData);

private:
    bool m_registered;
};

QJsonObject hitEntry(int transponderId, qint64 timestamp, int lineId = 0, int battery = 3000);

#endif // COMMANDHARNESS_H
