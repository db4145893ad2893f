#ifndef RACEPARTSRESOURCES_H
#define RACEPARTSRESOURCES_H

// The icons of the race parts live in a static library, whose resources the linker would
// drop unless someone registers them; every class that loads an icon calls this first.
void initRacePartsResources();

#endif // RACEPARTSRESOURCES_H
