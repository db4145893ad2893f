// Points schemes (table "points_schemes") and the scripts that turn rankings into points.
#include "racepoints.h"

#include "pointsscriptrunner.h"
#include "racejson.h"
#include "raceresults.h"
#include "raceroster.h"
#include "raceruns.h"
#include "racestore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QVector>

#include <algorithm>

using namespace RaceJson;

namespace {

void setError(QJsonObject &result, const QString &message)
{
    result.insert(QStringLiteral("error"), true);
    result.insert(QStringLiteral("errorMsg"), message);
}

// The script run; its error goes into result, and a run that worked says so there.
bool evaluate(PointsScriptRunner &runner, const QString &script, QJsonObject &result)
{
    QString message;
    if (!runner.evaluate(script, &message)) {
        setError(result, message);
        return false;
    }
    result.insert(QStringLiteral("error"), false);
    return true;
}

// The messages keep the race's translation context.
QString trRace(const char *text)
{
    return QCoreApplication::translate("VexoRace", text);
}

} // namespace

RacePoints::RacePoints(RaceStore &store, RaceRoster &roster, const RaceRuns &runs, const RaceResults &results)
    : mStore(store)
    , mRoster(roster)
    , mRuns(runs)
    , mResults(results)
{
}

void RacePoints::load()
{
    mSchemes = mStore.readPointsSchemes();
}

// The store goes first because it hands out the id; on -1 the schemes in memory stay as they were.
int RacePoints::add(const QString &name, const QString &script)
{
    const int id = mStore.insertPointsScheme(name, script);
    if (id == -1)
        return -1;
    mSchemes.insert(id, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("script"), script}});
    return id;
}

void RacePoints::update(int id, const QString &name, const QString &script)
{
    mSchemes.insert(id, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("script"), script}});
    mStore.updatePointsScheme(id, name, script);
}

void RacePoints::remove(int id)
{
    mSchemes.remove(id);
    mStore.deletePointsScheme(id);
}

