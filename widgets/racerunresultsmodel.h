#ifndef RACERUNRESULTSMODEL_H
#define RACERUNRESULTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// One penalty of a competitor as the run reports it.
struct PenaltyItem
{
    QString penaltyType;
    qint64 penaltyValue = 0;
    int penaltyOrder = 0;
};

// One competitor of a run's results. pos, diff and gap belong to the order of the list
// that holds the record (qualification or race order).
struct RunResultItem
{
    int pos = 0;
    QString num;
    QString name;
    QString carModel;
    int carId = -1;
    int totalTime = 0;
    int laps = 0;
    int bestLapTime = 0;
    int bestLapNum = 0;
    int lastLapTime = 0;
    int diff = 0;
    int gap = 0;
    int avgLapTime = 0;
    int sumTime = 0;
    int competitorId = -1;
    int transponderId = -1;
    int state = 0;
    double points = 0.0;
    QString groupName;
    QList<int> bestSectors;
    QList<PenaltyItem> penalties;
};

// Results of one run of a race: every competitor in qualification order (best laps) and in
// race order, showing the one the run's sort mode asks for. Points edits, name edits and new
// penalties go out as bus events; the rows change when the run sends new results.
class RaceRunResultsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static constexpr int ColumnKeyRole = Qt::UserRole + 1;
    static constexpr int FinishedState = 5;

    RaceRunResultsModel();
    ~RaceRunResultsModel() override;

    void setResults(const QJsonObject &payload);
    void clearResults();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RunResultItem getResult(int row) const;
    static qint64 getPenaltyValue(const RunResultItem &item, const QString &penaltyType);
    void setPenalty(qint64 competitorId, const QString &penaltyType, qint64 penaltyValue, const QString &comment);

    // Gaps with their suffixes translated in this model's context.
    QString formatGap(int gap) const;

    // 0: qualification order (best laps); anything else: race order. Set by setResults.
    int sortMode() const { return currentSortMode; }
    // The rows as shown (the order chosen by the sort mode).
    const QList<RunResultItem> &currentRows() const;
    const QList<RunResultItem> &qualificationOrder() const { return qualificationRows; }
    const QList<RunResultItem> &raceOrder() const { return raceRows; }

    // Competitor of the edit that a view opened with "editStarted"; shared by every results
    // model of the plug-in, since only one editor is open at a time. -1: none.
    static int editedCompetitorId;

    // Written by the owner; kept for printing and for edits.
    QJsonObject pilotsMap;
    int raceRunId = -1;
    QString runGuid;
    QJsonObject runInfo;
    QMap<int, QString> groupNames;
    QColor penaltyColor = QColor(255, 127, 127, 255);
    qint64 runId = 0;

signals:
    void pluginSignal(const QString &module, const QString &event, const QJsonObject &data);

private:
    void replaceRows(const QList<RunResultItem> &newQualification, const QList<RunResultItem> &newRace,
                     int newSortMode);
    const RunResultItem *editedRecord(int row) const;
    int currentSortMode = 0;
    QList<RunResultItem> raceRows;
    QList<RunResultItem> qualificationRows;
};

#endif // RACERUNRESULTSMODEL_H
