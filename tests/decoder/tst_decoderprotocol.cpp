// The datagram walk and the passing history, without a network.
#include "decoderprotocol.h"
#include "hithistory.h"

#include <QtTest>

using namespace DecoderProtocol;

namespace {

// Turns each callback of the walk into a short string, so that one list comparison checks which
// items were reported, with what values and in what order.
struct Items : DatagramVisitor
{
    QStringList seen;
    void fixedRecord(const FixedRecord &r) override { seen << QStringLiteral("R%1:%2").arg(r.type).arg(r.id); }
    void variableRecord(const VariableRecord &r) override { seen << QStringLiteral("V:%1").arg(r.id); }
    void diag(int v) override { seen << QStringLiteral("DIAG %1").arg(v); }
    void scoreboard(const QByteArray &t) override { seen << QStringLiteral("SB ") + QString::fromLatin1(t); }
    void retranslatorState(bool ok, int id, qint64 d, qint64 t) override
    {
        seen << (ok ? QStringLiteral("RS %1,%2,%3").arg(id).arg(d).arg(t) : QStringLiteral("RS bad"));
    }
    // Keeps only the position; the reason text is ignored, so its wording can change without
    // breaking the rows.
    void badRecord(int pos, const QString &) override { seen << QStringLiteral("BAD@%1").arg(pos); }
};

// Builds a complete record of 20 bytes, which is why an item placed after it in the rows below
// starts at position 20.
QByteArray passing(quint16 id)
{
    FixedRecord r;
    r.type = TypePassing;
    r.id = id;
    r.value = 1000;
    return buildFixedRecord(r);
}

// The length can be set apart from the size this kind needs, to build records that claim too much
// or too little.
QByteArray varPassing(quint16 id, quint16 length = variablePassingSize)
{
    VariableRecord r;
    r.kind = KindPassing;
    r.id = id;
    r.length = length;
    r.battery = 3000;
    return buildVariableRecord(r);
}

} // namespace

class TestDecoderProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void walk_data();
    void walk();
    void commandRecord_layout();
    void history_repeatsAndOrder();
    void history_pruningStopsAtYoungerEntry();
};

// The column names and types must match the QFETCH lines in walk().
void TestDecoderProtocol::walk_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<bool>("bad");

    // SYNCREQ makes the datagram recognised but reaches no callback, so it does not show up in the
    // items.
    QTest::newRow("two passings and SYNCREQ") << passing(1) + passing(2) + "SYNCREQ"
                                              << QStringList{"R1:1", "R1:2"} << true << false;
    QTest::newRow("own hello") << QByteArray("VEXOS") << QStringList{} << true << false;
    QTest::newRow("random bytes") << QByteArray::fromHex("0102030405aa") << QStringList{} << false << false;
    // The cut removes the last byte of the end marker. Such a fixed record is merely not
    // recognised; it is not reported as bad.
    QTest::newRow("start marker without end marker") << passing(1).left(19) << QStringList{} << false << false;
    QTest::newRow("variable passing") << varPassing(7) << QStringList{"V:7"} << true << false;
    // The other kind gets no callback, yet the walk goes on behind it and finds the fixed record.
    QTest::newRow("variable other kind skipped by length")
        << QByteArray::fromHex("aa540600020000") + passing(3) << QStringList{"R1:3"} << true << false;
    // The second record starts at 20 and claims 40 bytes, more than are left. The datagram stays
    // recognised because of the passing before it.
    QTest::newRow("variable longer than datagram") << passing(1) + varPassing(7, 40)
                                                   << QStringList{"R1:1", "BAD@20"} << true << true;
    // A length of 0 gives the walk no step forward, so it ends there: the passing with id 2 is not
    // reported.
    QTest::newRow("variable length 0") << passing(1) + QByteArray::fromHex("aa540000") + passing(2)
                                       << QStringList{"R1:1", "BAD@20"} << true << true;
    QTest::newRow("variable length 0 alone") << QByteArray::fromHex("aa540000") << QStringList{"BAD@0"} << false << true;
    // The marker starts at position 1 and no byte is left for a length.
    QTest::newRow("marker at the very end") << QByteArray::fromHex("00aa54") << QStringList{"BAD@1"} << false << true;
    // All 21 claimed bytes are present, but that is too few for a passing.
    QTest::newRow("passing kind too short") << varPassing(7, 21).left(21) << QStringList{"BAD@0"} << false << true;
    QTest::newRow("diag") << QByteArray("DIAG:16") << QStringList{"DIAG 16"} << true << false;
    QTest::newRow("diag without number") << QByteArray("DIAG:") << QStringList{"DIAG -1"} << true << false;
    // A number too large for an int is reported as -1, just like a missing one.
    QTest::newRow("diag huge number") << QByteArray("DIAG:99999999999999999999999") << QStringList{"DIAG -1"} << true << false;
    // The NUL ends the answer's text, and the walk resumes with the record behind it.
    QTest::newRow("scoreboard, NUL, record") << QByteArray("SCOREBOARD:OK") + '\0' + passing(4)
                                            << QStringList{"SB SCOREBOARD:OK", "R1:4"} << true << false;
    QTest::newRow("retranslator state") << QByteArray("RETRANSLATORSTATE:2,-5,123")
                                        << QStringList{"RS 2,-5,123"} << true << false;
    // A wrong separator still counts as recognised, but the callback gets ok as false.
    QTest::newRow("retranslator state unreadable") << QByteArray("RETRANSLATORSTATE:2;5")
                                                   << QStringList{"RS bad"} << true << false;
    // Two texts directly after one another, without a separator; neither has a callback.
    QTest::newRow("gps calib and sync") << QByteArray("GPSCALIBSYNCREQ") << QStringList{} << true << false;
}

