// Run results folded into the race: runs lists, summaries, the results table.
#include "vexorace.h"

#include "racejson.h"

using namespace RaceJson;

namespace {

// Fields a live report overwrites in a run entry. Closing a run copies only totalTime and
// penalties, so the best lap, points and positions from the last live report stay in the entry.
const QStringList kLiveKeys{QStringLiteral("racePos"), QStringLiteral("qualPos"), QStringLiteral("bestLapTime"),
                            QStringLiteral("bestLapTimestamp"), QStringLiteral("points"), QStringLiteral("totalTime"),
                            QStringLiteral("penalties")};

// Copying a value the row does not carry removes the key.
void copyKey(QJsonObject &to, const QJsonObject &from, const QString &key)
{
    // A value withdrawn from a later row, such as a cancelled penalty, must not linger in the
    // stored entry, hence the removal.
    if (from.contains(key))
        to.insert(key, from.value(key));
    else
        to.remove(key);
}

} // namespace

// Finds each row's competitor, then its runsList entry by raceRunId, and writes both back. A live
// report creates or refreshes the entry and marks it pending, leaving the summaries alone. An
// archive report refreshes it and recalculates at once. A closing report clears the pending mark,
// recalculates and saves the race.
void VexoRace::updateRunResults(const QJsonObject &report)
{
    const bool closeRun = boolOf(report, QStringLiteral("closerun"));
    const QJsonValue raceRunIdValue = report.value(QStringLiteral("raceRunId"));
    const int raceRunId = intOf(report, QStringLiteral("raceRunId"));
    const bool fromArchive = boolOf(report, QStringLiteral("fromArchive"));

    QJsonArray results;
    // A closing report nests its rows one level deeper, in results.results; the other reports
    // carry the array directly.
    if (closeRun)
        results = report.value(QStringLiteral("results")).toObject().value(QStringLiteral("results")).toArray();
    else {
        results = report.value(QStringLiteral("results")).toArray();
        // Cached even when the array is empty, so an empty report replaces the rows held for that
        // run.
        if (raceRunId != -1)
            runResultsCache.insert(raceRunId, results);
    }
    // Closing a run without rows still saves the race; other empty reports change nothing further.
    if (results.isEmpty()) {
        if (closeRun)
            saveRace(false, false);
        return;
    }

    for (const QJsonValue &rv : results) {
        const QJsonObject row = rv.toObject();
        const int id = intOf(row, QStringLiteral("competitorId"));
        QJsonArray *list = &mRacers;
        // Racers are searched before teams, so an id present in both lists goes to the racer. Rows
        // with an unknown id are skipped.
        int index = racerIndex(id);
        if (index < 0) {
            list = &mTeams;
            index = teamIndex(id);
        }
        if (index < 0)
            continue;
        QJsonObject competitor = list->at(index).toObject();
        QJsonArray runs = competitor.value(QStringLiteral("runsList")).toArray();
        int entryIndex = -1;
        for (int k = 0; k < runs.size(); ++k) {
            // Raw JSON values are compared, not integers, so the id has to keep its JSON type: a
            // number 5 does not match a string "5".
            if (runs.at(k).toObject().value(QStringLiteral("raceRunId")) == raceRunIdValue) {
                entryIndex = k;
                break;
            }
        }
        if (closeRun) {
            // Closing only completes an entry that already exists; it never adds a run to a
            // competitor.
            if (entryIndex < 0)
                continue;
            QJsonObject entry = runs.at(entryIndex).toObject();
            entry.insert(QStringLiteral("isPending"), false);
            copyKey(entry, row, QStringLiteral("totalTime"));
            copyKey(entry, row, QStringLiteral("penalties"));
            runs.replace(entryIndex, entry);
            // The runs go back into the competitor before recalc, because recalc reads runsList
            // from there and uses the entry only for its recalcAll flag.
            competitor.insert(QStringLiteral("runsList"), runs);
            recalc(entry, competitor);
        } else {
            QJsonObject entry;
            if (entryIndex >= 0)
                entry = runs.at(entryIndex).toObject();
            else
                entry.insert(QStringLiteral("raceRunId"), raceRunIdValue);
            for (const QString &key : kLiveKeys)
                copyKey(entry, row, key);
            if (!fromArchive)
                entry.insert(QStringLiteral("isPending"), true);
            if (entryIndex >= 0)
                runs.replace(entryIndex, entry);
            else
                runs.append(entry);
            competitor.insert(QStringLiteral("runsList"), runs);
            if (fromArchive)
                recalc(entry, competitor);
        }
        // Everything above worked on copies, since QJsonArray::at returns a value; without this
        // replace the changes would be lost.
        list->replace(index, competitor);
    }
    if (closeRun)
        saveRace(false, false);
}

