// The handlers that keep the run mirror: run parameters, results, comments, race, pilot stints.
#include "serverscoreboard.h"

#include "resultsrow.h"

#include <QJsonArray>
#include <QSet>

using namespace FieldId;
using JsonRead::toInt;
using JsonRead::toString;

namespace {

// Stored values compare by type and value; JSON values by JSON equality.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Values wrapped as JSON are unwrapped before comparing. A JSON value and a plain one count as
    // different even when they hold the same number.
    const int jsonType = qMetaTypeId<QJsonValue>();
    if (a.userType() == jsonType || b.userType() == jsonType) {
        if (a.userType() != b.userType())
            return false;
        return a.value<QJsonValue>() == b.value<QJsonValue>();
    }
    // The type is checked first because QVariant's own == may convert between numeric types: an
    // int 0 could equal a double 0.0. Code that fills a field should therefore keep to one type,
    // or the field is reported as changed.
    if (a.isValid() != b.isValid() || a.userType() != b.userType())
        return false;
    return a == b;
}

// Wraps without converting, so that the variant's type is QJsonValue, which sameValue and toJson
// look for. A null or a string stays what it was.
QVariant jsonVariant(const QJsonValue &value)
{
    return QVariant::fromValue(value);
}

// Fields of `now` that differ from `before` (a field missing there counts as different).
ScoreRecord changedFields(const ScoreRecord &now, const ScoreRecord &before)
{
    // Just the fields of `now` are walked, so a field that has disappeared leaves no trace in the
    // result. Removed entries need a marker of their own, which diffNested, updateComments and
    // updateRace add.
    ScoreRecord delta;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.constEnd() || !sameValue(it.value(), old.value()))
            delta.insert(it.key(), it.value());
    }
    return delta;
}

const QString deleteMark = QStringLiteral("DELETE");

// Differences and removal markers of a two-level member (car to key to record), of the cars
// listed (the others are the same in both).
void diffNested(const QMap<int, QMap<int, ScoreRecord>> &now, const QMap<int, QMap<int, ScoreRecord>> &before,
                QMap<int, QMap<int, ScoreRecord>> &changes, const QSet<int> &cars)
{
    // First pass: new and changed fields. They are added to what `changes` already holds, so
    // differences from earlier calls that are still waiting stay in place. A car missing from
    // `cars` is skipped, so the caller must list each car it has touched.
    for (auto car = now.constBegin(); car != now.constEnd(); ++car) {
        if (!cars.contains(car.key()))
            continue;
        const QMap<int, ScoreRecord> oldCar = before.value(car.key());
        for (auto entry = car.value().constBegin(); entry != car.value().constEnd(); ++entry) {
            const auto oldEntry = oldCar.constFind(entry.key());
            // A record kept from before is the same one: nothing changed.
            if (oldEntry != oldCar.constEnd() && entry.value().isSharedWith(oldEntry.value()))
                continue;
            const ScoreRecord delta = changedFields(entry.value(), oldEntry == oldCar.constEnd() ? ScoreRecord() : oldEntry.value());
            for (auto f = delta.constBegin(); f != delta.constEnd(); ++f)
                changes[car.key()][entry.key()].insert(f.key(), f.value());
        }
    }
    // Second pass: removals, found by walking the old state. If stint 2 of car 7 is gone,
    // changes[7][2] gets the delete mark; if car 7 itself is gone, one mark under changes[7][-1]
    // stands for the whole car and its entries aren't walked.
    for (auto car = before.constBegin(); car != before.constEnd(); ++car) {
        if (!cars.contains(car.key()))
            continue;
        const auto nowCar = now.constFind(car.key());
        if (nowCar == now.constEnd()) {
            changes[car.key()][-1].insert(CMD_ACTION, deleteMark);
            continue;
        }
        for (auto entry = car.value().constBegin(); entry != car.value().constEnd(); ++entry) {
            if (!nowCar.value().contains(entry.key()))
                changes[car.key()][entry.key()].insert(CMD_ACTION, deleteMark);
        }
    }
}

