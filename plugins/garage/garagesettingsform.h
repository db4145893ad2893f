#ifndef GARAGESETTINGSFORM_H
#define GARAGESETTINGSFORM_H

#include "dbread.h"
#include "serviceoperationsmodel.h"
#include "servicereglamentmodel.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QWidget>

#include <functional>

class QSqlQuery;

class GridDelegate;

namespace Ui {
class GarageSettingsForm;
}

// The garage's page of the settings dialog: the service operations and the maintenance schedule.
// Every edit is stored at once; there is no accept step.
class GarageSettingsForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *moduleName = "garage_settings";

    explicit GarageSettingsForm(QWidget *parent = nullptr);
    ~GarageSettingsForm() override;

    // Rebuilds the schedule from the database. Its reads share one wait for another program's
    // lock; when they are refused the schedule shown stays and the operator is told
    // ("operator_notice").
    void reloadReglamentModel();

    ServiceReglamentModel *reglamentModel() { return &reglament; }
    ServiceOperationsModel *operationsModel() { return &operations; }

    // Asks before an operation is removed; tests replace it.
    std::function<bool(QWidget *)> confirmRemoval;

signals:
    void pluginSignal(const QString &m, const QString &e, const QJsonObject &jsonData);

private slots:
    void on_actionAddOperation_triggered();
    void on_actionRemoveOperation_triggered();
    void on_tvServiceReglament_doubleClicked(const QModelIndex &index);
    void operationNameChanged(int opId, const QString &newName);

private:
    bool write(const QString &what, const std::function<bool(QSqlQuery &)> &statement);
    void sendOperations();
    void scheduleNotRead(const QSqlQuery &query);

    ServiceReglamentModel reglament;
    ServiceOperationsModel operations;
    QSqlDatabase db;
    int readWaitMs = DbRead::untilFree;
    GridDelegate *delegate;
    Ui::GarageSettingsForm *ui;
};

#endif // GARAGESETTINGSFORM_H
