// The timing plug-in inside the real lapvane-qt, driven and watched by a probe plug-in on the
// bus; the journals folder is checked from outside.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "smalldisk.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

const QString timingPlugin = QStringLiteral("lapvane-timing-plugin.so");
// How often the plug-in tries a run the database did not take again.
constexpr int parkedRetryMs = 5000;

QList<QJsonObject> fromTiming(const QString &log)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : readJsonLines(log)) {
        const QJsonObject o = v.toObject();
        if (o.value("module").toString() == QLatin1String("timing_plugin"))
            out.append(o);
    }
    return out;
}

QList<QJsonObject> named(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

QString sqlite(const QString &file, const QString &sql)
{
    return sqliteQuery(file, sql);
}

QJsonObject busCommand(const QString &event, const QJsonObject &payload = QJsonObject())
{
    return {{"module", "desk_probe"}, {"event", event}, {"payload", payload}};
}

QJsonObject hitsPayload(int transponderId, qint64 ts)
{
    return {{"hits", QJsonArray{QJsonObject{{"transponderId", transponderId}, {"hitTimestamp", ts},
                                             {"lineId", 0}, {"batteryVoltage", 3000}}}}};
}

} // namespace

class TestTimingPluginProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void loadComplete_thenRunsOnTheBus();
    void closedRun_storedThenJournalDropped();
    void closeThenQuit_storedAtShutdown();
    // Last: it leaves the database folder on a small disk of its own.
    void closedRun_onFullDisk_toldThenStoredOnceWhenSpaceReturns();
};

void TestTimingPluginProcess::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
    // The interface in Russian whatever the system's language: a run started without a name
    // is named in it.
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
    QFile lang(LapvanePaths::dataFile(QStringLiteral("lang.json")));
    QVERIFY(lang.open(QIODevice::WriteOnly) && lang.write(R"({"lang": "ru_RU"})") > 0);
}

void TestTimingPluginProcess::loadComplete_thenRunsOnTheBus()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "close_run", "transponder_hit", "decoder_state", "next_run_name"}},
         {"received", QJsonArray{"timing_params", "read_cars_list", "next_run_info", "refresh_run_info",
                                 "ack_transponder_hit", "run_closed"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty() && !named(log, "next_run_info").isEmpty(); },
                    20000));

    // An empty store and no database: exactly these three, in this order.
    const QList<QJsonObject> first = fromTiming(log);
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.at(0).value("event").toString(), QStringLiteral("timing_params"));
    QCOMPARE(first.at(0).value("payload").toObject(),
             (QJsonObject{{"dayBeginTime", 0}, {"trackConfigs", QJsonArray()}, {"skipUpload", true}, {"nextRunNum", 1}}));
    QCOMPARE(first.at(1).value("event").toString(), QStringLiteral("read_cars_list"));
    QCOMPARE(first.at(1).value("payload").toObject(), QJsonObject());
    QCOMPARE(first.at(2).value("event").toString(), QStringLiteral("next_run_info"));
    QCOMPARE(first.at(2).value("payload").toObject(), (QJsonObject{{"nextRunNum", 1}}));

    QVERIFY(sendToProbe(control, busCommand("decoder_state", {{"hitsPending", 3}})));
    QVERIFY(waitFor([&] { return !named(log, "read_passings").isEmpty(); }, 5000));

    // Two runs with a passing each, then one named ahead.
    QVERIFY(sendToProbe(control, busCommand("start_run")));
    QVERIFY(waitFor([&] { return named(log, "next_run_info").size() == 2; }, 5000));
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hitsPayload(1234, LapvaneClock::currentMSecsSinceEpoch()))));
    QVERIFY(waitFor([&] { return named(log, "ack_transponder_hit").size() == 1; }, 5000));
    QVERIFY(sendToProbe(control, busCommand("next_run_name", {{"runName", "Final"}})));
    QVERIFY(sendToProbe(control, busCommand("start_run")));
    QVERIFY(waitFor([&] { return named(log, "run_closed").size() == 1; }, 5000));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(waitFor([&] { return named(log, "run_closed").size() == 2; }, 5000));
    QCOMPARE(named(log, "run_closed").at(0).value("payload").toObject().value("runName").toString(),
             QStringLiteral("Заезд №1"));
    QCOMPARE(named(log, "run_closed").at(1).value("payload").toObject().value("runName").toString(),
             QStringLiteral("Final"));
    QCOMPARE(named(log, "read_passings").size(), 1);
    // The run with a passing left its journal for the save; the other left none.
    const QStringList journals = QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    QVERIFY(journals.first().startsWith(QLatin1String("saving.")));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(run.output().contains(QLatin1String("Runs ref cntr:  0")), "every run object was released");
}

