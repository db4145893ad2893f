// The timing plug-in inside the real lapvane-qt, driven and watched by a probe plug-in on the
// bus; the journals folder is checked from outside.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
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
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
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

QTEST_MAIN(TestTimingPluginProcess)
#include "tst_timingpluginprocess.moc"
