#ifndef JOURNALRECOVERY_H
#define JOURNALRECOVERY_H

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QSettings;
class RunLifecycle;
class RunStorage;
class TimingBus;
class TimingPluginLink;
struct TimingRuns;
class VexoRun;

// The cars list, and with the first one after loading the one-time replay of the journals
// left on disk: the run that was open when the program stopped becomes the current run again,
// and the runs whose store failed are rebuilt and stored. Owns the replay and the run it
// rebuilt. Apart because reading a journal back is the other half of the journal format and
// runs once, before any passing; the live path never needs it.
class JournalRecovery
{
public:
    JournalRecovery(TimingRuns &runs, TimingBus &bus, TimingPluginLink &link, RunStorage &storage,
                    RunLifecycle &lifecycle, QSettings &settings, const QJsonArray &trackConfigs);

    void onCarsListChanged(const QJsonObject &p);

    static bool cutTornLine(const QString &path);
    static bool copyJournalVerified(const QString &path, const QString &copyDir);
    void recoverJournals();
    VexoRun *replayJournal(const QString &path);
    void storeSavingJournals();

    // A journal's passings go to the run this many at a time (0: each batch in one call).
    int replayHitPiece = 4096;

private:
    TimingRuns &track;
    TimingBus &bus;
    TimingPluginLink &link;
    RunStorage &storage;
    RunLifecycle &lifecycle;
    QSettings &settings;
    const QJsonArray &trackConfigs;
    VexoRun *replayedRun = nullptr;
};

#endif // JOURNALRECOVERY_H
