// The timing heart with the real processes: lapvane-qt with the database, decoder and timing
// plug-ins and a probe in the desk's place, the decoder simulator as the track across a veth
// pair. Measures the host's start-up to "load_complete", and the time from a passing's
// datagram leaving the simulator to the "refresh_run_results" that carries it, with 60 karts,
// at the start of a run and after 24 hours of passings (fed as fast as the program takes them),
// then at the start of a second run on fresh data: the timing thread's hop at hour 24 is set
// against the run starts on either side of it, as this machine's speed drifts between windows.
// The datagram's time is the simulator's own, taken as it sends it; the time it takes the
// simulator to read and build it from the benchmark's command is shown apart.
// The timed path ends where the probe's slot in the host's GUI thread gets the event (the time
// in its log line); writing the line is the probe's own work, done after that in its own thread.
//
// Run it by its path as root; it puts itself under tests/run-isolated.sh and
// tests/decoder/decoder-net.sh. LAPVANE_BENCH_HOURS shortens the long run; LAPVANE_BENCH_FEED_S
// bounds the time spent feeding it (the figures are then taken where the feed stopped);
// LAPVANE_BENCH_UNPACED=1 feeds without waiting for the probe's log, as it used to.
// LAPVANE_BENCH_IN_FLIGHT=N keeps at most N passings (60 to 3000, default 3000) fed ahead of the
// acknowledgements, the probe's log at most N/6 ms behind: with few in flight the readers free
// each payload soon after it is built, as on a real day, and the host's heap stays compact.
// LAPVANE_BENCH_CLIENTS=1 loads the web scoreboard, RMonitor and display plug-ins too and, an
// hour before the end of the feed, prints the host's CPU per passing without clients and with
// 10 scoreboard apps, 2 desks, the display's page and an RMonitor client connected.
// LAPVANE_BENCH_PAUSE_MS=N sends every other measured passing N ms later and prints the timing
// thread's hop of the two halves apart: how much of it is the timing thread's data gone cold.
// LAPVANE_BENCH_KEEP_HOPS=FILE keeps the hop trace of every measured passing there (times in
// microseconds of the real-time clock, to lay beside a scheduler trace taken with that clock).
// The timing thread's hop is printed for a pit stop's passings apart from the laps and sectors.
//
// Beside each latency it prints the program's own share, each passing's sum of hops from the
// datagram read to "refresh_run_results" emitted, and what this machine takes to wake a plain
// sleeping thread at that moment (see wakefloor.h), so a tail of the machine's shows as such.
#include "intonamespaces.h"
#include "refreshlatency.h"
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "hoptrace.h"
#include "lapvanepaths.h"
#include "listenerclients.h"
#include "testsupport.h"
#include "wakefloor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace E2E;
using namespace RefreshLatency;
using TestSupport::waitFor;

namespace {

// 60 karts lapping in 38 to 45 s over three lines; every 30th lap through the pit lane.
class Track
{
public:
    Track(int karts, qint64 start)
    {
        QRandomGenerator rnd(60);
        for (int i = 0; i < karts; ++i) {
            Kart k;
            k.transponder = 3001 + i;
            k.lapMs = 38000 + int(rnd.bounded(7000));
            k.next = start + i * 400;
            m_karts.push_back(k);
        }
    }

    Passing next()
    {
        Kart *k = &*std::min_element(m_karts.begin(), m_karts.end(),
                                     [](const Kart &a, const Kart &b) { return a.next < b.next; });
        const Passing p{k->transponder, k->next, k->line};
        m_lastInPitLane = k->line == 3 || k->line == 4 || (k->line == 0 && k->outOfPit);
        k->outOfPit = k->line == 4;
        switch (k->line) {
        case 0:
            ++k->laps;
            k->line = 1;
            k->next += k->lapMs / 3;
            break;
        case 1:
            k->line = 2;
            k->next += k->lapMs / 3;
            break;
        case 2:
            if (k->laps % 30 == 0) {
                k->line = 3;
                k->next += k->lapMs / 6;
            } else {
                k->line = 0;
                k->next += k->lapMs - 2 * (k->lapMs / 3);
            }
            break;
        case 3:
            k->line = 4;
            k->next += 20000;
            break;
        default:
            k->line = 0;
            k->next += k->lapMs / 6;
            break;
        }
        return p;
    }
    // Whether the last passing was one of a pit stop: pit entry, pit exit or the finish after it.
    bool lastInPitLane() const { return m_lastInPitLane; }

private:
    struct Kart
    {
        int transponder = 0;
        int lapMs = 0;
        qint64 next = 0;
        int line = 0;
        int laps = 0;
        bool outOfPit = false;
    };
    std::vector<Kart> m_karts;
    bool m_lastInPitLane = false;
};

int acksMatched(DecoderSimProcess &sim)
{
    const int before = sim.events("stats").size();
    sim.send({{"stats", true}});
    if (!sim.waitForEvent("stats", before + 1, 5000))
        return -1;
    const int matched = sim.events("stats").last().value("acksMatched").toInt();
    sim.clear();
    return matched;
}

// How far the probe's log trails the bus (ms): now against the time its newest line was received
// in the host (the last key of a line, "t"). The probe writes its lines in a thread of its own;
// fed far faster than a track goes, that thread falls behind and every event it has not written
// yet stays in the host's memory.
qint64 probeLagMs(const QString &logPath)
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = f.size();
    const qint64 from = qMax<qint64>(0, size - 512 * 1024);
    f.seek(from);
    const QByteArray tail = f.readAll();
    const int end = tail.lastIndexOf('\n');
    const int at = end > 0 ? tail.lastIndexOf("\"t\":", end) : -1;
    if (at < 0)
        return 0;
    return wallMs() - qint64(tail.mid(at + 4, end - at - 4).replace('}', ' ').trimmed().toDouble());
}

// Waits while the probe's log trails by more than maxLagMs and still grows (a probe that has
// written everything only looks behind when the bus is quiet). Still for a second: a slow
// writer (the host under a heap profiler) may take longer than one wait for one line.
void waitForProbe(const QString &logPath, qint64 maxLagMs)
{
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer still;
    still.start();
    qint64 size = QFileInfo(logPath).size();
    while (probeLagMs(logPath) > maxLagMs && waited.elapsed() < 60000) {
        QTest::qWait(20);
        const qint64 now = QFileInfo(logPath).size();
        if (now != size)
            still.restart();
        else if (still.elapsed() >= 1000)
            return;
        size = now;
    }
}

