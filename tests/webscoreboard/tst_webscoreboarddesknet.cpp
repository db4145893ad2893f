// Cashier codes guessed from the track network, as a host there can do it: it takes two
// thousand addresses of one /20 (in the decoder tests' second namespace, joined by a veth pair)
// and sends codes over the real local link of lapvane-qt (web scoreboard, ticket desk, database
// plug-ins and a probe). However many addresses, the right code sent last logs nobody in and the
// log gets a line a minute; a cashier's app on the desk machine still logs in at once, by the
// token it holds and by its code; staff are told once. After a restart, the desk machine and a
// tablet the desk knew log in by code while others guess; a link held by idle connections from
// 32 addresses, or by 200 addresses reconnecting, lets a new and a known tablet in.
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "testsupport.h"
#include "webfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString cashierCode = QStringLiteral("4242");
// Benchmark addresses: a /20 that is on no real network.
const QString guessNetwork = QStringLiteral("198.18.16.0/20");
const int guessingHosts = 2000;
// The host that guesses from one address alone.
const QString loneGuesser = QStringLiteral("198.18.16.5");
// A cashier's tablet the desk comes to know, and one it has never seen.
const QString knownTablet = QStringLiteral("198.18.16.6");
const QString newTablet = QStringLiteral("198.18.16.7");

QString compactText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Runs a command; false when it failed. out: its standard output. The event loop turns meanwhile,
// so the program's error output (a line per refused login) is read and never fills its pipe.
bool run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(), QString *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!waitFor([&p] { return p.state() == QProcess::NotRunning; }, scaled(300000)) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

// The interface of a namespace ("" for this one) that holds the address.
QString interfaceWith(const QString &netns, const QString &address)
{
    QStringList args{QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show")};
    if (!netns.isEmpty())
        args = QStringList{QStringLiteral("-n"), netns} + args;
    QString out;
    run(QStringLiteral("ip"), args, QByteArray(), &out);
    for (const QString &line : out.split('\n')) {
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() > 3 && fields.at(3).startsWith(address + QLatin1Char('/')))
            return fields.at(1).section('@', 0, 0);
    }
    return QString();
}

// The guessing hosts' addresses: 198.18.16.10 on, past the program's .2 and the peer's .1.
QStringList guessingAddresses()
{
    QStringList out;
    for (int n = 10; out.size() < guessingHosts; ++n) {
        if (n % 256 != 0 && n % 256 != 255)
            out << QStringLiteral("198.18.%1.%2").arg(16 + n / 256).arg(n % 256);
    }
    return out;
}

// One connection of a cashier's app on the desk machine: its link id and login answers.
class DeskApp
{
public:
    DeskApp()
    {
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            if (m_guid.isEmpty() && m.contains(QStringLiteral("guid")))
                m_guid = m.value(QStringLiteral("guid")).toString();
            else if (m.value(QStringLiteral("code")).toString() == QLatin1String("cashier_login"))
                m_logins << m;
        });
        m_ws.open(QUrl(QStringLiteral("ws://127.0.0.1:9180/")));
    }
    bool open() { return waitFor([this] { return !m_guid.isEmpty(); }, 20000); }
    // The answer to a login with requestData `data`; {} when none came.
    QJsonObject login(const QJsonObject &data)
    {
        const int before = m_logins.size();
        m_ws.sendTextMessage(compactText({{"request", "cashier_login"}, {"linkGuid", m_guid}, {"requestData", data}}));
        return waitFor([&] { return m_logins.size() > before; }, 20000) ? m_logins.last() : QJsonObject();
    }

private:
    QWebSocket m_ws;
    QString m_guid;
    QList<QJsonObject> m_logins;
};

} // namespace

class TestWebScoreboardDeskNet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void guessing_boundedOverAllAddressesTogether();
    void restart_deskMachineAndKnownTabletLogInByCodeWhileGuessed();
    void fullLink_newAndKnownTabletsGetIn_knownAlsoWhileAddressesReconnect();

private:
    // Runs the guessers in the other namespace; their result object.
    QJsonObject guess(const QJsonArray &jobs, int concurrency);
    // The same, left running; readyFile is written once every holding or looping job is under way.
    std::unique_ptr<QProcess> guessInBackground(const QJsonArray &jobs, int concurrency, const QString &readyFile);
    // The login answer of one connection from `source` with the right code ("" when none came).
    QString tabletLogin(const QString &source);
    bool restart();
    // The desk's log lines about logins from the guessing network, since event `from` of the probe.
    QStringList loginLines(int from);

    QString otherHost;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    QString probeLog;
};

