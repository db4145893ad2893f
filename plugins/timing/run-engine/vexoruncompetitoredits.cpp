// Competitor edits: car switches, removal from the results, names, numbers, points and sorting.
#include "vexorun.h"

#include <QJsonDocument>

namespace {
// Compact JSON escapes line breaks inside strings and adds none of its own, so a journal entry
// made with it stays on one line.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

const QString kCompetitorId = QStringLiteral("competitorId");
} // namespace

// Works in one of two ways. For a malfunction the racer keeps the record and gets another kart,
// and a second record already on that kart is merged into it. For other reasons reseatCompetitor
// does the move. With internal set, the caller has to do the journaling, the lap marks, the
// recalculation and the publishing.
void VexoRun::switchCar(const QJsonObject &data, bool internal)
{
    stintsChangedAll();
    if (!internal) {
        clearLapMarks();
        resetModifiedFlags();
        // Starts past the last lap, meaning nothing has changed yet; removeLapFromRun, for one,
        // lowers it with qMin to the earliest lap it touches.
        firstChangedLap = laps.size();
    }
    const int id = data.value(kCompetitorId).toInt(-1);
    const int carId = data.value(QStringLiteral("carId")).toInt(-1);
    RunCompetitor *c = competitors.value(id, nullptr);
    if (!c || c->carId == carId)
        return;
    // Journaled before the change, like every edit: a crash in between must not lose it.
    // A switch without a merge is journaled too: the replay repeats a switch only from its
    // line, and the new kart's passings find the competitor by its transponder.
    if (!internal && !fromArchive && !replaying)
        journal(QStringLiteral("SWITCHCAR:") + compact(data));

    // Records whose laps, id or pilot the switch changes: their stints move with them.
    QList<RunCompetitor *> touched;
    if (data.value(QStringLiteral("switchReason")).toString() == QLatin1String("malfunction")) {
        if (cars && cars->contains(carId)) {
            // Read before the transponder is overwritten two lines below. Going from 501 to 702
            // with the newest passing at 90000 records reach(501, 90000); a kart with the same
            // transponder records nothing.
            const int left = c->transponderId;
            c->carId = carId;
            c->transponderId = cars->value(carId).transponderId;
            // The kart left: its passings up to the newest the run holds now were this racer's
            // (a replay of the journal holds the same ones at this line).
            if (left > 0 && left != c->transponderId) {
                const qint64 until = newestPassingTs();
                if (until > 0)
                    c->switches.reach(left, until);
            }
        }
        auto pit = presetCompetitors.find(c->competitorId);
        if (pit != presetCompetitors.end())
            pit->carId = carId;
        RunCompetitor *merged = nullptr;
        // The loop only picks the other record on this kart. Its removal waits until the loop has
        // ended, so the map is not changed while it is being walked.
        for (RunCompetitor *x : qAsConst(competitors)) {
            if (x != c && x->carId == carId) {
                merged = x;
                break;
            }
        }
        if (merged) {
            // Both lists are emptied first, so that the hand-over below passes on what the merge
            // changed and nothing left from earlier.
            c->updatedLaps.clear();
            c->refreshLaps.clear();
            c->takeOverLaps(merged, runStartTs, batch);
            handOverChanges(c);
            // A dbId of -1 means there is no stored row to drop.
            if (merged->dbId != -1)
                droppedCompetitorDbIds.append(int(merged->dbId));
            removeCompetitorFromRun(merged->competitorId);
            dropCompetitorLaps(merged);
            // Must come last: the laps are taken over from this record, and the two calls above
            // still read it.
            delete merged;
            touched << c;
        }
    } else {
        // The old record is still used after this call, so reseatCompetitor must leave it alive.
        // The id is looked up again because another record may now stand under it, and then both
        // need their stints worked out.
        reseatCompetitor(c, carId);
        touched << c;
        if (RunCompetitor *now = competitors.value(id, nullptr); now && now != c)
            touched << now;
    }
    if (internal)
        return;
    if (fromArchive)
        modified = true;
    // A replay computes them where they are stale (and reports none).
    if (!batch) {
        for (RunCompetitor *t : qAsConst(touched)) {
            t->computePilotIntervals(runStartTs);
            // Also a record with no laps: its id showed the stints of the laps it had.
            t->stints.intervalsChanged = true;
            intervalsChanged = true;
        }
    }
    // The laps are settled first, because the results and the reports sent after them build on
    // them.
    processChangedLaps();
    calculateResults(true, QList<int>(), false);
    lapsJson(1, true);
    if (intervalsChanged)
        intervalsReport(true, false);
}

