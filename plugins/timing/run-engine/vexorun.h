#ifndef VEXORUN_H
#define VEXORUN_H

#include "lapranking.h"
#include "laprankingowner.h"
#include "runcompetitor.h"
#include "runevents.h"
#include "runfields.h"
#include "runhit.h"
#include "runlap.h"
#include "runrecords.h"
#include "runresultsbuilder.h"
#include "runresultsowner.h"
#include "stintsreport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>
#include <string>

class QThread;
class RunStorageWriter;
class TimingPluginLink;
class WriterInner;

// One run (heat): its passings, laps, competitors, flags and finish, and its journal. The
// places at each lap key are LapRanking's, which tells the run the laps they move; each
// competitor's stints are its RunStints', the intervals report StintsReport's; the results
// and laps payloads are RunResultsBuilder's, which reads the run's RunFields and asks the rest
// through RunResultsOwner.
class VexoRun : public QObject, public RunFields, private LapRankingOwner, private RunResultsOwner
{
    Q_OBJECT
public:
    explicit VexoRun(QObject *parent = nullptr, const QString &journalFileName = QString());
    ~VexoRun() override;

    static int liveCount();

    // Set-up by the timing plug-in.
    void setPlugin(TimingPluginLink *p) { plugin = p; }
    void setCarsList(const QMap<int, RunCar> *carMap);
    // The decoder's offset from the wall clock, taken as from the run's clock (a step of the wall
    // clock during the run leaves the pit times as they were).
    void setTimeDelta(int delta) { timeDelta = int(delta - clock.wallAhead()); }
    void detachFromRace();
    void closeJournal(bool v);

    // Collections.
    int hitInsertIndex(qint64 timestamp) const;
    static int lapInsertIndex(qint64 timestamp, const QList<RunLap *> &list);
    int lapIdIndex(int lapId) const;
    RunLap *findLapById(int lapId, int *index = nullptr) const;
    static int lapIndexIn(const RunLap *lap, const QList<RunLap *> &list);
    void insertLap(RunLap *lap);
    int insertLapByTime(RunLap *lap);
    void markLapUpdated(RunLap *lap);
    // The lap pass starts at the earliest lap an edit of c touched, listed or not.
    void takeTouched(RunCompetitor *c);
    // Lists the pit laps whose stint average moved since the last laps update, and the laps
    // showing keys whose entries were erased since.
    void takeAvgChanges();
    // Lists a lap as changed unless it is listed already.
    void listLap(RunLap *lap);
    // Notes c's best-list heads as shown; mark: lists the laps that became or stopped being one.
    void takeHeadChanges(RunCompetitor *c, bool mark);
    // Marks the laps of c showing the position entry at key that is not their own (an open lap
    // that passed no sector, deleted laps): the ranking marks the entry's own lap.
    // anchor: the lap that held an entry since erased (its neighbours may show that key).
    void markShowingKey(RunCompetitor *c, int key, const RunLap *anchor = nullptr);
    // An edit touched laps it did not list: the lap pass runs even with none listed.
    bool m_touchedLaps = false;
    // A batch lists no lap: a lap the run would have listed since the marks were cleared.
    bool m_listedInBatch = false;
    // A replay: the keys left to rank when the marks were cleared (a batch ranks none, so a
    // command lets keys go when the count grows).
    int m_keysToRankAt = 0;
    // Every lap is on the change list (after a batch): nothing more to mark until it is cleared.
    bool m_allLapsMarked = false;
    void markLapRefresh(RunLap *lap);
    void clearLapMarks();
    RunCompetitor *findCompetitor(int competitorId, int carId, int transponderId, int *kind = nullptr) const;
    void removeCompetitorFromRun(int competitorId);
    void releaseAll();

    // Track configurations.
    void setTrackConfigs(const QJsonArray &configs);
    bool detectTrackConfig(const RunLap *lap);

