#ifndef DESKBUS_H
#define DESKBUS_H

#include <QJsonObject>
#include <QString>

// What every part of the desk may do through the desk form that owns it: send a bus event, ask
// the operator in a message box, tell the operator in the window's pop-up, and write the
// system log.
class DeskBus
{
public:
    virtual ~DeskBus() = default;
    virtual void deskSend(const QString &event, const QJsonObject &payload) = 0;
    virtual void deskWarn(const QString &text) = 0;
    virtual void deskError(const QString &text) = 0;
    // Tells the operator without asking anything: an event for the pop-up and the system log
    // (held until the bus is wired when it comes while the plug-ins load).
    virtual void deskTell(const QString &event, const QJsonObject &report) = 0;
};

#endif // DESKBUS_H
