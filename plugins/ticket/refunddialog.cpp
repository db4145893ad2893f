/*
 * Copies the public fields into the form when shown and back only on accept, so a cancelled dialog
 * leaves them as the caller set them.
 */
#include "refunddialog.h"
#include "ui_refunddialog.h"

RefundDialog::RefundDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RefundDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

RefundDialog::~RefundDialog()
{
    delete ui;
}

void RefundDialog::accept()
{
    refundSum = ui->sdbRefundSum->value();
    comment = ui->peComment->toPlainText();
    ticketsCount = ui->sbTicketsCount->value();
    QDialog::accept();
}

void RefundDialog::showEvent(QShowEvent *event)
{
    ui->lClientName->setText(clientName);
    ui->lPayKind->setText(payKind);
    ui->sdbRefundSum->setValue(refundSum);
    ui->peComment->setPlainText(comment);
    ui->sbTicketsCount->setValue(ticketsCount);
    ui->sbTicketsCount->setMaximum(maxTicketsCount);
    ui->peComment->setFocus();
    QDialog::showEvent(event);
}

// setupUi connects this slot by its name, so it must follow the spin box's name. Three tickets at
// 500 give 1500, replacing a sum typed by hand.
void RefundDialog::on_sbTicketsCount_valueChanged(int count)
{
    ui->sdbRefundSum->setValue(count * ticketPrice);
}
