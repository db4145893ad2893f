// Racers, teams, competitor groups and the merge of online registrations.
#include "vexorace.h"

#include "racejson.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

using namespace RaceJson;

namespace {

// Maintains the racers, teams and groups held as JSON arrays, the copies of competitor data in the
// seats of runs, and the merge of online registrations into them. Reading an array element gives a
// copy, so an edit takes the object out, changes it and puts it back with replace. A racer's
// teamId and teamName and the team's pilotsList and racersCount describe the same link and have to
// change together. After an insert, removal or sort, the matching appended or reordered method
// runs before racerIndex or teamIndex is used again. Setters usually finish with saveRace, while
// bulk callers pass save as false and save at the end.
QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// regDate is UTC text without a zone, so "yyyy-MM-dd hh:mm:ss" is rebuilt as
// "yyyy-MM-ddThh:mm:ssZ" before parsing. A missing or unreadable date gives an invalid QDateTime,
// which recalcPendingFlags sorts to the front.
QDateTime regTime(const QJsonObject &racer)
{
    QString text = strOf(racer, QStringLiteral("regDate"));
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    return QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODate);
}

// Keys the race owns: an online registration never overwrites them.
const QStringList kRacerOwnKeys{QStringLiteral("competitorId"), QStringLiteral("teamId"), QStringLiteral("runsList"),
                                QStringLiteral("points"), QStringLiteral("bestLapTime"), QStringLiteral("qualResult"),
                                QStringLiteral("qualResultTimestamp"), QStringLiteral("qualResultSum"),
                                QStringLiteral("qualResultSumTimestamp"), QStringLiteral("racePoints"),
                                QStringLiteral("isDisqualed"), QStringLiteral("posPenalty"), QStringLiteral("penaltyOrder")};
// The same rule for teams. pilotsList and racersCount are kept because they are built here from
// the racers' links; teamGuid is not in the list and may be overwritten.
const QStringList kTeamOwnKeys{QStringLiteral("teamId"), QStringLiteral("pinCode"), QStringLiteral("pilotsList"),
                               QStringLiteral("racersCount"), QStringLiteral("runsList"), QStringLiteral("points"),
                               QStringLiteral("bestLapTime"), QStringLiteral("qualResult"),
                               QStringLiteral("qualResultTimestamp"), QStringLiteral("qualResultSum"),
                               QStringLiteral("qualResultSumTimestamp"), QStringLiteral("racePoints"),
                               QStringLiteral("isDisqualed"), QStringLiteral("posPenalty"), QStringLiteral("penaltyOrder")};

// Copies the keys of from over those of into, except the ones in keep. Keys that from lacks stay
// as they are, so a merge does not delete anything.
void mergeKeys(QJsonObject &into, const QJsonObject &from, const QStringList &keep)
{
    for (auto it = from.constBegin(); it != from.constEnd(); ++it) {
        if (!keep.contains(it.key()))
            into.insert(it.key(), it.value());
    }
}

// Finds the racer an online registration belongs to as a scan of the racers would: the first
// racer, in list order, that has the registration's regUuid, its clientId (a real one) or its
// regnum (ignoring case). One merge checks hundreds of registrations against hundreds of
// racers, so the keys are hashed once per merge and kept in step with the merge's own changes.
class RegistrationLookup
{
public:
    // Holds a reference to the race's live list, which must outlive the lookup. Nothing is read
    // yet: the maps are built at the first search.
    explicit RegistrationLookup(const QJsonArray &racers)
        : mRacers(racers)
    {
    }

    // Looks up each key on its own and takes the smallest position. With the regUuid at position 7
    // and the regnum at position 3 the answer is 3, as a scan from the front would give. Returns
    // -1 if no key matches.
    int find(const QJsonObject &reg)
    {
        rebuildIfStale();
        int found = -1;
        auto take = [&found](int i) {
            if (i >= 0 && (found < 0 || i < found))
                found = i;
        };
        // A string goes through the hash, another JSON type through the slow scan, and an absent
        // regUuid is not searched at all.
        const QJsonValue uuid = reg.value(QStringLiteral("regUuid"));
        if (uuid.isString())
            take(first(mByUuid, uuid.toString()));
        else if (!uuid.isUndefined())
            take(scanUuid(uuid));
        const QJsonValue clientId = reg.value(QStringLiteral("clientId"));
        // No test for -1 is needed here: keysOf keeps that value out of the map, so it finds
        // nothing.
        if (clientId.isDouble())
            take(first(mByClientId, clientId.toDouble()));
        const QString regnum = strOf(reg, QStringLiteral("regnum"));
        // An empty regnum must not be searched, since it identifies nobody. Both sides are
        // upper-cased, so "ab12" finds "AB12".
        if (!regnum.isEmpty())
            take(first(mByRegnum, regnum.toUpper()));
        return found;
    }

    // The first racer whose regUuid equals the value (a removal's lookup).
    int findUuid(const QJsonValue &uuid)
    {
        rebuildIfStale();
        return uuid.isString() ? first(mByUuid, uuid.toString()) : scanUuid(uuid);
    }

    // The record at i is about to change: its keys leave the maps.
    void forget(int i, const QJsonObject &racer)
    {
        // Stale maps are cleared and refilled at the next search, so there is nothing to keep in
        // step.
        if (mStale)
            return;
        // Needs the record as it was before the change; keys taken from the changed record could
        // miss the old entries.
        Keys k = keysOf(racer);
        if (k.hasUuid)
            erase(mByUuid, k.uuid, i);
        if (k.hasClientId)
            erase(mByClientId, k.clientId, i);
        if (!k.regnum.isEmpty())
            erase(mByRegnum, k.regnum, i);
    }

