#ifndef DESKPAYMENTS_H
#define DESKPAYMENTS_H

#include "deskbus.h"
#include "paymentdbupdater.h"

#include <QJsonObject>
#include <QObject>

// The desk's payments: it owns the payment writer (its thread, journal and database connection)
// and decides what a sale or a refund record holds and what the operator is told when one is not
// taken or not yet stored. A sale is on disk before anyone is told it happened; the form only
// says which sale and shows the rows. A change to how a payment is recorded stays here and in
// PaymentDbUpdater.
class DeskPayments : public QObject
{
    Q_OBJECT
public:
    explicit DeskPayments(DeskBus *bus);

    PaymentDbUpdater *worker() { return &m_worker; }

    // Journals one payment of the price list named priceKind; false when it was not taken. The
    // operator who made it at the desk is told at once; one asked for by a client's request
    // (quiet) is kept for tellRefused, so that the request is answered and nothing waits for
    // the operator.
    bool record(QJsonObject payment, const QString &priceKind, bool quiet = false);
    // The refund of ticketCount tickets of a racer's payment, recorded as a payment of its own.
    bool recordRefund(QJsonObject payment, double sum, int ticketCount, const QString &comment,
                      const QString &priceKind, bool quiet = false);
    // What was refused for a client's request since the last call goes to the window's pop-up and
    // the system log: one notice per cause, naming each racer and sum.
    void tellRefused(const QString &request);
    // One ticket's price after the racer's discount ("=N" off the price, or a percentage).
    static double ticketPrice(const QJsonObject &racer);

    // The online service's key and its payments data, for the writer's reports.
    void updateApiKey(const QJsonObject &payload);
    void updatePaymentsData(const QJsonObject &payload);

    // A stored payment the writer could not write yet: the log and the operator hear of it.
    void writeFailed(const QJsonObject &info);

    // At start, once the desk's state is read: what the journal held that could not be read, and
    // the registrations held as paid ({"uuid", "name", "sum", "cashierId"}) whose payment is
    // nowhere, go to the operator once.
    void checkAtStart(const QJsonArray &heldAsPaid);
    // The operator hears of registrations held as paid without a payment, to enter them again.
    void paidWithoutPayment(const QJsonArray &missing);

private:
    // Journals payment; a refusal is told as record() says. racerUuid and refund name what the
    // client's request asked for.
    bool take(QJsonObject payment, const QString &priceKind, bool quiet, const QString &racerUuid, bool refund);

    struct Refused
    {
        bool refund;
        QString why;
        QString uuid;
        QString name;
        double sum;
    };

    DeskBus *m_bus;
    PaymentDbUpdater m_worker;
    QList<Refused> m_refused;
};

#endif // DESKPAYMENTS_H
