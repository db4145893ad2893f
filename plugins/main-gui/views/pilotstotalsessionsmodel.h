#ifndef PILOTSTOTALSESSIONSMODEL_H
#define PILOTSTOTALSESSIONSMODEL_H

#include "griddelegate.h"
#include "teamreportmodel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>

// What one pilot of a team race has driven so far.
struct PilotTotalItem
{
    int pilotId = -1;
    int teamId = -1;
    QString num;
    QString pilotName;
    QString teamName;
    int totalTime = 0;
    int teamDiff = 0;
    int currentSession = 0;
    int sessionsCount = 0;
    bool pendingChange = false;
};

// One row per pilot, grouped by team: sessions, total time and the gap to the team-mate who
// has driven most; totals outside the race's limits are marked.
class PilotsTotalSessionsModel : public TeamReportModel<PilotTotalItem>
{
    Q_OBJECT
public:
    PilotsTotalSessionsModel();
    ~PilotsTotalSessionsModel() override;

    void updateTotals(const QJsonArray &intervalsData, const QHash<int, QJsonObject> &racersById,
                      const QHash<int, QJsonArray> &teamPilotsById);
    void updateSessionTimes(const QJsonArray &sessionData);
    void setRaceLimits(const QJsonObject &raceParams);

    int maximalTeamDiff = 0;
    int minimalTotalTime = 0;
    int maximalTotalTime = 0;
    int minimalSessionsCount = 0;
    int maximalSessionsCount = 0;

protected:
    int groupOf(const PilotTotalItem &row) const override { return row.teamId; }
    QPair<int, int> keyOf(const PilotTotalItem &row) const override { return qMakePair(row.teamId, row.pilotId); }
    QVariant display(const PilotTotalItem &item, const QString &key) const override;
    bool marked(const PilotTotalItem &item, const QString &key) const override;

private:
    static void applyTeamDiffs(QList<PilotTotalItem> &list);
};

// Grid cells with the pending-change icon before the pilot who takes over next.
class PilotsTotalSessionsDelegate : public GridDelegate
{
public:
    explicit PilotsTotalSessionsDelegate(QObject *parent = nullptr);
    ~PilotsTotalSessionsDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QPointer<PilotsTotalSessionsModel> model;

private:
    QPixmap icon;
};

#endif // PILOTSTOTALSESSIONSMODEL_H