    // The record at i, changed or appended: its keys join the maps.
    void note(int i, const QJsonObject &racer)
    {
        if (mStale)
            return;
        // Call this once per change, after forget for an existing record. Noting a position twice
        // would leave a second entry that one forget does not remove.
        Keys k = keysOf(racer);
        if (k.hasUuid)
            add(mByUuid, k.uuid, i);
        if (k.hasClientId)
            add(mByClientId, k.clientId, i);
        if (!k.regnum.isEmpty())
            add(mByRegnum, k.regnum, i);
    }

    // A racer was taken out: positions behind it moved.
    void removed() { mStale = true; }

private:
    // The flags tell a missing key from a real one, as an empty string and 0 are possible values.
    // regnum needs no flag: empty means none.
    struct Keys
    {
        bool hasUuid = false;
        QString uuid;
        bool hasClientId = false;
        double clientId = 0;
        QString regnum;
    };

    static Keys keysOf(const QJsonObject &racer)
    {
        Keys k;
        const QJsonValue uuid = racer.value(QStringLiteral("regUuid"));
        k.hasUuid = uuid.isString();
        k.uuid = uuid.toString();
        const QJsonValue clientId = racer.value(QStringLiteral("clientId"));
        // -1 stands for no client. If it were hashed, unrelated racers without a client would
        // match each other.
        k.hasClientId = clientId.isDouble() && toInt(clientId) != -1;
        k.clientId = clientId.toDouble();
        k.regnum = strOf(racer, QStringLiteral("regnum")).toUpper();
        return k;
    }

    template<typename K>
    static int first(const QHash<K, QVector<int>> &map, const K &key)
    {
        // The positions are in ascending order, so the first is the lowest. A list can be empty
        // because erase leaves the key behind.
        const auto it = map.constFind(key);
        return it == map.constEnd() || it->isEmpty() ? -1 : it->first();
    }

    template<typename K>
    static void add(QHash<K, QVector<int>> &map, const K &key, int i)
    {
        QVector<int> &list = map[key];
        // Inserts in sorted place, which first relies on: adding 2 to 1, 4 gives 1, 2, 4.
        list.insert(std::lower_bound(list.begin(), list.end(), i), i);
    }

    template<typename K>
    static void erase(QHash<K, QVector<int>> &map, const K &key, int i)
    {
        const auto it = map.find(key);
        if (it != map.end())
            it->removeOne(i);
    }

    // A regUuid that is no string is rare enough to be looked for the slow way.
    int scanUuid(const QJsonValue &uuid) const
    {
        // Reads the live list, so the result is right even when the maps are stale.
        for (int i = 0; i < mRacers.size(); ++i) {
            if (mRacers.at(i).toObject().value(QStringLiteral("regUuid")) == uuid)
                return i;
        }
        return -1;
    }

    void rebuildIfStale()
    {
        if (!mStale)
            return;
        mByUuid.clear();
        mByClientId.clear();
        mByRegnum.clear();
        // Must be cleared before the loop, because note returns at once while the maps are stale.
        mStale = false;
        for (int i = 0; i < mRacers.size(); ++i)
            note(i, mRacers.at(i).toObject());
    }

    const QJsonArray &mRacers;
    // Starts true, so the first search builds the maps.
    bool mStale = true;
    // Each key maps to a list of positions because several racers may share it; when the first of
    // them loses the key, the next one takes over.
    QHash<QString, QVector<int>> mByUuid;
    QHash<double, QVector<int>> mByClientId;
    QHash<QString, QVector<int>> mByRegnum;
};

} // namespace

// A limit of 0 or less means no limit. It is asked before the newcomer is added: with a limit of
// 20, the twentieth racer sees 19 and gets in, the next one sees 20.
bool VexoRace::pilotsLimitReached() const
{
    return mPilotsLimit > 0 && mRacers.size() >= mPilotsLimit;
}

// Adds a racer and returns its id. An id of -1 takes the next free number; a given id is passed to
// raiseCompetitorCounter so that later numbers stay clear of it. The caller must make sure a given
// id is not in the list yet.
int VexoRace::addRacer(int competitorId, int position, bool save, bool remoteReg)
{
    int id = competitorId;
    if (id == -1)
        id = mNextCompetitorId++;
    else
        raiseCompetitorCounter(id);
    QJsonObject racer{{QStringLiteral("competitorId"), id}, {QStringLiteral("remoteReg"), remoteReg}};
    if (pilotsLimitReached())
        racer.insert(QStringLiteral("pending"), true);
    // A remote registration brings its own regUuid and regDate, which updateRemoteRace merges in
    // afterwards.
    if (!remoteReg) {
        racer.insert(QStringLiteral("regUuid"), newGuid());
        racer.insert(QStringLiteral("regDate"), utcNow());
    }
    // A position of -1, or one at or past the end, appends. Inserting in the middle shifts the
    // racers behind it, so their positions have to be worked out again.
    if (position >= 0 && position < mRacers.size()) {
        mRacers.insert(position, racer);
        racersReordered();
    } else {
        mRacers.append(racer);
        racerAppended();
    }
    if (save)
        saveRace(true, false);
    return id;
}

