// LED boards of three types over a live run of the decoder simulator, in the real lapvane-qt with
// the database, decoder, timing and LED board plug-ins (under decoder-net.sh): three boards behind
// one address, three behind a relay named in the settings, three behind the decoder (the relay
// whose acknowledgements name no board) and three on an address each. Every board must get the
// pages of its own type only, and the run's standings on them.
#include "boardpeer.h"
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace E2E;
using TestSupport::waitFor;

namespace {

// What tells a type's results page apart, and how its rows read: position and kart number.
struct Layout
{
    int type;
    QByteArray prefix;
    int rows;
    QRegularExpression row;
};

const QList<Layout> &layouts()
{
    static const QList<Layout> all{
        {146, "SCOREBOARD:TEXTOUT,0,0,3,16,", 8, QRegularExpression(QStringLiteral("^\\s*(\\d+)\\.\\x04\\s*(\\d+) \\x02"))},
        {103, "SCOREBOARD:TEXTOUT,0,0,19,16,", 10, QRegularExpression(QStringLiteral("^(\\d+)\\s+(\\d+)\\x06"))},
        {108, "SCOREBOARD:TEXTOUT,0,0,14,14,", 13, QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s+(\\d+) "))},
    };
    return all;
}

const Layout &layoutOf(int type)
{
    for (const Layout &l : layouts()) {
        if (l.type == type)
            return l;
    }
    return layouts().first();
}

// One board as the test sees it: where it is, what it announces, what it received.
struct Board
{
    QString where; // the case it belongs to
    int type;
    QByteArray announcement;
    std::function<QList<QByteArray>()> received;
};

// "pos|num" of the standings' rows on the newest results page of the board's own type.
QStringList standings(const Board &board)
{
    const Layout &own = layoutOf(board.type);
    const QList<QByteArray> received = board.received();
    for (int i = received.size() - 1; i >= 0; --i) {
        const QByteArray &page = received.at(i);
        if (!page.startsWith(own.prefix))
            continue;
        const QList<QByteArray> rows = page.mid(own.prefix.size()).split('\n');
        if (rows.size() != own.rows)
            continue;
        QStringList shown;
        for (const QByteArray &row : rows) {
            const QRegularExpressionMatch m = own.row.match(QString::fromLatin1(row));
            if (m.hasMatch())
                shown << m.captured(1) + QLatin1Char('|') + m.captured(2);
        }
        return shown;
    }
    return {};
}

// Results pages of another type's layout that reached the board.
int foreignPages(const Board &board)
{
    int n = 0;
    const QList<QByteArray> received = board.received();
    for (const QByteArray &data : received) {
        for (const Layout &other : layouts()) {
            if (other.type != board.type && data.startsWith(other.prefix))
                ++n;
        }
    }
    return n;
}

// The road's program with the LED boards' plug-in; the probe also hears the boards' states.
class BoardsRoadApp : public RoadApp
{
public:
    BoardsRoadApp()
        : RoadApp({QStringLiteral("lapvane-ledscoreboard-plugin.so")}, QStringLiteral("desk.so"), QStringLiteral("desk.sock"),
                  {{"moduleId", "desk_probe"},
                   {"sent", QJsonArray{"start_run", "close_run"}},
                   {"received", QJsonArray{"start_decoder_server", "refresh_run_results", "led_scoreboard_state"}}})
    {
    }
};

} // namespace

class TestLedBoardsRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void boardsSharingAnAddress_eachShowsItsOwnLayoutAndTheStandings();
};

void TestLedBoardsRoad::initTestCase()
{
    QVERIFY2(DecoderSimProcess::available(), "runs under decoder-net.sh (as root)");
}

