#ifndef RACEEDITING_H
#define RACEEDITING_H

#include <QJsonObject>
#include <QString>

// The race's edits whose effects reach past the roster (seat copies in the runs, a store and
// its announcement). The merge of online registrations and the import of another race call
// them, so those effects stay where the race keeps them; the race implements this.
class RaceEditing
{
public:
    virtual ~RaceEditing() = default;
    virtual int addRacer(int competitorId, int position, bool save, bool remoteReg) = 0;
    virtual void setRacerName(int competitorId, const QString &name, bool save) = 0;
    virtual void setRacerTeamGuid(int competitorId, const QString &teamGuid) = 0;
    virtual int addTeam(int teamId) = 0;
    virtual void setTeamData(int teamId, const QJsonObject &data) = 0;
    virtual int addRun(const QJsonObject &run, bool save) = 0;
};

#endif // RACEEDITING_H