// Adds a racer from a client record and returns the racer list in every case. The list comes back
// unchanged if the record has no usable clientId or a racer already has it.
QJsonArray VexoRace::addRacerFromClient(const QJsonObject &client)
{
    const QJsonValue clientId = client.value(QStringLiteral("clientId"));
    if (toInt(clientId, -1) == -1)
        return mRacers;
    for (const QJsonValue &v : qAsConst(mRacers)) {
        if (v.toObject().value(QStringLiteral("clientId")) == clientId)
            return mRacers;
    }
    const QJsonObject extra = client.value(QStringLiteral("additionalData")).toObject();
    QJsonObject racer{{QStringLiteral("competitorId"), mNextCompetitorId++}};
    if (pilotsLimitReached())
        racer.insert(QStringLiteral("pending"), true);
    racer.insert(QStringLiteral("clientId"), clientId);
    racer.insert(QStringLiteral("remoteReg"), false);
    racer.insert(QStringLiteral("regUuid"), newGuid());
    racer.insert(QStringLiteral("regDate"), utcNow());
    racer.insert(QStringLiteral("name"), strOf(client, QStringLiteral("lastName")) + QLatin1Char(' ')
                                             + strOf(client, QStringLiteral("firstName")));
    // Stored under regnum, one of the keys RegistrationLookup matches, so a later online
    // registration with this number merges into this racer and does not add a second one.
    racer.insert(QStringLiteral("regnum"), strOf(extra, QStringLiteral("swsRegNum")));
    racer.insert(QStringLiteral("nrsknum"), strOf(extra, QStringLiteral("nrskRegNum")));
    mRacers.append(racer);
    racerAppended();
    saveRace(true, false);
    return mRacers;
}

// With -1 the team gets a new id, pin code and guid. With a given id it gets the id alone, and
// getTeamPinCode creates the pin code when it is first asked for.
int VexoRace::addTeam(int teamId)
{
    QJsonObject team;
    int id = teamId;
    if (id == -1) {
        id = mNextTeamId++;
        team.insert(QStringLiteral("teamId"), id);
        team.insert(QStringLiteral("pinCode"), generatePinCode());
        team.insert(QStringLiteral("teamGuid"), newGuid());
    } else {
        raiseTeamCounter(id);
        team.insert(QStringLiteral("teamId"), id);
    }
    mTeams.append(team);
    teamAppended();
    saveRace(false, false);
    return id;
}

// Draws six digits, padded with zeros (42 becomes "000042"), and draws again while another team
// has the same code.
QString VexoRace::generatePinCode() const
{
    QSet<QString> used;
    for (const QJsonValue &v : mTeams)
        used.insert(strOf(v.toObject(), QStringLiteral("pinCode")));
    QString code;
    do {
        code = QString::asprintf("%06u", QRandomGenerator::system()->generate() % 1000000u);
    } while (used.contains(code));
    return code;
}

// Not a plain getter: a team without a code gets one here, and the race is saved. An unknown team
// gives a null string.
QString VexoRace::getTeamPinCode(int teamId)
{
    const int i = teamIndex(teamId);
    if (i < 0)
        return QString();
    QJsonObject team = mTeams.at(i).toObject();
    QString code = strOf(team, QStringLiteral("pinCode"));
    if (code.isEmpty()) {
        code = generatePinCode();
        team.insert(QStringLiteral("pinCode"), code);
        mTeams.replace(i, team);
        saveRace(false, false);
    }
    return code;
}

// Ranks the racers by registration time and marks those from place mPilotsLimit on as pending.
// With a limit of 2 and registrations at 09:00, 09:05 and 08:50, the one from 09:05 waits. Call it
// with a limit above 0, as 0 would mark everyone. It does not save.
void VexoRace::recalcPendingFlags()
{
    QVector<QJsonObject> sorted;
    for (const QJsonValue &v : qAsConst(mRacers))
        sorted.append(v.toObject());
    // Stable, so racers registered in the same second keep their list order every time.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QDateTime ta = regTime(a);
        const QDateTime tb = regTime(b);
        // An invalid time sorts before a valid one, and two invalid times count as equal. The sort
        // needs this strict order to be well defined.
        if (!ta.isValid())
            return tb.isValid();
        if (!tb.isValid())
            return false;
        return ta < tb;
    });
    // The place in sorted is not the place in mRacers, so the racer is looked up by id before it
    // is written back.
    for (int pos = 0; pos < sorted.size(); ++pos) {
        const int i = racerIndex(intOf(sorted.at(pos), QStringLiteral("competitorId")));
        if (i < 0)
            continue;
        QJsonObject racer = mRacers.at(i).toObject();
        // Written when false too, so a racer who moves up loses an earlier pending flag.
        racer.insert(QStringLiteral("pending"), pos >= mPilotsLimit);
        mRacers.replace(i, racer);
    }
}

// Takes the racer out of its team first, so that no pilotsList keeps the id. An unknown id changes
// nothing and saves nothing.
void VexoRace::removeRacer(int competitorId)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return;
    const int teamId = intOf(mRacers.at(i).toObject(), QStringLiteral("teamId"));
    if (teamId >= 0)
        removeRacerFromTeam(competitorId, teamId);
    mRacers.removeAt(racerIndex(competitorId));
    // Has to come before recalcPendingFlags, which finds racers by position. The removal may have
    // freed a place for a pending racer.
    racersReordered();
    if (mPilotsLimit > 0)
        recalcPendingFlags();
    saveRace(true, false);
}

