/*
 * Checks RunLogModel, which merges JSON run logs into a table of laps, and RunLogDelegate, which
 * paints its cells. setRunLog loads a whole log and updateRunLog merges later laps and deletions.
 * The model keeps one list in id order, which still holds deleted laps, and one in time order for
 * display, narrowed by an optional competitor filter. The tests compare these lists, the change
 * signals and the text and colours of cells, partly from data tables and partly by random merges
 * against a simple reference. The delegate is painted into small images whose dark pixels are
 * counted.
 */
#include <QTreeView>

#include "runlogdelegate.h"
#include "runlogmodel.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Laps are placed at small offsets from this base, and only their order matters. The value needs
// more than 32 bits, but it is below 2^53, so it would stay exact even as a double in JSON.
const qint64 Start = 1765600000000;

// Keys in extra replace the defaults, since insert() overwrites an existing key. By default lapNum
// equals currentLapNum, which makes the lap the current one, and competitorId is 1, which the
// filter tests rely on.
QJsonObject lap(int lapId, qint64 ts, const QJsonObject &extra = {})
{
    QJsonObject o{{"lapId", lapId},
                  {"timestamp", ts},
                  {"competitorId", 1},
                  {"num", "7"},
                  {"name", "Pilot"},
                  {"lapNum", 1},
                  {"currentLapNum", 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The deletedLaps key is added only when there is something to delete, while laps is present even
// when empty.
QJsonObject runLog(const QJsonArray &laps, const QJsonArray &deleted = {})
{
    QJsonObject o{{"runId", 12}, {"runName", "Heat 3"}, {"laps", laps}};
    if (!deleted.isEmpty())
        o.insert("deletedLaps", deleted);
    return o;
}

// Reads the visible rows, so with a filter set it lists only the laps that pass it, in display
// order.
QList<int> shownIds(const RunLogModel &model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.lapAt(row)->lapId);
    return ids;
}

// The strict comparison lets laps with equal timestamps stand in either order.
bool timeOrdered(const QVector<RunLogItem *> &list)
{
    return std::is_sorted(list.begin(), list.end(),
                          [](const RunLogItem *a, const RunLogItem *b) { return a->timestamp < b->timestamp; });
}

// Finds the column by its key, so the tests that use it do not depend on column positions.
QModelIndex cell(const RunLogModel &model, int row, const QString &key)
{
    return model.index(row, model.columnOf(key));
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data is not a test of its own but
// fills the table for the slot with the same name, which then runs once per row.
class RunLogTest : public QObject
{
    Q_OBJECT
private slots:
    void load_anyOrderEndsTimeOrdered();
    void update_smallerIdKeepsIdOrder();
    void load_missingKeysAndDefaults();
    void sectorsAndFlags();
    void deletedLaps_data();
    void deletedLaps();
    void deletedLap_updateDoesNotBringItBack();
    void text_data();
    void text();
    void colours_data();
    void colours();
    void filter_darkensAndKeepsTransparent();
    void filter_showsCompetitorAndFlagLaps();

    void updates_announceInsertMoveAndChange();
    void updates_persistentIndexFollowsLap();
    void updates_randomAgainstReference_data();
    void updates_randomAgainstReference();
    void emptyPayloadChangesNothing();

    void delegate_ruleAboveLeaderLap();
    void delegate_positionChange();
};

void RunLogTest::load_anyOrderEndsTimeOrdered()
{
    RunLogModel model;
    // The tester listens to the model's signals and checks its structure after each change; a
    // broken rule fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setRunLog(runLog({lap(5, Start + 500), lap(2, Start + 100), lap(9, Start + 300), lap(1, Start + 400)}));
    QCOMPARE(reset.count(), 1);
    // By time the laps are 2 at 100, 9 at 300, 1 at 400 and 5 at 500, so the result follows
    // neither the input order nor the ids.
    QCOMPARE(shownIds(model), QList<int>({2, 9, 1, 5}));
    QCOMPARE(model.runId, qint64(12));
    QCOMPARE(model.runName, QStringLiteral("Heat 3"));
    QList<int> ids;
    for (const RunLogItem *item : model.lapsById())
        ids.append(item->lapId);
    QCOMPARE(ids, QList<int>({1, 2, 5, 9}));
}

void RunLogTest::update_smallerIdKeepsIdOrder()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(10, Start + 100), lap(11, Start + 200)}));
    model.updateRunLog(runLog({lap(3, Start + 150)}));
    QList<int> ids;
    for (const RunLogItem *item : model.lapsById())
        ids.append(item->lapId);
    // The late id 3 has to go in front of 10 and 11 in the id list instead of being appended,
    // while on screen its time of 150 puts it between them.
    QCOMPARE(ids, QList<int>({3, 10, 11}));
    QCOMPARE(shownIds(model), QList<int>({10, 3, 11}));
}

