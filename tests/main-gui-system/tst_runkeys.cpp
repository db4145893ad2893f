// The run control keys in the real program: lapvane-qt with every plug-in and the probe, offscreen in
// a temporary HOME, the keys typed into the active window as the window system hands them over.
// On "Управление заездом" / "Run control" F4 opens a warm-up, F5 turns it green, F6 finishes and
// Ctrl+B closes the run, which the main database then holds, while a view of the page or the next
// run's name has the focus; on the cash desk's page the same keys do nothing. The run started
// without a name is named in the interface's language, above the clock, on the bus and in the
// archive. Both languages, right after the start.
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QtTest>

using namespace TestSupport;

namespace {

// The flag of a run opened by the warm-up button.
const int warmupFlag = 4;

QJsonObject send(const QString &event, const QJsonObject &payload)
{
    return {{"event", event}, {"payload", payload}};
}

// Two laps of three karts from start on, as the decoder reports them.
QJsonArray passings(qint64 start)
{
    QJsonArray hits;
    for (int kart = 1; kart <= 3; ++kart) {
        for (int lap = 0; lap <= 2; ++lap)
            hits.append(QJsonObject{{"transponderId", 3000 + kart}, {"hitTimestamp", start + kart * 500 + lap * 40000},
                                    {"lineId", 0}, {"batteryVoltage", 3000}});
    }
    return hits;
}

// The live run's last information, or an empty object.
QJsonObject lastRunInfo(E2E::LogTail &log)
{
    const QList<QJsonObject> infos = log.named(QStringLiteral("refresh_run_info"));
    for (int i = infos.size() - 1; i >= 0; --i) {
        const QJsonObject payload = infos.at(i).value(QStringLiteral("payload")).toObject();
        if (!payload.value(QStringLiteral("fromArchive")).toBool(false))
            return payload;
    }
    return {};
}

} // namespace

class TestRunKeys : public QObject
{
    Q_OBJECT
private slots:
    void runKeys_pressTheirButtonsOnRunControlPageOnly_data();
    void runKeys_pressTheirButtonsOnRunControlPageOnly();
};

void TestRunKeys::runKeys_pressTheirButtonsOnRunControlPageOnly_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("deskTab");
    QTest::addColumn<QString>("runTab");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<QString>("runName");
    QTest::newRow("ru") << "ru" << QStringLiteral("Касса") << QStringLiteral("Управление заездом")
                        << QStringList{QStringLiteral("Прогрев\nF4"), QStringLiteral("Старт\nF5"), QStringLiteral("Финиш\nF6"),
                                       QStringLiteral("Закрыть\nCtrl+B")}
                        << QStringLiteral("Заезд №1");
    QTest::newRow("en") << "en" << QStringLiteral("Cash desk") << QStringLiteral("Run control")
                        << QStringList{QStringLiteral("Warm-up\nF4"), QStringLiteral("Start\nF5"), QStringLiteral("Finish\nF6"),
                                       QStringLiteral("Close\nCtrl+B")}
                        << QStringLiteral("Run #1");
}