// Undoes the link on both sides without saving. With teamId -1 or an unknown team the racer's side
// is still cleared. Its teamGuid stays.
void VexoRace::removeRacerFromTeam(int competitorId, int teamId)
{
    const int t = teamId == -1 ? -1 : teamIndex(teamId);
    if (t >= 0) {
        QJsonObject team = mTeams.at(t).toObject();
        QJsonArray pilots;
        for (const QJsonValue &p : team.value(QStringLiteral("pilotsList")).toArray()) {
            if (toInt(p) != competitorId)
                pilots.append(p);
        }
        team.insert(QStringLiteral("pilotsList"), pilots);
        // Derived from the list just built, so the count and the list cannot drift apart.
        team.insert(QStringLiteral("racersCount"), pilots.size());
        mTeams.replace(t, team);
    }
    const int r = racerIndex(competitorId);
    if (r >= 0) {
        QJsonObject racer = mRacers.at(r).toObject();
        racer.remove(QStringLiteral("teamId"));
        racer.remove(QStringLiteral("teamName"));
        mRacers.replace(r, racer);
    }
}

// Deletes the team and returns the ids of the racers that belonged to it. The members are found by
// the racers' own teamId, not by pilotsList. An unknown team gives an empty list and no save.
QJsonArray VexoRace::removeTeam(int teamId)
{
    QJsonArray ids;
    const int t = teamIndex(teamId);
    if (t < 0)
        return ids;
    for (int i = 0; i < mRacers.size(); ++i) {
        QJsonObject racer = mRacers.at(i).toObject();
        if (intOf(racer, QStringLiteral("teamId")) != teamId)
            continue;
        racer.remove(QStringLiteral("teamId"));
        racer.remove(QStringLiteral("teamName"));
        mRacers.replace(i, racer);
        ids.append(intOf(racer, QStringLiteral("competitorId")));
    }
    mTeams.removeAt(t);
    teamsReordered();
    saveRace(true, false);
    return ids;
}

// Each seat names a competitor and a run; that run is dropped from the competitor's runsList. The
// caller has to save.
void VexoRace::removeRunFromCompetitors(const QJsonArray &seats)
{
    for (const QJsonValue &sv : seats) {
        const QJsonObject seat = sv.toObject();
        const int id = intOf(seat, QStringLiteral("competitorId"));
        const int raceRunId = intOf(seat, QStringLiteral("raceRunId"));
        // A seat's competitorId can be a team's id, so teams are searched before racers.
        QJsonArray *list = &mTeams;
        int index = teamIndex(id);
        if (index < 0) {
            list = &mRacers;
            index = racerIndex(id);
        }
        if (index < 0)
            continue;
        QJsonObject c = list->at(index).toObject();
        QJsonArray kept;
        for (const QJsonValue &e : c.value(QStringLiteral("runsList")).toArray()) {
            if (intOf(e.toObject(), QStringLiteral("raceRunId")) != raceRunId)
                kept.append(e);
        }
        c.insert(QStringLiteral("runsList"), kept);
        // Runs after runsList has been cut, so it works on the entries that are left.
        recalc(QJsonObject(), c);
        list->replace(index, c);
    }
}

// Writes one value into the competitor's seat in each run, so the seats follow a change to the
// racer. With onlyWithoutKart, seats whose carId is not -1 keep their value. The caller saves.
void VexoRace::writeSeatCopies(int competitorId, const QString &key, const QJsonValue &value, bool onlyWithoutKart)
{
    for (int r = 0; r < mRuns.size(); ++r) {
        QJsonObject run = mRuns.at(r).toObject();
        QJsonArray preset = run.value(QStringLiteral("preset")).toArray();
        for (int s = 0; s < preset.size(); ++s) {
            QJsonObject seat = preset.at(s).toObject();
            if (intOf(seat, QStringLiteral("competitorId")) != competitorId)
                continue;
            if (!onlyWithoutKart || intOf(seat, QStringLiteral("carId")) == -1) {
                seat.insert(key, value);
                // The seat, the preset and the run are all copies, so the change is written back
                // level by level; leaving out one step would lose it.
                preset.replace(s, seat);
                run.insert(QStringLiteral("preset"), preset);
                mRuns.replace(r, run);
            }
            // One seat per run is considered: the search stops at the first match, even if its
            // kart kept it from being changed.
            break;
        }
    }
}

// Updates the racer and its name in the seats. Bulk callers such as updateRemoteRace pass save as
// false and save once at the end.
void VexoRace::setRacerName(int competitorId, const QString &name, bool save)
{
    const int i = racerIndex(competitorId);
    if (i >= 0) {
        QJsonObject racer = mRacers.at(i).toObject();
        racer.insert(QStringLiteral("name"), name);
        mRacers.replace(i, racer);
        writeSeatCopies(competitorId, QStringLiteral("name"), name, false);
    }
    if (save)
        saveRace(false, false);
}

void VexoRace::setRacerNum(int competitorId, const QString &num)
{
    const int i = racerIndex(competitorId);
    if (i >= 0) {
        QJsonObject racer = mRacers.at(i).toObject();
        racer.insert(QStringLiteral("num"), num);
        mRacers.replace(i, racer);
        // A seat that already has a kart keeps its number; the others take the new one.
        writeSeatCopies(competitorId, QStringLiteral("num"), num, true);
    }
    saveRace(false, false);
}

