#ifndef PRINTSTARTINGGRIDPREVIEWDIALOG_H
#define PRINTSTARTINGGRIDPREVIEWDIALOG_H

#include "printpreviewdialog.h"

class QRadioButton;
class QSpinBox;

// Preview of starting grids: karts per row and the pole side override the template's element.
class PrintStartingGridPreviewDialog : public PrintPreviewDialog
{
    Q_OBJECT
public:
    explicit PrintStartingGridPreviewDialog(QSettings *settings);

    void setJob(QJsonObject json) override;

    QSpinBox *sbInRowCount = nullptr;
    QRadioButton *rbPoleLeft = nullptr;
    QRadioButton *rbPoleRight = nullptr;
    int polePosition = -1;
    int inRowCount = -1;

private Q_SLOTS:
    void on_sbInRowCount_valueChanged(int val);
    void on_rbPoleLeft_clicked();
    void on_rbPoleRight_clicked();

private:
    void rerender();
};

#endif // PRINTSTARTINGGRIDPREVIEWDIALOG_H
