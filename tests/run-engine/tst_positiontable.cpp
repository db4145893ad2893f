// The position table against a plain map: the same entries, order, look-ups and bounds after
// every insertion and erasure, for the key patterns a run makes.

#include "positiontable.h"

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

#include <iterator>

// Drives a PositionTable and a QMap through one random stream of insertions and erasures, then has
// compare() report the first difference as text, empty when they agree. Each data row sets the
// spread of the keys and how often a step tries to erase. Values come from entry(), which mixes in
// the step number, so a stale value left by an earlier insertion at the same key is noticed. A
// second test needs no map: it holds iterators while entries are added above and below and removed
// beside them, then reads and writes through them.
class PositionTableTest : public QObject
{
    Q_OBJECT
private slots:
    void sameAsMap_data();
    void sameAsMap();
    void iteratorsSurviveOtherChanges();
};

namespace {
RunLapPosition entry(int key, int n)
{
    RunLapPosition p;
    p.timestamp = qint64(key) * 7 + n;
    p.pos = n % 61;
    p.posChange = -n % 5;
    // A made-up address, compared but never dereferenced. Adding 1 keeps it non-null at n = 0,
    // where it is 8.
    p.lap = reinterpret_cast<RunLap *>(quintptr(8 * (n + 1)));
    return p;
}

bool same(const RunLapPosition &a, const RunLapPosition &b)
{
    return a.timestamp == b.timestamp && a.pos == b.pos && a.posChange == b.posChange && a.lap == b.lap;
}

// Returns at the first mismatch, so later checks can rely on earlier ones: the probe loop
// dereferences the map's iterator only once both sides are known to have found the key.
QString compare(const PositionTable &t, const QMap<int, RunLapPosition> &m, const QVector<int> &probes)
{
    if (t.size() != m.size() || t.isEmpty() != m.isEmpty())
        return QStringLiteral("size %1, map %2").arg(t.size()).arg(m.size());
    if (!t.consistent())
        return QStringLiteral("not consistent");
    auto it = t.constBegin();
    for (auto mit = m.constBegin(); mit != m.constEnd(); ++mit, ++it) {
        if (it == t.constEnd() || it.key() != mit.key() || !same(*it, *mit))
            return QStringLiteral("forward walk differs at %1").arg(mit.key());
    }
    if (it != t.constEnd())
        return QStringLiteral("forward walk goes on past the map");
    auto back = t.constEnd();
    // The backward walk compares keys alone, as the forward walk has already matched the values.
    // It steps before reading because it starts at the end position.
    for (auto mit = m.constEnd(); mit != m.constBegin();) {
        --mit;
        if (back == t.constBegin())
            return QStringLiteral("backward walk ends early");
        --back;
        if (back.key() != mit.key())
            return QStringLiteral("backward walk differs at %1").arg(mit.key());
    }
    if (back != t.constBegin())
        return QStringLiteral("backward walk goes on past the map");
    // An empty map has no first or last key to ask for.
    if (!m.isEmpty() && (t.firstKey() != m.firstKey() || t.lastKey() != m.lastKey()))
        return QStringLiteral("first or last key differs");
    for (int key : probes) {
        const auto f = t.constFind(key);
        const auto mf = m.constFind(key);
        if ((f == t.constEnd()) != (mf == m.constEnd()) || t.contains(key) != m.contains(key))
            return QStringLiteral("find %1 differs").arg(key);
        if (f != t.constEnd() && (f.key() != key || !same(*f, *mf)))
            return QStringLiteral("find %1 gives another entry").arg(key);
        const auto lb = t.lowerBound(key);
        const auto mlb = m.lowerBound(key);
        if ((lb == t.constEnd()) != (mlb == m.constEnd()) || (lb != t.constEnd() && lb.key() != mlb.key()))
            return QStringLiteral("lower bound of %1 differs").arg(key);
    }
    return QString();
}
} // namespace

void PositionTableTest::sameAsMap_data()
{
    // Keys: lap block * 1000 + offset, the block from `blocks` plus an optional restart step.
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("maxOffset");
    // Highest restart step, drawn from 0 up to and including it; each step adds 10000 blocks, so
    // key 149002 becomes 20149002 after two.
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("eraseShare"); // per cent of steps that erase
    QTest::addColumn<int>("lateWideOffset"); // put in after half the steps (0: none)

    QTest::newRow("three sectors") << 400 << 2 << 0 << 20 << 0;
    QTest::newRow("restart keys far above") << 150 << 2 << 2 << 25 << 0;
    QTest::newRow("laps before the start, negative keys") << 60 << 3 << 0 << 30 << 0;
    QTest::newRow("mostly erased") << 80 << 1 << 1 << 60 << 0;
    QTest::newRow("wider offset after entries") << 100 << 2 << 1 << 20 << 8;
    QTest::newRow("no sectors") << 300 << 0 << 0 << 15 << 0;
}

