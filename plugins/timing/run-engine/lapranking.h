#ifndef LAPRANKING_H
#define LAPRANKING_H

#include "positiontable.h"

#include <QMap>
#include <QSet>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>
#include <limits>

class LapRankingOwner;
class RunCompetitor;

// The places of the competitors at each lap key of a run: which position and change every
// position entry shows. It owns what ranking needs between passes (each competitor's values
// read once per pass, the field in distance order, the rankings kept per key while nothing
// they read moved) and is told about laps changing only through the competitors' key lists
// (positionsToRank, positionsTouched) and flagsChanged(). What the new places mean for the
// laps update goes back through LapRankingOwner. It stands apart from the run because the
// order of a key is one rule with its own data and its own shortcuts: the run's lap pass walks
// laps, flags and finishes, and asks for a key to be ranked.
class LapRanking
{
public:
    // A key no entry has.
    static const int NoKey = std::numeric_limits<int>::min();

    LapRanking(const QMap<int, RunCompetitor *> &competitors, LapRankingOwner &owner)
        : m_competitors(competitors), m_owner(owner)
    {
    }
    LapRanking(const LapRanking &) = delete;
    LapRanking &operator=(const LapRanking &) = delete;

    // A key's ranking is kept while nothing it depends on changed; off = rank every time.
    bool keepRankings = true;
    // Each kept newest-lap state read again and compared (LAPVANE_CHECK_KEPT_ROWS=1).
    bool checkKeptTail = qEnvironmentVariableIsSet("LAPVANE_CHECK_KEPT_ROWS");
    // Kept rankings skipped since the run was made: [0] holders leading the field, [1] holders
    // behind others (a field split over two key ranges by a restart).
    qint64 keptRankingSkips[2] = {0, 0};
    qint64 rankingsDone = 0; // lap-key rankings worked out (not skipped)

    // The order of two competitors at a key.
    static bool lapKeyLess(const RunCompetitor *a, const RunCompetitor *b, int key);
    // Places the competitors at key and writes their entries' positions and changes.
    void positionsAtKey(int key);
    // Every entry of every competitor built again and ranked, key by key.
    void rebuildLapPositions();

    // A lap pass: begin takes the keys the competitors listed and ranks them, rankOnce ranks
    // a key the pass has not ranked yet (nothing the ranking reads changes during a pass),
    // end closes the pass and recountAfterPass recounts the changes of the karts whose sector
    // count moved (after the walk: the keys it ranked hold their changes already).
    void beginPass();
    bool rankOnce(int key)
    {
        if (!firstTimeInPass(key))
            return false;
        positionsAtKey(key);
        return true;
    }
    void endPass() { m_rankInfoValid = false; }
    void recountAfterPass();

