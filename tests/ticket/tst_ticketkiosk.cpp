// The kiosk side of the desk: request framing, the ticket check and the queue search, and real
// kiosk connections (python3 clients on loopback) to the plug-in object in-process.
#include "kioskrequestbuffer.h"
#include "loginthrottle.h"
#include "lapvaneclock.h"
#include "listenerattack.h"
#include "lapvaneticketplugin.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"
#include "quietprompts.h"
#include "tickettestutil.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

const QString unknownAnswer = QString::fromUtf8("status:fail\tmessage:Билет недействителен!\tuuid:\tcarModel:\tname:\tavail:\tbusy:\t");

// A PIN held back: not looked up, the kiosk is asked to wait.
bool waitAnswer(const QString &answer)
{
    return QRegularExpression(QString::fromUtf8("^status:fail\tmessage:Подождите \\d+ с и отсканируйте билет снова\tuuid:\tcarModel:\tname:\tavail:\tbusy:\t$"))
        .match(answer)
        .hasMatch();
}

QJsonArray trackCars()
{
    return {QJsonObject{{"id", 1}, {"name", "Sodi"}, {"num", "7"}, {"available_for_runs", true}},
            QJsonObject{{"id", 2}, {"name", "Sodi"}, {"num", "8"}, {"available_for_runs", true}},
            QJsonObject{{"id", 3}, {"name", "Kid"}, {"num", "1"}, {"available_for_runs", true}}};
}

QJsonObject queued(const QString &uuid, const QString &pin, const QString &model = QStringLiteral("Sodi"), int carId = -1)
{
    QJsonObject r{{"uuid", uuid}, {"name", uuid}, {"runCount", 1}, {"carModel", model}, {"carId", carId},
                  {"lastName", "Иванов"}, {"firstName", uuid}};
    if (!pin.isEmpty())
        r.insert("pinCodes", QJsonArray{pin});
    return r;
}

// The kiosk port as the listeners' attacks see it: each kiosk asks for a PIN.
ListenerProbe kioskProbe()
{
    ListenerProbe probe;
    probe.port = LapvaneTicketPlugin::kioskPort;
    probe.maxClients = LapvaneTicketPlugin::maxKioskConnections;
    probe.maxPerAddress = LapvaneTicketPlugin::maxKioskConnectionsPerAddress;
    probe.request = "?p=5555";
    probe.expected = "status:";
    return probe;
}

} // namespace

class TestTicketKiosk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void requestBuffer_takesWholeRequestsOnly_data();
    void requestBuffer_takesWholeRequestsOnly();
    void requestBuffer_dropsUnfinishedRequestBeyondLimit();
    void requestBuffer_requestsPastLimitOnlyCounted();
    void findQueuedCompetitor_movesToRunAskedFor();
    void checkTicket_kidPinAndCarLists();
    void kiosk_unknownPinAnsweredInWindows1251();
    void kiosk_paidUnplacedRegistrationSeatedAndNamed();
    void kiosk_splitPinLineEndsAndBadSeatGiveOneAnswerEach();
    void kiosk_seventeenthConnectionClosedSixteenAnswered();
    void kiosk_seatRequestTakenCarRefusedFreeCarGiven();
    void kiosk_runOnTrack_racerStaysInHisRunHeldKartRefused();
    void kiosk_seatOnlyAfterThatKioskCheckedThePin_data();
    void kiosk_seatOnlyAfterThatKioskCheckedThePin();
    void kiosk_oneAddressFillsAllPlaces_anotherIsServed();
    void kiosk_fullFromFourHosts_machineOwnKiosksServed();
    void kiosk_floodOnOneConnectionLeavesAnotherKioskAnswered();
    void kioskPinCheck_boundedLikeCashierCodes_data();
    void kioskPinCheck_boundedLikeCashierCodes();
    void kiosk_pinSweepFromTrackHosts_findsNoPin_knownAndOwnKiosksServed();
    void kiosk_fullOfIdleConnections_kioskElsewhereServed_idleClosed();

private:
    void makePlugin();
    QJsonObject runKiosk(const QJsonObject &plan);
    TicketPluginForm *form() const { return plugin->form(); }
    CheckInItem *paidRegistration(const QString &first, const QString &last, int runs);

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    QuietPrompts prompts;
    QString clientScript;
};

void TestTicketKiosk::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    clientScript = QFINDTESTDATA("kiosk_client.py");
    QVERIFY(!clientScript.isEmpty());
}

void TestTicketKiosk::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
}

void TestTicketKiosk::cleanup()
{
    plugin.reset();
    LapvaneClock::reset();
}

void TestTicketKiosk::makePlugin()
{
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    plugin->pluginSlot("database_plugin", "cars_list_changed", {{"cars", trackCars()}});
}

CheckInItem *TestTicketKiosk::paidRegistration(const QString &first, const QString &last, int runs)
{
    ClientsCheckInList *list = form()->checkInList();
    const QModelIndex index = list->addRacer(first, last, QString(), {}, QString(), 0, -1, runs, -1);
    CheckInItem *r = list->itemFromIndex(index);
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->carModel = QStringLiteral("Sodi");
    r->payState = true;
    return r;
}

