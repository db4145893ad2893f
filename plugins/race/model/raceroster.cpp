// Racers, teams and competitor groups of one race.
#include "raceroster.h"

#include "racejson.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>
#include <QVector>

#include <algorithm>

using namespace RaceJson;

namespace {

// Written in UTC but with neither a zone nor the ISO "T"; regTime() puts both back before parsing,
// so the two formats have to change together.
QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The appended "Z" makes the text parse as UTC rather than local time. A missing or unreadable
// date gives an invalid time, which recalcPendingFlags() has to order itself.
QDateTime regTime(const QJsonObject &racer)
{
    QString text = strOf(racer, QStringLiteral("regDate"));
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    return QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODate);
}

// The position of the first record whose idKey equals id, as a scan from the front finds it.
// The map is trusted only while the array has the size it was built for, and a hit is checked
// against the record it names; an id the map lacks is looked for in the array all the same, so
// a change that slipped past the map never hides a record (and the map is rebuilt next time).
int indexedPosition(const QJsonArray &list, const QString &idKey, int id, QHash<int, int> &pos, int &builtSize)
{
    if (builtSize != list.size()) {
        pos.clear();
        pos.reserve(list.size());
        // Filled from the back so that the front record overwrites later ones with the same id: an
        // id at positions 1 and 4 ends up mapped to 1.
        for (int i = list.size() - 1; i >= 0; --i)
            pos.insert(intOf(list.at(i).toObject(), idKey), i);
        builtSize = list.size();
    }
    const auto it = pos.constFind(id);
    // The sizes are equal at this point, so a stored position is inside the array, but its record
    // may have been moved or given another id since.
    if (it != pos.constEnd() && intOf(list.at(*it).toObject(), idKey) == id)
        return *it;
    for (int i = 0; i < list.size(); ++i) {
        if (intOf(list.at(i).toObject(), idKey) == id) {
            // No array has the size -1, which makes the next lookup rebuild the map.
            builtSize = -1;
            return i;
        }
    }
    return -1;
}

// Called after the append, so the map must cover all records but the last. This spares a full
// rebuild for each racer or team added in a row.
void noteAppended(const QJsonArray &list, const QString &idKey, QHash<int, int> &pos, int &builtSize)
{
    if (builtSize != list.size() - 1) {
        builtSize = -1;
        return;
    }
    const int id = intOf(list.last().toObject(), idKey);
    // An id that is already known keeps its earlier position, in line with the rule that the first
    // record wins.
    if (!pos.contains(id))
        pos.insert(id, list.size() - 1);
    builtSize = list.size();
}

// A pilot joins a team: its pilots list and count, and the racer's copy of the team's name.
void joinTeam(QJsonObject &team, QJsonObject &racer, int competitorId)
{
    // Both objects are the caller's copies, and nothing reaches the roster until the caller puts
    // them back. The racer's teamId is left to the caller as well.
    QJsonArray pilots = team.value(QStringLiteral("pilotsList")).toArray();
    // Joining twice does not list the pilot twice, and the count is taken from the list so the two
    // cannot drift apart.
    if (!pilots.contains(competitorId))
        pilots.append(competitorId);
    team.insert(QStringLiteral("pilotsList"), pilots);
    team.insert(QStringLiteral("racersCount"), pilots.size());
    racer.insert(QStringLiteral("teamName"), team.value(QStringLiteral("name")));
}

} // namespace

// GUIDs are compared as plain text elsewhere in the roster, so those made here share one form:
// braces and lower case.
QString RaceRoster::newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toLower();
}

void RaceRoster::clear()
{
    mNextCompetitorId = 0;
    mGroups = QJsonArray();
    mTeams = QJsonArray();
    mRacers = QJsonArray();
    // The position maps compare sizes, which cannot reveal a new list that happens to be as long
    // as the old one, so they are told about the replacement.
    racersReordered();
    teamsReordered();
    mGroupNames.clear();
}

void RaceRoster::setRacers(const QJsonArray &racers)
{
    // The counter for new ids is not raised here. Whoever brings in records with ids of their own
    // has raiseCompetitorCounter() to keep later racers from getting the same ones.
    mRacers = racers;
    racersReordered();
}

