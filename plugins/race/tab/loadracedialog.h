/*
 * Declares a dialog that owns both its database connection and the list model shown in its view.
 * The choice is read through selectedRaceId once the dialog has been accepted.
 */
#ifndef LOADRACEDIALOG_H
#define LOADRACEDIALOG_H

#include "racearchivemodel.h"

#include <QDialog>
#include <QSqlDatabase>

class GridDelegate;
namespace Ui {
class LoadRaceDialog;
}

// Picks a stored race to open; stored races can be deleted here too.
class LoadRaceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoadRaceDialog(QWidget *parent = nullptr);
    ~LoadRaceDialog() override;

    qint64 selectedRaceId() const { return mSelectedRaceId; }
    // Points at a member, so it is valid only as long as the dialog.
    RaceArchiveModel *model() { return &mModel; }

    void fillList();

signals:
    void raceRemoved(QString raceGuid);

public slots:
    void accept() override;

private slots:
    void on_tvRaces_doubleClicked(const QModelIndex &index);
    void on_actionRemoveRace_triggered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // -1 means that no race has been chosen.
    qint64 mSelectedRaceId = -1;
    QSqlDatabase mDb;
    QString mConnectionName;
    // Members are destroyed before the base class deletes the child widgets, which is why the
    // destructor removes the view itself.
    RaceArchiveModel mModel;
    GridDelegate *mDelegate = nullptr;
    Ui::LoadRaceDialog *ui = nullptr;
};

#endif // LOADRACEDIALOG_H
