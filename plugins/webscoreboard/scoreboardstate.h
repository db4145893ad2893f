#ifndef SCOREBOARDSTATE_H
#define SCOREBOARDSTATE_H

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QVariant>

// The numbered vocabulary shared with the online results server and the local link clients.
namespace FieldId {
enum : int {
    POS = 1, POS_CHANGE, NUM, NAME, COMPETITOR_STATE, BEST_LAP_TIME,
    LAST_SECTOR_1, LAST_SECTOR_2, LAST_SECTOR_3,
    LAST_LAP_TIME_1, LAST_LAP_TIME_2, LAST_LAP_TIME_3,
    LAPS_COUNT, DIFF, GAP,
    BEST_SECTOR_1, BEST_SECTOR_2, BEST_SECTOR_3,
    COMBINED_BEST_LAP, TOTAL_BEST_LAP, CAR_MODEL, COMPETITOR_ID, TOTAL_TIME, CAR_GUID, CAR_ID,
    TEAM_NAME, PITS_COUNT, PIT_TIME, SESSION_TIME, PILOT_ID, TEAM_ID, AVG_LAP_TIME, PENDING_PILOT_ID,
    LAST_SECTOR_4, LAST_SECTOR_5, BEST_SECTOR_4, BEST_SECTOR_5,
    PREDICT_S1, PREDICT_S2, PREDICT_S3, PREDICT_S4, PREDICT_S5, PREDICT_SF,
    SESSION_DATA_TIME,
    LAST_FIXED_SECTOR_1, LAST_FIXED_SECTOR_2, LAST_FIXED_SECTOR_3, LAST_FIXED_SECTOR_4, LAST_FIXED_SECTOR_5,
    TRANSPONDER_ID,
    LAST_FIXED_ACTIVE_1, LAST_FIXED_ACTIVE_2, LAST_FIXED_ACTIVE_3, LAST_FIXED_ACTIVE_4, LAST_FIXED_ACTIVE_5,
    CLIENT_ID,
    PREV_SECTOR_1, PREV_SECTOR_2, PREV_SECTOR_3, PREV_SECTOR_4, PREV_SECTOR_5,
    PIT_LANE_SELECT, ADD_WEIGHT,

    RACE_TIME = 100, TIME_TO_GO, TOTAL_LAPS, LAPS_TO_GO, RUN_NAME, RACE_NAME, FLAG_STATUS, SORT_MODE, FINISH_TYPE,
    COMMENT_TIME, COMMENT_TEXT, RUN_QUEUE_GUID, RUN_COMPETITORS_STATE,

    RUN_BEST_LAP_NAME = 200, RUN_BEST_LAP_TIME, RUN_BEST_LAP_NUM, RUN_BEST_LAP_CID,
    RUN_BEST_SECTOR_1, RUN_BEST_SECTOR_2, RUN_BEST_SECTOR_3, RUN_BEST_SECTOR_4, RUN_BEST_SECTOR_5,
    RUN_BEST_SECTOR_1_CID, RUN_BEST_SECTOR_2_CID, RUN_BEST_SECTOR_3_CID, RUN_BEST_LAP_PREV_CID,
    RUN_BEST_SECTOR_4_CID, RUN_BEST_SECTOR_5_CID,

    PASSING_CID = 300, PASSING_LAP_TIME, PASSING_PASS_TYPE, PASSING_TOTAL_TIME,

    PILOTS_LIST = 400, CMD_ACTION, PILOTS_CHANGES, OLD_PILOT_ID, NEW_PILOT_ID, CHANGE_TIME, CHANGE_NUM,
    TOTAL_SESSION_TIME, INTERVAL_TIME, SESSIONS_COUNT, IS_PENDING_CHANGE, START_LAP, END_LAP, END_TIME,
    PITIN_LAP_ID, PITOUT_LAP_ID,

    TRACK_CONFIG = 500, TRACK_CONFIG_NAME,
};
} // namespace FieldId

// Field id to value.
using ScoreRecord = QMap<int, QVariant>;

// One lap as the 52-byte record of a BINLAPS frame.
struct LapRecord
{
    qint32 competitorId = -1;
    qint32 lapId = -1;
    qint32 lapNum = 0;
    qint32 currentLapNum = 0;
    qint32 lapPosition = 0;
    qint32 sector1 = 0;
    qint32 sector2 = 0;
    qint32 sector3 = 0;
    qint32 lapTime = 0;
    qint64 timestamp = 0;
    qint32 flags = 0;
    qint32 sector4 = 0;

    static constexpr int size = 52;
    // Appends the little-endian record to out.
    void appendTo(QByteArray &out) const;
};

namespace LapFlag {
enum : qint32 {
    Warmup = 0x1, Green = 0x2, Yellow = 0x4, Red = 0x8, Finish = 0x10,
    BestLap = 0x20, BestSector0 = 0x40, BestSector1 = 0x80, BestSector2 = 0x100, BestSector3 = 0x200,
    RunBestLap = 0x1000, RunBestSector1 = 0x2000,
    Deleted = 0x100000, Rejected = 0x200000, PitIn = 0x400000, PitOut = 0x800000,
};
} // namespace LapFlag

// One snapshot of the run mirror: the full state, or what one command changed.
struct ScoreboardState
{
    ScoreRecord runBest;
    ScoreRecord runParams;
    QMap<int, ScoreRecord> results;
    QMap<int, ScoreRecord> passings;
    QMap<int, QMap<int, LapRecord>> laps;
    QMap<int, ScoreRecord> pitlane;
    QMap<int, ScoreRecord> sessions;
    QMap<int, ScoreRecord> comments;
    QMap<int, ScoreRecord> teams;
    QMap<int, ScoreRecord> pilots;
    QMap<int, QMap<int, ScoreRecord>> intervals;
    QMap<int, QMap<int, ScoreRecord>> changes;
    QList<ScoreRecord> lapsTail;
    QJsonObject raceParams;

    void clearAll();
    // The heat's members; teams, pilots and race parameters outlive it.
    void clearRun();
};

bool sameLapsTailEntry(const ScoreRecord &a, const ScoreRecord &b);

// Lenient readers of payload values: a missing or mistyped value gives the default.
namespace JsonRead {
int toInt(const QJsonValue &v, int def);
qint64 toInt64(const QJsonValue &v);
QString toString(const QJsonValue &v);
} // namespace JsonRead

#endif // SCOREBOARDSTATE_H
