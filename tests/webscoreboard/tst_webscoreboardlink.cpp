// The run mirror's local link: opening messages, BINLAPS frames, live feed, answer routing,
// requests and client limits, with python3 websockets clients on loopback.
#include "clientgate.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using WebFixture::compact;
using WebFixture::parse;

namespace {

// The eight ASCII bytes "BINLAPS:" in hex. A frame with no laps is just this prefix, and lap
// records follow it directly.
const QString binPrefixHex = QStringLiteral("42494e4c4150533a");
// The desk's answer to a cashier's login on the connection %1.
const QString loginOk = QStringLiteral(
    R"({"linkGuid":"%1","loginStatus":"ok","code":"cashier_login","cashierLoginData":{"cashierToken":"{t}","cashierName":"K"}})");

// One lap that fills every field of a record, so the frame test can compare whole bytes. It lists
// five sectors while a record has room for four; 17000 does not appear in the expected frame.
// Another lapTime with the same ids stands for a correction of the same lap.
QJsonObject exampleLap(int lapTime = 57500)
{
    QJsonObject lap = parse(QStringLiteral(
        R"({"competitorId":7,"lapId":88,"lapNum":3,"currentLapNum":4,"lapPosition":1,"sectors":[19000,0,20500,18000,17000],)"
        R"("timestamp":1700000123456,"lapFlags":["YELLOW","BESTSECTOR_2","FORCERESTART"],"lapType":["PITOUT","INVALID"]})"));
    lap.insert(QStringLiteral("lapTime"), lapTime);
    return lap;
}

// The run id matches the one in the removeLaps test, so laps stored through here are the ones that
// test removes.
QJsonObject lapsCommand(const QJsonArray &laps)
{
    return {{QStringLiteral("update_laps"), QJsonObject{{QStringLiteral("runId"), 1}, {QStringLiteral("laps"), laps}}}};
}

// The two ids are what a lap needs to get a record at all, as the last two rows of lapRecords_data
// show. Flags and sectors are left out.
QJsonObject simpleLap(int competitorId, int lapId, int lapTime)
{
    return {{QStringLiteral("competitorId"), competitorId}, {QStringLiteral("lapId"), lapId}, {QStringLiteral("lapTime"), lapTime}};
}

// Records of a BINLAPS frame as (competitor, lap id, lap time).
QList<QVector<int>> records(const QString &hex)
{
    // Hex text is plain ASCII, so Latin-1 loses nothing.
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    QList<QVector<int>> list;
    // Starts after the 8-byte prefix and steps by the record size of 52. A prefix alone gives an
    // empty list, and a cut-off last record is dropped, so a test that cares about the exact
    // length must compare the frame itself.
    for (int at = 8; at + 52 <= bytes.size(); at += 52) {
        const char *r = bytes.constData() + at;
        // Integers are little-endian whatever the machine. Competitor is at offset 0, lap id at 4,
        // and lap time at 32, after lap number, current lap number, position and the first three
        // sectors.
        list << QVector<int>{qFromLittleEndian<qint32>(r), qFromLittleEndian<qint32>(r + 4), qFromLittleEndian<qint32>(r + 32)};
    }
    return list;
}

} // namespace

// Every test gets its own running link. It connects clients, plays the desk with link->command()
// and reads what each client received. Three messages open each connection, so live traffic starts
// at index 3 and the expected totals are 3 plus what the test causes. To show that something is
// not sent, a test first waits for a later message, then calls settle() and counts.
class TestWebScoreboardLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newClient_beforeAnyDataGetsThreeOpeningMessages();
    void updateLaps_binlapsFrameToEveryLiveClient();
    void updateLaps_sameLapAgainKeepsOneRecord();
    void lapRecords_data();
    void lapRecords();
    void removeLaps_messageAndStoredLaps();
    void rejectOnline_stopsFeedButNotWeatherOrAnswers();
    void answers_routedByKindThenGuid();
    void request_reachesBusUnchangedAndKindIsSetFirst();
    void request_carriesOwnLinkIdAndAddress_data();
    void request_carriesOwnLinkIdAndAddress();
    void pinCodes_onlyToConnectionWithALogin_data();
    void pinCodes_onlyToConnectionWithALogin();
    void limits_33rdClientAndOversizedMessage();
    void closedConnection_toldToDeskByItsLinkId();
    void changesMessage_withoutTokenOnlyWhenNotEmpty();

