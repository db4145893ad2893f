/*
 * Prepares the main database in the loading thread, then moves the object to a thread of its own
 * and serves bus events there. The constructor works in a fixed order: set a damaged file aside,
 * bring the schema up to date over a temporary connection, build the settings page, start the
 * thread. threadStarted() then opens the default connection, which the handlers share through db.
 * pluginSlot() looks an event up in m_dispatch and passes the sender along, so that a handler can
 * reply to it alone through answer() or to the whole bus. Shutdown stops the thread before the
 * page is deleted.
 */
#include "lapvanedatabaseplugin.h"

#include "damagedfile.h"
#include "operatornotice.h"
#include "dbdamage.h"
#include "safefile.h"
#include "dbschema.h"
#include "dbwrite.h"
#include "settingspage.h"
#include "lapvanepaths.h"
#include "lapvaneclock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// The schema work has its own connection because Qt allows a connection to be used only in the
// thread that created it, and the default one belongs to dbThread.
const char *const tmpConnectionName = "tmpSQLiteDatabase";

// QSettings cannot be copied, so this must stay a direct return of a temporary, which C++17 builds
// in the caller's place.
QSettings pluginSettings()
{
    return QSettings(QLatin1String(LapvaneDatabasePlugin::settingsOrganisation), QStringLiteral("database_plugin"));
}

} // namespace

