// The print preparation of run results: the "print_results" payload and the worker's guard.
#include "mainguiprintpreprocessor.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <thread>
#include <QtTest>

using namespace MainGui;

namespace {

// Sector s gets (s + 1) * 100, so 100, 200, 300 and so on, even for a lap whose time is 0. An
// empty "sectors" array in the payload therefore can't come from a lap that had none.
RunLogItem lapOf(int competitorId, int lapNum, int lapTime, int flags = 0)
{
    RunLogItem lap;
    lap.competitorId = competitorId;
    lap.lapNum = lapNum;
    lap.lapTime = lapTime;
    lap.flags = flags;
    for (int s = 0; s < RunLogItem::SectorCount; ++s)
        lap.sectors[size_t(s)] = (s + 1) * 100;
    return lap;
}

// The result points into the caller's vector. It holds as long as that vector lives and isn't
// changed, so pass a named vector, not a temporary.
QVector<const RunLogItem *> pointers(const QVector<RunLogItem> &laps)
{
    QVector<const RunLogItem *> out;
    for (const RunLogItem &l : laps)
        out.append(&l);
    return out;
}

} // namespace

// Qt Test pairs a slot with the "_data" slot of the same name and runs it once per row. Each test
// builds its own worker, so nothing set in one reaches another.
class TestMainGuiPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void payload_resultsLapsAndLists();
    void printCount_data();
    void printCount();
    void refusedWhileRunning_leavesNextPayloadUnchanged();
};

void TestMainGuiPrint::payload_resultsLapsAndLists()
{
    PrintPreprocessor worker;
    // Ten best sectors, S1 to S10, go in for competitor 1, while the lap entries checked below
    // must carry eight values.
    QJsonObject tenSectors;
    for (int s = 1; s <= 10; ++s)
        tenSectors.insert(QStringLiteral("S%1").arg(s), 1000);
    // Each entry covers one case: competitor 1 is complete, competitor 2 lacks "qualPos" and
    // "bestSectors" but has an unknown key, and competitor 3 is marked as removed.
    const QJsonArray results{
        QJsonObject{{"competitorId", 1}, {"qualPos", 1}, {"racePos", 2}, {"qualDiff", 0}, {"raceDiff", 500}, {"bestSectors", tenSectors}},
        QJsonObject{{"competitorId", 2}, {"racePos", 1}, {"raceGap", 7}, {"custom", "kept"}},
        QJsonObject{{"competitorId", 3}, {"qualPos", 2}, {"racePos", 3}, {"deletedCompetitor", true}}};
    QVERIFY(worker.setResults(results));
    // Of competitor 1's four laps two are expected in the payload, the second being the rejected
    // one. The lap of competitor -1 belongs to no result entry. The vector is a named local, so
    // the pointers stay valid until buildPayload() has run.
    const QVector<RunLogItem> laps{lapOf(1, 1, 30000), lapOf(1, 2, 0), lapOf(1, 3, 31000, RunLogItem::Deleted),
                                   lapOf(1, 4, 32000, RunLogItem::Rejected), lapOf(2, 1, 40000), lapOf(-1, 0, 0)};
    QVERIFY(worker.setLaps(pointers(laps)));
    RunCommentItem comment;
    comment.commentText = "Rain";
    // The 900 ms must be dropped, not rounded up: the expected second count at the end is built
    // from 12:00:00 sharp.
    comment.commentTime = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0, 900));
    QVERIFY(worker.setComments({comment}));
    QVERIFY(worker.setRunInfo(QJsonObject{{"runName", "Heat 9"}}));
    TopResultItem top;
    top.name = "Ann";
    top.model = "Junior";
    top.bestLapTime = 29000;
    QVERIFY(worker.setTopList({top}, "day", 28000));
    worker.printParams = QJsonObject{{"logo", true}};
    const QJsonObject p = worker.buildPayload();

    QCOMPARE(p.value("runName").toString(), QStringLiteral("Heat 9"));
    // No race name was set, yet the key has to be there with an explicit null. A missing key would
    // give an undefined value, for which isNull() is false.
    QVERIFY(p.value("raceName").isNull() && p.contains("raceName"));
    QCOMPARE(p.value("printParams").toObject(), (QJsonObject{{"logo", true}}));
    const QJsonArray qual = p.value("runResultsQual").toArray();
    const QJsonArray race = p.value("runResultsRace").toArray();
    QCOMPARE(qual.size(), 2);
    // Without "qualPos" an entry sorts before position 1; the removed competitor is in neither.
    QCOMPARE(qual.at(0).toObject().value("competitorId").toInt(), 2);
    QCOMPARE(race.at(0).toObject().value("competitorId").toInt(), 2);
    // "raceGap" comes out as "gap" in the race list. The same competitor has no such value for
    // qualifying, so the key is absent there instead of being 0.
    QCOMPARE(race.at(0).toObject().value("gap").toInt(), 7);
    QCOMPARE(race.at(0).toObject().value("custom").toString(), QStringLiteral("kept"));
    QVERIFY(!qual.at(0).toObject().contains("gap"));
    QCOMPARE(race.at(1).toObject().value("diff").toInt(), 500);
    const QJsonArray lapsList = race.at(1).toObject().value("lapsList").toArray();
    QCOMPARE(lapsList.size(), 2);
    // The maximum counts the laps that are listed: two for competitor 1 and one for competitor 2,
    // not the four laps given for competitor 1.
    QCOMPARE(p.value("maxLapsCount").toInt(), 2);
    QCOMPARE(lapsList.at(0).toObject().value("sectors").toArray().size(), 8);
    QCOMPARE(lapsList.at(1).toObject().value("lapType").toArray(), QJsonArray{"REJECTED"});
    QCOMPARE(lapsList.at(0).toObject().value("lapType").toArray(), QJsonArray());
    QVERIFY(!lapsList.at(0).toObject().contains("avgLapTime"));
    QCOMPARE(qual.at(1).toObject().value("lapsList").toArray(), lapsList);
    // Competitor 2 came without "bestSectors", so its lap has an empty array although lapOf()
    // filled the sectors.
    QCOMPARE(race.at(0).toObject().value("lapsList").toArray().at(0).toObject().value("sectors").toArray(), QJsonArray());
    QCOMPARE(p.value("topTodayList").toArray(), (QJsonArray{QJsonObject{{"name", "Ann"}, {"model", "Junior"}, {"lapTime", 29000}}}));
    QCOMPARE(p.value("absoluteTopResult").toInt(), 28000);
    QCOMPARE(p.value("runComments").toArray().at(0).toObject().value("commentTime").toVariant().toLongLong(),
             QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0)).toSecsSinceEpoch());
}

