/*
 * Turns the state of one radio button into the variant number; cancelling leaves the number from
 * the last accepted choice.
 */
#include "seatsvarinatdialog.h"
#include "ui_seatsvarinatdialog.h"

SeatsVarinatDialog::SeatsVarinatDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::SeatsVarinatDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

SeatsVarinatDialog::~SeatsVarinatDialog()
{
    delete ui;
}

void SeatsVarinatDialog::accept()
{
    variant = ui->rbStratight->isChecked() ? 0 : 1;
    QDialog::accept();
}
