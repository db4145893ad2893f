// The chunked best list against a flat list: the same laps at the same places after every
// insertion and removal, at chunk borders too.

#include "bestlist.h"

#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

class BestListTest : public QObject
{
    Q_OBJECT
private slots:
    void sameAsFlatList_data();
    void sameAsFlatList();
    void assignedAndWalked();
    void orderedInsertFindsTheFlatPlace_data();
    void orderedInsertFindsTheFlatPlace();
};

namespace {
// Makes a distinct, non-null, 16-byte-aligned address for each number, 16 for 0 and 32 for 1. No
// lap lives there, so these pointers may be compared and hashed but never dereferenced.
RunLap *lapNo(int n)
{
    return reinterpret_cast<RunLap *>(quintptr(16 * (n + 1)));
}

// Returns an empty string when both lists agree, otherwise the first difference found. Size, copy,
// lookup by place, lookup by lap and iteration are checked separately, since each can go wrong
// alone in a chunked list.
QString compare(const BestList &b, const QList<RunLap *> &l)
{
    if (b.size() != l.size() || b.isEmpty() != l.isEmpty())
        return QStringLiteral("size %1, flat %2").arg(b.size()).arg(l.size());
    if (b.toList() != l)
        return QStringLiteral("laps differ");
    for (int i = 0; i < l.size(); ++i) {
        if (b.at(i) != l.at(i) || b.indexOf(l.at(i)) != l.indexOf(l.at(i)))
            return QStringLiteral("place %1 differs").arg(i);
    }
    if (!l.isEmpty() && b.first() != l.first())
        return QStringLiteral("first differs");
    QList<RunLap *> walked;
    for (RunLap *lap : b)
        walked.append(lap);
    return walked == l ? QString() : QStringLiteral("walk differs");
}
} // namespace

void BestListTest::sameAsFlatList_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("removeShare"); // per cent of steps that remove
    QTest::addColumn<int>("where"); // 0 anywhere, 1 mostly the front, 2 mostly the end

    QTest::newRow("growing, anywhere") << 3000 << 15 << 0;
    QTest::newRow("growing at the front") << 2000 << 10 << 1;
    QTest::newRow("growing at the end") << 2000 << 10 << 2;
    QTest::newRow("as many out as in") << 3000 << 50 << 0;
}

void BestListTest::sameAsFlatList()
{
    QFETCH(int, steps);
    QFETCH(int, removeShare);
    QFETCH(int, where);

    // The seed comes from the row's own numbers, so a failing step happens again at the same step
    // on the next run.
    QRandomGenerator rnd(uint(steps + removeShare * 13 + where));
    BestList best;
    QList<RunLap *> flat;
    // Gives a valid insertion place from 0 to n inclusive. With n = 100, mostly the front means 0
    // to 3 and mostly the end means 97 to 100.
    auto place = [&](int n) {
        if (n == 0)
            return 0;
        // Drawn before the cases are told apart, so every call on a non-empty list uses up this
        // number; moving it would change the sequence of the front and end rows.
        const int r = int(rnd.bounded(n + 1));
        if (where == 1)
            return int(rnd.bounded(qMin(n, 3) + 1));
        if (where == 2)
            return n - int(rnd.bounded(qMin(n, 3) + 1));
        return r;
    };
    for (int step = 0; step < steps; ++step) {
        if (!flat.isEmpty() && int(rnd.bounded(100)) < removeShare) {
            // One removal in four is aimed at the front, and about half of the removals at place 0
            // go through removeFirst(), so both ways of taking out the first lap are exercised.
            const int at = rnd.bounded(4) == 0 ? 0 : int(rnd.bounded(flat.size()));
            if (at == 0 && rnd.bounded(2) == 0)
                best.removeFirst();
            else
                best.removeAt(at);
            flat.removeAt(at);
        } else {
            const int at = place(flat.size());
            best.insert(at, lapNo(step));
            flat.insert(at, lapNo(step));
        }
        // A full comparison walks the whole list, so it is made every 53rd step and after the last
        // one.
        if (step % 53 == 0 || step == steps - 1) {
            const QString diff = compare(best, flat);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(diff)));
            // Laps are numbered by step, up to steps - 1, so this one was never put in and must
            // not be found.
            QCOMPARE(best.indexOf(lapNo(steps + 1)), -1);
        }
    }
    best.clear();
    QVERIFY(best.isEmpty());
    QVERIFY(!(best.begin() != best.end()));
}