void TestRunKeys::runKeys_pressTheirButtonsOnRunControlPageOnly()
{
    QFETCH(QString, language);
    QFETCH(QString, deskTab);
    QFETCH(QString, runTab);
    QFETCH(QStringList, buttonTexts);
    QFETCH(QString, runName);
    ProgramWithProbe program;
    QVERIFY(program.prepare(language, 9,
                            {{"sent", QJsonArray{"transponder_hit"}},
                             {"received", QJsonArray{"start_run", "finish_run", "close_run", "new_run_started", "refresh_run_info",
                                                     "run_closed", "run_saved_to_db", "ack_transponder_hit"}}}));
    HostRun host(*program.app);
    QVERIFY(host.start());
    E2E::LogTail log(program.log);
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0 && log.count(QStringLiteral("__control_ready")) > 0; },
                     scaled(60000)),
             qPrintable(host.output()));
    ProbeScreen screen(program.control, log);
    const auto type = [&](const QString &key, const QString &focus) {
        const QJsonObject typed = screen.ask({{"key", key}, {"focus", focus}}, QStringLiteral("__key"));
        return typed.value(QStringLiteral("ok")).toBool() && typed.value(QStringLiteral("activeWindow")).toString() == QLatin1String("MainWindow")
            && typed.value(QStringLiteral("focus")).toString() == focus;
    };
    const auto fromWindow = [&](const QString &event) {
        QList<QJsonObject> sent;
        for (const QJsonObject &line : log.named(event)) {
            if (line.value(QStringLiteral("module")).toString() == QLatin1String("gui_interface"))
                sent << line.value(QStringLiteral("payload")).toObject();
        }
        return sent;
    };

    // Each button shows its key, in the interface's language.
    const QStringList buttons{QStringLiteral("pbOpenWarmup"), QStringLiteral("buttonStartRun"), QStringLiteral("buttonFinishRun"),
                              QStringLiteral("bCloseRun")};
    const QJsonObject shown = screen.widgets(buttons);
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(shown.value(buttons.at(i)).toObject().value(QStringLiteral("text")).toString(), buttonTexts.at(i));
    const QJsonArray tabs = screen.widget(QStringLiteral("mainTabContainer")).value(QStringLiteral("tabs")).toArray();
    const int desk = tabs.toVariantList().indexOf(deskTab);
    const int run = tabs.toVariantList().indexOf(runTab);
    QVERIFY2(desk >= 0 && run >= 0, ProbeScreen::text({{"tabs", tabs}}).constData());

    // On the desk's page the four keys press nothing of the run control page.
    QVERIFY(screen.ask({{"set", "mainTabContainer"}, {"value", desk}}, QStringLiteral("__set")).value(QStringLiteral("ok")).toBool());
    for (const QString &key : {QStringLiteral("F4"), QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("Ctrl+B")})
        QVERIFY2(type(key, QStringLiteral("tvCheckIn")), qPrintable(key));

    // F4 on the run control page, a view of it holding the focus: a warm-up opens. A button that a
    // key had pressed on the desk's page would have sent its request before this one.
    QVERIFY(screen.ask({{"set", "mainTabContainer"}, {"value", run}}, QStringLiteral("__set")).value(QStringLiteral("ok")).toBool());
    QVERIFY(type(QStringLiteral("F4"), QStringLiteral("tvCurrentRunResults")));
    QVERIFY2(waitFor([&] { return !fromWindow(QStringLiteral("start_run")).isEmpty(); }, scaled(20000)), qPrintable(host.output()));
    QCOMPARE(fromWindow(QStringLiteral("start_run")).size(), 1);
    QCOMPARE(fromWindow(QStringLiteral("start_run")).first().value(QStringLiteral("modifier")).toString(), QStringLiteral("control"));
    QVERIFY(fromWindow(QStringLiteral("finish_run")).isEmpty());
    QVERIFY(fromWindow(QStringLiteral("close_run")).isEmpty());
    QVERIFY2(waitFor([&] { return lastRunInfo(log).value(QStringLiteral("flagStatus")).toInt() == warmupFlag; }, scaled(20000)),
             ProbeScreen::text(lastRunInfo(log)).constData());
    const int runId = lastRunInfo(log).value(QStringLiteral("runId")).toInt();
    // Started without a name: named in the interface's language, above the clock too.
    QCOMPARE(lastRunInfo(log).value(QStringLiteral("runName")).toString(), runName);
    QJsonObject label;
    QVERIFY2(screen.waitWidget(QStringLiteral("lRunName"), [&](const QJsonObject &w) { return w.value("text").toString() == runName; },
                               false, scaled(10000), &label),
             ProbeScreen::text(label).constData());

    // F5 with the run's log holding the focus: the same run turns green, no other starts.
    QVERIFY(type(QStringLiteral("F5"), QStringLiteral("tvCurrentRunLog")));
    QVERIFY(waitFor([&] { return fromWindow(QStringLiteral("start_run")).size() == 2; }, scaled(20000)));
    QVERIFY(!fromWindow(QStringLiteral("start_run")).last().contains(QStringLiteral("modifier")));
    QVERIFY2(waitFor([&] { return lastRunInfo(log).value(QStringLiteral("flagStatus")).toInt() != warmupFlag; }, scaled(20000)),
             ProbeScreen::text(lastRunInfo(log)).constData());
    QCOMPARE(lastRunInfo(log).value(QStringLiteral("runId")).toInt(), runId);
    QCOMPARE(log.count(QStringLiteral("new_run_started")), 1);

    // Karts on track, then F6 and Ctrl+B, this one while the next run's name takes typed text.
    QVERIFY(sendToProbe(program.control, send(QStringLiteral("transponder_hit"),
                                              {{"hits", passings(LapvaneClock::currentMSecsSinceEpoch())}})));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("ack_transponder_hit")) > 0; }, scaled(20000)));
    QVERIFY(type(QStringLiteral("F6"), QStringLiteral("tvCurrentRunResults")));
    QVERIFY(waitFor([&] { return fromWindow(QStringLiteral("finish_run")).size() == 1; }, scaled(20000)));
    QCOMPARE(fromWindow(QStringLiteral("finish_run")).first(), (QJsonObject{{"key", "finishButton"}}));
    QVERIFY(type(QStringLiteral("Ctrl+B"), QStringLiteral("leNextRunName")));
    QVERIFY(waitFor([&] { return fromWindow(QStringLiteral("close_run")).size() == 1; }, scaled(20000)));
    QCOMPARE(fromWindow(QStringLiteral("close_run")).first(), (QJsonObject{{"key", "closeRunButton"}}));
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("run_saved_to_db")) > 0; }, scaled(30000)), qPrintable(host.output()));

    // Stored: the one run, with the karts' laps.
    QCOMPARE(E2E::sqlite(E2E::mainDb(), QStringLiteral("SELECT count(*) FROM runs;")), QStringLiteral("1"));
    QCOMPARE(E2E::sqlite(E2E::mainDb(), QStringLiteral("SELECT name FROM runs;")), runName);
    QVERIFY2(E2E::sqlite(E2E::mainDb(), QStringLiteral("SELECT count(*) FROM laps;")).toInt() >= 6,
             qPrintable(E2E::sqlite(E2E::mainDb(), QStringLiteral("SELECT count(*) FROM laps;"))));
    QCOMPARE(fromWindow(QStringLiteral("start_run")).size(), 2);
    QCOMPARE(log.count(QStringLiteral("new_run_started")), 1);
}

QTEST_GUILESS_MAIN(TestRunKeys)
#include "tst_runkeys.moc"
