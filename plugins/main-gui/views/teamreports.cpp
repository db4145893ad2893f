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

TeamReports::~TeamReports()
{
    delete totals;
    delete changes;
    delete intervals;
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
