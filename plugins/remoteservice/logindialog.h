#ifndef LOGINDIALOG_H
#define LOGINDIALOG_H

#include <QDialog>

namespace Ui {
class LoginDialog;
}

// Asks for the account's user name and password to fetch the track's key.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    QString userName() const;
    QString password() const;

private:
    Ui::LoginDialog *ui;
};

#endif // LOGINDIALOG_H