// Rebuilds the summary fields of one competitor from its whole runsList, so repeated calls do not
// add points twice. The result is left in the passed object, and the caller must put it back into
// its list.
void VexoRace::recalc(const QJsonObject &entry, QJsonObject &competitor)
{
    if (boolOf(entry, QStringLiteral("recalcAll"))) {
        for (int i = 0; i < mRacers.size(); ++i) {
            QJsonObject racer = mRacers.at(i).toObject();
            if (racer.value(QStringLiteral("runsList")).toArray().isEmpty())
                continue;
            // The empty entry carries no recalcAll flag, so the nested call handles just this
            // racer and goes no deeper.
            recalc(QJsonObject(), racer);
            mRacers.replace(i, racer);
        }
        return;
    }
    QHash<int, QString> runTypes;
    for (const QJsonValue &v : qAsConst(mRuns)) {
        const QJsonObject run = v.toObject();
        const int id = intOf(run, QStringLiteral("raceRunId"));
        // If two runs share an id, the type of the first one counts.
        if (!runTypes.contains(id))
            runTypes.insert(id, strOf(run, QStringLiteral("runType")));
    }
    int bestLap = 0;
    double points = 0.0;
    int qualResult = 0;
    qint64 qualSum = 0;
    qint64 tsFirst = 0;
    qint64 tsLast = 0;
    for (const QJsonValue &v : competitor.value(QStringLiteral("runsList")).toArray()) {
        const QJsonObject e = v.toObject();
        const int bl = intOf(e, QStringLiteral("bestLapTime"), 0);
        // Zero means no lap, so it must never win the minimum: laps of 0, 41200 and 40900 give
        // 40900.
        if (bestLap == 0)
            bestLap = bl;
        else if (bl != 0)
            bestLap = qMin(bestLap, bl);
        points += doubleOf(e, QStringLiteral("points"), 0.0);
        const int runId = intOf(e, QStringLiteral("raceRunId"));
        // Best lap and points come from every run, the qualifying figures only from runs typed
        // "qualify". An entry whose run is no longer in mRuns is left out of them too.
        if (!runTypes.contains(runId) || runTypes.value(runId) != QLatin1String("qualify"))
            continue;
        const qint64 ts = e.contains(QStringLiteral("bestLapTimestamp")) ? int64Of(e, QStringLiteral("bestLapTimestamp"), 0) : 0;
        if (qualResult == 0 || (bl != 0 && bl < qualResult)) {
            qualResult = bl;
            if (ts != 0) {
                if (tsFirst == 0 || ts < tsFirst)
                    tsFirst = ts;
                if (tsLast == 0 || ts > tsLast)
                    tsLast = ts;
            }
        }
        // Two qualifying laps of 41000 and 40500 give a qualResult of 40500 and a sum of 81500.
        qualSum += bl;
    }
    competitor.insert(QStringLiteral("qualResultSum"), double(qualSum));
    competitor.insert(QStringLiteral("qualResultSumTimestamp"), double(tsLast));
    competitor.insert(QStringLiteral("bestLapTime"), bestLap);
    competitor.insert(QStringLiteral("qualResult"), qualResult);
    competitor.insert(QStringLiteral("qualResultTimestamp"), double(tsFirst));
    competitor.insert(QStringLiteral("points"), points);
}

// Refreshes the summaries of teams, which the recalcAll branch of recalc does not reach. Teams
// without runs keep the summary values they have.
void VexoRace::recalcTeamsWithEntries()
{
    for (int i = 0; i < mTeams.size(); ++i) {
        QJsonObject team = mTeams.at(i).toObject();
        if (team.value(QStringLiteral("runsList")).toArray().isEmpty())
            continue;
        recalc(QJsonObject(), team);
        mTeams.replace(i, team);
    }
}

