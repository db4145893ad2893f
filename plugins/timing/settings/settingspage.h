#ifndef SETTINGSPAGE_H
#define SETTINGSPAGE_H

#include "dbread.h"
#include "griddelegate.h"
#include "remotecontrollermodel.h"
#include "timingsettingsstore.h"
#include "trackconfigsmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QWidget>

namespace Ui {
class SettingsPage;
}

// The timing service's page in the settings dialog. It writes no settings itself: on OK it
// hands the values back as one object (settingsUpdated) for the plug-in to apply and store.
// The track configurations are the exception: each edit goes to the main database at once.
//
// Threads: the page lives in the GUI thread. From other threads only requestReload(),
// bindings() and trackConfigsJson() may be used.
//
// The plug-in object: connects settingsUpdated to its settings application (queued) and takes
// the bindings from bindings() there; refreshes its runs' copy of the track configurations from
// the payload's "trackConfigs" or from trackConfigsChanged; calls requestReload() whenever it
// hands the page to the settings dialog, so the dialog never shows unaccepted typing.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    // Puts the page's values and bindings into the widgets (GUI thread).
    void loadValues();

    TimingSettingsValues values() const { return settingsValues; }
    void setValues(const TimingSettingsValues &values) { settingsValues = values; }

    // The bindings as last loaded or accepted (any thread).
    RemoteBindings bindings() const;
    void setBindings(const RemoteBindings &bindings);

    // The track configurations as stored (any thread): what new runs and "timing_params" get.
    QJsonArray trackConfigsJson() const;

    // Re-reads the settings store, the bindings and the track configurations and shows them,
    // dropping whatever was typed and not accepted. Call whenever the dialog is requested;
    // from another thread it is queued into the page's thread.
    void requestReload();

    RemoteControllerModel *remoteControllerModel() { return &remoteModel; }
    TrackConfigsModel *trackConfigsModel() { return &trackModel; }
    QString connectionName() const { return dbConnectionName; }

signals:
    void settingsUpdated(QJsonObject vals);
    // After every change of the stored track configurations, with the new list, so the plug-in
    // can refresh the copy it hands to new runs.
    void trackConfigsChanged(QJsonArray trackConfigs);
    // The database refused a read or a write of the track configurations (another program
    // holds it): the ones shown are what it held, and the operator is to hear why.
    void refused(QString message);

public slots:
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);
    void reloadFromStore();

private slots:
    void on_actionAddConfig_triggered();
    void on_actionRemoveConfig_triggered();
    void trackConfigItemUpdated(TrackConfigsModel::TrackConfigItem tci);
    void reloadTrackConfigs();
    void reloadAfterRefusedWrite();

private:
    void accept();
    void openDatabase();
    // The reads of one action share budget; a refusal is told when tell is set.
    bool readTrackConfigs(QList<TrackConfigsModel::TrackConfigItem> *items, const DbRead::Budget &budget, bool tell);
    void reloadTrackConfigs(const DbRead::Budget &budget, bool tell);
    void writeRefused(const QSqlError &failure);
    int readWaitMs = DbRead::untilFree; // until the page is built
    void publishTrackConfigs();

    TimingSettingsValues settingsValues;
    RemoteControllerModel remoteModel;
    TrackConfigsModel trackModel;
    QString dbConnectionName;
    QSqlDatabase db;
    Ui::SettingsPage *ui;
    GridDelegate gridDelegate;

    mutable QMutex sharedMutex;          // guards the two copies below
    RemoteBindings acceptedBindings;
    QJsonArray storedTrackConfigs;
};

#endif // SETTINGSPAGE_H
