#ifndef CARSSTATSMODEL_H
#define CARSSTATSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QList>
#include <QString>

// One kart's use over the chosen days.
struct CarStatsRow
{
    QString model;
    QString number;
    int runCount = 0;
    int totalTime = 0;  // whole seconds
    int lapsCount = 0;
};

// Hours are not wrapped at 24: a kart's total over a year runs into hundreds of hours.
QString formatTotalTime(int seconds);

class CarsStatsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit CarsStatsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void addRow(const CarStatsRow &row);
    void clear();
    void resort();
    // Share of the largest total time, 0 to 1; 0 when nothing was driven at all.
    double histogramRatio(const QModelIndex &index) const;

    const QList<CarStatsRow> &rows() const { return statsRows; }
    int maxTotalTime() const { return maxTime; }

private:
    void sortRows();

    QList<CarStatsRow> statsRows;
    int sortColumn = -1;
    bool ascending = true;
    int maxTime = 0;
};

#endif // CARSSTATSMODEL_H
