// Start of a run, its parameters and their journal record, and the rebuild from passings.
#include "vexorun.h"

#include "lapvaneclock.h"
#include "timingpluginlink.h"

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace {
// Compact JSON holds no line breaks, and Qt escapes those inside strings, so a record built from
// it stays a single line of text.
QString compactObject(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The status is an index into the table. A value outside 0 to 4 falls back to the first name: 4
// gives "warmup", while 7 or -1 gives "green".
QString flagStateName(int status)
{
    static const char *names[] = {"green", "yellow", "red", "finish", "warmup"};
    return QLatin1String(status >= 0 && status <= 4 ? names[status] : names[0]);
}

// Tells a missing key from one that is there with a null value. A null in the request counts as
// present, so it replaces the stored setting and then reads as the default: sortMode null gives 0,
// not the setting's mode.
bool present(const QJsonObject &o, const QString &key)
{
    return !o.value(key).isUndefined();
}
} // namespace

// Settles the parameters first, then feeds the start flag through processHits() like any other
// hit, and only then journals the parameters and emits the events. Some values fall back to the
// settings when the request lacks them; others take a fixed default or keep what the run already
// had.
void VexoRun::startRun(const QJsonObject &request, const QJsonObject &settings)
{
    stintsChangedAll();
    finishType = FinishNone;
    // The settings give the finish rule only while the request has no useAutoFinish. Once the
    // request has that key, both parts come from it, and a request without autoFinishParam gets 0
    // rather than the number from the settings.
    finishParam = settings.value(QStringLiteral("autoFinishParam")).toInt(0);
    QString finishText = settings.value(QStringLiteral("useAutoFinish")).toString();
    if (present(request, QStringLiteral("useAutoFinish"))) {
        finishText = request.value(QStringLiteral("useAutoFinish")).toString();
        finishParam = request.value(QStringLiteral("autoFinishParam")).toInt(0);
    }
    // Any other text leaves FinishNone, although finishParam keeps the number read above.
    if (finishText == QLatin1String("LAPS"))
        finishType = FinishByLaps;
    else if (finishText == QLatin1String("TIME"))
        finishType = FinishByTime;
    // Read through a variant, so a number and a numeric string both work. A duration of 10 becomes
    // a finish by time at 600 seconds and replaces the rule chosen above; 0 or an unreadable value
    // leaves that rule as it is.
    if (request.contains(QStringLiteral("remoteRunDuration"))) {
        // Minutes from the remote service; a duration always means a finish by time.
        const int d = request.value(QStringLiteral("remoteRunDuration")).toVariant().toInt() * 60;
        if (d >= 1) {
            finishType = FinishByTime;
            finishParam = d;
        }
    }
    const qint64 startTs = request.value(QStringLiteral("startTimestamp")).toVariant().toLongLong();

    // The run opens under green unless the request carries the "control" modifier, which opens it
    // under warmup. Only then is startLightsVariant taken into the run, with -1 when it is
    // missing.
    int startFlag = RunLine::Green;
    if (request.value(QStringLiteral("modifier")).toString() == QLatin1String("control")) {
        startLightsVariant = request.value(QStringLiteral("startLightsVariant")).toInt(-1);
        startFlag = RunLine::Warmup;
    }
    startType = request.value(QStringLiteral("startType")).toString();

    // The run's spans are measured from here on the steady clock.
    clock.anchor();
    // A flag travels as a hit whose laneId holds the flag code. Its time is the requested start
    // or, when that is 0 or missing, the clock's present time, so the clock has to be anchored
    // before this.
    RunHit flag;
    flag.timestamp = startTs != 0 ? startTs : clock.now();
    flag.laneId = startFlag;
    // The opening time is kept apart from runStartTs, which stays 0 for a run that waits for its
    // first passing.
    runOpenedTs = flag.timestamp;

    remoteDbMinimalRunDuration = request.value(QStringLiteral("remoteDbMinimalRunDuration")).toInt(0);
    setTrackConfigs(request.value(QStringLiteral("trackConfigs")).toArray());
    sortMode = present(request, QStringLiteral("sortMode")) ? request.value(QStringLiteral("sortMode")).toInt(0)
                                                            : settings.value(QStringLiteral("sortMode")).toInt(0);

    runNum = request.value(QStringLiteral("runNum")).toInt(0);
    runId = request.value(QStringLiteral("runId")).toInt(-1);
    runName = request.value(QStringLiteral("runName")).toString();
    smsRaceId = request.value(QStringLiteral("smsRaceId")).toInt(-1);
    raceId = request.value(QStringLiteral("raceId")).toInt(-1);
    raceName = request.value(QStringLiteral("raceName")).toString();
    if (present(request, QStringLiteral("printParams")))
        printParams = request.value(QStringLiteral("printParams")).toObject();
    extraLaps = request.value(QStringLiteral("extraLaps")).toInt(0);
    closeJustAfterFinish = request.value(QStringLiteral("closeJustAfterFinish")).toBool(false);
    // Without the key the run gets -1; a key that is present but holds no number gives 0.
    raceRunId = present(request, QStringLiteral("raceRunId")) ? request.value(QStringLiteral("raceRunId")).toInt(0) : -1;

    // For this flag and the automatic start lane the request wins over the settings, even when it
    // says false or 0.
    waitFirstPassing = present(request, QStringLiteral("waitFirstPassing"))
        ? request.value(QStringLiteral("waitFirstPassing")).toBool(false)
        : settings.value(QStringLiteral("waitFirstPassing")).toBool(false);
    autoStartLane = present(request, QStringLiteral("autoStartLane"))
        ? request.value(QStringLiteral("autoStartLane")).toInt(0)
        : settings.value(QStringLiteral("autoStartLane")).toInt(0);
    // 0 stands for "not started yet". restoreRunParams() relies on it together with
    // waitFirstPassing to bring a run back into Waiting, so a start left over from earlier must
    // not remain here.
    if (waitFirstPassing)
        runStartTs = 0;

    // The presets and the preparation are in place before the start flag is fed below.
    setPilotsPreset(request.value(QStringLiteral("pilotsPreset")).toArray());
    setTeamsPreset(request.value(QStringLiteral("teamsPreset")).toArray());
    applyPreparation(request.value(QStringLiteral("preparation")).toArray(), false);

    // Both members begin with the same id. Only trackConfigId goes into the journal record, so a
    // restored run gets its requested id from there.
    requestedTrackConfigId = present(request, QStringLiteral("trackConfigId"))
        ? request.value(QStringLiteral("trackConfigId")).toInt(-1)
        : settings.value(QStringLiteral("trackConfigId")).toInt(-1);
    trackConfigId = requestedTrackConfigId;
    if (present(request, QStringLiteral("runQueueGuid")))
        runQueueGuid = request.value(QStringLiteral("runQueueGuid")).toString();
    // Without this object the two pit settings keep their present values. With it, a missing entry
    // turns its setting off.
    if (request.value(QStringLiteral("raceAdditionalParams")).isObject()) {
        const QJsonObject extra = request.value(QStringLiteral("raceAdditionalParams")).toObject();
        pitInAsLap = extra.value(QStringLiteral("pitInAsLap")).toBool(false);
        pitOutAsLap = extra.value(QStringLiteral("pitOutAsLap")).toBool(false);
    }

    // Fed after the parameters are set and before the event is built, because runStartTs and
    // flagStatus() are read below with the start flag already taken in.
    QList<RunHit> flagList{flag};
    processHits(flagList);

    QJsonObject started;
    started.insert(QStringLiteral("runId"), runId);
    started.insert(QStringLiteral("raceId"), raceId);
    started.insert(QStringLiteral("runNum"), runNum);
    started.insert(QStringLiteral("runName"), runName);
    // JSON numbers are doubles. Millisecond times are far below 2^53, so they pass through without
    // losing a digit.
    started.insert(QStringLiteral("runStartTs"), double(runStartTs));
    started.insert(QStringLiteral("finishType"), finishType);
    started.insert(QStringLiteral("finishParam"), finishParam);
    // Passed on exactly as it was requested, and left out when the request has none, unlike the
    // journal record, which always carries the member's value.
    if (present(request, QStringLiteral("startType")))
        started.insert(QStringLiteral("startType"), request.value(QStringLiteral("startType")));
    // The event names this value sortType, the key updateRunParams() also takes, while the journal
    // record calls it sortMode. The two must not be mixed up when a reader of either is changed.
    started.insert(QStringLiteral("sortType"), sortMode);
    started.insert(QStringLiteral("waitFirstPassing"), waitFirstPassing);
    started.insert(QStringLiteral("runQueueGuid"), runQueueGuid);
    started.insert(QStringLiteral("runOpenedTs"), double(runOpenedTs));
    started.insert(QStringLiteral("flagState"), flagStateName(flagStatus()));
    if (present(request, QStringLiteral("startLightsVariant")))
        started.insert(QStringLiteral("startLightsVariant"), request.value(QStringLiteral("startLightsVariant")));
    started.insert(QStringLiteral("pitInAsLap"), pitInAsLap);
    started.insert(QStringLiteral("pitOutAsLap"), pitOutAsLap);

    // Set after the start flag has been fed, so Waiting stands whatever state the feeding left.
    if (waitFirstPassing)
        state = Waiting;
    writeRunParams();

    if (plugin) {
        emitEvent(RunEvent::newRunStarted(), started);
        // Start signals need the variant and the flag to agree: variant 1 under status 0 is a
        // standing start, variant 2 under status 4 a rolling one. Variant 2 under green, or a
        // missing variant, sends nothing.
        const int variant = request.value(QStringLiteral("startLightsVariant")).toInt(0);
        const int status = flagStatus();
        QString signal;
        if (variant == 1 && status == 0)
            signal = QStringLiteral("STANDING_START");
        else if (variant == 2 && status == 4)
            signal = QStringLiteral("ROLLING_START");
        if (!signal.isEmpty()) {
            QJsonObject o;
            o.insert(QStringLiteral("startVariant"), signal);
            emitEvent(RunEvent::makeStartSignals(), o);
        }
    }
    commentsJson(true);
    lapsJson(1, true);
    if (plugin)
        emitEvent(RunEvent::runIdUpdated(), runInfoJson(true));
    calculateResults(true);
}

// The full set of parameters as restoreRunParams() reads them back, so a key added or renamed here
// must be changed there too.
QJsonObject VexoRun::runParamsJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("runId"), runId);
    o.insert(QStringLiteral("raceRunId"), raceRunId);
    o.insert(QStringLiteral("raceId"), raceId);
    o.insert(QStringLiteral("raceName"), raceName);
    o.insert(QStringLiteral("runNum"), runNum);
    o.insert(QStringLiteral("runGuid"), runGuid);
    o.insert(QStringLiteral("runQueueGuid"), runQueueGuid);
    o.insert(QStringLiteral("runName"), runName);
    o.insert(QStringLiteral("runStartTs"), double(runStartTs));
    o.insert(QStringLiteral("finishType"), finishType);
    o.insert(QStringLiteral("finishParam"), finishParam);
    o.insert(QStringLiteral("startType"), startType);
    o.insert(QStringLiteral("waitFirstPassing"), waitFirstPassing);
    o.insert(QStringLiteral("sortMode"), sortMode);
    o.insert(QStringLiteral("closeJustAfterFinish"), closeJustAfterFinish);
    o.insert(QStringLiteral("extraLaps"), extraLaps);
    o.insert(QStringLiteral("trackConfigId"), trackConfigId);
    o.insert(QStringLiteral("runOpenedTs"), double(runOpenedTs));
    o.insert(QStringLiteral("smsRaceId"), smsRaceId);
    o.insert(QStringLiteral("pitInAsLap"), pitInAsLap);
    o.insert(QStringLiteral("pitOutAsLap"), pitOutAsLap);
    o.insert(QStringLiteral("printParams"), printParams);
    // The clock adds its own entries to the same object, and restoreRunParams() hands them back
    // through restoreFrom().
    clock.writeTo(o);
    return o;
}

