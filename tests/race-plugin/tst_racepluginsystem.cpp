// The race plug-in in the real lapvane-qt with the database and timing plug-ins: a probe in the
// main window's place asks for new races and sees the tab, race mode and requests on the bus.
#include "lapvanepaths.h"
#include "testsupport.h"
#include "../race-model/racetestutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Events of the race plug-in only (other plug-ins ask for karts too).
QList<QJsonObject> named(const QString &log, const QString &event)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : eventsNamed(readJsonLines(log), event))
        if (event.startsWith("__") || e.value("module").toString() == "race_plugin")
            out << e;
    return out;
}

QJsonObject clicked(const QString &key)
{
    return {{"module", "gui_interface"}, {"event", "clicked"}, {"payload", QJsonObject{{"key", key}}}};
}

} // namespace

class TestRacePluginSystem : public QObject
{
    Q_OBJECT
private slots:
    void newRace_fromTheMainWindow();
};

void TestRacePluginSystem::newRace_fromTheMainWindow()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-race-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/gui.sock");
    const QString log = app.addProbe(
        QStringLiteral("gui.so"),
        {{"moduleId", "gui_interface"}, {"controlSocket", control},
         {"sent", QJsonArray{"clicked"}},
         {"received", QJsonArray{"insert_tab", "close_tab", "race_mode", "update_race_internal", "read_cars_list",
                                 "send_intervals_report", "get_active_run_info", "cleanup_race", "cars_list_changed",
                                 "load_remote_race"}}});
    // The operator's language is Russian here, so the tab keeps its Russian caption.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty(); }, 20000));

    QVERIFY(sendToProbe(control, clicked("new_race")));
    QVERIFY(waitFor([&] { return !named(log, "send_intervals_report").isEmpty(); }, 15000));
    const QList<QJsonObject> inserts = named(log, "insert_tab");
    QCOMPARE(inserts.size(), 1);
    const QJsonObject insert = inserts.first().value("payload").toObject();
    QCOMPARE(insert.value("tabCaption").toString(), QStringLiteral("Управление гонкой"));
    QCOMPARE(insert.value("index").toInt(-1), 0);
    QCOMPARE(insert.value("moduleName").toString(), QStringLiteral("race_plugin"));
    QVERIFY(insert.value("tabWidget").toDouble() > 0);
    bool reset = false;
    for (const QJsonObject &e : named(log, "update_race_internal"))
        reset = reset || e.value("payload").toObject().value("race_command").toString() == "reset_race";
    QVERIFY(reset);
    QCOMPARE(named(log, "race_mode").last().value("payload").toObject(),
             (QJsonObject{{"isRaceMode", true}, {"raceId", 1}}));
    QCOMPARE(named(log, "read_cars_list").size(), 1);
    QCOMPARE(named(log, "read_cars_list").first().value("payload").toObject(), QJsonObject());
    QVERIFY(named(log, "get_active_run_info").isEmpty());
    QCOMPARE(RaceTest::sqlite("SELECT count(*) FROM races;"), QStringLiteral("1"));

    // A second new race comes in the same tab, with a row of its own.
    QVERIFY(sendToProbe(control, clicked("new_race")));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> modes = named(log, "race_mode");
        return !modes.isEmpty() && modes.last().value("payload").toObject().value("raceId").toInt() == 2;
    }, 15000));
    QCOMPARE(named(log, "insert_tab").size(), 1);
    QVERIFY(named(log, "get_active_run_info").isEmpty());
    QCOMPARE(RaceTest::sqlite("SELECT group_concat(id) FROM races;"), QStringLiteral("1,2"));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

QTEST_MAIN(TestRacePluginSystem)
#include "tst_racepluginsystem.moc"
