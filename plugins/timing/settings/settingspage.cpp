/*
 * Connects the widgets of a settings page with two stores that follow different rules. Plain
 * values and remote bindings are read by reloadFromStore(), shown by loadValues(), and collected
 * by accept(), which sends them out in a signal. Track configurations go straight to SQLite: an
 * add, removal or edit runs its own transaction, and publishTrackConfigs() then hands out the
 * resulting list if it differs from the last one. Waiting for a locked database is limited by a
 * budget shared by the steps of one action. The copies that other threads read are guarded by one
 * mutex, which is released before signals are sent.
 */
#include "settingspage.h"
#include "ui_settingspage.h"

#include "dbread.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDebug>
#include <QIntValidator>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>

namespace {

const QString settingsAcceptedEvent = QStringLiteral("settings_accepted");
const QString settingsClosedEvent = QStringLiteral("settings_closed");

// SQLite's "busy" and "locked": another connection holds the write lock for now.
bool isBusy(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

// Runs a statement, again every 100 ms while another writer holds the database, within the
// action's budget (the connection itself does not wait, see openDatabase): a lock that is never
// released freezes the settings dialog no longer than a read in the window's thread may.
bool execRetrying(QSqlQuery &query, const QString &statement, const DbRead::Budget &budget)
{
    // Three ways out: the statement went through, it failed for a reason that waiting cannot cure,
    // or the budget cannot pay for another pause.
    for (;;) {
        if (query.exec(statement))
            return true;
        if (!isBusy(query.lastError()))
            return false;
        // Asked before the sleep, so the pause itself does not overrun the budget. The query keeps
        // its busy error, which the callers read to tell the operator why.
        if (budget.leftMs() < DbRead::retryStepMs) {
            budget.ranOut();
            return false;
        }
        QThread::msleep(DbRead::retryStepMs);
    }
}

bool beginTransaction(QSqlQuery &query, const DbRead::Budget &budget)
{
    // IMMEDIATE takes the write lock here, where a busy database is retried. A plain BEGIN would
    // put that off to the INSERT, UPDATE or DELETE that follows, and those are executed once
    // without a retry.
    if (execRetrying(query, QStringLiteral("BEGIN IMMEDIATE"), budget))
        return true;
    qWarning() << "timing settings: cannot begin a transaction:" << query.lastError().text();
    return false;
}

// Commits, or rolls back when the work failed or the commit cannot get through; *failure: why
// (the work's or the commit's error, before the rollback clears it).
bool finishTransaction(QSqlQuery &query, bool workDone, const DbRead::Budget &budget, QSqlError *failure)
{
    // With workDone false no COMMIT is tried, so the query still holds the error of the work
    // itself. That is why callers must pass the very query that did the work and run nothing else
    // on it in between.
    if (workDone && execRetrying(query, QStringLiteral("COMMIT"), budget))
        return true;
    *failure = query.lastError();
    if (workDone)
        qWarning() << "timing settings: commit failed:" << failure->text();
    query.exec(QStringLiteral("ROLLBACK"));
    return false;
}

// The validator gets the field as its parent and is deleted with it, because setValidator() takes
// no ownership.
void setRangeValidator(QLineEdit *edit, const TimingSettingsStore::Range &range)
{
    edit->setValidator(new QIntValidator(range.bottom, range.top, edit));
}

// The integer in the field when it is one and lies in range; otherwise the previous value.
int fieldValue(const QLineEdit *edit, const TimingSettingsStore::Range &range, int previous)
{
    // The validator does not make this check needless: it lets unfinished input such as an empty
    // field stand. With the range 0 to 3600 and a previous value of 5, "12" gives 12, while "" and
    // "4000" give 5.
    bool ok = false;
    const int v = edit->text().toInt(&ok, 10);
    if (!ok || !range.contains(v))
        return previous;
    return v;
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingsPage)
{
    // Creates the widgets and also connects the slots named on_<object>_<signal>, so nothing below
    // may touch a widget before this line.
    ui->setupUi(this);

    using namespace TimingSettingsStore;
    setRangeValidator(ui->leMinimalLapTime, minimalLapTimeRange);
    setRangeValidator(ui->leAutostartTimeout, autostartTimeoutRange);
    setRangeValidator(ui->leAutocloseTimeout, closeRunTimeoutRange);
    setRangeValidator(ui->leMinimalRunDuration, minimalRunDurationRange);

    ui->tvTrackConfigs->setVariant(QEditableTreeView::TimingVariant);
    // Both views share one delegate, a member of the page. Views do not own their delegate, so the
    // destructor has to detach it.
    ui->tvRemoteCommands->setItemDelegate(&gridDelegate);
    ui->tvTrackConfigs->setItemDelegate(&gridDelegate);
    ui->tvRemoteCommands->setModel(&remoteModel);
    // A view has columns to size only once its model is set, so the widths follow setModel() for
    // both tables.
    remoteModel.setColumnsWidth(ui->tvRemoteCommands);
    ui->tvTrackConfigs->setModel(&trackModel);
    trackModel.setColumnsWidth(ui->tvTrackConfigs);
    connect(&trackModel, &TrackConfigsModel::itemUpdated, this, &SettingsPage::trackConfigItemUpdated);
    ui->tvTrackConfigs->addAction(ui->actionAddConfig);
    ui->tvTrackConfigs->addAction(ui->actionRemoveConfig);

    // The database must be open before the first reload, which reads the track configurations
    // through it.
    openDatabase();
    reloadFromStore();
    // Read once at start, waiting for another program's lock; later reads (when the settings
    // dialog opens) keep what is held rather than wait long in the window's thread.
    readWaitMs = DbRead::boundedMs;
}

SettingsPage::~SettingsPage()
{
    // The order matters: Qt wants no QSqlDatabase handle left on a connection when it is removed.
    // So the connection is closed, the member is replaced by an empty handle, and then the name is
    // removed.
    if (db.isValid())
        db.close();
    db = QSqlDatabase();
    if (!dbConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(dbConnectionName);
    // The views go with the widget tree after the members: detach them from the models and
    // the delegate first.
    ui->tvRemoteCommands->setModel(nullptr);
    ui->tvTrackConfigs->setModel(nullptr);
    ui->tvRemoteCommands->setItemDelegate(nullptr);
    ui->tvTrackConfigs->setItemDelegate(nullptr);
    delete ui;
}

void SettingsPage::loadValues()
{
    const TimingSettingsValues &v = settingsValues;
    ui->leMinimalLapTime->setText(QString::number(v.minimalLapTime));
    ui->leAutostartTimeout->setText(QString::number(v.autostartTimeout));
    ui->leAutocloseTimeout->setText(QString::number(v.closeRunTimeout));
    ui->leMinimalRunDuration->setText(QString::number(v.remoteDbMinimalRunDuration));
    ui->cbMakeAutostart->setChecked(v.makeAutostart != 0);
    ui->cbCloseRunAfterAllFinished->setChecked(v.closeRunAfterFinishAll != 0);
    ui->cbAutoCloseByTimeout->setChecked(v.closeRunByTimeout != 0);
    // A store without a day begin gives an invalid time, which is shown as midnight.
    ui->teDayBeginTime->setTime(v.dayBeginTime.isValid() ? v.dayBeginTime : QTime(0, 0));
    // The value doubles as the index in the combo box. One outside the range, say 7 with a range
    // of 0 to 4, selects the first entry.
    ui->cbAutoStartLane->setCurrentIndex(TimingSettingsStore::autoStartLaneRange.contains(v.autoStartLane)
                                             ? v.autoStartLane : 0);
    ui->leSMSTimingSocket->setText(v.smsTimingSocketUrl);
    ui->leSMSTimingResourceID->setText(v.smsTimingResourceID);
    // Replaces the rows of the table with the accepted bindings, which drops commands typed but
    // not accepted.
    remoteModel.setRows(bindings());
}

RemoteBindings SettingsPage::bindings() const
{
    QMutexLocker lock(&sharedMutex);
    return acceptedBindings;
}

void SettingsPage::setBindings(const RemoteBindings &list)
{
    {
        QMutexLocker lock(&sharedMutex);
        acceptedBindings = list;
    }
    // Outside the lock, since the mutex is not recursive: the model's reset signals run other code
    // at once, and a call to bindings() from there would block for good. The reset also ties this
    // method to the GUI thread.
    remoteModel.setRows(list);
}

QJsonArray SettingsPage::trackConfigsJson() const
{
    QMutexLocker lock(&sharedMutex);
    return storedTrackConfigs;
}

void SettingsPage::requestReload()
{
    // In the page's own thread the reload is finished on return; from another thread the call
    // returns before it has run. The call by name needs reloadFromStore() to stay a slot.
    if (QThread::currentThread() == thread())
        reloadFromStore();
    else
        QMetaObject::invokeMethod(this, "reloadFromStore", Qt::QueuedConnection);
}

void SettingsPage::reloadFromStore()
{
    QSettings store(QLatin1String(TimingSettingsStore::organisation),
                    QLatin1String(TimingSettingsStore::application));
    settingsValues = TimingSettingsValues::readFrom(store);
    {
        QMutexLocker lock(&sharedMutex);
        acceptedBindings = TimingSettingsStore::readBindings(store);
    }
    reloadTrackConfigs();
    // Comes last because it copies the values and bindings read above into the widgets.
    loadValues();
}

void SettingsPage::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    Q_UNUSED(jsonData)
    if (event == settingsAcceptedEvent) {
        // The accepted event has to arrive before the closed one: loadValues() overwrites the
        // widgets that accept() reads.
        accept();
    } else if (event == settingsClosedEvent) {
        // After OK this shows what was just taken; after Cancel it drops the typing.
        loadValues();
    }
}

// Takes the widgets' content into settingsValues and sends it out. A number that is malformed or
// out of range keeps its previous value without stopping the rest.
void SettingsPage::accept()
{
    using namespace TimingSettingsStore;
    TimingSettingsValues &v = settingsValues;
    v.minimalLapTime = fieldValue(ui->leMinimalLapTime, minimalLapTimeRange, v.minimalLapTime);
    v.autostartTimeout = fieldValue(ui->leAutostartTimeout, autostartTimeoutRange, v.autostartTimeout);
    v.closeRunTimeout = fieldValue(ui->leAutocloseTimeout, closeRunTimeoutRange, v.closeRunTimeout);
    v.remoteDbMinimalRunDuration = fieldValue(ui->leMinimalRunDuration, minimalRunDurationRange,
                                              v.remoteDbMinimalRunDuration);
    v.makeAutostart = ui->cbMakeAutostart->isChecked() ? 1 : 0;
    v.closeRunAfterFinishAll = ui->cbCloseRunAfterAllFinished->isChecked() ? 1 : 0;
    v.closeRunByTimeout = ui->cbAutoCloseByTimeout->isChecked() ? 1 : 0;
    v.dayBeginTime = ui->teDayBeginTime->time();
    v.autoStartLane = ui->cbAutoStartLane->currentIndex();
    v.smsTimingSocketUrl = ui->leSMSTimingSocket->text();
    QString ids = ui->leSMSTimingResourceID->text();
    // Blanks go from inside the text as well as from its ends: "12 34, 56" becomes "1234,56".
    ids.remove(QRegularExpression(QStringLiteral("\\s")));
    v.smsTimingResourceID = ids;

    {
        QMutexLocker lock(&sharedMutex);
        // Set before the signal below, so a receiver that asks bindings() finds the new list.
        acceptedBindings = remoteModel.rows();
    }
    // The track configurations go along as last published; pressing OK does not change them.
    emit settingsUpdated(v.toPayload(trackConfigsJson()));
}

void SettingsPage::openDatabase()
{
    // The time makes the name unique between pages; the suffix covers two in one millisecond
    // (or a clock that tests hold still).
    const QString base = QStringLiteral("settingsDb") + QString::number(LapvaneClock::currentMSecsSinceEpoch());
    dbConnectionName = base;
    // addDatabase() with a name in use would replace that connection under its owner. If
    // "settingsDb1000" is taken, "settingsDb1000_1" is tried next.
    for (int n = 1; QSqlDatabase::contains(dbConnectionName); ++n)
        dbConnectionName = base + QLatin1Char('_') + QString::number(n);

    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), dbConnectionName);
    db.setDatabaseName(LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"));
    // SQLite's own wait (5 s by default) would come on top of every retry's: the retries here and
    // the reads' bound (DbRead) do all the waiting.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!db.open()) {
        qWarning() << "timing settings: cannot open the main database:" << db.lastError().text();
        // The page stays usable for the other settings. The methods that work on track
        // configurations ask db.isOpen() first.
        return;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA encoding=UTF8"));
}

// Appends the stored rows to *items. A false result leaves *items as it was; without an open
// database it comes without a message to the operator.
bool SettingsPage::readTrackConfigs(QList<TrackConfigsModel::TrackConfigItem> *items, const DbRead::Budget &budget,
                                    bool tell)
{
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    if (!DbRead::exec(query, QStringLiteral("SELECT * FROM track_configs"), QStringLiteral("timing settings: track configurations"),
                      budget)) {
        const QSqlError error = query.lastError();
        qWarning() << "timing settings: cannot read track configurations:" << error.text();
        if (tell)
            emit refused(DbRead::isLocked(error)
                             ? tr("База данных занята другой программой: конфигурации трассы не перечитаны, показаны прежние.")
                             : tr("Конфигурации трассы не прочитаны из базы данных (%1), показаны прежние.").arg(error.text()));
        return false;
    }
    // The columns are looked up by name once, before the loop, so their order in the table does
    // not matter to SELECT *.
    const QSqlRecord rec = query.record();
    const int idCol = rec.indexOf(QStringLiteral("id"));
    const int nameCol = rec.indexOf(QStringLiteral("name"));
    const int configCol = rec.indexOf(QStringLiteral("config"));
    const int minimalCol = rec.indexOf(QStringLiteral("minimal_time"));
    while (query.next()) {
        TrackConfigsModel::TrackConfigItem item;
        item.id = query.value(idCol).toInt();
        item.name = query.value(nameCol).toString();
        item.config = query.value(configCol).toString();
        item.minimalTime = query.value(minimalCol).toInt();
        items->append(item);
    }
    return true;
}

// The form without arguments is the one that can be queued by name. Its wait is long while the
// page is being built and bounded afterwards, through readWaitMs.
void SettingsPage::reloadTrackConfigs()
{
    reloadTrackConfigs(DbRead::Budget(readWaitMs), true);
}

void SettingsPage::reloadTrackConfigs(const DbRead::Budget &budget, bool tell)
{
    // Read into a list of its own, so a failed read cannot leave the model half filled. An equal
    // list is not set again, which spares the view a needless change.
    QList<TrackConfigsModel::TrackConfigItem> items;
    // Configurations that could not be read are not none: the ones held stay.
    if (readTrackConfigs(&items, budget, tell) && items != trackModel.items())
        trackModel.setItems(items);
    publishTrackConfigs();
}

// A slot without arguments, so trackConfigItemUpdated() can queue it by name.
void SettingsPage::reloadAfterRefusedWrite()
{
    // The write has waited the action's bound already and its refusal was told.
    reloadTrackConfigs(DbRead::Budget(0), false);
}

void SettingsPage::writeRefused(const QSqlError &failure)
{
    emit refused(DbRead::isLocked(failure)
                     ? tr("База данных занята другой программой: изменение конфигураций трассы не сохранено.")
                     : tr("Изменение конфигураций трассы не сохранено: база данных не приняла запись (%1).")
                           .arg(failure.text()));
}

// Compares the model's list with the last one handed out and signals a difference, so callers may
// call it freely after an action that changed nothing. The signal is sent after the lock is
// released: a directly connected receiver may then call trackConfigsJson() without blocking
// itself.
void SettingsPage::publishTrackConfigs()
{
    const QJsonArray list = trackModel.toJson();
    {
        QMutexLocker lock(&sharedMutex);
        if (list == storedTrackConfigs)
            return;
        storedTrackConfigs = list;
    }
    emit trackConfigsChanged(list);
}

// Connected by its name in setupUi(), like the remove action below; renaming the slot or the
// action breaks the connection without a compile error. The row goes to the database first and to
// the table after the commit, so a refused insert leaves nothing to undo on screen.
void SettingsPage::on_actionAddConfig_triggered()
{
    if (!db.isOpen()) {
        qWarning() << "timing settings: no database, track configuration not added";
        return;
    }
    // One budget for the whole action: what BEGIN spends on waiting is no longer there for COMMIT.
    const DbRead::Budget budget;
    QSqlQuery query(db);
    if (!beginTransaction(query, budget)) {
        writeRefused(query.lastError());
        return;
    }
    // Stored with the values the table shows, so runs and the next start see the same row.
    const TrackConfigsModel::TrackConfigItem fresh = TrackConfigsModel::newItem(0);
    query.prepare(QStringLiteral("INSERT INTO track_configs(name,config,minimal_time) VALUES(:name,:config,:minLapTime)"));
    query.bindValue(QStringLiteral(":name"), fresh.name);
    query.bindValue(QStringLiteral(":config"), fresh.config);
    query.bindValue(QStringLiteral(":minLapTime"), fresh.minimalTime);
    const bool inserted = query.exec();
    if (!inserted)
        qWarning() << "timing settings: cannot add a track configuration:" << query.lastError().text();
    // Taken while the query still holds the INSERT, because finishTransaction() runs COMMIT
    // through the same query.
    const int id = query.lastInsertId().toInt();
    QSqlError failure;
    if (!finishTransaction(query, inserted, budget, &failure)) {
        writeRefused(failure);
        return;
    }

    const QModelIndex idx = trackModel.addItem(id);
    // Before the editor opens, so listeners get the new row with its default values even if the
    // editing is given up.
    publishTrackConfigs();
    ui->tvTrackConfigs->setCurrentIndex(idx);
    ui->tvTrackConfigs->edit(idx);
}

void SettingsPage::on_actionRemoveConfig_triggered()
{
    // The reverse of adding: the rows leave the table first, and the ids returned tell what to
    // delete. With nothing selected the list is empty, the loop does not run and
    // publishTrackConfigs() finds no change.
    const QList<int> ids = trackModel.removeItems(ui->tvTrackConfigs->selectionModel()->selectedIndexes());
    // All the rows together wait at most one bound.
    const DbRead::Budget budget;
    bool allDeleted = true;
    QSqlError failure;
    // A transaction for each row, so one that is refused does not bring back the others. If the
    // second of three fails on its own account, the first and third are still deleted, and the
    // re-read below shows the second again.
    for (int id : ids) {
        QSqlQuery query(db);
        if (!db.isOpen() || !beginTransaction(query, budget)) {
            failure = query.lastError();
            allDeleted = false;
            continue;
        }
        query.prepare(QStringLiteral("DELETE FROM track_configs WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), id);
        const bool deleted = query.exec();
        if (!deleted)
            qWarning() << "timing settings: cannot remove track configuration" << id << query.lastError().text();
        // finishTransaction() stands to the left of &&, so it runs even when an earlier row has
        // failed. The other way round it would be skipped and the transaction left open. A later
        // success does not clear failure, so the last refusal is the one reported.
        allDeleted = finishTransaction(query, deleted, budget, &failure) && allDeleted;
    }
    // Show what the database holds rather than a removal that did not happen.
    if (!allDeleted) {
        writeRefused(failure);
        // Uses what is left of the same budget and stays silent, since the refusal has just been
        // told.
        reloadTrackConfigs(budget, false);
    }
    publishTrackConfigs();
}

// Writes one edited row and ends in one of three ways: stored, so the list is published; vanished,
// so the table is re-read; or refused, so the operator is told as well.
void SettingsPage::trackConfigItemUpdated(TrackConfigsModel::TrackConfigItem tci)
{
    bool stored = false;
    bool vanished = false;
    const DbRead::Budget budget;
    QSqlQuery query(db);
    QSqlError failure;
    if (db.isOpen() && !beginTransaction(query, budget)) {
        failure = query.lastError();
    } else if (db.isOpen()) {
        query.prepare(QStringLiteral(
            "UPDATE track_configs SET name=:name,config=:config,minimal_time=:minLapTime WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), tci.id);
        query.bindValue(QStringLiteral(":name"), tci.name);
        query.bindValue(QStringLiteral(":config"), tci.config);
        query.bindValue(QStringLiteral(":minLapTime"), tci.minimalTime);
        bool updated = query.exec();
        if (!updated) {
            qWarning() << "timing settings: cannot store track configuration" << tci.id << query.lastError().text();
        } else if (query.numRowsAffected() == 0) {
            // SQLite counts the rows that match, even if their values stay the same, so zero means
            // the id is gone and not that nothing was edited. Clearing updated makes
            // finishTransaction() roll back.
            qWarning() << "timing settings: track configuration" << tci.id << "is no longer in the database";
            updated = false;
            vanished = true;
        }
        stored = finishTransaction(query, updated, budget, &failure);
    }
    if (stored) {
        publishTrackConfigs();
    } else if (vanished) {
        // Called from inside the model's setData: re-read once the edit has returned.
        QMetaObject::invokeMethod(this, "reloadTrackConfigs", Qt::QueuedConnection);
    } else {
        // The message goes out at once, while the re-read is queued for the same reason as above.
        // An edit made without an open database also ends here.
        writeRefused(failure);
        QMetaObject::invokeMethod(this, "reloadAfterRefusedWrite", Qt::QueuedConnection);
    }
}
