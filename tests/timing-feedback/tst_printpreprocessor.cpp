// The print data set of a stored run, built from results, laps and comments as a run gives them.
#include "printpreprocessor.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Every number is derived from the competitor id with its own factor, so no two of the four fields
// in a row are equal: competitor 3 gets qualDiff 30, qualGap 300, raceDiff 60 and raceGap 600. A
// diff or gap taken from the wrong session therefore shows up. An Undefined position leaves its
// key out altogether.
QJsonObject row(int competitorId, const QJsonValue &qualPos, const QJsonValue &racePos)
{
    QJsonObject r{{"competitorId", competitorId}, {"name", QStringLiteral("c%1").arg(competitorId)},
                  {"qualDiff", competitorId * 10}, {"qualGap", competitorId * 100},
                  {"raceDiff", competitorId * 20}, {"raceGap", competitorId * 200}};
    if (!qualPos.isUndefined())
        r.insert("qualPos", qualPos);
    if (!racePos.isUndefined())
        r.insert("racePos", racePos);
    return r;
}

// A negative lapTime leaves the key out while 0 is written as 0, so "no time" and "zero time" are
// two different inputs. lapType is present in both cases, as an empty array by default.
QJsonObject lap(int lapId, int competitorId, int lapTime, const QStringList &types = {})
{
    QJsonObject l{{"lapId", lapId}, {"competitorId", competitorId}, {"lapType", QJsonArray::fromStringList(types)}};
    if (lapTime >= 0)
        l.insert("lapTime", lapTime);
    return l;
}

// Keeps the order of the rows, so comparing the result checks membership and sorting at once. A
// row without the key gives 0.
QList<int> ids(const QJsonArray &rows, const char *key = "competitorId")
{
    QList<int> out;
    for (const QJsonValue &v : rows)
        out.append(v.toObject().value(QLatin1String(key)).toInt());
    return out;
}

} // namespace

// The tests set up a fresh PrintPreprocessor and call buildPayload() directly, with no thread
// involved. Only the emitPrint test starts it and receives the payload through the signal.
class TestPrintPreprocessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void payload_keysAndDefaults();
    void results_sortedByEachPosition_withDiffAndGap();
    void lapsList_leavesOutDeletedAndZeroLaps_data();
    void lapsList_leavesOutDeletedAndZeroLaps();
    void lapsList_perCompetitorInRunOrder();
    void emitPrint_sendsPrintResultsAndEndsLoop();
};

// No results and no laps are set, so the result lists must be empty and maxLapsCount 0.
// printCount, preview and additionalData are not set either: their values come from the
// preprocessor itself.
void TestPrintPreprocessor::payload_keysAndDefaults()
{
    PrintPreprocessor p;
    p.setRunInfo({{"runName", "Заезд 3"}, {"raceName", "Кубок"}, {"runStartTs", 1700000000000.0}, {"sortMode", 1}});
    p.setSortMode(1);
    p.setTopToday(QJsonArray{QJsonObject{{"bestLapTime", 31000}, {"name", "A"}}}, 29500);
    p.setComments(QJsonArray{QJsonObject{{"commentId", 1}, {"commentText", "rain"}, {"commentTime", "12:00"}}});
    p.printParams = {{"_RUNNAME", "Заезд 3"}};
    const QJsonObject out = p.buildPayload();

    // Both lists are sorted before the comparison, so only the set of keys counts. A key added to
    // or dropped from the payload fails here and must be changed in this list too.
    QStringList keys = out.keys();
    keys.sort();
    QStringList expected{"runName", "raceName", "runStartTs", "runResultsQual", "runResultsRace", "maxLapsCount",
                         "runComments", "absoluteTopResult", "topTodayList", "printCount", "preview", "sortType",
                         "additionalData", "printParams"};
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(out.value("runName").toString(), QStringLiteral("Заезд 3"));
    QCOMPARE(out.value("raceName").toString(), QStringLiteral("Кубок"));
    // The value does not fit in 32 bits, so it is read as a double, which holds it exactly.
    QCOMPARE(out.value("runStartTs").toDouble(), 1700000000000.0);
    QCOMPARE(out.value("printCount").toInt(), 1);
    // Compared as a QJsonValue because toBool() would also turn a missing or non-boolean value
    // into false.
    QCOMPARE(out.value("preview"), QJsonValue(false));
    QCOMPARE(out.value("sortType").toInt(), 1);
    QCOMPARE(out.value("additionalData").toObject(), QJsonObject());
    QCOMPARE(out.value("absoluteTopResult").toInt(), 29500);
    QCOMPARE(out.value("topTodayList").toArray().size(), 1);
    QCOMPARE(out.value("runComments").toArray().first().toObject().value("commentText").toString(), QStringLiteral("rain"));
    QCOMPARE(out.value("printParams").toObject().value("_RUNNAME").toString(), QStringLiteral("Заезд 3"));
    QCOMPARE(out.value("maxLapsCount").toInt(), 0);
    QVERIFY(out.value("runResultsQual").toArray().isEmpty());
}

