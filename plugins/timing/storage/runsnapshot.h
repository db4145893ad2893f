#ifndef RUNSNAPSHOT_H
#define RUNSNAPSHOT_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVector>

#include <vector>

class RunCompetitor;
class RunHit;
class RunLap;
class VexoRun;

// One "run_results" row as it will be stored.
struct SnapshotResult
{
    int competitorId = -1;
    qint64 dbId = -1;
    bool skipInFullSave = false;
    int racePos = 0;
    int qualPos = 0;
    QString num;
    QString carModel;
    QString name;
    qint64 totalTime = 0;
    int bestLapTime = 0;
    int bestLapNum = 0;
    int lastLapTime = 0;
    int laps = 0;
    int travelledDistance = 0;
    int competitorState = 0;
    QJsonArray bestSectors;
    QJsonArray penalties;
    int clientId = -1;
    qint64 qualDiff = 0, raceDiff = 0, qualGap = 0, raceGap = 0;
    double points = 0;
};

// One "laps" row.
struct SnapshotLap
{
    const RunLap *key = nullptr; // identity only; never read outside the run's thread
    qint64 dbId = -1;
    int lapId = -1;
    int lapTime = 0;
    int lapNum = 0;
    qint64 timestamp = 0;
    bool hasCompetitor = false;
    int competitorId = -1;
    int clientId = -1;
    int pilotId = -1;
    int carId = -1;
    int lapType = 0;
    int lapFlags = 0;
    int isComplete = 0;
    int sumSectors = 0;
    int lapPos = 0;
    QVector<int> sectors;
};

// One "hits" row.
struct SnapshotHit
{
    qint64 hitId = -1;
    qint64 dbId = -1;
    qint64 competitorId = -1;
    QByteArray lapIds; // compact JSON, e.g. [3,4]
    QList<int> lapIdList; // the same ids
    qint64 timestamp = 0;
    int transponderId = 0;
    int laneId = -1;
    int batteryVoltage = 0;
};

struct SnapshotRemovedLap
{
    qint64 dbId = -1;
    int lapId = -1;
};

// Everything a save stores, copied from the run in the run's own thread before the writer's
// thread starts, so the writer never reads the run while timing or edits go on.
class RunSnapshot
{
public:
    enum Mode { Write, Update };

    // Also does what the save writes into the run itself: the hits' lap ids and competitor
    // ids, and for an update the list of hits to re-store. Clears the run's modified mark;
    // a failed save gives it back (restoreAfterFailure).
    static RunSnapshot take(VexoRun *run, Mode mode, qint64 nowMs);

    // Compact JSON of a list of ints, as stored in hits.lap_ids.
    static QByteArray intListJson(const QList<int> &ids);

    Mode mode = Write;
    int runId = -1;
    QString runGuid;  // as the run holds it
    QUuid guid;       // null when runGuid is no GUID
    QString runName;
    int trackConfigId = 0;
    int raceId = -1;
    int raceRunId = -1;
    QString raceName;
    qint64 start = 0;
    qint64 finish = 0;
    qint64 duration = 0;
    int bestLap = 0;
    QString startText;
    QJsonObject additionalData;
    int competitorsCount = 0;
    int minimalRunDurationMin = 0;
    bool wasModified = false;

    std::vector<SnapshotResult> results;   // ascending competitor id
    std::vector<SnapshotLap> laps;         // write: all laps in time order; update: the changed laps
    std::vector<SnapshotHit> hits;         // write: every hit in a lap; update: the new hits in a lap
    std::vector<SnapshotHit> restoreHits;  // update: hits moved to another competitor
    QList<qint64> removedHitIds;           // update
    QList<qint32> removedResultIds;        // update
    std::vector<SnapshotRemovedLap> removedLaps; // update, in deletion order, stored ones only
    QList<const RunLap *> changedLapKeys;  // the run's changed laps this save covers
    QList<const RunHit *> newHitKeys;      // the run's new hits this save covers
};

// Database ids handed out by a save, given back to the run in its own thread.
struct StoredIds
{
    int runId = -1;
    QVector<QPair<int, qint64>> competitors; // competitor id -> run_results id
    QVector<QPair<int, qint64>> laps;        // lap id -> laps id
    QVector<QPair<qint64, qint64>> hits;     // hit id -> hits id
};

namespace RunSnapshotApply {
// After a committed save: stores the ids and takes off the run's change lists what the
// snapshot held, so changes made while the writer worked stay listed for the next save.
void afterSuccess(VexoRun *run, const RunSnapshot &snap, const StoredIds &ids);
// After a failed save: the run keeps every change for another try; a first full save that
// failed leaves the run live again so the next save is a full one.
void afterFailure(VexoRun *run, const RunSnapshot &snap, bool firstFullSave);
} // namespace RunSnapshotApply

#endif // RUNSNAPSHOT_H
