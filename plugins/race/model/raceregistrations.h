#ifndef RACEREGISTRATIONS_H
#define RACEREGISTRATIONS_H

#include <QJsonArray>
#include <QJsonObject>

class RaceEditing;
class RaceRoster;

// The merge of the online service's registrations into the race: a registration finds its
// racer by regUuid, clientId or regnum (or is added), "REMOVE" registrations take racers out,
// team registrations find their team by GUID, and racers join the teams their GUIDs name. It
// owns the rules of that match and the keys a registration may never overwrite; records are
// changed in the roster, and edits that reach the runs or the store go through RaceEditing.
class RaceRegistrations
{
public:
    RaceRegistrations(RaceRoster &roster, RaceEditing &editing);

    // The regUuids of the removed registrations.
    QJsonArray merge(const QJsonObject &payload);

private:
    RaceRoster &mRoster;
    RaceEditing &mEditing;
};

#endif // RACEREGISTRATIONS_H