// The counterpart of runParamsJson(). Most entries use the present member as the default, so a
// record that lacks a key or holds the wrong type there leaves that parameter unchanged.
void VexoRun::restoreRunParams(const QJsonObject &o)
{
    stintsChangedAll();
    runId = o.value(QStringLiteral("runId")).toInt(runId);
    raceRunId = o.value(QStringLiteral("raceRunId")).toInt(raceRunId);
    raceId = o.value(QStringLiteral("raceId")).toInt(raceId);
    raceName = o.value(QStringLiteral("raceName")).toString(raceName);
    runNum = o.value(QStringLiteral("runNum")).toInt(runNum);
    // The guid is the exception: it does not fall back to the member. A record without one gives
    // the run a new guid, so it is never left empty.
    runGuid = o.value(QStringLiteral("runGuid")).toString();
    if (runGuid.isEmpty())
        runGuid = QUuid::createUuid().toString();
    runQueueGuid = o.value(QStringLiteral("runQueueGuid")).toString(runQueueGuid);
    runName = o.value(QStringLiteral("runName")).toString(runName);
    runStartTs = qint64(o.value(QStringLiteral("runStartTs")).toDouble(double(runStartTs)));
    finishType = o.value(QStringLiteral("finishType")).toInt(finishType);
    finishParam = o.value(QStringLiteral("finishParam")).toInt(finishParam);
    startType = o.value(QStringLiteral("startType")).toString(startType);
    waitFirstPassing = o.value(QStringLiteral("waitFirstPassing")).toBool(waitFirstPassing);
    sortMode = o.value(QStringLiteral("sortMode")).toInt(sortMode);
    closeJustAfterFinish = o.value(QStringLiteral("closeJustAfterFinish")).toBool(closeJustAfterFinish);
    extraLaps = o.value(QStringLiteral("extraLaps")).toInt(extraLaps);
    trackConfigId = o.value(QStringLiteral("trackConfigId")).toInt(trackConfigId);
    requestedTrackConfigId = trackConfigId;
    runOpenedTs = qint64(o.value(QStringLiteral("runOpenedTs")).toDouble(double(runOpenedTs)));
    smsRaceId = o.value(QStringLiteral("smsRaceId")).toInt(smsRaceId);
    pitInAsLap = o.value(QStringLiteral("pitInAsLap")).toBool(pitInAsLap);
    pitOutAsLap = o.value(QStringLiteral("pitOutAsLap")).toBool(pitOutAsLap);
    // Anything but an object is ignored, so the print parameters already held are not wiped.
    if (o.value(QStringLiteral("printParams")).isObject())
        printParams = o.value(QStringLiteral("printParams")).toObject();
    clock.restoreFrom(o);
    // A run that was still waiting has no start time. One whose first passing had already set
    // runStartTs does not go back to Waiting.
    if (waitFirstPassing && runStartTs == 0)
        state = Waiting;
}

