#ifndef RUNRESULTSBUILDER_H
#define RUNRESULTSBUILDER_H

#include "runlap.h"
#include "runrecords.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QVector>

#include <limits>
#include <string>

class RunCompetitor;
struct RunFields;
class RunResultsOwner;

// What a run sends about its standing: the results payload (the race and qualifying orders,
// the gaps, a row per competitor, the run information) and the laps payload (the full list or
// the laps marked since the last update). It reads the run's fields (RunFields), writes only
// what the results set on its competitors and laps (places, gaps, type bits, prints sent),
// asks the run for the rest through RunResultsOwner (the leader, the best-sector laps, a finish
// a time limit makes due), and owns what it keeps between calls to send less work: the kept
// rows' keys, the ids sent, the race order settleGaps sorts again, the lap templates and
// prints, and the full list kept for a resend. The run keeps the names other code and the
// journal call and hands over; how a row or a lap object is built is this class's alone.
class RunResultsBuilder
{
public:
    RunResultsBuilder(const RunFields &run, RunResultsOwner &owner) : m_run(run), m_owner(owner) {}
    RunResultsBuilder(const RunResultsBuilder &) = delete;
    RunResultsBuilder &operator=(const RunResultsBuilder &) = delete;

    // A work for settleGaps that is no competitor's transponder.
    static const int NoTransponder = std::numeric_limits<int>::min();
    // The name a flag lap shows.
    static QString flagLapName(int lapCommand);

    QJsonObject calculateResults(bool emitResults, const QList<int> &changedTransponders, bool forceGaps,
                                 const QJsonArray &lastPassings);
    qint64 gapValue(const RunCompetitor *c, const RunCompetitor *ref) const;
    // See VexoRun::settleGaps.
    void settleGaps(int work, bool all, bool fresh);
    // The race order of the last settleGaps, sorted again by the next, with the effective times
    // of those whose distance did not move (off: sorted from map order every time).
    bool keepRaceOrder = true;
    // Anything may have moved: the next settleGaps sorts the field again.
    void forgetRaceOrder()
    {
        m_raceOrderKept = false;
        m_raceKeyLog.clear();
    }
    QJsonObject runInfoJson(bool withCompetitors);
    QJsonArray commentsJson(bool emitList);
    QJsonObject lapsJson(int mode, bool emitLaps);
    // See VexoRun::resendFullLaps.
    QJsonObject resendFullLaps(bool keepAgain);

    // Lap objects copied from a template per competitor name, number and kart (those strings
    // then shared, not copied into every lap), type and flag lists shared by their contents.
    // Off: every lap built key by key (the full build the tests compare with).
    bool lapTemplates = true;
    // An update leaves out a marked lap whose values are the ones the clients were last sent
    // of it, whatever marked it. Off: every marked lap is sent.
    bool dropUnchangedLaps = true;
    // A full laps list of at least this many laps is built by up to four threads, each a
    // stretch of it (0: never).
    int parallelLapsFrom = 20000;
    // Results rows are rebuilt only when what they show changed; off = rebuild every row.
    bool cacheResultRows = true;
    // Every row also reads the lap values it keeps and stops the program if they changed
    // (LAPVANE_CHECK_KEPT_ROWS=1: for the tests that drive the run through passings and edits).
    bool checkKeptLapParts = qEnvironmentVariableIsSet("LAPVANE_CHECK_KEPT_ROWS");
    qint64 rowsBuilt = 0; // results rows built afresh (not kept)

    // The next full laps list is kept for one resend (the end of a journal replay).
    void keepNextFullLaps() { m_keepFullLaps = true; }
    // A full list is kept for laps as they are now and for these very cars.
    bool fullLapsKeptFor(const QMap<int, RunCar> *carMap) const;
    // The kept list's lap at index i is built again when it is resent.
    void fullLapStale(int i) { m_fullLapsStale.append(i); }

private:
    const RunFields &m_run;
    RunResultsOwner &m_owner;
    void emitEvent(const QString &event, const QJsonObject &payload) const;
    // The competitors of the last results and of the ones before (those gone are sent as
    // removed), whether any of them shows a state, and the laps payload as last built.
    // (Swapped at the end of each call, so their storage is not allocated again.)
    QVector<qint32> m_resultIds, m_prevResultIds;
    qint32 m_runCompetitorsState = 0;
    QJsonObject m_lapsUpdate;

