#ifndef REGLAMENTSETTINGSDIALOG_H
#define REGLAMENTSETTINGSDIALOG_H

#include <QDialog>

namespace Ui {
class ReglamentSettingsDialog;
}

// Edits the three limits of one schedule cell; time is shown and taken in hours.
class ReglamentSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReglamentSettingsDialog(QWidget *parent = nullptr);
    ~ReglamentSettingsDialog() override;

    void setModelName(const QString &name);
    void setOperationName(const QString &name);
    void setTimeLimit(int seconds);
    void setRunsLimit(int runs);
    void setLapsLimit(int laps);

    // Set by accept(); 0 means no limit.
    int timeLimit = 0;
    int runsLimit = 0;
    int lapsLimit = 0;

public slots:
    void accept() override;

private:
    Ui::ReglamentSettingsDialog *ui;
};

#endif // REGLAMENTSETTINGSDIALOG_H