// A competitor's record of the mirror from its results row.
ScoreRecord mirrorRecord(const QJsonObject &row, bool race)
{
    // Nearly all fields are written even when the row lacks them, with 0, -1 or an empty string.
    // changedFields can't report a missing field, so a value that goes away has to show up as a
    // change to its default.
    ScoreRecord r;
    r.insert(BEST_LAP_TIME, toInt(row.value(QStringLiteral("bestLapTime")), 0));
    const QJsonObject bs = row.value(QStringLiteral("bestSectors")).toObject();
    r.insert(BEST_SECTOR_1, toInt(bs.value(QStringLiteral("S1")), 0));
    r.insert(BEST_SECTOR_2, toInt(bs.value(QStringLiteral("S2")), 0));
    r.insert(BEST_SECTOR_3, toInt(bs.value(QStringLiteral("S3")), 0));
    r.insert(BEST_SECTOR_4, toInt(bs.value(QStringLiteral("S4")), 0));
    r.insert(CAR_MODEL, toString(row.value(QStringLiteral("carModel"))));
    r.insert(CAR_ID, toInt(row.value(QStringLiteral("carId")), 0));
    r.insert(LAPS_COUNT, toInt(row.value(QStringLiteral("laps")), 0));
    // Preset to 0 because the loops below fill just what the row has: a car with one lap keeps 0
    // for the other two. PREV_SECTOR_5 stays 0, as prevSectors is read for S1 to S4.
    for (int id = LAST_LAP_TIME_1; id <= LAST_LAP_TIME_3; ++id)
        r.insert(id, 0);
    for (int id = PREV_SECTOR_1; id <= PREV_SECTOR_5; ++id)
        r.insert(id, 0);

    // The last three laps; the predictions take the best of the two newest.
    const QJsonArray lapsList = row.value(QStringLiteral("lapsList")).toArray();
    int bestRecent = 0;
    int minima[5] = {};
    for (int k = 0; k < 3 && k < lapsList.size(); ++k) {
        const QJsonObject lap = lapsList.at(k).toObject();
        const int time = toInt(lap.value(QStringLiteral("lapTime")), 0);
        r.insert(LAST_LAP_TIME_1 + k, time);
        // The third lap gives its time but takes no part in the predictions. Example: lap times
        // 61200, 60950 and 60100 give PREDICT_SF 60950, although the third lap was faster.
        if (k > 1)
            continue;
        if (time < bestRecent || bestRecent == 0)
            bestRecent = time;
        const QJsonArray sectors = lap.value(QStringLiteral("sectors")).toArray();
        for (int j = 0; j < 5 && j < sectors.size(); ++j) {
            const int s = toInt(sectors.at(j), 0);
            // 0 means no time, both in the lap and in `minima`, so it neither wins nor blocks a
            // later value. Sectors 20100, 0 in the newest lap and 20300, 21000 in the one before
            // give 20100 and 21000.
            if (s != 0 && (s < minima[j] || minima[j] == 0))
                minima[j] = s;
        }
    }
    r.insert(PREDICT_SF, bestRecent);
    for (int j = 0; j < 5; ++j)
        r.insert(PREDICT_S1 + j, minima[j]);

    const QJsonObject last = row.value(QStringLiteral("lastSectors")).toObject();
    r.insert(LAST_SECTOR_1, toInt(last.value(QStringLiteral("S1")), 0));
    r.insert(LAST_SECTOR_2, toInt(last.value(QStringLiteral("S2")), 0));
    r.insert(LAST_SECTOR_3, toInt(last.value(QStringLiteral("S3")), 0));
    r.insert(LAST_SECTOR_4, toInt(last.value(QStringLiteral("S4")), 0));
    const QJsonObject prev = row.value(QStringLiteral("prevSectors")).toObject();
    for (int n = 0; n < 4; ++n)
        r.insert(PREV_SECTOR_1 + n, toInt(prev.value(QStringLiteral("S%1").arg(n + 1)), 0));

    // A team competitor's name is "team - pilot".
    r.insert(TEAM_NAME, QString());
    // The full name is stored first and replaced when the split gives two pieces or more: "Alpha -
    // Bob" becomes TEAM_NAME "Alpha" and NAME "Bob". Without the separator the name stays whole
    // and TEAM_NAME empty.
    const QString name = toString(row.value(QStringLiteral("name")));
    r.insert(NAME, name);
    const QStringList pieces = name.split(QStringLiteral(" - "));
    if (pieces.size() >= 2) {
        r.insert(NAME, pieces.at(1));
        r.insert(TEAM_NAME, pieces.at(0));
    }
    r.insert(PILOT_ID, toInt(row.value(QStringLiteral("pilotId")), -1));
    r.insert(NUM, toString(row.value(QStringLiteral("num"))));
    // Stored as a double even when absent: an int 0 here would differ in type from 0.0 and count
    // as a change in sameValue.
    const QJsonValue weight = row.value(QStringLiteral("addWeight"));
    r.insert(ADD_WEIGHT, weight.isDouble() ? weight.toDouble() : 0.0);
    r.insert(POS_CHANGE, toInt(row.value(QStringLiteral("posChange")), 0));
    r.insert(TOTAL_TIME, toInt(row.value(QStringLiteral("totalTime")), 0));
    // Position, difference and gap come from the race or the qualifying fields of the row. The
    // record thus depends on `race` as well as on the row, which is why updateResults checks both
    // before it reuses one.
    r.insert(POS, toInt(row.value(race ? QStringLiteral("racePos") : QStringLiteral("qualPos")), 0));
    r.insert(DIFF, toInt(row.value(race ? QStringLiteral("raceDiff") : QStringLiteral("qualDiff")), 0));
    r.insert(GAP, toInt(row.value(race ? QStringLiteral("raceGap") : QStringLiteral("qualGap")), 0));
    r.insert(COMPETITOR_STATE, toInt(row.value(QStringLiteral("state")), 0));
    // Present just when there is a best lap. Best sectors of 20100, 19800, 21050 and 0 give 60950.
    if (r.value(BEST_LAP_TIME).toInt() != 0)
        r.insert(COMBINED_BEST_LAP, r.value(BEST_SECTOR_1).toInt() + r.value(BEST_SECTOR_2).toInt()
                                        + r.value(BEST_SECTOR_3).toInt() + r.value(BEST_SECTOR_4).toInt());
    r.insert(PITS_COUNT, toInt(row.value(QStringLiteral("pitStops")), 0));
    r.insert(PIT_TIME, toInt(row.value(QStringLiteral("pitTime")), 0));
    r.insert(AVG_LAP_TIME, toInt(row.value(QStringLiteral("avgSessionTime")), 0));
    r.insert(PIT_LANE_SELECT, toString(row.value(QStringLiteral("pitLaneSelect"))));
    r.insert(PENDING_PILOT_ID, toInt(row.value(QStringLiteral("pendingPilotId")), -1));
    // Entry i goes to the first id plus i, so these ids have to be consecutive. Fields past the
    // end of the row's array are left out of the record instead of being set to 0.
    const QJsonArray fixed = row.value(QStringLiteral("lastFixedSectors")).toArray();
    for (int i = 0; i < fixed.size(); ++i)
        r.insert(LAST_FIXED_SECTOR_1 + i, toInt(fixed.at(i), 0));
    const QJsonArray active = row.value(QStringLiteral("lastFixedActive")).toArray();
    for (int i = 0; i < active.size(); ++i)
        r.insert(LAST_FIXED_ACTIVE_1 + i, active.at(i).toBool(false));
    r.insert(TRANSPONDER_ID, toInt(row.value(QStringLiteral("transponderId")), -1));
    // Kept as the JSON value it came as, so null and text aren't forced into a number.
    r.insert(CLIENT_ID, jsonVariant(row.value(QStringLiteral("clientId"))));
    return r;
}

} // namespace

