/*
 * Holds one race in memory and keeps it in step with its database row. A change goes to the part
 * that owns its rules, such as the roster, the runs, the seating or the results; saveRace then
 * writes the whole record in one transaction and emits it, and with publish set sends a shorter
 * web record too. loadRace rebuilds the parts from that record, and its order matters: lists
 * first, then the id counter, team repair and totals. A race id of -1 means there is no row, and
 * plain saves are refused. Methods with a save flag let a caller group changes and store once.
 */
#include "vexorace.h"

#include "dbwrite.h"
#include "lapvanepaths.h"
#include "racejson.h"
#include "safefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace RaceJson;

namespace {

// Both names go out through pluginSignal. The internal event carries the record as it is stored;
// the other carries the web record, or in importData a command with the racer list.
const QString kUpdateRaceInternal = QStringLiteral("update_race_internal");
const QString kUpdateRace = QStringLiteral("update_race");

} // namespace

// The store reports through this lambda from its own constructor on, so a database that fails to
// open is reported before anyone can be connected to storageFailed.
VexoRace::VexoRace(QObject *parent)
    : QObject(parent)
    , mStore([this](const QString &m) { report(m); })
{
    mRaceDate = QDateTime::currentDateTime();
    mOnlineRegDateTimeLimit = QDateTime(QDate::currentDate(), QTime(0, 0));
    mPoints.load();
}

VexoRace::~VexoRace() = default;

void VexoRace::setConnectOptions(const QString &options)
{
    RaceStore::setConnectOptions(options);
}

QString VexoRace::mainDatabaseFile()
{
    return RaceStore::mainDatabaseFile();
}

QString VexoRace::newGuid()
{
    return RaceRoster::newGuid();
}

// The message is kept before it is emitted, so a slot that runs at once already finds it in
// mLastError.
void VexoRace::report(const QString &message)
{
    mLastError = message;
    qWarning().noquote() << "race:" << message;
    emit storageFailed(message);
}

// --- life cycle and storage ---

void VexoRace::resetRace()
{
    mRaceId = -1;
    mRaceGuid = newGuid();
    mRaceDate = QDateTime::currentDateTime();
    // Midnight at the start of the race's day, taken from mRaceDate and not from a second look at
    // the clock, so the two cannot fall on different days when the reset runs around midnight.
    mOnlineRegDateTimeLimit = QDateTime(mRaceDate.date(), QTime(0, 0));
    mRaceName = tr("Новая гонка");
    mRoster.clear();
    mRuns.clear(false);
    mResults.clear();
    mDocumentFileName.clear();
}

bool VexoRace::saveRace(bool publish, bool newRace)
{
    // This comes before resetRace, so while saving is locked even a request for a new race clears
    // nothing. The caller gets false, with no report.
    if (mSaveLocked)
        return false;
    if (newRace) {
        resetRace();
        QJsonObject record;
        // The row holds the race from the start: left with its column defaults until the first
        // change, a race closed unchanged stayed in the archive without name, date and GUID, and
        // got another GUID at every opening.
        const bool ok = mStore.transaction(QStringLiteral("new race"), [this, &record](QString *error) {
            // The row comes first because its id is part of the record built next. Both statements
            // share one transaction, so a failed write leaves no empty row behind.
            if (!mStore.insertRaceRow(&mRaceId, error))
                return false;
            record = buildRaceData();
            return mStore.writeRaceRow(mRaceId, mRaceName, mRaceDate, record, mRaceGuid, error);
        });
        if (!ok) {
            mRaceId = -1; // stays a race without a row
            return false;
        }
        // Added after the write, so the command reaches the listeners and is not stored. The
        // publish flag has no effect on this path.
        record.insert(QStringLiteral("race_command"), QStringLiteral("reset_race"));
        emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRaceInternal, record);
        return true;
    }
    // Changes to a race without a row stay in memory. This is not treated as a storage failure, so
    // nothing is reported.
    if (mRaceId == -1)
        return false;
    const QJsonObject record = buildRaceData();
    const bool ok = mStore.transaction(QStringLiteral("save race %1").arg(mRaceId), [this, &record](QString *error) {
        return mStore.writeRaceRow(mRaceId, mRaceName, mRaceDate, record, mRaceGuid, error);
    });
    if (!ok)
        return false;
    // Signals go out after the commit, so listeners hear of a state that is in the database. A
    // failed save has returned above without a signal, though the change itself stays in memory.
    emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRaceInternal, record);
    if (publish)
        emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRace, buildRaceWebRecord());
    return true;
}