QJsonObject TestTicketKiosk::runKiosk(const QJsonObject &plan)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QSignalSpy finished(&client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    const QString json = QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    // A kiosk of another host of the track's network runs in that host's namespace.
    if (plan.contains("netns"))
        client.start(QStringLiteral("ip"), {"netns", "exec", plan.value("netns").toString(), "python3", clientScript, json});
    else
        client.start(QStringLiteral("python3"), {clientScript, json});
    // The desk answers from this thread's event loop while the kiosk runs.
    if (!finished.wait(60000)) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

void TestTicketKiosk::requestBuffer_takesWholeRequestsOnly_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("pending");

    QTest::newRow("pin in one write") << QStringList{"?p=0412"} << QStringList{"pin:0412"} << "";
    QTest::newRow("pin in two writes") << QStringList{"?p=04", "12"} << QStringList{"pin:0412"} << "";
    QTest::newRow("line end after each") << QStringList{"?p=0412\r\n?p=0413\r\n"} << QStringList{"pin:0412", "pin:0413"} << "";
    QTest::newRow("noise before prefix") << QStringList{"xx\n?", "p=5555"} << QStringList{"pin:5555"} << "";
    QTest::newRow("prefix split") << QStringList{"setS", "eat={\"uuid\":\"a\"}"} << QStringList{"seat:{\"uuid\":\"a\"}"} << "";
    QTest::newRow("seat with braces in strings")
        << QStringList{"setSeat={\"uuid\":\"}{\\\"\",\"carData\":{\"carId\":3", ",\"model\":\"Sodi\"},\"manual\":true}"}
        << QStringList{"seat:{\"carData\":{\"carId\":3,\"model\":\"Sodi\"},\"manual\":true,\"uuid\":\"}{\\\"\"}"} << "";
    QTest::newRow("seat unfinished waits") << QStringList{"setSeat={\"uuid\":"} << QStringList{} << "setSeat={\"uuid\":";
    QTest::newRow("seat invalid object, then pin") << QStringList{"setSeat={\"uuid\": nope}?p=1111"} << QStringList{"pin:1111"} << "";
    QTest::newRow("seat not an object, then pin") << QStringList{"setSeat=abc?p=2222"} << QStringList{"pin:2222"} << "";
    QTest::newRow("short pin waits") << QStringList{"?p=12"} << QStringList{} << "?p=12";
    QTest::newRow("only noise") << QStringList{"hello"} << QStringList{} << "";
}

void TestTicketKiosk::requestBuffer_takesWholeRequestsOnly()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, expected);
    QFETCH(QString, pending);
    KioskRequestBuffer buffer;
    QStringList got;
    for (const QString &chunk : chunks) {
        for (const KioskRequestBuffer::Request &r : buffer.feed(chunk.toUtf8())) {
            got.append(r.kind == KioskRequestBuffer::Request::TicketCheck
                           ? QStringLiteral("pin:") + r.pin
                           : QStringLiteral("seat:") + QString::fromUtf8(QJsonDocument(r.seat).toJson(QJsonDocument::Compact)));
        }
    }
    QCOMPARE(got, expected);
    QCOMPARE(QString::fromUtf8(buffer.pending()), pending);
}

void TestTicketKiosk::requestBuffer_dropsUnfinishedRequestBeyondLimit()
{
    KioskRequestBuffer buffer;
    QVERIFY(buffer.feed("setSeat={\"uuid\":\"" + QByteArray(3000, 'a')).isEmpty());
    QVERIFY(!buffer.overflowed());
    QVERIFY(buffer.feed(QByteArray(2000, 'b')).isEmpty());
    QVERIFY(buffer.overflowed());
    QVERIFY(buffer.pending().isEmpty());
    // The connection goes on with the next request.
    const auto next = buffer.feed("\"}?p=4321");
    QCOMPARE(next.size(), 1);
    QCOMPARE(next.first().pin, QStringLiteral("4321"));
}

void TestTicketKiosk::requestBuffer_requestsPastLimitOnlyCounted()
{
    KioskRequestBuffer buffer;
    const auto taken = buffer.feed("?p=1111setSeat={\"uuid\":\"a\"}?p=3333?p=44", 1);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().pin, QStringLiteral("1111"));
    QCOMPARE(buffer.skipped(), 2);
    // The unfinished request stays for the next read, which has its own limit.
    QCOMPARE(buffer.pending(), QByteArray("?p=44"));
    const auto next = buffer.feed("44");
    QCOMPARE(next.size(), 1);
    QCOMPARE(next.first().pin, QStringLiteral("4444"));
    QCOMPARE(buffer.skipped(), 0);
}

