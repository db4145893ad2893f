#ifndef ARCHIVEDRUNS_H
#define ARCHIVEDRUNS_H

#include <QJsonObject>

class RunLifecycle;
class RunStorage;
class TimingBus;
struct TimingRuns;

// Stored runs opened again for viewing and editing, the lap log a race form asks for by
// address, and the race's active run on request. Holds no state of its own: an opened run is
// one of the runs in memory, made by the run lifecycle and read from the database once its
// writers are done. Apart because these are the reading side of storage.
class ArchivedRuns
{
public:
    ArchivedRuns(TimingRuns &runs, TimingBus &bus, RunLifecycle &lifecycle, RunStorage &storage,
                 const QJsonObject &topResults);

    void onLoadRunFromArchive(const QJsonObject &p);
    void onGetRunLog(const QJsonObject &p);
    void onGetActiveRunInfo(const QJsonObject &p);

private:
    TimingRuns &track;
    TimingBus &bus;
    RunLifecycle &lifecycle;
    RunStorage &storage;
    const QJsonObject &topResults;
};

#endif // ARCHIVEDRUNS_H
