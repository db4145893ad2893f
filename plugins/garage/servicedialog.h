#ifndef SERVICEDIALOG_H
#define SERVICEDIALOG_H

#include "servicereglamentmodel.h"

#include <QDateTime>
#include <QDialog>
#include <QJsonArray>

namespace Ui {
class ServiceDialog;
}

// One entry of a kart's service log: when, which operation, who, and a comment. The dialog only
// collects the values; the garage tab stores them.
class ServiceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ServiceDialog(QWidget *parent = nullptr);
    ~ServiceDialog() override;

    void setComplaintMode();
    void lockOperation();
    void appendToTitle(const QString &text);
    void setComment(const QString &comment);
    void setDateTime(const QDateTime &dateTime);
    void setOperations(const ServiceReglamentModel::ReglamentItem &row);
    void selectOperation(int id);
    void setPersonalList(const QJsonArray &personalList);
    void setPersonalName(const QString &name);

    // Set by accept().
    int personalId = -1;
    int operationId = -1;
    QString operationName;
    QString comment;
    QString personalName;
    QDateTime operationDateTime;

public slots:
    void accept() override;

private:
    Ui::ServiceDialog *ui;
};

#endif // SERVICEDIALOG_H