void TestTicketKiosk::findQueuedCompetitor_movesToRunAskedFor()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    QRunQueueListWidget *runs = form()->runsList();
    runs->runAt(0)->addCompetitor(queued("{head}", "1000"), false);
    runs->runAt(2)->addCompetitor(queued("{late}", "3000"), false);
    const int oldId = runs->runAt(2)->competitors.first().json.value("competitorId").toInt();

    // Unknown guid: the match is passed over.
    QVERIFY(!form()->findQueuedCompetitor({{"pinCode", "3000"}}, nullptr, nullptr, "{no-such-run}"));
    QCOMPARE(runs->runAt(2)->competitors.size(), 1);
    // Empty guid: found where it is, nothing moves.
    RunContainerWidget *where = nullptr;
    QVERIFY(form()->findQueuedCompetitor({{"pinCode", "3000"}}, nullptr, &where, QString()));
    QCOMPARE(where, runs->runAt(2));
    // An empty query key matches nobody.
    QVERIFY(!form()->findQueuedCompetitor({{"pinCode", ""}, {"racerUuid", ""}, {"nfcUid", ""}}, nullptr, nullptr, QString()));

    // "current": moved into the head run with a new competitor id.
    QueueCompetitor found;
    QVERIFY(form()->findQueuedCompetitor({{"racerUuid", "{late}"}}, &found, &where, "current"));
    QCOMPARE(where, runs->runAt(0));
    QCOMPARE(runs->runAt(2)->competitors.size(), 0);
    QCOMPARE(runs->runAt(0)->competitors.size(), 2);
    QCOMPARE(found.json.value("uuid").toString(), QStringLiteral("{late}"));
    QVERIFY(found.json.value("competitorId").toInt() != oldId);

    // Another run's guid: moved there.
    const QString middle = runs->runAt(1)->runQueueGuid;
    QVERIFY(form()->findQueuedCompetitor({{"pinCode", "1000"}}, &found, &where, middle));
    QCOMPARE(where, runs->runAt(1));
    QCOMPARE(runs->runAt(1)->competitors.first().json.value("uuid").toString(), QStringLiteral("{head}"));
}

void TestTicketKiosk::checkTicket_kidPinAndCarLists()
{
    makePlugin();
    form()->addRuns(2, -1, 0);
    QRunQueueListWidget *runs = form()->runsList();
    runs->runAt(0)->addCompetitor(queued("{other}", "1111", "Sodi", 2), false);
    QJsonObject kid = queued("{kid}", "2222", "Kid");
    kid.insert("lastName", "");
    kid.insert("firstName", "Маша");
    kid.insert("parentUuid", "{parent}");
    runs->runAt(1)->addCompetitor(kid, false);

    QCOMPARE(form()->checkTicket("2222"),
             QString::fromUtf8("status:ok\tmessage:\tuuid:{kid}\tcarModel:Kid\tname:Маша\tavail:1 - 3\tbusy:8 - 2\t"));
    QCOMPARE(form()->checkTicket("1111"),
             QString::fromUtf8("status:ok\tmessage:\tuuid:{other}\tcarModel:Sodi\tname:Иванов {other}\tavail:7 - 1\tbusy:8 - 2\t"));
    // A PIN read with its line end is another PIN.
    QCOMPARE(form()->checkTicket("1111\r\n"), unknownAnswer);
}

void TestTicketKiosk::kiosk_unknownPinAnsweredInWindows1251()
{
    makePlugin();
    const QJsonObject result = runKiosk({{"mode", "send"}, {"chunks", QJsonArray{"?p=9876"}}, {"answers", 1}});
    QCOMPARE(result.value("answers").toArray(), QJsonArray{unknownAnswer});
    const QByteArray expected = QTextCodec::codecForName("windows-1251")->fromUnicode(unknownAnswer);
    QCOMPARE(QByteArray::fromHex(result.value("raw").toString().toLatin1()), expected);
    QCOMPARE(result.value("closed").toBool(), false);
}

void TestTicketKiosk::kiosk_paidUnplacedRegistrationSeatedAndNamed()
{
    makePlugin();
    form()->addRuns(2, -1, 0);
    RunContainerWidget *head = form()->runsList()->runAt(0);
    head->addCompetitor(queued("{other}", "1111", "Sodi", 2), false);
    head->lockRun(true);
    CheckInItem *r = paidRegistration(QStringLiteral("анна"), QString(), 1);
    const QString pin = r->pinCodes.first();
    const QString uuid = r->uuid;

    const QJsonObject result = runKiosk({{"mode", "send"}, {"chunks", QJsonArray{"?p=" + pin}}, {"answers", 1}});
    const QString expected = QStringLiteral("status:ok\tmessage:\tuuid:%1\tcarModel:Sodi\tname:%2\tavail:7 - 1\tbusy:8 - 2\t")
                                 .arg(uuid, QString::fromUtf8("Анна"));
    QCOMPARE(result.value("answers").toArray(), QJsonArray{expected});
    // Seated in the first run that takes it (the head is locked) and marked placed.
    QVERIFY(form()->runsList()->runAt(1)->hasRacer(uuid));
    QVERIFY(!head->hasRacer(uuid));
    QVERIFY(form()->checkInList()->records().isEmpty() || form()->checkInList()->records().first()->inRun);
}

void TestTicketKiosk::kiosk_splitPinLineEndsAndBadSeatGiveOneAnswerEach()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    form()->runsList()->runAt(0)->addCompetitor(queued("{one}", "1234"), false);
    const QJsonArray chunks{"\r\n?p=12", "34\r\n", "setSeat={\"uuid\": nope}", "?p=9999"};
    const QJsonObject result = runKiosk({{"mode", "send"}, {"chunks", chunks}, {"gap", 0.03}, {"answers", 2}});
    const QJsonArray answers = result.value("answers").toArray();
    QCOMPARE(answers.size(), 2);
    QVERIFY2(answers.at(0).toString().startsWith("status:ok\tmessage:\tuuid:{one}\t"), qPrintable(answers.at(0).toString()));
    QCOMPARE(answers.at(1).toString(), unknownAnswer);
    QCOMPARE(result.value("closed").toBool(), false);
}