// Feeds passings in datagrams of 60, keeping at most a few thousand unacknowledged and the probe's
// log at most half a second behind (a desk follows a real track; see probeLagMs). Stops
// at `until` (true), when the program stops acknowledging for 20 s or the time budget
// runs out (false; `reached` tells how far the run got).
bool feedQuietly(DecoderSimProcess &sim, Track &track, const QString &logPath, qint64 until, int &sent, int &ackBase,
                 qint64 budgetMs, qint64 *reached = nullptr, qint64 runStart = 0)
{
    QElapsedTimer stall;
    QElapsedTimer budget;
    stall.start();
    budget.start();
    int lastMatched = -1;
    // LAPVANE_BENCH_IN_FLIGHT: passings fed ahead of the acknowledgements (default 3000); the
    // probe's lag and how often both are checked follow it.
    static const int inFlight = qEnvironmentVariableIsSet("LAPVANE_BENCH_IN_FLIGHT")
        ? qBound(60, qEnvironmentVariableIntValue("LAPVANE_BENCH_IN_FLIGHT"), 3000) : 3000;
    static const int checkEvery = qMax(1, inFlight * 25 / 3000);
    static const qint64 maxLagMs = qMax(20, inFlight * 500 / 3000);
    int nextHour = reached && *reached > runStart ? int((*reached - runStart) / 3600000) + 1 : 1;
    for (;;) {
        QJsonArray items;
        bool done = false;
        qint64 last = 0;
        while (items.size() < 60) {
            const Passing p = track.next();
            items.append(passingItem(p));
            last = p.time;
            if (p.time >= until) {
                done = true;
                break;
            }
        }
        if (reached)
            *reached = last;
        sim.send({{"send", items}, {"reportCommands", false}});
        sent += items.size();
        if (runStart && last - runStart >= qint64(nextHour) * 3600000) {
            std::fprintf(stderr, "bench_e2e: hour %d of the run fed after %.1f s\n", nextHour, budget.elapsed() / 1000.0);
            ++nextHour;
        }
        if ((sent / 60) % checkEvery == 0 || done) {
            int matched = 0;
            while ((matched = acksMatched(sim)) >= 0 && ackBase + matched < sent - (done ? 0 : inFlight)) {
                if (matched != lastMatched) {
                    lastMatched = matched;
                    stall.restart();
                }
                if (stall.elapsed() > 20000 || budget.elapsed() > budgetMs)
                    return false;
                QTest::qWait(5);
            }
            if (matched < 0)
                return false;
            if (!qEnvironmentVariableIsSet("LAPVANE_BENCH_UNPACED"))
                waitForProbe(logPath, maxLagMs);
            if (budget.elapsed() > budgetMs)
                return false;
        }
        if (done)
            return true;
    }
}

// Waits until the probe has written what was queued for it: its log grows only by the
// run's once-a-second events.
void settle(const QString &path)
{
    QElapsedTimer total;
    total.start();
    qint64 size = QFileInfo(path).size();
    while (total.elapsed() < 120000) {
        QTest::qWait(1000);
        const qint64 now = QFileInfo(path).size();
        const qint64 grown = now - size;
        size = now;
        if (grown >= 0 && grown < 256 * 1024)
            return;
    }
}

struct Latency
{
    std::vector<qint64> samples;
    // From the command handed to the simulator (its reading and building of the datagram too).
    std::vector<qint64> fromCommand;
    std::vector<qint64> ackSamples; // datagram to the decoder receiving its acknowledgement
    // The way split where the probe sees the passing on the bus ("transponder_hit"): the
    // decoder link's part and the timing plug-in's (with the bus to the probe).
    std::vector<qint64> toHit;
    std::vector<qint64> hitToRefresh;
    int missed = 0;
    int unreported = 0; // of the missed: the simulator did not report the send
    // Refreshes that came after the wait (their times are in samples too), and passings that
    // never got one: the benchmark fails on those.
    std::vector<qint64> lateSamples;
    int neverRefreshed = 0;
    // Datagrams the kernel dropped while measuring (see droppedDatagrams).
    long long udpErrors = 0;
    long long backlogDrops = 0;
    // Size of each event of the last measured passing in the probe's log (bytes of compact JSON).
    std::map<QString, qint64> eventBytes;
    // Per passing, the microseconds at each hop (HopTrace order), from the trace file.
    std::vector<std::vector<long long>> hops;
    // Per traced passing, each carrier's time (us) runnable but waiting for a CPU, then running.
    std::vector<std::vector<long long>> runWaits;
    // Per traced passing, the decoder thread's time in handlers of ours from the send to its wake-up.
    std::vector<long long> decoderBusy;
    // Per traced passing: whether it was sent after a pause (LAPVANE_BENCH_PAUSE_MS, every other one).
    std::vector<bool> paused;
    // Per traced passing: a pit lane passing or the finish right after the pit exit (the lap
    // that stop closes), the work of a stop; the rest are laps and sectors.
    std::vector<bool> pitLane;
    double machineBusy = -1; // share of all CPUs' time busy while measuring (everyone's work)
    // The machine's floor in the same minutes (us, sorted): see WakeFloor.
    std::vector<long long> floorKick;
    std::vector<long long> floorHandOver;
};

// The whole machine's CPU time so far (/proc/stat): busy and total, in ticks.
std::pair<long long, long long> cpuTicks()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> w = f.readLine().simplified().split(' ');
    long long total = 0;
    for (int k = 1; k < w.size() && k <= 8; ++k)
        total += w[k].toLongLong();
    // idle and iowait
    const long long idle = (w.size() > 5 ? w[4].toLongLong() + w[5].toLongLong() : 0);
    return {total - idle, total};
}

// The threads a passing goes through, and the kernel's: the host's decoder, timing and main
// threads, the simulator, and the kernel's soft-interrupt threads (where the datagram
// crosses the veth pair once the machine is busy).
const int carrierCount = 5;
const char *const carrierNames[carrierCount] = {"decoder", "timing", "main", "simulator", "ksoftirqd"};