// Each record is a complete snapshot and not a difference, so one record is enough to restore the
// parameters. Nothing is written while the journal is not open.
void VexoRun::writeRunParams()
{
    if (journalOpen())
        journal(QStringLiteral("RUNPARAMS:") + compactObject(runParamsJson()));
}

// Changes only the parameters whose keys are present. The rule in force before the change is kept
// and handed to finishRuleSet() at the end, once type, parameter and extra laps all have their new
// values.
void VexoRun::updateRunParams(const QJsonObject &params)
{
    stintsChangedAll();
    const FinishRule before = finishRule();
    if (params.contains(QStringLiteral("runName")))
        runName = params.value(QStringLiteral("runName")).toString();
    if (params.contains(QStringLiteral("waitFirstPassing")))
        waitFirstPassing = params.value(QStringLiteral("waitFirstPassing")).toBool();
    if (params.contains(QStringLiteral("finishType")))
        finishType = params.value(QStringLiteral("finishType")).toInt(0);
    // The type must already be updated, because it decides the unit: laps are taken as they are,
    // minutes become seconds, so 15 gives 900 for a finish by time. With no finish rule the number
    // is ignored. A finishParamSeconds in the same request replaces the result.
    if (params.contains(QStringLiteral("finishParam"))) {
        const int v = params.value(QStringLiteral("finishParam")).toInt(0);
        if (finishType == FinishByLaps)
            finishParam = v;
        else if (finishType == FinishByTime)
            finishParam = v * 60;
    }
    // SMS-Timing durations hold seconds: taken here, so the rule is compared and journaled as
    // the run goes on with it.
    if (finishType == FinishByTime && params.contains(QStringLiteral("finishParamSeconds")))
        finishParam = params.value(QStringLiteral("finishParamSeconds")).toInt();
    if (params.contains(QStringLiteral("closeAfterFinish")))
        closeJustAfterFinish = params.value(QStringLiteral("closeAfterFinish")).toBool();
    if (params.contains(QStringLiteral("sortType"))) {
        const int old = sortMode;
        sortMode = params.value(QStringLiteral("sortType")).toInt(0);
        // Results are worked out again only when the mode really changes; sending the same mode
        // again costs nothing.
        if (sortMode != old) {
            forceUpdate = true;
            calculateResults(true);
        }
    }
    if (params.contains(QStringLiteral("extraLaps"))) {
        const int v = params.value(QStringLiteral("extraLaps")).toInt(0);
        // A finish lap that is already fixed includes the old extra laps, so they are taken off
        // before the new ones are added: finish lap 20 with 2 extra laps becomes 23 when 5 are
        // asked for. At 0 no finish lap is fixed and there is nothing to move.
        if (finishLap != 0)
            finishLap = finishLap - extraLaps + v;
        extraLaps = v;
    }
    finishRuleSet(before);
    // For a stored run this marks the edit for saving, even if the values sent equal the old ones.
    if (fromArchive)
        modified = true;
    writeRunParams();
}

