// Edits at hour 23 of a 24-hour endurance run of 60 karts (the run of bench_runengine):
// deleting and restoring lap 3 of one kart, a manual passing at hour 2, deleting the red
// flag, setting the pilot of a stint and moving the finish flag. Prints each edit's CPU time and the size of the laps
// update ("run_updated") it sends. --every-listed-lap: every lap an edit marks is sent, unchanged
// ones too (as the updates were before they left those out).

#include "endurancerun.h"
#include "lapvaneclock.h"
#include "timingpluginlink.h"
#include "vexorun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace EnduranceRun;

namespace {

const int Hours = 24;

class SizeLink : public TimingPluginLink
{
public:
    void emitPluginSignal(const QString &, const QString &event, const QJsonObject &payload) override
    {
        if (event == RunEvent::runUpdated()) {
            const QJsonArray laps = payload.value(QStringLiteral("laps")).toArray();
            lapsSent = laps.size();
            bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact).size();
            // What a run log holds after the update, and how many sent laps changed it.
            lapsChanged = 0;
            for (const QJsonValue &v : laps) {
                const QJsonObject o = v.toObject();
                QJsonObject &held = shown[o.value(QStringLiteral("lapId")).toInt()];
                lapsChanged += held != o;
                held = o;
            }
            for (const QJsonValue &v : payload.value(QStringLiteral("deletedLaps")).toArray())
                shown.remove(v.toObject().value(QStringLiteral("lapId")).toInt());
        }
    }
    void callPluginSlot(const QString &, const QString &, const QJsonObject &) override {}
    void renameRunKey(int, int) override {}
    int lapsSent = 0;
    int lapsChanged = 0;
    int bytes = 0;
    QHash<int, QJsonObject> shown;
};

template <typename F>
void measure(const char *what, SizeLink &link, F edit)
{
    link.lapsSent = 0;
    link.lapsChanged = 0;
    link.bytes = 0;
    const qint64 before = threadNs();
    edit();
    const double ms = (threadNs() - before) / 1e6;
    std::printf("%-34s %9.1f ms CPU, run_updated: %6d laps (%6d of them changed), %8d bytes\n", what, ms,
                link.lapsSent, link.lapsChanged, link.bytes);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const qint64 t0 = QDateTime(QDate(2026, 6, 6), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 redAt = t0 + 6 * Hour + 17 * 60000;
    const std::vector<Event> events = make(t0, Hours, redAt);
    const qint64 hour23 = t0 + 23 * Hour;

    SizeLink link;
    VexoRun run;
    run.setPlugin(&link);
    run.results().dropUnchangedLaps = !QCoreApplication::arguments().contains(QStringLiteral("--every-listed-lap"));
    std::printf("unchanged laps %s\n", run.results().dropUnchangedLaps ? "left out" : "sent");
    run.runId = 1;
    QList<RunHit> upTo23;
    for (const Event &e : events) {
        if (e.ts < hour23)
            upTo23.append(toHit(e));
    }
    LapvaneClock::setFixed(hour23);
    run.batch = true;
    run.processHits(upTo23);
    run.batch = false;
    run.rebuildAfterBatch();
    run.calculateResults(false);
    // The full list the run log starts from (built once before: a lap's type bits, as sent,
    // trail one build behind).
    {
        const qint64 b0 = threadNs();
        run.lapsJson(0, false);
        const qint64 b1 = threadNs();
        run.lapsJson(0, true);
        std::printf("full laps list built: %.1f ms, again %.1f ms CPU\n", (b1 - b0) / 1e6, (threadNs() - b1) / 1e6);
    }
    std::printf("run at hour 23: %d laps, %d competitors\n", int(run.laps.size()), int(run.competitors.size()));

    RunCompetitor *team = run.competitors.value(run.competitors.firstKey());
    RunLap *lap3 = nullptr;
    for (RunLap *l : team->trackLaps) {
        if (l->lapNum == 3)
            lap3 = l;
    }
    const int lap3Id = lap3 ? lap3->lapId : -1;

    measure("delete lap 3 of one kart", link, [&] { run.deleteLap(lap3Id); });
    measure("undelete lap 3", link, [&] { run.undeleteLap(QJsonObject{{"runLapId", lap3Id}}); });
    measure("manual passing at hour 2", link, [&] {
        RunHit h = toHit({t0 + 2 * Hour + 12345, RunLine::SF, 1000 + 7});
        h.manual = true;
        QList<RunHit> list{h};
        run.processHits(list);
    });
    int redId = -1;
    for (RunLap *l : run.laps) {
        if (l->lapCommand == RunLine::Red)
            redId = l->lapId;
    }
    measure("delete the red flag", link, [&] { run.deleteLap(redId); });

    // A stint's pilot set by hand at hour 12: again the same pilot (nothing changes), then another.
    RunLap *stintLap = nullptr;
    for (RunLap *l : team->trackLaps) {
        if (!stintLap && l->timestamp >= t0 + 12 * Hour)
            stintLap = l;
    }
    const int stintLapId = stintLap ? stintLap->lapId : -1;
    const int stintPilot = stintLap ? stintLap->pilotId : -1;
    measure("pilot of a stint, the same again", link, [&] {
        run.changePilot(QJsonObject{{"runId", run.runId}, {"competitorId", team->competitorId},
                                    {"pilotId", stintPilot}, {"lapId", stintLapId}});
    });
    measure("pilot of a stint, another one", link, [&] {
        run.changePilot(QJsonObject{{"runId", run.runId}, {"competitorId", team->competitorId},
                                    {"pilotId", stintPilot + 1}, {"lapId", stintLapId}});
    });

    run.finishRun(hour23 - 10 * 60000);
    const int finishId = run.finishFlagLap ? run.finishFlagLap->lapId : -1;
    measure("move the finish flag by 5 minutes", link, [&] {
        run.moveLap(QJsonObject{{"lapId", finishId}, {"newTimestamp", double(hour23 - 5 * 60000)}});
    });
    std::printf("state after the move: %d (2 = finished), %d laps\n", run.state, int(run.laps.size()));
    return 0;
}