private:
    // Remade for each test function and each data row, so laps, weather, link ids and bus events
    // never carry over from one to the next.
    std::unique_ptr<LinkFixture> link;
};

// Capturing starts before the fixture is built, so warnings given while the link starts can be
// seen too.
void TestWebScoreboardLink::init()
{
    WebFixture::captureWarnings();
    link.reset(new LinkFixture);
}

// Runs after a failed check as well. The clients are locals of the test function, so they are gone
// before the link is destroyed here.
void TestWebScoreboardLink::cleanup()
{
    link.reset();
}

// The opening is a clear command with the connection's link id, then the stored state, then the
// stored laps as a binary frame. The messages are read without waiting, so the test counts on
// connectClient() returning after the third has arrived.
void TestWebScoreboardLink::newClient_beforeAnyDataGetsThreeOpeningMessages()
{
    auto a = link->connectClient();
    auto b = link->connectClient();
    const QList<QJsonObject> messages = messagesOf(*a);
    QCOMPARE(messages.size(), 3);
    // keys() is sorted, so this also proves that no further key is sent.
    QCOMPARE(messages.at(0).keys(), QStringList({QStringLiteral("command"), QStringLiteral("guid")}));
    QCOMPARE(messages.at(0).value(QStringLiteral("command")).toString(), QStringLiteral("clear"));
    // The state is sent even when empty. Clients and the other tests rely on its fixed place at
    // index 1, where the weather shows up later.
    QCOMPARE(messages.at(1), QJsonObject());
    QCOMPARE(messages.at(2).value(QStringLiteral("hex")).toString(), binPrefixHex);
    // The link id is a UUID in braces; requests and answers must quote it in that form.
    QVERIFY(guidOf(*a).startsWith(QLatin1Char('{')));
    QVERIFY(guidOf(*a) != guidOf(*b));
}

// Checks the record layout byte by byte. Any change of field order or width fails here and would
// break each reader of the frame.
void TestWebScoreboardLink::updateLaps_binlapsFrameToEveryLiveClient()
{
    auto a = link->connectClient();
    auto b = link->connectClient();
    // Both clients are connected by now, so the frame reaches them as live message 4, not inside
    // the opening.
    link->command(lapsCommand({exampleLap()}));
    QVERIFY(waitMessages(*a, 4));
    QVERIFY(waitMessages(*b, 4));
    // Little-endian fields of 4 bytes, the timestamp of 8. Competitor 7, lap 88 (58000000), 3, 4,
    // 1, then sectors 19000 (384a0000), 0 and 20500, lap time 57500 = 0xe09c (9ce00000) at offset
    // 32, timestamp at 36, flags at 44, fourth sector 18000 at 48. The five flag and type names
    // set three bits, 0x800104.
    const QString expected = binPrefixHex
        + QStringLiteral("0700000058000000030000000400000001000000384a000000000000145000009ce00000404ae7cf8b0100000401800050460000");
    QCOMPARE(messagesOf(*a).at(3).value(QStringLiteral("hex")).toString(), expected);
    QCOMPARE(messagesOf(*b).at(3).value(QStringLiteral("hex")).toString(), expected);
}

// A lap is identified by competitor and lap id. The second command corrects 57500 to 57400 and
// must replace the stored lap, not add another.
void TestWebScoreboardLink::updateLaps_sameLapAgainKeepsOneRecord()
{
    link->command(lapsCommand({exampleLap()}));
    link->command(lapsCommand({exampleLap(57400)}));
    // Both commands must be applied before the late client connects, or its opening frame could
    // still show the first time.
    QVERIFY(link->settle());
    auto late = link->connectClient();
    // Index 2 is the opening frame, built from the stored laps, so it shows what the link kept
    // rather than what it passed on live.
    const QList<QVector<int>> full = records(messagesOf(*late).at(2).value(QStringLiteral("hex")).toString());
    QCOMPARE(full, QList<QVector<int>>({QVector<int>{7, 88, 57400}}));
}