void BestListTest::assignedAndWalked()
{
    // Assigned from a flat list (a resort), then changed: places as the flat list's.
    QList<RunLap *> flat;
    for (int i = 0; i < 200; ++i)
        flat.append(lapNo(i));
    BestList best;
    best = flat;
    QVERIFY(compare(best, flat).isEmpty());
    // Place 200 equals the size, so this insertion is an append; the next one lands inside the
    // list.
    best.insert(200, lapNo(500));
    flat.insert(200, lapNo(500));
    best.insert(32, lapNo(501));
    flat.insert(32, lapNo(501));
    // Removing at a fixed place pulls the later laps forward: lap 31 goes first, then 501, then 32
    // to 69. Of 202 laps 162 remain.
    for (int i = 0; i < 40; ++i) {
        best.removeAt(31);
        flat.removeAt(31);
    }
    QVERIFY2(compare(best, flat).isEmpty(), qPrintable(compare(best, flat)));
    // Assignment replaces the whole content, so nothing of the 162 laps before may show through.
    best = {lapNo(7)};
    QCOMPARE(best.size(), 1);
    QCOMPARE(best.first(), lapNo(7));
}

void BestListTest::orderedInsertFindsTheFlatPlace_data()
{
    QTest::addColumn<int>("laps");
    QTest::addColumn<int>("distinctTimes"); // few: long runs of equal times across chunk borders
    QTest::addColumn<int>("removeShare");

    QTest::newRow("one chunk") << 40 << 1000 << 0;
    QTest::newRow("many chunks, times apart") << 3000 << 1000000 << 0;
    QTest::newRow("many chunks, equal times") << 3000 << 7 << 0;
    QTest::newRow("all one time") << 500 << 1 << 0;
    QTest::newRow("with removals") << 3000 << 50 << 30;
}

void BestListTest::orderedInsertFindsTheFlatPlace()
{
    // Ordered by time; an equal time goes after those already in, as the best lists order
    // laps fed in time. The place, and whether the lap went in first, as a search of the flat
    // list finds them.
    QFETCH(int, laps);
    QFETCH(int, distinctTimes);
    QFETCH(int, removeShare);

    QRandomGenerator rnd(uint(laps * 31 + distinctTimes + removeShare));
    QHash<const RunLap *, int> timeOf;
    BestList best;
    QList<RunLap *> flat;
    for (int step = 0; step < laps; ++step) {
        // A removal uses up the step, so the first column counts steps, not laps held at the end.
        if (!flat.isEmpty() && int(rnd.bounded(100)) < removeShare) {
            const int at = int(rnd.bounded(flat.size()));
            best.removeAt(at);
            flat.removeAt(at);
            continue;
        }
        RunLap *lap = lapNo(step);
        const int time = int(rnd.bounded(distinctTimes));
        timeOf.insert(lap, time);
        // True for laps that stay ahead of the new one. With times 5, 7, 7, 9 and a new 7 it holds
        // for the first three, giving place 3; a strict comparison would give place 1 and reverse
        // the order of equal times.
        const auto goesAfter = [&](const RunLap *m) { return timeOf.value(m) <= time; };
        // Both searches need the list already split by the predicate, true ones first. That holds
        // because each lap goes in at its ordered place and removals keep the order.
        const int at = int(std::partition_point(flat.begin(), flat.end(), goesAfter) - flat.begin());
        flat.insert(at, lap);
        const bool first = best.insertOrdered(lap, goesAfter);
        QCOMPARE(first, at == 0);
        if (step % 97 == 0 || step == laps - 1) {
            const QString diff = compare(best, flat);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(diff)));
        }
    }
}

QTEST_APPLESS_MAIN(BestListTest)
#include "tst_bestlist.moc"
