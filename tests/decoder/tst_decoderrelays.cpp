// Remote buttons, start light, scoreboard answers, diagnostics, the traffic logs of a live
// link and the WiFi switch of the preferences page, against the decoder simulator.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// One simulator item for a press in a fixed record; the battery value comes back unchanged as
// remoteBattV.
QJsonObject remoteItem(int remote, int button, int battery = 3100)
{
    return {{"remote", QJsonObject{{"remote", remote}, {"button", button}, {"battery", battery}}}};
}

// Uses the clock's date, so a test that looks for real daily files must first release the fixed
// clock.
QString todaysLog(const QString &suffix)
{
    const QDate today = LapvaneClock::currentDateTime().date();
    return LapvanePaths::logsYearDir(today) + QLatin1Char('/') + today.toString(QStringLiteral("dd_MM_yyyy")) + suffix;
}

// Counts the acknowledgements (command 2) for one id among the commands the simulator has received
// so far. Button presses are acknowledged with 0xFFFF and the start light with 0xFFFE.
int acksOf(DecoderSimProcess &sim, int id)
{
    int n = 0;
    for (const QJsonObject &c : sim.commands())
        n += c.value("command").toInt() == 2 && c.value("id").toInt() == id;
    return n;
}

// Answers the next question box with the given button.
void answerNextQuestion(QMessageBox::StandardButton button)
{
    // Must be called before the click that opens the box, because that click returns only after
    // the box is closed. The timer fires in the box's own event loop, and tries again every 50 ms
    // until a message box is the active modal widget. The box must have the button asked for.
    QTimer::singleShot(50, [button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box)
            box->button(button)->click();
        else
            answerNextQuestion(button);
    });
}

// Global because a Qt message handler is a plain function and cannot carry a test's own list.
// While it is installed, messages are collected here and not printed.
QStringList captured;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    captured << msg;
}

} // namespace

class TestDecoderRelays : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each test builds its own LinkFixture, so links and simulators are not shared between tests;
    // the clock base is.
    void initTestCase();
    void init();
    void cleanup();

    void remotePress_debouncedFor1000ms();
    void remotePress_payload_data();
    void remotePress_payload();
    void startLight_relayed();
    void diag_data();
    void diag();
    void scoreboardAnswer_thenRecordInSameDatagram();
    void logs_passingLineAndUnknownDatagram();
    void wifiSwitch_confirmed_sendsBothLinesToNode1_data();
    void wifiSwitch_confirmed_sendsBothLinesToNode1();
    void wifiSwitch_noDecoder_operatorTold();
    void wifiSwitch_answeredNo_sendsNothing();

private:
    // Real time at the start of the run, moved on by init(). Tests set the clock relative to it,
    // so time never runs backwards from one test to the next.
    qint64 clockBase = 0;
};

void TestDecoderRelays::initTestCase()
{
    // A skip in initTestCase() skips all tests of the class.
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
    // The debounce is once per process: every test starts well past the last press.
    clockBase = QDateTime::currentMSecsSinceEpoch();
}

void TestDecoderRelays::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    // One hour, far beyond the 1000 ms of the debounce. Qt Test calls init() before each data row
    // as well, so the rows of remotePress_payload() do not block one another.
    clockBase += 3600000;
    LapvaneClock::setFixed(clockBase);
}

void TestDecoderRelays::cleanup()
{
    LapvaneClock::reset();
}

