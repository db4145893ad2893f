#ifndef STARTINGGRIDFORM_H
#define STARTINGGRIDFORM_H

#include "griddelegate.h"
#include "selectformatform.h"
#include "startinggridsgridmodel.h"
#include "startinggridsrunresultsmodel.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QStringList>

class QAction;
class QListWidgetItem;

namespace Ui {
class StartingGridForm;
}

// The starting-grid builder of one run: competitors picked from the results of the race's
// other runs (or its registration list) are put into a grid, which the operator arranges and
// gives karts. On OK the grid becomes the run's seats in `seats`.
class StartingGridForm : public QDialog
{
    Q_OBJECT
public:
    explicit StartingGridForm(QWidget *parent = nullptr);
    ~StartingGridForm() override;

    void addSourceRun(int raceRunId, const QString &runName, const QString &runType, const QJsonArray &results,
                      int runPriority, const QString &shortRunName);
    void addRacer(const QJsonObject &record);
    void setRacersMap(const QMap<int, QJsonObject> &map);
    void setGroups(const QJsonArray &groupsList);
    void setPreset(const QJsonArray &preset, const QMap<int, QJsonObject> &karts);
    void setRunName(const QString &name);
    void setRaceName(const QString &name);

    QJsonArray seats;
    QList<QJsonObject> allKarts;
    QMap<int, QJsonObject> racersMap;
    QAction *pilotMenuAction = nullptr;
    QString runName;
    QString raceName;
    QMenu gridMenu;
    SelectFormatForm selectFormatForm;
    GridDelegate delegate;
    StartingGridsRunResultsModel resultsModel;
    StartingGridsGridModel gridModel;
    QMap<int, QJsonArray> runResults;
    QMap<int, int> runPriorities;
    QMap<int, QJsonObject> competitors;
    QMap<int, QJsonObject> groups;
    QMenu pilotMenu;
    const QStringList runTypes{QStringLiteral("all"), QStringLiteral("practice"), QStringLiteral("qualify"),
                               QStringLiteral("race")};

signals:
    void pluginSignal(QString event, QJsonObject jsonData);

private slots:
    void on_pbSelectAllRuns_clicked();
    void on_pbResetRunsSelection_clicked();
    void on_cbRunTypeFilter_currentIndexChanged(int index);
    void on_lwSourceRuns_itemChanged(QListWidgetItem *item);
    void on_cbResultType_currentIndexChanged(int index);
    void on_pbSelectAllCompetitors_clicked();
    void on_pbResetCompetitorsSelection_clicked();
    void on_actionSelectN_triggered();
    void on_actionSelect_triggered();
    void on_actionUnselect_triggered();
    void on_pbPutToGrid_clicked();
    void on_pbRemoveFromGrid_clicked();
    void on_pbSelectAllGrid_clicked();
    void on_actionFreeSeat_triggered();
    void on_actionReverseSelected_triggered();
    void on_pbMoveUp_clicked();
    void on_pbMoveDown_clicked();
    void on_actionInsertEmptySeat_triggered();
    void on_lvGrid_customContextMenuRequested(const QPoint &pos);
    void on_pbPrintGrid_clicked();
    void on_actionRandomKarts_triggered();
    void on_actionFreeSeat_2_triggered();
    void on_cbSortByGroups_stateChanged(int state);
    void on_actionSelectCars_triggered();
    void setPilotForGridItem(bool checked);
    void on_cbRearrangeResults_stateChanged(int state);

public slots:
    void accept() override;

private:
    QList<QListWidgetItem *> shownSourceItems() const;
    QModelIndexList selectedGridRows() const;
    void moveGridPlaces(int step);

    Ui::StartingGridForm *ui;
    // The run items in the order added; those the run-type filter hides are not in the list
    // widget and are freed by the form.
    QList<QListWidgetItem *> sourceRunItems;
    // Item changes made by the check handler itself must not re-enter it.
    bool inItemChanged = false;
};

#endif // STARTINGGRIDFORM_H