void TestTimingPluginProcess::closedRun_storedThenJournalDropped()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "close_run", "transponder_hit"}},
         {"received", QJsonArray{"next_run_info", "run_closed", "run_saved_to_db", "runs_archive_update"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty() && !named(log, "next_run_info").isEmpty(); },
                    20000));
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Heat A"}})));
    QVERIFY(waitFor([&] { return named(log, "next_run_info").size() == 2; }, 5000));
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hitsPayload(1234, LapvaneClock::currentMSecsSinceEpoch()))));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(waitFor([&] { return !named(log, "run_saved_to_db").isEmpty(); }, 15000));
    QCOMPARE(named(log, "runs_archive_update").size(), 1);
    QCOMPARE(named(log, "runs_cleared").size(), 1);

    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QCOMPARE(sqlite(db, "SELECT name FROM runs;"), QStringLiteral("Heat A"));
    // Stored and confirmed: the journal kept for the save is gone.
    QVERIFY(QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files).isEmpty());

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

void TestTimingPluginProcess::closeThenQuit_storedAtShutdown()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "close_run", "transponder_hit"}},
         {"received", QJsonArray{"next_run_info", "ack_transponder_hit"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty() && !named(log, "next_run_info").isEmpty(); },
                    20000));
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Last heat"}})));
    QVERIFY(waitFor([&] { return named(log, "next_run_info").size() == 2; }, 5000));
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hitsPayload(77, LapvaneClock::currentMSecsSinceEpoch()))));
    QVERIFY(waitFor([&] { return !named(log, "ack_transponder_hit").isEmpty(); }, 5000));
    // As the main window does when it closes: close the run, then the program ends.
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);

    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QCOMPARE(sqlite(db, "SELECT name FROM runs;"), QStringLiteral("Last heat"));
    QVERIFY(QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files).isEmpty());
}

