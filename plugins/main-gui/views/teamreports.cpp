/*
 * Keeps three report models in step by handing each event of a team race to all of them. One
 * intervals report goes whole to intervals and changes, while totals gets a copy that may be
 * filtered first. The set owns the models, so their pointers must not be used after it is
 * destroyed.
 */
#include "teamreports.h"

#include "intervalsreportmodel.h"
#include "pilotschangesmodel.h"
#include "pilotstotalsessionsmodel.h"

TeamReports::TeamReports()
    : intervals(new IntervalsReportModel)
    , changes(new PilotsChangesModel)
    , totals(new PilotsTotalSessionsModel)
{
}

// The header only forward-declares the models, so they are deleted here, where their full types
// are known.
TeamReports::~TeamReports()
{
    delete totals;
    delete changes;
    delete intervals;
}

void TeamReports::update(const QJsonArray &intervalsData, const QHash<int, QJsonObject> &racers,
                         const QHash<int, QJsonArray> &teamPilots, const QSet<int> *inRun)
{
    intervals->updateIntervals(intervalsData);
    QJsonArray kept = intervalsData;
    if (inRun) {
        // A competitor gone from a loaded run comes with no stints (no removal event there): its
        // rows go as a live run's do, and its team's pilots are not listed again with no time.
        kept = QJsonArray();
        for (const QJsonValue &v : intervalsData) {
            const QJsonObject entry = v.toObject();
            const int id = entry.value("competitorId").toInt(-1);
            // An entry is dropped only when both arrays are empty and inRun lacks its id; a
            // competitor with stints but no results still reaches totals.
            if (entry.value("intervals").toArray().isEmpty() && entry.value("pilotsTotal").toArray().isEmpty()
                && !inRun->contains(id)) {
                totals->removeCompetitor(id);
                continue;
            }
            kept.append(v);
        }
    }
    totals->updateTotals(kept, racers, teamPilots);
    changes->updateChanges(intervalsData);
}

void TeamReports::clear()
{
    intervals->clear();
    totals->clear();
    changes->clear();
}

void TeamReports::removeCompetitor(int competitorId)
{
    intervals->removeCompetitor(competitorId);
    totals->removeCompetitor(competitorId);
    changes->removeCompetitor(competitorId);
}

void TeamReports::setRaceLimits(const QJsonObject &raceParams, int minimalPitMs)
{
    changes->setMinimalPitTime(minimalPitMs);
    intervals->setRaceLimits(raceParams);
    totals->setRaceLimits(raceParams);
}