void TestTicketKiosk::kiosk_seventeenthConnectionClosedSixteenAnswered()
{
    makePlugin();
    // A racer's ticket, so that sixteen checks of it are no guessing.
    form()->addRuns(1, -1, 0);
    form()->runsList()->runAt(0)->addCompetitor(queued("{k}", "5555"), false);
    const QString found = form()->checkTicket("5555");
    QVERIFY(found.startsWith("status:ok\tmessage:\tuuid:{k}\t"));
    // Four kiosks on each of four addresses: the total is what runs out (the seventeenth comes
    // within the grace, when no place may be given).
    const QJsonObject result = runKiosk({{"mode", "crowd"}, {"count", 16}, {"pin", "5555"}, {"perAddress", 4}});
    QVERIFY2(result.value("extraClosed").toBool(), QJsonDocument(result).toJson().constData());
    const QJsonArray answers = result.value("answers").toArray();
    QCOMPARE(answers.size(), 16);
    for (const QJsonValue &a : answers)
        QCOMPARE(a.toString(), found);
    QTRY_COMPARE_WITH_TIMEOUT(plugin->kioskConnectionCount(), 0, 10000);
}

void TestTicketKiosk::kiosk_seatRequestTakenCarRefusedFreeCarGiven()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *head = form()->runsList()->runAt(0);
    head->addCompetitor(queued("{other}", "1111", "Sodi", 2), false);
    head->addCompetitor(queued("{me}", "2222", "Sodi"), false);
    // As a kiosk does it: the racer's ticket first, then the karts.
    const QJsonArray chunks{"?p=2222", "setSeat={\"uuid\":\"{me}\",\"carData\":{\"carId\":2,\"model\":\"Sodi\"},\"manual\":true}",
                            "setSeat={\"uuid\":\"{me}\",\"carData\":{\"carId\":1,\"model\":\"Sodi\"},\"manual\":false}"};
    const QJsonObject result = runKiosk({{"mode", "send"}, {"chunks", chunks}, {"answers", 3}});
    const QJsonArray answers = result.value("answers").toArray();
    QCOMPARE(answers.size(), 3);
    QVERIFY2(answers.at(0).toString().startsWith("status:ok\tmessage:\tuuid:{me}\t"), qPrintable(answers.at(0).toString()));
    QCOMPARE((QJsonArray{answers.at(1), answers.at(2)}),
             (QJsonArray{QString::fromUtf8("status:fail\tmessage:Машина занята!\t"), "status:ok\tmessage:\t"}));
    QCOMPARE(head->competitorData("{me}").value("carId").toInt(), 1);
    QCOMPARE(head->competitorData("{other}").value("carId").toInt(), 2);
}