    // Hit intake.
    QJsonObject processHits(QList<RunHit> &hitList);
    // In batch mode: more passings of the batch the last processHits call began, as if they had
    // come in that call (its change lists and first changed lap carry on). A long batch is
    // handed over in pieces so that each piece reuses the memory of the one before.
    void continueHits(QList<RunHit> &hitList);
    void addHit(RunHit &hit);
    // The competitor takes the passing (the run holds it already), and again those it left out
    // that no passing holds off any more.
    void takeInto(RunCompetitor *comp, RunHit *p, bool joining);
    void takeAgainAfter(RunCompetitor *comp, const RunHit *out);
    void refuseResent(RunCompetitor *comp, RunHit *resent, int from);
    int findHit(const RunHit &hit) const;
    // The time of the newest passing of a line the run holds (0: none).
    qint64 newestPassingTs() const;
    // The racer who drove the kart of this passing at its time, when it left the kart at a switch
    // since (null: whoever holds the kart now).
    RunCompetitor *driverBeforeSwitch(const RunHit &hit) const;
    bool repeatsOneBefore(const RunHit &hit) const;
    void keepRepeat(const RunHit &hit);
    void takeBackRepeats(const RunHit &hit);
    void processChangedLaps();
    // The flag part of the lap pass alone, from the first changed lap on (a replay's, which runs
    // the whole pass only at its end, and a live call's between its passings), or from `from`.
    void carryFlags(int from = -1);
    // stale: applied again also when its flags stay (they were written without it).
    bool settleFlagsOf(RunLap *lap, int flags, bool stale = false);
    // A green restarts the run when it ends a red: a flag put in before it or taken out
    // decides that again.
    bool restartDue(const RunLap *green, int prevFlags) const;
    void setRestart(RunLap *green, bool restart);
    void moveUnheldKeys(const RunLap *green, int newOffset, int delta);
    RunLap *greenEndingRed(const RunLap *red) const;
    RunLap *restartAfterGreen(const RunLap *green) const;
    void makeRestart(RunLap *green, bool applyNow);
    void settleStints();
    // A live call of several passings: the finish or time limit may be due after passing h
    // (then the call's later passings are taken after it).
    bool finishMayFollow(const RunHit &h) const;

    // Flags, states and finish rules.
    void processFlagHit(RunHit *p, int prevIndex);
    void insertFlag(qint64 timestamp, int code, int transponderId);
    void finishRun(qint64 timestamp);
    // The run finished by the operator: automatic finishing is off from then on.
    void finishByHand(qint64 timestamp);
    void setFinishParams(const QJsonObject &params);
    void moveLap(const QJsonObject &data);
    void computeFinishLap();
    int pausedTime() const;
    int flagStatus() const;
    bool allCompetitorsFinished() const;
    bool hasPassings() const;
    qint64 lastPassingTimestamp() const;

