// A listener's places and its refusal lines: one summary line a minute for all addresses, naming
// how many connections it refused since its last line. The machine's own and the known devices'
// room above the cap, and which connection gives way on a full listener whose places may be given.
#include "clientgate.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

} // namespace

class TestClientGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { warnings.clear(); }
    void refusals_logged_data();
    void refusals_logged();
    void places_data();
    void places();
    void givingWay_logged();
    void handOver_placeFollowsTheNewObject();
};

void TestClientGate::refusals_logged_data()
{
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<QStringList>("lines");
    // Each try: an address asking for a place the gate (two places, one per address) has or
    // has not; "taken" marks one that got it.
    QTest::newRow("one refusal, one line")
        << QStringList{"192.0.2.5 taken", "192.0.2.5"}
        << QStringList{"gate: refused 1 from 192.0.2.5: each holds its share of 1 places"};
    QTest::newRow("a flood from one address, one line")
        << QStringList{"192.0.2.5 taken", "192.0.2.5", "192.0.2.5", "192.0.2.5", "192.0.2.5"}
        << QStringList{"gate: refused 1 from 192.0.2.5: each holds its share of 1 places"};
    QTest::newRow("many addresses, still one line a minute")
        << QStringList{"192.0.2.5 taken", "192.0.2.5", "192.0.2.6 taken", "192.0.2.7", "192.0.2.7", "192.0.2.5"}
        << QStringList{"gate: refused 1 from 192.0.2.5: each holds its share of 1 places"};
    QTest::newRow("IPv4 in IPv6 is the same host")
        << QStringList{"192.0.2.5 taken", "::ffff:192.0.2.5", "192.0.2.5"}
        << QStringList{"gate: refused 1 from 192.0.2.5: each holds its share of 1 places"};
}

void TestClientGate::refusals_logged()
{
    QFETCH(QStringList, tries);
    QFETCH(QStringList, lines);
    ClientGate gate(QStringLiteral("gate"), 2, 1);
    const QtMessageHandler before = qInstallMessageHandler(collect);
    for (const QString &t : qAsConst(tries)) {
        const QStringList parts = t.split(QLatin1Char(' '));
        const bool taken = gate.tryTake(QHostAddress(parts.at(0)));
        QCOMPARE(taken, parts.size() > 1);
    }
    qInstallMessageHandler(before);
    QCOMPARE(warnings, lines);
}

void TestClientGate::places_data()
{
    QTest::addColumn<bool>("givingWay");
    QTest::addColumn<QStringList>("steps");
    // A gate of 4 places, 2 per address, no grace unless a step sets it; A to E stand for
    // 192.0.2.1 to .5. Connections are numbered in the order they were admitted, refused ones
    // too. Each step:
    //   "<address> in"        admitted with a free place
    //   "<address> in <n>"    admitted, connection n gave way and was named to be closed
    //   "<address> refused"
    //   "keep <n>", "close <n>"
    //   "known <address>..."  the devices the owner knows from now on
    //   "grace <ms>"
    QTest::newRow("the machine's own above the cap, within its share")
        << false
        << QStringList{"A in", "A in", "B in", "B in", "C refused", "127.0.0.1 in", "::ffff:127.0.0.1 in",
                       "127.0.0.1 refused", "127.0.0.2 refused", "::1 in", "C refused"};
    QTest::newRow("room above the cap is the machine's alone")
        << false
        << QStringList{"A in", "A in", "B in", "127.0.0.1 in", "C refused", "close 3", "C in", "127.0.0.1 in",
                       "127.0.0.2 refused", "::1 in", "D refused", "close 6", "D refused"};
    QTest::newRow("without giving way, a full gate refuses")
        << false << QStringList{"A in", "A in", "B in", "B in", "C refused", "B refused"};
    QTest::newRow("one place from each address: a newcomer takes the oldest")
        << true
        << QStringList{"A in", "B in", "C in", "D in", "E in 0", "A in 1", "B in 2", "C in 3", "E in 4"};
    QTest::newRow("the oldest gives way whatever its address")
        << true
        << QStringList{"A in", "B in", "A in", "B in", "C in 0", "C in 1", "D in 2", "C refused", "E in 3", "A in 4"};
    QTest::newRow("within the grace nobody gives way")
        << true << QStringList{"grace 600000", "A in", "B in", "C in", "D in", "E refused", "A refused"};
    QTest::newRow("a newcomer at its share takes no place")
        << true << QStringList{"A in", "A in", "B in", "B in", "A refused", "B refused", "C in 0"};
    QTest::newRow("a kept place never gives way")
        << true << QStringList{"A in", "keep 0", "A in", "B in", "B in", "C in 1", "D in 2", "E in 3", "A in 4"};
    QTest::newRow("all places kept: refused")
        << true
        << QStringList{"A in", "A in", "B in", "B in", "keep 0", "keep 1", "keep 2", "keep 3", "C refused"};
    QTest::newRow("the machine's own clients never give way")
        << true
        << QStringList{"127.0.0.1 in", "127.0.0.1 in", "A in", "A in", "B in 2", "C in 3", "D in 4",
                       "127.0.0.1 refused"};
    QTest::newRow("known devices find room above the cap, within their share")
        << true
        << QStringList{"known B", "A in", "A in", "C in", "C in", "B in", "B in", "B refused",
                       "127.0.0.1 in", "127.0.0.1 in", "D in 0"};
    QTest::newRow("known devices get in while every place is young")
        << true
        << QStringList{"known E", "grace 600000", "A in", "B in", "C in", "D in", "E in", "D refused", "E in",
                       "E refused"};
    QTest::newRow("a device no longer known has no room")
        << false << QStringList{"known E", "A in", "A in", "B in", "B in", "E in", "known", "E refused"};
}

