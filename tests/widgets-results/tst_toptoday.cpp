/*
 * Tests the model behind the list of the day's best laps: filling it from JSON, merging newer
 * results, committing highlighted ones and showing cells. The clock is pinned to a fixed moment
 * around each test, because entry ages and default timestamps depend on it. Entries are built by a
 * helper that dates them relative to that moment, and another helper reduces the visible rows to
 * competitor ids in row order, so that one comparison checks both content and sorting.
 */
#include <QTreeView>

#include "lapvaneclock.h"
#include "toptodayresultsmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Milliseconds since the epoch, the unit shared by the pinned clock and the JSON timestamps.
const qint64 Now = 1765620000000;

// The number shown to the user and the competitor id are set to the same value, so a cell text can
// be traced back to its entry. By default an entry is one minute old.
QJsonObject entry(int competitorId, int bestLap, qint64 runId = 1, qint64 ageSecs = 60, const QString &model = "Sodi")
{
    return QJsonObject{{"num", QString::number(competitorId)},
                       {"name", QStringLiteral("Pilot %1").arg(competitorId)},
                       {"model", model},
                       {"bestLapTime", bestLap},
                       {"competitorId", competitorId},
                       {"runId", runId},
                       {"timestamp", Now - ageSecs * 1000}};
}

QList<int> shownCompetitors(const TopTodayResultsModel &model)
{
    QList<int> ids;
    for (const TopResultItem &item : model.shownResults())
        ids.append(item.competitorId);
    return ids;
}

} // namespace

class TopTodayTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and cleanup after it, so the pinned time never
    // carries over.
    void init() { LapvaneClock::setFixed(Now); }
    void cleanup() { LapvaneClock::reset(); }
    void setTopList_dropsEmptyAndSorts();
    void setTopList_keepsAtMostHundred();
    void cells();
    void merge_highlightsAndOverwrites();
    void merge_dropsEntriesOlderThanADay();
    void commit_listsEachLapOnce();
    void newRecordDefaults();
    void itemModelContract();
};

void TopTodayTest::setTopList_dropsEmptyAndSorts()
{
    TopTodayResultsModel model;
    // Competitor 2 has a lap time of 0 and the last object has none at all; both are dropped
    // before storing. The rest are sorted fastest first, 29500 before 31000.
    model.setTopList({entry(1, 31000), entry(2, 0), entry(3, 29500), QJsonObject{{"name", "no time"}}});
    QCOMPARE(shownCompetitors(model), QList<int>({3, 1}));
    QCOMPARE(model.storedResults().size(), 2);
    QCOMPARE(model.shownResults().at(0).result, QStringLiteral("29.500"));
}

void TopTodayTest::setTopList_keepsAtMostHundred()
{
    TopTodayResultsModel model;
    QJsonArray list;
    // The list arrives slowest first: entry i takes 60000 - 10 * i ms. Cutting to 100 before
    // sorting would keep 0 to 99; sorting first keeps 129 (58710 ms) down to 30 (59700 ms).
    for (int i = 0; i < 130; ++i)
        list.append(entry(i, 60000 - i * 10));
    model.setTopList(list);
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.shownResults().first().competitorId, 129);
    QCOMPARE(model.shownResults().last().competitorId, 30);
}

void TopTodayTest::cells()
{
    TopTodayResultsModel model;
    // Competitor 8 is faster, so it takes row 0 although it comes second. Its empty model name
    // leaves just the number in column 1, without a leading space.
    model.setTopList({entry(7, 61234), entry(8, 30000, 1, 60, QString())});
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("8"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Sodi 7"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("Pilot 7"));
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("1:01.234"));
    QCOMPARE(model.data(model.index(1, 3), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    // Rows set by setTopList are not highlighted, so their background is transparent.
    QCOMPARE(model.data(model.index(1, 3), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Результат"));
    QVERIFY(!model.data(model.index(5, 0)).isValid());
}

void TopTodayTest::merge_highlightsAndOverwrites()
{
    TopTodayResultsModel model;
    model.setTopList({entry(1, 31000, 5), entry(2, 32000, 5)});
    // Competitor 2 of run 5 improves; competitor 3 of run 6 is new.
    model.mergeTopResults({entry(2, 30000, 5), entry(3, 33000, 6)}, false);
    // Competitor 2 is matched by competitor and run and replaced, not added again, so three rows
    // remain: 30000, 31000, 33000.
    QCOMPARE(shownCompetitors(model), QList<int>({2, 1, 3}));
    QCOMPARE(model.data(model.index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(199, 255, 199));
    QCOMPARE(model.data(model.index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    QCOMPARE(model.data(model.index(2, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(199, 255, 199));
    // Passing true merges without highlighting: the new leader at 20000 ms lands in row 0 but is
    // not active.
    model.mergeTopResults({entry(4, 20000, 7)}, true);
    QVERIFY(!model.shownResults().at(0).active);
}

void TopTodayTest::merge_dropsEntriesOlderThanADay()
{
    TopTodayResultsModel model;
    // setTopList does not look at age, so both rows appear; the merge afterwards applies the
    // limit. 86400 s is exactly one day and stays, 86401 s goes.
    model.setTopList({entry(1, 31000, 5, 86401), entry(2, 32000, 5, 86400)});
    QCOMPARE(model.rowCount(), 2);
    model.mergeTopResults({entry(3, 33000, 6)}, true);
    QCOMPARE(shownCompetitors(model), QList<int>({2, 3}));
    QCOMPARE(model.storedResults().size(), 2);
}

void TopTodayTest::commit_listsEachLapOnce()
{
    TopTodayResultsModel model;
    model.setTopList({entry(1, 31000, 5)});
    model.mergeTopResults({entry(3, 30000, 6)}, false);
    // Commit moves the highlighted result into the stored list and clears its mark. If a pending
    // copy were left behind, the next merge would list competitor 3 twice.
    model.commitActiveResults();
    QCOMPARE(model.storedResults().size(), 2);
    for (const TopResultItem &item : model.storedResults())
        QVERIFY(!item.active);
    model.mergeTopResults({entry(4, 40000, 7)}, true);
    QCOMPARE(shownCompetitors(model), QList<int>({3, 1, 4}));
    QVERIFY(!model.shownResults().at(0).active);
}

void TopTodayTest::newRecordDefaults()
{
    const TopResultItem item;
    QCOMPARE(item.competitorId, -1);
    QCOMPARE(item.runId, qint64(-1));
    QCOMPARE(item.bestLapTime, 0);
    QVERIFY(!item.active);
    // This holds only because init has pinned the clock; a new record takes its timestamp from
    // there.
    QCOMPARE(item.timestamp.toMSecsSinceEpoch(), Now);
    QCOMPARE(TopResultItem::fromJson(QJsonObject{{"bestLapTime", 500}}).runId, qint64(-1));
    // A missing competitorId reads as 0 from JSON, unlike the -1 of a default record, while a
    // missing runId gives -1 both ways.
    QCOMPARE(TopResultItem::fromJson(QJsonObject{{"bestLapTime", 500}}).competitorId, 0);
}

void TopTodayTest::itemModelContract()
{
    TopTodayResultsModel model;
    // Attached before the first change so that it sees the signals of all the steps below; in this
    // mode a broken model rule fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTopList({entry(1, 31000), entry(2, 32000)});
    model.mergeTopResults({entry(3, 30000, 2), entry(4, 35000, 2), entry(5, 36000, 2)}, false);
    model.commitActiveResults();
    // Emptying a filled list is the last transition, where stale rows or indexes would show.
    model.setTopList({});
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TopTodayTest)
#include "tst_toptoday.moc"