    // Results and payloads.
    QJsonObject calculateResults(bool emitResults, const QList<int> &changedTransponders = QList<int>(),
                                 bool forceGaps = false, const QJsonArray &lastPassings = QJsonArray())
    {
        return m_results.calculateResults(emitResults, changedTransponders, forceGaps, lastPassings);
    }
    qint64 gapValue(const RunCompetitor *c, const RunCompetitor *ref) const { return m_results.gapValue(c, ref); }
    // The gaps as the run stands now, as a recalculation leaves them: those of the competitors
    // with transponder `work` (of every one when all) worked out, the whole-lap differences of
    // every one. Run after each passing taken, so that the gaps do not depend on how the
    // passings were grouped into calls (a replay, which knows no calls, gives the same).
    // fresh: after a command (anything may have moved), else after a passing.
    void settleGaps(int work, bool all, bool fresh) { m_results.settleGaps(work, all, fresh); }
    static const int NoTransponder = RunResultsBuilder::NoTransponder;
    QJsonObject runInfoJson(bool withCompetitors) { return m_results.runInfoJson(withCompetitors); }
    QJsonObject currentRunInfo();
    QJsonArray commentsJson(bool emitList) { return m_results.commentsJson(emitList); }
    QJsonObject lapsJson(int mode, bool emitLaps) { return m_results.lapsJson(mode, emitLaps); }
    // The full laps payload again (as lapsJson(0, true) gives it), reusing the one the end of a
    // journal replay sent: only laps marked since, or whose type bits that build moved, are built.
    // keepAgain: the list sent (in full or not) stays kept for one more resend (the first cars list after a
    // recovery sends it again; setCarsList rebuilds only the laps whose kart it moved).
    QJsonObject resendFullLaps(bool keepAgain = false) { return m_results.resendFullLaps(keepAgain); }
    // The results and laps payloads: their switches and counts.
    RunResultsBuilder &results() { return m_results; }
    const RunResultsBuilder &results() const { return m_results; }
    void rebuildLapPositions() { m_ranking.rebuildLapPositions(); }
    // The lap-key ranking: its switches and counts.
    LapRanking &ranking() { return m_ranking; }
    const LapRanking &ranking() const { return m_ranking; }
    // An edit, flag or new parameters: every competitor's stints are built in full next time.
    void stintsChangedAll()
    {
        for (RunCompetitor *c : qAsConst(competitors))
            c->stintsChanged();
    }
    // Runs the lap pass over every lap (after a batch of passings).
    void rebuildAfterBatch();
    // rebuildAndClean copies the run's passings this many at a time (0: all at once), each
    // piece's old passings freed before the next is copied.
    int rebuildPiece = 4096;

    static QString flagLapName(int lapCommand) { return RunResultsBuilder::flagLapName(lapCommand); }

    // Preparation and presets.
    void applyPreparation(const QJsonArray &preparation, bool keepExisting);
    void writePreparation();
    void setPilotsPreset(const QJsonArray &pilotsPreset);
    void setTeamsPreset(const QJsonArray &teamsPreset);
    void replacePreset(const QJsonObject &data);

    // Start and parameters.
    void startRun(const QJsonObject &request, const QJsonObject &settings);
    void updateRunParams(const QJsonObject &params);
    void updateRaceParams(const QJsonObject &params);
    void writeRunParams();
    QJsonObject runParamsJson() const;
    // Journal replay of a "RUNPARAMS:" record.
    void restoreRunParams(const QJsonObject &params);
    void rebuildAndClean(const QJsonObject &request, const QMap<int, RunCar> *carMap);

    // Archive loading and saving.
    int loadRunFromDb(const QMap<int, RunCar> *carMap);
    RunStorageWriter *saveToDatabase();
    RunStorageWriter *saveRun(bool &force, bool updateStats);
    void clearUnsavedChanges();
    void addComment(const QString &text, const QDateTime &time, bool emitList);

    // Penalties and points.
    void setPenalty(const QJsonObject &penalty);
    void assignPoints(const QJsonObject &data);

    // Lap edits and run comments.
    void deleteLap(qint64 lapId);
    void rejectLap(qint64 lapId);
    void undeleteLap(const QJsonObject &data);
    void unrejectLap(const QJsonObject &data);
    void updateComment(const QJsonObject &data);
    void removeLapFromRun(RunLap *lap, int index, int mask);
    void removeComment(int commentId);
    // A replay of the journal tells the run, beside each line's own command, the passings it
    // handed over and every other line it took: a call of new passings carries out the finish
    // its pass finds due, an edit's pass walks only from where it changed laps, and an
    // INSERTFLAG or SETAUTOFINISH line gives back what the command changed besides its passing
    // line (a finish by hand turns the finish rule off).
    void replayedPassings(const QList<RunHit> &hits);
    void replayedLine(const QByteArray &line);
    // A finish the pass over the whole run finds due before where the edits after the last call
    // of passings (and after the last change of the finish rule) walked is none live had pending.
    void finishRecovery();
    void resetModifiedFlags();
    void enableEditing();

    // Competitor edits.
    void switchCar(const QJsonObject &data, bool internal = false);
    void removeCompetitors(const QJsonObject &data);
    void renameCompetitor(const QJsonObject &data);
    void renameTeam(const QJsonObject &data);
    void updateResultsData(const QJsonObject &data);

