// Loads a 24-hour run's lap log (about 100,000 laps, ids and array in random order) into
// RunLogModel, then times one-lap updates: new laps at the end, late passings a few laps back
// and changed laps. Run with QT_QPA_PLATFORM=offscreen; "--view" also attaches a tree view.
#include <QTreeView>

#include "runlogmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds a synthetic run, keeps it as plain Lap records and turns those into JSON payloads for the
// model. main loads the whole log once and then times three series of prepared one-lap updates:
// unfiltered, filtered to one competitor, and on a second, smaller model. The Lap vector has to
// follow what the model was sent, because makeUpdates picks existing laps from it and continues
// from its last entry. The exit code is 0 only if the load gave the expected row count and the
// laps are still in time order at the end.
const qint64 RunStart = 1765584000000;
const int Competitors = 20;

struct Lap
{
    int lapId;
    qint64 timestamp;
    int competitor;
    int lapNum;
};

// Only the Lap fields and position vary; the rest is fixed or derived from the competitor, so
// competitor 3 has transponder 100003 and lap time 17030.
QJsonObject lapObject(const Lap &lap, int position)
{
    return QJsonObject{{"lapId", lap.lapId},
                       {"timestamp", lap.timestamp},
                       {"lapNum", lap.lapNum},
                       {"currentLapNum", lap.lapNum},
                       {"transponderId", 100000 + lap.competitor},
                       {"lapTime", 17000 + lap.competitor * 10},
                       {"lapPosition", position},
                       {"lapCommand", 0},
                       {"batteryVoltage", 3215},
                       {"posChange", 0},
                       {"competitorId", lap.competitor},
                       {"clientId", lap.competitor},
                       {"carId", lap.competitor},
                       {"pilotId", lap.competitor},
                       {"num", QString::number(lap.competitor)},
                       {"name", QStringLiteral("Team %1").arg(lap.competitor)},
                       {"sectors", QJsonArray{5600, 5700, 5800}},
                       {"lapType", QJsonArray{}},
                       {"lapFlags", QJsonArray{"GREEN"}}};
}

// The full log and the single-lap updates share this shape and the same runId, so both refer to
// one run.
QJsonObject payload(const QJsonArray &laps)
{
    return QJsonObject{{"runId", 1}, {"runName", "24 hours"}, {"laps", laps}};
}