// --- run parameters ---

void ServerScoreboard::updateRunParams(const QJsonObject &info)
{
    // Kept whole because updateRace and updateIntervals check their payloads against its raceId
    // and runId. Until the info of a new run has come through here, they still judge by the old
    // one.
    currentRunInfo = info;
    const QString finishType = toString(info.value(QStringLiteral("finishType")));
    // Accepted as a number, a bool or numeric text; whatever else arrives, including unreadable
    // text, counts as 0, that is, not over.
    const QJsonValue overValue = info.value(QStringLiteral("runTimeIsOver"));
    double runTimeIsOver = 0;
    if (overValue.isDouble())
        runTimeIsOver = overValue.toDouble();
    else if (overValue.isBool())
        runTimeIsOver = overValue.toBool() ? 1 : 0;
    else if (overValue.isString())
        runTimeIsOver = overValue.toString().toDouble();

    ScoreRecord p;
    p.insert(FINISH_TYPE, finishType);
    if (finishType == QLatin1String("finishByLaps")) {
        p.insert(LAPS_TO_GO, toInt(info.value(QStringLiteral("lapsToGo")), 0));
        p.insert(TOTAL_LAPS, toInt(info.value(QStringLiteral("finishParam")), 0));
    } else if (finishType == QLatin1String("finishByTime")) {
        p.insert(TIME_TO_GO, toInt(info.value(QStringLiteral("timeToGo")), 0));
        // A timed run whose time is over and that has extra laps is shown as a third type. With
        // extraLaps 2 and runTimeIsOver true, LAPS_TO_GO is added and FINISH_TYPE goes from
        // "finishByTime" to "extraLaps"; TIME_TO_GO stays in the record.
        if (toInt(info.value(QStringLiteral("extraLaps")), 0) > 0 && runTimeIsOver != 0) {
            p.insert(LAPS_TO_GO, toInt(info.value(QStringLiteral("lapsToGo")), 0));
            p.insert(FINISH_TYPE, QStringLiteral("extraLaps"));
        }
    }
    p.insert(RACE_TIME, toInt(info.value(QStringLiteral("raceTime")), 0));
    p.insert(FLAG_STATUS, toInt(info.value(QStringLiteral("flagStatus")), 0));
    p.insert(RUN_NAME, toString(info.value(QStringLiteral("runName"))));
    p.insert(RACE_NAME, toString(info.value(QStringLiteral("raceName"))));
    p.insert(SORT_MODE, toInt(info.value(QStringLiteral("sortMode")), 0));
    p.insert(TRACK_CONFIG, toInt(info.value(QStringLiteral("trackConfig")), -1));
    p.insert(TRACK_CONFIG_NAME, toString(info.value(QStringLiteral("trackConfigName"))));
    p.insert(RUN_QUEUE_GUID, toString(info.value(QStringLiteral("runQueueGuid"))));
    p.insert(RUN_COMPETITORS_STATE, toInt(info.value(QStringLiteral("runCompetitorsState")), 0));

    // The difference has to be taken before the stored parameters are replaced on the next line,
    // or it would come out empty.
    pendingChanges.runParams = changedFields(p, currentState.runParams);
    currentState.runParams = p;

    // Built anew from the info, so a competitor who has left the pit lane drops out by not being
    // listed. No differences are recorded: encodeState sends this map, and the sessions below,
    // whole.
    QMap<int, ScoreRecord> pitlane;
    for (const QJsonValue &value : info.value(QStringLiteral("pitlaneCompetitors")).toArray()) {
        const QJsonObject entry = value.toObject();
        pitlane[toInt(entry.value(QStringLiteral("competitorId")), -1)].insert(PIT_TIME, toInt(entry.value(QStringLiteral("pitTime")), 0));
    }
    currentState.pitlane = pitlane;

    QMap<int, ScoreRecord> sessions;
    for (const QJsonValue &value : info.value(QStringLiteral("sessionData")).toArray()) {
        const QJsonObject entry = value.toObject();
        // operator[] creates the record on first use, so a competitor listed twice ends up with
        // one record holding the later values.
        ScoreRecord &r = sessions[toInt(entry.value(QStringLiteral("competitorId")), -1)];
        r.insert(SESSION_TIME, toInt(entry.value(QStringLiteral("sessionTime")), 0));
        r.insert(SESSION_DATA_TIME, toInt(entry.value(QStringLiteral("currentLapTime")), 0));
    }
    currentState.sessions = sessions;
}