void RaceRoster::setTeams(const QJsonArray &teams)
{
    mTeams = teams;
    teamsReordered();
}

void RaceRoster::setGroups(const QJsonArray &groups)
{
    mGroups = groups;
    rebuildGroupNames();
}

void RaceRoster::rebuildGroupNames()
{
    // buildPilotsPreset() takes group names from this copy, so it must be rebuilt whenever the
    // groups are replaced. If two groups share an id, the later name wins.
    mGroupNames.clear();
    for (const QJsonValue &v : qAsConst(mGroups)) {
        const QJsonObject g = v.toObject();
        mGroupNames.insert(intOf(g, QStringLiteral("id")), textOf(g.value(QStringLiteral("name"))));
    }
}

// --- lookups ---

int RaceRoster::racerIndex(int competitorId) const
{
    // A lookup can rebuild the map, yet the method is const: the map and its size are a cache, not
    // part of the roster's state.
    return indexedPosition(mRacers, QStringLiteral("competitorId"), competitorId, mRacerPos, mRacerPosSize);
}

int RaceRoster::teamIndex(int teamId) const
{
    return indexedPosition(mTeams, QStringLiteral("teamId"), teamId, mTeamPos, mTeamPosSize);
}

void RaceRoster::racerAppended() const
{
    noteAppended(mRacers, QStringLiteral("competitorId"), mRacerPos, mRacerPosSize);
}

void RaceRoster::teamAppended() const
{
    noteAppended(mTeams, QStringLiteral("teamId"), mTeamPos, mTeamPosSize);
}

QJsonObject RaceRoster::racer(int competitorId) const
{
    // A record without an id reads as -1, so asking for -1 must not reach the lookup, which could
    // match such a record. What is returned is a copy; changing it does not change the roster.
    if (competitorId == -1)
        return QJsonObject();
    const int i = racerIndex(competitorId);
    return i < 0 ? QJsonObject() : mRacers.at(i).toObject();
}

QJsonObject RaceRoster::racerAt(int index) const
{
    return index >= 0 && index < mRacers.size() ? mRacers.at(index).toObject() : QJsonObject();
}

QJsonObject RaceRoster::team(int teamId) const
{
    if (teamId == -1)
        return QJsonObject();
    const int i = teamIndex(teamId);
    return i < 0 ? QJsonObject() : mTeams.at(i).toObject();
}

QJsonObject RaceRoster::teamAt(int index) const
{
    return index >= 0 && index < mTeams.size() ? mTeams.at(index).toObject() : QJsonObject();
}

// The map is ordered by competitorId, not by list position. With a repeated id the last record
// wins here, whereas racer() returns the first.
QMap<int, QJsonObject> RaceRoster::racersMap() const
{
    QMap<int, QJsonObject> map;
    for (const QJsonValue &v : mRacers)
        map.insert(intOf(v.toObject(), QStringLiteral("competitorId")), v.toObject());
    return map;
}

// Takes out just the record: unlike removeRacer() it leaves the team's pilots list and the pending
// flags alone. The index must be valid.
void RaceRoster::removeRacerAt(int index)
{
    mRacers.removeAt(index);
    racersReordered();
}

// Keeps the counter above every id it is told of: with the counter at 5, id 7 moves it to 8 and id
// 3 changes nothing.
void RaceRoster::raiseCompetitorCounter(int id)
{
    if (id >= mNextCompetitorId)
        mNextCompetitorId = id + 1;
}

void RaceRoster::raiseTeamCounter(int id)
{
    if (id >= mNextTeamId)
        mNextTeamId = id + 1;
}

// --- racers ---

bool RaceRoster::pilotsLimitReached() const
{
    // A limit of zero or less means no limit. Racers that are already pending count towards it
    // too.
    return mPilotsLimit > 0 && mRacers.size() >= mPilotsLimit;
}

