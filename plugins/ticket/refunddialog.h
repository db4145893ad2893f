#ifndef REFUNDDIALOG_H
#define REFUNDDIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class RefundDialog;
}

// Refund of tickets of one racer of a queued run: sum, number of tickets and a reason.
class RefundDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RefundDialog(QWidget *parent = nullptr);
    ~RefundDialog() override;

    QString clientName;
    QString payKind;
    double ticketPrice = 0.0;
    double refundSum = 0.0;
    QString comment;
    qint32 ticketsCount = 1;
    qint32 maxTicketsCount = 99;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_sbTicketsCount_valueChanged(int count);

private:
    Ui::RefundDialog *ui;
};

#endif // REFUNDDIALOG_H
