// SMS-Timing control messages: what each of the eight message kinds makes of the current
// run. The end-to-end cases send each message from a python3-websockets stand-in for the
// SMS-Timing server through the real link to a recording run target.
#include "controlserver.h"
#include "lapvaneclock.h"
#include "smstimingcontrol.h"
#include "smstimingruntarget.h"
#include "wspeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QtTest>

#include <memory>

namespace {

// In milliseconds. The recorder's run clock lies 3600000 below it, so the flag and finish cases
// expect 1772716029123.
const qint64 kNow = 1772719629123LL; // the clock stands still in these tests

// Text that is not a JSON object gives an empty object, the same as "{}".
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// One recorded call: a label chosen by the recorder and the arguments as JSON, so that all kinds
// of command compare alike.
struct Command
{
    QString name;
    QJsonObject payload;
};

// Records the run commands instead of running them.
class RecordingRunTarget : public SmsTimingRunTarget
{
public:
    bool hasRun = false;
    int runId = 17;
    // -1 stands for a run that belongs to no SMS-Timing race, such as one an operator opened.
    int smsRaceId = -1;
    bool finished = false;
    // QMap iterates in key order, which is what makes the lookup below return the lowest car id.
    QMap<int, int> carTransponders; // car id -> transponder id
    QList<Command> commands;

    bool hasCurrentRun() const override { return hasRun; }
    int currentRunId() const override { return runId; }
    int currentRunSmsRaceId() const override { return smsRaceId; }
    bool currentRunFinished() const override { return finished; }
    // The run's own clock: the wall clock has been stepped an hour ahead since the run opened.
    qint64 currentRunNow() const override { return kNow - 3600000; }
    // Searches by value and stops at the first match: with cars 6 and 8 both on transponder 1002
    // it gives 6. Without a match it gives -1.
    int carIdForTransponder(int transponderId) const override
    {
        for (auto it = carTransponders.cbegin(); it != carTransponders.cend(); ++it) {
            if (it.value() == transponderId)
                return it.key();
        }
        return -1;
    }
    void startRun(const QJsonObject &request) override { commands.append({"startRun", request}); }
    void finishCurrentRun(qint64 timestamp) override
    {
        // JSON numbers are held as doubles here; a 13-digit millisecond value fits in one exactly,
        // so comparing with the parsed expectation is sound.
        commands.append({"finishRun", QJsonObject{{"timestamp", double(timestamp)}}});
    }
    void closeCurrentRun() override { commands.append({"closeRun", QJsonObject()}); }
    void insertHit(const QJsonObject &payload) override { commands.append({"insertHit", payload}); }
    void updateCurrentRunParams(const QJsonObject &params) override
    {
        commands.append({"updateRunParams", params});
    }
};

} // namespace

// Feeds SMS-Timing messages to the control object and compares the run commands that come out with
// expected JSON. The end-to-end cases go through deliver(): the fake peer sends text over a
// WebSocket, ControlServer emits it as a signal, SmsTimingControl handles it and the recorder
// notes the command. The peer, server and connection live for the whole class, while recorder and
// control are renewed before each test and data row. The request builders are static and are also
// tested directly, without the link.
class TestSmsTimingControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void messageFromServer_becomesRunCommand_data();
    void messageFromServer_becomesRunCommand();

    void startRequest_data();
    void startRequest();
    void startRequest_driversAndKarts();
    void paramsUpdate_keepsSecondsAndAcceptsMinutesSeconds_data();
    void paramsUpdate_keepsSecondsAndAcceptsMinutesSeconds();
    void timingStarted_sameIdTwice_startsOnceButFollowsSession();
    void raceStart_ofAnnouncedSession_hasNoModifier();

private:
    void deliver(const QString &text); // from the fake server through the link

    std::unique_ptr<WsPeer> m_peer;
    std::unique_ptr<ControlServer> m_server;
    RecordingRunTarget m_target;
    // Works on m_target through a pointer; declared after it, so it is destroyed first.
    std::unique_ptr<SmsTimingControl> m_control;
    // Counts handled messages, ignored ones included, so deliver() can also wait for a message
    // that causes no command.
    int m_delivered = 0;
};

