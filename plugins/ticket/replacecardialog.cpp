/*
 * Shows the possible reasons for a car change and turns the checked radio button into a code
 * string, with the broken car tested first.
 */
#include "replacecardialog.h"
#include "ui_replacecardialog.h"

ReplaceCarDialog::ReplaceCarDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ReplaceCarDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

ReplaceCarDialog::~ReplaceCarDialog()
{
    delete ui;
}

QString ReplaceCarDialog::changeCarReason() const
{
    if (ui->rbBrokenCar->isChecked())
        return QStringLiteral("brokenCar");
    if (ui->rbWrongCar->isChecked())
        return QStringLiteral("wrongCar");
    return QString();
}
