#ifndef RACEADDITIONALPARAMSDIALOG_H
#define RACEADDITIONALPARAMSDIALOG_H

#include "griddelegate.h"
#include "pointsschememodel.h"
#include "racearchivemodel.h"

#include <QDialog>
#include <QItemSelection>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>

namespace Ui {
class RaceAdditionalParamsDialog;
}

// The race's timing parameters and long-race limits, the points schemes with their scripts,
// and the import of parts of another stored race. Nothing is written here: the race tab applies
// what the dialog holds once it has closed.
class RaceAdditionalParamsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RaceAdditionalParamsDialog(qint64 raceId, QWidget *parent = nullptr);
    ~RaceAdditionalParamsDialog() override;

    void setRaceParams(const QJsonObject &raceParams);
    QJsonObject getRaceParams() const;
    void setPointsSchemes(const QMap<int, QJsonObject> &schemes);

    PointsSchemeModel *pointsSchemeModel() { return &mSchemesModel; }
    RaceArchiveModel *racesModel() { return &mRacesModel; }
    // Filled by an import: {"action":"import_data","importList":[...], the parts, "raceParams"}.
    QJsonObject importResult;

public slots:
    void accept() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pbImportScheme_clicked();
    void on_pbAddScheme_clicked();
    void schemesSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void on_pbSaveSchemes_clicked();
    void on_pbTestScript_clicked();
    void on_pbRemoveScheme_clicked();
    void on_sbMinimalSessionTime_editingFinished();
    void on_sbMaximalSessionTime_editingFinished();
    void on_sbMinimalTotalTime_editingFinished();
    void on_sbMaximalTotalTime_editingFinished();
    void on_sbMinimalSessionsCount_editingFinished();
    void on_sbMaximalSessionsCount_editingFinished();
    void on_sbMaximalPitsCount_editingFinished();
    void on_sbMinimalPitsCount_editingFinished();

private:
    void fillRaces(qint64 raceId);

    PointsSchemeModel mSchemesModel;
    RaceArchiveModel mRacesModel;
    GridDelegate mDelegate;
    QSqlDatabase mDb;
    QString mConnectionName;
    Ui::RaceAdditionalParamsDialog *ui = nullptr;
};

#endif // RACEADDITIONALPARAMSDIALOG_H
