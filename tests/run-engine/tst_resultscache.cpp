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
            full.results().cacheResultRows = false;
            full.ranking().keepRankings = false;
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
        QTest::addColumn<bool>("teams");
        // The sanitizer build runs the same streams shorter: every step compares two whole runs.
        const int scale = TestSupport::timeScale();
        for (quint32 seed : {1u, 2u, 3u, 17u, 42u, 99u, 1234u, 65521u})
            QTest::addRow("seed %u", seed) << seed << int(seed % 2) << 400 / scale << false;
        // Long enough for the field to spread over many laps.
        for (quint32 seed : {5u, 8u})
            QTest::addRow("long, seed %u", seed) << seed << int(seed % 2) << 1200 / scale << false;
        // Team karts: a pilot change names the stints' pilots.
        for (quint32 seed : {4u, 7u, 11u})
            QTest::addRow("teams, seed %u", seed) << seed << int(seed % 2) << 400 / scale << true;
    }
    void keptWorkEqualsFullRecomputation()
    {
        QFETCH(quint32, seed);
        QFETCH(int, sortMode);
        QFETCH(int, steps);
        QFETCH(bool, teams);
        QRandomGenerator rnd(seed);
        Pair p;
        p.both([&](VexoRun &r) { r.sortMode = sortMode; });
        qint64 t = baseTime();
        const int karts = 6;
        if (teams) {
            QJsonArray pilotsPreset, teamsPreset;
            for (int id = 1; id <= 3; ++id)
                pilotsPreset.append(QJsonObject{{"pilotId", id}, {"name", QStringLiteral("Pilot %1").arg(id)}});
            for (int k = 0; k < karts; ++k)
                teamsPreset.append(QJsonObject{{"competitorId", 1 + k}, {"transponderId", 101 + k},
                                               {"pilotId", 1 + k % 3}, {"name", QStringLiteral("Team %1").arg(k)}});
            const QJsonObject start{{"startTimestamp", double(t)}, {"runId", 4},
                                    {"pilotsPreset", pilotsPreset}, {"teamsPreset", teamsPreset}};
            LapvaneClock::setFixed(t);
            p.both([&](VexoRun &r) { r.startRun(start, QJsonObject()); });
            for (RunCompetitor *c : qAsConst(p.full.competitors))
                c->keepWork = false;
        }
        // The kart with transponder 101 + k: a team, or a competitor made up on its first passing.
        auto idOf = [&](int kart) { return teams ? 1 + kart : -10000 - kart; };
        int compared = 0;
        QVector<int> cachedAvg, fullAvg;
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
                    const int kart = int(rnd.bounded(karts));
                    qint64 at = t + j * 7;
                    const int late = int(rnd.bounded(16));
                    if (late < 2) {
                        // Now and then a passing that reaches us late, behind laps already built.
                        at -= 1 + rnd.bounded(120000);
                    } else if (late == 2) {
                        // Or just behind the kart's own newest lap: between its last track lap
                        // and a pit or flag lap after it, or inside its newest track lap.
                        const RunCompetitor *c = p.cached.competitors.value(idOf(kart), nullptr);
                        if (c && !c->allLaps.isEmpty())
                            at = c->allLaps.last()->timestamp - 1 - rnd.bounded(400);
                    }
                    batch.append(hitAt(at, line, 101 + kart));
                }
                p.both([&](VexoRun &r) {
                    QList<RunHit> copy = batch;
                    r.processHits(copy);
                });
            } else if (what < 79) {
                static const int flags[] = {RunLine::Green, RunLine::Yellow, RunLine::Red, RunLine::Green};
                int flag = flags[rnd.bounded(4)];
                // Now and then at the very time of a kart's newest pit lap, often a red one: a
                // pit lap and a flag at one instant (the pit lap comes first, the pause is the
                // new stint's).
                qint64 at = t;
                const RunCompetitor *c = p.cached.competitors.value(idOf(int(rnd.bounded(karts))), nullptr);
                if (rnd.bounded(3) == 0 && c && !c->pitLaps.isEmpty()) {
                    at = c->pitLaps.last()->timestamp;
                    flag = rnd.bounded(2) ? RunLine::Red : flag;
                }
                p.both([&](VexoRun &r) { r.insertFlag(at, flag, 0); });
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
                const QJsonObject penalty{{"competitorId", idOf(int(rnd.bounded(karts)))},
                                          {"penaltyType", types[rnd.bounded(4)]},
                                          {"penaltyValue", double(rnd.bounded(4))}};
                p.both([&](VexoRun &r) { r.setPenalty(penalty); });
            } else if (what < 97) {
                // A pilot change: at once, or waiting for the kart's next pit stop.
                const QJsonObject change{{"runId", p.cached.runId},
                                         {"competitorId", idOf(int(rnd.bounded(karts)))},
                                         {"pilotId", 1 + int(rnd.bounded(3))}};
                if (rnd.bounded(2))
                    p.both([&](VexoRun &r) { r.changePilot(change); });
                else
                    p.both([&](VexoRun &r) { r.setPendingPilotChange(change); });
            } else if (what < 98) {
                // The pilots' names change: every stint names its pilots.
                QJsonArray preset;
                for (int id = 1; id <= 3; ++id)
                    preset.append(QJsonObject{{"pilotId", id}, {"name", QStringLiteral("Pilot %1.%2").arg(id).arg(step)}});
                p.both([&](VexoRun &r) { r.setPilotsPreset(preset); });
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
            // A lap held in no counted list is not searched for there: each lap's count of
            // them must be what the lists hold.
            QHash<const RunLap *, int> held;
            for (RunCompetitor *c : qAsConst(p.cached.competitors)) {
                for (const RunLap *l : qAsConst(c->countedLaps))
                    ++held[l];
            }
            for (RunCompetitor *c : qAsConst(p.cached.competitors)) {
                for (const QList<RunLap *> *list : {&c->allLaps, &c->countedLaps, &c->removedLaps}) {
                    for (const RunLap *l : *list) {
                        if (l->countedIn != held.value(l))
                            QFAIL(qPrintable(QStringLiteral("step %1: lap %2 of %3 counted %4 times, held %5 times")
                                                 .arg(step).arg(l->lapId).arg(c->competitorId).arg(l->countedIn)
                                                 .arg(held.value(l))));
                    }
                }
            }
            for (RunCompetitor *c : qAsConst(p.cached.competitors)) {
                if (!c->bestMembersMatchLists())
                    QFAIL(qPrintable(QStringLiteral("step %1: best-list index of %2 differs from its lists")
                                         .arg(step).arg(c->competitorId)));
                // A passing finds its kart's newest laps at the ends of its lists without a
                // search: in every state reached, also with a list out of time order (both runs
                // leave some so), those answers must be the search's.
                const QList<RunLap *> *track = &c->trackLaps.list();
                for (const QList<RunLap *> *list : {const_cast<const QList<RunLap *> *>(&c->countedLaps), track}) {
                    const bool byStart = list == track;
                    if (list->isEmpty())
                        continue;
                    const RunLap *newest = list->last();
                    const qint64 t = byStart ? newest->lapStartTimestamp : newest->timestamp;
                    for (qint64 ts : {t, t + 1, t + 60000}) {
                        if (c->indexAtOrBeforeNewest(ts, *list, byStart) != RunCompetitor::indexAtOrBefore(ts, *list, byStart))
                            QFAIL(qPrintable(QStringLiteral("step %1: newest-lap place of %2 differs from the search")
                                                 .arg(step).arg(c->competitorId)));
                    }
                    if (c->indexOfNewest(newest, *list, byStart) != RunCompetitor::indexOfLap(newest, *list, byStart))
                        QFAIL(qPrintable(QStringLiteral("step %1: newest lap of %2 found elsewhere than by the search")
                                             .arg(step).arg(c->competitorId)));
                }
                // Position entries sit at places worked out from their keys: each must be found
                // there, in key order, and the counts must agree.
                if (!c->positionsConsistent())
                    QFAIL(qPrintable(QStringLiteral("step %1: position table of %2 is inconsistent")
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
                QCOMPARE(c->stints.stintValues.size(), c->stints.intervals.size());
                for (int i = 0; i < c->stints.intervals.size(); ++i)
                    QCOMPARE(c->stints.stintValues.at(i).avg,
                             c->stints.intervals.at(i).toObject().value(QStringLiteral("avgLapTime")).toInt());
                // And the last one's, kept apart for the rows.
                QCOMPARE(c->stints.avgSessionTime(),
                         c->stints.stintValues.isEmpty() ? 0 : c->stints.stintValues.last().avg);
                // A passing may keep the closed stints: every stint and pilot total must be what
                // the full run builds from scratch, whether or not it was sent.
                const RunCompetitor *f = p.full.competitors.value(c->competitorId, nullptr);
                QVERIFY(f);
                if (c->stints.intervals != f->stints.intervals || c->stints.pilotsTotal != f->stints.pilotsTotal) {
                    qWarning("step %d, stints of %d differ:\nkept %s\nfull %s", step, c->competitorId,
                             QJsonDocument(c->stints.intervals).toJson(QJsonDocument::Compact).constData(),
                             QJsonDocument(f->stints.intervals).toJson(QJsonDocument::Compact).constData());
                    QFAIL("kept stints differ from the stints built afresh");
                }
                QCOMPARE(c->stints.firstIntervalAvgLapTime, f->stints.firstIntervalAvgLapTime);
                QCOMPARE(c->currentTeamPilotId, f->currentTeamPilotId);
            }
            for (const RunLap *l : qAsConst(p.cached.laps))
                cachedAvg.append(l->avgLapTime);
            for (const RunLap *l : qAsConst(p.full.laps))
                fullAvg.append(l->avgLapTime);
            QCOMPARE(cachedAvg, fullAvg);
            cachedAvg.clear();
            fullAvg.clear();
        }
        // The comparison must have covered kept rows, not only fresh ones.
        QVERIFY(!p.linkCached.named(QStringLiteral("refresh_run_results")).isEmpty());
        const QJsonObject last = p.cached.calculateResults(false, {}, false);
        QCOMPARE(last, p.full.calculateResults(false, {}, false));
        QVERIFY(rowHits(p.cached, last) > 0);
        qInfo("kept rankings skipped: %lld leading, %lld behind others", p.cached.ranking().keptRankingSkips[0],
              p.cached.ranking().keptRankingSkips[1]);
        // The stream must also have kept closed stints (passings between pit stops).
        qint64 stintsReused = 0, overPits = 0;
        for (const RunCompetitor *c : qAsConst(p.cached.competitors)) {
            stintsReused += c->stints.stintsReused;
            overPits += c->stints.stintsReusedOverPits;
        }
        qInfo("stints computed keeping the closed ones: %lld, %lld of them over pit laps appended", stintsReused,
              overPits);
        QVERIFY(stintsReused > 0);
        // And pit passings in time: the stint they close and the one they open computed alone.
        QVERIFY(overPits > 0);
        if (teams && steps >= 400) {
            // The team rows must have handed karts over between pilots (the sanitizer build's
            // shorter streams need not reach one).
            int handovers = 0;
            for (const RunCompetitor *c : qAsConst(p.cached.competitors)) {
                for (const QJsonValue &v : c->stints.intervals) {
                    const QJsonObject o = v.toObject();
                    handovers += o.value(QStringLiteral("numOrder")).toInt() > 1
                        && o.value(QStringLiteral("pilotId")).toInt() != o.value(QStringLiteral("prevPilotId")).toInt();
                }
            }
            qInfo("stints handed to another pilot: %d", handovers);
            QVERIFY(handovers > 0);
        }
        // Rankings are kept where the holders lead everyone short of the key. Where others
        // run ahead of them (a red flag's restart splits the field over two key ranges) the
        // places go by the distances of the moment the key was reached, worked out each time.
        if (steps >= 1200)
            QVERIFY(p.cached.ranking().keptRankingSkips[0] > 0);
    }

    void keptStintsOfKartFirstSeenInPitLane()
    {
        // A team's kart first seen leaving the pit lane, in again for a pilot change before any
        // lap: its first stint has no lap yet and takes its pilot from a pit lap until the first
        // lap comes.
        Pair p;
        qint64 t = baseTime();
        const QJsonObject start{{"startTimestamp", double(t)},
                                {"runId", 4},
                                {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                            QJsonObject{{"pilotId", 502}, {"name", "Bob"}}}},
                                {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 101},
                                                                       {"pilotId", 501}, {"name", "Team A"}}}}};
        LapvaneClock::setFixed(t);
        p.both([&](VexoRun &r) { r.startRun(start, QJsonObject()); });
        auto feed = [&](qint64 at, int line) {
            LapvaneClock::setFixed(at + 50);
            for (RunCompetitor *c : qAsConst(p.full.competitors))
                c->keepWork = false;
            p.both([&](VexoRun &r) {
                for (RunCompetitor *c : qAsConst(r.competitors))
                    c->pitLanes = QStringList{QStringLiteral("A")};
                QList<RunHit> hits{hitAt(at, line, 101)};
                r.processHits(hits);
            });
        };
        feed(t += 1000, RunLine::PitOut);
        p.both([&](VexoRun &r) { r.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}}); });
        feed(t += 4000, RunLine::PitIn);
        feed(t += 4000, RunLine::PitOut);
        for (int lap = 0; lap < 3; ++lap) {
            feed(t += 30000, RunLine::SF);
            QCOMPARE(p.cached.competitors.size(), 1);
            const RunCompetitor *c = p.cached.competitors.first();
            const RunCompetitor *f = p.full.competitors.first();
            QVERIFY(!c->trackLaps.isEmpty());
            if (c->stints.intervals != f->stints.intervals || c->stints.pilotsTotal != f->stints.pilotsTotal) {
                qWarning("lap %d:\nkept %s\nfull %s", lap, QJsonDocument(c->stints.intervals).toJson(QJsonDocument::Compact).constData(),
                         QJsonDocument(f->stints.intervals).toJson(QJsonDocument::Compact).constData());
                QFAIL("kept stints differ from the stints built afresh");
            }
        }
        QCOMPARE(p.linkCached.calls.size(), p.linkFull.calls.size());
        for (int i = 0; i < p.linkCached.calls.size(); ++i)
            QCOMPARE(p.linkCached.calls.at(i).payload, p.linkFull.calls.at(i).payload);
    }
};

QTEST_GUILESS_MAIN(TestResultsCache)
#include "tst_resultscache.moc"
