/*
 * Passes sales and refunds to the payment worker's journal and reports what goes wrong with them
 * over the desk bus. record() and recordRefund() both end in take(), which returns true once the
 * worker has accepted the payment. A refusal is told to the operator at once, or, for a quiet
 * call, collected in m_refused until tellRefused() turns the list into notices. Troubles the
 * worker finds later come back through its signals, connected in the constructor.
 */
#include "deskpayments.h"

#include "desktr.h"
#include "operatornotice.h"

#include <QDebug>
#include <QJsonArray>
#include <QUuid>

DeskPayments::DeskPayments(DeskBus *bus) : m_bus(bus)
{
    m_worker.start();
    // With this as the context object the lambda runs in this object's thread, even when the
    // signal is emitted from another one, so the bus is not called from the worker's thread.
    connect(&m_worker, &PaymentDbUpdater::remotePaymentsUpdated, this, [this](QJsonObject json) {
        qDebug("Remote to service sent");
        m_bus->deskSend(QStringLiteral("update_remote_payments"), json);
    });
    connect(&m_worker, &PaymentDbUpdater::paymentWriteFailed, this, &DeskPayments::writeFailed);
    connect(&m_worker, &PaymentDbUpdater::paidWithoutPayment, this, &DeskPayments::paidWithoutPayment);
}

void DeskPayments::checkAtStart(const QJsonArray &heldAsPaid)
{
    // An empty event name means there is nothing to report about the journal.
    const PaymentJournal::Trouble trouble = m_worker.takeJournalTrouble();
    if (!trouble.event.isEmpty())
        m_bus->deskTell(trouble.event, trouble.report);
    // Every sale would be refused: the operator hears of it before the first one.
    if (!m_worker.journalOpenError().isEmpty())
        m_bus->deskTell(QLatin1String(OperatorNotice::event),
                        OperatorNotice::payload(deskTr("Журнал оплат %1 не открывается (%2): оплаты не будут приниматься, "
                                                       "пока это не исправлено.")
                                                    .arg(m_worker.journalFile(), m_worker.journalOpenError()),
                                                QJsonObject{{"msg", QStringLiteral("payments journal not opened: ")
                                                                        + m_worker.journalOpenError()},
                                                            {"file", m_worker.journalFile()}}));
    // Queued, so this method returns before the check has run. The slot is found by its name at
    // run time: renaming it in the worker, or changing its argument, still compiles but the call
    // then fails.
    if (!heldAsPaid.isEmpty())
        QMetaObject::invokeMethod(&m_worker, "checkHeldAsPaid", Qt::QueuedConnection, Q_ARG(QJsonArray, heldAsPaid));
}

void DeskPayments::paidWithoutPayment(const QJsonArray &missing)
{
    QStringList lines;
    for (const QJsonValue &v : missing) {
        const QJsonObject registration = v.toObject();
        // A cashierId that is missing or -1 stands for the cash desk itself. Any other id is shown
        // by the cashier's name, or by its number when the name is blank: id 7 gives "#7".
        const QString cashier = registration.value(QStringLiteral("cashierId")).toInt(-1) == -1
            ? deskTr("касса")
            : registration.value(QStringLiteral("cashierName")).toString();
        lines.append(deskTr("%1, сумма %2, кассир: %3")
                         .arg(registration.value(QStringLiteral("name")).toString())
                         .arg(registration.value(QStringLiteral("sum")).toDouble())
                         .arg(cashier.isEmpty() ? QStringLiteral("#%1").arg(registration.value(QStringLiteral("cashierId")).toInt())
                                                : cashier));
    }
    const QString text = deskTr("Участники отмечены оплаченными, но их оплаты нет ни в базе данных, ни в журнале оплат. "
                                "Внесите эти оплаты снова:\n%1")
                             .arg(lines.join(QLatin1Char('\n')));
    // The registrations go along unchanged in the report, so the log keeps their uuids, which the
    // text for the operator leaves out.
    m_bus->deskTell(QLatin1String(OperatorNotice::event),
                    OperatorNotice::payload(text, QJsonObject{{QStringLiteral("paidWithoutPayment"), missing}}));
}

