// The desk's registrations, payments and refunds; the racer lookups and the scanner are
// DeskRacerLookup's.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "addracerform.h"
#include "qeditabletreeview.h"
#include "qrunqueuelistwidget.h"
#include "refunddialog.h"
#include "runcontainerwidget.h"
#include "simplesaledialog.h"
#include "ticketprompts.h"

#include <QCursor>
#include <QJsonDocument>

namespace {

// A clientId that is present wins even when it cannot be read; racerId is looked at only if that
// key is absent. Going through QVariant accepts a number as well as a numeric string, so 42 and
// "42" both give 42. What does not convert gives -1, which addNewCheckIn treats as an unknown
// client.
int clientIdOf(const QJsonObject &client)
{
    const QJsonValue v = client.contains(QStringLiteral("clientId")) ? client.value(QStringLiteral("clientId"))
                                                                      : client.value(QStringLiteral("racerId"));
    bool ok = false;
    const int id = v.toVariant().toInt(&ok);
    return ok ? id : -1;
}

} // namespace

void TicketPluginForm::connectPayments()
{
    // A payment made on the check-in list comes back through paymentUpdate, so it is recorded
    // under the price list chosen on this form, and the result of the recording is returned to the
    // list.
    m_checkInList.setPaymentRecorder(
        [this](const QJsonObject &payment, bool quiet) { return paymentUpdate(payment, quiet); });
}

void TicketPluginForm::deskWarn(const QString &text)
{
    m_prompts->warning(this, tr("Ошибка"), text);
}

// Sends the client's data out first, then puts the registration in the list and returns its index.
// An unknown client (-1) goes out once as update_client_data; a known one goes out as
// update_local_client, preceded by update_client_data only when updateData is set.
QModelIndex TicketPluginForm::addNewCheckIn(QJsonObject client)
{
    const int id = clientIdOf(client);
    if (id == -1) {
        QJsonObject update = client;
        update.insert(QStringLiteral("trackKey"), trackId);
        update.insert(QStringLiteral("clientId"), -1);
        send(QStringLiteral("update_client_data"), update);
    } else {
        if (client.value(QStringLiteral("updateData")).toBool(false)) {
            m_racerLookup.renameKnownClient(id, client);
            QJsonObject update = client;
            update.insert(QStringLiteral("trackKey"), trackId);
            send(QStringLiteral("update_client_data"), update);
        }
        send(QStringLiteral("update_local_client"), m_racerLookup.takeKnownClient(id));
    }
    return m_checkInList.addRacerFromJson(client);
}

void TicketPluginForm::addRacerByForm()
{
    AddRacerForm form;
    form.setPrompts(m_prompts);
    if (form.exec() != QDialog::Accepted)
        return;
    const QModelIndex index =
        m_checkInList.addRacer(form.firstName, form.lastName, form.midName, form.kids, QString(), 0, -1, 0, -1);
    if (CheckInItem *r = m_checkInList.itemFromIndex(index))
        r->regTime = 0; // typed at the desk: it never expires
    // A tree view keeps children under the column 0 index, so the row is expanded through its
    // sibling there, whatever column addRacer returned.
    ui->tvCheckIn->expand(index.sibling(index.row(), 0));
    if (form.printBlank)
        emit safetyPrintRequested(index);
}

