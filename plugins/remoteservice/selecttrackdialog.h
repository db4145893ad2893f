#ifndef SELECTTRACKDIALOG_H
#define SELECTTRACKDIALOG_H

#include <QDialog>

namespace Ui {
class SelectTrackDialog;
}

// The account holds several tracks: the operator picks the one this program's key is for.
class SelectTrackDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectTrackDialog(QWidget *parent = nullptr);
    ~SelectTrackDialog() override;

    void addTrack(const QString &name, const QString &id);
    // Empty when nothing is selected.
    QString selectedTrackId() const;

private:
    Ui::SelectTrackDialog *ui;
};

#endif // SELECTTRACKDIALOG_H