// Each row gives a lap, the results known before it, and the flag bits its record must have.
void TestWebScoreboardLink::lapRecords_data()
{
    QTest::addColumn<QJsonObject>("results");  // an "update" command before the lap, or {}
    QTest::addColumn<QJsonObject>("lap");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("count");
    // The lap says nothing about being the best. Bit 0x1000 comes from its time being equal to the
    // stored run best, 57500.
    QTest::newRow("run best with empty lapFlags")
        << parse(QStringLiteral(R"({"bestLapInfo":{"lapTime":57500}})"))
        << parse(QStringLiteral(R"({"competitorId":7,"lapId":1,"lapTime":57500,"lapFlags":[]})")) << 0x1000 << 1;
    // With no results known the run best reads 0, and a lap without a time would equal it. Such a
    // lap must not count as the best: 0x1000 is absent and 0x12 comes from the two names alone.
    QTest::newRow("lap of time 0 while the run best reads 0")
        << QJsonObject() << parse(QStringLiteral(R"({"competitorId":7,"lapId":1,"lapTime":0,"lapFlags":["GREEN","FINISH"]})"))
        << 0x12 << 1;
    // Sectors 1, 3 and 4 equal the run bests and give 0x2000, 0x8000 and 0x10000. The second is 0
    // against 200 and gives nothing, and no best lap was sent, so 0x1000 stays off. The remaining
    // bits come from the names in lapFlags and lapType.
    QTest::newRow("run best sectors, own bests, deleted")
        << parse(QStringLiteral(R"({"totalBestSectors":{"S1":100,"S2":200,"S3":300,"S4":400}})"))
        << parse(QStringLiteral(R"({"competitorId":7,"lapId":1,"lapTime":1000,"sectors":[100,0,300,400],)"
                                R"("lapFlags":["BESTLAP","BESTSECTOR_0","WARMUP"],"lapType":["DELETED","REJECTED","PITIN","MANUAL"]})"))
        << (0x2000 | 0x8000 | 0x10000 | 0x20 | 0x40 | 0x1 | 0x100000 | 0x200000 | 0x400000) << 1;
    // A lap lacking either id yields no record, so the flags value in these two rows is never
    // read.
    QTest::newRow("no lap id") << QJsonObject() << parse(QStringLiteral(R"({"competitorId":7,"lapTime":1000})")) << 0 << 0;
    QTest::newRow("no competitor") << QJsonObject() << parse(QStringLiteral(R"({"lapId":4,"lapTime":1000})")) << 0 << 0;
}

void TestWebScoreboardLink::lapRecords()
{
    QFETCH(QJsonObject, results);
    QFETCH(QJsonObject, lap);
    QFETCH(int, flags);
    QFETCH(int, count);
    // An empty update is not sent, so those rows run against a board that has had no results.
    if (!results.isEmpty())
        link->command({{QStringLiteral("update"), results}});
    // The results must be in the board before the lap is turned into a record, as the best bits
    // are worked out at that moment.
    QVERIFY(link->settle());
    QByteArray out;
    // The board lives on the link's thread, so the call is queued there and this thread blocks
    // until it returns. That keeps the captured locals alive for the whole call. From the board's
    // own thread a blocking call would deadlock.
    QMetaObject::invokeMethod(&link->board(), [&] {
        out = link->board().lapRecordsFromLaps({{QStringLiteral("laps"), QJsonArray{lap}}});
    }, Qt::BlockingQueuedConnection);
    // The function returns bare records without the "BINLAPS:" prefix, so offsets count from 0
    // here.
    QCOMPARE(out.size(), count * 52);
    // Offset 44 is the flags field. Comparing hex strings makes a failure show the bits in
    // readable form.
    if (count)
        QCOMPARE(QString::number(qFromLittleEndian<qint32>(out.constData() + 44), 16), QString::number(flags, 16));
}