int RaceRoster::addRacer(int competitorId, int position, bool remoteReg)
{
    // -1 asks for the next free id. A given id is used as it is, without a check for a racer that
    // already has it.
    int id = competitorId;
    if (id == -1)
        id = mNextCompetitorId++;
    else
        raiseCompetitorCounter(id);
    QJsonObject racer{{QStringLiteral("competitorId"), id}, {QStringLiteral("remoteReg"), remoteReg}};
    // Asked before the racer is in the list: with a limit of 10, the tenth racer finds 9 and is
    // accepted, the eleventh finds 10 and becomes pending.
    if (pilotsLimitReached())
        racer.insert(QStringLiteral("pending"), true);
    // A racer entered here gets its registration id and date at once; one marked remoteReg is
    // created without them.
    if (!remoteReg) {
        racer.insert(QStringLiteral("regUuid"), newGuid());
        racer.insert(QStringLiteral("regDate"), utcNow());
    }
    // Inserting in the middle shifts the later records, so their mapped positions no longer hold.
    // An append keeps them, and a position outside the list, -1 included, appends.
    if (position >= 0 && position < mRacers.size()) {
        mRacers.insert(position, racer);
        racersReordered();
    } else {
        mRacers.append(racer);
        racerAppended();
    }
    return id;
}

bool RaceRoster::addRacerFromClient(const QJsonObject &client)
{
    const QJsonValue clientId = client.value(QStringLiteral("clientId"));
    if (toInt(clientId, -1) == -1)
        return false;
    // One client makes one racer. The values are compared as raw JSON, so the type of clientId
    // matters as well.
    for (const QJsonValue &v : qAsConst(mRacers)) {
        if (v.toObject().value(QStringLiteral("clientId")) == clientId)
            return false;
    }
    const QJsonObject extra = client.value(QStringLiteral("additionalData")).toObject();
    // The id is drawn after both refusals above, so a rejected client does not use one up.
    QJsonObject racer{{QStringLiteral("competitorId"), mNextCompetitorId++}};
    if (pilotsLimitReached())
        racer.insert(QStringLiteral("pending"), true);
    racer.insert(QStringLiteral("clientId"), clientId);
    racer.insert(QStringLiteral("remoteReg"), false);
    racer.insert(QStringLiteral("regUuid"), newGuid());
    racer.insert(QStringLiteral("regDate"), utcNow());
    racer.insert(QStringLiteral("name"), strOf(client, QStringLiteral("lastName")) + QLatin1Char(' ')
                                             + strOf(client, QStringLiteral("firstName")));
    racer.insert(QStringLiteral("regnum"), strOf(extra, QStringLiteral("swsRegNum")));
    racer.insert(QStringLiteral("nrsknum"), strOf(extra, QStringLiteral("nrskRegNum")));
    mRacers.append(racer);
    racerAppended();
    return true;
}

void RaceRoster::recalcPendingFlags()
{
    QVector<QJsonObject> sorted;
    // The sorting is done on copies: it decides who is pending and leaves the order of the racers
    // list alone.
    for (const QJsonValue &v : qAsConst(mRacers))
        sorted.append(v.toObject());
    // Stable, so racers registered in the same second keep their list order every time.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // Racers without a readable date come first and are equal among themselves. Comparing
        // invalid times directly would not give the sort the consistent order it needs.
        const QDateTime ta = regTime(a);
        const QDateTime tb = regTime(b);
        if (!ta.isValid())
            return tb.isValid();
        if (!tb.isValid())
            return false;
        return ta < tb;
    });
    for (int pos = 0; pos < sorted.size(); ++pos) {
        // The sorted copies do not know their place in the list, so each is found again by id.
        const int i = racerIndex(intOf(sorted.at(pos), QStringLiteral("competitorId")));
        if (i < 0)
            continue;
        QJsonObject racer = mRacers.at(i).toObject();
        // With a limit of 2 the two earliest of three racers are accepted and the third is
        // pending. A limit of 0 would make everyone pending, so callers check for a positive limit
        // first.
        racer.insert(QStringLiteral("pending"), pos >= mPilotsLimit);
        mRacers.replace(i, racer);
    }
}

bool RaceRoster::removeRacer(int competitorId)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return false;
    const int teamId = intOf(mRacers.at(i).toObject(), QStringLiteral("teamId"));
    // The team is left while the racer is still in the list, so that the team's pilots list and
    // count do not keep a pilot who no longer exists.
    if (teamId >= 0)
        removeRacerFromTeam(competitorId, teamId);
    mRacers.removeAt(racerIndex(competitorId));
    racersReordered();
    // The freed place goes to the earliest registered racer still waiting, if there is one.
    if (mPilotsLimit > 0)
        recalcPendingFlags();
    return true;
}