// Must match loadRace key by key: a new field needs a line in both. Name and date are left out
// because they have columns of their own, and on loading the GUID is taken from its column and the
// id from the argument.
QJsonObject VexoRace::buildRaceData() const
{
    QJsonObject o;
    o.insert(QStringLiteral("raceId"), double(mRaceId));
    o.insert(QStringLiteral("raceGuid"), mRaceGuid);
    o.insert(QStringLiteral("raceComment"), mRaceComment);
    o.insert(QStringLiteral("raceParams"), mRaceParams);
    o.insert(QStringLiteral("racers"), mRoster.racers());
    o.insert(QStringLiteral("teams"), mRoster.teams());
    o.insert(QStringLiteral("groups"), mRoster.groups());
    o.insert(QStringLiteral("runs"), mRuns.list());
    o.insert(QStringLiteral("hiddenRace"), mHiddenRace);
    o.insert(QStringLiteral("onlineRegEnabled"), mOnlineRegEnabled);
    o.insert(QStringLiteral("raceTeamReg"), mRaceTeamReg);
    // Kept as whole seconds, so milliseconds are lost; an invalid limit is written as 0.
    o.insert(QStringLiteral("onlineRegDateTimeLimit"),
             double(mOnlineRegDateTimeLimit.isValid() ? mOnlineRegDateTimeLimit.toSecsSinceEpoch() : 0));
    o.insert(QStringLiteral("pilotsLimit"), mRoster.pilotsLimit());
    o.insert(QStringLiteral("lastUpdateDt"), mLastUpdateDt);
    o.insert(QStringLiteral("documentFileName"), mDocumentFileName);
    o.insert(QStringLiteral("resultsSortDataId"), mResultsSortDataId);
    o.insert(QStringLiteral("resultsSortOrder"), mResultsSortOrder);
    return o;
}

QJsonObject VexoRace::buildRaceWebRecord() const
{
    QJsonObject o;
    o.insert(QStringLiteral("race_name"), mRaceName);
    o.insert(QStringLiteral("race_comment"), mRaceComment);
    o.insert(QStringLiteral("race_date"), mRaceDate.toString(QStringLiteral("yyyy-MM-dd")));
    o.insert(QStringLiteral("race_guid"), mRaceGuid);
    o.insert(QStringLiteral("race_groups"), mRoster.groups());
    o.insert(QStringLiteral("documentFileName"), mDocumentFileName);
    o.insert(QStringLiteral("hiddenRace"), mHiddenRace);
    o.insert(QStringLiteral("pilotsListHidden"), mPilotsListHidden);
    o.insert(QStringLiteral("raceTeamReg"), mRaceTeamReg);
    o.insert(QStringLiteral("online_reg_enabled"), mOnlineRegEnabled);
    // Goes out in UTC and to the minute, so the receiver needs no knowledge of the local time
    // zone.
    o.insert(QStringLiteral("online_reg_datetime_limit"),
             mOnlineRegDateTimeLimit.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    // Racers flagged remoteReg are left out, and competitors_count counts the rest: with 10 racers
    // of whom 3 carry the flag it is 7, while pilotsLimit is sent unchanged.
    QJsonArray local;
    for (const QJsonValue &v : mRoster.racers()) {
        if (!boolOf(v.toObject(), QStringLiteral("remoteReg")))
            local.append(v);
    }
    o.insert(QStringLiteral("competitors_count"), local.size());
    o.insert(QStringLiteral("pilotsLimit"), mRoster.pilotsLimit());
    QJsonArray runGuids;
    for (const QJsonValue &v : mRuns.list())
        runGuids.append(strOf(v.toObject(), QStringLiteral("runGuid")));
    o.insert(QStringLiteral("race_runs"), runGuids);
    o.insert(QStringLiteral("localPilots"), local);
    return o;
}

bool VexoRace::uploadReglament(const QString &filePath)
{
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot read the regulations file %1: %2").arg(filePath, in.errorString()));
        return false;
    }
    const QByteArray content = in.readAll();
    in.close();
    const QString fileName = QFileInfo(filePath).fileName();
    // The Base64 alphabet contains '+', which form-encoded data reads as a space, so it is written
    // in its escaped form: "ab+c" becomes "ab%2Bc". The other characters are left alone. A reader
    // of the document has to undo this before decoding.
    QJsonObject doc{{QStringLiteral("fileName"), fileName},
                    {QStringLiteral("fileContent"), QString::fromLatin1(content.toBase64()).replace(QLatin1Char('+'), QStringLiteral("%2B"))}};
    const QString outName = LapvanePaths::dbJournalsDir() + QStringLiteral("/uploadfile_") + newGuid() + QStringLiteral(".dbwrite");
    // The link sends every "*.dbwrite" it finds; the document appears under that name complete.
    // Every document has a name of its own: the outbox folder is what the operator hears of.
    QString error;
    if (!SafeFile::write(outName, QJsonDocument(doc).toJson(QJsonDocument::Indented), &error)) {
        report(QStringLiteral("cannot write the regulations document %1: %2").arg(outName, error));
        const QJsonObject notice = FileWriteReport::failed(LapvanePaths::dbJournalsDir(), error);
        if (!notice.isEmpty())
            emit pluginSignal(QString::fromLatin1(moduleName), FileWriteReport::event, notice);
        return false;
    }
    FileWriteReport::written(LapvanePaths::dbJournalsDir());
    // Set only once the document is written; after a failure the race goes on naming the previous
    // file. The save is published because the web record carries this name.
    mDocumentFileName = fileName;
    saveRace(true, false);
    return true;
}