void TestWebScoreboardDeskNet::initTestCase()
{
    QVERIFY2(inTrackNamespaces(), "run under decoder-net.sh");
    otherHost = qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS");
    // The /20 on both ends of the veth pair: the program's side holds one address of it, so the
    // link takes requests from all of it by default; the other side holds two thousand. The
    // program's side reaches them through the other host's 192.168.66.1, so the kernel keeps one
    // neighbour entry for them, not two thousand (its table is shared by all namespaces).
    const QString own = interfaceWith(QString(), QStringLiteral("192.168.66.2"));
    const QString peer = interfaceWith(otherHost, QStringLiteral("192.168.66.1"));
    QVERIFY(!own.isEmpty() && !peer.isEmpty());
    QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "198.18.16.2/20", "dev", own, "noprefixroute"}));
    QVERIFY(run(QStringLiteral("ip"), {"route", "add", guessNetwork, "via", "192.168.66.1", "dev", own}));
    QByteArray batch = QStringLiteral("addr add 198.18.16.1/20 dev %1\naddr add %2/20 dev %1\naddr add %3/20 dev %1\n"
                                      "addr add %4/20 dev %1\n")
                           .arg(peer, loneGuesser, knownTablet, newTablet)
                           .toUtf8();
    for (const QString &address : guessingAddresses())
        batch += QStringLiteral("addr add %1/20 dev %2\n").arg(address, peer).toUtf8();
    QVERIFY(run(QStringLiteral("ip"), {"-n", otherHost, "-batch", "-"}, batch));

    QDir(LapvanePaths::dataDir()).removeRecursively();
    QVERIFY(MainDb::recreate());
    QCOMPARE(MainDb::sqlite(QStringLiteral("INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'Kassa','Anna','%1');")
                                .arg(cashierCode)),
             QString());
    tmp.reset(new QTemporaryDir);
    app.reset(new AppFolder(tmp->path()));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-webscoreboard-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    probeLog = app->addProbe(QStringLiteral("track.so"), {{"moduleId", "track_probe"},
                                                          {"sent", QJsonArray()},
                                                          {"received", QJsonArray{"write_sys_log", "operator_notice"}}});
    host.reset(new HostRun(*app));
    QVERIFY(host->start());
    QVERIFY(WebFixture::waitForPort(9180, 30000));
}

void TestWebScoreboardDeskNet::cleanupTestCase()
{
    if (host) {
        host->process().terminate();
        host->waitForExit(30000);
    }
}

QJsonObject TestWebScoreboardDeskNet::guess(const QJsonArray &jobs, int concurrency)
{
    QFile plan(tmp->filePath(QStringLiteral("guess.json")));
    if (!plan.open(QIODevice::WriteOnly))
        return {};
    plan.write(QJsonDocument(QJsonObject{{"url", "ws://198.18.16.2:9180/"}, {"jobs", jobs}, {"concurrency", concurrency}}).toJson());
    plan.close();
    QString out;
    run(QStringLiteral("ip"), {"netns", "exec", otherHost, "/usr/bin/python3", QStringLiteral(LAPVANE_GUESSERS), plan.fileName()}, QByteArray(), &out);
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QStringList TestWebScoreboardDeskNet::loginLines(int from)
{
    QStringList lines;
    const QJsonArray log = readJsonLines(probeLog);
    for (int i = from; i < log.size(); ++i) {
        const QJsonObject e = log.at(i).toObject();
        const QString msg = e.value("payload").toObject().value("logData").toObject().value("msg").toString();
        if (e.value("event").toString() == QLatin1String("write_sys_log") && msg.startsWith("cash-desk logins by code"))
            lines << msg;
    }
    return lines;
}

std::unique_ptr<QProcess> TestWebScoreboardDeskNet::guessInBackground(const QJsonArray &jobs, int concurrency,
                                                                      const QString &readyFile)
{
    static int plans = 0;
    QFile plan(tmp->filePath(QStringLiteral("background-%1.json").arg(++plans)));
    if (!plan.open(QIODevice::WriteOnly))
        return nullptr;
    plan.write(QJsonDocument(QJsonObject{{"url", "ws://198.18.16.2:9180/"}, {"jobs", jobs}, {"concurrency", concurrency},
                                         {"readyFile", readyFile}})
                   .toJson());
    plan.close();
    std::unique_ptr<QProcess> p(new QProcess);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral("ip"), {"netns", "exec", otherHost, "/usr/bin/python3", QStringLiteral(LAPVANE_GUESSERS), plan.fileName()});
    return p;
}

QString TestWebScoreboardDeskNet::tabletLogin(const QString &source)
{
    const QJsonObject result = guess({QJsonObject{{"source", source}, {"codes", QJsonArray{cashierCode}}}}, 1);
    return result.value("answers").toArray().first().toArray().first().toString();
}

