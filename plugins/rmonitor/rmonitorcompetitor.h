#ifndef RMONITORCOMPETITOR_H
#define RMONITORCOMPETITOR_H

#include <QString>

// One competitor as the RMonitor records carry it; kept twice, once for the race order
// ($G) and once for the best-lap order ($H).
struct RMonitorCompetitor
{
    int position = 0;
    int transponderId = 0;
    QString num;
    QString firstName;
    QString lastName;
    QString nationality;
    int classNumber = 0;
    int laps = 0;
    int totalTime = -1;
    int bestLapNum = -1;
    int bestLapTime = -1;
    int lastLapTime = -1;
    int changed = 0;
};

#endif // RMONITORCOMPETITOR_H
