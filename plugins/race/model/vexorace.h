#ifndef VEXORACE_H
#define VEXORACE_H

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include "raceediting.h"
#include "raceimport.h"
#include "racepoints.h"
#include "raceregistrations.h"
#include "raceresults.h"
#include "raceroster.h"
#include "raceruns.h"
#include "raceseating.h"
#include "racestore.h"

// One race (event) in memory: racers, teams, groups, runs with their seating, results and
// points, stored as one JSON record in the "races" row of the main database. Everything that
// changes goes through this object and ends in one save that is announced on the bus
// ("update_race_internal", and "update_race" when the change concerns the online service).
//
// Records are JSON objects in arrays: an operation copies a record out, changes the copy and
// writes it back whole. Owners only connect to pluginSignal and storageFailed.
//
// The race keeps the names the tab, the plug-in and the tests call and hands each over to the
// part that owns it: the roster (racers, teams, groups), the runs, the seating, the results,
// the points, the registrations merge, the import and the store. What stays here is the race's
// own record (name, date, GUID, online settings), its life cycle, and the one save that stores
// and announces every change.
class VexoRace : public QObject, public RaceEditing
{
    Q_OBJECT
public:
    static constexpr const char *moduleName = "race_plugin";
    static constexpr int firstTeamId = RaceRoster::firstTeamId;

    explicit VexoRace(QObject *parent = nullptr);
    ~VexoRace() override;

    // Connect options for connections opened after the call (tests open the file read-only).
    static void setConnectOptions(const QString &options);
    static QString mainDatabaseFile();
    static QString newGuid();

    // --- life cycle and storage ---
    void resetRace();
    // Returns true when the race was written (and then announced).
    bool saveRace(bool publish, bool newRace);
    bool loadRace(qint64 raceId);
    QJsonObject buildRaceData() const;
    QJsonObject buildRaceWebRecord() const;
    bool uploadReglament(const QString &filePath);
    void updateRunId(int raceRunId, qint64 runId, const QString &runGuid);
    void moveRun(int from, int to, bool save);
    QString lastError() const { return mLastError; }

    // --- accessors ---
    QJsonArray getRacers() const { return mRoster.racers(); }
    const QJsonArray &getGroups() const { return mRoster.groups(); }
    QJsonObject getRacer(int competitorId) const;
    QJsonObject getRacerAt(int index) const;
    int getRacerIdAt(int index) const;
    QString getRacerName(int competitorId) const;
    int getRacerTeamId(int competitorId) const;
    int getRacersCount() const { return mRoster.racers().size(); }
    QMap<int, QJsonObject> getRacersMap() const;
    int getPilotsLimit() const { return mRoster.pilotsLimit(); }
    QJsonArray getTeams() const { return mRoster.teams(); }
    QJsonObject getTeamAt(int index) const;
    int getTeamIdAt(int index) const;
    QJsonObject getTeam(int teamId) const;
    QString getTeamName(int teamId) const;
    int getTeamPilotsCount(int teamId) const;
    int getTeamsCount() const { return mRoster.teams().size(); }
    QJsonObject getRunAt(int index) const;
    qint64 getRunId(int raceRunId) const;
    QString getRunName(int raceRunId) const;
    int getRunPointsScheme(int raceRunId) const;
    QJsonArray getRunResults(int raceRunId) const { return mResults.runResults(raceRunId); }
    QJsonArray getRunsOfType(int type) const;
    int getRunsCount() const { return mRuns.size(); }
    const QJsonArray &getRuns() const { return mRuns.list(); }
    int getPointsSchemeId();
    const QMap<int, QJsonObject> &getPointsSchemes() const { return mPoints.schemes(); }
    QJsonObject getRaceParams() const { return mRaceParams; }
    QString getRaceName() const { return mRaceName; }
    QString getRaceComment() const { return mRaceComment; }
    QDateTime getRaceDate() const { return mRaceDate; }
    const QString &getRaceGuid() const { return mRaceGuid; }
    const QString &getLastUpdateDt() const { return mLastUpdateDt; }
    bool getHiddenRace() const { return mHiddenRace; }
    bool getOnlineRegEnabled() const { return mOnlineRegEnabled; }
    bool getRaceTeamReg() const { return mRaceTeamReg; }
    bool getPilotsListHidden() const { return mPilotsListHidden; }
    QDateTime getOnlineRegDateTimeLimit() const { return mOnlineRegDateTimeLimit; }
    QString getDocumentFileName() const { return mDocumentFileName; }
    QString getResultsSortDataId() const { return mResultsSortDataId; }
    int getResultsSortOrder() const { return mResultsSortOrder; }
    int nextCompetitorId() const { return mRoster.nextCompetitorId(); }
    int nextTeamId() const { return mRoster.nextTeamId(); }
    int nextRaceRunId() const { return mRuns.nextRaceRunId(); }