// A removal has two effects, checked in turn: connected clients are told, and the stored laps
// shrink for those who connect later.
void TestWebScoreboardLink::removeLaps_messageAndStoredLaps()
{
    // Stored before the live client connects, so these laps are in its opening frame and the
    // removal is its message 4.
    link->command(lapsCommand({simpleLap(7, 101, 60000), simpleLap(7, 102, 61000), simpleLap(7, 103, 62000)}));
    auto live = link->connectClient();
    // "abc" is not a competitor number. It is still passed on to clients as received, while the
    // stored laps of competitor 7 are handled as usual.
    link->command(parse(QStringLiteral(R"({"removeLaps":{"runId":1,"lapsToRemove":{"7":[101,102],"abc":[1]}}})")));
    QVERIFY(waitMessages(*live, 4));
    // Clients get the lapsToRemove object directly under "removeLaps", without the run id.
    QCOMPARE(compact(messagesOf(*live).at(3)), QStringLiteral(R"({"removeLaps":{"7":[101,102],"abc":[1]}})"));
    auto late = link->connectClient();
    QCOMPARE(records(messagesOf(*late).at(2).value(QStringLiteral("hex")).toString()),
             QList<QVector<int>>({QVector<int>{7, 103, 62000}}));
}

// A client that sends rejectOnline gets no clear commands and no laps, but still gets the weather
// and the answers meant for it.
void TestWebScoreboardLink::rejectOnline_stopsFeedButNotWeatherOrAnswers()
{
    auto muted = link->connectClient();
    const QString guid = guidOf(*muted);
    muted->send(QStringLiteral(R"({"rejectOnline":true})"));
    // "sent" says only that the client has written the message. The settle() that follows gives
    // the link time to act on it, or the first feed messages could still go out.
    QVERIFY(!muted->waitEvent(QStringLiteral("sent")).isEmpty());
    QVERIFY(link->settle());
    const QJsonObject w = parse(QStringLiteral(R"({"temp":18})"));
    // The order matters. Weather comes before the clear, so the late client below can show that it
    // survives one, and the answer comes last, so by its arrival a wrongly sent clear or lap frame
    // would have come too.
    link->weather(w);
    link->command({{QStringLiteral("command"), QStringLiteral("clear")}});
    link->command(lapsCommand({exampleLap()}));
    link->command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("linkGuid"), guid}, {QStringLiteral("code"), QStringLiteral("x")}}}});
    // Three opening messages, the weather and the answer.
    QVERIFY(waitMessages(*muted, 5));
    QVERIFY(link->settle());
    const QList<QJsonObject> after = messagesOf(*muted, 3);
    QCOMPARE(after.size(), 2);
    QCOMPARE(compact(after.at(0)), QStringLiteral(R"({"weather":{"temp":18}})"));
    // The link id stays in the answer when it is delivered.
    QCOMPARE(after.at(1), QJsonObject({{QStringLiteral("code"), QStringLiteral("x")}, {QStringLiteral("linkGuid"), guid}}));

    // The late client's state holds the weather and nothing else, although a clear came after it.
    auto late = link->connectClient();
    QCOMPARE(messagesOf(*late).at(1), QJsonObject({{QStringLiteral("weather"), w}}));
}