bool VexoRace::loadRace(qint64 raceId)
{
    mResults.clear();
    RaceStore::StoredRace stored;
    if (!mStore.readRace(raceId, &stored))
        return false;

    // A missing or unreadable row has returned above with the id and name of the current race
    // unchanged. From here on the object stands for the loaded race.
    mRaceId = raceId;
    mRaceName = stored.name;
    mRaceDate = stored.date;
    mRaceGuid = stored.guid;
    // A GUID made here is in memory only until the next save writes it to the row.
    if (mRaceGuid.isEmpty())
        mRaceGuid = newGuid();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.data, &parseError);
    // A record that is present but does not parse is logged, without storageFailed. The object
    // below is then empty and the fields read from it get the values of absent keys, while name,
    // date and GUID still come from their columns.
    if (!doc.isObject() && !stored.data.isEmpty())
        qWarning().noquote() << "race: stored record of race" << raceId << "is not readable:" << parseError.errorString();
    const QJsonObject rec = doc.object();

    mRaceComment = strOf(rec, QStringLiteral("raceComment"));
    mRaceParams = rec.value(QStringLiteral("raceParams")).toObject();
    mRoster.setPilotsLimit(intOf(rec, QStringLiteral("pilotsLimit"), 0));
    mOnlineRegEnabled = boolOf(rec, QStringLiteral("onlineRegEnabled"));
    mRaceTeamReg = boolOf(rec, QStringLiteral("raceTeamReg"));
    mLastUpdateDt = strOf(rec, QStringLiteral("lastUpdateDt"));
    mDocumentFileName = strOf(rec, QStringLiteral("documentFileName"));
    mHiddenRace = boolOf(rec, QStringLiteral("hiddenRace"));
    mResultsSortDataId = strOf(rec, QStringLiteral("resultsSortDataId"));
    mResultsSortOrder = intOf(rec, QStringLiteral("resultsSortOrder"), 0);
    mOnlineRegDateTimeLimit = QDateTime::fromSecsSinceEpoch(int64Of(rec, QStringLiteral("onlineRegDateTimeLimit"), 0));

    mRoster.setGroups(rec.value(QStringLiteral("groups")).toArray());
    mRoster.setTeams(rec.value(QStringLiteral("teams")).toArray());

    QJsonArray racers;
    // Starting at -1 gives 0 as the next id for a race without racers; with the ids 3, 7 and 5 the
    // highest is 7 and the next is 8.
    int highest = -1;
    for (const QJsonValue &v : rec.value(QStringLiteral("racers")).toArray()) {
        racers.append(v);
        highest = qMax(highest, intOf(v.toObject(), QStringLiteral("competitorId")));
    }
    mRoster.setRacers(racers);
    // Has to come before the walk over the seats: that loop may raise the counter further, and
    // setting it afterwards would undo this.
    mRoster.setNextCompetitorId(highest + 1);

    mRuns.clear(false);
    for (const QJsonValue &v : rec.value(QStringLiteral("runs")).toArray())
        mRuns.add(v.toObject());

    // Removed racers stay in seats; a new racer must never take the id such a seat still names.
    for (const QJsonValue &run : mRuns.list()) {
        for (const QJsonValue &seat : run.toObject().value(RaceRuns::seatsKey()).toArray()) {
            const QJsonObject s = seat.toObject();
            for (const QString &key : {QStringLiteral("competitorId"), QStringLiteral("pilotId")}) {
                const int id = intOf(s, key);
                // Ids from firstTeamId up belong to teams and negative ones name nobody, so
                // neither may move the racers' counter. If the next id is 8 and a seat still names
                // a removed racer 11, then 11 is passed on here.
                if (id >= 0 && id < firstTeamId)
                    mRoster.raiseCompetitorCounter(id);
            }
        }
    }

    // Teams and racers refer to each other, so the repair waits until both lists are in place.
    const bool repaired = mRoster.repairTeams();
    // Entries of runs that are gone: racers and teams alike, or team totals keep them.
    mResults.pruneGoneRuns();
    // Follows the pruning, so the totals no longer count the entries just dropped. The pruning in
    // turn needs the runs to be loaded, or existing runs would look gone.
    mResults.recalcAll();

    // Pruning and recalculating alone cause no save, as the next load does them again. The save
    // stands last so that a repaired record also takes the new totals along. It is not published.
    if (repaired)
        saveRace(false, false);
    return true;
}

