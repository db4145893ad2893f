// The track-signal plug-ins and the RMonitor feed loaded by the real host, the probe playing
// the timing service, the decoder link and the main window.
#include "boardpeer.h"
#include "testsupport.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

class TestSignalsSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One run start sent by the probe has to come out in three places: as a board command, a light
    // datagram and a feed record. Each peer must be known or connected before that event is sent.
    void hostLoadsAndWiresTheSignalPlugins()
    {
        // Declared first so that the folder is removed last, after the host run and the sockets
        // are gone.
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        for (const char *plugin : {"lapvane-ledscoreboard-plugin.so", "lapvane-startlight-plugin.so",
                                   "lapvane-rmonitor-plugin.so"})
            QVERIFY(app.addPlugin(QLatin1String(plugin)));
        const QString control = tmp.path() + QStringLiteral("/probe.sock");
        const QString log = app.addProbe(
            QStringLiteral("probe.so"),
            {{"moduleId", "timing_plugin"},
             {"controlSocket", control},
             {"sent", QJsonArray{"new_run_started", "refresh_run_info", "startlight_data_received", "clicked"}},
             {"received", QJsonArray{"led_scoreboard_state", "startlight_present", "settings_dialog"}}});

        // The board and light sockets are opened before the host starts, so nothing it sends early
        // is lost.
        BoardPeer board(QStringLiteral("127.0.0.2"), 1234);
        QUdpSocket light;
        QVERIFY(light.bind(QHostAddress(QStringLiteral("127.0.0.1")), 1309));
        QList<QByteArray> lightDatagrams;
        connect(&light, &QUdpSocket::readyRead, this, [&] {
            // The signal is not repeated while a datagram is left unread, so the loop empties the
            // socket. The buffer takes the pending size because a shorter one would cut the
            // datagram.
            while (light.hasPendingDatagrams()) {
                QByteArray d(int(light.pendingDatagramSize()), '\0');
                light.readDatagram(d.data(), d.size());
                lightDatagrams.append(d);
            }
        });

        HostRun run(app);
        QVERIFY(run.start());
        // Reads the log again at each call, so a waiting condition sees new lines.
        auto named = [&](const QString &event) { return eventsNamed(readJsonLines(log), event); };
        // Commands can be sent to the probe only after it reports its control socket ready.
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "__control_ready").isEmpty(); }, 15000));
        const QStringList loadLog = readLines(app.loadLog());
        for (const char *name : {"ok - LED Scoreboard controller plugin", "ok - Starting lights plugin",
                                 "ok - R-Monitor plugin"})
            QVERIFY2(loadLog.contains(QLatin1String(name)), qPrintable(loadLog.join('\n')));

        // The board keeps announcing until the plug-in has its port.
        QVERIFY(waitFor(
            [&] {
                board.send("SCOREBOARD:146:1:1");
                return waitFor([&] { return !named("led_scoreboard_state").isEmpty(); }, 300);
            },
            15000));
        const QJsonObject state = named("led_scoreboard_state").constFirst();
        QCOMPARE(state.value("module").toString(), QStringLiteral("ledscoreboard_plugin"));
        QCOMPARE(state.value("payload").toObject().value("scoreboardId").toString(), QStringLiteral("146:1:1"));

        // The probe speaks here under the decoder's module name, not its own. The address it
        // reports is the one the light socket is bound to.
        QVERIFY(sendToProbe(control, {{"module", "decoder_plugin"},
                                      {"event", "startlight_data_received"},
                                      {"payload", QJsonObject{{"remoteIp", "127.0.0.1"}, {"lightsType", 1}, {"flags", 0}}}}));
        QVERIFY(waitFor([&] { return !named("startlight_present").isEmpty(); }, 10000));

        QTcpSocket client;
        QVERIFY(waitFor(
            [&] {
                // A failed attempt can leave the socket connecting, and it must be idle before
                // connectToHost() is called again.
                client.abort();
                client.connectToHost(QStringLiteral("127.0.0.1"), 50000);
                return client.waitForConnected(300);
            },
            15000));
        QByteArray received;
        // TCP may split a record, so the bytes are collected and searched as a whole.
        connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });

        QVERIFY(sendToProbe(control, {{"event", "new_run_started"},
                                      {"payload", QJsonObject{{"runId", 41},
                                                              {"runNum", 7},
                                                              {"runName", "Вечерний"},
                                                              {"raceId", -1},
                                                              {"waitFirstPassing", false},
                                                              {"flagState", "green"},
                                                              {"finishType", 2},
                                                              {"finishParam", 10}}}}));
        QVERIFY(waitFor([&] { return board.count("SCOREBOARD:MAKESTART") == 1; }, 10000));
        // fromHex() skips the spaces. The list lookup compares whole datagrams, so the length must
        // match too, while other datagrams may come before or after.
        const QByteArray standing = QByteArray::fromHex("AA55FE00FEFFFE80818387 8F9FE0 00000000DEAD");
        QVERIFY(waitFor([&] { return lightDatagrams.contains(standing); }, 10000));
        // The record carries the run number 7, not the run id 41, and the name in UTF-8.
        QVERIFY(waitFor([&] { return received.contains("$B,7,\"" + QStringLiteral("Вечерний").toUtf8() + "\"\r\n"); },
                        10000));

        // The host is asked to end by itself, so the exit code also covers its shutdown with the
        // plug-ins loaded.
        QVERIFY(sendToProbe(control, {{"quit", true}}));
        QVERIFY(run.waitForExit(30000));
        QCOMPARE(run.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSignalsSystem)
#include "tst_signalssystem.moc"
