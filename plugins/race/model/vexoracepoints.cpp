// Points schemes (table "points_schemes") and the scripts that turn rankings into points.
#include "vexorace.h"

#include "pointsscriptrunner.h"
#include "racejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace RaceJson;

namespace {

// Keeps the points schemes in the database with a copy in mPointsSchemes, and runs a scheme's
// script to turn a ranking into points. A script gets its input as global variables and hands its
// answer back the same way, so a PointsScriptRunner is filled, evaluated and then read, in that
// order. assignPoints scores one run from runResultsCache and leaves the answer in the result
// object without storing it. assignRacePoints scores the whole race, writes racePoints into mTeams
// and mRacers, and saves.
void setError(QJsonObject &result, const QString &message)
{
    result.insert(QStringLiteral("error"), true);
    result.insert(QStringLiteral("errorMsg"), message);
}

} // namespace

// Writes the row first and fills mPointsSchemes after that, because the key is the id the database
// gives the new row. A failed write returns -1 and leaves the map as it was.
int VexoRace::addPointsScheme(const QString &name, const QString &script)
{
    int id = -1;
    const bool ok = writeTransaction(QStringLiteral("add points scheme"), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("INSERT INTO points_schemes (name,script) VALUES (:nm,:sc)"));
        q.bindValue(QStringLiteral(":nm"), name);
        q.bindValue(QStringLiteral(":sc"), script);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        // Has to be read from the query that did the insert, while it is still in scope.
        id = q.lastInsertId().toInt();
        return true;
    });
    if (!ok)
        return -1;
    mPointsSchemes.insert(id, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("script"), script}});
    return id;
}

void VexoRace::updatePointsScheme(int id, const QString &name, const QString &script)
{
    // Replaces the whole entry, so it holds just name and script afterwards.
    mPointsSchemes.insert(id, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("script"), script}});
    writeTransaction(QStringLiteral("update points scheme %1").arg(id), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("UPDATE points_schemes SET name=:nm,script=:sc WHERE id=:id"));
        q.bindValue(QStringLiteral(":nm"), name);
        q.bindValue(QStringLiteral(":sc"), script);
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    });
}

void VexoRace::deletePointsScheme(int id)
{
    mPointsSchemes.remove(id);
    writeTransaction(QStringLiteral("delete points scheme %1").arg(id), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("DELETE FROM points_schemes WHERE id=:id"));
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    });
}

