/*
 * Edits a customer's name and list of kids in a dialog, working on copies until the user confirms.
 * showEvent copies the public fields into the widgets and the kids model, and accept copies them
 * back, so cancelling leaves the caller's fields unchanged. The fields must be set before the
 * dialog is shown.
 */
#include "addracerform.h"
#include "ui_addracerform.h"

#include "ticketprompts.h"

namespace {

// Compares the lists in order, so the same kids in another order count as different. A new KidItem
// field that should be saved has to be added here, or a change to it alone goes unnoticed by
// accept.
bool sameKids(const QList<KidItem> &a, const QList<KidItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const KidItem &x = a.at(i);
        const KidItem &y = b.at(i);
        if (x.firstName != y.firstName || x.lastName != y.lastName || x.midName != y.midName || x.uuid != y.uuid
            || x.salesCommonId != y.salesCommonId || x.runCount != y.runCount || x.clientId != y.clientId)
            return false;
    }
    return true;
}

} // namespace

AddRacerForm::AddRacerForm(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddRacerForm)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->tvKidsList->setItemDelegate(&delegate);
    ui->tvKidsList->setModel(&model);
    model.setColumnsWidth(ui->tvKidsList);
    ui->tvKidsList->addAction(ui->actionAddKid);
    ui->tvKidsList->addAction(ui->actionRemoveKid);
}

AddRacerForm::~AddRacerForm()
{
    // The model is a member and is destroyed before the base class deletes the child view, so the
    // view lets go of it first.
    ui->tvKidsList->setModel(nullptr);
    delete ui;
}

void AddRacerForm::showEvent(QShowEvent *event)
{
    ui->leFirstName->setText(firstName);
    ui->leLastName->setText(lastName);
    ui->leMidName->setText(midName);
    // Equal lists are left alone, which avoids resetting the model for nothing.
    if (!sameKids(model.kids(), kids))
        model.setKids(kids);
    // Makes the view lay out its rows again even when setKids was skipped.
    emit model.layoutAboutToBeChanged();
    emit model.layoutChanged();
    QDialog::showEvent(event);
}

void AddRacerForm::accept()
{
    firstName = ui->leFirstName->text();
    lastName = ui->leLastName->text();
    midName = ui->leMidName->text();
    if (!sameKids(model.kids(), kids))
        kids = model.kids();
    QDialog::accept();
}

void AddRacerForm::addKid()
{
    const QModelIndex index = model.addKid();
    ui->tvKidsList->setCurrentIndex(index);
    // Opens the editor on the new row at once, so the name can be typed without another click.
    ui->tvKidsList->edit(index);
}

void AddRacerForm::removeKid()
{
    const QModelIndexList selected = ui->tvKidsList->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    WidgetTicketPrompts boxes;
    // The local boxes object serves as the fallback and lives until the end of this call, long
    // enough for the question.
    TicketPrompts *ask = prompts ? prompts : &boxes;
    if (ask->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
        model.removeKids(selected);
}

void AddRacerForm::on_pushButton_clicked()
{
    // Set before accept, because accept ends exec() and the caller may then read the flag.
    printBlank = true;
    accept();
}

void AddRacerForm::on_actionAddKid_triggered()
{
    addKid();
}

void AddRacerForm::on_actionRemoveKid_triggered()
{
    removeKid();
}