// Per carrier, the schedstat files of its threads; found once, before measuring.
std::vector<std::vector<QString>> carrierStatFiles(qint64 hostPid)
{
    std::vector<std::vector<QString>> out(carrierCount);
    const auto comm = [](const QString &taskDir) {
        QFile f(taskDir + QStringLiteral("/comm"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    const QString hostTasks = QStringLiteral("/proc/%1/task").arg(hostPid);
    for (const QString &tid : QDir(hostTasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = hostTasks + QLatin1Char('/') + tid;
        const QByteArray name = comm(dir);
        const int k = name == "decoder" ? 0 : name == "timing" ? 1 : tid.toLongLong() == hostPid ? 2 : -1;
        if (k >= 0)
            out[size_t(k)].push_back(dir + QStringLiteral("/schedstat"));
    }
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.at(0).isDigit())
            continue;
        const QString dir = QStringLiteral("/proc/") + pid;
        const QByteArray name = comm(dir);
        // Any simulator on the machine: another bench's too, if one runs at the same time.
        if (name == "decoder-sim") {
            for (const QString &tid : QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                out[3].push_back(dir + QStringLiteral("/task/") + tid + QStringLiteral("/schedstat"));
        } else if (name.startsWith("ksoftirqd")) {
            out[4].push_back(dir + QStringLiteral("/schedstat"));
        }
    }
    return out;
}

// Per carrier, the kernel's nanoseconds its threads spent waiting on a run queue, then those
// spent running (schedstat's second and first fields).
std::vector<long long> runQueueWaits(const std::vector<std::vector<QString>> &files)
{
    std::vector<long long> out(2 * carrierCount, 0);
    for (int k = 0; k < carrierCount; ++k) {
        for (const QString &path : files[size_t(k)]) {
            QFile stat(path);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> f = stat.readAll().trimmed().split(' ');
            if (f.size() >= 2) {
                out[size_t(k)] += f[1].toLongLong();
                out[size_t(k + carrierCount)] += f[0].toLongLong();
            }
        }
    }
    return out;
}

// The hop trace every process appends to (see hoptrace.h); emptied before each measured passing.
QString hopTracePath()
{
    return QString::fromLocal8Bit(qgetenv("LAPVANE_HOP_TRACE"));
}

void clearHopTrace()
{
    if (hopTracePath().isEmpty())
        return;
    static const QString keep = qEnvironmentVariable("LAPVANE_BENCH_KEEP_HOPS");
    if (!keep.isEmpty()) {
        QFile from(hopTracePath());
        QFile to(keep);
        if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Append))
            to.write(from.readAll());
    }
    ::truncate(QFile::encodeName(hopTracePath()).constData(), 0);
}

const int hopCount = HopTrace::ProbeReceived;

// The times of one passing's hops: each hop's first line for the transponder after the hop
// before it (the probe's line names no transponder: the first after the emit). Empty when
// one is missing.
std::vector<long long> readHops(int transponder, long long fromUs)
{
    QFile f(hopTracePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    struct Line { int hop; long long us; int transponder; };
    std::vector<Line> lines;
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QList<QByteArray> w = l.split(' ');
        if (w.size() >= 3)
            lines.push_back({w[0].toInt(), w[1].toLongLong(), w[2].toInt()});
    }
    std::vector<long long> out;
    long long after = fromUs;
    for (int hop = HopTrace::SimSent; hop <= hopCount; ++hop) {
        long long found = 0;
        for (const Line &l : lines) {
            if (l.hop == hop && l.us >= after && (hop == HopTrace::ProbeReceived || l.transponder == transponder)) {
                found = l.us;
                break;
            }
        }
        if (!found)
            return {};
        out.push_back(found);
        after = found;
    }
    return out;
}

// How long the decoder thread ran handlers of ours (bus events, timers, reads) between from and
// to, in microseconds: a datagram that waited behind them, against one whose thread was idle.
long long decoderBusyUs(long long from, long long to)
{
    QFile f(hopTracePath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    long long busy = 0;
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QList<QByteArray> w = l.split(' ');
        if (w.size() < 4 || w[0].toInt() != HopTrace::DecoderBusy)
            continue;
        const long long start = w[1].toLongLong();
        const long long end = start + w[3].toLongLong();
        busy += std::max(0LL, std::min(end, to) - std::max(start, from));
    }
    return busy;
}

// The probe's time of "transponder_hit" carrying the transponder at or after sentAt; 0 if none.
qint64 hitSeenAt(LogTail &log, int transponder, qint64 sentAt)
{
    for (const QJsonObject &o : log.named("transponder_hit")) {
        if (qint64(o.value("t").toDouble()) < sentAt)
            continue;
        for (const QJsonValue &v : o.value("payload").toObject().value("hits").toArray()) {
            if (v.toObject().value("transponderId").toInt() == transponder)
                return qint64(o.value("t").toDouble());
        }
    }
    return 0;
}

// The size of the first line of each event the probe got from sentAt on: the measured
// passing's own events (the probe writes its lines after it gets them, so this waits for its
// line of the acknowledgement, which comes last on the bus).
void eventSizes(LogTail &log, const QString &path, qint64 sentAt, std::map<QString, qint64> &out)
{
    waitFor([&] {
        for (const QJsonObject &o : log.named("ack_transponder_hit")) {
            if (qint64(o.value("t").toDouble()) >= sentAt)
                return true;
        }
        return false;
    }, 5000);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && qint64(o.value("t").toDouble()) >= sentAt && !out.count(o.value("event").toString()))
            out[o.value("event").toString()] = line.size();
    }
}

// When the simulator received the acknowledgement of (id, time), or 0.
qint64 ackedAt(DecoderSimProcess &sim, int id, qint64 time)
{
    for (const QJsonObject &d : sim.commandDatagrams()) {
        for (const QJsonValue &v : d.value("list").toArray()) {
            const QJsonObject c = v.toObject();
            if (c.value("command").toInt() == 2 && c.value("id").toInt() == id
                && c.value("value").toString().toLongLong() == time)
                return qint64(d.value("t").toDouble());
        }
    }
    return 0;
}

// The simulator's time of sending the datagram tagged `tag`, or 0.
qint64 sentBySim(DecoderSimProcess &sim, const QString &tag)
{
    for (const QJsonObject &o : sim.events("sent")) {
        if (o.value("tag").toString() == tag)
            return qint64(o.value("t").toDouble());
    }
    return 0;
}

// A measured passing whose refresh did not come within the wait. Its kart's refreshes are looked
// for until that kart's next measured passing is sent (until) and the wait after it, or the end
// of the measuring; the log is kept meanwhile.
struct LatePassing
{
    Passing passing;
    qint64 sentAt = 0;
    qint64 until = 0;
    bool hitSeen = false; // the probe got its "transponder_hit"
};

// The first refresh carrying the late passing's kart in its window, or 0.
qint64 lateRefreshAt(LogTail &log, const LatePassing &late)
{
    for (const QJsonObject &o : log.named("refresh_run_results")) {
        const qint64 t = qint64(o.value("t").toDouble());
        if (t >= late.sentAt && (late.until == 0 || t < late.until) && carries(o, late.passing.transponder))
            return t;
    }
    return 0;
}

// Takes the late passings whose refresh has come since; with final (or once a window has closed)
// those still without one are counted and described.
void settleLate(LogTail &log, std::vector<LatePassing> &late, Latency &out, bool final)
{
    for (auto it = late.begin(); it != late.end();) {
        if (const qint64 t = lateRefreshAt(log, *it)) {
            out.lateSamples.push_back(t - it->sentAt);
            out.samples.push_back(t - it->sentAt);
            it = late.erase(it);
        } else if (final || (it->until != 0 && wallMs() > it->until + 5000)) {
            ++out.neverRefreshed;
            std::printf("  never refreshed: transponder %d line %d time %lld sent at %lld; its transponder_hit %s\n",
                        it->passing.transponder, it->passing.line, it->passing.time, it->sentAt,
                        it->hitSeen ? "was seen" : "was not seen");
            it = late.erase(it);
        } else {
            ++it;
        }
    }
}