void RunLogTest::load_missingKeysAndDefaults()
{
    RunLogModel model;
    model.setRunLog(runLog({QJsonObject{{"lapId", 1}, {"timestamp", Start}}}));
    const RunLogItem *item = model.lapAt(0);
    // A missing pilot is -1, but a missing competitor, car or client is 0, so the two groups need
    // different checks for "none".
    QCOMPARE(item->pilotId, -1);
    QCOMPARE(item->changingPilotId, -1);
    QCOMPARE(item->competitorId, 0);
    QCOMPARE(item->carId, 0);
    QCOMPARE(item->clientId, 0);
    QVERIFY(item->name.isEmpty());
}

void RunLogTest::sectorsAndFlags()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, {{"sectors", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                           {"lapType", QJsonArray{"INVALID", "MANUAL", "PITIN"}},
                                           {"lapFlags", QJsonArray{"YELLOW", "BESTSECTOR_2", "BESTSECTOR_8",
                                                                   "BESTSECTOR_", "BESTLAP"}}})}));
    const RunLogItem *item = model.lapAt(0);
    QCOMPARE(item->sectors[0], 1);
    QCOMPARE(item->sectors[7], 8);
    // An exact comparison, so MANUAL and the best sector names must not set a bit here.
    QCOMPARE(item->flags, RunLogItem::Invalid | RunLogItem::PitIn | RunLogItem::Yellow | RunLogItem::BestLap);
    QCOMPARE(item->bestSectorMarks[2], 1);
    int marks = 0;
    for (int mark : item->bestSectorMarks)
        marks += mark;
    // Only BESTSECTOR_2 leaves a mark. The number 8 and the name without a number are ignored, so
    // the sum over all marks is 1.
    QCOMPARE(marks, 1);

    // An update without sectors keeps them; flags and marks are rebuilt.
    model.updateRunLog(runLog({lap(1, Start, {{"sectors", QJsonArray{11}}, {"lapFlags", QJsonArray{"GREEN"}}})}));
    // Read through the pointer taken before the update, so the lap must be changed in place and
    // not replaced. The one-element array writes only the first sector, and the second keeps its
    // 2.
    QCOMPARE(item->sectors[0], 11);
    QCOMPARE(item->sectors[1], 2);
    // The new payload has no lapType, and the bits from the first load are gone: flags are built
    // afresh from each payload and not added to the old ones.
    QCOMPARE(item->flags, int(RunLogItem::Green));
    QCOMPARE(item->bestSectorMarks[2], 0);
}

void RunLogTest::deletedLaps_data()
{
    QTest::addColumn<QJsonArray>("initial");
    QTest::addColumn<QJsonArray>("deleted");
    QTest::addColumn<QList<int>>("rows");
    // Laps 2 and 3 share a timestamp, so time alone cannot tell which of them a deletion means.
    const QJsonArray three{lap(1, Start + 100), lap(2, Start + 200), lap(3, Start + 200)};
    QTest::newRow("empty model") << QJsonArray{} << QJsonArray{QJsonObject{{"lapId", 1}, {"timestamp", Start}}}
                                 << QList<int>{};
    QTest::newRow("unknown lap") << three << QJsonArray{QJsonObject{{"lapId", 7}, {"timestamp", Start + 200}}}
                                 << QList<int>{1, 2, 3};
    // Lap 2 exists, but at 200 and not at 100. A deletion needs both id and timestamp to match, so
    // nothing is removed.
    QTest::newRow("wrong timestamp") << three << QJsonArray{QJsonObject{{"lapId", 2}, {"timestamp", Start + 100}}}
                                     << QList<int>{1, 2, 3};
    QTest::newRow("same timestamp, by id") << three << QJsonArray{QJsonObject{{"lapId", 3}, {"timestamp", Start + 200}}}
                                           << QList<int>{1, 2};
}

