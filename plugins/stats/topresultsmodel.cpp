/*
 * Shows one table of best laps and fetches its rows through a worker living on a separate thread.
 * A reload is posted to the worker, whose dataReady signal comes back queued to reloadData, which
 * replaces the rows and passes the remaining fields on through updateInfo. Rows are therefore
 * touched on the model's own thread, while the database is used on the worker's. The destructor
 * must end the thread before deleting the worker.
 */
#include "topresultsmodel.h"

#include "topresultsworker.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QThread>
#include <QTreeView>

TopResultsModel::TopResultsModel(int kind, QObject *parent)
    : ClearbackgroundTableModel(parent)
    , recordsKind(kind)
    , worker(new TopResultsWorker)
    , thread(new QThread)
{
    // The worker is created without a parent because Qt refuses to move an object that has one.
    // From here on, queued calls to it run in the new thread.
    worker->moveToThread(thread);
    // The started signal is emitted in the new thread before its event loop runs, so the
    // connection is opened before the first queued reload is handled.
    connect(thread, &QThread::started, worker, &TopResultsWorker::openConnection);
    // finished is emitted by the ending thread itself: close the connection there.
    connect(thread, &QThread::finished, worker, &TopResultsWorker::closeConnection, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);

    columns = {
        {QStringLiteral("#"), 2, 50, QStringLiteral("POS"), 132},
        {tr("Модель"), 1, 90, QStringLiteral("MODEL"), 132},
        {tr("Имя"), 1, 160, QStringLiteral("NAME"), 132},
        {tr("Результат"), 2, 100, QStringLiteral("RESULT"), 132},
    };
    connect(worker, &TopResultsWorker::dataReady, this, &TopResultsModel::reloadData, Qt::QueuedConnection);
    // The first load is posted at once with a limit of 30, no grouping by name, no minimum time
    // and invalid dates, which make the worker use the current day. The slot is found by name and
    // argument types, so a changed signature fails at run time and not at compile time.
    QMetaObject::invokeMethod(worker, "reloadResults", Qt::QueuedConnection, Q_ARG(int, recordsKind), Q_ARG(int, 30),
                              Q_ARG(bool, false), Q_ARG(QDateTime, QDateTime()), Q_ARG(QDateTime, QDateTime()),
                              Q_ARG(int, 0));
}

TopResultsModel::~TopResultsModel()
{
    // The order matters: quit ends the event loop, wait returns after the finished handler has
    // closed the connection, and only then can the worker and thread objects go.
    thread->quit();
    thread->wait();
    delete worker;
    delete thread;
}

int TopResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : resultRows.size();
}

QVariant TopResultsModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const TopResultRow &row = resultRows.at(index.row());
    const QString key = columnKey(index.column());
    // The position comes from the row number, so it relies on the worker's fastest-first order;
    // row 0 shows 1.
    if (key == QLatin1String("POS"))
        return index.row() + 1;
    if (key == QLatin1String("MODEL"))
        return row.carModel;
    if (key == QLatin1String("NAME"))
        return row.name;
    if (key == QLatin1String("RESULT"))
        return TopResultsWorker::lapTimeText(row.bestLapTime);
    return ClearbackgroundTableModel::data(index, role);
}

void TopResultsModel::setColumnsWidth(QTreeView *view)
{
    ClearbackgroundTableModel::setColumnsWidth(view);
    const int name = columnOf(QStringLiteral("NAME"));
    if (view && name >= 0)
        view->header()->setSectionResizeMode(name, QHeaderView::Stretch);
}

void TopResultsModel::reload(const QDateTime &start, const QDateTime &end)
{
    // The worker lives in another thread, so this call is queued and returns before the query
    // runs. The settings are copied now; changing limit, groupByName or minimalTime later takes
    // effect at the next reload.
    QMetaObject::invokeMethod(worker, "reloadResults", Qt::AutoConnection, Q_ARG(int, recordsKind), Q_ARG(int, limit),
                              Q_ARG(bool, groupByName), Q_ARG(QDateTime, start), Q_ARG(QDateTime, end),
                              Q_ARG(int, minimalTime));
}

void TopResultsModel::reloadData(QJsonObject data)
{
    beginResetModel();
    resultRows.clear();
    const QJsonArray results = data.value(QStringLiteral("results")).toArray();
    for (const QJsonValue &value : results) {
        const QJsonObject o = value.toObject();
        TopResultRow row;
        // A missing or non-numeric id becomes -1, the same value that the worker's query treats as
        // an anonymous client.
        row.id = o.value(QStringLiteral("id")).toInt(-1);
        row.clientId = o.value(QStringLiteral("client_id")).toInt(-1);
        row.carModel = o.value(QStringLiteral("car_model")).toString();
        row.name = o.value(QStringLiteral("name")).toString();
        row.bestLapTime = o.value(QStringLiteral("best_lap_time")).toInt(0);
        row.runDbId = o.value(QStringLiteral("run_db_id")).toInt(-1);
        resultRows.append(row);
    }
    endResetModel();
    // Listeners need the kind and period but not the rows, which the model now holds. An empty
    // result still gets here and clears the old table.
    data.remove(QStringLiteral("results"));
    emit updateInfo(data);
}