// The database's folder on a small disk of its own fills during a run (the journals keep room):
// the run closed then cannot be stored. The operator hears at once which run, why and that its
// journal keeps it; the program tries again while it runs and stores it once, every lap once,
// within seconds of space coming back, says so, and the archive is told. Before, nobody was told
// and the run waited for the program to stop.
void TestTimingPluginProcess::closedRun_onFullDisk_toldThenStoredOnceWhenSpaceReturns()
{
    LAPVANE_NEEDS_SMALL_DISK();
    QVERIFY(SmallDisk::mountSmall(LapvanePaths::dbDir(), 2048));
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "close_run", "transponder_hit"}},
         {"received", QJsonArray{"next_run_info", "run_closed", "run_saved_to_db", "runs_archive_update",
                                 "ack_transponder_hit", "operator_notice"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty() && !named(log, "next_run_info").isEmpty(); },
                    20000));
    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QVERIFY(QFile::exists(db));

    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Heat F"}})));
    QVERIFY(waitFor([&] { return named(log, "next_run_info").size() == 2; }, 5000));
    // Two karts, four passings each, 30 s apart.
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    int passings = 0;
    for (int lap = 0; lap < 4; ++lap) {
        for (int kart : {1234, 5678}) {
            QVERIFY(sendToProbe(control, busCommand("transponder_hit", hitsPayload(kart, t0 + lap * 30000 + kart % 7))));
            ++passings;
        }
    }
    QVERIFY(waitFor([&] { return named(log, "ack_transponder_hit").size() == passings; }, 10000));

    QVERIFY(SmallDisk::fill(nullptr, LapvanePaths::dbDir()));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    auto fromTimingNamed = [&](const QString &event) {
        QList<QJsonObject> out;
        for (const QJsonObject &o : fromTiming(log))
            if (o.value("event").toString() == event)
                out.append(o);
        return out;
    };
    QString errorOutput;
    auto drainErrors = [&] { return errorOutput += run.output(); };
    QVERIFY2(waitFor([&] { return !fromTimingNamed("operator_notice").isEmpty(); }, 30000), qPrintable(drainErrors()));
    const QString told = fromTimingNamed("operator_notice").first().value("payload").toObject().value("message").toString();
    // In the interface's language (Russian, from the language file).
    QVERIFY2(told.contains(QStringLiteral("Heat F")) && told.contains(QStringLiteral("не сохранён"))
                 && told.contains(QStringLiteral("журнале")) && told.contains(QStringLiteral("saving.")),
             qPrintable(told));
    // Why: the disk is full.
    QVERIFY2(told.contains(QStringLiteral("full"), Qt::CaseInsensitive), qPrintable(told));
    QCOMPARE(fromTimingNamed("operator_notice").size(), 1);
    QCOMPARE(sqlite(db, "SELECT count(*) FROM runs;"), QStringLiteral("0"));
    QVERIFY(named(log, "run_saved_to_db").isEmpty());
    const QStringList kept = QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(told.contains(kept.first()), qPrintable(told));

    // The disk stays full: the next retry fails quietly, summed up in one line instead of the
    // writer's own lines (before, two lines every retry).
    QVERIFY2(waitFor([&] { return drainErrors().contains(QStringLiteral("timing: storing run")); }, 10000),
             qPrintable(errorOutput));
    errorOutput.clear();
    QVERIFY2(waitFor([&] { return drainErrors().contains(QStringLiteral("retries to store parked runs")); },
                     3 * parkedRetryMs + 10000),
             qPrintable(errorOutput));
    const QStringList errors = errorOutput.split(QLatin1Char('\n'));
    const QStringList writerLines = errors.filter(QStringLiteral("Run writer")) + errors.filter(QStringLiteral("storing run"));
    QVERIFY2(writerLines.isEmpty(), qPrintable(writerLines.join('\n')));
    QCOMPARE(errors.filter(QStringLiteral("retries to store parked runs")).size(), 1);

    SmallDisk::release();
    QElapsedTimer sinceSpace;
    sinceSpace.start();
    QVERIFY2(waitFor([&] { return !named(log, "run_saved_to_db").isEmpty(); }, 30000), qPrintable(run.output()));
    QVERIFY2(sinceSpace.elapsed() < 15000, qPrintable(QString::number(sinceSpace.elapsed())));
    QVERIFY(waitFor([&] { return fromTimingNamed("operator_notice").size() == 2; }, 5000));
    const QString stored = fromTimingNamed("operator_notice").at(1).value("payload").toObject().value("message").toString();
    QVERIFY2(stored.contains(QStringLiteral("Heat F")) && stored.contains(QStringLiteral("сохранён в базе данных.")), qPrintable(stored));
    QCOMPARE(named(log, "runs_archive_update").size(), 1);
    QCOMPARE(sqlite(db, "SELECT name FROM runs;"), QStringLiteral("Heat F"));
    // Every lap once: one per passing and the run's start, each under its own lap id; the
    // passings in the hits database likewise.
    const QString laps = QString::number(passings + 1);
    const QString hitsDb = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
    QCOMPARE(sqlite(db, "SELECT count(*) FROM laps;"), laps);
    QCOMPARE(sqlite(db, "SELECT count(DISTINCT lap_id) FROM laps;"), laps);
    QCOMPARE(sqlite(hitsDb, "SELECT count(*) FROM hits;"), laps);
    QCOMPARE(sqlite(hitsDb, "SELECT count(*) FROM (SELECT DISTINCT transponder_id,timestamp FROM hits);"), laps);
    QVERIFY(QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files).isEmpty());

    // Stored once: nothing more while it runs, nor when it stops.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(named(log, "run_saved_to_db").size(), 1);
    QCOMPARE(sqlite(db, "SELECT count(*) FROM runs;"), QStringLiteral("1"));
    QCOMPARE(sqlite(db, "SELECT count(*) FROM laps;"), laps);
    QCOMPARE(sqlite(hitsDb, "SELECT count(*) FROM hits;"), laps);
}

LAPVANE_SMALL_DISK_MAIN(TestTimingPluginProcess, 65536)
#include "tst_timingpluginprocess.moc"
