/*
 * Declares a table model of best-lap rows together with the worker and thread that fill it. The
 * public settings are read when reload posts a request; the answer arrives later in reloadData,
 * which resets the rows and emits updateInfo.
 */
#ifndef TOPRESULTSMODEL_H
#define TOPRESULTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

class QThread;
class TopResultsWorker;

struct TopResultRow
{
    int id = -1;
    QString carModel;
    QString name;
    int clientId = -1;
    int runDbId = -1;
    // Milliseconds, unlike minimalTime below, which the worker multiplies by 1000 before
    // comparing.
    int bestLapTime = 0;
};

// One records table (day, week or month); its query runs on the worker's own thread.
class TopResultsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit TopResultsModel(int kind, QObject *parent = nullptr);
    ~TopResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setColumnsWidth(QTreeView *view) override;

    void reload(const QDateTime &start, const QDateTime &end);

    int kind() const { return recordsKind; }
    int limit = 30;
    int minimalTime = 0;  // seconds
    bool groupByName = false;
    const QList<TopResultRow> &rows() const { return resultRows; }

public Q_SLOTS:
    void reloadData(QJsonObject data);

Q_SIGNALS:
    void updateInfo(QJsonObject data);

private:
    // Passed to the worker as its window choice: 1 is the week, 2 the month, and other values the
    // single day.
    int recordsKind;
    QList<TopResultRow> resultRows;
    TopResultsWorker *worker;
    QThread *thread;
};

#endif // TOPRESULTSMODEL_H
