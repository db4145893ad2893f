// The desk on a busy day, with the real processes: lapvane-qt with the database, decoder,
// timing and ticket plug-ins and a probe in the web scoreboard's place, the decoder simulator
// across a veth pair as the track with 60 karts. Measures the time from a passing's datagram
// leaving the simulator to the "refresh_run_results" that carries it, once with the desk idle
// (nothing queued, no clients) and once while it carries a busy day: 40 queued runs of 10
// racers, 100 runs in the history, 800 registrations, 10 kiosks asking twice a second and a
// cash-desk client's request every second. The desk shares the GUI thread with the timing
// service, so whatever it does there shows in the second figure.
//
// Run it by its path as root; it puts itself under tests/run-isolated.sh and
// tests/decoder/decoder-net.sh. LAPVANE_BENCH_SAMPLES sets the passings measured per phase.
#include "intonamespaces.h"
#include "refreshlatency.h"
#include "clientscheckinlist.h"
#include "decodersimprocess.h"
#include "deskroad.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcontainerwidget.h"
#include "testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace DeskRoad;
using namespace E2E;
using namespace RefreshLatency;
using TestSupport::waitFor;

namespace {

const int karts = 60;
const int firstTransponder = 3001;

// 60 karts lapping in 38 to 45 s over the finish line and two sector lines.
class Track
{
public:
    explicit Track(qint64 start)
    {
        QRandomGenerator rnd(60);
        for (int i = 0; i < karts; ++i)
            m_karts.push_back({firstTransponder + i, 38000 + int(rnd.bounded(7000)), start + i * 400, 0});
    }

