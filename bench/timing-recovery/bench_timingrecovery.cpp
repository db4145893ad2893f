// Replays the journal of a 24-hour endurance run of 60 karts (about 400,000 passings, one
// batch) through the real timing plug-in object, from the first cars list to
// "run_recovery_done", and checks that the rebuilt results equal those of the same passings
// fed live in decoder-sized batches. The passings are those of the run-engine benchmark.

#include "endurancerun.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "lapvanetimingplugin.h"
#include "timingpluginlink.h"
#include "vexorun.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace EnduranceRun;

namespace {

int Hours = 24; // LAPVANE_BENCH_HOURS shortens the run for a quick look

class QuietLink : public TimingPluginLink
{
public:
    void emitPluginSignal(const QString &, const QString &, const QJsonObject &) override {}
    void callPluginSlot(const QString &, const QString &, const QJsonObject &) override {}
    void renameRunKey(int, int) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsSet("LAPVANE_BENCH_HOURS"))
        Hours = qBound(2, qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS"), 24);

    const qint64 t0 = QDateTime(QDate(2026, 6, 6), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 endClock = t0 + Hours * Hour + 60000;
    const std::vector<Event> events = make(t0, Hours, redFlagAt(t0));
    qint64 passings = 0;
    for (const Event &e : events)
        passings += e.line >= 0;
    std::printf("%d-hour run: %d karts, %lld passings, %zu events\n", Hours, Karts, passings, events.size());

    // The same passings live (batches of LAPVANE_BENCH_LIVE_BATCH, default 200; 0 gives the
    // decoder's 1 to 3, which takes many minutes for 24 hours), journalled as a live run does; the
    // results at the end as the live run shows them. The run object goes; its journal stays.
    QJsonArray liveResults;
    const int liveBatch = qEnvironmentVariableIsSet("LAPVANE_BENCH_LIVE_BATCH")
        ? qMax(0, qEnvironmentVariableIntValue("LAPVANE_BENCH_LIVE_BATCH"))
        : 200;
    // LAPVANE_BENCH_JOURNAL_CACHE=dir keeps the live feed's journal and results there and takes
    // them from there the next time (the live feed takes much longer than the replay).
    const QString cacheDir = qEnvironmentVariable("LAPVANE_BENCH_JOURNAL_CACHE");
    const QString cacheHours = cacheDir + QStringLiteral("/%1h").arg(Hours);
    const QString cachedResults = cacheHours + QStringLiteral("/results.json");
    const QStringList cachedJournals = QDir(cacheHours).entryList(QStringList{QStringLiteral("*.run")}, QDir::Files);
    const bool fromCache = !cacheDir.isEmpty() && cachedJournals.size() == 1 && QFile::exists(cachedResults);
    if (fromCache) {
        QDir().mkpath(LapvanePaths::journalsDir());
        QFile::copy(cacheHours + QLatin1Char('/') + cachedJournals.first(),
                    LapvanePaths::journalsDir() + QLatin1Char('/') + cachedJournals.first());
        QFile f(cachedResults);
        f.open(QIODevice::ReadOnly);
        liveResults = QJsonDocument::fromJson(f.readAll()).array();
        LapvaneClock::setFixed(endClock);
        std::printf("live feed: journal and results taken from %s\n", qPrintable(cacheDir));
    } else {
        QuietLink link;
        VexoRun run;
        run.setPlugin(&link);
        QRandomGenerator rnd(7);
        QElapsedTimer timer;
        timer.start();
        size_t i = 0;
        while (i < events.size()) {
            const int n = liveBatch > 0 ? liveBatch : 1 + int(rnd.bounded(3));
            QList<RunHit> batch;
            for (int j = 0; j < n && i < events.size(); ++j, ++i) {
                batch.append(toHit(events[i]));
                if (events[i].line < 0) {
                    ++i;
                    break;
                }
            }
            LapvaneClock::setFixed(batch.last().timestamp + 50);
            run.processHits(batch);
        }
        LapvaneClock::setFixed(endClock);
        // As the live run shows them: each kart's gaps as they were worked out when it passed.
        liveResults = run.calculateResults(false).value(QStringLiteral("results")).toArray();
        std::printf("live feed (batches of %s): %.1f s, %d laps\n",
                    liveBatch > 0 ? qPrintable(QString::number(liveBatch)) : "1 to 3", timer.elapsed() / 1000.0,
                    int(run.laps.size()));
    }

    const QStringList journals = QDir(LapvanePaths::journalsDir()).entryList(QStringList{QStringLiteral("*.run")}, QDir::Files);
    if (journals.size() != 1) {
        std::printf("expected one journal, found %d\n", int(journals.size()));
        return 1;
    }
    if (!cacheDir.isEmpty() && !fromCache) {
        QDir().mkpath(cacheHours);
        QFile::copy(LapvanePaths::journalsDir() + QLatin1Char('/') + journals.first(),
                    cacheHours + QLatin1Char('/') + journals.first());
        QFile f(cachedResults);
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(liveResults).toJson(QJsonDocument::Compact));
    }
    std::printf("journal: %.1f MB\n", QFileInfo(LapvanePaths::journalsDir() + QLatin1Char('/') + journals.first()).size() / 1048576.0);

    LapvaneTimingPlugin *plugin = new LapvaneTimingPlugin();
    QElapsedTimer timer;
    std::atomic<qint64> doneAt{-1};
    std::atomic<qint64> decoderAt{-1};
    QJsonObject replayResults;
    QJsonObject replayLaps;
    QJsonObject carsListLaps;
    int lapsPayloads = 0;
    QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                     [&](QString, QString event, QJsonObject payload) {
                         if (doneAt.load() >= 0) {
                             // After the recovery: the cars list's laps list, then the decoder link.
                             if (event == QLatin1String("run_updated") && decoderAt.load() < 0)
                                 carsListLaps = payload;
                             else if (event == QLatin1String("start_decoder_server") && decoderAt.load() < 0)
                                 decoderAt.store(timer.elapsed());
                             return;
                         }
                         if (event == QLatin1String("refresh_run_results"))
                             replayResults = payload;
                         else if (event == QLatin1String("run_updated")) {
                             replayLaps = payload;
                             ++lapsPayloads;
                         }
                         else if (event == QLatin1String("run_recovery_done"))
                             doneAt.store(timer.elapsed());
                     },
                     Qt::DirectConnection);
    timer.start();
    const QJsonObject carsList{{QStringLiteral("cars"), QJsonArray()}};
    // Wall time, and the plug-in thread's CPU time (less moved by other load on the machine).
    double cpuMs = 0;
    QMetaObject::invokeMethod(plugin, [&] {
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        plugin->pluginSlot(QStringLiteral("db_plugin"), QStringLiteral("cars_list_changed"), carsList);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpuMs = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
    }, Qt::BlockingQueuedConnection);
    const double secs = doneAt.load() / 1000.0;
    std::printf("journal replay to run_recovery_done: %.2f s for %lld passings (target under 3 s): %s\n", secs,
                passings, doneAt.load() >= 0 && secs < 3.0 ? "OK" : "TOO SLOW");
    std::printf("  of which the plug-in thread's CPU: %.2f s\n", cpuMs / 1000.0);
    std::printf("start_decoder_server asked for at %.2f s (%.0f ms after run_recovery_done)\n",
                decoderAt.load() / 1000.0, double(decoderAt.load() - doneAt.load()));