namespace {

// The racer a payment is for: a registration's names, or a seated racer's "name".
QString racerOf(const QJsonObject &payment)
{
    // Falls back to "name" when the three name parts join to nothing; the result may still be
    // empty, and take() then words its warning without a racer.
    const QString joined = PaymentDbUpdater::joinName(payment.value(QStringLiteral("lastName")).toString(),
                                                      payment.value(QStringLiteral("firstName")).toString(),
                                                      payment.value(QStringLiteral("midName")).toString());
    return joined.isEmpty() ? payment.value(QStringLiteral("name")).toString() : joined;
}

} // namespace

// Here the payment's own uuid also names the racer in a refusal; for a refund the two differ.
bool DeskPayments::record(QJsonObject payment, const QString &priceKind, bool quiet)
{
    return take(payment, priceKind, quiet, payment.value(QStringLiteral("uuid")).toString(), false);
}

// A refund is a payment with its amounts negated, so sum and ticketCount are passed as positive
// numbers: 2 tickets for 500 are recorded as runCount -2 and paySum -500. The caller's object
// stays as it was, since payment is a copy.
bool DeskPayments::recordRefund(QJsonObject payment, double sum, int ticketCount, const QString &comment,
                                const QString &priceKind, bool quiet)
{
    // Read before the next line replaces it. The refund needs a uuid of its own to be a separate
    // record, while a refusal has to name the racer the request asked about.
    const QString racerUuid = payment.value(QStringLiteral("uuid")).toString();
    payment.insert(QStringLiteral("uuid"), QUuid::createUuid().toString());
    payment.insert(QStringLiteral("runCount"), -ticketCount);
    payment.insert(QStringLiteral("paySum"), -sum);
    payment.insert(QStringLiteral("comment"), comment);
    return take(payment, priceKind, quiet, racerUuid, true);
}

// Common end of sales and refunds. On success nobody is told anything; on failure the worker's
// reason is joined with the journal's file name, and quiet decides who hears of it and when.
bool DeskPayments::take(QJsonObject payment, const QString &priceKind, bool quiet, const QString &racerUuid, bool refund)
{
    payment.insert(QStringLiteral("priceKind"), priceKind);
    QString failure;
    if (m_worker.recordPayment(payment, &failure))
        return true;
    const QString error = QStringLiteral("%1: %2").arg(m_worker.journalFile(), failure);
    const QString uuid = payment.value(QStringLiteral("uuid")).toString();
    const double sum = payment.value(QStringLiteral("paySum")).toDouble();
    const QString racer = racerOf(payment);
    if (quiet) {
        // A refund's paySum is negative, so the sign is turned back: a refused refund of 500 is
        // listed as 500, not -500.
        m_refused.append({refund, error, racerUuid, racer, refund ? -sum : sum});
        return false;
    }
    // The log entry is sent before the message box is raised, so it does not depend on the
    // operator answering.
    m_bus->deskSend(QStringLiteral("write_sys_log"),
                    {{"logStr", "ticket_plugin_error"},
                     {"logData", QJsonObject{{"msg", QStringLiteral("payment not journaled: ") + error},
                                             {"uuid", uuid},
                                             {"name", racer},
                                             {"sum", sum}}}});
    m_bus->deskWarn(racer.isEmpty()
                        ? deskTr("Оплата на сумму %1 не принята: её не удалось сохранить на диске (%2).").arg(sum).arg(error)
                        : deskTr("Оплата участника %1 на сумму %2 не принята: её не удалось сохранить на диске (%3).")
                              .arg(racer)
                              .arg(sum)
                              .arg(error));
    return false;
}