// Заезд №3 on track with kart 8 held, Заезд №4 waiting with a parent on kart 7 and his child,
// Заезд №5 with a racer who checks in early: the kiosk's "current" is №4 from first to last.
void TestTicketKiosk::kiosk_runOnTrack_racerStaysInHisRunHeldKartRefused()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    QRunQueueListWidget *runs = form()->runsList();
    RunContainerWidget *onTrack = runs->runAt(0);
    RunContainerWidget *waiting = runs->runAt(1);
    RunContainerWidget *later = runs->runAt(2);
    onTrack->addCompetitor(queued("{driving}", "1000", "Sodi", 2), false);
    waiting->addCompetitor(queued("{parent}", "1111", "Sodi", 1), false);
    waiting->addCompetitor(queued("{child}", "2222"), false);
    later->addCompetitor(queued("{early}", "3333"), false);
    form()->newRunStarted({{"runQueueGuid", onTrack->runQueueGuid}, {"runNum", 3}, {"finishType", 1}, {"finishParam", 600}});
    QVERIFY(onTrack->running);
    CheckInItem *paid = paidRegistration(QStringLiteral("Олег"), QStringLiteral("Петров"), 1);
    const QString paidPin = paid->pinCodes.first();
    const QString paidUuid = paid->uuid;

    const QString seat1 = "setSeat={\"uuid\":\"{child}\",\"carData\":{\"carId\":1,\"model\":\"Sodi\"},\"manual\":false}";
    const QString seat1Manual = "setSeat={\"uuid\":\"{child}\",\"carData\":{\"carId\":1,\"model\":\"Sodi\"},\"manual\":true}";
    const QString seat2 = "setSeat={\"uuid\":\"{child}\",\"carData\":{\"carId\":2,\"model\":\"Sodi\"},\"manual\":false}";
    const QJsonArray answers = runKiosk({{"mode", "send"},
                                         {"chunks", QJsonArray{"?p=2222", seat1, seat1Manual}},
                                         {"answers", 3}}).value("answers").toArray();
    QCOMPARE(answers.size(), 3);
    // The karts of Заезд №4: kart 7 (id 1) is the parent's, kart 8 is free there.
    QCOMPARE(answers.at(0).toString(),
             QString::fromUtf8("status:ok\tmessage:\tuuid:{child}\tcarModel:Sodi\tname:Иванов {child}\tavail:8 - 2\tbusy:7 - 1\t"));
    QCOMPARE(answers.at(1).toString(), QString::fromUtf8("status:fail\tmessage:Машина занята!\t"));
    QCOMPARE(answers.at(2).toString(), QString::fromUtf8("status:fail\tmessage:Машина занята!\t"));
    QCOMPARE(waiting->competitorData("{parent}").value("carId").toInt(), 1);
    QCOMPARE(waiting->competitorData("{child}").value("carId").toInt(), -1);

    // A racer of a later run moves into Заезд №4 on kart 8, never into the run on track; then kart
    // 8 is his there, and a paid racer not yet seated goes to the first waiting run with a kart.
    const QString seatEarly = "setSeat={\"uuid\":\"{early}\",\"carData\":{\"carId\":2,\"model\":\"Sodi\"},\"manual\":false}";
    const QJsonArray more = runKiosk({{"mode", "send"},
                                      {"chunks", QJsonArray{"?p=3333", seatEarly, "?p=2222", seat2, "?p=" + paidPin}},
                                      {"answers", 5}}).value("answers").toArray();
    QCOMPARE(more.size(), 5);
    QVERIFY2(more.at(0).toString().endsWith("avail:8 - 2\tbusy:7 - 1\t"), qPrintable(more.at(0).toString()));
    QCOMPARE(more.at(1).toString(), QStringLiteral("status:ok\tmessage:\t"));
    QVERIFY2(more.at(2).toString().endsWith("avail:\tbusy:7 - 1,8 - 2\t"), qPrintable(more.at(2).toString()));
    QCOMPARE(more.at(3).toString(), QString::fromUtf8("status:fail\tmessage:Машина занята!\t"));
    QVERIFY2(more.at(4).toString().startsWith("status:ok\tmessage:\tuuid:" + paidUuid), qPrintable(more.at(4).toString()));
    QCOMPARE(waiting->competitorData("{early}").value("carId").toInt(), 2);
    QCOMPARE(waiting->competitorData("{child}").value("carId").toInt(), -1);
    QVERIFY(!later->hasRacer("{early}"));
    QVERIFY(later->hasRacer(paidUuid));
    QCOMPARE(onTrack->competitors.size(), 1);
    QCOMPARE(onTrack->competitorData("{driving}").value("carId").toInt(), 2);

    // Заезд №3 closed and Заезд №4 on track: a seat request for its racer finds no run still
    // waiting that holds him.
    form()->runClosed({{"runQueueGuid", onTrack->runQueueGuid}});
    form()->newRunStarted({{"runQueueGuid", waiting->runQueueGuid}, {"runNum", 4}, {"finishType", 1}, {"finishParam", 600}});
    const QJsonArray last = runKiosk({{"mode", "send"},
                                      {"chunks", QJsonArray{"?p=2222", seat1Manual}},
                                      {"answers", 2}}).value("answers").toArray();
    QCOMPARE(last.size(), 2);
    QCOMPARE(last.at(1).toString(), QString::fromUtf8("status:fail\tmessage:Билет недействителен!\t"));
    QVERIFY(!later->hasRacer("{child}"));
    QCOMPARE(waiting->competitorData("{child}").value("carId").toInt(), -1);
    QCOMPARE(waiting->competitorData("{parent}").value("carId").toInt(), 1);
}

void TestTicketKiosk::kiosk_seatOnlyAfterThatKioskCheckedThePin_data()
{
    QTest::addColumn<QStringList>("steps"); // "<kiosk address>|<request>" ("@seat": the seat request), "+N"/"-N": clock ms
    QTest::addColumn<bool>("seated");
    const QString seat = QStringLiteral("127.0.0.1|@seat");
    QTest::newRow("a uuid read from the queue, no PIN check") << QStringList{seat} << false;
    QTest::newRow("the PIN checked, then the seat") << QStringList{"127.0.0.1|?p=2222", seat} << true;
    QTest::newRow("the PIN checked by another kiosk") << QStringList{"127.0.0.2|?p=2222", seat} << false;
    QTest::newRow("another racer's PIN checked") << QStringList{"127.0.0.1|?p=1111", seat} << false;
    QTest::newRow("an unknown PIN") << QStringList{"127.0.0.1|?p=9999", seat} << false;
    QTest::newRow("the PIN checked just under five minutes ago") << QStringList{"127.0.0.1|?p=2222", "+299000", seat} << true;
    QTest::newRow("the PIN checked five minutes ago") << QStringList{"127.0.0.1|?p=2222", "+300000", seat} << false;
    QTest::newRow("the clock set back after the check") << QStringList{"127.0.0.1|?p=2222", "-60000", seat} << false;
}

