/*
 * Merges the race's pilot list and the run's intervals reports into one entry per team and
 * flattens the entries into table rows. The two feeds may come in either order: each creates the
 * entries it needs, and once a team is reported its entry takes its name from reports alone. Both
 * setters and the removal end in rebuildRows, which works out the rows afresh. The marks are
 * served under the user role for the delegate to draw.
 */
#include "pitmanagerpilotsmodel.h"

#include "racepartsutil.h"

#include <algorithm>

namespace {
const QString kTeamId = QStringLiteral("teamId");
const QString kPilotId = QStringLiteral("pilotId");
const QString kName = QStringLiteral("name");
const QString kCompetitorId = QStringLiteral("competitorId");
const QString kNum = QStringLiteral("num");
const QString kTeamName = QStringLiteral("teamName");
const QString kPilotsTotal = QStringLiteral("pilotsTotal");
const QString kCurrentSession = QStringLiteral("currentSession");
const QString kPendingChange = QStringLiteral("pendingChange");
}

PitManagerPilotsModel::PitManagerPilotsModel(QObject *parent)
    : RacePartsTableModel(parent)
{
    columns = {
        {QStringLiteral("#"), 130, 40, QStringLiteral("POS"), -1},
        {tr("Номер"), 132, 50, QStringLiteral("NUM"), -1},
        {tr("Команда"), 129, 150, QStringLiteral("TEAMNAME"), -1},
        {tr("Пилот"), 129, 150, QStringLiteral("PILOTNAME"), -1},
        {tr("Текущий"), 132, 75, QStringLiteral("CURRENTPILOT"), -1},
        {tr("Следующий"), 132, 75, QStringLiteral("NEXTPILOT"), -1},
    };
}

PitManagerPilotsModel::~PitManagerPilotsModel() = default;

int PitManagerPilotsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

PitManagerPilotItem PitManagerPilotsModel::item(int row) const
{
    return row >= 0 && row < rows.size() ? rows.at(row) : PitManagerPilotItem();
}

QVariant PitManagerPilotsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const PitManagerPilotItem &row = rows.at(index.row());
    const QString &key = columns.at(index.column()).colId;
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return row.num;
        if (key == QLatin1String("TEAMNAME"))
            return row.teamName;
        if (key == QLatin1String("PILOTNAME"))
            return row.pilotName;
    } else if (role == Qt::UserRole) {
        if (key == QLatin1String("CURRENTPILOT"))
            return row.isCurrent;
        if (key == QLatin1String("NEXTPILOT"))
            return row.isNext;
    }
    return ClearbackgroundTableModel::data(index, role);
}

void PitManagerPilotsModel::rebuildRows()
{
    // The pointers stay good because teams is not changed while the rows are built.
    QList<const PitManagerTeamEntry *> order;
    for (const PitManagerTeamEntry &team : teams)
        order.append(&team);
    // Numeric order comes first, so 7 precedes 12, where text would put "12" first. A team with no
    // number read yet holds -1 and precedes those from 0 up. Equal numbers fall back to the text
    // and then to the id, which fixes the order.
    std::sort(order.begin(), order.end(), [](const PitManagerTeamEntry *a, const PitManagerTeamEntry *b) {
        if (a->numValue != b->numValue)
            return a->numValue < b->numValue;
        if (a->num == b->num)
            return a->competitorId < b->competitorId;
        return a->num < b->num;
    });

    QList<PitManagerPilotItem> fresh;
    for (const PitManagerTeamEntry *team : order) {
        QList<PitManagerPilotEntry> pilots = team->pilots.values();
        const auto own = listedPilots.constFind(team->competitorId);
        // A reported competitor whose id is also a listed pilot's id is a racer driving alone, so
        // the list can supply his name and team.
        const bool racerOnHisOwn = team->reported && own != listedPilots.constEnd();
        for (PitManagerPilotEntry &pilot : pilots) {
            if (pilot.name.isEmpty() && racerOnHisOwn && pilot.pilotId == team->competitorId)
                pilot.name = own->name;
        }
        if (!team->reported) {
            // A team not in the run whose racers drive on their own: they have rows of their own.
            pilots.erase(std::remove_if(pilots.begin(), pilots.end(), [this](const PitManagerPilotEntry &p) {
                             // With pilot 8 listed under team 5, and 8 reported but 5 not, team 5
                             // loses his row. Were 5 reported as well, he would stay there too.
                             const auto it = teams.constFind(p.pilotId);
                             return it != teams.constEnd() && it->reported;
                         }),
                         pilots.end());
        }
        // values() gives the pilots by ascending id, and the stable sort keeps that order for
        // equal names. Pilots still without a name come first.
        std::stable_sort(pilots.begin(), pilots.end(), [](const PitManagerPilotEntry &a, const PitManagerPilotEntry &b) {
            return a.name < b.name;
        });
        for (int i = 0; i < pilots.size(); ++i) {
            PitManagerPilotItem item;
            item.competitorId = team->competitorId;
            item.pilotId = pilots.at(i).pilotId;
            // Done after the sort, so number and team name land on the team's top row; the
            // delegate draws its separator where the team name is not empty.
            if (i == 0) {
                item.num = team->num;
                item.teamName = racerOnHisOwn && !own->teamName.isEmpty() ? own->teamName : team->teamName;
            }
            item.pilotName = pilots.at(i).name;
            item.isCurrent = pilots.at(i).isCurrent;
            item.isNext = pilots.at(i).isNext;
            fresh.append(item);
        }
    }
    // A pilot id alone could repeat, once under a team and once under himself, so the key joins
    // both ids.
    replaceRows(rows, fresh, [](const PitManagerPilotItem &item) { return pairKey(item.competitorId, item.pilotId); });
}

