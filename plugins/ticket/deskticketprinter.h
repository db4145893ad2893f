#ifndef DESKTICKETPRINTER_H
#define DESKTICKETPRINTER_H

#include <QJsonObject>
#include <QString>

class CheckInItem;
class VexoPluginInterface;

// What the desk's printing needs of the desk that owns it.
class DeskTicketPrinterOwner
{
public:
    virtual ~DeskTicketPrinterOwner() = default;
    virtual void printerSend(const QString &event, const QJsonObject &payload) = 0;
    // The operator's pop-up, and the system log.
    virtual void printerWarn(const QString &text) = 0;
    virtual void printerError(const QString &text) = 0;
    // The plug-in object the print plug-in's requests go out through; none yet: nothing is sent.
    virtual VexoPluginInterface *printerPlugin() const = 0;
};

// Paper for the customer: the safety form's fields and its print request, boarding tickets of
// queued racers through the print plug-in, and the tickets of a registration painted on the
// receipt printer with the PIN's QR code. It holds no state of the desk: it is told the record
// and the caption, so a change to what a ticket or form shows stays here; the form picks what to
// print and marks a signed registration.
class DeskTicketPrinter
{
public:
    explicit DeskTicketPrinter(DeskTicketPrinterOwner *owner) : m_owner(owner) {}

    // The safety form's fields for a registration (none: a blank form).
    static QJsonObject safetyParams(const CheckInItem *record);
    void printSafety(const QJsonObject &params);
    // A queued racer's boarding ticket as ticketPrinted takes it.
    static QJsonObject runItemTicket(const QJsonObject &competitor, const QString &runName);
    // A ticket from the run queue goes to the print plug-in; a registration's tickets, one a run,
    // to the receipt printer under the caption.
    void print(const QJsonObject &json, const QString &caption);

private:
    DeskTicketPrinterOwner *m_owner;
};

#endif // DESKTICKETPRINTER_H