    // The replay's own clock readings (session times) are made at the same fixed moment. A kart's
    // gaps are worked out right after its passing, however the live feed grouped the passings:
    // compared in full.
    const QJsonArray replayed = replayResults.value(QStringLiteral("results")).toArray();
    const bool same = replayed == liveResults && !replayed.isEmpty();
    std::printf("results of the replay equal the live run's (%d rows): %s\n", int(replayed.size()),
                same ? "OK" : "DIFFERENT");
    if (!same) {
        for (int i = 0; i < qMin(replayed.size(), liveResults.size()); ++i) {
            if (replayed.at(i) != liveResults.at(i)) {
                std::printf("first different row %d:\n live   %s\n replay %s\n", i,
                            QJsonDocument(liveResults.at(i).toObject()).toJson(QJsonDocument::Compact).left(600).constData(),
                            QJsonDocument(replayed.at(i).toObject()).toJson(QJsonDocument::Compact).left(600).constData());
                break;
            }
        }
    }
    // The laps list the recovery leaves with the run log and the scoreboards must be the one a
    // full build gives (the last one is sent again from the first, built only where needed):
    // checked on a copy of the journal, replayed again and built in full.
    const QJsonArray lastLaps = replayLaps.value(QStringLiteral("laps")).toArray();
    bool sameLaps = false;
    bool resendCheap = false;
    {
        const QString copy = home.path() + QStringLiteral("/copy.run");
        QFile::copy(LapvanePaths::journalsDir() + QLatin1Char('/') + journals.first(), copy);
        QMetaObject::invokeMethod(plugin, [&] {
            VexoRun *again = plugin->replayJournal(copy);
            if (!again)
                return;
            again->calculateResults(true);
            // The process's CPU: a long full list is built by several threads.
            auto cpuNow = [] {
                timespec c{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
                return c.tv_sec * 1e3 + c.tv_nsec / 1e6;
            };
            const double r0 = cpuNow();
            const QJsonArray resent = again->resendFullLaps().value(QStringLiteral("laps")).toArray();
            const double resentMs = cpuNow() - r0;
            // Positions ranked afresh from rebuilt maps (the replay's end ranks only once), so the
            // full build below is the reference; not part of the resend.
            again->rebuildLapPositions();
            const double r1 = cpuNow();
            const QJsonArray full = again->lapsJson(0, false).value(QStringLiteral("laps")).toArray();
            const double fullMs = cpuNow() - r1;
            resendCheap = resentMs <= 0.1 * fullMs;
            std::printf("the end's second laps list: sent again from the kept one %.0f ms CPU, built in full %.0f ms CPU "
                        "(target at most 10%%): %s\n",
                        resentMs, fullMs, resendCheap ? "OK" : "TOO SLOW");
            sameLaps = resent == full && lastLaps == full && replayLaps.value(QStringLiteral("reloadAll")).toBool();
            auto firstDiff = [](const char *what, const QJsonArray &a, const QJsonArray &b) {
                if (a == b)
                    return;
                std::printf("%s: %d against %d laps\n", what, int(a.size()), int(b.size()));
                for (int i = 0; i < qMin(a.size(), b.size()); ++i) {
                    if (a.at(i) != b.at(i)) {
                        std::printf("first different lap %d:\n full %s\n this %s\n", i,
                                    QJsonDocument(b.at(i).toObject()).toJson(QJsonDocument::Compact).constData(),
                                    QJsonDocument(a.at(i).toObject()).toJson(QJsonDocument::Compact).constData());
                        break;
                    }
                }
            };
            firstDiff("sent again", resent, full);
            firstDiff("sent at recovery", lastLaps, full);
            const QJsonArray carsLaps = carsListLaps.value(QStringLiteral("laps")).toArray();
            firstDiff("sent for the cars list", carsLaps, full);
            sameLaps = sameLaps && carsLaps == full && carsListLaps.value(QStringLiteral("reloadAll")).toBool();
            delete again;
        }, Qt::BlockingQueuedConnection);
    }
    std::printf("last laps list of the replay (%d run_updated sent, %d laps) and the cars list's equal a full build: %s\n", lapsPayloads,
                int(lastLaps.size()), sameLaps ? "OK" : "DIFFERENT");
    delete plugin;
    return same && sameLaps && resendCheap && secs < 3.0 ? 0 : 1;
}