// Datagrams the kernel dropped: UDP receive errors of this (the program's) network namespace and
// the packets every CPU's backlog dropped (/proc/net/softnet_stat, second column, hexadecimal).
std::pair<long long, long long> droppedDatagrams()
{
    long long udp = 0, backlog = 0;
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (snmp.open(QIODevice::ReadOnly)) {
        QList<QByteArray> names;
        for (const QByteArray &line : snmp.readAll().split('\n')) {
            if (!line.startsWith("Udp:"))
                continue;
            const QList<QByteArray> w = line.simplified().split(' ');
            if (names.isEmpty()) {
                names = w;
                continue;
            }
            for (int k = 1; k < w.size() && k < names.size(); ++k) {
                if (names[k] == "InErrors")
                    udp += w[k].toLongLong();
            }
        }
    }
    QFile softnet(QStringLiteral("/proc/net/softnet_stat"));
    if (softnet.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : softnet.readAll().split('\n')) {
            const QList<QByteArray> w = line.simplified().split(' ');
            if (w.size() >= 2)
                backlog += w[1].toLongLong(nullptr, 16);
        }
    }
    return {udp, backlog};
}

// One passing at a time: from the moment its datagram leaves the simulator to the probe's
// record of the first refresh that carries it.
Latency measure(DecoderSimProcess &sim, LogTail &log, const QString &logPath, Track &track, int count, qint64 hostPid)
{
    Latency out;
    const auto droppedBefore = droppedDatagrams();
    const auto statFiles = carrierStatFiles(hostPid);
    const auto ticksBefore = cpuTicks();
    WakeFloor floor;
    std::vector<LatePassing> late;
    for (int i = 0; i < count; ++i) {
        settleLate(log, late, out, false);
        // Between passings, with the host idle: the floor's threads never compete with a passing.
        floor.kick();
        // Emptied between passings (the refreshes are big), but not while a refresh is awaited.
        if (late.empty()) {
            log.truncate();
            clearHopTrace();
        }
        sim.clear();
        static const int pauseMs = qEnvironmentVariableIntValue("LAPVANE_BENCH_PAUSE_MS");
        const bool pause = pauseMs > 0 && i % 2 == 1;
        if (pause)
            QThread::msleep(pauseMs);
        const std::vector<long long> waitsBefore = runQueueWaits(statFiles);
        const Passing p = track.next();
        const bool pitLane = track.lastInPitLane();
        const qint64 handedAt = wallMs();
        const QString tag = QStringLiteral("measured %1").arg(i);
        sim.send({{"send", QJsonArray{passingItem(p)}}, {"reportCommands", true}, {"tag", tag}});
        qint64 sentAt = 0;
        waitFor([&] { return (sentAt = sentBySim(sim, tag)) != 0; }, 5000);
        if (!sentAt) {
            ++out.unreported;
            if (++out.missed >= 5) {
                std::fprintf(stderr, "bench_e2e: the simulator stopped reporting its sends\n");
                break;
            }
            continue;
        }
        for (LatePassing &l : late) {
            if (l.passing.transponder == p.transponder && l.until == 0)
                l.until = sentAt;
        }
        const qint64 seenAt = refreshSeenAt(log, p.transponder, sentAt);
        const std::vector<long long> waitsAfter = runQueueWaits(statFiles);
        qint64 ackAt = 0;
        waitFor([&] { return (ackAt = ackedAt(sim, p.transponder, p.time)) != 0; }, 5000);
        if (ackAt)
            out.ackSamples.push_back(ackAt - sentAt);
        if (seenAt) {
            out.samples.push_back(seenAt - sentAt);
            out.fromCommand.push_back(seenAt - handedAt);
            if (const qint64 hitAt = hitSeenAt(log, p.transponder, sentAt)) {
                out.toHit.push_back(hitAt - sentAt);
                out.hitToRefresh.push_back(seenAt - hitAt);
            }
            if (!hopTracePath().isEmpty()) {
                std::vector<long long> h = readHops(p.transponder, handedAt * 1000);
                if (!h.empty()) {
                    out.decoderBusy.push_back(decoderBusyUs(h[0], h[1]));
                    out.hops.push_back(std::move(h));
                    out.paused.push_back(pause);
                    out.pitLane.push_back(pitLane);
                    std::vector<long long> w = waitsAfter;
                    for (size_t k = 0; k < w.size(); ++k)
                        w[k] = (w[k] - waitsBefore[k]) / 1000;
                    out.runWaits.push_back(std::move(w));
                }
            }
            if (i == count - 1)
                eventSizes(log, logPath, sentAt, out.eventBytes);
        } else {
            late.push_back({p, sentAt, 0, hitSeenAt(log, p.transponder, sentAt) != 0});
            if (++out.missed >= 5) {
                std::fprintf(stderr, "bench_e2e: refreshes stopped carrying the passings\n");
                break;
            }
        }
    }
    waitFor([&] {
        settleLate(log, late, out, false);
        return late.empty();
    }, 30000);
    settleLate(log, late, out, true);
    sim.send({{"reportCommands", false}});
    const auto droppedAfter = droppedDatagrams();
    out.udpErrors = droppedAfter.first - droppedBefore.first;
    out.backlogDrops = droppedAfter.second - droppedBefore.second;
    const auto ticksAfter = cpuTicks();
    if (ticksAfter.second > ticksBefore.second)
        out.machineBusy = double(ticksAfter.first - ticksBefore.first) / double(ticksAfter.second - ticksBefore.second);
    std::sort(out.samples.begin(), out.samples.end());
    std::sort(out.fromCommand.begin(), out.fromCommand.end());
    std::sort(out.ackSamples.begin(), out.ackSamples.end());
    std::sort(out.toHit.begin(), out.toHit.end());
    std::sort(out.hitToRefresh.begin(), out.hitToRefresh.end());
    out.floorKick = floor.kickToWaker();
    out.floorHandOver = floor.wakerToWaiter();
    return out;
}

