#include "vexorace.h"

#include "dbwrite.h"
#include "lapvanepaths.h"
#include "racejson.h"
#include "safefile.h"

#include <QAtomicInt>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

using namespace RaceJson;

namespace {

QString gConnectOptions;
QAtomicInt gConnectionSerial;

const QString kUpdateRaceInternal = QStringLiteral("update_race_internal");
const QString kUpdateRace = QStringLiteral("update_race");

} // namespace

VexoRace::VexoRace(QObject *parent)
    : QObject(parent)
{
    mRaceDate = QDateTime::currentDateTime();
    mOnlineRegDateTimeLimit = QDateTime(QDate::currentDate(), QTime(0, 0));

    // The time alone would let two objects built in one millisecond share a connection.
    mConnectionName = QStringLiteral("raceDbWr%1_%2")
                          .arg(QDateTime::currentMSecsSinceEpoch())
                          .arg(gConnectionSerial.fetchAndAddOrdered(1));
    mDb = DbWrite::openConnection(mConnectionName, mainDatabaseFile(),
                                  [this](const QString &m) { report(m); });
    if (!gConnectOptions.isEmpty()) {
        mDb.close();
        mDb.setConnectOptions(gConnectOptions + QStringLiteral(";QSQLITE_BUSY_TIMEOUT=%1").arg(DbWrite::busyTimeoutMs));
        mDb.open();
    }
    loadPointsSchemes();
}

VexoRace::~VexoRace()
{
    mDb.close();
    mDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(mConnectionName);
}

void VexoRace::setConnectOptions(const QString &options)
{
    gConnectOptions = options;
}

QString VexoRace::mainDatabaseFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

QString VexoRace::newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toLower();
}

void VexoRace::report(const QString &message)
{
    mLastError = message;
    qWarning().noquote() << "race:" << message;
    emit storageFailed(message);
}

void VexoRace::loadPointsSchemes()
{
    QSqlQuery q(mDb);
    if (!q.exec(QStringLiteral("SELECT * FROM points_schemes"))) {
        qWarning().noquote() << "race: cannot read points schemes:" << q.lastError().text();
        return;
    }
    while (q.next()) {
        mPointsSchemes.insert(q.value(QStringLiteral("id")).toInt(),
                              QJsonObject{{QStringLiteral("name"), q.value(QStringLiteral("name")).toString()},
                                          {QStringLiteral("script"), q.value(QStringLiteral("script")).toString()}});
    }
}

void VexoRace::resetRace()
{
    mNextCompetitorId = 0;
    mRaceId = -1;
    mRaceGuid = newGuid();
    mRaceDate = QDateTime::currentDateTime();
    mOnlineRegDateTimeLimit = QDateTime(mRaceDate.date(), QTime(0, 0));
    mRaceName = tr("Новая гонка");
    mGroups = QJsonArray();
    mRuns = QJsonArray();
    mTeams = QJsonArray();
    mRacers = QJsonArray();
    racersReordered();
    teamsReordered();
    mGroupNames.clear();
    runResultsCache.clear();
    mDocumentFileName.clear();
}

bool VexoRace::writeTransaction(const QString &what, const std::function<bool(QString *)> &statements)
{
    DbWrite::Transaction t(mDb, [this](const QString &m) { report(m); }, what);
    if (!t.begin())
        return false;
    QString error;
    if (!statements(&error)) {
        t.rollback();
        report(QStringLiteral("%1: %2").arg(what, error));
        return false;
    }
    return t.commit();
}