void TestDecoderRelays::remotePress_debouncedFor1000ms()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({remoteItem(7, 4)});
    QVERIFY(f.waitForEvent("remote_cmd", 1));
    const QJsonObject first = f.events("remote_cmd").constFirst();
    QCOMPARE(first.value("remoteNum").toInt(), 7);
    QCOMPARE(first.value("remoteCommand").toString(), QStringLiteral("longGreen"));
    QCOMPARE(first.value("remoteCommandName").toString(), QStringLiteral("Длительное нажатие зеленой кнопки"));
    QCOMPARE(first.value("remoteBattV").toInt(), 3100);

    LapvaneClock::setFixed(clockBase + 800);
    f.sim.sendItems({remoteItem(7, 4)});
    // The dropped press is still acknowledged. The second acknowledgement shows that the link has
    // received it, so the missing event below is not just a late one.
    QVERIFY(f.sim.waitFor([&] { return acksOf(f.sim, 0xFFFF) == 2; }, 3000));
    QTest::qWait(200);
    QCOMPARE(f.events("remote_cmd").size(), 1);

    // Measured from the last press relayed, not from the one dropped.
    LapvaneClock::setFixed(clockBase + 1001);
    // This is 1001 ms after the first press but only 201 ms after the dropped one, so a debounce
    // restarted by dropped presses would fail here.
    f.sim.sendItems({remoteItem(7, 4)});
    QVERIFY(f.waitForEvent("remote_cmd", 2));
    QCOMPARE(f.events("remote_cmd").last(), first);

    // One debounce for all remotes: another remote 800 ms later is dropped too.
    LapvaneClock::setFixed(clockBase + 1801);
    f.sim.sendItems({remoteItem(3, 1)});
    // All four presses were acknowledged, but only those at 0 and 1001 ms were relayed.
    QVERIFY(f.sim.waitFor([&] { return acksOf(f.sim, 0xFFFF) == 4; }, 3000));
    QTest::qWait(200);
    QCOMPARE(f.events("remote_cmd").size(), 2);
}

void TestDecoderRelays::remotePress_payload_data()
{
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("green") << remoteItem(2, 1)
                           << QJsonObject{{"remoteNum", 2}, {"remoteCommand", "green"}, {"remoteCommandName", "Зеленая кнопка"},
                                          {"remoteBattV", 3100}};
    // For a button without a known command both the command and its name are left out, not sent
    // empty.
    QTest::newRow("unknown button") << remoteItem(2, 7) << QJsonObject{{"remoteNum", 2}, {"remoteBattV", 3100}};
    // With the top bit set the lower bits are a run duration: 0x8000 | 95 is 32863, which gives
    // remoteRunDuration 95, while remoteBattV keeps the raw 32863.
    QTest::newRow("run duration") << remoteItem(9, 2, 0x8000 | 95)
                                  << QJsonObject{{"remoteNum", 9}, {"remoteCommand", "red"}, {"remoteCommandName", "Красная кнопка"},
                                                 {"remoteBattV", 0x8000 | 95}, {"remoteRunDuration", 95}};
    // 70000 does not fit in 16 bits, so the row also shows that the larger remote number of a
    // variable record is not cut off.
    QTest::newRow("variable record") << QJsonObject{{"varRemote", QJsonObject{{"remote", 70000}, {"button", 6}, {"battery", 2900}}}}
                                     << QJsonObject{{"remoteNum", 70000}, {"remoteCommand", "longBoth"},
                                                    {"remoteCommandName", "Длительное нажатие обеих кнопок"}, {"remoteBattV", 2900}};
}

void TestDecoderRelays::remotePress_payload()
{
    QFETCH(QJsonObject, item);
    QFETCH(QJsonObject, expected);
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({item});
    QVERIFY(f.waitForEvent("remote_cmd", 1));
    // Compares the whole object, so an unexpected extra key fails too.
    QCOMPARE(f.events("remote_cmd").constFirst(), expected);
}

void TestDecoderRelays::startLight_relayed()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // The timestamp goes to the simulator as a string but arrives on the bus as a JSON number; a
    // double holds a value of this size exactly.
    f.sim.sendItems({QJsonObject{{"startLight", QJsonObject{{"timestamp", "1796000000777"}, {"flags", 5}, {"lightsType", 2}}}}});
    QVERIFY(f.waitForEvent("startlight_data_received", 1));
    QCOMPARE(f.events("startlight_data_received").constFirst(),
             QJsonObject({{"timestamp", 1796000000777.0}, {"flags", 5}, {"lightsType", 2},
                          {"remoteIp", "192.168.66.1"}, {"remotePort", 1309}}));
    QVERIFY(f.sim.waitFor([&] { return acksOf(f.sim, 0xFFFE) == 1; }, 3000));
}

