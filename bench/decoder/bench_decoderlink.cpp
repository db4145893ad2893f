// Decoder link benchmark, in the namespaces of tests/decoder/decoder-net.sh (it re-runs
// itself there when started bare):
//  1. passings from the simulator to "transponder_hit" at 20,000 a second and above, with
//     the timing service's acknowledgements flowing back: throughput and loss;
//  2. the cost of one passing through the datagram handler as the two-hour history grows.
#include "lapvaneclock.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// CPU time (ms) used so far by this process's threads of the given name.
double threadCpuMs(const QByteArray &name)
{
    // Threads can share a name, so the times of all that match are added up. One that ends between
    // the listing and the reads cannot be opened and is left out.
    double ms = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        // The kernel ends comm with a newline, so without trimming no name would match.
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in brackets and may itself hold spaces or brackets, so the split starts
        // after the last closing one. Skipping that bracket and the space puts field 3 at index 0,
        // hence field 14 at index 11.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime, fields 14 and 15 of the line (11 and 12 after the name).
        ms += (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
    }
    return ms;
}

// Datagrams the kernel of the program's namespace dropped for a full receive buffer.
qint64 receiveBufferErrors()
{
    QFile snmp(QStringLiteral("/proc/self/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    // The file gives each protocol two lines, the column names and then the values, both starting
    // with the protocol's name. The pair is found by that shared prefix; the colon keeps the
    // UdpLite lines out.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        // The column is looked up by name, as its position can differ between kernels. Both lines
        // begin with the "Udp:" word, so one index serves names and values.
        const int at = names.indexOf("RcvbufErrors");
        return at >= 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

const qint64 baseTime = 1796000000000LL;

// One row of the first table. When the link does not come up throughput() returns these defaults,
// and main() then gets an achieved rate of 0, which misses either target.
struct ThroughputResult
{
    int sent = 0;
    int delivered = 0;
    qint64 sendMs = 0;
    qint64 deliverMs = 0;
    // Stays -1 when the simulator gave no count, so that it is not read as nothing left
    // unacknowledged.
    int unacked = -1;
    qint64 bufferDrops = 0;
    double linkCpuMs = 0;
};

ThroughputResult throughput(int count, int rate, int perDatagram, qint64 startTime)
{
    ThroughputResult r;
    LinkFixture f;
    if (!f.startLink() || !f.announceDecoder())
        return r;
    f.sim.send({{"reportCommands", false}});
    // The timing service's side: every batch acknowledged at once.
    int delivered = 0;
    // Started just before the burst is asked for, so lastHitAt also includes the time the command
    // takes to reach the simulator.
    QElapsedTimer clock;
    qint64 lastHitAt = 0;
    // As the connection's context, this object has signals from the plug-in's thread queued to the
    // thread running the benchmark, so the counters need no lock, but they grow only while the
    // waits below run the event loop. Declared after the variables the lambda captures, it is
    // destroyed before them and takes the connection with it.
    QObject ackSide;
    QObject::connect(f.plugin, &VexoPluginInterface::pluginSignal, &ackSide,
                     [&](QString, QString event, QJsonObject payload) {
                         if (event != QLatin1String("transponder_hit"))
                             return;
                         const QJsonArray hits = payload.value("hits").toArray();
                         QJsonArray acks;
                         for (const QJsonValue &h : hits) {
                             const QJsonObject o = h.toObject();
                             // The three fields go back just as they came: together they name the
                             // hit being acknowledged.
                             acks.append(QJsonObject{{"transponderId", o.value("transponderId")},
                                                     {"hitTimestamp", o.value("hitTimestamp")},
                                                     {"lineId", o.value("lineId")}});
                         }
                         delivered += hits.size();
                         lastHitAt = clock.elapsed();
                         f.toPlugin("ack_transponder_hit", {{"acks", acks}});
                     });
    // Both counters run on from earlier cases, so each is read before and after the burst and the
    // difference is reported.
    const qint64 dropsBefore = receiveBufferErrors();
    const double cpuBefore = threadCpuMs("decoder");
    clock.start();
    f.sim.send({{"burst", QJsonObject{{"count", count}, {"rate", rate}, {"perDatagram", perDatagram},
                                      {"startTime", QString::number(startTime)}, {"transponders", 400},
                                      {"to", "192.168.66.2:1309"}}}});
    f.sim.waitForEvent("burstDone", 1, 120000);
    // The burst's end says only that the last datagram was sent. With losses the count may never
    // be reached; the wait then runs out and the shortfall shows in the result.
    TestSupport::waitFor([&] { return delivered >= count; }, 3000);
    // The last acknowledgements are still on their way back; statistics asked for at once could
    // count them as unacked.
    QTest::qWait(300);
    f.sim.send({{"stats", true}});
    f.sim.waitForEvent("stats", 1, 5000);
    r.sent = count;
    r.delivered = delivered;
    // Without a burstDone event this becomes 0, which main() turns into an achieved rate of 0
    // rather than a division by zero.
    r.sendMs = qint64(f.sim.events("burstDone").value(0).value("elapsedMs").toDouble());
    r.deliverMs = lastHitAt;
    r.unacked = f.sim.events("stats").value(0).value("unacked").toInt(-1);
    r.bufferDrops = receiveBufferErrors() - dropsBefore;
    r.linkCpuMs = threadCpuMs("decoder") - cpuBefore;
    return r;
}

// Nanoseconds per passing through handleDatagram (walk, history, pending, event, ack queue),
// measured in the plug-in's thread after the history holds `history` passings.
double perPassingNs(int history)
{
    // The link is not started here: records are built in memory and handed straight to the
    // handler, so neither the simulator nor the sockets are part of the cost.
    LinkFixture f;
    QByteArray status;
    {
        DecoderProtocol::FixedRecord r;
        r.type = DecoderProtocol::TypeStatus;
        r.id = 1;
        r.value = quint64(4242) << 48;
        r.flags = 4;
        status = DecoderProtocol::buildFixedRecord(r);
    }
    const QHostAddress decoder(QStringLiteral("192.168.66.1"));
    auto datagramOf = [](int from, int n, qint64 time0) {
        QByteArray d;
        for (int i = 0; i < n; ++i) {
            DecoderProtocol::FixedRecord r;
            r.type = DecoderProtocol::TypePassing;
            r.id = quint16(1 + (from + i) % 60000);
            r.value = quint64(time0 + from + i);
            r.fieldA = 3300;
            r.flags = quint16(((from + i) % 3) << 4);
            d += DecoderProtocol::buildFixedRecord(r);
        }
        return d;
    };
    // Must follow the same arithmetic as datagramOf: if id, time or line differed, the
    // acknowledgements would not name the passings just handed in.
    auto acksOf = [](int from, int n, qint64 time0) {
        QJsonArray acks;
        for (int i = 0; i < n; ++i) {
            acks.append(QJsonObject{{"transponderId", 1 + (from + i) % 60000},
                                    {"hitTimestamp", time0 + from + i},
                                    {"lineId", (from + i) % 3}});
        }
        return QJsonObject{{"acks", acks}};
    };
    // Only the link's own cost: nothing listens on the bus here.
    QObject::disconnect(f.plugin, &VexoPluginInterface::pluginSignal, nullptr, nullptr);
    double ns = 0;
    // Run in the plug-in's thread, because the clock used below counts the CPU time of the calling
    // thread. The blocking call keeps the captured locals alive and has ns ready when it returns;
    // made from the plug-in's own thread it would deadlock.
    QMetaObject::invokeMethod(f.plugin, [&] {
        // The status goes in ahead of the passings, so that the link has heard from the node they
        // come from.
        f.plugin->handleDatagram(status, decoder, 1309);
        // Fill the history in big datagrams, acknowledged as the timing service would.
        for (int done = 0; done < history; done += 100) {
            f.plugin->handleDatagram(datagramOf(done, 100, baseTime), decoder, 1309);
            f.plugin->pluginSlot("timing_plugin", "ack_transponder_hit", acksOf(done, 100, baseTime));
        }
        // The best of three rounds: the machine's other work only ever adds time.
        const int measured = 20000;
        // Larger than any real round, so the first round replaces it.
        ns = 1e12;
        for (int round = 0; round < 3; ++round) {
            // Each round goes on where the last one ended, so its passings are new ones: with a
            // history of 10000 the rounds start at 10000, 30000 and 50000. The history therefore
            // grows by up to 60000 entries while it is measured.
            const int from = history + round * measured;
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            for (int i = 0; i < measured; ++i) {
                // Building the datagram and the acknowledgement's JSON falls inside the timed span
                // too. That part does not depend on the history, so a rise between sizes comes
                // from the link, though the ratio is somewhat flattened.
                f.plugin->handleDatagram(datagramOf(from + i, 1, baseTime), decoder, 1309);
                f.plugin->pluginSlot("timing_plugin", "ack_transponder_hit", acksOf(from + i, 1, baseTime));
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            // The nanosecond difference may be negative and the seconds make up for it: from 1.9 s
            // to 2.1 s is 1e9 - 0.8e9 = 0.2e9, or 10000 ns for each of 20000 passings.
            ns = qMin(ns, (double(c1.tv_sec - c0.tv_sec) * 1e9 + double(c1.tv_nsec - c0.tv_nsec)) / measured);
        }
    }, Qt::BlockingQueuedConnection);
    // If the link kept fewer passings than were fed, the figure belongs to a smaller history than
    // its row says.
    if (f.plugin->historySize() < history)
        std::printf("history holds only %d entries\n", f.plugin->historySize());
    return ns;
}

} // namespace

// The exit status follows the 20,000 a second target alone; the 50,000 target and the cost table
// are only printed.
int main(int argc, char *argv[])
{
    if (!DecoderSimProcess::available()) {
        // Into a private network namespace, then into the decoder namespaces.
        const QByteArray script = QByteArrayLiteral(LAPVANE_SOURCE_DIR "/tests/decoder/decoder-net.sh");
        // The new command line is unshare -n, the script, then this program with its own
        // arguments. execvp wants non-const pointers but does not write through them.
        std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-n"),
                                 const_cast<char *>(script.constData())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        // On success this does not return: the program starts again from the top of main() inside
        // the namespaces. The lines after it are the failure path.
        execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }
    // Line by line even into a pipe or file, so each row appears as soon as its case is done.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Has to be set before QApplication is built, which picks its platform then; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The traffic logs go to a scratch folder.
    const QByteArray home = qgetenv("HOME");
    QTemporaryDir scratch;
    qputenv("HOME", scratch.path().toLocal8Bit());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });

    std::printf("Decoder link: simulator -> \"transponder_hit\" (acknowledged by the bus as they come)\n");
    std::printf("%10s %10s %12s %10s %10s %12s %9s %12s %12s\n", "passings", "per dgram", "asked /s", "sent ms",
                "delivered", "achieved /s", "unacked", "kernel drops", "link CPU ms");
    struct Case { int count; int rate; int perDatagram; };
    // Rate over passings per datagram gives the datagrams a second: 20000 for the first row, 4000
    // for the third, 10000 for the last. Packing several passings together raises the passing rate
    // without as many packets.
    const Case cases[] = {{100000, 20000, 1}, {100000, 25000, 1}, {100000, 20000, 5}, {200000, 40000, 5},
                          {250000, 50000, 5}, {250000, 50000, 10}, {200000, 100000, 10}};
    qint64 start = baseTime;
    bool ok = true;
    bool fast = true;
    for (const Case &c : cases) {
        if (qEnvironmentVariableIsSet("LAPVANE_BENCH_COST_ONLY"))
            break;
        const ThroughputResult r = throughput(c.count, c.rate, c.perDatagram, start);
        // Moves the next case to later passing times, so it does not begin at times an earlier
        // case has used.
        start += 10000000;
        // Taken over the longer of sending and delivering, so a backlog lowers the rate: 100000
        // passings sent in 5000 ms with the last hit at 5040 ms make 19841 a second. The limits
        // below allow 2.5% under the rate asked for.
        const double achieved = r.sendMs > 0 ? r.delivered * 1000.0 / qMax(r.sendMs, r.deliverMs) : 0;
        std::printf("%10d %10d %12d %10lld %10d %12.0f %9d %12lld %12.0f%s\n", r.sent, c.perDatagram, c.rate, r.sendMs,
                    r.delivered, achieved, r.unacked, r.bufferDrops, r.linkCpuMs, r.delivered == r.sent ? "" : "  LOSS");
        // The target: 20,000 a second without loss; the faster rows show the headroom.
        if (c.rate == 20000 && (r.delivered != r.sent || achieved < 19500))
            ok = false;
        // The faster target: 50,000 a second without loss, in datagrams of several passings.
        if (c.rate == 50000 && (r.delivered != r.sent || achieved < 48750))
            fast = false;
    }

    std::printf("\nCost of one passing (one record per datagram) by history size\n");
    std::printf("%10s %14s\n", "history", "CPU ns / passing");
    // The costs at the smallest and largest history, for the growth factor under the table; this
    // relies on the sizes being listed in rising order.
    double first = 0, last = 0;
    for (int history : {0, 10000, 100000, 1000000}) {
        if (qEnvironmentVariableIsSet("LAPVANE_BENCH_THROUGHPUT_ONLY"))
            break;
        const double ns = perPassingNs(history);
        std::printf("%10d %14.0f\n", history, ns);
        if (history == 0)
            first = ns;
        last = ns;
    }
    std::printf("growth from empty to 1,000,000 entries: x%.2f\n", last / first);
    qputenv("HOME", home);
    std::printf("\n%s\n", ok ? "OK: 20,000 passings a second and more without loss" : "TARGET MISSED");
    if (!qEnvironmentVariableIsSet("LAPVANE_BENCH_COST_ONLY"))
        std::printf("%s\n", fast ? "OK: 50,000 passings a second without loss" : "50,000 A SECOND WITHOUT LOSS: MISSED");
    return ok ? 0 : 1;
}