void RaceRoster::removeRacerFromTeam(int competitorId, int teamId)
{
    // The two halves are independent: with an unknown team the racer still loses its teamId and
    // teamName, and with an unknown racer the team still loses the pilot.
    const int t = teamId == -1 ? -1 : teamIndex(teamId);
    if (t >= 0) {
        QJsonObject team = mTeams.at(t).toObject();
        QJsonArray pilots;
        for (const QJsonValue &p : team.value(QStringLiteral("pilotsList")).toArray()) {
            if (toInt(p) != competitorId)
                pilots.append(p);
        }
        team.insert(QStringLiteral("pilotsList"), pilots);
        team.insert(QStringLiteral("racersCount"), pilots.size());
        mTeams.replace(t, team);
    }
    const int r = racerIndex(competitorId);
    if (r >= 0) {
        QJsonObject racer = mRacers.at(r).toObject();
        // The racer's teamGuid stays, so the record still tells which team it named.
        racer.remove(QStringLiteral("teamId"));
        racer.remove(QStringLiteral("teamName"));
        mRacers.replace(r, racer);
    }
}

bool RaceRoster::setRacerKey(int competitorId, const QString &key, const QJsonValue &value)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return false;
    QJsonObject racer = mRacers.at(i).toObject();
    racer.insert(key, value);
    mRacers.replace(i, racer);
    return true;
}

bool RaceRoster::setRacerKeyKeepingOld(int competitorId, const QString &key, const QString &oldKey, const QString &value)
{
    const int i = racerIndex(competitorId);
    if (i < 0)
        return false;
    QJsonObject racer = mRacers.at(i).toObject();
    // The old value has to be saved before the new one is written, and one step is remembered:
    // changing A to B and then to C leaves B under oldKey.
    racer.insert(oldKey, strOf(racer, key));
    racer.insert(key, value);
    mRacers.replace(i, racer);
    return true;
}

bool RaceRoster::setRacerKeyIfChanged(int competitorId, const QString &key, const QJsonValue &value)
{
    const int i = racerIndex(competitorId);
    // False covers both an unknown racer and an equal value, so true means that the record really
    // changed.
    if (i < 0 || mRacers.at(i).toObject().value(key) == value)
        return false;
    return setRacerKey(competitorId, key, value);
}

bool RaceRoster::setRacerTeamId(int competitorId, int teamId)
{
    int i = racerIndex(competitorId);
    if (i < 0)
        return false;
    QJsonObject racer = mRacers.at(i).toObject();
    // For a racer already in this team, the team's pilots list stays as it is and just the racer's
    // own transponder is dropped.
    if (teamId != -1 && intOf(racer, QStringLiteral("teamId")) == teamId) {
        racer.remove(QStringLiteral("transponderId"));
        mRacers.replace(i, racer);
        return true;
    }
    // Leaving the old team comes before joining the new one, so a move from team 1 to team 2 takes
    // the racer off the first list and puts it on the second.
    removeRacerFromTeam(competitorId, intOf(racer, QStringLiteral("teamId")));
    // removeRacerFromTeam() has rewritten the record, and the copy taken earlier would bring the
    // old team back. The index still holds, because records were replaced and not moved.
    racer = mRacers.at(i).toObject();
    racer.insert(QStringLiteral("teamId"), teamId);
    if (teamId == -1)
        racer.remove(QStringLiteral("teamName"));
    const int t = teamId == -1 ? -1 : teamIndex(teamId);
    if (t >= 0) {
        QJsonObject team = mTeams.at(t).toObject();
        joinTeam(team, racer, competitorId);
        mTeams.replace(t, team);
        // The GUID follows the team chosen by id, which keeps setRacerTeamGuid() in agreement with
        // it. A team member drives without a transponder of its own.
        racer.insert(QStringLiteral("teamGuid"), team.value(QStringLiteral("teamGuid")));
        racer.remove(QStringLiteral("transponderId"));
    }
    mRacers.replace(i, racer);
    return true;
}