void TestDecoderRelays::diag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonObject>("expected");
    // The limit lies between these two rows: 16 sets loopBreak, 17 leaves the key out. A missing
    // number arrives as -1 and so counts as a broken loop too.
    QTest::newRow("16: loop broken") << "DIAG:16" << QJsonObject{{"loopCurrent", 16}, {"loopBreak", true}};
    QTest::newRow("17: loop fine") << "DIAG:17" << QJsonObject{{"loopCurrent", 17}};
    QTest::newRow("no number") << "DIAG:" << QJsonObject{{"loopCurrent", -1}, {"loopBreak", true}};
}

void TestDecoderRelays::diag()
{
    QFETCH(QString, text);
    QFETCH(QJsonObject, expected);
    LinkFixture f;
    QVERIFY(f.startLink());
    // No decoder has been announced here: diagnostics are relayed without a status first.
    f.sim.sendItems({QJsonObject{{"text", text}}});
    QVERIFY(f.waitForEvent("diag_params", 1));
    QCOMPARE(f.events("diag_params").constFirst(), expected);
}

void TestDecoderRelays::scoreboardAnswer_thenRecordInSameDatagram()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // The NUL between the two items ends the answer; without it the record's bytes would follow
    // the text directly.
    f.sim.sendItems({QJsonObject{{"text", "SCOREBOARD:OK"}}, QJsonObject{{"nul", true}},
                     LinkFixture::passingItem(21, 1796000000000LL)});
    QVERIFY(f.waitForEvent("scoreboard_data", 1));
    QCOMPARE(f.events("scoreboard_data").constFirst(),
             QJsonObject({{"scoreboardAnswer", "SCOREBOARD:OK"}, {"scoreboardIpAddress", "192.168.66.1"}}));
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    QCOMPARE(f.events("transponder_hit").constFirst().value("hits").toArray().at(0).toObject().value("transponderId").toInt(), 21);
}

void TestDecoderRelays::logs_passingLineAndUnknownDatagram()
{
    LapvaneClock::reset(); // the daily files follow the real date here
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // Local time, as the log line is expected to show the passing's time as 14:15:16.170.
    const qint64 time = QDateTime(QDate(2026, 12, 13), QTime(14, 15, 16, 170)).toMSecsSinceEpoch();
    f.sim.sendItems({QJsonObject{{"passing", QJsonObject{{"id", 4711}, {"time", QString::number(time)}, {"battery", 3300},
                                                         {"flags", 0x0110}}}}});
    // These two bytes are no known item, so the datagram goes to the .binlog file as hex.
    f.sim.sendItems({QJsonObject{{"hex", "01ab"}}});
    // The log thread creates a file before its line is in it: wait for whole lines.
    const auto holdsLine = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n');
    };
    QVERIFY(TestSupport::waitFor([&] { return holdsLine(todaysLog(".log")) && holdsLine(todaysLog(".binlog")); }, 5000));
    const QStringList text = TestSupport::readLines(todaysLog(".log"));
    QCOMPARE(text.size(), 1);
    // The first field is the time of logging, which the test cannot know, so the comparison starts
    // at the second. The flags 0x0110 appear in hex without the leading zero.
    QCOMPARE(text[0].section('\t', 1), QStringLiteral("4711\t14:15:16.170\t3300\t110\t192.168.66.1\t"));
    const QStringList binary = TestSupport::readLines(todaysLog(".binlog"));
    QCOMPARE(binary.size(), 1);
    QCOMPARE(binary[0].section('\t', 1), QStringLiteral("01ab\t192.168.66.1"));
}

void TestDecoderRelays::wifiSwitch_confirmed_sendsBothLinesToNode1_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "net" << "pw";
    QTest::newRow("non-Latin, as UTF-8") << QStringLiteral("Трасса-net") << QStringLiteral("s3cret-Пароль");
    // Empty fields are sent as well: the decoder gets the two bare prefixes.
    QTest::newRow("empty") << QString() << QString();
}