void TestLedBoardsRoad::boardsSharingAnAddress_eachShowsItsOwnLayoutAndTheStandings()
{
    freshData();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("ledscoreboard_plugin"))
        .setValue(QStringLiteral("boardRelayAddresses"), QStringList{"192.168.66.1", "127.0.0.7"});
    BoardsRoadApp road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    QVERIFY(firstStartWithKarts(road, log, "start_decoder_server", 6));

    // Boards on loopback addresses of the program's namespace, each announcing from and naming
    // its own port: three on one address, three behind a named relay, one per address.
    const int types[] = {146, 103, 108};
    std::vector<std::unique_ptr<BoardPeer>> peers;
    QList<Board> boards;
    const auto addPeer = [&](const QString &where, const QString &address, int type, int node, int serial, quint16 port) {
        peers.emplace_back(new BoardPeer(address, port));
        BoardPeer *peer = peers.back().get();
        const QByteArray text = QStringLiteral("SCOREBOARD:%1:%2:%3:%4").arg(type).arg(node).arg(serial).arg(port).toLatin1();
        boards.append({where, type, text, [peer] { return peer->commands(); }});
        return peer->isBound();
    };
    for (int i = 0; i < 3; ++i) {
        QVERIFY(addPeer(QStringLiteral("one address"), QStringLiteral("127.0.0.2"), types[i], i + 1, 5 + i, quint16(2309 + i)));
        QVERIFY(addPeer(QStringLiteral("a relay of the settings"), QStringLiteral("127.0.0.7"), types[i], i + 1, 15 + i,
                        quint16(2309 + i)));
        QVERIFY(addPeer(QStringLiteral("an address each"), QStringLiteral("127.0.0.%1").arg(3 + i), types[i], 1, 35 + i, 2309));
    }
    QTimer announcer;
    const int loopbackBoards = boards.size();
    const auto announceAll = [&] {
        for (int i = 0; i < loopbackBoards; ++i)
            peers[std::size_t(i)]->send(boards.at(i).announcement);
    };
    connect(&announcer, &QTimer::timeout, this, announceAll);

    const int servers = log.count("start_decoder_server");
    TestSupport::HostRun host(road.app());
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.count("start_decoder_server") > servers; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 2, 10000));
    announceAll();
    announcer.start(2000);

    // Behind the decoder: boards in the simulator's namespace whose answers the decoder relays.
    const int programPort = sim.events("hello").constLast().value("port").toInt();
    QStringList relayArgs{QStringLiteral(LAPVANE_RELAY_BOARDS), QStringLiteral("192.168.66.2:%1").arg(programPort)};
    QVector<QList<QByteArray>> relayed(3);
    for (int i = 0; i < 3; ++i) {
        const QByteArray text = QStringLiteral("SCOREBOARD:%1:%2:%3:%4").arg(types[i]).arg(i + 1).arg(25 + i).arg(2309 + i).toLatin1();
        boards.append({QStringLiteral("behind the decoder"), types[i], text, [&relayed, i] { return relayed.at(i); }});
        relayArgs << QStringLiteral("%1=%2").arg(2309 + i).arg(QString::fromLatin1(text));
    }
    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.start(QStringLiteral("ip"),
                QStringList{"netns", "exec", qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS"), "python3"} + relayArgs);
    QVERIFY(relay.waitForStarted(5000));
    QByteArray relayOut;
    const auto readRelay = [&] {
        relayOut += relay.readAllStandardOutput();
        int eol;
        while ((eol = relayOut.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(relayOut.left(eol)).object();
            relayOut.remove(0, eol + 1);
            const int board = o.value("port").toInt() - 2309;
            if (board >= 0 && board < 3)
                relayed[board].append(QByteArray::fromHex(o.value("hex").toString().toLatin1()));
        }
    };
    connect(&relay, &QProcess::readyReadStandardOutput, this, readRelay);

    // Every board registered (twelve ids) before the run starts.
    QVERIFY(waitFor([&] {
        QSet<QString> ids;
        for (const QJsonObject &o : log.named(QStringLiteral("led_scoreboard_state")))
            ids.insert(o.value("payload").toObject().value("scoreboardId").toString());
        return ids.size() == boards.size();
    }, 30000));

    QVERIFY(road.send("start_run", {{"runName", "Board heat"}}));
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000));
    const QVector<KartPlan> plan = field(6, 2, 30000, 400);
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
    for (int i = 0; i < all.size(); i += 3) {
        QJsonArray items;
        for (int k = i; k < qMin(int(all.size()), i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }

    const QStringList expected{"1|1", "2|2", "3|3", "4|4", "5|5", "6|6"};
    QString report;
    const bool shown = waitFor([&] {
        report.clear();
        bool allShown = true;
        for (const Board &b : qAsConst(boards)) {
            const QStringList got = standings(b);
            if (got != expected) {
                allShown = false;
                report += QStringLiteral("%1, type %2: %3 (%4 commands)\n")
                              .arg(b.where).arg(b.type).arg(got.join(',')).arg(b.received().size());
            }
        }
        return allShown;
    }, 90000);
    QVERIFY2(shown, qPrintable(report));
    for (const Board &b : qAsConst(boards))
        QVERIFY2(foreignPages(b) == 0, qPrintable(QStringLiteral("%1, type %2: %3 pages of another type")
                                                      .arg(b.where).arg(b.type).arg(foreignPages(b))));

    announcer.stop();
    relay.closeWriteChannel();
    QVERIFY(relay.waitForFinished(10000));
    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestLedBoardsRoad)
#include "tst_ledboardsroad.moc"
