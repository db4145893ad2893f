/*
 * Declares a table model that keeps its rows as plain structs in one list, with its settings in
 * public fields beside them. fillResults is the way in: it takes JSON sources together with group
 * and competitor lookups keyed by int. getCheckedItems is the way out, again as JSON. Between the
 * two, ticks can change one at a time through the setData of Qt's model interface, or in bulk over
 * all rows, a list of indexes, or a start, count and step.
 */
#ifndef STARTINGGRIDSRUNRESULTSMODEL_H
#define STARTINGGRIDSRUNRESULTSMODEL_H

#include "racepartstablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

struct SourceResultRow
{
    // Ids and places start at -1, which keeps an unfilled value apart from a genuine 0.
    int id = -1;
    int transponderId = -1;
    int racePos = -1;
    int qualPos = -1;
    int carId = -1;
    QString name;
    QString num;
    QString sourceRun;
    int group = -1;
    int teamId = -1;
    int pilotId = -1;
    double sortValue = 0;
    double shownValue = 0;
    double runBest = 0;
    int raceRunId = -1;
    int checkState = 0;
};

struct GroupInfo
{
    int id = -1;
    QString name;
    QString comment;
};

// The competitors from which the starting-grid builder picks a new grid: the checked source
// runs' results merged into one row per racer or team, ranked by the chosen kind of result.
class StartingGridsRunResultsModel : public RacePartsTableModel
{
public:
    // The enum is unscoped, so a value passes as the plain int that fillResults and the resultType
    // field use.
    enum ResultType { BestLap = 0, PointsSum = 1, PointsMax = 2, RegistrationList = 3, FinishPosition = 4 };

    StartingGridsRunResultsModel();
    ~StartingGridsRunResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void fillResults(const QJsonArray &sources, int resultType, const QMap<int, QJsonObject> &groups,
                     const QMap<int, QJsonObject> &competitors);
    void sortResults();
    QJsonArray getCheckedItems() const;
    void checkAll();
    void uncheckAll();
    QModelIndexList checkByScheme(int start, int count, int step);
    void checkRows(const QModelIndexList &indexes);
    void uncheckRows(const QModelIndexList &indexes);

    QString resultText(const SourceResultRow &row) const;

    // Assigning these public fields emits no model signal, so an attached view does not notice the
    // change by itself.
    bool sortByGroups = false;
    bool rearrangeResults = false;
    QMap<int, int> runPriorities;
    QStringList sourceRunNames;
    int resultType = BestLap;
    QMap<int, GroupInfo> groupsInfo;
    QMap<int, QJsonObject> competitors;
    QList<SourceResultRow> rows;

private:
    bool before(const SourceResultRow &a, const SourceResultRow &b) const;
    void setChecks(const QModelIndexList &indexes, int state);
};

#endif // STARTINGGRIDSRUNRESULTSMODEL_H
