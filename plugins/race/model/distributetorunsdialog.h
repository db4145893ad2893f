#ifndef DISTRIBUTETORUNSDIALOG_H
#define DISTRIBUTETORUNSDIALOG_H

#include <QDialog>

namespace Ui {
class DistributeToRunsDialog;
}

// How racers are spread over runs: number of groups, kind of run, clear first, shuffle.
class DistributeToRunsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DistributeToRunsDialog(QWidget *parent = nullptr);
    ~DistributeToRunsDialog() override;

    int groupsCount() const;
    int runKind() const;
    bool clearSeats() const;
    bool randomShuffleSeats() const;

private:
    Ui::DistributeToRunsDialog *ui;
};

#endif // DISTRIBUTETORUNSDIALOG_H
