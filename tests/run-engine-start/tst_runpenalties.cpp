/*
 * Checks how a run takes in penalties and assigned points, and how these change positions, journal
 * lines, comments and the signals sent to the plugin. Each test builds its own VexoRun, feeds it
 * the same small two-racer run, calls setPenalty or assignPoints and then compares the outcome.
 * Results are read either from the run itself or from the last refresh signal caught by a
 * WriterLink, while a JournalTap collects the journal lines. The clock and the data directory are
 * shared by the tests, so they are set up and cleared around each one.
 */
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "startutil.h"

#include <QDir>
#include <QtTest>

// Qt Test finds the tests as private slots; the helpers above them are not slots and so are not
// run as tests.
class TestRunPenalties : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();

    // Racer 1 laps in 30.0 s, racer 2 in 30.5 s.
    void startTwoRacers(VexoRun &run, int sortMode = 0)
    {
        // Competitors 1 and 2 are tied to 101 and 202, the numbers the passings below carry. Tests
        // that read qualPos use sortMode 0, those that read racePos use 1.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"sortMode", sortMode},
                                 {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                     QJsonObject());
        // Passings fall at t0 + 10000, 40000 and 70000 for racer 1 and at 10100, 40600 and 71100
        // for racer 2, so they are fed in time order. Three passings bound two laps.
        for (int i = 0; i < 3; ++i) {
            feed(run, t0 + 10000 + i * 30000, RunLine::SF, 101);
            feed(run, t0 + 10000 + i * 30500 + 100, RunLine::SF, 202);
        }
    }

    // The value is a QJsonValue so that tests can send numbers, text or null.
    static QJsonObject penalty(int competitorId, const QString &type, const QJsonValue &value)
    {
        return QJsonObject{{"runId", 4}, {"competitorId", competitorId}, {"penaltyType", type}, {"penaltyValue", value}};
    }