bool TestWebScoreboardDeskNet::restart()
{
    host->process().terminate();
    if (!host->waitForExit(30000))
        return false;
    host.reset(new HostRun(*app));
    return host->start() && WebFixture::waitForPort(9180, 30000);
}

void TestWebScoreboardDeskNet::guessing_boundedOverAllAddressesTogether()
{
    QElapsedTimer clock;
    clock.start();
    // A cashier logs in on the desk machine before anything happens, and keeps the token.
    DeskApp cashier;
    QVERIFY(cashier.open());
    const QString token = cashier.login({{"authCode", cashierCode}}).value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());
    const int mark = readJsonLines(probeLog).size();

    // One address: thirty wrong codes and the right one, sent at once.
    QJsonArray codes;
    for (int i = 0; i < 30; ++i)
        codes.append(QStringLiteral("%1").arg(1000 + i));
    codes.append(cashierCode);
    const QJsonObject alone = guess({QJsonObject{{"source", loneGuesser}, {"codes", codes}}}, 1);
    const QJsonArray aloneAnswers = alone.value("answers").toArray().first().toArray();
    QCOMPARE(aloneAnswers.size(), 31);
    for (const QJsonValue &a : aloneAnswers)
        QCOMPARE(a.toString(), QStringLiteral("fail"));

    // Two thousand addresses, one wrong code each (0000 on, the right one left out), then the
    // right code from a fresh address, last.
    const QStringList addresses = guessingAddresses();
    QJsonArray jobs;
    for (int i = 0; i < addresses.size() - 1; ++i) {
        const QString code = QStringLiteral("%1").arg(i < 4242 ? i : i + 1, 4, 10, QLatin1Char('0'));
        jobs.append(QJsonObject{{"source", addresses.at(i)}, {"codes", QJsonArray{code}}});
    }
    const QJsonObject many = guess(jobs, 8);
    qInfo("%lld guessing connections in %.1f s", qint64(jobs.size()), many.value("seconds").toDouble());
    const QJsonObject last = guess({QJsonObject{{"source", addresses.last()}, {"codes", QJsonArray{cashierCode}}}}, 1);
    const qint64 elapsedMs = clock.elapsed();
    int answered = 0;
    for (const QJsonValue &a : many.value("answers").toArray()) {
        QCOMPARE(a.toArray(), QJsonArray{"fail"});
        ++answered;
    }
    QVERIFY2(answered == jobs.size(), qPrintable(compactText(many).left(2000)));
    // The right code, sent last: nobody logs in.
    QCOMPARE(last.value("answers").toArray().first().toArray(), QJsonArray{"fail"});

    // The log: the first failed code at once, then a line a minute, not one per address.
    QStringList lines;
    QVERIFY(waitFor([&] {
        lines = loginLines(mark);
        return !lines.isEmpty();
    }, scaled(20000)));
    qInfo("%d log lines for %d codes in %lld ms", int(lines.size()), guessingHosts + 31, elapsedMs);
    QVERIFY2(lines.size() <= 1 + int(elapsedMs / 60000) + 1, qPrintable(lines.join('\n')));

    // The cashier's app on the desk machine: its token is checked at once, and its address
    // still has codes of its own.
    DeskApp again;
    QVERIFY(again.open());
    QElapsedTimer asked;
    asked.start();
    QCOMPARE(again.login({{"cashierToken", token}}).value("loginStatus").toString(), QStringLiteral("ok"));
    QVERIFY2(asked.elapsed() < scaled(5000), qPrintable(QString::number(asked.elapsed())));
    QCOMPARE(again.login({{"authCode", cashierCode}}).value("loginStatus").toString(), QStringLiteral("ok"));

    // Staff are told once: how many wrong codes, from how many addresses.
    QList<QJsonObject> notices;
    QVERIFY(waitFor([&] {
        notices = eventsNamed(readJsonLines(probeLog), QStringLiteral("operator_notice"));
        return !notices.isEmpty();
    }, 20000));
    QCOMPARE(notices.size(), 1);
    const QJsonObject told = notices.first().value("payload").toObject().value("logData").toObject();
    QVERIFY2(told.value("wrongAccessCodes").toInt() >= 10 && told.value("addresses").toInt() >= 2, qPrintable(compactText(told)));
}

