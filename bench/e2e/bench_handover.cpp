// What the host's hand-over of a passing costs, apart from the host: a thread woken by a
// descriptor (as the decoder thread by its datagram) emits a bus signal with a passing's payload,
// queued to a receiver in a thread of its own (as the timing plug-in) and to receivers in the
// main thread (the main module's, which does nothing, and one that writes the event out, as the
// desk's probe). Measured from the emit to the receiver's slot, in four lanes taken in turn
// so that each sees the same machine: the receiving thread's event loop on glib or on Qt's own
// UNIX dispatcher, and the main thread's receivers queued before the thread's or after it. Beside
// them, two plain threads handing a token over the same way (see wakefloor.h): the machine's own
// part. LAPVANE_BENCH_ROUNDS sets the passings per lane (default 400, one every 100 ms).
#include "wakefloor.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <private/qeventdispatcher_unix_p.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

long long nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void signalFd(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

bool waitFd(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    uint64_t v;
    return ::read(fd, &v, sizeof v) == ssize_t(sizeof v);
}

} // namespace

// Emits a passing when its descriptor is signalled, in its own thread.
class Source : public QObject
{
    Q_OBJECT
public:
    Source()
        : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&notifier, &QSocketNotifier::activated, this, &Source::onReadable);
    }
    ~Source() override { ::close(fd); }

    const int fd;
    std::atomic<long long> emittedAt{0};

signals:
    void pluginSignal(QString module, QString event, QJsonObject payload);

private:
    void onReadable()
    {
        uint64_t v;
        if (::read(fd, &v, sizeof v) != ssize_t(sizeof v))
            return;
        const QJsonArray hits{QJsonObject{{QStringLiteral("transponderId"), 3001 + int(++count % 60)},
                                          {QStringLiteral("timestamp"), double(nowUs() / 1000)},
                                          {QStringLiteral("batteryVoltage"), 3100},
                                          {QStringLiteral("lineId"), 0},
                                          {QStringLiteral("signalStrength"), 120}}};
        const QJsonObject payload{{QStringLiteral("hits"), hits}};
        emittedAt = nowUs();
        emit pluginSignal(QStringLiteral("decoder"), QStringLiteral("transponder_hit"), payload);
    }

    QSocketNotifier notifier;
    int count = 0;
};

// The receiver in a thread of its own: reads the payload as the passing intake does.
class Sink : public QObject
{
    Q_OBJECT
public:
    Sink(Source *source, int doneFd)
        : source(source)
        , doneFd(doneFd)
    {
    }
    std::vector<long long> samples;

public slots:
    void pluginSlot(QString, QString event, QJsonObject payload)
    {
        if (event != QLatin1String("transponder_hit"))
            return;
        int first = 0;
        for (const QJsonValue &v : payload.value(QStringLiteral("hits")).toArray())
            first += v.toObject().value(QStringLiteral("transponderId")).toInt();
        if (first > 0)
            samples.push_back(nowUs() - source->emittedAt);
        signalFd(doneFd);
    }

private:
    Source *source;
    int doneFd;
};

// In the main thread: the main module's slot does nothing; the probe's writes the event out.
class MainReceiver : public QObject
{
    Q_OBJECT
public:
    explicit MainReceiver(bool writes)
        : writes(writes)
    {
    }
    qint64 bytes = 0;

public slots:
    void pluginSlot(QString module, QString event, QJsonObject payload)
    {
        if (writes)
            bytes += QJsonDocument(QJsonObject{{QStringLiteral("module"), module}, {QStringLiteral("event"), event},
                                               {QStringLiteral("payload"), payload}})
                         .toJson(QJsonDocument::Compact)
                         .size();
    }

private:
    bool writes;
};

