#ifndef RACETABTEST_H
#define RACETABTEST_H

// What the in-process tests of the race tab share: the plug-in's bus log and answers to the
// modal windows the tab opens.
#include "lapvaneraceplugin.h"
#include "modalwatch.h"

#include <QJsonObject>

namespace RaceTabTest {

struct Sent
{
    QString module;
    QString event;
    QJsonObject payload;
};

// Everything the plug-in puts on the bus, in order.
struct BusLog
{
    explicit BusLog(LapvaneRacePlugin *plugin)
    {
        connection = QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                                      [this](const QString &m, const QString &e, const QJsonObject &p) {
                                          list.append({m, e, p});
                                      });
    }
    ~BusLog() { QObject::disconnect(connection); }
    QStringList events() const
    {
        QStringList names;
        for (const Sent &s : list)
            names << s.event;
        return names;
    }
    QList<QJsonObject> named(const QString &event) const
    {
        QList<QJsonObject> out;
        for (const Sent &s : list)
            if (s.event == event)
                out << s.payload;
        return out;
    }
    QJsonObject last(const QString &event) const
    {
        const QList<QJsonObject> all = named(event);
        return all.isEmpty() ? QJsonObject() : all.last();
    }
    int count(const QString &event) const { return named(event).size(); }
    QList<Sent> list;
    QMetaObject::Connection connection;
};

using TestSupport::answerNextMessage;
using TestSupport::onNextModal;

} // namespace RaceTabTest

#endif // RACETABTEST_H