bool VexoRace::writeRaceRow(const QJsonObject &record, QString *error)
{
    QSqlQuery q(mDb);
    if (!q.prepare(QStringLiteral("REPLACE INTO races (id,race_name,race_date,race_data,race_guid) "
                                  "VALUES (:id,:rname,:rdate,:rdata,:race_guid)"))) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(QStringLiteral(":id"), mRaceId);
    q.bindValue(QStringLiteral(":rname"), mRaceName);
    q.bindValue(QStringLiteral(":rdate"), mRaceDate);
    q.bindValue(QStringLiteral(":rdata"), QJsonDocument(record).toJson(QJsonDocument::Compact));
    q.bindValue(QStringLiteral(":race_guid"), mRaceGuid);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

bool VexoRace::saveRace(bool publish, bool newRace)
{
    if (mSaveLocked)
        return false;
    if (newRace) {
        resetRace();
        QJsonObject record;
        // The row holds the race from the start: left with its column defaults until the first
        // change, a race closed unchanged stayed in the archive without name, date and GUID, and
        // got another GUID at every opening.
        const bool ok = writeTransaction(QStringLiteral("new race"), [this, &record](QString *error) {
            QSqlQuery q(mDb);
            if (!q.exec(QStringLiteral("INSERT INTO races DEFAULT VALUES"))) {
                *error = q.lastError().text();
                return false;
            }
            bool isNum = false;
            const qint64 id = q.lastInsertId().toLongLong(&isNum);
            if (!isNum || id <= 0) {
                *error = QStringLiteral("no row id for the new race");
                return false;
            }
            mRaceId = id;
            record = buildRaceData();
            return writeRaceRow(record, error);
        });
        if (!ok) {
            mRaceId = -1; // stays a race without a row
            return false;
        }
        record.insert(QStringLiteral("race_command"), QStringLiteral("reset_race"));
        emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRaceInternal, record);
        return true;
    }
    if (mRaceId == -1)
        return false;
    const QJsonObject record = buildRaceData();
    const bool ok = writeTransaction(QStringLiteral("save race %1").arg(mRaceId), [this, &record](QString *error) {
        return writeRaceRow(record, error);
    });
    if (!ok)
        return false;
    emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRaceInternal, record);
    if (publish)
        emit pluginSignal(QString::fromLatin1(moduleName), kUpdateRace, buildRaceWebRecord());
    return true;
}

