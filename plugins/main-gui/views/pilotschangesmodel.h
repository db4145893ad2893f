#ifndef PILOTSCHANGESMODEL_H
#define PILOTSCHANGESMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QList>

// One change of pilot in a team's kart.
struct PilotChangeItem
{
    QDateTime changeTime;
    int changeNum = 0;
    QString num;
    QString teamName;
    QString pilotsNames;
    int pitTime = 0;
    int competitorId = -1;
};

// The pilot changes of a team race, the latest first, from the run's intervals reports; the
// live pit time of a kart in the pit lane shows in its latest change.
class PilotsChangesModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    PilotsChangesModel();
    ~PilotsChangesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void updateChanges(const QJsonArray &intervalsData);
    void updatePitTimes(const QJsonArray &pitlane);
    void removeCompetitor(int competitorId);
    void clear();
    void setMinimalPitTime(int ms);
    int minimalPitTime() const { return minimalPit; }

    QList<PilotChangeItem> rows;
    const QColor highlight = QColor(255, 127, 127);

private:
    void replaceRows(const QList<PilotChangeItem> &fresh);
    int minimalPit = 0;
};

#endif // PILOTSCHANGESMODEL_H
