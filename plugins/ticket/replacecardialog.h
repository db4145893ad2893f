#ifndef REPLACECARDIALOG_H
#define REPLACECARDIALOG_H

#include <QDialog>

namespace Ui {
class ReplaceCarDialog;
}

// Asks why a racer who has already been on track gets another car.
class ReplaceCarDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReplaceCarDialog(QWidget *parent = nullptr);
    ~ReplaceCarDialog() override;

    // "brokenCar", "wrongCar", or empty when neither is checked.
    QString changeCarReason() const;

private:
    Ui::ReplaceCarDialog *ui;
};

#endif // REPLACECARDIALOG_H