void TestTicketKiosk::kiosk_seatOnlyAfterThatKioskCheckedThePin()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, seated);
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *head = form()->runsList()->runAt(0);
    head->addCompetitor(queued("{other}", "1111", "Sodi", 2), false);
    head->addCompetitor(queued("{me}", "2222", "Sodi"), false);

    // What any client of the local link may read without a login: the queue, uuids and all.
    QSignalSpy bus(plugin.get(), &VexoPluginInterface::pluginSignal);
    plugin->pluginSlot("online_server", "local_request", {{"request", "run_queue"}, {"linkGuid", "X"}});
    QString uuid;
    for (const QList<QVariant> &event : bus) {
        const QJsonObject current = event.at(2).toJsonObject().value("runQueue").toObject().value("currentRun").toObject();
        for (const QJsonValue &c : current.value("runCompetitors").toObject()) {
            if (c.toObject().value("firstName").toString() == QLatin1String("{me}"))
                uuid = c.toObject().value("uuid").toString();
        }
    }
    QCOMPARE(uuid, QStringLiteral("{me}"));
    const QJsonObject queueBefore = form()->runQueueJson();
    const QString seatRequest = "setSeat=" + QString::fromUtf8(QJsonDocument(QJsonObject{
        {"uuid", uuid}, {"carData", QJsonObject{{"carId", 1}, {"model", "Sodi"}}}, {"manual", true}}).toJson(QJsonDocument::Compact));

    QString last;
    for (const QString &step : qAsConst(steps)) {
        if (step.startsWith('+') || step.startsWith('-')) {
            LapvaneClock::advance(step.toLongLong());
            continue;
        }
        const QString source = step.section('|', 0, 0);
        const QString request = step.section('|', 1) == QLatin1String("@seat") ? seatRequest : step.section('|', 1);
        const QJsonArray answers =
            runKiosk({{"mode", "send"}, {"chunks", QJsonArray{request}}, {"answers", 1}, {"source", source}}).value("answers").toArray();
        QCOMPARE(answers.size(), 1);
        last = answers.first().toString();
    }
    if (seated) {
        QCOMPARE(last, QStringLiteral("status:ok\tmessage:\t"));
        QCOMPARE(head->competitorData(uuid).value("carId").toInt(), 1);
    } else {
        QCOMPARE(last, QString::fromUtf8("status:fail\tmessage:Билет недействителен!\t"));
        QCOMPARE(form()->runQueueJson(), queueBefore);
    }
}

// The attack of tst_listenercaps against the kiosk port: sixteen kiosks from one address, each
// asking for a PIN; the address keeps its share and a kiosk elsewhere is answered.
void TestTicketKiosk::kiosk_oneAddressFillsAllPlaces_anotherIsServed()
{
    makePlugin();
    const ListenerProbe probe = kioskProbe();
    QVERIFY(ListenerAttack::waitForListener(probe));
    const ListenerAttack::Peers flood = ListenerAttack::flood(QStringLiteral("127.0.0.1"), probe);
    QTRY_COMPARE_WITH_TIMEOUT(ListenerAttack::openCount(flood), probe.maxPerAddress, 20000);
    const std::unique_ptr<RawPeer> other = ListenerAttack::client(QStringLiteral("127.0.0.2"), probe);
    QVERIFY2(ListenerAttack::served(*other, probe), other->received().constData());
    QCOMPARE(ListenerAttack::openCount(flood), probe.maxPerAddress);
}

// Four other hosts of the track's network take every kiosk place; kiosks on the machine itself
// are still answered, up to their own share (the same check as every other listener's).
void TestTicketKiosk::kiosk_fullFromFourHosts_machineOwnKiosksServed()
{
    QVERIFY2(TestSupport::inTrackNamespaces(), "run under decoder-net.sh");
    makePlugin();
    const ListenerProbe probe = kioskProbe();
    QVERIFY(ListenerAttack::waitForListener(probe));
    const QString problem = ListenerAttack::fillFromFourHosts_serveMachineOwn(probe);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

namespace {
QStringList *floodWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

void collectFloodWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (floodWarnings && message.contains(QLatin1String("sends faster than it is answered")))
        floodWarnings->append(message);
    previousHandler(type, context, message);
}
} // namespace

// 120,000 requests written at once on one connection: another kiosk is answered at once (after
// the usual pause), the flooding kiosk gets answers in order up to its bound, the rest are
// dropped with one log line.
void TestTicketKiosk::kiosk_floodOnOneConnectionLeavesAnotherKioskAnswered()
{
    makePlugin();
    QStringList warnings;
    floodWarnings = &warnings;
    previousHandler = qInstallMessageHandler(collectFloodWarnings);
    const QJsonObject result = runKiosk({{"mode", "flood"}, {"count", 120000}, {"pin", "5555"}, {"probePin", "9876"}});
    qInstallMessageHandler(previousHandler);
    floodWarnings = nullptr;

    const QByteArray shown = QJsonDocument(QJsonObject{{"probeSeconds", result.value("probeSeconds")},
                                                       {"probeAnswer", result.value("probeAnswer")},
                                                       {"floodAnswers", result.value("floodAnswers").toArray().size()}})
                                 .toJson(QJsonDocument::Compact);
    // Past its five free wrong PINs the address waits: answered so, not looked up.
    QVERIFY2(waitAnswer(result.value("probeAnswer").toString()), shown.constData());
    const double probeSeconds = result.value("probeSeconds").toDouble();
    // The pause before an answer stays; a generous bound over it for a loaded machine.
    QVERIFY2(probeSeconds >= 0.049 && probeSeconds < 5.0, shown.constData());
    const QJsonArray flood = result.value("floodAnswers").toArray();
    QVERIFY2(!flood.isEmpty() && flood.size() < 120000, shown.constData());
    for (int i = 0; i < flood.size(); ++i)
        QVERIFY2(i < LoginThrottle::freeFailures ? flood.at(i).toString() == unknownAnswer : waitAnswer(flood.at(i).toString()),
                 qPrintable(flood.at(i).toString()));
    QVERIFY(!result.value("closed").toBool());
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("127.0.0.1"), qPrintable(warnings.first()));
}

