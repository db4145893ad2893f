// Run results folded into the race: runs lists, summaries, the results table.
#include "raceresults.h"

#include "racejson.h"
#include "raceroster.h"
#include "raceruns.h"

#include <QHash>
#include <QSet>
#include <QStringList>

using namespace RaceJson;

namespace {

const QString kRunsList = QStringLiteral("runsList");

// What a live or archived report overwrites in a run entry. The closing report copies just
// totalTime and penalties, so the positions, best lap and points of the last live report stay in
// the entry once the run is closed.
const QStringList kLiveKeys{QStringLiteral("racePos"), QStringLiteral("qualPos"), QStringLiteral("bestLapTime"),
                            QStringLiteral("bestLapTimestamp"), QStringLiteral("points"), QStringLiteral("totalTime"),
                            QStringLiteral("penalties")};

// Copying a value the row does not carry removes the key.
void copyKey(QJsonObject &to, const QJsonObject &from, const QString &key)
{
    if (from.contains(key))
        to.insert(key, from.value(key));
    else
        to.remove(key);
}

// The competitor's runs list without the entries keep() refuses (at most one when onlyFirst);
// false when none was dropped.
template<typename Keep>
bool dropEntries(QJsonObject &competitor, bool onlyFirst, Keep keep)
{
    // The list is rebuilt and written back even when nothing was dropped, so a competitor without
    // a runs list ends up with an empty one. Callers that must not create the key check for it
    // first.
    const QJsonArray runs = competitor.value(kRunsList).toArray();
    QJsonArray kept;
    bool dropped = false;
    for (const QJsonValue &e : runs) {
        // With onlyFirst, once one entry is gone the rest are kept without asking keep(). Dropping
        // run 3 from runs 3, 5, 3 leaves 5, 3; without onlyFirst it leaves 5.
        if ((onlyFirst && dropped) || keep(e.toObject()))
            kept.append(e);
        else
            dropped = true;
    }
    competitor.insert(kRunsList, kept);
    return dropped;
}

} // namespace

RaceResults::RaceResults(RaceRoster &roster, const RaceRuns &runs)
    : mRoster(roster)
    , mRuns(runs)
{
}

// Each row is matched to a competitor by competitorId and to an entry of its runs list by
// raceRunId. Live and archived rows may add an entry, while a closing row just finishes one that
// exists.
void RaceResults::fold(const QJsonObject &report)
{
    const bool closeRun = boolOf(report, QStringLiteral("closerun"));
    const QJsonValue raceRunIdValue = report.value(QStringLiteral("raceRunId"));
    const int raceRunId = intOf(report, QStringLiteral("raceRunId"));
    const bool fromArchive = boolOf(report, QStringLiteral("fromArchive"));

    QJsonArray results;
    // The closing report nests its rows one level deeper than the live one and leaves the stored
    // live results as they are.
    if (closeRun)
        results = report.value(QStringLiteral("results")).toObject().value(QStringLiteral("results")).toArray();
    else {
        results = report.value(QStringLiteral("results")).toArray();
        // A newer live report of the same run replaces the earlier one whole. A report that names
        // no run is still folded below but is not kept for runResults().
        if (raceRunId != -1)
            mLive.insert(raceRunId, results);
    }

    for (const QJsonValue &rv : qAsConst(results)) {
        const QJsonObject row = rv.toObject();
        mRoster.editCompetitor(intOf(row, QStringLiteral("competitorId")), RaceRoster::Lookup::RacersFirst,
                               [&](QJsonObject &competitor) {
            QJsonArray runs = competitor.value(kRunsList).toArray();
            int entryIndex = -1;
            for (int k = 0; k < runs.size(); ++k) {
                // The raw JSON values are compared, so the type counts: the number 7 and the text
                // "7" are different runs here. A new entry stores this same raw value, which lets
                // the next report of the run find it.
                if (runs.at(k).toObject().value(QStringLiteral("raceRunId")) == raceRunIdValue) {
                    entryIndex = k;
                    break;
                }
            }
            if (closeRun) {
                // A competitor the live reports never gave an entry for this run gets none from
                // the closing report and is left untouched.
                if (entryIndex < 0)
                    return;
                QJsonObject entry = runs.at(entryIndex).toObject();
                entry.insert(QStringLiteral("isPending"), false);
                // A closing row without totalTime or penalties takes the live value out of the
                // entry, so nothing provisional survives the close under these two keys.
                copyKey(entry, row, QStringLiteral("totalTime"));
                copyKey(entry, row, QStringLiteral("penalties"));
                // The finished entry has to be back in the competitor before recalc(), which sums
                // up the competitor's list and reads nothing but the recalcAll flag from the entry
                // passed to it.
                runs.replace(entryIndex, entry);
                competitor.insert(kRunsList, runs);
                recalc(entry, competitor);
                return;
            }
            QJsonObject entry;
            if (entryIndex >= 0)
                entry = runs.at(entryIndex).toObject();
            else
                entry.insert(QStringLiteral("raceRunId"), raceRunIdValue);
            // Keys missing from the row are removed from the entry, so a penalty that is withdrawn
            // during the run disappears with the next report.
            for (const QString &key : kLiveKeys)
                copyKey(entry, row, key);
            // An archived row leaves isPending as it finds it, and an entry created from the
            // archive has no such key at all.
            if (!fromArchive)
                entry.insert(QStringLiteral("isPending"), true);
            if (entryIndex >= 0)
                runs.replace(entryIndex, entry);
            else
                runs.append(entry);
            competitor.insert(kRunsList, runs);
            // Live rows change the run entry but not the summary, which therefore stands still
            // until the run closes or some other change recomputes it.
            if (fromArchive)
                recalc(entry, competitor);
        });
    }
}

