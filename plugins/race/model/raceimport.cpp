// Taking chosen parts of another stored race into this one.
#include "raceimport.h"

#include "raceediting.h"
#include "racejson.h"
#include "raceresults.h"
#include "raceroster.h"
#include "raceruns.h"

#include <QStringList>
#include <QUuid>

using namespace RaceJson;

namespace {

// What a competitor earned in the source race; it starts afresh here.
const QStringList kResultKeys{QStringLiteral("bestLapTime"), QStringLiteral("points"), QStringLiteral("qualResult"),
                              QStringLiteral("qualResultSum"), QStringLiteral("racePoints"), QStringLiteral("runsList")};

void dropResults(QJsonObject &competitor)
{
    for (const QString &key : kResultKeys)
        competitor.remove(key);
}

} // namespace

RaceImport::RaceImport(RaceRoster &roster, RaceRuns &runs, RaceResults &results, RaceEditing &editing)
    : mRoster(roster)
    , mRuns(runs)
    , mResults(results)
    , mEditing(editing)
{
}

void RaceImport::takeRacers(const QJsonArray &racers)
{
    mRoster.setRacers(QJsonArray());
    for (const QJsonValue &v : racers) {
        QJsonObject racer = v.toObject();
        dropResults(racer);
        // A registration of this race, not the source's: the online service keys racers by it.
        racer.insert(QStringLiteral("regUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int id = mEditing.addRacer(intOf(racer, QStringLiteral("competitorId")), -1, false, false);
        mEditing.setRacerName(id, racer.value(QStringLiteral("name")).toString(), false);
        // A source racer without an id keeps the one handed out here.
        racer.insert(QStringLiteral("competitorId"), id);
        mRoster.replaceRacer(mRoster.racers().size() - 1, racer);
    }
}

void RaceImport::takeTeams(const QJsonArray &teams)
{
    // The imported racers name the source's teams by id: those teams come along.
    mRoster.setTeams(QJsonArray());
    for (const QJsonValue &v : teams) {
        QJsonObject team = v.toObject();
        dropResults(team);
        mRoster.raiseTeamCounter(intOf(team, QStringLiteral("teamId")));
        mRoster.appendTeam(team);
    }
}

void RaceImport::takeRuns(const QJsonArray &runs)
{
    mRuns.clear(true);
    // Results cached under the old run ids would show up under the new runs.
    mResults.clear();
    for (const QJsonValue &v : runs) {
        QJsonObject run = v.toObject();
        run.remove(QStringLiteral("runId"));
        run.remove(QStringLiteral("raceRunId"));
        run.remove(QStringLiteral("runGuid"));
        run.remove(QStringLiteral("preset"));
        mEditing.addRun(run, false);
    }
}