void TestTicketKiosk::kioskPinCheck_boundedLikeCashierCodes_data()
{
    QTest::addColumn<QStringList>("tries");
    // Each try: "<kiosk address> <PIN> <ok|fail|wait>": found, looked up and not found, or not
    // looked up with the kiosk asked to wait; "+N": the clock moves on N ms. Racers hold 0412
    // and 7777. The addresses are only labels (documentation addresses): nothing is sent.
    const auto spread = [](int count) {
        QStringList tries;
        for (int i = 0; i < count; ++i)
            tries << QStringLiteral("203.0.113.%1 %2 %3").arg(i + 1).arg(5000 + i).arg(i < LoginThrottle::sharedStock ? "fail" : "wait");
        return tries;
    };
    QTest::newRow("a racer mistypes, then the right PIN at once")
        << QStringList{"192.0.2.5 0413 fail", "192.0.2.5 0412 ok"};
    QTest::newRow("five wrong PINs from one kiosk, then it waits 3 s")
        << QStringList{"192.0.2.5 1001 fail", "192.0.2.5 1002 fail", "192.0.2.5 1003 fail", "192.0.2.5 1004 fail",
                       "192.0.2.5 1005 fail", "192.0.2.5 0412 wait", "+3000", "192.0.2.5 0412 ok"};
    QTest::newRow("a sweep from fresh addresses: ten PINs, then one per 36 s")
        << spread(30) + QStringList{"192.0.2.6 0412 wait", "+36000", "192.0.2.6 0412 ok", "192.0.2.7 1234 fail", "192.0.2.8 7777 wait"};
    QTest::newRow("a known kiosk keeps a few PINs of its own")
        << QStringList{"192.0.2.9 7777 ok"} + spread(20)
               + QStringList{"192.0.2.9 1111 fail", "192.0.2.9 0412 ok", "192.0.2.9 2222 fail", "192.0.2.9 3333 fail",
                             "192.0.2.9 7777 wait"};
    QTest::newRow("kiosks on the desk machine are not held back by the sweep")
        << spread(20) + QStringList{"127.0.0.1 1111 fail", "127.0.0.1 0412 ok", "::1 7777 ok", "192.0.2.6 0412 wait"};
    QTest::newRow("the desk machine's wrong PINs spend nothing of the shared ten")
        << spread(9) + QStringList{"127.0.0.1 1111 fail", "127.0.0.1 1112 fail", "127.0.0.1 1113 fail", "192.0.2.6 0412 ok"};
}

void TestTicketKiosk::kioskPinCheck_boundedLikeCashierCodes()
{
    QFETCH(QStringList, tries);
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    form()->addRuns(1, -1, 0);
    form()->runsList()->runAt(0)->addCompetitor(queued("{a}", "0412"), false);
    form()->runsList()->runAt(0)->addCompetitor(queued("{b}", "7777"), false);
    for (const QString &t : qAsConst(tries)) {
        if (t.startsWith('+')) {
            LapvaneClock::advance(t.toLongLong());
            continue;
        }
        const QStringList parts = t.split(' ');
        QString uuid;
        const QString answer = form()->kioskPinCheck(parts.at(0), parts.at(1), &uuid);
        const QString got = !uuid.isEmpty() ? QStringLiteral("ok") : waitAnswer(answer) ? QStringLiteral("wait")
                                                                   : answer == unknownAnswer ? QStringLiteral("fail")
                                                                                              : answer;
        QVERIFY2(got == parts.at(2), qPrintable(t + QStringLiteral(": ") + answer));
        if (got == QLatin1String("ok"))
            QVERIFY(answer.startsWith(QStringLiteral("status:ok\tmessage:\tuuid:%1\t").arg(uuid)));
    }
}