void VexoRace::updateRunId(int raceRunId, qint64 runId, const QString &runGuid)
{
    // Published because the web record lists the GUIDs of the runs.
    if (mRuns.setRunId(raceRunId, runId, runGuid))
        saveRace(true, false);
}

void VexoRace::moveRun(int from, int to, bool save)
{
    // The move stands first in the condition so that it happens whatever save says; with the
    // operands swapped, a call without save would move nothing.
    if (mRuns.move(from, to) && save)
        saveRace(false, false);
}

// --- accessors ---

QJsonObject VexoRace::getRacer(int competitorId) const
{
    return mRoster.racer(competitorId);
}

QJsonObject VexoRace::getRacerAt(int index) const
{
    return mRoster.racerAt(index);
}

int VexoRace::getRacerIdAt(int index) const
{
    return intOf(getRacerAt(index), QStringLiteral("competitorId"));
}

QString VexoRace::getRacerName(int competitorId) const
{
    return strOf(getRacer(competitorId), QStringLiteral("name"));
}

int VexoRace::getRacerTeamId(int competitorId) const
{
    return intOf(getRacer(competitorId), QStringLiteral("teamId"));
}

QMap<int, QJsonObject> VexoRace::getRacersMap() const
{
    return mRoster.racersMap();
}

QJsonObject VexoRace::getTeamAt(int index) const
{
    return mRoster.teamAt(index);
}

int VexoRace::getTeamIdAt(int index) const
{
    return intOf(getTeamAt(index), QStringLiteral("teamId"));
}

QJsonObject VexoRace::getTeam(int teamId) const
{
    return mRoster.team(teamId);
}

QString VexoRace::getTeamName(int teamId) const
{
    return strOf(getTeam(teamId), QStringLiteral("name"));
}

int VexoRace::getTeamPilotsCount(int teamId) const
{
    return getTeam(teamId).value(QStringLiteral("pilotsList")).toArray().size();
}

// Gives the run's own record, without the positions and team names that getRun adds for display.
QJsonObject VexoRace::getRunAt(int index) const
{
    return mRuns.at(index);
}

qint64 VexoRace::getRunId(int raceRunId) const
{
    // An unknown run gives -1 here, which keeps a negative index away from at().
    const int i = mRuns.index(raceRunId);
    return i < 0 ? -1 : int64Of(mRuns.at(i), QStringLiteral("runId"));
}

QString VexoRace::getRunName(int raceRunId) const
{
    return strOf(mRuns.run(raceRunId), QStringLiteral("runName"));
}

int VexoRace::getRunPointsScheme(int raceRunId) const
{
    return intOf(mRuns.run(raceRunId), QStringLiteral("pointsScheme"));
}

QJsonArray VexoRace::getRunsOfType(int type) const
{
    return mRuns.ofType(type);
}

// Not const, because a missing key is added as null. The key then counts as present: setRaceParams
// carries it over and the next save stores it.
int VexoRace::getPointsSchemeId()
{
    if (!mRaceParams.contains(QStringLiteral("pointsSchemeId")))
        mRaceParams.insert(QStringLiteral("pointsSchemeId"), QJsonValue::Null);
    return intOf(mRaceParams, QStringLiteral("pointsSchemeId"));
}

// --- racers and teams ---

int VexoRace::addRacer(int competitorId, int position, bool save, bool remoteReg)
{
    // The id to go on with is the one the roster returns. Without save the racer stays in memory
    // until something else saves.
    const int id = mRoster.addRacer(competitorId, position, remoteReg);
    if (save)
        saveRace(true, false);
    return id;
}

// The full racer list is returned in both cases; the save and the publishing happen only when the
// roster reports a change.
QJsonArray VexoRace::addRacerFromClient(const QJsonObject &client)
{
    if (mRoster.addRacerFromClient(client))
        saveRace(true, false);
    return mRoster.racers();
}

