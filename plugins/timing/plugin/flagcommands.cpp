// Start-light release, the hand-held remote's buttons, the online remote control and race
// mode. New rental runs are asked of the desk ("request_queue_start"), never made here.
#include "lapvanetimingplugin.h"

#include "lapvaneclock.h"
#include "vexorun.h"

#include <QJsonDocument>

namespace {
const QString requestQueueStart = QStringLiteral("request_queue_start");
const QString startTypeKey = QStringLiteral("startType");
const QString manualStart = QStringLiteral("manualStart");
const QString remoteRunDurationKey = QStringLiteral("remoteRunDuration");
} // namespace

void LapvaneTimingPlugin::sendQueueStart(QJsonObject request)
{
    if (!defaultPreparation.isEmpty())
        request.insert(QStringLiteral("preparation"), defaultPreparation);
    send(requestQueueStart, request);
}

// The red button and the online finish: the run ends now, whatever its finish rule was.
void LapvaneTimingPlugin::finishFromRemote()
{
    // Journaled before the finish, as a change of the rule writes it: a run rebuilt from the
    // journal shows no rule either.
    if (currentRun->finishType != VexoRun::FinishNone) {
        currentRun->finishType = VexoRun::FinishNone;
        currentRun->writeRunParams();
    }
    currentRun->finishRun(-1);
}

void LapvaneTimingPlugin::onMakeStartSignals(const QJsonObject &p)
{
    Q_UNUSED(p)
    if (!currentRun)
        return;
    const int flag = currentRun->flagStatus();
    if (flag != 4 && flag != 2)
        return;
    onInsertHit({{QStringLiteral("runId"), currentRun->runId}, {QStringLiteral("flag"), QStringLiteral("GREEN")},
                 {QStringLiteral("timestamp"), -1}});
}

void LapvaneTimingPlugin::onRemoteCmd(const QJsonObject &p)
{
    const QString press = p.value(QStringLiteral("remoteCommand")).toString();
    QString commandText;
    for (const RemoteBinding &b : qAsConst(remoteBindings)) {
        if (b.first == press) {
            commandText = b.second;
            break;
        }
    }
    const bool running = currentRun && currentRun->state != VexoRun::FinishedState;
    const bool outsideRace = !raceMode || (currentRun && currentRun->raceId == -1);

    if (!commandText.isEmpty()) {
        const QJsonObject command = QJsonDocument::fromJson(commandText.toUtf8()).object();
        const QString cmd = command.value(QStringLiteral("cmd")).toString();
        if (cmd == QLatin1String("finish_run")) {
            if (running && outsideRace)
                finishFromRemote();
        } else if (cmd == QLatin1String("start_new_run") && raceMode) {
            startRun(QJsonObject());
        } else if (cmd == QLatin1String("start_new_run") || cmd == QLatin1String("start_rental_run")) {
            if (raceMode && currentRun && currentRun->raceId != -1)
                return;
            if (running)
                return;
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
        if (!raceMode && !running) {
            QJsonObject request{{startTypeKey, manualStart}};
            if (p.contains(remoteRunDurationKey))
                request.insert(remoteRunDurationKey, p.value(remoteRunDurationKey));
            sendQueueStart(request);
        }
    } else if (press == QLatin1String("red")) {
        if (running && outsideRace)
            onFinishRun(QJsonObject());
    }
}

void LapvaneTimingPlugin::onRemoteControlData(const QJsonObject &p)
{
    if (trackId.isEmpty() || p.value(QStringLiteral("trackId")).toString() != trackId)
        return;
    const QString request = p.value(QStringLiteral("request")).toString();
    const bool allowed = !raceMode || !currentRun || currentRun->raceId == -1;
    if (request == QLatin1String("doStart")) {
        if (!allowed)
            return;
        QJsonObject start{{startTypeKey, manualStart}};
        const QJsonValue mode = p.value(QStringLiteral("finishMode"));
        if (!mode.isUndefined() && !mode.isNull())
            start.insert(QStringLiteral("useAutoFinish"), mode);
        const QJsonValue param = p.value(QStringLiteral("param"));
        if (!param.isUndefined() && !param.isNull())
            start.insert(QStringLiteral("autoFinishParam"), param);
        sendQueueStart(start);
    } else if (request == QLatin1String("doFinish")) {
        if (allowed && currentRun && currentRun->state != VexoRun::FinishedState)
            finishFromRemote();
    } else if (request == QLatin1String("doPause")) {
        onInsertHit({{QStringLiteral("runId"), QStringLiteral("current")}, {QStringLiteral("flag"), QStringLiteral("RED")},
                     {QStringLiteral("doRestartIfNeeded"), true},
                     {QStringLiteral("timestamp"), LapvaneClock::currentMSecsSinceEpoch()}});
    }
}

void LapvaneTimingPlugin::onRaceMode(const QJsonObject &p)
{
    raceMode = p.value(QStringLiteral("isRaceMode")).toBool(false);
    raceModeRaceId = p.value(QStringLiteral("raceId")).toInt(-1);
    if (raceMode)
        return;
    raceModeRaceId = -1;
    clearRuns(-2);
    clearArchivedRuns(-1);
}
