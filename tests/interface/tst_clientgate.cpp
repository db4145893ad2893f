// A listener's places and its refusal lines: one line per address and minute, naming how many
// connections it refused since its last line.
#include "clientgate.h"

#include <QtTest>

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
};

void TestClientGate::refusals_logged_data()
{
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<QStringList>("lines");
    // Each try: an address asking for a place the gate (two places, one per address) has or
    // has not; "taken" marks one that got it.
    QTest::newRow("one refusal, one line")
        << QStringList{"192.0.2.5 taken", "192.0.2.5"}
        << QStringList{"gate: refused 1 connection(s) from 192.0.2.5: it holds its share of 1 places"};
    QTest::newRow("a flood from one address, one line")
        << QStringList{"192.0.2.5 taken", "192.0.2.5", "192.0.2.5", "192.0.2.5", "192.0.2.5"}
        << QStringList{"gate: refused 1 connection(s) from 192.0.2.5: it holds its share of 1 places"};
    QTest::newRow("each address its own line")
        << QStringList{"192.0.2.5 taken", "192.0.2.5", "192.0.2.6 taken", "192.0.2.7", "192.0.2.7", "192.0.2.5"}
        << QStringList{"gate: refused 1 connection(s) from 192.0.2.5: it holds its share of 1 places",
                       "gate: refused 1 connection(s) from 192.0.2.7: all 2 places are taken"};
    QTest::newRow("IPv4 in IPv6 is the same host")
        << QStringList{"192.0.2.5 taken", "::ffff:192.0.2.5", "192.0.2.5"}
        << QStringList{"gate: refused 1 connection(s) from 192.0.2.5: it holds its share of 1 places"};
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

QTEST_GUILESS_MAIN(TestClientGate)
#include "tst_clientgate.moc"
