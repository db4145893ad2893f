/*
 * Asks how several runs are to be spread and closes on the first click of an option, leaving the
 * choice in seatVariant.
 */
#include "selectmultiseatvariantdialog.h"
#include "ui_selectmultiseatvariantdialog.h"

SelectMultiSeatVariantDialog::SelectMultiSeatVariantDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SelectMultiSeatVariantDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->buttonGroup->setId(ui->rbMultiStep1, 1);
    ui->buttonGroup->setId(ui->rbMultiStep2, 2);
}

SelectMultiSeatVariantDialog::~SelectMultiSeatVariantDialog()
{
    delete ui;
}

void SelectMultiSeatVariantDialog::accept()
{
    // The ids from the constructor are stored as they are; checkedId() gives -1 with no button
    // checked.
    seatVariant = ui->buttonGroup->checkedId();
    QDialog::accept();
}

void SelectMultiSeatVariantDialog::on_buttonGroup_buttonClicked(QAbstractButton *b)
{
    Q_UNUSED(b)
    accept();
}
