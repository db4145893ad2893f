#ifndef ADDRUNSDIALOG_H
#define ADDRUNSDIALOG_H

#include <QDialog>

namespace Ui {
class AddRunsDialog;
}

// How many runs to append to the queue, how long they are and when the first starts.
class AddRunsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddRunsDialog(QWidget *parent = nullptr);
    ~AddRunsDialog() override;

    int runsCount() const;
    int runsDuration() const;
    void setRunsDuration(int minutes);
    void setRunStart(qint64 seconds);
    qint64 runStart() const;
    void enableRunStart();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::AddRunsDialog *ui;
};

#endif // ADDRUNSDIALOG_H
