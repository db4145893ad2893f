#ifndef SEATSVARINATDIALOG_H
#define SEATSVARINATDIALOG_H

#include <QDialog>

namespace Ui {
class SeatsVarinatDialog;
}

// Asks whether dropped racers take the free karts in order or at random. The race tab keeps
// one for its whole life, so the last choice is offered again.
class SeatsVarinatDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SeatsVarinatDialog(QWidget *parent = nullptr);
    ~SeatsVarinatDialog() override;

    int variant = 0; // 0 in order, 1 at random

public slots:
    void accept() override;

private:
    Ui::SeatsVarinatDialog *ui;
};

#endif // SEATSVARINATDIALOG_H
