// Remote run controls: the run queue, a team's next pilot, a client's start and stop of a run.
#include "raceremotecontrol.h"

#include "racerunitemwidget.h"
#include "vexorace.h"

#include <QJsonArray>

namespace {

// These keys sit in payloads that other code fills and reads, such as the card's start data and
// the client's request, so their text must stay as it is.
const char *const kRaceRunId = "raceRunId";
const char *const kCloseRun = "closeRun";
const char *const kSkipCheck = "skipCheck";

} // namespace

RaceRemoteControl::RaceRemoteControl(VexoRace &race, Host &host)
    : mRace(race)
    , mHost(host)
{
}

// Dispatches on the "request" text alone; a payload with another text, or with none, is dropped
// without an answer to the client.
void RaceRemoteControl::handle(const QJsonObject &payload)
{
    const QString request = payload.value(QStringLiteral("request")).toString();
    if (request == QLatin1String("nextChange"))
        nextPilot(payload);
    else if (request == QLatin1String("newRunControlConnected"))
        // A sink id that is not text addresses every client.
        sendAnswer(payload.value(QStringLiteral("sinkId")).toString());
    else if (request == QLatin1String("doRaceRunStart"))
        runControl(payload);
}

// Stores the pilot a team will change to once the PIN code matches. The checks come first, so a
// refused request leaves the stored pilot as it was and sends nothing.
void RaceRemoteControl::nextPilot(const QJsonObject &request)
{
    const int teamId = request.value(QStringLiteral("teamId")).toInt(-1);
    const QString pinCode = request.value(QStringLiteral("pinCode")).toString();
    // A team the race does not know has no code, and an empty code would match it.
    if (pinCode.isEmpty() || mRace.getTeam(teamId).isEmpty()) {
        qWarning("race: next pilot refused for team %d: no such team or no PIN code", teamId);
        return;
    }
    if (pinCode != mRace.getTeamPinCode(teamId)) {
        qWarning("race: next pilot refused for team %d: wrong PIN code", teamId);
        return;
    }
    const int pilotId = request.value(QStringLiteral("pilotId")).toInt(-1);
    QJsonObject pilot{{"pilotId", pilotId},
                      {"pilotName", mRace.getRacer(pilotId).value(QStringLiteral("name")).toString()},
                      {"competitorId", teamId},
                      {"teamName", mRace.getTeamName(teamId)}};
    // The first active card decides: its run id joins the pilot, and only then is the event sent.
    // With no active run the loop falls through and the pilot is stored without a runId.
    for (RaceRunItemWidget *w : mHost.runItemWidgets()) {
        if (w->isActive()) {
            pilot.insert(QStringLiteral("runId"), w->runId());
            mRace.setTeamNextPilot(teamId, pilot);
            mHost.send(QStringLiteral("pending_change_pilot"), pilot);
            return;
        }
    }
    mRace.setTeamNextPilot(teamId, pilot);
}

// Each command is acted on only while its card is in a fitting state, so one that comes too late
// is ignored: both starts need availForStart, finish and close need isActive.
void RaceRemoteControl::runControl(const QJsonObject &request)
{
    const int raceRunId = request.value(QLatin1String(kRaceRunId)).toInt(-1);
    if (raceRunId == -1)
        return;
    RaceRunItemWidget *w = mHost.runItemWidget(raceRunId);
    if (!w)
        return;
    const QString command = request.value(QStringLiteral("command")).toString();
    // A remote start asks nothing: the operator at the client has decided.
    if (command == QLatin1String("doStartWarmup")) {
        if (!w->availForStart())
            return;
        QJsonObject start = w->startData();
        start.insert(QLatin1String(kSkipCheck), true);
        // This modifier is what sets a warm-up start apart from the plain start below; both go
        // through the same startStopRun call.
        start.insert(QStringLiteral("modifier"), QStringLiteral("control"));
        mHost.startStopRun(start);
    } else if (command == QLatin1String("doStartRun")) {
        if (!w->availForStart())
            return;
        QJsonObject start = w->startData();
        // closeRun is taken out in case the card's data carries it, since doCloseRun below uses
        // the same call with that flag set.
        start.remove(QLatin1String(kCloseRun));
        start.insert(QLatin1String(kSkipCheck), true);
        mHost.startStopRun(start);
    } else if (command == QLatin1String("doFinishRun")) {
        if (w->isActive())
            mHost.send(QStringLiteral("finish_run"), QJsonObject());
    } else if (command == QLatin1String("doCloseRun")) {
        if (!w->isActive())
            return;
        QJsonObject stop = w->startData();
        stop.insert(QLatin1String(kCloseRun), true);
        stop.insert(QLatin1String(kSkipCheck), true);
        mHost.startStopRun(stop);
    }
}

void RaceRemoteControl::sendAnswer(const QString &sinkId)
{
    QJsonObject queue;
    QJsonArray pending;
    bool haveCurrent = false;
    const QList<RaceRunItemWidget *> cards = mHost.runItemWidgets();
    for (int i = 0; i < cards.size(); ++i) {
        QJsonObject item = cards.at(i)->runQueueItem();
        item.insert(QStringLiteral("order"), i);
        item.insert(QStringLiteral("isEmpty"), item.value(QStringLiteral("runCompetitors")).toArray().isEmpty());
        // The first card that is not finished becomes currentRun and the others go to pendingRuns,
        // finished ones included. With three cards of which only the first is finished, currentRun
        // has order 1 and pendingRuns holds orders 0 and 2; when all are finished there is no
        // currentRun key.
        if (!haveCurrent && item.value(QStringLiteral("runState")).toString() != QLatin1String("finished")) {
            queue.insert(QStringLiteral("currentRun"), item);
            haveCurrent = true;
        } else {
            pending.append(item);
        }
    }
    queue.insert(QStringLiteral("pendingRuns"), pending);
    QJsonObject answer{{"req_answ", QJsonObject{{"request", "runQueueUpdate"},
                                                {"runQueue", queue},
                                                {"forceReload", true},
                                                {"raceName", mRace.getRaceName()}}}};
    if (!sinkId.isEmpty())
        answer.insert(QStringLiteral("sinkId"), sinkId);
    mHost.send(QStringLiteral("remote_control_answer"), answer);
}