    // Pilot changes and the intervals report.
    void changePilot(const QJsonObject &data);
    void setPendingPilotChange(const QJsonObject &data);
    void changePilotTeam(const QJsonObject &data);
    void recalculatePilotIntervals();
    void intervalsReport(bool rebuild, bool all);

    // Lines given to the journal so far, and how many of them are in the file; a
    // passing is acknowledged to the decoder only once its line is written.
    qint64 journalLinesQueued() const { return m_journalLinesQueued; }
    qint64 journalLinesWritten() const;
    qint64 journalSyncs() const;

signals:
    void writeJournalString(QString v);
    void writeJournalStrings(QStringList lines);
    void cleanUpJournal(bool v);
    // Queued from the writer's thread after each block reaches the file.
    void journalLinesWrittenChanged(qint64 linesWritten);

public slots:
    void updateRunId(int newRunId);

public:
    bool saving = false;
    qint32 trackConfigLines = 0;
    qint32 nextTempCompetitorId = -10000;
    qint32 commentCounter = 0;
    int nextLapId = 0;
    RunLap *finishFlagLap = nullptr;
    QList<RunTrackConfig> trackConfigs;
    qint32 smsRaceId = -1;
    qint64 runOpenedTs = 0;
    qint32 requestedTrackConfigId = -1;
    bool trackConfigDetected = false;
    bool journalClosed = false;
    // The intervals report as last built.
    const QJsonArray &intervalsData() const { return m_stintsReport.data(); }
    bool intervalsChanged = false;
    WriterInner *journalWriter = nullptr;
    QThread *journalThread = nullptr;
    bool modified = false;
    qint32 remoteDbMinimalRunDuration = 0;
    qint64 lapsWalked = 0;   // laps the lap pass went through
    qint32 startLightsVariant = -1;
    // Per sector count, the time of the earliest sector passing (any kart's) showing it (0: none).
    qint64 sectorsTaughtAt[RunLap::MaxSectors + 2] = {};
    qint32 autoFinish = 1;
    qint32 minimalLapTime = 3000;
    qint32 autoStartLane = 0;
    bool pitInAsLap = false;
    bool pitOutAsLap = false;
    qint32 timeFinishDone = 0;
    qint64 hitCounter = 0;
    QMap<int, RunPresetCompetitor> presetCompetitors;
    QList<qint32> droppedCompetitorDbIds;
    QList<RunHit *> hits;
    QList<RunHit *> newHits;
    QList<RunHit *> changedHits;
    QList<qint64> removedHits;
    // Passings taken in and refused afterwards (fed in time they were resends); freed with the run.
    QList<RunHit *> refusedHits;
    // Passings refused as a resend of their kart's passing of the line just before (less than a
    // second): kept by time, in no lap, so that a passing fed later between the two takes them
    // in as fed in time; stored with the run. An exact copy of a passing is not kept.
    QList<RunHit *> repeatHits;
    QList<RunLap *> lapsById, dbChangedLaps, removedLaps, pauseLaps;
    qint32 firstChangedLap = 0;
    QJsonObject raceData;
    qint32 pendingFinish = 0;
    qint64 pendingFinishTs = 0;
    // The time of the lap the lap pass last found a finish due at.
    qint64 pendingFinishFoundAt = 0;
    // The finishes the lap passes found due since none was (the lap's time, the finish's
    // moment), in time order: a pass that takes back the last one (the lap of the finish
    // number after a restart, the restart deleted) leaves one found before its laps standing.
    QVector<QPair<qint64, qint64>> m_finishesFound;
    void finishFoundDue(qint64 at, qint64 ts);
    // A replay: where the lap passes of the edits after the last call of new passings began (a
    // lap's time; max: no edit since).
    qint64 m_dueFrom = 0;
    // A replay: where the lap passes called since the last line began (max: none).
    qint64 m_passFrom = std::numeric_limits<qint64>::max();
    // The finish rule a finish found due was found under: another one drops it.
    struct FinishRule
    {
        qint32 type, param, extraLaps;
        bool operator==(const FinishRule &o) const { return type == o.type && param == o.param && extraLaps == o.extraLaps; }
    };
    FinishRule finishRule() const { return {finishType, finishParam, extraLaps}; }
    void finishRuleSet(const FinishRule &before);
    FinishRule m_replayRule{0, 0, 0};
    // Whether laps of c far apart in time may show one key (see markShowingKey).
    bool keysOutOfOrder(RunCompetitor *c);

private:
    // A finish flag given turns the finish rule and automatic finishing off.
    void finishFlagGiven();
    qint64 m_journalLinesQueued = 0;
    bool journalOpen() const { return journalWriter && !fromArchive && !replaying; }
    void journal(const QString &line);
    // While a batch of passings is worked in, its journal lines are held and handed to the
    // writer's thread at once when the batch is done: one wake-up of that thread per batch,
    // none in the middle of the work before the refresh. Everything else sent to the writer
    // hands the held lines over first, so the journal keeps their order.
    class JournalHold
    {
    public:
        explicit JournalHold(VexoRun *run) : m_run(run) { ++m_run->m_journalHold; }
        ~JournalHold()
        {
            if (--m_run->m_journalHold == 0)
                m_run->postHeldJournal();
        }
        JournalHold(const JournalHold &) = delete;
        JournalHold &operator=(const JournalHold &) = delete;