// Saved without publishing; the web record has no list of teams.
int VexoRace::addTeam(int teamId)
{
    const int id = mRoster.addTeam(teamId);
    saveRace(false, false);
    return id;
}

QString VexoRace::generatePinCode() const
{
    return mRoster.generatePinCode();
}

QString VexoRace::getTeamPinCode(int teamId)
{
    // Reading a code can write to the database: when the roster had to make one it is saved at
    // once, so the next session gives the same code.
    bool made = false;
    const QString code = mRoster.teamPinCode(teamId, &made);
    if (made)
        saveRace(false, false);
    return code;
}

// Works on the roster and leaves the seats alone. A seat may therefore go on naming the removed
// racer, which loadRace allows for when it sets the id counter.
void VexoRace::removeRacer(int competitorId)
{
    if (mRoster.removeRacer(competitorId))
        saveRace(true, false);
}

// Changes memory only, unlike removeRacer and removeTeam; the row follows with the next save.
void VexoRace::removeRacerFromTeam(int competitorId, int teamId)
{
    mRoster.removeRacerFromTeam(competitorId, teamId);
}

QJsonArray VexoRace::removeTeam(int teamId)
{
    // Tells an unknown team from a team without racers: both may give an empty list, but only a
    // team that was found causes a save.
    bool found = false;
    const QJsonArray ids = mRoster.removeTeam(teamId, &found);
    if (found)
        saveRace(true, false);
    return ids;
}

// Takes the seats as they were before they were emptied, since they say whose results are to go.
// Nothing is saved here.
void VexoRace::removeRunFromCompetitors(const QJsonArray &seats)
{
    mResults.forgetRun(seats);
}

void VexoRace::setRacerName(int competitorId, const QString &name, bool save)
{
    // Seats hold their own copy of the name, so it is written there too, and only after the roster
    // has accepted the change. Both are in place before the save, which stores them together.
    if (mRoster.setRacerKey(competitorId, QStringLiteral("name"), name))
        mSeating.writeSeatCopies(competitorId, QStringLiteral("name"), name, false);
    if (save)
        saveRace(false, false);
}

void VexoRace::setRacerNum(int competitorId, const QString &num)
{
    // The true here limits the copy to seats without a kart, so a seat that has one keeps its
    // number. Name and transponder are copied with false, that is, whatever the kart.
    if (mRoster.setRacerKey(competitorId, QStringLiteral("num"), num))
        mSeating.writeSeatCopies(competitorId, QStringLiteral("num"), num, true);
    saveRace(false, false);
}

void VexoRace::setRacerTransponderId(int competitorId, int transponderId)
{
    if (mRoster.setRacerKey(competitorId, QStringLiteral("transponderId"), transponderId))
        mSeating.writeSeatCopies(competitorId, QStringLiteral("transponderId"), transponderId, false);
    saveRace(false, false);
}

void VexoRace::setRacerRegNum(int competitorId, const QString &regNum)
{
    // The roster keeps the replaced value under the second key, so both the old and the new number
    // are in the record.
    mRoster.setRacerKeyKeepingOld(competitorId, QStringLiteral("regnum"), QStringLiteral("oldRegNum"), regNum);
    saveRace(false, false);
}

void VexoRace::setRacerNrskNum(int competitorId, const QString &nrskNum)
{
    mRoster.setRacerKeyKeepingOld(competitorId, QStringLiteral("nrsknum"), QStringLiteral("oldNrskNum"), nrskNum);
    saveRace(false, false);
}

void VexoRace::setRacerGroup(int competitorId, int groupId)
{
    // Setting the group a racer already has neither writes nor publishes. setRacerAddGroup works
    // the same way.
    if (mRoster.setRacerKeyIfChanged(competitorId, QStringLiteral("group"), groupId))
        saveRace(true, false);
}

void VexoRace::setRacerAddGroup(int competitorId, const QJsonArray &groups)
{
    if (mRoster.setRacerKeyIfChanged(competitorId, QStringLiteral("addGroup"), groups))
        saveRace(true, false);
}

void VexoRace::setRacerWeight(int competitorId, double weight)
{
    if (mRoster.setRacerKey(competitorId, QStringLiteral("weight"), weight))
        saveRace(true, false);
}

void VexoRace::setRacerAddWeight(int competitorId, double weight)
{
    if (mRoster.setRacerKey(competitorId, QStringLiteral("addWeight"), weight))
        saveRace(true, false);
}

void VexoRace::setRacerTeamId(int competitorId, int teamId)
{
    if (mRoster.setRacerTeamId(competitorId, teamId))
        saveRace(true, false);
}