// Checks scheme, script and run, drops and sorts the cached rows, splits them into groups and runs
// the script once per group. Returns 0 with result filled, or -1 with error and errorMsg set.
int VexoRace::assignPoints(int raceRunId, int schemeId, QJsonObject &result)
{
    if (!mPointsSchemes.contains(schemeId)) {
        // Scheme -1 means no scheme: every cached row gets 0 points, including rows with state 0
        // or 4, which a script would not be given.
        if (schemeId == -1) {
            QJsonArray assigned;
            for (const QJsonValue &v : runResultsCache.value(raceRunId))
                assigned.append(QJsonObject{{QStringLiteral("competitorId"), v.toObject().value(QStringLiteral("competitorId"))},
                                            {QStringLiteral("points"), 0}});
            result.insert(QStringLiteral("error"), false);
            result.insert(QStringLiteral("assignedPoints"), assigned);
            return 0;
        }
        // Reported, so the tab does not send an empty "assign_points" as if it had worked.
        setError(result, tr("Схема очков %1 не найдена").arg(schemeId));
        return -1;
    }
    const QString script = strOf(mPointsSchemes.value(schemeId), QStringLiteral("script"));
    if (script.isEmpty()) {
        setError(result, tr("Скрипт схемы очков %1 пуст").arg(schemeId));
        return -1;
    }
    int r = -1;
    for (int i = 0; i < mRuns.size(); ++i) {
        if (intOf(mRuns.at(i).toObject(), QStringLiteral("raceRunId")) == raceRunId) {
            r = i;
            break;
        }
    }
    if (r < 0) {
        setError(result, tr("Заезд %1 не найден").arg(raceRunId));
        return -1;
    }
    const QJsonObject run = mRuns.at(r).toObject();

    QVector<QJsonObject> rows;
    // The lowest qualPos among the kept rows of the whole run, whatever their group; -1 until the
    // first row is seen. A row without qualPos counts as 0.
    int minQualPos = -1;
    for (const QJsonValue &v : runResultsCache.value(raceRunId)) {
        const QJsonObject row = v.toObject();
        const int state = intOf(row, QStringLiteral("state"));
        // Rows with state 0 or 4 get no entry in assignedPoints and do not count towards COUNT or
        // minQualPos.
        if (state == 0 || state == 4)
            continue;
        rows.append(row);
        const int q = intOf(row, QStringLiteral("qualPos"), 0);
        if (minQualPos == -1 || q < minQualPos)
            minQualPos = q;
    }
    // Stable, so equal positions keep the report's order and a repeated run gives the same points.
    const QString rankKey = intOf(run, QStringLiteral("sortType")) == 0 ? QStringLiteral("qualPos") : QStringLiteral("racePos");
    std::stable_sort(rows.begin(), rows.end(), [&rankKey](const QJsonObject &a, const QJsonObject &b) {
        return intOf(a, rankKey) < intOf(b, rankKey);
    });

    QVector<QPair<int, QVector<QJsonObject>>> groups;
    if (boolOf(run, QStringLiteral("pointsByGroups"))) {
        QHash<int, int> groupOf;
        for (const QJsonValue &v : qAsConst(mRacers)) {
            const QJsonObject racer = v.toObject();
            const int id = intOf(racer, QStringLiteral("competitorId"));
            // If an id occurs twice among the racers, the first one decides the group.
            if (!groupOf.contains(id))
                groupOf.insert(id, intOf(racer, QStringLiteral("group")));
        }
        // A QMap, so groups are scored in ascending id order. Rows are added in rank order and
        // keep it inside their group: ranked A (group 2), B (group 1), C (group 2) gives group 1
        // with B and group 2 with A, C. An id not found among the racers goes to group 0.
        QMap<int, QVector<QJsonObject>> byGroup;
        for (const QJsonObject &row : qAsConst(rows))
            byGroup[groupOf.value(intOf(row, QStringLiteral("competitorId")), 0)].append(row);
        for (auto it = byGroup.constBegin(); it != byGroup.constEnd(); ++it)
            groups.append({it.key(), it.value()});
    } else {
        groups.append({0, rows});
        qDebug().noquote() << "race: points for run" << QJsonDocument(run).toJson(QJsonDocument::Compact);
    }

    PointsScriptRunner runner;
    QJsonArray assigned;
    for (const auto &group : qAsConst(groups)) {
        QJsonArray results;
        for (const QJsonObject &row : group.second)
            results.append(row);
        // COUNT is the size of this group, not of the run, so places start afresh in each group.
        runner.setGlobal(QStringLiteral("COUNT"), results.size());
        runner.setGlobal(QStringLiteral("RESULTS"), results);
        runner.setGlobal(QStringLiteral("RUNINFO"), run);
        QString message;
        if (!runner.evaluate(script, &message)) {
            setError(result, message);
            // One failing group ends the whole call: assignedPoints is not put into result, even
            // if earlier groups were scored.
            return -1;
        }
        result.insert(QStringLiteral("error"), false);
        const QJsonArray points = runner.global(QStringLiteral("assignedPoints")).toArray();
        // Points are matched to rows by position. If the script yields 10, 8 for three rows, the
        // third gets 0; a null entry also becomes 0 and surplus entries are ignored.
        for (int i = 0; i < group.second.size(); ++i) {
            const QJsonObject &row = group.second.at(i);
            const QJsonValue p = i < points.size() ? points.at(i) : QJsonValue(0);
            assigned.append(QJsonObject{{QStringLiteral("competitorId"), row.value(QStringLiteral("competitorId"))},
                                        {QStringLiteral("points"), p.isNull() || p.isUndefined() ? QJsonValue(0) : p}});
            // The best lap belongs to the leader by qualPos of the whole run, and needs a lap time
            // above 0. If several rows share that position, the last one visited stays in result.
            if (intOf(row, QStringLiteral("qualPos"), 0) == minQualPos && intOf(row, QStringLiteral("bestLapTime"), 0) > 0)
                result.insert(QStringLiteral("bestLapCompetitorId"), row.value(QStringLiteral("competitorId")));
        }
    }
    // Grouping without rows leaves no groups, so the loop that clears the error flag did not run.
    // Without grouping there is one group even when it is empty, and the script still runs.
    if (groups.isEmpty())
        result.insert(QStringLiteral("error"), false);
    result.insert(QStringLiteral("assignedPoints"), assigned);
    // Read after the loop, so it is the value the runner holds once the last group is scored.
    // Undefined is turned into null because inserting an undefined value would remove the key from
    // a QJsonObject.
    const QJsonValue bestLapPoints = runner.global(QStringLiteral("bestLapPoints"));
    result.insert(QStringLiteral("bestLapPoints"), bestLapPoints.isUndefined() ? QJsonValue(QJsonValue::Null) : bestLapPoints);
    return 0;
}

