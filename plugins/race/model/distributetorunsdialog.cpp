/*
 * Shows a modal form and hands its widgets' current values to the caller through plain getters,
 * which read the widgets at each call, so they work only while the dialog exists.
 */
#include "distributetorunsdialog.h"
#include "ui_distributetorunsdialog.h"

DistributeToRunsDialog::DistributeToRunsDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::DistributeToRunsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DistributeToRunsDialog::~DistributeToRunsDialog()
{
    // The form object has no Qt parent, so the dialog must delete it itself.
    delete ui;
}

int DistributeToRunsDialog::groupsCount() const
{
    return ui->sbGroupsCount->value();
}

int DistributeToRunsDialog::runKind() const
{
    return ui->cbRunKind->currentIndex();
}

bool DistributeToRunsDialog::clearSeats() const
{
    return ui->cbClearSeats->isChecked();
}

bool DistributeToRunsDialog::randomShuffleSeats() const
{
    return ui->cbRandomShuffleSeats->isChecked();
}
