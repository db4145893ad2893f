#include "deskpayments.h"

#include "desktr.h"

#include <QUuid>

DeskPayments::DeskPayments(DeskBus *bus) : m_bus(bus)
{
    m_worker.start();
    connect(&m_worker, &PaymentDbUpdater::remotePaymentsUpdated, this, [this](QJsonObject json) {
        qDebug("Remote to service sent");
        m_bus->deskSend(QStringLiteral("update_remote_payments"), json);
    });
    connect(&m_worker, &PaymentDbUpdater::paymentWriteFailed, this, &DeskPayments::writeFailed);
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
