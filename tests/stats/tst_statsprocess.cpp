// The statistics plug-in inside the real lapvane-qt with the database plug-in; a probe plays
// the main window ("gui_interface") and records the bus.
#include "statstestutil.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

// The one test here needs separate plug-in libraries, a running host process and a control socket,
// so it covers what the in-process tests cannot: loading, translation and shutdown.
class TestStatsProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabOnClick_carsListAsked_cleanShutdown();
};

void TestStatsProcess::tabOnClick_carsListAsked_cleanShutdown()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin("lapvane-database-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-stats-plugin.so"));
    const QString control = tmp.path() + "/gui.sock";
    // The probe declares the events it sends and receives and writes what it sees as JSON lines to
    // the log, which the test reads back again and again.
    const QString log = app.addProbe("gui.so", {{"moduleId", "gui_interface"},
                                                {"controlSocket", control},
                                                {"sent", QJsonArray{"clicked"}},
                                                {"received", QJsonArray{"insert_tab", "close_tab", "read_cars_list"}}});
    HostRun run(app);
    QVERIFY(run.start());
    // Nothing can be sent to the probe before its control socket is ready, so the test waits for
    // the marker line first.
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "__control_ready").isEmpty(); }, 20000));

    // "load_complete" made the plug-in ask the database for its cars.
    const QList<QJsonObject> asks = eventsNamed(readJsonLines(log), "read_cars_list");
    // The log is read without a further wait: the request must already be there when the probe
    // reports ready, and only once.
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.first().value("module").toString(), QStringLiteral("stats_plugin"));

    const QJsonObject click{{"event", "clicked"}, {"payload", QJsonObject{{"key", "show_statistics"}}}};
    QVERIFY(sendToProbe(control, click));
    QVERIFY(sendToProbe(control, click));
    QVERIFY(waitFor([&] { return eventsNamed(readJsonLines(log), "insert_tab").size() == 2; }, 10000));
    const QList<QJsonObject> inserts = eventsNamed(readJsonLines(log), "insert_tab");
    for (const QJsonObject &insert : inserts) {
        const QJsonObject payload = insert.value("payload").toObject();
        QCOMPARE(insert.value("module").toString(), QStringLiteral("stats_plugin"));
        // The default of -1 makes a missing "index" fail, where a default of 0 would let it pass.
        QCOMPARE(payload.value("index").toInt(-1), 0);
        QCOMPARE(payload.value("moduleName").toString(), QStringLiteral("stats_plugin"));
        // The host loads the English translation.
        QCOMPARE(payload.value("tabCaption").toString(), QStringLiteral("Statistics"));
        QVERIFY(payload.value("tabWidget").toDouble() > 0);
    }
    // Equal payloads include the widget's address, so both clicks led to the same tab.
    QCOMPARE(inserts.at(0).value("payload"), inserts.at(1).value("payload"));
    QVERIFY(eventsNamed(readJsonLines(log), "close_tab").isEmpty());

    // The plug-in deletes the tab it still holds when the host shuts down.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(20000));
    // A crash while plug-ins and the tab are being torn down would show here as another exit code.
    QCOMPARE(run.exitCode(), 0);
    // On failure the whole load log is printed, since the missing line alone would not say what
    // went wrong.
    QVERIFY2(readLines(app.loadLog()).contains(QStringLiteral("ok - Run statistics")),
             qPrintable(readLines(app.loadLog()).join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestStatsProcess)
#include "tst_statsprocess.moc"
