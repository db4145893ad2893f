#include "deskpayments.h"

#include "desktr.h"
#include "operatornotice.h"

#include <QJsonArray>
#include <QUuid>

DeskPayments::DeskPayments(DeskBus *bus) : m_bus(bus)
{
    m_worker.start();
    connect(&m_worker, &PaymentDbUpdater::remotePaymentsUpdated, this, [this](QJsonObject json) {
        qDebug("Remote to service sent");
        m_bus->deskSend(QStringLiteral("update_remote_payments"), json);
    });
    connect(&m_worker, &PaymentDbUpdater::paymentWriteFailed, this, &DeskPayments::writeFailed);
    connect(&m_worker, &PaymentDbUpdater::paidWithoutPayment, this, &DeskPayments::paidWithoutPayment);
}

void DeskPayments::checkAtStart(const QJsonArray &heldAsPaid)
{
    const PaymentJournal::Trouble trouble = m_worker.takeJournalTrouble();
    if (!trouble.event.isEmpty())
        m_bus->deskTell(trouble.event, trouble.report);
    if (!heldAsPaid.isEmpty())
        QMetaObject::invokeMethod(&m_worker, "checkHeldAsPaid", Qt::QueuedConnection, Q_ARG(QJsonArray, heldAsPaid));
}

void DeskPayments::paidWithoutPayment(const QJsonArray &missing)
{
    QStringList lines;
    for (const QJsonValue &v : missing) {
        const QJsonObject registration = v.toObject();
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
    m_bus->deskTell(QLatin1String(OperatorNotice::event),
                    OperatorNotice::payload(text, QJsonObject{{QStringLiteral("paidWithoutPayment"), missing}}));
}

bool DeskPayments::record(QJsonObject payment, const QString &priceKind)
{
    payment.insert(QStringLiteral("priceKind"), priceKind);
    QString error;
    if (m_worker.recordPayment(payment, &error))
        return true;
    const QString uuid = payment.value(QStringLiteral("uuid")).toString();
    const double sum = payment.value(QStringLiteral("paySum")).toDouble();
    m_bus->deskSend(
        QStringLiteral("write_sys_log"),
        {{"logStr", "ticket_plugin_error"},
         {"logData", QJsonObject{{"msg", QStringLiteral("payment not journaled: ") + error}, {"uuid", uuid}, {"sum", sum}}}});
    m_bus->deskWarn(
        deskTr("Оплата на сумму %1 не принята: её не удалось сохранить на диске (%2).").arg(sum).arg(error));
    return false;
}

bool DeskPayments::recordRefund(QJsonObject payment, double sum, int ticketCount, const QString &comment,
                                const QString &priceKind)
{
    payment.insert(QStringLiteral("uuid"), QUuid::createUuid().toString());
    payment.insert(QStringLiteral("runCount"), -ticketCount);
    payment.insert(QStringLiteral("paySum"), -sum);
    payment.insert(QStringLiteral("comment"), comment);
    return record(payment, priceKind);
}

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
    QMetaObject::invokeMethod(&m_worker, "updateApiKey", Qt::AutoConnection, Q_ARG(QJsonObject, payload));
}

void DeskPayments::updatePaymentsData(const QJsonObject &payload)
{
    QMetaObject::invokeMethod(&m_worker, "updatePaymentsData", Qt::AutoConnection, Q_ARG(QJsonObject, payload));
}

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