LapvaneDatabasePlugin::LapvaneDatabasePlugin()
{
    // The page's editors pass these types in calls queued by name; Qt can only store such
    // arguments for another thread once the types are registered.
    qRegisterMetaType<CarItem>("CarItem");
    qRegisterMetaType<PersonalTableModel::PersonalItem>("PersonalTableModel::PersonalItem");
    buildNum = 84;
    setObjectName(QStringLiteral("Lapvane database plugin"));

    // In the order the events are matched; the first match handles the event.
    m_dispatch = {
        {QStringLiteral("read_cars_list"), &LapvaneDatabasePlugin::onReadCarsList},
        {QStringLiteral("update_results_data"), &LapvaneDatabasePlugin::onUpdateResultsData},
        {QStringLiteral("set_penalty"), &LapvaneDatabasePlugin::onSetPenalty},
        {QStringLiteral("update_archive_run_name"), &LapvaneDatabasePlugin::onUpdateArchiveRunName},
        {QStringLiteral("db_login"), &LapvaneDatabasePlugin::onDbLogin},
        {QStringLiteral("send_settings_dialogs"), &LapvaneDatabasePlugin::onSendSettingsDialogs},
        {QStringLiteral("reload_runs_archive"), &LapvaneDatabasePlugin::onReloadRunsArchive},
        {QStringLiteral("reload_top_results"), &LapvaneDatabasePlugin::onReloadTopResults},
        {QStringLiteral("get_top_results"), &LapvaneDatabasePlugin::onGetTopResults},
        {QStringLiteral("load_complete"), &LapvaneDatabasePlugin::onLoadComplete},
        {QStringLiteral("settings_accepted"), &LapvaneDatabasePlugin::onSettingsAccepted},
        {QStringLiteral("settings_closed"), &LapvaneDatabasePlugin::onSettingsClosed},
        {QStringLiteral("update_cars"), &LapvaneDatabasePlugin::onUpdateCars},
        {QStringLiteral("change_password"), &LapvaneDatabasePlugin::onChangePassword},
        {QStringLiteral("write_sys_log"), &LapvaneDatabasePlugin::onWriteSysLog},
        {FileWriteReport::event, &LapvaneDatabasePlugin::onFileWriteFailed},
        {DamagedFile::event, &LapvaneDatabasePlugin::onStateFileDamaged},
        {DamagedFile::tornEvent, &LapvaneDatabasePlugin::onStateFileTorn},
        {OperatorNotice::event, &LapvaneDatabasePlugin::onOperatorNotice},
        {QStringLiteral("update_local_client"), &LapvaneDatabasePlugin::onUpdateLocalClient},
    };

    // A damaged file goes aside before anything opens it; the bus hears of it at load_complete.
    {
        const DbDamage::Result damage = DbDamage::setAsideIfDamaged(databaseFile(), LapvaneClock::currentDateTime());
        if (damage.damaged) {
            m_damageReport = QJsonObject{{QStringLiteral("file"), damage.file},
                                         {QStringLiteral("reason"), damage.reason},
                                         {QStringLiteral("movedTo"), damage.movedTo},
                                         {QStringLiteral("lastGoodCopy"), damage.lastGoodCopy},
                                         {QStringLiteral("message"), damage.message()}};
            // The time is added only when a copy was found, so a reader of the report can take the
            // key's presence as proof that the time belongs to a file.
            if (!damage.lastGoodCopy.isEmpty())
                m_damageReport.insert(QStringLiteral("lastGoodCopyTime"),
                                      damage.lastGoodCopyTime.toString(Qt::ISODate));
            if (!damage.moveError.isEmpty())
                m_damageReport.insert(QStringLiteral("moveError"), damage.moveError);
            qCritical().noquote() << QStringLiteral("database_plugin:") << damage.message();
            writeSysLog(QStringLiteral("database_plugin: database_damaged: ") + damage.message(), m_damageReport);
        }
    }

    // The schema is made here, in the loading thread, before any other plug-in exists.
    {
        const QString password = pluginSettings()
                                     .value(QLatin1String(keyDefaultAdminPassword), QLatin1String(defaultAdminPassword))
                                     .toString();
        // The block around tmp matters: the handle must be destroyed before removeDatabase()
        // below, or Qt warns that the connection is still in use.
        QSqlDatabase tmp = DbWrite::openConnection(QLatin1String(tmpConnectionName), databaseFile(),
                                                   [this](const QString &m) { reportDbError(m); });
        DbSchema::Options options;
        options.adminPassword = password;
        options.hitsDatabaseFile = hitsDatabaseFile();
        options.report = [this](const QString &m) { reportDbError(m); };
        // The && keeps createTables() away from a connection that did not open. A false result is
        // reported and kept for schemaReady(), but loading goes on and the thread still starts.
        m_schemaReady = tmp.isOpen() && DbSchema::createTables(tmp, options);
        if (!m_schemaReady)
            reportDbError(QStringLiteral("the database schema could not be brought up to date; going on with the file as it is"));
        tmp.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(tmpConnectionName));

    LapvanePaths::ensureDir(LapvanePaths::dbJournalsDir());

    // The page belongs to the GUI thread (this one); its editors reach this object by name.
    // Without a widget application (headless tools and tests) there is no page to offer.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Built before moveToThread() and without a parent, so the page keeps the GUI thread when
        // this object leaves it.
        settingsPage = new SettingsPage;
        settingsPage->setDbPlugin(this);
        setEditorModels(settingsPage->carsModel(), settingsPage->staffModel());
    }

    dbThread = new QThread;
    dbThread->setObjectName(QStringLiteral("database_plugin"));
    // Must be called from the thread the object lives in now, and comes before start(), so nothing
    // runs in dbThread while the constructor still sets up members.
    moveToThread(dbThread);
    // started() is emitted from the new thread, and a direct connection runs the slot right there.
    // That makes threadStarted() open the default connection in the thread that will use it.
    connect(dbThread, &QThread::started, this, &LapvaneDatabasePlugin::threadStarted, Qt::DirectConnection);
    // finished() is also emitted from dbThread, so the connection is closed where it was opened.
    // Assigning an empty QSqlDatabase drops the member's reference first, which removeDatabase()
    // needs.
    connect(dbThread, &QThread::finished, this, [this] {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }, Qt::DirectConnection);
    dbThread->start(QThread::InheritPriority);
}

LapvaneDatabasePlugin::~LapvaneDatabasePlugin()
{
    if (dbThread) {
        // A read still waiting for another program's lock gives up.
        dbThread->requestInterruption();
        // quit() lets the handler that is running finish and then ends the event loop. wait()
        // returns only after the finished() handler has closed the database, so nothing of this
        // object runs in dbThread when the page goes.
        dbThread->quit();
        dbThread->wait();
        delete dbThread;
    }
    // After the thread: it may still be posting copies into the page.
    delete settingsPage;
    settingsPage = nullptr;
}