struct Lane
{
    Lane(const char *name, bool unixDispatcher, bool mainFirst)
        : name(name)
        , unixDispatcher(unixDispatcher)
        , mainFirst(mainFirst)
    {
    }
    const char *name;
    bool unixDispatcher;
    bool mainFirst;
    QThread sourceThread;
    QThread sinkThread;
    std::unique_ptr<Source> source;
    std::unique_ptr<Sink> sink;
    int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unique_ptr<QTimer> tick;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIsSet("LAPVANE_BENCH_ROUNDS")
        ? qMax(10, qEnvironmentVariableIntValue("LAPVANE_BENCH_ROUNDS")) : 400;
    MainReceiver mainModule(false);
    MainReceiver probe(true);

    Lane lanes[] = {{"glib, main thread's receivers first", false, true},
                    {"UNIX, main thread's receivers first", true, true},
                    {"glib, this thread first", false, false},
                    {"UNIX, this thread first", true, false}};
    for (Lane &l : lanes) {
        l.source = std::make_unique<Source>();
        l.sink = std::make_unique<Sink>(l.source.get(), l.doneFd);
        l.source->moveToThread(&l.sourceThread);
        // A thread's own default is glib, with a context of its own (one made here would share
        // the main thread's).
        if (l.unixDispatcher)
            l.sinkThread.setEventDispatcher(new QEventDispatcherUNIX);
        l.sink->moveToThread(&l.sinkThread);
        // The timing plug-in's thread keeps a once-a-second timer.
        l.tick = std::make_unique<QTimer>();
        l.tick->setInterval(1000);
        l.tick->moveToThread(&l.sinkThread);
        QObject::connect(&l.sinkThread, &QThread::started, l.tick.get(), qOverload<>(&QTimer::start));
        QObject::connect(&l.sinkThread, &QThread::finished, l.tick.get(), &QTimer::stop, Qt::DirectConnection);
        const auto toMain = [&] {
            QObject::connect(l.source.get(), &Source::pluginSignal, &mainModule, &MainReceiver::pluginSlot);
            QObject::connect(l.source.get(), &Source::pluginSignal, &probe, &MainReceiver::pluginSlot);
        };
        if (l.mainFirst)
            toMain();
        QObject::connect(l.source.get(), &Source::pluginSignal, l.sink.get(), &Sink::pluginSlot);
        if (!l.mainFirst)
            toMain();
        l.sourceThread.start();
        l.sinkThread.start();
    }
    const int laneCount = int(sizeof lanes / sizeof lanes[0]);

    WakeFloor floor;
    int lost = 0;
    std::thread driver([&] {
        std::mt19937 rnd(96);
        std::uniform_int_distribution<int> gap(15, 35);
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < laneCount + 1; ++k) {
                const int which = (r + k) % (laneCount + 1);
                if (which == laneCount) {
                    floor.kick();
                } else {
                    signalFd(lanes[which].source->fd);
                    if (!waitFd(lanes[which].doneFd, 1000))
                        ++lost;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(rnd)));
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();

    for (Lane &l : lanes) {
        l.sourceThread.quit();
        l.sinkThread.quit();
        l.sourceThread.wait();
        l.sinkThread.wait();
    }
    char load[64] = "?";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof load, f))
            load[0] = 0;
        std::fclose(f);
    }
    std::printf("emit -> receiving thread's slot, %d passings a lane, one every ~125 ms, lanes in turn (us); "
                "load %s",
                rounds, load);
    std::printf("  %-52s %7s %7s %7s %7s\n", "", "p50", "p90", "p99", "max");
    const auto row = [](const char *name, std::vector<long long> v) {
        std::sort(v.begin(), v.end());
        if (v.empty()) {
            std::printf("  %-52s none\n", name);
            return;
        }
        const auto at = [&v](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
        std::printf("  %-52s %7lld %7lld %7lld %7lld\n", name, at(0.5), at(0.9), at(0.99), v.back());
    };
    for (Lane &l : lanes)
        row(l.name, l.sink->samples);
    row("plain threads: kick -> first thread (poll, eventfd)", floor.kickToWaker());
    row("plain threads: first -> second thread", floor.wakerToWaiter());
    if (lost)
        std::printf("  %d passings not received within a second\n", lost);
    return lost ? 1 : 0;
}

#include "bench_handover.moc"