// Filters and ranks the run's results, optionally splits them by group, and runs the script once
// per group. The script's "assignedPoints" are matched to competitors by position in the ranking,
// so the order of the rows handed over must stay the order they are read back in.
int RacePoints::assignPoints(int raceRunId, int schemeId, QJsonObject &result) const
{
    if (!mSchemes.contains(schemeId)) {
        // Scheme -1 stands for no scheme: every result row gets 0 points, including rows that the
        // filter below would leave out, and no script runs.
        if (schemeId == -1) {
            QJsonArray assigned;
            for (const QJsonValue &v : mResults.runResults(raceRunId))
                assigned.append(QJsonObject{{QStringLiteral("competitorId"), v.toObject().value(QStringLiteral("competitorId"))},
                                            {QStringLiteral("points"), 0}});
            result.insert(QStringLiteral("error"), false);
            result.insert(QStringLiteral("assignedPoints"), assigned);
            return 0;
        }
        // Reported, so the tab does not send an empty "assign_points" as if it had worked.
        setError(result, trRace("Схема очков %1 не найдена").arg(schemeId));
        return -1;
    }
    const QString script = strOf(mSchemes.value(schemeId), QStringLiteral("script"));
    if (script.isEmpty()) {
        setError(result, trRace("Скрипт схемы очков %1 пуст").arg(schemeId));
        return -1;
    }
    const int r = mRuns.index(raceRunId);
    if (r < 0) {
        setError(result, trRace("Заезд %1 не найден").arg(raceRunId));
        return -1;
    }
    const QJsonObject run = mRuns.at(r);

    QVector<QJsonObject> rows;
    int minQualPos = -1;
    for (const QJsonValue &v : mResults.runResults(raceRunId)) {
        const QJsonObject row = v.toObject();
        const int state = intOf(row, QStringLiteral("state"));
        // A row without a state reads as -1 and is kept.
        if (state == 0 || state == 4)
            continue;
        // A kart that is no racer or team of the race (a stray transponder) takes no place.
        const int id = intOf(row, QStringLiteral("competitorId"));
        if (mRoster.racer(id).isEmpty() && mRoster.team(id).isEmpty())
            continue;
        rows.append(row);
        const int q = intOf(row, QStringLiteral("qualPos"), 0);
        // The lowest qualPos is taken over the whole run, before the split into groups, so the
        // best lap is sought across all of them. A row without qualPos counts as 0 here.
        if (minQualPos == -1 || q < minQualPos)
            minQualPos = q;
    }
    // Stable, so equal positions keep the report's order and a repeated run gives the same points.
    const QString rankKey = intOf(run, QStringLiteral("sortType")) == 0 ? QStringLiteral("qualPos") : QStringLiteral("racePos");
    // A row without the ranking key reads as -1 and sorts ahead of the numbered positions.
    std::stable_sort(rows.begin(), rows.end(), [&rankKey](const QJsonObject &a, const QJsonObject &b) {
        return intOf(a, rankKey) < intOf(b, rankKey);
    });

    QVector<QPair<int, QVector<QJsonObject>>> groups;
    if (boolOf(run, QStringLiteral("pointsByGroups"))) {
        QHash<int, int> groupOf;
        for (const QJsonValue &v : mRoster.racers()) {
            const QJsonObject racer = v.toObject();
            const int id = intOf(racer, QStringLiteral("competitorId"));
            // If an id occurs twice among the racers, the first record decides its group.
            if (!groupOf.contains(id))
                groupOf.insert(id, intOf(racer, QStringLiteral("group")));
        }
        // The map keeps groups in ascending order. A competitor missing from the racers, such as a
        // team, falls into group 0, while a racer without a group gets -1 and so comes first.
        QMap<int, QVector<QJsonObject>> byGroup;
        for (const QJsonObject &row : qAsConst(rows))
            byGroup[groupOf.value(intOf(row, QStringLiteral("competitorId")), 0)].append(row);
        for (auto it = byGroup.constBegin(); it != byGroup.constEnd(); ++it)
            groups.append({it.key(), it.value()});
    } else {
        // The single group exists even when rows is empty, so the script still runs, with COUNT 0.
        groups.append({0, rows});
        qDebug().noquote() << "race: points for run" << QJsonDocument(run).toJson(QJsonDocument::Compact);
    }

    // One engine serves all groups: what a script leaves in a global is visible to the next
    // group's run, and the time limit applies to each run separately.
    PointsScriptRunner runner;
    QJsonArray assigned;
    for (const auto &group : qAsConst(groups)) {
        QJsonArray results;
        for (const QJsonObject &row : group.second)
            results.append(row);
        // COUNT is the size of this group, not of the run: groups of 5 and 3 give 5, then 3.
        runner.setGlobal(QStringLiteral("COUNT"), results.size());
        runner.setGlobal(QStringLiteral("RESULTS"), results);
        runner.setGlobal(QStringLiteral("RUNINFO"), run);
        if (!evaluate(runner, script, result))
            return -1;
        const QJsonArray points = runner.global(QStringLiteral("assignedPoints")).toArray();
        for (int i = 0; i < group.second.size(); ++i) {
            const QJsonObject &row = group.second.at(i);
            // A list shorter than the group is filled up with 0, and surplus entries are ignored:
            // three rows with [25, 18] get 25, 18 and 0.
            const QJsonValue p = i < points.size() ? points.at(i) : QJsonValue(0);
            assigned.append(QJsonObject{{QStringLiteral("competitorId"), row.value(QStringLiteral("competitorId"))},
                                        {QStringLiteral("points"), p.isNull() || p.isUndefined() ? QJsonValue(0) : p}});
            // A lap time of 0 or a missing one can't be the best lap, so the key may stay absent.
            // When several rows share the lowest qualPos, the last one visited is kept.
            if (intOf(row, QStringLiteral("qualPos"), 0) == minQualPos && intOf(row, QStringLiteral("bestLapTime"), 0) > 0)
                result.insert(QStringLiteral("bestLapCompetitorId"), row.value(QStringLiteral("competitorId")));
        }
    }
    // Splitting by group with no rows left gives no groups, so no script has written the error
    // flag yet.
    if (groups.isEmpty())
        result.insert(QStringLiteral("error"), false);
    result.insert(QStringLiteral("assignedPoints"), assigned);
    // Read after the loop, so this is the value left by the last group's run; a script that sets
    // none yields null.
    const QJsonValue bestLapPoints = runner.global(QStringLiteral("bestLapPoints"));
    result.insert(QStringLiteral("bestLapPoints"), bestLapPoints.isUndefined() ? QJsonValue(QJsonValue::Null) : bestLapPoints);
    return 0;
}

