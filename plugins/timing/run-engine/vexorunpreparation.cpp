// Run preparation, pilots and teams presets and the cars list of a run.
#include "vexorun.h"

#include <QJsonDocument>

namespace {
QString compactArray(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

const QString kCompetitorId = QStringLiteral("competitorId");
const QString kCarId = QStringLiteral("carId");
const QString kPilotId = QStringLiteral("pilotId");
const QString kTransponderId = QStringLiteral("transponderId");
} // namespace

// Removed laps count too: a competitor whose laps were all removed is still kept by
// applyPreparation.
bool VexoRun::holdsLaps(const RunCompetitor *c)
{
    return !c->trackLaps.isEmpty() || !c->removedLaps.isEmpty() || !c->pitLaps.isEmpty();
}

// Gives a negative id that no competitor, preset, team or pilot uses, and leaves the counter below
// it. With the counter at -10000 and a preset under -10000, it returns -10001 and leaves -10002.
int VexoRun::takeTempCompetitorId()
{
    // The run preparation numbers its racers -10000, -11000, ...: a kart found nowhere must not
    // take one of those ids, or it would be listed under that racer and take his passings.
    int id = nextTempCompetitorId--;
    while (competitors.contains(id) || presetCompetitors.contains(id) || teams.contains(id) || pilots.contains(id))
        id = nextTempCompetitorId--;
    return id;
}

// Copies the laps a competitor marked into the run's own marks, which is what the next lapsJson
// works from. Call it after any change made directly on a competitor.
void VexoRun::handOverChanges(RunCompetitor *c)
{
    for (RunLap *l : qAsConst(c->updatedLaps))
        markLapUpdated(l);
    for (RunLap *l : qAsConst(c->refreshLaps))
        markLapRefresh(l);
    takeTouched(c);
}

// The new record belongs to the run through the competitors map. The id must be free: inserting
// over an existing one would replace its pointer without deleting the record.
RunCompetitor *VexoRun::createPreparedCompetitor(const QJsonObject &entry, int competitorId)
{
    auto *c = new RunCompetitor(minimalLapTime, pitInAsLap, pitOutAsLap);
    c->setClock(&clock);
    if (entry.contains(QStringLiteral("startPos")))
        c->startPos = entry.value(QStringLiteral("startPos")).toInt(0);
    else if (entry.contains(QStringLiteral("pos")))
        c->startPos = entry.value(QStringLiteral("pos")).toInt(0);
    c->competitorId = competitorId;
    c->pilotId = entry.value(kPilotId).toInt(-1);
    c->carId = entry.value(kCarId).toInt(-1);
    // Taken even with a car: the competitor is found by this transponder until it passes.
    c->transponderId = entry.value(kTransponderId).toInt(-1);
    c->setMaps(cars, &presetCompetitors, &pilots, &teams);
    c->finishFlagLap = finishFlagLap;
    c->isReversed = reversed;
    c->sectorsCount = sectorsCount;
    // Keeps later temporary ids clear of this one: with the counter at -3, a competitor entered as
    // -5 moves it to -6.
    if (competitorId <= nextTempCompetitorId)
        nextTempCompetitorId = competitorId - 1;
    competitors.insert(competitorId, c);
    forgetRaceOrder();
    // It joins a run already under way with the flags shown so far.
    for (RunLap *l : qAsConst(laps)) {
        // Negative commands are flags; passings are left out, as they belong to other competitors.
        if (l->lapCommand < 0)
            c->applyLap(l, runStartTs, batch);
    }
    return c;
}

// Moves a record, laps included, to another id and pilot. The car is named only when setCar is
// true; otherwise carId is left out of the object altogether. Any other record under newId is
// deleted, so pointers to it held by the caller become invalid.
void VexoRun::reidentifyCompetitor(RunCompetitor *c, int newId, int pilotId, bool setCar, int carId)
{
    // Has to come before reassign, while the record still carries the id it is listed under.
    removeCompetitorFromRun(c->competitorId);
    QJsonObject o;
    o.insert(kCompetitorId, newId);
    o.insert(kPilotId, pilotId);
    if (setCar)
        o.insert(kCarId, carId);
    c->reassign(o);
    RunCompetitor *other = competitors.value(newId, nullptr);
    if (other && other != c) {
        // Never two records under one id: the one already there goes (it cannot hold laps
        // here, since matching would have found it first).
        dropCompetitorLaps(other);
        removeCompetitorFromRun(newId);
        // Noted before the delete, since the database id is lost with the record.
        if (other->dbId != -1)
            droppedCompetitorDbIds.append(int(other->dbId));
        delete other;
    }
    competitors.insert(newId, c);
    forgetRaceOrder();
    handOverChanges(c);
}

void VexoRun::reseatCompetitor(RunCompetitor *c, int carId)
{
    // The racer sits in another kart than entered: the laps of the old kart stay with an
    // anonymous competitor, the laps of the new kart become this racer's.
    if (c->carId == carId)
        return;
    // Both are read now because the first reidentifyCompetitor below replaces them.
    const int id = c->competitorId;
    const int pilot = c->currentPilotId();
    RunCompetitor *holder = nullptr;
    for (RunCompetitor *x : qAsConst(competitors)) {
        if (x != c && x->carId == carId) {
            holder = x;
            break;
        }
    }
    // Frees the racer's id first. Otherwise reidentifyCompetitor would find this record under the
    // id given to the holder and delete it with its laps. Example: racer 7 leaves kart 3 for kart
    // 5; his old record becomes anonymous and the record already on kart 5 becomes 7.
    reidentifyCompetitor(c, takeTempCompetitorId(), -1, false, -1);
    if (holder && holder != c) {
        reidentifyCompetitor(holder, id, pilot, false, -1);
        return;
    }
    // Nobody holds the new kart. A record with laps stays anonymous with them and the racer gets a
    // fresh one; a record without laps simply takes its id back, with the new car.
    if (holdsLaps(c)) {
        QJsonObject entry;
        entry.insert(kPilotId, pilot);
        entry.insert(kCarId, carId);
        // The new kart's passings must reach the new record, not an anonymous one.
        entry.insert(kTransponderId, cars && cars->contains(carId) ? cars->value(carId).transponderId : -1);
        createPreparedCompetitor(entry, id);
        return;
    }
    reidentifyCompetitor(c, id, pilot, true, carId);
    // The old kart's transponder must not lead its passings to this racer any more.
    c->transponderId = -1;
    auto it = presetCompetitors.find(id);
    if (it != presetCompetitors.end())
        it->carId = carId;
}

// Deletes the record, so a caller looping over competitors has to loop over a copy.
void VexoRun::dropCompetitorRecord(RunCompetitor *c)
{
    // The run's lists let go of its laps before the record forgets them.
    dropCompetitorLaps(c);
    removeCompetitorFromRun(c->competitorId);
    if (c->dbId != -1)
        droppedCompetitorDbIds.append(int(c->dbId));
    delete c;
}

// Rebuilds the presets from the list, then fits the existing records to it. With keepExisting,
// matched records stay as they are and none is dropped; only missing ones marked "sourceSet" are
// created. Without it, each match is corrected, and records left over are made anonymous if they
// hold laps or dropped if not.
void VexoRun::applyPreparation(const QJsonArray &preparation, bool keepExisting)
{
    stintsChangedAll();
    clearLapMarks();
    raceUpdate = QJsonObject();
    presetCompetitors.clear();
    // A copy keyed by the ids from before the matching. Records may be renamed or deleted
    // meanwhile, so neither its keys nor its pointers can be relied on later without a check.
    QMap<int, RunCompetitor *> unmatched = competitors;

    for (const QJsonValue &v : preparation) {
        const QJsonObject e = v.toObject();
        const int id = e.value(kCompetitorId).toInt(-1);
        const int carId = e.value(kCarId).toInt(-1);
        const int transponder = e.value(kTransponderId).toInt(-1);
        if (id != -1) {
            RunPresetCompetitor pc;
            pc.competitorId = id;
            pc.clientId = e.value(QStringLiteral("clientId")).toInt(-1);
            pc.name = e.value(QStringLiteral("name")).toString();
            pc.num = e.value(QStringLiteral("num")).toString();
            pc.carId = carId;
            pc.pilotId = e.value(kPilotId).toInt(-1);
            if (carId == -1)
                pc.transponderId = transponder;
            presetCompetitors.insert(id, pc);
        }

        int kind = -1;
        RunCompetitor *found = findCompetitor(id, carId, transponder, &kind);
        if (!found) {
            // writePreparation sets this mark for presets that have a competitor, so reading its
            // line back creates those records again.
            if (e.value(QStringLiteral("sourceSet")).toBool(false) && id >= 0)
                createPreparedCompetitor(e, id);
            continue;
        }
        if (keepExisting)
            continue;
        unmatched.remove(found->competitorId);
        // The entry's own id is settled as well: a different record under it may just be about to
        // be replaced by the match.
        unmatched.remove(id);
        const int pilot = e.value(kPilotId).toInt(-1);
        // The kind of match picks the correction: 0 keeps the id and adjusts car and pilot, 1
        // changes the id and leaves the car alone, the rest change id and car together.
        switch (kind) {
        case 0:
            if (carId != found->carId)
                switchCar(QJsonObject{{kCompetitorId, id}, {kCarId, carId}}, true);
            // Looked up again, as the id may not lead to the same record after switchCar.
            found = competitors.value(id, nullptr);
            if (found && pilot != found->currentPilotId()) {
                found->changePilot(e, nullptr, runStartTs);
                handOverChanges(found);
            }
            break;
        case 1:
            // An entry without an id still claims its match, which then gets a new temporary id.
            if (found->competitorId != id)
                reidentifyCompetitor(found, id != -1 ? id : takeTempCompetitorId(), pilot, false, -1);
            break;
        default:
            if (found->competitorId != id)
                reidentifyCompetitor(found, id != -1 ? id : takeTempCompetitorId(), pilot, true, carId);
            break;
        }
    }

    if (!keepExisting) {
        for (auto it = unmatched.constBegin(); it != unmatched.constEnd(); ++it) {
            RunCompetitor *c = it.value();
            // A record destroyed by the matching above is no longer ours to touch.
            const QList<RunCompetitor *> live = competitors.values();
            // Compares pointers only. Reading anything from c before this check could touch a
            // deleted record. The list is taken anew each round because the loop itself changes
            // competitors.
            if (!live.contains(c))
                continue;
            if (holdsLaps(c)) {
                // A racer no longer entered gives up his id but his laps stay in the run. A record
                // renamed by the matching no longer fits its key and is left alone.
                if (c->competitorId >= 0 && c->competitorId == it.key())
                    reidentifyCompetitor(c, takeTempCompetitorId(), -1, false, -1);
                continue;
            }
            dropCompetitorRecord(c);
        }
        const QList<RunCompetitor *> all = competitors.values();
        for (RunCompetitor *c : all) {
            // Sweeps out anonymous records without laps, including those emptied or renamed above.
            // A negative id is enough, even if an entry matched the record.
            if (c->competitorId < 0 && !holdsLaps(c))
                dropCompetitorRecord(c);
        }
    }

    processChangedLaps();
    // Written after the matching, so that "sourceSet" reflects the competitors that exist now.
    writePreparation();
    calculateResults(true);
    lapsJson(1, true);
}

void VexoRun::writePreparation()
{
    QJsonArray list;
    for (const RunPresetCompetitor &pc : qAsConst(presetCompetitors)) {
        QJsonObject o;
        o.insert(kCarId, pc.carId);
        o.insert(QStringLiteral("num"), pc.num);
        o.insert(QStringLiteral("name"), pc.name);
        o.insert(kTransponderId, pc.transponderId);
        o.insert(kCompetitorId, pc.competitorId);
        o.insert(QStringLiteral("clientId"), pc.clientId);
        o.insert(kPilotId, pc.pilotId);
        if (competitors.contains(pc.competitorId))
            o.insert(QStringLiteral("sourceSet"), true);
        list.append(o);
    }
    if (journalOpen())
        journal(QStringLiteral("SETPREPARATION:") + compactArray(list));
}

void VexoRun::setPilotsPreset(const QJsonArray &pilotsPreset)
{
    stintsChangedAll();
    pilots.clear();
    for (const QJsonValue &v : pilotsPreset) {
        const QJsonObject e = v.toObject();
        int id = -1;
        // A "pilotId" that is present wins even when it is -1: the entry is then skipped and
        // "competitorId" is not tried.
        if (e.contains(kPilotId))
            id = e.value(kPilotId).toInt(-1);
        else if (e.contains(kCompetitorId))
            id = e.value(kCompetitorId).toInt(-1);
        if (id == -1)
            continue;
        RunPilot p;
        p.pilotId = id;
        p.clientId = e.value(QStringLiteral("clientId")).toInt(-1);
        p.name = e.value(QStringLiteral("name")).toString();
        p.transponderId = e.value(kTransponderId).toInt(-1);
        p.num = e.value(QStringLiteral("num")).toString();
        p.regnum = e.value(QStringLiteral("regnum")).toString();
        p.groupName = e.value(QStringLiteral("groupName")).toString();
        p.addWeight = e.value(QStringLiteral("addWeight")).toDouble(0);
        pilots.insert(id, p);
    }
    for (RunCompetitor *c : qAsConst(competitors))
        c->setMaps(cars, &presetCompetitors, &pilots, &teams);
    if (journalOpen())
        journal(QStringLiteral("SETPILOTSPRESET:") + compactArray(pilotsPreset));
}

void VexoRun::setTeamsPreset(const QJsonArray &teamsPreset)
{
    stintsChangedAll();
    teams.clear();
    for (const QJsonValue &v : teamsPreset) {
        const QJsonObject e = v.toObject();
        const int id = e.value(kCompetitorId).toInt(-1);
        if (id == -1)
            continue;
        RunTeam t;
        t.competitorId = id;
        t.name = e.value(QStringLiteral("name")).toString();
        t.transponderId = e.value(kTransponderId).toInt(-1);
        t.num = e.value(QStringLiteral("num")).toString();
        t.pilotId = e.value(kPilotId).toInt(-1);
        teams.insert(id, t);
    }
    for (RunCompetitor *c : qAsConst(competitors))
        c->setMaps(cars, &presetCompetitors, &pilots, &teams);
    if (journalOpen())
        journal(QStringLiteral("SETTEAMSPRESET:") + compactArray(teamsPreset));
}

// Pilots and teams go first, because applyPreparation may take temporary ids and
// takeTempCompetitorId checks them against both maps. "preset" wins over "cars" when both are
// given; either is read as a preparation list.
void VexoRun::replacePreset(const QJsonObject &data)
{
    stintsChangedAll();
    if (data.contains(QStringLiteral("pilotsPreset")))
        setPilotsPreset(data.value(QStringLiteral("pilotsPreset")).toArray());
    if (data.contains(QStringLiteral("teamsPreset")))
        setTeamsPreset(data.value(QStringLiteral("teamsPreset")).toArray());
    if (data.contains(QStringLiteral("preset")))
        applyPreparation(data.value(QStringLiteral("preset")).toArray(), false);
    else if (data.contains(QStringLiteral("cars")))
        applyPreparation(data.value(QStringLiteral("cars")).toArray(), false);
    recalculatePilotIntervals();
    intervalsReport(true, false);
}

// Only the pointer is kept, so the map has to stay alive while the run uses it. Cars are assigned
// again by transponder to competitors and laps alike.
void VexoRun::setCarsList(const QMap<int, RunCar> *carMap)
{
    stintsChangedAll();
    // A race run keeps the cars it was made with.
    if (raceId != -1)
        return;
    // A full list kept from the last one sent, for the very same cars: sent again with only the
    // laps rebuilt whose kart this call moves (or that were marked since).
    const bool resend = m_results.fullLapsKeptFor(carMap);
    if (resend) {
        auto stale = [this](const RunLap *l) {
            // The stored index is trusted only if that very lap sits there; otherwise the lap is
            // searched for, and one no longer in the list is ignored.
            const int i = (l->runIndex >= 0 && l->runIndex < laps.size() && laps.at(l->runIndex) == l)
                ? l->runIndex : laps.indexOf(const_cast<RunLap *>(l));
            if (i >= 0)
                m_results.fullLapStale(i);
        };
        // Has to run before clearLapMarks, or the laps marked since the last list would be sent in
        // their old form.
        for (const RunLap *l : qAsConst(updatedLaps))
            stale(l);
        for (const RunLap *l : qAsConst(refreshLaps))
            stale(l);
    }
    clearLapMarks();
    cars = carMap;
    QMap<int, int> carByTransponder;
    if (cars) {
        for (const RunCar &car : *cars) {
            if (car.transponderId > 0)
                carByTransponder.insert(car.transponderId, car.id);
        }
    }
    QSet<const RunCompetitor *> movedCompetitors;
    for (RunCompetitor *c : qAsConst(competitors)) {
        c->setMaps(cars, &presetCompetitors, &pilots, &teams);
        // A transponder that no car carries gives -1, so the competitor loses its car.
        const int carId = carByTransponder.value(c->transponderId, -1);
        if (carId != c->carId)
            movedCompetitors.insert(c);
        c->carId = carId;
    }
    QSet<const RunLap *> movedLaps;
    for (RunLap *l : qAsConst(lapsById)) {
        // Laps with a negative transponder keep the car they have.
        if (l->transponderId < 0)
            continue;
        const int carId = carByTransponder.value(l->transponderId, -1);
        if (carId != l->carId)
            movedLaps.insert(l);
        l->carId = carId;
    }
    calculateResults(true);
    if (!resend) {
        lapsJson(0, true);
        return;
    }
    if (!movedLaps.isEmpty() || !movedCompetitors.isEmpty()) {
        for (int i = 0; i < laps.size(); ++i) {
            const RunLap *l = laps.at(i);
            // A lap is rebuilt also when only its competitor changed cars, even if its own car
            // stayed the same.
            if (movedLaps.contains(l) || (l->competitor && movedCompetitors.contains(l->competitor)))
                m_results.fullLapStale(i);
        }
    }
    resendFullLaps();
}