// An answer with a linkKind goes to connections of that kind, otherwise one with a linkGuid goes
// to that connection, otherwise it goes to everyone, including clients that refused the feed.
void TestWebScoreboardLink::answers_routedByKindThenGuid()
{
    auto cashier = link->connectClient();
    auto plain = link->connectClient();
    auto muted = link->connectClient();
    // A message holding just linkKind sets the kind; no request is needed for it.
    cashier->send(QStringLiteral(R"({"linkKind":"cashier"})"));
    muted->send(QStringLiteral(R"({"rejectOnline":true})"));
    QVERIFY(!cashier->waitEvent(QStringLiteral("sent")).isEmpty());
    QVERIFY(!muted->waitEvent(QStringLiteral("sent")).isEmpty());
    QVERIFY(link->settle());

    const auto answer = [this](const QJsonObject &a) { link->command({{QStringLiteral("local_request_answer"), a}}); };
    // Carries both keys, with the link id of a client of no kind. The kind wins, so it reaches the
    // cashier and not the connection named.
    answer({{QStringLiteral("n"), 1}, {QStringLiteral("linkKind"), QStringLiteral("cashier")}, {QStringLiteral("linkGuid"), guidOf(*plain)}});
    answer({{QStringLiteral("n"), 2}, {QStringLiteral("linkGuid"), guidOf(*plain)}});
    answer({{QStringLiteral("n"), 3}});
    // Each total is 3 opening messages plus the answers due: one for the muted client, two for
    // each of the others. The settle() after them leaves time for an answer sent to the wrong
    // client to show up.
    QVERIFY(waitMessages(*muted, 4));
    QVERIFY(waitMessages(*cashier, 5));
    QVERIFY(waitMessages(*plain, 5));
    QVERIFY(link->settle());

    // Keeps just the numbered answers, in order of arrival, so a wrong, missing or doubled
    // delivery shows as a different list.
    const auto numbers = [](Peer &peer) {
        QList<int> list;
        for (const QJsonObject &m : messagesOf(peer, 3)) {
            if (m.contains(QStringLiteral("n")))
                list << m.value(QStringLiteral("n")).toInt();
        }
        return list;
    };
    QCOMPARE(numbers(*cashier), QList<int>({1, 3}));
    QCOMPARE(numbers(*plain), QList<int>({2, 3}));
    QCOMPARE(numbers(*muted), QList<int>({3}));
}

// One message both makes a request and names the kind. The kind must be stored before the request
// goes to the bus, since the desk may answer at once by kind alone.
void TestWebScoreboardLink::request_reachesBusUnchangedAndKindIsSetFirst()
{
    auto client = link->connectClient();
    const QString guid = guidOf(*client);
    const QJsonObject request{{QStringLiteral("request"), QStringLiteral("run_queue")}, {QStringLiteral("linkGuid"), guid},
                              {QStringLiteral("linkKind"), QStringLiteral("cashier")}};
    client->send(compact(request));
    // The bus is filled from the link's side, so its size is polled. Each entry is a pair of event
    // name and data.
    QTRY_COMPARE(link->bus().bus.size(), 1);
    QCOMPARE(link->bus().bus.first().first, QStringLiteral("local_request"));
    // Unchanged but for the address it came from.
    QJsonObject relayed = request;
    relayed.insert(QStringLiteral("linkAddress"), QStringLiteral("127.0.0.1"));
    QCOMPARE(link->bus().bus.first().second, relayed);
    // No link id here. The client can receive this answer only if the kind in its request was
    // taken.
    link->command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("linkKind"), QStringLiteral("cashier")}, {QStringLiteral("ok"), true}}}});
    QVERIFY(waitMessages(*client, 4));
    QCOMPARE(messagesOf(*client, 3).first().value(QStringLiteral("ok")).toBool(), true);
}

// In each row the relayed request must have the sender's real link id and address, whatever the
// message says about them.
void TestWebScoreboardLink::request_carriesOwnLinkIdAndAddress_data()
{
    QTest::addColumn<QString>("message"); // "@guid": the sending client's own link id
    // A missing link id is filled in.
    QTest::newRow("without a link id") << R"({"request":"run_queue","requestData":{}})";
    // Another client's id is overwritten, otherwise the answer would go to that client.
    QTest::newRow("another client's link id") << R"({"request":"cash_data","linkGuid":"{another}"})";
    QTest::newRow("a link id of another type") << R"({"request":"cash_data","linkGuid":7})";
    // A linkAddress in the message gives way to the address of the connection, here 127.0.0.1.
    QTest::newRow("an address of its choosing") << R"({"request":"cash_data","linkGuid":"@guid","linkAddress":"203.0.113.7"})";
}

