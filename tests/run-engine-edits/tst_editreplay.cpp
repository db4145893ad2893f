#include "editutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <vector>
#include <QtTest>

// A run edited live is restored from its journal after a crash: the restored run must show
// the same standings, laps and comments.
class TestEditReplay : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();
    QMap<int, RunCar> carMap;


    // Racers 1, 2 and 3 in karts 11, 12 and 14.
    // pitAsLap: "in", "out" or "both" count those pit laps as laps. warmup: the run starts under
    // the warm-up flag (the race's start green then restarts it).
    void startRacers(VexoRun &live, const QString &pitAsLap = QString(), bool warmup = false) const
    {
        QJsonObject request{{"startTimestamp", double(t0)},
                            {"runId", 4},
                            {"preparation", QJsonArray{prepEntry(1, 101, 11), prepEntry(2, 202, 12),
                                                       prepEntry(3, 404, 14)}}};
        if (warmup)
            request.insert(QStringLiteral("modifier"), QStringLiteral("control"));
        if (!pitAsLap.isEmpty())
            request.insert(QStringLiteral("raceAdditionalParams"),
                           QJsonObject{{"pitInAsLap", pitAsLap == QLatin1String("in") || pitAsLap == QLatin1String("both")},
                                       {"pitOutAsLap", pitAsLap == QLatin1String("out") || pitAsLap == QLatin1String("both")}});
        live.startRun(request, QJsonObject());
    }

    // Per kart's lap (pit laps too), by its end: number, time, flags, best marks, counted,
    // in the pit stops; a pit lap's time driven (its stint's average reads it).
    static QStringList lapMarks(VexoRun &run)
    {
        QStringList out;
        for (RunCompetitor *c : qAsConst(run.competitors)) {
            for (const RunLap *l : qAsConst(c->allLaps)) {
                if (!l->isReal())
                    continue;
                out << QStringLiteral("%1@%2: lap %3 %4 ms flags %5 type %6%7%8 avg %9%10")
                           .arg(c->competitorId)
                           .arg(l->timestamp)
                           .arg(l->lapNum)
                           .arg(l->lapTime)
                           .arg(l->intLapFlags & (RunLap::RED | RunLap::WARMUP | RunLap::GREEN), 0, 16)
                           .arg(l->intLapType, 0, 16)
                           .arg(c->countedLaps.contains(const_cast<RunLap *>(l)) ? QStringLiteral(" counted") : QString())
                           .arg(c->pitLaps.contains(const_cast<RunLap *>(l)) ? QStringLiteral(" stop") : QString())
                           .arg(l->avgLapTime)
                           .arg(l->isPit() ? QStringLiteral(" driven %1").arg(l->cumulativeTime) : QString());
            }
        }
        out.sort();
        return out;
    }

    // The run restored from the journal holds the deleted lap with the flags live left it under.
    void restoredKeepsDeletedLapFlags(VexoRun &live, const JournalTap &journal, int id)
    {
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const RunLap *back = restored.findLapById(id);
        QVERIFY(back && back->has(RunLap::DELETED));
        QCOMPARE(back->intLapFlags, live.findLapById(id)->intLapFlags);
    }

    // Karts 101 and 202 past the line n times, 30 s apart.
    void twoKartsPast(VexoRun &live, int n) const
    {
        for (int i = 0; i < n; ++i) {
            feed(live, t0 + 5000 + i * 30000, RunLine::SF, 101);
            feed(live, t0 + 6000 + i * 30000, RunLine::SF, 202);
        }
    }

    static QJsonArray withoutKeys(QJsonArray rows, const QStringList &keys)
    {
        for (int i = 0; i < rows.size(); ++i) {
            QJsonObject o = rows.at(i).toObject();
            for (const QString &k : keys)
                o.remove(k);
            rows[i] = o;
        }
        return rows;
    }

    // Keys read from the clock at the moment of the call, or drawn at random (the pit lane).
    static QJsonArray withoutClockKeys(QJsonArray rows)
    {
        static const QStringList clockKeys{QStringLiteral("currentLapTime"), QStringLiteral("sessionTime"),
                                           QStringLiteral("pitTime"), QStringLiteral("runTime"),
                                           QStringLiteral("timeLeft"), QStringLiteral("elapsedTime"),
                                           QStringLiteral("pitLaneSelect")};
        return withoutKeys(rows, clockKeys);
    }

    static QJsonArray rowsOf(VexoRun &run)
    {
        return withoutClockKeys(run.calculateResults(false).value(QStringLiteral("results")).toArray());
    }

    static QJsonArray lapsOf(VexoRun &run)
    {
        QJsonArray out;
        for (const QJsonValue &v : allLapsOf(run)) {
            QJsonObject o = v.toObject();
            // Set apart by the update mark of the last payload, not by state.
            o.remove(QStringLiteral("dbId"));
            out.append(o);
        }
        return out;
    }

    static QJsonArray commentsOf(VexoRun &run) { return run.commentsJson(false); }

    static void compareArrays(const QJsonArray &live, const QJsonArray &replayed, const char *what)
    {
        if (live == replayed)
            return;
        if (qEnvironmentVariableIsSet("DUMP_REPLAY")) {
            QFile a(QStringLiteral("/tmp/e5_%1_live.json").arg(QLatin1String(what)));
            a.open(QIODevice::WriteOnly);
            a.write(QJsonDocument(live).toJson());
            QFile b(QStringLiteral("/tmp/e5_%1_replayed.json").arg(QLatin1String(what)));
            b.open(QIODevice::WriteOnly);
            b.write(QJsonDocument(replayed).toJson());
        }
        QCOMPARE(replayed.size(), live.size());
        for (int i = 0; i < live.size(); ++i) {
            const QJsonObject a = live.at(i).toObject();
            const QJsonObject b = replayed.at(i).toObject();
            for (const QString &k : a.keys()) {
                if (a.value(k) != b.value(k))
                    QFAIL(qPrintable(QStringLiteral("%1[%2].%3: live %4, replayed %5")
                                         .arg(QLatin1String(what)).arg(i).arg(k)
                                         .arg(QString::fromUtf8(QJsonDocument(QJsonArray{a.value(k)}).toJson(QJsonDocument::Compact)),
                                              QString::fromUtf8(QJsonDocument(QJsonArray{b.value(k)}).toJson(QJsonDocument::Compact)))));
            }
            QCOMPARE(b.keys(), a.keys());
        }
    }

    // The end of a recovery sends the full laps list once more, rebuilt only where needed: it
    // must be the list a full build gives, and leave the run as a full build would.
    static void resentListIsFullList(VexoRun &restored, const RecordingLink &link)
    {
        restored.calculateResults(true);
        const int sent = link.named(RunEvent::runUpdated()).size();
        const QJsonObject resent = restored.resendFullLaps();
        QCOMPARE(link.named(RunEvent::runUpdated()).size(), sent + 1);
        QCOMPARE(link.named(RunEvent::runUpdated()).last().payload, resent);
        QVERIFY(resent.value(QStringLiteral("reloadAll")).toBool());
        const QJsonObject full = restored.lapsJson(0, false);
        compareArrays(full.value(QStringLiteral("laps")).toArray(), resent.value(QStringLiteral("laps")).toArray(),
                      "resent laps");
        QCOMPARE(resent, full);
        // Used once: a second call builds the list in full.
        QCOMPARE(restored.resendFullLaps(), full);
    }

    // The first cars list after a recovery sends the kept list again, rebuilt only for the laps
    // whose kart it moves: the list a full build gives. Nor may a fresh ranking move a position.
    void carsListResendIsFullList(VexoRun &restored, const RecordingLink &link)
    {
        const auto lastSent = [&link] { return link.named(RunEvent::runUpdated()).last().payload; };
        const auto sameAsFullBuild = [&](const char *what) {
            const QJsonObject sent = lastSent();
            QVERIFY(sent.value(QStringLiteral("reloadAll")).toBool());
            const QJsonObject full = restored.lapsJson(0, false);
            compareArrays(full.value(QStringLiteral("laps")).toArray(), sent.value(QStringLiteral("laps")).toArray(),
                          what);
            QCOMPARE(sent, full);
        };
        // Built in full and kept, then sent again from the kept list and kept once more.
        const auto keepList = [&restored] {
            restored.resendFullLaps(true);
            restored.resendFullLaps(true);
        };
        restored.calculateResults(true);
        keepList();
        int sent = link.named(RunEvent::runUpdated()).size();
        restored.setCarsList(&carMap);
        QCOMPARE(link.named(RunEvent::runUpdated()).size(), sent + 1);
        sameAsFullBuild("cars list resend");

        const QJsonArray before = restored.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
        restored.rebuildLapPositions();
        compareArrays(before, restored.lapsJson(0, false).value(QStringLiteral("laps")).toArray(),
                      "laps after a fresh ranking");

        // Laps, then a competitor, shown on another kart than the cars list gives them.
        const auto moveAndResend = [&](const std::function<void()> &move, const char *what) {
            move();
            restored.lapsJson(0, false);
            restored.calculateResults(true);
            keepList();
            const int before = link.named(RunEvent::runUpdated()).size();
            restored.setCarsList(&carMap);
            QCOMPARE(link.named(RunEvent::runUpdated()).size(), before + 1);
            sameAsFullBuild(what);
        };
        QMap<RunLap *, int> lapCars;
        for (RunLap *l : qAsConst(restored.laps)) {
            if (l->competitor && l->transponderId >= 0)
                lapCars.insert(l, l->carId);
        }
        QVERIFY(!lapCars.isEmpty());
        moveAndResend([&] {
            for (RunLap *l : lapCars.keys())
                l->carId = 9999;
        }, "cars list resend, laps on another kart");
        for (auto it = lapCars.cbegin(); it != lapCars.cend(); ++it)
            QCOMPARE(it.key()->carId, it.value());
        RunCompetitor *moved = restored.competitors.first();
        const int movedCar = moved->carId;
        moveAndResend([&] { moved->carId = 9998; }, "cars list resend, competitor on another kart");
        QCOMPARE(moved->carId, movedCar);

        // Other cars: built in full.
        QMap<int, RunCar> renamed = carMap;
        renamed[12].name = QStringLiteral("Blue");
        keepList();
        restored.setCarsList(&renamed);
        sameAsFullBuild("cars list resend, other cars");
        restored.setCarsList(&carMap);
    }

    // Lap objects copied from templates, with shared type and flag lists, and built by several
    // threads, must be the objects built key by key in one, in content and in the text they give.
    static void lapObjectsEqualPlainBuild(VexoRun &run)
    {
        // lapJson sends a lap's best-lap bits as they were, then moves them: settled first.
        run.lapsJson(0, false);
        const int parallelFrom = run.results().parallelLapsFrom;
        run.results().parallelLapsFrom = 2;
        const QJsonArray fromTemplates = run.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
        run.results().lapTemplates = false;
        run.results().parallelLapsFrom = 0;
        const QJsonArray plain = run.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
        run.results().lapTemplates = true;
        run.results().parallelLapsFrom = parallelFrom;
        QVERIFY(!plain.isEmpty());
        compareArrays(plain, fromTemplates, "laps from templates");
        QCOMPARE(QJsonDocument(fromTemplates).toJson(QJsonDocument::Compact),
                 QJsonDocument(plain).toJson(QJsonDocument::Compact));
    }


    // Every lap's place and change at its key, by lap id, with what names the lap in a message.
    static QMap<int, QJsonObject> placesOf(VexoRun &run)
    {
        QMap<int, QJsonObject> out;
        for (const QJsonValue &v : allLapsOf(run)) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("competitorId")).toInt() == 0 || o.value(QStringLiteral("lapCommand")).toInt() != 0)
                continue;
            out.insert(o.value(QStringLiteral("lapId")).toInt(),
                       QJsonObject{{"competitorId", o.value(QStringLiteral("competitorId"))},
                                   {"lapNum", o.value(QStringLiteral("lapNum"))},
                                   {"pos", o.value(QStringLiteral("lapPosition"))},
                                   {"posChange", o.value(QStringLiteral("posChange"))}});
        }
        return out;
    }

    // Names every lap whose place or change differs, and fails when any does.
    static void samePlaces(const QMap<int, QJsonObject> &live, const QMap<int, QJsonObject> &other, const char *what)
    {
        QCOMPARE(other.keys(), live.keys());
        QStringList differ;
        for (auto it = live.cbegin(); it != live.cend(); ++it) {
            const QJsonObject &a = it.value();
            const QJsonObject b = other.value(it.key());
            if (a.value(QStringLiteral("pos")) != b.value(QStringLiteral("pos"))
                || a.value(QStringLiteral("posChange")) != b.value(QStringLiteral("posChange")))
                differ << QStringLiteral("lap %1 (competitor %2, lap %3): live %4/%5, %6 %7/%8")
                              .arg(it.key()).arg(a.value(QStringLiteral("competitorId")).toInt())
                              .arg(a.value(QStringLiteral("lapNum")).toInt())
                              .arg(a.value(QStringLiteral("pos")).toInt()).arg(a.value(QStringLiteral("posChange")).toInt())
                              .arg(QLatin1String(what)).arg(b.value(QStringLiteral("pos")).toInt())
                              .arg(b.value(QStringLiteral("posChange")).toInt());
        }
        if (!differ.isEmpty()) {
            for (const QString &d : qAsConst(differ))
                qWarning("%s", qPrintable(d));
            QFAIL(qPrintable(QStringLiteral("%1 of %2 laps placed otherwise by the %3")
                                 .arg(differ.size()).arg(live.size()).arg(QLatin1String(what))));
        }
    }

    // Every competitor's place and change at every key it reached, sector keys too.
    static QMap<QPair<int, int>, QPair<int, int>> keyPlacesOf(const VexoRun &run)
    {
        QMap<QPair<int, int>, QPair<int, int>> out;
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it)
                out.insert({c->competitorId, it.key()}, {it->pos, it->posChange});
        }
        return out;
    }
    static void sameKeyPlaces(const QMap<QPair<int, int>, QPair<int, int>> &live,
                              const QMap<QPair<int, int>, QPair<int, int>> &other, const char *what)
    {
        QCOMPARE(other.keys(), live.keys());
        QStringList differ;
        for (auto it = live.cbegin(); it != live.cend(); ++it) {
            const QPair<int, int> b = other.value(it.key());
            if (b != it.value())
                differ << QStringLiteral("competitor %1 at key %2: live %3/%4, %5 %6/%7")
                              .arg(it.key().first).arg(it.key().second).arg(it.value().first)
                              .arg(it.value().second).arg(QLatin1String(what)).arg(b.first).arg(b.second);
        }
        if (!differ.isEmpty()) {
            for (const QString &d : qAsConst(differ))
                qWarning("%s", qPrintable(d));
            QFAIL(qPrintable(QStringLiteral("%1 of %2 keys placed otherwise by the %3")
                                 .arg(differ.size()).arg(live.size()).arg(QLatin1String(what))));
        }
    }

    // Laps, results (the gaps too), comments, a fresh ranking and the cars list resend.
    void replayAndCompare(VexoRun &live, const JournalTap &journal)
    {
        lapObjectsEqualPlainBuild(live);
        const QJsonArray rows = rowsOf(live);
        const QJsonArray laps = lapsOf(live);
        const QJsonArray comments = commentsOf(live);
        // A cars list during the run ranks every key afresh: nothing shown may move.
        live.rebuildLapPositions();
        compareArrays(laps, lapsOf(live), "live laps after a fresh ranking");
        // The replay runs an hour later: nothing may take its time from the replay.
        LapvaneClock::setFixed(LapvaneClock::currentMSecsSinceEpoch() + 3600000);
        VexoRun restored;
        RecordingLink link;
        restored.setPlugin(&link);
        restored.setCarsList(&carMap);
        // The full lists of the recovery built by several threads, as for a long run.
        restored.results().parallelLapsFrom = 2;
        replayJournal(restored, journal.lines());
        // The passings handed over a few at a time: the same run, the same events.
        for (int piece : {1, 2, 5}) {
            VexoRun inPieces;
            RecordingLink piecesLink;
            inPieces.setPlugin(&piecesLink);
            inPieces.setCarsList(&carMap);
            inPieces.results().parallelLapsFrom = 2;
            replayJournal(inPieces, journal.lines(), piece);
            sameEvents(link, piecesLink, qPrintable(QStringLiteral("replay in pieces of %1").arg(piece)));
            if (QTest::currentTestFailed())
                return;
        }
        resentListIsFullList(restored, link);
        LapvaneClock::setFixed(LapvaneClock::currentMSecsSinceEpoch() - 3600000);
        compareArrays(rows, rowsOf(restored), "results");
        compareArrays(laps, lapsOf(restored), "laps");
        lapObjectsEqualPlainBuild(restored);
        QCOMPARE(commentsOf(restored), comments);
        QCOMPARE(restored.competitors.keys(), live.competitors.keys());
        QVERIFY(!link.named(RunEvent::intervalsReport()).isEmpty());
        carsListResendIsFullList(restored, link);
    }

    struct StreamEvent {
        qint64 ts;
        int line;
        int transponder;
    };
    // Eight karts for 14 minutes over two sector lines, two red flags of a minute and a half;
    // under red (underRed) every other kart drives on slowly, the rest wait for the green.
    std::vector<StreamEvent> redFlagStream(QRandomGenerator &rnd, bool underRed) const
    {
        const int karts = 8;
        const qint64 end = t0 + 14 * 60000;
        // Two red flags of a minute and a half each, at times that differ per seed.
        QList<QPair<qint64, qint64>> reds;
        reds.append({t0 + 4 * 60000 + rnd.bounded(60000), 0});
        reds.append({t0 + 9 * 60000 + rnd.bounded(60000), 0});
        for (auto &r : reds)
            r.second = r.first + 90000;
        std::vector<StreamEvent> events;
        for (const auto &r : reds) {
            events.push_back({r.first, RunLine::Red, 0});
            events.push_back({r.second, RunLine::Green, 0});
        }
        for (int k = 0; k < karts; ++k) {
            const int transponder = 101 * (k + 1);
            const int base = 30000 + k * 900;
            // Under red some karts drive on slowly, the others wait for the green.
            const bool drivesOn = underRed && k % 2 == 0;
            qint64 t = t0 + 1000 + k * 400;
            int lapsSincePit = 0;
            auto push = [&](qint64 ts, int line) {
                for (const auto &r : reds) {
                    if (ts >= r.first && ts < r.second) {
                        if (!drivesOn)
                            ts = r.second + 1 + (ts - r.first) / 8;
                        else
                            ts += (ts - r.first) / 2;
                    }
                    // Never at the very time of a flag.
                    if (ts == r.first || ts == r.second)
                        ++ts;
                }
                // Now and then a sector line misses a passing.
                if (RunLine::isSector(line) && rnd.bounded(25) == 0)
                    return ts;
                events.push_back({ts, line, transponder});
                return ts;
            };
            t = push(t, RunLine::SF);
            while (t < end) {
                const int lap = base + int(rnd.bounded(1500));
                t = push(t + lap * 30 / 100, RunLine::S1);
                t = push(t + lap * 35 / 100, RunLine::S2);
                // A stop in the pit lane across a red flag is left out: the lap under way
                // then runs on over the restart (a lap-building matter, not the ranking's).
                bool nearRed = false;
                for (const auto &r : reds)
                    nearRed = nearRed || (t > r.first - 2 * base && t < r.second + base);
                if (++lapsSincePit >= 6 + k % 3 && !nearRed) {
                    lapsSincePit = 0;
                    t = push(t + lap * 30 / 100, RunLine::PitIn);
                    t = push(t + 15000 + int(rnd.bounded(5000)), RunLine::PitOut);
                    t = push(t + lap * 10 / 100, RunLine::SF);
                    continue;
                }
                t = push(t + lap * 35 / 100, RunLine::SF);
            }
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const StreamEvent &a, const StreamEvent &b) { return a.ts < b.ts; });
        return events;
    }

    // Feeds the stream live: a flag on its own, the passings in calls of 1 to maxBatch (drawn).
    static void feedStream(VexoRun &live, const std::vector<StreamEvent> &events, QRandomGenerator &rnd,
                           int maxBatch)
    {
        feedStream({&live}, events, rnd, maxBatch, {});
    }
    // The same calls to every run, `afterCall` after each.
    static void feedStream(const QList<VexoRun *> &runs, const std::vector<StreamEvent> &events,
                           QRandomGenerator &rnd, int maxBatch, const std::function<void()> &afterCall)
    {
        for (size_t i = 0; i < events.size();) {
            if (events[i].line < 0) {
                LapvaneClock::setFixed(events[i].ts + 50);
                for (VexoRun *r : runs)
                    r->insertFlag(events[i].ts, events[i].line, 0);
                ++i;
            } else {
                QList<RunHit> batch;
                const int n = maxBatch > 1 ? 1 + int(rnd.bounded(maxBatch)) : 1;
                for (; batch.size() < n && i < events.size() && events[i].line >= 0; ++i)
                    batch.append(hitAt(events[i].ts, events[i].line, events[i].transponder));
                LapvaneClock::setFixed(batch.last().timestamp + 50);
                for (VexoRun *r : runs) {
                    QList<RunHit> copy = batch;
                    r->processHits(copy);
                }
            }
            if (afterCall)
                afterCall();
        }
    }

    // The results rows of every "refresh_run_results" sent since `seen`.
    static QList<QJsonArray> resultsSent(const RecordingLink &link, int &seen)
    {
        QList<QJsonArray> out;
        for (int i = seen; i < link.calls.size(); ++i) {
            const RecordingLink::Call &call = link.calls.at(i);
            if (call.kind == QLatin1String("signal") && call.event == RunEvent::refreshRunResults())
                out.append(withoutClockKeys(call.payload.value(QStringLiteral("results")).toArray()));
        }
        seen = link.calls.size();
        return out;
    }