void TestSmsTimingControl::initTestCase()
{
    // Set before the server exists, so that nothing in these tests reads the moving clock.
    LapvaneClock::setFixed(kNow);
    m_peer.reset(new WsPeer);
    QVERIFY(m_peer->start());
    // The peer picks the port, and its connections are named after this label: the first one is
    // "sms#1", to which deliver() sends.
    const int port = m_peer->listen("sms");
    QVERIFY(port > 0);

    m_server.reset(new ControlServer);
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    m_server->setOptions(options);
    m_server->setResourceIds({1});
    m_server->setSmsTimingSocketUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port));
    // The plug-in's slot: queued into its thread, one message at a time.
    connect(m_server.get(), &ControlServer::smsTimingControlMessage, this, [this](const QJsonObject &o) {
        // initTestCase() runs before the first init(), so no control exists yet while the link
        // comes up.
        if (m_control)
            m_control->handleMessage(o);
        // Raised only after the handler has returned; when deliver() sees the new count, the
        // command is already recorded.
        ++m_delivered;
    });
    m_server->start();
    // Proves that the link is open before a test sends on it.
    QVERIFY(!m_peer->waitForEvent("msg", "sms#1", 5000).isEmpty()); // its BcStart
}

void TestSmsTimingControl::cleanupTestCase()
{
    // The server goes first, so its end of the link closes while the peer is still running.
    m_server.reset();
    m_peer.reset();
    LapvaneClock::reset();
}

// Runs before every data row too, so no announced session or remembered start id leaks from one
// row to the next.
void TestSmsTimingControl::init()
{
    // Assigns into the same object, so its address stays valid for the control that is replaced on
    // the next line.
    m_target = RecordingRunTarget();
    m_control.reset(new SmsTimingControl(&m_target));
}

// The answer comes back through the event loop, so this spins the loop until the message has been
// handled, for at most 5 seconds.
void TestSmsTimingControl::deliver(const QString &text)
{
    // Must be read before sending, or a quick delivery could already be counted in it.
    const int before = m_delivered;
    m_peer->send(QJsonObject{{"cmd", "send"}, {"conn", "sms#1"}, {"text", text}});
    QTRY_VERIFY_WITH_TIMEOUT(m_delivered == before + 1, 5000);
}