struct Stats
{
    double meanUs = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// Applies the updates in the given order, which matters because a later one may change a lap that
// an earlier one added. The payloads already exist, so only updateRunLog is timed. updates must
// not be empty. With 2000 samples the median is index 1000 and the 99% value index 1980.
Stats timeUpdates(RunLogModel &model, std::vector<QJsonObject> &updates)
{
    Stats stats;
    std::vector<double> times;
    QElapsedTimer timer;
    for (const QJsonObject &update : updates) {
        timer.start();
        model.updateRunLog(update);
        times.push_back(timer.nsecsElapsed() / 1000.0);
        stats.meanUs += times.back();
    }
    stats.meanUs /= double(updates.size());
    std::sort(times.begin(), times.end());
    stats.medianUs = times.at(times.size() / 2);
    stats.p99Us = times.at(times.size() * 99 / 100);
    stats.maxUs = times.back();
    return stats;
}

// Builds the next updates: mostly a new lap at the end, every fifth a late passing a few laps
// back, every seventh a change of an existing recent lap.
std::vector<QJsonObject> makeUpdates(std::vector<Lap> &laps, int count, int &nextId, QRandomGenerator &random)
{
    std::vector<QJsonObject> updates;
    for (int i = 0; i < count; ++i) {
        // A reference into laps, so it may only be used before the push_back below, which can move
        // the elements.
        const Lap &last = laps.back();
        Lap lap {nextId++, last.timestamp + 850, int(random.bounded(Competitors)), last.lapNum + 1};
        if (i % 5 == 4)
            lap.timestamp = last.timestamp - 5000;   // arrives after later passings
        // Takes precedence over the late passing when both apply, as at i = 34. In 2000 updates
        // this happens 285 times, leaving 1715 new laps.
        if (i % 7 == 6) {
            // Picks one of the last 50 entries, so laps must hold at least that many. The payload
            // keeps the lap's id and timestamp and sets its position to 3, whatever it was.
            const Lap &old = laps.at(laps.size() - 1 - random.bounded(50));
            updates.push_back(payload({lapObject(old, 3)}));
            // Gives back the id taken above, so new laps are numbered without gaps: starting at
            // 100001, i = 6 returns 100007 and i = 7 uses it.
            --nextId;
            continue;
        }
        laps.push_back(lap);
        updates.push_back(payload({lapObject(lap, 1 + int(random.bounded(Competitors)))}));
    }
    return updates;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool withView = app.arguments().contains("--view");
    const int total = 100000;
    // Fixed seeds here and in both shuffles make repeated runs work on the same data.
    QRandomGenerator random(2026);

    // 100,000 laps over 24 hours; ids a random permutation, the array in random order.
    std::vector<Lap> laps;
    laps.reserve(total);
    std::vector<int> ids(total);
    for (int i = 0; i < total; ++i)
        ids[i] = i + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    // 86,400,000 ms over 100,000 laps is 864 ms. The random part added below stays under 500 ms,
    // so neighbouring laps remain at least 365 ms apart and no two share a timestamp.
    const qint64 step = 24LL * 3600 * 1000 / total;
    std::vector<int> lapNums(Competitors, 0);
    for (int i = 0; i < total; ++i) {
        const int competitor = i % Competitors;
        laps.push_back({ids[i], RunStart + i * step + qint64(random.bounded(500)), competitor, ++lapNums[competitor]});
    }
    // Only the copy is shuffled for loading; laps itself stays in time order for makeUpdates and
    // for the smaller log.
    std::vector<Lap> shuffled = laps;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    QJsonArray lapArray;
    for (const Lap &lap : shuffled)
        lapArray.append(lapObject(lap, 1 + lap.competitor));
    const QJsonObject log = payload(lapArray);
    std::sort(laps.begin(), laps.end(), [](const Lap &a, const Lap &b) { return a.timestamp < b.timestamp; });

    RunLogModel model;
    QTreeView view;
    // Attached before the load, so the view's reaction to the model's signals is part of the load
    // time. Uniform row heights spare the tree from measuring every row.
    if (withView) {
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.resize(1000, 600);
        view.show();
    }

    // What only reading every lap object costs, for comparison with the load.
    QElapsedTimer timer;
    timer.start();
    // Summing the values and printing the result keeps the compiler from dropping the reads.
    qint64 checksum = 0;
    for (const QJsonValue &v : lapArray) {
        const QJsonObject o = v.toObject();
        checksum += o.value(QLatin1String("timestamp")).toVariant().toLongLong() + o.value(QLatin1String("lapId")).toInt()
            + o.value(QLatin1String("name")).toString().size() + o.value(QLatin1String("sectors")).toArray().size();
    }
    const double readMs = timer.nsecsElapsed() / 1e6;

    timer.start();
    model.setRunLog(log);
    const double loadMs = timer.nsecsElapsed() / 1e6;
    // Timings on an incomplete log would mean nothing, so the benchmark stops here.
    if (model.rowCount() != total) {
        std::fprintf(stderr, "loaded %d rows, expected %d\n", model.rowCount(), total);
        return 1;
    }
    // Runs the view's pending layout and paint work now, so that it does not fall into the timed
    // updates.
    if (withView)
        app.processEvents();

    // The loaded ids are 1 to 100000, so new laps start just above them. makeUpdates advances the
    // counter, and the filtered series continues from there.
    int nextId = total + 1;
    std::vector<QJsonObject> updates = makeUpdates(laps, 2000, nextId, random);
    const Stats all = timeUpdates(model, updates);
    if (withView)
        app.processEvents();

    // Same updates with one competitor's laps shown.
    model.setCompetitorFilter(3);
    std::vector<QJsonObject> filteredUpdates = makeUpdates(laps, 2000, nextId, random);
    const Stats filtered = timeUpdates(model, filteredUpdates);
    // Competitor ids run from 0 to 19, so -1 matches none of them. This comes before the row count
    // printed at the end.
    model.setCompetitorFilter(-1);

    // For comparison: the same kind of updates on a log a tenth as long.
    RunLogModel small;
    QJsonArray smallArray;
    // Updates only append to laps, so its first 10,000 entries are still the originally loaded
    // ones. Their ids go up to 100000, and new ids for this log start at 1,000,000 to stay clear
    // of them.
    std::vector<Lap> smallLaps(laps.begin(), laps.begin() + total / 10);
    for (const Lap &lap : smallLaps)
        smallArray.append(lapObject(lap, 1));
    small.setRunLog(payload(smallArray));
    int smallNextId = 10 * total;
    std::vector<QJsonObject> smallUpdates = makeUpdates(smallLaps, 2000, smallNextId, random);
    const Stats smallStats = timeUpdates(small, smallUpdates);

    // Laps with equal timestamps count as ordered. begin() and end() come from two separate calls,
    // so allLaps() has to return a reference to the same container both times.
    const bool sorted = std::is_sorted(model.allLaps().begin(), model.allLaps().end(),
                                       [](const RunLogItem *a, const RunLogItem *b) { return a->timestamp < b->timestamp; });
    std::printf("RunLogModel benchmark%s\n", withView ? " (tree view attached)" : "");
    std::printf("  load of %d laps (ids and order shuffled): %.1f ms\n", total, loadMs);
    std::printf("  (reading four keys of every lap object alone: %.1f ms, checksum %lld)\n", readMs, checksum);
    // The 2000 in the text is fixed and has to match the counts passed to makeUpdates.
    auto report = [](const char *what, const Stats &s) {
        std::printf("  %s: median %.1f us, mean %.1f us, 99%% %.1f us, max %.1f us (2000 updates)\n", what,
                    s.medianUs, s.meanUs, s.p99Us, s.maxUs);
    };
    report("one-lap update at ~100,000 rows", all);
    report("same, one competitor's laps shown", filtered);
    report("one-lap update at ~10,000 rows", smallStats);
    std::printf("  rows after updates: %d, time-ordered: %s\n", model.rowCount(), sorted ? "yes" : "NO");
    return sorted ? 0 : 1;
}