private slots:
    // Qt Test calls init and cleanup around every test function and every data row.
    void init() { LapvaneClock::setFixed(t0 + 1000); }
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void bestLapPenalty_movesQualifyingLeaderBack()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startTwoRacers(run);
        const QJsonObject before = run.calculateResults(false);
        QCOMPARE(resultRowOf(before, 1).value("qualPos").toInt(), 1);
        const int best1 = resultRowOf(before, 1).value("bestLapTime").toInt();
        QCOMPARE(resultRowOf(before, 2).value("bestLapTime").toInt() - best1, 500);

        // Drops the signals from the setup, so the refresh read below must come from setPenalty.
        link.calls.clear();
        const QJsonObject p = penalty(1, "bestLapTimePenalty", 1000);
        run.setPenalty(p);

        QCOMPARE(journal.tagged("SETPENALTY:").size(), 1);
        QCOMPARE(jsonAfter(journal.tagged("SETPENALTY:").first(), "SETPENALTY:"), p);
        const QJsonObject after = link.lastSignal(RunEvent::refreshRunResults());
        const QJsonObject row = resultRowOf(after, 1);
        QCOMPARE(row.value("qualPos").toInt(), 2);
        // Racer 1 is ranked with 30000 + 1000 = 31000 ms against 30500 ms, hence 500 behind. The
        // reported bestLapTime stays the driven one.
        QCOMPARE(row.value("qualDiff").toInt(), 500);
        QCOMPARE(row.value("bestLapTime").toInt(), best1);
        QCOMPARE(resultRowOf(after, 2).value("qualPos").toInt(), 1);
        QVERIFY(!run.modified);
    }

    void setPenalty_valuesAndReplacement_data()
    {
        QTest::addColumn<QJsonValue>("first");
        QTest::addColumn<QJsonValue>("second");
        QTest::addColumn<qint64>("expected");
        // A sum would give -2 here; replacing gives -1.
        QTest::newRow("set twice replaces") << QJsonValue(-1) << QJsonValue(-1) << qint64(-1);
        QTest::newRow("numeric text") << QJsonValue(3) << QJsonValue(" 15") << qint64(15);
        QTest::newRow("text that is no number") << QJsonValue(3) << QJsonValue("abc") << qint64(0);
        QTest::newRow("missing value keeps an entry at 0") << QJsonValue(2) << QJsonValue() << qint64(0);
        // 9000000000 does not fit in 32 bits, so the value must stay 64-bit from parsing to
        // storage.
        QTest::newRow("large value") << QJsonValue(1) << QJsonValue("9000000000") << qint64(9000000000LL);
    }
    void setPenalty_valuesAndReplacement()
    {
        QFETCH(QJsonValue, first);
        QFETCH(QJsonValue, second);
        QFETCH(qint64, expected);
        VexoRun run;
        startTwoRacers(run, 1);
        run.setPenalty(penalty(2, "lapsPenalty", first));
        QJsonObject again = penalty(2, "lapsPenalty", second);
        // Only the second call carries an order, so finding 4 afterwards shows that the stored
        // entry took over the new call's fields.
        again.insert("penaltyOrder", 4);
        if (second.isUndefined())
            again.remove("penaltyValue");
        run.setPenalty(again);
        RunCompetitor *c = run.competitors.value(2);
        QCOMPARE(c->penalties.size(), 1);
        QCOMPARE(c->penaltyValue("lapsPenalty"), expected);
        QCOMPARE(c->penalties.first().penaltyOrder, 4);
    }

    void posPenalty_onRaceLeader()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        startTwoRacers(run, 1);
        QCOMPARE(resultRowOf(run.calculateResults(false), 1).value("racePos").toInt(), 1);
        run.setPenalty(penalty(1, "posPenalty", 1));
        const QJsonObject after = link.lastSignal(RunEvent::refreshRunResults());
        QCOMPARE(resultRowOf(after, 2).value("racePos").toInt(), 1);
        QCOMPARE(resultRowOf(after, 1).value("racePos").toInt(), 2);
        // The leader pointer has to follow the penalised order, not just the rows in the signal.
        QCOMPARE(run.leader, run.competitors.value(2));
    }

    void setPenalty_unknownCompetitorStillJournalsAndRecalculates()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startTwoRacers(run);
        // Needed for the exact signal count below, which must cover setPenalty alone.
        link.calls.clear();
        run.setPenalty(penalty(99, "lapsPenalty", 2));
        QCOMPARE(journal.tagged("SETPENALTY:").size(), 1);
        QCOMPARE(link.named(RunEvent::refreshRunResults()).size(), 2);
        // qAsConst keeps the range loop from detaching the Qt container.
        for (const RunCompetitor *c : qAsConst(run.competitors))
            QVERIFY(c->penalties.isEmpty());
    }

    void setPenalty_commentEveryCall()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        startTwoRacers(run);
        QJsonObject p = penalty(1, "totalTimePenalty", 5000);
        p.insert("comment", "Jump start");
        run.setPenalty(p);
        run.setPenalty(p);
        // Comments pile up with each call, while the penalty of the same type is replaced and
        // remains a single entry.
        QCOMPARE(run.comments.size(), 2);
        QCOMPARE(run.comments.last().commentText, QStringLiteral("Jump start"));
        QCOMPARE(run.comments.last().commentId, 2);
        // The time is that of the fixed clock, although the passings already reach t0 + 71100.
        QCOMPARE(run.comments.last().commentTime.toMSecsSinceEpoch(), t0 + 1000);
        QCOMPARE(link.lastSignal(RunEvent::runCommentsList()).value("comments").toArray().size(), 2);
        QCOMPARE(run.competitors.value(1)->penalties.size(), 1);
    }

    void setPenalty_archivedRunIsMarkedNotJournaled()
    {
        VexoRun run;
        JournalTap journal(&run);
        startTwoRacers(run);
        run.fromArchive = true;
        // Counted after the setup, so any extra line would come from setPenalty. An archived run
        // records the change through its modified flag instead.
        const int lines = journal.lines().size();
        run.setPenalty(penalty(1, "pitsPenalty", 1));
        QVERIFY(run.modified);
        QCOMPARE(journal.lines().size(), lines);
        QCOMPARE(run.competitors.value(1)->penaltyValue("pitsPenalty"), qint64(1));
    }

    void assignPoints_replacesAndAddsBestLapPoints()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        startTwoRacers(run);
        const QJsonObject points{{"assignedPoints", QJsonArray{QJsonObject{{"competitorId", 1}, {"points", 25}},
                                                               QJsonObject{{"points", 3}},
                                                               QJsonObject{{"competitorId", 77}, {"points", 3}}}},
                                 {"bestLapPoints", 1.5},
                                 {"bestLapCompetitorId", 2}};
        run.assignPoints(points);
        run.assignPoints(points);
        QCOMPARE(run.competitors.value(1)->points, 25.0);
        // Racer 2 has no list entry, so the bonus adds up over both calls: 1.5 + 1.5 = 3. Racer
        // 1's listed 25 is replaced and does not become 50.
        QCOMPARE(run.competitors.value(2)->points, 3.0);
        QCOMPARE(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 2).value("points").toDouble(), 3.0);
        QVERIFY(!run.modified);

        // With no matching competitor and no bestLapPoints, nothing changes and no signal goes
        // out.
        link.calls.clear();
        run.assignPoints(QJsonObject{{"assignedPoints", QJsonArray{QJsonObject{{"competitorId", -1}, {"points", 9}}}},
                                     {"bestLapCompetitorId", 2}});
        QVERIFY(link.calls.isEmpty());

        run.fromArchive = true;
        run.assignPoints(QJsonObject{{"assignedPoints", QJsonArray{QJsonObject{{"competitorId", 2}, {"points", 10}}}}});
        QVERIFY(run.modified);
        QCOMPARE(run.competitors.value(2)->points, 10.0);
    }
};

// Runs without a GUI application. The moc include is needed because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestRunPenalties)
#include "tst_runpenalties.moc"
