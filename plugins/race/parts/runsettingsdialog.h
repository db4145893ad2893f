#ifndef RUNSETTINGSDIALOG_H
#define RUNSETTINGSDIALOG_H

#include <QDialog>
#include <QJsonObject>
#include <QMap>

namespace Ui {
class RunSettingsDialog;
}

// The settings of one run. Callers copy the run record into the public fields, exec() it and,
// on Accepted, write the fields back; Cancel changes nothing.
class RunSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RunSettingsDialog(QWidget *parent = nullptr);
    ~RunSettingsDialog() override;

    QString runName;
    QString shortRunName;
    QString runType = QStringLiteral("practice");
    int runPriority = 1;
    int startLightsVariant = 0;
    bool waitFirstPassing = false;
    int finishType = 0;
    int finishParam = 10;
    int extraLaps = 0;
    bool closeAfterFinish = false;
    int sortType = 0;
    int pointsScheme = -1;
    bool pointsByGroups = false;

    void setRunType(const QString &type);
    void setPointsSchemes(const QMap<int, QJsonObject> &schemes, int schemeId);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_cbFinishType_currentIndexChanged(int index);
    void on_leRunName_textEdited(const QString &text);

private:
    bool shortNameWasEmpty = true;
    Ui::RunSettingsDialog *ui;
};

#endif // RUNSETTINGSDIALOG_H