QJsonObject VexoRace::buildRaceData() const
{
    QJsonObject o;
    o.insert(QStringLiteral("raceId"), double(mRaceId));
    o.insert(QStringLiteral("raceGuid"), mRaceGuid);
    o.insert(QStringLiteral("raceComment"), mRaceComment);
    o.insert(QStringLiteral("raceParams"), mRaceParams);
    o.insert(QStringLiteral("racers"), mRacers);
    o.insert(QStringLiteral("teams"), mTeams);
    o.insert(QStringLiteral("groups"), mGroups);
    o.insert(QStringLiteral("runs"), mRuns);
    o.insert(QStringLiteral("hiddenRace"), mHiddenRace);
    o.insert(QStringLiteral("onlineRegEnabled"), mOnlineRegEnabled);
    o.insert(QStringLiteral("raceTeamReg"), mRaceTeamReg);
    o.insert(QStringLiteral("onlineRegDateTimeLimit"),
             double(mOnlineRegDateTimeLimit.isValid() ? mOnlineRegDateTimeLimit.toSecsSinceEpoch() : 0));
    o.insert(QStringLiteral("pilotsLimit"), mPilotsLimit);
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
    o.insert(QStringLiteral("race_groups"), mGroups);
    o.insert(QStringLiteral("documentFileName"), mDocumentFileName);
    o.insert(QStringLiteral("hiddenRace"), mHiddenRace);
    o.insert(QStringLiteral("pilotsListHidden"), mPilotsListHidden);
    o.insert(QStringLiteral("raceTeamReg"), mRaceTeamReg);
    o.insert(QStringLiteral("online_reg_enabled"), mOnlineRegEnabled);
    o.insert(QStringLiteral("online_reg_datetime_limit"),
             mOnlineRegDateTimeLimit.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    QJsonArray local;
    for (const QJsonValue &v : mRacers) {
        if (!boolOf(v.toObject(), QStringLiteral("remoteReg")))
            local.append(v);
    }
    o.insert(QStringLiteral("competitors_count"), local.size());
    o.insert(QStringLiteral("pilotsLimit"), mPilotsLimit);
    QJsonArray runGuids;
    for (const QJsonValue &v : mRuns)
        runGuids.append(strOf(v.toObject(), QStringLiteral("runGuid")));
    o.insert(QStringLiteral("race_runs"), runGuids);
    o.insert(QStringLiteral("localPilots"), local);
    return o;
}

bool VexoRace::loadRace(qint64 raceId)
{
    runResultsCache.clear();
    QSqlQuery q(mDb);
    q.prepare(QStringLiteral("SELECT * FROM races WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), raceId);
    if (!q.exec()) {
        report(QStringLiteral("load race %1: %2").arg(raceId).arg(q.lastError().text()));
        return false;
    }
    if (!q.next())
        return false;

    mRaceId = raceId;
    mRaceName = q.value(QStringLiteral("race_name")).toString();
    mRaceDate = q.value(QStringLiteral("race_date")).toDateTime();
    mRaceGuid = q.value(QStringLiteral("race_guid")).toString();
    if (mRaceGuid.isEmpty())
        mRaceGuid = newGuid();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(QStringLiteral("race_data")).toByteArray(), &parseError);
    if (!doc.isObject() && !q.value(QStringLiteral("race_data")).toByteArray().isEmpty())
        qWarning().noquote() << "race: stored record of race" << raceId << "is not readable:" << parseError.errorString();
    const QJsonObject rec = doc.object();

    mRaceComment = strOf(rec, QStringLiteral("raceComment"));
    mRaceParams = rec.value(QStringLiteral("raceParams")).toObject();
    mPilotsLimit = intOf(rec, QStringLiteral("pilotsLimit"), 0);
    mOnlineRegEnabled = boolOf(rec, QStringLiteral("onlineRegEnabled"));
    mRaceTeamReg = boolOf(rec, QStringLiteral("raceTeamReg"));
    mLastUpdateDt = strOf(rec, QStringLiteral("lastUpdateDt"));
    mDocumentFileName = strOf(rec, QStringLiteral("documentFileName"));
    mHiddenRace = boolOf(rec, QStringLiteral("hiddenRace"));
    mResultsSortDataId = strOf(rec, QStringLiteral("resultsSortDataId"));
    mResultsSortOrder = intOf(rec, QStringLiteral("resultsSortOrder"), 0);
    mOnlineRegDateTimeLimit = QDateTime::fromSecsSinceEpoch(int64Of(rec, QStringLiteral("onlineRegDateTimeLimit"), 0));

    mGroups = rec.value(QStringLiteral("groups")).toArray();
    rebuildGroupNames();
    mTeams = rec.value(QStringLiteral("teams")).toArray();
    teamsReordered();

    mRacers = QJsonArray();
    int highest = -1;
    for (const QJsonValue &v : rec.value(QStringLiteral("racers")).toArray()) {
        mRacers.append(v);
        highest = qMax(highest, intOf(v.toObject(), QStringLiteral("competitorId")));
    }
    racersReordered();
    mNextCompetitorId = highest + 1;

    mRuns = QJsonArray();
    for (const QJsonValue &v : rec.value(QStringLiteral("runs")).toArray())
        addRun(v.toObject(), false);

    // Removed racers stay in seats; a new racer must never take the id such a seat still names.
    for (const QJsonValue &run : qAsConst(mRuns)) {
        for (const QJsonValue &seat : run.toObject().value(QStringLiteral("preset")).toArray()) {
            const QJsonObject s = seat.toObject();
            for (const QString &key : {QStringLiteral("competitorId"), QStringLiteral("pilotId")}) {
                const int id = intOf(s, key);
                if (id >= 0 && id < firstTeamId)
                    raiseCompetitorCounter(id);
            }
        }
    }

    bool repaired = false;
    for (int i = 0; i < mTeams.size(); ++i) {
        QJsonObject team = mTeams.at(i).toObject();
        bool changed = false;
        if (team.contains(QStringLiteral("transponder"))) {
            const QJsonValue t = team.value(QStringLiteral("transponder"));
            int transponder = -1;
            if (t.isDouble())
                transponder = toInt(t);
            else if (t.isString()) {
                bool ok = false;
                const int n = t.toString().trimmed().toInt(&ok);
                transponder = ok ? n : -1;
            }
            team.insert(QStringLiteral("transponderId"), transponder);
            team.remove(QStringLiteral("transponder"));
            changed = true;
        }
        const int teamId = intOf(team, QStringLiteral("teamId"));
        if (teamId != -1)
            raiseTeamCounter(teamId);
        if (strOf(team, QStringLiteral("pinCode")).isEmpty()) {
            mTeams.replace(i, team); // the new code must differ from the codes already there
            team.insert(QStringLiteral("pinCode"), generatePinCode());
            changed = true;
        }
        if (changed) {
            mTeams.replace(i, team);
            repaired = true;
        }
    }

    // Entries of runs that are gone: racers and teams alike, or team totals keep them.
    QSet<int> runIds;
    for (const QJsonValue &run : qAsConst(mRuns))
        runIds.insert(intOf(run.toObject(), QStringLiteral("raceRunId")));
    auto prune = [&runIds](QJsonArray &list, bool dropPoints) {
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject c = list.at(i).toObject();
            if (c.contains(QStringLiteral("runsList"))) {
                QJsonArray kept;
                for (const QJsonValue &e : c.value(QStringLiteral("runsList")).toArray()) {
                    if (runIds.contains(intOf(e.toObject(), QStringLiteral("raceRunId"))))
                        kept.append(e);
                }
                c.insert(QStringLiteral("runsList"), kept);
            }
            if (dropPoints)
                c.remove(QStringLiteral("points"));
            list.replace(i, c);
        }
    };
    prune(mRacers, true);
    prune(mTeams, false);

    QJsonObject all{{QStringLiteral("recalcAll"), true}};
    QJsonObject unused;
    recalc(all, unused);
    recalcTeamsWithEntries();

    if (repaired)
        saveRace(false, false);
    return true;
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
    mDocumentFileName = fileName;
    saveRace(true, false);
    return true;
}

void VexoRace::updateRunId(int raceRunId, qint64 runId, const QString &runGuid)
{
    const int i = runIndex(raceRunId);
    if (i < 0)
        return;
    QJsonObject run = mRuns.at(i).toObject();
    const bool same = run.value(QStringLiteral("runGuid")) == QJsonValue(runGuid)
        && run.value(QStringLiteral("runId")) == QJsonValue(double(runId));
    run.insert(QStringLiteral("runGuid"), runGuid);
    run.insert(QStringLiteral("runId"), double(runId));
    mRuns.replace(i, run);
    if (!same)
        saveRace(true, false);
}

void VexoRace::moveRun(int from, int to, bool save)
{
    if (from < 0 || from >= mRuns.size())
        return;
    int target = to < mRuns.size() ? to : mRuns.size() - 1;
    const QJsonValue run = mRuns.takeAt(from);
    if (target < 0)
        target = 0;
    mRuns.insert(qMin(target, mRuns.size()), run);
    if (save)
        saveRace(false, false);
}

// --- lookups ---

namespace {

// The position of the first record whose idKey equals id, as a scan from the front finds it.
// The map is trusted only while the array has the size it was built for, and a hit is checked
// against the record it names; an id the map lacks is looked for in the array all the same, so
// a change that slipped past the map never hides a record (and the map is rebuilt next time).
int indexedPosition(const QJsonArray &list, const QString &idKey, int id, QHash<int, int> &pos, int &builtSize)
{
    if (builtSize != list.size()) {
        pos.clear();
        pos.reserve(list.size());
        for (int i = list.size() - 1; i >= 0; --i)
            pos.insert(intOf(list.at(i).toObject(), idKey), i);
        builtSize = list.size();
    }
    const auto it = pos.constFind(id);
    if (it != pos.constEnd() && intOf(list.at(*it).toObject(), idKey) == id)
        return *it;
    for (int i = 0; i < list.size(); ++i) {
        if (intOf(list.at(i).toObject(), idKey) == id) {
            builtSize = -1;
            return i;
        }
    }
    return -1;
}

void noteAppended(const QJsonArray &list, const QString &idKey, QHash<int, int> &pos, int &builtSize)
{
    if (builtSize != list.size() - 1) {
        builtSize = -1;
        return;
    }
    const int id = intOf(list.last().toObject(), idKey);
    if (!pos.contains(id))
        pos.insert(id, list.size() - 1);
    builtSize = list.size();
}

} // namespace

int VexoRace::racerIndex(int competitorId) const
{
    return indexedPosition(mRacers, QStringLiteral("competitorId"), competitorId, mRacerPos, mRacerPosSize);
}

int VexoRace::teamIndex(int teamId) const
{
    return indexedPosition(mTeams, QStringLiteral("teamId"), teamId, mTeamPos, mTeamPosSize);
}

void VexoRace::racerAppended() const
{
    noteAppended(mRacers, QStringLiteral("competitorId"), mRacerPos, mRacerPosSize);
}

void VexoRace::teamAppended() const
{
    noteAppended(mTeams, QStringLiteral("teamId"), mTeamPos, mTeamPosSize);
}

int VexoRace::runIndex(int raceRunId) const
{
    const QJsonValue id(raceRunId);
    for (int i = 0; i < mRuns.size(); ++i) {
        if (mRuns.at(i).toObject().value(QStringLiteral("raceRunId")) == id)
            return i;
    }
    return -1;
}

QJsonObject VexoRace::getRacer(int competitorId) const
{
    if (competitorId == -1)
        return QJsonObject();
    const int i = racerIndex(competitorId);
    return i < 0 ? QJsonObject() : mRacers.at(i).toObject();
}

QJsonObject VexoRace::getRacerAt(int index) const
{
    return index >= 0 && index < mRacers.size() ? mRacers.at(index).toObject() : QJsonObject();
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
    QMap<int, QJsonObject> map;
    for (const QJsonValue &v : mRacers)
        map.insert(intOf(v.toObject(), QStringLiteral("competitorId")), v.toObject());
    return map;
}

QJsonObject VexoRace::getTeamAt(int index) const
{
    return index >= 0 && index < mTeams.size() ? mTeams.at(index).toObject() : QJsonObject();
}

int VexoRace::getTeamIdAt(int index) const
{
    return intOf(getTeamAt(index), QStringLiteral("teamId"));
}

QJsonObject VexoRace::getTeam(int teamId) const
{
    if (teamId == -1)
        return QJsonObject();
    const int i = teamIndex(teamId);
    return i < 0 ? QJsonObject() : mTeams.at(i).toObject();
}

QString VexoRace::getTeamName(int teamId) const
{
    return strOf(getTeam(teamId), QStringLiteral("name"));
}

int VexoRace::getTeamPilotsCount(int teamId) const
{
    return getTeam(teamId).value(QStringLiteral("pilotsList")).toArray().size();
}

QJsonObject VexoRace::getRunAt(int index) const
{
    return index >= 0 && index < mRuns.size() ? mRuns.at(index).toObject() : QJsonObject();
}

qint64 VexoRace::getRunId(int raceRunId) const
{
    const int i = runIndex(raceRunId);
    return i < 0 ? -1 : int64Of(mRuns.at(i).toObject(), QStringLiteral("runId"));
}

QString VexoRace::getRunName(int raceRunId) const
{
    const int i = runIndex(raceRunId);
    return i < 0 ? QString() : strOf(mRuns.at(i).toObject(), QStringLiteral("runName"));
}

int VexoRace::getRunPointsScheme(int raceRunId) const
{
    const int i = runIndex(raceRunId);
    return i < 0 ? -1 : intOf(mRuns.at(i).toObject(), QStringLiteral("pointsScheme"));
}

QJsonArray VexoRace::getRunsOfType(int type) const
{
    static const QStringList types{QStringLiteral("practice"), QStringLiteral("qualify"), QStringLiteral("race")};
    QJsonArray out;
    for (const QJsonValue &v : mRuns) {
        const QJsonObject run = v.toObject();
        if (type >= 0 && type < types.size()) {
            if (run.value(QStringLiteral("runType")) == QJsonValue(types.at(type)))
                out.append(v);
        } else if (!run.contains(QStringLiteral("runType"))) {
            out.append(v);
        }
    }
    return out;
}

int VexoRace::getPointsSchemeId()
{
    if (!mRaceParams.contains(QStringLiteral("pointsSchemeId")))
        mRaceParams.insert(QStringLiteral("pointsSchemeId"), QJsonValue::Null);
    return intOf(mRaceParams, QStringLiteral("pointsSchemeId"));
}

void VexoRace::raiseCompetitorCounter(int id)
{
    if (id >= mNextCompetitorId)
        mNextCompetitorId = id + 1;
}

void VexoRace::raiseTeamCounter(int id)
{
    if (id >= mNextTeamId)
        mNextTeamId = id + 1;
}

void VexoRace::rebuildGroupNames()
{
    mGroupNames.clear();
    for (const QJsonValue &v : qAsConst(mGroups)) {
        const QJsonObject g = v.toObject();
        mGroupNames.insert(intOf(g, QStringLiteral("id")), textOf(g.value(QStringLiteral("name"))));
    }
}

// --- runs ---

int VexoRace::addRun(const QJsonObject &record, bool save)
{
    int id;
    if (record.contains(QStringLiteral("raceRunId"))) {
        id = toInt(record.value(QStringLiteral("raceRunId")), 0);
        if (id >= mNextRaceRunId)
            mNextRaceRunId = id + 1;
    } else {
        id = mNextRaceRunId++;
    }
    QJsonObject run = record;
    if (run.contains(QStringLiteral("preset"))) {
        QJsonArray preset = run.value(QStringLiteral("preset")).toArray();
        for (int i = 0; i < preset.size(); ++i) {
            QJsonObject seat = preset.at(i).toObject();
            if (intOf(seat, QStringLiteral("carId")) != -1 && seat.contains(QStringLiteral("transponderId"))) {
                seat.remove(QStringLiteral("transponderId"));
                preset.replace(i, seat);
            }
        }
        run.insert(QStringLiteral("preset"), preset);
    }
    run.insert(QStringLiteral("raceRunId"), id);
    run.insert(QStringLiteral("runGuid"), record.value(QStringLiteral("runGuid")).toString());
    if (!run.contains(QStringLiteral("shortRunName"))) {
        static const QRegularExpression initials(QStringLiteral("^\\s*(\\S{1})|\\s+(\\S{1})"));
        QString shortName;
        auto it = initials.globalMatch(strOf(run, QStringLiteral("runName")));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            shortName += m.captured(m.lastCapturedIndex());
        }
        run.insert(QStringLiteral("shortRunName"), shortName);
    }
    mRuns.append(run);
    if (save)
        saveRace(false, false);
    return id;
}

