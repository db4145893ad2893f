// The top lists merged as live results arrive give what the whole merge gives, after random
// streams of updates: best laps that improve and worsen, rows that move, names that change,
// other runs, new periods, lists loaded again.
#include "testsupport.h"
#include "topresultslist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

namespace {

struct Kart
{
    int competitorId;
    QJsonValue bestLap; // 0 for none yet; now and then a string, as a hand-made row may hold
    QString name;
    QString num;
};

struct Run
{
    int runId;
    QString guid; // empty: a stored run, known by its id only
    qint64 start;
    QList<Kart> karts;
};

class Stream
{
public:
    Stream(quint32 seed, int karts, int laps)
        : rnd(seed)
        , lapRange(laps)
    {
        // Two live runs and a stored one whose id the first live run repeats.
        runs.append({7, QStringLiteral("{live-a}"), base + 3600000, {}});
        runs.append({8, QStringLiteral("{live-b}"), base + 7200000, {}});
        runs.append({7, QString(), base - 86400000, {}});
        for (Run &r : runs) {
            for (int i = 0; i < karts; ++i)
                r.karts.append({i + 1, 0, QStringLiteral("P%1").arg(i + 1), QString::number(i + 1)});
        }
    }

    // A list as the database sends it: entries of several runs and days, some odd.
    QJsonArray loadedList()
    {
        QJsonArray list;
        const int n = int(rnd.bounded(130));
        for (int i = 0; i < n; ++i) {
            QJsonObject e{{"bestLapTime", lap()}, {"runId", int(rnd.bounded(10))},
                          {"timestamp", double(base - qint64(rnd.bounded(40)) * 86400000 / 2)},
                          {"name", QStringLiteral("S%1").arg(i)}, {"num", "9"}, {"active", rnd.bounded(2) == 0}};
            if (rnd.bounded(4) == 0)
                e.insert("runGuid", rnd.bounded(2) ? QStringLiteral("{live-a}") : QStringLiteral("{old}"));
            if (rnd.bounded(25) == 0)
                e.remove("timestamp");
            list.append(rnd.bounded(60) == 0 ? QJsonValue(QStringLiteral("junk")) : QJsonValue(e));
        }
        return list;
    }

    // The next update: mostly the first live run with one kart changed, as passings give.
    QJsonObject nextUpdate()
    {
        const quint32 pick = rnd.bounded(20);
        Run &run = runs[pick < 15 ? 0 : pick < 18 ? 1 : 2];
        const quint32 what = rnd.bounded(10);
        Kart &k = run.karts[int(rnd.bounded(run.karts.size()))];
        if (what < 4) {
            k.bestLap = lap(); // a new best, or a worse one after an edit
        } else if (what < 6) {
            run.karts.move(int(rnd.bounded(run.karts.size())), int(rnd.bounded(run.karts.size())));
        } else if (what == 6) {
            k.name = QStringLiteral("N%1").arg(rnd.bounded(5));
        } else if (what == 7) {
            k.bestLap = rnd.bounded(3) == 0 ? QJsonValue(QString::number(lap())) : QJsonValue(0);
        } // else: nothing changed, a passing that was no best lap
        QJsonArray rows;
        for (const Kart &c : qAsConst(run.karts)) {
            QJsonObject row{{"competitorId", c.competitorId}, {"bestLapTime", c.bestLap}, {"carModel", "SR"},
                            {"name", c.name}, {"num", c.num}, {"lapsDone", int(rnd.bounded(100))}};
            if (c.competitorId == 3)
                row.remove("carModel");
            rows.append(row);
        }
        if (rnd.bounded(200) == 0)
            rows.append(QStringLiteral("not a row"));
        QJsonObject update{{"runId", run.runId}, {"runStartTs", double(run.start)}, {"results", rows}};
        if (!run.guid.isEmpty())
            update.insert("runGuid", run.guid);
        return update;
    }

    QRandomGenerator rnd;
    int lapRange;
    QList<Run> runs;
    const qint64 base = 1765000000000;

private:
    // Few distinct values: ties between runs and karts are common.
    int lap() { return 30000 + int(rnd.bounded(lapRange)) * 100; }
};

} // namespace

class TestTopMerge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void incrementalEqualsWholeMerge_data();
    void incrementalEqualsWholeMerge();
};

void TestTopMerge::incrementalEqualsWholeMerge_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("karts");
    QTest::addColumn<int>("laps");   // distinct lap times
    QTest::addColumn<int>("steps");
    // The sanitizer build runs the same streams shorter: every step merges the whole list too.
    const int scale = TestSupport::timeScale();
    QTest::newRow("60 karts, many ties") << 1u << 60 << 8 << 3000 / scale;
    QTest::newRow("60 karts, few ties") << 2u << 60 << 400 << 3000 / scale;
    QTest::newRow("120 karts: the run alone fills the list") << 3u << 120 << 50 << 2000 / scale;
    QTest::newRow("5 karts") << 4u << 5 << 5 << 3000 / scale;
    QTest::newRow("30 karts, seed 5") << 5u << 30 << 20 << 3000 / scale;
    QTest::newRow("30 karts, seed 6") << 6u << 30 << 20 << 3000 / scale;
}

void TestTopMerge::incrementalEqualsWholeMerge()
{
    QFETCH(quint32, seed);
    QFETCH(int, karts);
    QFETCH(int, laps);
    QFETCH(int, steps);

    Stream s(seed, karts, laps);
    QJsonArray whole = s.loadedList();
    TopResultsList list;
    list.reset(whole);
    TopRunEntries previous;
    qint64 period = s.base - 86400000 * 5;
    bool active = true;
    int unchanged = 0;
    for (int step = 0; step < steps; ++step) {
        const quint32 event = s.rnd.bounded(100);
        if (event == 0) {
            whole = s.loadedList();
            list.reset(whole);
        } else if (event == 1) {
            period = s.base - qint64(s.rnd.bounded(10)) * 86400000 + (s.rnd.bounded(2) ? 7200000 : 0);
        } else if (event == 2) {
            active = !active;
        }
        const QJsonObject update = s.nextUpdate();
        const QJsonArray before = whole;
        whole = TopResultsList::mergeFull(whole, update, period, active);
        const TopRunEntries run(update, active, &previous);
        previous = run;
        const bool changed = list.merge(run, period);
        if (list.list() != whole) {
            qWarning().noquote() << "step" << step << "event" << event << "update" << QJsonDocument(update).toJson();
            QCOMPARE(QJsonDocument(list.list()).toJson(), QJsonDocument(whole).toJson());
        }
        if (!changed) {
            QCOMPARE(whole, before);
            ++unchanged;
        }
        QVERIFY(list.list().size() <= TopResultsList::Size);
    }
    // The shortcut is taken, or the test proves nothing about it.
    QVERIFY2(unchanged > steps / 20, qPrintable(QStringLiteral("%1 unchanged of %2").arg(unchanged).arg(steps)));
}

QTEST_GUILESS_MAIN(TestTopMerge)
#include "tst_timingtopmerge.moc"