void TestDecoderProtocol::walk()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, items);
    QFETCH(bool, recognised);
    QFETCH(bool, bad);
    Items seen;
    // The hello to be taken as the program's own is passed in; it has to equal the one in the "own
    // hello" row.
    const WalkResult r = walkDatagram(datagram, QByteArrayLiteral("VEXOS"), seen);
    QCOMPARE(seen.seen, items);
    QCOMPARE(r.recognised, recognised);
    QCOMPARE(r.badRecord, bad);
}

void TestDecoderProtocol::commandRecord_layout()
{
    const QByteArray c = buildCommand(CommandAcknowledge, 0x1234, 0x0102030405060708ULL);
    // Multi-byte numbers go low byte first: the id 0x1234 becomes 34 12 and the 64-bit value runs
    // from 08 down to 01. Four zero bytes and the end marker dead complete the 20 bytes.
    QCOMPARE(c.toHex(), QByteArray("aa5502003412080706050403020100000000dead"));
}

void TestDecoderProtocol::history_repeatsAndOrder()
{
    HitHistory h;
    // The result is true for a repeat. The first three arguments together identify a passing, so a
    // change in any one of them makes a new entry.
    QVERIFY(!h.checkAndInsert(100, 1, 0, 0));
    QVERIFY(!h.checkAndInsert(90, 1, 0, 0));
    QVERIFY(!h.checkAndInsert(100, 2, 0, 0));
    QVERIFY(!h.checkAndInsert(100, 1, 1, 0));
    QVERIFY(h.checkAndInsert(100, 1, 0, 0));
    QVERIFY(h.checkAndInsert(90, 1, 0, 0));
    // The two repeats were not stored again.
    QCOMPARE(h.size(), 4);
    // Equal passing times are allowed next to each other, as three of the four entries have 100.
    for (int i = 1; i < h.size(); ++i)
        QVERIFY(h.at(i - 1).passingTime <= h.at(i).passingTime);
}

void TestDecoderProtocol::history_pruningStopsAtYoungerEntry()
{
    HitHistory h;
    h.checkAndInsert(200, 1, 0, 1000);             // inserted first, later in passing time
    h.checkAndInsert(100, 2, 0, 5000);             // earlier passing, inserted later: first in the list
    h.checkAndInsert(300, 3, 0, 1000 + HitHistory::keepMs - 1);
    // At keepMs after the first insert the front entry (inserted at 5000) is younger: nothing goes.
    QVERIFY(!h.checkAndInsert(400, 4, 0, 1000 + HitHistory::keepMs));
    QCOMPARE(h.size(), 4);
    // Now the front entry has reached keepMs and goes, then the one inserted at 1000. The entry
    // with passing time 300 is only 4001 ms old, so pruning stops there and it becomes the first.
    QVERIFY(!h.checkAndInsert(500, 5, 0, 5000 + HitHistory::keepMs));
    QCOMPARE(h.at(0).passingTime, qint64(300));
}

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestDecoderProtocol)
#include "tst_decoderprotocol.moc"