// Qualification positions 3, 1, 2, 4 for competitors 1 to 4 give the order 2, 3, 1, 4. Race
// positions 1, 3, 2 and none give 4, 1, 3, 2.
void TestPrintPreprocessor::results_sortedByEachPosition_withDiffAndGap()
{
    PrintPreprocessor p;
    // Competitor 4 has no race position: it sorts first there.
    p.setResults({row(1, 3, 1), row(2, 1, 3), row(3, 2, 2), row(4, 4, QJsonValue(QJsonValue::Undefined))});
    const QJsonObject out = p.buildPayload();
    const QJsonArray qual = out.value("runResultsQual").toArray();
    const QJsonArray race = out.value("runResultsRace").toArray();
    QCOMPARE(ids(qual), (QList<int>{2, 3, 1, 4}));
    QCOMPARE(ids(race), (QList<int>{4, 1, 3, 2}));
    // The same competitor carries different diff and gap values in the two lists. row() fills the
    // source fields in every row, so a missing diff or gap cannot pass as equal.
    for (const QJsonValue &v : qual) {
        const QJsonObject r = v.toObject();
        QCOMPARE(r.value("diff"), r.value("qualDiff"));
        QCOMPARE(r.value("gap"), r.value("qualGap"));
    }
    for (const QJsonValue &v : race) {
        const QJsonObject r = v.toObject();
        QCOMPARE(r.value("diff"), r.value("raceDiff"));
        QCOMPARE(r.value("gap"), r.value("raceGap"));
    }
}

void TestPrintPreprocessor::lapsList_leavesOutDeletedAndZeroLaps_data()
{
    QTest::addColumn<QJsonObject>("lapObject");
    QTest::addColumn<bool>("printed");
    QTest::newRow("plain") << lap(1, 7, 31000) << true;
    QTest::newRow("rejected") << lap(1, 7, 31000, {"REJECTED"}) << true;
    QTest::newRow("pit") << lap(1, 7, 45000, {"PITIN"}) << true;
    QTest::newRow("deleted") << lap(1, 7, 31000, {"DELETED"}) << false;
    // DELETED stands second here, so looking at the first type alone would let the lap through.
    QTest::newRow("deleted among others") << lap(1, 7, 31000, {"REJECTED", "DELETED"}) << false;
    QTest::newRow("zero time") << lap(1, 7, 0) << false;
    QTest::newRow("no time") << lap(1, 7, -1) << false;
}

// Competitor 7 is first in both orders and owns the varied lap. Competitor 8 has one valid lap in
// every case, which keeps maxLapsCount at 1 whether or not the lap of competitor 7 is printed.
void TestPrintPreprocessor::lapsList_leavesOutDeletedAndZeroLaps()
{
    QFETCH(QJsonObject, lapObject);
    QFETCH(bool, printed);
    PrintPreprocessor p;
    p.setResults({row(7, 1, 1), row(8, 2, 2)});
    p.setLaps({lapObject, lap(2, 8, 33000)});
    const QJsonObject out = p.buildPayload();
    const QJsonObject race7 = out.value("runResultsRace").toArray().at(0).toObject();
    const QJsonObject qual7 = out.value("runResultsQual").toArray().at(0).toObject();
    QCOMPARE(race7.value("competitorId").toInt(), 7);
    // With nothing to print the key itself must be absent; an empty array would fail.
    QCOMPARE(race7.contains("lapsList"), printed);
    QCOMPARE(qual7.contains("lapsList"), printed);
    if (printed) {
        QCOMPARE(race7.value("lapsList").toArray(), QJsonArray{lapObject});
        QCOMPARE(qual7.value("lapsList").toArray(), QJsonArray{lapObject});
    }
    QCOMPARE(out.value("maxLapsCount").toInt(), 1);
}

void TestPrintPreprocessor::lapsList_perCompetitorInRunOrder()
{
    PrintPreprocessor p;
    // Qualification and race orders differ; each competitor's list lands in both of its rows.
    p.setResults({row(1, 2, 1), row(2, 1, 2), row(3, 3, 3)});
    // Laps of different competitors are interleaved. Competitor 1 keeps 1, 4 and 7 because 6 is
    // deleted; competitor 2 keeps only 2 because lap 5 has zero time.
    p.setLaps({lap(1, 1, 30000), lap(2, 2, 32000), lap(3, -1, 29000), lap(4, 1, 31000), lap(5, 2, 0),
               lap(6, 1, 30500, {"DELETED"}), lap(7, 1, 30100)});
    const QJsonObject out = p.buildPayload();
    const QJsonArray race = out.value("runResultsRace").toArray();
    const QJsonArray qual = out.value("runResultsQual").toArray();
    QCOMPARE(ids(race.at(0).toObject().value("lapsList").toArray(), "lapId"), (QList<int>{1, 4, 7}));
    QCOMPARE(ids(race.at(1).toObject().value("lapsList").toArray(), "lapId"), (QList<int>{2}));
    QCOMPARE(ids(qual.at(1).toObject().value("lapsList").toArray(), "lapId"), (QList<int>{1, 4, 7}));
    QCOMPARE(ids(qual.at(0).toObject().value("lapsList").toArray(), "lapId"), (QList<int>{2}));
    // Competitor 3 has no laps at all; the lap without a competitor goes nowhere.
    QVERIFY(!race.at(2).toObject().contains("lapsList"));
    QVERIFY(!qual.at(2).toObject().contains("lapsList"));
    // Counts printed laps: competitor 1 was given four, one of them deleted, which leaves three.
    QCOMPARE(out.value("maxLapsCount").toInt(), 3);
}

// QSignalSpy records over a direct connection, so the signal is counted although wait() blocks
// this thread without running an event loop. A successful wait() shows that the thread ended by
// itself after the one print.
void TestPrintPreprocessor::emitPrint_sendsPrintResultsAndEndsLoop()
{
    PrintPreprocessor p;
    QSignalSpy spy(&p, &PrintPreprocessor::printRun);
    p.start();
    QVERIFY(p.isRunning() || p.isFinished());
    p.emitPrint();
    QVERIFY(p.wait(5000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), QStringLiteral("print_preprocessor"));
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("print_results"));
    QCOMPARE(spy.first().at(2).value<QJsonObject>().value("printCount").toInt(), 1);
}

// Creates only a QCoreApplication, so the code under test must get by without widgets or a
// display.
QTEST_GUILESS_MAIN(TestPrintPreprocessor)
#include "tst_printpreprocessor.moc"