    // --- racers and teams ---
    int addRacer(int competitorId, int position, bool save, bool remoteReg = false) override;
    QJsonArray addRacerFromClient(const QJsonObject &client);
    int addTeam(int teamId) override;
    QString generatePinCode() const;
    QString getTeamPinCode(int teamId);
    void removeRacer(int competitorId);
    void removeRacerFromTeam(int competitorId, int teamId);
    QJsonArray removeTeam(int teamId);
    void removeRunFromCompetitors(const QJsonArray &seats);
    void setRacerName(int competitorId, const QString &name, bool save) override;
    void setRacerNum(int competitorId, const QString &num);
    void setRacerTransponderId(int competitorId, int transponderId);
    void setRacerRegNum(int competitorId, const QString &regNum);
    void setRacerNrskNum(int competitorId, const QString &nrskNum);
    void setRacerGroup(int competitorId, int groupId);
    void setRacerAddGroup(int competitorId, const QJsonArray &groups);
    void setRacerWeight(int competitorId, double weight);
    void setRacerAddWeight(int competitorId, double weight);
    void setRacerTeamId(int competitorId, int teamId);
    void setRacerTeamGuid(int competitorId, const QString &teamGuid) override;
    void setTeamData(int teamId, const QJsonObject &data) override;
    void setTeamNextPilot(int teamId, const QJsonObject &nextPilot);
    void setDisqualified(const QJsonArray &ids, bool disqualified);
    void setPilotsLimit(int limit);
    void setOnlineRegistration(bool enabled, bool teamReg);
    void setOnlineRegDateTimeLimit(const QDateTime &limit);
    void setPilotsListHidden(bool hidden);
    void setHiddenRace(bool hidden);
    void setRaceName(const QString &name, bool save);
    void setRaceComment(const QString &comment, bool save);
    void setRaceDate(const QDate &date, bool save);
    void setPointsSchemeId(int schemeId);
    void setRaceParams(const QJsonObject &params);
    void sortRacers(const QString &dataId, Qt::SortOrder order);

    // --- groups ---
    void updateGroups(const QJsonArray &groups);
    void recalcGroupsRacersCount();
    QString groupName(int groupId) const { return mRoster.groupName(groupId); }

    // --- online registration merge ---
    QJsonObject updateRemoteRace(const QJsonObject &payload);

    // --- runs ---
    int addRun(const QJsonObject &run, bool save) override;
    void updateRun(int raceRunId, const QJsonObject &settings, bool save);
    void removeRun(int raceRunId);
    QJsonObject getRun(int raceRunId, bool teamAndPilotNames) const;
    QJsonArray getFreeSeats(int raceRunId) const;
    QJsonObject getPresetItem(int raceRunId, int row) const;

    // --- seating ---
    void addCarsToPreset(const QJsonObject &cars, int dropRow, int raceRunId, bool save);
    void movePresetItem(const QJsonObject &seats, int dropRow, int raceRunId);
    QJsonArray replacePreset(const QJsonObject &seats, int raceRunId);
    QJsonObject combinePreset(const QJsonObject &request, int raceRunId);
    void clearPresetItems(const QList<int> &rows, int raceRunId);
    void resetSeats(int raceRunId, bool save);
    void removePresetItems(const QList<int> &rows, int raceRunId);
    void removeEmptySeats(int raceRunId);
    void sortPreset(const QString &dataId, int raceRunId, int order);
    QJsonArray buildPilotsPreset() const;
    QJsonArray buildTeamsPreset() const;
    void seatRacers(const QJsonObject &drop, int startRow, int raceRunId);
    // The number order of seats: digits only, compared by value for any length.
    static bool numLess(const QString &a, const QString &b, bool descending);

    // --- results ---
    void updateRunResults(const QJsonObject &report);
    void recalc(const QJsonObject &entry, QJsonObject &competitor);
    QJsonArray buildResultsTable() const;
    int getClassifiedCount(bool classifiedOnly) const;

    // --- points schemes and scripts ---
    int addPointsScheme(const QString &name, const QString &script);
    void updatePointsScheme(int id, const QString &name, const QString &script);
    void deletePointsScheme(int id);
    int assignPoints(int raceRunId, int schemeId, QJsonObject &result);
    int assignRacePoints(int schemeId, int count, QJsonObject &result, const QJsonArray &order);
    int testScript(int count, const QString &script, QJsonObject &result);

    // --- import from another stored race ---
    void importData(const QJsonObject &data);

    // The race tab reads the id and sets the lock directly.
    bool mSaveLocked = false;
    qint64 mRaceId = -1;

public slots:
    void updateRaceResult(const QJsonObject &change);

signals:
    void pluginSignal(const QString &moduleName, const QString &event, const QJsonObject &jsonData);
    // A write or an outbox document failed; the race stays in memory as it was changed.
    void storageFailed(const QString &message);

private:
    void report(const QString &message);

    QString mLastError;
    // Declared before the parts that reach it, and so built before them.
    RaceStore mStore;
    RaceRoster mRoster;
    RaceRuns mRuns;
    RaceSeating mSeating{mRuns, mRoster};
    RaceResults mResults{mRoster, mRuns};
    RacePoints mPoints{mStore, mRoster, mRuns, mResults};
    RaceRegistrations mRegistrations{mRoster, *this};
    RaceImport mImport{mRoster, mRuns, mResults, *this};

    QJsonObject mRaceParams;
    QString mRaceGuid;
    bool mHiddenRace = false;
    bool mPilotsListHidden = false;
    QString mDocumentFileName;
    QString mRaceName;
    QString mRaceComment;
    QDateTime mRaceDate;
    bool mOnlineRegEnabled = false;
    bool mRaceTeamReg = false;
    QDateTime mOnlineRegDateTimeLimit;
    QString mLastUpdateDt;
    QString mResultsSortDataId;
    int mResultsSortOrder = 0;
};

#endif // VEXORACE_H
