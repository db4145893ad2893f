#ifndef TESTQRDIALOG_H
#define TESTQRDIALOG_H

#include <QDialog>

namespace Ui {
class TestQRDialog;
}
class QRPainterWidget;

// A dialog that shows a ticket preview; kept for checking a receipt layout by eye.
class TestQRDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TestQRDialog(QWidget *parent = nullptr);
    ~TestQRDialog() override;

    QRPainterWidget *qrWidget() const;

private:
    Ui::TestQRDialog *ui;
};

#endif // TESTQRDIALOG_H