void RunLogTest::deletedLaps()
{
    QFETCH(QJsonArray, initial);
    QFETCH(QJsonArray, deleted);
    QFETCH(QList<int>, rows);
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRunLog(runLog(initial));
    // Written out by hand because runLog() would add a laps key, and a payload with deletions
    // alone has to work as well.
    model.updateRunLog(QJsonObject{{"runId", 12}, {"deletedLaps", deleted}});
    QCOMPARE(shownIds(model), rows);
}

void RunLogTest::deletedLap_updateDoesNotBringItBack()
{
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRunLog(runLog({lap(1, Start + 100), lap(2, Start + 200)}));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.updateRunLog(runLog({}, {QJsonObject{{"lapId", 1}, {"timestamp", Start + 100}}}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(shownIds(model), QList<int>({2}));
    // The deleted lap leaves the display but stays in the id list, which is how a later update for
    // it can be recognised.
    QCOMPARE(model.lapsById().size(), 2);
    model.updateRunLog(runLog({lap(1, Start + 150, {{"lapTime", 30000}})}));
    QCOMPARE(shownIds(model), QList<int>({2}));
    // The update still reaches the stored lap, although the lap stays hidden.
    QCOMPARE(model.lapsById().at(0)->lapTime, 30000);
}

void RunLogTest::text_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // An asterisk marks a position from a lap that is no longer the current one: lap 3 of 5 shows
    // "*2", lap 5 of 5 shows "2".
    QTest::newRow("earlier lap position") << QJsonObject{{"lapNum", 3}, {"currentLapNum", 5}, {"lapPosition", 2}}
                                         << "LAPPOS" << "*2";
    QTest::newRow("current lap position") << QJsonObject{{"lapNum", 5}, {"currentLapNum", 5}, {"lapPosition", 2}}
                                          << "LAPPOS" << "2";
    QTest::newRow("no position") << QJsonObject{{"lapPosition", 0}} << "LAPPOS" << "";
    // PITIN comes second in the array and there is a position as well, so this fixes the priority:
    // pit in, then pit out, then the position.
    QTest::newRow("pit in wins over pit out")
        << QJsonObject{{"lapPosition", 2}, {"lapType", QJsonArray{"PITOUT", "PITIN"}}} << "LAPPOS" << "PIT IN";
    QTest::newRow("pit out") << QJsonObject{{"lapType", QJsonArray{"PITOUT"}}} << "LAPPOS" << "PIT OUT";
    // The number is shown divided by 1000 with three decimals, and zero or less gives an empty
    // cell.
    QTest::newRow("battery") << QJsonObject{{"batteryVoltage", 3215}} << "BATTV" << "3.215";
    QTest::newRow("no battery") << QJsonObject{{"batteryVoltage", 0}} << "BATTV" << "";
    QTest::newRow("negative battery") << QJsonObject{{"batteryVoltage", -5}} << "BATTV" << "";
    QTest::newRow("transponder") << QJsonObject{{"transponderId", 1234}} << "TR" << "1234";
    QTest::newRow("no transponder") << QJsonObject{{"transponderId", 0}} << "TR" << "";
    QTest::newRow("current lap") << QJsonObject{{"currentLapNum", 4}} << "#" << "4";
    QTest::newRow("no current lap") << QJsonObject{{"currentLapNum", 0}} << "#" << "";
    QTest::newRow("lap number") << QJsonObject{{"lapNum", 3}} << "LN" << "3";
    // 61234 ms is one minute and 1.234 seconds. The sector below stays under a minute and is shown
    // without a minutes part.
    QTest::newRow("lap time") << QJsonObject{{"lapTime", 61234}} << "LAPTIME" << "01:01.234";
    // Sector keys count from 0, so SECT_1 is the second entry, 21500.
    QTest::newRow("second sector") << QJsonObject{{"sectors", QJsonArray{20000, 21500}}} << "SECT_1" << "21.500";
    QTest::newRow("name") << QJsonObject{} << "NAME" << "Pilot";
    QTest::newRow("number") << QJsonObject{} << "NUM" << "7";
}

void RunLogTest::text()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, key);
    QFETCH(QString, text);
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, extra)}));
    QCOMPARE(model.data(cell(model, 0, key)).toString(), text);
    // The edit role gives the same formatted text as the display role and not the raw number.
    QCOMPARE(model.data(cell(model, 0, key), Qt::EditRole).toString(), text);
}

