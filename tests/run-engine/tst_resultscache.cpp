#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcompetitor.h"
#include "testsupport.h"
#include "vexorun.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

// What a run keeps between passings (results rows, lap-key rankings) must give what a run doing
// all the work afresh every time gives: two runs get the same random passings, pit stops, flags,
// lap deletions, penalties and pilot changes, one keeping, one recomputing, and every payload
// they send must be the same.
class TestResultsCache : public QObject
{
    Q_OBJECT

private:
    struct Pair {
        RecordingLink linkCached, linkFull;
        VexoRun cached, full;
        Pair()
        {
            cached.setPlugin(&linkCached);
            full.setPlugin(&linkFull);
            full.cacheResultRows = false;
            full.keepRankings = false;
            full.runGuid = cached.runGuid; // made at random per run
        }
        template<typename F> void both(F f)
        {
            f(cached);
            f(full);
        }
    };

    static int rowHits(const VexoRun &run, const QJsonObject &results)
    {
        // How many rows of a payload are the very rows the run keeps (shared, not rebuilt).
        int n = 0;
        for (const QJsonValue &v : results.value(QStringLiteral("results")).toArray()) {
            const int id = v.toObject().value(QStringLiteral("competitorId")).toInt();
            if (RunCompetitor *c = run.competitors.value(id, nullptr))
                n += c->cachedRow == v.toObject();
        }
        return n;
    }

private slots:
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void keptWorkEqualsFullRecomputation_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("sortMode");
        QTest::addColumn<int>("steps");
        // The sanitizer build runs the same streams shorter: every step compares two whole runs.
        const int scale = TestSupport::timeScale();
        for (quint32 seed : {1u, 2u, 3u, 17u, 42u, 99u, 1234u, 65521u})
            QTest::addRow("seed %u", seed) << seed << int(seed % 2) << 400 / scale;
        // Long enough for the field to spread over many laps.
        for (quint32 seed : {5u, 8u})
            QTest::addRow("long, seed %u", seed) << seed << int(seed % 2) << 1200 / scale;
    }
    void keptWorkEqualsFullRecomputation()
    {
        QFETCH(quint32, seed);
        QFETCH(int, sortMode);
        QFETCH(int, steps);
        QRandomGenerator rnd(seed);
        Pair p;
        p.both([&](VexoRun &r) { r.sortMode = sortMode; });
        qint64 t = baseTime();
        const int karts = 6;
        int compared = 0;
        // Every kart known before its first pit-in: a pit-in draws its lane at random
        // between the lanes offered, which the test narrows to one lane per step.
        QList<RunHit> first;
        for (int k = 0; k < karts; ++k)
            first.append(hitAt(t + k * 10, RunLine::SF, 101 + k));
        LapvaneClock::setFixed(t + 100);
        p.both([&](VexoRun &r) {
            QList<RunHit> copy = first;
            r.processHits(copy);
        });
        for (int step = 0; step < steps; ++step) {
            // The full run builds every stint and looks up every lap's position afresh.
            for (RunCompetitor *c : qAsConst(p.full.competitors))
                c->keepWork = false;
            const QString lane = rnd.bounded(2) ? QStringLiteral("A") : QStringLiteral("B");
            p.both([&](VexoRun &r) {
                for (RunCompetitor *c : qAsConst(r.competitors))
                    c->pitLanes = QStringList{lane};
            });
            const int what = int(rnd.bounded(100));
            t += 200 + rnd.bounded(4000);
            LapvaneClock::setFixed(t + 50);
            if (what < 72) {
                QList<RunHit> batch;
                const int n = 1 + int(rnd.bounded(3));
                for (int j = 0; j < n; ++j) {
                    static const int lines[] = {RunLine::SF, RunLine::SF, RunLine::S1, RunLine::S2,
                                                RunLine::PitIn, RunLine::PitOut};
                    const int line = lines[rnd.bounded(6)];
                    batch.append(hitAt(t + j * 7, line, 101 + int(rnd.bounded(karts))));
                }
                p.both([&](VexoRun &r) {
                    QList<RunHit> copy = batch;
                    r.processHits(copy);
                });
            } else if (what < 79) {
                static const int flags[] = {RunLine::Green, RunLine::Yellow, RunLine::Red, RunLine::Green};
                const int flag = flags[rnd.bounded(4)];
                p.both([&](VexoRun &r) { r.insertFlag(t, flag, 0); });
            } else if (what < 86) {
                if (p.cached.laps.isEmpty())
                    continue;
                const int index = int(rnd.bounded(p.cached.laps.size()));
                QCOMPARE(p.full.laps.size(), p.cached.laps.size());
                const int lapId = p.cached.laps.at(index)->lapId;
                QCOMPARE(p.full.laps.at(index)->lapId, lapId);
                p.both([&](VexoRun &r) { r.deleteLap(lapId); });
            } else if (what < 92) {
                static const QString types[] = {PenaltyType::laps(), PenaltyType::position(),
                                                PenaltyType::bestLapTime(), PenaltyType::pits()};
                const QJsonObject penalty{{"competitorId", -10000 - int(rnd.bounded(karts))},
                                          {"penaltyType", types[rnd.bounded(4)]},
                                          {"penaltyValue", double(rnd.bounded(4))}};
                p.both([&](VexoRun &r) { r.setPenalty(penalty); });
            } else if (what < 97) {
                // A pilot change: at once, or waiting for the kart's next pit stop.
                const QJsonObject change{{"runId", p.cached.runId},
                                         {"competitorId", -10000 - int(rnd.bounded(karts))},
                                         {"pilotId", 1 + int(rnd.bounded(3))}};
                if (rnd.bounded(2))
                    p.both([&](VexoRun &r) { r.changePilot(change); });
                else
                    p.both([&](VexoRun &r) { r.setPendingPilotChange(change); });
            } else {
                // Time passes without passings: only the session times move.
                p.both([&](VexoRun &r) { r.calculateResults(true, {}, false); });
            }
            QCOMPARE(p.linkCached.calls.size(), p.linkFull.calls.size());
            for (int i = compared; i < p.linkCached.calls.size(); ++i) {
                const RecordingLink::Call &a = p.linkCached.calls.at(i);
                const RecordingLink::Call &b = p.linkFull.calls.at(i);
                QCOMPARE(a.event, b.event);
                if (a.payload != b.payload) {
                    qWarning("step %d, call %d (%s) differs:\ncached %s\nfull   %s", step, i, qPrintable(a.event),
                             QJsonDocument(a.payload).toJson(QJsonDocument::Compact).constData(),
                             QJsonDocument(b.payload).toJson(QJsonDocument::Compact).constData());
                    QFAIL("a kept results row differs from the row built afresh");
                }
            }
            compared = p.linkCached.calls.size();
            // Best-list membership is looked up, not scanned: the index must name exactly the
            // laps each list holds.
            for (RunCompetitor *c : qAsConst(p.cached.competitors)) {
                if (!c->bestMembersMatchLists())
                    QFAIL(qPrintable(QStringLiteral("step %1: best-list index of %2 differs from its lists")
                                         .arg(step).arg(c->competitorId)));
                // Position entries are found through a flat index of the map: it must hold
                // exactly the map's entries.
                if (!c->positionIndexMatchesMap())
                    QFAIL(qPrintable(QStringLiteral("step %1: position index of %2 differs from its map")
                                         .arg(step).arg(c->competitorId)));
                // A lap keeps the position it last read until its competitor's entries change in a
                // way that can move it: what it keeps must be its entry's position.
                for (RunLap *l : qAsConst(c->allLaps)) {
                    if (l->isPit())
                        continue;
                    auto entry = c->positions.constFind(l->positionKey());
                    if (l->positionAtLap() != (entry == c->positions.constEnd() ? 0 : entry->pos))
                        QFAIL(qPrintable(QStringLiteral("step %1: lap %2 of %3 keeps a stale position")
                                             .arg(step).arg(l->lapId).arg(c->competitorId)));
                }
                // The results rows read the last stint's average from the values kept beside the
                // stint elements: both must say the same.
                QCOMPARE(c->stintValues.size(), c->intervals.size());
                for (int i = 0; i < c->intervals.size(); ++i)
                    QCOMPARE(c->stintValues.at(i).avg,
                             c->intervals.at(i).toObject().value(QStringLiteral("avgLapTime")).toInt());
            }
        }
        // The comparison must have covered kept rows, not only fresh ones.
        QVERIFY(!p.linkCached.named(QStringLiteral("refresh_run_results")).isEmpty());
        const QJsonObject last = p.cached.calculateResults(false, {}, false);
        QCOMPARE(last, p.full.calculateResults(false, {}, false));
        QVERIFY(rowHits(p.cached, last) > 0);
        qInfo("kept rankings skipped: %lld leading, %lld behind others", p.cached.keptRankingSkips[0],
              p.cached.keptRankingSkips[1]);
        // A red flag and its restart split the field over two key ranges: the stream must also
        // have kept rankings whose holders run behind others.
        if (steps >= 1200)
            QVERIFY(p.cached.keptRankingSkips[0] > 0 && p.cached.keptRankingSkips[1] > 0);
    }
};

QTEST_GUILESS_MAIN(TestResultsCache)
#include "tst_resultscache.moc"