void VexoRun::updateRaceParams(const QJsonObject &params)
{
    stintsChangedAll();
    if (!params.contains(QStringLiteral("raceName")))
        return;
    const QString name = params.value(QStringLiteral("raceName")).toString();
    // Only a different name marks a stored run as edited, though the journal record is written
    // either way.
    if (fromArchive && name != raceName)
        modified = true;
    raceName = name;
    writeRunParams();
}

// Throws away what was derived from the passings, then feeds copies of them through the normal
// processing. The car map is kept as a pointer, not copied, so it must live for as long as the run
// uses it.
void VexoRun::rebuildAndClean(const QJsonObject &request, const QMap<int, RunCar> *carMap)
{
    stintsChangedAll();
    Q_UNUSED(request);
    cars = carMap;
    pauseLaps.clear();

    // Laps without a competitor belong to the run; the others die with their competitor.
    QSet<RunLap *> runOwned;
    // Gathered before anything is deleted, since l->competitor cannot be read once the lap is
    // gone. The set holds a lap once even if both lists name it, so it is not deleted twice.
    for (RunLap *l : qAsConst(lapsById)) {
        removedLaps.removeAll(l);
        if (!l->competitor)
            runOwned.insert(l);
    }
    for (RunLap *l : qAsConst(removedLaps)) {
        if (!l->competitor)
            runOwned.insert(l);
    }
    lapsById.clear();
    newHits.clear();
    removedHits.clear();

    qDeleteAll(competitors);
    qDeleteAll(runOwned);
    qDeleteAll(refusedHits);
    refusedHits.clear();
    qDeleteAll(repeatHits);
    repeatHits.clear();
    competitors.clear();
    forgetRaceOrder();
    pilots.clear();
    teams.clear();
    presetCompetitors.clear();
    laps.clear();
    dbChangedLaps.clear();
    deletedLaps.clear();
    removedLaps.clear();
    comments.clear();
    changedHits.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    // These pointers refer to laps deleted above and must not survive them.
    leader = nullptr;
    timeLimitLap = nullptr;
    for (auto &b : bestSectorLaps)
        b = nullptr;

    // The old passings now belong to this local list, and hits starts empty for the processing to
    // fill anew.
    QList<RunHit *> working = hits;
    hits.clear();
    finishFlagLap = nullptr;
    // Temporary competitor ids count downwards, so the rebuilt run hands them out from the top
    // again.
    nextTempCompetitorId = -10000;
    batch = true;
    // Copied and taken in pieces, each piece's old passings freed before the next: the rebuilt
    // run reuses their memory (a whole day's copies at once would hold every passing three times).
    const int piece = rebuildPiece > 0 ? rebuildPiece : qMax(1, working.size());
    QList<RunHit> copies;
    int from = 0;
    do {
        const int to = qMin(working.size(), from + piece);
        copies.clear();
        copies.reserve(to - from);
        for (int k = from; k < to; ++k) {
            // The copy keeps what was measured and drops what an earlier processing concluded, so
            // competitor, laps and rejection are decided afresh.
            RunHit c(*working.at(k));
            c.competitorId = -1;
            c.lapIds.clear();
            c.isNew = false;
            c.rejected = false;
            c.flagState = 0;
            copies.append(c);
        }
        // Only the first piece starts the processing; the later ones carry on from it. As the loop
        // body runs at least once, processHits() is also called for an empty run.
        if (from == 0)
            processHits(copies);
        else
            continueHits(copies);
        // The processing was given copies, so the originals can go now. The slots are nulled to
        // leave no dangling pointers in the list.
        for (int k = from; k < to; ++k) {
            delete working.at(k);
            working[k] = nullptr;
        }
        from = to;
    } while (from < working.size());
    // The passings fed again are not news, so the lists gathered along the way are emptied before
    // normal work resumes.
    newHits.clear();
    changedHits.clear();
    batch = false;

    rebuildAfterBatch();
    calculateResults(true);
    lapsJson(0, true);
}