bool RaceRoster::setRacerTeamGuid(int competitorId, const QString &teamGuid)
{
    const int i = racerIndex(competitorId);
    if (i < 0 || teamGuid.isEmpty())
        return false;
    QJsonObject racer = mRacers.at(i).toObject();
    // The same GUID is refused only when the racer already has a team. Without one the search runs
    // again, as the team may have been added since.
    if (strOf(racer, QStringLiteral("teamGuid")) == teamGuid && intOf(racer, QStringLiteral("teamId")) != -1)
        return false;
    removeRacerFromTeam(competitorId, intOf(racer, QStringLiteral("teamId")));
    racer = mRacers.at(i).toObject();
    // Stored even when no team has this GUID yet; the racer then stays without a teamId until a
    // later call finds the team.
    racer.insert(QStringLiteral("teamGuid"), teamGuid);
    for (int t = 0; t < mTeams.size(); ++t) {
        QJsonObject team = mTeams.at(t).toObject();
        if (strOf(team, QStringLiteral("teamGuid")) != teamGuid)
            continue;
        joinTeam(team, racer, competitorId);
        mTeams.replace(t, team);
        racer.insert(QStringLiteral("teamId"), team.value(QStringLiteral("teamId")));
        break;
    }
    mRacers.replace(i, racer);
    return true;
}