// A count below 1 is raised to 1, so 0 and -3 both give one copy, while 2 passes unchanged.
void TestMainGuiPrint::printCount_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("count");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("-3") << -3 << 1;
    QTest::newRow("2") << 2 << 2;
}

void TestMainGuiPrint::printCount()
{
    QFETCH(int, given);
    QFETCH(int, count);
    PrintPreprocessor worker;
    worker.setPrintCount(given);
    QCOMPARE(worker.buildPayload().value("printCount").toInt(), count);
}

// The semaphores make "a pass is running" a certain state instead of a matter of timing: inPass
// tells the test that the slot was entered, release lets it go on.
void TestMainGuiPrint::refusedWhileRunning_leavesNextPayloadUnchanged()
{
    PrintPreprocessor worker;
    QVERIFY(worker.setRunInfo(QJsonObject{{"runName", "First"}}));
    // A pass held on its thread: the printRun slot blocks it until released.
    QSemaphore inPass;
    QSemaphore release;
    QJsonObject firstPayload;
    // The worker object lives in the test's thread, so an automatic connection would queue the
    // slot there and hold nothing. A direct one runs it on the pass's own thread, where blocking
    // stops the pass.
    connect(&worker, &PrintPreprocessor::printRun, &worker, [&](QString, QString, QJsonObject p) {
        firstPayload = p;
        inPass.release();
        release.acquire();
    }, Qt::DirectConnection);
    QVERIFY(worker.startProcessing());
    QVERIFY(inPass.tryAcquire(1, 10000));
    QVERIFY(!worker.setRunInfo(QJsonObject{{"runName", "Second"}}));
    QVERIFY(!worker.setResults(QJsonArray{QJsonObject{{"competitorId", 1}}}));
    QVERIFY(!worker.setLaps({}));
    QVERIFY(!worker.startProcessing());
    release.release();
    // After wait() returns, the pass no longer writes firstPayload, so this thread can read it.
    QVERIFY(worker.wait(10000));
    QCOMPARE(firstPayload.value("runName").toString(), QStringLiteral("First"));
    // Refused setters must leave no trace: a payload built after the pass still has the first name
    // and no results.
    QCOMPARE(worker.buildPayload().value("runName").toString(), QStringLiteral("First"));
    QVERIFY(worker.buildPayload().value("runResultsRace").toArray().isEmpty());
    // The destructor waits for a running pass.
    auto *other = new PrintPreprocessor;
    QSemaphore otherIn;
    QSemaphore otherRelease;
    bool passEnded = false;
    connect(other, &PrintPreprocessor::printRun, other, [&](QString, QString, QJsonObject) {
        otherIn.release();
        otherRelease.acquire();
        passEnded = true;
    }, Qt::DirectConnection);
    QVERIFY(other->startProcessing());
    QVERIFY(otherIn.tryAcquire(1, 10000));
    // Released from another thread whenever it gets there; deleting a thread that still runs
    // would abort the program, so reaching the check means the destructor waited.
    std::thread releaser([&] { otherRelease.release(); });
    delete other;
    // The thread has to be joined before its object goes out of scope, or the program would
    // terminate. This also ends its use of otherRelease.
    releaser.join();
    QVERIFY(passEnded);
}

QTEST_MAIN(TestMainGuiPrint)
#include "tst_mainguiprint.moc"