void PitManagerPilotsModel::setPilotsList(const QJsonArray &pilots)
{
    // Notes the pilots each team had before this list. With 1 and 2 under team 5 and a list naming
    // 2 and 3, only 1 is left over and is removed at the end.
    QMap<int, QList<int>> leftovers;
    for (auto it = teams.cbegin(); it != teams.cend(); ++it)
        leftovers.insert(it.key(), it.value().pilots.keys());

    listedPilots.clear();
    for (const QJsonValue &value : pilots) {
        const QJsonObject pilot = value.toObject();
        const int teamId = pilot.value(kTeamId).toInt(-1);
        if (teamId == -1)
            continue;
        PitManagerTeamEntry &team = teams[teamId];
        team.competitorId = teamId;
        const QString teamName = pilot.value(kTeamName).toString();
        // A report names the team as the run knows it; until then the race's name.
        if (!team.reported && !teamName.isEmpty())
            team.teamName = teamName;
        const int pilotId = pilot.value(kPilotId).toInt(-1);
        if (pilotId == -1)
            continue;
        listedPilots.insert(pilotId, ListedPilot{pilot.value(kName).toString(), teamName});
        PitManagerPilotEntry &entry = team.pilots[pilotId];
        // The marks set by a report stay as they are.
        entry.name = pilot.value(kName).toString();
        entry.pilotId = pilotId;
        if (leftovers.contains(teamId))
            leftovers[teamId].removeAll(pilotId);
    }

    // A pilot no longer listed under a team (deleted or moved) leaves it.
    for (auto it = leftovers.cbegin(); it != leftovers.cend(); ++it) {
        auto team = teams.find(it.key());
        if (team == teams.end())
            continue;
        for (int pilotId : it.value())
            team->pilots.remove(pilotId);
    }
    rebuildRows();
}

void PitManagerPilotsModel::setIntervalsReport(const QJsonArray &intervalsData)
{
    for (const QJsonValue &value : intervalsData) {
        const QJsonObject element = value.toObject();
        const int cid = element.value(kCompetitorId).toInt(-1);
        PitManagerTeamEntry &team = teams[cid];
        team.competitorId = cid;
        // Stays set until the team is removed or the model cleared; a later report without the
        // team does not undo it.
        team.reported = true;
        team.num = element.value(kNum).toString();
        bool ok = false;
        const int numValue = RaceParts::leadingInt(team.num, &ok);
        if (ok)
            team.numValue = numValue;
        team.teamName = element.value(kTeamName).toString();
        // Cleared first, so a pilot missing from this report's list loses his marks. Teams outside
        // the report keep theirs.
        for (PitManagerPilotEntry &pilot : team.pilots) {
            pilot.isCurrent = false;
            pilot.isNext = false;
        }
        const QJsonArray total = element.value(kPilotsTotal).toArray();
        for (const QJsonValue &p : total) {
            const QJsonObject pilot = p.toObject();
            const int pid = pilot.value(kPilotId).toInt(-1);
            if (pid == -1)
                continue;
            PitManagerPilotEntry &entry = team.pilots[pid];
            entry.pilotId = pid;
            // The mere presence of the key marks the driver, whatever its value; the pending mark
            // needs a true boolean.
            entry.isCurrent = pilot.contains(kCurrentSession);
            entry.isNext = pilot.value(kPendingChange).toBool(false);
        }
    }
    rebuildRows();
}

// A removed team comes back when a later list or report names it, and counts as unreported until a
// report does.
void PitManagerPilotsModel::removeCompetitors(const QJsonArray &removedList)
{
    for (const QJsonValue &value : removedList)
        teams.remove(value.toInt(-1));
    rebuildRows();
}

// Forgets the listed pilots too, so names from the old list cannot reach rows built from the next
// report.
void PitManagerPilotsModel::clear()
{
    teams.clear();
    listedPilots.clear();
    replaceRows(rows, {}, [](const PitManagerPilotItem &) { return qint64(0); });
}
