/*
 * Turns commands from the bus, a hand-held remote and an online control into flags, starts and
 * finishes of runs. The remote handlers check race mode and the current run first. Then they put a
 * flag in through insertFlag(), end the run, have the lifecycle start one, or ask for one with
 * "request_queue_start". The runs and the race mode are shared with the other parts through
 * TimingRuns, while the bindings and the track id live here. Online control is ignored until
 * onTrackIdUpdated() has brought a track id.
 */
#include "flagcommands.h"

#include "lapvaneclock.h"
#include "runlifecycle.h"
#include "timingbus.h"
#include "timingruns.h"
#include "vexorun.h"

#include <QJsonDocument>

namespace {
const QString requestQueueStart = QStringLiteral("request_queue_start");
const QString startTypeKey = QStringLiteral("startType");
const QString manualStart = QStringLiteral("manualStart");
const QString remoteRunDurationKey = QStringLiteral("remoteRunDuration");
} // namespace

// The preparation list is held by reference: a start request carries what its owner holds at that
// moment, and the owner must outlive this object.
FlagCommands::FlagCommands(TimingRuns &runs, TimingBus &bus, RunLifecycle &lifecycle,
                           const QJsonArray &defaultPreparation)
    : track(runs)
    , bus(bus)
    , lifecycle(lifecycle)
    , defaultPreparation(defaultPreparation)
{
}

void FlagCommands::insertFlag(TimingRuns &track, const QJsonObject &p)
{
    VexoRun *run = nullptr;
    // A numeric id gives an empty toString(), so it cannot match "current" and goes to the lookup.
    // A missing id becomes -1 there, and an id that no run has ends the call.
    const QJsonValue idValue = p.value(QStringLiteral("runId"));
    if (idValue.toString() == QLatin1String("current"))
        run = track.currentRun;
    else
        run = track.runs.value(idValue.toInt(-1), nullptr);
    if (!run)
        return;
    const QString flag = p.value(QStringLiteral("flag")).toString();
    int code = 0;
    if (flag == QLatin1String("WARMUP")) {
        code = RunLine::Warmup;
    } else if (flag == QLatin1String("GREEN")) {
        code = RunLine::Green;
    } else if (flag == QLatin1String("YELLOW")) {
        code = RunLine::Yellow;
    } else if (flag == QLatin1String("RED")) {
        code = RunLine::Red;
        // With doRestartIfNeeded the same request works both ways: on a run whose flag status is 2
        // the RED becomes GREEN, on any other it stays RED.
        if (p.value(QStringLiteral("doRestartIfNeeded")).toBool() && run->flagStatus() == 2)
            code = RunLine::Green;
    } else if (flag == QLatin1String("FINISH")) {
        code = RunLine::Finish;
        run->autoFinish = 0;
    } else {
        // An unknown flag name leaves the run as it was, with no flag and no new calculation.
        return;
    }
    // Read through QVariant because toInt() falls back to its default for a number beyond 32 bits,
    // and a time such as 1700000000000 ms is far above 2147483647. Without a timestamp the run
    // gets -1.
    const qint64 ts = p.value(QStringLiteral("timestamp")).toVariant().toLongLong();
    run->insertFlag(p.contains(QStringLiteral("timestamp")) ? ts : -1, code, 0);
    // Calculated after the flag is in, so the results take it into account.
    run->calculateResults(true, QList<int>(), code == RunLine::Finish);
}

void FlagCommands::onInsertHit(const QJsonObject &p)
{
    insertFlag(track, p);
}

// The request is taken by value, so adding the preparation does not touch the caller's object. An
// empty default adds no key at all.
void FlagCommands::sendQueueStart(QJsonObject request)
{
    if (!defaultPreparation.isEmpty())
        request.insert(QStringLiteral("preparation"), defaultPreparation);
    bus.send(requestQueueStart, request);
}

// The red button and the online finish: the run ends now, whatever its finish rule was.
void FlagCommands::finishFromRemote()
{
    // Journaled before the finish, as a change of the rule writes it: a run rebuilt from the
    // journal shows no rule either.
    if (track.currentRun->finishType != VexoRun::FinishNone) {
        // The current run is used without a test: both callers have made sure that there is one
        // and that it is not finished.
        track.currentRun->finishType = VexoRun::FinishNone;
        track.currentRun->writeRunParams();
    }
    track.currentRun->finishRun(-1);
}

void FlagCommands::onMakeStartSignals(const QJsonObject &p)
{
    Q_UNUSED(p)
    if (!track.currentRun)
        return;
    // The release acts only on flag status 4 or 2. In any other status the command is dropped.
    const int flag = track.currentRun->flagStatus();
    if (flag != 4 && flag != 2)
        return;
    // An explicit -1 gives the run the same value as leaving the timestamp out.
    insertFlag(track, {{QStringLiteral("runId"), track.currentRun->runId},
                       {QStringLiteral("flag"), QStringLiteral("GREEN")},
                       {QStringLiteral("timestamp"), -1}});
}