void VexoRace::setRacerTransponderId(int competitorId, int transponderId)
{
    const int i = racerIndex(competitorId);
    if (i >= 0) {
        QJsonObject racer = mRacers.at(i).toObject();
        racer.insert(QStringLiteral("transponderId"), transponderId);
        mRacers.replace(i, racer);
        writeSeatCopies(competitorId, QStringLiteral("transponderId"), transponderId, false);
    }
    saveRace(false, false);
}

void VexoRace::setRacerRegNum(int competitorId, const QString &regNum)
{
    const int i = racerIndex(competitorId);
    if (i >= 0) {
        QJsonObject racer = mRacers.at(i).toObject();
        // Must come before the new number is written. One step of history is kept: going from A1
        // to B2 to C3 leaves B2 here.
        racer.insert(QStringLiteral("oldRegNum"), strOf(racer, QStringLiteral("regnum")));
        racer.insert(QStringLiteral("regnum"), regNum);
        mRacers.replace(i, racer);
    }
    saveRace(false, false);
}

void VexoRace::setRacerNrskNum(int competitorId, const QString &nrskNum)
{
    const int i = racerIndex(competitorId);
    if (i >= 0) {
        QJsonObject racer = mRacers.at(i).toObject();
        // The previous number is saved before it is overwritten, as in setRacerRegNum.
        racer.insert(QStringLiteral("oldNrskNum"), strOf(racer, QStringLiteral("nrsknum")));
        racer.insert(QStringLiteral("nrsknum"), nrskNum);
        mRacers.replace(i, racer);
    }
    saveRace(false, false);
}

void VexoRace::setRacerGroup(int competitorId, int groupId)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    // The same group again ends here without a save. A racer with no group key differs from -1, so
    // setting -1 does write the key.
    if (racer.value(QStringLiteral("group")) == QJsonValue(groupId))
        return;
    racer.insert(QStringLiteral("group"), groupId);
    mRacers.replace(i, racer);
    saveRace(true, false);
}

void VexoRace::setRacerAddGroup(int competitorId, const QJsonArray &groups)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    // Arrays are compared element by element, so the same ids in another order count as a change.
    if (racer.value(QStringLiteral("addGroup")) == QJsonValue(groups))
        return;
    racer.insert(QStringLiteral("addGroup"), groups);
    mRacers.replace(i, racer);
    saveRace(true, false);
}

void VexoRace::setRacerWeight(int competitorId, double weight)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    racer.insert(QStringLiteral("weight"), weight);
    mRacers.replace(i, racer);
    saveRace(true, false);
}

void VexoRace::setRacerAddWeight(int competitorId, double weight)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    racer.insert(QStringLiteral("addWeight"), weight);
    mRacers.replace(i, racer);
    saveRace(true, false);
}

// Moves a racer to another team, or out of its team with -1, keeping both sides of the link in
// step. Joining drops the racer's own transponderId.
void VexoRace::setRacerTeamId(int competitorId, int teamId)
{
    int i = racerIndex(competitorId);
    if (i < 0)
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    // Already in this team: the link stays, and the racer's transponderId is dropped just as on
    // joining.
    if (teamId != -1 && intOf(racer, QStringLiteral("teamId")) == teamId) {
        racer.remove(QStringLiteral("transponderId"));
        mRacers.replace(i, racer);
        saveRace(true, false);
        return;
    }
    removeRacerFromTeam(competitorId, intOf(racer, QStringLiteral("teamId")));
    // removeRacerFromTeam has rewritten this racer in mRacers, so the copy taken earlier is out of
    // date; writing that one back would bring the removed keys with it. The index still holds, as
    // nothing moved.
    racer = mRacers.at(i).toObject();
    racer.insert(QStringLiteral("teamId"), teamId);
    if (teamId == -1)
        racer.remove(QStringLiteral("teamName"));
    const int t = teamId == -1 ? -1 : teamIndex(teamId);
    if (t >= 0) {
        QJsonObject team = mTeams.at(t).toObject();
        QJsonArray pilots = team.value(QStringLiteral("pilotsList")).toArray();
        // Keeps an id from being listed twice, which would also make racersCount too high.
        if (!pilots.contains(competitorId))
            pilots.append(competitorId);
        team.insert(QStringLiteral("pilotsList"), pilots);
        team.insert(QStringLiteral("racersCount"), pilots.size());
        mTeams.replace(t, team);
        racer.insert(QStringLiteral("teamName"), team.value(QStringLiteral("name")));
        racer.insert(QStringLiteral("teamGuid"), team.value(QStringLiteral("teamGuid")));
        racer.remove(QStringLiteral("transponderId"));
    }
    mRacers.replace(i, racer);
    saveRace(true, false);
}

