#ifndef PITMANAGERPILOTSMODEL_H
#define PITMANAGERPILOTSMODEL_H

#include "racepartstablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QMap>

struct PitManagerPilotEntry
{
    int pilotId = -1;
    QString name;
    bool isCurrent = false;
    bool isNext = false;
};

// One competitor of the run; in a team race a team, whose competitor id is its team id.
struct PitManagerTeamEntry
{
    int competitorId = -1;
    QString num;
    int numValue = -1;
    QString teamName;
    QMap<int, PitManagerPilotEntry> pilots;
    // Named by an intervals report: the competitor drives in the run.
    bool reported = false;
};

struct PitManagerPilotItem
{
    int competitorId = -1;
    int pilotId = -1;
    QString num;
    QString teamName;
    QString pilotName;
    bool isCurrent = false;
    bool isNext = false;
};

// The pilots of every team of the current run, grouped by team, with the driving and the
// pending pilot marked. Pilot names come from the race's pilot list; numbers, team names
// and marks from the run's intervals reports.
class PitManagerPilotsModel : public RacePartsTableModel
{
    Q_OBJECT
public:
    explicit PitManagerPilotsModel(QObject *parent = nullptr);
    ~PitManagerPilotsModel() override;

    void setPilotsList(const QJsonArray &pilots);
    void setIntervalsReport(const QJsonArray &intervalsData);
    void removeCompetitors(const QJsonArray &removedList);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The displayed row (a default item out of range).
    PitManagerPilotItem item(int row) const;

signals:
    void pendingChangeSignal(QJsonObject json);
    void currentChangeSignal(QJsonObject json);

private:
    void rebuildRows();

    QMap<int, PitManagerTeamEntry> teams;
    QList<PitManagerPilotItem> rows;
    // The race's racers that belong to a team, by racer id: a racer seated on his own is a
    // competitor of the run under his own id and shows his team and name from here.
    struct ListedPilot
    {
        QString name;
        QString teamName;
    };
    QHash<int, ListedPilot> listedPilots;
};

#endif // PITMANAGERPILOTSMODEL_H