void TestSmsTimingControl::messageFromServer_becomesRunCommand_data()
{
    QTest::addColumn<bool>("hasRun");
    QTest::addColumn<int>("runSmsRaceId");
    QTest::addColumn<bool>("runFinished");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("command"); // empty: nothing happens
    QTest::addColumn<QString>("payload"); // expected payload, JSON

    // Flags and the finish take the run's clock, not the stepped wall clock.
    const QString now = QString::number(kNow - 3600000);

    // 0:15:30 is 15 * 60 + 30 = 930 seconds. Kart serial 5005 is the transponder of car 3 in the
    // recorder's table, and MostLaps gives sort mode 1. No session was announced, so the run is
    // only prepared, with the "control" modifier.
    QTest::newRow("RaceStart, no run: prepared run under control")
        << false << -1 << false
        << R"({"$type":"RaceStart","RaceId":42,"Name":"Heat 3","DurationTime":"0:15:30","ScoringMode":"MostLaps",
              "Drivers":[{"DriverId":7,"Alias":"Ann","Kart":{"Serial":5005}}]})"
        << "startRun"
        << R"({"smsRaceId":42,"runName":"Heat 3","useAutoFinish":"TIME","autoFinishParam":930,"modifier":"control",
              "sortMode":1,"waitFirstPassing":false,"preparation":[{"competitorId":7,"name":"Ann","carId":3}]})";
    // A different current race does not block the start. Without a name the request has no
    // runName, and without a scoring mode it sorts by 0.
    QTest::newRow("RaceStart, other race current") << true << 41 << false
        << R"({"$type":"RaceStart","RaceId":42,"DurationLaps":12})" << "startRun"
        << R"({"smsRaceId":42,"useAutoFinish":"LAPS","autoFinishParam":12,"modifier":"control","sortMode":0,
              "waitFirstPassing":false,"preparation":[]})";
    QTest::newRow("RaceStart, same race current: ignored") << true << 42 << false
        << R"({"$type":"RaceStart","RaceId":42})" << "" << "";
    // The operator's run has race id -1 and the message has none; a missing id may not be taken as
    // a new race that replaces the run.
    QTest::newRow("RaceStart without RaceId over an operator's run: ignored") << true << -1 << false
        << R"({"$type":"RaceStart","Name":"x"})" << "" << "";

    // The green flag is a startRun with an empty request, unlike RaceStart, whose request
    // describes the run.
    QTest::newRow("TimingStartedNotification: green flag") << true << 42 << false
        << R"({"$type":"TimingStartedNotification","Id":5,"SessionId":42})" << "startRun" << "{}";
    QTest::newRow("TimingStartedNotification, other session") << true << 42 << false
        << R"({"$type":"TimingStartedNotification","Id":5,"SessionId":43})" << "" << "";

    // The timestamp comes from currentRunNow(), an hour behind the fixed wall clock; using the
    // wall clock would put the finish 3600000 ms too late.
    QTest::newRow("CheckeredFlagNotification: finish now") << true << 42 << false
        << R"({"$type":"CheckeredFlagNotification","SessionId":42})" << "finishRun"
        << QStringLiteral(R"({"timestamp":%1})").arg(now);
    QTest::newRow("CheckeredFlagNotification, already finished") << true << 42 << true
        << R"({"$type":"CheckeredFlagNotification","SessionId":42})" << "" << "";

    QTest::newRow("SessionFinishedNotification: close") << true << 42 << false
        << R"({"$type":"SessionFinishedNotification","SessionId":42})" << "closeRun" << "{}";
    QTest::newRow("SessionStoppedNotification: close") << true << 42 << false
        << R"({"$type":"SessionStoppedNotification","SessionId":42})" << "closeRun" << "{}";
    QTest::newRow("SessionFinishedNotification, no run") << false << -1 << false
        << R"({"$type":"SessionFinishedNotification","SessionId":42})" << "" << "";
    // Here a missing id must not match the -1 of a run without a race, or the message would close
    // the operator's run.
    QTest::newRow("SessionStoppedNotification without id over an operator's run: ignored")
        << true << -1 << false << R"({"$type":"SessionStoppedNotification"})" << "" << "";

    // A flag is entered as a hit of the current run, so it carries that run's id, 17 in the
    // recorder.
    QTest::newRow("SessionPausedNotification: red flag") << true << 42 << false
        << R"({"$type":"SessionPausedNotification","SessionId":42})" << "insertHit"
        << QStringLiteral(R"({"flag":"RED","timestamp":%1,"runId":17})").arg(now);
    QTest::newRow("SessionResumedNotification: green flag") << true << 42 << false
        << R"({"$type":"SessionResumedNotification","SessionId":42})" << "insertHit"
        << QStringLiteral(R"({"flag":"GREEN","timestamp":%1,"runId":17})").arg(now);
    // Session ids are not converted from text, whereas a kart's serial may be numeric text.
    QTest::newRow("SessionPausedNotification, id as text: ignored") << true << 42 << false
        << R"({"$type":"SessionPausedNotification","SessionId":"42"})" << "" << "";

    // 1:05:59 is 3600 + 300 + 59 = 3959 seconds. finishParam holds the whole minutes, 65, and
    // finishParamSeconds keeps what that rounding loses.
    QTest::newRow("RaceAdvice: new parameters") << true << 42 << false
        << R"({"$type":"RaceAdvice","RaceId":42,"Name":"Final","DurationTime":"1:05:59","ScoringMode":"MostLaps"})"
        << "updateRunParams"
        << R"({"runName":"Final","finishType":1,"finishParam":65,"finishParamSeconds":3959,"sortType":1})";
    QTest::newRow("RaceAdvice, other race") << true << 41 << false
        << R"({"$type":"RaceAdvice","RaceId":42,"DurationLaps":5})" << "" << "";

    // Kinds are matched with case: "raceStart" is not "RaceStart".
    QTest::newRow("unknown kind") << true << 42 << false
        << R"({"$type":"raceStart","RaceId":1})" << "" << "";
    QTest::newRow("no kind") << true << 42 << false << R"({"SessionId":42})" << "" << "";
    QTest::newRow("kind not a string") << true << 42 << false
        << R"({"$type":7,"SessionId":42})" << "" << "";
}

void TestSmsTimingControl::messageFromServer_becomesRunCommand()
{
    QFETCH(bool, hasRun);
    QFETCH(int, runSmsRaceId);
    QFETCH(bool, runFinished);
    QFETCH(QString, message);
    QFETCH(QString, command);
    QFETCH(QString, payload);

    m_target.hasRun = hasRun;
    m_target.smsRaceId = runSmsRaceId;
    m_target.finished = runFinished;
    // Car 9 is there so that a lookup returning just any car could be told from a right one.
    m_target.carTransponders = {{3, 5005}, {9, 77}};

    // Folds the line breaks and indents of the raw strings above into single spaces; the values in
    // them hold no longer gaps, so the content stays the same.
    deliver(QString(message).simplified());
    if (command.isEmpty()) {
        // deliver() has waited for the handler, so an empty list means the message was ignored,
        // not that it is still under way.
        QCOMPARE(m_target.commands.size(), 0);
        return;
    }
    QCOMPARE(m_target.commands.size(), 1);
    QCOMPARE(m_target.commands.at(0).name, command);
    // Objects compare without regard to key order, but a missing or extra key fails, so each row
    // also fixes which keys must be absent.
    QCOMPARE(m_target.commands.at(0).payload, parse(payload));
}