// Where the time goes, hop by hop, in microseconds: the spread of each hop, then the slowest
// passings end to end with their own hops (a tail in one hop shows there, not in the others).
void printHops(const std::vector<std::vector<long long>> &hops, const std::vector<std::vector<long long>> &waits,
               const std::vector<long long> &decoderBusy)
{
    if (hops.empty())
        return;
    static const char *names[] = {"sim sendto -> decoder thread wakes", "wake -> datagram read",
                                  "read -> transponder_hit emitted", "emitted -> timing thread has it",
                                  "timing thread -> refresh emitted", "emitted -> probe's slot (GUI)"};
    const int n = hopCount - 1;
    std::printf("  hops (us, %zu passings traced)%*s p50      p99      max\n", hops.size(), 8, "");
    for (int k = 0; k < n; ++k) {
        std::vector<qint64> d;
        for (const auto &h : hops)
            d.push_back(h[size_t(k + 1)] - h[size_t(k)]);
        std::sort(d.begin(), d.end());
        std::printf("    %-36s %7lld  %7lld  %7lld\n", names[k], percentile(d, 0.5), percentile(d, 0.99), d.back());
    }
    std::vector<size_t> byTotal(hops.size());
    for (size_t i = 0; i < byTotal.size(); ++i)
        byTotal[i] = i;
    const auto total = [&hops](size_t i) { return hops[i].back() - hops[i].front(); };
    std::sort(byTotal.begin(), byTotal.end(), [&](size_t a, size_t b) { return total(a) > total(b); });
    std::vector<long long> busy = decoderBusy;
    std::sort(busy.begin(), busy.end());
    std::printf("    %-36s %7lld  %7lld  %7lld\n", "decoder in our handlers before waking", percentile(busy, 0.5),
                percentile(busy, 0.99), busy.back());
    std::printf("    slowest: total = each hop (us); then the decoder thread's time in handlers of ours before it woke "
                "for the datagram; then, from the send to the bench seeing the refresh, the time "
                "waiting for a CPU and running (us) of decoder, timing, main, simulator, ksoftirqd\n");
    for (size_t i = 0; i < std::min<size_t>(5, byTotal.size()); ++i) {
        const auto &h = hops[byTotal[i]];
        std::printf("      %6lld =", total(byTotal[i]));
        for (int k = 0; k < n; ++k)
            std::printf(" %lld", h[size_t(k + 1)] - h[size_t(k)]);
        std::printf("   busy %lld", decoderBusy[byTotal[i]]);
        const auto &w = waits[byTotal[i]];
        std::printf("   waited");
        for (int k = 0; k < carrierCount; ++k)
            std::printf(" %lld", w[size_t(k)]);
        std::printf("  ran");
        for (int k = 0; k < carrierCount; ++k)
            std::printf(" %lld", w[size_t(k + carrierCount)]);
        std::printf("\n");
    }
    // All traced passings: each carrier's time waiting for a CPU over the passing's way, then
    // its time counted as running (in a virtual machine that includes time the host took the
    // CPU away while the thread was on it).
    for (int part = 0; part < 2; ++part) {
        for (int k = 0; k < carrierCount; ++k) {
            std::vector<qint64> d;
            for (const auto &w : waits)
                d.push_back(w[size_t(k + part * carrierCount)]);
            std::sort(d.begin(), d.end());
            const QString label = QStringLiteral("%1, %2").arg(QLatin1String(part ? "running" : "waiting for a CPU"),
                                                              QLatin1String(carrierNames[k]));
            std::printf("    %-36s %7lld  %7lld  %7lld\n", qPrintable(label), percentile(d, 0.5), percentile(d, 0.99),
                        d.back());
        }
    }
}

// The program's own share of a passing's way, which this machine can measure: from the datagram
// read to "refresh_run_results" emitted by the timing thread, summed per passing; beside it the
// machine's wake-ups taken in the same minutes (its tail is not ours to remove).
void printOwnShare(const Latency &l)
{
    std::vector<qint64> sums;
    for (const auto &h : l.hops)
        sums.push_back(h[size_t(HopTrace::RefreshEmitted - 1)] - h[size_t(HopTrace::DecoderRead - 1)]);
    if (sums.empty())
        return;
    std::sort(sums.begin(), sums.end());
    const qint64 p50 = percentile(sums, 0.5), p99 = percentile(sums, 0.99);
    std::printf("  read -> refresh emitted, each passing's sum (us)  p50 %lld  p99 %lld  max %lld  (%zu passings; "
                "targets p50 under 1000: %s, p99 under 3000: %s)\n",
                p50, p99, sums.back(), sums.size(), p50 < 1000 ? "met" : "not met", p99 < 3000 ? "met" : "not met");
    const auto row = [](const char *label, const std::vector<long long> &v) {
        if (v.empty())
            std::printf("    %-52s none measured\n", label);
        else
            std::printf("    %-52s %7lld  %7lld  %7lld\n", label, percentile(v, 0.5), percentile(v, 0.99), v.back());
    };
    std::printf("  beside it, this machine waking a plain thread asleep in poll(), once a passing (us, %zu)  "
                "p50      p99      max\n",
                l.floorHandOver.size());
    row("kick -> first thread runs (as a datagram, the decoder)", l.floorKick);
    row("first -> second thread runs (as the hand-over)", l.floorHandOver);
}

// The host's resident memory now and its high-water mark (/proc/<pid>/status), and the CPU time
// and minor page faults of its timing thread so far: figures that do not move with the
// machine's load (faults between two prints, over the passings measured, tell whether a
// passing maps fresh pages, which a profile of its instructions does not show).
void printHostFootprint(const char *when, qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QByteArray rss, hwm;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).simplified();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).simplified();
        }
    }
    long long timingNs = 0, timingFaults = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "timing" && stat.open(QIODevice::ReadOnly)) {
            timingNs += stat.readAll().trimmed().split(' ').value(0).toLongLong();
            // minflt is the tenth field of stat, the eighth after the name's closing bracket.
            QFile faults(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat"));
            if (faults.open(QIODevice::ReadOnly)) {
                const QByteArray line = faults.readAll();
                timingFaults += line.mid(line.lastIndexOf(')') + 2).split(' ').value(7).toLongLong();
            }
        }
    }
    std::printf("host %-32s VmRSS %s, VmHWM %s; timing thread CPU so far %.1f s, minor faults %lld (pid %lld)\n", when,
                rss.constData(), hwm.constData(), timingNs / 1e9, timingFaults, pid);
    std::fflush(stdout);
}

// The host's own process: under a wrapper (LAPVANE_BENCH_HOST_WRAPPER, e.g. a heap profiler) the
// lapvane-qt the wrapper started.
qint64 hostProcessId(QProcess &process)
{
    std::vector<qint64> look{process.processId()};
    for (size_t k = 0; k < look.size() && k < 64; ++k) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(look[k]));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "lapvane-qt")
            return look[k];
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(look[k]));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &c : children.readAll().simplified().split(' '))
                if (!c.isEmpty())
                    look.push_back(c.toLongLong());
        }
    }
    return process.processId();
}

// The host's CPU so far: the whole process (utime + stime of /proc/<pid>/stat, in ticks, threads
// that ended included) and per thread name in nanoseconds (schedstat of the threads alive now).
struct HostCpu
{
    long long processTicks = 0;
    std::map<QByteArray, long long> threadNs;
    std::map<QByteArray, long long> waitedNs; // runnable but waiting for a CPU
};