// --- results ---

void ServerScoreboard::updateResults(const QJsonObject &payload)
{
    // 1. Run bests.
    const QJsonObject bestLap = payload.value(QStringLiteral("bestLapInfo")).toObject();
    // The best sectors arrive as an object with the names S1 to S4. The loop below maps S1 to
    // RUN_BEST_SECTOR_1 and so on, which needs consecutive ids.
    const QJsonObject bestSectors = payload.value(QStringLiteral("totalBestSectors")).toObject();
    ScoreRecord best;
    best.insert(RUN_BEST_LAP_NAME, toString(bestLap.value(QStringLiteral("name"))));
    best.insert(RUN_BEST_LAP_NUM, toString(bestLap.value(QStringLiteral("num"))));
    best.insert(RUN_BEST_LAP_TIME, toInt(bestLap.value(QStringLiteral("lapTime")), 0));
    best.insert(RUN_BEST_LAP_CID, toInt(bestLap.value(QStringLiteral("competitorId")), 0));
    for (int n = 0; n < 4; ++n)
        best.insert(RUN_BEST_SECTOR_1 + n, toInt(bestSectors.value(QStringLiteral("S%1").arg(n + 1)), 0));
    // Changed bests are merged into the pending ones, so a best that changed in an earlier call
    // and hasn't gone out yet isn't lost. lapRecordsFromLaps reads the stored bests to mark laps.
    const ScoreRecord bestDelta = changedFields(best, currentState.runBest);
    for (auto it = bestDelta.constBegin(); it != bestDelta.constEnd(); ++it)
        pendingChanges.runBest.insert(it.key(), it.value());
    currentState.runBest = best;

    // 2. Competitor records.
    const int sortMode = toInt(payload.value(QStringLiteral("sortMode")), 0);
    // sortMode 0 selects the qualifying fields of a row, other values the race fields.
    const bool race = sortMode != 0;
    QMap<int, ScoreRecord> results;
    QHash<int, KeptRecord> keptNow;
    for (const QJsonValue &value : payload.value(QStringLiteral("results")).toArray()) {
        const QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("deletedCompetitor")).toBool(false))
            continue;
        // A row that is the same as last time but for the clock gives the same record.
        const int competitorId = toInt(row.value(QStringLiteral("competitorId")), -1);
        // Reuse needs the same mode as well as the same row: after a switch between qualifying and
        // race an unchanged row still gives another position, difference and gap. A reused record
        // shares its data with the one in the state, which step 4 relies on.
        const auto kept = keptRecords.constFind(competitorId);
        const bool same = kept != keptRecords.constEnd() && kept->race == race && ResultsRow::sameButClock(kept->source, row);
        const ScoreRecord r = same ? kept->record : mirrorRecord(row, race);
        // If an id comes twice, the first row is kept for reuse while the last one wins in
        // `results`. Rows without an id are in neither.
        if (competitorId != -1 && !keptNow.contains(competitorId))
            keptNow.insert(competitorId, KeptRecord{row, r, race});
        if (competitorId != -1)
            results.insert(competitorId, r);
    }
    // The kept records are replaced, not merged, so those of competitors who are absent or deleted
    // in this payload are dropped and the store doesn't outgrow the run.
    keptRecords.swap(keptNow);

    // 3. Laps tail: compared by position.
    QList<ScoreRecord> tail;
    for (const QJsonValue &value : payload.value(QStringLiteral("lapsTail")).toArray()) {
        const QJsonObject entry = value.toObject();
        tail.append(ScoreRecord{{COMPETITOR_ID, toInt(entry.value(QStringLiteral("competitorId")), -1)},
                                {LAST_LAP_TIME_1, toInt(entry.value(QStringLiteral("lapTime")), -1)}});
    }
    // Position matters, not content: if the tail was A, B and is now C, A, B, the first two places
    // differ and the third is new, so all three entries are appended to the changes.
    for (int i = 0; i < tail.size(); ++i) {
        if (i >= currentState.lapsTail.size() || !sameLapsTailEntry(tail.at(i), currentState.lapsTail.at(i)))
            pendingChanges.lapsTail.append(tail.at(i));
    }
    currentState.lapsTail = tail;

    // 4. Changes of the competitor records; every competitor carries its state.
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        // A record kept from last time is still the one the state holds: nothing changed.
        const ScoreRecord before = currentState.results.value(it.key());
        // Shared data proves equality cheaply; unshared records may still be equal and are
        // compared field by field. For a new competitor `before` is empty, so the delta is the
        // whole record.
        ScoreRecord delta = it.value().isSharedWith(before) ? ScoreRecord() : changedFields(it.value(), before);
        delta.insert(COMPETITOR_STATE, it.value().value(COMPETITOR_STATE));
        pendingChanges.results.insert(it.key(), delta);
    }
    currentState.results = results;

    // 5. Track configuration.
    const QJsonValue trackConfig = payload.value(QStringLiteral("trackConfig"));
    // This reference points into currentState.runParams, so the assignment below updates the
    // mirror itself. updateRunParams stores an int here and this step a JSON value. Both are
    // brought to JSON before comparing, so a stored int 3 and a received 3 count as equal.
    QVariant &stored = currentState.runParams[TRACK_CONFIG];
    const QJsonValue storedJson = stored.userType() == qMetaTypeId<QJsonValue>() ? stored.value<QJsonValue>()
                                  : stored.isValid()                             ? QJsonValue::fromVariant(stored)
                                                                                 : QJsonValue(QJsonValue::Null);
    if (storedJson != trackConfig) {
        stored = jsonVariant(trackConfig);
        pendingChanges.runParams.insert(TRACK_CONFIG, stored);
    }

    // 6. Passings of this recalculation.
    QMap<int, ScoreRecord> passings;
    const QJsonArray lastPassings = payload.value(QStringLiteral("lastPassings")).toArray();
    for (int i = 0; i < lastPassings.size(); ++i) {
        const QJsonObject entry = lastPassings.at(i).toObject();
        const int competitorId = toInt(entry.value(QStringLiteral("competitorId")), -1);
        if (competitorId == -1)
            continue;
        // The key is the place in the payload, not the competitor, so one car can have several
        // passings. Skipped entries leave gaps: if the second of three has no competitor, the keys
        // are 0 and 2.
        passings.insert(i, ScoreRecord{{PASSING_CID, competitorId},
                                       {PASSING_LAP_TIME, toInt(entry.value(QStringLiteral("lastLapTime")), 0)},
                                       {PASSING_PASS_TYPE, toString(entry.value(QStringLiteral("passType")))}});
    }
    // Replaces the earlier set, even with an empty one. encodeState clears it after sending it
    // with changes.
    currentState.passings = passings;
}