void RunLogTest::colours_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    const QColor none(Qt::transparent);
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    QTest::newRow("plain lap") << QJsonObject{} << "NAME" << none << black;
    // A negative lapCommand marks a flag lap, and its flag colours the other columns too. The real
    // laps further down show the flag only in certain columns.
    QTest::newRow("green flag lap, any column")
        << QJsonObject{{"lapCommand", -2}, {"lapFlags", QJsonArray{"GREEN"}}} << "NAME" << QColor(69, 227, 83) << black;
    QTest::newRow("red flag lap") << QJsonObject{{"lapCommand", -4}, {"lapFlags", QJsonArray{"RED"}}} << "LAPTIME"
                                  << QColor(Qt::red) << white;
    QTest::newRow("finish flag lap") << QJsonObject{{"lapCommand", -5}, {"lapFlags", QJsonArray{"GREEN", "FINISH"}}}
                                     << "TS" << QColor(Qt::black) << white;
    // An invalid flag lap gets no background, only grey text.
    QTest::newRow("invalid flag lap") << QJsonObject{{"lapCommand", -1}, {"lapType", QJsonArray{"INVALID"}}} << "NUM"
                                      << none << QColor(Qt::gray);
    QTest::newRow("real lap under yellow, first column")
        << QJsonObject{{"lapFlags", QJsonArray{"YELLOW"}}} << "#" << QColor(Qt::yellow) << black;
    QTest::newRow("real lap under yellow, other column")
        << QJsonObject{{"lapFlags", QJsonArray{"YELLOW"}}} << "NAME" << none << black;
    QTest::newRow("warm-up wins over green") << QJsonObject{{"lapFlags", QJsonArray{"GREEN", "WARMUP"}}} << "LAPPOS"
                                             << QColor(Qt::darkMagenta) << white;
    // On a real lap under GREEN and FINISH the first column shows the finish colour, while the
    // position column in the next row keeps the green.
    QTest::newRow("finish lap first column") << QJsonObject{{"lapFlags", QJsonArray{"GREEN", "FINISH"}}} << "#"
                                             << QColor(Qt::black) << white;
    QTest::newRow("finish lap position column") << QJsonObject{{"lapFlags", QJsonArray{"GREEN", "FINISH"}}}
                                                << "LAPPOS" << QColor(69, 227, 83) << black;
    QTest::newRow("best lap") << QJsonObject{{"lapFlags", QJsonArray{"BESTLAP"}}} << "LAPTIME" << QColor(Qt::blue)
                              << white;
    QTest::newRow("best sector") << QJsonObject{{"lapFlags", QJsonArray{"BESTSECTOR_1"}}} << "SECT_1"
                                 << QColor(131, 68, 173) << white;
    // Background and text colour are chosen separately: the best sector keeps its background while
    // the invalid lap turns the text from white to grey.
    QTest::newRow("best sector, invalid lap") << QJsonObject{{"lapFlags", QJsonArray{"BESTSECTOR_1"}}, {"lapType", QJsonArray{"INVALID"}}}
                                              << "SECT_1" << QColor(131, 68, 173) << QColor(Qt::gray);
    QTest::newRow("other sector") << QJsonObject{{"lapFlags", QJsonArray{"BESTSECTOR_1"}}} << "SECT_0" << none << black;
    QTest::newRow("incomplete") << QJsonObject{{"lapType", QJsonArray{"INCOMPLETE"}}} << "NAME" << QColor(235, 235, 235)
                                << black;
    // REJECTED wins by priority, not by its place in the array.
    QTest::newRow("rejected over incomplete") << QJsonObject{{"lapType", QJsonArray{"INCOMPLETE", "REJECTED"}}}
                                              << "NAME" << QColor(255, 112, 112) << black;
    QTest::newRow("deleted ignores the rest") << QJsonObject{{"lapType", QJsonArray{"DELETED"}}, {"lapFlags", QJsonArray{"BESTLAP"}}}
                                              << "LAPTIME" << QColor(Qt::lightGray) << QColor(Qt::gray);
}

