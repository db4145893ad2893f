#ifndef TIMINGBUS_H
#define TIMINGBUS_H

#include <QJsonObject>
#include <QString>

// How the parts of the timing plug-in put an event on the bus: always as the plug-in's own
// module, through its pluginSignal. The plug-in implements it; no part holds the plug-in.
class TimingBus
{
public:
    virtual ~TimingBus() = default;
    virtual void send(const QString &event, const QJsonObject &payload) = 0;
};

#endif // TIMINGBUS_H