HostCpu hostCpu(qint64 pid)
{
    HostCpu out;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Fields 14 and 15 of the line; the list starts at field 3.
        if (f.size() > 12)
            out.processTicks = f[11].toLongLong() + f[12].toLongLong();
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        QFile sched(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        QByteArray name = comm.readAll().trimmed();
        if (tid.toLongLong() == pid)
            name = "main";
        const QList<QByteArray> f = sched.readAll().trimmed().split(' ');
        out.threadNs[name] += f.value(0).toLongLong();
        out.waitedNs[name] += f.value(1).toLongLong();
    }
    return out;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

struct CpuWindow
{
    int passings = 0;
    double processUs = 0;     // whole process, per passing
    double withoutProbeUs = 0; // every thread but the probe's log writer, per passing
    std::map<QByteArray, double> byThreadUs;
    QByteArray loadBefore, loadAfter;
};

// The host's CPU per passing over `count` passings fed one a datagram at a track's pace of a
// busy minute (every 20 ms, far more often than 60 karts pass), each a refresh of its own:
// from the first send until every one is acknowledged and the listeners' clients have had
// what followed.
// Waits until the host is at rest but for the run's once-a-second work: its threads (the
// probe's writer left out) run or wait for a CPU under a fifth of half a second. After a fast
// feed the listeners' threads still work through what was queued for them (on a loaded
// machine mostly waiting for a CPU, which counts as busy here).
void waitForHostAtRest(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    const auto busyNs = [pid] {
        long long ns = 0;
        const HostCpu cpu = hostCpu(pid);
        for (const auto &t : cpu.threadNs)
            if (t.first != "probe log")
                ns += t.second + cpu.waitedNs.at(t.first);
        return ns;
    };
    long long before = busyNs();
    while (waited.elapsed() < 300000) {
        QTest::qWait(500);
        const long long now = busyNs();
        if (now - before < 100000000LL)
            return;
        before = now;
    }
}

CpuWindow cpuWindow(DecoderSimProcess &sim, Track &track, const QString &logPath, qint64 pid, int count,
                    ListenerClients *clients)
{
    waitForHostAtRest(pid);
    CpuWindow w;
    w.loadBefore = loadAverage();
    const int matchedBefore = acksMatched(sim);
    const HostCpu before = hostCpu(pid);
    for (int i = 0; i < count; ++i) {
        sim.send({{"send", QJsonArray{passingItem(track.next())}}, {"reportCommands", false}});
        QTest::qWait(20);
    }
    waitFor([&] { return acksMatched(sim) >= matchedBefore + count; }, 120000);
    waitForProbe(logPath, 500);
    // The clients have what the last passings sent them once their bytes stop growing.
    for (qint64 last = -1; clients && clients->bytes() != last;) {
        last = clients->bytes();
        QTest::qWait(200);
    }
    const HostCpu after = hostCpu(pid);
    w.loadAfter = loadAverage();
    w.passings = count;
    const long long tick = sysconf(_SC_CLK_TCK);
    w.processUs = double(after.processTicks - before.processTicks) * 1e6 / tick / count;
    double all = 0, probe = 0;
    for (const auto &t : after.threadNs) {
        const auto b = before.threadNs.find(t.first);
        const double us = double(t.second - (b == before.threadNs.end() ? 0 : b->second)) / 1000.0 / count;
        w.byThreadUs[t.first] += us;
        all += us;
        if (t.first == "probe log")
            probe += us;
    }
    w.withoutProbeUs = all - probe;
    return w;
}

void printCpuWindow(const char *label, const CpuWindow &w)
{
    std::printf("%-44s %7.0f us a passing (process), %7.0f us without the probe's log writer  "
                "(%d passings; load %s -> %s)\n",
                label, w.processUs, w.withoutProbeUs, w.passings, w.loadBefore.constData(), w.loadAfter.constData());
    std::printf("    by thread (us a passing):");
    for (const auto &t : w.byThreadUs) {
        if (t.second >= 5)
            std::printf(" %s %.0f", t.first.constData(), t.second);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The host's CPU per passing with no client on the listeners that forward results, then with a
// track's clients on them; the target is at most twice the first.
bool measureListenerLoad(DecoderSimProcess &sim, Track &track, const QString &logPath, qint64 pid, double atHours)
{
    const int count = 500;
    std::printf("listeners forwarding results at %.1f h of the run: the host's CPU per passing, fed one a datagram\n",
                atHours);
    const CpuWindow none = cpuWindow(sim, track, logPath, pid, count, nullptr);
    printCpuWindow("  no client", none);
    waitForHostAtRest(pid);
    ListenerClients clients;
    clients.open(10, 2, true, 1);
    // A client of the local link gets the whole run first (its laps too): long at hour 23.
    QElapsedTimer joined;
    joined.start();
    if (!waitFor([&] { return clients.served() == clients.count(); }, 180000)) {
        std::printf("  FAILED: only %d of %d clients got anything from the listeners within 3 minutes; not served: %s\n",
                    clients.served(), clients.count(), qPrintable(clients.unserved().join(QStringLiteral(", "))));
        std::fflush(stdout);
        return false;
    }
    std::printf("  every client served %.1f s after connecting (%.1f MB received)\n", joined.elapsed() / 1000.0,
                clients.bytes() / 1048576.0);
    waitForProbe(logPath, 500);
    const qint64 bytesBefore = clients.bytes();
    const qint64 messagesBefore = clients.messages();
    const CpuWindow with = cpuWindow(sim, track, logPath, pid, count, &clients);
    printCpuWindow("  10 scoreboards, 2 desks, display, RMonitor", with);
    std::printf("  the clients got %.0f bytes in %.1f reads/messages a passing together\n",
                double(clients.bytes() - bytesBefore) / count, double(clients.messages() - messagesBefore) / count);
    const double ratio = with.withoutProbeUs / qMax(1.0, none.withoutProbeUs);
    std::printf("  with clients / without (probe's writer left out): %.2f (target at most 2.00: %s)\n", ratio,
                ratio <= 2.0 ? "met" : "not met");
    std::fflush(stdout);
    clients.close();
    return true;
}

// The timing thread's hop of the traced passings whose mark is `marked`, sorted.
std::vector<qint64> timingHops(const Latency &l, const std::vector<bool> &marks, bool marked)
{
    std::vector<qint64> d;
    for (size_t i = 0; i < l.hops.size() && i < marks.size(); ++i) {
        if (marks[i] == marked)
            d.push_back(l.hops[i][HopTrace::RefreshEmitted - HopTrace::SimSent]
                        - l.hops[i][HopTrace::TimingReceived - HopTrace::SimSent]);
    }
    std::sort(d.begin(), d.end());
    return d;
}

// A phase that measured nothing fails the benchmark instead of printing made-up figures.
bool printLatency(const char *label, const Latency &l)
{
    if (l.samples.empty() || l.ackSamples.empty()) {
        std::printf("%-34s FAILED: nothing measured (%zu refreshes, %zu acknowledgements seen)\n", label,
                    l.samples.size(), l.ackSamples.size());
        std::fflush(stdout);
        return false;
    }
    std::printf("%-34s p50 %3lld ms  p99 %3lld ms  max %3lld ms  (%zu passings; %d unseen within 5 s: %d of them "
                "unsent, %zu refreshed later, %d never)\n",
                label, percentile(l.samples, 0.5), percentile(l.samples, 0.99), l.samples.back(), l.samples.size(),
                l.missed, l.unreported, l.lateSamples.size(), l.neverRefreshed);
    if (!l.lateSamples.empty()) {
        // The simulated decoder sends a passing again after 5 s without its acknowledgement: a
        // refresh just after that is a datagram lost on the way in and sent again.
        std::printf("  refreshed later (ms after the first send):");
        for (qint64 ms : l.lateSamples)
            std::printf(" %lld", ms);
        std::printf("; datagrams dropped by the kernel meanwhile: UDP receive errors %lld, CPU backlogs %lld\n",
                    l.udpErrors, l.backlogDrops);
    }
    // Every passing sent gets its refresh: one lost or merged away is a fault (main fails then).
    if (l.neverRefreshed > 0)
        std::printf("%-34s FAILED: %d passings never refreshed\n", label, l.neverRefreshed);
    std::printf("%-34s p50 %3lld ms  p99 %3lld ms  max %3lld ms\n", "  from the command to the sim",
                percentile(l.fromCommand, 0.5), percentile(l.fromCommand, 0.99), l.fromCommand.back());
    std::printf("%-34s p50 %3lld ms  p99 %3lld ms  max %3lld ms  (%zu acknowledgements)\n", "  datagram to decoder's ack",
                percentile(l.ackSamples, 0.5), percentile(l.ackSamples, 0.99), l.ackSamples.back(), l.ackSamples.size());
    if (!l.toHit.empty()) {
        std::printf("%-34s p50 %3lld ms  p99 %3lld ms\n", "  datagram to transponder_hit", percentile(l.toHit, 0.5),
                    percentile(l.toHit, 0.99));
        std::printf("%-34s p50 %3lld ms  p99 %3lld ms\n", "  transponder_hit to refresh", percentile(l.hitToRefresh, 0.5),
                    percentile(l.hitToRefresh, 0.99));
    }
    printHops(l.hops, l.runWaits, l.decoderBusy);
    // The timing thread's hop of the traced passings with and without a mark, apart.
    const auto timingHopSplit = [&l](const std::vector<bool> &marked, const char *without, const char *with) {
        for (int m = 0; m < 2; ++m) {
            const std::vector<qint64> d = timingHops(l, marked, bool(m));
            const char *label = m ? with : without;
            if (d.empty()) {
                std::printf("    timing hop, %-34s none\n", label);
                continue;
            }
            std::printf("    timing hop, %-34s %7lld  %7lld  %7lld  (%zu)\n", label, percentile(d, 0.5),
                        percentile(d, 0.99), d.back(), d.size());
        }
    };
    if (std::count(l.paused.begin(), l.paused.end(), true) > 0)
        timingHopSplit(l.paused, "sent at once", "sent after a pause");
    // Hour 24 has pit stops, the run's start none (its first stops come at lap 30): a stop's
    // passings shown apart, so a tail of theirs is not read as the same work grown slower.
    timingHopSplit(l.pitLane, "laps and sectors", "pit stops (entry, exit, lap after)");
    printOwnShare(l);
    if (l.machineBusy >= 0)
        std::printf("  the machine's CPUs were %.0f%% busy while measuring (all processes)\n", 100 * l.machineBusy);
    for (const auto &e : l.eventBytes)
        std::printf("  event %-28s %lld bytes\n", qPrintable(e.first), e.second);
    std::fflush(stdout);
    return true;
}

// Start-up: from starting the process to the probe's record of "load_complete".
bool measureStartup(int rounds)
{
    std::vector<qint64> times;
    qint64 first = -1;
    for (int i = 0; i < rounds; ++i) {
        if (i == 0)
            freshData();
        RoadApp road;
        LogTail log(road.log());
        TestSupport::HostRun host(road.app());
        const qint64 started = wallMs();
        if (!host.start())
            return false;
        if (!waitFor([&] { return log.count("load_complete") > 0 && log.count("__control_ready") > 0; }, 30000))
            return false;
        const qint64 t = qint64(log.named("load_complete").first().value("t").toDouble()) - started;
        if (i == 0)
            first = t;
        else
            times.push_back(t);
        TestSupport::sendToProbe(road.control(), {{"quit", true}});
        host.waitForExit(30000);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to load_complete            first start (new database) %lld ms, later starts "
                "median %lld ms, max %lld ms (%zu)\n",
                first, percentile(times, 0.5), times.empty() ? -1LL : times.back(), times.size());
    std::fflush(stdout);
    return true;
}

} // namespace

// A host on fresh data with the simulator as its track, the run started and two laps of every
// kart fed. The benchmark's run, and after its hour 24 a second run start: this machine's speed
// drifts between windows minutes apart by more than the run's own growth, so hour 24 is set
// against a run start on either side of it.
struct Leg
{
    explicit Leg(bool listeners)
        : road(listeners ? QStringList{QStringLiteral("lapvane-webscoreboard-plugin.so"),
                                       QStringLiteral("lapvane-rmonitor-plugin.so"),
                                       QStringLiteral("lapvane-display-plugin.so")}
                         : QStringList())
        , log(road.log())
        , host(road.app())
    {
    }
    bool open();
    void quit()
    {
        TestSupport::sendToProbe(road.control(), {{"quit", true}});
        host.waitForExit(120000);
    }

    RoadApp road;
    LogTail log;
    DecoderSimProcess sim;
    TestSupport::HostRun host;
    QTimer keepAlive;
    std::unique_ptr<Track> track;
    qint64 start = 0;
    int sent = 0;
    int ackBase = 0;
};

bool Leg::open()
{
    // The bulk feed keeps thousands of passings in flight on purpose; resent only after 5 s
    // so the decoder's resends do not double the load being measured.
    if (!sim.start({QStringLiteral("--resend-ms"), QStringLiteral("5000")})) {
        std::fprintf(stderr, "bench_e2e: the simulator did not start\n");
        return false;
    }
    const QStringList wrapper = qEnvironmentVariable("LAPVANE_BENCH_HOST_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!wrapper.isEmpty()) {
        host.process().setArguments(wrapper.mid(1) + QStringList{host.process().program()});
        host.process().setProgram(wrapper.first());
    }
    if (!host.start() || !waitFor([&] { return log.count("socket_state") > 0 && log.count("__control_ready") > 0; }, 30000)
        || !sim.waitForEvent("hello", 1, 10000)) {
        std::fprintf(stderr, "bench_e2e: the decoder link did not come up\n%s\n", qPrintable(host.output().right(2000)));
        return false;
    }
    // Passings carry the times they would have on a real day, from now on: dated in the past,
    // the run would be closed by its time-out without passings while the day is fed.
    road.send("start_run", {{"runName", "Endurance"}});
    start = wallMs() + 1000;
    if (!waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000)) {
        std::fprintf(stderr, "bench_e2e: the run did not start\n");
        return false;
    }
    sim.send({{"send", QJsonArray{statusItem()}}});
    // A decoder reports its status every second; the link drops a node silent for 10 s and
    // then ignores its passings. Without this the feed stopped after a few hours of the run
    // (the first ten seconds of feeding) and it looked as if the program stopped timing.
    QObject::connect(&keepAlive, &QTimer::timeout, [this] { sim.send({{"send", QJsonArray{statusItem()}}}); });
    keepAlive.start(1000);
    track = std::make_unique<Track>(60, start + 1000);
    // Two laps of every kart, then the first figures.
    if (!feedQuietly(sim, *track, road.log(), start + 90000, sent, ackBase, 60000)) {
        std::fprintf(stderr, "bench_e2e: the opening laps were not acknowledged\n");
        return false;
    }
    return true;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("LAPVANE_DECODER_SIM_NETNS")) {
        IntoNamespaces::reexec(argc, argv, "bench_e2e");
        return 1;
    }
    QCoreApplication app(argc, argv);
    // Every process appends its hops here (LAPVANE_BENCH_HOPS=0: no trace).
    if (qEnvironmentVariable("LAPVANE_BENCH_HOPS") != QLatin1String("0")) {
        // In memory: a line appended to a file on disk waited behind the journal's syncs on the
        // same disk (once 2 s), inside the timing thread's hop it marks.
        const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        qputenv("LAPVANE_HOP_TRACE", QFile::encodeName(QStringLiteral("%1/lapvane-bench-hops-%2.txt")
                                                           .arg(dir)
                                                           .arg(QCoreApplication::applicationPid())));
        clearHopTrace();
    }
    const int hours = qBound(1, qEnvironmentVariableIsSet("LAPVANE_BENCH_HOURS")
                                    ? qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS") : 24, 24);
    const int samples = 300;
    // LAPVANE_BENCH_FEED_S bounds the time spent feeding the long run (default 20 minutes).
    const int budgetS = qEnvironmentVariableIsSet("LAPVANE_BENCH_FEED_S") ? qEnvironmentVariableIntValue("LAPVANE_BENCH_FEED_S") : 1200;

    std::printf("lapvane-qt with database, decoder and timing plug-ins; decoder simulator across a veth pair\n");
    std::printf("passing to refresh: from the datagram leaving the simulator (its own clock, as it sends) to the "
                "probe's slot getting the "
                "first \"refresh_run_results\" that carries it, in the host's GUI thread (the probe writes its "
                "log line after that, in a thread of its own)\n");
    if (!measureStartup(6)) {
        std::fprintf(stderr, "bench_e2e: the host did not start\n");
        return 1;
    }

    freshData();
    // LAPVANE_BENCH_CLIENTS=1: the listeners that forward results run too, and an hour before the
    // end the host's CPU per passing is taken without and with a track's clients on them.
    const bool listeners = qEnvironmentVariableIntValue("LAPVANE_BENCH_CLIENTS") == 1;
    auto leg = std::make_unique<Leg>(listeners);
    if (!leg->open())
        return 1;
    RoadApp &road = leg->road;
    LogTail &log = leg->log;
    DecoderSimProcess &sim = leg->sim;
    TestSupport::HostRun &host = leg->host;
    Track &track = *leg->track;
    const qint64 start = leg->start;
    int &sent = leg->sent;
    int &ackBase = leg->ackBase;
    settle(road.log());
    printHostFootprint("after the opening laps", hostProcessId(host.process()));
    const Latency atStart = measure(sim, log, road.log(), track, samples, hostProcessId(host.process()));
    if (!printLatency("passing to refresh, run start", atStart))
        return 1;
    printHostFootprint("after the run-start passings", hostProcessId(host.process()));
    ackBase = -samples; // the measured passings count as acknowledged too

    QElapsedTimer feedTime;
    feedTime.start();
    const int before = sent;
    qint64 reached = 0;
    bool whole = true;
    if (listeners) {
        const int at = hours - 1;
        if (at > 0)
            whole = feedQuietly(sim, track, road.log(), start + qint64(at) * 3600000, sent, ackBase, budgetS * 1000LL,
                                &reached, start);
        settle(road.log());
        const int matched = acksMatched(sim);
        if (!measureListenerLoad(sim, track, road.log(), hostProcessId(host.process()),
                                 double(qMax(reached, start) - start) / 3600000.0))
            std::printf("  the host said last:\n%s\n", qPrintable(host.output().right(3000)));
        // The passings fed singly count as sent and acknowledged.
        sent += acksMatched(sim) - matched;
    }
    if (whole)
        whole = feedQuietly(sim, track, road.log(), start + qint64(hours) * 3600000, sent, ackBase,
                            qMax<qint64>(60000, budgetS * 1000LL - feedTime.elapsed()), &reached, start);
    const double reachedHours = double(reached - start) / 3600000.0;
    if (!whole) {
        // Whatever was fed is still a long run: wait for it, then measure there.
        std::fprintf(stderr, "bench_e2e: stopped feeding at %.1f h of the run (%d passings)\n", reachedHours, sent);
        for (int i = 0; i < 600 && acksMatched(sim) + ackBase < sent - 60; ++i)
            QTest::qWait(100);
    }
    const qint64 fedMs = feedTime.elapsed();
    settle(road.log());
    log.truncate();
    std::printf("%.1f hours fed: %d passings in %.1f s (%.0f a second, each acknowledged)\n", reachedHours, sent - before,
                fedMs / 1000.0, (sent - before) * 1000.0 / qMax<qint64>(1, fedMs));
    std::fflush(stdout);
    printHostFootprint("after the long feed", hostProcessId(host.process()));
    const QString label = QStringLiteral("passing to refresh, after %1 h").arg(reachedHours, 0, 'f', 1);
    const Latency atEnd = measure(sim, log, road.log(), track, samples, hostProcessId(host.process()));
    const bool measured = printLatency(qPrintable(label), atEnd) && atStart.neverRefreshed == 0 && atEnd.neverRefreshed == 0;

    printHostFootprint("at the end", hostProcessId(host.process()));
    leg->quit();
    leg.reset();

    // The second run start, on fresh data again.
    freshData();
    Leg again(listeners);
    bool againMeasured = again.open();
    if (againMeasured) {
        settle(again.road.log());
        const Latency atStartAgain = measure(again.sim, again.log, again.road.log(), *again.track, samples,
                                             hostProcessId(again.host.process()));
        againMeasured = printLatency("passing to refresh, run start again", atStartAgain)
            && atStartAgain.neverRefreshed == 0;
        // Laps and sectors: hour 24 has pit stops, a run start none.
        const std::vector<qint64> h0 = timingHops(atStart, atStart.pitLane, false),
                                  h24 = timingHops(atEnd, atEnd.pitLane, false),
                                  h0b = timingHops(atStartAgain, atStartAgain.pitLane, false);
        if (!h0.empty() && !h24.empty() && !h0b.empty()) {
            std::printf("timing hop at hour 24 against the run starts on either side (laps and sectors, us)\n");
            for (double q : {0.5, 0.99}) {
                const double mean = (percentile(h0, q) + percentile(h0b, q)) / 2.0;
                std::printf("  p%-2.0f  run start %lld, hour 24 %lld, run start again %lld: %.2fx their mean\n", q * 100,
                            percentile(h0, q), percentile(h24, q), percentile(h0b, q), percentile(h24, q) / mean);
            }
        }
    }
    again.quit();
    if (!hopTracePath().isEmpty())
        QFile::remove(hopTracePath());
    return measured && againMeasured ? 0 : 1;
}
