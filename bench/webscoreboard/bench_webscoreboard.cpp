// Speed of the web scoreboard: pushing results to local results clients, the run mirror's
// results handling, and BINLAPS frames of a 24-hour run. Prints figures; not run by ctest.
// Run it in a network namespace of its own: unshare -n sh -c 'ip link set lo up && ./bench_webscoreboard'
#include "lapvanewebscoreboardplugin.h"
#include "serverscoreboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Measures the servers from the side of their clients: sockets live in the main thread, while the
// plugin and the scoreboard are called in their own threads through blocking queued calls. Each
// benchmark waits for the port, connects clients, builds its payloads outside the timed part and
// passes the samples to stats. This helper keeps the main thread's event loop turning in slices of
// up to 5 ms, without which the WebSocket handshakes and incoming messages would stand still. It
// returns false once timeoutMs has passed with the condition still unmet.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Builds a payload fully determined by its arguments, so runs are comparable, while the values
// that depend on round make successive pushes differ. competitors must be above zero, because the
// tail entries take round % competitors.
QJsonObject resultsPayload(int competitors, int round)
{
    QJsonArray rows;
    for (int i = 0; i < competitors; ++i) {
        const int best = 58000 + i * 37;
        QJsonArray laps;
        // Laps run from the newest down: round 0 gives lap numbers 10 to 1. Ten consecutive k
        // values cover every remainder of 7, so one lap always equals best and the slowest is 678
        // ms above it. For i = 2, round 3 and k = 1 the time is 58074 + 6 * 113 = 58752.
        for (int k = 0; k < 10; ++k)
            laps.append(QJsonObject{{"lapNum", round + 10 - k}, {"lapTime", best + ((round + k + i) % 7) * 113},
                                    {"lapTimestamp", 1700000000000.0 + round * 60000.0}, {"sectors", QJsonArray{19000, 19500, 20000}}});
        rows.append(QJsonObject{
            {"competitorId", 1000 + i}, {"num", QString::number(i + 1)}, {"name", QStringLiteral("Команда %1 - Пилот %1").arg(i)},
            {"racePos", i + 1}, {"qualPos", i + 1}, {"raceGap", 350 + (round + i) % 90}, {"raceDiff", 350 * i + round % 50},
            {"qualGap", 37}, {"qualDiff", 37 * i}, {"posChange", 0}, {"laps", round}, {"lapsList", laps},
            {"bestLapTime", best}, {"bestSectors", QJsonObject{{"S1", 19000}, {"S2", 19400}, {"S3", 19600}}},
            {"lastSectors", QJsonObject{{"S1", 19000 + round % 11}, {"S2", 19500}, {"S3", 20000}}},
            {"prevSectors", QJsonObject{{"S1", 19100}, {"S2", 19500}, {"S3", 20000}}}, {"state", 1},
            {"totalTime", 60000.0 * round}, {"pitStops", 1}, {"pitTime", 30000}, {"carId", i}, {"carModel", "RX250"},
            {"transponderId", 5000 + i}, {"pilotId", 31 + i}, {"pendingPilotId", -1}, {"clientId", 77 + i}});
    }
    return QJsonObject{{"runId", 1}, {"raceId", 1}, {"raceRunId", 1}, {"sortMode", 1}, {"totalBestLapTime", 58000},
                       {"totalBestSectors", QJsonObject{{"S1", 19000}, {"S2", 19400}, {"S3", 19600}}},
                       {"bestLapInfo", QJsonObject{{"lapTime", 58000}, {"competitorId", 1000}, {"name", "x"}, {"num", "1"}}},
                       {"lapsTail", QJsonArray{QJsonObject{{"competitorId", 1000 + round % competitors}, {"lapTime", 58000 + round}}}},
                       {"lastPassings", QJsonArray{QJsonObject{{"competitorId", 1000 + round % competitors}, {"passType", "LAP"}, {"lastLapTime", 58000}}}},
                       {"results", rows}};
}

struct Stats
{
    double p50, p99, max;
};

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty.
// With 200 samples p50 is index 100 and p99 index 198; with only 10, p99 is index 9 and equals the
// maximum.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(v.size() * 0.99))], v.back()};
}

