/*
 * Declares a flat table model of racers together with the two plain records it works with, one per
 * racer and one per group. Rows are held by pointer in mRows and groups by integer key in mGroups.
 * Callers address a racer either by competitorId or by QModelIndex, and read rows back through
 * const accessors, so changes have to go through the model's own methods.
 */
#ifndef RACERSLISTMODEL_H
#define RACERSLISTMODEL_H

#include "clearbackgroundtablemodel.h"
#include "teamslistmodel.h"

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPixmap>

// A default-built record means nothing is assigned yet: its integer fields start at -1, so 0
// remains an ordinary value, and its flags start false.
struct RacersListItem
{
    int competitorId = -1;
    QString name;
    QString nrsknum;
    QString regnum;
    QString regUuid;
    QString teamName;
    int teamId = -1;
    int transponderId = -1;
    QString num;
    int group = -1;
    // A racer can list several groups here, beside the single one in group. QList does not reject
    // repeats, so whoever fills it must avoid them.
    QList<int> addGroup;
    int clientId = -1;
    double addWeight = 0.0;
    double weight = 0.0;
    bool duplicateTransponder = false;
    bool seated = false;
    bool pending = false;
    // Default-constructed, this is an invalid QDateTime; test isValid() before formatting or
    // comparing it.
    QDateTime regDate;
};

struct RacersListGroup
{
    int id = -1;
    QString name;
    QString comment;
    bool additional = false;
};

// The race tab's racers list: a display mirror of the race's racers. Edits leave as
// racerDataChanged, deletions as racersDeleted and header sorts as racersSorted; the race tab
// applies them to the race and keeps the rows in step with the operations below.
class RacersListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit RacersListModel(QObject *parent = nullptr);
    ~RacersListModel() override;

    // What a racer added by hand is called until the operator names them.
    static QString newRacerName() { return tr("Новый участник"); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void clear();
    void addRacer(const QJsonObject &racer);
    void updateRacers(const QJsonArray &racers);
    QModelIndex insertRacer(const QModelIndex &after, const QJsonObject &racer);
    int insertPosition(const QModelIndex &index) const;
    void removeRacers(const QModelIndexList &indexes);
    void removeRacer(int competitorId, bool notify);
    void setGroups(const QJsonArray &groups);
    QJsonArray getPilotsList() const;
    QModelIndex indexOfClient(int clientId) const;
    void refreshAll();
    void clearSeatedMarks();
    void setSeatedMark(int competitorId, bool seated);
    void clearTeam(int teamId);
    void setTeamName(int teamId, const QString &teamName);
    // This setter and its neighbours take a competitorId because row numbers shift whenever rows
    // are inserted, removed or sorted.
    void setRacerName(int competitorId, const QString &name);
    void setRacerGroup(int competitorId, int groupId);
    void setRacerAddGroups(int competitorId, const QJsonArray &groups);
    void setRacerTeam(int competitorId, int teamId, const QString &teamName);
    void setTeamAt(const QModelIndex &index, int teamId, const QString &teamName);
    void checkTransponders();

    // Out-of-range rows give nullptr, including the -1 that an invalid QModelIndex reports: with 3
    // rows, 0 to 2 return an item, while -1 and 3 do not. The result points at the stored row, not
    // at a copy.
    const RacersListItem *itemAt(int row) const { return row >= 0 && row < mRows.size() ? mRows.at(row) : nullptr; }
    const QMap<int, RacersListGroup> &groups() const { return mGroups; }
    // The group editor reports through the model.
    void reportGroups(const QModelIndex &index, int groupId, bool hasGroup, const QList<int> &addGroup);

    // Starts null and is set from outside, so check it before use. The map is borrowed: it has to
    // outlive its use here, and the const keeps this model from adding or removing entries.
    const QMap<int, TeamsListItem *> *teamsLookup = nullptr;

signals:
    void racerDataChanged(const QJsonObject &racerData);
    void racersDeleted(const QList<qint32> &delList);
    // The column travels as a string id rather than a number, so receivers do not depend on column
    // order.
    void racersSorted(const QString &colId, Qt::SortOrder order);

private:
    int rowOf(int competitorId) const;
    static QDateTime readRegDate(const QJsonObject &record);

    QPixmap mStar;
    QMap<int, RacersListGroup> mGroups;
    // Holding pointers keeps each item's address stable while the list grows or is reordered.
    QList<RacersListItem *> mRows;
    QColor mSeatedColour;
    QColor mDuplicateColour;
};

#endif // RACERSLISTMODEL_H
