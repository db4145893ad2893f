/*
 * Runs the garage tab: it shows cars, maintenance and the service log through models, and turns
 * clicks into database rows and signals. Fresh data comes from the worker: reloadGarageStats asks
 * for it and reloadMaintainanceData puts the answer into the models and filter lists. Service
 * records and complaints are written here through write(), while finishing and deleting log
 * entries is handed to the worker by signals. Car availability is only requested here, through
 * pluginSignal; carsListChanged refills both car lists when a new list arrives.
 */
#include "garageform.h"
#include "ui_garageform.h"

#include "columnfit.h"
#include "dbwrite.h"
#include "garagetime.h"
#include "griddelegate.h"
#include "lapvanepaths.h"
#include "servicedialog.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Stands outside any namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is used, and inside a namespace that name would not link. The constructor calls it before the
// Ui object is created, so the resources are registered by the time setupUi looks them up.
static void initGarageResources()
{
    Q_INIT_RESOURCE(garage);
}

namespace {
// The connection is opened and, in the destructor, removed under this name, so both places must
// use the constant.
const QString connectionName = QStringLiteral("maintainanceDbReader");

void reportWrite(const QString &message)
{
    qWarning().noquote() << "garage:" << message;
}
} // namespace

// The order of the steps matters: setupUi creates the widgets that all later lines use, and each
// view gets its model before its column widths are set, because a header without a model has no
// sections to size.
GarageForm::GarageForm(QWidget *parent)
    : QWidget(parent)
    , gridDelegate(new GridDelegate(this))
    , ui((initGarageResources(), new Ui::GarageForm))
{
    ui->setupUi(this);

    confirmDeletion = [](QWidget *tab) {
        return QMessageBox::question(tab, tr("Подтверждение"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton)
            == QMessageBox::Yes;
    };
    reportFailure = [](QWidget *tab, const QString &text) { QMessageBox::warning(tab, tr("Гараж"), text); };

    // These two connections form the refresh loop: the request goes to the worker and its result
    // comes back to reloadMaintainanceData. The other two carry changes that the worker makes
    // instead of this form.
    connect(&worker, &GarageUpdater::garageStatsUpdated, this, &GarageForm::reloadMaintainanceData);
    connect(this, &GarageForm::reloadGarageStats, &worker, &GarageUpdater::reloadStats);
    connect(this, &GarageForm::updateServiceTable, &worker, &GarageUpdater::updateService);
    connect(this, &GarageForm::deleteOperation, &worker, &GarageUpdater::deleteOperation);

    ui->tvMaintainanceTable->setItemDelegate(&maintainanceCells);
    ui->gbAllCars->resize(200, ui->gbAllCars->height());
    ui->gbAvailableCars->resize(200, ui->gbAvailableCars->height());
    ui->tvAllCars->setItemDelegate(gridDelegate);
    ui->tvAllCars->setModel(&allCars);
    allCars.setColumnsWidth(ui->tvAllCars);
    ui->tvAvailableCars->setItemDelegate(gridDelegate);
    ui->tvAvailableCars->setModel(&availableCars);
    availableCars.setColumnsWidth(ui->tvAvailableCars);

    maintainance.setObjectName(QStringLiteral("maintainanceModel"));
    maintainanceProxy.setObjectName(QStringLiteral("maintaincancFilterProxy"));
    // The model is told of its proxy as well as the proxy of its model, and the view sees only the
    // proxy. Indexes coming from this view are therefore proxy indexes and must pass through
    // mapToSource before they are used on maintainance.
    maintainance.proxyModel = &maintainanceProxy;
    maintainanceProxy.setSourceModel(&maintainance);
    ui->tvMaintainanceTable->setModel(&maintainanceProxy);
    maintainance.setColumnsWidth(ui->tvMaintainanceTable);

    connect(ui->tvMaintainanceTable, &QGarageTreeView::serviceButtonClicked, this, &GarageForm::serviceClicked);
    connect(ui->tvMaintainanceTable, &QGarageTreeView::attentionButtonClicked, this, &GarageForm::attentionClicked);

    ui->tvServiceLog->setItemDelegate(gridDelegate);
    serviceLogProxy.setSourceModel(&serviceLog);
    ui->tvServiceLog->setModel(&serviceLogProxy);
    serviceLog.setColumnsWidth(ui->tvServiceLog);
    // A record's time is a date and a time of day.
    ColumnFit::fitToTexts(ui->tvServiceLog, serviceLog.columnOf(QStringLiteral("TIME")),
                          {QDateTime(QDate(2026, 9, 28), QTime(23, 58)).toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
    ui->tvServiceLog->addAction(ui->actionDeleteMaintainanceItem);
    ui->tvServiceLog->addAction(ui->actionDoneOperation);

    // The entries made by setupUi get their filter values here, so
    // on_cbLogFilterOperation_activated can read them even before the first reload rebuilds the
    // list.
    ui->cbLogFilterOperation->setItemData(0, ServiceLogFilter::AllRecords);
    ui->cbLogFilterOperation->setItemData(1, ServiceLogFilter::OpenRecords);

    db = DbWrite::openConnection(connectionName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"), reportWrite);
}

GarageForm::~GarageForm()
{
    delete ui;
    db.close();
    // removeDatabase expects that no QSqlDatabase handle to the connection is left, and db is a
    // member that outlives this body. Overwriting it with an empty handle drops the reference;
    // otherwise Qt warns that the connection is still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

void GarageForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit reloadGarageStats();
}

void GarageForm::on_pbCloseGarage_clicked() { emit closeGarage(); }
void GarageForm::on_pbCloseGarage_2_clicked() { emit closeGarage(); }
void GarageForm::on_pbCloseGarage_3_clicked() { emit closeGarage(); }
void GarageForm::on_pbReloadMaintainance_clicked() { emit reloadGarageStats(); }
void GarageForm::on_pbReloadLog_clicked() { emit reloadGarageStats(); }

void GarageForm::on_cbSortKind_currentIndexChanged(int index)
{
    maintainance.setSortKind(index);
}

void GarageForm::on_cbFilterModels_currentIndexChanged(int index)
{
    maintainanceProxy.setModelFilter(ui->cbFilterModels->itemText(index), index);
}

void GarageForm::on_cbFilterServiceState_currentIndexChanged(int index)
{
    maintainanceProxy.setServiceStateFilter(index);
}

// The proxy is cleared directly because setCurrentIndex emits currentIndexChanged only when the
// index really changes; a box already at 0 would not run its filter slot.
void GarageForm::on_pushButton_clicked()
{
    maintainanceProxy.clearFilters();
    ui->cbFilterModels->setCurrentIndex(0);
    ui->cbFilterServiceState->setCurrentIndex(0);
}

// Reacts to activated, which only a choice by the user emits, so rebuilding the list during a
// reload does not overwrite logModelChosen. Entry 0 means all models and gives an empty string.
// The choice is kept as text because a model's position can shift when the list is rebuilt.
void GarageForm::on_cbLogFilterModels_activated(int index)
{
    logModelChosen = index > 0 ? ui->cbLogFilterModels->itemText(index) : QString();
    serviceLogProxy.setModelFilter(logModelChosen);
}

void GarageForm::on_leLogFilterNum_textEdited(const QString &text)
{
    serviceLogProxy.setNumFilter(text);
}

void GarageForm::on_cbLogFilterOperation_activated(int index)
{
    serviceLogProxy.setOperationFilter(ui->cbLogFilterOperation->itemData(index).toInt());
}

// clear() and setCurrentIndex() emit neither textEdited nor activated, so the log's filter slots
// do not run here. The remembered model and the proxy have to be reset by hand, or the controls
// would show no filter while rows stayed hidden.
void GarageForm::on_pushButton_2_clicked()
{
    ui->cbLogFilterModels->setCurrentIndex(0);
    ui->leLogFilterNum->clear();
    ui->cbLogFilterOperation->setCurrentIndex(0);
    logModelChosen.clear();
    serviceLogProxy.clearFilters();
}

// Takes one complete set of data: operation columns first, then the model lists, the car rows, the
// operation list and finally the log rows. Selections are saved before their list is cleared,
// since clearing loses them, and are looked up again afterwards.
void GarageForm::reloadMaintainanceData(const QList<MaintainanceModel::MaintainanceItem> &mlist,
                                        const QList<ServiceLogModel::ServiceLogItem> &serviceLogItems,
                                        const QMap<int, QString> &operationsList)
{
    maintainance.setOperationColumns(&maintainanceCells, ui->tvMaintainanceTable);

    // The model lists are rebuilt; the maintenance filter keeps its position in the list.
    const int modelIndex = ui->cbFilterModels->currentIndex();
    {
        // Clearing and refilling move the current index, and each move would run the filter slot
        // with a passing value. Only this box is blocked: the log's box is watched through
        // activated, which code does not trigger.
        const QSignalBlocker block(ui->cbFilterModels);
        ui->cbFilterModels->clear();
        ui->cbLogFilterModels->clear();
        ui->cbFilterModels->addItem(tr("Все"));
        ui->cbLogFilterModels->addItem(tr("Все"));
        QStringList seen;
        for (const MaintainanceModel::MaintainanceItem &car : mlist) {
            if (seen.contains(car.carModel))
                continue;
            seen << car.carModel;
            ui->cbFilterModels->addItem(car.carModel);
            ui->cbLogFilterModels->addItem(car.carModel);
        }
    }
    // A position past the end of a shorter list becomes -1, no selection: with 4 entries before
    // and 3 now, position 3 gives -1 while 2 is kept. The slot is then called directly, because
    // the refill leaves the box at 0 and restoring 0 emits nothing, although the filter must still
    // be applied.
    ui->cbFilterModels->setCurrentIndex(modelIndex < ui->cbFilterModels->count() ? modelIndex : -1);
    on_cbFilterModels_currentIndexChanged(ui->cbFilterModels->currentIndex());
    // The log's list shows the model its filter keeps.
    if (!logModelChosen.isEmpty()) {
        const int found = ui->cbLogFilterModels->findText(logModelChosen);
        if (found > 0)
            ui->cbLogFilterModels->setCurrentIndex(found);
    }

    maintainance.setItems(mlist);

    // The operation is remembered by its id, not its position, because an added operation shifts
    // the entries after it: id 7 at position 4 moves to 5 when id 6 appears, and findData still
    // finds it. Position 0 or an empty box counts as AllRecords.
    const int savedOperation = ui->cbLogFilterOperation->currentIndex() >= 1
        ? ui->cbLogFilterOperation->currentData().toInt()
        : ServiceLogFilter::AllRecords;
    ui->cbLogFilterOperation->clear();
    ui->cbLogFilterOperation->addItem(tr("Все"), ServiceLogFilter::AllRecords);
    ui->cbLogFilterOperation->addItem(tr("Невыполненные"), ServiceLogFilter::OpenRecords);
    for (auto it = operationsList.cbegin(); it != operationsList.cend(); ++it)
        ui->cbLogFilterOperation->addItem(it.value(), it.key());
    // -1 is the operation id that editCarComplain selects for complaints, so this entry filters on
    // the same value.
    ui->cbLogFilterOperation->addItem(tr("Прочее"), -1);
    const int found = ui->cbLogFilterOperation->findData(savedOperation);
    ui->cbLogFilterOperation->setCurrentIndex(found >= 0 ? found : 0);

    serviceLog.setItems(serviceLogItems);
}

// The first row of the schedule supplies the operations offered in the service dialogs. With no
// schedule attached, or an empty one, the dialogs get a default item instead.
ServiceReglamentModel::ReglamentItem GarageForm::operationList() const
{
    const ServiceReglamentModel *schedule = maintainanceCells.reglamentModel;
    if (!schedule || schedule->items().isEmpty())
        return {};
    return schedule->items().first();
}

// Runs one statement in a transaction and returns true only when the commit succeeded. The
// callback prepares, binds and executes; when it returns false, the query's error is logged and
// nothing is committed. Callers announce a change or reload only after true, and need not tell the
// user about a failure themselves.
bool GarageForm::write(const QString &what, const std::function<bool(QSqlQuery &)> &statement)
{
    bool stored = false;
    {
        // The inner block destroys the query and the transaction before reportFailure opens its
        // message box. Otherwise they would stay alive for as long as the user leaves the box
        // open.
        DbWrite::Transaction transaction(db, reportWrite, what);
        if (transaction.begin()) {
            QSqlQuery query(db);
            if (statement(query))
                stored = transaction.commit();
            else
                reportWrite(what + QStringLiteral(": ") + query.lastError().text());
        }
    }
    if (!stored)
        reportFailure(this, tr("Запись не сохранена: база данных недоступна."));
    return stored;
}

// Records a service for the clicked car. The column matters as well as the row: its key is turned
// into an operation id, which preselects that operation in the dialog.
void GarageForm::serviceClicked(const QModelIndex &mi)
{
    if (!mi.isValid())
        return;
    const QModelIndex source = maintainanceProxy.mapToSource(mi);
    const MaintainanceModel::MaintainanceItem *found = maintainance.item(source.row());
    if (!found)
        return;
    // Copied because dialog.exec() runs an event loop: a reload arriving meanwhile replaces the
    // model's items, and the pointer would then refer to a row that is gone.
    const MaintainanceModel::MaintainanceItem car = *found;

    ServiceDialog dialog;
    dialog.appendToTitle(car.carModel + QStringLiteral("  ") + car.carNum);
    dialog.setOperations(operationList());
    dialog.selectOperation(MaintainanceModel::operationOfKey(maintainance.columnKey(source.column())));
    dialog.setPersonalList(personalList);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const QDateTime when = dialog.operationDateTime;
    const bool stored = write(QStringLiteral("service record"), [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("INSERT INTO maintainance (car_id,operation_id,operation_time,person_id,person_name,comment) "
                                 "VALUES (:carId,:opId,:opTime,:pId,:pName,:comment)"));
        q.bindValue(QStringLiteral(":carId"), car.carId);
        q.bindValue(QStringLiteral(":opId"), dialog.operationId);
        q.bindValue(QStringLiteral(":opTime"), GarageTime::toStored(when));
        q.bindValue(QStringLiteral(":pId"), dialog.personalId);
        q.bindValue(QStringLiteral(":pName"), dialog.personalName);
        q.bindValue(QStringLiteral(":comment"), dialog.comment);
        return q.exec();
    });
    if (!stored)
        return;
    // Sent only after the local row is committed, so no record is announced that was not stored.
    // opTime goes out in UTC and without a zone mark: 15:30 entered at UTC+3 is sent as 12:30.
    emit addRemoteOperation(QJsonObject{{QStringLiteral("carId"), car.carId},
                                        {QStringLiteral("opId"), dialog.operationId},
                                        {QStringLiteral("opName"), dialog.operationName},
                                        {QStringLiteral("opTime"), when.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm"))},
                                        {QStringLiteral("pId"), dialog.personalId},
                                        {QStringLiteral("pName"), dialog.personalName},
                                        {QStringLiteral("comment"), dialog.comment}});
    maintainance.showServiceTime(car.carId, dialog.operationId, when);
    emit reloadGarageStats();
}

void GarageForm::attentionClicked(const QModelIndex &mi)
{
    if (!mi.isValid())
        return;
    const MaintainanceModel::MaintainanceItem *car = maintainance.item(maintainanceProxy.mapToSource(mi).row());
    if (car)
        editCarComplain(*car);
}

// Opens the same editor as the attention button, for a car given by id. A missing or non-integer
// carId becomes -1 and is dropped, as is an id that no row has.
void GarageForm::carComplain(const QJsonObject &payload)
{
    const int carId = payload.value(QStringLiteral("carId")).toInt(-1);
    if (carId == -1)
        return;
    if (const MaintainanceModel::MaintainanceItem *car = maintainance.findItem(carId))
        editCarComplain(*car);
}

// Edits the car's open complaint or creates one. opsStatus keeps the complaint under key -1, and
// state 0 marks it as open; then the dialog starts with its comment and time, and localId
// remembers its database row. Without an open one localId stays -1, which selects the insert
// below.
void GarageForm::editCarComplain(const MaintainanceModel::MaintainanceItem &carRef)
{
    const MaintainanceModel::MaintainanceItem car = carRef; // the model may change while the dialog runs
    ServiceDialog dialog;
    dialog.setComplaintMode();
    dialog.appendToTitle(car.carModel + QStringLiteral("  ") + car.carNum);
    dialog.setOperations(operationList());
    dialog.selectOperation(-1);
    dialog.setPersonalList(personalList);
    int localId = -1;
    const auto open = car.opsStatus.constFind(-1);
    if (open != car.opsStatus.cend() && open->state == 0) {
        localId = open->localId;
        dialog.setComment(open->comment);
        dialog.setDateTime(open->opTime);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool stored = write(QStringLiteral("complaint"), [&](QSqlQuery &q) {
        if (localId == -1) {
            q.prepare(QStringLiteral("INSERT INTO maintainance (car_id,operation_id,operation_time,person_id,person_name,"
                                     "comment,operation_state) VALUES (:carId,:opId,:opTime,:pId,:pName,:comment,0)"));
            q.bindValue(QStringLiteral(":carId"), car.carId);
            q.bindValue(QStringLiteral(":opId"), dialog.operationId);
        } else {
            // The update leaves car, operation and state untouched, so the complaint stays open.
            // The insert writes state 0 itself, the value the check above looks for.
            q.prepare(QStringLiteral("UPDATE maintainance SET operation_time=:opTime,person_id=:pId,person_name=:pName,"
                                     "comment=:comment WHERE id=:locId"));
            q.bindValue(QStringLiteral(":locId"), localId);
        }
        q.bindValue(QStringLiteral(":opTime"), GarageTime::toStored(dialog.operationDateTime));
        q.bindValue(QStringLiteral(":pId"), dialog.personalId);
        q.bindValue(QStringLiteral(":pName"), dialog.personalName);
        q.bindValue(QStringLiteral(":comment"), dialog.comment);
        return q.exec();
    });
    if (stored)
        emit reloadGarageStats();
}

// Marks the selected log entry as done. The dialog starts from the entry's person and comment,
// with the operation locked so that the result still belongs to this entry. Nothing is written
// here: the record goes to the worker as a list of one, then out through addRemoteOperation.
void GarageForm::on_actionDoneOperation_triggered()
{
    const QModelIndex current = ui->tvServiceLog->currentIndex();
    if (!current.isValid())
        return;
    const ServiceLogModel::ServiceLogItem *found = serviceLog.item(serviceLogProxy.mapToSource(current).row());
    if (!found)
        return;
    const ServiceLogModel::ServiceLogItem entry = *found;

    ServiceDialog dialog;
    dialog.appendToTitle(entry.carModel + QStringLiteral("  ") + entry.carNum);
    dialog.setOperations(operationList());
    dialog.selectOperation(entry.opId);
    dialog.setPersonalList(personalList);
    dialog.setPersonalName(entry.personName);
    dialog.setComment(entry.comment);
    dialog.lockOperation();
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The time is converted to UTC, cut to minutes and marked with Z: 23:58 at UTC+3 becomes
    // 20:58Z. The log entry's own id travels in localId, while id holds the fixed value -2.
    QJsonObject record{{QStringLiteral("carId"), entry.carId},
                       {QStringLiteral("opId"), entry.opId},
                       {QStringLiteral("opName"), dialog.operationName},
                       {QStringLiteral("opDoneDateTime"),
                        dialog.operationDateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm")) + QLatin1Char('Z')},
                       {QStringLiteral("operatorId"), dialog.personalId},
                       {QStringLiteral("operatorName"), dialog.personalName},
                       {QStringLiteral("comment"), dialog.comment},
                       {QStringLiteral("id"), -2},
                       {QStringLiteral("localId"), entry.id}};
    emit updateServiceTable(QJsonArray{record}, personalList);
    // Added after the first signal, so only the outgoing copy carries these two fields.
    // opDoneDateTimeWeb is the same moment as opDoneDateTime, but as entered in the dialog,
    // without the conversion to UTC.
    record.insert(QStringLiteral("updateFromLocal"), true);
    record.insert(QStringLiteral("opDoneDateTimeWeb"), dialog.operationDateTime.toString(QStringLiteral("yyyy-MM-ddThh:mm")));
    emit addRemoteOperation(record);
}

void GarageForm::on_actionDeleteMaintainanceItem_triggered()
{
    const QModelIndex current = ui->tvServiceLog->currentIndex();
    if (!current.isValid())
        return;
    const int row = serviceLogProxy.mapToSource(current).row();
    const ServiceLogModel::ServiceLogItem *found = serviceLog.item(row);
    if (!found)
        return;
    if (!confirmDeletion(this))
        return;
    // Copied before removeItem takes the row away, because both ids are still needed for the
    // signal.
    const ServiceLogModel::ServiceLogItem entry = *found;
    serviceLog.removeItem(row);
    emit deleteOperation(entry.id, entry.remoteId);
}

// The payload's data field is a string that itself holds JSON text, so it is parsed a second time.
// Text that is malformed or is not an array yields an empty array, and then no signal is sent.
void GarageForm::remoteServiceData(const QJsonObject &payload)
{
    const QJsonValue data = payload.value(QStringLiteral("data"));
    if (!data.isString())
        return;
    const QJsonArray entries = QJsonDocument::fromJson(data.toString().toUtf8()).array();
    if (!entries.isEmpty())
        emit updateServiceTable(entries, personalList);
}

// Both lists are loaded from the same payload, the second one filtered, so an available car is
// found in both. switchCarAvailability depends on this overlap.
void GarageForm::carsListChanged(const QJsonObject &payload)
{
    allCars.loadCars(payload, false);
    availableCars.loadCars(payload, true);
}

// Requests availability 1 or 0 for the selected cars; with no selection nothing is sent. The lists
// are not touched here and change only when carsListChanged delivers a new one.
void GarageForm::moveCars(QTreeView *view, GarageCarsListModel *list, int available)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The ids are read before the first signal, because a receiver may refill the lists and the
    // selected rows would no longer match.
    const QJsonArray ids = list->getCarsIds(rows);
    QJsonObject payload{{QStringLiteral("carsIdsList"), ids},
                        {QStringLiteral("command"), QStringLiteral("set_availability")},
                        {QStringLiteral("available"), available},
                        {QStringLiteral("requestSrc"), QStringLiteral("ui")}};
    emit pluginSignal(QStringLiteral("update_cars"), payload);
    view->clearSelection();
    // The command's payload is reused for the answer, with the result nested under req_answ.
    // Availability is a number in the command but a boolean in the answer.
    payload.insert(QStringLiteral("req_answ"), QJsonObject{{QStringLiteral("carAvailable"), available != 0},
                                                           {QStringLiteral("carsIdsList"), ids},
                                                           {QStringLiteral("status"), QStringLiteral("ok")}});
    payload.insert(QStringLiteral("sinkId"), -1);
    emit pluginSignal(QStringLiteral("remote_control_answer"), payload);
}

void GarageForm::on_pbSetAvailable_clicked() { moveCars(ui->tvAllCars, &allCars, 1); }
// The clicked index is ignored: a double click moves the whole selection, as the button does.
void GarageForm::on_tvAllCars_doubleClicked(const QModelIndex &) { moveCars(ui->tvAllCars, &allCars, 1); }
void GarageForm::on_pbRemoveAvailable_clicked() { moveCars(ui->tvAvailableCars, &availableCars, 0); }
void GarageForm::on_tvAvailableCars_doubleClicked(const QModelIndex &) { moveCars(ui->tvAvailableCars, &availableCars, 0); }

// Flips one car's availability on request and returns the answer; an empty object means the
// request was not understood. carId may be a number or a string, so 17 and "17" both work, while
// "abc" or 12.5 is rejected.
QJsonObject GarageForm::switchCarAvailability(const QJsonObject &request)
{
    if (request.value(QStringLiteral("msg")).toString() != QLatin1String("switchCarAvailability"))
        return {};
    const QJsonValue idValue = request.value(QStringLiteral("data")).toObject().value(QStringLiteral("carId"));
    bool ok = idValue.isDouble();
    int carId = idValue.toInt(-1);
    if (idValue.isString())
        carId = idValue.toString().toInt(&ok);
    if (!ok || carId == -1)
        return {};
    bool nowAvailable = false;
    auto request_ = [&](int available) {
        emit pluginSignal(QStringLiteral("update_cars"),
                          QJsonObject{{QStringLiteral("carsIdsList"), QJsonArray{carId}},
                                      {QStringLiteral("command"), QStringLiteral("set_availability")},
                                      {QStringLiteral("available"), available}});
    };
    // The available list must be asked first, because the full list contains those cars too and
    // would always choose 1. A car in neither list sends no command and is answered with
    // carAvailable false.
    if (availableCars.containsCar(carId)) {
        request_(0);
    } else if (allCars.containsCar(carId)) {
        request_(1);
        nowAvailable = true;
    }
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                       {QStringLiteral("carId"), carId},
                       {QStringLiteral("carAvailable"), nowAvailable},
                       {QStringLiteral("sinkId"), -1}};
}
