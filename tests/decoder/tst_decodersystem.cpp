// The decoder plug-in inside the real lapvane-qt, driven by the probe in the timing
// service's place, against the decoder simulator across the veth pair.
#include "decodersimprocess.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

// Follows one link through two real processes, host and simulator. The test sees the bus only
// through the probe's log and acts on it only through the probe's control socket.
class TestDecoderSystem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void passing_reachesBus_andAckFromBusClearsPending();
};

void TestDecoderSystem::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
    // Runs before the test writes its two configuration files, so nothing from an earlier run
    // mixes with them.
    QDir(LapvanePaths::dataDir()).removeRecursively();
}

void TestDecoderSystem::passing_reachesBus_andAckFromBusClearsPending()
{
    // Declared before the app folder and the host run, so the directory is removed only after both
    // are gone.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-decoder-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    // The probe sends the start by itself as soon as it sees load_complete, so the test need not
    // guess when the host is ready.
    const QJsonObject startOnLoad{{"on", "load_complete"}, {"send", QJsonObject{{"module", "timing_plugin"},
                                                                                 {"event", "start_decoder_server"}}}};
    const QString log = app.addProbe(QStringLiteral("timing.so"),
                                     {{"moduleId", "timing_plugin"},
                                      {"controlSocket", control},
                                      {"sent", QJsonArray{"start_decoder_server", "ack_transponder_hit", "send_settings_dialogs"}},
                                      {"received", QJsonArray{"transponder_hit", "socket_state", "decoder_state", "settings_dialog"}},
                                      {"actions", QJsonArray{startOnLoad}}});
    // Bad-line passings taken as line 0, and line 0 reported as 4.
    LapvanePaths::ensureDir(LapvanePaths::dataDir());
    QFile custom(LapvanePaths::dataFile("custom_decoder_config.json"));
    QVERIFY(custom.open(QIODevice::WriteOnly));
    custom.write("{\"acceptBadLine\": true}");
    // Closing flushes the text to disk; the host, a separate process, is started only later and
    // finds both files complete.
    custom.close();
    QFile remap(LapvanePaths::dataFile("remap_lines.json"));
    QVERIFY(remap.open(QIODevice::WriteOnly));
    remap.write("{\"0\": 4}");
    remap.close();
    DecoderSimProcess sim;
    // Started before the host, so the simulator is already listening when the link says hello.
    QVERIFY(sim.start());

    HostRun run(app);
    QVERIFY(run.start());
    // Reads the whole log again on each call, so the sizes below are running totals since the host
    // started.
    auto named = [&](const QString &event) { return eventsNamed(readJsonLines(log), event); };
    QVERIFY(waitFor([&] { return !named("socket_state").isEmpty(); }, 15000));
    QCOMPARE(named("socket_state").constFirst().value("module").toString(), QStringLiteral("decoder_plugin"));
    QCOMPARE(named("socket_state").constFirst().value("payload").toObject(), QJsonObject({{"decoderSocket", "ok"}}));
    QVERIFY(sim.waitForEvent("hello", 1, 5000));

    const QJsonObject status{{"status", QJsonObject{{"nodeId", 1}, {"serial", 515}, {"flags", 4}}}};
    // The status comes before the passing because the hit below must carry the serial 515 from it.
    sim.sendItems({status});
    QVERIFY(waitFor([&] { return named("decoder_state").size() >= 1; }, 5000));
    const qint64 time = 1796000000500LL;
    sim.sendItems({QJsonObject{{"passing", QJsonObject{{"id", 77}, {"time", QString::number(time)}, {"line", 1}}}}});
    QVERIFY(waitFor([&] { return named("transponder_hit").size() >= 1; }, 5000));
    const QJsonObject hit = named("transponder_hit").constFirst().value("payload").toObject()
                                .value("hits").toArray().at(0).toObject();
    QCOMPARE(hit.value("transponderId").toInt(), 77);
    QCOMPARE(hit.value("decoderSerial").toInt(), 515);
    // The passing is counted as pending until its acknowledgement arrives.
    QCOMPARE(hit.value("hitsPending").toInt(), 1);

    // The acknowledgement names the passing by the same transponder, timestamp and line that were
    // sent above.
    QVERIFY(sendToProbe(control, {{"module", "timing_plugin"}, {"event", "ack_transponder_hit"},
                                  {"payload", QJsonObject{{"acks", QJsonArray{QJsonObject{
                                      {"transponderId", 77}, {"hitTimestamp", time}, {"lineId", 1}}}}}}}));
    // The acknowledgement goes through the host to the link: the decoder's statuses show the
    // passing pending until the link has it.
    int statuses = named("decoder_state").size();
    // Each turn sends a status and waits for a decoder_state newer than the last one counted, so
    // an old state is never judged. Turns repeat until one shows 0 pending or 15 s have passed.
    QVERIFY(waitFor([&] {
        sim.sendItems({status});
        if (!waitFor([&] { return named("decoder_state").size() > statuses; }, 5000))
            return false;
        statuses = named("decoder_state").size();
        return named("decoder_state").last().value("payload").toObject().value("hitsPending").toInt() == 0;
    }, 15000));

    sim.sendItems({QJsonObject{{"passing", QJsonObject{{"id", 78}, {"time", QString::number(time)}, {"line", 7}}}},
                   QJsonObject{{"passing", QJsonObject{{"id", 79}, {"time", QString::number(time)}, {"line", 2}}}}});
    QVERIFY(waitFor([&] { return named("transponder_hit").size() >= 2; }, 5000));
    const QJsonArray more = named("transponder_hit").last().value("payload").toObject().value("hits").toArray();
    QCOMPARE(more.size(), 2);
    QCOMPARE(more[0].toObject().value("lineId").toInt(), 4);
    QCOMPARE(more[1].toObject().value("lineId").toInt(), 2);

    QVERIFY(sendToProbe(control, {{"event", "send_settings_dialogs"}}));
    QVERIFY(waitFor([&] { return named("settings_dialog").size() >= 1; }, 5000));
    const QJsonObject page = named("settings_dialog").constFirst().value("payload").toObject();
    QCOMPARE(page.value("moduleName").toString(), QStringLiteral("decoder_plugin"));
    // The value belongs to the host's process and means nothing in this one, so it can only be
    // checked for not being 0.
    QVERIFY(page.value("settingsPagePtr").toDouble() != 0);

    // Ends the host through the bus instead of killing it, so the exit code also covers its
    // shutdown with the plug-in loaded.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(15000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(readLines(app.loadLog()).contains(QStringLiteral("ok - Lapvane decoder plugin")));
}

QTEST_MAIN(TestDecoderSystem)
#include "tst_decodersystem.moc"