void RunLogTest::colours()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, key);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, extra)}));
    const QBrush brush = model.data(cell(model, 0, key), Qt::BackgroundRole).value<QBrush>();
    // Cells without a colour must still return a solid transparent brush. A missing value would
    // convert to a default brush, whose style is NoBrush, and fail here.
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), background);
    QCOMPARE(model.data(cell(model, 0, key), Qt::ForegroundRole).value<QColor>(), foreground);
}

void RunLogTest::filter_darkensAndKeepsTransparent()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, {{"lapType", QJsonArray{"REJECTED"}}}), lap(2, Start + 10)}));
    model.setCompetitorFilter(1);
    // With a filter set the rejected colour drops to about three quarters: 255 becomes 191 and 112
    // becomes 84.
    QCOMPARE(model.data(cell(model, 0, "NAME"), Qt::BackgroundRole).value<QBrush>().color(), QColor(191, 84, 84));
    // QColor compares alpha as well, so a cell without a colour must stay fully transparent and
    // not gain a dark background.
    QCOMPARE(model.data(cell(model, 1, "NAME"), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
}

void RunLogTest::filter_showsCompetitorAndFlagLaps()
{
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRunLog(runLog({lap(1, Start + 100, {{"competitorId", 1}}), lap(2, Start + 200, {{"competitorId", 2}}),
                            lap(3, Start + 300, {{"competitorId", 0}, {"lapCommand", -2}}),
                            lap(4, Start + 400, {{"competitorId", 1}})}));
    model.setCompetitorFilter(1);
    // Lap 3 belongs to competitor 0 but has a negative lapCommand, and such flag laps are shown
    // under any competitor filter.
    QCOMPARE(shownIds(model), QList<int>({1, 3, 4}));
    // Updates while filtered: a lap of another competitor stays out, one of the competitor
    // goes in at its time.
    model.updateRunLog(runLog({lap(5, Start + 250, {{"competitorId", 2}}), lap(6, Start + 150, {{"competitorId", 1}})}));
    QCOMPARE(shownIds(model), QList<int>({1, 6, 3, 4}));
    // The filter hides laps without dropping them: lap 5 is not shown, yet it is merged into the
    // full list at its time.
    QCOMPARE(model.allLaps().size(), 6);
    QVERIFY(timeOrdered(model.allLaps()));
    model.updateRunLog(runLog({}, {QJsonObject{{"lapId", 3}, {"timestamp", Start + 300}}}));
    QCOMPARE(shownIds(model), QList<int>({1, 6, 4}));
    model.setCompetitorFilter(-1);
    // -1 switches the filter off. The times are now 100, 150, 200, 250 and 400, and lap 3 stays
    // away because the deletion under the filter also took it out of the full list.
    QCOMPARE(shownIds(model), QList<int>({1, 6, 2, 5, 4}));
    QVERIFY(model.filteredLaps().isEmpty());
}

void RunLogTest::updates_announceInsertMoveAndChange()
{
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRunLog(runLog({lap(1, Start + 100), lap(2, Start + 200), lap(3, Start + 300)}));
    // The spies start after the load, so they count only what the updates below announce.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // layoutChanged has default arguments; the string form picks the variant without any, and only
    // the count is needed.
    QSignalSpy layout(&model, SIGNAL(layoutChanged()));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A new lap at the end: one inserted row, nothing moves.
    model.updateRunLog(runLog({lap(4, Start + 400)}));
    QCOMPARE(inserted.count(), 1);
    // The second argument of rowsInserted is the first new row: three laps were there, so the
    // fourth gets row 3.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(layout.count(), 0);

    // A late passing: inserted, then moved into its place.
    model.updateRunLog(runLog({lap(5, Start + 150)}));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(shownIds(model), QList<int>({1, 5, 2, 3, 4}));

    // A changed lap: its row reports new data.
    model.updateRunLog(runLog({lap(2, Start + 200, {{"lapPosition", 3}})}));
    QCOMPARE(changed.count(), 1);
    // Lap 2 is at row 2 because lap 5 went in above it in the previous step.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(model.data(cell(model, 2, "LAPPOS")).toString(), QStringLiteral("3"));

    // A lap moved in time.
    model.updateRunLog(runLog({lap(4, Start + 50)}));
    // Lap 4 goes from 400 to 50, so the last row becomes the first.
    QCOMPARE(shownIds(model), QList<int>({4, 1, 5, 2, 3}));
}

void RunLogTest::updates_persistentIndexFollowsLap()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start + 100), lap(2, Start + 200), lap(3, Start + 300)}));
    const QPersistentModelIndex selected = model.index(2, 3);
    model.updateRunLog(runLog({lap(4, Start + 50), lap(5, Start + 250)}));
    QCOMPARE(model.lapAt(selected.row())->lapId, 3);
    // The order is now 4, 1, 2, 5, 3. Lap 3 moved from row 2 to row 4, and the persistent index
    // has to be moved with it, or a selection would jump to another lap.
    QCOMPARE(selected.row(), 4);
}