void TestSmsTimingControl::startRequest_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("currentSession");
    QTest::addColumn<QString>("expected");

    QTest::newRow("h:m:s in seconds") << R"({"RaceId":1,"DurationTime":"0:15:30"})" << -1
        << R"({"smsRaceId":1,"useAutoFinish":"TIME","autoFinishParam":930,"modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // A start request needs all three fields; buildParamsUpdate() reads the same "15:30" as 930
    // seconds.
    QTest::newRow("two fields fall back to 600") << R"({"RaceId":1,"DurationTime":"15:30"})" << -1
        << R"({"smsRaceId":1,"useAutoFinish":"TIME","autoFinishParam":600,"modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // The leading space and the fraction are dropped: 3600 + 5 = 3605.
    QTest::newRow("text after the seconds ignored") << R"({"RaceId":1,"DurationTime":" 1:00:05.500"})" << -1
        << R"({"smsRaceId":1,"useAutoFinish":"TIME","autoFinishParam":3605,"modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    QTest::newRow("time wins over laps") << R"({"RaceId":1,"DurationTime":"0:10:00","DurationLaps":20})" << -1
        << R"({"smsRaceId":1,"useAutoFinish":"TIME","autoFinishParam":600,"modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // The key alone selects a finish by laps; its text value is not converted and counts as 0.
    QTest::newRow("laps as text count 0") << R"({"RaceId":1,"DurationLaps":"20"})" << -1
        << R"({"smsRaceId":1,"useAutoFinish":"LAPS","autoFinishParam":0,"modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // What the message lacks is left out of the request instead of being filled with a default: no
    // smsRaceId and no finish keys.
    QTest::newRow("no duration, no RaceId") << R"({"Name":"x","ScoringMode":"BestLap"})" << -1
        << R"({"runName":"x","modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // RaceId equals the session passed in, so timing is already announced and the "control"
    // modifier is left out.
    QTest::newRow("session announced: no modifier") << R"({"RaceId":8})" << 8
        << R"({"smsRaceId":8,"sortMode":0,"waitFirstPassing":false,"preparation":[]})";
    // The text "8" does not equal session 8, so the modifier stays, and the id goes on as text.
    QTest::newRow("RaceId copied as received") << R"({"RaceId":"8"})" << 8
        << R"({"smsRaceId":"8","modifier":"control","sortMode":0,"waitFirstPassing":false,"preparation":[]})";
}

void TestSmsTimingControl::startRequest()
{
    QFETCH(QString, message);
    QFETCH(int, currentSession);
    QFETCH(QString, expected);
    // No row here has drivers, so the lookup can answer -1 to everything.
    const QJsonObject request = SmsTimingControl::buildStartRequest(parse(message), currentSession,
                                                                    [](int) { return -1; });
    QCOMPARE(request, parse(expected));
}

void TestSmsTimingControl::startRequest_driversAndKarts()
{
    // Two cars share 1002 to test which one wins, and car 10 has transponder 0 to catch a missing
    // serial read as 0.
    m_target.carTransponders = {{4, 1001}, {6, 1002}, {8, 1002}, {10, 0}};
    const QJsonObject message = parse(R"({"RaceId":3,"Drivers":[
        {"DriverId":1,"Alias":"A","Kart":{"Serial":1002}},
        {"DriverId":2,"Alias":"B","Kart":{"Serial":"1001"}},
        {"DriverId":3,"Alias":"C","Kart":{"Serial":4040}},
        {"DriverId":"x4","Alias":"D"},
        {"DriverId":5,"Kart":{"Serial":"no"}}]})");
    const QJsonObject request = SmsTimingControl::buildStartRequest(
        message, -1, [this](int t) { return m_target.carIdForTransponder(t); });
    const QJsonArray prep = request.value("preparation").toArray();
    // Every driver gets an entry in message order, also one without a car.
    QCOMPARE(prep.size(), 5);
    QCOMPARE(prep.at(0).toObject(), parse(R"({"competitorId":1,"name":"A","carId":6})")); // lowest car id
    QCOMPARE(prep.at(1).toObject(), parse(R"({"competitorId":2,"name":"B","carId":4})")); // numeric text
    QCOMPARE(prep.at(2).toObject(), parse(R"({"competitorId":3,"name":"C","carId":-1})")); // unknown kart
    // No kart: no car, not the car without a transponder (id 10, transponder 0).
    QCOMPARE(prep.at(3).toObject(), parse(R"({"competitorId":"x4","name":"D","carId":-1})"));
    // No alias means no name key at all, and a serial that is not a number finds no car.
    QCOMPARE(prep.at(4).toObject(), parse(R"({"competitorId":5,"carId":-1})"));
}

