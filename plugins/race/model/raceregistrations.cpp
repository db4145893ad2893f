// The merge of online registrations into the race's racers and teams.
#include "raceregistrations.h"

#include "raceediting.h"
#include "racejson.h"
#include "raceroster.h"

#include <QDebug>
#include <QHash>
#include <QVector>

#include <algorithm>

using namespace RaceJson;

namespace {

// Keys the race owns: an online registration never overwrites them.
const QStringList kRacerOwnKeys{QStringLiteral("competitorId"), QStringLiteral("teamId"), QStringLiteral("runsList"),
                                QStringLiteral("points"), QStringLiteral("bestLapTime"), QStringLiteral("qualResult"),
                                QStringLiteral("qualResultTimestamp"), QStringLiteral("qualResultSum"),
                                QStringLiteral("qualResultSumTimestamp"), QStringLiteral("racePoints"),
                                QStringLiteral("isDisqualed"), QStringLiteral("posPenalty"), QStringLiteral("penaltyOrder")};
const QStringList kTeamOwnKeys{QStringLiteral("teamId"), QStringLiteral("pinCode"), QStringLiteral("pilotsList"),
                               QStringLiteral("racersCount"), QStringLiteral("runsList"), QStringLiteral("points"),
                               QStringLiteral("bestLapTime"), QStringLiteral("qualResult"),
                               QStringLiteral("qualResultTimestamp"), QStringLiteral("qualResultSum"),
                               QStringLiteral("qualResultSumTimestamp"), QStringLiteral("racePoints"),
                               QStringLiteral("isDisqualed"), QStringLiteral("posPenalty"), QStringLiteral("penaltyOrder")};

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
    explicit RegistrationLookup(const QJsonArray &racers)
        : mRacers(racers)
    {
    }

    int find(const QJsonObject &reg)
    {
        rebuildIfStale();
        int found = -1;
        auto take = [&found](int i) {
            if (i >= 0 && (found < 0 || i < found))
                found = i;
        };
        const QJsonValue uuid = reg.value(QStringLiteral("regUuid"));
        if (uuid.isString())
            take(first(mByUuid, uuid.toString()));
        else if (!uuid.isUndefined())
            take(scanUuid(uuid));
        const QJsonValue clientId = reg.value(QStringLiteral("clientId"));
        if (clientId.isDouble())
            take(first(mByClientId, clientId.toDouble()));
        const QString regnum = strOf(reg, QStringLiteral("regnum"));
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
        if (mStale)
            return;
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
        k.hasClientId = clientId.isDouble() && toInt(clientId) != -1;
        k.clientId = clientId.toDouble();
        k.regnum = strOf(racer, QStringLiteral("regnum")).toUpper();
        return k;
    }

    template<typename K>
    static int first(const QHash<K, QVector<int>> &map, const K &key)
    {
        const auto it = map.constFind(key);
        return it == map.constEnd() || it->isEmpty() ? -1 : it->first();
    }

    template<typename K>
    static void add(QHash<K, QVector<int>> &map, const K &key, int i)
    {
        QVector<int> &list = map[key];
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
        mStale = false;
        for (int i = 0; i < mRacers.size(); ++i)
            note(i, mRacers.at(i).toObject());
    }

    const QJsonArray &mRacers;
    bool mStale = true;
    QHash<QString, QVector<int>> mByUuid;
    QHash<double, QVector<int>> mByClientId;
    QHash<QString, QVector<int>> mByRegnum;
};

} // namespace

RaceRegistrations::RaceRegistrations(RaceRoster &roster, RaceEditing &editing)
    : mRoster(roster)
    , mEditing(editing)
{
}

QJsonArray RaceRegistrations::merge(const QJsonObject &payload)
{
    QJsonArray rmList;
    RegistrationLookup lookup(mRoster.racers());
    for (const QJsonValue &rv : payload.value(QStringLiteral("racers")).toArray()) {
        const QJsonObject reg = rv.toObject();
        const QString regnum = strOf(reg, QStringLiteral("regnum"));
        if (regnum.startsWith(QLatin1String("REMOVE"))) {
            const QJsonValue uuid = reg.value(QStringLiteral("regUuid"));
            rmList.append(uuid);
            const int i = uuid.isUndefined() ? -1 : lookup.findUuid(uuid);
            if (i >= 0) {
                const QJsonObject racer = mRoster.racerAt(i);
                const int id = intOf(racer, QStringLiteral("competitorId"));
                mRoster.removeRacerFromTeam(id, intOf(racer, QStringLiteral("teamId")));
                mRoster.removeRacerAt(i);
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
            QJsonObject racer = mRoster.racerAt(found);
            lookup.forget(found, racer);
            mergeKeys(racer, reg, kRacerOwnKeys);
            mRoster.replaceRacer(found, racer);
            lookup.note(found, racer);
        } else {
            const int id = mEditing.addRacer(-1, -1, false, true);
            mEditing.setRacerName(id, strOf(reg, QStringLiteral("name")), false);
            const int i = mRoster.racerIndex(id);
            QJsonObject racer = mRoster.racerAt(i);
            mergeKeys(racer, reg, kRacerOwnKeys);
            mRoster.replaceRacer(i, racer);
            lookup.note(i, racer);
        }
    }

    // The first team by teamGuid ignoring case. A merged registration keeps the team's key (its
    // guid differs in case at most); a new team's key is added once its data is in.
    QHash<QString, int> teamByGuid;
    for (int t = mRoster.teams().size() - 1; t >= 0; --t)
        teamByGuid.insert(strOf(mRoster.teamAt(t), QStringLiteral("teamGuid")).toUpper(), t);
    for (const QJsonValue &tv : payload.value(QStringLiteral("teams")).toArray()) {
        const QJsonObject reg = tv.toObject();
        const QString guid = strOf(reg, QStringLiteral("teamGuid"));
        if (guid.startsWith(QLatin1String("REMOVE")))
            continue;
        const int found = teamByGuid.value(guid.toUpper(), -1);
        if (found >= 0) {
            QJsonObject team = mRoster.teamAt(found);
            mergeKeys(team, reg, kTeamOwnKeys);
            mRoster.replaceTeam(found, team);
        } else {
            const int id = mEditing.addTeam(-1);
            QJsonObject data;
            for (const QString &key : {QStringLiteral("teamName"), QStringLiteral("transponderId"),
                                       QStringLiteral("num"), QStringLiteral("teamGuid")}) {
                if (reg.contains(key))
                    data.insert(key, reg.value(key));
            }
            mEditing.setTeamData(id, data);
            const int t = mRoster.teamIndex(id);
            const QString key = strOf(mRoster.teamAt(t), QStringLiteral("teamGuid")).toUpper();
            if (!teamByGuid.contains(key))
                teamByGuid.insert(key, t);
        }
    }

    for (int i = 0; i < mRoster.racers().size(); ++i) {
        const QJsonObject racer = mRoster.racerAt(i);
        const QString guid = textOf(racer.value(QStringLiteral("teamGuid")));
        if (!guid.isEmpty())
            mEditing.setRacerTeamGuid(intOf(racer, QStringLiteral("competitorId")), guid);
    }
    mRoster.editTeams([](QJsonObject &team) {
        team.insert(QStringLiteral("racersCount"), team.value(QStringLiteral("pilotsList")).toArray().size());
        return true;
    });
    return rmList;
}