// The summary is rebuilt from zero out of the whole runs list, so calling it twice gives the same
// result. It does not look at isPending: a recalculation made while a run is on counts the live
// values of that run too.
void RaceResults::recalc(const QJsonObject &entry, QJsonObject &competitor)
{
    // In this form the competitor argument is not touched. The inner calls pass an empty entry, so
    // they take the normal path and the recursion is one level deep.
    if (boolOf(entry, QStringLiteral("recalcAll"))) {
        mRoster.editRacers([this](QJsonObject &racer) {
            // A racer without runs keeps the summary stored in its record instead of having it
            // overwritten with zeros.
            if (racer.value(kRunsList).toArray().isEmpty())
                return false;
            recalc(QJsonObject(), racer);
            return true;
        });
        return;
    }
    const QHash<int, QString> runTypes = mRuns.runTypes();
    int bestLap = 0;
    double points = 0.0;
    int qualResult = 0;
    qint64 qualSum = 0;
    qint64 tsFirst = 0;
    qint64 tsLast = 0;
    for (const QJsonValue &v : competitor.value(kRunsList).toArray()) {
        const QJsonObject e = v.toObject();
        const int bl = intOf(e, QStringLiteral("bestLapTime"), 0);
        // Zero stands for no lap, so it must not win the minimum: best laps of 0, 31200 and 30800
        // give 30800.
        if (bestLap == 0)
            bestLap = bl;
        else if (bl != 0)
            bestLap = qMin(bestLap, bl);
        // Points and the best lap count for runs of every type; what follows is for qualifying
        // runs.
        points += doubleOf(e, QStringLiteral("points"), 0.0);
        const int runId = intOf(e, QStringLiteral("raceRunId"));
        // A run the race does not list has no known type, so its entry adds nothing to the
        // qualifying values.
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
        // Qualifying laps of 31000 and 30500 give a qualResult of 30500 and a sum of 61500. A
        // qualifying run without a lap adds 0 to the sum.
        qualSum += bl;
    }
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so the 64-bit sums
    // and timestamps are converted explicitly.
    competitor.insert(QStringLiteral("qualResultSum"), double(qualSum));
    competitor.insert(QStringLiteral("qualResultSumTimestamp"), double(tsLast));
    competitor.insert(QStringLiteral("bestLapTime"), bestLap);
    competitor.insert(QStringLiteral("qualResult"), qualResult);
    competitor.insert(QStringLiteral("qualResultTimestamp"), double(tsFirst));
    competitor.insert(QStringLiteral("points"), points);
}

void RaceResults::recalcAll()
{
    // The recalcAll form covers the racers alone, so the teams are walked separately below. The
    // object merely fills the reference parameter and stays empty.
    QJsonObject unused;
    recalc(QJsonObject{{QStringLiteral("recalcAll"), true}}, unused);
    mRoster.editTeams([this](QJsonObject &team) {
        if (team.value(kRunsList).toArray().isEmpty())
            return false;
        recalc(QJsonObject(), team);
        return true;
    });
}

// Every seat brings its own raceRunId, so one call can take different runs from different
// competitors. The summary is recomputed even if no entry was dropped, and becomes all zeros when
// the list ends up empty.
void RaceResults::forgetRun(const QJsonArray &seats)
{
    for (const QJsonValue &sv : seats) {
        const QJsonObject seat = sv.toObject();
        const int raceRunId = intOf(seat, QStringLiteral("raceRunId"));
        mRoster.editCompetitor(intOf(seat, QStringLiteral("competitorId")), RaceRoster::Lookup::TeamsFirst,
                               [&](QJsonObject &c) {
            dropEntries(c, false, [raceRunId](const QJsonObject &e) { return intOf(e, QStringLiteral("raceRunId")) != raceRunId; });
            recalc(QJsonObject(), c);
        });
    }
}