void PositionTableTest::sameAsMap()
{
    QFETCH(int, blocks);
    QFETCH(int, maxOffset);
    QFETCH(int, restarts);
    QFETCH(int, eraseShare);
    QFETCH(int, lateWideOffset);

    // Seeded from the row's own numbers, so a failing step comes back on the next run; the first
    // row gives 400 * 31 + 2 * 7 + 0 = 12414.
    QRandomGenerator rnd(uint(blocks * 31 + maxOffset * 7 + restarts));
    // The row's name switches negative blocks on, so renaming that row changes what it tests. With
    // 60 blocks they run from -30 to 29.
    const bool negative = QByteArray(QTest::currentDataTag()).contains("negative");
    auto randomKey = [&]() {
        int block = int(rnd.bounded(blocks)) - (negative ? blocks / 2 : 0);
        block += int(rnd.bounded(restarts + 1)) * (10000000 / 1000);
        return block * 1000 + int(rnd.bounded(maxOffset + 1));
    };
    PositionTable table;
    QMap<int, RunLapPosition> map;
    const int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        if (lateWideOffset && step == steps / 2) {
            // Dividing and multiplying by 1000 drops the drawn offset: 42002 becomes 42000, then
            // 42008, wider than the 0 to 2 used until then.
            const int key = randomKey() / 1000 * 1000 + lateWideOffset;
            table.insert(key, entry(key, step));
            map.insert(key, entry(key, step));
        } else if (!map.isEmpty() && int(rnd.bounded(100)) < eraseShare) {
            // The key may be absent. The table's erase is then skipped, while the map's remove
            // does nothing.
            const int key = randomKey();
            auto it = table.find(key);
            QCOMPARE(it == table.end(), !map.contains(key));
            if (it != table.end())
                table.erase(it);
            map.remove(key);
        } else {
            const int key = randomKey();
            // Keys repeat, so this often overwrites an entry; the returned iterator must stand on
            // the key either way.
            const auto it = table.insert(key, entry(key, step));
            map.insert(key, entry(key, step));
            QCOMPARE(it.key(), key);
        }
        // Full comparisons run on every 97th step and the last one, 2999, which is not a multiple
        // of 97.
        if (step % 97 == 0 || step == steps - 1) {
            QVector<int> probes;
            // Besides likely keys, probe the gap between blocks (+500) and the key just below,
            // which for 42000 is 41999, in the block before.
            for (int i = 0; i < 40; ++i)
                probes << randomKey() << randomKey() + 500 << randomKey() - 1;
            // Far outside any key held, yet halved to stay off the limits of int.
            probes << std::numeric_limits<int>::min() / 2 << std::numeric_limits<int>::max() / 2;
            const QString diff = compare(table, map, probes);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(diff)));
        }
    }
    table.clear();
    QVERIFY(table.isEmpty());
    QVERIFY(table.constBegin() == table.constEnd());
}

void PositionTableTest::iteratorsSurviveOtherChanges()
{
    // The ranking keeps iterators to entries while others are written: they must stay on their
    // entries while other entries come and go (offsets within the width already held).
    PositionTable table;
    for (int lap = 0; lap < 200; ++lap) {
        for (int off = 0; off < 3; ++off)
            table.insert(lap * 1000 + off, entry(lap * 1000 + off, lap));
    }
    QVector<PositionTable::iterator> kept;
    // Keeps the middle offset of laps 0, 13, 26 up to 195, so that neighbours on both sides can
    // change.
    for (int lap = 0; lap < 200; lap += 13)
        kept << table.find(lap * 1000 + 1);
    for (int lap = 200; lap < 400; ++lap)
        table.insert(lap * 1000 + 2, entry(lap * 1000 + 2, lap));
    // For even kept laps this removes the entry right beside the kept one: 26000 next to 26001.
    for (int lap = 0; lap < 200; lap += 2)
        table.erase(table.find(lap * 1000));
    // These keys sort before all existing ones; adding 1000 keeps entry()'s n positive.
    for (int lap = -50; lap < 0; ++lap)
        table.insert(lap * 1000, entry(lap * 1000, lap + 1000));
    for (int i = 0; i < kept.size(); ++i) {
        const int lap = i * 13;
        QCOMPARE(kept.at(i).key(), lap * 1000 + 1);
        QVERIFY(same(*kept.at(i), entry(lap * 1000 + 1, lap)));
        // Written through the old iterator and read by a fresh look-up, which shows both reach the
        // same stored entry, not a copy. It must follow the value check above, since it changes
        // pos.
        kept[i]->pos = 99;
        QCOMPARE(table.constFind(lap * 1000 + 1)->pos, 99);
    }
    QVERIFY(table.consistent());
}

QTEST_APPLESS_MAIN(PositionTableTest)
#include "tst_positiontable.moc"