void TestSmsTimingControl::paramsUpdate_keepsSecondsAndAcceptsMinutesSeconds_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("h:m:s keeps the seconds") << R"({"DurationTime":"1:05:59"})"
        << R"({"finishType":1,"finishParam":65,"finishParamSeconds":3959,"sortType":0})";
    // Two fields are read as minutes and seconds: 15 * 60 + 30 = 930.
    QTest::newRow("m:s accepted") << R"({"DurationTime":"15:30"})"
        << R"({"finishType":1,"finishParam":15,"finishParamSeconds":930,"sortType":0})";
    QTest::newRow("unreadable: 10 minutes") << R"({"DurationTime":"soon"})"
        << R"({"finishType":1,"finishParam":10,"finishParamSeconds":600,"sortType":0})";
    QTest::newRow("a single number is no duration") << R"({"DurationTime":"90"})"
        << R"({"finishType":1,"finishParam":10,"finishParamSeconds":600,"sortType":0})";
    // A finish by laps has type 2 and no finishParamSeconds.
    QTest::newRow("laps") << R"({"DurationLaps":14,"ScoringMode":"MostLaps","Name":"R"})"
        << R"({"runName":"R","finishType":2,"finishParam":14,"sortType":1})";
    QTest::newRow("time wins over laps") << R"({"DurationTime":"0:20:00","DurationLaps":14})"
        << R"({"finishType":1,"finishParam":20,"finishParamSeconds":1200,"sortType":0})";
    // Without a duration the finish keys are absent, so the current finish is not touched;
    // sortType is written even when no scoring mode came.
    QTest::newRow("nothing to change but sorting") << R"({"Name":"N"})" << R"({"runName":"N","sortType":0})";
}

void TestSmsTimingControl::paramsUpdate_keepsSecondsAndAcceptsMinutesSeconds()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(SmsTimingControl::buildParamsUpdate(parse(message)), parse(expected));
}

void TestSmsTimingControl::timingStarted_sameIdTwice_startsOnceButFollowsSession()
{
    m_target.hasRun = true;
    m_target.smsRaceId = 42;
    deliver(R"({"$type":"TimingStartedNotification","Id":5,"SessionId":42})");
    // Same start id, new session: no second start may follow, yet the session has to be taken
    // over.
    deliver(R"({"$type":"TimingStartedNotification","Id":5,"SessionId":43})");
    QCOMPARE(m_target.commands.size(), 1);
    QCOMPARE(m_control->currentSessionId(), 43);
    QCOMPARE(m_control->lastTimingStartId(), 5);
}

void TestSmsTimingControl::raceStart_ofAnnouncedSession_hasNoModifier()
{
    // Timing of session 42 announced before its race: the run starts under green at once.
    deliver(R"({"$type":"TimingStartedNotification","Id":9,"SessionId":42})");
    // With no run open the announcement starts nothing; it only leaves session 42 remembered for
    // the RaceStart that follows.
    QCOMPARE(m_target.commands.size(), 0);
    deliver(R"({"$type":"RaceStart","RaceId":42,"Name":"Late"})");
    QCOMPARE(m_target.commands.size(), 1);
    QCOMPARE(m_target.commands.at(0).name, QStringLiteral("startRun"));
    // Checks that the key is absent, since an empty modifier would still be a key in the request.
    QVERIFY(!m_target.commands.at(0).payload.contains("modifier"));
    QCOMPARE(m_target.commands.at(0).payload.value("smsRaceId").toInt(), 42);
}

// Provides a QCoreApplication, whose event loop the socket link and the waits in deliver() need,
// without requiring a display.
QTEST_GUILESS_MAIN(TestSmsTimingControl)
#include "tst_smstimingcontrol.moc"