// --- comments ---

void ServerScoreboard::updateComments(const QJsonObject &payload)
{
    // The payload is the full list of comments: one that is missing from it counts as deleted. The
    // new map is built completely before the state is touched, as both loops below compare against
    // the old one.
    QMap<int, ScoreRecord> comments;
    for (const QJsonValue &value : payload.value(QStringLiteral("comments")).toArray()) {
        const QJsonObject c = value.toObject();
        const int id = toInt(c.value(QStringLiteral("commentId")), -1);
        if (id == -1)
            continue;
        comments.insert(id, ScoreRecord{{COMMENT_TIME, toInt(c.value(QStringLiteral("commentTime")), 0)},
                                        {COMMENT_TEXT, toString(c.value(QStringLiteral("commentText")))}});
    }
    for (auto it = comments.constBegin(); it != comments.constEnd(); ++it) {
        const ScoreRecord delta = changedFields(it.value(), currentState.comments.value(it.key()));
        if (!delta.isEmpty())
            pendingChanges.comments.insert(it.key(), delta);
    }
    // A deleted comment is marked by the text "DELETED" in its time field, which otherwise holds a
    // number, and not by CMD_ACTION as for teams, pilots and stints.
    for (auto it = currentState.comments.constBegin(); it != currentState.comments.constEnd(); ++it) {
        if (!comments.contains(it.key()))
            pendingChanges.comments.insert(it.key(), ScoreRecord{{COMMENT_TIME, QStringLiteral("DELETED")}});
    }
    currentState.comments = comments;
}

