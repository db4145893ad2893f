#ifndef STINTSREPORT_H
#define STINTSREPORT_H

#include "runrecords.h"
#include "runstints.h"

#include <QJsonArray>
#include <QList>
#include <QMap>

class RunCompetitor;

// The intervals report of a run: per competitor its stints and its pilots' totals, as the views
// take them (an entry replaces what a view showed of that competitor). It owns the entries last
// built and the competitors gone from a loaded run whose stints were shown; the stints
// themselves are each competitor's RunStints. Apart from the run because what goes into the
// report and what a view must be told to drop is one rule, whatever command asked for it.
class StintsReport
{
public:
    // The entries last built.
    const QJsonArray &data() const { return m_data; }
    // A competitor leaves a loaded run: a live run's views drop it on
    // "remove_competitors_from_run", which a loaded run does not send, so the next report
    // lists it with no stints.
    void competitorGone(int competitorId, const RunStints &stints, bool fromArchive);
    // Builds the entries again: those of the competitors whose stints changed since they were
    // last listed (all: of every one), and an empty one for each competitor gone.
    void rebuild(const QMap<int, RunCompetitor *> &competitors, bool all, const QMap<int, RunTeam> &teams,
                 const QMap<int, RunPresetCompetitor> &presets);

private:
    QJsonArray m_data;
    QList<int> m_gone;
};

#endif // STINTSREPORT_H