void VexoRace::updateRun(int raceRunId, const QJsonObject &settings, bool save)
{
    QJsonObject copy = settings;
    copy.insert(QStringLiteral("raceRunId"), raceRunId);
    const int i = runIndex(raceRunId);
    if (i < 0)
        return;
    QJsonObject run = mRuns.at(i).toObject();
    bool changed = false;
    for (auto it = copy.constBegin(); it != copy.constEnd(); ++it) {
        if (run.value(it.key()) != it.value() || !run.contains(it.key())) {
            run.insert(it.key(), it.value());
            changed = true;
        }
    }
    mRuns.replace(i, run);
    if (save && changed)
        saveRace(false, false);
}

void VexoRace::pruneRunsLists(int raceRunId, bool onlyFirst)
{
    auto pruneList = [&](QJsonArray &list, bool isTeam) {
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject c = list.at(i).toObject();
            QJsonArray runs = c.value(QStringLiteral("runsList")).toArray();
            bool removed = false;
            for (int k = 0; k < runs.size(); ++k) {
                if (intOf(runs.at(k).toObject(), QStringLiteral("raceRunId")) == raceRunId) {
                    runs.removeAt(k);
                    removed = true;
                    if (onlyFirst)
                        break;
                    --k;
                }
            }
            if (!removed)
                continue;
            c.insert(QStringLiteral("runsList"), runs);
            recalc(QJsonObject(), c);
            Q_UNUSED(isTeam)
            list.replace(i, c);
        }
    };
    pruneList(mRacers, false);
    pruneList(mTeams, true);
}

