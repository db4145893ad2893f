#ifndef RUNEDITSHOWN_H
#define RUNEDITSHOWN_H

#include "runlap.h"

#include <QList>
#include <QVector>

#include <algorithm>
#include <iterator>

class RunCompetitor;

// What the laps an edit touches showed before it. An edit that may list laps it leaves as they
// were (a pilot change, a record assigned again) notes each lap before it changes it; when the
// outermost edit ends, the laps it listed that show the same are taken off the change lists, so
// the laps update names only real changes. This is a rule of editing alone: lap building never
// notes a lap, and the notes live only while an edit runs, so they are kept apart from the
// competitor's laps. The competitor works out what a lap shows (its best lists and position
// entries) and hands it in.
class RunEditShown
{
public:
    // What a lap shows in the laps update (and the store keeps) that an edit of the competitor
    // can change.
    struct LapShown {
        const RunLap *lap = nullptr;
        const RunCompetitor *competitor = nullptr;
        qint64 timestamp = 0, lapStartTimestamp = 0;
        int lapNum = 0, lapTime = 0, avgLapTime = 0, currentLapNum = 0, intLapType = 0, intLapFlags = 0;
        int isComplete = 0, forceRestart = 0, keyOffset = 0, sectorsPassed = 0, pilotId = 0, changingPilotId = 0;
        int carId = 0, transponderId = 0, competitorId = 0, hitCount = 0, battery = 0, bestHeads = 0;
        // The ranked entry at the lap's key: none (position 0), the lap's own (1), another's (2).
        int position = 0, posChange = 0, ranked = 0;
        int sectors[RunLap::MaxSectors] = {};
        bool operator==(const LapShown &o) const;
    };

    // On: an edit lists every lap it touched, changed or not (what the filtered lists are
    // checked against).
    bool listEveryTouchedLap = false;
    // The earliest lap an edit touched and left as it was: the run's lap pass still starts
    // there, as when it was listed. Taken (and reset) by the run with the change lists.
    RunLap *earliestTouched = nullptr;

    // An edit starts with the change lists this long. True when the laps it touches are
    // compared (the outermost edit, not listing every lap): the caller notes the best lists'
    // heads then.
    bool begin(int updatedCount, int refreshCount);
    // Whether the lap is still to be noted: only the outermost edit notes laps, before it
    // changes them (a lap noted after the edit changed it would pass for unchanged). A lap never
    // noted stays listed: so do pit laps, which applying any lap may number or time again, and
    // whose stint average is set after the edit.
    bool wants(const RunLap *lap) const;
    void note(RunLap *lap, const LapShown &shown);
    // The edit ends: when it is the outermost, the laps listed since it began that show(lap)
    // gives as noted come off the lists.
    template<typename Show>
    void end(QList<RunLap *> &updated, QList<RunLap *> &refresh, Show show)
    {
        if (--m_depth > 0)
            return;
        if (m_shown.isEmpty())
            return;
        auto unchanged = [this, &show](RunLap *l) {
            const int s = l->shownSlot;
            if (s < 0 || s >= m_shown.size() || m_shown.at(s).lap != l)
                return false;
            const LapShown now = show(l);
            // A lap showing the entry of another lap is not marked when the run ranks that entry
            // again: it stays listed.
            return now.ranked != 2 && m_shown.at(s) == now;
        };
        drop(updated, m_updatedFrom, true, unchanged);
        drop(refresh, m_refreshFrom, false, unchanged);
        forget();
    }

private:
    // A lap listed as updated starts the run's lap pass where it is: one taken off still does.
    template<typename Unchanged>
    void drop(QList<RunLap *> &list, int from, bool updated, Unchanged &unchanged)
    {
        int w = qMin(from, list.size());
        for (int r = w; r < list.size(); ++r) {
            RunLap *l = list.at(r);
            if (unchanged(l)) {
                if (updated && (!earliestTouched || l->timestamp < earliestTouched->timestamp))
                    earliestTouched = l;
                continue;
            }
            list[w++] = l;
        }
        list.erase(list.begin() + w, list.end());
    }
    void forget();

    QVector<LapShown> m_shown;
    int m_depth = 0;
    int m_updatedFrom = 0;
    int m_refreshFrom = 0;
};

#endif // RUNEDITSHOWN_H