    private:
        VexoRun *m_run;
    };
    void postHeldJournal();
    // The first transponder of the passings whose results are being sent, for the hop trace.
    int m_tracedTransponder = 0;
    bool m_resultsOfPassings = false;
    bool m_lapsOnlyAppended = false;
    void forgetRaceOrder() { m_results.forgetRaceOrder(); }
    int m_journalHold = 0;
    QStringList m_journalHeld;
    void emitEvent(const QString &event, const QJsonObject &payload);
    // Only passings raise sectorsPassedMax: a lap edit re-shares them, and a lap read again
    // while another was deleted would leave the sector gaps counted otherwise once it is restored.
    void takeCompetitorChanges(RunCompetitor *c, bool raiseSectors = true);
    void teachSectorsFrom(const RunHit *hit);
    // The run's count taught by passings up to ts (a count no passing taught: known).
    int countTaughtBefore(qint64 ts) const
    {
        int known = sectorsCount;
        while (known > 0 && !reversed && sectorsTaughtAt[qMin(known, int(RunLap::MaxSectors) + 1)] > ts)
            --known;
        return known;
    }
    void raiseSectorsCount(int count);
    void applyFlagToCompetitors(RunLap *flagLap);
    void dropCompetitorLaps(RunCompetitor *c);
    void removeLapFromLaps(RunLap *lap);
    void renumberRunIndex(int from);
    qint64 timeLimitMoment() const;
    // The newest lap of the run before index that is not deleted (the one the lap pass carries from).
    RunLap *lapBefore(int index) const;
    // A lap's running lap number of the race as the lap before it leaves it (the lead aside).
    static void carryLapNumber(RunLap *lap, const RunLap *prev);
    // Preparation helpers.
    RunCompetitor *createPreparedCompetitor(const QJsonObject &entry, int competitorId);
    void handOverChanges(RunCompetitor *c);
    void reidentifyCompetitor(RunCompetitor *c, int newId, int pilotId, bool setCar, int carId);
    void reseatCompetitor(RunCompetitor *c, int carId);
    void dropCompetitorRecord(RunCompetitor *c);
    static bool holdsLaps(const RunCompetitor *c);
    // The next temporary id that no competitor, prepared racer, team or pilot of the run holds.
    int takeTempCompetitorId();
    // Lap edit helpers.
    void beginEdit();
    void publishEdit(bool forceGaps, bool withIntervals);
    void takeOverHardDeletion(RunCompetitor *c, RunLap *lap, QJsonObject &lapsToRemove);
    void takeDroppedLaps(RunCompetitor *c, QJsonObject &lapsToRemove);

