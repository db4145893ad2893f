/*
 * Rebuilds a run from its journal and gives run-editing tests their shared pieces: start commands,
 * cars, and lookups of laps and signals. replayJournal is the core: it gathers consecutive hit
 * lines into a batch and closes that batch before the next command line, so a command finds the
 * laps of the hits written before it. restoreFrom feeds it the lines a JournalTap recorded. The
 * lookups read a run's laps or the calls kept by a RecordingLink.
 */
#ifndef EDITUTIL_H
#define EDITUTIL_H

#include "startutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

// Replays journal lines into a fresh run the way the timing plug-in recovers a journal:
// hit lines in batches, every other tag to its command, then the final recomputation.
// piece > 0: the hits of a batch handed over that many at a time, as the plug-in does.
// finish false: left as the replay stands before its final recomputation (to look into it).
inline void replayJournal(VexoRun &run, const QStringList &lines, int piece = 0, bool finish = true)
{
    // Both flags are up before the first line is applied. With finish false they stay up on
    // return.
    run.batch = true;
    run.replaying = true;
    QList<RunHit> pending;
    bool begun = false;
    // The first piece of a batch goes to processHits and later ones to continueHits; begun tells
    // them apart. The list is cleared last because replayedPassings takes the same hits.
    auto handOver = [&]() {
        if (begun)
            run.continueHits(pending);
        else
            run.processHits(pending);
        begun = true;
        run.replayedPassings(pending);
        pending.clear();
    };
    // Ends a batch. pending can be empty while begun is set: with piece 2 and four hits both
    // pieces have gone over already, yet the finish lap step below is still due.
    auto flush = [&]() {
        if (!pending.isEmpty())
            handOver();
        if (!begun)
            return;
        begun = false;
        if (run.timeLimitLap && run.extraLaps != 0)
            run.computeFinishLap();
    };
    // The tag is cut off by its length, so it must include the colon. Text that doesn't parse
    // gives an empty object.
    auto object = [](const QString &line, const QString &tag) {
        return QJsonDocument::fromJson(line.mid(tag.size()).toUtf8()).object();
    };
    auto array = [](const QString &line, const QString &tag) {
        return QJsonDocument::fromJson(line.mid(tag.size()).toUtf8()).array();
    };
    for (const QString &line : lines) {
        const bool manual = line.startsWith(QLatin1String("MANUALHIT:"));
        if (manual || line.startsWith(QLatin1String("HIT:"))) {
            const QStringList f = line.mid(line.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(','));
            // A hit line without exactly four fields is dropped without ending the batch, so the
            // hits around it stay together.
            if (f.size() != 4)
                continue;
            RunHit h;
            h.transponderId = f.at(0).toInt();
            h.timestamp = f.at(1).toLongLong();
            h.batteryVoltage = f.at(2).toInt();
            h.laneId = f.at(3).toInt();
            h.manual = manual;
            pending.append(h);
            // With piece 2, five hits go over as 2, 2 and, at the flush, 1. With piece 0 the whole
            // batch waits for the flush.
            if (piece > 0 && pending.size() >= piece)
                handOver();
            continue;
        }
        flush();
        auto tag = [&line](const char *t) { return line.startsWith(QLatin1String(t)); };
        // Tags are matched at the start of the line, so UNDELETERUNLAP: is not taken for
        // DELETERUNLAP:. The two commands with a bare lap id skip 13 characters, the length of
        // either tag with its colon.
        if (tag("RUNPARAMS:"))
            run.restoreRunParams(object(line, QStringLiteral("RUNPARAMS:")));
        else if (tag("SETPREPARATION:"))
            run.applyPreparation(array(line, QStringLiteral("SETPREPARATION:")), false);
        else if (tag("SETPILOTSPRESET:"))
            run.setPilotsPreset(array(line, QStringLiteral("SETPILOTSPRESET:")));
        else if (tag("SETTEAMSPRESET:"))
            run.setTeamsPreset(array(line, QStringLiteral("SETTEAMSPRESET:")));
        else if (tag("DELETERUNLAP:"))
            run.deleteLap(line.mid(13).toLongLong());
        else if (tag("UNDELETERUNLAP:"))
            run.undeleteLap(object(line, QStringLiteral("UNDELETERUNLAP:")));
        else if (tag("REJECTRUNLAP:"))
            run.rejectLap(line.mid(13).toLongLong());
        else if (tag("UNREJECTRUNLAP:"))
            run.unrejectLap(object(line, QStringLiteral("UNREJECTRUNLAP:")));
        else if (tag("UPDATEDATA:"))
            run.updateResultsData(object(line, QStringLiteral("UPDATEDATA:")));
        else if (tag("SETFINISHPARAMS:"))
            run.setFinishParams(object(line, QStringLiteral("SETFINISHPARAMS:")));
        else if (tag("SETPENALTY:"))
            run.setPenalty(object(line, QStringLiteral("SETPENALTY:")));
        else if (tag("UPDATECOMMENT:"))
            run.updateComment(object(line, QStringLiteral("UPDATECOMMENT:")));
        else if (tag("REPLACEPRESET:"))
            run.replacePreset(object(line, QStringLiteral("REPLACEPRESET:")));
        else if (tag("SWITCHCAR:"))
            run.switchCar(object(line, QStringLiteral("SWITCHCAR:")), false);
        else if (tag("CHANGEPILOT:"))
            run.changePilot(object(line, QStringLiteral("CHANGEPILOT:")));
        else if (tag("RENAMECOMPETITOR:"))
            run.renameCompetitor(object(line, QStringLiteral("RENAMECOMPETITOR:")));
        else if (tag("RENAMETEAM:"))
            run.renameTeam(object(line, QStringLiteral("RENAMETEAM:")));
        else if (tag("PENDINGCHANGEPILOT:"))
            run.setPendingPilotChange(object(line, QStringLiteral("PENDINGCHANGEPILOT:")));
        else if (tag("MOVELAP:"))
            run.moveLap(object(line, QStringLiteral("MOVELAP:")));
        else if (tag("REMOVECOMPETITORS:"))
            run.removeCompetitors(object(line, QStringLiteral("REMOVECOMPETITORS:")));
        run.replayedLine(line.toUtf8());
    }
    // Hits at the end of the journal have no command after them to close their batch.
    flush();
    if (!finish)
        return;
    // finishRecovery runs with batch already off but replaying still on; replaying ends only after
    // it.
    run.batch = false;
    run.finishRecovery();
    run.replaying = false;
}