void DeskPayments::tellRefused(const QString &request)
{
    // One notice per cause: a request for several racers refused for one reason is one event.
    while (!m_refused.isEmpty()) {
        // A copy, not a reference: the loop below erases this very entry from the list and goes on
        // comparing the others with it. As the entry matches itself, each pass removes at least
        // one, and the outer loop ends. Refusals A (payment), B (refund) and C (payment) with the
        // same reason give two notices: A with C, then B.
        const Refused first = m_refused.first();
        QStringList lines;
        QJsonArray logged;
        for (auto it = m_refused.begin(); it != m_refused.end();) {
            if (it->refund != first.refund || it->why != first.why) {
                ++it;
                continue;
            }
            lines.append(deskTr("%1, сумма %2").arg(it->name).arg(it->sum));
            logged.append(QJsonObject{{"uuid", it->uuid}, {"name", it->name}, {"sum", it->sum}});
            // erase() returns the entry after the removed one, so the iterator is stepped by hand
            // only for entries that are kept.
            it = m_refused.erase(it);
        }
        qWarning().noquote() << "ticket desk: cash-desk request" << request << (first.refund ? "refund" : "payment")
                             << "not journaled, refused:" << first.why << lines.join(QLatin1String("; "));
        const QString text = first.refund
            ? deskTr("Возврат по запросу кассового приложения не принят: его не удалось сохранить на диске (%1). "
                     "Билеты этих участников остались в заездах:\n%2")
            : deskTr("Оплата по запросу кассового приложения не принята: её не удалось сохранить на диске (%1). "
                     "Эти участники не оплачены и не рассажены:\n%2");
        // Both values go into one arg() call, which fills the places in a single pass: a "%2"
        // inside the reason or a racer's name is not mistaken for a placeholder.
        m_bus->deskTell(QLatin1String(OperatorNotice::event),
                        OperatorNotice::payload(text.arg(first.why, lines.join(QLatin1Char('\n'))),
                                                QJsonObject{{"request", request},
                                                            {"msg", QStringLiteral("payment not journaled: ") + first.why},
                                                            {"refused", logged}}));
    }
}

// With a price of 500, "=100" gives 400 and "10" gives 500 * 90 / 100 = 450. An empty discount
// converts to 0 and leaves 500.
double DeskPayments::ticketPrice(const QJsonObject &racer)
{
    const double price = racer.value(QStringLiteral("price")).toDouble();
    const QString discount = racer.value(QStringLiteral("discountValue")).toString();
    if (discount.startsWith(QLatin1Char('=')))
        return price - discount.mid(1).toDouble();
    return price * (100.0 - discount.toDouble()) / 100.0; // not a number: no discount
}

void DeskPayments::updateApiKey(const QJsonObject &payload)
{
    // Runs at once if the caller is in the thread the worker object lives in, and is queued to
    // that thread otherwise. The slot is looked up by name, as in checkAtStart().
    QMetaObject::invokeMethod(&m_worker, "updateApiKey", Qt::AutoConnection, Q_ARG(QJsonObject, payload));
}

void DeskPayments::updatePaymentsData(const QJsonObject &payload)
{
    QMetaObject::invokeMethod(&m_worker, "updatePaymentsData", Qt::AutoConnection, Q_ARG(QJsonObject, payload));
}

// Unlike a refusal in take(), this concerns a payment that was already accepted, so nothing is
// added to m_refused and the operator is not asked to enter it again, just told that the write
// will be repeated.
void DeskPayments::writeFailed(const QJsonObject &info)
{
    const QString uuid = info.value(QStringLiteral("uuid")).toString();
    const double sum = info.value(QStringLiteral("sum")).toDouble();
    const QString message = info.value(QStringLiteral("msg")).toString();
    m_bus->deskSend(QStringLiteral("write_sys_log"),
                          {{"logStr", "ticket_plugin_error"},
                           {"logData", QJsonObject{{"msg", message}, {"uuid", uuid}, {"sum", sum}}}});
    m_bus->deskWarn(deskTr("Оплата на сумму %1 пока не записана в базу данных (%2). Запись будет повторена.")
                              .arg(sum)
                              .arg(message));
}