void FlagCommands::onRemoteCmd(const QJsonObject &p)
{
    const QString press = p.value(QStringLiteral("remoteCommand")).toString();
    QString commandText;
    // The first binding of a button wins. A button with no binding, or one bound to an empty text,
    // falls through to the built-in "green" and "red" below.
    for (const RemoteBinding &b : qAsConst(remoteBindings)) {
        if (b.first == press) {
            commandText = b.second;
            break;
        }
    }
    const bool running = track.currentRun && track.currentRun->state != VexoRun::FinishedState;
    // True without race mode, and in race mode also when the current run belongs to no race
    // (raceId -1). A remote finish needs this, so a press cannot end a run of a race.
    const bool outsideRace = !track.raceMode || (track.currentRun && track.currentRun->raceId == -1);

    if (!commandText.isEmpty()) {
        // Text that is not a JSON object gives an empty command. It matches no branch, and the
        // press is still used up by the return below.
        const QJsonObject command = QJsonDocument::fromJson(commandText.toUtf8()).object();
        const QString cmd = command.value(QStringLiteral("cmd")).toString();
        if (cmd == QLatin1String("finish_run")) {
            if (running && outsideRace)
                finishFromRemote();
        } else if (cmd == QLatin1String("start_new_run") && track.raceMode) {
            // In race mode the lifecycle starts the run directly. No request goes to the desk, and
            // the current run is not looked at here.
            lifecycle.startRun(QJsonObject());
        } else if (cmd == QLatin1String("start_new_run") || cmd == QLatin1String("start_rental_run")) {
            if (track.raceMode && track.currentRun && track.currentRun->raceId != -1)
                return;
            if (running)
                return;
            // The command name travels with the request, so the receiver can tell "start_new_run"
            // from "start_rental_run". The finish rule and its parameter are added only when the
            // binding gives them, the parameter only above 0.
            QJsonObject request{{startTypeKey, manualStart}, {QStringLiteral("cmd"), cmd}};
            const QString finishType = command.value(QStringLiteral("finishType")).toString();
            if (!finishType.isEmpty())
                request.insert(QStringLiteral("useAutoFinish"), finishType);
            const int finishParam = command.value(QStringLiteral("finishParam")).toInt(0);
            if (finishParam > 0)
                request.insert(QStringLiteral("autoFinishParam"), finishParam);
            if (p.contains(remoteRunDurationKey))
                request.insert(remoteRunDurationKey, p.value(remoteRunDurationKey));
            sendQueueStart(request);
        }
        return;
    }

    if (press == QLatin1String("green")) {
        if (!track.raceMode && !running) {
            QJsonObject request{{startTypeKey, manualStart}};
            if (p.contains(remoteRunDurationKey))
                request.insert(remoteRunDurationKey, p.value(remoteRunDurationKey));
            sendQueueStart(request);
        }
    } else if (press == QLatin1String("red")) {
        // Goes through the lifecycle's finish, where a bound "finish_run" uses finishFromRemote()
        // and drops the finish rule first.
        if (running && outsideRace)
            lifecycle.onFinishRun(QJsonObject());
    }
}

void FlagCommands::onRemoteControlData(const QJsonObject &p)
{
    // An empty own track id refuses everything, otherwise a message that names no track would
    // match it.
    if (trackId.isEmpty() || p.value(QStringLiteral("trackId")).toString() != trackId)
        return;
    const QString request = p.value(QStringLiteral("request")).toString();
    const bool allowed = !track.raceMode || !track.currentRun || track.currentRun->raceId == -1;
    if (request == QLatin1String("doStart")) {
        if (!allowed)
            return;
        QJsonObject start{{startTypeKey, manualStart}};
        // Both an absent value and a JSON null leave the key out, so the receiver can tell "not
        // given" from a value such as 0.
        const QJsonValue mode = p.value(QStringLiteral("finishMode"));
        if (!mode.isUndefined() && !mode.isNull())
            start.insert(QStringLiteral("useAutoFinish"), mode);
        const QJsonValue param = p.value(QStringLiteral("param"));
        if (!param.isUndefined() && !param.isNull())
            start.insert(QStringLiteral("autoFinishParam"), param);
        sendQueueStart(start);
    } else if (request == QLatin1String("doFinish")) {
        if (allowed && track.currentRun && track.currentRun->state != VexoRun::FinishedState)
            finishFromRemote();
    } else if (request == QLatin1String("doPause")) {
        // Without a current run insertFlag() returns early, so the system time given in that case
        // reaches no run.
        insertFlag(track, {{QStringLiteral("runId"), QStringLiteral("current")},
                           {QStringLiteral("flag"), QStringLiteral("RED")},
                           {QStringLiteral("doRestartIfNeeded"), true},
                           {QStringLiteral("timestamp"), track.currentRun ? track.currentRun->clock.now()
                                                                          : LapvaneClock::currentMSecsSinceEpoch()}});
    }
}

void FlagCommands::onRaceMode(const QJsonObject &p)
{
    track.raceMode = p.value(QStringLiteral("isRaceMode")).toBool(false);
    track.raceModeRaceId = p.value(QStringLiteral("raceId")).toInt(-1);
    if (track.raceMode)
        return;
    // Leaving race mode forgets the race id even when the message named one, and does so before
    // the runs are cleared.
    track.raceModeRaceId = -1;
    lifecycle.clearRuns(-2);
    lifecycle.clearArchivedRuns(-1);
}

void FlagCommands::onTrackIdUpdated(const QJsonObject &p)
{
    trackId = p.value(QStringLiteral("trackId")).toString();
}