void VexoRace::setRacerTeamGuid(int competitorId, const QString &teamGuid)
{
    if (mRoster.setRacerTeamGuid(competitorId, teamGuid))
        saveRace(true, false);
}

void VexoRace::setTeamData(int teamId, const QJsonObject &data)
{
    QString name;
    if (!mRoster.setTeamData(teamId, data, &name))
        return;
    // Seat names are built from the team name, so they are renamed before the save; one write then
    // holds the team and its seats in agreement.
    mSeating.renameTeamSeats(teamId, name);
    saveRace(true, false);
}

void VexoRace::setTeamNextPilot(int teamId, const QJsonObject &nextPilot)
{
    if (mRoster.setTeamNextPilot(teamId, nextPilot))
        saveRace(false, false);
}

void VexoRace::setDisqualified(const QJsonArray &ids, bool disqualified)
{
    if (mRoster.setDisqualified(ids, disqualified))
        saveRace(true, false);
}

void VexoRace::setPilotsLimit(int limit)
{
    mRoster.setPilotsLimit(limit);
    saveRace(true, false);
}

void VexoRace::setOnlineRegistration(bool enabled, bool teamReg)
{
    mOnlineRegEnabled = enabled;
    mRaceTeamReg = teamReg;
    saveRace(true, false);
}

void VexoRace::setOnlineRegDateTimeLimit(const QDateTime &limit)
{
    mOnlineRegDateTimeLimit = limit;
    saveRace(true, false);
}

void VexoRace::setPilotsListHidden(bool hidden)
{
    mPilotsListHidden = hidden;
    saveRace(true, false);
}

void VexoRace::setHiddenRace(bool hidden)
{
    mHiddenRace = hidden;
    saveRace(true, false);
}

void VexoRace::setRaceName(const QString &name, bool save)
{
    // The comparison comes before the save flag. A caller that set the name without saving must
    // call saveRace itself, as repeating the same name with save set ends here. Comment and date
    // follow the same rule.
    if (name == mRaceName)
        return;
    mRaceName = name;
    if (save)
        saveRace(true, false);
}

void VexoRace::setRaceComment(const QString &comment, bool save)
{
    if (comment == mRaceComment)
        return;
    mRaceComment = comment;
    if (save)
        saveRace(true, false);
}

void VexoRace::setRaceDate(const QDate &date, bool save)
{
    if (date == mRaceDate.date())
        return;
    // Replaces the day and keeps the time: a race set for 14:30 stays at 14:30.
    mRaceDate.setDate(date);
    if (save)
        saveRace(true, false);
}

void VexoRace::setPointsSchemeId(int schemeId)
{
    mRaceParams.insert(QStringLiteral("pointsSchemeId"), schemeId);
    saveRace(false, false);
}

void VexoRace::setRaceParams(const QJsonObject &params)
{
    // The scheme is not taken from params. If the race has scheme 4 and params brings 9, 4 stays;
    // if the race has no such key, the 9 is removed. To change the scheme, call setPointsSchemeId.
    const bool had = mRaceParams.contains(QStringLiteral("pointsSchemeId"));
    const QJsonValue scheme = mRaceParams.value(QStringLiteral("pointsSchemeId"));
    mRaceParams = params;
    if (had)
        mRaceParams.insert(QStringLiteral("pointsSchemeId"), scheme);
    else
        mRaceParams.remove(QStringLiteral("pointsSchemeId"));
    saveRace(false, false);
}

void VexoRace::sortRacers(const QString &dataId, Qt::SortOrder order)
{
    // The roster's own list is reordered, and racers are stored in list order, so the new order is
    // there after a reload and also changes what getRacerAt returns.
    mRoster.sortRacers(dataId, order);
    saveRace(false, false);
}

// --- groups ---

void VexoRace::updateGroups(const QJsonArray &groups)
{
    mRoster.updateGroups(groups);
    saveRace(true, false);
}

// Updates the counts in memory and saves nothing.
void VexoRace::recalcGroupsRacersCount()
{
    mRoster.recalcGroupsRacersCount();
}

// --- online registration merge ---

QJsonObject VexoRace::updateRemoteRace(const QJsonObject &payload)
{
    // A payload for another race changes nothing. The answer has the same shape as after a merge,
    // with the current racers and an empty rmList, so the caller needs no special case.
    if (payload.value(QStringLiteral("raceGuid")).toString() != mRaceGuid)
        return QJsonObject{{QStringLiteral("racers"), mRoster.racers()}, {QStringLiteral("rmList"), QJsonArray()}};
    mLastUpdateDt = payload.value(QStringLiteral("raceUpdateDt")).toString();
    const QJsonArray rmList = mRegistrations.merge(payload);
    // One save covers both the merged racers and the update time, so after a restart the stored
    // time matches the registrations already taken in. It is not published back.
    saveRace(false, false);
    return QJsonObject{{QStringLiteral("racers"), mRoster.racers()}, {QStringLiteral("rmList"), rmList}};
}