    // A flag put in or taken out: which laps run under red or warm-up, which the kept
    // rankings assume.
    void flagsChanged() { ++m_flagsEpoch; }
    // Every competitor's dropped keys settled, unless none was dropped since the last time: a
    // key let go goes to the newest lap still showing it (each pass does it first; a replay
    // asks where the live call's lap pass would).
    void settleKeys();
    // The keys the competitors listed to rank.
    int keysToRankCount() const;

private:
    // Whether a competitor's newest track lap does not count (under red or warm-up, after the
    // finish: the distance it had while that lap was under way may be more than it has now),
    // kept from pass to pass with what it was read at: its track list's and every lap's
    // counting bits' change counts (while both stand, the lap is not read again).
    struct KeptTail {
        bool uncounted = false;
        quint64 listChanges = 0;
        quint64 countingChanges = 0;
        bool known = false;
    };
    // What the lap pass ranks by, read once per pass (nothing it reads changes during it).
    struct RankInfo {
        RunCompetitor *c;
        int firstKey;
        int lastKey;
        int distance;
        qint64 distanceTs;
        quint64 serial;
        // No key lies between lowEnd and highStart (the keys before and after a restart).
        int lowEnd;
        int highStart;
        // The key the restart split was looked for at, and whether one was found there.
        int split = 0;
        bool splitFound = false;
        // The end of its newest lap: a key reached later sees the competitor as it is now. Read
        // when a ranking by the distances then first asks (its lap list lies in cold memory).
        qint64 lastTs = 0;
        bool lastTsRead = false;
        bool timePenalty = false;
        KeptTail tail;
        // The distance at a moment changes only at the competitor's own passings: the last one
        // worked out holds from asOfFrom up to (not including) asOfUntil.
        qint64 asOfFrom = 1;
        qint64 asOfUntil = 0;
        int asOfDistance = 0;
        qint64 asOfTs = 0;
    };
    // Kept rankings: per lap key, the m_rankInfo indices of the competitors that hold the key,
    // stored only when they form one block in the distance order with every other competitor
    // strictly ahead of or strictly behind all of them (then their positions follow from their
    // own passing times and the number ahead alone; after a restart the field runs on two key
    // ranges, so the holders of a key need not be the leading ones).
    struct KeptRanking {
        int ahead = 0;
        int holders = 0; // members.size(), read without going to the vector's own memory
        QVector<int> members;
        quint64 checkedAt = 0; // m_distanceOrderVersion it was last found to hold at
        quint64 flagsEpoch = 0; // m_flagsEpoch it was worked out at
    };

    void fillRankInfo();
    static bool readUncountedTail(const RunCompetitor *c);
    // An empty key list holds no storage of its own: the next pass finds it empty without
    // reading each competitor's block.
    static void releaseKeys(QVector<int> &keys) { keys = QVector<int>(); }
    bool keptRankingHolds(const QVector<int> &members, int ahead) const;
    bool keptRankingStillLeads(const KeptRanking &kept, int key) const;
    // Whether the pass ranks key for the first time (noting it). A live pass ranks a handful
    // of keys (a short list, no hash allocated per pass); a whole-run pass moves on to a set.
    bool firstTimeInPass(int key)
    {
        if (m_passMany.isEmpty()) {
            if (std::find(m_passFew.cbegin(), m_passFew.cend(), key) != m_passFew.cend())
                return false;
            if (m_passFew.size() < 64) {
                m_passFew.append(key);
                return true;
            }
            for (int k : qAsConst(m_passFew))
                m_passMany.insert(k);
        }
        if (m_passMany.contains(key))
            return false;
        m_passMany.insert(key);
        return true;
    }

    const QMap<int, RunCompetitor *> &m_competitors;
    LapRankingOwner &m_owner;
    QVector<RankInfo> m_rankInfo;
    bool m_rankInfoValid = false;
    // By lap key, laid out as the position entries are: a lap pass at hour 23 looks up the keys
    // of a hundred laps, each a miss or two in a hash of every key of the run.
    LapKeyTable<KeptRanking> m_keptRankings;
    QVector<quint64> m_rankSequence;   // competitor serials and sector counts the kept rankings assume
    QVector<int> m_rankByDistance;     // m_rankInfo indices, by distance as the ranking orders them
    QVector<int> m_distanceRank;       // per m_rankInfo index: its place in m_rankByDistance
    QVector<int> m_previousRankByDistance;
    QVector<char> m_tiedWithNext;      // per place in m_rankByDistance: level with the next one
    quint64 m_distanceOrderVersion = 1; // changes with the order or its ties
    quint64 m_flagsEpoch = 1;
    // RunCompetitor::keysDroppedCount() when a replay last settled its karts' dropped keys.
    quint64 m_keysDroppedSettled = 0;
    bool m_anyTimePenalty = false; // some competitor holds a total-time penalty
    bool m_anyUncountedTail = false;
    // The keys the current pass ranked, and the competitors whose changes it recounts after.
    QVarLengthArray<int, 64> m_passFew;
    QSet<int> m_passMany;
    QVarLengthArray<RunCompetitor *, 8> m_recount;
};

#endif // LAPRANKING_H
