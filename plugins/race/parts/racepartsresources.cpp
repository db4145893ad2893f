/*
 * Registers the raceparts resources once, on the first call.
 */
#include "racepartsresources.h"

#include <QtGlobal>

void initRacePartsResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(raceparts);
        return true;
    }();
    Q_UNUSED(done)
}
