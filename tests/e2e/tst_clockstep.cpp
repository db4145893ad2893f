// A timed run of the real lapvane-qt, the decoder simulator as the track, while the program's
// wall clock is stepped under it (LapvaneClock's step file; the steady clock left alone), as a
// track's clock set by hand or by a time service during a run: the run's time to go, its
// finish and its stored duration follow the time the karts ran, live and after the program
// was killed and its journal replayed. The warm-up before it shows no negative session time.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace E2E;
using TestSupport::waitFor;

namespace {

const int runSeconds = 20;
const qint64 hour = 3600000;

// The probe in the desk's place, hearing the run's information and finish too.
class ClockRoad : public RoadApp
{
public:
    ClockRoad()
        : RoadApp(QStringList(), QStringLiteral("desk.so"), QStringLiteral("desk.sock"),
                  {{"moduleId", "desk_probe"},
                   {"sent", QJsonArray{"start_run", "close_run"}},
                   {"received", QJsonArray{"start_decoder_server", "run_recovery_done", "refresh_run_results",
                                           "refresh_run_info", "run_finished", "run_closed", "run_saved_to_db"}}})
    {
    }
};

// The host whose wall clock is stepped by the milliseconds the step file holds (read again
// every 100 ms). (libfaketime cannot be used: it recurses into the host's jemalloc at start.)
class SteppedHost
{
public:
    SteppedHost(RoadApp &road, const QString &stepFile)
        : m_host(road.app())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LAPVANE_TEST_WALL_STEP_FILE"), stepFile);
        m_host.process().setProcessEnvironment(env);
    }
    TestSupport::HostRun &host() { return m_host; }
    // What it wrote to stderr so far, kept across reads.
    QString output()
    {
        m_output += m_host.output();
        return m_output;
    }
    void kill()
    {
        ::kill(pid_t(m_host.process().processId()), SIGKILL);
        m_host.process().waitForFinished(5000);
        output();
    }

private:
    TestSupport::HostRun m_host;
    QString m_output;
};

bool bringUp(SteppedHost &stepped, DecoderSimProcess &sim, LogTail &log, int hellos)
{
    const int servers = log.count("start_decoder_server");
    if (!stepped.host().start())
        return false;
    return waitFor([&] { return log.count("start_decoder_server") > servers; }, 30000)
        && sim.waitForEvent("hello", hellos, 10000);
}

bool writeStep(const QString &file, qint64 ms)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray::number(ms) + '\n') > 0;
}

int stepLines(const QString &output)
{
    return output.count(QStringLiteral("wall clock stepped"));
}

} // namespace

class TestClockStep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { freshData(); }
    void timedRun_wallClockSteps_timeToGoFinishAndDurationAsRun();
};

