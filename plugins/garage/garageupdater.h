#ifndef GARAGEUPDATER_H
#define GARAGEUPDATER_H

#include "maintainancemodel.h"
#include "servicelogmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QThread>

#include <functional>

// Counts on its own thread what every kart has driven since its latest record of each service
// operation, and stores service records done elsewhere. The garage tab talks to it by signals.
class GarageUpdater : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *moduleName = "garage_stats_updater";

    GarageUpdater();
    ~GarageUpdater() override;

public slots:
    void reloadStats();
    void updateService(const QJsonArray &serviceOps, const QJsonArray &personalList);
    void deleteOperation(int id, int remoteId);

signals:
    void garageStatsUpdated(const QList<MaintainanceModel::MaintainanceItem> &mlist,
                            const QList<ServiceLogModel::ServiceLogItem> &serviceLog,
                            const QMap<int, QString> &operations);
    void pluginSignal(const QString &module, const QString &event, const QJsonObject &jsonData);

private slots:
    void openConnection();

private:
    bool write(const QString &what, const std::function<bool()> &statements);

    QThread thread;
    QSqlDatabase db;
    const QString module = QLatin1String(moduleName);
};

#endif // GARAGEUPDATER_H