// The script may answer in two ways: a list assignedPoints that follows the places in order, or a
// racePoints value on the entries of RACERS, found by competitorId.
int VexoRace::assignRacePoints(int schemeId, int count, QJsonObject &result, const QJsonArray &order)
{
    const QString script = mPointsSchemes.contains(schemeId)
        ? strOf(mPointsSchemes.value(schemeId), QStringLiteral("script")) : QString();
    QJsonArray racersGlobal;
    for (const QJsonValue &v : qAsConst(mRacers)) {
        const QJsonObject racer = v.toObject();
        // Sorted from high to low, so a script can drop the worst runs by ignoring the tail: 8,
        // 12.5 and a run without points become 12.5, 8, 0.
        QVector<double> points;
        for (const QJsonValue &e : racer.value(QStringLiteral("runsList")).toArray())
            points.append(doubleOf(e.toObject(), QStringLiteral("points"), 0.0));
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
    QString message;
    if (!runner.evaluate(script, &message)) {
        setError(result, message);
        return -1;
    }
    result.insert(QStringLiteral("error"), false);

    // Clears earlier points, so a competitor missing from order ends with 0 and not with an old
    // value. It comes after the script has succeeded; a script error leaves the stored points
    // alone.
    for (QJsonArray *list : {&mTeams, &mRacers}) {
        for (int i = 0; i < list->size(); ++i) {
            QJsonObject c = list->at(i).toObject();
            c.insert(QStringLiteral("racePoints"), 0);
            list->replace(i, c);
        }
    }
    const QJsonArray points = runner.global(QStringLiteral("assignedPoints")).toArray();
    QHash<int, QJsonObject> fromScript;
    if (points.isEmpty()) {
        for (const QJsonValue &v : runner.global(QStringLiteral("RACERS")).toArray()) {
            const QJsonObject o = v.toObject();
            fromScript.insert(intOf(o, QStringLiteral("competitorId")), o);
        }
    }
    for (int k = 0; k < order.size(); ++k) {
        const int id = toInt(order.at(k));
        // An id in order may be a team's or a racer's; teams are tried first.
        QJsonArray *list = &mTeams;
        int index = teamIndex(id);
        if (index < 0) {
            list = &mRacers;
            index = racerIndex(id);
        }
        if (index < 0)
            continue;
        QJsonObject c = list->at(index).toObject();
        if (!points.isEmpty()) {
            // Places beyond the script's list keep the 0 set above: five places with points 25,
            // 18, 15 give 25, 18, 15, 0, 0.
            if (k < points.size())
                c.insert(QStringLiteral("racePoints"), points.at(k).isUndefined() ? QJsonValue(QJsonValue::Null) : points.at(k));
        } else {
            // A competitor named in order for whom the script set nothing gets null, unlike one
            // left out of order, who has 0.
            const QJsonValue p = fromScript.value(id).value(QStringLiteral("racePoints"));
            c.insert(QStringLiteral("racePoints"), p.isUndefined() ? QJsonValue(QJsonValue::Null) : p);
        }
        list->replace(index, c);
    }
    saveRace(true, false);
    return 0;
}

// Tries a script with COUNT as its one input and stores nothing. An empty script returns 0 and
// leaves result untouched.
int VexoRace::testScript(int count, const QString &script, QJsonObject &result)
{
    if (script.isEmpty())
        return 0;
    PointsScriptRunner runner;
    runner.setGlobal(QStringLiteral("COUNT"), count);
    QString message;
    if (!runner.evaluate(script, &message)) {
        setError(result, message);
        return -1;
    }
    result.insert(QStringLiteral("error"), false);
    result.insert(QStringLiteral("assignedPoints"), runner.global(QStringLiteral("assignedPoints")).toArray());
    return 0;
}