    int m_depth = 0;
    // A passing taken after every lap of the run: no kart's distance before it changes.
    bool m_passingAtEnd = false;
    // Inside processHits (a call of passings).
    bool m_takingHits = false;
    // Passings kept as resends taken in again: journaled when they came.
    bool m_takingBack = false;
    // A lap's sectors changed the distance its kart had while it was under way: the next pass
    // ranks again the sector keys passed since its start (max: none).
    qint64 m_sectorKeysFrom = std::numeric_limits<qint64>::max();
    // The pass to come is that of passings that all landed after every lap.
    bool m_inOrderCall = false;
    // The lap the last passing taken went to (its kart's newest).
    RunLap *m_hitLap = nullptr;
    qint64 m_dueTimeLimit = 0;
    // The lap the lap pass is at while it ranks that lap's key (-1 otherwise), and the laps before
    // it that ranking made leader or took the lead from (their running lap number of the race is
    // worked out again after the pass).
    int m_walkAt = -1;
    int m_leadMovedFrom = -1;
    int m_leadMovedTo = -1;
    bool m_noteLeadMoved = false;
    // A move runs: its inner commands journal nothing (its one line brings them back).
    bool m_moving = false;
    // A finish or time limit the run puts in by itself while a move runs is no part of the
    // move: a replay of the move puts in none, so it is journaled as its own lines.
    class OwnLinesInMove
    {
    public:
        explicit OwnLinesInMove(VexoRun *run) : m_run(run), m_was(run->replaying)
        {
            if (m_run->m_moving)
                m_run->replaying = false;
        }
        ~OwnLinesInMove() { m_run->replaying = m_was; }
        OwnLinesInMove(const OwnLinesInMove &) = delete;
        OwnLinesInMove &operator=(const OwnLinesInMove &) = delete;

    private:
        VexoRun *m_run;
        bool m_was;
    };
    void noteCountingMoved(const RunLap *lap);
    void noteLeadMoved(const RunLap *lap);
    // RunCompetitor::pitChangesUndoneCount() when a replay last computed the stints.
    quint64 m_pitChangesUndoneSettled = 0;
    LapRanking m_ranking{competitors, *this};
    StintsReport m_stintsReport;
    RunResultsBuilder m_results{*this, *this};
    // What the ranking moved, listed for the laps update.
    void lapRankChanged(RunLap *lap) override { markLapUpdated(lap); }
    void keyRankChanged(RunCompetitor *c, int key) override { markShowingKey(c, key); }
    void entryRankChanged(RunCompetitor *c, RunLap *lap, int key, bool leadMoved) override;
    // What the payloads ask of the run and set on it.
    int runPausedTime() const override { return pausedTime(); }
    int runFlagStatus() const override { return flagStatus(); }
    void timeLimitReached(qint64 ts) override;
    void countFinishLap() override { computeFinishLap(); }
    bool resultsOfPassings() const override { return m_resultsOfPassings; }
    bool lapsOnlyAppended() const override { return m_resultsOfPassings && m_lapsOnlyAppended; }
    int tracedTransponder() const override { return m_tracedTransponder; }
    void lapsUpdateBegins(bool fullList) override;
    void lapLeftRun(RunLap *lap) override
    {
        if (!deletedLaps.contains(lap))
            deletedLaps.append(lap);
    }
    void deletedLapsSent() override { deletedLaps.clear(); }
    void leaderChosen(RunCompetitor *c) override { leader = c; }
    void bestSectorLapMoved(int i, RunLap *lap) override
    {
        markLapRefresh(bestSectorLaps[i]);
        bestSectorLaps[i] = lap;
    }
    void forceUpdateSent() override { forceUpdate = false; }
    void printRunName(const QJsonValue &name) override { printParams.insert(QStringLiteral("_RUNNAME"), name); }
};

#endif // VEXORUN_H