// The run as a crash leaves it to be rebuilt: the journal a live run wrote so far, replayed.
inline void restoreFrom(VexoRun &restored, const JournalTap &journal, QMap<int, RunCar> *cars)
{
    // The cars are set first, so they are in place when the first line is applied.
    restored.setCarsList(cars);
    replayJournal(restored, journal.lines());
}

// Start of run 4 with one team: Team A (competitor 50, transponder 505) driven by Ann (501),
// Bob (502) the pilot to change to.
inline QJsonObject oneTeamRun(qint64 start)
{
    return QJsonObject{{"startTimestamp", double(start)},
                       {"runId", 4},
                       {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                   QJsonObject{{"pilotId", 502}, {"name", "Bob"}}}},
                       {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                              {"pilotId", 501}, {"name", "Team A"}}}}};
}

// Karts 11, 12, ... numbered by their ids, with transponders 101, 202, ...; named "Kart <id>"
// when asked.
inline QMap<int, RunCar> editCars(int count, bool named = false)
{
    QMap<int, RunCar> cars;
    for (int k = 1; k <= count; ++k) {
        RunCar c;
        c.id = 10 + k;
        c.transponderId = 101 * k;
        c.num = QString::number(c.id);
        if (named)
            c.name = QStringLiteral("Kart %1").arg(c.id);
        cars.insert(c.id, c);
    }
    return cars;
}

// A run's laps as the laps payload shows them, without the marks of the last update.
inline QJsonArray allLapsOf(VexoRun &run)
{
    QJsonArray out;
    for (const QJsonValue &v : run.lapsJson(0, false).value(QStringLiteral("laps")).toArray())
        out.append(v);
    return out;
}

// Finds a lap by its number among those with lapCommand 0, passing over deleted and pit laps that
// may carry the same number. The first match wins; without one the object is empty.
inline QJsonObject lapOfNum(VexoRun &run, int competitorId, int lapNum)
{
    for (const QJsonValue &v : allLapsOf(run)) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("competitorId")).toInt() == competitorId && o.value(QStringLiteral("lapCommand")).toInt() == 0
            && o.value(QStringLiteral("lapNum")).toInt() == lapNum && !o.value(QStringLiteral("lapType")).toArray().contains(QStringLiteral("DELETED"))
            && !o.value(QStringLiteral("lapType")).toArray().contains(QStringLiteral("PITIN"))
            && !o.value(QStringLiteral("lapType")).toArray().contains(QStringLiteral("PITOUT")))
            return o;
    }
    return {};
}

// Calls of another kind with the same event name are not counted.
inline int signalsNamed(const RecordingLink &link, const QString &event)
{
    int n = 0;
    for (const RecordingLink::Call &c : link.calls)
        n += c.kind == QLatin1String("signal") && c.event == event ? 1 : 0;
    return n;
}

// The first lap with that command code, or null. The pointer is to the run's own lap, not a copy.
inline RunLap *flagLap(const VexoRun &run, int code)
{
    for (RunLap *l : run.laps) {
        if (l->lapCommand == code)
            return l;
    }
    return nullptr;
}

#endif // EDITUTIL_H
