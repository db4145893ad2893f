#ifndef INTERVALSREPORTMODEL_H
#define INTERVALSREPORTMODEL_H

#include "teamreportmodel.h"

#include <QJsonArray>
#include <QJsonValue>

// One interval (stint) one pilot drove in a team's kart.
struct PilotIntervalItem
{
    int pilotId = -1;
    int competitorId = -1;
    int numOrder = 0;
    QString pilotName;
    QString teamName;
    int startLap = 0;
    int endLap = 0;
    qint64 startTime = 0;
    qint64 endTime = 0;
    int intervalTime = 0;
    bool isCurrent = false;
};

// A team race's pilot intervals from the run's intervals reports, kept up to date between two
// reports by the live session data; intervals outside the race's session limits are marked.
class IntervalsReportModel : public TeamReportModel<PilotIntervalItem>
{
    Q_OBJECT
public:
    IntervalsReportModel();
    ~IntervalsReportModel() override;

    void updateIntervals(const QJsonArray &intervalsData);
    void updateSessionTimes(const QJsonArray &sessionData);
    void setRaceLimits(const QJsonValue &raceParams);

    int maximalSessionTime = 0;
    int minimalSessionTime = 0;

protected:
    int groupOf(const PilotIntervalItem &row) const override { return row.competitorId; }
    QPair<int, int> keyOf(const PilotIntervalItem &row) const override { return qMakePair(row.competitorId, row.numOrder); }
    QVariant display(const PilotIntervalItem &item, const QString &key) const override;
    bool marked(const PilotIntervalItem &item, const QString &key) const override;
};

#endif // INTERVALSREPORTMODEL_H
