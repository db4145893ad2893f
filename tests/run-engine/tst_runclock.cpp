#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcompetitor.h"
#include "vexorun.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

// A run's spans (time elapsed and to go, the finish by time, session and lap times, pauses)
// while the wall clock is stepped under it, live and after a replay of its parameters.
class TestRunClock : public QObject
{
    Q_OBJECT

private:
    const qint64 t0 = baseTime();

    static QStringList s_steps;
    static QtMessageHandler s_previous;
    static void catchSteps(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(QLatin1String("wall clock stepped")))
            s_steps << text;
        s_previous(type, context, text);
    }

    static void pass(VexoRun &run, qint64 ts, int line, int transponder = 101)
    {
        QList<RunHit> list{hitAt(ts, line, transponder)};
        run.processHits(list);
    }
    static QJsonObject firstRow(VexoRun &run)
    {
        return run.calculateResults(false).value(QStringLiteral("results")).toArray().first().toObject();
    }
    static QJsonObject firstSession(const QJsonObject &info)
    {
        return info.value(QStringLiteral("sessionData")).toArray().first().toObject();
    }
    // A timed run of 600 s started at t0 with the run's own clock, as the desk starts one.
    void startTimed(VexoRun &run, RecordingLink &link, int seconds = 600)
    {
        LapvaneClock::setFixed(t0);
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"useAutoFinish", "TIME"}, {"autoFinishParam", seconds}}, QJsonObject());
        QCOMPARE(run.runStartTs, t0);
        QCOMPARE(run.state, int(VexoRun::Running));
    }