// Builds one row per racer without a team, then one per team; a team's members get no row of their
// own. Rows keep the order of the lists, unsorted.
QJsonArray VexoRace::buildResultsTable() const
{
    static const QStringList summary{QStringLiteral("bestLapTime"), QStringLiteral("qualResult"),
                                     QStringLiteral("qualResultTimestamp"), QStringLiteral("qualResultSum"),
                                     QStringLiteral("qualResultSumTimestamp"), QStringLiteral("points"),
                                     QStringLiteral("racePoints"), QStringLiteral("isDisqualed"),
                                     QStringLiteral("posPenalty"), QStringLiteral("penaltyOrder")};
    // A key missing in the source stays missing in the row, so readers must allow for absent
    // cells.
    auto copy = [](QJsonObject &row, const QString &to, const QJsonObject &from, const QString &key) {
        if (from.contains(key))
            row.insert(to, from.value(key));
    };
    QJsonArray rows;
    for (const QJsonValue &v : mRacers) {
        const QJsonObject r = v.toObject();
        if (intOf(r, QStringLiteral("teamId")) != -1)
            continue;
        QJsonObject row;
        copy(row, QStringLiteral("num"), r, QStringLiteral("num"));
        copy(row, QStringLiteral("name"), r, QStringLiteral("name"));
        copy(row, QStringLiteral("regNum"), r, QStringLiteral("regnum"));
        copy(row, QStringLiteral("nrskNum"), r, QStringLiteral("nrsknum"));
        copy(row, QStringLiteral("competitorId"), r, QStringLiteral("competitorId"));
        copy(row, QStringLiteral("transponderId"), r, QStringLiteral("transponderId"));
        copy(row, QStringLiteral("groupId"), r, QStringLiteral("group"));
        copy(row, QStringLiteral("addGroup"), r, QStringLiteral("addGroup"));
        for (const QString &key : summary)
            copy(row, key, r, key);
        // Summed afresh from the penalties of all runs: values of 2 and 1.5 give 3.5, and other
        // penalty types are ignored. The field is present even when the sum is 0.
        double penalty = 0.0;
        for (const QJsonValue &e : r.value(QStringLiteral("runsList")).toArray()) {
            for (const QJsonValue &p : e.toObject().value(QStringLiteral("penalties")).toArray()) {
                const QJsonObject po = p.toObject();
                if (po.value(QStringLiteral("penaltyType")) == QJsonValue(QStringLiteral("pointsPenalty")))
                    penalty += doubleOf(po, QStringLiteral("penaltyValue"), 0.0);
            }
        }
        row.insert(QStringLiteral("pointsPenalty"), penalty);
        rows.append(row);
    }
    for (const QJsonValue &v : mTeams) {
        const QJsonObject t = v.toObject();
        QJsonObject row;
        copy(row, QStringLiteral("num"), t, QStringLiteral("num"));
        copy(row, QStringLiteral("name"), t, QStringLiteral("name"));
        copy(row, QStringLiteral("teamName"), t, QStringLiteral("name"));
        // The team id fills both competitorId and teamId, so team rows can be looked up by
        // competitorId just like racer rows.
        copy(row, QStringLiteral("competitorId"), t, QStringLiteral("teamId"));
        copy(row, QStringLiteral("teamId"), t, QStringLiteral("teamId"));
        copy(row, QStringLiteral("transponderId"), t, QStringLiteral("transponderId"));
        for (const QString &key : summary)
            copy(row, key, t, key);
        rows.append(row);
    }
    return rows;
}

int VexoRace::getClassifiedCount(bool classifiedOnly) const
{
    // One run with a positive total time is enough, unless the competitor is disqualified.
    auto classified = [](const QJsonObject &c) {
        if (boolOf(c, QStringLiteral("isDisqualed")))
            return false;
        for (const QJsonValue &e : c.value(QStringLiteral("runsList")).toArray()) {
            if (intOf(e.toObject(), QStringLiteral("totalTime"), 0) > 0)
                return true;
        }
        return false;
    };
    if (!classifiedOnly) {
        if (mTeams.isEmpty())
            return mRacers.size();
        // Members count through their team: 3 teams and 8 racers, 2 of them without a team, give
        // 5.
        int n = mTeams.size();
        for (const QJsonValue &v : mRacers) {
            if (intOf(v.toObject(), QStringLiteral("teamId")) == -1)
                ++n;
        }
        return n;
    }
    int n = 0;
    for (const QJsonValue &v : mTeams) {
        if (classified(v.toObject()))
            ++n;
    }
    for (const QJsonValue &v : mRacers) {
        const QJsonObject r = v.toObject();
        if (intOf(r, QStringLiteral("teamId")) == -1 && classified(r))
            ++n;
    }
    return n;
}

// Takes two shapes of change. Without "kind" it is a patch for the competitor named by
// competitorId; with the kind "race_params" it sets the results sorting. Other kinds are ignored
// and nothing is saved.
void VexoRace::updateRaceResult(const QJsonObject &change)
{
    if (!change.contains(QStringLiteral("kind"))) {
        if (!change.contains(QStringLiteral("competitorId")))
            return;
        const int id = intOf(change, QStringLiteral("competitorId"));
        // The list and the index must come from the same choice, and the reference lets the
        // replace below reach the member itself.
        QJsonArray &list = mTeams.isEmpty() ? mRacers : mTeams;
        const int index = mTeams.isEmpty() ? racerIndex(id) : teamIndex(id);
        if (index < 0)
            return;
        QJsonObject target = list.at(index).toObject();
        for (auto it = change.constBegin(); it != change.constEnd(); ++it) {
            // competitorId only selects the target; every other key is written as it comes,
            // replacing the old value.
            if (it.key() != QLatin1String("competitorId"))
                target.insert(it.key(), it.value());
        }
        list.replace(index, target);
        saveRace(true, false);
        return;
    }
    if (change.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("race_params"))) {
        // Each setting is optional; one that is absent keeps its current value.
        if (change.contains(QStringLiteral("resultsSortDataId")))
            mResultsSortDataId = strOf(change, QStringLiteral("resultsSortDataId"));
        if (change.contains(QStringLiteral("resultsSortOrder")))
            mResultsSortOrder = intOf(change, QStringLiteral("resultsSortOrder"), 0);
        saveRace(false, false);
    }
}