QString LapvaneDatabasePlugin::displayName()
{
    return tr("База данных");
}

QStringList LapvaneDatabasePlugin::sentEvents()
{
    return {QStringLiteral("cars_list_changed"), QStringLiteral("db_login_status"), QStringLiteral("runs_archive_list"),
            QStringLiteral("run_from_archive_loaded"), QStringLiteral("top_results_loaded"),
            QStringLiteral("push_cars_to_remote"), QStringLiteral("personal_list"),
            QStringLiteral("update_remote_personal"), QStringLiteral("top_results_params"),
            QStringLiteral("update_remote_top_results"), QStringLiteral("local_client_data"),
            QStringLiteral("database_damaged"), FileWriteReport::event};
}

QStringList LapvaneDatabasePlugin::receivedEvents()
{
    return {QStringLiteral("read_cars_list"), QStringLiteral("send_settings_dialogs"), QStringLiteral("db_login"),
            QStringLiteral("reload_runs_archive"), QStringLiteral("get_top_results"),
            QStringLiteral("reload_top_results"), QStringLiteral("update_archive_run_name"),
            QStringLiteral("set_penalty"), QStringLiteral("update_results_data"), QStringLiteral("update_cars"),
            QStringLiteral("update_local_client"),
            QStringLiteral("write_sys_log"), FileWriteReport::event, DamagedFile::event, DamagedFile::tornEvent,
            OperatorNotice::event};
}

// The constructor's schema step and threadStarted() both take the path from here, so the file that
// was migrated is the one that is then served.
QString LapvaneDatabasePlugin::databaseFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

QString LapvaneDatabasePlugin::hitsDatabaseFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
}

// The constructor calls this before dbThread starts, so the pointers need no lock. They are held
// as QPointer and turn null when the editors are deleted with the page.
void LapvaneDatabasePlugin::setEditorModels(QObject *carsModel, QObject *personalModel)
{
    m_carsModel = carsModel;
    m_personalModel = personalModel;
}

// Runs in dbThread before its event loop begins, so events queued meanwhile are delivered only
// once the connection has been tried and the cars list has been requested.
void LapvaneDatabasePlugin::threadStarted()
{
    // Queued: the page emits in the GUI thread.
    if (settingsPage)
        connect(settingsPage, &SettingsPage::pluginSignal, this, &LapvaneDatabasePlugin::pluginSlot);
    QSettings settings = pluginSettings();
    trackRecordsStart = settings.value(QLatin1String(keyTrackRecordsStart)).toDateTime();
    // A missing or unreadable setting becomes the Unix epoch, so trackRecordsStart is always a
    // valid date: 1970-01-01 00:00 UTC, shown as 03:00 local time at UTC+3.
    if (!trackRecordsStart.isValid())
        trackRecordsStart = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime();
    trackRecordsMinimalTime = settings.value(QLatin1String(keyTrackRecordsMinimalTime), 0).toInt();

    db = DbWrite::openConnection(QLatin1String(QSqlDatabase::defaultConnection), databaseFile(),
                                 [this](const QString &m) { reportDbError(m); });
    reloadCarsList(false);
}

// Used from the loading thread during construction and from dbThread afterwards. It writes to the
// console and the system log but sends nothing on the bus.
void LapvaneDatabasePlugin::reportDbError(const QString &message)
{
    qWarning().noquote() << QStringLiteral("database_plugin:") << message;
    writeSysLog(QStringLiteral("database_plugin: db_error"), QJsonObject{{QStringLiteral("msg"), message}});
}

void LapvaneDatabasePlugin::reportOutboxFailure(const QString &path, const QString &error)
{
    // An empty report means this failure has nothing new to tell, which keeps a repeated failure
    // from filling the log and the bus.
    const QJsonObject report = FileWriteReport::failed(path, error);
    if (report.isEmpty())
        return;
    writeSysLog(moduleId() + QStringLiteral(": ") + FileWriteReport::event + QStringLiteral(": ")
                    + report.value(QStringLiteral("message")).toString(),
                report);
    Q_EMIT pluginSignal(moduleId(), FileWriteReport::event, report);
}

