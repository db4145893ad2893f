// Opening races and merging registrations in the real lapvane-qt with the database and race
// plug-ins: one probe in the main window's place, another as the remote service link.
#include "lapvanepaths.h"
#include "testsupport.h"
#include "../race-model/racetestutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Payloads of one event sent by the race plug-in, in log order. The log is read again from the
// start at each call because the host process is still writing it, which makes the function fit
// for polling in waitFor.
QList<QJsonObject> fromRace(const QString &log, const QString &event)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : eventsNamed(readJsonLines(log), event))
        if (e.value("module").toString() == "race_plugin")
            out << e.value("payload").toObject();
    return out;
}

// Wraps an event in the form the probes take: the module it is to be sent as, the event name and
// its payload.
QJsonObject command(const QString &module, const QString &event, const QJsonObject &payload)
{
    return {{"module", module}, {"event", event}, {"payload", payload}};
}

} // namespace

class TestRaceOpenSystem : public QObject
{
    Q_OBJECT
private slots:
    void newRace_linkAndRegistrationsFromTheRemoteService();
};

void TestRaceOpenSystem::newRace_linkAndRegistrationsFromTheRemoteService()
{
    // Cleared before the host starts, so the new race is the single row and gets id 1; both are
    // expected further down.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-race-plugin.so")));
    const QString gui = tmp.path() + QStringLiteral("/gui.sock");
    const QString remote = tmp.path() + QStringLiteral("/remote.sock");
    // The race events read from this log later have to be named under "received", and clicked,
    // which the test makes the probe send, under "sent". A new check on another event needs its
    // name added here.
    const QString guiLog = app.addProbe(
        QStringLiteral("gui.so"),
        {{"moduleId", "gui_interface"}, {"controlSocket", gui}, {"mainWidget", true}, {"sent", QJsonArray{"clicked"}},
         {"received", QJsonArray{"insert_tab", "race_mode", "update_race_internal", "cleanup_race"}}});
    const QString remoteLog = app.addProbe(
        QStringLiteral("remote.so"),
        {{"moduleId", "remote_service"}, {"controlSocket", remote},
         {"sent", QJsonArray{"track_id_updated", "remote_race_loaded", "online_service_status"}},
         {"received", QJsonArray{"update_race", "load_remote_race", "change_pilot_team", "rename_race_competitor"}}});
    // Set before the host is started, because the process takes over the environment at its start;
    // the link text and race name compared below are Russian.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    HostRun host(app);
    QVERIFY(host.start());
    // Both probes must report that their control socket is ready before the first command, or a
    // command could be sent to a socket that isn't there yet.
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(guiLog), "__control_ready").isEmpty()
                                 && !eventsNamed(readJsonLines(remoteLog), "__control_ready").isEmpty(); }, 20000));

    QVERIFY(sendToProbe(gui, command("gui_interface", "clicked", {{"key", "new_race"}})));
    QVERIFY(waitFor([&] { return !fromRace(guiLog, "race_mode").isEmpty(); }, 15000));
    QCOMPARE(fromRace(guiLog, "race_mode").last().value("raceId").toInt(), 1);

    // The link follows the track's prefix, checked before it goes into the label.
    QVERIFY(sendToProbe(remote, command("remote_service", "track_id_updated", {{"urlPrefix", "kart7"}})));
    QString label;
    // The prefix arrives through the other probe, so there is no telling when the label follows.
    // Each attempt asks for the label again and reads the answer until the prefix is in it.
    QVERIFY2(waitFor([&] {
        // The number of answers so far is noted before asking, and one more is waited for, so an
        // answer to an earlier request is never taken for the new one.
        const int asked = eventsNamed(readJsonLines(guiLog), "__widgets").size();
        sendToProbe(gui, {{"widgets", QJsonArray{"lRaceLink"}}});
        if (!waitFor([&] { return eventsNamed(readJsonLines(guiLog), "__widgets").size() > asked; }, 5000))
            return false;
        label = eventsNamed(readJsonLines(guiLog), "__widgets").last().value("widgets").toObject()
                    .value("lRaceLink").toObject().value("text").toString();
        return label.contains("https://kart7.");
    }, 10000), qPrintable(label));
    QVERIFY(label.endsWith(">Ссылка</a>"));
    // The GUID in the link is the one the new race's row holds from the start.
    const int at = label.indexOf("/races/?raceId=");
    QVERIFY(at > 0);
    // 15 is the length of the searched text "/races/?raceId=", and the quote that closes the href
    // ends the GUID. With at = 30 and the quote at 87, it takes 87 - 30 - 15 = 42 characters from
    // position 45: 36 for the GUID and three for each encoded brace.
    const QString guid = QUrl::fromPercentEncoding(label.mid(at + 15, label.indexOf('"', at) - at - 15).toUtf8());
    QVERIFY2(guid.startsWith('{') && guid.endsWith('}'), qPrintable(guid));
    // The count and the columns come from one query: exactly one race exists, and its column and
    // its JSON both hold the GUID from the link.
    QCOMPARE(RaceTest::sqlite("SELECT count(*), race_name, race_guid, json_extract(race_data,'$.raceGuid') FROM races;"),
             QString("1|Новая гонка|%1|%1").arg(guid));

    // Two registrations merged, one of them then removed and confirmed.
    const QJsonArray regs{QJsonObject{{"regUuid", "r-1"}, {"regnum", "A1"}, {"name", "Первый"}},
                          QJsonObject{{"regUuid", "r-2"}, {"regnum", "A2"}, {"name", "Второй"}}};
    QVERIFY(sendToProbe(remote, command("remote_service", "remote_race_loaded", {{"raceGuid", guid}, {"racers", regs}})));
    QVERIFY(waitFor([&] { return fromRace(remoteLog, "change_pilot_team").size() == 2; }, 10000));
    // The row is written by another process, so it is polled and not read once; the messages
    // arriving don't prove that the record is already stored.
    QVERIFY(waitFor([&] {
        return RaceTest::storedRecord(1).value("racers").toArray().size() == 2;
    }, 10000));
    QVERIFY(sendToProbe(remote, command("remote_service", "remote_race_loaded",
                                        {{"raceGuid", guid},
                                         {"racers", QJsonArray{QJsonObject{{"regUuid", "r-1"}, {"regnum", "REMOVE"}}}}})));
    // Other update_race messages may be in the log, so the removal is searched for by its command;
    // until it appears the lambda returns false and waitFor tries again.
    QVERIFY(waitFor([&] {
        for (const QJsonObject &p : fromRace(remoteLog, "update_race"))
            if (p.value("command").toString() == "removeRacers")
                return p.value("removePilotsList").toArray() == QJsonArray{"r-1"};
        return false;
    }, 10000));
    QVERIFY(waitFor([&] { return RaceTest::storedRecord(1).value("racers").toArray().size() == 1; }, 10000));

    // The host is asked to quit through the probe in the main window's place, and the test passes
    // only if the process then ends within 30 seconds.
    QVERIFY(sendToProbe(gui, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

QTEST_MAIN(TestRaceOpenSystem)
#include "tst_raceopensystem.moc"
