/*
 * Declares the garage tab, which holds its models, proxies, database connection and updater as
 * members and joins them by signals. Outside code feeds it through carsListChanged, carComplain,
 * remoteServiceData and setPersonalList, and hears from it through its signals. The maintenance
 * table and the log are filled by the updater through reloadMaintainanceData. The accessors return
 * pointers to the form's own members, so they are valid only while the form lives.
 */
#ifndef GARAGEFORM_H
#define GARAGEFORM_H

#include "garagecarslistmodel.h"
#include "garageupdater.h"
#include "maintainancedelegate.h"
#include "maintainancemodel.h"
#include "servicelogmodel.h"
#include "servicereglamentmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QWidget>

#include <functional>

class GridDelegate;
class ServiceDialog;

namespace Ui {
class GarageForm;
}

// The garage tab: karts in operation, the maintenance table and the service log.
class GarageForm : public QWidget
{
    Q_OBJECT
public:
    explicit GarageForm(QWidget *parent = nullptr);
    ~GarageForm() override;

    MaintainanceModel *maintainanceModel() { return &maintainance; }
    MaintainanceFilterProxy *maintainanceFilter() { return &maintainanceProxy; }
    MaintainanceDelegate *maintainanceDelegate() { return &maintainanceCells; }
    ServiceLogModel *serviceLogModel() { return &serviceLog; }
    ServiceLogFilter *serviceLogFilter() { return &serviceLogProxy; }
    GarageCarsListModel *allCarsModel() { return &allCars; }
    GarageCarsListModel *availableCarsModel() { return &availableCars; }
    GarageUpdater *updater() { return &worker; }

    // Only stores the list. It is read when a dialog opens or updateServiceTable is emitted, so a
    // dialog already open keeps the list it was given.
    void setPersonalList(const QJsonArray &list) { personalList = list; }
    void carsListChanged(const QJsonObject &payload);
    void carComplain(const QJsonObject &payload);
    void remoteServiceData(const QJsonObject &payload);
    QJsonObject switchCarAvailability(const QJsonObject &request);

    // Questions and failures go through these, so tests can answer them.
    std::function<bool(QWidget *)> confirmDeletion;
    std::function<void(QWidget *, const QString &)> reportFailure;

signals:
    void closeGarage();
    void reloadGarageStats();
    void updateServiceTable(const QJsonArray &opsList, const QJsonArray &personalList);
    // Emitted with two different sets of fields: serviceClicked sends opTime and pId, while
    // on_actionDoneOperation_triggered sends opDoneDateTime, operatorId and localId. A receiver
    // has to tell them apart.
    void addRemoteOperation(const QJsonObject &jsonOperation);
    void deleteOperation(int opId, int remoteId);
    void pluginSignal(const QString &event, const QJsonObject &jsonData);

public slots:
    void reloadMaintainanceData(const QList<MaintainanceModel::MaintainanceItem> &mlist,
                                const QList<ServiceLogModel::ServiceLogItem> &serviceLogItems,
                                const QMap<int, QString> &operationsList);
    void serviceClicked(const QModelIndex &mi);
    void attentionClicked(const QModelIndex &mi);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // The on_ slots are connected by name in setupUi, from the widget's object name and the
    // signal. Renaming a slot or its widget breaks the connection without a compile error.
    void on_pbCloseGarage_clicked();
    void on_pbCloseGarage_2_clicked();
    void on_pbCloseGarage_3_clicked();
    void on_cbSortKind_currentIndexChanged(int index);
    void on_pbReloadMaintainance_clicked();
    void on_pbReloadLog_clicked();
    void on_cbFilterModels_currentIndexChanged(int index);
    void on_cbFilterServiceState_currentIndexChanged(int index);
    void on_pushButton_clicked();
    void on_actionDeleteMaintainanceItem_triggered();
    void on_actionDoneOperation_triggered();
    void on_pbRemoveAvailable_clicked();
    void on_pbSetAvailable_clicked();
    void on_tvAvailableCars_doubleClicked(const QModelIndex &index);
    void on_tvAllCars_doubleClicked(const QModelIndex &index);
    void on_pushButton_2_clicked();
    void on_cbLogFilterModels_activated(int index);
    void on_leLogFilterNum_textEdited(const QString &text);
    void on_cbLogFilterOperation_activated(int index);

private:
    void editCarComplain(const MaintainanceModel::MaintainanceItem &car);
    void moveCars(class QTreeView *view, GarageCarsListModel *list, int available);
    ServiceReglamentModel::ReglamentItem operationList() const;
    // The callback must return the result of its own exec(), since that alone decides between
    // commit and failure.
    bool write(const QString &what, const std::function<bool(class QSqlQuery &)> &statement);

    // Has the form as its Qt parent and is deleted with it, unlike ui, which the destructor
    // deletes.
    GridDelegate *gridDelegate;
    MaintainanceDelegate maintainanceCells;
    MaintainanceModel maintainance;
    MaintainanceFilterProxy maintainanceProxy;
    GarageCarsListModel allCars;
    GarageCarsListModel availableCars;
    ServiceLogModel serviceLog;
    ServiceLogFilter serviceLogProxy;
    QSqlDatabase db;
    GarageUpdater worker;
    QJsonArray personalList;
    // Text of the model chosen in the log's filter, empty for all models; it survives the
    // rebuilding of the list.
    QString logModelChosen;
    Ui::GarageForm *ui;
};

#endif // GARAGEFORM_H
