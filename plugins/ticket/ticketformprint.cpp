// Paper for the customer: the form picks what to print; DeskTicketPrinter prints it.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "lapvaneticketplugin.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"

// An invalid index is allowed and prints with signedBy null; a valid index whose record is not
// found prints nothing.
void TicketPluginForm::printSafety(const QModelIndex &mi)
{
    const CheckInItem *signedBy = nullptr;
    if (mi.isValid()) {
        CheckInItem *record = m_checkInList.itemFromIndex(mi);
        if (!record)
            return;
        // A signed form keeps the registration for the whole day.
        record->regTime = 0;
        signedBy = record;
        // A clientId of -1 means no known client, so there is no agreement date to update.
        if (record->clientId != -1)
            send(QStringLiteral("update_local_client"),
                 {{"clientId", record->clientId}, {"action", "updateSafetyAgreementDate"}});
        // Asks for a save because regTime was changed above.
        saveState(false);
    }
    m_ticketPrinter.printSafety(DeskTicketPrinter::safetyParams(signedBy), plugin);
}

void TicketPluginForm::printRunItemTicket(const QJsonObject &competitor, const QString &runName)
{
    ticketPrinted(DeskTicketPrinter::runItemTicket(competitor, runName));
}

void TicketPluginForm::on_actionPrintTicket_triggered()
{
    // A ticket needs both a current run and a racer selected in it; if either is missing, nothing
    // is printed.
    QListWidgetItem *item = ui->lwRunsList->currentItem();
    auto *run = item ? qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(item)) : nullptr;
    if (!run || run->selectedCompetitorUuid().isEmpty())
        return;
    printRunItemTicket(run->competitorData(run->selectedCompetitorUuid()), run->runName());
}

void TicketPluginForm::ticketPrinted(const QJsonObject &json)
{
    m_ticketPrinter.print(json, ticketCaption, plugin);
}