void RaceRoster::sortRacers(const QString &dataId, Qt::SortOrder order)
{
    QString key;
    if (dataId == QLatin1String("NAME"))
        key = QStringLiteral("name");
    else if (dataId == QLatin1String("TEAM"))
        key = QStringLiteral("teamName");
    // Any other column leaves the order as it is.
    if (key.isEmpty())
        return;
    QVector<QJsonValue> racers(mRacers.begin(), mRacers.end());
    // Stable: equal names keep the list order.
    std::stable_sort(racers.begin(), racers.end(), [&key, order](const QJsonValue &a, const QJsonValue &b) {
        const QString ta = textOf(a.toObject().value(key));
        const QString tb = textOf(b.toObject().value(key));
        // Compared by character code and not by the rules of a language, so "Zed" comes before
        // "adam" in ascending order.
        const int c = QString::compare(ta, tb, Qt::CaseSensitive);
        // Descending order turns the comparison round rather than reversing the result, so equal
        // names keep their list order in both directions.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    mRacers = QJsonArray();
    for (const QJsonValue &v : racers)
        mRacers.append(v);
    racersReordered();
}

bool RaceRoster::setDisqualified(const QJsonArray &ids, bool disqualified)
{
    QSet<int> set;
    for (const QJsonValue &v : ids)
        set.insert(toInt(v));
    bool changed = false;
    // Builds one edit for both walks: the ids are tried as team ids first and then as competitor
    // ids.
    auto apply = [&](const QString &idKey) {
        return [&, idKey](QJsonObject &c) {
            // A record already in the wanted state is left alone and does not count as a change.
            if (!set.contains(intOf(c, idKey)) || boolOf(c, QStringLiteral("isDisqualed")) == disqualified)
                return false;
            c.insert(QStringLiteral("isDisqualed"), disqualified);
            // Lifting a disqualification does not bring the race points back, as the old value is
            // not kept.
            if (disqualified)
                c.insert(QStringLiteral("racePoints"), 0);
            changed = true;
            return true;
        };
    };
    editTeams(apply(QStringLiteral("teamId")));
    editRacers(apply(QStringLiteral("competitorId")));
    return changed;
}

// --- teams ---

int RaceRoster::addTeam(int teamId)
{
    QJsonObject team;
    int id = teamId;
    // A team created here gets a PIN code and a GUID of its own. With a given id it starts with
    // the id alone, and the rest has to come from the caller.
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
    return id;
}

void RaceRoster::appendTeam(const QJsonObject &team)
{
    // The position map is not told, but its size no longer matches the list, so the next lookup
    // rebuilds it. The team's id does not raise the counter either.
    mTeams.append(team);
}

QString RaceRoster::generatePinCode() const
{
    QSet<QString> used;
    for (const QJsonValue &v : mTeams)
        used.insert(strOf(v.toObject(), QStringLiteral("pinCode")));
    QString code;
    do {
        // Six digits with leading zeros, so 4711 becomes "004711". Drawing repeats until no team
        // has the code, which can end only while some of the million codes are free.
        code = QString::asprintf("%06u", QRandomGenerator::system()->generate() % 1000000u);
    } while (used.contains(code));
    return code;
}

QString RaceRoster::teamPinCode(int teamId, bool *made)
{
    *made = false;
    const int i = teamIndex(teamId);
    if (i < 0)
        return QString();
    QJsonObject team = mTeams.at(i).toObject();
    QString code = strOf(team, QStringLiteral("pinCode"));
    // The code is made on first request and kept from then on. The made flag tells the caller that
    // the team record has changed.
    if (code.isEmpty()) {
        code = generatePinCode();
        team.insert(QStringLiteral("pinCode"), code);
        mTeams.replace(i, team);
        *made = true;
    }
    return code;
}

bool RaceRoster::setTeamData(int teamId, const QJsonObject &data, QString *name)
{
    const int t = teamIndex(teamId);
    if (t < 0)
        return false;
    QJsonObject team = mTeams.at(t).toObject();
    // The data says teamName where the team record says name. Keys that are absent leave the
    // team's values alone.
    if (data.contains(QStringLiteral("teamName")))
        team.insert(QStringLiteral("name"), data.value(QStringLiteral("teamName")));
    for (const QString &key : {QStringLiteral("transponderId"), QStringLiteral("num"), QStringLiteral("teamGuid")}) {
        if (data.contains(key))
            team.insert(key, data.value(key));
    }
    mTeams.replace(t, team);
    *name = strOf(team, QStringLiteral("name"));
    // Racers carry a copy of the team's name, so a rename has to reach every pilot on the list.
    // Ids without a racer are skipped.
    for (const QJsonValue &p : team.value(QStringLiteral("pilotsList")).toArray()) {
        const int r = racerIndex(toInt(p));
        if (r < 0)
            continue;
        QJsonObject racer = mRacers.at(r).toObject();
        racer.insert(QStringLiteral("teamName"), *name);
        mRacers.replace(r, racer);
    }
    return true;
}

bool RaceRoster::setTeamNextPilot(int teamId, const QJsonObject &nextPilot)
{
    const int t = teamIndex(teamId);
    if (t < 0)
        return false;
    QJsonObject team = mTeams.at(t).toObject();
    // Replaces the whole earlier choice; buildTeamsPreset() reads pilotId from it.
    team.insert(QStringLiteral("nextPilot"), nextPilot);
    mTeams.replace(t, team);
    return true;
}

QJsonArray RaceRoster::removeTeam(int teamId, bool *found)
{
    QJsonArray ids;
    const int t = teamIndex(teamId);
    *found = t >= 0;
    if (t < 0)
        return ids;
    // Members are found by their own teamId and not by the team's pilots list. The returned ids
    // are the racers that lost their team; their teamGuid stays.
    editRacers([&](QJsonObject &racer) {
        if (intOf(racer, QStringLiteral("teamId")) != teamId)
            return false;
        racer.remove(QStringLiteral("teamId"));
        racer.remove(QStringLiteral("teamName"));
        ids.append(intOf(racer, QStringLiteral("competitorId")));
        return true;
    });
    mTeams.removeAt(t);
    teamsReordered();
    return ids;
}

bool RaceRoster::repairTeams()
{
    bool repaired = false;
    for (int i = 0; i < mTeams.size(); ++i) {
        QJsonObject team = mTeams.at(i).toObject();
        bool changed = false;
        // Moves a transponder stored under the older key to transponderId. A number is taken over,
        // the text " 123 " becomes 123, and anything that is not a number becomes -1.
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
        // Keeps later teams from being given an id that is already in the list. This alone does
        // not count as a repair.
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
    return repaired;
}

// --- groups ---

void RaceRoster::updateGroups(const QJsonArray &groups)
{
    setGroups(groups);
    QHash<int, QString> types;
    for (const QJsonValue &v : groups) {
        const QJsonObject g = v.toObject();
        types.insert(intOf(g, QStringLiteral("id")), strOf(g, QStringLiteral("groupType")));
    }
    editRacers([&types](QJsonObject &racer) {
        const int group = intOf(racer, QStringLiteral("group"));
        // A racer whose group is gone becomes ungrouped. The check for the key avoids giving a
        // group to racers that never had one.
        if (racer.contains(QStringLiteral("group")) && group != -1 && !types.contains(group))
            racer.insert(QStringLiteral("group"), -1);
        QJsonArray add;
        for (const QJsonValue &a : racer.value(QStringLiteral("addGroup")).toArray()) {
            const int id = toInt(a);
            // An extra group stays only if it still exists and is of the additional type: with 1
            // ordinary, 2 additional and 9 gone, the list 1, 2, 9 becomes 2.
            if (types.contains(id) && types.value(id) == QLatin1String("additional"))
                add.append(a);
        }
        racer.insert(QStringLiteral("addGroup"), add);
        return true;
    });
}

void RaceRoster::recalcGroupsRacersCount()
{
    QHash<int, int> counts;
    for (const QJsonValue &v : qAsConst(mRacers)) {
        const QJsonObject racer = v.toObject();
        // A racer counts in its main group and in every extra one, so the counts can add up to
        // more than the number of racers. Ungrouped racers gather under -1.
        counts[intOf(racer, QStringLiteral("group"))] += 1;
        for (const QJsonValue &a : racer.value(QStringLiteral("addGroup")).toArray())
            counts[toInt(a)] += 1;
    }
    editEach(mGroups, [&counts](QJsonObject &g) {
        // Groups nobody is in are set to 0, which clears a count left from before.
        g.insert(QStringLiteral("racersCount"), counts.value(intOf(g, QStringLiteral("id")), 0));
        return true;
    });
}

// --- what a run start carries ---

QJsonArray RaceRoster::buildPilotsPreset() const
{
    QJsonArray out;
    for (const QJsonValue &v : mRacers) {
        // A copy, so the keys added for the run start do not end up in the roster.
        QJsonObject racer = v.toObject();
        racer.insert(QStringLiteral("pilotId"), intOf(racer, QStringLiteral("competitorId")));
        const int group = intOf(racer, QStringLiteral("group"));
        QString name = group == -1 ? QString() : mGroupNames.value(group);
        QStringList additional;
        for (const QJsonValue &a : racer.value(QStringLiteral("addGroup")).toArray()) {
            const int id = toInt(a);
            if (id != -1)
                additional.append(mGroupNames.value(id));
        }
        // Main group A with extra groups B and C gives "A+B,C"; without a main group it is "B,C".
        if (!additional.isEmpty()) {
            if (!name.isEmpty())
                name += QLatin1Char('+');
            name += additional.join(QLatin1Char(','));
        }
        racer.insert(QStringLiteral("groupName"), name);
        out.append(racer);
    }
    return out;
}

QJsonArray RaceRoster::buildTeamsPreset() const
{
    QJsonArray out;
    for (const QJsonValue &v : mTeams) {
        const QJsonObject team = v.toObject();
        int pilot = intOf(team.value(QStringLiteral("nextPilot")).toObject(), QStringLiteral("pilotId"));
        // The chosen next pilot goes first, then the first on the pilots list, and -1 if the team
        // has no pilots.
        if (pilot == -1) {
            const QJsonArray pilots = team.value(QStringLiteral("pilotsList")).toArray();
            pilot = pilots.isEmpty() ? -1 : toInt(pilots.first());
        }
        // The team takes part as one competitor, with its teamId as competitorId. The item is
        // built from picked keys, so the PIN code and the pilots list do not travel with it.
        QJsonObject item{{QStringLiteral("competitorId"), intOf(team, QStringLiteral("teamId"))},
                         {QStringLiteral("name"), strOf(team, QStringLiteral("name"))},
                         {QStringLiteral("pilotId"), pilot}};
        if (team.contains(QStringLiteral("num")))
            item.insert(QStringLiteral("num"), team.value(QStringLiteral("num")));
        if (team.contains(QStringLiteral("transponderId")))
            item.insert(QStringLiteral("transponderId"), team.value(QStringLiteral("transponderId")));
        out.append(item);
    }
    return out;
}