// Links a racer to a team by guid. An empty guid, or the same guid on a racer that already has a
// team, changes nothing, so repeated merges skip racers that are already linked.
void VexoRace::setRacerTeamGuid(int competitorId, const QString &teamGuid)
{
    const int i = racerIndex(competitorId);
    if (i < 0 || teamGuid.isEmpty())
        return;
    QJsonObject racer = mRacers.at(i).toObject();
    if (strOf(racer, QStringLiteral("teamGuid")) == teamGuid && intOf(racer, QStringLiteral("teamId")) != -1)
        return;
    removeRacerFromTeam(competitorId, intOf(racer, QStringLiteral("teamId")));
    racer = mRacers.at(i).toObject();
    // Stored before the search, so a guid without a matching team is remembered. The racer then
    // has no teamId, and a later call with the same guid looks for the team again.
    racer.insert(QStringLiteral("teamGuid"), teamGuid);
    for (int t = 0; t < mTeams.size(); ++t) {
        QJsonObject team = mTeams.at(t).toObject();
        if (strOf(team, QStringLiteral("teamGuid")) != teamGuid)
            continue;
        QJsonArray pilots = team.value(QStringLiteral("pilotsList")).toArray();
        if (!pilots.contains(competitorId))
            pilots.append(competitorId);
        team.insert(QStringLiteral("pilotsList"), pilots);
        team.insert(QStringLiteral("racersCount"), pilots.size());
        mTeams.replace(t, team);
        racer.insert(QStringLiteral("teamName"), team.value(QStringLiteral("name")));
        racer.insert(QStringLiteral("teamId"), team.value(QStringLiteral("teamId")));
        break;
    }
    mRacers.replace(i, racer);
    saveRace(true, false);
}

// Updates the keys present in data and leaves the others alone; teamName is stored as name. The
// name is then copied to the team's racers and to its seats in the runs.
void VexoRace::setTeamData(int teamId, const QJsonObject &data)
{
    const int t = teamIndex(teamId);
    if (t < 0)
        return;
    QJsonObject team = mTeams.at(t).toObject();
    if (data.contains(QStringLiteral("teamName")))
        team.insert(QStringLiteral("name"), data.value(QStringLiteral("teamName")));
    for (const QString &key : {QStringLiteral("transponderId"), QStringLiteral("num"), QStringLiteral("teamGuid")}) {
        if (data.contains(key))
            team.insert(key, data.value(key));
    }
    mTeams.replace(t, team);
    const QString name = strOf(team, QStringLiteral("name"));
    for (const QJsonValue &p : team.value(QStringLiteral("pilotsList")).toArray()) {
        const int r = racerIndex(toInt(p));
        if (r < 0)
            continue;
        QJsonObject racer = mRacers.at(r).toObject();
        racer.insert(QStringLiteral("teamName"), name);
        mRacers.replace(r, racer);
    }
    const QString sep = QStringLiteral(" - ");
    for (int r = 0; r < mRuns.size(); ++r) {
        QJsonObject run = mRuns.at(r).toObject();
        QJsonArray preset = run.value(QStringLiteral("preset")).toArray();
        bool changed = false;
        for (int s = 0; s < preset.size(); ++s) {
            QJsonObject seat = preset.at(s).toObject();
            // A team's seat holds the team id in competitorId.
            if (intOf(seat, QStringLiteral("competitorId")) != teamId)
                continue;
            // A team seat's name has the form "Pilot - Team". The first part is kept and the rest
            // replaced: "Pilot - Red - A" becomes "Pilot - Blue" if the team is now Blue. A name
            // without the separator is left alone.
            const QStringList parts = strOf(seat, QStringLiteral("name")).split(sep);
            if (parts.size() < 2)
                continue;
            seat.insert(QStringLiteral("name"), parts.first() + sep + name);
            preset.replace(s, seat);
            changed = true;
        }
        // Runs without a changed seat are not written back.
        if (changed) {
            run.insert(QStringLiteral("preset"), preset);
            mRuns.replace(r, run);
        }
    }
    saveRace(true, false);
}

void VexoRace::setTeamNextPilot(int teamId, const QJsonObject &nextPilot)
{
    const int t = teamIndex(teamId);
    if (t < 0)
        return;
    QJsonObject team = mTeams.at(t).toObject();
    team.insert(QStringLiteral("nextPilot"), nextPilot);
    mTeams.replace(t, team);
    saveRace(false, false);
}

// Looks for the ids among teams and racers alike, and saves if at least one flag changed.
void VexoRace::setDisqualified(const QJsonArray &ids, bool disqualified)
{
    QSet<int> set;
    for (const QJsonValue &v : ids)
        set.insert(toInt(v));
    bool changed = false;
    auto apply = [&](QJsonArray &list, const QString &idKey) {
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject c = list.at(i).toObject();
            // Skipping competitors already in the wanted state keeps changed false when there is
            // nothing to save.
            if (!set.contains(intOf(c, idKey)) || boolOf(c, QStringLiteral("isDisqualed")) == disqualified)
                continue;
            c.insert(QStringLiteral("isDisqualed"), disqualified);
            // Disqualifying clears the race points. Lifting it does not bring them back;
            // assignRacePoints has to run again for that.
            if (disqualified)
                c.insert(QStringLiteral("racePoints"), 0);
            list.replace(i, c);
            changed = true;
        }
    };
    apply(mTeams, QStringLiteral("teamId"));
    apply(mRacers, QStringLiteral("competitorId"));
    if (changed)
        saveRace(true, false);
}

