/*
 * Finds and removes runs in the in-memory map and picks unused ids.
 */
#include "timingruns.h"

#include "vexorun.h"

VexoRun *TimingRuns::runById(const QJsonObject &p, int defaultId) const
{
    return runs.value(p.value(QStringLiteral("runId")).toInt(defaultId), nullptr);
}

void TimingRuns::takeRun(VexoRun *run)
{
    // Only the map entry goes; the run itself is not deleted.
    for (auto it = runs.begin(); it != runs.end(); ++it) {
        if (it.value() == run) {
            runs.erase(it);
            return;
        }
    }
}

int TimingRuns::freeRunId(int from) const
{
    // With ids 1 and 2 held, from 0 gives 3.
    int id = qMax(from, 1);
    while (runs.contains(id))
        ++id;
    return id;
}
