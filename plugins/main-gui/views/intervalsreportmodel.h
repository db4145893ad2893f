#ifndef INTERVALSREPORTMODEL_H
#define INTERVALSREPORTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>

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
class IntervalsReportModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    IntervalsReportModel();
    ~IntervalsReportModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void updateIntervals(const QJsonArray &intervalsData);
    void updateSessionTimes(const QJsonArray &sessionData);
    void removeCompetitor(int competitorId);
    void clear();
    void setRaceLimits(const QJsonValue &raceParams);

    QList<PilotIntervalItem> rows;
    int maximalSessionTime = 0;
    int minimalSessionTime = 0;
    const QColor highlight = QColor(255, 127, 127);

private:
    void replaceRows(const QList<PilotIntervalItem> &fresh);
};

#endif // INTERVALSREPORTMODEL_H