// Removal is only a mark: the record and its laps stay in the run, and the same command with
// markRemoved false brings the competitor back. Without that key the competitors are removed.
void VexoRun::removeCompetitors(const QJsonObject &data)
{
    stintsChangedAll();
    const QJsonArray list = data.value(QStringLiteral("removeList")).toArray();
    if (list.isEmpty())
        return;
    // Journaled, or the removed competitors come back after a crash.
    if (!fromArchive && !replaying)
        journal(QStringLiteral("REMOVECOMPETITORS:") + compact(data));
    clearLapMarks();
    const bool mark = data.value(QStringLiteral("markRemoved")).toBool(true);
    for (const QJsonValue &v : list) {
        // Only JSON numbers count as ids: in [12, "15"] the 12 is looked up as it is, while the
        // string becomes -1. Ids not found are passed over and the rest of the list still applies.
        const int id = v.isDouble() ? v.toInt(-1) : -1;
        RunCompetitor *c = competitors.value(id, nullptr);
        if (!c)
            continue;
        c->removed = mark;
        modified = true;
        if (mark) {
            // Out of the standings: no stale place or gap stays on its row.
            c->qualPos = c->racePos = 0;
            c->qualDiff = c->qualGap = c->raceDiff = c->raceGap = 0;
        }
    }
    calculateResults(true, QList<int>(), false);
    lapsJson(1, true);
    intervalsReport(true, false);
}

// The teamId decides where the name goes. With one, the id is looked for among the pilots and,
// failing that, among the teams; without one, it names a preset competitor.
void VexoRun::renameCompetitor(const QJsonObject &data)
{
    stintsChangedAll();
    const int id = data.value(kCompetitorId).toInt(-1);
    if (id == -1)
        return;
    if (!fromArchive && !replaying)
        journal(QStringLiteral("RENAMECOMPETITOR:") + compact(data));
    clearLapMarks();
    const int teamId = data.value(QStringLiteral("teamId")).toInt(-1);
    const QString name = data.value(QStringLiteral("name")).toString();
    const double addWeight = data.value(QStringLiteral("addWeight")).toDouble(0);
    if (teamId != -1) {
        auto pl = pilots.find(id);
        if (pl != pilots.end()) {
            pl->name = name;
            pl->addWeight = addWeight;
        } else {
            auto t = teams.find(id);
            if (t != teams.end())
                t->name = name;
        }
    } else {
        auto pc = presetCompetitors.find(id);
        if (pc != presetCompetitors.end()) {
            pc->name = name;
            // The [] operator creates the entry if there is none, so the added weight has a place
            // to go; an entry whose pilotId is still -1 then gets this id.
            RunPilot &pilot = pilots[id];
            if (pilot.pilotId == -1)
                pilot.pilotId = id;
            pilot.addWeight = addWeight;
            // The number is taken only while no car is assigned, and only if it was sent, so a
            // plain rename does not blank it.
            if (pc->carId == -1 && data.contains(QStringLiteral("num")))
                pc->num = data.value(QStringLiteral("num")).toString();
        }
    }
    // A pilot of a team may have no record of their own: for pilot 7 of team 3, with no competitor
    // 7, the laps of competitor 3 are refreshed.
    RunCompetitor *target = competitors.value(id, nullptr);
    if (!target)
        target = competitors.value(teamId, nullptr);
    if (!target)
        return;
    target->markAllForRefresh();
    handOverChanges(target);
    if (fromArchive)
        modified = true;
    calculateResults(true, QList<int>(), false);
    lapsJson(1, true);
}

