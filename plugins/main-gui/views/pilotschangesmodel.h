#ifndef PILOTSCHANGESMODEL_H
#define PILOTSCHANGESMODEL_H

#include "teamreportmodel.h"

#include <QDateTime>
#include <QJsonArray>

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
class PilotsChangesModel : public TeamReportModel<PilotChangeItem>
{
    Q_OBJECT
public:
    PilotsChangesModel();
    ~PilotsChangesModel() override;

    void updateChanges(const QJsonArray &intervalsData);
    void updatePitTimes(const QJsonArray &pitlane);
    void setMinimalPitTime(int ms);
    int minimalPitTime() const { return minimalPit; }

protected:
    int groupOf(const PilotChangeItem &row) const override { return row.competitorId; }
    QPair<int, int> keyOf(const PilotChangeItem &row) const override { return qMakePair(row.competitorId, row.changeNum); }
    QVariant display(const PilotChangeItem &item, const QString &key) const override;
    bool marked(const PilotChangeItem &item, const QString &key) const override;

private:
    int minimalPit = 0;
};

#endif // PILOTSCHANGESMODEL_H
