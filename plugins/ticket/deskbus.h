#ifndef DESKBUS_H
#define DESKBUS_H

#include <QJsonObject>
#include <QString>

// What every part of the desk may do through the desk form that owns it: send a bus event, put
// up the operator's pop-up, and write the system log.
class DeskBus
{
public:
    virtual ~DeskBus() = default;
    virtual void deskSend(const QString &event, const QJsonObject &payload) = 0;
    virtual void deskWarn(const QString &text) = 0;
    virtual void deskError(const QString &text) = 0;
};

#endif // DESKBUS_H