void RunLogTest::updates_randomAgainstReference_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<quint32>("seed");
    // The seeds are fixed, so a failing run can be repeated exactly. The filter values are -1 for
    // no filter and 2 for one of the competitors that the test generates.
    QTest::newRow("all laps") << -1 << 7u;
    QTest::newRow("all laps, other seed") << -1 << 1234u;
    QTest::newRow("one competitor") << 2 << 99u;
}

// Random merges (new laps, late laps, moved laps, deletions, repeated ids) checked against a
// plain re-sorted reference after every step, with the model tester watching every signal.
void RunLogTest::updates_randomAgainstReference()
{
    QFETCH(int, filter);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Set before the load, so laps have to be sorted into the filtered list from the first merge
    // on.
    model.setCompetitorFilter(filter);

    QMap<int, QPair<qint64, int>> alive;   // lapId -> timestamp, competitor
    // Remembers deleted laps because the model never shows such an id again. Reusing one would put
    // it into the reference but not into the model.
    QSet<int> deletedIds;
    int nextId = 1000;
    model.setRunLog(runLog({}));
    for (int step = 0; step < 150; ++step) {
        QJsonArray laps;
        QJsonArray deleted;
        QSet<int> touched;
        // One payload mixes one to three changes, so new, moved and deleted laps can meet in a
        // single merge.
        const int kinds = 1 + int(random.bounded(3));
        for (int k = 0; k < kinds; ++k) {
            const int kind = int(random.bounded(5));
            const int competitor = int(random.bounded(4)) - 1;   // -1 marks a flag lap
            // With no laps left there is nothing to change or delete, so a new lap is made
            // whatever kind was drawn.
            if (kind <= 1 || alive.isEmpty()) {
                // Counted ids start at 1000 and random ones stay below it, so the two cannot
                // clash. The first kind adds at the end of the id list, the second usually
                // somewhere inside it.
                const int id = kind == 0 ? nextId++ : int(random.bounded(1000));
                if (alive.contains(id) || deletedIds.contains(id))
                    continue;
                const qint64 ts = Start + random.bounded(100000);
                QJsonObject o = lap(id, ts, {{"competitorId", qMax(competitor, 0)}, {"lapCommand", competitor < 0 ? -2 : 0}});
                laps.append(o);
                touched.insert(id);
                alive.insert(id, qMakePair(ts, competitor));
            } else if (kind <= 3) {
                // Can pick a lap already added in this payload, so the same id may occur twice in
                // one array. The reference keeps the later timestamp, and so must the model.
                const int id = alive.keys().at(int(random.bounded(alive.size())));
                // Kind 2 keeps the timestamp and changes only other data, while kind 3 also moves
                // the lap in time.
                const qint64 ts = kind == 2 ? alive.value(id).first : Start + random.bounded(100000);
                const int c = alive.value(id).second;
                laps.append(lap(id, ts, {{"competitorId", qMax(c, 0)}, {"lapCommand", c < 0 ? -2 : 0}, {"lapTime", step}}));
                alive[id].first = ts;
                touched.insert(id);
            } else {
                const int id = alive.keys().at(int(random.bounded(alive.size())));
                // Deletions are applied before the laps of the same payload.
                if (touched.contains(id))
                    continue;
                // The timestamp must be the one the model holds now. That is certain because laps
                // touched in this payload were skipped above.
                deleted.append(QJsonObject{{"lapId", id}, {"timestamp", alive.value(id).first}});
                alive.remove(id);
                deletedIds.insert(id);
            }
        }
        model.updateRunLog(runLog(laps, deleted));

        QVERIFY(timeOrdered(model.allLaps()));
        QSet<int> ids;
        for (const RunLogItem *item : model.allLaps())
            ids.insert(item->lapId);
        // A set has no order, so this checks which laps are there, while timeOrdered() above
        // checks how they stand.
        QCOMPARE(ids, QSet<int>(alive.keyBegin(), alive.keyEnd()));
        if (filter != -1) {
            QVERIFY(timeOrdered(model.filteredLaps()));
            QSet<int> expected;
            for (auto it = alive.begin(); it != alive.end(); ++it) {
                // Flag laps, kept in the reference with competitor -1, are expected under every
                // filter.
                if (it.value().second == filter || it.value().second < 0)
                    expected.insert(it.key());
            }
            QSet<int> shown;
            for (const RunLogItem *item : model.filteredLaps())
                shown.insert(item->lapId);
            QCOMPARE(shown, expected);
        }
        // The strict comparison also rules out the same id being stored twice.
        for (int i = 1; i < model.lapsById().size(); ++i)
            QVERIFY(model.lapsById().at(i - 1)->lapId < model.lapsById().at(i)->lapId);
    }
}

