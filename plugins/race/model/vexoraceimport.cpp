// Taking chosen parts of another stored race into this one.
#include "vexorace.h"

#include "racejson.h"

#include <QUuid>

using namespace RaceJson;

namespace {

const QString kImportList = QStringLiteral("importList");
const QString kRacers = QStringLiteral("racers");
const QString kTeams = QStringLiteral("teams");
const QString kGroups = QStringLiteral("groups");
const QString kRuns = QStringLiteral("runs");
const QString kDocumentFileName = QStringLiteral("documentFileName");

// What a competitor earned in the source race; it starts afresh here.
const QStringList kResultKeys{QStringLiteral("bestLapTime"), QStringLiteral("points"), QStringLiteral("qualResult"),
                              QStringLiteral("qualResultSum"), QStringLiteral("racePoints"), QStringLiteral("runsList")};

void dropResults(QJsonObject &competitor)
{
    for (const QString &key : kResultKeys)
        competitor.remove(key);
}

} // namespace

void VexoRace::importData(const QJsonObject &data)
{
    const QJsonArray list = data.value(kImportList).toArray();
    for (const QJsonValue &entry : list) {
        const QString what = entry.toString();
        if (what == kRacers) {
            mRacers = QJsonArray();
            racersReordered();
            for (const QJsonValue &v : data.value(kRacers).toArray()) {
                QJsonObject racer = v.toObject();
                dropResults(racer);
                // A registration of this race, not the source's: the online service keys racers by it.
                racer.insert(QStringLiteral("regUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
                const int id = addRacer(intOf(racer, QStringLiteral("competitorId")), -1, false);
                setRacerName(id, racer.value(QStringLiteral("name")).toString(), false);
                // A source racer without an id keeps the one handed out here.
                racer.insert(QStringLiteral("competitorId"), id);
                mRacers.replace(mRacers.size() - 1, racer);
            }
            emit pluginSignal(QString::fromLatin1(moduleName), QStringLiteral("update_race"),
                              {{QStringLiteral("race_guid"), mRaceGuid},
                               {QStringLiteral("command"), QStringLiteral("replaceRacers")},
                               {QStringLiteral("pilots"), mRacers}});
        } else if (what == kTeams) {
            // The imported racers name the source's teams by id: those teams come along.
            mTeams = QJsonArray();
            teamsReordered();
            for (const QJsonValue &v : data.value(kTeams).toArray()) {
                QJsonObject team = v.toObject();
                dropResults(team);
                raiseTeamCounter(intOf(team, QStringLiteral("teamId")));
                mTeams.append(team);
            }
        } else if (what == kGroups) {
            mGroups = data.value(kGroups).toArray();
            rebuildGroupNames();
        } else if (what == kRuns) {
            mRuns = QJsonArray();
            mNextRaceRunId = 0;
            // Results cached under the old run ids would show up under the new runs.
            runResultsCache.clear();
            for (const QJsonValue &v : data.value(kRuns).toArray()) {
                QJsonObject run = v.toObject();
                run.remove(QStringLiteral("runId"));
                run.remove(QStringLiteral("raceRunId"));
                run.remove(QStringLiteral("runGuid"));
                run.remove(QStringLiteral("preset"));
                addRun(run, false);
            }
        } else if (what == kDocumentFileName) {
            mDocumentFileName = data.value(kDocumentFileName).toString();
        }
    }
    mRaceParams = data.value(QStringLiteral("raceParams")).toObject();
    saveRace(true, false);
}
