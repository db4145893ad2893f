#ifndef SELECTMULTISEATVARIANTDIALOG_H
#define SELECTMULTISEATVARIANTDIALOG_H

#include <QDialog>

class QAbstractButton;

namespace Ui {
class SelectMultiSeatVariantDialog;
}

// How registrations with several runs are spread over the queue: 1 consecutive runs,
// 2 every other run, -1 nothing chosen.
class SelectMultiSeatVariantDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectMultiSeatVariantDialog(QWidget *parent = nullptr);
    ~SelectMultiSeatVariantDialog() override;

    qint32 seatVariant = 1;

public slots:
    void accept() override;

private slots:
    void on_buttonGroup_buttonClicked(QAbstractButton *b);

private:
    Ui::SelectMultiSeatVariantDialog *ui;
};

#endif // SELECTMULTISEATVARIANTDIALOG_H