// Edits a whole registration: a child row is turned to its parent first, and a paid registration
// is refused. The record's fields are copied into the form and written back only when the form is
// accepted, so cancelling leaves the list untouched.
void TicketPluginForm::editRegistration(const QModelIndex &index)
{
    CheckInItem *r = m_checkInList.itemFromIndex(index);
    if (!r)
        return;
    if (r->parent)
        r = r->parent;
    if (r->payState) {
        m_prompts->warning(this, tr("Ошибка"), tr("Редактирование недоступно при состоянии оплаты \"Оплачен\""));
        return;
    }
    AddRacerForm form;
    form.setPrompts(m_prompts);
    form.firstName = r->firstName;
    form.lastName = r->lastName;
    form.midName = r->midName;
    for (const CheckInItem *kid : qAsConst(r->subItems)) {
        KidItem k;
        k.firstName = kid->firstName;
        k.lastName = kid->lastName;
        k.midName = kid->midName;
        k.uuid = kid->uuid;
        k.clientId = kid->clientId;
        k.runCount = kid->runCount;
        form.kids.append(k);
    }
    // Kept because exec() runs its own event loop: r may be gone by the time it returns, so the
    // record is found again by this uuid, and a vanished one ends the edit.
    const QString uuid = r->uuid;
    if (form.exec() != QDialog::Accepted)
        return;
    // The list may have changed while the form was open.
    const QModelIndex again = m_checkInList.indexByUuid(uuid, false);
    r = m_checkInList.itemFromIndex(again);
    if (!r)
        return;
    r->regTime = 0;
    r->firstName = capitalizeName(form.firstName);
    r->lastName = capitalizeName(form.lastName);
    r->midName = capitalizeName(form.midName);
    for (int i = 0; i < form.kids.size(); ++i) {
        const KidItem &k = form.kids.at(i);
        if (i < r->subItems.size()) {
            CheckInItem *kid = r->subItems.at(i);
            kid->firstName = k.firstName;
            kid->lastName = k.lastName;
            kid->midName = k.midName;
            kid->uuid = k.uuid;
        } else {
            m_checkInList.appendKid(r, k);
        }
    }
    if (r->subItems.size() > form.kids.size())
        m_checkInList.removeKids(r, form.kids.size());
    emit m_checkInList.layoutAboutToBeChanged();
    emit m_checkInList.layoutChanged();
    // Of the old index only the column number is used here; the row is taken from r, as the record
    // may have moved while the form was open.
    if (form.printBlank)
        emit safetyPrintRequested(m_checkInList.indexOf(r, index.column()));
    emit m_checkInList.checkInListUpdated(m_checkInList.toJson());
}

void TicketPluginForm::checkInItemClicked(QModelIndex index, QString dataId)
{
    // A dataId not listed here has no effect. ENQUEUE passes no index on: the signal only asks for
    // the move.
    if (dataId == QLatin1String("PAYSTATE"))
        m_checkInList.togglePayState(index, false, -1);
    else if (dataId == QLatin1String("SAFETY"))
        emit safetyPrintRequested(index);
    else if (dataId == QLatin1String("ENQUEUE"))
        emit moveToRunsRequested();
}

void TicketPluginForm::checkIn_doubleClicked(QModelIndex index)
{
    if (index.isValid())
        editRegistration(index);
}

// One click opens the editor for the discount and payment method columns alone, and not once the
// record's inRun is set.
void TicketPluginForm::on_tvCheckIn_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString key = m_checkInList.columnKey(index.column());
    if (key != QLatin1String("DISCOUNT") && key != QLatin1String("PAYMETHOD"))
        return;
    const CheckInItem *r = m_checkInList.itemFromIndex(index);
    if (r && !r->inRun)
        ui->tvCheckIn->edit(index);
}

void TicketPluginForm::checkInListUpdated(QJsonArray data)
{
    if (!plugin)
        return;
    send(QStringLiteral("local_request_answer"), {{"checkInList", data}});
    saveState(false);
}

void TicketPluginForm::removeSelectedRegistrations()
{
    if (!m_prompts->askYesNo(nullptr, tr("Подтверждение"), tr("Точно удалить?")))
        return;
    // selectedIndexes() holds one index per selected cell, so a row selected across several
    // columns is passed on several times.
    m_checkInList.removeItems(ui->tvCheckIn->selectionModel()->selectedIndexes());
}