void VexoRun::renameTeam(const QJsonObject &data)
{
    stintsChangedAll();
    const int teamId = data.value(QStringLiteral("teamId")).toInt(-1);
    if (teamId == -1)
        return;
    if (!fromArchive && !replaying)
        journal(QStringLiteral("RENAMETEAM:") + compact(data));
    const QJsonObject teamData = data.value(QStringLiteral("teamData")).toObject();
    auto pc = presetCompetitors.find(teamId);
    // A transponder change is handled alone: a name or number in the same message is ignored, and
    // no results are recalculated.
    if (teamData.contains(QStringLiteral("transponderId"))) {
        if (pc != presetCompetitors.end())
            pc->transponderId = teamData.value(QStringLiteral("transponderId")).toInt(-1);
        return;
    }
    if (pc != presetCompetitors.end()) {
        // A missing key leaves the old value, while a key sent with an empty string clears it.
        if (teamData.contains(QStringLiteral("teamName")))
            pc->name = teamData.value(QStringLiteral("teamName")).toString();
        if (teamData.contains(QStringLiteral("num")))
            pc->num = teamData.value(QStringLiteral("num")).toString();
    }
    clearLapMarks();
    if (RunCompetitor *c = competitors.value(teamId, nullptr)) {
        c->markAllForRefresh();
        handOverChanges(c);
    }
    if (fromArchive)
        modified = true;
    calculateResults(true, QList<int>(), false);
    lapsJson(1, true);
}

// Without a competitorId the message is about the sorting of the whole run; with one, it edits
// that competitor. A message with no runId, or with that of another run, changes nothing.
void VexoRun::updateResultsData(const QJsonObject &data)
{
    stintsChangedAll();
    if (!fromArchive && !replaying)
        journal(QStringLiteral("UPDATEDATA:") + compact(data));
    if (!data.contains(QStringLiteral("runId")) || data.value(QStringLiteral("runId")).toInt(-1) != runId)
        return;
    if (!data.contains(kCompetitorId)) {
        if (data.contains(QStringLiteral("sortMode"))) {
            const int mode = data.value(QStringLiteral("sortMode")).toInt(0);
            // Sending the current mode again forces no update: going from 1 to 1 leaves the flag
            // as it was.
            if (mode != sortMode)
                forceUpdate = true;
            sortMode = mode;
        }
    } else {
        const int id = data.value(kCompetitorId).toInt(-1);
        if (RunCompetitor *c = competitors.value(id, nullptr)) {
            if (data.contains(QStringLiteral("name"))) {
                const QString name = data.value(QStringLiteral("name")).toString();
                auto pc = presetCompetitors.find(id);
                if (pc == presetCompetitors.end()) {
                    RunPresetCompetitor rec;
                    rec.competitorId = id;
                    // insert returns the place of the new entry, so the assignment below serves
                    // both a found and a fresh record.
                    pc = presetCompetitors.insert(id, rec);
                }
                pc->name = name;
                auto pl = pilots.find(id);
                if (pl != pilots.end())
                    pl->name = name;
                // A stored run's new name is stored with it.
                if (fromArchive)
                    modified = true;
            }
            // updateData has to stay the left operand: it makes the edit, and with fromArchive
            // first a live run would skip it.
            if (c->updateData(data) && fromArchive)
                modified = true;
            for (RunLap *l : qAsConst(c->trackLaps))
                markLapRefresh(l);
        }
    }
    calculateResults(true, QList<int>(), false);
    lapsJson(1, true);
}
