#include "vexorun.h"

#include <QJsonDocument>

// Moving a flag or a lap to another time: the old one is deleted and the same flag, or a
// manual passing of the same transponder and line, is inserted at the new time.
void VexoRun::moveLap(const QJsonObject &data)
{
    stintsChangedAll();
    const int lapId = data.value(QStringLiteral("lapId")).toInt(-1);
    if (lapId == -1)
        return;
    RunLap *lap = findLapById(lapId);
    if (!lap)
        return;
    // The move is journaled as one line: its delete and insert lines alone would come back
    // without the held pilots, the set-aside pilot change and the automatic finish switched
    // off. The inner commands write nothing while the move runs.
    if (journalOpen())
        journal(QStringLiteral("MOVELAP:")
                + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    const bool wasReplaying = replaying;
    const bool wasMoving = m_moving;
    replaying = true;
    m_moving = !wasReplaying;
    int code = lap->lapCommand;
    int transponder = 0;
    if (code >= 0) {
        if (!lap->hits.isEmpty())
            code = lap->hits.first()->laneId;
        transponder = lap->transponderId;
    }
    // The competitor keeps its pilots while its lap goes out and comes back.
    RunCompetitor *held = nullptr;
    QJsonObject heldPending;
    if (transponder != 0) {
        for (RunCompetitor *c : qAsConst(competitors)) {
            if (c->transponderId == transponder) {
                held = c;
                break;
            }
        }
        if (held) {
            heldPending = held->pendingPilotChange;
            held->pendingPilotChange = QJsonObject();
            held->moving = true;
            if (lap->has(RunLap::PITIN)) {
                held->overridePilotId = lap->pilotId;
                held->overrideChangingPilotId = lap->changingPilotId;
            }
        }
    }
    deleteLap(lapId);
    const qint64 t = data.value(QStringLiteral("newTimestamp")).toVariant().toLongLong();
    if (code == RunLine::Finish)
        autoFinish = 0;
    insertFlag(t, code, transponder);
    if (held && competitors.values().contains(held)) {
        held->overridePilotId = -1;
        held->overrideChangingPilotId = -1;
        held->pendingPilotChange = heldPending;
        held->moving = false;
        // Its totals were built without it while it was set aside: they name the next pilot again.
        if (!heldPending.isEmpty()) {
            held->computePilotIntervals(runStartTs);
            if (held->stints.intervalsChanged)
                intervalsReport(true, false);
        }
    }
    replaying = wasReplaying;
    m_moving = wasMoving;
}