// One who sweeps the PINs from four hosts of the track's network, four connections each (every
// place of the port), asking 4,000 PINs in turn as fast as they are answered. A few are looked
// up, the rest are answered with a wait; no racer is found. Meanwhile a kiosk whose address found
// a ticket before, and a kiosk on the desk machine, are answered at once. Staff are told with
// the counts, and the log gets a line, not one per PIN.
void TestTicketKiosk::kiosk_pinSweepFromTrackHosts_findsNoPin_knownAndOwnKiosksServed()
{
    QVERIFY2(TestSupport::inTrackNamespaces(), "run under decoder-net.sh");
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *head = form()->runsList()->runAt(0);
    const QStringList pins{"0412", "1187", "1999", "3517"};
    for (const QString &pin : pins)
        head->addCompetitor(queued("{" + pin + "}", pin), false);
    QSignalSpy bus(plugin.get(), &VexoPluginInterface::pluginSignal);
    plugin->pluginSlot("main_module", "load_complete", {});
    const QString netns = qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS");
    const QString known = ListenerAttack::trackHost(4).address;
    const auto kiosk = [&](const QString &source, const QString &pin) {
        QJsonObject plan{{"mode", "send"}, {"chunks", QJsonArray{"?p=" + pin}}, {"answers", 1}, {"source", source}};
        if (source != QLatin1String("127.0.0.1")) {
            plan.insert("netns", netns);
            plan.insert("server", "192.168.66.2");
        }
        return runKiosk(plan).value("answers").toArray().first().toString();
    };
    QVERIFY(kiosk(known, "0412").startsWith("status:ok"));

    QStringList sources;
    for (int h = 0; h < 4; ++h)
        sources << ListenerAttack::trackHost(h).address;
    QProcess sweep;
    sweep.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sweep.start(QStringLiteral("ip"), {"netns", "exec", netns, "python3", clientScript,
                                       QString::fromUtf8(QJsonDocument(QJsonObject{{"mode", "sweep"}, {"server", "192.168.66.2"},
                                                                                    {"sources", QJsonArray::fromStringList(sources)},
                                                                                    {"perSource", 4}, {"from", 0}, {"count", 4000},
                                                                                    {"seconds", 60}})
                                                             .toJson(QJsonDocument::Compact))});
    QElapsedTimer clock;
    clock.start();
    const auto told = [&bus](const QString &key) {
        QList<QJsonObject> out;
        for (const QList<QVariant> &e : bus) {
            const QJsonObject logData = e.at(2).toJsonObject().value("logData").toObject();
            if (e.at(1).toString() == QLatin1String("operator_notice") && logData.contains(key))
                out << logData;
        }
        return out;
    };
    // Once the sweep is held back, the known kiosk and the desk machine's are served at once.
    QTRY_VERIFY_WITH_TIMEOUT(!told("wrongPins").isEmpty() || sweep.state() == QProcess::NotRunning, 30000);
    QVERIFY(sweep.state() != QProcess::NotRunning);
    for (const QString &source : {known, QStringLiteral("127.0.0.1")}) {
        QElapsedTimer asked;
        asked.start();
        const QString answer = kiosk(source, "1999");
        QVERIFY2(answer.startsWith("status:ok\tmessage:\tuuid:{1999}\t"), qPrintable(source + ": " + answer));
        QVERIFY2(asked.elapsed() < 5000, qPrintable(QString::number(asked.elapsed())));
    }
    QVERIFY(QTest::qWaitFor([&] { return sweep.state() == QProcess::NotRunning; }, 90000));
    const qint64 elapsedMs = clock.elapsed();
    const QJsonObject answers = QJsonDocument::fromJson(sweep.readAllStandardOutput()).object().value("answers").toObject();
    QVERIFY2(answers.size() > 500, qPrintable(QString::number(answers.size())));
    int lookedUp = 0;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        const QString answer = it.value().toString();
        QVERIFY2(!answer.startsWith("status:ok"), qPrintable(it.key() + ": " + answer));
        if (!waitAnswer(answer)) {
            QCOMPARE(answer, unknownAnswer);
            ++lookedUp;
        }
    }
    const int bound = LoginThrottle::sharedStock + int(elapsedMs / LoginThrottle::sharedRefillMs) + 1;
    qInfo("%d of %d PINs looked up in %lld ms", lookedUp, int(answers.size()), elapsedMs);
    QVERIFY2(lookedUp <= bound, qPrintable(QStringLiteral("%1 looked up, at most %2").arg(lookedUp).arg(bound)));
    // Told with the counts; the log has a line or two for the whole sweep.
    QCOMPARE(told("wrongPins").size(), 1);
    QVERIFY(told("wrongPins").first().value("wrongPins").toInt() >= LoginThrottle::sharedStock);
    int lines = 0;
    for (const QList<QVariant> &e : bus) {
        if (e.at(1).toString() == QLatin1String("write_sys_log")
            && e.at(2).toJsonObject().value("logData").toObject().value("msg").toString().contains("kiosk PIN checks"))
            ++lines;
    }
    QVERIFY2(lines >= 1 && lines <= 1 + int(elapsedMs / 60000) + 1, qPrintable(QString::number(lines)));
}

// Idle connections of four hosts of the track's network take every kiosk place; a kiosk on
// another host is served once they are past their grace, the connection held longest closed for
// it. Connections that send nothing are closed after the idle time.
void TestTicketKiosk::kiosk_fullOfIdleConnections_kioskElsewhereServed_idleClosed()
{
    QVERIFY2(TestSupport::inTrackNamespaces(), "run under decoder-net.sh");
    makePlugin();
    ListenerProbe idle = kioskProbe();
    idle.request.clear();
    idle.expected.clear();
    QVERIFY(ListenerAttack::waitForListener(kioskProbe()));
    ListenerAttack::Peers held;
    for (int h = 0; h < 4; ++h) {
        for (auto &peer : ListenerAttack::flood(ListenerAttack::trackHost(h), idle, idle.maxPerAddress))
            held.push_back(std::move(peer));
    }
    QCOMPARE(ListenerAttack::openCount(held), idle.maxClients);
    QTRY_COMPARE_WITH_TIMEOUT(plugin->kioskConnectionCount(), idle.maxClients, 10000);

    // A kiosk elsewhere tries until the others are past their grace (refused before).
    std::unique_ptr<RawPeer> elsewhere;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] {
        elsewhere = ListenerAttack::client(ListenerAttack::trackHost(4), kioskProbe());
        return ListenerAttack::served(*elsewhere, kioskProbe());
    }, 30000));
    qInfo("served %lld ms after the port was full", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(held.front()->hasClosed(), 10000);
    QCOMPARE(ListenerAttack::openCount(held), idle.maxClients - 1);

    // Nothing sent for the idle time: closed, the kiosk's too once it is idle.
    plugin->setKioskTimes(1000, ClientGate::defaultGraceMs);
    QTRY_VERIFY_WITH_TIMEOUT(ListenerAttack::openCount(held) == 0 && elsewhere->hasClosed(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(plugin->kioskConnectionCount(), 0, 10000);
}

QTEST_MAIN(TestTicketKiosk)
#include "tst_ticketkiosk.moc"
