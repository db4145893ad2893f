/*
 * Turns the stints each competitor holds into the JSON entries of the intervals report. The id of
 * a competitor that left a loaded run waits here for the next rebuild, which uses up both those
 * ids and the intervalsChanged marks.
 */
#include "stintsreport.h"

#include "runcompetitor.h"

#include <QJsonObject>

namespace {
const QString kCompetitorId = QStringLiteral("competitorId");
} // namespace

void StintsReport::competitorGone(int competitorId, const RunStints &stints, bool fromArchive)
{
    // With both arrays empty there is nothing to take away, so the id is not kept.
    if (fromArchive && (!stints.intervals.isEmpty() || !stints.pilotsTotal.isEmpty()) && !m_gone.contains(competitorId))
        m_gone.append(competitorId);
}

void StintsReport::rebuild(const QMap<int, RunCompetitor *> &competitors, bool all, const QMap<int, RunTeam> &teams,
                           const QMap<int, RunPresetCompetitor> &presets)
{
    // Earlier entries go even in a partial build: with no stints changed and nobody gone, the
    // report ends up empty.
    m_data = QJsonArray();
    auto teamNameOf = [&](int id) {
        // A team's name wins over a preset's for the same id.
        if (teams.contains(id))
            return teams.value(id).name;
        if (presets.contains(id))
            return presets.value(id).name;
        return QString();
    };
    for (RunCompetitor *c : qAsConst(competitors)) {
        if (!all && !c->stints.intervalsChanged)
            continue;
        QJsonObject e;
        e.insert(kCompetitorId, c->competitorId);
        e.insert(QStringLiteral("num"), c->num(-1));
        e.insert(QStringLiteral("teamName"), teamNameOf(c->competitorId));
        e.insert(QStringLiteral("intervals"), c->stints.intervals);
        e.insert(QStringLiteral("pilotsTotal"), c->stints.pilotsTotal);
        m_data.append(e);
        c->stints.intervalsChanged = false;
    }
    // The views replace a competitor's stints by its entry: an empty one takes them away.
    for (int id : qAsConst(m_gone)) {
        // The id is in the run again: an empty entry would wipe the stints of the competitor now
        // holding it.
        if (competitors.contains(id))
            continue;
        QJsonObject e;
        e.insert(kCompetitorId, id);
        e.insert(QStringLiteral("num"), QString());
        e.insert(QStringLiteral("teamName"), teamNameOf(id));
        e.insert(QStringLiteral("intervals"), QJsonArray());
        e.insert(QStringLiteral("pilotsTotal"), QJsonArray());
        m_data.append(e);
    }
    m_gone.clear();
}