void TestWebScoreboardLink::request_carriesOwnLinkIdAndAddress()
{
    QFETCH(QString, message);
    auto client = link->connectClient();
    auto bystander = link->connectClient();
    const QString guid = guidOf(*client);
    // replace() changes the string in place, so it works on a copy; the fetched text is used again
    // below.
    client->send(QString(message).replace(QStringLiteral("@guid"), guid));
    QTRY_COMPARE(link->bus().bus.size(), 1);
    QJsonObject expected = parse(QString(message).replace(QStringLiteral("@guid"), guid));
    // insert() adds the key or overwrites it, which covers all the rows.
    expected.insert(QStringLiteral("linkGuid"), guid);
    expected.insert(QStringLiteral("linkAddress"), QStringLiteral("127.0.0.1"));
    QCOMPARE(link->bus().bus.first().second, expected);

    // So the desk's answer goes back to the sender alone.
    QJsonObject answer{{QStringLiteral("linkGuid"), link->bus().bus.first().second.value(QStringLiteral("linkGuid"))},
                       {QStringLiteral("n"), 1}};
    link->command({{QStringLiteral("local_request_answer"), answer}});
    // A closing answer to everyone. It is the bystander's first message after the opening, which
    // shows that the answer before it went elsewhere.
    link->command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("end"), true}}}});
    QVERIFY(waitMessages(*client, 5));
    QVERIFY(waitMessages(*bystander, 4));
    QCOMPARE(messagesOf(*client, 3), (QList<QJsonObject>{answer, QJsonObject{{QStringLiteral("end"), true}}}));
    QCOMPARE(messagesOf(*bystander, 3), (QList<QJsonObject>{QJsonObject{{QStringLiteral("end"), true}}}));
}

// The kind "cashier" is set in every row, so the rows show that naming a kind is not enough: PIN
// codes need a successful login answered on the same connection.
void TestWebScoreboardLink::pinCodes_onlyToConnectionWithALogin_data()
{
    QTest::addColumn<QStringList>("loginAnswers"); // desk answers before the PIN codes; "@me", "@other": link ids
    QTest::addColumn<bool>("pinCodes");
    QTest::newRow("no login") << QStringList() << false;
    QTest::newRow("a failed login")
        << QStringList{R"({"linkGuid":"@me","loginStatus":"fail","code":"cashier_login","cashierLoginData":{}})"} << false;
    QTest::newRow("a login on another connection") << QStringList{loginOk.arg("@other")} << false;
    QTest::newRow("its own login") << QStringList{loginOk.arg("@me")} << true;
    // A later failed check does not take back an earlier login, so the codes keep coming.
    QTest::newRow("its own login, then a failed token check")
        << QStringList{loginOk.arg("@me"), R"({"linkGuid":"@me","loginStatus":"fail","code":"cashier_login","cashierLoginData":{}})"}
        << true;
}

