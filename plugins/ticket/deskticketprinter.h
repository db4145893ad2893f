#ifndef DESKTICKETPRINTER_H
#define DESKTICKETPRINTER_H

#include "deskbus.h"

#include <QJsonObject>
#include <QString>

class CheckInItem;
class VexoPluginInterface;

// Paper for the customer: the safety form's fields and its print request, boarding tickets of
// queued racers through the print plug-in, and the tickets of a registration painted on the
// receipt printer with the PIN's QR code. It holds no state of the desk: it is told the record
// and the caption, so a change to what a ticket or form shows stays here; the form picks what to
// print and marks a signed registration.
class DeskTicketPrinter
{
public:
    explicit DeskTicketPrinter(DeskBus *bus) : m_bus(bus) {}

    // The safety form's fields for a registration (none: a blank form).
    static QJsonObject safetyParams(const CheckInItem *record);
    // The print plug-in's requests go out through plugin; none yet: nothing is sent.
    void printSafety(const QJsonObject &params, VexoPluginInterface *plugin);
    // A queued racer's boarding ticket as ticketPrinted takes it.
    static QJsonObject runItemTicket(const QJsonObject &competitor, const QString &runName);
    // A ticket from the run queue goes to the print plug-in; a registration's tickets, one a run,
    // to the receipt printer under the caption.
    void print(const QJsonObject &json, const QString &caption, VexoPluginInterface *plugin);

private:
    DeskBus *m_bus;
};

#endif // DESKTICKETPRINTER_H
