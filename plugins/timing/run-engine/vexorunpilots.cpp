// Pilot changes of team races and the intervals report (stints and pilots' totals).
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
        if (lap && lap->competitor != c)
            lap = nullptr;
        c->changePilot(data, lap, runStartTs);
        handOverChanges(c);
        lapsJson(1, true);
    } else {
        clearLapMarks();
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
    if (c->intervalsChanged)
        intervalsReport(true, false);
}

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
        intervalsChanged = intervalsChanged || c->intervalsChanged;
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
    intervalsChanged = true;
}

void VexoRun::intervalsReport(bool rebuild, bool all)
{
    if (batch)
        return;
    if (rebuild) {
        intervalsData = QJsonArray();
        auto teamNameOf = [this](int id) {
            if (teams.contains(id))
                return teams.value(id).name;
            if (presetCompetitors.contains(id))
                return presetCompetitors.value(id).name;
            return QString();
        };
        for (RunCompetitor *c : qAsConst(competitors)) {
            if (!all && !c->intervalsChanged)
                continue;
            QJsonObject e;
            e.insert(kCompetitorId, c->competitorId);
            e.insert(QStringLiteral("num"), c->num(-1));
            e.insert(QStringLiteral("teamName"), teamNameOf(c->competitorId));
            e.insert(QStringLiteral("intervals"), c->intervals);
            e.insert(QStringLiteral("pilotsTotal"), c->pilotsTotal);
            intervalsData.append(e);
            c->intervalsChanged = false;
        }
        // The views replace a competitor's stints by its entry: an empty one takes them away.
        for (int id : qAsConst(stintsGone)) {
            if (competitors.contains(id))
                continue;
            QJsonObject e;
            e.insert(kCompetitorId, id);
            e.insert(QStringLiteral("num"), QString());
            e.insert(QStringLiteral("teamName"), teamNameOf(id));
            e.insert(QStringLiteral("intervals"), QJsonArray());
            e.insert(QStringLiteral("pilotsTotal"), QJsonArray());
            intervalsData.append(e);
        }
        stintsGone.clear();
    }
    if (!plugin)
        return;
    QJsonObject payload;
    payload.insert(QStringLiteral("intervalsData"), intervalsData);
    payload.insert(QStringLiteral("runId"), runId);
    payload.insert(QStringLiteral("fromArchive"), fromArchive);
    if (fromArchive)
        payload.insert(QStringLiteral("raceData"), raceData);
    emitEvent(RunEvent::intervalsReport(), payload);
    intervalsChanged = false;
}