// Racers and teams are both walked, as either may hold entries of the run. With onlyFirst the
// limit of one entry applies to each competitor separately, not to the race.
void RaceResults::pruneRun(int raceRunId, bool onlyFirst)
{
    // A competitor that had no entry of the run is left as it was.
    auto prune = [&](QJsonObject &c) {
        if (!dropEntries(c, onlyFirst, [raceRunId](const QJsonObject &e) { return intOf(e, QStringLiteral("raceRunId")) != raceRunId; }))
            return false;
        recalc(QJsonObject(), c);
        return true;
    };
    mRoster.editRacers(prune);
    mRoster.editTeams(prune);
}

void RaceResults::pruneGoneRuns()
{
    // The runs must already be loaded when this is called: with an empty runs list every entry
    // that names a run counts as gone.
    QSet<int> runIds;
    for (const QJsonValue &run : mRuns.list())
        runIds.insert(intOf(run.toObject(), QStringLiteral("raceRunId")));
    auto prune = [&runIds](bool dropPoints) {
        // No summary is recomputed here. Racers lose their points until a later recalc() writes
        // them again, teams keep theirs, and the other stored values stay.
        return [&runIds, dropPoints](QJsonObject &c) {
            // The check keeps dropEntries() from giving an empty runs list to a record that had
            // none.
            if (c.contains(kRunsList))
                dropEntries(c, false, [&runIds](const QJsonObject &e) { return runIds.contains(intOf(e, QStringLiteral("raceRunId"))); });
            if (dropPoints)
                c.remove(QStringLiteral("points"));
            return true;
        };
    };
    mRoster.editRacers(prune(true));
    mRoster.editTeams(prune(false));
}

bool RaceResults::applyChange(const QJsonObject &change)
{
    if (!change.contains(QStringLiteral("competitorId")))
        return false;
    const int id = intOf(change, QStringLiteral("competitorId"));
    // The values go straight into the record, past the runs list. Those that recalc() also writes,
    // such as points or bestLapTime, last until the next recalculation of that competitor.
    auto write = [&change](QJsonObject &target) {
        for (auto it = change.constBegin(); it != change.constEnd(); ++it) {
            if (it.key() != QLatin1String("competitorId"))
                target.insert(it.key(), it.value());
        }
    };
    // As soon as the race has a team, the id is read as a team id and racers are not searched.
    return mRoster.teams().isEmpty() ? mRoster.editRacer(id, write) : mRoster.editTeam(id, write);
}

QJsonArray RaceResults::buildResultsTable() const
{
    // The summary a racer or team carries, under the same names in the row.
    const KeyPairs summary{{"bestLapTime", "bestLapTime"}, {"qualResult", "qualResult"},
                           {"qualResultTimestamp", "qualResultTimestamp"}, {"qualResultSum", "qualResultSum"},
                           {"qualResultSumTimestamp", "qualResultSumTimestamp"}, {"points", "points"},
                           {"racePoints", "racePoints"}, {"isDisqualed", "isDisqualed"},
                           {"posPenalty", "posPenalty"}, {"penaltyOrder", "penaltyOrder"}};
    QJsonArray rows;
    for (const QJsonValue &v : mRoster.racers()) {
        const QJsonObject r = v.toObject();
        // Racers of a team get no row of their own; their results reach the table through
        // addMembersSummary().
        if (intOf(r, QStringLiteral("teamId")) != -1)
            continue;
        QJsonObject row;
        // In each pair the row's key comes first and the record's key second: a racer's group
        // becomes the row's groupId.
        copyPresent(row, r, {{"num", "num"}, {"name", "name"}, {"regNum", "regnum"}, {"nrskNum", "nrsknum"},
                             {"competitorId", "competitorId"}, {"transponderId", "transponderId"},
                             {"groupId", "group"}, {"addGroup", "addGroup"}});
        copyPresent(row, r, summary);
        // The pointsPenalty values of all runs are added up and reported beside the points, not
        // subtracted from them. Penalties of other types are passed over, and a racer without any
        // gets 0.
        double penalty = 0.0;
        for (const QJsonValue &e : r.value(kRunsList).toArray()) {
            for (const QJsonValue &p : e.toObject().value(QStringLiteral("penalties")).toArray()) {
                const QJsonObject po = p.toObject();
                if (po.value(QStringLiteral("penaltyType")) == QJsonValue(QStringLiteral("pointsPenalty")))
                    penalty += doubleOf(po, QStringLiteral("penaltyValue"), 0.0);
            }
        }
        row.insert(QStringLiteral("pointsPenalty"), penalty);
        rows.append(row);
    }
    for (const QJsonValue &v : mRoster.teams()) {
        const QJsonObject t = v.toObject();
        QJsonObject row;
        copyPresent(row, t, {{"num", "num"}, {"name", "name"}, {"teamName", "name"}, {"competitorId", "teamId"},
                             {"teamId", "teamId"}, {"transponderId", "transponderId"}});
        copyPresent(row, t, summary);
        // This must follow the copy of the team's own summary: it adds to the points already in
        // the row and compares with the laps there, and a later copy would overwrite the outcome.
        addMembersSummary(row, intOf(t, QStringLiteral("teamId")));
        rows.append(row);
    }
    return rows;
}