    void settleKeptOrder(int work);
    QJsonObject resultRow(RunCompetitor *c, int totalBest[RunLap::MaxSectors]);
    void unshareKeptRows();
    QJsonObject lapJson(RunLap *lap);
    QJsonObject lapsPayload(const QJsonArray &list, bool reloadAll, bool emitLaps);
    // A print of a lap object's values (equal objects, equal prints) and the epoch of the
    // prints the last full list set (see RunLap::sentPrint).
    static quint64 lapPrint(const QJsonObject &o);
    quint64 m_sentEpoch = 1;
    void noteSent(RunLap *lap, quint64 print) const
    {
        lap->sentPrint = print;
        lap->sentEpoch = m_sentEpoch;
    }
    // The full laps list of the end of a replay, kept for resendFullLaps (one use).
    bool m_keepFullLaps = false;
    QJsonArray m_fullLaps;
    QList<RunLap *> m_fullLapsOrder;
    QVector<int> m_fullLapsStale;
    QVector<int> m_fullLapsAvg;
    // The cars the kept list was built with (a resend for other cars builds in full).
    QMap<int, RunCar> m_fullLapsCars;
    static bool sameCars(const QMap<int, RunCar> &a, const QMap<int, RunCar> &b);
    // lapJson's templates (see lapTemplates): per competitor (nullptr for flag laps) the strings
    // its template holds; lapType / lapFlags lists by what they list. One per building thread.
    struct LapJsonCache {
        struct Template {
            QString name, num, carModel;
            QJsonObject object;
        };
        QHash<const RunCompetitor *, Template> templates;
        QHash<quint64, QJsonArray> lists;
        QJsonArray zeroSectors;
    };
    LapJsonCache m_lapCache;
    QJsonObject lapJson(RunLap *lap, LapJsonCache &cache);
    QJsonObject plainLapJson(RunLap *lap);
    static QJsonArray listOfCodes(LapJsonCache &cache, const int *codes, int n, const char *const *names, bool typeList);
    QJsonObject sectorsObject(const RunLap *lap) const;
    int sectorIndexFor(int k) const;
    int updateBestMarks(RunLap *lap, int *marks) const;

    // settleGaps' race order; kept (sorted again from m_raceKeyLog only) until a recalculation,
    // a command or a competitor coming or going.
    QVector<RunCompetitor *> m_raceOrder;
    QVector<RunCompetitor *> m_raceKeyLog;
    bool m_raceOrderKept = false;
    int m_raceKeptCount = 0;
    std::string m_rowKey; // scratch: what the row being built is made of
    std::string m_keyTail; // scratch: the end of a row key while kept lap bytes go in before it
    // Rows keep their lap values while this stays (see resultRow); the sector layout they read.
    quint64 m_lapPartsEpoch = 1;
    std::pair<int, int> m_lapPartsLayout{-1, -1};
    // The run information as last built (without competitors), what it was built from, and its
    // values that run with the clock.
    QJsonObject m_runInfo;
    std::string m_runInfoKey;
    QJsonObject m_runInfoPrintParams;
    qint64 m_runInfoClock[4] = {};
    // The results' "lapsTail" as last sent and its values (competitor, lap time).
    QJsonArray m_tail;
    QVector<QPair<int, int>> m_tailValues, m_tailScratch;
    // The run's laps the last "lapsTail" was read from (from index m_tailLapsFrom on) with what
    // it read of them, and the epoch it read them in.
    struct TailLap {
        const RunLap *lap;
        RunCompetitor *competitor;
        int complete; // RunLap::isComplete
        int lapTime;
        bool operator==(const TailLap &o) const
        {
            return lap == o.lap && competitor == o.competitor && complete == o.complete && lapTime == o.lapTime;
        }
    };
    QVector<TailLap> m_tailLaps, m_tailLapsScratch;
    int m_tailLapsFrom = 0;
    quint64 m_tailLapsEpoch = 0;
};

#endif // RUNRESULTSBUILDER_H
