#ifndef RACERESULTSMODEL_H
#define RACERESULTSMODEL_H

#include "racepartstablemodel.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>

// One row of the combined race results.
struct RaceResultItem
{
    QString num;
    QString name;
    QString nrskNum;
    QString regNum;
    int qualResult = 0;
    qint64 qualResultTimestamp = 0;
    int qualResultSum = 0;
    qint64 qualResultSumTimestamp = 0;
    double points = 0;
    double pointsPenalty = 0;
    int posPenalty = 0;
    int penaltyOrder = 0;
    double racePoints = 0;
    int bestLapTime = 0;
    int competitorId = -1;
    int teamId = -1;
    int transponderId = -1;
    int pilotId = -1;
    QString teamName;
    int groupId = -1;
    QList<int> addGroup;
    int pos = 1;
    bool isDisqualed = false;
    bool isGroupSeparator = false;
    // Place in the last load: sorts that compare nothing start again from it.
    int loadIndex = 0;
};

// The combined results of one race over all its runs: a row per racer without a team and a
// row per team, as the race object builds them. The model orders them (sort key, groups,
// position penalties) and reports penalties and the sort key back through raceResultUpdated.
class RaceResultsModel : public RacePartsTableModel
{
    Q_OBJECT
public:
    // Place and points also as wide as a usual value with its penalty.
    void setColumnsWidth(QTreeView *view) override;
    static constexpr int ColumnKeyRole = Qt::UserRole + 1;

    RaceResultsModel();
    ~RaceResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDragActions() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setRacersList(const QJsonArray &rows);
    void setGroups(const QJsonArray &groups);
    QJsonArray getCompetitorsIds() const;
    QString getSortColumnTitle() const;
    void setPosPenalty(int row, int posPenalty);
    void sortByColumnKey(const QString &key, int order);
    void setByGroups(bool on);
    void setQualByAttemptsSum(bool on);

    RaceResultItem item(int row) const;
    // The name of one group id; empty when the id is unknown.
    QString groupName(int groupId) const { return mGroupNames.value(groupId); }
    bool byGroups() const { return mByGroups; }
    int sortColumn() const { return mSortColumn; }
    int nextPenaltyOrder() const { return mNextPenaltyOrder; }

    // Process-wide, shared by every model.
    static bool qualByAttemptsSum();
    static int rememberedSortOrder();

signals:
    void raceResultUpdated(QJsonObject json);

private:
    QList<RaceResultItem> ordered(QList<RaceResultItem> rows, const QString &key, int order) const;
    QList<RaceResultItem> regrouped(const QList<RaceResultItem> &rows) const;
    bool before(const RaceResultItem &a, const RaceResultItem &b, const QString &key, int order) const;
    void resort(QList<RaceResultItem> base, int column);
    QString groupText(const RaceResultItem &row) const;

    int mNextPenaltyOrder = 0;
    QColor penaltyColor;
    int mSortColumn = 0;
    bool mByGroups = false;
    QMap<int, QString> mGroupNames;
    QList<RaceResultItem> mRows;
    QList<RaceResultItem> mAllRows;
};

#endif // RACERESULTSMODEL_H