QList<QJsonObject> RaceResults::membersOf(int teamId) const
{
    QList<QJsonObject> members;
    // A racer without a team reads as teamId -1, so without this check all of those racers would
    // come back as members of one team.
    if (teamId == -1)
        return members;
    for (const QJsonValue &v : mRoster.racers()) {
        const QJsonObject r = v.toObject();
        if (intOf(r, QStringLiteral("teamId")) == teamId)
            members.append(r);
    }
    return members;
}

// A race with teams may seat its racers one by one: their runs count for their team, whose
// row is the only one they have in the race's results.
void RaceResults::addMembersSummary(QJsonObject &row, int teamId) const
{
    // Zero or less means no result and never replaces anything. With 31000 in the row, a member's
    // 30500 takes over together with its timestamp; on a tie the row keeps its own pair.
    auto lowest = [&row](const QJsonObject &member, const QString &key, const QString &stampKey) {
        const int value = intOf(member, key, 0);
        const int held = intOf(row, key, 0);
        if (value <= 0 || (held > 0 && held <= value))
            return;
        row.insert(key, value);
        if (!stampKey.isEmpty())
            row.insert(stampKey, member.value(stampKey));
    };
    for (const QJsonObject &member : membersOf(teamId)) {
        // A member without runs adds nothing, whatever summary its record carries.
        if (member.value(kRunsList).toArray().isEmpty())
            continue;
        // Points add up while the times below take the lowest: a team with 10 points whose members
        // have 4 and 6 shows 20.
        row.insert(QStringLiteral("points"), doubleOf(row, QStringLiteral("points"), 0.0)
                                                 + doubleOf(member, QStringLiteral("points"), 0.0));
        lowest(member, QStringLiteral("bestLapTime"), QString());
        lowest(member, QStringLiteral("qualResult"), QStringLiteral("qualResultTimestamp"));
        lowest(member, QStringLiteral("qualResultSum"), QStringLiteral("qualResultSumTimestamp"));
    }
}

int RaceResults::classifiedCount(bool classifiedOnly) const
{
    const QJsonArray &racers = mRoster.racers();
    const QJsonArray &teams = mRoster.teams();
    // Classified means not disqualified and at least one run with a total time above zero.
    auto classified = [](const QJsonObject &c) {
        if (boolOf(c, QStringLiteral("isDisqualed")))
            return false;
        for (const QJsonValue &e : c.value(kRunsList).toArray()) {
            if (intOf(e.toObject(), QStringLiteral("totalTime"), 0) > 0)
                return true;
        }
        return false;
    };
    if (!classifiedOnly) {
        // Without teams every racer counts, even one whose record still names a team.
        if (teams.isEmpty())
            return racers.size();
        // A team counts once and its members not at all: 2 teams and 5 racers, 3 of them in teams,
        // give 4.
        int n = teams.size();
        for (const QJsonValue &v : racers) {
            if (intOf(v.toObject(), QStringLiteral("teamId")) == -1)
                ++n;
        }
        return n;
    }
    int n = 0;
    for (const QJsonValue &v : teams) {
        const QJsonObject team = v.toObject();
        bool drove = classified(team);
        if (!drove && !boolOf(team, QStringLiteral("isDisqualed"))) {
            // Its racers seated one by one drove for it.
            for (QJsonObject member : membersOf(intOf(team, QStringLiteral("teamId")))) {
                // The member is a copy, so the roster keeps its flag. A disqualified member's run
                // still counts for the team, whose own flag was checked above.
                member.remove(QStringLiteral("isDisqualed"));
                drove = drove || classified(member);
            }
        }
        if (drove)
            ++n;
    }
    for (const QJsonValue &v : racers) {
        const QJsonObject r = v.toObject();
        if (intOf(r, QStringLiteral("teamId")) == -1 && classified(r))
            ++n;
    }
    return n;
}