// Gives the script each racer's run points and writes the outcome as "racePoints" to the
// competitors listed in order, whose sequence is the ranking. An unknown scheme reads as an empty
// script, which evaluates without error.
int RacePoints::assignRacePoints(int schemeId, int count, QJsonObject &result, const QJsonArray &order)
{
    const QString script = mSchemes.contains(schemeId)
        ? strOf(mSchemes.value(schemeId), QStringLiteral("script")) : QString();
    QJsonArray racersGlobal;
    for (const QJsonValue &v : mRoster.racers()) {
        const QJsonObject racer = v.toObject();
        QVector<double> points;
        for (const QJsonValue &e : racer.value(QStringLiteral("runsList")).toArray())
            points.append(doubleOf(e.toObject(), QStringLiteral("points"), 0.0));
        // Best runs come first, so a script can count the top few from the front: 10, 25, 18
        // becomes [25, 18, 10]. A run without points counts as 0.
        std::stable_sort(points.begin(), points.end(), std::greater<double>());
        QJsonArray list;
        for (double p : qAsConst(points))
            list.append(p);
        racersGlobal.append(QJsonObject{{QStringLiteral("competitorId"), intOf(racer, QStringLiteral("competitorId"))},
                                        {QStringLiteral("points"), list}});
    }
    PointsScriptRunner runner;
    runner.setGlobal(QStringLiteral("RACERS"), racersGlobal);
    runner.setGlobal(QStringLiteral("COUNT"), count);
    if (!evaluate(runner, script, result))
        return -1;

    auto noPoints = [](QJsonObject &c) {
        c.insert(QStringLiteral("racePoints"), 0);
        return true;
    };
    // The roster is first touched here, after the script has succeeded, so a failed script leaves
    // the earlier race points in place. Zeroing everyone keeps old points from surviving on
    // competitors that order doesn't list.
    mRoster.editTeams(noPoints);
    mRoster.editRacers(noPoints);
    const QJsonArray points = runner.global(QStringLiteral("assignedPoints")).toArray();
    QHash<int, QJsonObject> fromScript;
    // A script can answer in two ways: a list in "assignedPoints" matched by rank, or, if that is
    // empty, a "racePoints" field set on the objects in RACERS, matched by competitorId.
    if (points.isEmpty()) {
        for (const QJsonValue &v : runner.global(QStringLiteral("RACERS")).toArray()) {
            const QJsonObject o = v.toObject();
            fromScript.insert(intOf(o, QStringLiteral("competitorId")), o);
        }
    }
    for (int k = 0; k < order.size(); ++k) {
        const int id = toInt(order.at(k));
        mRoster.editCompetitor(id, RaceRoster::Lookup::TeamsFirst, [&](QJsonObject &c) {
            if (!points.isEmpty()) {
                // Ranks past the end of the list keep the 0 written above: order [7, 3, 9] with
                // points [10, 6] gives 10 to 7, 6 to 3 and 0 to 9.
                if (k < points.size())
                    c.insert(QStringLiteral("racePoints"), points.at(k).isUndefined() ? QJsonValue(QJsonValue::Null) : points.at(k));
            } else {
                // Here a listed competitor without "racePoints" from the script gets null, not 0.
                const QJsonValue p = fromScript.value(id).value(QStringLiteral("racePoints"));
                c.insert(QStringLiteral("racePoints"), p.isUndefined() ? QJsonValue(QJsonValue::Null) : p);
            }
        });
    }
    return 0;
}

// Runs an unsaved script with COUNT as its one input; RESULTS, RUNINFO and RACERS are not defined
// here. An empty script returns 0 and leaves result untouched, without an "error" key.
int RacePoints::testScript(int count, const QString &script, QJsonObject &result) const
{
    if (script.isEmpty())
        return 0;
    PointsScriptRunner runner;
    runner.setGlobal(QStringLiteral("COUNT"), count);
    if (!evaluate(runner, script, result))
        return -1;
    // If the script leaves something other than an array, the list comes back empty.
    result.insert(QStringLiteral("assignedPoints"), runner.global(QStringLiteral("assignedPoints")).toArray());
    return 0;
}
