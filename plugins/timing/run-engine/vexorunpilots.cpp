// Pilot changes of team races and the intervals report (built by StintsReport).
#include "vexorun.h"

#include "timingpluginlink.h"

#include <QJsonDocument>

namespace {
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

const QString kCompetitorId = QStringLiteral("competitorId");
const QString kPilotId = QStringLiteral("pilotId");
} // namespace

// Journaled once the run id matches, even when the competitor or pilot id then turns out to be
// missing. With a "lapId" the change goes to the competitor together with that lap; without one it
// acts on the competitor's stints. Both ways end in new results and a rebuilt intervals report.
void VexoRun::changePilot(const QJsonObject &data)
{
    stintsChangedAll();
    if (data.value(QStringLiteral("runId")).toInt(-1) != runId)
        return;
    journal(QStringLiteral("CHANGEPILOT:") + compact(data));
    const int id = data.value(kCompetitorId).toInt(-1);
    const int pilot = data.value(kPilotId).toInt(-1);
    if (id == -1 || pilot == -1)
        return;
    RunCompetitor *c = competitors.value(id, nullptr);
    if (!c)
        return;
    if (data.contains(QStringLiteral("lapId"))) {
        clearLapMarks();
        firstChangedLap = laps.size();
        RunLap *lap = findLapById(data.value(QStringLiteral("lapId")).toInt(-1));
        // A lap of another competitor is not passed on: the change goes ahead with a null lap, as
        // it does for an unknown lap id.
        if (lap && lap->competitor != c)
            lap = nullptr;
        c->changePilot(data, lap, runStartTs);
        handOverChanges(c);
        lapsJson(1, true);
    } else {
        clearLapMarks();
        // Emptied first, so that handOverChanges passes on the laps of this change and no
        // leftovers.
        c->updatedLaps.clear();
        c->refreshLaps.clear();
        c->setPilotFromChange(data, runStartTs);
        // As a restored run computes them: the stints decide the current pilot.
        c->computePilotIntervals(runStartTs);
        handOverChanges(c);
        // The pit entry shows the pilot taking over.
        if (!updatedLaps.isEmpty())
            lapsJson(1, true);
    }
    calculateResults(true, QList<int>(), false);
    intervalsReport(true, false);
    if (fromArchive)
        modified = true;
}

// The competitor either keeps the change for later or takes it at once; applyPendingPilotChange
// decides and returns true for the second. Before the first passing there is no competitor, so the
// pilot is written to the team and preset entries instead.
void VexoRun::setPendingPilotChange(const QJsonObject &data)
{
    stintsChangedAll();
    journal(QStringLiteral("PENDINGCHANGEPILOT:") + compact(data));
    const int id = data.value(kCompetitorId).toInt(-1);
    const int pilot = data.value(kPilotId).toInt(-1);
    if (id == -1 || pilot == -1)
        return;
    RunCompetitor *c = competitors.value(id, nullptr);
    if (!c) {
        // The team has not passed yet: it starts with this pilot.
        auto t = teams.find(id);
        if (t != teams.end())
            t->pilotId = pilot;
        auto pc = presetCompetitors.find(id);
        if (pc != presetCompetitors.end())
            pc->pilotId = pilot;
        return;
    }
    clearLapMarks();
    c->updatedLaps.clear();
    c->refreshLaps.clear();
    if (c->applyPendingPilotChange(data, runStartTs)) {
        // Applied at once in the pit lane: the stints change now.
        c->computePilotIntervals(runStartTs);
        handOverChanges(c);
        if (!updatedLaps.isEmpty())
            lapsJson(1, true);
    }
    calculateResults(true, QList<int>(), false);
    // The results are redone in both cases, the report just when this competitor's stints changed.
    if (c->stints.intervalsChanged)
        intervalsReport(true, false);
}

// Takes no pilot from the data: the stints of the two teams are computed again from what the run
// already holds. Results and report follow only if one of them changed.
void VexoRun::changePilotTeam(const QJsonObject &data)
{
    stintsChangedAll();
    const int src = data.value(QStringLiteral("srcTeamId")).toInt(-1);
    const int target = data.value(QStringLiteral("targetTeamId")).toInt(-1);
    intervalsChanged = false;
    for (RunCompetitor *c : qAsConst(competitors)) {
        if (c->competitorId != src && c->competitorId != target)
            continue;
        c->computePilotIntervals(runStartTs);
        // Accumulated, so that a second team without changes does not wipe out the first one's.
        intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
    }
    if (!intervalsChanged)
        return;
    calculateResults(true, QList<int>(), false);
    intervalsReport(true, false);
}

void VexoRun::recalculatePilotIntervals()
{
    stintsChangedAll();
    for (RunCompetitor *c : qAsConst(competitors))
        c->computePilotIntervals(runStartTs);
    // Set whatever the stints gave. Nothing is sent from here: the caller follows with
    // intervalsReport, as replacePreset does.
    intervalsChanged = true;
}

void VexoRun::intervalsReport(bool rebuild, bool all)
{
    // During a batch nothing is rebuilt or sent, and intervalsChanged stays as it was.
    if (batch)
        return;
    if (rebuild)
        m_stintsReport.rebuild(competitors, all, teams, presetCompetitors);
    // Without a plugin the report is still rebuilt, but intervalsChanged is not cleared, since
    // nothing was sent.
    if (!plugin)
        return;
    QJsonObject payload;
    payload.insert(QStringLiteral("intervalsData"), m_stintsReport.data());
    payload.insert(QStringLiteral("runId"), runId);
    payload.insert(QStringLiteral("fromArchive"), fromArchive);
    if (fromArchive)
        payload.insert(QStringLiteral("raceData"), raceData);
    emitEvent(RunEvent::intervalsReport(), payload);
    intervalsChanged = false;
}
