/*
 * Edits the service operations and the schedule of limits per car model and operation. The
 * constructor loads the operations and then builds the schedule, whose columns are made from them.
 * Each edit goes through write() first, and the models and other listeners learn of it only after
 * the commit. A renamed or added operation rebuilds the schedule through reloadReglamentModel, and
 * sendOperations announces the full list after every stored change of operations.
 */
#include "garagesettingsform.h"
#include "ui_garagesettingsform.h"

#include "dbread.h"
#include "dbwrite.h"
#include "columnfit.h"
#include "griddelegate.h"
#include "lapvanepaths.h"
#include "operatornotice.h"
#include "reglamentsettingsdialog.h"

#include <QDebug>
#include <QJsonArray>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {
const QString connectionName = QStringLiteral("garageSettingsDb");

// Reverses the column keys made in reloadReglamentModel: "OP_12" gives 12, while a key such as
// "MODEL" does not match and gives -1.
int operationOfKey(const QString &key)
{
    int opId = -1;
    if (std::sscanf(key.toLatin1().constData(), "OP_%d", &opId) != 1)
        return -1;
    return opId;
}
} // namespace

GarageSettingsForm::GarageSettingsForm(QWidget *parent)
    : QWidget(parent)
    , delegate(new GridDelegate(this))
    , ui(new Ui::GarageSettingsForm)
{
    ui->setupUi(this);
    ui->tvServiceOperations->addAction(ui->actionAddOperation);
    ui->tvServiceOperations->addAction(ui->actionRemoveOperation);

    ui->tvServiceOperations->setItemDelegate(delegate);
    ui->tvServiceOperations->setModel(&operations);
    operations.setColumnsWidth(ui->tvServiceOperations);
    connect(&operations, &ServiceOperationsModel::operationNameChanged, this,
            &GarageSettingsForm::operationNameChanged);

    ui->tvServiceReglament->setItemDelegate(delegate);
    ui->tvServiceReglament->setModel(&reglament);
    reglament.setColumnsWidth(ui->tvServiceReglament);

    confirmRemoval = [](QWidget *page) {
        return QMessageBox::question(page, tr("Подтверждение"), tr("Точно удалить?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    };

    db = DbWrite::openConnection(connectionName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"),
                                 [](const QString &m) { qWarning().noquote() << "garage settings:" << m; });
    QSqlQuery query(db);
    if (DbRead::exec(query, QStringLiteral("SELECT * FROM service_operations ORDER BY id"),
                     QStringLiteral("garage settings: service operations"), readWaitMs)) {
        while (query.next())
            operations.addOperation({query.value(QStringLiteral("id")).toInt(),
                                     query.value(QStringLiteral("operation_name")).toString()});
    }
    reloadReglamentModel();
    // Read at start waiting for another program's lock; later reloads in the window's thread
    // wait a bounded time and keep what is shown when the file stays locked.
    readWaitMs = DbRead::boundedMs;
}

GarageSettingsForm::~GarageSettingsForm()
{
    delete ui;
    // The member handle must be emptied before removeDatabase, since it would otherwise still
    // refer to the connection being removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

// Returns true only after a successful commit. Each early return leaves the transaction
// uncommitted, so the callback may fail at any point without leaving half a change behind.
bool GarageSettingsForm::write(const QString &what, const std::function<bool(QSqlQuery &)> &statement)
{
    DbWrite::Transaction transaction(db, [](const QString &m) { qWarning().noquote() << "garage settings:" << m; },
                                     what);
    if (!transaction.begin())
        return false;
    QSqlQuery query(db);
    if (!statement(query)) {
        qWarning().noquote() << "garage settings:" << what << "failed:" << query.lastError().text();
        return false; // rolled back by the transaction
    }
    return transaction.commit();
}

// Rebuilds the schedule in two phases: both queries are read into local lists first, and only then
// is the model cleared. A read that fails therefore returns with the shown table untouched.
void GarageSettingsForm::reloadReglamentModel()
{
    struct Limits
    {
        QString model;
        int operationId, time, runs, laps;
    };
    QStringList models;
    QList<Limits> limits;
    // Both reads together wait at most one bound: the window's thread waits here.
    const DbRead::Budget budget(readWaitMs);
    QSqlQuery query(db);
    if (!DbRead::exec(query, QStringLiteral("SELECT DISTINCT name FROM cars"), QStringLiteral("garage settings: car models"),
                      budget)) {
        scheduleNotRead(query);
        return;
    }
    while (query.next())
        models.append(query.value(0).toString());
    if (!DbRead::exec(query, QStringLiteral("SELECT model,operation_id,time_limit,runs_limit,laps_limit FROM service_reglament"),
                      QStringLiteral("garage settings: schedule"), budget)) {
        scheduleNotRead(query);
        return;
    }
    while (query.next())
        limits.append({query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt(), query.value(3).toInt(),
                       query.value(4).toInt()});
    // Ends the read before the model is rebuilt, so the statement does not hold the database while
    // the view is updated.
    query.finish();

    reglament.beginRebuild();
    reglament.clearRows();
    // Rows come first, then the operation cells and columns, and the limits last, because
    // setLimits fills in values for a model and operation set up before it.
    for (const QString &model : qAsConst(models))
        reglament.addModel(model);
    QList<ColumnInfo> opColumns;
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    for (const ServiceOperationsModel::Operation &op : operations.operations()) {
        if (op.id < 0)
            continue; // not stored yet: no column until it has an id
        // The id is built into the column key, so operation 3 gets "OP_3" and a double click can
        // find its id again. The visible title is the name, which may change.
        opColumns << ColumnInfo{op.name, centred, 120, QStringLiteral("OP_%1").arg(op.id), centred};
        reglament.setOperationCell(op.id, op.name);
    }
    reglament.setOperationColumns(opColumns);
    for (const Limits &l : qAsConst(limits))
        reglament.setLimits(l.model, l.operationId, l.time, l.runs, l.laps);
    reglament.endRebuild();
    // The operations' columns show limits ("1.5 ч. 0 заезд. 30 кр."), as wide as the rows make them.
    reglament.setColumnsWidth(ui->tvServiceReglament);
    ColumnFit::fitToCells(ui->tvServiceReglament, 2);
}

// Must be called before the query is used again, because the reason is taken from its last error.
// A locked database gets its own wording, as the user can resolve that by closing the other
// program; other errors are shown with their text.
void GarageSettingsForm::scheduleNotRead(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    qWarning().noquote() << "garage settings: schedule not read, the one shown is kept:" << error.text();
    const QString message = DbRead::isLocked(error)
        ? tr("База данных занята другой программой: регламент обслуживания не перечитан, показан прежний.")
        : tr("Регламент обслуживания не прочитан из базы данных (%1), показан прежний.").arg(error.text());
    emit pluginSignal(QLatin1String(moduleName), QLatin1String(OperatorNotice::event), OperatorNotice::payload(message));
}

// Sends the whole list rather than the single change, so a receiver can replace what it has.
// Operations without a stored id are left out, since nothing could refer to them yet.
void GarageSettingsForm::sendOperations()
{
    QJsonArray list;
    for (const ServiceOperationsModel::Operation &op : operations.operations()) {
        if (op.id >= 0)
            list.append(QJsonObject{{QStringLiteral("id"), op.id}, {QStringLiteral("opName"), op.name}});
    }
    emit pluginSignal(QLatin1String(moduleName), QStringLiteral("service_ops_changed"),
                      QJsonObject{{QStringLiteral("opsList"), list}});
}

// Adds only an empty row and opens its editor. The database is written later, when the model
// reports the typed name through operationNameChanged.
void GarageSettingsForm::on_actionAddOperation_triggered()
{
    const QModelIndex nameCell = operations.addEmptyOperation();
    ui->tvServiceOperations->setCurrentIndex(nameCell);
    ui->tvServiceOperations->edit(nameCell);
}

// Stores a new or changed name; opId -1 means the operation has no row yet. Replacing under the
// same id keeps the schedule's operation_id values matching.
void GarageSettingsForm::operationNameChanged(int opId, const QString &newName)
{
    int newId = -1;
    const bool stored = write(QStringLiteral("service operation"), [&](QSqlQuery &q) {
        if (opId == -1) {
            q.prepare(QStringLiteral("INSERT INTO service_operations (operation_name) VALUES (:opn)"));
        } else {
            q.prepare(QStringLiteral("REPLACE INTO service_operations (id,operation_name) VALUES (:id,:opn)"));
            q.bindValue(QStringLiteral(":id"), opId);
        }
        q.bindValue(QStringLiteral(":opn"), newName);
        if (!q.exec())
            return false;
        // The new id is read inside the callback, while the query that made the insert still
        // exists, but is handed to the model only after the commit.
        if (opId == -1)
            newId = q.lastInsertId().toInt();
        return true;
    });
    if (!stored)
        return; // nothing stored: nothing to announce
    // The id must be set before the reload, which skips operations with a negative id and would
    // otherwise leave the new one without a column.
    if (opId == -1)
        operations.setNewOperationId(newId);
    reloadReglamentModel();
    sendOperations();
}

void GarageSettingsForm::on_actionRemoveOperation_triggered()
{
    const QModelIndex current = ui->tvServiceOperations->currentIndex();
    if (!current.isValid() || current.row() >= operations.operations().size())
        return;
    if (!confirmRemoval(this))
        return;
    const int opId = operations.operations().at(current.row()).id;
    // An operation that was never stored has a negative id and no database row, so it is removed
    // from the model alone.
    if (opId >= 0) {
        const bool removed = write(QStringLiteral("service operation removal"), [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("DELETE FROM service_operations WHERE id=:id"));
            q.bindValue(QStringLiteral(":id"), opId);
            return q.exec();
        });
        if (!removed)
            return;
    }
    operations.removeOperation(opId);
    sendOperations();
}

// Opens the limits dialog for one cell of the schedule. The position and model columns hold no
// limits and are passed over.
void GarageSettingsForm::on_tvServiceReglament_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString key = reglament.columnKey(index.column());
    if (key == QLatin1String("POS") || key == QLatin1String("MODEL"))
        return;
    ServiceReglamentModel::ReglamentItem *row = reglament.item(index.row());
    const int opId = operationOfKey(key);
    // The contains check keeps operator[] below from inserting an empty entry for an operation
    // this row does not have.
    if (!row || opId < 0 || !row->limits.contains(opId))
        return;
    ServiceReglamentModel::OperationLimits &cell = row->limits[opId];

    ReglamentSettingsDialog dialog;
    dialog.setModelName(row->carModel);
    dialog.setOperationName(cell.opName);
    dialog.setTimeLimit(cell.timeLimit);
    dialog.setRunsLimit(cell.runsLimit);
    dialog.setLapsLimit(cell.lapsLimit);
    if (dialog.exec() == QDialog::Accepted) {
        const QString model = row->carModel;
        const bool stored = write(QStringLiteral("schedule limits"), [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("REPLACE INTO service_reglament (model,operation_id,time_limit,runs_limit,laps_limit) "
                                     "VALUES (:mdl,:opid,:tlim,:rlim,:llim)"));
            q.bindValue(QStringLiteral(":mdl"), model);
            q.bindValue(QStringLiteral(":opid"), opId);
            q.bindValue(QStringLiteral(":tlim"), dialog.timeLimit);
            q.bindValue(QStringLiteral(":rlim"), dialog.runsLimit);
            q.bindValue(QStringLiteral(":llim"), dialog.lapsLimit);
            return q.exec();
        });
        if (stored) {
            // cell refers into the model's row, so a stored change shows without reading the
            // schedule again. After a failed write the old limits stay, matching the database.
            cell.timeLimit = dialog.timeLimit;
            cell.runsLimit = dialog.runsLimit;
            cell.lapsLimit = dialog.lapsLimit;
        }
    }
    reglament.cellChanged(index);
}