// --- runs ---

int VexoRace::addRun(const QJsonObject &record, bool save)
{
    // Saved without publishing; updateRunId publishes once the run gets its id and GUID.
    const int id = mRuns.add(record);
    if (save)
        saveRace(false, false);
    return id;
}

void VexoRace::updateRun(int raceRunId, const QJsonObject &settings, bool save)
{
    // As in moveRun, the change stands first so that it is made even when save is false.
    if (mRuns.update(raceRunId, settings) && save)
        saveRace(false, false);
}

void VexoRace::removeRun(int raceRunId)
{
    mRuns.remove(raceRunId);
    // Teams carry results of the run as well; their totals must forget it too.
    mResults.pruneRun(raceRunId, true);
    saveRace(false, false);
}

// A view made for display, with values that are not in the stored run. Use updateRun to change a
// run rather than writing this object back.
QJsonObject VexoRace::getRun(int raceRunId, bool teamAndPilotNames) const
{
    return mSeating.runSeats(raceRunId, teamAndPilotNames);
}

QJsonArray VexoRace::getFreeSeats(int raceRunId) const
{
    return mSeating.freeSeats(raceRunId);
}

QJsonObject VexoRace::getPresetItem(int raceRunId, int row) const
{
    return mSeating.seatAt(raceRunId, row);
}

// --- seating ---

void VexoRace::addCarsToPreset(const QJsonObject &cars, int dropRow, int raceRunId, bool save)
{
    Q_UNUSED(dropRow) // karts always go to the end of the seating
    mSeating.addCars(cars, raceRunId);
    if (save)
        saveRace(false, false);
}

void VexoRace::movePresetItem(const QJsonObject &seats, int dropRow, int raceRunId)
{
    // A drop that does not carry exactly one seat changes nothing and is not saved.
    if (mSeating.moveSeat(seats, dropRow, raceRunId))
        saveRace(false, false);
}

QJsonArray VexoRace::replacePreset(const QJsonObject &seats, int raceRunId)
{
    // The seats are returned as they were before the change. Results are not touched here, unlike
    // in clearPresetItems.
    const QJsonArray previous = mSeating.replace(seats, raceRunId);
    saveRace(false, false);
    return previous;
}

QJsonObject VexoRace::combinePreset(const QJsonObject &request, int raceRunId)
{
    const QJsonObject result = mSeating.combine(request, raceRunId);
    saveRace(false, false);
    return result;
}

void VexoRace::clearPresetItems(const QList<int> &rows, int raceRunId)
{
    // The seating is emptied first and hands back the old seats, which are then the remaining
    // source for whose results of this run must go. One save stores both changes, so the row never
    // holds one without the other.
    mResults.forgetRun(mSeating.clear(rows, raceRunId));
    saveRace(false, false);
}

// Seats and results are cleared whatever save says; without it the caller has to save afterwards.
void VexoRace::resetSeats(int raceRunId, bool save)
{
    mResults.forgetRun(mSeating.clearAll(raceRunId));
    if (save)
        saveRace(false, false);
}

void VexoRace::removePresetItems(const QList<int> &rows, int raceRunId)
{
    // The removed seats go to the results in the same way as emptied ones, before the single save.
    mResults.forgetRun(mSeating.remove(rows, raceRunId));
    saveRace(false, false);
}

void VexoRace::removeEmptySeats(int raceRunId)
{
    // Stored at once: otherwise the change is lost when nothing else saves before a restart.
    if (mSeating.removeEmpty(raceRunId))
        saveRace(false, false);
}

void VexoRace::sortPreset(const QString &dataId, int raceRunId, int order)
{
    // Stored at once, so the order survives a restart.
    if (mSeating.sort(dataId, raceRunId, order))
        saveRace(false, false);
}

QJsonArray VexoRace::buildPilotsPreset() const
{
    return mRoster.buildPilotsPreset();
}

QJsonArray VexoRace::buildTeamsPreset() const
{
    return mRoster.buildTeamsPreset();
}

void VexoRace::seatRacers(const QJsonObject &drop, int startRow, int raceRunId)
{
    // The save follows in any case, even when the drop seated nobody.
    mSeating.seatRacers(drop, startRow, raceRunId);
    saveRace(false, false);
}

bool VexoRace::numLess(const QString &a, const QString &b, bool descending)
{
    return RaceSeating::numLess(a, b, descending);
}

