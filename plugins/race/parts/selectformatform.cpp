/*
 * Copies the three spin boxes into the public fields on OK, before the dialog closes; Cancel
 * leaves the values of the last accepted pick.
 */
#include "selectformatform.h"
#include "ui_selectformatform.h"

SelectFormatForm::SelectFormatForm(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SelectFormatForm)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

SelectFormatForm::~SelectFormatForm()
{
    delete ui;
}

void SelectFormatForm::accept()
{
    startPosition = ui->sbStartPosition->value();
    count = ui->sbCount->value();
    step = ui->sbStep->value();
    QDialog::accept();
}