void TestClientGate::places()
{
    QFETCH(bool, givingWay);
    QFETCH(QStringList, steps);
    const QHash<QString, QString> named{{"A", "192.0.2.1"}, {"B", "192.0.2.2"}, {"C", "192.0.2.3"},
                                        {"D", "192.0.2.4"}, {"E", "192.0.2.5"}};
    ClientGate gate(QStringLiteral("gate"), 4, 2);
    gate.setGivingWay(givingWay);
    gate.setGraceMs(0);
    std::vector<std::unique_ptr<QObject>> connections;
    QList<QObject *> gaveWay;
    connect(&gate, &ClientGate::givingWay, this, [&](QObject *c) { gaveWay.append(c); });
    const QtMessageHandler before = qInstallMessageHandler(collect);
    for (const QString &step : qAsConst(steps)) {
        const QStringList parts = step.split(QLatin1Char(' '));
        if (parts.at(0) == QLatin1String("known")) {
            QSet<QHostAddress> known;
            for (const QString &a : parts.mid(1))
                known.insert(QHostAddress(named.value(a)));
            gate.setKnown(known);
            continue;
        }
        if (parts.at(0) == QLatin1String("grace")) {
            gate.setGraceMs(parts.at(1).toLongLong());
            continue;
        }
        if (parts.at(0) == QLatin1String("keep") || parts.at(0) == QLatin1String("close")) {
            const int n = parts.at(1).toInt();
            if (parts.at(0) == QLatin1String("keep"))
                gate.keep(connections.at(n).get());
            else
                connections.at(n).reset();
            continue;
        }
        const QHostAddress peer(named.value(parts.at(0), parts.at(0)));
        connections.emplace_back(new QObject);
        gaveWay.clear();
        const bool admitted = gate.admit(connections.back().get(), peer);
        QVERIFY2(admitted == (parts.at(1) == QLatin1String("in")), qPrintable(step));
        if (parts.size() > 2) {
            QCOMPARE(gaveWay.size(), 1);
            QVERIFY2(gaveWay.at(0) == connections.at(parts.at(2).toInt()).get(), qPrintable(step));
            // Its place is free at once; its closing later changes nothing.
            connections.at(parts.at(2).toInt()).reset();
        } else {
            QVERIFY2(gaveWay.isEmpty(), qPrintable(step));
        }
        if (!admitted)
            connections.back().reset();
    }
    qInstallMessageHandler(before);
    // What the gate counts is what is open.
    int open = 0;
    for (const auto &c : connections)
        open += c ? 1 : 0;
    QCOMPARE(gate.count(), open);
    QVERIFY(gate.count() <= gate.capacity());
}

// One line a minute for all connections that gave way, counting the others.
void TestClientGate::givingWay_logged()
{
    ClientGate gate(QStringLiteral("gate"), 4, 4);
    gate.setGivingWay(true);
    gate.setGraceMs(0);
    std::vector<std::unique_ptr<QObject>> connections;
    connect(&gate, &ClientGate::givingWay, this, [&](QObject *c) {
        for (auto &owned : connections) {
            if (owned.get() == c)
                owned.reset();
        }
    });
    const QtMessageHandler before = qInstallMessageHandler(collect);
    for (const char *from : {"192.0.2.1", "192.0.2.1", "192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}) {
        connections.emplace_back(new QObject);
        QVERIFY2(gate.admit(connections.back().get(), QHostAddress(QLatin1String(from))), from);
    }
    qInstallMessageHandler(before);
    QCOMPARE(gate.countFrom(QHostAddress(QStringLiteral("192.0.2.1"))), 1);
    QCOMPARE(warnings,
             QStringList{"gate: all 4 places taken: closed 1 from 192.0.2.1, each the connection without a login held "
                         "longest, for newer clients (the last had held its place 0 s, closed for 192.0.2.3)"});
}

// A TCP socket upgraded to a WebSocket: the place goes with the new object, once.
void TestClientGate::handOver_placeFollowsTheNewObject()
{
    ClientGate gate(QStringLiteral("gate"), 4, 2);
    auto tcp = std::make_unique<QObject>();
    auto ws = std::make_unique<QObject>();
    QVERIFY(gate.admit(tcp.get(), QHostAddress(QStringLiteral("192.0.2.1"))));
    gate.handOver(tcp.get(), ws.get());
    tcp.reset();
    QCOMPARE(gate.countFrom(QHostAddress(QStringLiteral("192.0.2.1"))), 1);
    ws.reset();
    QCOMPARE(gate.count(), 0);
    QCOMPARE(gate.countFrom(QHostAddress(QStringLiteral("192.0.2.1"))), 0);
}

QTEST_GUILESS_MAIN(TestClientGate)
#include "tst_clientgate.moc"