void benchLocalResults()
{
    std::printf("Local results server: one refresh_run_results pushed to 25 TCP + 25 WebSocket clients, 10 fields each\n");
    LapvaneWebScoreboardPlugin plugin;
    const QByteArray fields = "[\"pos\",\"num\",\"name\",\"best_lap_time\",\"last_lap_time_1\",\"last_lap_time_2\","
                              "\"diff\",\"gap\",\"laps_count\",\"last_sector_1\"]";
    std::vector<std::unique_ptr<QTcpSocket>> tcp;
    std::vector<std::unique_ptr<QWebSocket>> ws;
    // Tries a fresh socket each time until the listener accepts one, since the plugin may not be
    // listening yet when its constructor returns. The probe socket is dropped at once and is not
    // one of the 25 clients.
    waitUntil([] { QTcpSocket s; s.connectToHost("127.0.0.1", 10309); return s.waitForConnected(100); }, 10000);
    for (int i = 0; i < 25; ++i) {
        tcp.emplace_back(new QTcpSocket);
        tcp.back()->connectToHost("127.0.0.1", 10309);
        tcp.back()->waitForConnected(5000);
        // TCP clients ask for their fields with the bare JSON array; the WebSocket clients below
        // wrap the same array in a dataSet object.
        tcp.back()->write(fields);
        ws.emplace_back(new QWebSocket);
        ws.back()->open(QUrl("ws://127.0.0.1:10310/"));
    }
    // A text message can only be sent on an open connection, and the handshakes finish in the
    // event loop, so all 25 must be valid before the requests go out.
    waitUntil([&] { return std::all_of(ws.begin(), ws.end(), [](const auto &s) { return s->isValid(); }); }, 10000);
    for (auto &s : ws)
        s->sendTextMessage("{\"dataSet\":" + QString::fromLatin1(fields) + "}");
    for (int competitors : {20, 60, 120}) {
        std::vector<double> times;
        for (int round = 0; round < 200; ++round) {
            const QJsonObject payload = resultsPayload(competitors, round);
            double ms = 0;
            // The call runs in the plugin's thread while this one blocks, so writing ms through a
            // reference is no race. The timer starts inside the lambda and leaves out the wait in
            // the queue. The receiver must live in another thread, or a blocking queued call
            // deadlocks.
            QMetaObject::invokeMethod(&plugin, [&] {
                QElapsedTimer t;
                t.start();
                plugin.pluginSlot("timing_plugin", "refresh_run_results", payload);
                ms = t.nsecsElapsed() / 1e6;
            }, Qt::BlockingQueuedConnection);
            times.push_back(ms);
            QCoreApplication::processEvents(); // the clients drain what they got
            // QTcpSocket keeps received bytes until they are read, so without this the buffers
            // would grow over all 600 pushes. The content is not checked.
            for (auto &s : tcp)
                s->readAll();
        }
        const Stats s = stats(times);
        std::printf("  %3d competitors: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", competitors, s.p50, s.p99, s.max);
    }
}

// Times updateData with the same generated results as above, wrapped in an "update" key. The board
// is local to this function, so it is destroyed before benchLaps creates its own for the same port
// 9180.
void benchMirrorResults()
{
    std::printf("Run mirror: one refresh_run_results through updateResults, encodeState and the sends (online link down, 1 local client)\n");
    ServerScoreboard board;
    QWebSocket client;
    waitUntil([] { QTcpSocket s; s.connectToHost("127.0.0.1", 9180); return s.waitForConnected(100); }, 10000);
    client.open(QUrl("ws://127.0.0.1:9180/"));
    waitUntil([&] { return client.isValid(); }, 10000);
    for (int competitors : {20, 60, 120}) {
        std::vector<double> times;
        for (int round = 0; round < 300; ++round) {
            // Built before the blocking call, so creating the JSON is not part of the measured
            // time.
            const QJsonObject command{{"update", resultsPayload(competitors, round)}};
            double ms = 0;
            QMetaObject::invokeMethod(&board, [&] {
                QElapsedTimer t;
                t.start();
                board.updateData(command);
                ms = t.nsecsElapsed() / 1e6;
            }, Qt::BlockingQueuedConnection);
            times.push_back(ms);
            QCoreApplication::processEvents();
        }
        const Stats s = stats(times);
        std::printf("  %3d competitors: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", competitors, s.p50, s.p99, s.max);
    }
}