// --- race: teams, pilots, pin codes ---

void ServerScoreboard::updateRace(const QJsonObject &payload)
{
    // A race other than the current one is ignored while a run is loaded. Without a run id, or
    // with a null one, whichever race arrives is taken. Ids missing on both sides compare as -1
    // and so as the same race.
    const bool sameRace = toInt(payload.value(QStringLiteral("raceId")), -1)
                          == toInt(currentRunInfo.value(QStringLiteral("raceId")), -1);
    if (!sameRace && currentRunInfo.contains(QStringLiteral("runId"))
        && !currentRunInfo.value(QStringLiteral("runId")).isNull())
        return;

    // Teams and pilots are changed in place below, so the old maps are needed for the comparison.
    // Qt containers share their data until written to, which keeps these copies cheap.
    const QMap<int, ScoreRecord> oldTeams = currentState.teams;
    const QMap<int, ScoreRecord> oldPilots = currentState.pilots;

    QSet<int> seenTeams;
    for (const QJsonValue &value : payload.value(QStringLiteral("teams")).toArray()) {
        const QJsonObject team = value.toObject();
        const int id = toInt(team.value(QStringLiteral("teamId")), -1);
        seenTeams.insert(id);
        QVariantList pilots;
        for (const QJsonValue &p : team.value(QStringLiteral("pilotsList")).toArray())
            pilots.append(toInt(p, 0));
        ScoreRecord r;
        r.insert(TEAM_NAME, toString(team.value(QStringLiteral("name"))));
        const QJsonValue num = team.value(QStringLiteral("num"));
        // The number may come as a JSON number or as text and is stored as text in both cases, so
        // a change of form alone isn't reported: 12 becomes "12".
        r.insert(NUM, num.isDouble() ? QString::number(num.toDouble(), 'g', 15) : toString(num));
        r.insert(PENDING_PILOT_ID, toInt(team.value(QStringLiteral("nextPilot")).toObject().value(QStringLiteral("pilotId")), -1));
        r.insert(PILOTS_LIST, pilots);
        currentState.teams.insert(id, r);
        teamPinCodes.insert(id, toString(team.value(QStringLiteral("pinCode"))));
    }

    QSet<int> seenPilots;
    for (const QJsonValue &value : payload.value(QStringLiteral("racers")).toArray()) {
        const QJsonObject racer = value.toObject();
        const int id = toInt(racer.value(QStringLiteral("competitorId")), -1);
        seenPilots.insert(id);
        currentState.pilots.insert(id, ScoreRecord{{NAME, toString(racer.value(QStringLiteral("name")))},
                                                   {TEAM_ID, toInt(racer.value(QStringLiteral("teamId")), -1)}});
    }

    // Teams that the payload no longer lists are still in the map here, but they equal their old
    // records and give no delta. The next loop marks and removes them.
    for (auto it = currentState.teams.constBegin(); it != currentState.teams.constEnd(); ++it) {
        const ScoreRecord delta = changedFields(it.value(), oldTeams.value(it.key()));
        if (!delta.isEmpty())
            pendingChanges.teams.insert(it.key(), delta);
    }
    // Walks the old copy, so removing from currentState doesn't disturb the iteration. The pilots
    // below follow the same two steps.
    for (auto it = oldTeams.constBegin(); it != oldTeams.constEnd(); ++it) {
        if (seenTeams.contains(it.key()))
            continue;
        pendingChanges.teams[it.key()].insert(CMD_ACTION, QStringLiteral("DELETE"));
        currentState.teams.remove(it.key());
    }
    for (auto it = currentState.pilots.constBegin(); it != currentState.pilots.constEnd(); ++it) {
        const ScoreRecord delta = changedFields(it.value(), oldPilots.value(it.key()));
        if (!delta.isEmpty())
            pendingChanges.pilots.insert(it.key(), delta);
    }
    for (auto it = oldPilots.constBegin(); it != oldPilots.constEnd(); ++it) {
        if (seenPilots.contains(it.key()))
            continue;
        pendingChanges.pilots[it.key()].insert(CMD_ACTION, QStringLiteral("DELETE"));
        currentState.pilots.remove(it.key());
    }

    // Race parameters aren't compared: the whole object goes into the changes each time a race is
    // accepted, and encodeState leaves it out if it is empty.
    const QJsonObject raceParams = payload.value(QStringLiteral("raceParams")).toObject();
    currentState.raceParams = raceParams;
    pendingChanges.raceParams = raceParams;
}

