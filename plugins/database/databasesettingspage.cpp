// The database plug-in's system log, client data and settings page handlers.
#include "lapvanedatabaseplugin.h"

#include "damagedfile.h"
#include "operatornotice.h"
#include "safefile.h"

#include "localclientstore.h"
#include "settingspage.h"

#include <lapvaneclock.h>

#include <QSettings>
#include <QSqlQuery>

namespace {

const QString eventSettingsDialog = QStringLiteral("settings_dialog");
const QString eventLocalClientData = QStringLiteral("local_client_data");
// onLoadComplete sends the same event with the text written out, so the two must be changed
// together.
const QString eventTopResultsParams = QStringLiteral("top_results_params");
const QString eventUpdateRemoteTopResults = QStringLiteral("update_remote_top_results");

} // namespace

// The slot is found by name at run time, so its name and argument types must match exactly; the
// compiler does not check them. If the writer lives in another thread the call is queued with
// copies of the arguments. The time is taken here, so an entry keeps the moment of its event and
// not that of its writing.
void LapvaneDatabasePlugin::writeSysLog(const QString &text, const QJsonObject &data)
{
    QMetaObject::invokeMethod(&sysLogWriter, "writeLogEvent", Qt::AutoConnection,
                              Q_ARG(QDateTime, LapvaneClock::currentDateTime()), Q_ARG(QString, text),
                              Q_ARG(QJsonObject, data));
}

void LapvaneDatabasePlugin::onWriteSysLog(const QString &module, const QJsonObject &payload, QObject *)
{
    writeSysLog(module + QStringLiteral(": ") + payload.value(QStringLiteral("logStr")).toString(),
                payload.value(QStringLiteral("logData")).toObject());
}

// What another plug-in told the operator (a file not written or read whole, a notice): one
// line, as it was told.
void LapvaneDatabasePlugin::logTold(const QString &module, const char *event, const QJsonObject &payload,
                                    const QJsonObject &data)
{
    // The line reads module, event, message, parted by ": ". data is a separate argument because
    // the callers differ in what they attach: the file events pass the whole payload, the operator
    // notice its "logData" alone.
    writeSysLog(module + QStringLiteral(": ") + QLatin1String(event) + QStringLiteral(": ")
                    + payload.value(QStringLiteral("message")).toString(),
                data);
}

void LapvaneDatabasePlugin::onFileWriteFailed(const QString &module, const QJsonObject &payload, QObject *)
{
    logTold(module, FileWriteReport::event, payload, payload);
}

void LapvaneDatabasePlugin::onStateFileDamaged(const QString &module, const QJsonObject &payload, QObject *)
{
    logTold(module, DamagedFile::event, payload, payload);
}

void LapvaneDatabasePlugin::onStateFileTorn(const QString &module, const QJsonObject &payload, QObject *)
{
    logTold(module, DamagedFile::tornEvent, payload, payload);
}

void LapvaneDatabasePlugin::onOperatorNotice(const QString &module, const QJsonObject &payload, QObject *)
{
    // A notice without "logData" is logged with an empty object.
    logTold(module, OperatorNotice::event, payload, payload.value(QStringLiteral("logData")).toObject());
}

// The store is made for this one call and works on the plug-in's own connection. Errors and the
// answer come back through the two lambdas, which capture nothing but this, so they hold no
// reference to the store or the payload.
void LapvaneDatabasePlugin::onUpdateLocalClient(const QString &, const QJsonObject &payload, QObject *)
{
    LocalClientStore store(db, [this](const QString &m) { reportDbError(m); });
    store.updateLocalClient(payload, [this](const QJsonObject &answer) {
        Q_EMIT pluginSignal(moduleId(), eventLocalClientData, answer);
    });
}

// Reads the staff for the settings page. A failed select gives an empty list, just as an empty
// table does. The access code is not selected, so the page does not get it, whereas
// loadPersonalList does send it.
QList<PersonalTableModel::PersonalItem> LapvaneDatabasePlugin::readStaffForPage()
{
    QList<PersonalTableModel::PersonalItem> staff;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id,first_name,last_name,mid_name,title FROM personal")))
        return staff;
    while (q.next()) {
        PersonalTableModel::PersonalItem item;
        // Values are taken by position: a change to the column order in the select must be
        // repeated in these indexes.
        item.id = q.value(0).toInt();
        item.firstName = q.value(1).toString();
        item.lastName = q.value(2).toString();
        item.midName = q.value(3).toString();
        item.title = q.value(4).toString();
        staff << item;
    }
    return staff;
}

void LapvaneDatabasePlugin::onSendSettingsDialogs(const QString &, const QJsonObject &, QObject *)
{
    if (!settingsPage)
        return;
    // The page lives in the GUI thread: it gets copies by a queued call, posted before
    // "settings_dialog", so it is filled by the time the dialog shows it.
    SettingsPage::fillQueued(settingsPage, carsList, readStaffForPage(), trackRecordsMinimalTime, trackRecordsStart);
    // The page travels as its address in a number. That has a meaning only inside this process and
    // as long as the page exists.
    Q_EMIT pluginSignal(moduleId(), eventSettingsDialog,
                        QJsonObject{{QStringLiteral("moduleName"), moduleId()},
                                    {QStringLiteral("settingsCaption"), displayName()},
                                    {QStringLiteral("settingsPagePtr"), qint64(reinterpret_cast<quintptr>(settingsPage))}});
}

// The members are updated first, because the parameters sent out and the values saved are both
// taken from them. The close handling comes last, when everything is stored.
void LapvaneDatabasePlugin::onSettingsAccepted(const QString &module, const QJsonObject &payload, QObject *requester)
{
    // The page sends its record settings with the event; the widgets are never read here.
    const QDateTime start = SettingsPage::acceptedRecordsStart(payload);
    // An absent or unreadable start leaves the previous one in force.
    if (start.isValid())
        trackRecordsStart = start;
    // Tested by key, since a number has no invalid state to check as the date has. Without the key
    // the old value stays.
    if (payload.contains(SettingsPage::keyRecordsMinimalTime))
        trackRecordsMinimalTime = SettingsPage::acceptedRecordsMinimalTime(payload);

    // Built after both members are set; the two events carry the same object.
    const QJsonObject params = topResultsParams();
    Q_EMIT pluginSignal(moduleId(), eventTopResultsParams, params);
    Q_EMIT pluginSignal(moduleId(), eventUpdateRemoteTopResults, params);

    QSettings settings(QLatin1String(settingsOrganisation), moduleId());
    settings.setValue(QLatin1String(keyTrackRecordsStart), trackRecordsStart);
    settings.setValue(QLatin1String(keyTrackRecordsMinimalTime), trackRecordsMinimalTime);
    // Writes the values out now instead of leaving it to a later point in the event loop.
    settings.sync();

    // Accepting ends in the same handling as closing, with the arguments passed on unchanged.
    onSettingsClosed(module, payload, requester);
}
