#ifndef SELECTPOINTSSCHEMEDIALOG_H
#define SELECTPOINTSSCHEMEDIALOG_H

#include <QDialog>
#include <QJsonObject>
#include <QMap>
#include <QModelIndex>

namespace Ui {
class SelectPointsSchemeDialog;
}

// Asks for the points scheme of a run or of the race that has none of its own.
// OK stays disabled until a scheme is current: accepting with none would make the caller
// run its assignment with scheme -1, which resets everyone's points.
class SelectPointsSchemeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectPointsSchemeDialog(QWidget *parent = nullptr);
    ~SelectPointsSchemeDialog() override;

    void setRunName(const QString &name);
    void setPointsSchemes(const QMap<int, QJsonObject> &schemes);

    int selectedSchemeId = -1;

public slots:
    void accept() override;

private slots:
    void on_lwPointsSchemes_doubleClicked(const QModelIndex &index);

private:
    void updateOkButton();

    Ui::SelectPointsSchemeDialog *ui;
};

#endif // SELECTPOINTSSCHEMEDIALOG_H