// With a requester the reply reaches that object only, through its slot pluginSlot, found by name
// and so required to take exactly these three argument types. AutoConnection queues the call when
// the requester lives in another thread. Without one the reply goes to every listener of
// pluginSignal.
void LapvaneDatabasePlugin::answer(QObject *requester, const QString &event, const QJsonObject &payload)
{
    if (requester) {
        QMetaObject::invokeMethod(requester, "pluginSlot", Qt::AutoConnection,
                                  Q_ARG(QString, moduleId()), Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
    } else {
        Q_EMIT pluginSignal(moduleId(), event, payload);
    }
}

void LapvaneDatabasePlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // sender() is only meaningful while a slot runs for a signal, so it is read first and handed
    // on. It is null when the slot was called directly, and answer() then broadcasts.
    QObject *requester = sender();
    for (const auto &entry : qAsConst(m_dispatch)) {
        // The whole name must match: "db_login" fails four comparisons and runs the fifth entry,
        // onDbLogin. An event without an entry falls out of the loop and is ignored.
        if (entry.first == event) {
            (this->*entry.second)(module, jsonData, requester);
            return;
        }
    }
}

void LapvaneDatabasePlugin::onSettingsClosed(const QString &, const QJsonObject &, QObject *)
{
    if (!carsChanged)
        return;
    // Cleared before the reload, so closing the settings again without a new edit neither reads
    // nor sends the list.
    carsChanged = false;
    reloadCarsList(false);
    sendCarsList(nullptr, false, QStringLiteral("ui"));
}

void LapvaneDatabasePlugin::onChangePassword(const QString &, const QJsonObject &payload, QObject *requester)
{
    // The result starts as a database error and is replaced only where more is known, so a failed
    // begin(), SELECT or UPDATE needs no branch of its own.
    QJsonObject result{{QStringLiteral("status"), QStringLiteral("error")},
                       {QStringLiteral("message"), tr("Ошибка БД")}};
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("change_password"));
    // The write lock is taken before the old password is checked, so no other program can change
    // the row between the check and the update.
    if (tx.begin()) {
        const QString oldHash = DbSchema::md5Hex(payload.value(QStringLiteral("oldPassword")).toString());
        const QString newHash = DbSchema::md5Hex(payload.value(QStringLiteral("newPassword")).toString());
        QSqlQuery q(db);
        // The comparison is made in SQL on the hash, so no row means that the old password does
        // not match or that there is no "admin" user.
        q.prepare(QStringLiteral("SELECT id FROM users WHERE username='admin' AND password=:pwd"));
        q.bindValue(QStringLiteral(":pwd"), oldHash);
        if (q.exec()) {
            if (q.next()) {
                const QVariant id = q.value(0);
                // Ends the SELECT before its row is updated and the transaction committed; the id
                // was copied out above.
                q.finish();
                QSqlQuery upd(db);
                upd.prepare(QStringLiteral("UPDATE users SET password=:pwd WHERE id=:id"));
                upd.bindValue(QStringLiteral(":pwd"), newHash);
                upd.bindValue(QStringLiteral(":id"), id);
                // Success is reported only after COMMIT. If that fails, commit() has rolled back
                // and the old password still holds.
                if (upd.exec() && tx.commit()) {
                    result = {{QStringLiteral("status"), QStringLiteral("ok")},
                              {QStringLiteral("message"), tr("Пароль успешно изменен")}};
                } else {
                    reportDbError(QStringLiteral("change_password: %1").arg(upd.lastError().text()));
                }
            } else {
                // Only the text changes here; the status stays "error".
                result[QStringLiteral("message")] = tr("Неверный пароль");
            }
        }
        q.finish();
        // A commit tried above has already cleared active(), so this closes the paths that changed
        // nothing: a wrong password or a failed statement. It releases the write lock before the
        // reply is posted.
        if (tx.active())
            tx.commit();
    }
    // The outcome goes to the requester's requestAnswer slot and not through answer(), so without
    // a requester it is dropped and never broadcast.
    if (requester)
        QMetaObject::invokeMethod(requester, "requestAnswer", Qt::AutoConnection, Q_ARG(QJsonObject, result));
}