// --- pilot stints and totals ---

void ServerScoreboard::updateIntervals(const QJsonObject &payload)
{
    // A payload without a run id is rejected explicitly: if the run info had none either, two
    // undefined values would compare equal and the report would be accepted.
    const QJsonValue runId = payload.value(QStringLiteral("runId"));
    if (runId.isUndefined() || runId != currentRunInfo.value(QStringLiteral("runId")))
        return;

    // Taken before the loop edits the state. Records that aren't written to stay shared with these
    // copies, which is how diffNested skips them quickly.
    const QMap<int, QMap<int, ScoreRecord>> oldIntervals = currentState.intervals;
    const QMap<int, QMap<int, ScoreRecord>> oldChanges = currentState.changes;
    // Only the cars of the report change: the diff walks their stints, not the whole run's.
    QSet<int> reported;

    for (const QJsonValue &carValue : payload.value(QStringLiteral("intervalsData")).toArray()) {
        const QJsonObject car = carValue.toObject();
        const int competitorId = toInt(car.value(QStringLiteral("competitorId")), -1);
        reported.insert(competitorId);

        // A stint the same as in the car's last report keeps its record: a report lists all the
        // car's stints of the run, and mostly only the last one moved.
        const QJsonArray sources = car.value(QStringLiteral("intervals")).toArray();
        // A copy, since the store's entry is replaced further down. For a car not seen before it
        // is empty, so its stints are all built.
        const KeptStints kept = keptStints.value(competitorId);
        KeptStints keptNow;
        keptNow.sources = sources;
        keptNow.records.reserve(sources.size());
        QMap<int, ScoreRecord> stints;
        for (int k = 0; k < sources.size(); ++k) {
            const QJsonObject s = sources.at(k).toObject();
            // Stints are matched by place and full content. `sources` and `records` run in
            // parallel, so both branches must append exactly one record per stint, or index k
            // would fetch the wrong record next time.
            if (k < kept.sources.size() && kept.sources.at(k).toObject() == s) {
                keptNow.records.append(kept.records.at(k));
                // The key counts from 0 while numOrder counts from 1: numOrder 3 is stored under
                // 2. The branch that builds a new record must use the same key.
                stints.insert(toInt(s.value(QStringLiteral("numOrder")), 0) - 1, kept.records.at(k));
                continue;
            }
            ScoreRecord r;
            r.insert(NEW_PILOT_ID, toInt(s.value(QStringLiteral("pilotId")), -1));
            r.insert(OLD_PILOT_ID, toInt(s.value(QStringLiteral("prevPilotId")), -1));
            // Start and end times are read as 64-bit values, unlike the durations below, which are
            // plain ints.
            r.insert(CHANGE_TIME, JsonRead::toInt64(s.value(QStringLiteral("startTime"))));
            r.insert(END_TIME, JsonRead::toInt64(s.value(QStringLiteral("endTime"))));
            r.insert(START_LAP, toInt(s.value(QStringLiteral("startLap")), 0));
            r.insert(END_LAP, toInt(s.value(QStringLiteral("endLap")), 0));
            r.insert(PIT_TIME, toInt(s.value(QStringLiteral("pitTime")), 0));
            r.insert(SESSION_TIME, toInt(s.value(QStringLiteral("prevIntervalTime")), 0));
            r.insert(INTERVAL_TIME, toInt(s.value(QStringLiteral("intervalTime")), 0));
            r.insert(AVG_LAP_TIME, toInt(s.value(QStringLiteral("avgLapTime")), 0));
            r.insert(PITIN_LAP_ID, toInt(s.value(QStringLiteral("pitInLapId")), -1));
            r.insert(PITOUT_LAP_ID, toInt(s.value(QStringLiteral("pitOutLapId")), -1));
            keptNow.records.append(r);
            stints.insert(toInt(s.value(QStringLiteral("numOrder")), 0) - 1, r);
        }
        keptStints.insert(competitorId, keptNow);
        // A car without stints is taken out instead of keeping an empty map, so that diffNested
        // finds it missing and sends one removal marker for the car.
        if (!stints.isEmpty())
            currentState.changes.insert(competitorId, stints);
        else
            currentState.changes.remove(competitorId);

        QMap<int, ScoreRecord> &pilots = currentState.intervals[competitorId];
        // Cleared for the car's known pilots first, then set again from the report below. A pilot
        // the report leaves out keeps the totals but no longer shows a pending change.
        for (ScoreRecord &pilot : pilots)
            pilot.insert(IS_PENDING_CHANGE, false);
        for (const QJsonValue &value : car.value(QStringLiteral("pilotsTotal")).toArray()) {
            const QJsonObject p = value.toObject();
            // An empty object in the list means that the car's totals are to be dropped; pilots
            // listed after it start a fresh map.
            if (p.isEmpty()) {
                currentState.intervals.remove(competitorId);
                continue;
            }
            // Looked up in currentState again instead of through `pilots`, because the removal
            // above may have destroyed the map that reference names.
            ScoreRecord &r = currentState.intervals[competitorId][toInt(p.value(QStringLiteral("pilotId")), -1)];
            r.insert(TOTAL_SESSION_TIME, toInt(p.value(QStringLiteral("totalTime")), 0));
            r.insert(SESSIONS_COUNT, toInt(p.value(QStringLiteral("sessionsCount")), 0));
            r.insert(AVG_LAP_TIME, toInt(p.value(QStringLiteral("lastAvgLapTime")), 0));
            r.insert(SESSION_TIME, toInt(p.value(QStringLiteral("currentSession")), 0));
            r.insert(IS_PENDING_CHANGE, p.value(QStringLiteral("pendingChange")).toBool(false));
        }
    }

    // Both comparisons run after the loop, when the reported cars are complete in the state. Pilot
    // totals and stints use the same markers but go to separate members of the changes.
    diffNested(currentState.intervals, oldIntervals, pendingChanges.intervals, reported);
    diffNested(currentState.changes, oldChanges, pendingChanges.changes, reported);
}