// A tablet on the track network logs in; the program restarts; someone guesses codes from thirty
// fresh addresses, which empties the shared stock. The cashier's app on the desk machine and the
// tablet the desk knew log in by code at once; the right code from a new address does not.
void TestWebScoreboardDeskNet::restart_deskMachineAndKnownTabletLogInByCodeWhileGuessed()
{
    // Afresh: the guessing before has used the shared stock up.
    QVERIFY(restart());
    QCOMPARE(tabletLogin(knownTablet), QStringLiteral("ok"));
    const QString devices = LapvanePaths::journalsDir() + QStringLiteral("/known_devices.state");
    QVERIFY(waitFor([&] {
        QFile f(devices);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(knownTablet.toUtf8());
    }, 20000));
    QVERIFY(restart());
    const int mark = readJsonLines(probeLog).size();

    const QStringList addresses = guessingAddresses();
    QJsonArray jobs;
    for (int i = 0; i < 30; ++i)
        jobs.append(QJsonObject{{"source", addresses.at(i)}, {"codes", QJsonArray{QStringLiteral("%1").arg(7000 + i)}}});
    const QJsonObject guessed = guess(jobs, 8);
    for (const QJsonValue &a : guessed.value("answers").toArray())
        QCOMPARE(a.toArray(), QJsonArray{"fail"});

    DeskApp own;
    QVERIFY(own.open());
    QElapsedTimer asked;
    asked.start();
    QCOMPARE(own.login({{"authCode", cashierCode}}).value("loginStatus").toString(), QStringLiteral("ok"));
    QCOMPARE(tabletLogin(knownTablet), QStringLiteral("ok"));
    QVERIFY2(asked.elapsed() < scaled(10000), qPrintable(QString::number(asked.elapsed())));
    QCOMPARE(tabletLogin(addresses.at(40)), QStringLiteral("fail"));
    // Thirty-one failed codes: one line at once; the rest wait for the next minute's.
    QVERIFY(waitFor([&] { return !loginLines(mark).isEmpty(); }, 20000));
    QCOMPARE(loginLines(mark).size(), 1);
}

// One idle connection (answering pings) from each of 32 addresses fills the link. A tablet the
// desk never saw gets in once they are past their grace and logs in; the tablet the desk knows
// gets in at once. While 200 addresses reconnect in a loop, the known tablet still logs in every
// time it tries.
void TestWebScoreboardDeskNet::fullLink_newAndKnownTabletsGetIn_knownAlsoWhileAddressesReconnect()
{
    // Afresh, so that the codes of the guessing before are not in the way; the tablet is known.
    QVERIFY(restart());
    QCOMPARE(tabletLogin(knownTablet), QStringLiteral("ok"));
    const QStringList addresses = guessingAddresses();
    QJsonArray holders;
    for (int i = 0; i < 32; ++i)
        holders.append(QJsonObject{{"source", addresses.at(100 + i)}, {"codes", QJsonArray()}, {"hold", 120}});
    const QString held = tmp->filePath(QStringLiteral("held"));
    const std::unique_ptr<QProcess> holding = guessInBackground(holders, 32, held);
    QVERIFY(holding);
    QVERIFY(waitFor([&] { return QFile::exists(held) || holding->state() == QProcess::NotRunning; }, scaled(30000)));
    QVERIFY(QFile::exists(held));

    // The new tablet: refused while every place is young, then in.
    QElapsedTimer clock;
    clock.start();
    QString answer;
    QVERIFY(waitFor([&] {
        answer = tabletLogin(newTablet);
        return answer == QLatin1String("ok");
    }, scaled(40000)));
    qInfo("a new tablet logged in %lld ms after the link was full", clock.elapsed());
    QCOMPARE(tabletLogin(knownTablet), QStringLiteral("ok"));

    // 200 addresses reconnecting as fast as they can.
    QJsonArray loops;
    for (int i = 0; i < 200; ++i)
        loops.append(QJsonObject{{"source", addresses.at(300 + i)}, {"loop", 25}});
    const QString looping = tmp->filePath(QStringLiteral("looping"));
    const std::unique_ptr<QProcess> reconnecting = guessInBackground(loops, 200, looping);
    QVERIFY(reconnecting);
    QVERIFY(waitFor([&] { return QFile::exists(looping) || reconnecting->state() == QProcess::NotRunning; }, scaled(30000)));
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(tabletLogin(knownTablet), QStringLiteral("ok"));
        QVERIFY2(asked.elapsed() < scaled(10000), qPrintable(QString::number(asked.elapsed())));
    }
    QVERIFY(reconnecting->state() != QProcess::NotRunning);
    QVERIFY(waitFor([&] { return reconnecting->state() == QProcess::NotRunning; }, scaled(60000)));
    const QJsonObject looped = QJsonDocument::fromJson(reconnecting->readAllStandardOutput()).object();
    int made = 0;
    for (const QJsonValue &n : looped.value("connections").toArray())
        made += n.toInt();
    qInfo("%d connections of the reconnecting addresses", made);
    QVERIFY2(made > 200, qPrintable(QString::number(made)));
    holding->kill();
    holding->waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestWebScoreboardDeskNet)
#include "tst_webscoreboarddesknet.moc"
