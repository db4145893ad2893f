#ifndef EVENTRECORDER_H
#define EVENTRECORDER_H

#include <QJsonObject>
#include <QList>
#include <QObject>

// Receives a plug-in's events in the test's thread (queued from the plug-in's thread).
class EventRecorder : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString module;
        QString event;
        QJsonObject payload;
    };

    QList<QJsonObject> named(const QString &event) const
    {
        QList<QJsonObject> list;
        for (const Event &e : events) {
            if (e.event == event)
                list.append(e.payload);
        }
        return list;
    }

    QList<Event> events;

public Q_SLOTS:
    void record(QString module, QString event, QJsonObject payload) { events.append({module, event, payload}); }
};

#endif // EVENTRECORDER_H