void TicketPluginForm::on_pbRemovePaid_clicked()
{
    if (!m_prompts->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
        return;
    // The paid rows are collected first and removed in one call; removing inside the loop would
    // shift the rows still to be visited. Only top-level rows are looked at, so the parent's
    // payState decides.
    QModelIndexList paid;
    for (int row = 0; row < m_checkInList.rowCount(); ++row) {
        const QModelIndex index = m_checkInList.index(row, 0);
        const CheckInItem *r = m_checkInList.itemFromIndex(index);
        if (r && r->payState)
            paid.append(index);
    }
    m_checkInList.removeItems(paid);
}

bool TicketPluginForm::paymentUpdate(QJsonObject json, bool quiet)
{
    return m_payments.record(json, ui->cbPricesNames->currentText(), quiet);
}

void TicketPluginForm::on_pbSimplePayment_clicked()
{
    SimpleSaleDialog dialog;
    dialog.setSalesItems(m_pricesModel.currentPriceList());
    dialog.setDiscountList(m_pricesModel.discounts());
    dialog.setPayMethods(m_pricesModel.payMethods());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QJsonObject sale = dialog.saleData();
    if (sale.isEmpty())
        return;
    // Added after the empty check above, as an earlier insert would make an empty sale look
    // filled.
    sale.insert(QStringLiteral("priceType"), m_pricesModel.currentPriceType());
    paymentUpdate(sale);
}

void TicketPluginForm::on_actionRefundTicket_triggered()
{
    auto *run = ui->lwRunsList->currentItem()
        ? qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(ui->lwRunsList->currentItem()))
        : nullptr;
    if (!run || run->selectedCompetitorUuid().isEmpty())
        return;
    const QString uuid = run->selectedCompetitorUuid();
    const QJsonObject racer = run->competitorData(uuid);
    if (racer.isEmpty())
        return;
    const double ticketPrice = DeskPayments::ticketPrice(racer);
    // Counts the queued runs that hold this racer; that count caps the tickets offered for refund.
    // With the racer seated in three runs the dialog starts at 1 ticket and its maximum is 3.
    int holders = 0;
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        auto *w = qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(ui->lwRunsList->item(i)));
        if (w && w->hasRacer(uuid))
            ++holders;
    }
    RefundDialog dialog;
    dialog.clientName = racer.value(QStringLiteral("name")).toString();
    dialog.payKind = racer.value(QStringLiteral("payMethod")).toString();
    dialog.ticketPrice = ticketPrice;
    dialog.refundSum = ticketPrice;
    dialog.ticketsCount = 1;
    dialog.maxTicketsCount = holders;
    dialog.comment.clear();
    if (dialog.exec() != QDialog::Accepted)
        return;
    refundTickets(run->runQueueGuid, uuid, dialog.refundSum, dialog.ticketsCount, dialog.comment, racer);
}

// Frees seats in the run with runQueueGuid first, then in further runs from the head of the queue.
// When the recording fails, the method returns with every seat untouched.
void TicketPluginForm::refundTickets(const QString &runQueueGuid, const QString &racerUuid, double sum,
                                     int ticketCount, const QString &comment, QJsonObject payment, bool quiet)
{
    // The refund is on disk before a run gives up its seats.
    if (!m_payments.recordRefund(payment, sum, ticketCount, comment, ui->cbPricesNames->currentText(), quiet))
        return;
    QList<RunContainerWidget *> runs;
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        if (auto *w = qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(ui->lwRunsList->item(i))))
            runs.append(w);
    }
    for (RunContainerWidget *run : qAsConst(runs)) {
        if (run->runQueueGuid == runQueueGuid) {
            run->removeCompetitor(racerUuid);
            run->update();
            break;
        }
    }
    // One ticket is counted for the selected run above. With ticketCount 3, two more seats are
    // freed, in the first two runs that still hold the racer; if fewer hold one, the loop just
    // ends.
    int more = ticketCount - 1;
    for (RunContainerWidget *run : qAsConst(runs)) {
        if (more <= 0)
            break;
        if (run->hasRacer(racerUuid)) {
            run->removeCompetitor(racerUuid);
            run->update();
            --more;
        }
    }
    // Sent and saved once, after the seats are freed, so no half-done refund is broadcast from
    // here.
    runQueueChanged(QString(), false);
}

void TicketPluginForm::on_actionAddRacer_triggered()
{
    addRacerByForm();
}

void TicketPluginForm::on_bAddRacer_clicked()
{
    addRacerByForm();
}

void TicketPluginForm::on_actionEditRacer_triggered()
{
    editRegistration(ui->tvCheckIn->currentIndex());
}

void TicketPluginForm::on_actionRemoveRacer_triggered()
{
    removeSelectedRegistrations();
}

void TicketPluginForm::on_bRemoveRacerFromList_clicked()
{
    removeSelectedRegistrations();
}

bool TicketPluginForm::raceTabCurrent() const
{
    return currentTab == QLatin1String("RaceManagerForm");
}

void TicketPluginForm::lookupReplyReceived(const QByteArray &body, const QString &askerLinkGuid)
{
    m_racerLookup.replyReceived(body, askerLinkGuid);
}

void TicketPluginForm::on_bAddRacerFromDb_clicked()
{
    m_racerLookup.pickFromDatabase();
}

void TicketPluginForm::scannerText(const QString &text)
{
    m_racerLookup.scannerText(text);
}
