/*
 * Hands out the preview widget of its form, which stays owned by the dialog.
 */
#include "testqrdialog.h"
#include "ui_testqrdialog.h"

TestQRDialog::TestQRDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TestQRDialog)
{
    ui->setupUi(this);
}

TestQRDialog::~TestQRDialog()
{
    delete ui;
}

QRPainterWidget *TestQRDialog::qrWidget() const
{
    return ui->qrWidget;
}