private slots:
    void initTestCase() { s_previous = qInstallMessageHandler(catchSteps); }
    void cleanupTestCase() { qInstallMessageHandler(s_previous); }
    void init() { s_steps.clear(); }
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void timedRun_wallClockSteps_spansAsRun_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::newRow("an hour forward") << qint64(3600000);
        QTest::newRow("an hour back") << qint64(-3600000);
        QTest::newRow("five minutes forward") << qint64(300000);
        QTest::newRow("ten seconds back") << qint64(-10000);
    }
    // 30 s into the run the clock steps; during a red flag of 60 s it steps back. Time to go,
    // elapsed, session and lap times, the pause and the finish stay those of the run.
    void timedRun_wallClockSteps_spansAsRun()
    {
        QFETCH(qint64, step);
        RecordingLink link;
        VexoRun run;
        startTimed(run, link);
        pass(run, t0 + 5000, RunLine::SF);
        pass(run, t0 + 26000, RunLine::SF);
        LapvaneClock::advance(30000);
        LapvaneClock::stepWall(step);

        QJsonObject info = run.runInfoJson(true);
        QCOMPARE(info.value("runState").toString(), QStringLiteral("running"));
        QCOMPARE(info.value("timeElapsed").toDouble(), 30000.0);
        QCOMPARE(info.value("timeToGo").toInt(), 570);
        QCOMPARE(firstSession(info).value("sessionTime").toInt(), 30000);
        QCOMPARE(firstSession(info).value("currentLapTime").toInt(), 4000);
        QCOMPARE(firstRow(run).value("sessionTime").toInt(), 30000);
        QVERIFY(link.named(QStringLiteral("run_finished")).isEmpty());
        QCOMPARE(s_steps.size(), 1);
        QVERIFY2(s_steps.first().contains(QString::number(step)), qPrintable(s_steps.first()));
        run.runInfoJson(true);
        QCOMPARE(s_steps.size(), 1); // logged once

        // A red flag by hand, the clock set back while it stands, the green by hand.
        run.insertFlag(-1, RunLine::Red, 0);
        QCOMPARE(run.laps.last()->timestamp, t0 + 30000);
        LapvaneClock::advance(60000);
        LapvaneClock::stepWall(-step);
        run.insertFlag(-1, RunLine::Green, 0);
        QCOMPARE(run.pausedTime(), 60000);
        info = run.runInfoJson(true);
        QCOMPARE(info.value("timeElapsed").toDouble(), 30000.0);
        QCOMPARE(info.value("timeToGo").toInt(), 570);
        QCOMPARE(s_steps.size(), 2);

        // 570 s more: the finish at the run's 600 s plus the pause, and no sooner.
        LapvaneClock::advance(569000);
        info = run.runInfoJson(true);
        QCOMPARE(info.value("runState").toString(), QStringLiteral("running"));
        QCOMPARE(info.value("timeToGo").toInt(), 1);
        LapvaneClock::advance(1000);
        info = run.runInfoJson(true);
        QCOMPARE(info.value("runState").toString(), QStringLiteral("finished"));
        QCOMPARE(run.runFinishTs, t0 + 660000);
        QCOMPARE(info.value("timeElapsed").toDouble(), 600000.0);
        QCOMPARE(info.value("timeToGo").toInt(), 0);
        QCOMPARE(link.named(QStringLiteral("run_finished")).size(), 1);
    }

    // The journal keeps the run's clock: a replay in another process of this boot carries it on
    // (the step before the crash included); a journal without it, or from another boot, reads
    // the wall clock from the replay on, and a step after that moves nothing either.
    void replay_carriesRunClockOn_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<qint64>("expectedNow"); // the replayed run's now, from t0
        QTest::newRow("this boot") << "this" << qint64(100000);
        QTest::newRow("another boot") << "other" << qint64(100000 + 3600000);
        QTest::newRow("written before the run's clock") << "old" << qint64(100000 + 3600000);
    }
    void replay_carriesRunClockOn()
    {
        QFETCH(QString, journal);
        QFETCH(qint64, expectedNow);
        RecordingLink link;
        VexoRun live;
        startTimed(live, link);
        pass(live, t0 + 5000, RunLine::SF);
        LapvaneClock::advance(100000);
        LapvaneClock::stepWall(3600000);
        QCOMPARE(live.runInfoJson(false).value("timeToGo").toInt(), 500);

        QJsonObject params = live.runParamsJson();
        QVERIFY(params.value("runClock").isObject());
        if (journal == QLatin1String("other")) {
            QJsonObject c = params.value("runClock").toObject();
            c.insert("boot", "00000000-0000-0000-0000-000000000000");
            params.insert("runClock", c);
        } else if (journal == QLatin1String("old")) {
            params.remove("runClock");
        }
        VexoRun replay;
        replay.replaying = true;
        replay.restoreRunParams(params);
        pass(replay, t0, RunLine::Green, 0);
        pass(replay, t0 + 5000, RunLine::SF);
        replay.replaying = false;
        QCOMPARE(replay.runStartTs, t0);
        QCOMPARE(replay.clock.now(), t0 + expectedNow);
        const int toGo = 600 - int(expectedNow / 1000);
        QCOMPARE(replay.runInfoJson(false).value("timeToGo").toInt(), qMax(0, toGo));
        // From the replay on, the wall clock steps under it in vain.
        LapvaneClock::stepWall(-7200000);
        QCOMPARE(replay.clock.now(), t0 + expectedNow);
        LapvaneClock::advance(2000);
        QCOMPARE(replay.clock.now(), t0 + expectedNow + 2000);
    }

    // A run in warm-up (F4) has no start yet: its karts' session times are 0, not the time
    // since the epoch cut to an int; from the green on they run from the start.
    void warmUp_sessionTimesNotNegative()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        LapvaneClock::setFixed(now);
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"modifier", "control"}}, QJsonObject());
        QCOMPARE(run.flagStatus(), 4);
        QCOMPARE(run.runStartTs, qint64(0));
        for (int k = 0; k < 3; ++k) {
            pass(run, now + 1000 + k * 20000, RunLine::SF, 101);
            pass(run, now + 1500 + k * 20000, RunLine::SF, 102);
        }
        LapvaneClock::setFixed(now + 50000);
        const QJsonObject info = run.runInfoJson(true);
        const QJsonArray sessions = info.value("sessionData").toArray();
        QCOMPARE(sessions.size(), 2);
        for (const QJsonValue &s : sessions)
            QCOMPARE(s.toObject().value("sessionTime").toInt(), 0);
        const QJsonArray rows = run.calculateResults(false).value("results").toArray();
        QCOMPARE(rows.size(), 2);
        for (const QJsonValue &r : rows)
            QCOMPARE(r.toObject().value("sessionTime").toInt(), 0);

        run.insertFlag(-1, RunLine::Green, 0);
        QCOMPARE(run.runStartTs, now + 50000);
        pass(run, now + 61000, RunLine::SF, 101);
        LapvaneClock::setFixed(now + 65000);
        QCOMPARE(firstSession(run.runInfoJson(true)).value("sessionTime").toInt(), 15000);
    }
};

QStringList TestRunClock::s_steps;
QtMessageHandler TestRunClock::s_previous = nullptr;

QTEST_GUILESS_MAIN(TestRunClock)
#include "tst_runclock.moc"