void TestWebScoreboardLink::pinCodes_onlyToConnectionWithALogin()
{
    QFETCH(QStringList, loginAnswers);
    QFETCH(bool, pinCodes);
    auto me = link->connectClient();
    auto other = link->connectClient();
    // The kind is needed for the second answer below, which is addressed by kind.
    me->send(QStringLiteral(R"({"linkKind":"cashier"})"));
    QVERIFY(!me->waitEvent(QStringLiteral("sent")).isEmpty());
    QVERIFY(link->settle());
    const auto filled = [&](const QString &text) {
        return parse(QString(text).replace(QStringLiteral("@me"), guidOf(*me)).replace(QStringLiteral("@other"), guidOf(*other)));
    };
    // The comparison starts after the login answers that reached this client. With two of them, 3
    // + 2 = 5 messages are skipped and 8 are waited for.
    const int start = messageCount(*me);
    int toMe = 0;
    for (const QString &answer : qAsConst(loginAnswers)) {
        link->command({{QStringLiteral("local_request_answer"), filled(answer)}});
        toMe += answer.contains(QStringLiteral("@me")) ? 1 : 0;
    }

    // The check-in list to all, a kind's notice, the queue to the connection itself.
    const QStringList sent{
        R"({"checkInList":[{"uuid":"{a}","pinCodes":["1234","5678"],"subItems":[{"uuid":"{k}","pinCodes":["0042"]}]}]})",
        R"({"linkKind":"cashier","code":"x","competitorData":{"currentPinCode":"4321","pinCodes":["4321"],"pinCode":"4321"}})",
        R"({"linkGuid":"@me","runQueue":{"currentRun":{"runCompetitors":{"1":{"name":"A","pinCodes":["9999"]}}},"pendingRuns":[]}})"};
    // Codes are blanked, not removed: ["1234","5678"] becomes ["",""], so clients still see how
    // many there are. This holds at each depth, in subItems and in the run's competitors too.
    const QStringList withoutPins{
        R"({"checkInList":[{"uuid":"{a}","pinCodes":["",""],"subItems":[{"uuid":"{k}","pinCodes":[""]}]}]})",
        R"({"linkKind":"cashier","code":"x","competitorData":{"currentPinCode":"","pinCodes":[""],"pinCode":""}})",
        R"({"linkGuid":"@me","runQueue":{"currentRun":{"runCompetitors":{"1":{"name":"A","pinCodes":[""]}}},"pendingRuns":[]}})"};
    for (const QString &answer : sent)
        link->command({{QStringLiteral("local_request_answer"), filled(answer)}});
    QVERIFY(waitMessages(*me, start + toMe + 3));
    QVERIFY(link->settle());
    QList<QJsonObject> expected;
    for (const QString &answer : pinCodes ? sent : withoutPins)
        expected << filled(answer);
    QCOMPARE(messagesOf(*me, start + toMe), expected);
    // The other connection's copy of the list has the codes only where its own login was answered.
    const bool otherLoggedIn = loginAnswers.contains(loginOk.arg("@other"));
    // The other connection has no kind and the last answer is not for it, so the check-in list is
    // the last message it gets.
    QTRY_COMPARE(messagesOf(*other).last(), filled(otherLoggedIn ? sent.first() : withoutPins.first()));
}

void TestWebScoreboardLink::limits_33rdClientAndOversizedMessage()
{
    // Four from each address, so that the total is what runs out. The 33rd, from a ninth
    // address and past the others' grace, takes the place held longest; the machine's own
    // 127.0.0.1 never gives way, so the first of 127.0.0.2 is closed ("try again later").
    Peer many({QStringLiteral("wsmany"), QStringLiteral("ws://127.0.0.1:9180/"), QStringLiteral("33"), QStringLiteral("4"),
               QString::number((ClientGate::defaultGraceMs + 500) / 1000.0)});
    // Counts the 33rd as well: a newcomer is let in at the price of an older connection instead of
    // being turned away.
    QCOMPARE(many.waitEvent(QStringLiteral("connected"), 20000).value(QStringLiteral("count")).toInt(), 33);
    QCOMPARE(many.eventsNamed(QStringLiteral("refused")).size(), 0);
    const QJsonObject gaveWay = many.waitEvent(QStringLiteral("closed"));
    QCOMPARE(gaveWay.value(QStringLiteral("index")).toInt(), 4);
    QCOMPARE(gaveWay.value(QStringLiteral("code")).toInt(), 1013);
    QVERIFY(WebFixture::waitForWarning(QStringLiteral("all 32 places taken: closed 1 from 127.0.0.2")));
    many.command({{QStringLiteral("quit"), true}});
    QCOMPARE(many.eventsNamed(QStringLiteral("closed")).size(), 1);

    // Once the server has seen those go (on its own thread: the first try may still be
    // refused), a 70 KiB message closes its sender.
    std::unique_ptr<Peer> bigPeer;
    // Each try makes a new client, as a refused one is of no more use. The inner wait ends on the
    // third opening message, a close or an error, so a refusal leads to the next try without
    // running out its own time.
    QVERIFY(TestSupport::waitFor(
        [&] {
            bigPeer.reset(new Peer({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:9180/")}));
            TestSupport::waitFor([&] { return messageCount(*bigPeer) >= 3 || !bigPeer->eventsNamed(QStringLiteral("closed")).isEmpty()
                                              || !bigPeer->eventsNamed(QStringLiteral("error")).isEmpty(); }, 20000);
            return messageCount(*bigPeer) >= 3;
        },
        30000));
    Peer &big = *bigPeer;
    QCOMPARE(messageCount(big), 3);
    big.send(QStringLiteral("{\"request\":\"") + QString(70 * 1024, QLatin1Char('r')) + QStringLiteral("\"}"));
    // 1009 is the WebSocket close code for a message that is too big.
    QCOMPARE(big.waitEvent(QStringLiteral("closed")).value(QStringLiteral("code")).toInt(), 1009);
    // Gives the request time to reach the bus, had it been taken, before the loop looks for one.
    QVERIFY(link->settle());
    // No request reached the desk; it heard only of connections that closed.
    for (const auto &event : link->bus().bus)
        QCOMPARE(event.first, QStringLiteral("local_link_closed"));
}

// The desk hears of each closed connection once, by link id, whichever way it ended.
void TestWebScoreboardLink::closedConnection_toldToDeskByItsLinkId()
{
    auto leaving = link->connectClient();
    auto dropped = link->connectClient();
    auto staying = link->connectClient();
    const QString leavingGuid = guidOf(*leaving);
    const QString droppedGuid = guidOf(*dropped);
    // One closes as a client should, one just goes away.
    leaving->command({{QStringLiteral("close"), 1000}});
    // The first closing must be on the bus before the second client goes, so that the order of the
    // two events is known.
    QTRY_COMPARE_WITH_TIMEOUT(link->bus().bus.size(), 1, 20000);
    // Destroying the client ends it without a closing handshake, so the link has to notice the
    // lost connection by itself.
    dropped.reset();
    QTRY_COMPARE_WITH_TIMEOUT(link->bus().bus.size(), 2, 20000);
    const QJsonObject closed0{{QStringLiteral("linkGuid"), leavingGuid}};
    const QJsonObject closed1{{QStringLiteral("linkGuid"), droppedGuid}};
    QCOMPARE(link->bus().bus.at(0), qMakePair(QStringLiteral("local_link_closed"), closed0));
    QCOMPARE(link->bus().bus.at(1), qMakePair(QStringLiteral("local_link_closed"), closed1));
    // The one still open is still served, and nothing more is told.
    link->command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("linkGuid"), guidOf(*staying)}, {QStringLiteral("n"), 1}}}});
    QVERIFY(waitMessages(*staying, 4));
    QVERIFY(link->settle());
    QCOMPARE(link->bus().bus.size(), 2);
}