void RunLogTest::emptyPayloadChangesNothing()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start)}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.updateRunLog(QJsonObject());
    QCOMPARE(reset.count() + inserted.count(), 0);
    // An update without runId keeps the current run and does not fall back to a default.
    QCOMPARE(model.runId, qint64(12));
    QCOMPARE(model.rowCount(), 1);
    // The model has one row, so index(1, 0) is invalid and data() must answer it with an empty
    // variant.
    QVERIFY(!model.data(model.index(1, 0)).isValid());
}

namespace {

// Paints one cell on a white image, so any dark pixel in the result was drawn by the delegate. The
// painter is ended before the image is returned, since it must not stay active on it.
QImage paintCell(const RunLogDelegate &delegate, const QModelIndex &index)
{
    QImage image(80, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    delegate.paint(&painter, option, index);
    painter.end();
    return image;
}

// QRect's bottom() and right() are the last pixels inside the area, hence the <= in both loops. A
// pixel counts as dark when its grey value is below 128.
int darkPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
        }
    }
    return count;
}

} // namespace

void RunLogTest::delegate_ruleAboveLeaderLap()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, {{"lapPosition", 1}}), lap(2, Start + 10, {{"lapPosition", 2}})}));
    RunLogDelegate delegate;
    // Checked in several columns because the rule has to run unbroken across the row.
    for (int column : {0, 3, 11}) {
        const QImage leader = paintCell(delegate, model.index(0, column));
        // The area is the top pixel line, 80 wide. All 80 pixels are dark for position 1, and none
        // for position 2.
        QCOMPARE(darkPixels(leader, QRect(0, 0, 80, 1)), 80);
        const QImage second = paintCell(delegate, model.index(1, column));
        QCOMPARE(darkPixels(second, QRect(0, 0, 80, 1)), 0);
    }
}

void RunLogTest::delegate_positionChange()
{
    RunLogModel model;
    model.setRunLog(runLog({lap(1, Start, {{"posChange", -1}}), lap(2, Start + 10, {{"posChange", 0}})}));
    RunLogDelegate delegate;
    // Starts one pixel down and ends one above the bottom, so lines on the cell's upper or lower
    // edge are not counted as a mark.
    const QRect left(0, 1, 30, 18);
    QVERIFY(darkPixels(paintCell(delegate, model.index(0, 1)), left) > 0);
    // A change of 0 draws nothing in the same column.
    QCOMPARE(darkPixels(paintCell(delegate, model.index(1, 1)), left), 0);
    // The lap with a change has no mark in column 11, so the mark depends on the column as well as
    // on the value.
    QCOMPARE(darkPixels(paintCell(delegate, model.index(0, 11)), left), 0);
}

// The delegate tests paint with fonts and a style, so they need the application object that this
// main function creates.
QTEST_MAIN(RunLogTest)
#include "tst_runlog.moc"
