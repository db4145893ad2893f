#ifndef TEAMSLISTMODEL_H
#define TEAMSLISTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>

struct TeamsListItem
{
    int teamId = -1;
    QString name;
    QString pinCode;
    int racersCount = 0;
    QString num;
    int transponderId = -1;
};

// The race tab's teams list: display rows of the race's teams. Edits leave as teamDataChanged,
// removals as teamsDeleted; the race tab changes the race and calls the operations below.
class TeamsListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit TeamsListModel(QObject *parent = nullptr);
    ~TeamsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void appendTeam(int teamId, const QString &name, int racersCount);
    QModelIndex insertTeam(const QModelIndex &after, int teamId);
    void setTeams(const QJsonArray &teams);
    void updateTeam(int teamId, const QJsonObject &team);
    void setTeamName(int teamId, const QString &name);
    void setRacersCount(int teamId, int count);
    void decrementRacersCount(int teamId);
    QModelIndex removeTeams(const QModelIndexList &indexes);
    void clear();

    // Rows by teamId; the racers list reads a team's transponder through it.
    const QMap<int, TeamsListItem *> *teamsIndex() const { return &mIndex; }

signals:
    void teamDataChanged(int id, const QJsonObject &data);
    void teamsDeleted(const QList<qint32> &delList);

private:
    TeamsListItem *find(int teamId) const;
    void rebuildIndex();

    QList<TeamsListItem *> mRows;
    QMap<int, TeamsListItem *> mIndex;
};

#endif // TEAMSLISTMODEL_H