// The new limit applies to racers added from now on and to the next removeRacer; the pending flags
// already set are not recomputed here.
void VexoRace::setPilotsLimit(int limit)
{
    mPilotsLimit = limit;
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

// An unchanged name returns early and is not saved, even with save set. Passing save as false lets
// a caller change several fields and save once.
void VexoRace::setRaceName(const QString &name, bool save)
{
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
    // Replaces the day and keeps the time of day.
    mRaceDate.setDate(date);
    if (save)
        saveRace(true, false);
}

// The scheme id lives inside mRaceParams, which is why setRaceParams takes care to carry it over.
void VexoRace::setPointsSchemeId(int schemeId)
{
    mRaceParams.insert(QStringLiteral("pointsSchemeId"), schemeId);
    saveRace(false, false);
}

// Replaces the parameters but not the points scheme: a pointsSchemeId in params is ignored. With 3
// stored and 5 passed in, 3 stays; with none stored, the 5 is removed.
void VexoRace::setRaceParams(const QJsonObject &params)
{
    const bool had = mRaceParams.contains(QStringLiteral("pointsSchemeId"));
    const QJsonValue scheme = mRaceParams.value(QStringLiteral("pointsSchemeId"));
    mRaceParams = params;
    if (had)
        mRaceParams.insert(QStringLiteral("pointsSchemeId"), scheme);
    else
        mRaceParams.remove(QStringLiteral("pointsSchemeId"));
    saveRace(false, false);
}

// NAME and TEAM pick the sort key; another dataId leaves the order alone but still saves.
void VexoRace::sortRacers(const QString &dataId, Qt::SortOrder order)
{
    QString key;
    if (dataId == QLatin1String("NAME"))
        key = QStringLiteral("name");
    else if (dataId == QLatin1String("TEAM"))
        key = QStringLiteral("teamName");
    if (!key.isEmpty()) {
        QVector<QJsonValue> racers(mRacers.begin(), mRacers.end());
        // Stable: equal names keep the list order.
        std::stable_sort(racers.begin(), racers.end(), [&key, order](const QJsonValue &a, const QJsonValue &b) {
            const QString ta = textOf(a.toObject().value(key));
            const QString tb = textOf(b.toObject().value(key));
            // Compares by character code, so "Zed" comes before "adam" when ascending.
            const int c = QString::compare(ta, tb, Qt::CaseSensitive);
            // Both directions use a strict comparison, so equal names count as equal and the sort
            // stays stable in descending order too.
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        mRacers = QJsonArray();
        for (const QJsonValue &v : racers)
            mRacers.append(v);
        // The sort moved racers, so positions found by id have to be renewed before the next
        // lookup.
        racersReordered();
    }
    saveRace(false, false);
}

// --- groups ---

void VexoRace::updateGroups(const QJsonArray &groups)
{
    mGroups = groups;
    rebuildGroupNames();
    // Group id to group type, used below to see which of the racers' references still hold.
    QHash<int, QString> types;
    for (const QJsonValue &v : groups) {
        const QJsonObject g = v.toObject();
        types.insert(intOf(g, QStringLiteral("id")), strOf(g, QStringLiteral("groupType")));
    }
    for (int i = 0; i < mRacers.size(); ++i) {
        QJsonObject racer = mRacers.at(i).toObject();
        const int group = intOf(racer, QStringLiteral("group"));
        // A racer whose group has gone is set to -1. A racer without a group key does not get one.
        if (racer.contains(QStringLiteral("group")) && group != -1 && !types.contains(group))
            racer.insert(QStringLiteral("group"), -1);
        // Keeps the groups that still exist and are of type "additional". If a racer has 2 and 5
        // and group 5 is now of another type, 2 remains.
        QJsonArray add;
        for (const QJsonValue &a : racer.value(QStringLiteral("addGroup")).toArray()) {
            const int id = toInt(a);
            if (types.contains(id) && types.value(id) == QLatin1String("additional"))
                add.append(a);
        }
        racer.insert(QStringLiteral("addGroup"), add);
        mRacers.replace(i, racer);
    }
    saveRace(true, false);
}

// Counts a racer in its main group and in each additional one, so a racer in group 1 with
// additional group 3 adds 1 to both, and the sum can exceed the number of racers. Groups without
// racers get 0. It does not save.
void VexoRace::recalcGroupsRacersCount()
{
    QHash<int, int> counts;
    for (const QJsonValue &v : qAsConst(mRacers)) {
        const QJsonObject racer = v.toObject();
        counts[intOf(racer, QStringLiteral("group"))] += 1;
        for (const QJsonValue &a : racer.value(QStringLiteral("addGroup")).toArray())
            counts[toInt(a)] += 1;
    }
    for (int i = 0; i < mGroups.size(); ++i) {
        QJsonObject g = mGroups.at(i).toObject();
        g.insert(QStringLiteral("racersCount"), counts.value(intOf(g, QStringLiteral("id")), 0));
        mGroups.replace(i, g);
    }
}

// --- online registration merge ---

QJsonObject VexoRace::updateRemoteRace(const QJsonObject &payload)
{
    // The regUuids of all withdrawn registrations in the payload, whether or not a racer was found
    // for them. A payload for another race returns here with an empty list and changes nothing.
    QJsonArray rmList;
    if (payload.value(QStringLiteral("raceGuid")).toString() != mRaceGuid)
        return QJsonObject{{QStringLiteral("racers"), mRacers}, {QStringLiteral("rmList"), rmList}};
    mLastUpdateDt = payload.value(QStringLiteral("raceUpdateDt")).toString();

    // Sees mRacers by reference, so each change to the list in this loop has to be reported to it.
    RegistrationLookup lookup(mRacers);
    for (const QJsonValue &rv : payload.value(QStringLiteral("racers")).toArray()) {
        const QJsonObject reg = rv.toObject();
        const QString regnum = strOf(reg, QStringLiteral("regnum"));
        // A regnum starting with "REMOVE" marks a withdrawn registration, to be matched by its
        // regUuid alone.
        if (regnum.startsWith(QLatin1String("REMOVE"))) {
            const QJsonValue uuid = reg.value(QStringLiteral("regUuid"));
            rmList.append(uuid);
            // An undefined uuid must not be searched: it would equal the missing regUuid of a
            // racer that has none, and that racer would be removed.
            const int i = uuid.isUndefined() ? -1 : lookup.findUuid(uuid);
            if (i >= 0) {
                const QJsonObject racer = mRacers.at(i).toObject();
                const int id = intOf(racer, QStringLiteral("competitorId"));
                // Unlinked first, while the racer can still be found by id. This changes the
                // record in place, so position i stays right for removeAt.
                removeRacerFromTeam(id, intOf(racer, QStringLiteral("teamId")));
                mRacers.removeAt(i);
                racersReordered();
                lookup.removed();
            }
            continue;
        }
        const bool hasUuid = reg.contains(QStringLiteral("regUuid"));
        const QJsonValue clientId = reg.value(QStringLiteral("clientId"));
        if (!hasUuid && regnum.isEmpty() && toInt(clientId, -1) == -1) {
            // Nothing to find it by next time: it would be added again at every merge.
            qWarning().noquote() << "race: online registration without regUuid, regnum and clientId skipped:"
                                 << strOf(reg, QStringLiteral("name"));
            continue;
        }
        const int found = lookup.find(reg);
        if (found >= 0) {
            QJsonObject racer = mRacers.at(found).toObject();
            // Takes the old keys out before the merge, since the registration may change regUuid,
            // clientId or regnum; note then enters the new ones.
            lookup.forget(found, racer);
            mergeKeys(racer, reg, kRacerOwnKeys);
            mRacers.replace(found, racer);
            lookup.note(found, racer);
        } else {
            // Appended with a new id, marked as remote and not saved yet. Its regUuid and regDate
            // come from the merge below.
            const int id = addRacer(-1, -1, false, true);
            setRacerName(id, strOf(reg, QStringLiteral("name")), false);
            const int i = racerIndex(id);
            QJsonObject racer = mRacers.at(i).toObject();
            mergeKeys(racer, reg, kRacerOwnKeys);
            mRacers.replace(i, racer);
            // Without this, a second registration for the same person in this payload would add
            // another racer.
            lookup.note(i, racer);
        }
    }

    // The first team by teamGuid ignoring case. A merged registration keeps the team's key (its
    // guid differs in case at most); a new team's key is added once its data is in.
    QHash<QString, int> teamByGuid;
    // Goes from the back so that the first team wins: with the same guid at 4 and 1, the entry for
    // 1 overwrites the one for 4.
    for (int t = mTeams.size() - 1; t >= 0; --t)
        teamByGuid.insert(strOf(mTeams.at(t).toObject(), QStringLiteral("teamGuid")).toUpper(), t);
    for (const QJsonValue &tv : payload.value(QStringLiteral("teams")).toArray()) {
        const QJsonObject reg = tv.toObject();
        const QString guid = strOf(reg, QStringLiteral("teamGuid"));
        // Withdrawn teams are passed over; this merge does not delete teams.
        if (guid.startsWith(QLatin1String("REMOVE")))
            continue;
        const int found = teamByGuid.value(guid.toUpper(), -1);
        if (found >= 0) {
            QJsonObject team = mTeams.at(found).toObject();
            mergeKeys(team, reg, kTeamOwnKeys);
            mTeams.replace(found, team);
        } else {
            // The new team starts with its own pin code and guid. setTeamData then puts the
            // registration's guid in place, if there is one.
            const int id = addTeam(-1);
            QJsonObject data;
            for (const QString &key : {QStringLiteral("teamName"), QStringLiteral("transponderId"),
                                       QStringLiteral("num"), QStringLiteral("teamGuid")}) {
                if (reg.contains(key))
                    data.insert(key, reg.value(key));
            }
            setTeamData(id, data);
            // Read back after setTeamData, so the map gets the guid the team ended up with, and a
            // repeat in this payload finds the team.
            const int t = teamIndex(id);
            const QString key = strOf(mTeams.at(t).toObject(), QStringLiteral("teamGuid")).toUpper();
            if (!teamByGuid.contains(key))
                teamByGuid.insert(key, t);
        }
    }

    // Has to wait until the teams are merged, because a racer's guid may name a team added just
    // above. setRacerTeamGuid replaces records in place, so the loop index stays valid.
    for (int i = 0; i < mRacers.size(); ++i) {
        const QJsonObject racer = mRacers.at(i).toObject();
        const QString guid = textOf(racer.value(QStringLiteral("teamGuid")));
        if (!guid.isEmpty())
            setRacerTeamGuid(intOf(racer, QStringLiteral("competitorId")), guid);
    }
    // Brings the count in line with pilotsList for every team, including those no racer was linked
    // to in this merge.
    for (int t = 0; t < mTeams.size(); ++t) {
        QJsonObject team = mTeams.at(t).toObject();
        team.insert(QStringLiteral("racersCount"), team.value(QStringLiteral("pilotsList")).toArray().size());
        mTeams.replace(t, team);
    }
    // Needed even though some calls above save on their own: racers merged, added or removed in
    // the first loop were changed without a save.
    saveRace(false, false);
    return QJsonObject{{QStringLiteral("racers"), mRacers}, {QStringLiteral("rmList"), rmList}};
}