// What changed reaches local clients without the token. A change that holds nothing but the token
// sends them no message at all.
void TestWebScoreboardLink::changesMessage_withoutTokenOnlyWhenNotEmpty()
{
    auto client = link->connectClient();
    link->command({{QStringLiteral("command"), QStringLiteral("update_token")}, {QStringLiteral("token"), QStringLiteral("T")}});
    link->command({{QStringLiteral("race_mode"), QJsonObject{{QStringLiteral("isRaceMode"), true}}}}); // only the token: nothing local
    // The list is taken out of its wrapper: {"replaceList":[1,2]} goes out as the bare array
    // [1,2].
    link->command({{QStringLiteral("replaceCompetitors"), QJsonObject{{QStringLiteral("replaceList"), QJsonArray{1, 2}}}}});
    // Entries are passed on as they are; the "x" among the numbers is not filtered out.
    link->command({{QStringLiteral("removeCompetitors"), QJsonObject{{QStringLiteral("removedList"), QJsonArray{5, QStringLiteral("x"), 9}}}}});
    // Sent last, so its arrival as the third message shows that the token and race mode commands
    // before it added none.
    link->command({{QStringLiteral("command"), QStringLiteral("clear")}});
    QVERIFY(waitMessages(*client, 6));
    QVERIFY(link->settle());
    const QList<QJsonObject> after = messagesOf(*client, 3);
    QCOMPARE(after.size(), 3);
    QCOMPARE(compact(after.at(0)), QStringLiteral(R"({"replaceCompetitors":[1,2]})"));
    QCOMPARE(compact(after.at(1)), QStringLiteral(R"({"removeCompetitors":[5,"x",9]})"));
    QCOMPARE(compact(after.at(2)), QStringLiteral(R"({"command":"clear"})"));
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWebScoreboardLink)
#include "tst_webscoreboardlink.moc"