private slots:
    void initTestCase()
    {
        carMap = editCars(4);
    }
    void init() { LapvaneClock::setFixed(t0 + 3600000); }
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void racersWithEveryEdit()
    {
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        for (int i = 0; i < 6; ++i) {
            feed(live, t0 + 5000 + i * 30000 + i * 37, RunLine::SF, 101);
            feed(live, t0 + 5400 + i * 30500, RunLine::SF, 202);
            feed(live, t0 + 5900 + i * 31000, RunLine::SF, 404);
        }
        RunCompetitor *one = live.competitors.value(1);
        const int lap3 = one->trackLaps.at(3)->lapId;
        const int lap2 = one->trackLaps.at(2)->lapId;
        live.deleteLap(lap3);
        live.deleteLap(lap2);
        live.undeleteLap(QJsonObject{{"runLapId", lap3}});
        live.rejectLap(live.competitors.value(2)->trackLaps.at(1)->lapId);
        live.rejectLap(live.competitors.value(2)->trackLaps.at(2)->lapId);
        live.unrejectLap(QJsonObject{{"runLapId", live.competitors.value(2)->trackLaps.at(1)->lapId}});

        // A manual pit entry and a red flag, both taken out again.
        RunHit manual = hitAt(t0 + 200000, RunLine::PitIn, 202);
        manual.manual = true;
        QList<RunHit> list{manual};
        live.processHits(list);
        live.deleteLap(live.competitors.value(2)->pitLaps.last()->lapId);
        live.insertFlag(t0 + 201000, RunLine::Red, 0);
        feed(live, t0 + 215000, RunLine::SF, 101);
        live.deleteLap(flagLap(live, RunLine::Red)->lapId);

        LapvaneClock::setFixed(t0 + 3600000 + 12345);
        live.updateComment(QJsonObject{{"command", "ADD"}, {"commentText", "one"}});
        LapvaneClock::setFixed(t0 + 3600000 + 22345);
        live.updateComment(QJsonObject{{"command", "ADD"}, {"commentText", "two"}});
        live.updateComment(QJsonObject{{"command", "ADD"}, {"commentText", "three"}});
        live.updateComment(QJsonObject{{"command", "DELETE"}, {"commentsIdsList", QJsonArray{2}}});
        live.updateComment(QJsonObject{{"command", "EDIT"}, {"commentId", 3}, {"commentText", "3"}, {"commentTime", double(t0 / 1000)}});
        LapvaneClock::setFixed(t0 + 3600000 + 32345);
        live.setPenalty(QJsonObject{{"runId", 4}, {"competitorId", 3}, {"penaltyType", "totalTimePenalty"},
                                    {"penaltyValue", 5000}, {"comment", "Jump start"}});

        live.removeCompetitors(QJsonObject{{"runId", 4}, {"removeList", QJsonArray{3}}});
        live.updateResultsData(QJsonObject{{"runId", 4}, {"sortMode", 1}});
        live.updateResultsData(QJsonObject{{"runId", 4}, {"competitorId", 2}, {"name", "Second"}, {"points", 4}});
        live.renameCompetitor(QJsonObject{{"competitorId", 1}, {"teamId", -1}, {"name", "First"}, {"addWeight", 2}});
        live.renameTeam(QJsonObject{{"teamId", 2}, {"teamData", QJsonObject{{"teamName", "Team Two"}, {"num", "22"}}}});
        lapObjectsEqualPlainBuild(live);

        // The kart of racer 1 breaks down; racer 2 was in the wrong seat.
        live.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        feed(live, t0 + 240000, RunLine::SF, 303);
        feed(live, t0 + 270000, RunLine::SF, 303);
        live.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 2}, {"carId", 11}, {"switchReason", "wrong_seat"}});
        feed(live, t0 + 241000, RunLine::SF, 202);
        feed(live, t0 + 272000, RunLine::SF, 101);
        live.finishRun(t0 + 280000);
        feed(live, t0 + 290000, RunLine::SF, 202);
        live.deleteLap(live.finishFlagLap->lapId);

        QVERIFY(live.competitors.value(3)->removed);
        QCOMPARE(live.comments.size(), 3);
        replayAndCompare(live, journal);
    }

    // A pit entry after the finish keeps a pilot change pending (the team has finished), live
    // and restored. The flags are fed in the order given, at times from the team's third
    // passing (a finish before it comes in late). A replay ran the lap pass only at its end:
    // a flag lap held its own bits alone (a yellow YELLOW, a red RED, and a red took FINISH off
    // the laps after it), the laps after the flag copied them, the pit lap held no FINISH, the
    // team looked in the pit lane and the restored run applied the change.
    void pendingPilotChangeAfterFinish_data()
    {
        QTest::addColumn<QVector<int>>("codes");
        QTest::addColumn<QVector<int>>("offsets");
        QTest::newRow("finish, yellow") << QVector<int>{RunLine::Finish, RunLine::Yellow} << QVector<int>{5000, 10000};
        QTest::newRow("finish, red, green") << QVector<int>{RunLine::Finish, RunLine::Red, RunLine::Green}
                                            << QVector<int>{5000, 10000, 15000};
        QTest::newRow("late finish, red, green") << QVector<int>{RunLine::Finish, RunLine::Red, RunLine::Green}
                                                 << QVector<int>{-20000, 10000, 15000};
        QTest::newRow("finish, green, late red") << QVector<int>{RunLine::Finish, RunLine::Green, RunLine::Red}
                                                 << QVector<int>{5000, 15000, 10000};
        QTest::newRow("red, late finish, green") << QVector<int>{RunLine::Red, RunLine::Finish, RunLine::Green}
                                                 << QVector<int>{10000, -20000, 15000};
    }

    void pendingPilotChangeAfterFinish()
    {
        QFETCH(QVector<int>, codes);
        QFETCH(QVector<int>, offsets);
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(oneTeamRun(t0), QJsonObject());
        qint64 t = t0 + 5000;
        for (int i = 0; i < 3; ++i)
            feed(live, t += 30000, RunLine::SF, 505);
        for (int k = 0; k < codes.size(); ++k)
            feed(live, t + offsets.at(k), codes.at(k), 0);
        live.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
        feed(live, t + 20000, RunLine::PitIn, 505);
        RunCompetitor *a = live.competitors.value(50);
        QVERIFY(a && !a->pitLaps.isEmpty());
        const int pitLapId = a->pitLaps.last()->lapId;
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const RunLap *pit = restored.findLapById(pitLapId);
        QVERIFY(pit);
        // The change stays pending, live and restored (the restored run showed 502 here).
        QCOMPARE(a->pitLaps.last()->changingPilotId, -1);
        QCOMPARE(pit->changingPilotId, a->pitLaps.last()->changingPilotId);
        QCOMPARE(restored.competitors.value(50)->pilotId, a->pilotId);
    }

    // A pilot change applied in the pit lane, then that pit lap opens no stint any more (a red
    // put in before the pit entry, or the pit entry deleted): the team's next laps take the
    // pilot the stints give then, live and restored. A replay computed the stints only at its
    // end, so those laps took the pilot of the change (restored 502, live 501). The run fed in
    // time order (the red before the pit entry) gives the live run's pilot too.
    // A change announced while the team is out, then a red fed late after its pit entry (the
    // team is in the pit lane again): its pit entry under the red takes the change and gives it
    // back at once (the stint goes on over it). A replay computed no stints after a passing
    // appended after every lap, so the team's next lap took the announced pilot.
    void pilotOfLapsAfterPitEntryOpensNoStint_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("late red over the pit entry") << "late red";
        QTest::newRow("pit entry deleted") << "deleted";
        QTest::newRow("announced change given back at a pit entry under a red") << "announced";
    }

    void pilotOfLapsAfterPitEntryOpensNoStint()
    {
        QFETCH(QString, how);
        const bool lateRed = how == QLatin1String("late red");
        auto drive = [this, &how](VexoRun &run, bool inOrder) {
            run.startRun(oneTeamRun(t0), QJsonObject());
            qint64 t = t0 + 5000;
            for (int i = 0; i < 3; ++i)
                feed(run, t += 30000, RunLine::SF, 505);
            if (how == QLatin1String("announced")) {
                feed(run, t + 5000, RunLine::PitIn, 505);
                feed(run, t + 10000, RunLine::PitOut, 505);
                run.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
                feed(run, t + 8000, RunLine::Red, 0);
                feed(run, t + 25000, RunLine::PitIn, 505);
                t += 25000;
                for (int i = 0; i < 2; ++i)
                    feed(run, t += 30000, RunLine::SF, 505);
                return;
            }
            const bool late = how == QLatin1String("late red");
            if (late && inOrder)
                feed(run, t + 10000, RunLine::Red, 0);
            feed(run, t + 20000, RunLine::PitIn, 505);
            run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
            feed(run, t + 40000, RunLine::PitOut, 505);
            if (late && !inOrder)
                feed(run, t + 10000, RunLine::Red, 0);
            if (!late)
                run.deleteLap(run.competitors.value(50)->pitLaps.first()->lapId);
            t += 40000;
            for (int i = 0; i < 2; ++i)
                feed(run, t += 30000, RunLine::SF, 505);
        };
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        drive(live, false);
        RunCompetitor *a = live.competitors.value(50);
        QVERIFY(a && !a->trackLaps.isEmpty());
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        for (const RunLap *l : qAsConst(a->allLaps)) {
            const RunLap *r = restored.findLapById(l->lapId);
            QVERIFY(r);
            QCOMPARE(r->pilotId, l->pilotId);
            QCOMPARE(r->changingPilotId, l->changingPilotId);
        }
        QCOMPARE(restored.competitors.value(50)->currentPilotId(), a->currentPilotId());
        QCOMPARE(restored.competitors.value(50)->pendingPilotChange, a->pendingPilotChange);
        QCOMPARE(a->trackLaps.last()->pilotId, 501);
        if (lateRed) {
            VexoRun ordered;
            ordered.setCarsList(&carMap);
            drive(ordered, true);
            QCOMPARE(ordered.competitors.value(50)->trackLaps.last()->pilotId, a->trackLaps.last()->pilotId);
        }
    }

    // Team A past S1, into the pit lane with Bob taking over just before a red, out under it,
    // then past S2 and the line after the green. The green fed late splits the lap open across
    // it: the part before the pit entry is Ann's (she came in), the restart's lap Bob's, as fed
    // in time; restored alike.
    void restartSplitsTeamLapAcrossPitStop()
    {
        auto drive = [this](VexoRun &run, bool late) {
            run.startRun(oneTeamRun(t0), QJsonObject());
            for (qint64 at : {5000, 35000, 65000})
                feed(run, t0 + at, RunLine::SF, 505);
            feed(run, t0 + 66000, RunLine::S1, 505);
            feed(run, t0 + 68000, RunLine::PitIn, 505);
            run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
            feed(run, t0 + 70000, RunLine::Red, 0);
            feed(run, t0 + 80000, RunLine::PitOut, 505);
            if (!late)
                feed(run, t0 + 90000, RunLine::Green, 0);
            feed(run, t0 + 95000, RunLine::S2, 505);
            feed(run, t0 + 100000, RunLine::SF, 505);
            feed(run, t0 + 130000, RunLine::SF, 505);
            if (late)
                feed(run, t0 + 90000, RunLine::Green, 0);
        };
        auto pilots = [](const VexoRun &run) {
            QStringList out;
            for (const RunLap *l : qAsConst(run.competitors.value(50)->allLaps)) {
                if (l->isReal())
                    out << QStringLiteral("%1-%2 lap %3: pilot %4 taking over %5")
                               .arg(l->lapStartTimestamp)
                               .arg(l->timestamp)
                               .arg(l->lapNum)
                               .arg(l->pilotId)
                               .arg(l->changingPilotId);
            }
            return out;
        };
        VexoRun live, ordered;
        live.setCarsList(&carMap);
        ordered.setCarsList(&carMap);
        JournalTap journal(&live);
        drive(live, true);
        drive(ordered, false);
        QVERIFY(live.competitors.value(50));
        QCOMPARE(pilots(live), pilots(ordered));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(pilots(restored), pilots(live));
    }

    // A pilot change taken while the team sits in the pit lane, then a red fed late before its
    // pit entry: the run fed in time order finds the kart on track under the red (the pit entry
    // counts for nothing there), so the change is not recorded on the pit entry, an announced
    // change stays waiting for the next pit entry, and the laps after it take the pilot of the
    // stint that goes on over it. Fed late, the pit entry kept the change (changingPilotId 502
    // where in time order 501), the announced change was spent and the laps already driven
    // after the pit stop kept the new pilot.
    void pitChangeBeforeLateRed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("green"); // a green after the pit exit
        QTest::addColumn<bool>("recorded"); // the pit entry holds the change
        QTest::addColumn<bool>("afterLaps"); // fed late after the laps that follow the pit stop
        QTest::newRow("pilot changed in the pit lane") << "now" << int(RunLine::Red) << false << false << false;
        QTest::newRow("pilot changed, green after the pit exit") << "now" << int(RunLine::Red) << true << false
                                                                  << false;
        QTest::newRow("pilot changed, red fed after the next laps") << "now" << int(RunLine::Red) << true << false
                                                                     << true;
        QTest::newRow("change announced in the pit lane") << "announced in" << int(RunLine::Red) << false << false
                                                           << false;
        QTest::newRow("pilot changed, then a change announced, in the pit lane")
            << "now, announced in" << int(RunLine::Red) << false << false << false;
        QTest::newRow("change to the pilot driving announced in the pit lane")
            << "same announced in" << int(RunLine::Red) << false << false << false;
        QTest::newRow("change announced before the pit entry") << "announced before" << int(RunLine::Red) << true
                                                                << false << false;
        QTest::newRow("change announced before, red fed after the next laps")
            << "announced before" << int(RunLine::Red) << true << false << true;
        // A pit entry takes no warm-up from the flag: the kart is in the pit lane either way.
        QTest::newRow("pilot changed, warm-up before the pit entry") << "now" << int(RunLine::Warmup) << false
                                                                      << true << false;
    }

    void pitChangeBeforeLateRed()
    {
        QFETCH(QString, change);
        QFETCH(int, flag);
        QFETCH(bool, green);
        QFETCH(bool, recorded);
        QFETCH(bool, afterLaps);
        const QJsonObject toBob{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}};
        const QJsonObject toAnn{{"runId", 4}, {"competitorId", 50}, {"pilotId", 501}};
        auto drive = [&](VexoRun &run, bool late) {
            run.startRun(oneTeamRun(t0), QJsonObject());
            qint64 t = t0 + 5000;
            for (int i = 0; i < 3; ++i)
                feed(run, t += 30000, RunLine::SF, 505);
            if (change == QLatin1String("announced before"))
                run.setPendingPilotChange(toBob);
            if (!late)
                feed(run, t + 10000, flag, 0);
            feed(run, t + 20000, RunLine::PitIn, 505);
            if (change.startsWith(QLatin1String("now")))
                run.changePilot(toBob);
            if (change.endsWith(QLatin1String("announced in")))
                run.setPendingPilotChange(change.startsWith(QLatin1String("same")) ? toAnn : toBob);
            feed(run, t + 40000, RunLine::PitOut, 505);
            const qint64 flagAt = t + 10000;
            if (late && !afterLaps)
                feed(run, flagAt, flag, 0);
            if (green)
                feed(run, t + 45000, RunLine::Green, 0);
            t += 40000;
            for (int i = 0; i < 2; ++i)
                feed(run, t += 30000, RunLine::SF, 505);
            if (late && afterLaps)
                feed(run, flagAt, flag, 0);
        };
        // Each lap by its time and kind (the flag's lap id differs with the order).
        auto lapsOfTeam = [](VexoRun &run) {
            QStringList out;
            for (const RunLap *l : qAsConst(run.competitors.value(50)->allLaps)) {
                if (l->isReal())
                    out << QStringLiteral("%1/%2: pilot %3, changing %4").arg(l->timestamp).arg(l->intLapType)
                               .arg(l->pilotId).arg(l->changingPilotId);
            }
            return out;
        };
        VexoRun inTime;
        inTime.setCarsList(&carMap);
        drive(inTime, false);
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        drive(live, true);
        RunCompetitor *a = live.competitors.value(50);
        RunCompetitor *b = inTime.competitors.value(50);
        QVERIFY(a && b);
        QCOMPARE(lapsOfTeam(live), lapsOfTeam(inTime));
        QCOMPARE(a->pendingPilotChange, b->pendingPilotChange);
        QCOMPARE(a->pilotId, b->pilotId);
        QCOMPARE(a->currentPilotId(), b->currentPilotId());
        QCOMPARE(a->name(), b->name());
        // Under the red the pit entry records no change, and an announced one still waits.
        const RunLap *pitIn = nullptr;
        for (const RunLap *l : qAsConst(a->allLaps)) {
            if (l->has(RunLap::PITIN))
                pitIn = l;
        }
        QVERIFY(pitIn);
        QCOMPARE(pitIn->changingPilotId == 502, recorded);
        QCOMPARE(a->pendingPilotChange.isEmpty(), change == QLatin1String("now") || recorded);
        // The clients were sent the team's laps as they are now.
        QHash<int, QJsonObject> sent;
        for (const RecordingLink::Call &u : link.named(RunEvent::runUpdated())) {
            for (const QJsonValue &v : u.payload.value(QStringLiteral("laps")).toArray())
                sent.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        }
        for (const RunLap *l : qAsConst(a->allLaps)) {
            if (!l->isReal())
                continue;
            QCOMPARE(sent.value(l->lapId).value(QStringLiteral("pilotId")).toInt(), l->pilotId);
            QCOMPARE(sent.value(l->lapId).value(QStringLiteral("changingPilotId")).toInt(), l->changingPilotId);
        }
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(lapsOfTeam(restored), lapsOfTeam(live));
        QCOMPARE(restored.competitors.value(50)->pendingPilotChange, a->pendingPilotChange);
    }

    // A lap driven under a red flag counts for no best list, live and restored. A red put in
    // before an earlier restart numbers the laps after that restart again, which takes RED off
    // the laps under a later red too (the lap pass puts it back at the end of the call). A replay
    // ran that pass only at its end: the kart's next lap there copied flags without RED and the
    // restored run marked it as a best lap. Left open: live, the lap under the later red that
    // was there already keeps the best mark it got while RED was off.
    void lapUnderRedAfterLateRedCountsForNoBest()
    {
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        twoKartsPast(live, 3);
        feed(live, t0 + 70000, RunLine::Red, 0);
        feed(live, t0 + 80000, RunLine::Green, 0);
        for (int i = 0; i < 3; ++i) {
            feed(live, t0 + 90000 + i * 30000, RunLine::SF, 101);
            feed(live, t0 + 91000 + i * 30000, RunLine::SF, 202);
        }
        feed(live, t0 + 160000, RunLine::Red, 0);
        // The fastest laps of the run, under the red.
        feed(live, t0 + 175000, RunLine::SF, 101);
        feed(live, t0 + 176000, RunLine::SF, 202);
        live.insertFlag(t0 + 60000, RunLine::Red, 0);
        feed(live, t0 + 190000, RunLine::SF, 101);
        RunCompetitor *c = live.competitors.value(1);
        QVERIFY(c && c->trackLaps.size() >= 2);
        QCOMPARE(c->trackLaps.last()->timestamp, t0 + 190000);
        const QVector<int> ids{c->trackLaps.at(c->trackLaps.size() - 2)->lapId, c->trackLaps.last()->lapId};
        auto flagsOf = [](VexoRun &run, int id) {
            for (const QJsonValue &v : allLapsOf(run)) {
                if (v.toObject().value(QStringLiteral("lapId")).toInt() == id)
                    return QJsonDocument(v.toObject().value(QStringLiteral("lapFlags")).toArray()).toJson(QJsonDocument::Compact);
            }
            return QByteArray();
        };
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        for (int id : ids)
            QCOMPARE(flagsOf(restored, id), flagsOf(live, id));
        QCOMPARE(flagsOf(live, ids.last()), QByteArray(R"(["RED"])"));
        QCOMPARE(flagsOf(live, ids.first()), QByteArray(R"(["RED"])"));
    }

    // A red fed late before a restart: the restart walks the laps after it again, also those
    // under a later red. They stay under it, as in the run fed the same in time order: no best
    // mark, not counted, numbered the same.
    void lateRedBeforeRestartAsFedInTime_data()
    {
        // What is fed, in that order: ms after the start:kart 101 or 202, else a flag's code.
        QTest::addColumn<QString>("fed");
        const QString before = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 "
                                              "70000:-4 80000:-2 90000:101 91000:202 120000:101 121000:202 "
                                              "150000:101 151000:202 160000:-4 175000:101 176000:202");
        QTest::newRow("later red") << before + " 60000:-4 190000:101";
        QTest::newRow("later red, laps before the late red") << before + " 190000:101 191000:202 60000:-4";
        QTest::newRow("later red, then green") << before + " 60000:-4 190000:101 200000:-2 215000:101 216000:202";
        QTest::newRow("later red, then yellow") << before + " 60000:-4 190000:101 200000:-3 215000:101 216000:202";
        QTest::newRow("green fed late under the later red")
            << before + " 60000:-4 190000:101 191000:202 215000:101 216000:202 200000:-2";
        QTest::newRow("two later reds")
            << before + " 200000:-2 215000:101 216000:202 225000:-4 232000:101 233000:202 60000:-4 250000:101";
        // The green was no restart until the red came in before it: its laps go on the
        // restart's keys, as fed in time (they stayed on the keys before it: distance 2000 where
        // fed in time 10002000).
        QTest::newRow("red fed late before a green")
            << QStringLiteral("5000:101 6000:202 35000:101 36000:202 80000:-2 90000:101 91000:202 "
                              "120000:101 121000:202 70000:-4");
        // The restart after a later red goes a restart higher with it.
        QTest::newRow("red fed late before a green, a later restart")
            << QStringLiteral("5000:101 6000:202 35000:101 36000:202 80000:-2 90000:101 91000:202 "
                              "120000:101 121000:202 130000:-4 140000:-2 150000:101 151000:202 "
                              "180000:101 181000:202 70000:-4");
        // The finish carries the red on to the green after it.
        QTest::newRow("red fed late before the finish and a green")
            << QStringLiteral("5000:101 6000:202 35000:101 36000:202 75000:-5 80000:-2 90000:101 91000:202 "
                              "120000:101 121000:202 70000:-4");
        // The warm-up goes in only before every lap: the restart walks from it.
        QTest::newRow("warm-up fed late")
            << QStringLiteral("5000:101 6000:202 35000:101 36000:202 1000:-1 65000:101 66000:202");
        QTest::newRow("warm-up fed late, later red")
            << QStringLiteral("5000:101 6000:202 40000:-2 45000:101 46000:202 60000:-4 75000:101 1000:-1 76000:202");
        QTest::newRow("warm-up fed late, then green")
            << QStringLiteral("5000:101 6000:202 35000:101 36000:202 1000:-1 40000:-2 65000:101 66000:202 95000:101");
    }

    void lateRedBeforeRestartAsFedInTime()
    {
        QFETCH(QString, fed);
        struct Fed { qint64 at; int what; };
        QVector<Fed> events;
        for (const QString &f : fed.split(QLatin1Char(' ')))
            events.append({t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong(), f.section(QLatin1Char(':'), 1).toInt()});
        QVector<Fed> inTime = events;
        std::stable_sort(inTime.begin(), inTime.end(), [](const Fed &a, const Fed &b) { return a.at < b.at; });
        VexoRun live, reference;
        for (VexoRun *run : {&live, &reference}) {
            run->setCarsList(&carMap);
            startRacers(*run);
            for (const Fed &e : (run == &live ? events : inTime)) {
                if (e.what >= 100)
                    feed(*run, e.at, RunLine::SF, e.what);
                else
                    feed(*run, e.at, e.what, 0);
            }
        }
        // Per kart's track lap, by its end: number, best mark, counted.
        auto marks = [](VexoRun &run) {
            QStringList out;
            for (RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : qAsConst(c->trackLaps)) {
                    out << QStringLiteral("%1@%2: lap %3%4%5%6")
                               .arg(c->competitorId)
                               .arg(l->timestamp)
                               .arg(l->lapNum)
                               .arg(l->hasFlag(RunLap::RED) ? QStringLiteral(" red") : QString())
                               .arg(l->has(RunLap::BESTLAP) ? QStringLiteral(" best") : QString())
                               .arg(c->countedLaps.contains(const_cast<RunLap *>(l)) ? QStringLiteral(" counted") : QString());
                }
            }
            out.sort();
            return out;
        };
        QCOMPARE(marks(live), marks(reference));
        // The results' laps and distance per competitor, in the race order.
        auto lapsCounted = [](VexoRun &run) {
            QStringList out;
            for (const QJsonValue &v : run.calculateResults(false).value(QStringLiteral("results")).toArray()) {
                const QJsonObject o = v.toObject();
                out << QStringLiteral("%1: %2 laps, distance %3")
                           .arg(o.value(QStringLiteral("competitorId")).toInt())
                           .arg(o.value(QStringLiteral("laps")).toInt())
                           .arg(o.value(QStringLiteral("distanceTravelled")).toInt());
            }
            return out;
        };
        const QStringList laps = lapsCounted(live);
        QCOMPARE(laps.size(), 2);
        QCOMPARE(laps, lapsCounted(reference));
    }

    // A passing fed late that changes what a lap counts, with the kart's laps after it timed
    // from it: they go on from its new time driven, as fed in time (each lap's, the pit entries'
    // stint averages and the results' read them). A line passing closing an open lap before a
    // restart; a pit entry past the finish making the lap after it invalid, the lap past that
    // one invalid already. Fed: ms after the start:kart (kart.1 its S1 line, .3/.4 pit entry and
    // exit) or a flag's code; the late passing last.
    void latePassingTimeDrivenAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString opening = QStringLiteral("5000:101 6000:202 35000:101 36000:202 50000:101.1 ");
        const QList<QPair<const char *, QString>> rows{
            {"restart after it", opening + "60000:-4 70000:-2 100000:101 101000:202 130000:101 131000:202 58000:101"},
            {"restart after it, a pit stop past it",
             opening + "60000:-4 70000:-2 100000:101 110000:101.3 115000:101.4 130000:101 58000:101"},
        };
        addRowsPerPitMode(rows);
        const QString finished = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 70000:-5 ");
        addRowsPerPitMode({{"pit entry past the finish fed late, a pit stop after the lap it made invalid",
                            finished + "95000:101 96000:202 100000:101.3 105000:101.4 125000:101 85000:101.3"}});
    }
    void latePassingTimeDrivenAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        QStringList order = fed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString late = order.takeLast();
        QStringList inTime = order;
        inTime.append(late);
        std::stable_sort(inTime.begin(), inTime.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char(':'), 0, 0).toLongLong() < b.section(QLatin1Char(':'), 0, 0).toLongLong();
        });
        order.append(late);
        VexoRun live, reference;
        for (VexoRun *run : {&live, &reference}) {
            run->setCarsList(&carMap);
            startRacers(*run, pitAsLap);
            for (const QString &f : (run == &live ? order : inTime)) {
                const qint64 at = t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong();
                const QString what = f.section(QLatin1Char(':'), 1);
                const int kart = what.section(QLatin1Char('.'), 0, 0).toInt();
                if (kart < 0)
                    feed(*run, at, kart, 0);
                else
                    feed(*run, at, what.section(QLatin1Char('.'), 1).toInt(), kart);
            }
        }
        auto driven = [this](VexoRun &run) {
            QStringList out;
            for (const RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : qAsConst(c->allLaps)) {
                    if (l->isReal() && !l->has(RunLap::DELETED))
                        out << QStringLiteral("%1@%2: %3 stint %4").arg(c->competitorId).arg(l->timestamp - t0).arg(l->cumulativeTime).arg(l->avgLapTime);
                }
            }
            const QJsonObject payload = run.calculateResults(false);
            for (const QJsonValue &v : payload.value(QStringLiteral("results")).toArray()) {
                const QJsonObject o = v.toObject();
                out << QStringLiteral("%1: stint %2 first %3").arg(o.value(QStringLiteral("competitorId")).toInt())
                           .arg(o.value(QStringLiteral("avgSessionTime")).toInt())
                           .arg(o.value(QStringLiteral("firstIntervalAvgLapTime")).toInt());
            }
            return out;
        };
        QCOMPARE(driven(live), driven(reference));
    }

    // A finish line passing fed late inside a kart's lap across a red splits it: the part ended
    // before the red was driven under green, the part after it under red (or after the restart).
    // Each part leaves or enters the best lists as in the run fed the same in time order. The
    // lap that moves keeps the flags of its old end until the lap pass carries them, and that
    // pass did not redo the best lists: the green part was left out of them, or the red part
    // put in.
    void lateLinePassingAcrossRedAsFedInTime_data()
    {
        // What is fed, in that order: ms after the start:kart 101 or 202 on the line (kart.1 and
        // kart.2 its sector lines), else a flag's code; passings joined by + in one call.
        QTest::addColumn<QString>("fed");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        // The lap 65000 to 78000 ends under the red: a passing at 68000 makes the part before
        // the red the fastest lap of the run.
        QTest::newRow("line before the red, lap ended under red")
            << laps + "70000:-4 78000:101 90000:-2 100000:101 101000:202 68000:101";
        QTest::newRow("line before the red, lap ended after the restart")
            << laps + "70000:-4 90000:-2 100000:101 101000:202 130000:101 68000:101";
        QTest::newRow("line before the red, laps after it")
            << laps + "70000:-4 78000:101 90000:-2 100000:101 101000:202 130000:101 131000:202 68000:101";
        // The part after the red ends under it: it leaves the best lists it came in with.
        QTest::newRow("line under the red, lap begun before it")
            << laps + "70000:-4 85000:101 90000:-2 100000:101 101000:202 72000:101";
        QTest::newRow("line after, line before")
            << laps + "70000:-4 90000:-2 100000:101 101000:202 80000:101 68000:101";
        QTest::newRow("line before, line after")
            << laps + "70000:-4 90000:-2 100000:101 101000:202 68000:101 80000:101";
        // Sector lines: the best sectors follow the parts too.
        const QString sectors = QStringLiteral("5000:101 15000:101.1 25000:101.2 35000:101 45000:101.1 "
                                               "55000:101.2 65000:101 6000:202 36000:202 66000:202 ");
        QTest::newRow("sectors, line before the red")
            << sectors + "70000:-4 75000:101.1 78000:101.2 85000:101 90000:-2 100000:101 68000:101";
        QTest::newRow("sectors, line under the red")
            << sectors + "67000:101.1 69000:101.2 70000:-4 85000:101 90000:-2 100000:101 72000:101";
        // In one call with another passing (a decoder's datagram): the call carries the flags
        // between its passings, or its pass does after the last one.
        QTest::newRow("one call, late passing first")
            << laps + "70000:-4 78000:101 90000:-2 100000:101 101000:202 68000:101+130000:101";
        QTest::newRow("one call, late passing last")
            << laps + "70000:-4 78000:101 90000:-2 100000:101 101000:202 130000:101+68000:101";
        // A warm-up in place of the red.
        QTest::newRow("warm-up, line before it")
            << QStringLiteral("1000:-1 5000:101 6000:202 35000:101 36000:202 40000:-2 45000:101 65000:101 38000:101");
    }

    void lateLinePassingAcrossRedAsFedInTime()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed);
    }

    // A sector passed late before a kart's first lap, one no line passing opens (the kart's first
    // passing of the line, or a sector before it): fed in time the sector opens that lap. It made
    // a lap 0 of its own, and the first lap counted on from it when deleted and restored.
    void lateSectorBeforeFirstLapAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::newRow("before the first line passing") << QStringLiteral("5000:101 6000:202 35000:101 36000:202 2000:101.1");
        QTest::newRow("two, before the first line passing") << QStringLiteral("5000:101 6000:202 35000:101 3000:101.2 2000:101.1");
        QTest::newRow("before a first lap a sector opens") << QStringLiteral("3000:101.2 5000:101 6000:202 35000:101 2000:101.1");
        QTest::newRow("before the first line passing, a pit entry between")
            << QStringLiteral("4000:101.3 5000:101 6000:202 35000:101 2000:101.1");
        // A restart between: the sector's lap stays before it, the line passing opens the restart.
        QTest::newRow("before the first line passing, a restart between")
            << QStringLiteral("1000:-4 3000:-2 5000:101 6000:202 35000:101 500:101.1");
    }
    void lateSectorBeforeFirstLapAsFedInTime()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed);
    }

    // A sector passed late after the finish, inside a kart's lap: it joins that lap as fed in
    // time, however the laps lie about the finish (the lap open across it or closed, the kart's
    // finish lap or the invalid one after it, a pit stop past the finish, pit laps counted or
    // not). Inside an open lap, before its last sector, it opened a lap of its own numbered the
    // same that took that sector too (and, past the finish, the kart's one valid lap).
    void lateSectorPastFinishAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 70000:-5 ");
        const QList<QPair<const char *, QString>> rows{
            {"lap open across the finish, before its S2", laps + "85000:101.2 75000:101.1"},
            {"lap open across the finish, before the finish", laps + "85000:101.2 68000:101.1"},
            {"finish lap closed, inside it", laps + "85000:101.2 95000:101 75000:101.1"},
            {"lap open after the finish lap, before its S2", laps + "95000:101 96000:202 110000:101.2 100000:101.1"},
            {"lap closed after the finish lap, inside it",
             laps + "95000:101 96000:202 110000:101.2 125000:101 100000:101.1"},
            // The finish lap open across a pit stop past the finish: the entry was invalid behind
            // the lap's end and valid once the line ended the lap after the stop.
            {"finish lap closed across a pit stop, before the stop",
             laps + "100000:101.3 105000:101.4 125000:101 72000:101.1"},
            {"lap open across the finish and a pit entry, before its S2",
             laps + "90000:101.3 100000:101.2 80000:101.1"},
            {"lap open across the finish and a pit stop, before its S2",
             laps + "90000:101.3 95000:101.4 100000:101.2 80000:101.1"},
            // A passing fed late past the finish makes the lap after it invalid: the pit laps
            // after that lap hold its time driven (no more counted).
            {"line past the finish fed late, a pit stop after the lap it made invalid",
             laps + "95000:101 96000:202 100000:101.3 105000:101.4 125000:101 80000:101"},
            {"pit exit past the finish fed late, a pit exit after the lap it made invalid",
             laps + "95000:101 96000:202 100000:101.4 125000:101 85000:101.4"},
        };
        addRowsPerPitMode(rows);
    }
    void lateSectorPastFinishAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    // A flag fed late writes its bits over the laps after it, each kart's up to its next flag.
    // Laps that go under a red so, or come out from under one, leave or enter the counted laps
    // and best lists as in the run fed in time order. A yellow shown under a red left the laps
    // after it uncounted, a red before a finish flag left the laps past the finish counted and
    // in the best laps, a red before a yellow took the pit stops under the yellow out.
    void lateFlagAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        QTest::newRow("yellow under the red")
            << laps + "70000:-4 78000:101 90000:101 91000:202 100000:101 101000:202 85000:-3";
        // Two reds less than a second apart, the later one first.
        QTest::newRow("two reds less than a second apart, fed in reverse")
            << laps + "70500:-4 78000:101 90000:-2 100000:101 101000:202 70000:-4";
        QTest::newRow("two yellows less than a second apart, fed in reverse")
            << laps + "70500:-3 78000:101 90000:-2 100000:101 101000:202 70000:-3";
        QTest::newRow("two greens ending a red less than a second apart, fed in reverse")
            << laps + "70000:-4 78000:101 90500:-2 100000:101 101000:202 90000:-2";
        // In time order the yellow ends the red: the green after it is no restart. Deleted
        // again, the green restarts the run as fed without the yellow.
        const QString restart = laps + "70000:-4 78000:101 90000:-2 100000:101 101000:202 130000:101 131000:202 ";
        QTest::newRow("yellow under the red, restart after it") << restart + "85000:-3";
        QTest::newRow("yellow under the red, restart after it, yellow deleted") << restart + "85000:-3 del:85000";
        QTest::newRow("yellow under the red, two restarts after it")
            << restart + "140000:-4 150000:-2 160000:101 161000:202 85000:-3";
        QTest::newRow("yellow under the red, two restarts after it, yellow deleted")
            << restart + "140000:-4 150000:-2 160000:101 161000:202 85000:-3 del:85000";
        // A lap open across the restart (101 past S1 before the red): it takes in the lap after
        // the green, as fed in time.
        const QString open = laps + "68000:101.1 70000:-4 90000:-2 95000:101.2 100000:101 101000:202 130000:101 ";
        QTest::newRow("yellow under the red, lap open across the restart") << open + "85000:-3";
        // A restart put in over a lap open across it: fed in time the lap stays open before the
        // red and the restart opens a lap of its own (more in restartOverOpenLapAsFedInTime).
        QTest::newRow("green fed late under the red, a lap open across it")
            << laps + "68000:101.1 70000:-4 95000:101.2 100000:101 101000:202 130000:101 90000:-2";
        // A pit entry under the red: under the yellow it closes the kart's stint.
        QTest::newRow("yellow under the red, pit entry after it")
            << laps + "70000:-4 80000:101.3 90000:101.4 100000:101 101000:202 75000:-3";
        // The red fed late before the yellow and the green: the yellow ends it.
        QTest::newRow("red before a yellow and a green")
            << laps + "85000:-3 90000:-2 100000:101 101000:202 130000:101 70000:-4";
        // A pit stop under that yellow is one, as fed in time (the red's walk ran on to the green
        // and took it out of the stops).
        QTest::newRow("red before a yellow, a pit stop under the yellow")
            << laps + "85000:-3 88000:101.3 95000:101.4 100000:101 101000:202 70000:-4";
        QTest::newRow("red before a yellow and a green, a pit stop under the yellow")
            << laps + "85000:-3 88000:101.3 95000:101.4 100000:101 101000:202 110000:-2 130000:101 131000:202 70000:-4";
        // A pit stop the late red takes out: the next one is timed from the run's start.
        QTest::newRow("red before a pit entry and a green, a pit stop after the green")
            << laps + "80000:101.3 85000:101.4 90000:-2 100000:101 101000:202 110000:101.3 115000:101.4 130000:101 70000:-4";
        QTest::newRow("red before the finish flag")
            << laps + "80000:-5 88000:101 89000:202 70000:-4";
        QTest::newRow("red before the finish flag, a lap ended under each")
            << laps + "75000:101 80000:-5 84000:202 88000:101 70000:-4";
        // A lap deleted before a flag put in before it shows the flags it lies under, as one
        // deleted after the flag (the run's pass over the laps skipped deleted ones): past the
        // finish it kept no finish mark under a red, under a red it took no yellow ending it.
        QTest::newRow("red after the finish, a pit exit past both deleted before it")
            << laps + "80000:-5 88000:101.4 del!:88000 84000:-4";
        QTest::newRow("red after the finish, a lap past both deleted before it")
            << laps + "80000:-5 95000:101 96000:202 del!:95000 84000:-4";
        QTest::newRow("yellow under the red, a lap past it deleted before it")
            << laps + "70000:-4 95000:101 96000:202 del!:95000 85000:-3";
    }

    void lateFlagAsFedInTime()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed, QString(), true);
    }

    // A restart put in late (its green fed under the red, or its red fed before the green) over
    // a kart's lap open across it: the passings before the restart stay in that lap, left open,
    // and those after it open the restart's lap of its own, as fed in time. Taken out again (the
    // red or green deleted, or a yellow ending the red), the two are one lap again.
    void restartOverOpenLapAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        const QString greenLate = laps + "68000:101.1 70000:-4 95000:101.2 100000:101 101000:202 130000:101 90000:-2";
        const QString redLate = laps + "68000:101.1 90000:-2 95000:101.2 100000:101 101000:202 130000:101 70000:-4";
        const QString seat3 = QStringLiteral("7000:404 37000:404 ") + laps;
        const QString ontoKart13 = QStringLiteral("7000:404 10000:303 37000:404 40000:303.1 60000:404 ");
        const QList<QPair<const char *, QString>> rows{
            {"green late, S1 before the red", greenLate},
            {"green late, S1 before the red and S2 under it",
             laps + "68000:101.1 70000:-4 80000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, S1 under the red",
             laps + "70000:-4 80000:101.1 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, no sectors", laps + "70000:-4 100000:101 101000:202 130000:101 90000:-2"},
            // The red fed late before a yellow: its walk makes the green a restart for a while, the
            // run takes it back (the yellow ended the red); nothing of it shows.
            {"red late before a yellow and a green, a lap open across them",
             laps + "68000:101.1 80000:-3 90000:-2 95000:101.2 100000:101 101000:202 130000:101 131000:202 70000:-4"},
            {"red late before a yellow and a green, the lap after the green closed",
             laps + "80000:-3 90000:-2 95000:101 96000:202 125000:101 126000:202 70000:-4"},
            {"red late before a yellow and a green, a pit stop across the green",
             laps + "68000:101.1 75000:202.3 80000:-3 90000:-2 92000:202.4 95000:101.2 100000:101 101000:202 130000:101 131000:202 70000:-4"},
            {"red late before a yellow and a green, a later restart",
             laps + "68000:101.1 80000:-3 90000:-2 95000:101.2 100000:101 101000:202 130000:101 131000:202 140000:-4 150000:-2 160000:101 161000:202 70000:-4"},
            // A sector fed late takes the lap open across the restart from under a red to under
            // the yellow ending it: the restart numbers on from that lap, as fed in time.
            {"sector fed late moving the open lap out from under a red",
             laps + "70000:-4 75000:101.1 80000:-3 90000:-4 100000:-2 110000:101 111000:202 140000:101 85000:101.2"},
            {"green late, both karts open across it",
             laps + "68000:101.1 69000:202.1 70000:-4 95000:101.2 96000:202.2 100000:101 101000:202 "
                    "130000:101 131000:202 90000:-2"},
            {"green late, the restart's lap still open",
             laps + "68000:101.1 70000:-4 95000:101.2 101000:202 90000:-2"},
            {"green late, a pit stop under the red",
             laps + "68000:101.1 70000:-4 75000:101.3 85000:101.4 95000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, a restart after it",
             laps + "68000:101.1 70000:-4 95000:101.2 100000:101 101000:202 130000:101 131000:202 140000:-4 150000:-2 "
                    "160000:101 161000:202 90000:-2"},
            // The red deleted, the green stays a restart (as deleting it in time leaves it).
            {"green late, then the red deleted", greenLate + " del!:70000"},
            {"green late, then deleted", greenLate + " del:90000"},
            {"green late, then a yellow under the red", greenLate + " 80000:-3"},
            // The yellow ending the red deleted: the green is a restart again (the carry's).
            {"yellow under the red, then deleted",
             laps + "68000:101.1 70000:-4 90000:-2 95000:101.2 100000:101 101000:202 130000:101 85000:-3 del:85000"},
            // Past the finish: the restart's lap is invalid behind the lap after the finish.
            {"green late after the finish",
             laps + "70000:-4 75000:-5 80000:101 81000:202 85000:101.1 110000:101.2 115000:101 116000:202 90000:-2"},
            // The part before the red goes back before a finish under it, split by a deletion
            // (whose walk starts past it), then deleted or carrying its flags on to a lap then
            // deleted: a deleted lap keeps its flags.
            {"yellow under the red deleted after a finish, then the part before the red deleted",
             laps + "68000:101.1 70000:-4 80000:-5 90000:-2 95000:101.2 100000:101 101000:202 130000:101 85000:-3 "
                    "del:85000 del!:68000"},
            {"yellow under the red deleted after a finish, then the red and a lap under it deleted",
             laps + "68000:101.1 70000:-4 75000:202 80000:-5 90000:-2 95000:101.2 100000:101 101000:202 130000:101 "
                    "85000:-3 del:85000 del!:70000 del!:75000"},
            // A pit stop after a finish under the red: the lap open across it was invalid behind
            // it; its part before the red lies before the finish.
            {"green late, a finish and a pit stop under the red",
             laps + "68000:101.1 70000:-4 72000:-5 75000:101.3 85000:101.4 95000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"red late before a green, S1 before it", redLate},
            {"red late before a green, S1 before it and S2 under it",
             laps + "68000:101.1 80000:101.2 90000:-2 100000:101 101000:202 130000:101 70000:-4"},
            {"red late before a green, both karts open across it",
             laps + "68000:101.1 69000:202.1 90000:-2 95000:101.2 96000:202.2 100000:101 101000:202 "
                    "130000:101 131000:202 70000:-4"},
            {"red late before a green, a third kart fed late open across it",
             laps + "7000:404 37000:404 67000:404 68000:404.1 90000:-2 95000:404.2 100000:404 101000:202 130000:404 "
                    "70000:-4"},
            {"red late before a green, then deleted", redLate + " del!:70000"},
            {"red late before a green, then a yellow between them", redLate + " 80000:-3"},
            // After a warm-up: the race's start green put in late over a lap open across it.
            {"start green late after a warm-up, S1 before it",
             "warm-up 5000:101 6000:202 35000:101 36000:202 38000:101.1 45000:101.2 50000:101 51000:202 "
             "80000:101 81000:202 40000:-2"},
            {"start green late after a warm-up, both karts open across it",
             "warm-up 5000:101 6000:202 35000:101 36000:202 38000:101.1 39000:202.1 45000:101.2 46000:202.2 "
             "50000:101 51000:202 80000:101 81000:202 40000:-2"},
            {"start green late after a warm-up, a pit stop before it",
             "warm-up 5000:101 6000:202 35000:101 36000:202 37000:101.3 38000:101.4 45000:101.2 50000:101 51000:202 "
             "80000:101 40000:-2"},
            {"start green late after a warm-up, then a red and a restart",
             "warm-up 5000:101 6000:202 35000:101 36000:202 38000:101.1 45000:101.2 50000:101 51000:202 "
             "80000:101 81000:202 90000:-4 100000:-2 110000:101 111000:202 40000:-2"},
            {"start green after a warm-up, S1 before it, then deleted",
             "warm-up 5000:101 6000:202 35000:101 36000:202 38000:101.1 40000:-2 45000:101.2 50000:101 51000:202 "
             "80000:101 81000:202 del:40000"},
            {"start green late after a warm-up, S1 before it, then a yellow under the warm-up",
             "warm-up 5000:101 6000:202 35000:101 36000:202 37000:101.1 45000:101.2 50000:101 51000:202 "
             "80000:101 81000:202 40000:-2 38000:-3"},
            {"start green after a warm-up, S1 before it, a yellow under the warm-up, then deleted",
             "warm-up 5000:101 6000:202 35000:101 36000:202 37000:101.1 38000:-3 40000:-2 45000:101.2 50000:101 "
             "51000:202 80000:101 81000:202 del:38000"},
            {"start green late after a warm-up, then the lap open across it deleted and restored",
             "warm-up 5000:101 6000:202 35000:101 36000:202 38000:101.1 45000:101.2 50000:101 51000:202 "
             "80000:101 81000:202 40000:-2 back:50000"},
            // A kart taken over by racer 3 (kart 14 so far): seated wrongly, its laps in kart 11
            // are its own; or its kart broken down, it goes on in kart 11 or in kart 13 (no
            // one's) with their laps. Before, under or after the restart, fed late after it.
            {"green late, kart 11 taken over before the red",
             seat3 + "68000:101.1 sw:69000:3>11 70000:-4 95000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, kart 11 taken over under the red",
             seat3 + "68000:101.1 70000:-4 sw:80000:3>11 95000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, kart 11 taken over after the restart",
             seat3 + "68000:101.1 70000:-4 95000:101.2 100000:101 101000:202 130000:101 sw:135000:3>11 90000:-2"},
            {"green late, broken down onto kart 11 under the red",
             seat3 + "68000:101.1 70000:-4 mal:80000:3>11 95000:101.2 100000:101 101000:202 130000:101 90000:-2"},
            {"green late, broken down onto kart 11 after the restart",
             seat3 + "68000:101.1 70000:-4 95000:101.2 100000:101 101000:202 130000:101 mal:135000:3>11 90000:-2"},
            {"green late, broken down onto kart 13 open across it",
             seat3 + "67000:303 68000:303.1 70000:-4 mal:80000:3>13 95000:303.2 100000:303 101000:202 130000:303 90000:-2"},
            {"green late, kart 13 open across it taken over after the restart",
             seat3 + "67000:303 68000:303.1 70000:-4 95000:303.2 100000:303 101000:202 130000:303 sw:135000:3>13 90000:-2"},
            {"red late before a green, kart 11 taken over after the restart",
             seat3 + "68000:101.1 90000:-2 95000:101.2 100000:101 101000:202 130000:101 sw:135000:3>11 70000:-4"},
            {"red late before a green, broken down onto kart 11 after the restart",
             seat3 + "68000:101.1 90000:-2 95000:101.2 100000:101 101000:202 130000:101 mal:135000:3>11 70000:-4"},
            {"start green late after a warm-up, kart 11 open across it taken over",
             "warm-up 7000:404 5000:101 6000:202 35000:101 36000:202 38000:101.1 sw:42000:3>11 45000:101.2 50000:101 "
             "51000:202 80000:101 40000:-2"},
            {"start green late after a warm-up, broken down onto kart 11 open across it",
             "warm-up 7000:404 37000:404 5000:101 6000:202 35000:101 36000:202 38000:101.1 mal:42000:3>11 45000:101.2 "
             "50000:101 51000:202 80000:101 40000:-2"},
            // Kart 13's lap taken over opens racer 3's laps of the first restart: the laps after
            // the next restart go on from its last lap before that red (they kept their numbers,
            // which a lap of theirs deleted and restored moved).
            {"kart 13 taken over before a second restart, a lap after it deleted and restored",
             "5000:101 6000:202 35000:101 36000:202 40000:-4 50000:-2 55000:303 60000:404 80000:404 90000:-4 100000:-2 "
             "110000:404 140000:404 141000:101 mal:150000:3>13 back:110000"},
            // A green fed late under the red before the restart ending it: that one is a plain
            // green now (it kept its restart: the laps after it were numbered from nothing
            // before it, on the late restart's keys).
            {"green late under the red before the restart ending it",
             laps + "70000:-4 80000:101 81000:202 100000:-2 110000:101 111000:202 140000:101 141000:202 90000:-2"},
            {"green late under the red before the restart ending it, S1 before the red",
             laps + "68000:101.1 70000:-4 95000:101.2 100000:-2 110000:101 111000:202 140000:101 141000:202 90000:-2"},
            {"green late under the red before the restart ending it, then deleted",
             laps + "70000:-4 80000:101 81000:202 100000:-2 110000:101 111000:202 140000:101 141000:202 90000:-2 "
                    "del:90000"},
            {"green late under the red before the restart ending it, a later restart",
             laps + "70000:-4 80000:101 81000:202 100000:-2 110000:101 111000:202 120000:-4 130000:-2 140000:101 "
                    "141000:202 90000:-2"},
            // A lap deleted, a red and a restart put in inside it, the lap restored: it is cut at
            // the restart as the restart cuts a lap open across it (it kept its passings from
            // before the red, its time and sector times across the restart). Only opening with
            // the line passing before the red, it keeps it and its time (see undeleteLap).
            {"lap deleted, a restart put in inside it, restored",
             laps + "68000:101.1 95000:101 96000:202 125000:101 126000:202 out:95000 70000:-4 90000:-2 in:95000"},
            {"lap deleted, a restart put in inside it, restored, two sectors before the red",
             laps + "68000:101.1 69000:101.2 95000:101 96000:202 125000:101 126000:202 out:95000 70000:-4 90000:-2 "
                    "in:95000"},
            {"lap deleted, a restart put in inside it, restored, a sector after the restart",
             laps + "68000:101.1 93000:101.2 95000:101 96000:202 125000:101 126000:202 out:95000 70000:-4 90000:-2 "
                    "in:95000"},
            {"green late, kart 11 taken over under the red, then the lap open across it deleted and restored",
             seat3 + "68000:101.1 70000:-4 sw:80000:3>11 95000:101.2 100000:101 101000:202 130000:101 90000:-2 "
                     "back:100000"},
            // Racer 3 broken down onto kart 13 (no one's) after the restart takes over its laps,
            // among them one open across the restart, whose end lies past racer 3's laps in kart
            // 14: each part lands among those in time, numbered with them. The part before the
            // restart kept its number when the restart cut it short, back before a lap numbered
            // lower; joined again, the laps past the flag went on from the lap before the flag
            // and one took its number.
            {"green late, kart 13 open across it taken over among laps of kart 14",
             ontoKart13 + "70000:-4 100000:303 130000:303 mal:140000:3>13 90000:-2 150000:303"},
            {"green late, kart 13 open across it taken over among laps of kart 14, then deleted",
             ontoKart13 + "70000:-4 100000:303 130000:303 mal:140000:3>13 90000:-2 150000:303 del:90000"},
            {"red late before a green, kart 13 open across them taken over among laps of kart 14",
             ontoKart13 + "90000:-2 100000:303 130000:303 mal:140000:3>13 70000:-4 150000:303"},
            {"red late before a green, kart 13 open across them taken over among laps of kart 14, then the red deleted",
             ontoKart13 + "90000:-2 100000:303 130000:303 mal:140000:3>13 70000:-4 150000:303 del!:70000"},
        };
        addRowsPerPitMode(rows);
    }

    // The race's start green after a warm-up restarts the run (its own keys, the laps counted
    // from it): fed late, deleted, or with a lap around it deleted and restored, the run stands
    // as fed in time order, the green's restart mark too.
    void startGreenAfterWarmupAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString karts = QStringLiteral("5000:101 6000:202 35000:101 36000:202 ");
        const QString warm = "warm-up " + karts;
        const QString after = QStringLiteral("45000:101 46000:202 75000:101 76000:202 105000:101 ");
        const QList<QPair<const char *, QString>> rows{
            {"in time", warm + "40000:-2 " + after},
            {"fed late", warm + after + "40000:-2"},
            {"fed late, a lap under the warm-up after it", warm + "45000:101 40000:-2 46000:202 75000:101"},
            {"fed late between the karts' first passings",
             "warm-up 5000:101 35000:101 36000:202 45000:101 46000:202 75000:101 6000:-2"},
            {"fed late before every passing", warm + after + "2000:-2"},
            {"fed late, then deleted", warm + after + "40000:-2 del:40000"},
            {"in time, then deleted", warm + "40000:-2 " + after + "del:40000"},
            {"in time, deleted after all", warm + "40000:-2 " + after + "del!:40000"},
            {"fed late, then a red and a restart", warm + after + "110000:-4 120000:-2 125000:101 126000:202 40000:-2"},
            {"fed late, a red and a restart before it in the feed",
             warm + "45000:101 46000:202 60000:-4 65000:-2 75000:101 76000:202 40000:-2"},
            {"a red fed late before it", warm + "40000:-2 " + after + "38000:-4"},
            {"a yellow fed late before it", warm + "40000:-2 " + after + "38000:-3"},
            {"a yellow fed late before it, then deleted", warm + "40000:-2 " + after + "38000:-3 del:38000"},
            {"a yellow before it deleted", warm + "38000:-3 40000:-2 " + after + "del:38000"},
            {"fed late after a yellow", warm + "38000:-3 " + after + "40000:-2"},
            {"fed late, then a yellow fed late before it", warm + after + "40000:-2 38000:-3"},
            // A pit stop after it, the first of its kart: timed from the run's start, the green.
            {"fed late after a yellow, a pit stop after it",
             warm + "38000:-3 45000:101 46000:202 50000:101.3 54000:101.4 75000:101 76000:202 40000:-2"},
            {"fed late, then a yellow fed late before it, a pit stop after it",
             warm + "45000:101 46000:202 50000:101.3 54000:101.4 75000:101 76000:202 40000:-2 38000:-3"},
            {"fed late, a pit stop after it", warm + "45000:101 46000:202 50000:101.3 54000:101.4 75000:101 40000:-2"},
            {"fed late, then the warm-up deleted after all", warm + after + "40000:-2 del!:0"},
            {"in time, the warm-up deleted after all", warm + "40000:-2 " + after + "del!:0"},
            {"fed late, then the first lap after it deleted and restored", warm + after + "40000:-2 back:45000"},
            {"in time, then the first lap after it deleted and restored", warm + "40000:-2 " + after + "back:45000"},
            {"in time, the last lap under the warm-up deleted and restored", warm + "40000:-2 " + after + "back:35000"},
            {"fed late, the last lap under the warm-up deleted and restored", warm + after + "40000:-2 back:35000"},
            // Racer 3 (kart 14) takes kart 11 over before the green comes in.
            {"fed late, kart 11 taken over before it",
             "warm-up 7000:404 " + karts + "45000:101 46000:202 sw:50000:3>11 75000:101 40000:-2"},
            {"fed late, broken down onto kart 11 before it",
             "warm-up 7000:404 37000:404 " + karts + "45000:101 46000:202 mal:50000:3>11 75000:101 40000:-2"},
            {"fed late, kart 11 taken over under the warm-up",
             "warm-up 7000:404 " + karts + "sw:38000:3>11 45000:101 46000:202 75000:101 40000:-2"},
        };
        addRowsPerPitMode(rows);
    }

    void startGreenAfterWarmupAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    // Places and changes under a warm-up, fed in time order (ms:transponder.line, one call each,
    // negative: a flag): every key stands as a fresh ranking puts it, and the laps shown too; the
    // run restored from the journal the same. Under the warm-up no lap is counted, so a kart's
    // distance is its lap under way, whose number a pit entry counted as a lap moves only at
    // the lap's end: keys others reached meanwhile were placed by the old number.
    void placesUnderWarmupAsFreshRanking_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 36036:202 36198:101 63560:202 63951:101 ");
        const QList<QPair<const char *, QString>> rows{
            {"sectors and a pit entry, racer 1 behind at its last lap",
             laps + "74047:202.1 75560:202.3 85745:101.2 92724:101 96454:202"},
            {"no sectors, a pit entry", laps + "75560:202.3 92724:101 96454:202"},
            {"a pit stop, sectors after it", laps + "70000:202.3 74000:202.4 85745:101.2 92724:101 96454:202.1 99000:202"},
            {"three karts, sectors", "7000:404 " + laps + "66000:404 74047:202.1 80000:404.3 85745:101.2 92724:101 96454:202"},
            {"three karts, a third one's sector while the pit entry's lap runs",
             "7000:404 " + laps + "66000:404 74047:202.1 75560:202.3 80000:404.1 85745:101.2 92724:101 96454:202"},
            {"a pit entry, racer 1 at the line only", laps + "74047:202.1 75560:202.3 92724:101 96454:202"},
            {"a pit entry, racer 2 on after its line", laps + "74047:202.1 75560:202.3 85745:101.2 92724:101 96454:202 99000:202.1 126000:202"},
            {"a green after it", laps + "70000:-2 74047:202.1 75560:202.3 85745:101.2 92724:101 96454:202"},
        };
        addRowsPerPitMode(rows);
    }
    void placesUnderWarmupAsFreshRanking()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        VexoRun live;
        live.setCarsList(&carMap);
        startRacers(live, pitAsLap, true);
        for (const QString &f : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qint64 at = t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong();
            const QString what = f.section(QLatin1Char(':'), 1);
            const int who = what.section(QLatin1Char('.'), 0, 0).toInt();
            if (who < 0) {
                feed(live, at, who, 0);
            } else {
                QList<RunHit> hits{hitAt(at, what.section(QLatin1Char('.'), 1).toInt(), who)};
                live.processHits(hits);
            }
        }
        const auto keys = keyPlacesOf(live);
        const QJsonArray shown = allLapsOf(live);
        live.rebuildLapPositions();
        sameKeyPlaces(keys, keyPlacesOf(live), "fresh ranking");
        compareArrays(shown, allLapsOf(live), "laps after a fresh ranking");
        standsAsFedInTime(QStringLiteral("warm-up ") + fed, pitAsLap, true);
    }

    // After an edit, every key is held by the lap a fresh ranking gives it (the newest lap
    // showing it), and placed so; the laps as shown and the results' places too. fed:
    // ms:transponder[.line], one call each (negative: a flag); del:ms deletes the flag or lap
    // ending then. A green fed late under a red before the green ending it left two restarts on
    // one key block: with the late one deleted, the restart's laps showed the keys of the laps
    // before the red. The red deleted then counted the lap under it, and the restart's laps were
    // numbered up: its opening lap met its next lap's key still held and left it, and the lap
    // under the red, applied after them, took it (its kart was placed there by a time of
    // before the red). The late green now ends the restart after it (restartOverOpenLapAsFedInTime).
    void keysAfterEditAsFreshRanking_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 50000:-4 ");
        const QList<QPair<const char *, QString>> rows{
            {"red deleted below a restart on the keys before it, laps after the opening one",
             laps + "65000:101 66000:202 90000:-2 100000:101 101000:202 130000:101 131000:202 160000:101 161000:202 "
                    "80000:-2 del:80000 del:50000"},
            {"red deleted below a restart on the keys before it, the opening lap the last",
             laps + "65000:101 68000:202 90000:-2 99000:202 100000:101 80000:-2 del:80000 del:50000"},
            {"red deleted below a restart on the keys before it, one kart past its opening lap",
             laps + "65000:101 68000:202 90000:-2 99000:202 100000:101 130000:101 80000:-2 del:80000 del:50000"},
            // Laps after the restart under another red: the kart's distance is the key taken.
            {"red deleted below a restart on the keys before it, the laps after it under a red",
             laps + "65000:101 68000:202 90000:-2 99000:202 100000:101 110000:-4 130000:101 80000:-2 del:80000 del:50000"},
            {"late green deleted, the red kept", laps + "65000:101 66000:202 90000:-2 100000:101 101000:202 "
                                                       "130000:101 131000:202 80000:-2 del:80000"},
        };
        addRowsPerPitMode(rows);
    }
    void keysAfterEditAsFreshRanking()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        VexoRun live;
        live.setCarsList(&carMap);
        startRacers(live, pitAsLap);
        for (const QString &f : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (f.startsWith(QLatin1String("del:"))) {
                const qint64 at = t0 + f.mid(4).toLongLong();
                const RunLap *gone = nullptr;
                for (const RunLap *l : qAsConst(live.laps)) {
                    if (l->timestamp == at)
                        gone = l;
                }
                QVERIFY2(gone, qPrintable(f));
                live.deleteLap(gone->lapId);
                continue;
            }
            const qint64 at = t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong();
            const QString what = f.section(QLatin1Char(':'), 1);
            const int who = what.section(QLatin1Char('.'), 0, 0).toInt();
            if (who < 0)
                feed(live, at, who, 0);
            else
                feed(live, at, what.section(QLatin1Char('.'), 1).toInt(), who);
        }
        // Per competitor and key: the lap holding it and the time it was reached.
        auto holders = [this](const VexoRun &run) {
            QStringList out;
            for (const RunCompetitor *c : qAsConst(run.competitors)) {
                for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it)
                    out << QStringLiteral("%1 key %2: lap %3 at %4").arg(c->competitorId).arg(it.key())
                               .arg(it->lap ? it->lap->lapId : -1).arg(it->timestamp - t0);
            }
            return out;
        };
        auto places = [](VexoRun &run) {
            QStringList out;
            for (const QJsonValue &v : run.calculateResults(false).value(QStringLiteral("results")).toArray())
                out << QStringLiteral("%1: place %2").arg(v.toObject().value(QStringLiteral("competitorId")).toInt())
                           .arg(v.toObject().value(QStringLiteral("racePos")).toInt());
            return out;
        };
        const QStringList held = holders(live);
        const auto keys = keyPlacesOf(live);
        const QJsonArray shown = allLapsOf(live);
        const QStringList placed = places(live);
        live.rebuildLapPositions();
        QCOMPARE(held, holders(live));
        sameKeyPlaces(keys, keyPlacesOf(live), "fresh ranking");
        compareArrays(shown, allLapsOf(live), "laps after a fresh ranking");
        QCOMPARE(placed, places(live));
    }

    // Laps of one time: the one driven first is the best, as fed in time, also when it comes in
    // after a later one (a late passing makes it, or it is deleted and restored). It went in
    // after the laps of its time.
    // A lap past the finish deleted: the laps after it are valid or not as after a finish built
    // without it (the first after the finish is valid), and the pit stops counted so, with pit
    // laps counted as laps or not, in the run and in the run restored from its journal. A pit
    // lap deleted left the next one invalid behind it. The lap deleted ends at `deleted`, fed as standsAsFedInTime reads it.
    void lapDeletedPastFinishAsBuiltWithout_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<qint64>("deleted");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 37000:202 66000:101 67000:202 80000:-5 ");
        const QList<QPair<const char *, QString>> rows{
            {"a track lap, the next lap", laps + "95000:101 96000:202 125000:101"},
            {"a pit exit, the next pit exit", laps + "85000:101.4 95000:101.4"},
            {"a pit entry, the next pit entry", laps + "85000:101.3 95000:101.3"},
            {"a pit exit, the lap after it", laps + "85000:101.4 95000:101 96000:202"},
            {"a pit entry, the exit and lap after it", laps + "85000:101.3 90000:101.4 95000:101 96000:202"},
        };
        for (const auto &row : rows) {
            for (const char *mode : {"", "in", "out", "both"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1%2%3").arg(QLatin1String(row.first))
                                             .arg(*mode ? QStringLiteral(", pit laps counted: ") : QString())
                                             .arg(QLatin1String(mode))))
                    << row.second << qint64(row.second.contains(QLatin1String("125000")) ? 95000 : 85000)
                    << QString::fromLatin1(mode);
            }
        }
    }
    void lapDeletedPastFinishAsBuiltWithout()
    {
        QFETCH(QString, fed);
        QFETCH(qint64, deleted);
        QFETCH(QString, pitAsLap);
        VexoRun live, without;
        JournalTap journal(&live);
        for (VexoRun *run : {&live, &without}) {
            run->setCarsList(&carMap);
            startRacers(*run, pitAsLap);
            for (const QString &f : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const qint64 at = f.section(QLatin1Char(':'), 0, 0).toLongLong();
                const QString what = f.section(QLatin1Char(':'), 1);
                const int kart = what.section(QLatin1Char('.'), 0, 0).toInt();
                if (run == &without && at == deleted)
                    continue;
                LapvaneClock::setFixed(t0 + at + 50);
                if (kart < 0)
                    feed(*run, t0 + at, kart, 0);
                else
                    feed(*run, t0 + at, what.section(QLatin1Char('.'), 1).toInt(), kart);
            }
        }
        const RunLap *gone = nullptr;
        for (const RunLap *l : qAsConst(live.laps)) {
            if (l->timestamp == t0 + deleted)
                gone = l;
        }
        QVERIFY(gone);
        live.deleteLap(gone->lapId);
        // The laps but the deleted one, each valid or not.
        const auto kept = [this](VexoRun &run) {
            QStringList out;
            for (const RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : qAsConst(c->allLaps)) {
                    if (l->isReal() && !l->has(RunLap::DELETED))
                        out << QStringLiteral("%1@%2 type %3%4").arg(c->competitorId).arg(l->timestamp - t0)
                                   .arg(l->intLapType & (RunLap::PITIN | RunLap::PITOUT))
                                   .arg(l->has(RunLap::INVALID) ? QStringLiteral(" invalid") : QString());
                }
            }
            out.sort();
            return out;
        };
        const auto stops = [](VexoRun &run) {
            QStringList out;
            for (const QJsonValue &v : run.calculateResults(false).value(QStringLiteral("results")).toArray())
                out << QStringLiteral("%1: laps %2 pits %3").arg(v.toObject().value(QStringLiteral("competitorId")).toInt())
                           .arg(v.toObject().value(QStringLiteral("laps")).toInt()).arg(v.toObject().value(QStringLiteral("pitStops")).toInt());
            out.sort();
            return out;
        };
        QCOMPARE(kept(live), kept(without));
        QCOMPARE(stops(live), stops(without));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(kept(restored), kept(without));
    }

    // A lap rejected and the rejection lifted stands as it was: in the best lists as a lap fed in
    // time (a lap open past a sector with its sector times; the first lap in another kart in
    // none), with pit laps counted as laps or not.
    void rejectionLiftedAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 37000:202 ");
        const QList<QPair<const char *, QString>> rows{
            {"a closed lap", laps + "50000:101.1 66000:101 67000:202 rej:66000"},
            {"a lap open past a sector", laps + "50000:101.1 67000:202 rej:50000"},
            {"a lap open past two sectors", laps + "50000:101.1 58000:101.2 67000:202 rej:58000"},
            {"the first lap in another kart, taken over with its laps",
             "5000:101 6000:202 20000:303 35000:101 37000:202 mal:40000:1>13 50000:303 67000:202 80000:303 rej:50000"},
            {"the first lap in another kart, taken over with its laps, the next one",
             "5000:101 6000:202 20000:303 35000:101 37000:202 mal:40000:1>13 50000:303 67000:202 80000:303 rej:80000"},
        };
        addRowsPerPitMode(rows);
    }
    void rejectionLiftedAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    void equalTimesAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 95000:101 ");
        QTest::newRow("lap restored") << laps + "back:35000";
        QTest::newRow("lap after the lap restored") << laps + "back:5000";
        QTest::newRow("lap made by a late passing") << QStringLiteral("5000:101 6000:202 65000:101 95000:101 35000:101");
        QTest::newRow("sector made by a late passing")
            << QStringLiteral("5000:101 35000:101 45000:101.1 65000:101 6000:202 15000:101.1");
        QTest::newRow("sectors of a lap restored")
            << QStringLiteral("5000:101 15000:101.1 35000:101 45000:101.1 65000:101 6000:202 back:35000");
        // A passing held off, taken again when a late one leaves out the one that held it off.
        const QString held = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 ");
        QTest::newRow("passing taken again, another kart's lap ending with it after it")
            << held + "67000:101 67000:202 95000:101 63000:101";
        QTest::newRow("passing taken again, another kart's lap ending with it before it")
            << held + "67000:202 67000:101 95000:101 63000:101";
        QTest::newRow("passing taken again, two karts' laps ending with it around it")
            << held + "67000:404 67000:101 67000:202 95000:101 63000:101";
        QTest::newRow("passing taken again, a yellow at its time after it") << held + "67000:101 67000:-3 95000:101 63000:101";
    }

    void equalTimesAsFedInTime()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed, QString(), true);
    }

    // A passing fed late changes the sector times of a lap already in the best lists: the lap
    // goes back in by its new times, as fed in time. It kept its place by its old ones. A line
    // passing fed late inside the kart's first lap with sectors cuts it before the sectors that
    // taught the kart the track's last sector: the lap's last sector lands where it did fed in
    // time, and it shows no best mark of a sector it no longer counts (it kept its final sector
    // in the slot of the third, and its marks of the sectors after the cut).
    void lateSectorTimesAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        const QString laps = QStringLiteral("5000:101 15000:101.1 27000:101.2 35000:101 55000:101.2 65000:101 6000:202 36000:202 66000:202 ");
        // Lap 2 missed S1: its S2 ran 20 s, 10 s with the S1 passing fed late (best now).
        QTest::newRow("sector fed late, the next sector faster") << laps + "45000:101.1";
        QTest::newRow("sector fed late, the next sector faster, laps after")
            << laps + "75000:101.1 87000:101.2 95000:101 45000:101.1";
        const QString first = QStringLiteral("5000:101 13000:101.1 21000:101.2 29000:101 ");
        QTest::newRow("line fed late in the first lap, after S1") << first + "16500:101";
        QTest::newRow("line fed late in the first lap, after S2") << first + "25000:101";
        QTest::newRow("line fed late in the first lap, before S1") << first + "9500:101";
        QTest::newRow("line fed late in the first lap, laps after")
            << first + "37000:101.1 46000:101.2 54000:101 6000:202 36000:202 16500:101";
        // Another kart taught the track's last sector before the cut: fed in time the lap counts it.
        QTest::newRow("line fed late in the first lap, the last sector taught before it")
            << QStringLiteral("5000:101 6000:202 8000:202.1 10000:202.2 13000:101.1 21000:101.2 29000:101 36000:202 16500:101");
        QTest::newRow("line fed late in the first lap, the last sector taught after S1")
            << QStringLiteral("5000:101 6000:202 13000:101.1 14000:202.1 15000:202.2 21000:101.2 29000:101 36000:202 16500:101");
        QTest::newRow("line fed late in the second lap, after S1")
            << first + "37000:101.1 46000:101.2 54000:101 41000:101";
        // Until its opening line passing comes, a lap opens with its first sector passing: the
        // late line opens it, the sector stays in it (it was dropped as if it were an opening
        // of the line, the lap kept no first sector and its best marks went to a later lap).
        QTest::newRow("line fed late opening the first lap, S1 first")
            << QStringLiteral("9000:101.1 12000:101 20000:101.1 28000:101.2 36000:101 5000:101");
        QTest::newRow("line fed late opening the first lap, S2 first")
            << QStringLiteral("13000:101.2 21000:101 29000:101.1 37000:101.2 45000:101 5000:101");
        QTest::newRow("line fed late opening the first lap, another kart on")
            << QStringLiteral("6000:202 13000:101.1 21000:101.2 29000:101 36000:202 37000:101.1 45000:101 66000:202 5000:101");
        QTest::newRow("line fed late opening the first lap after a restart")
            << QStringLiteral("5000:101 15000:101.1 25000:101.2 35000:101 40000:-4 60000:-2 70000:101.1 80000:101 "
                              "90000:101.1 98000:101 65000:101");
        // A sector fed late before the kart's only passing after a restart (its line): fed in
        // time the sector opens the restart's first lap and the line ends it. It made a lap of its
        // own, two laps of one number (numbered apart once a lap of the kart was deleted and
        // restored).
        const QString restart = QStringLiteral("5000:101 15000:101.1 25000:101.2 35000:101 40000:-4 60000:-2 80000:101 ");
        QTest::newRow("sector fed late opening the first lap after a restart") << restart + "70000:101.2";
        QTest::newRow("sector fed late opening the first lap after a restart, a lap after")
            << restart + "90000:101 70000:101.2";
        QTest::newRow("sector fed late opening the first lap after a restart, another kart on")
            << restart + "6000:202 36000:202 66000:202 96000:202 70000:101.1";
        // The passing that taught the kart its last sector, in its first lap, comes in late too
        // (after a later lap's passing of that sector): the line cutting the second lap finds it
        // known from its own time, as fed in time (it was known from the later passing on, and the
        // cut lap's last sector went to the slot before).
        const QString taught = QStringLiteral("5000:101 13000:101.1 29000:101 37000:101.1 49000:101.%1 57000:101 ");
        QTest::newRow("line fed late in the second lap, its S2 taught late")
            << taught.arg(2) + "21000:101.2 41000:101";
        QTest::newRow("line fed late in the second lap, its S3 taught late")
            << taught.arg(5) + "21000:101.5 41000:101";
        QTest::newRow("line fed late in the second lap, its S2 taught late, another kart on")
            << "6000:202 36000:202 " + taught.arg(2) + "66000:202 21000:101.2 41000:101";
        // A sector passing fed late teaching the kart a sector more: its laps ending after it
        // count that sector, their last one in its slot, as fed in time (they kept the count
        // they were built with).
        QTest::newRow("S2 fed late teaching it, a lap after it")
            << QStringLiteral("5000:101 13000:101.1 29000:101 36000:101.1 45000:101 21000:101.2");
        QTest::newRow("S3 fed late teaching it, a lap after it")
            << QStringLiteral("5000:101 13000:101.1 21000:101.2 29000:101 37000:101.1 44000:101.2 53000:101 25000:101.5");
        QTest::newRow("S2 fed late teaching it, after a line fed late cutting a later lap")
            << taught.arg(2) + "41000:101 21000:101.2";
        // Taught by another kart's passing fed late: the kart knew it from its first passing
        // after that one, and its laps ending later count it (it learnt it only at its next
        // passing coming in).
        QTest::newRow("another kart's S2 fed late teaching it, laps after it")
            << QStringLiteral("5000:101 6000:202 13000:101.1 29000:101 37000:101.1 41000:101 57000:101 36000:202 20000:202.2");
        QTest::newRow("another kart's S2 fed late teaching it, then a line fed late cutting a lap after it")
            << QStringLiteral("5000:101 6000:202 13000:101.1 29000:101 37000:101.1 45000:101 53000:101 36000:202 "
                              "20000:202.2 41000:101");
        QTest::newRow("another kart's S2 fed late teaching it, the kart's last passing before it")
            << QStringLiteral("5000:101 6000:202 13000:101.1 29000:101 36000:202 40000:202.2 66000:202 35000:202.2");
        // The kart's passings come in after another kart's that taught the run a sector more:
        // those before the teaching one do not know it (they took the run's count as it was
        // when they came in).
        const QString other = QStringLiteral("6000:202 14000:202.1 15000:202.2 36000:202 ");
        QTest::newRow("the kart's passings in after another kart's teaching S2, a lap ending after it")
            << "5000:101 " + other + "13000:101.1 16500:101 21000:101.2 29000:101";
        QTest::newRow("the kart's passings in after another kart's teaching S2, a line fed late cutting")
            << "5000:101 " + other + "13000:101.1 21000:101.2 29000:101 16500:101";
        QTest::newRow("the kart's first passing in after another kart's teaching S2")
            << other + "5000:101 13000:101.1 29000:101 16500:101";
        QTest::newRow("the kart's sector in late inside a lap ending after another kart's teaching S2")
            << QStringLiteral("5000:101 6000:202 29000:101 19000:202.1 20000:202.2 36000:202 13000:101.1");
        // A line fed late cutting a lap that ends before the passing teaching the count: the lap
        // it makes of the cut lap's end counts the sectors known there (it took the kart's).
        QTest::newRow("line fed late cutting a lap ending before the kart's teaching S2")
            << QStringLiteral("5000:101 13000:101.1 29000:101 37000:101.1 45000:101 53000:101.2 61000:101 33000:101");
        QTest::newRow("line fed late cutting a lap ending before another kart's teaching S2")
            << QStringLiteral("5000:101 6000:202 13000:101.1 29000:101 37000:101.1 45000:101 53000:202.2 61000:101 "
                              "66000:202 33000:101");
    }

    void lateSectorTimesAsFedInTime()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed, QString(), true);
    }

    // Bounded random feeds: kart 101 laps with sectors 1 and 2 of drawn times (ties often),
    // kart 202 plain laps; a line passing of 101 (one of its own, or one more inside a lap,
    // before or after that lap's sectors) comes in last. In a second row of each seed it is the
    // line passing opening 101's first lap, or its first lap after a red and a green drawn
    // between two laps: until it comes, that lap opens with its first sector (the passing
    // dropped that sector, as the opening it took for the line's). A third row of each seed
    // feeds passings within the minimal lap time of one of 101's last.
    void lateLineAmongSectorsAsFedInTime_random_data()
    {
        QTest::addColumn<QString>("fed");
        // LATE_LINE_SEEDS: how many feeds (100 unless set).
        const int seeds = qEnvironmentVariableIntValue("LATE_LINE_SEEDS") > 0 ? qEnvironmentVariableIntValue("LATE_LINE_SEEDS") : 100;
        for (int seed = 1; seed <= seeds; ++seed) {
            for (const bool opening : {false, true}) {
                QRandomGenerator rng{quint32(seed)};
                const int laps = 2 + int(rng.bounded(3));
                // The lap after which a red and a green come (none: -1 or the last).
                const int redAfter = opening ? int(rng.bounded(laps + 1)) - 1 : -1;
                bool red = false;
                QStringList feedList;
                QList<qint64> lines;
                qint64 t = 5000;
                feedList << QStringLiteral("5000:101");
                lines << t;
                QList<QPair<qint64, qint64>> lapSpans;
                qint64 openingLine = t;
                for (int i = 0; i < laps; ++i) {
                    if (i - 1 == redAfter && i > 0) {
                        // Off the times the passings fall on (no flag shares a passing's time).
                        feedList << QStringLiteral("%1:-4").arg(t + 1250) << QStringLiteral("%1:-2").arg(t + 2250);
                        t += 6000;
                        feedList << QStringLiteral("%1:101").arg(t);
                        lines << t;
                        openingLine = t;
                        red = true;
                    }
                    const qint64 start = t;
                    for (int s = 1; s <= 2; ++s) {
                        t += 8000 + 1000 * int(rng.bounded(3));
                        feedList << QStringLiteral("%1:101.%2").arg(t).arg(s);
                    }
                    t += 8000 + 1000 * int(rng.bounded(3));
                    feedList << QStringLiteral("%1:101").arg(t);
                    lines << t;
                    lapSpans << qMakePair(start, t);
                }
                // With a red: off 101's times too (two karts' laps of one time swap places in the
                // list when one of them is updated, a tie this feed is not about).
                for (qint64 k = red ? 6500 : 6000; k < t; k += 30000)
                    feedList << QStringLiteral("%1:202").arg(k);
                QString late;
                if (opening) {
                    late = QStringLiteral("%1:101").arg(openingLine);
                    feedList.removeAll(late);
                } else if (rng.bounded(2) == 0) {
                    const int which = 1 + int(rng.bounded(lines.size() - 1));
                    late = QStringLiteral("%1:101").arg(lines.at(which));
                    feedList.removeAll(late);
                } else {
                    const auto span = lapSpans.at(int(rng.bounded(lapSpans.size())));
                    // Clear of the lap's ends by the minimal lap time (a passing of the line closer
                    // to another one is dropped).
                    const qint64 at = span.first + 3500 + 1000 * qint64(rng.bounded(quint32((span.second - span.first) / 1000 - 7)));
                    late = QStringLiteral("%1:101").arg(at);
                }
                std::sort(feedList.begin(), feedList.end(), [](const QString &a, const QString &b) {
                    return a.section(QLatin1Char(':'), 0, 0).toLongLong() < b.section(QLatin1Char(':'), 0, 0).toLongLong();
                });
                feedList << late;
                QTest::newRow(qPrintable(QStringLiteral("seed %1%2").arg(seed).arg(opening ? ", opening line late" : "")))
                    << feedList.join(QLatin1Char(' '));
            }
        }
        // 101's laps from 5000 on, each passing (a sector line, then the finish line) 8 to 10 s
        // after the one before; own lists them with their line (0: the finish line).
        const auto ownLaps = [](QRandomGenerator &rng, QStringList &feedList, QList<QPair<qint64, int>> &own) {
            const int laps = 2 + int(rng.bounded(3));
            qint64 t = 5000;
            feedList << QStringLiteral("5000:101");
            own << qMakePair(t, 0);
            for (int i = 0; i < laps; ++i) {
                for (int s = 1; s <= 2; ++s) {
                    t += 8000 + 1000 * int(rng.bounded(3));
                    feedList << QStringLiteral("%1:101.%2").arg(t).arg(s);
                    own << qMakePair(t, s);
                }
                t += 8000 + 1000 * int(rng.bounded(3));
                feedList << QStringLiteral("%1:101").arg(t);
                own << qMakePair(t, 0);
            }
            return t;
        };
        // A passing of 101 on the line of one of its own.
        const auto passingOn = [](const QPair<qint64, int> &near, qint64 at) {
            return near.second ? QStringLiteral("%1:101.%2").arg(at).arg(near.second) : QStringLiteral("%1:101").arg(at);
        };
        // The same feeds with passings of 101 on the line or a sector line of one of its passings
        // within the minimal lap time of it (1 to 3 s): one before it fed last, at times one
        // after it fed in time, at times one more before the first (a chain).
        for (int seed = 1; seed <= seeds; ++seed) {
            QRandomGenerator rng{quint32(seed) + 1000000u};
            QStringList feedList;
            QList<QPair<qint64, int>> own;
            const qint64 t = ownLaps(rng, feedList, own);
            // Off the times of 101: a passing of 101 taken again later comes in after a lap of
            // 202 ending at the same time, fed in time before it.
            for (qint64 k = 6100; k < t; k += 30000)
                feedList << QStringLiteral("%1:202").arg(k);
            const auto near = own.at(int(rng.bounded(own.size())));
            const auto passing = [&](qint64 at) { return passingOn(near, at); };
            // 1 s apart at least: closer, the run takes the later one for the decoder's resend of
            // the one before it (a rule of its own).
            const qint64 before = near.first - 1000 - 500 * qint64(rng.bounded(5));
            if (rng.bounded(3) == 0)
                feedList << passing(near.first + 1000 + 500 * qint64(rng.bounded(4)));
            std::sort(feedList.begin(), feedList.end(), [](const QString &a, const QString &b) {
                return a.section(QLatin1Char(':'), 0, 0).toLongLong() < b.section(QLatin1Char(':'), 0, 0).toLongLong();
            });
            if (rng.bounded(4) == 0)
                feedList << passing(before - 1000 - 500 * qint64(rng.bounded(5)));
            feedList << passing(before);
            if (feedList.size() > 2 && rng.bounded(2) == 0)
                std::swap(feedList[feedList.size() - 1], feedList[feedList.size() - 2]);
            QTest::newRow(qPrintable(QStringLiteral("seed %1, within the minimal lap time").arg(seed)))
                << feedList.join(QLatin1Char(' '));
        }
        // The same feeds with a passing of 101 less than a second before one of its own on that
        // line fed after it (fed in time, that one is refused as its resend), at times one more
        // before it within the minimal lap time, at times 404 passing between the two (a resend
        // of another kart taken in again by a passing between is lateResentPassingAsFedInTime's).
        for (int seed = 1; seed <= seeds; ++seed) {
            QRandomGenerator rng{quint32(seed) + 2000000u};
            QStringList feedList;
            QList<QPair<qint64, int>> own;
            const qint64 t = ownLaps(rng, feedList, own);
            for (qint64 k = 6050; k < t; k += 30000)
                feedList << QStringLiteral("%1:202").arg(k);
            const auto near = own.at(int(rng.bounded(own.size())));
            const auto passing = [&](qint64 at) { return passingOn(near, at); };
            const qint64 before = near.first - 100 * (1 + qint64(rng.bounded(9)));
            if (rng.bounded(3) == 0)
                feedList << QStringLiteral("%1:404").arg(before + 50);
            std::sort(feedList.begin(), feedList.end(), [](const QString &a, const QString &b) {
                return a.section(QLatin1Char(':'), 0, 0).toLongLong() < b.section(QLatin1Char(':'), 0, 0).toLongLong();
            });
            if (rng.bounded(3) == 0)
                feedList << passing(before - 1000 - 500 * qint64(rng.bounded(5)));
            feedList << passing(before);
            if (feedList.size() > 2 && rng.bounded(2) == 0)
                std::swap(feedList[feedList.size() - 1], feedList[feedList.size() - 2]);
            QTest::newRow(qPrintable(QStringLiteral("seed %1, a resend").arg(seed))) << feedList.join(QLatin1Char(' '));
        }
    }

    void lateLineAmongSectorsAsFedInTime_random()
    {
        QFETCH(QString, fed);
        // LATE_LINE_SHOW set: each feed is shown.
        if (qEnvironmentVariableIsSet("LATE_LINE_SHOW"))
            qInfo("%s", qPrintable(fed));
        standsAsFedInTime(fed, QString(), true, QByteArray(QTest::currentDataTag()).endsWith("a resend"));
    }

    // A passing fed late within the minimal lap time before a passing of the same kart and line
    // already taken: fed in time the earlier one is taken and the later one is left out of the
    // laps (it stays recorded), so fed late too; a passing left out so and no longer within the
    // minimal lap time of a taken one is taken again. It left the late one out instead.
    void lateNearPassingAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        const QString sectors = QStringLiteral("5000:101 15000:101.1 25000:101.2 35000:101 45000:101.1 55000:101.2 64500:101 6000:202 36000:202 66000:202 ");
        const QList<QPair<const char *, QString>> rows{
            // The later one a passing of the line.
            {"line, the later one closing a lap and opening the next", laps + "95000:101 62500:101"},
            {"line, the later one closing the last lap", laps + "62500:101"},
            {"line, the later one opening the first lap", laps + "95000:101 2500:101"},
            {"line, the later one of lap 0 alone", QStringLiteral("5000:101 6000:202 36000:202 2500:101")},
            {"line, a sector between the two", sectors + "95000:101 63000:101"},
            {"line, a sector between the two, the later one last", sectors + "63000:101"},
            {"line, in one call with the later one", laps + "95000:101+62500:101"},
            {"line, a pit stop after the later one", laps + "67000:101.3 80000:101.4 95000:101 125000:101 62500:101"},
            {"line, 2999 ms before", laps + "95000:101 62001:101"},
            {"line, 3000 ms before (both taken)", laps + "95000:101 62000:101"},
            // A flag between the two.
            {"line, a yellow between the two", laps + "95000:101 64000:-3 62500:101"},
            {"line, a red between the two", laps + "64000:-4 80000:-2 95000:101 62500:101"},
            {"line, a restart between the two", laps + "70000:-4 80000:101 90000:-2 91000:101 120000:101 89000:101"},
            {"line, the finish between the two", laps + "95000:101 64000:-5 62500:101"},
            {"line, the finish between the two, laps after", laps + "64000:-5 95000:101 125000:101 62500:101"},
            // The later one a sector passing.
            {"sector, the later one inside the same lap", sectors + "95000:101 42500:101.1"},
            {"sector, the later one in the next lap",
             QStringLiteral("5000:101 15000:101.1 25000:101.2 35000:101 45000:101.1 65000:101 65500:101.2 95000:101 6000:202 36000:202 63000:101.2")},
            {"sector, the later one the kart's first passing", QStringLiteral("3000:101.1 4000:101.2 ") + sectors + "1000:101.1"},
            {"sector, a red between the two", sectors + "44000:-4 80000:-2 95000:101 42500:101.1"},
            {"sector, a restart between the two",
             laps + "70000:-4 80000:101 90000:-2 91000:101.1 100000:101 120000:101 89000:101.1"},
            // The later one a pit passing.
            {"pit entry", laps + "40000:101.3 50000:101.4 80000:101 95000:101 38000:101.3"},
            {"pit exit", laps + "40000:101.3 50000:101.4 80000:101 95000:101 48000:101.4"},
            {"pit entry, a line passing between the two", laps + "36000:101.3 50000:101.4 80000:101 95000:101 33500:101.3"},
            {"pit entry, the later one last", laps + "40000:101.3 38000:101.3"},
            {"pit entry, a red between the two", laps + "40000:101.3 50000:101.4 39000:-4 60000:-2 80000:101 95000:101 38000:101.3"},
            {"pit entry, a restart between the two",
             laps + "70000:-4 80000:101 90000:-2 91000:101.3 100000:101.4 120000:101 89000:101.3"},
            // Chains: fed in time, of passings each within the minimal lap time of the next, the
            // first is taken, the next left out, the one after it taken when clear of the first.
            {"chain of three 2 s apart, the first fed last", laps + "95000:101 67000:101 63000:101"},
            {"chain of three 2 s apart, fed backwards", laps + "67000:101 95000:101 63000:101"},
            {"chain, the one left out taken again leaves out the next one", laps + "68000:101 95000:101 67000:101 63000:101"},
            {"chain, a red between", laps + "95000:101 67000:101 64000:-4 80000:-2 63000:101"},
            {"chain of sectors", sectors + "95000:101 47000:101.1 43000:101.1"},
        };
        addRowsPerPitMode(rows);
    }

    void lateNearPassingAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    // Two passings of a kart on one line less than a second apart, nothing between them: fed in
    // time the later one is a resend and refused. Fed the other way round the earlier one came
    // in as well: the later one left the laps only when the minimal lap time held it off, and,
    // still among the passings, held off one after it that the earlier one does not (or stayed
    // in the laps when the earlier one was held off itself).
    void lateResentPassingAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        const QList<QPair<const char *, QString>> rows{
            {"line, the earlier one fed last", laps + "95000:101 80500:101 80000:101"},
            {"line, 999 ms before", laps + "95000:101 80999:101 80000:101"},
            {"line, 1000 ms before (both taken in)", laps + "95000:101 81000:101 80000:101"},
            {"line, in one call with the later one", laps + "95000:101 80500:101+80000:101"},
            {"line, the later one held off one it no longer holds off", laps + "95000:101 83000:101 82500:101 80000:101"},
            {"line, a resend of one held off refused, fed in either order",
             laps + "95000:101 82500:101 83000:101 80000:101"},
            {"line, the earlier one held off itself", laps + "95000:101 80000:101 83300:101 82800:101"},
            {"line, the kart's first passing", QStringLiteral("5500:101 6000:202 35000:101 36000:202 65000:101 66000:202 5000:101")},
            {"line, another kart's passing between (both taken in)", laps + "95000:101 80500:101 80200:202 80000:101"},
            {"line, a red between (both taken in)", laps + "95000:101 80500:101 80200:-4 85000:-2 80000:101"},
            // Refused as a resend, then another kart's passing between the two reaches the run:
            // fed in time the later one was no resend and is taken.
            {"line, another kart's passing between fed last", laps + "95000:101 80000:101 80500:101 80200:202"},
            {"line, the earlier one fed last, another kart's passing between after it",
             laps + "95000:101 80500:101 80000:101 80200:202"},
            {"line, a decoder's copy of the refused one, another kart's passing between",
             laps + "95000:101 80000:101 80500:101 80500:101 80200:202"},
            {"line, another kart's passing between in one call with the next", laps + "95000:101 80000:101 80500:101 80200:202+96000:202"},
            {"sector, another kart's passing between fed last", laps + "95000:101 80000:101.1 80500:101.1 80200:202.1"},
            {"sector", laps + "95000:101 80500:101.1 80000:101.1"},
            {"sector, the earlier one held off itself", laps + "95000:101 80000:101.1 83300:101.1 82800:101.1"},
            {"pit entry", laps + "80500:101.3 90000:101.4 95000:101 80000:101.3"},
            {"pit exit", laps + "70000:101.3 80500:101.4 95000:101 80000:101.4"},
            // The later one in a lap deleted since (fed in time that lap never was), or held by
            // the record of the kart after a switch.
            {"line, the later one's lap deleted", laps + "95000:101 80500:101 del:80500 80000:101"},
            {"pit entry, the later one's pit lap deleted", laps + "80500:101.3 90000:101.4 95000:101 del:80500 80000:101.3"},
            {"pit exit, the later one's pit lap deleted", laps + "70000:101.3 80500:101.4 95000:101 del:80500 80000:101.4"},
            {"line, the kart left at a switch since", laps + "80500:101 mal:85000:1>13 95000:303 80000:101"},
            {"line, the kart left seated wrongly since", laps + "80500:101 sw:85000:1>13 95000:303 80000:101"},
            {"line, the kart left, then taken by racer 2",
             laps + "80500:101 mal:85000:1>13 95000:303 mal:90000:2>11 100000:101 80000:101"},
        };
        addRowsPerPitMode(rows);
    }

    void lateResentPassingAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true, true);
    }

    // A pit passing entered by hand within the minimal lap time of one of the kart's on its line
    // holds that one off (or leaves it out). Its lap deleted, the passing goes, and the run stands
    // as if it never came: the one it held off is taken.
    void manualLapDeletedAsNeverFed_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString start = QStringLiteral("5000:101 6000:202 35000:101 36000:202 ");
        const QString end = QStringLiteral(" 65000:101 66000:202 95000:101");
        const QList<QPair<const char *, QString>> rows{
            {"pit entry, it held off the next one", start + "man:38500:101.3 40000:101.3 50000:101.4" + end + " del:38500"},
            {"pit entry, it left out the next one", start + "40000:101.3 50000:101.4" + end + " man:38500:101.3 del:38500"},
            {"pit entry, the one held off held off another",
             start + "man:38500:101.3 40000:101.3 42000:101.3 50000:101.4" + end + " del:38500"},
            {"pit exit, it held off the next one", start + "40000:101.3 man:48500:101.4 50000:101.4" + end + " del:48500"},
            {"pit exit, it left out the next one", start + "40000:101.3 50000:101.4" + end + " man:48500:101.4 del:48500"},
        };
        addRowsPerPitMode(rows);
    }

    void manualLapDeletedAsNeverFed()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true, true);
    }

    // Bounded random feeds: kart 101 laps over sectors 1, 2 and 3 of drawn times, each sector
    // passing missed at random, kart 202 plain laps. The passing that teaches 101 the track's
    // last sector (its first of sector 3) comes in last, with a line passing inside a lap after
    // it (before or after it): 101's laps ending after that passing count the sector, as fed in
    // time (they kept the count they were built with, their last sector a slot early).
    void lateSectorTeacherAsFedInTime_random_data()
    {
        QTest::addColumn<QString>("fed");
        // LATE_LINE_SEEDS: how many seeds (100 unless set); a seed whose 101 passes sector 3
        // only in its last lap (or never) makes no row.
        const int seeds = qEnvironmentVariableIntValue("LATE_LINE_SEEDS") > 0 ? qEnvironmentVariableIntValue("LATE_LINE_SEEDS") : 100;
        for (int seed = 1; seed <= seeds; ++seed) {
            QRandomGenerator rng{quint32(seed)};
            const int laps = 3 + int(rng.bounded(3));
            QStringList feedList{QStringLiteral("5000:101")};
            qint64 t = 5000;
            QList<QPair<qint64, qint64>> lapSpans;
            QString teacher;
            int teacherLap = -1;
            for (int i = 0; i < laps; ++i) {
                const qint64 start = t;
                for (const int line : {int(RunLine::S1), int(RunLine::S2), int(RunLine::S3)}) {
                    t += 8000 + 1000 * int(rng.bounded(3));
                    if (rng.bounded(3) == 0)
                        continue;
                    feedList << QStringLiteral("%1:101.%2").arg(t).arg(line);
                    if (line == RunLine::S3 && teacher.isEmpty()) {
                        teacher = feedList.last();
                        teacherLap = i;
                    }
                }
                t += 8000 + 1000 * int(rng.bounded(3));
                feedList << QStringLiteral("%1:101").arg(t);
                lapSpans << qMakePair(start, t);
            }
            // Off 101's times (whole and half seconds): laps of two karts at one time swap places in
            // the list when one of them is updated, a tie these feeds are not about.
            for (qint64 k = 6250; k < t; k += 30000)
                feedList << QStringLiteral("%1:202").arg(k);
            if (teacher.isEmpty() || teacherLap + 1 >= laps)
                continue;
            feedList.removeAll(teacher);
            const auto span = lapSpans.at(teacherLap + 1 + int(rng.bounded(quint32(laps - teacherLap - 1))));
            // Clear of the lap's ends by the minimal lap time.
            const qint64 at = span.first + 3500 + 1000 * qint64(rng.bounded(quint32((span.second - span.first) / 1000 - 7)));
            const QString line = QStringLiteral("%1:101").arg(at);
            std::sort(feedList.begin(), feedList.end(), [](const QString &a, const QString &b) {
                return a.section(QLatin1Char(':'), 0, 0).toLongLong() < b.section(QLatin1Char(':'), 0, 0).toLongLong();
            });
            const bool teacherFirst = rng.bounded(2) == 0;
            feedList << (teacherFirst ? teacher : line) << (teacherFirst ? line : teacher);
            QTest::newRow(qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(teacherFirst ? "sector first" : "line first")))
                << feedList.join(QLatin1Char(' '));
        }
    }

    void lateSectorTeacherAsFedInTime_random()
    {
        QFETCH(QString, fed);
        standsAsFedInTime(fed, QString(), true);
    }

    // Each row (fed) with pit laps counted as laps in every way (pitAsLap).
    static void addRowsPerPitMode(const QList<QPair<const char *, QString>> &rows)
    {
        for (const auto &row : rows) {
            for (const char *mode : {"", "in", "out", "both"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1%2%3").arg(QLatin1String(row.first))
                                             .arg(*mode ? QStringLiteral(", pit laps counted: ") : QString())
                                             .arg(QLatin1String(mode))))
                    << row.second << QString::fromLatin1(mode);
            }
        }
    }

    void restartOverOpenLapAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    // A passing of the kart a racer left at a switch, driven before the switch but reaching the
    // run after it, is the racer's, as fed in time: it went to whoever holds the transponder now
    // (a record of no one's when nobody does). Racer 1 (kart 11) breaks down onto kart 13 (no
    // one's, or driven by no one's before); kart 11 may be driven on by no one's or taken by
    // racer 2 after the switch. Seated wrongly instead, its laps in kart 11 stay no one's with
    // pilot -1, and so do the laps a late passing makes among them (it gave them the record's id).
    void latePassingOfKartLeftAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString before = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        // Kart 14 passes the line just before the switch: the run knows it is past then.
        const QString onto13 = QStringLiteral("69500:404 mal:70000:1>13 75000:303 96000:202 105000:303 ");
        const QList<QPair<const char *, QString>> rows{
            {"line inside the racer's lap", before + onto13 + "20000:101"},
            {"sector inside the racer's lap", before + onto13 + "50000:101.1"},
            {"line opening the racer's last lap open at the switch", before + "68000:101.1 " + onto13 + "67000:101"},
            {"pit entry before the switch", before + onto13 + "68000:101.3"},
            {"pit stop before the switch, the exit late", before + "67000:101.3 " + onto13 + "69000:101.4"},
            {"kart 13 driven by no one's before", before + "40000:303 " + onto13 + "20000:101"},
            {"kart 11 driven on by no one's after the switch", before + onto13 + "90000:101 120000:101 20000:101"},
            {"kart 11 driven on, a late passing of its own after the switch",
             before + onto13 + "90000:101 120000:101 20000:101 100000:101.1"},
            {"kart 11 taken by racer 2 after the switch", before + onto13 + "mal:100000:2>11 120000:101 20000:101"},
            {"two switches, back onto kart 11",
             before + onto13 + "mal:110000:1>11 125000:101 20000:101 100000:303.1"},
            // Seated wrongly, the racer's laps so far stay kart 11's, no one's (pilot -1): a late
            // passing among them too.
            {"seated wrongly: line inside the racer's lap", before + "69500:404 sw:70000:1>13 75000:303 105000:303 20000:101"},
            {"seated wrongly: sector inside the racer's lap",
             before + "69500:404 sw:70000:1>13 75000:303 105000:303 50000:101.1"},
            {"seated wrongly: line closing the lap open at the switch, kart 11 driven on",
             before + "68000:101.1 69500:404 sw:70000:1>13 90000:101 120000:101 67000:101"},
            {"seated wrongly: pit entry before the switch", before + "69500:404 sw:70000:1>13 90000:101 68000:101.3"},
        };
        addRowsPerPitMode(rows);
    }

    void latePassingOfKartLeftAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true, true);
    }

    // A lap of a racer right after an open lap of its own (laps of a kart it broke down onto
    // taken over, or a lap deleted before it) goes on from that lap's number when a passing
    // extends it, as a delete and restore of the open lap or the run fed without the deleted
    // laps number it. It took the open lap's number (two laps numbered alike), or the number a
    // deleted pit lap showed. A pit lap inside that later lap holds its number, not the open
    // lap's. Racer 3 drove kart 14; kart 13 (no one's) opened its lap with a sector, as a kart
    // joining the track mid-lap does.
    void lapAfterOpenLapNumberedOnAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        const QString ontoKart13 = QStringLiteral("7000:404 37000:404 50000:404.1 60000:303.2 mal:65000:3>13 ");
        const QList<QPair<const char *, QString>> rows{
            {"broken down onto kart 13, its lap closed, the open lap deleted and restored",
             ontoKart13 + "80000:303 back:50000"},
            {"broken down onto kart 13, its lap extended by a sector, the open lap deleted and restored",
             ontoKart13 + "80000:303.1 back:50000"},
            {"broken down onto kart 13, its lap closed and the next one run, the open lap deleted and restored",
             ontoKart13 + "80000:303 110000:303 back:50000"},
            {"broken down onto kart 13, its lap closed, then deleted and restored",
             ontoKart13 + "80000:303 back:80000"},
            // A pit stop inside kart 13's lap holds its number, not the open lap's before it.
            {"broken down onto kart 13, a pit stop inside its lap, the open lap deleted and restored",
             ontoKart13 + "70000:303.3 75000:303.4 90000:303.1 back:50000"},
            // The pit exit deleted, then the lap before it: the open lap after them goes on
            // from the kart's first lap, not from the number the pit exit showed.
            {"a pit exit and the lap before it deleted, the open lap after them closed",
             "5000:101 35000:101 40000:101.4 50000:101.1 del!:40000 del!:35000 60000:101"},
            {"a pit exit deleted, the open lap after it closed",
             "5000:101 35000:101 40000:101.4 50000:101.1 del!:40000 60000:101"},
        };
        addRowsPerPitMode(rows);
        // Pit laps not counted as laps: one counted takes the open lap's number itself (a parting
        // of its own).
        QTest::newRow("broken down onto kart 13 after a pit stop, its lap closed, the open lap deleted and restored")
            << "7000:404 37000:404 50000:404.1 52000:404.3 55000:404.4 60000:303.2 mal:65000:3>13 80000:303 back:50000"
            << QString();
        QTest::newRow("a pit stop, then broken down onto kart 13 whose lap it lies in, the open lap deleted and restored")
            << "7000:404 37000:404 50000:404.1 60000:303.2 70000:404.3 75000:404.4 90000:303.1 mal:95000:3>13 back:50000"
            << QString();
    }

    void lapAfterOpenLapNumberedOnAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap, true);
    }

    // A pit entry or exit fed late lands on the other side of a red than the lap it joins: the
    // pit lap and the lap it cuts short each stand under the flags of their own end, in or out
    // of the pit stops, the counted laps and the best lists as the run fed in time gives them,
    // with pit laps counted as laps or not.
    void latePitPassingAcrossRedAsFedInTime_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        // kart.3 a pit entry, kart.4 a pit exit.
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 36000:202 65000:101 66000:202 ");
        const QString restart = QStringLiteral("70000:-4 90000:-2 ");
        const QList<QPair<const char *, QString>> rows{
            {"entry before the red, exit under it",
             laps + restart + "80000:101.4 100000:101 101000:202 130000:101 131000:202 68000:101.3"},
            {"entry before the red, exit after the restart",
             laps + restart + "95000:101.4 101000:202 110000:101 131000:202 140000:101 68000:101.3"},
            {"entry under the red, exit after the restart",
             laps + restart + "95000:101.4 101000:202 110000:101 131000:202 140000:101 75000:101.3"},
            {"exit before the red, lap ended under it",
             laps + "67000:101.3 70000:-4 78000:101 90000:-2 100000:101 101000:202 130000:101 69000:101.4"},
            {"exit after the restart, entry before the red",
             laps + "68000:101.3 70000:-4 90000:-2 100000:101 101000:202 130000:101 95000:101.4"},
            {"exit under the red, entry before it",
             laps + "68000:101.3 70000:-4 90000:-2 100000:101 101000:202 130000:101 80000:101.4"},
            {"entry and exit fed late in one call",
             laps + restart + "100000:101 101000:202 130000:101 68000:101.3+80000:101.4"},
            {"entry fed late before the red, the lap it cuts ended under it",
             laps + "70000:-4 78000:101 90000:-2 95000:101.4 100000:101 101000:202 130000:101 68000:101.3"},
            {"exit fed late under the red, the lap after it ended after the restart",
             laps + "67000:101.3 70000:-4 90000:-2 101000:202 110000:101 131000:202 140000:101 75000:101.4"},
            {"entry fed late under a red without a restart yet",
             laps + "70000:-4 78000:101 80000:101.4 85000:101 75000:101.3"},
            // Behind the restart no lap lies before it: in time it is numbered so once the
            // restart's lap (opened by a sector before it) closes past it.
            {"exit fed late inside a restart's lap opened by a sector",
             laps + restart + "95000:101.1 110000:101 111000:202 100000:101.4"},
        };
        addRowsPerPitMode(rows);
    }

    void latePitPassingAcrossRedAsFedInTime()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        standsAsFedInTime(fed, pitAsLap);
    }

    // A pit lap past a kart's open lap (a sector passed) holds the number of the lap it lies in,
    // in the stops or out of them (under a red), also under a yellow after a red put in late;
    // when that lap closes past it, the number the laps before it give (0 behind a restart
    // flag, before the restart's opening lap: live it kept the open lap's number), and the
    // restart's opening lap keeps the number of the last lap before the red (a restore numbered
    // it on from a counted pit lap behind the flag):
    // each lap of racer 1 (its pit laps too) deleted and restored leaves every lap as the run
    // untouched shows it, and so does the journal's replay. A restore numbered such a pit lap on
    // from the open lap, or from a pit lap before it not yet numbered again; restored, one under
    // the yellow went back into the stops the late red's walk had taken it out of. Fed as
    // standsAsFedInTime reads it, without deletions.
    void pitLapPastOpenLapNumberedAsUntouchedAfterRestore_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QString>("pitAsLap");
        // kart.1 a sector, kart.3 a pit entry, kart.4 a pit exit; -4 red, -3 yellow. Laps of
        // their own times (a tie for the best lap may go either way).
        const QString laps = QStringLiteral("5000:101 6000:202 35000:101 37000:202 66000:101 67000:202 ");
        const QList<QPair<const char *, QString>> rows{
            {"exit under a yellow, red put in before it, lap open before the red",
             laps + "68000:101.1 72000:-3 80000:101.4 90000:202 70000:-4"},
            {"exit under a yellow, red put in before it, lap open under the red",
             laps + "71000:101.1 72000:-3 80000:101.4 90000:202 70000:-4"},
            {"entry under a yellow, red put in before it, lap open before the red",
             laps + "68000:101.1 72000:-3 80000:101.3 90000:202 70000:-4"},
            {"entry and exit under a yellow, red put in before it, lap open before the red",
             laps + "68000:101.1 72000:-3 80000:101.3 85000:101.4 90000:202 70000:-4"},
            // In time the yellow ends the red: the exit is in the stops.
            {"exit under a yellow after a red fed in time, lap open before the red",
             laps + "68000:101.1 70000:-4 72000:-3 80000:101.4 90000:202"},
            // The exit in the stops goes on from the entry out of them before it.
            {"entry under a red, exit in the stops after a yellow, lap open before the red",
             laps + "68000:101.1 70000:-4 75000:101.3 80000:-3 85000:101.4 90000:202"},
            // The lap it lies in closes past it: numbered from the laps before it then.
            {"exit inside a lap opened by a sector, the lap closed past it",
             laps + "70000:101.1 80000:101.4 96000:101 97000:202"},
            // Behind a restart, before the restart's opening passing: no lap before it.
            {"exit behind a restart, before its opening passing",
             laps + "70000:-4 90000:-2 100000:101.4 110000:101 111000:202"},
            {"exit inside a restart's lap opened by a sector, the lap closed past it",
             laps + "70000:-4 90000:-2 95000:101.1 100000:101.4 110000:101 111000:202"},
            {"entry under a red, exit inside a restart's lap opened by a sector, the lap closed past it",
             laps + "70000:-4 75000:101.3 90000:-2 95000:101.1 100000:101.4 110000:101 111000:202"},
        };
        addRowsPerPitMode(rows);
    }
    void pitLapPastOpenLapNumberedAsUntouchedAfterRestore()
    {
        QFETCH(QString, fed);
        QFETCH(QString, pitAsLap);
        VexoRun live, untouched;
        JournalTap journal(&live);
        for (VexoRun *run : {&live, &untouched}) {
            run->setCarsList(&carMap);
            startRacers(*run, pitAsLap);
            for (const QString &f : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const qint64 at = t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong();
                const QString what = f.section(QLatin1Char(':'), 1);
                const int kart = what.section(QLatin1Char('.'), 0, 0).toInt();
                LapvaneClock::setFixed(at + 50);
                if (kart < 0)
                    feed(*run, at, kart, 0);
                else
                    feed(*run, at, what.section(QLatin1Char('.'), 1).toInt(), kart);
            }
        }
        const QStringList expected = lapMarks(untouched);
        QList<int> ids;
        for (const RunLap *l : qAsConst(live.competitors.value(1)->allLaps)) {
            if (l->isReal() && (l->isComplete || l->isPit()))
                ids << l->lapId;
        }
        QVERIFY(ids.size() >= 3);
        for (int id : qAsConst(ids)) {
            live.deleteLap(id);
            live.undeleteLap(QJsonObject{{"runLapId", id}});
            QVERIFY2(lapMarks(live) == expected,
                     qPrintable(QStringLiteral("lap %1 deleted and restored:\n%2\nuntouched:\n%3")
                                    .arg(id).arg(lapMarks(live).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')))));
        }
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(lapMarks(restored), expected);
    }

    // A kart's track laps hold each passing once, but a line passing ending one lap and opening
    // the next: "" when so, else the passing and the two laps holding it.
    QString passingsHeldTwice(const VexoRun &run) const
    {
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            // Per passing: the lap it ends (1), opens (2) or lies inside (3), and that lap.
            QHash<const RunHit *, QPair<int, const RunLap *>> held;
            for (const RunLap *l : qAsConst(c->trackLaps)) {
                for (int i = 0; i < l->hits.size(); ++i) {
                    const RunHit *h = l->hits.at(i);
                    const bool line = h->laneId == RunLine::SF;
                    const int as = line && i == 0 && l->hits.size() > 1 ? 2 : (line && i + 1 == l->hits.size() ? 1 : 3);
                    const auto was = held.value(h, qMakePair(0, static_cast<const RunLap *>(nullptr)));
                    if (was.first != 0 && !(was.first == 1 && as == 2) && !(was.first == 2 && as == 1))
                        return QStringLiteral("kart %1: passing at %2 on line %3 held by lap %4 (number %5) and lap %6 (number %7)")
                            .arg(c->competitorId).arg(h->timestamp - t0).arg(h->laneId).arg(was.second->lapId)
                            .arg(was.second->lapNum).arg(l->lapId).arg(l->lapNum);
                    held.insert(h, qMakePair(as, l));
                }
            }
        }
        return QString();
    }

    // `fed` as lateLinePassingAcrossRedAsFedInTime_data gives it: the run fed so stands as the
    // run fed the same in time order, one call each (the pilots of its laps too), and so does the
    // run restored from it.
    // del:ms deletes the flag or lap ending then (the run fed in time order never gets it);
    // del!:ms the same, and the run fed in time order deletes it after all it was fed.
    // warm-up (first): the run starts under the warm-up flag.
    // back:ms deletes the lap ending then and restores it at once (the run fed in time order
    // does neither); out:ms deletes it and in:ms restores it later (the run fed in time order
    // does neither); rej:ms rejects it and lifts the rejection at once, the same. sw:ms:racer>kart switches the racer onto the kart as seated wrongly,
    // mal:ms:racer>kart as broken down; the run fed in time order does so at ms.
    // pitAsLap: "in", "out" or "both" count those pit laps as laps. shown: the laps as the laps
    // payload shows them (but their ids) stand the same too.
    // passings: the run holds the same passings too (a refused one none).
    void standsAsFedInTime(const QString &fed, const QString &pitAsLap = QString(), bool shown = false,
                           bool passings = false)
    {
        // call: passings of one call share it (the run fed in time order gets one per call).
        // A deletion's what is Deletion, a delete and restore's Restore, a switch's Switch or
        // Malfunction (line the racer, car the kart).
        enum { Deletion = -1000, Restore = -1001, Switch = -1002, Malfunction = -1003, Rejection = -1004, Out = -1005, In = -1006 };
        // man:at:what.line feeds a manual passing.
        struct Fed { qint64 at; int what; int line; int call; bool both; int car; bool manual = false; };
        QVector<Fed> events;
        int call = 0;
        bool warmup = false;
        for (const QString &group : fed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            ++call;
            if (group == QLatin1String("warm-up")) {
                warmup = true;
                continue;
            }
            if (group.startsWith(QLatin1String("del:")) || group.startsWith(QLatin1String("del!:"))) {
                const bool both = group.at(3) == QLatin1Char('!');
                const qint64 at = t0 + group.mid(both ? 5 : 4).toLongLong();
                events.append({at, Deletion, 0, call, both, 0});
                continue;
            }
            if (group.startsWith(QLatin1String("back:"))) {
                events.append({t0 + group.mid(5).toLongLong(), Restore, 0, call, false, 0});
                continue;
            }
            if (group.startsWith(QLatin1String("out:")) || group.startsWith(QLatin1String("in:"))) {
                const bool out = group.startsWith(QLatin1String("out:"));
                events.append({t0 + group.mid(out ? 4 : 3).toLongLong(), out ? Out : In, 0, call, false, 0});
                continue;
            }
            if (group.startsWith(QLatin1String("rej:"))) {
                events.append({t0 + group.mid(4).toLongLong(), Rejection, 0, call, false, 0});
                continue;
            }
            if (group.startsWith(QLatin1String("sw:")) || group.startsWith(QLatin1String("mal:"))) {
                const QString who = group.section(QLatin1Char(':'), 2);
                events.append({t0 + group.section(QLatin1Char(':'), 1, 1).toLongLong(),
                               group.startsWith(QLatin1String("sw:")) ? Switch : Malfunction,
                               who.section(QLatin1Char('>'), 0, 0).toInt(), call, false,
                               who.section(QLatin1Char('>'), 1).toInt()});
                continue;
            }
            if (group.startsWith(QLatin1String("man:"))) {
                const QString what = group.section(QLatin1Char(':'), 2);
                events.append({t0 + group.section(QLatin1Char(':'), 1, 1).toLongLong(), what.section(QLatin1Char('.'), 0, 0).toInt(),
                               what.section(QLatin1Char('.'), 1).toInt(), call, false, 0, true});
                continue;
            }
            for (const QString &f : group.split(QLatin1Char('+'))) {
                const QString what = f.section(QLatin1Char(':'), 1);
                events.append({t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong(), what.section(QLatin1Char('.'), 0, 0).toInt(),
                               what.section(QLatin1Char('.'), 1).toInt(), call, false, 0});
            }
        }
        QVector<Fed> inTime, lastly;
        for (const Fed &e : qAsConst(events)) {
            if (e.what == Restore || e.what == Rejection || e.what == Out || e.what == In)
                continue;
            if (e.what == Deletion && e.both) {
                lastly.append(e);
                continue;
            }
            const bool switched = e.what == Switch || e.what == Malfunction;
            const bool deleted = !switched && std::any_of(events.cbegin(), events.cend(), [&e](const Fed &d) {
                return d.what == Deletion && !d.both && d.at == e.at;
            });
            if (!deleted)
                inTime.append(e);
        }
        std::stable_sort(inTime.begin(), inTime.end(), [](const Fed &a, const Fed &b) { return a.at < b.at; });
        inTime += lastly;
        for (int i = 0; i < inTime.size(); ++i)
            inTime[i].call = i;
        VexoRun live, reference;
        JournalTap journal(&live);
        RecordingLink link;
        live.setPlugin(&link);
        for (VexoRun *run : {&live, &reference}) {
            run->setCarsList(&carMap);
            startRacers(*run, pitAsLap, warmup);
            const QVector<Fed> &list = run == &live ? events : inTime;
            for (int i = 0; i < list.size();) {
                const Fed &e = list.at(i);
                if (e.what == Deletion || e.what == Restore || e.what == Rejection || e.what == Out || e.what == In) {
                    const RunLap *gone = nullptr;
                    for (const RunLap *l : qAsConst(run->laps)) {
                        if (l->timestamp == e.at)
                            gone = l;
                    }
                    QVERIFY(gone);
                    const int id = gone->lapId;
                    if (e.what == In) {
                        run->undeleteLap(QJsonObject{{"runLapId", id}});
                        ++i;
                        continue;
                    }
                    if (e.what == Rejection) {
                        run->rejectLap(id);
                        run->unrejectLap(QJsonObject{{"runLapId", id}});
                        ++i;
                        continue;
                    }
                    run->deleteLap(id);
                    if (e.what == Restore)
                        run->undeleteLap(QJsonObject{{"runLapId", id}});
                    ++i;
                    continue;
                }
                if (e.what == Switch || e.what == Malfunction) {
                    QJsonObject o{{"runId", 4}, {"competitorId", e.line}, {"carId", e.car}};
                    if (e.what == Malfunction)
                        o.insert(QStringLiteral("switchReason"), QStringLiteral("malfunction"));
                    run->switchCar(o, false);
                    ++i;
                    continue;
                }
                if (e.what < 100) {
                    feed(*run, e.at, e.what, 0);
                    ++i;
                    continue;
                }
                QList<RunHit> hits;
                for (; i < list.size() && list.at(i).call == e.call; ++i) {
                    hits.append(hitAt(list.at(i).at, list.at(i).line, list.at(i).what));
                    hits.last().manual = list.at(i).manual;
                }
                run->processHits(hits);
            }
        }
        // A client merging every laps update of the run fed so holds its full list (laps a
        // passing left out took away deleted, the laps it reshaped sent).
        {
            QHash<int, QJsonObject> held;
            for (const RecordingLink::Call &call : link.named(RunEvent::runUpdated())) {
                if (call.payload.value(QStringLiteral("reloadAll")).toBool())
                    held.clear();
                for (const QJsonValue &v : call.payload.value(QStringLiteral("laps")).toArray())
                    held.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
                for (const QJsonValue &v : call.payload.value(QStringLiteral("deletedLaps")).toArray())
                    held.remove(v.toObject().value(QStringLiteral("lapId")).toInt());
            }
            // The best marks and the sectors past the kart's count are read from the latest update.
            auto shown = [](QJsonObject o) {
                o.insert(QStringLiteral("intLapType"), o.value(QStringLiteral("intLapType")).toInt()
                                                           & ~(RunLap::BESTLAP | (0x1F * RunLap::BESTSECTOR_0)));
                o.remove(QStringLiteral("lapType"));
                QJsonArray sectors = o.value(QStringLiteral("sectors")).toArray();
                while (!sectors.isEmpty() && sectors.last().toInt() == 0)
                    sectors.removeLast();
                o.insert(QStringLiteral("sectors"), sectors);
                return o;
            };
            QMap<int, QJsonObject> want, got;
            for (const QJsonValue &v : allLapsOf(live))
                want.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), shown(v.toObject()));
            for (auto it = held.cbegin(); it != held.cend(); ++it)
                got.insert(it.key(), shown(it.value()));
            QCOMPARE(got.keys(), want.keys());
            for (auto it = want.cbegin(); it != want.cend(); ++it)
                QCOMPARE(got.value(it.key()), it.value());
        }
        // No passing held by two laps of a kart (a lap of its own numbered as the lap it lies in).
        for (VexoRun *run : {&reference, &live}) {
            const QString twice = passingsHeldTwice(*run);
            QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(run == &live ? "fed so" : "fed in time", twice)));
        }
        QCOMPARE(lapMarks(live), lapMarks(reference));
        auto held = [this](const VexoRun &run) {
            QStringList out;
            for (const RunHit *h : run.hits) {
                if (h->laneId >= 0)
                    out << QStringLiteral("%1 %2.%3").arg(h->timestamp - t0).arg(h->transponderId).arg(h->laneId);
            }
            return out;
        };
        if (passings)
            QCOMPARE(held(live), held(reference));
        // Each pit lap holds the time driven of the lap before it (what its stint's average reads).
        for (VexoRun *run : {&reference, &live}) {
            for (const RunCompetitor *c : qAsConst(run->competitors)) {
                int driven = 0;
                for (const RunLap *l : qAsConst(c->allLaps)) {
                    if (!l->isReal() || l->has(RunLap::DELETED))
                        continue;
                    if (!l->isPit())
                        driven = l->cumulativeTime;
                    else
                        QVERIFY2(l->cumulativeTime == driven,
                                 qPrintable(QStringLiteral("%1: pit lap at %2 of kart %3 time driven %4, the lap before %5")
                                                .arg(run == &live ? "fed so" : "fed in time").arg(l->timestamp - t0)
                                                .arg(c->competitorId).arg(l->cumulativeTime).arg(driven)));
                }
            }
        }
        // Per kart's lap (pit laps too), by its end: its pilot and, on a pit entry, the pilot
        // taking over. A racer drives them all as itself, whatever came in late (a kart a
        // racer left after a switch is no one's).
        auto pilots = [](VexoRun &run) {
            QStringList out;
            for (RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : qAsConst(c->allLaps)) {
                    if (!l->isReal())
                        continue;
                    out << QStringLiteral("%1@%2 type %3: pilot %4 changing %5")
                               .arg(c->competitorId).arg(l->timestamp).arg(l->intLapType, 0, 16)
                               .arg(l->pilotId).arg(l->changingPilotId);
                    if (c->competitorId >= 0
                        && (l->pilotId != c->competitorId || (l->has(RunLap::PITIN) && l->changingPilotId != c->competitorId)))
                        out.last() += QStringLiteral(" (not the racer)");
                }
            }
            out.sort();
            return out;
        };
        QCOMPARE(pilots(live), pilots(reference));
        QVERIFY2(!pilots(reference).join(QLatin1Char('\n')).contains(QStringLiteral("not the racer")),
                 qPrintable(pilots(reference).join(QLatin1Char('\n'))));
        // The results: each kart's best lap and sectors, laps counted, pit stops; the run's best,
        // its state and start.
        auto results = [](VexoRun &run) {
            const QJsonObject payload = run.calculateResults(false);
            QStringList out{QStringLiteral("best %1 %2")
                                .arg(payload.value(QStringLiteral("totalBestLapTime")).toInt())
                                .arg(QString::fromUtf8(QJsonDocument(payload.value(QStringLiteral("totalBestSectors")).toArray())
                                                           .toJson(QJsonDocument::Compact))),
                            QStringLiteral("run state %1 start %2").arg(run.state).arg(run.runStartTs)};
            for (const QJsonValue &v : payload.value(QStringLiteral("results")).toArray()) {
                const QJsonObject o = v.toObject();
                out << QStringLiteral("%1: laps %2 best %3 sectors %4 pits %5 %6 ms")
                           .arg(o.value(QStringLiteral("competitorId")).toInt())
                           .arg(o.value(QStringLiteral("laps")).toInt())
                           .arg(o.value(QStringLiteral("bestLapTime")).toInt())
                           .arg(QString::fromUtf8(QJsonDocument(o.value(QStringLiteral("bestSectors")).toArray())
                                                      .toJson(QJsonDocument::Compact)))
                           .arg(o.value(QStringLiteral("pitStops")).toInt())
                           .arg(o.value(QStringLiteral("pitTime")).toInt());
            }
            out.sort();
            return out;
        };
        QCOMPARE(results(live), results(reference));
        // Every lap of the list in the run's order, flags too, as sent (the ids differ).
        auto payload = [](VexoRun &run) {
            QStringList out;
            for (const QJsonValue &v : allLapsOf(run)) {
                QJsonObject o = v.toObject();
                o.remove(QStringLiteral("lapId"));
                out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            }
            return out;
        };
        if (shown)
            QCOMPARE(payload(live), payload(reference));
        // The run restored from the live run's journal stands the same.
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(lapMarks(restored), lapMarks(reference));
        QCOMPARE(pilots(restored), pilots(reference));
        QCOMPARE(results(restored), results(reference));
        if (passings)
            QCOMPARE(held(restored), held(reference));
        if (shown) {
            QCOMPARE(payload(restored), payload(reference));
            // With the ids the live run gave.
            QCOMPARE(allLapsOf(restored), allLapsOf(live));
        }
    }

    // A lap over two flags, deleted: it keeps the flags it ended under, also restored. The
    // replay carried them to the laps only at its end, which skips deleted laps: the finish's
    // lap held FINISH alone until then (the green before it left out), a red after the finish
    // took FINISH off the laps after it, and the lap copied that.
    void deletedLapKeepsFlagsItEndedUnder_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("flags");
        QTest::newRow("green, finish") << int(RunLine::Green) << int(RunLine::Finish) << int(RunLap::GREEN | RunLap::FINISH);
        QTest::newRow("finish, red") << int(RunLine::Finish) << int(RunLine::Red) << int(RunLap::FINISH | RunLap::RED);
    }

    void deletedLapKeepsFlagsItEndedUnder()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, flags);
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}}, QJsonObject());
        feed(live, t0 + 3000, RunLine::SF, 101);
        feed(live, t0 + 10000, first, 0);
        feed(live, t0 + 23000, second, 0);
        feed(live, t0 + 49000, RunLine::SF, 101);
        RunCompetitor *c = live.competitors.value(live.competitors.firstKey());
        QVERIFY(c && !c->trackLaps.isEmpty());
        RunLap *lap = c->trackLaps.last();
        QCOMPARE(lap->timestamp, t0 + 49000);
        QCOMPARE(lap->intLapFlags, flags);
        const int id = lap->lapId;
        live.deleteLap(id);
        restoredKeepsDeletedLapFlags(live, journal, id);
    }

    // A red put in before every lap of a kart: it has done no counted lap, so its row shows no
    // average, as the run built in time (and a restored run) shows it. The laps done were kept
    // from the results before the red: live showed an average of 0.
    void noCountedLapLeftShowsNoAverage()
    {
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        feed(live, t0 + 5000, RunLine::SF, 101);
        feed(live, t0 + 35000, RunLine::SF, 101);
        RunCompetitor *c = live.competitors.value(1);
        QVERIFY(c && c->trackLaps.size() == 2);
        auto rowOf1 = [](VexoRun &run) {
            for (const QJsonValue &v : rowsOf(run)) {
                if (v.toObject().value(QStringLiteral("competitorId")).toInt() == 1)
                    return v.toObject();
            }
            return QJsonObject();
        };
        QCOMPARE(rowOf1(live).value(QStringLiteral("avgLapTime")).toInt(), 30000);
        live.insertFlag(t0 + 4000, RunLine::Red, 0);
        QVERIFY(c->countedLaps.isEmpty());
        const QJsonObject row = rowOf1(live);
        QVERIFY(!row.isEmpty());
        QVERIFY2(!row.contains(QStringLiteral("avgLapTime")), qPrintable(QString::number(row.value(QStringLiteral("avgLapTime")).toInt())));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        compareArrays(rowsOf(live), rowsOf(restored), "results");
        VexoRun inTime;
        inTime.setCarsList(&carMap);
        startRacers(inTime);
        feed(inTime, t0 + 4000, RunLine::Red, 0);
        feed(inTime, t0 + 5000, RunLine::SF, 101);
        feed(inTime, t0 + 35000, RunLine::SF, 101);
        QVERIFY(!rowOf1(inTime).contains(QStringLiteral("avgLapTime")));
    }

    // A green after a red restarts the race: live and restored alike, with the flags fed in time
    // order and fed late (a replay carries a late flag to the laps after it at once, as the live
    // lap pass does, or the green reads the lap before it without RED).
    void greenAfterRedRestarts_data()
    {
        // What is fed, in that order: ms after the start:line, the line 0 kart 101, 1 kart 202,
        // else a flag's code.
        QTest::addColumn<QString>("fed");
        QTest::newRow("in time order") << "3000:0 3100:1 10000:-4 33000:0 40000:-2";
        // A red put in the past, before a restart: the restart walks the kart's laps after it
        // again and takes RED off them, also off one under a later red (seed 2387).
        QTest::newRow("red fed late before a restart, finish")
            << "3000:0 3100:1 10000:-4 20000:-2 33000:0 40000:-4 45000:1 5000:-4 45001:-5 60000:-2";
    }
    void greenAfterRedRestarts()
    {
        QFETCH(QString, fed);
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}}, QJsonObject());
        qint64 last = 0;
        for (const QString &f : fed.split(QLatin1Char(' '))) {
            last = t0 + f.section(QLatin1Char(':'), 0, 0).toLongLong();
            const int line = f.section(QLatin1Char(':'), 1).toInt();
            if (line >= 0)
                feed(live, last, RunLine::SF, line == 0 ? 101 : 202);
            else
                feed(live, last, line, 0);
        }
        const RunLap *green = nullptr;
        for (const RunLap *l : qAsConst(live.laps)) {
            if (l->lapCommand == RunLine::Green && l->timestamp == last)
                green = l;
        }
        QVERIFY(green);
        QCOMPARE(green->forceRestart, 1);
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const RunLap *back = restored.findLapById(green->lapId);
        QVERIFY(back);
        QCOMPARE(back->forceRestart, green->forceRestart);
    }

    // A race by laps (3), fed as the row says: ms after the start:what, what 0..3 a kart's passing
    // on the line, below 0 a flag's code (h-5 a finish flag given by hand, hf the run finished by
    // hand); del:ms deletes the lap or flag ending then, undel:ms restores it, mv:ms>ms2 moves it;
    // laps:n sets the race to n laps, time:s+n to s seconds with n extra laps. Live finishes where
    // the row says (ms, -1 none), a run restored from its journal stands the same, and after one
    // more flag given to both they still stand alike, where the row says: a finish due from a pass
    // made before the finish was deleted is not carried out (automatic finishing is off). After
    // " then ": fed to live and to the run restored before them. After " = ": the same laps fed in
    // time order, one call each, where live and restored stand with the same finish and laps to go.
    void lapRaceFinish_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<int>("finish");
        QTest::addColumn<int>("afterFlag");
        const QString laps = QStringLiteral("3000:0 3100:1 33000:0 34000:1 63000:0 64000:1");
        QTest::newRow("in time order") << laps + " 93000:0 94000:1" << 92999 << 92999;
        // The finish given stands: as far as the run knew, kart 202 completed lap 3 first.
        QTest::newRow("leader's deciding passing fed late") << laps + " 94000:1 93000:0" << 93999 << 93999;
        QTest::newRow("in time order, finish deleted") << laps + " 93000:0 94000:1 del:92999" << -1 << -1;
        QTest::newRow("deciding passing fed late, finish deleted") << laps + " 94000:1 93000:0 del:93999" << -1 << -1;
        // An edit's lap pass finds the finish due; the next call of passings or flags carries it out.
        QTest::newRow("red over the deciding lap deleted") << laps + " 80000:-4 93000:0 94000:1 del:80000" << -1 << 92999;
        // A move's inner passing carries it out: the finish comes back from its own journal line.
        QTest::newRow("red over the deciding lap deleted, a lap moved")
            << laps + " 80000:-4 93000:0 94000:1 del:80000 mv:94000>95000" << 92999 << 92999;
        // No live pass walked the leader's lap 2 with the race set to 2 laps: none finishes there
        // (the pass over the whole restored run found it due, and the next flag finished it).
        QTest::newRow("race set to laps the leader passed") << "laps:0 " + laps + " 93000:0 94000:1 laps:2" << -1 << -1;
        // A finish an edit found due stands over a line that walks no lap.
        QTest::newRow("red over the deciding lap deleted, the race set to laps again")
            << laps + " 80000:-4 93000:0 94000:1 del:80000 laps:3" << -1 << 92999;
        // Set to another number of laps, the finish found due under the old one is none.
        QTest::newRow("red over the deciding lap deleted, the race set to more laps")
            << laps + " 80000:-4 93000:0 94000:1 del:80000 laps:5" << -1 << -1;
        // An edit walking over the lap a finish was found due at decides again: that lap deleted,
        // none finishes; the rival's lap 3 behind it finishes the race.
        QTest::newRow("red over the deciding lap deleted, then the deciding lap")
            << laps + " 80000:-4 93000:0 del:80000 del:93000" << -1 << -1;
        QTest::newRow("red over the deciding lap deleted, then the deciding lap, the rival's behind it")
            << laps + " 80000:-4 93000:0 94000:1 del:80000 del:93000" << -1 << 93999;
        QTest::newRow("race set to laps the leader passed, then a rival's lap deleted")
            << "laps:0 " + laps + " 93000:0 94000:1 laps:2 del:64000" << -1 << -1;
        // The hand finish turns the finish type off; a replay takes that from its INSERTFLAG line.
        QTest::newRow("finish given by hand") << laps + " 80000:h-5 93000:0 94000:1" << 80000 << 80000;
        // A finish by hand turns automatic finishing off for the run: set to laps again after the
        // finish is deleted, the leader's lap of that number finishes nothing, in a restored run
        // neither (the finish by hand wrote only its passing line: the restored run finished).
        QTest::newRow("run finished by hand, deleted, set to laps again")
            << laps + " 70000:hf del:70000 laps:4 93000:0 94000:1 then 123000:0 124000:1" << -1 << -1;
        QTest::newRow("finish flag given by hand, deleted, set to laps again")
            << laps + " 70000:h-5 del:70000 laps:4 93000:0 94000:1 then 123000:0 124000:1" << -1 << -1;
        // Not deleted, it stands as given.
        QTest::newRow("run finished by hand") << laps + " 70000:hf 93000:0 then 94000:1" << 70000 << 70000;
        // The lap across the red is not counted: the race stands at lap 1 after the restart.
        QTest::newRow("red, restart")
            << "3000:0 3100:1 33000:0 34000:1 40000:-4 50000:-2 63000:0 64000:1 93000:0 94000:1 123000:0 124000:1"
            << 122999 << 122999;
        QTest::newRow("red over the deciding lap, restart")
            << laps + " 80000:-4 93000:0 94000:1 100000:-2 123000:0 124000:1 153000:0" << 152999 << 152999;
        QTest::newRow("leader's lap deleted") << laps + " del:33000 93000:0 94000:1 123000:0" << 93999 << 93999;
        QTest::newRow("rival's lap deleted") << laps + " del:34000 93000:0 94000:1" << 92999 << 92999;
        // A timed race (50 s, 2 extra laps): the time limit goes in at 50000 with the passing at
        // 63000, the race to end at the leader's lap before it and two more. A lap deleted or
        // restored before the time limit afterwards renumbers the laps: the laps to go follow, as
        // they stand fed in time order (live kept what the last passing worked out, and a replay
        // works it out after each run of passings, so the two parted).
        QTest::newRow("time, extra laps: first crossing deleted after the time limit")
            << "time:50+2 3000:0 33000:0 63000:0 del:3000 = time:50+2 33000:0 63000:0" << -1 << -1;
        QTest::newRow("time, extra laps: the leader's lap before the time limit deleted")
            << "time:50+2 3000:0 33000:0 63000:0 del:33000 = time:50+2 3000:0 63000:0" << -1 << -1;
        // A lap moved past the time limit before the clock reached it: the move's inner passing
        // puts the time limit in, which a replay of the move does not (journaled as its own line).
        QTest::newRow("time, extra laps: a lap moved past the time limit")
            << "time:50+2 3000:0 33000:0 48000:0 mv:48000>53000 = time:50+2 3000:0 33000:0 53000:0" << -1 << -1;
        // With one extra lap the moved lap ends the race too, inside the time limit's passing.
        QTest::newRow("time, extra lap: a lap moved past the time limit ends the race")
            << "time:50+1 3000:0 33000:0 48000:0 mv:48000>53000 = time:50+1 3000:0 33000:0 53000:0" << 52999 << 52999;
        QTest::newRow("time, extra laps: lap restored after the time limit, a lap moved")
            << "time:50+2 3000:0 33000:0 del:3000 63000:0 70000:-3 undel:3000 mv:70000>71000"
               " = time:50+2 3000:0 33000:0 63000:0 71000:-3"
            << -1 << -1;
    }
    void lapRaceFinish()
    {
        QFETCH(QString, fed);
        QFETCH(int, finish);
        QFETCH(int, afterFlag);
        const QString stream = fed.section(QStringLiteral(" = "), 0, 0).section(QStringLiteral(" then "), 0, 0);
        const QString afterRestore = fed.section(QStringLiteral(" = "), 0, 0).section(QStringLiteral(" then "), 1);
        const QString inOrder = fed.section(QStringLiteral(" = "), 1);
        auto start = [this](VexoRun &r) {
            r.setCarsList(&carMap);
            r.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}, {"useAutoFinish", "LAPS"},
                                   {"autoFinishParam", 3}},
                       QJsonObject());
        };
        // The newest lap or flag of the run not deleted (deleted: restore) that ends `ms` after the start.
        auto endingAt = [this](const VexoRun &r, qint64 ms, bool deleted = false) {
            const RunLap *found = nullptr;
            for (const RunLap *l : qAsConst(r.laps)) {
                if (l->timestamp == t0 + ms && l->has(RunLap::DELETED) == deleted)
                    found = l;
            }
            return found;
        };
        auto apply = [&](VexoRun &r, const QString &steps) {
            for (const QString &f : steps.split(QLatin1Char(' '))) {
                const QString head = f.section(QLatin1Char(':'), 0, 0);
                const QString tail = f.section(QLatin1Char(':'), 1);
                if (head == QLatin1String("laps")) {
                    r.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", tail.toInt()}});
                    continue;
                }
                if (head == QLatin1String("time")) {
                    // The clock from the start: the time limit goes in by the passings.
                    LapvaneClock::setFixed(t0 + 1000);
                    r.setFinishParams(QJsonObject{{"useAutoFinish", "TIME"},
                                                  {"autoFinishParam", tail.section(QLatin1Char('+'), 0, 0).toInt()}});
                    r.updateRunParams(QJsonObject{{"extraLaps", tail.section(QLatin1Char('+'), 1).toInt()}});
                    continue;
                }
                if (head == QLatin1String("mv")) {
                    const RunLap *moved = endingAt(r, tail.section(QLatin1Char('>'), 0, 0).toLongLong());
                    QVERIFY2(moved, qPrintable(f));
                    r.moveLap(QJsonObject{{"runId", 4}, {"lapId", moved->lapId},
                                          {"newTimestamp", double(t0 + tail.section(QLatin1Char('>'), 1).toLongLong())}});
                    continue;
                }
                if (head == QLatin1String("del") || head == QLatin1String("undel")) {
                    const bool back = head == QLatin1String("undel");
                    const RunLap *lap = endingAt(r, tail.toLongLong(), back);
                    QVERIFY2(lap, qPrintable(f));
                    if (back)
                        r.undeleteLap(QJsonObject{{"runLapId", lap->lapId}});
                    else
                        r.deleteLap(lap->lapId);
                    continue;
                }
                const qint64 ts = t0 + head.toLongLong();
                LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), ts + 50));
                if (tail == QLatin1String("hf"))
                    r.finishByHand(ts);
                else if (tail.startsWith(QLatin1Char('h')))
                    r.insertFlag(ts, tail.mid(1).toInt(), 0);
                else if (tail.toInt() >= 0)
                    feed(r, ts, RunLine::SF, 101 * (tail.toInt() + 1));
                else
                    feed(r, ts, tail.toInt(), 0);
            }
        };
        VexoRun live;
        JournalTap journal(&live);
        start(live);
        apply(live, stream);
        if (QTest::currentTestFailed())
            return;
        VexoRun restored;
        if (!afterRestore.isEmpty()) {
            restoreFrom(restored, journal, &carMap);
            apply(live, afterRestore);
            apply(restored, afterRestore);
        }
        QCOMPARE(live.runFinishTs, finish < 0 ? 0 : t0 + finish);
        if (!inOrder.isEmpty()) {
            // The reference's passings move the clock on: set back for the rest (a restored run
            // puts the time limit in by the clock too).
            const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
            VexoRun reference;
            start(reference);
            apply(reference, inOrder);
            LapvaneClock::setFixed(now);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(reference.runFinishTs, live.runFinishTs);
            for (VexoRun *r : {&live, &reference})
                QCOMPARE(r->runTimeIsOver, t0 + 50000);
            const QJsonObject want = reference.runInfoJson(false);
            for (const char *k : {"runState", "lapsToGo", "flagStatus"})
                QCOMPARE(live.runInfoJson(false).value(QLatin1String(k)).toVariant().toString(),
                         want.value(QLatin1String(k)).toVariant().toString());
        }
        if (afterRestore.isEmpty())
            restoreFrom(restored, journal, &carMap);
        QCOMPARE(restored.runFinishTs, live.runFinishTs);
        QCOMPARE(restored.state, live.state);
        QCOMPARE(restored.runInfoJson(false), live.runInfoJson(false));
        const qint64 later = LapvaneClock::currentMSecsSinceEpoch() + 1000;
        for (VexoRun *r : {&live, &restored})
            r->insertFlag(later, RunLine::Yellow, 0);
        QCOMPARE(live.runFinishTs, afterFlag < 0 ? 0 : t0 + afterFlag);
        QCOMPARE(restored.runFinishTs, live.runFinishTs);
        QCOMPARE(restored.runInfoJson(false), live.runInfoJson(false));
    }

    // A sector passing fed late inside a closed lap that ended under a yellow, started under
    // the red before it. The lap keeps the flags of what comes before its end: it took those of
    // the lap before the sector (RED), so live it went off the counted laps, and in a replay
    // (flags carried only at its end) the next lap copied RED too: the fastest lap stayed off
    // the best list and an older one showed BESTLAP (seed 16 of the edit streams).
    void lateSectorInsideLapAfterYellowKeepsItsFlags()
    {
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}}, QJsonObject());
        feed(live, t0 + 3000, RunLine::SF, 101);
        feed(live, t0 + 33000, RunLine::SF, 101);
        feed(live, t0 + 40000, RunLine::Red, 0);
        feed(live, t0 + 63000, RunLine::SF, 101);
        feed(live, t0 + 80000, RunLine::Yellow, 0);
        feed(live, t0 + 93000, RunLine::SF, 101);
        feed(live, t0 + 70000, RunLine::S1, 101);
        feed(live, t0 + 118000, RunLine::SF, 101);
        RunCompetitor *c = live.competitors.value(live.competitors.firstKey());
        QVERIFY(c && c->trackLaps.size() >= 4);
        const RunLap *fastest = c->trackLaps.last();
        QCOMPARE(fastest->lapTime, 25000);
        QVERIFY(fastest->has(RunLap::BESTLAP));
        // Live too the lap went off the counted laps under the RED it held for a moment, and the
        // lap pass giving back its YELLOW did not count it again.
        RunLap *sectorLap = c->trackLaps.at(c->trackLaps.size() - 2);
        QCOMPARE(sectorLap->intLapFlags, int(RunLap::YELLOW));
        QVERIFY(c->countedLaps.contains(sectorLap));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const QJsonArray want = allLapsOf(live), got = allLapsOf(restored);
        QCOMPARE(got.size(), want.size());
        for (int k = 0; k < want.size(); ++k) {
            const QJsonObject a = got.at(k).toObject(), b = want.at(k).toObject();
            QCOMPARE(a.value(QStringLiteral("lapId")), b.value(QStringLiteral("lapId")));
            QCOMPARE(a.value(QStringLiteral("lapFlags")), b.value(QStringLiteral("lapFlags")));
            QCOMPARE(a.value(QStringLiteral("intLapFlags")), b.value(QStringLiteral("intLapFlags")));
        }
    }

    // A lap deleted, a yellow put in before it, the lap restored and deleted again: it keeps the
    // flags it had back in the run (YELLOW), also restored. Live the restore's lap pass carried
    // them to it; a replay ran no pass there (no lap is listed in a replay) and the lap kept the
    // flags of its first delete.
    void lapDeletedAgainKeepsFlagsOfItsReturn()
    {
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        twoKartsPast(live, 4);
        RunCompetitor *c = live.competitors.value(1);
        QVERIFY(c && c->trackLaps.size() == 4);
        const int id = c->trackLaps.at(2)->lapId;
        live.deleteLap(id);
        live.insertFlag(t0 + 50000, RunLine::Yellow, 0);
        live.undeleteLap(QJsonObject{{"runLapId", id}});
        live.deleteLap(id);
        QCOMPARE(live.findLapById(id)->intLapFlags, int(RunLap::YELLOW));
        restoredKeepsDeletedLapFlags(live, journal, id);
    }

    void teamsWithPilotChanges()
    {
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                  {"runId", 4},
                                  {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                              QJsonObject{{"pilotId", 502}, {"name", "Bob"}},
                                                              QJsonObject{{"pilotId", 503}, {"name", "Cat"}},
                                                              QJsonObject{{"pilotId", 601}, {"name", "Dan"}},
                                                              QJsonObject{{"pilotId", 602}, {"name", "Eve"}}}},
                                  {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                                         {"pilotId", 501}, {"name", "Team A"}},
                                                             QJsonObject{{"competitorId", 60}, {"transponderId", 606},
                                                                         {"pilotId", 601}, {"name", "Team B"}}}}},
                      QJsonObject());
        qint64 ta = t0 + 5000, tb = t0 + 5500;
        for (int i = 0; i < 4; ++i) {
            feed(live, ta += 30000, RunLine::SF, 505);
            feed(live, tb += 31000, RunLine::SF, 606);
        }
        live.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 60}, {"pilotId", 602}});
        feed(live, ta + 10000, RunLine::PitIn, 505);
        live.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
        feed(live, ta + 40000, RunLine::PitOut, 505);
        feed(live, tb + 12000, RunLine::PitIn, 606);
        feed(live, tb + 45000, RunLine::PitOut, 606);
        ta += 60000;
        tb += 62000;
        for (int i = 0; i < 3; ++i) {
            feed(live, ta += 30000, RunLine::SF, 505);
            feed(live, tb += 31000, RunLine::SF, 606);
        }
        RunCompetitor *a = live.competitors.value(50);
        live.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 503}, {"lapId", a->trackLaps.at(2)->lapId}});
        live.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 60}, {"pilotId", 601}});
        live.deleteLap(a->trackLaps.at(5)->lapId);
        QCOMPARE(live.competitors.value(60)->pilotId, 601);
        replayAndCompare(live, journal);
        // The stints come back as they were.
        QCOMPARE(a->stints.intervals.size() > 0, true);
    }

    // A team's pit entry fed late within the minimal lap time before the entry taken, which met
    // the pilot change waiting: fed in time the earlier one met it, and the later one is left
    // out. So the earlier entry makes the change and the laps after it go to the new pilot (the
    // change went with the entry left out, the laps after it back to the pilot before).
    void teamPitEntryFedLateMakesThePilotChange_data()
    {
        QTest::addColumn<bool>("pending"); // a pilot change waiting for the entry
        QTest::newRow("pilot change waiting") << true;
        QTest::newRow("no pilot change") << false;
    }
    void teamPitEntryFedLateMakesThePilotChange()
    {
        QFETCH(bool, pending);
        VexoRun live, reference;
        JournalTap journal(&live);
        for (VexoRun *run : {&live, &reference}) {
            run->setCarsList(&carMap);
            run->startRun(QJsonObject{{"startTimestamp", double(t0)},
                                      {"runId", 4},
                                      {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                                  QJsonObject{{"pilotId", 502}, {"name", "Bob"}}}},
                                      {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                                             {"pilotId", 501}, {"name", "Team A"}}}}},
                          QJsonObject());
            for (qint64 ms : {5000, 35000, 65000, 95000})
                feed(*run, t0 + ms, RunLine::SF, 505);
            if (pending)
                run->setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
            if (run == &reference)
                feed(*run, t0 + 100000, RunLine::PitIn, 505);
            feed(*run, t0 + 102000, RunLine::PitIn, 505);
            for (qint64 ms : {130000, 160000, 190000})
                feed(*run, t0 + ms, ms == 130000 ? RunLine::PitOut : RunLine::SF, 505);
            if (run == &live)
                feed(*run, t0 + 100000, RunLine::PitIn, 505);
        }
        auto pilots = [this](VexoRun &run) {
            QStringList out;
            const RunCompetitor *c = run.competitors.value(50);
            for (const RunLap *l : c->allLaps) {
                if (l->isReal())
                    out << QStringLiteral("%1 lap %2: pilot %3 changing %4").arg(l->timestamp - t0).arg(l->lapNum).arg(l->pilotId).arg(l->changingPilotId);
            }
            out << QStringLiteral("current %1, stints %2").arg(c->currentPilotId())
                       .arg(QString::fromUtf8(QJsonDocument(c->stints.intervals).toJson(QJsonDocument::Compact)));
            return out;
        };
        QCOMPARE(pilots(live), pilots(reference));
        QVERIFY2(pilots(reference).contains(QStringLiteral("100000 lap 4: pilot 501 changing %1").arg(pending ? 502 : 501)),
                 qPrintable(pilots(reference).join(QLatin1Char('\n'))));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(pilots(restored), pilots(reference));
    }

    // Places change between the sector lines: a lap's position change counts from its last
    // sector, and a replay, a fresh ranking and renumbered laps must show the same.
    void sectorOvertakes()
    {
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        // Laps of one length, each kart quickest in another part of the lap.
        const QMap<int, QList<int>> splits{{101, {9000, 11000, 10500}},
                                           {202, {9500, 9500, 11500}},
                                           {404, {10000, 10500, 10000}}};
        QList<QPair<qint64, QPair<int, int>>> passings;
        int start = 5000;
        for (auto it = splits.cbegin(); it != splits.cend(); ++it, start += 100) {
            qint64 t = t0 + start;
            passings.append({t, {RunLine::SF, it.key()}});
            for (int lap = 0; lap < 6; ++lap) {
                passings.append({t += it->at(0), {RunLine::S1, it.key()}});
                passings.append({t += it->at(1), {RunLine::S2, it.key()}});
                passings.append({t += it->at(2), {RunLine::SF, it.key()}});
            }
        }
        std::sort(passings.begin(), passings.end());
        for (const auto &p : qAsConst(passings))
            feed(live, p.first, p.second.first, p.second.second);
        const auto changes = [&live] {
            int n = 0;
            for (const QJsonValue &v : allLapsOf(live))
                n += v.toObject().value(QStringLiteral("posChange")).toInt() != 0;
            return n;
        };
        QVERIFY2(changes() >= 6, "the passings must change places between the lines");

        // A deleted lap renumbers the later ones onto fresh keys and moves the others' places
        // at every key after it; a client merging the laps sent holds the full list.
        QMap<int, QJsonObject> client;
        for (const QJsonValue &v : allLapsOf(live))
            client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        const int sent = link.named(RunEvent::runUpdated()).size();
        live.deleteLap(live.competitors.value(2)->trackLaps.at(2)->lapId);
        live.deleteLap(live.competitors.value(1)->trackLaps.at(4)->lapId);
        const QList<RecordingLink::Call> updates = link.named(RunEvent::runUpdated()).mid(sent);
        QVERIFY(!updates.isEmpty());
        for (const RecordingLink::Call &u : updates) {
            QVERIFY(!u.payload.value(QStringLiteral("reloadAll")).toBool());
            for (const QJsonValue &v : u.payload.value(QStringLiteral("laps")).toArray())
                client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        }
        QJsonArray merged;
        for (const QJsonObject &o : qAsConst(client))
            merged.append(o);
        QMap<int, QJsonObject> byId;
        for (const QJsonValue &v : allLapsOf(live))
            byId.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        QJsonArray full;
        for (const QJsonObject &o : qAsConst(byId))
            full.append(o);
        compareArrays(full, merged, "laps merged from the updates");
        replayAndCompare(live, journal);
    }

    // A kart in the pit lane across a red flag comes out after the green: its first passing
    // after the restart opens a lap on the restart's keys, as for a kart that stayed on track,
    // and none of its laps takes another's keys. So must a first passing after a yellow flag
    // shown right after the green.
    void pitStopAcrossRedFlag_data()
    {
        QTest::addColumn<bool>("sectors");
        QTest::addColumn<bool>("pitInAfterGreen");
        QTest::addColumn<bool>("yellow");
        QTest::addColumn<bool>("pit");
        QTest::newRow("pit entry before the red") << false << false << false << true;
        QTest::newRow("pit entry before the red, sectors") << true << false << false << true;
        QTest::newRow("pit entry after the green") << false << true << false << true;
        QTest::newRow("pit entry after the green, sectors") << true << true << false << true;
        QTest::newRow("yellow after the green") << false << false << true << true;
        QTest::newRow("yellow after the green, sectors") << true << false << true << true;
        QTest::newRow("no pit stop") << false << false << false << false;
        QTest::newRow("no pit stop, sectors") << true << false << false << false;
    }
    void pitStopAcrossRedFlag()
    {
        QFETCH(bool, sectors);
        QFETCH(bool, pitInAfterGreen);
        QFETCH(bool, yellow);
        QFETCH(bool, pit);
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);

        const qint64 red = t0 + 150000, green = t0 + 200000;
        QList<QPair<qint64, QPair<int, int>>> passings{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}}};
        if (yellow)
            passings.append({green + 2000, {RunLine::Yellow, 0}});
        const auto lap = [&](qint64 t, int transponder, bool last) {
            passings.append({t, {RunLine::SF, transponder}});
            if (sectors && !last) {
                passings.append({t + 10000, {RunLine::S1, transponder}});
                passings.append({t + 20000, {RunLine::S2, transponder}});
            }
        };
        // Karts 101 and 404 keep a 30 s lap through the red flag.
        for (int transponder : pit ? QList<int>{101, 404} : QList<int>{101, 202, 404}) {
            for (int i = 0; i <= 11; ++i)
                lap(t0 + 5000 + transponder * 5 + i * 30000, transponder, i == 11);
        }
        // Kart 202 stops: in the pit lane before the red, or after the green before crossing the line.
        const int lastBefore = pitInAfterGreen ? 5 : 4;
        for (int i = 0; pit && i <= lastBefore; ++i)
            lap(t0 + 5400 + i * 30000, 202, false);
        for (auto it = passings.begin(); pit && it != passings.end();) {
            if (it->second.second == 202 && it->first > t0 + 5400 + lastBefore * 30000 + 10000)
                it = passings.erase(it);
            else
                ++it;
        }
        if (pit) {
            passings.append({pitInAfterGreen ? green + 1000 : t0 + 140000, {RunLine::PitIn, 202}});
            passings.append({green + 15000, {RunLine::PitOut, 202}});
            if (sectors)
                passings.append({green + 20000, {RunLine::S2, 202}});
            for (int i = 0; i < 5; ++i)
                lap(green + 25400 + i * 30000, 202, i == 4);
        }
        std::sort(passings.begin(), passings.end());
        for (const auto &p : qAsConst(passings))
            feed(live, p.first, p.second.first, p.second.second);

        for (RunCompetitor *c : qAsConst(live.competitors)) {
            // The last lap before the red: 4, or kart 202's lap left open by its sector passing
            // before it entered the pit lane.
            const int base = pit && c->transponderId == 202 && sectors && !pitInAfterGreen ? 5 : 4;
            int after = 0;
            for (const RunLap *l : qAsConst(c->trackLaps)) {
                const QString where = QStringLiteral("kart %1, lap from %2 to %3")
                                          .arg(c->transponderId).arg(l->lapStartTimestamp - t0).arg(l->timestamp - t0);
                if (l->timestamp < green) {
                    QVERIFY2(l->keyOffset == 0, qPrintable(where));
                    continue;
                }
                // Every lap ending after the green lies wholly after it, on the restart's keys,
                // numbered on from the last lap before the red.
                QVERIFY2(l->lapStartTimestamp > green, qPrintable(where));
                QVERIFY2(l->keyOffset == RunLap::RestartKeyStep, qPrintable(where));
                QVERIFY2(l->lapNum == base + after, qPrintable(where + QStringLiteral(": lapNum %1").arg(l->lapNum)));
                if (after == 0 && !sectors)
                    QCOMPARE(l->lapTime, 0);
                if (after > 0 && l->isComplete)
                    QCOMPARE(l->lapTime, 30000);
                ++after;
            }
            QVERIFY(after >= 3);
            // Each lap holds its own keys: none is taken over by a later lap of the kart.
            for (const RunLap *l : qAsConst(c->trackLaps)) {
                if (l->has(RunLap::INVALID))
                    continue;
                const auto holds = [&](int key) {
                    const auto it = c->positions.constFind(key);
                    QVERIFY2(it != c->positions.constEnd() && it->lap == l,
                             qPrintable(QStringLiteral("kart %1, key %2 of lap %3 (offset %4)")
                                            .arg(c->transponderId).arg(key).arg(l->lapNum).arg(l->keyOffset)));
                };
                if (l->isComplete)
                    holds(l->endKey());
                if (QTest::currentTestFailed())
                    return;
                // The sector keys of the lines it passed (1 S1, 2 S2 here).
                for (const RunHit *h : l->hits) {
                    if (RunLine::isSector(h->laneId) && h->timestamp > l->lapStartTimestamp - 1)
                        holds(l->endKey() - 1000 + (h->laneId == RunLine::S1 ? 1 : 2));
                }
                if (QTest::currentTestFailed())
                    return;
            }
            QVERIFY(c->distance > RunLap::RestartKeyStep);
        }
        replayAndCompare(live, journal);
    }

    // Red flags split the field: some karts reach keys before the flag that others reach only
    // on the restart's keys, some drive on under the flag, some miss a sector line or stop in
    // the pit lane. A place at a key tells the order in which the field stood there, so the
    // journal's replay and a fresh ranking must give every lap the place it got live.
    void redFlagRestarts_placesAsLive_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("underRed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
            QTest::addRow("seed %u", seed) << seed << false;
        for (quint32 seed : {31u, 41u, 52u, 53u})
            QTest::addRow("passings under red, seed %u", seed) << seed << true;
    }
    void redFlagRestarts_placesAsLive()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, underRed);
        QRandomGenerator rnd(seed);
        const std::vector<StreamEvent> events = redFlagStream(rnd, underRed);
        const int karts = 8;
        const qint64 end = t0 + 14 * 60000;

        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        // Decoder batches of one to three passings; a flag goes in on its own.
        feedStream(live, events, rnd, 3);
        LapvaneClock::setFixed(end + 3600000);
        QVERIFY(live.competitors.size() >= karts);
        const QMap<int, QJsonObject> places = placesOf(live);
        const auto keyPlaces = keyPlacesOf(live);
        int withPlace = 0;
        for (const QJsonObject &o : places)
            withPlace += o.value(QStringLiteral("pos")).toInt() > 0;
        QVERIFY(withPlace > places.size() / 2);

        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const auto check = [&](VexoRun &run, const char *what) {
            sameKeyPlaces(keyPlaces, keyPlacesOf(run), what);
            samePlaces(places, placesOf(run), what);
        };
        check(restored, "replay");
        if (QTest::currentTestFailed())
            return;
        restored.rebuildLapPositions();
        check(restored, "replay ranked afresh");
        if (QTest::currentTestFailed())
            return;
        live.rebuildLapPositions();
        check(live, "live run ranked afresh");
    }

    // The same stream fed in calls of any size gives the same results, gaps included, and so
    // does its journal's replay, which knows no calls: a kart's gaps are those right after its
    // passing, not after the call that brought it with the passings of other karts.
    void redFlagRestarts_resultsAsLive_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("underRed");
        QTest::addColumn<int>("maxBatch");
        for (quint32 seed = 1; seed <= 24; ++seed)
            QTest::addRow("seed %u, calls of 1 to 3", seed) << seed << (seed % 3 == 0) << 3;
        for (quint32 seed = 101; seed <= 106; ++seed)
            QTest::addRow("seed %u, calls of 1 to 12", seed) << seed << (seed % 2 == 0) << 12;
    }
    void redFlagRestarts_resultsAsLive()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, underRed);
        QFETCH(int, maxBatch);
        QRandomGenerator rnd(seed);
        const std::vector<StreamEvent> events = redFlagStream(rnd, underRed);
        const qint64 shownAt = t0 + 14 * 60000 + 3600000;

        // After every call the results sent are those of a twin given the same calls that
        // sorts the race order afresh at every passing and every results pass.
        VexoRun live, sorted;
        RecordingLink link, sortedLink;
        live.setPlugin(&link);
        sorted.setPlugin(&sortedLink);
        sorted.results().keepRaceOrder = false;
        live.setCarsList(&carMap);
        sorted.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        startRacers(sorted);
        int seen = link.calls.size(), sortedSeen = sortedLink.calls.size(), calls = 0;
        feedStream({&live, &sorted}, events, rnd, maxBatch, [&] {
            ++calls;
            const QList<QJsonArray> got = resultsSent(link, seen);
            const QList<QJsonArray> want = resultsSent(sortedLink, sortedSeen);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(got.size(), want.size());
            for (int i = 0; i < got.size(); ++i)
                compareArrays(got.at(i), want.at(i), qPrintable(QStringLiteral("results of call %1 (%2)").arg(calls).arg(i)));
        });
        if (QTest::currentTestFailed())
            return;
        LapvaneClock::setFixed(shownAt);
        const QJsonArray rows = rowsOf(live);
        int timeGaps = 0;
        for (const QJsonValue &v : rows)
            timeGaps += v.toObject().value(QStringLiteral("raceGap")).toDouble() > 0;
        QVERIFY(timeGaps > 0);

        // One passing per call, the race order sorted afresh at each: what the kept order gives.
        VexoRun single;
        single.results().keepRaceOrder = false;
        single.setCarsList(&carMap);
        JournalTap singleJournal(&single);
        startRacers(single);
        feedStream(single, events, rnd, 1);
        const QString passingLines = QStringLiteral("(?:(?:MANUAL)?HIT|INSERTFLAG):");
        QCOMPARE(singleJournal.tagged(passingLines), journal.tagged(passingLines));
        LapvaneClock::setFixed(shownAt);
        compareArrays(rows, rowsOf(single), "results fed one passing per call");
        if (QTest::currentTestFailed())
            return;

        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        LapvaneClock::setFixed(shownAt);
        compareArrays(rows, rowsOf(restored), "results replayed");
    }

    // A batch handed over in pieces is one batch: what its first call began (the laps it deleted,
    // the first lap it changed) carries on to its end, as in one call.
    void batchInPieces_sameAsOneCall_data()
    {
        QTest::addColumn<int>("piece");
        for (int piece : {1, 2, 3, 7})
            QTest::newRow(qPrintable(QStringLiteral("pieces of %1").arg(piece))) << piece;
    }
    void batchInPieces_sameAsOneCall()
    {
        QFETCH(int, piece);
        QStringList lines{QStringLiteral("RUNPARAMS:{\"runId\":6,\"runStartTs\":%1}").arg(t0)};
        qint64 t = t0;
        auto hit = [&](int transponder, qint64 ts, int line) {
            lines << QStringLiteral("HIT:%1,%2,3000,%3").arg(transponder).arg(ts).arg(line);
        };
        auto laps = [&](int n) {
            for (int i = 0; i < n; ++i) {
                t += 30000;
                for (int transponder : {101, 202}) {
                    hit(transponder, t + transponder - 15000, RunLine::S1);
                    hit(transponder, t + transponder, RunLine::SF);
                }
            }
        };
        laps(3);
        hit(0, t + 5000, RunLine::Finish);
        laps(1);
        // A later finish takes the first one's place: the first is deleted.
        hit(0, t + 5000, RunLine::Finish);
        laps(3);

        VexoRun whole;
        RecordingLink wholeLink;
        whole.setPlugin(&wholeLink);
        whole.setCarsList(&carMap);
        replayJournal(whole, lines);
        QVERIFY(!wholeLink.named(RunEvent::runUpdated()).isEmpty());
        QCOMPARE(wholeLink.named(RunEvent::runUpdated()).last().payload.value("deletedLaps").toArray().size(), 1);

        VexoRun inPieces;
        RecordingLink piecesLink;
        inPieces.setPlugin(&piecesLink);
        inPieces.setCarsList(&carMap);
        replayJournal(inPieces, lines, piece);
        sameEvents(wholeLink, piecesLink, "batch in pieces");
    }

    // After a red flag the restart numbers its laps on from the last lap before the flag. An
    // edit before the restart, made once laps past it were run, must leave every lap as a run
    // built afresh shows it: numbers, cumulative times, best laps, places and results. Afresh:
    // the journal's replay, and a run fed the same passings in time with the lap deleted as soon
    // as it was run, or never deleted when it was restored (and that run's journal replayed).
    void restartNumbersAfterEdit_data()
    {
        QTest::addColumn<int>("lapIndex"); // racer 1's track lap (0: its opening passing); -1: none
        QTest::addColumn<int>("flag"); // the first restart's green deleted (0: none)
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("deleteInTime"); // deleted before the red, restored at the end
        QTest::addColumn<bool>("underRed"); // racer 1 passes the line once under the red
        QTest::addColumn<bool>("secondRed"); // a second red and restart later on
        QTest::addColumn<int>("pitStop"); // racer 1 stops in the pit lane: 1 in lap 3, 2 after the restart
        QTest::newRow("lap 2 deleted") << 2 << 0 << false << false << false << false << 0;
        QTest::newRow("lap 2 deleted, two restarts") << 2 << 0 << false << false << false << true << 0;
        QTest::newRow("lap 1 deleted") << 1 << 0 << false << false << false << false << 0;
        QTest::newRow("last lap before the red deleted") << 4 << 0 << false << false << false << false << 0;
        QTest::newRow("last lap before the red deleted, a lap under red") << 4 << 0 << false << false << true << false << 0;
        QTest::newRow("restart's opening lap deleted") << 5 << 0 << false << false << false << false << 0;
        QTest::newRow("first lap after the restart deleted") << 6 << 0 << false << false << false << false << 0;
        QTest::newRow("first lap after the restart deleted, two restarts") << 6 << 0 << false << false << false << true << 0;
        QTest::newRow("lap 2 deleted and restored") << 2 << 0 << true << false << false << false << 0;
        QTest::newRow("lap 2 deleted in time, restored after the restart") << 2 << 0 << true << true << false << false << 0;
        QTest::newRow("lap 2 deleted in time, restored, two restarts") << 2 << 0 << true << true << false << true << 0;
        QTest::newRow("last lap before the red deleted in time, restored") << 4 << 0 << true << true << false << false << 0;
        QTest::newRow("first lap after the restart deleted and restored") << 6 << 0 << true << false << false << false << 0;
        QTest::newRow("lap 2 deleted, a pit stop before the red") << 2 << 0 << false << false << false << false << 1;
        QTest::newRow("lap 2 deleted, a pit stop after the restart") << 2 << 0 << false << false << false << true << 2;
        QTest::newRow("lap 2 deleted in time, restored, a pit stop after the restart") << 2 << 0 << true << true << false << false << 2;
        QTest::newRow("first restart's green deleted, two restarts") << -1 << int(RunLine::Green) << false << false << false << true << 0;
        QTest::newRow("first restart's green deleted, a lap past the second deleted in time, restored")
            << 10 << int(RunLine::Green) << true << true << false << true << 0;
    }
    void restartNumbersAfterEdit()
    {
        QFETCH(int, lapIndex);
        QFETCH(int, flag);
        QFETCH(bool, restore);
        QFETCH(bool, deleteInTime);
        QFETCH(bool, underRed);
        QFETCH(bool, secondRed);
        QFETCH(int, pitStop);
        editAgainstInTime(lapIndex, flag, restore, deleteInTime, underRed, secondRed, pitStop, true, 0);
    }

    // The same edits with a pit entry (or exit) counted as a lap: it has a number of its own and
    // the laps after it go on from it, built in time or renumbered by the edit.
    void pitLapNumbersAfterEdit_data()
    {
        QTest::addColumn<int>("lapIndex");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("deleteInTime");
        QTest::addColumn<bool>("secondRed");
        QTest::addColumn<int>("pitStop"); // 1 in lap 3, 2 after the restart, 3 just before the red
        QTest::addColumn<bool>("pitExit");
        QTest::addColumn<int>("asLap"); // 1 the pit entry counts, 2 the pit exit
        QTest::newRow("lap 2 deleted, entry in lap 3") << 2 << false << false << false << 1 << true << 1;
        QTest::newRow("lap 2 deleted, entry in lap 3, no exit") << 2 << false << false << false << 1 << false << 1;
        QTest::newRow("lap 1 deleted, entry just before the red") << 1 << false << false << false << 3 << true << 1;
        QTest::newRow("lap 1 deleted, entry just before the red, no exit") << 1 << false << false << false << 3 << false << 1;
        QTest::newRow("last lap before the red deleted, entry just before the red") << 4 << false << false << false << 3 << true << 1;
        QTest::newRow("lap 2 deleted, entry after the restart, two restarts") << 2 << false << false << true << 2 << true << 1;
        QTest::newRow("lap 2 deleted, entry after the restart, no exit") << 2 << false << false << false << 2 << false << 1;
        QTest::newRow("first lap after the restart deleted, entry after it") << 6 << false << false << false << 2 << true << 1;
        QTest::newRow("lap 2 deleted in time, restored, entry in lap 3") << 2 << true << true << false << 1 << true << 1;
        QTest::newRow("lap 2 deleted in time, restored, entry after the restart") << 2 << true << true << true << 2 << true << 1;
        QTest::newRow("lap 2 deleted and restored, entry just before the red") << 2 << true << false << false << 3 << true << 1;
        QTest::newRow("lap 2 deleted, exit in lap 3") << 2 << false << false << false << 1 << true << 2;
        QTest::newRow("lap 1 deleted, exit just before the red") << 1 << false << false << false << 3 << true << 2;
        QTest::newRow("lap 2 deleted in time, restored, exit after the restart") << 2 << true << true << true << 2 << true << 2;
    }
    void pitLapNumbersAfterEdit()
    {
        QFETCH(int, lapIndex);
        QFETCH(bool, restore);
        QFETCH(bool, deleteInTime);
        QFETCH(bool, secondRed);
        QFETCH(int, pitStop);
        QFETCH(bool, pitExit);
        QFETCH(int, asLap);
        editAgainstInTime(lapIndex, 0, restore, deleteInTime, false, secondRed, pitStop, pitExit, asLap);
    }

    void editAgainstInTime(int lapIndex, int flag, bool restore, bool deleteInTime, bool underRed, bool secondRed,
                           int pitStop, bool pitExit, int asLap)
    {
        const qint64 base = t0 + 3000;
        const qint64 red = base + 4 * 30000 + 10000, green = red + 40000;
        const qint64 red2 = green + 4 * 30000 + 12000, green2 = red2 + 30000;
        QList<QPair<qint64, QPair<int, int>>> passings{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}}};
        if (secondRed)
            passings << qMakePair(red2, qMakePair(int(RunLine::Red), 0)) << qMakePair(green2, qMakePair(int(RunLine::Green), 0));
        // Racer 2 a second behind racer 1.
        for (int transponder : {101, 202}) {
            const qint64 lag = transponder == 101 ? 0 : 1000;
            for (int i = 0; i <= 4; ++i)
                passings.append({base + i * 30000 + lag, {RunLine::SF, transponder}});
            const qint64 stop = pitStop == 1 ? base + 2 * 30000 + 20000
                : pitStop == 3                 ? red - 6000
                                               : green + 5000 + 30000 + 20000;
            if (pitStop && transponder == 101) {
                passings.append({stop, {RunLine::PitIn, transponder}});
                if (pitExit)
                    passings.append({stop + 5000, {RunLine::PitOut, transponder}});
            }
            if (underRed && transponder == 101)
                passings.append({red + 20000, {RunLine::SF, transponder}});
            for (int i = 0; i <= 3; ++i)
                passings.append({green + 5000 + i * 30000 + lag, {RunLine::SF, transponder}});
            for (int i = 0; secondRed && i <= 2; ++i)
                passings.append({green2 + 5000 + i * 30000 + lag, {RunLine::SF, transponder}});
        }
        std::sort(passings.begin(), passings.end());
        const auto begin = [this, asLap](VexoRun &run) {
            run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                     {"runId", 4},
                                     {"preparation", QJsonArray{prepEntry(1, 101, 11), prepEntry(2, 202, 12)}},
                                     {"raceAdditionalParams", QJsonObject{{"pitInAsLap", asLap == 1}, {"pitOutAsLap", asLap == 2}}}},
                         QJsonObject());
        };
        const auto give = [](VexoRun &run, const QPair<qint64, QPair<int, int>> &p) {
            LapvaneClock::setFixed(p.first + 50);
            if (p.second.first < 0)
                run.insertFlag(p.first, p.second.first, 0);
            else
                feed(run, p.first, p.second.first, p.second.second);
        };

        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        begin(live);
        int lapId = -1;
        qint64 lapEnd = -1;
        for (const auto &p : qAsConst(passings)) {
            give(live, p);
            const RunCompetitor *one = live.competitors.value(1);
            if (lapIndex >= 0 && lapId < 0 && p.second.second == 101 && one->trackLaps.size() > lapIndex
                && one->trackLaps.at(lapIndex)->isComplete) {
                lapId = one->trackLaps.at(lapIndex)->lapId;
                lapEnd = p.first;
                if (deleteInTime)
                    live.deleteLap(lapId);
            }
        }
        QVERIFY(lapIndex < 0 || lapId >= 0);
        const QJsonArray before = allLapsOf(live);
        QMap<int, QJsonObject> client;
        for (const QJsonValue &v : before)
            client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        const int sent = link.named(RunEvent::runUpdated()).size();
        if (flag != 0) {
            // The first restart's green (not the start's).
            const RunLap *restart = nullptr;
            for (const RunLap *l : qAsConst(live.laps)) {
                if (!restart && l->lapCommand == flag && l->forceRestart)
                    restart = l;
            }
            QVERIFY(restart);
            live.deleteLap(restart->lapId);
        }
        if (lapId >= 0 && !deleteInTime)
            live.deleteLap(lapId);
        if (restore)
            live.undeleteLap(QJsonObject{{"runLapId", lapId}});
        // A lap each after the edit goes on from the numbers and keys it left.
        const qint64 last = passings.last().first;
        const QList<QPair<qint64, QPair<int, int>>> later{{last + 30000, {RunLine::SF, 101}},
                                                          {last + 31000, {RunLine::SF, 202}}};
        for (const auto &p : later)
            give(live, p);

        // A client merging the updates holds the full list: every lap whose number moved was sent.
        QSet<int> sentIds;
        for (const RecordingLink::Call &u : link.named(RunEvent::runUpdated()).mid(sent)) {
            for (const QJsonValue &v : u.payload.value(QStringLiteral("laps")).toArray()) {
                client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
                sentIds.insert(v.toObject().value(QStringLiteral("lapId")).toInt());
            }
            for (const QJsonValue &v : u.payload.value(QStringLiteral("deletedLaps")).toArray())
                client.remove(v.toObject().value(QStringLiteral("lapId")).toInt());
        }
        QMap<int, QJsonObject> full;
        for (const QJsonValue &v : allLapsOf(live))
            full.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        for (const QJsonValue &v : before) {
            const QJsonObject o = v.toObject();
            const int id = o.value(QStringLiteral("lapId")).toInt();
            if (full.contains(id) && full.value(id).value(QStringLiteral("lapNum")) != o.value(QStringLiteral("lapNum")))
                QVERIFY2(sentIds.contains(id), qPrintable(QStringLiteral("lap %1 renumbered, not sent").arg(id)));
        }
        QJsonArray merged, fullList;
        for (const QJsonObject &o : qAsConst(client))
            merged.append(o);
        for (const QJsonObject &o : qAsConst(full))
            fullList.append(o);
        // The type bits as sent trail one build behind (a deleted best lap shows it once more).
        compareArrays(withoutKeys(fullList, {QStringLiteral("intLapType")}), withoutKeys(merged, {QStringLiteral("intLapType")}),
                      "laps merged from the updates");

        VexoRun inTime;
        inTime.setCarsList(&carMap);
        JournalTap inTimeJournal(&inTime);
        begin(inTime);
        bool deleted = restore || lapId < 0;
        bool flagLeftOut = flag == 0;
        for (const auto &p : qAsConst(passings)) {
            if (!flagLeftOut && p.second.first == flag) {
                flagLeftOut = true;
                continue;
            }
            give(inTime, p);
            if (!deleted && p.first == lapEnd && p.second.second == 101) {
                inTime.deleteLap(lapId);
                deleted = true;
            }
        }
        for (const auto &p : later)
            give(inTime, p);
        // The keys too: every lap on the key offset of its restart, deleted ones as well.
        const auto offsets = [](const VexoRun &run) {
            QList<QPair<qint64, int>> out;
            for (const RunLap *l : run.laps)
                out.append({l->timestamp, l->keyOffset});
            return out;
        };
        QCOMPARE(offsets(live), offsets(inTime));
        // Without a flag the laps after it carry other ids.
        const auto withoutIds = [&](const QJsonArray &laps) {
            return flag != 0 ? withoutKeys(laps, {QStringLiteral("lapId")}) : laps;
        };
        LapvaneClock::setFixed(green + 4 * 3600000);
        compareArrays(withoutIds(lapsOf(live)), withoutIds(lapsOf(inTime)), "laps built in time");
        // No two counted laps share a number, nor go back (but a restart's opening lap, which has no time).
        for (const VexoRun *run : {&live, &inTime}) {
            const QList<RunLap *> &counted = run->competitors.value(1)->countedLaps;
            for (int k = 1; k < counted.size(); ++k) {
                const RunLap *l = counted.at(k);
                const int before = counted.at(k - 1)->lapNum;
                QVERIFY2(l->lapNum > before || (l->lapNum == before && l->isTrack() && l->lapTime == 0),
                         qPrintable(QStringLiteral("%1: counted lap %2 numbered %3 after %4")
                                        .arg(QLatin1String(run == &live ? "live" : "in time")).arg(l->lapId).arg(l->lapNum).arg(before)));
            }
        }
        // A kart's gap is kept from its last passing, an edit counts it again: lapped since.
        const QStringList gaps{QStringLiteral("raceGap")};
        compareArrays(withoutKeys(rowsOf(live), gaps), withoutKeys(rowsOf(inTime), gaps), "results built in time");
        VexoRun inTimeReplayed;
        inTimeReplayed.setCarsList(&carMap);
        replayJournal(inTimeReplayed, inTimeJournal.lines());
        LapvaneClock::setFixed(green + 4 * 3600000);
        compareArrays(withoutIds(lapsOf(live)), withoutIds(lapsOf(inTimeReplayed)), "laps built in time, replayed");
        if (QTest::currentTestFailed())
            return;
        replayAndCompare(live, journal);
    }

    void movedPitEntryAndFinish()
    {
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        live.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                  {"runId", 4},
                                  {"useAutoFinish", "LAPS"},
                                  {"autoFinishParam", 20},
                                  {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                              QJsonObject{{"pilotId", 502}, {"name", "Bob"}},
                                                              QJsonObject{{"pilotId", 503}, {"name", "Cat"}}}},
                                  {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                                         {"pilotId", 501}, {"name", "Team A"}}}}},
                      QJsonObject());
        qint64 t = t0 + 5000;
        for (int i = 0; i < 3; ++i)
            feed(live, t += 30000, RunLine::SF, 505);
        live.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
        feed(live, t + 10000, RunLine::PitIn, 505);
        feed(live, t + 50000, RunLine::PitOut, 505);
        t += 60000;
        for (int i = 0; i < 3; ++i)
            feed(live, t += 30000, RunLine::SF, 505);
        // The next announced change waits while the pit entry is moved.
        live.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 503}});
        RunCompetitor *team = live.competitors.value(50);
        RunLap *pitIn = team->pitLaps.first();
        live.moveLap(QJsonObject{{"runId", 4}, {"lapId", pitIn->lapId}, {"newTimestamp", double(pitIn->timestamp + 5000)}});
        QCOMPARE(team->pendingPilotChange.value("pilotId").toInt(), 503);
        live.finishRun(t + 1000);
        live.moveLap(QJsonObject{{"runId", 4}, {"lapId", live.finishFlagLap->lapId}, {"newTimestamp", double(t + 2000)}});
        QCOMPARE(live.autoFinish, 0);
        QCOMPARE(journal.tagged("MOVELAP:").size(), 2);
        QVERIFY(journal.tagged("DELETERUNLAP:").isEmpty());
        QVERIFY(journal.tagged("INSERTFLAG:").isEmpty());

        replayAndCompare(live, journal);
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(restored.autoFinish, 0);
        QCOMPARE(restored.competitors.value(50)->pendingPilotChange, team->pendingPilotChange);
        QCOMPARE(restored.competitors.value(50)->pilotId, team->pilotId);
    }

    // A kart switch moves laps between competitors, and with them their stints: the clients
    // hold the stints of every "intervals_report" so far, merged competitor by competitor, and
    // must hold the stints as computed afresh after it. No report was sent after a switch. A
    // malfunction switch also left the pit laps of the kart it merged that were deleted or
    // under a red without a competitor (restoring such a lap then found no one to give it to).
    void kartSwitchReportsStints_data()
    {
        QTest::addColumn<int>("competitorId");
        QTest::addColumn<int>("carId");
        QTest::addColumn<QString>("reason");
        QTest::newRow("malfunction onto a racer's kart, its pit stop under a red") << 1 << 12 << "malfunction";
        QTest::newRow("malfunction onto an anonymous kart, its pit entry deleted") << 1 << 13 << "malfunction";
        QTest::newRow("malfunction onto a kart no one drove") << 1 << 15 << "malfunction";
        QTest::newRow("re-seat onto a racer's kart") << 1 << 12 << "wrong_seat";
        QTest::newRow("re-seat onto a kart no one drove") << 1 << 15 << "wrong_seat";
        QTest::newRow("re-seat of a racer without laps") << 3 << 15 << "wrong_seat";
    }

    void kartSwitchReportsStints()
    {
        QFETCH(int, competitorId);
        QFETCH(int, carId);
        QFETCH(QString, reason);
        QMap<int, RunCar> cars = editCars(5);
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&cars);
        JournalTap journal(&live);
        startRacers(live);
        // Racer 1 (kart 11) stops early; racer 2 (kart 12) stops under a red; kart 13, no one's,
        // stops too, and that pit entry is deleted.
        const QVector<QPair<int, QPair<int, int>>> fed{
            {35000, {RunLine::SF, 101}}, {36000, {RunLine::SF, 202}}, {37000, {RunLine::SF, 303}},
            {65000, {RunLine::SF, 101}}, {66000, {RunLine::SF, 202}}, {67000, {RunLine::SF, 303}},
            {70000, {RunLine::PitIn, 101}}, {85000, {RunLine::PitOut, 101}},
            {96000, {RunLine::SF, 202}}, {97000, {RunLine::SF, 303}}, {100000, {RunLine::PitIn, 303}},
            {110000, {RunLine::SF, 101}}, {115000, {RunLine::PitOut, 303}}, {126000, {RunLine::SF, 202}},
            {130000, {RunLine::SF, 303}}, {140000, {RunLine::Red, 0}}, {145000, {RunLine::PitIn, 202}},
            {155000, {RunLine::PitOut, 202}}, {160000, {RunLine::Green, 0}}, {170000, {RunLine::SF, 101}},
            {180000, {RunLine::SF, 202}}, {185000, {RunLine::SF, 303}}, {200000, {RunLine::SF, 101}},
            {210000, {RunLine::SF, 202}}};
        for (const auto &f : fed)
            feed(live, t0 + f.first, f.second.first, f.second.second);
        RunLap *anonPit = nullptr;
        for (RunLap *l : qAsConst(live.laps)) {
            if (l->transponderId == 303 && l->has(RunLap::PITIN))
                anonPit = l;
        }
        QVERIFY(anonPit);
        const int anonPitId = anonPit->lapId;
        live.deleteLap(anonPitId);
        live.switchCar(QJsonObject{{"runId", 4}, {"competitorId", competitorId}, {"carId", carId},
                                   {"switchReason", reason}});

        // Every lap driven is someone's, deleted or not.
        for (const RunLap *l : qAsConst(live.lapsById)) {
            if (l->isReal())
                QVERIFY2(l->competitor, qPrintable(QStringLiteral("lap %1 of transponder %2 at %3")
                                                       .arg(l->lapId).arg(l->transponderId).arg(l->timestamp - t0)));
        }
        QHash<int, QPair<QJsonArray, QJsonArray>> client;
        for (const RecordingLink::Call &call : link.named(RunEvent::intervalsReport())) {
            for (const QJsonValue &v : call.payload.value(QStringLiteral("intervalsData")).toArray()) {
                const QJsonObject e = v.toObject();
                client.insert(e.value(QStringLiteral("competitorId")).toInt(),
                              {e.value(QStringLiteral("intervals")).toArray(), e.value(QStringLiteral("pilotsTotal")).toArray()});
            }
        }
        live.recalculatePilotIntervals();
        for (const RunCompetitor *c : qAsConst(live.competitors)) {
            const auto shown = client.value(c->competitorId);
            QVERIFY2(shown.first == c->stints.intervals,
                     qPrintable(QStringLiteral("competitor %1: shown %2, now %3").arg(c->competitorId)
                                    .arg(QString::fromUtf8(QJsonDocument(shown.first).toJson(QJsonDocument::Compact)),
                                         QString::fromUtf8(QJsonDocument(c->stints.intervals).toJson(QJsonDocument::Compact)))));
            QCOMPARE(shown.second, c->stints.pilotsTotal);
        }
        // The deleted pit entry comes back to whoever holds its laps now.
        RunLap *back = live.findLapById(anonPitId);
        QVERIFY(back);
        RunCompetitor *holder = back->competitor;
        live.undeleteLap(QJsonObject{{"runLapId", anonPitId}});
        QVERIFY(!back->has(RunLap::DELETED));
        QVERIFY(holder && holder->pitLaps.contains(back));

        VexoRun restored;
        restoreFrom(restored, journal, &cars);
        compareArrays(lapsOf(live), lapsOf(restored), "laps restored");
        compareArrays(rowsOf(live), rowsOf(restored), "results restored");
    }

    // A pit entry shows the average of the stint it opens. One that opens none any more shows 0,
    // as the stints computed afresh and a run restored from its journal (stints computed once, at
    // its end) give it; live it kept the average of the stint it opened before the edit.
    void pitEntryOpeningNoStint_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("opens"); // the pit entry opens a stint after the edit
        QTest::newRow("pit entry deleted") << "delete" << false;
        QTest::newRow("pit entry moved") << "move" << false;
        QTest::newRow("red put in before the pit entry") << "red" << false;
        QTest::newRow("green deleted, pit entry under the red") << "green after red" << false;
        QTest::newRow("green deleted, pit entry under the yellow") << "green after yellow" << true;
        QTest::newRow("yellow put in before the pit entry") << "yellow" << true;
        // A pilot set by hand computes the stints in a replay too; the pit entry deleted, then its
        // kart taken over by another racer, who takes the deleted lap too.
        QTest::newRow("pit entry deleted, its kart taken over") << "switch" << false;
    }
    void pitEntryOpeningNoStint()
    {
        QFETCH(QString, edit);
        QFETCH(bool, opens);
        VexoRun live;
        RecordingLink link;
        live.setPlugin(&link);
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        // Racers 1 (kart 11, transponder 101) and 2 (kart 12, 202) lap every 30 s; racer 1
        // stops in the pit lane.
        const bool switched = edit == QLatin1String("switch");
        const int pitter = 101;
        const int other = 202;
        qint64 t = t0 + 5000;
        auto lap = [&] {
            t += 30000;
            feed(live, t, RunLine::SF, pitter);
            feed(live, t + 700, RunLine::SF, other);
        };
        for (int i = 0; i < 3; ++i)
            lap();
        // A flag and its green between the last lap and the pit entry.
        if (edit.startsWith(QLatin1String("green"))) {
            feed(live, t + 2000, edit.endsWith(QLatin1String("red")) ? RunLine::Red : RunLine::Yellow, 0);
            feed(live, t + 5000, RunLine::Green, 0);
        }
        feed(live, t + 10000, RunLine::PitIn, pitter);
        feed(live, t + 40000, RunLine::PitOut, pitter);
        feed(live, t + 31000, RunLine::SF, other);
        t += 50000;
        for (int i = 0; i < 3; ++i)
            lap();
        RunCompetitor *stopped = nullptr;
        for (RunCompetitor *c : qAsConst(live.competitors)) {
            if (c->transponderId == pitter)
                stopped = c;
        }
        QVERIFY(stopped && !stopped->pitLaps.isEmpty());
        RunLap *pitIn = stopped->pitLaps.first();
        QVERIFY(pitIn->has(RunLap::PITIN));
        const int pitId = pitIn->lapId;
        QVERIFY(pitIn->avgLapTime > 0);
        QCOMPARE(stopped->stints.intervals.size(), 2);

        // What a client holds before the edit, then merged with the updates it is sent.
        QHash<int, QJsonObject> client;
        for (const QJsonValue &v : allLapsOf(live))
            client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        const int sent = link.named(RunEvent::runUpdated()).size();
        if (edit == QLatin1String("delete"))
            live.deleteLap(pitId);
        else if (edit == QLatin1String("move"))
            live.moveLap(QJsonObject{{"runId", 4}, {"lapId", pitId}, {"newTimestamp", double(pitIn->timestamp + 5000)}});
        else if (edit == QLatin1String("red") || edit == QLatin1String("yellow")) {
            live.insertFlag(pitIn->timestamp - 3000, edit == QLatin1String("red") ? RunLine::Red : RunLine::Yellow, 0);
            live.insertFlag(pitIn->timestamp + 35000, RunLine::Green, 0);
        } else if (switched) {
            live.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"pilotId", 7}});
            live.deleteLap(pitId);
            live.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 2}, {"carId", 11}, {"switchReason", "malfunction"}});
            QCOMPARE(live.findLapById(pitId)->competitor, live.competitors.value(2));
        } else {
            // The green after the flag (the run's first lap holds a green too).
            RunLap *green = nullptr;
            for (RunLap *l : qAsConst(live.laps)) {
                if (l->lapCommand == RunLine::Green && l->timestamp < pitIn->timestamp)
                    green = l;
            }
            QVERIFY(green && green->timestamp > t0);
            live.deleteLap(green->lapId);
        }
        const QList<RecordingLink::Call> updates = link.named(RunEvent::runUpdated()).mid(sent);
        QVERIFY(!updates.isEmpty());
        for (const RecordingLink::Call &u : updates) {
            QVERIFY(!u.payload.value(QStringLiteral("reloadAll")).toBool());
            for (const QJsonValue &v : u.payload.value(QStringLiteral("laps")).toArray())
                client.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
            for (const QJsonValue &v : u.payload.value(QStringLiteral("deletedLaps")).toArray())
                client.remove(v.toObject().value(QStringLiteral("lapId")).toInt());
        }
        QMap<int, QJsonObject> full;
        for (const QJsonValue &v : allLapsOf(live))
            full.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        // The type bits a lap is sent with trail its best marks (in lapFlags) by one build.
        const auto shown = [](QJsonObject o) {
            const int bestBits = RunLap::BESTLAP | (0x1F * RunLap::BESTSECTOR_0);
            o.insert(QStringLiteral("intLapType"), o.value(QStringLiteral("intLapType")).toInt() & ~bestBits);
            return o;
        };
        QJsonArray fullList, merged;
        for (auto it = full.cbegin(); it != full.cend(); ++it) {
            fullList.append(shown(it.value()));
            merged.append(shown(client.value(it.key())));
        }
        QCOMPARE(client.size(), full.size());
        compareArrays(fullList, merged, "laps merged from the updates");
        if (QTest::currentTestFailed())
            return;

        const auto stintsOf = [](const VexoRun &run) {
            QMap<int, QJsonArray> out;
            for (const RunCompetitor *c : qAsConst(run.competitors))
                out.insert(c->competitorId, c->stints.intervals);
            return out;
        };
        const QJsonArray laps = lapsOf(live);
        const QJsonArray rows = rowsOf(live);
        const QMap<int, QJsonArray> stints = stintsOf(live);
        // The last stints report shows them as they are now (their averages are the stints' own,
        // not read from the pit laps).
        bool reported = false;
        for (int i = link.calls.size() - 1; i >= 0 && !reported; --i) {
            const RecordingLink::Call &call = link.calls.at(i);
            if (call.kind != QLatin1String("signal") || call.event != RunEvent::intervalsReport())
                continue;
            reported = true;
            for (const QJsonValue &v : call.payload.value(QStringLiteral("intervalsData")).toArray()) {
                const QJsonObject e = v.toObject();
                QCOMPARE(e.value(QStringLiteral("intervals")).toArray(),
                         stints.value(e.value(QStringLiteral("competitorId")).toInt()));
            }
        }
        QVERIFY(reported);
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        compareArrays(laps, lapsOf(restored), "laps restored");
        compareArrays(rows, rowsOf(restored), "results restored");
        QCOMPARE(stintsOf(restored), stints);
        if (QTest::currentTestFailed())
            return;
        live.recalculatePilotIntervals();
        compareArrays(laps, lapsOf(live), "laps with the stints computed afresh");
        QCOMPARE(stintsOf(live), stints);
        QCOMPARE(live.findLapById(pitId)->avgLapTime != 0, opens);
    }

    // A pit lap holds the time driven by the real lap before it (its stint's average reads it),
    // set again by whatever walk times the laps before it: the run edited or fed late shows the
    // stints of the same passings and flags fed in time. expected: racer 1's pit entry's time
    // driven.
    void pitLapTimeDrivenAsFedInTime_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("expected");
        // The yellow ends the red before the lap: the walk setting the laps' flags ends at the
        // next flag, the time driven runs on past it.
        QTest::newRow("yellow put in under a red, pit entry past the next flag") << "yellow" << 60000;
        // The lap past the finish is invalid: it adds no time for the pit entry after it.
        QTest::newRow("finish put in the past") << "finish" << 60000;
        // A lap ending before the pit entry reaches the run after it.
        QTest::newRow("line passing reaching the run late") << "late" << 60000;
        // It ends a lap open past the pit entry (a sector passed after it): the entry lies in the
        // lap it closes.
        QTest::newRow("line passing reaching the run late, splitting the open lap") << "split" << 60000;
        // The pit entry deleted, a lap before it deleted, the pit entry restored.
        QTest::newRow("pit entry restored after a lap before it was deleted") << "restore" << 30000;
        // Both runs given it: the red's restart walked again (its lap under the red counts now),
        // the pit entry lies past the next restart.
        QTest::newRow("red deleted, pit entry past the next restart") << "red deleted" << 60000;
        // Both runs given it: the laps before the restart timed again, the pit laps past it with
        // no track lap after them (none to carry the difference from).
        QTest::newRow("lap deleted, pit laps past the next restart") << "lap deleted" << 30000;
    }
    void pitLapTimeDrivenAsFedInTime()
    {
        QFETCH(QString, edit);
        QFETCH(int, expected);
        VexoRun live, twin;
        RecordingLink link, twinLink;
        live.setPlugin(&link);
        twin.setPlugin(&twinLink);
        live.setCarsList(&carMap);
        twin.setCarsList(&carMap);
        JournalTap journal(&live);
        startRacers(live);
        startRacers(twin);
        struct Step {
            qint64 at;
            int line; // a flag's code, or the line passed by kart 101
        };
        // Racer 1 laps every 30 s, then enters the pit lane; late: what live is given after.
        QList<Step> steps{{5000, RunLine::SF}, {35000, RunLine::SF}, {65000, RunLine::SF}};
        QList<Step> late;
        qint64 pitAt = 70000;
        if (edit == QLatin1String("yellow")) {
            steps = {{5000, RunLine::SF}, {35000, RunLine::SF}, {40000, RunLine::Red}, {50000, RunLine::Yellow},
                     {65000, RunLine::SF}, {67000, RunLine::Yellow}};
            late = {{50000, RunLine::Yellow}};
        } else if (edit == QLatin1String("finish")) {
            steps << Step{95000, RunLine::SF};
            steps.insert(2, Step{50000, RunLine::Finish});
            late = {{50000, RunLine::Finish}};
            pitAt = 100000;
        } else if (edit == QLatin1String("late") || edit == QLatin1String("split")) {
            late = {{65000, RunLine::SF}};
        } else if (edit == QLatin1String("lap deleted")) {
            steps << Step{70000, RunLine::Red} << Step{80000, RunLine::Green};
            pitAt = 90000;
        } else if (edit == QLatin1String("red deleted")) {
            steps = {{5000, RunLine::SF}, {35000, RunLine::SF}, {40000, RunLine::Red}, {65000, RunLine::SF},
                     {70000, RunLine::Green}, {95000, RunLine::SF}, {100000, RunLine::Red}, {110000, RunLine::Green}};
            pitAt = 120000;
        }
        auto give = [this](VexoRun &run, const Step &s) {
            if (s.line == RunLine::Finish)
                run.finishRun(t0 + s.at);
            else if (s.line < 0)
                run.insertFlag(t0 + s.at, s.line, 0);
            else
                feed(run, t0 + s.at, s.line, 101);
        };
        for (const Step &s : qAsConst(steps)) {
            give(twin, s);
            bool isLate = false;
            for (const Step &l : qAsConst(late))
                isLate = isLate || (l.at == s.at && l.line == s.line);
            if (!isLate)
                give(live, s);
        }
        // In the pit lane and out before live is given what it missed.
        for (VexoRun *r : {&twin, &live}) {
            feed(*r, t0 + pitAt, RunLine::PitIn, 101);
            if (edit == QLatin1String("split"))
                feed(*r, t0 + pitAt + 10000, RunLine::S1, 101);
            feed(*r, t0 + pitAt + 30000, RunLine::PitOut, 101);
        }
        for (const Step &s : qAsConst(late))
            give(live, s);
        for (qint64 at : {pitAt + 45000, pitAt + 75000}) {
            if (edit == QLatin1String("lap deleted"))
                break;
            feed(twin, t0 + at, RunLine::SF, 101);
            feed(live, t0 + at, RunLine::SF, 101);
        }
        RunCompetitor *racer = live.competitors.value(1);
        QVERIFY(racer && !racer->pitLaps.isEmpty());
        RunLap *entry = racer->pitLaps.first();
        QVERIFY(entry->has(RunLap::PITIN));
        if (edit == QLatin1String("restore")) {
            const int entryId = entry->lapId;
            live.deleteLap(entryId);
            live.deleteLap(racer->trackLaps.at(2)->lapId);
            twin.deleteLap(twin.competitors.value(1)->trackLaps.at(2)->lapId);
            live.undeleteLap(QJsonObject{{"runLapId", entryId}});
            entry = live.findLapById(entryId);
            QVERIFY(entry && racer->pitLaps.contains(entry));
        } else if (edit == QLatin1String("lap deleted")) {
            for (VexoRun *r : {&live, &twin}) {
                const RunLap *last = r->competitors.value(1)->trackLaps.value(2);
                QVERIFY(last && last->timestamp == t0 + 65000);
                r->deleteLap(last->lapId);
            }
        } else if (edit == QLatin1String("red deleted")) {
            for (VexoRun *r : {&live, &twin}) {
                const RunLap *red = flagLap(*r, RunLine::Red);
                QVERIFY(red && red->timestamp == t0 + 40000);
                r->deleteLap(red->lapId);
            }
        }
        // The ids differ: the flags and passings given late are numbered later.
        const RunLap *twinEntry = twin.competitors.value(1)->pitLaps.value(0);
        QVERIFY(twinEntry && twinEntry->timestamp == entry->timestamp);
        QCOMPARE(twinEntry->cumulativeTime, expected);
        // What the stints show first (the first stint ends at the entry), then the time itself.
        QCOMPARE(resultRowOf(live.calculateResults(false), 1).value(QStringLiteral("firstIntervalAvgLapTime")),
                 resultRowOf(twin.calculateResults(false), 1).value(QStringLiteral("firstIntervalAvgLapTime")));
        QCOMPARE(racer->stints.intervals, twin.competitors.value(1)->stints.intervals);
        QCOMPARE(entry->cumulativeTime, expected);
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(restored.competitors.value(1)->stints.intervals, racer->stints.intervals);
    }
};

QTEST_GUILESS_MAIN(TestEditReplay)
#include "tst_editreplay.moc"