void benchLaps()
{
    std::printf("BINLAPS: 86,400 stored laps (60 karts, 24 hours)\n");
    ServerScoreboard board;
    // One batch stands for a minute in which each kart completes a lap, and lap ids run on without
    // gaps: batch 1 starts at 61 and batch 1439 ends at 86400.
    for (int batch = 0; batch < 1440; ++batch) {
        QJsonArray laps;
        for (int kart = 0; kart < 60; ++kart)
            laps.append(QJsonObject{{"competitorId", kart + 1}, {"lapId", batch * 60 + kart + 1}, {"lapNum", batch + 1},
                                    {"lapTime", 59000 + kart}, {"timestamp", 1700000000000.0 + batch * 60000.0},
                                    {"sectors", QJsonArray{19000, 20000, 20000}}, {"lapFlags", QJsonArray{"GREEN"}}});
        QMetaObject::invokeMethod(&board, [&] { board.updateData({{"update_laps", QJsonObject{{"laps", laps}}}}); },
                                  Qt::BlockingQueuedConnection);
    }
    waitUntil([] { QTcpSocket s; s.connectToHost("127.0.0.1", 9180); return s.waitForConnected(100); }, 10000);
    std::vector<double> buildTimes;
    for (int i = 0; i < 10; ++i) {
        // Encoding runs in the board's own thread, so it cannot overlap with an update there. The
        // time includes joining the prefix to the encoded laps.
        QMetaObject::invokeMethod(&board, [&] {
            QElapsedTimer t;
            t.start();
            const QByteArray frame = QByteArray("BINLAPS:") + board.encodeLaps();
            buildTimes.push_back(t.nsecsElapsed() / 1e6);
        }, Qt::BlockingQueuedConnection);
    }
    const Stats build = stats(buildTimes);
    std::printf("  full frame built (encodeLaps): p50 %.1f ms, max %.1f ms\n", build.p50, build.max);
    std::vector<double> fullTimes;
    // Each pass uses a new client, so the time covers connecting, the handshake and receiving the
    // frame. All 86,400 records at 52 bytes plus the 8-byte prefix make 4,492,808 bytes.
    for (int i = 0; i < 10; ++i) {
        QWebSocket client;
        int size = 0;
        QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray &m) { size = m.size(); });
        QElapsedTimer t;
        t.start();
        client.open(QUrl("ws://127.0.0.1:9180/"));
        waitUntil([&] { return size > 0; }, 20000);
        fullTimes.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0)
            std::printf("  full frame %d bytes (%d records)\n", size, (size - 8) / 52);
        // Drops the connection immediately, so no further message can reach the handler once size
        // is gone, and the next pass does not share the board with this client.
        client.abort();
    }
    const Stats full = stats(fullTimes);
    std::printf("  new local client, connect to full BINLAPS received: p50 %.1f ms, max %.1f ms\n", full.p50, full.max);

    // Stays connected through all 2000 updates, so the board has a local client while they are
    // timed.
    QWebSocket live;
    live.open(QUrl("ws://127.0.0.1:9180/"));
    waitUntil([&] { return live.isValid(); }, 10000);
    std::vector<double> times;
    for (int i = 0; i < 2000; ++i) {
        // Ids from 100000 up are clear of the 86,400 stored ones, so every update is a lap the
        // board has not seen. The timestamps start 24 hours after the first batch, one minute
        // after the last.
        const QJsonObject command{{"update_laps", QJsonObject{{"laps", QJsonArray{QJsonObject{
            {"competitorId", 1 + i % 60}, {"lapId", 100000 + i}, {"lapNum", 1441}, {"lapTime", 59000},
            {"timestamp", 1700086400000.0 + i}, {"sectors", QJsonArray{19000, 20000, 20000}}}}}}}};
        double ms = 0;
        QMetaObject::invokeMethod(&board, [&] {
            QElapsedTimer t;
            t.start();
            board.updateData(command);
            ms = t.nsecsElapsed() / 1e6;
        }, Qt::BlockingQueuedConnection);
        times.push_back(ms);
        // Lets the live client take in its messages now and then, outside the timed call.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    const Stats s = stats(times);
    std::printf("  one-lap update_laps: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", s.p50, s.p99, s.max);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The benchmarks run one after another, and each destroys its server and clients on return, so
    // none adds load to the next.
    benchLocalResults();
    benchMirrorResults();
    benchLaps();
    return 0;
}
