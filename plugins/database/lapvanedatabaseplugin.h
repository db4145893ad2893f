#ifndef LAPVANEDATABASEPLUGIN_H
#define LAPVANEDATABASEPLUGIN_H

#include "caritem.h"
#include "outboxqueue.h"
#include "personaltablemodel.h"
#include "syslogwriter.h"
#include "vexoplugininterface.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>

class QThread;
class SettingsPage;

// The database plug-in: creates and migrates the main database while the host loads it,
// then lives in a thread of its own and answers the bus (cars list, logins, staff, runs
// archive, track records, edits of saved runs).
class LapvaneDatabasePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneDatabasePlugin();
    ~LapvaneDatabasePlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return QStringLiteral("database_plugin"); }
    QStringList sentEvents() override;
    QStringList receivedEvents() override;

    static QString databaseFile();
    static QString hitsDatabaseFile();

    // Settings store of this plug-in and its keys.
    static constexpr const char *settingsOrganisation = "ru.marvot42";
    static constexpr const char *keyTrackRecordsStart = "trackRecordsStart";
    static constexpr const char *keyTrackRecordsMinimalTime = "trackRecordsMinimalTime";
    // The built-in administrator's password as first stored; "3784" unless set.
    static constexpr const char *keyDefaultAdminPassword = "defaultAdminPassword";
    static constexpr const char *defaultAdminPassword = "3784";

    // The editors of the settings page; the page hands them over when it is built.
    void setEditorModels(QObject *carsModel, QObject *personalModel);

    bool schemaReady() const { return m_schemaReady; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

    // Called by name from the settings page's editors (queued into this object's thread).
    void updateCarsDb(CarItem ci);
    void removeCar(int carId);
    void addCar();
    void resendAllCarsToRemote();
    void updatePersonalData(PersonalTableModel::PersonalItem pi);
    void removePersonalItem(int id);

private:
    using Handler = void (LapvaneDatabasePlugin::*)(const QString &module, const QJsonObject &payload, QObject *requester);

    void threadStarted();
    void reportDbError(const QString &message);
    // A document of the outbox that could not be written: the system log and the operator
    // hear of it once, until a document is written again.
    void reportOutboxFailure(const QString &path, const QString &error);
    void answer(QObject *requester, const QString &event, const QJsonObject &payload);

    // Dispatch handlers.
    void onReadCarsList(const QString &, const QJsonObject &, QObject *requester);
    void onUpdateResultsData(const QString &, const QJsonObject &payload, QObject *);
    void onSetPenalty(const QString &, const QJsonObject &payload, QObject *);
    void onUpdateArchiveRunName(const QString &, const QJsonObject &payload, QObject *);
    void onDbLogin(const QString &, const QJsonObject &payload, QObject *requester);
    void onSendSettingsDialogs(const QString &, const QJsonObject &, QObject *);
    void onReloadRunsArchive(const QString &, const QJsonObject &payload, QObject *requester);
    void onReloadTopResults(const QString &, const QJsonObject &, QObject *);
    void onGetTopResults(const QString &, const QJsonObject &, QObject *);
    void onLoadComplete(const QString &, const QJsonObject &, QObject *);
    void onSettingsAccepted(const QString &, const QJsonObject &, QObject *);
    void onSettingsClosed(const QString &, const QJsonObject &, QObject *);
    void onUpdateCars(const QString &, const QJsonObject &payload, QObject *);
    void onChangePassword(const QString &, const QJsonObject &payload, QObject *requester);
    void onWriteSysLog(const QString &module, const QJsonObject &payload, QObject *);
    void onFileWriteFailed(const QString &module, const QJsonObject &payload, QObject *);
    void onStateFileDamaged(const QString &module, const QJsonObject &payload, QObject *);
    void onStateFileTorn(const QString &module, const QJsonObject &payload, QObject *);
    void onOperatorNotice(const QString &module, const QJsonObject &payload, QObject *);
    void onUpdateLocalClient(const QString &, const QJsonObject &payload, QObject *);

    // Cars list.
    void reloadCarsList(bool forceAll);
    void sendCarsList(QObject *requester, bool noStatsUpdate, const QString &opRequest);
    bool writeCarsDocument(const QByteArray &document);

    // Runs archive and records.
    QJsonObject topResultsParams() const;
    void loadRunsArchive(QObject *requester, const QJsonObject &payload);
    QJsonObject reloadTopToday();

    // Login and staff.
    void dbLogin(const QJsonObject &payload, QObject *requester);
    void loadPersonalList();

    // Edits of saved runs.
    void updatePenalty(const QJsonObject &payload);
    void updateResultsData(const QJsonObject &payload);
    void updateRunName(const QJsonObject &payload);
    void writeRunUpdate(const QJsonObject &payload, const QString &command);

    // System log and settings page.
    void writeSysLog(const QString &text, const QJsonObject &data);
    void logTold(const QString &module, const char *event, const QJsonObject &payload, const QJsonObject &data);
    QList<PersonalTableModel::PersonalItem> readStaffForPage();

    SysLogWriter sysLogWriter;
    SettingsPage *settingsPage = nullptr;   // lives in the GUI thread; owned here
    bool carsChanged = false;
    QDateTime trackRecordsStart;
    int trackRecordsMinimalTime = 0;
    QJsonObject topResults;
    QThread *dbThread = nullptr;
    QList<CarItem> carsList;
    QSqlDatabase db;

    QList<QPair<QString, Handler>> m_dispatch;
    QPointer<QObject> m_carsModel;
    QPointer<QObject> m_personalModel;
    bool m_schemaReady = false;
    QJsonObject m_damageReport;   // set when the file found at start was moved aside
    int m_outboxSequence = 0;
    OutboxQueue m_outbox;
};

#endif // LAPVANEDATABASEPLUGIN_H