    Passing next()
    {
        Kart *k = &*std::min_element(m_karts.begin(), m_karts.end(),
                                     [](const Kart &a, const Kart &b) { return a.next < b.next; });
        const Passing p{k->transponder, k->next, k->line};
        k->next += k->line == 2 ? k->lapMs - 2 * (k->lapMs / 3) : k->lapMs / 3;
        k->line = (k->line + 1) % 3;
        return p;
    }

private:
    struct Kart
    {
        int transponder;
        int lapMs;
        qint64 next;
        int line;
    };
    std::vector<Kart> m_karts;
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

// Feeds the passings up to `until` in datagrams of 60 and waits until all are acknowledged.
bool feedUntil(DecoderSimProcess &sim, Track &track, qint64 until, int &sent)
{
    for (;;) {
        QJsonArray items;
        bool done = false;
        while (items.size() < 60 && !done) {
            const Passing p = track.next();
            items.append(passingItem(p));
            done = p.time >= until;
        }
        sim.send({{"send", items}, {"reportCommands", false}});
        sent += items.size();
        if (done)
            break;
    }
    int matched = 0;
    return waitFor([&] { return (matched = acksMatched(sim)) >= sent; }, 60000);
}

// One passing at a time: from handing its datagram to the simulator to the probe's record of
// the first refresh that carries it. A passing every 60 to 140 ms, so the samples spread over
// the desk's load (kiosks every 500 ms, the cash desk every second) instead of falling between.
std::vector<qint64> measure(DecoderSimProcess &sim, LogTail &log, Track &track, int count, int *missed)
{
    std::vector<qint64> samples;
    QRandomGenerator pace(53);
    *missed = 0;
    for (int i = 0; i < count; ++i) {
        QTest::qWait(60 + int(pace.bounded(80)));
        log.truncate();
        const Passing p = track.next();
        const qint64 sentAt = wallMs();
        sim.send({{"send", QJsonArray{passingItem(p)}}, {"reportCommands", false}});
        const qint64 seenAt = refreshSeenAt(log, p.transponder, sentAt);
        if (seenAt) {
            samples.push_back(seenAt - sentAt);
        } else if (++*missed >= 5) {
            std::fprintf(stderr, "bench_ticket_e2e: refreshes stopped carrying the passings\n");
            break;
        }
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

// The racers of the busy day's queue: run r, seat s. The head run's racers sit in karts 1..10.
QJsonObject queuedRacer(int run, int seat)
{
    const int n = run * 10 + seat;
    return {{"uuid", QStringLiteral("{q-%1}").arg(n)},
            {"name", QStringLiteral("Racer %1").arg(n)},
            {"firstName", QStringLiteral("Racer")},
            {"lastName", QString::number(n)},
            {"clientId", 10000 + n},
            {"carModel", "Kart"},
            {"carId", run == 0 ? seat + 1 : -1},
            {"payState", true},
            {"paySum", 800},
            {"runCount", 1},
            {"pinCodes", QJsonArray{QStringLiteral("%1").arg(5000 + n, 4, 10, QLatin1Char('0'))}}};
}

struct BusyDay
{
    QStringList pins;          // of the racers queued after the head run
    QStringList registrations; // uuids of the check-in list
};

// The desk's state files of a busy day, written as the desk writes them.
BusyDay writeBusyDay()
{
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    QStringList pins;
    QByteArray queue;
    {
        QBuffer buffer(&queue);
        buffer.open(QIODevice::WriteOnly);
        for (int r = 0; r < 40; ++r) {
            RunContainerWidget run;
            run.runNum = r + 1;
            for (int s = 0; s < 10; ++s) {
                const QJsonObject racer = queuedRacer(r, s);
                run.addCompetitor(racer, false);
                pins.append(racer.value("pinCodes").toArray().first().toString());
            }
            run.saveState(&buffer);
        }
    }
    QFile runs(LapvanePaths::journalsDir() + "/runslist.state");
    runs.open(QIODevice::WriteOnly);
    runs.write(queue);
    runs.close();

    QJsonArray history;
    const qint64 now = wallMs() / 1000;
    for (int h = 0; h < 100; ++h) {
        RunContainerWidget run;
        run.runNum = 100 + h;
        run.startTime = now - (100 - h) * 600;
        for (int s = 0; s < 10; ++s) {
            QJsonObject racer = queuedRacer(100 + h, s);
            racer.insert("pinCodes", QJsonArray());
            run.addCompetitor(racer, false);
        }
        history.append(run.runInfo());
    }
    QFile past(LapvanePaths::journalsDir() + "/runshistory.state");
    past.open(QIODevice::WriteOnly);
    past.write(QJsonDocument(history).toJson(QJsonDocument::Indented));
    past.close();

    // 800 registrations at the desk, priced and waiting to be paid.
    QStringList used = pins;
    QStringList registrations;
    ClientsCheckInList list;
    list.setUsedPinCodes(&used);
    for (int i = 0; i < 800; ++i) {
        QList<KidItem> kids;
        if (i % 4 == 0)
            kids.append(KidItem{QStringLiteral("kid%1").arg(i), QStringLiteral("Last%1").arg(i), QString(), QString(), -1, 1, -1});
        const QModelIndex index = list.addRacer(QStringLiteral("Guest%1").arg(i), QStringLiteral("Last%1").arg(i), QString(),
                                                kids, QString(), 0, 20000 + i, 1, -1);
        CheckInItem *r = list.itemFromIndex(index);
        registrations.append(r->uuid);
        r->regTime = 0;
        r->salesItem = QStringLiteral("Run 10 min");
        r->salesId = 77;
        r->carModel = QStringLiteral("Kart");
        r->price = 800;
        r->payMethod = QStringLiteral("Card");
        list.recalcPaySum(r);
    }
    list.saveState();
    return {pins.mid(10), registrations};
}

// A first start makes the database; then the garage registers the 60 karts.
bool prepareTrack(DeskApp &road, LogTail &log)
{
    {
        TestSupport::HostRun first(road.app());
        if (!first.start() || !waitFor([&] { return log.count("__control_ready") > 0 && log.count("insert_tab") > 0; }, 60000)) {
            std::fprintf(stderr, "bench_ticket_e2e: first start: %d lines logged, control %d, tab %d\n%s\n",
                         int(log.lines().size()), log.count("__control_ready"), log.count("insert_tab"),
                         qPrintable(first.output().right(2000)));
            return false;
        }
        // The probe in a thread of its own does not take the program down with it: killed,
        // with the database already made.
        first.kill();
    }
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 1; i <= karts; ++i)
        sql += QStringLiteral("INSERT INTO cars(id,name,num,transponder_id) VALUES(%1,'Kart','%1',%2);").arg(i).arg(firstTransponder + i - 1);
    sql += QStringLiteral("INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                          "VALUES(77,77,-1,'Run 10 min','Kart',800);"
                          "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES(7,'Cashier','One','','4242');"
                          "COMMIT;");
    sqlite(mainDb(), sql);
    const QString count = sqlite(mainDb(), "SELECT count(*) FROM cars;");
    if (count != QString::number(karts))
        std::fprintf(stderr, "bench_ticket_e2e: %s cars registered\n", qPrintable(count));
    return count == QString::number(karts);
}

struct PhaseResult
{
    std::vector<qint64> samples;
    int missed = 0;
    QString load;
};

bool runPhase(bool busy, int samples, PhaseResult *out)
{
    freshData();
    setAutoStart(true);
    DeskApp road(true);
    LogTail log(road.log());
    if (!road.ok() || !prepareTrack(road, log)) {
        std::fprintf(stderr, "bench_ticket_e2e: the track could not be prepared\n");
        return false;
    }
    BusyDay day;
    if (busy)
        day = writeBusyDay();

    DecoderSimProcess sim;
    if (!sim.start({QStringLiteral("--resend-ms"), QStringLiteral("5000")})) {
        std::fprintf(stderr, "bench_ticket_e2e: the simulator did not start\n");
        return false;
    }
    const int controls = log.count("__control_ready");
    TestSupport::HostRun host(road.app());
    if (!host.start()
        || !waitFor([&] { return log.count("socket_state") > 0 && log.count("__control_ready") > controls; }, 60000)
        || !sim.waitForEvent("hello", 1, 20000)) {
        std::fprintf(stderr, "bench_ticket_e2e: the decoder link did not come up\n");
        return false;
    }
    sim.send({{"send", QJsonArray{statusItem()}}});
    QTimer keepAlive;
    QObject::connect(&keepAlive, &QTimer::timeout, [&sim] { sim.send({{"send", QJsonArray{statusItem()}}}); });
    keepAlive.start(1000);

    // The first crossings start the run: the desk's head run on the busy day, a run of its own
    // forwarded by the desk when nothing is queued.
    const qint64 start = wallMs() + 1000;
    Track track(start);
    int sent = 0;
    if (!feedUntil(sim, track, start + 90000, sent)
        || !waitFor([&] { return log.count("new_run_started") > 0 && log.count("refresh_run_results") > 0; }, 20000)) {
        std::fprintf(stderr, "bench_ticket_e2e: the run did not start on the first passings\n");
        return false;
    }
    const QString guid = log.named("new_run_started").first().value("payload").toObject().value("runQueueGuid").toString();
    if (busy == guid.isEmpty()) {
        std::fprintf(stderr, "bench_ticket_e2e: the run started is not the one expected (guid \"%s\")\n", qPrintable(guid));
        return false;
    }

    QProcess kiosks;
    QTimer cashTimer;
    CashClient cash(road, log);
    int cashRequests = 0;
    if (busy) {
        const QJsonObject plan{{"kiosks", 10}, {"perSecond", 2}, {"seconds", 900},
                               {"pins", QJsonArray::fromStringList(day.pins.mid(0, 200))}};
        kiosks.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kiosks.start(QStringLiteral("python3"), {QStringLiteral(LAPVANE_SOURCE_DIR "/bench/ticket-e2e/kiosk_crowd.py"),
                                                 QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))});
        // The cashier's app logs in on its connection, then asks for the queue, the check-in
        // list, and now and then changes a registration.
        if (cash.ask("cashier_login", {{"authCode", "4242"}}).value("loginStatus").toString() != QLatin1String("ok")) {
            std::fprintf(stderr, "bench_ticket_e2e: the cashier's login failed\n");
            return false;
        }
        QObject::connect(&cashTimer, &QTimer::timeout, [&] {
            switch (cashRequests++ % 4) {
            case 0:
            case 2:
                cash.post("run_queue");
                break;
            case 1:
                cash.post("cash_data");
                break;
            default:
                cash.post("set_new_discount", {{"uuid", QJsonArray{day.registrations.value(cashRequests % 800)}},
                                               {"newDiscountValue", cashRequests % 3 * 5}});
                break;
            }
        });
        cashTimer.start(1000);
        // The load runs a few seconds before the first sample.
        QTest::qWait(3000);
    }
    out->samples = measure(sim, log, track, samples, &out->missed);
    if (busy) {
        cashTimer.stop();
        kiosks.closeWriteChannel();
        if (!kiosks.waitForFinished(30000))
            kiosks.kill();
        const QJsonObject k = QJsonDocument::fromJson(kiosks.readAllStandardOutput()).object();
        out->load = QStringLiteral("%1 kiosk requests (%2 answered, %6 reconnections, answer p50 %3 ms, max %4 ms), "
                                   "%5 cash-desk requests")
                        .arg(k.value("sent").toInt())
                        .arg(k.value("answered").toInt())
                        .arg(k.value("p50").toDouble(), 0, 'f', 0)
                        .arg(k.value("max").toDouble(), 0, 'f', 0)
                        .arg(cashRequests)
                        .arg(k.value("reconnected").toInt());
    }
    host.kill();
    return !out->samples.empty();
}

void print(const char *label, const PhaseResult &r)
{
    std::printf("%-40s p50 %3lld ms  p99 %3lld ms  max %3lld ms  (%zu passings, %d unseen)\n", label,
                percentile(r.samples, 0.5), percentile(r.samples, 0.99), r.samples.empty() ? -1LL : r.samples.back(),
                r.samples.size(), r.missed);
    if (!r.load.isEmpty())
        std::printf("  load: %s\n", qPrintable(r.load));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("LAPVANE_DECODER_SIM_NETNS")) {
        IntoNamespaces::reexec(argc, argv, "bench_ticket_e2e");
        return 1;
    }
    QApplication app(argc, argv);
    const int samples = qEnvironmentVariableIsSet("LAPVANE_BENCH_SAMPLES") ? qEnvironmentVariableIntValue("LAPVANE_BENCH_SAMPLES") : 300;
    std::printf("lapvane-qt with database, decoder, timing and ticket plug-ins; 60 karts from the decoder simulator\n");
    PhaseResult idle;
    PhaseResult busy;
    if (!runPhase(false, samples, &idle))
        return 1;
    print("passing to refresh, desk idle", idle);
    if (!runPhase(true, samples, &busy))
        return 1;
    print("passing to refresh, desk on a busy day", busy);
    std::printf("the desk adds %lld ms to the p50 and %lld ms to the p99\n",
                percentile(busy.samples, 0.5) - percentile(idle.samples, 0.5),
                percentile(busy.samples, 0.99) - percentile(idle.samples, 0.99));
    return 0;
}