void VexoRace::removeRun(int raceRunId)
{
    for (int i = 0; i < mRuns.size(); ++i) {
        if (intOf(mRuns.at(i).toObject(), QStringLiteral("raceRunId")) == raceRunId) {
            mRuns.removeAt(i);
            break;
        }
    }
    // Teams carry results of the run as well; their totals must forget it too.
    pruneRunsLists(raceRunId, true);
    saveRace(false, false);
}

QJsonObject VexoRace::getRun(int raceRunId, bool teamAndPilotNames) const
{
    const int i = runIndex(raceRunId);
    if (i < 0)
        return QJsonObject();
    QJsonArray seats = mRuns.at(i).toObject().value(QStringLiteral("preset")).toArray();
    const bool hasTeams = !mTeams.isEmpty();
    for (int row = 0; row < seats.size(); ++row) {
        QJsonObject seat = seats.at(row).toObject();
        if (hasTeams)
            seat.insert(QStringLiteral("teamId"), intOf(seat, QStringLiteral("competitorId")));
        seat.insert(QStringLiteral("pos"), row + 1);
        if (intOf(seat, QStringLiteral("competitorId")) >= 0)
            seat.insert(QStringLiteral("sourceSet"), true);
        const int teamId = intOf(seat, QStringLiteral("teamId"));
        if (teamId != -1) {
            const QString pilot = getRacerName(intOf(seat, QStringLiteral("pilotId")));
            const QString team = getTeamName(teamId);
            seat.insert(QStringLiteral("name"), teamAndPilotNames ? team + QStringLiteral(" - ") + pilot : team);
        }
        seats.replace(row, seat);
    }
    return QJsonObject{{QStringLiteral("content"), QStringLiteral("cars")}, {QStringLiteral("cars"), seats}};
}

QJsonArray VexoRace::getFreeSeats(int raceRunId) const
{
    QJsonArray out;
    if (raceRunId == -1)
        return out;
    const int i = runIndex(raceRunId);
    if (i < 0)
        return out;
    for (const QJsonValue &v : mRuns.at(i).toObject().value(QStringLiteral("preset")).toArray()) {
        if (intOf(v.toObject(), QStringLiteral("competitorId")) == -1)
            out.append(v);
    }
    return out;
}

QJsonObject VexoRace::getPresetItem(int raceRunId, int row) const
{
    const int i = runIndex(raceRunId);
    if (i < 0)
        return QJsonObject();
    const QJsonArray preset = mRuns.at(i).toObject().value(QStringLiteral("preset")).toArray();
    return row >= 0 && row < preset.size() ? preset.at(row).toObject() : QJsonObject();
}