void TestClockStep::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestClockStep::timedRun_wallClockSteps_timeToGoFinishAndDurationAsRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString stepFile = tmp.filePath(QStringLiteral("step"));
    QVERIFY(writeStep(stepFile, 0));
    ClockRoad road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    QScopedPointer<SteppedHost> host(new SteppedHost(road, stepFile));
    QVERIFY2(bringUp(*host, sim, log, 1), qPrintable(host->output().right(3000)));
    sim.send({{"send", QJsonArray{statusItem()}}});

    // Karts crossing the line as the test's own (unstepped) clock runs, fed as their time comes.
    QVector<Passing> plan;
    int fed = 0;
    auto feedDue = [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        int to = fed;
        while (to < plan.size() && plan.at(to).time <= now)
            ++to;
        for (int i = fed; i < to; ++i)
            sim.send({{"send", QJsonArray{passingItem(plan.at(i))}}});
        fed = to;
    };
    auto planLaps = [&](qint64 from, int laps) {
        QVector<KartPlan> karts = field(5, laps, 2500, 100);
        plan += passings(karts, from, 200);
        std::stable_sort(plan.begin(), plan.end(), [](const Passing &a, const Passing &b) { return a.time < b.time; });
    };
    auto lastInfo = [&] {
        const QList<QJsonObject> infos = log.named("refresh_run_info");
        return infos.isEmpty() ? QJsonObject() : infos.last().value("payload").toObject();
    };

    // F4: a warm-up of the timed run; the karts out on it have no session time yet.
    QVERIFY(road.send("start_run", {{"runName", "Clock heat"}, {"modifier", "control"}, {"useAutoFinish", "TIME"},
                                    {"autoFinishParam", runSeconds}}));
    planLaps(QDateTime::currentMSecsSinceEpoch() + 300, 1);
    QVERIFY(waitFor([&] {
        feedDue();
        const QJsonObject info = lastInfo();
        return fed == plan.size() && info.value("flagStatus").toInt() == 4
            && info.value("sessionData").toArray().size() == 5;
    }, 15000));
    const QList<QJsonObject> warmUpInfos = log.named("refresh_run_info");
    const QJsonObject warmUpInfo = warmUpInfos.last().value("payload").toObject();
    for (const QJsonValue &s : warmUpInfo.value("sessionData").toArray())
        QCOMPARE(s.toObject().value("sessionTime").toInt(), 0);
    const QJsonArray warmUpRows =
        log.named("refresh_run_results").last().value("payload").toObject().value("results").toArray();
    QCOMPARE(warmUpRows.size(), 5);
    for (const QJsonValue &r : warmUpRows)
        QCOMPARE(r.toObject().value("sessionTime").toInt(), 0);

    // F5: the green starts the run's 20 s.
    const int infosBefore = log.count("refresh_run_info");
    QElapsedTimer sinceGreen;
    const qint64 greenAt = QDateTime::currentMSecsSinceEpoch();
    sinceGreen.start();
    QVERIFY(road.send("start_run"));
    QVERIFY(waitFor([&] {
        return log.count("refresh_run_info") > infosBefore && lastInfo().value("runState").toString() == "running"
            && lastInfo().value("flagStatus").toInt() == 0;
    }, 5000));
    const qint64 runStartTs = qint64(lastInfo().value("runStartTs").toDouble());
    QVERIFY2(qAbs(runStartTs - greenAt) < 2000, qPrintable(QString::number(runStartTs - greenAt)));
    planLaps(QDateTime::currentMSecsSinceEpoch() + 300, 12);

    // Time to go and elapsed as the run has run, within the second the information is built in.
    auto checkRunning = [&](const char *when) {
        const int infos = log.count("refresh_run_info");
        QVERIFY2(waitFor([&] { feedDue(); return log.count("refresh_run_info") >= infos + 2; }, 5000), when);
        const QJsonObject info = lastInfo();
        const qint64 ran = sinceGreen.elapsed();
        const QString got = QStringLiteral("%1: %2 ms since the green, %3")
                                .arg(when)
                                .arg(ran)
                                .arg(QString::fromUtf8(QJsonDocument(QJsonObject{
                                    {"runState", info.value("runState")}, {"timeToGo", info.value("timeToGo")},
                                    {"timeElapsed", info.value("timeElapsed")}}).toJson(QJsonDocument::Compact)));
        QVERIFY2(log.count("run_finished") == 0, qPrintable(got));
        QVERIFY2(info.value("runState").toString() == QLatin1String("running"), qPrintable(got));
        const int toGo = info.value("timeToGo").toInt();
        QVERIFY2(toGo <= runSeconds - ran / 1000 + 2 && toGo >= runSeconds - ran / 1000 - 4, qPrintable(got));
        const qint64 elapsed = qint64(info.value("timeElapsed").toDouble());
        QVERIFY2(elapsed <= ran + 1000 && elapsed >= ran - 4000, qPrintable(got));
        for (const QJsonValue &s : info.value("sessionData").toArray()) {
            const int session = s.toObject().value("sessionTime").toInt();
            QVERIFY2(session >= 0 && session <= ran + 1000, qPrintable(got + QStringLiteral(" session %1").arg(session)));
        }
    };
    // Steps the clock and waits for the program to log it.
    auto step = [&](qint64 to, int logged) {
        QVERIFY(writeStep(stepFile, to));
        const bool seen = waitFor([&] { feedDue(); return stepLines(host->output()) >= logged; }, 6000);
        QVERIFY2(seen || log.count("run_finished") > 0, qPrintable(QStringLiteral("step to %1 not logged").arg(to)));
    };

    QVERIFY(waitFor([&] { feedDue(); return sinceGreen.elapsed() >= 2000; }, 5000));
    checkRunning("before any step");
    step(hour, 1);
    checkRunning("an hour ahead");
    step(0, 2);
    checkRunning("set back an hour");
    step(-hour, 3);
    checkRunning("an hour behind");
    // Each step logged once, with its size.
    QList<qint64> logged;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("wall clock stepped by (-?\\d+) ms")).globalMatch(host->output());
    while (it.hasNext())
        logged << it.next().captured(1).toLongLong();
    QCOMPARE(logged.size(), 3);
    const qint64 sizes[3] = {hour, -hour, -hour};
    for (int k = 0; k < 3; ++k)
        QVERIFY2(qAbs(logged.at(k) - sizes[k]) < 1000, qPrintable(QString::number(logged.at(k))));

    // Killed while an hour behind and started again so: the run comes back from its journal
    // with the time it has run.
    host->kill();
    host.reset(new SteppedHost(road, stepFile));
    const int restart = log.lines().size();
    const int finishesBefore = log.count("run_finished");
    QVERIFY(bringUp(*host, sim, log, sim.events("hello").size() + 1));
    QVERIFY(log.indexOf("run_recovery_done", restart) >= 0);
    const qint64 recoveredAfter = sinceGreen.elapsed();
    sim.send({{"send", QJsonArray{statusItem()}}});
    // (A machine so loaded that the restart took the rest of the run finishes it on recovery.)
    if (recoveredAfter < (runSeconds - 4) * 1000)
        checkRunning("replayed an hour behind");

    // The finish when the run's 20 s are up, not an hour early or late.
    QVERIFY(waitFor([&] { feedDue(); return log.count("run_finished") > finishesBefore; }, (runSeconds + 10) * 1000));
    const qint64 finishedAfter = sinceGreen.elapsed();
    QVERIFY2(finishedAfter >= runSeconds * 1000 - 1000
                 && finishedAfter <= qMax<qint64>(runSeconds * 1000, recoveredAfter) + 4000,
             qPrintable(QString::number(finishedAfter)));
    // (The information that finished the run shows the time it was built at; the next ones the finish.)
    QVERIFY(waitFor([&] { return lastInfo().value("runState").toString() == "finished"; }, 5000));
    const int finishedInfos = log.count("refresh_run_info");
    QVERIFY(waitFor([&] { return log.count("refresh_run_info") > finishedInfos; }, 5000));
    QCOMPARE(lastInfo().value("timeElapsed").toDouble(), runSeconds * 1000.0);
    QCOMPARE(lastInfo().value("timeToGo").toInt(), 0);

    // Killed again, started an hour ahead: the replayed run shows the same spans.
    host->kill();
    QVERIFY(writeStep(stepFile, hour));
    host.reset(new SteppedHost(road, stepFile));
    const int again = log.lines().size();
    QVERIFY(bringUp(*host, sim, log, sim.events("hello").size() + 1));
    QVERIFY(log.indexOf("run_recovery_done", again) >= 0);
    QVERIFY(waitFor([&] { return log.indexOf("refresh_run_info", again) >= 0; }, 5000));
    QCOMPARE(lastInfo().value("runState").toString(), QStringLiteral("finished"));
    QCOMPARE(lastInfo().value("timeElapsed").toDouble(), runSeconds * 1000.0);
    QCOMPARE(lastInfo().value("timeToGo").toInt(), 0);
    QCOMPARE(qint64(lastInfo().value("runStartTs").toDouble()), runStartTs);

    // Stored with the start's time of day and the span it ran.
    QVERIFY(road.send("close_run"));
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));
    QCOMPARE(sqlite(mainDb(), "SELECT name, start, duration FROM runs;"),
             QStringLiteral("Clock heat|%1|%2").arg(storedTime(runStartTs)).arg(runSeconds * 1000));

    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    QVERIFY(host->host().waitForExit(30000));
}

QTEST_GUILESS_MAIN(TestClockStep)
#include "tst_clockstep.moc"