// --- results ---

void VexoRace::updateRunResults(const QJsonObject &report)
{
    // A report is folded into memory at each call, but by itself causes a save only when it closes
    // the run. Until then the row keeps the state of the last save made for another reason.
    mResults.fold(report);
    if (boolOf(report, QStringLiteral("closerun")))
        saveRace(false, false);
}

void VexoRace::recalc(const QJsonObject &entry, QJsonObject &competitor)
{
    mResults.recalc(entry, competitor);
}

QJsonArray VexoRace::buildResultsTable() const
{
    return mResults.buildResultsTable();
}

int VexoRace::getClassifiedCount(bool classifiedOnly) const
{
    return mResults.classifiedCount(classifiedOnly);
}

void VexoRace::updateRaceResult(const QJsonObject &change)
{
    // Two forms of change arrive here. One without "kind" is a change of results, saved and
    // published when it applies. Of the others only "race_params" is handled; a different kind is
    // ignored without a report.
    if (!change.contains(QStringLiteral("kind"))) {
        if (mResults.applyChange(change))
            saveRace(true, false);
        return;
    }
    if (change.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("race_params"))) {
        // A key that is absent keeps its present value, so sort column and order can be sent
        // separately. Neither is in the web record, and the save is not published.
        if (change.contains(QStringLiteral("resultsSortDataId")))
            mResultsSortDataId = strOf(change, QStringLiteral("resultsSortDataId"));
        if (change.contains(QStringLiteral("resultsSortOrder")))
            mResultsSortOrder = intOf(change, QStringLiteral("resultsSortOrder"), 0);
        saveRace(false, false);
    }
}

// --- points schemes and scripts ---

int VexoRace::addPointsScheme(const QString &name, const QString &script)
{
    // Schemes are not in the record of buildRaceData, which holds at most the id of one inside
    // raceParams, so no saveRace follows here or in the two methods below.
    return mPoints.add(name, script);
}

void VexoRace::updatePointsScheme(int id, const QString &name, const QString &script)
{
    mPoints.update(id, name, script);
}

void VexoRace::deletePointsScheme(int id)
{
    mPoints.remove(id);
}

int VexoRace::assignPoints(int raceRunId, int schemeId, QJsonObject &result)
{
    // The points go into result for the caller, and the race is not saved.
    return mPoints.assignPoints(raceRunId, schemeId, result);
}

int VexoRace::assignRacePoints(int schemeId, int count, QJsonObject &result, const QJsonArray &order)
{
    const int rc = mPoints.assignRacePoints(schemeId, count, result, order);
    // 0 means success. With another code the race is neither saved nor published, and the code
    // goes back to the caller.
    if (rc == 0)
        saveRace(true, false);
    return rc;
}

int VexoRace::testScript(int count, const QString &script, QJsonObject &result)
{
    // Takes the script text itself, so a script can be tried before it is stored as a scheme.
    return mPoints.testScript(count, script, result);
}

// --- import from another stored race ---

void VexoRace::importData(const QJsonObject &data)
{
    // Entries are handled in the order of the list and each replaces one part of the race; names
    // that match none of the branches are skipped.
    for (const QJsonValue &entry : data.value(QStringLiteral("importList")).toArray()) {
        const QString what = entry.toString();
        if (what == QLatin1String("racers")) {
            mImport.takeRacers(data.value(QStringLiteral("racers")).toArray());
            // Sent apart from the usual web record because that one leaves out racers flagged
            // remoteReg, while this command carries the full list. It goes out before the save
            // below.
            emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRace,
                              {{QStringLiteral("race_guid"), mRaceGuid},
                               {QStringLiteral("command"), QStringLiteral("replaceRacers")},
                               {QStringLiteral("pilots"), mRoster.racers()}});
        } else if (what == QLatin1String("teams")) {
            mImport.takeTeams(data.value(QStringLiteral("teams")).toArray());
        } else if (what == QLatin1String("groups")) {
            mRoster.setGroups(data.value(QStringLiteral("groups")).toArray());
        } else if (what == QLatin1String("runs")) {
            mImport.takeRuns(data.value(QStringLiteral("runs")).toArray());
        } else if (what == QLatin1String("documentFileName")) {
            mDocumentFileName = data.value(QStringLiteral("documentFileName")).toString();
        }
    }
    // Taken whole and whatever importList says, so here, unlike in setRaceParams, the points
    // scheme comes from the imported data.
    mRaceParams = data.value(QStringLiteral("raceParams")).toObject();
    // One save at the end stores the imported parts together, so the row does not pass through a
    // half-imported state.
    saveRace(true, false);
}