void TestDecoderRelays::wifiSwitch_confirmed_sendsBothLinesToNode1()
{
    QFETCH(QString, network);
    QFETCH(QString, secret);
    LinkFixture f;
    QVERIFY(f.startLink());
    // A retranslator first, so node 1 is second in the list.
    f.sim.sendItems({QJsonObject{{"text", "RETRANSLATORSTATE:1,0,0"}}});
    QVERIFY(f.waitForEvent("retranslators_state", 1));
    QVERIFY(f.announceDecoder());

    // The widgets are found by object name, so renaming them in the page breaks these tests.
    QWidget *page = f.plugin->settingsWidget();
    auto *ssid = page->findChild<QLineEdit *>("leSSID");
    auto *password = page->findChild<QLineEdit *>("lePassword");
    auto *status = page->findChild<QLabel *>("lbStatus");
    QVERIFY(ssid && password && status);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    ssid->setText(network);
    password->setText(secret);

    captured.clear();
    // Installed before the click, so that everything logged while the two lines are sent is
    // captured.
    const auto previous = qInstallMessageHandler(captureMessages);
    answerNextQuestion(QMessageBox::Yes);
    page->findChild<QPushButton *>("pushButton")->click();
    const bool arrived = f.sim.waitForEvent("text", 2, 5000);
    // Leaves time for a third line to arrive, which the count below would catch.
    QTest::qWait(200);
    // Restored before the first check that can fail: a failing QVERIFY leaves the function and
    // would keep the handler installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY(arrived);

    const QList<QJsonObject> texts = f.sim.events("text");
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0].value("text").toString(), QStringLiteral("WIFICONFIGSSID:") + network);
    QCOMPARE(texts[1].value("text").toString(), QStringLiteral("WIFICONFIGPASSWORD:") + secret);
    QCOMPARE(texts[1].value("port").toInt(), 1309); // sent from the link's port to the decoder's 1309
    // The password field is emptied once the lines have been sent.
    QVERIFY(password->text().isEmpty());
    QVERIFY(TestSupport::waitFor([&] { return status->text().contains("192.168.66.1"); }, 3000));
    // Every string contains the empty string, so the check would fail for the empty row whatever
    // was logged.
    if (!secret.isEmpty()) {
        for (const QString &line : qAsConst(captured))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

void TestDecoderRelays::wifiSwitch_noDecoder_operatorTold()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QWidget *page = f.plugin->settingsWidget();
    page->findChild<QLineEdit *>("leSSID")->setText("net");
    page->findChild<QLineEdit *>("lePassword")->setText("pw");
    // Without announceDecoder() the link knows no node 1. The question is still asked, and only
    // the status label tells that nothing was sent.
    answerNextQuestion(QMessageBox::Yes);
    page->findChild<QPushButton *>("pushButton")->click();
    auto *status = page->findChild<QLabel *>("lbStatus");
    QVERIFY(TestSupport::waitFor([&] { return status->text() == QStringLiteral("Декодер не найден: ничего не отправлено"); }, 3000));
    QTest::qWait(200);
    QVERIFY(f.sim.events("text").isEmpty());
}

void TestDecoderRelays::wifiSwitch_answeredNo_sendsNothing()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    QWidget *page = f.plugin->settingsWidget();
    page->findChild<QLineEdit *>("leSSID")->setText("net");
    page->findChild<QLineEdit *>("lePassword")->setText("pw");
    answerNextQuestion(QMessageBox::No);
    page->findChild<QPushButton *>("pushButton")->click();
    // Gives lines sent in spite of the answer time to arrive before the check.
    QTest::qWait(400);
    QVERIFY(f.sim.events("text").isEmpty());
    // The password stays in the field after No, so the operator can try again without typing it
    // anew.
    QCOMPARE(page->findChild<QLineEdit *>("lePassword")->text(), QStringLiteral("pw"));
}

// The page and the message box are widgets and need a QApplication, which this macro creates here.
QTEST_MAIN(TestDecoderRelays)
#include "tst_decoderrelays.moc"
