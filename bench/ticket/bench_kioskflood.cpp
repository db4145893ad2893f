// A kiosk that floods the desk: one connection writes 120,000 ticket checks at once (argument 1
// changes the count) and never reads its answers; meanwhile another kiosk asks, one request at a
// time, and times each answer. Printed: that kiosk's answer delay beyond the desk's own pause
// before an answer, and the GUI thread's longest event-loop stall (a 1 ms timer's largest gap)
// from the start of the flood to the last answer. The desk holds 20 queued runs of 10 racers,
// so every check walks a real queue. Run with QT_QPA_PLATFORM=offscreen and a scratch HOME.
#include "benchclock.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

int connectKiosk()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(LapvaneTicketPlugin::kioskPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qint64 at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

// One whole answer: seven tab-ended fields. Milliseconds from the request, -1 on failure.
double askOnce(int fd, const QByteArray &request)
{
    QElapsedTimer t;
    t.start();
    if (!sendAll(fd, request))
        return -1;
    int tabs = 0;
    char buffer[4096];
    while (tabs < 7) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return -1;
        tabs += int(std::count(buffer, buffer + n, '\t'));
    }
    return t.nsecsElapsed() / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int floodCount = argc > 1 ? QByteArray(argv[1]).toInt() : 120000;
    const int probes = 40;
    QDir(LapvanePaths::dataDir()).removeRecursively();
    if (!MainDb::recreate()) {
        std::fprintf(stderr, "bench_kioskflood: cannot create the main database\n");
        return 1;
    }
    const QString loadBefore = BenchClock::loadAverage();

    LapvaneTicketPlugin desk;
    QJsonArray cars;
    for (int id = 1; id <= 12; ++id)
        cars.append(QJsonObject{{"id", id}, {"name", "Kart"}, {"num", QString::number(10 + id)}, {"available_for_runs", true}});
    desk.pluginSlot(QStringLiteral("database_plugin"), QStringLiteral("cars_list_changed"), {{"cars", cars}});
    desk.form()->addRuns(20, -1, 0);
    for (int run = 0; run < 20; ++run) {
        for (int racer = 0; racer < 10; ++racer) {
            const QString pin = QStringLiteral("%1").arg(1000 + run * 10 + racer);
            desk.form()->runsList()->runAt(run)->addCompetitor(
                {{"uuid", QStringLiteral("{r%1-%2}").arg(run).arg(racer)}, {"lastName", "Racer"}, {"firstName", pin},
                 {"carModel", "Kart"}, {"pinCodes", QJsonArray{pin}}}, false);
        }
    }

    // The GUI thread's longest gap between two ticks of a 1 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    bool measuring = false;
    double cpuAtStart = 0;
    double cpuUsed = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring)
            longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);

    std::vector<double> delays;
    std::atomic<bool> failed{false};
    std::atomic<qint64> floodWrittenNs{0};
    int flooder = -1;
    std::thread kiosks([&] {
        flooder = connectKiosk();
        const int asker = connectKiosk();
        if (flooder < 0 || asker < 0) {
            failed = true;
        } else {
            QMetaObject::invokeMethod(qApp, [&] {
                measuring = true;
                lastTick = clock.nsecsElapsed();
                cpuAtStart = BenchClock::threadCpuMs();
            }, Qt::BlockingQueuedConnection);
            QElapsedTimer flood;
            flood.start();
            // Never read: the flooding kiosk leaves every answer unread.
            if (!sendAll(flooder, QByteArray("?p=0000").repeated(floodCount)))
                failed = true;
            floodWrittenNs = flood.nsecsElapsed();
            for (int i = 0; i < probes && !failed; ++i) {
                const double ms = askOnce(asker, QByteArrayLiteral("?p=") + QByteArray::number(1000 + (i * 37) % 200));
                if (ms < 0)
                    failed = true;
                else
                    delays.push_back(ms);
            }
            ::close(asker);
        }
        QMetaObject::invokeMethod(qApp, [&] {
            measuring = false;
            cpuUsed = BenchClock::threadCpuMs() - cpuAtStart;
            qApp->quit();
        }, Qt::QueuedConnection);
    });
    app.exec();
    kiosks.join();
    if (flooder >= 0)
        ::close(flooder);
    if (failed || delays.empty()) {
        std::fprintf(stderr, "bench_kioskflood: a kiosk connection failed\n");
        return 1;
    }

    const double pause = LapvaneTicketPlugin::kioskAnswerDelayMs;
    std::printf("bench_kioskflood: %d requests (%d bytes) written on one connection in %.1f ms, never read\n",
                floodCount, floodCount * 7, floodWrittenNs / 1e6);
    std::printf("  another kiosk, %d answers one after another: first %.1f ms, p50 %.1f ms, max %.1f ms "
                "(beyond the %.0f ms pause: first %.1f, max %.1f ms; target <= 100 ms)\n",
                int(delays.size()), delays.front(), percentile(delays, 0.5), percentile(delays, 1.0), pause,
                delays.front() - pause, percentile(delays, 1.0) - pause);
    std::printf("  GUI thread longest event-loop stall: %.1f ms (target <= 100 ms); its CPU time from the flood "
                "to the last answer: %.1f ms\n", longestStall / 1e6, cpuUsed);
    std::printf("  load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(BenchClock::loadAverage()));
    return 0;
}
