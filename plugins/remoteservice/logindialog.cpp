/*
 * Wraps a generated form whose two fields the caller reads after exec(), while the dialog object
 * still exists.
 */
#include "logindialog.h"

#include "ui_logindialog.h"

LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LoginDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

LoginDialog::~LoginDialog()
{
    delete ui;
}

QString LoginDialog::userName() const
{
    return ui->leUserName->text();
}

QString LoginDialog::password() const
{
    return ui->lePassword->text();
}
