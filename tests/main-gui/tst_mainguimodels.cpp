// The main window's results and run-log models, under QAbstractItemModelTester.
#include "griddelegate.h"
#include "mainguiresultsmodel.h"
#include "mainguiresultsview.h"
#include "mainguirunlogmodel.h"
#include "mainguitopresultsmodel.h"
#include "intervalsreportmodel.h"
#include "pilotschangesmodel.h"
#include "pilotstotalsessionsmodel.h"
#include "pitlanemodel.h"
#include "runarchivetablemodel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace MainGui;

namespace {

// Builds one row of the results array. The start number is the id as text and the name defaults to
// "Kart" plus the id, so entry(2, 1, 1) yields number "2" and name "Kart 2", and a test can tell
// from a cell's text which competitor a row holds. Points, pit stops and penalties are left out; a
// test that needs them sets the keys on the returned object.
QJsonObject entry(int competitorId, int qualPos, int racePos, const QString &name = QString())
{
    return QJsonObject{{"competitorId", competitorId}, {"qualPos", qualPos}, {"racePos", racePos},
                       {"num", QString::number(competitorId)},
                       {"name", name.isEmpty() ? QStringLiteral("Kart %1").arg(competitorId) : name}};
}

// Wraps rows in the object setResults takes. The raceId of -1 makes it a run outside a race; the
// edit test overwrites it with 4 to get the race case, where names can't be edited.
QJsonObject results(const QJsonArray &rows, int runId = 5)
{
    return QJsonObject{{"runId", runId}, {"runGuid", "guid-5"}, {"raceId", -1}, {"results", rows}};
}

// Builds one log entry, by default a passing with a lap time of 30000 ms. A flag entry is made by
// passing competitor -1 and giving lapCommand and lapFlags in extra.
QJsonObject lap(int lapId, qint64 ts, int competitorId = 1, const QJsonObject &extra = QJsonObject())
{
    QJsonObject o{{"lapId", lapId}, {"timestamp", ts}, {"competitorId", competitorId}, {"transponderId", 1000 + competitorId},
                  {"num", QString::number(competitorId)}, {"lapNum", 1}, {"lapTime", 30000}};
    // QJsonObject::insert replaces the value of an existing key, so extra wins over the defaults
    // above. The flag laps rely on this to turn the computed transponderId (999 for competitor -1)
    // into 0.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Neither sectorsCount nor deletedLaps is set here. Tests that need them add the keys to the
// returned object, since the absence of sectorsCount has a meaning of its own: it hides the sector
// columns.
QJsonObject logUpdate(const QJsonArray &laps, int runId = 9)
{
    return QJsonObject{{"runId", runId}, {"runName", "Heat"}, {"laps", laps}};
}

// Finds the column by its key, so that a test doesn't depend on column positions. The position in
// cols is used directly as the column number, so cols must be the model's own list in its own
// order.
QString cell(const QAbstractItemModel &m, int row, const QString &key, const QList<ColumnInfo> &cols)
{
    for (int c = 0; c < cols.size(); ++c) {
        if (cols.at(c).colId == key)
            return m.index(row, c).data().toString();
    }
    // An unknown key gives a text no cell is expected to hold. Returning an empty string instead
    // would let the checks for blank cells pass on a misspelt or removed column.
    return QStringLiteral("<no column>");
}

// Makes the JSON payload of a dragged lap: its id and the time it had when the drag began. The
// caller owns the object; the tests hold it in a QScopedPointer, because the model calls are made
// directly and no QDrag takes it over.
QMimeData *dragOf(int lapId, qint64 ts)
{
    auto *d = new QMimeData;
    d->setData("application/json", QJsonDocument(QJsonObject{{"lapId", lapId}, {"oldTimestamp", ts}}).toJson());
    return d;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per table row. The class has no fields and the
// tests build their own models, so they don't depend on the order they run in.
class TestMainGuiModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void results_rowCountChangesAreAnnouncedAndSelectionFollowsCompetitor();
    void results_sessionTimeText_data();
    void results_sessionTimeText();
    void results_pointsAndPenalties();
    void results_newPenaltyOrderFollowsHighestOfRun();
    void results_pointsEditStartsFromBarePointsAndRefusesText();
    void results_editStartedFollowsCompetitorAcrossResort();
    void results_editForgottenWhenEditorCloses();
    void results_emptyObjectEmptiesAndSkipsNoCompetitor();

    void log_mergeKeepsTimeOrderAndAnnouncesRows();
    void log_textsAndColours();
    void log_overlongSectorsAndBadBestSectorMarksAreIgnored();
    void log_sectorColumnsFollowSectorsCount();
    void log_placeholderStepsOverAdjacentMilliseconds_data();
    void log_placeholderStepsOverAdjacentMilliseconds();
    void log_dropSendsMoveAndPutsTheLapBack();
    void log_dragOfUnknownLapIsRefused();
    void log_filterShowsCompetitorAndFlags();
    void log_feedAnnouncesOnlyTheRowsItTouches_data();
    void log_feedAnnouncesOnlyTheRowsItTouches();
    void views_cellsPaintAsTheStyleDoes();
    void logView_appendedRowsMatchAFullLayout();

    void archive_cells_data();
    void archive_cells();
    void archive_coloursAndRename();
    void top_entries();

    void pitlane_formatPitTime_data();
    void pitlane_formatPitTime();
    void pitlane_latestFirstNamesAndMarks();

    void changes_mergeRemoveAndLivePitTime();
    void intervals_mergeOrderLimitsAndSessions();
    void totals_teamDiffAndLiveSessions();
    void totals_pendingIconInFirstColumnOnly_data();
    void totals_pendingIconInFirstColumnOnly();
};

// A persistent index stands in for the view's selection, which Qt also keeps as persistent
// indexes. Following it through inserts, removals and a re-sort shows whether a selected
// competitor would stay selected.
void TestMainGuiModels::results_rowCountChangesAreAnnouncedAndSelectionFollowsCompetitor()
{
    RaceRunResultsModel model;
    // The tester listens to the model's signals and checks its structure at every change. In
    // QtTest mode an inconsistency fails the running test. It has to be attached before the first
    // setResults to see that change too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setResults(results({entry(1, 1, 1), entry(2, 2, 2), entry(3, 3, 3)}));
    QCOMPARE(model.rowCount(), 3);
    // Column 3 is the name column, as the next check confirms, and row 1 is competitor 2.
    QPersistentModelIndex onTwo(model.index(1, 3));
    QCOMPARE(onTwo.data().toString(), QStringLiteral("Kart 2"));

    // A passing puts kart 2 first and adds kart 4: the selection stays on kart 2.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // A reset would drop persistent indexes and with them the selection, so re-ordering and
    // growing must be announced without one.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Kart 2 goes from row 1 to row 0 while kart 4 is new at the end. Just the new row counts as
    // an insert; the swap of karts 1 and 2 must reach the index as a move of the existing rows.
    model.setResults(results({entry(2, 1, 1), entry(1, 2, 2), entry(3, 3, 3), entry(4, 4, 4)}));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(onTwo.row(), 0);
    QCOMPARE(onTwo.data().toString(), QStringLiteral("Kart 2"));

    // Kart 1 leaves the results: kart 2 keeps its index, the removal is announced.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The order is now 3, 2, 4, so kart 2 is at row 1 again. Kart 1 is the one missing and
    // accounts for the single removal.
    model.setResults(results({entry(3, 1, 1), entry(2, 2, 2), entry(4, 3, 3)}));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(onTwo.row(), 1);
    QCOMPARE(onTwo.data().toString(), QStringLiteral("Kart 2"));

    // The other order is read after a sort mode change, the index still on kart 2.
    model.setResults(results({entry(3, 1, 3), entry(2, 2, 1), entry(4, 3, 2)}));
    // Qualifying positions give the order 3, 2, 4 and race positions give 2, 4, 3. Kart 2
    // therefore goes from row 1 to row 0 without new results arriving.
    model.applySortMode(1);
    QCOMPARE(onTwo.row(), 0);
    // An empty object is how the results are cleared. With its row gone, the persistent index has
    // to become invalid instead of pointing at some other row.
    model.setResults(QJsonObject());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!onTwo.isValid());
}

// Session time is rounded to the nearest second, not cut: 59499 ms gives 59 s, while 59500 ms
// gives 60 s and so carries into the minutes. 3599500 ms carries on into the hours, which are
// shown without a leading zero and just from one hour on.
void TestMainGuiModels::results_sessionTimeText_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("59 499") << 59499 << "00:59";
    QTest::newRow("59 500") << 59500 << "01:00";
    QTest::newRow("3 599 500") << 3599500 << "1:00:00";
}

void TestMainGuiModels::results_sessionTimeText()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    RaceRunResultsModel model;
    model.setResults(results({entry(1, 1, 1)}));
    // Live times are matched to a row by competitorId, so the results must be loaded first. The
    // lap time of 1500 ms is the same for every data row and checks the other format, with
    // thousandths and no minutes below one minute.
    model.updateSessionTimes(QJsonArray{QJsonObject{{"competitorId", 1}, {"sessionTime", ms}, {"currentLapTime", 1500}}});
    QCOMPARE(cell(model, 0, "SESSION_TIME", model.columnsInfo()), text);
    QCOMPARE(cell(model, 0, "CURRENT_LAP", model.columnsInfo()), QStringLiteral("01.500"));
}

// Covers how a value and its penalty share a cell. Points are shown with the penalty already
// applied (12.5 - 2 = 10.5, then "(-2)"), whereas the position stays at 5 and the penalty is just
// appended as "(+2)".
void TestMainGuiModels::results_pointsAndPenalties()
{
    RaceRunResultsModel model;
    QJsonObject a = entry(1, 5, 5);
    a["points"] = 12.5;
    a["pitStops"] = 0;
    a["penalties"] = QJsonArray{QJsonObject{{"penaltyType", "pointsPenalty"}, {"penaltyValue", -2}, {"penaltyOrder", 1}},
                                QJsonObject{{"penaltyType", "posPenalty"}, {"penaltyValue", 2}, {"penaltyOrder", 2}}};
    // This row has no pitStops key at all, but its penalty makes the cell read "0(+1)". In row 0
    // the count is an explicit 0 without a penalty, and the cell is blank.
    QJsonObject b = entry(2, 6, 6);
    // Two decimals on purpose: points are shown with one, so 11.26 becomes 11.3.
    b["points"] = 11.26;
    b["penalties"] = QJsonArray{QJsonObject{{"penaltyType", "pitsPenalty"}, {"penaltyValue", 1}, {"penaltyOrder", 3}}};
    // Marked as deleted while it also has a pit stop penalty, so that two background rules compete
    // for the same cell and their precedence shows.
    b["deletedCompetitor"] = true;
    model.setResults(results({a, b}));
    const auto &cols = model.columnsInfo();
    QCOMPARE(cell(model, 0, "POINTS", cols), QStringLiteral("10.5(-2)"));
    QCOMPARE(cell(model, 0, "POS", cols), QStringLiteral("5(+2)"));
    QCOMPARE(cell(model, 0, "PITS_COUNT", cols), QString());
    QCOMPARE(cell(model, 1, "POINTS", cols), QStringLiteral("11.3"));
    QCOMPARE(cell(model, 1, "PITS_COUNT", cols), QStringLiteral("0(+1)"));
    const int points = model.columnOf("POINTS");
    // This red marks a cell with a penalty. The intervals, pit lane, pilot change and totals tests
    // expect the same colour for a broken limit.
    QCOMPARE(model.index(0, points).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // A removed competitor is grey everywhere, even over a penalty.
    QCOMPARE(model.index(1, model.columnOf("PITS_COUNT")).data(Qt::BackgroundRole).value<QBrush>().color(),
             QColor(Qt::gray));
    // The column key can be read from a cell through its own role, so code holding just an index
    // can tell which column it's in.
    QCOMPARE(model.index(0, 0).data(RaceRunResultsModel::ColumnKeyRole).toString(), QStringLiteral("POS"));
}

// Penalty orders are numbered through the whole run, not per competitor. Competitor 1 holds orders
// 1 and 2, so the first penalty of competitor 2 gets 3, not 1.
void TestMainGuiModels::results_newPenaltyOrderFollowsHighestOfRun()
{
    RaceRunResultsModel model;
    QJsonObject a = entry(1, 1, 1);
    a["penalties"] = QJsonArray{QJsonObject{{"penaltyType", "lapsPenalty"}, {"penaltyValue", 1}, {"penaltyOrder", 1}},
                                QJsonObject{{"penaltyType", "posPenalty"}, {"penaltyValue", 1}, {"penaltyOrder", 2}}};
    model.setResults(results({a, entry(2, 2, 2)}));
    // Edits leave the model through pluginSignal with three arguments: the name of the sender, the
    // command and a JSON payload. The checks below read them by position as at(0), at(1) and
    // at(2).
    QSignalSpy sent(&model, &RaceRunResultsModel::pluginSignal);
    model.setPenalty(2, "lapsPenalty", -1, "cut");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("results_model"));
    QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("set_penalty"));
    const QJsonObject p = sent.at(0).at(2).toJsonObject();
    QCOMPARE(p.value("penaltyOrder").toInt(), 3);
    QCOMPARE(p.value("competitorId").toInt(), 2);
    QCOMPARE(p.value("runId").toInt(), 5);
    QCOMPARE(p.value("comment").toString(), QStringLiteral("cut"));
}

// The cell displays "10.5(-2)", but editing must start from the stored 12.5. An editor filled with
// the displayed text would offer something that isn't a number, and one filled with 10.5 would
// have the penalty taken off a second time when committed.
void TestMainGuiModels::results_pointsEditStartsFromBarePointsAndRefusesText()
{
    RaceRunResultsModel model;
    QJsonObject a = entry(1, 1, 1);
    a["points"] = 12.5;
    a["penalties"] = QJsonArray{QJsonObject{{"penaltyType", "pointsPenalty"}, {"penaltyValue", -2}, {"penaltyOrder", 1}}};
    model.setResults(results({a}));
    const QModelIndex points = model.index(0, model.columnOf("POINTS"));
    QCOMPARE(points.data(Qt::EditRole).toString(), QStringLiteral("12.5"));
    QSignalSpy sent(&model, &RaceRunResultsModel::pluginSignal);
    // The displayed text is not a number. setData has to return false and send nothing, rather
    // than store the 0 a failed conversion gives.
    QVERIFY(!model.setData(points, "10.5(-2)"));
    QCOMPARE(sent.size(), 0);
    // Committing the untouched edit value is accepted and sent, and it sends the same 12.5.
    // Opening and closing the editor therefore never shifts the points.
    QVERIFY(model.setData(points, points.data(Qt::EditRole)));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(2).toJsonObject().value("points").toDouble(), 12.5);
}

// Results can be re-sorted while a name editor is open, and the commit may then come with an index
// whose row holds someone else. The model therefore remembers the competitor when the edit starts
// and applies the commit to that id.
void TestMainGuiModels::results_editStartedFollowsCompetitorAcrossResort()
{
    RaceRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setResults(results({entry(3, 1, 1), entry(5, 2, 2), entry(7, 3, 3)}));
    const int name = model.columnOf("NAME");
    // F2 on competitor 7 in row 3 (index 2), then a passing moves 7 to the top.
    QVERIFY(!model.setData(model.index(2, name), "editStarted", Qt::UserRole));
    // The "editStarted" message under Qt::UserRole changes no cell, so setData returns false for
    // it. Its effect is this field, which holds a competitor id and not a row.
    QCOMPARE(model.editedCompetitorId, 7);
    model.setResults(results({entry(7, 1, 1), entry(3, 2, 2), entry(5, 3, 3)}));
    QSignalSpy sent(&model, &RaceRunResultsModel::pluginSignal);
    // Row 2 now holds competitor 5, yet "Anna" has to go to competitor 7, which was in row 2 when
    // the edit began and is in row 0 now.
    QVERIFY(model.setData(model.index(2, name), "Anna"));
    QCOMPARE(sent.size(), 1);
    const QJsonObject p = sent.at(0).at(2).toJsonObject();
    QCOMPARE(p.value("competitorId").toInt(), 7);
    QCOMPARE(p.value("name").toString(), QStringLiteral("Anna"));
    QCOMPARE(p.value("num").toString(), QStringLiteral("7"));
    // The new name is visible at once, without waiting for new results, and the row whose index
    // was passed in keeps its own name.
    QCOMPARE(model.index(0, name).data().toString(), QStringLiteral("Anna"));
    QCOMPARE(model.index(2, name).data().toString(), QStringLiteral("Kart 5"));
    // The commit uses up the remembered id. If it stayed at 7, the next commit, on whatever row,
    // would rename competitor 7 again.
    QCOMPARE(model.editedCompetitorId, -1);
    // In a race run names are the race's own.
    QJsonObject race = results({entry(1, 1, 1)});
    // Any raceId other than -1 used here stands for a race. Just the name loses its editable flag;
    // points can still be edited.
    race["raceId"] = 4;
    model.setResults(race);
    QVERIFY(!(model.flags(model.index(0, name)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, model.columnOf("POINTS"))) & Qt::ItemIsEditable);
}

// Goes through a real view and editor, because the case depends on the view telling the model that
// an editor opened and closed. Cancelling makes no setData call with a new name, so the remembered
// id must be cleared by the closing itself.
void TestMainGuiModels::results_editForgottenWhenEditorCloses()
{
    RaceRunResultsModel model;
    model.setResults(results({entry(3, 1, 1), entry(5, 2, 2)}));
    QResultsTreeView view;
    view.setModel(&model);
    view.resize(800, 200);
    view.show();
    // Focus and key handling need a window on screen, and show() alone doesn't wait for one.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int name = model.columnOf("NAME");
    // F2 edits the current index, so this has to be set before the key is sent. Row 0 is
    // competitor 3.
    view.setCurrentIndex(model.index(0, name));
    QTest::keyClick(&view, Qt::Key_F2);
    QCOMPARE(model.editedCompetitorId, 3);
    // The editor is created somewhere below the view, and findChild searches recursively. It finds
    // the right one because no other line edit is open in this view.
    auto *editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(model.editedCompetitorId, -1);
    // A later double-click edit of competitor 5 renames 5, not the remembered 3.
    QSignalSpy sent(&model, &RaceRunResultsModel::pluginSignal);
    // With nothing remembered, the row of the index decides: row 1 is competitor 5.
    QVERIFY(model.setData(model.index(1, name), "Boris"));
    QCOMPARE(sent.at(0).at(2).toJsonObject().value("competitorId").toInt(), 5);
}

// Separates two cases that look alike: an id of -1 means there is no competitor and the row is
// skipped, while a missing id is read as 0 and the row is kept.
void TestMainGuiModels::results_emptyObjectEmptiesAndSkipsNoCompetitor()
{
    RaceRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QJsonObject noId{{"qualPos", 2}, {"racePos", 2}, {"name", "Nobody"}};
    model.setResults(results({entry(-1, 1, 1), noId}));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.getResult(0).competitorId, 0);
    QCOMPARE(model.getResult(0).name, QStringLiteral("Nobody"));
    // Row 5 doesn't exist. getResult then returns a default item, recognisable by carId -1, so
    // callers needn't check the range first.
    QCOMPARE(model.getResult(5).carId, -1);
    // Clearing also resets what was known about the run. The run log model behaves differently:
    // there an empty object removes the rows but runId stays.
    model.setResults(QJsonObject());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.runId, -1);
    QVERIFY(model.runGuid.isEmpty());
    QVERIFY(!model.isRace);
}

// Follows the log through load, update, deletion and clearing. Rows are ordered by timestamp
// whatever order they arrive in: laps 1, 2, 3 at 1000, 3000 and 2000 ms give rows 1, 3, 2.
void TestMainGuiModels::log_mergeKeepsTimeOrderAndAnnouncesRows()
{
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // setRunLog and updateRunLog take a view because they show and hide its sector columns.
    // Nothing here depends on that, and tests further down pass nullptr.
    QTreeView view;
    model.setRunLog(logUpdate({lap(1, 1000), lap(2, 3000), lap(3, 2000)}), &view);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.runId, 9);
    QCOMPARE(model.rowAt(0)->lapId, 1);
    QCOMPARE(model.rowAt(1)->lapId, 3);
    QCOMPARE(model.rowAt(2)->lapId, 2);
    // A known lap moves earlier, an unknown one lands at its time.
    model.updateRunLog(logUpdate({lap(2, 500), lap(4, 2500)}), &view);
    // Two laps were sent but just one row is added, since lap 2 was known. By time the log is now
    // 500, 1000, 2000 and 2500 ms, that is laps 2, 1, 3, 4.
    QCOMPARE(model.rowCount(), 4);
    QList<int> order;
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.rowAt(r)->lapId;
    QCOMPARE(order, (QList<int>{2, 1, 3, 4}));
    // Deleted laps go; their later updates do not bring them back until a reload.
    QJsonObject removal = logUpdate({});
    // Deletions arrive in a list of their own next to the laps, which are empty in this update.
    removal["deletedLaps"] = QJsonArray{QJsonObject{{"lapId", 3}}};
    model.updateRunLog(removal, &view);
    QCOMPARE(model.rowCount(), 3);
    model.updateRunLog(logUpdate({lap(3, 2100)}), &view);
    QCOMPARE(model.rowCount(), 3);
    // The lap has no row, but the model still knows its id, and that is how it can ignore the late
    // update above. Code asking holdsLap must not take true to mean the lap is visible.
    QVERIFY(model.holdsLap(3));
    model.setRunLog(QJsonObject(), &view);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.runId, 9);
}

// Four laps cover the special texts and the order in which colours apply: a passing that counts as
// behind, a pit entry, a finish flag, and a deleted lap that is also marked as best lap.
void TestMainGuiModels::log_textsAndColours()
{
    RunLogModel model;
    QTreeView view;
    model.setRunLog(logUpdate({lap(1, 1000, 1, {{"lapNum", 5}, {"currentLapNum", 6}, {"lapPosition", 2},
                                                 {"batteryVoltage", 2950}}),
                               lap(2, 2000, 2, {{"lapNum", 6}, {"currentLapNum", 6}, {"lapPosition", 1},
                                                 {"lapType", QJsonArray{"PITIN"}}}),
                               lap(3, 3000, -1, {{"lapCommand", -5}, {"lapFlags", QJsonArray{"FINISH"}}, {"transponderId", 0}}),
                               lap(4, 4000, 1, {{"lapType", QJsonArray{"DELETED", "REJECTED"}}, {"lapFlags", QJsonArray{"BESTLAP"}}})}),
                    &view);
    const auto &cols = model.columnsInfo();
    // Lap 1 has lapNum 5 against a currentLapNum of 6, hence the star before its position 2. In
    // row 1 the pit entry text takes the place of the position altogether.
    QCOMPARE(cell(model, 0, "LAPPOS", cols), QStringLiteral("*2"));
    // The voltage of 2950 is shown divided by a thousand with three decimals; a lap without one
    // has a blank cell, not "0.000".
    QCOMPARE(cell(model, 0, "BATTV", cols), QStringLiteral("2.950"));
    QCOMPARE(cell(model, 1, "LAPPOS", cols), QStringLiteral("PIT IN"));
    QCOMPARE(cell(model, 1, "BATTV", cols), QString());
    // The helper gave this entry the number "-1", so a blank cell shows that an entry without a
    // competitor has its number suppressed.
    QCOMPARE(cell(model, 2, "NUM", cols), QString());
    const int lapTime = model.columnOf("LAPTIME");
    // A finish flag: black behind white text in every column.
    QCOMPARE(model.index(2, lapTime).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::black));
    QCOMPARE(model.index(2, lapTime).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    // A deleted lap is grey whatever else it is.
    QCOMPARE(model.index(3, lapTime).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::lightGray));
    QCOMPARE(model.index(3, lapTime).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    // Slow laps of the loaded log turn orange.
    model.slowLapThreshold = 29999;
    QCOMPARE(model.index(0, lapTime).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(252, 173, 3));
    // Flags are draggable except warm-up; passings are not.
    QVERIFY(model.flags(model.index(2, 0)) & Qt::ItemIsDragEnabled);
    // Row 0 is a passing, whose time was measured and so can't be dragged; row 2 is the finish
    // flag.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled));
}

// Feeds the log more sectors than a lap has room for, and marks that point outside the array. Both
// must be dropped without writing past its end.
void TestMainGuiModels::log_overlongSectorsAndBadBestSectorMarksAreIgnored()
{
    RunLogModel model;
    QTreeView view;
    QJsonArray sectors;
    for (int i = 1; i <= 12; ++i)
        sectors.append(i * 1000);
    // Indexes run from 0, so with eight sectors BESTSECTOR_8 is the first one out of range. Of the
    // five marks just BESTSECTOR_0 names an existing sector; the others are too high, negative or
    // not a number.
    model.setRunLog(logUpdate({lap(1, 1000, 1, {{"sectors", sectors},
                                                 {"lapFlags", QJsonArray{"BESTSECTOR_0", "BESTSECTOR_8", "BESTSECTOR_-1",
                                                                         "BESTSECTOR_99999", "BESTSECTOR_x"}}})}),
                    &view);
    const RunLogItem *item = model.rowAt(0);
    QVERIFY(item);
    // sectors[7] is the last slot and holds the eighth value, 8 * 1000. Values nine to twelve are
    // cut off.
    QCOMPARE(item->sectors[7], 8000);
    QCOMPARE(item->bestSectorMarks[0], 1);
    for (int i = 1; i < RunLogItem::SectorCount; ++i)
        QCOMPARE(item->bestSectorMarks[size_t(i)], 0);
    // Column keys count from 0 like the array, so SECT_4 is the fifth sector and shows 5000 ms.
    QCOMPARE(cell(model, 0, "SECT_4", model.columnsInfo()), QStringLiteral("05.000"));
}

// Columns 5 to 9 are sector columns, and the count in each update decides how many of them the
// view shows: 3 shows columns 5 to 7, 1 shows just column 5.
void TestMainGuiModels::log_sectorColumnsFollowSectorsCount()
{
    RunLogModel model;
    QTreeView view;
    // Hidden columns are a state of the view's header, which has no columns until a model is set.
    view.setModel(&model);
    // Starting with these columns hidden means that one found visible later was shown by the
    // update.
    for (int c = 5; c <= 9; ++c)
        view.setColumnHidden(c, true);
    QJsonObject u = logUpdate({lap(1, 1000)});
    u["sectorsCount"] = 3;
    model.updateRunLog(u, &view);
    QVERIFY(!view.isColumnHidden(5) && !view.isColumnHidden(7) && view.isColumnHidden(8));
    u["sectorsCount"] = 1;
    model.updateRunLog(u, &view);
    QVERIFY(!view.isColumnHidden(5) && view.isColumnHidden(6) && view.isColumnHidden(7));
    // An update without the key counts as no sectors and hides the columns again; it doesn't keep
    // the previous count.
    u.remove("sectorsCount");
    model.updateRunLog(u, &view);
    QVERIFY(view.isColumnHidden(5));
}

// The laps are at 100, 101 and 102 ms. Moving up onto 102 tries 101 and 100, both taken, and ends
// at 99; moving down onto 100 passes 101 and 102 and ends at 103. Without stepping on, the flag
// would share a time with a lap and its order would be undefined.
void TestMainGuiModels::log_placeholderStepsOverAdjacentMilliseconds_data()
{
    QTest::addColumn<int>("targetRowTime");
    QTest::addColumn<int>("direction");
    QTest::addColumn<qint64>("placed");
    QTest::newRow("up onto 102") << 102 << -1 << qint64(99);
    QTest::newRow("down onto 100") << 100 << 1 << qint64(103);
}

// canDropMimeData does more than answer the question: during a drag it takes the dragged lap out
// and moves a placeholder row around. Its third argument carries the direction, -1 for up, 1 for
// down and -2 for the first move.
void TestMainGuiModels::log_placeholderStepsOverAdjacentMilliseconds()
{
    QFETCH(int, targetRowTime);
    QFETCH(int, direction);
    QFETCH(qint64, placed);
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTreeView view;
    const QJsonObject flag{{"lapCommand", -3}, {"lapFlags", QJsonArray{"YELLOW"}}, {"transponderId", 0}};
    model.setRunLog(logUpdate({lap(1, 100), lap(2, 101), lap(3, 102), lap(4, 500, -1, flag)}), &view);
    QScopedPointer<QMimeData> drag(dragOf(4, 500));
    // The first move takes the flag out and shows the placeholder at its place.
    QVERIFY(model.canDropMimeData(drag.data(), Qt::MoveAction, 3, -2, QModelIndex()));
    QVERIFY(model.placeholderItem().placeholderShown);
    // The count stays at 4, because the placeholder takes the place of the lap taken out.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.placeholderItem().timestamp, qint64(500));
    // The target row is looked up by time, because dragging changes the rows and a fixed row
    // number could end up on the placeholder.
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.rowAt(r)->timestamp == targetRowTime)
            row = r;
    }
    QVERIFY(model.canDropMimeData(drag.data(), Qt::MoveAction, row, direction, QModelIndex()));
    QCOMPARE(model.placeholderItem().timestamp, placed);
    // At 99 ms the placeholder comes before the three laps, in row 0; at 103 ms it follows them,
    // in row 3. Comparing addresses shows that rowAt returns the placeholder object itself and not
    // a copy.
    QCOMPARE(model.rowAt(direction < 0 ? 0 : 3), &model.placeholderItem());
}

// Plays a drag from first move to drop: flag 4 at 500 ms is dragged above lap 1 at 100 ms, so the
// wanted time is 99. The model asks for the move but doesn't carry it out; the log changes when
// the run reports the new time.
void TestMainGuiModels::log_dropSendsMoveAndPutsTheLapBack()
{
    RunLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTreeView view;
    const QJsonObject flag{{"lapCommand", -3}, {"lapFlags", QJsonArray{"YELLOW"}}, {"transponderId", 0}};
    model.setRunLog(logUpdate({lap(1, 100), lap(2, 200), lap(4, 500, -1, flag)}), &view);
    QScopedPointer<QMimeData> drag(dragOf(4, 500));
    QVERIFY(model.canDropMimeData(drag.data(), Qt::MoveAction, 2, -2, QModelIndex()));
    QVERIFY(model.canDropMimeData(drag.data(), Qt::MoveAction, 0, -1, QModelIndex()));
    QCOMPARE(model.placeholderItem().timestamp, qint64(99));
    // Created after the moves, so the count of 1 below belongs to the drop.
    QSignalSpy sent(&model, &RunLogModel::pluginSignal);
    // The placeholder row goes before the drop is handled, yet the message below still has to
    // carry its last time, 99. Removing the row must not lose that time.
    model.removePlaceholder();
    QVERIFY(model.dropMimeData(drag.data(), Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("move_lap"));
    const QJsonObject p = sent.at(0).at(1).toJsonObject();
    QCOMPARE(p.value("lapId").toInt(), 4);
    // Timestamps are 64-bit, so they are read through QVariant; QJsonValue::toInt would return 0
    // for a value beyond the int range.
    QCOMPARE(p.value("oldTimestamp").toVariant().toLongLong(), qint64(500));
    QCOMPARE(p.value("newTimestamp").toVariant().toLongLong(), qint64(99));
    QCOMPARE(p.value("runId").toInt(), 9);
    // The flag is shown where it was until the run reports the move.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.rowAt(2)->lapId, 4);
    QVERIFY(!model.dragged());
    // The run's report, with the same id and the new time, is what moves the flag to row 0.
    model.updateRunLog(logUpdate({lap(4, 99, -1, flag)}), &view);
    QCOMPARE(model.rowAt(0)->lapId, 4);
}

// Refuses two payloads that name no lap of this log: an id it doesn't hold, as with a drag from
// another run, and text that isn't JSON.
void TestMainGuiModels::log_dragOfUnknownLapIsRefused()
{
    RunLogModel model;
    QTreeView view;
    model.setRunLog(logUpdate({lap(1, 100), lap(2, 200)}), &view);
    QScopedPointer<QMimeData> foreign(dragOf(77, 300));
    QVERIFY(!model.canDropMimeData(foreign.data(), Qt::MoveAction, 0, -2, QModelIndex()));
    QScopedPointer<QMimeData> junk(new QMimeData);
    junk->setData("application/json", "not json");
    QVERIFY(!model.canDropMimeData(junk.data(), Qt::MoveAction, 0, -2, QModelIndex()));
    QSignalSpy sent(&model, &RunLogModel::pluginSignal);
    // The drop is called even though the move was refused. What counts is its effect, no message
    // and no lost row, so the return value isn't checked.
    model.dropMimeData(foreign.data(), Qt::MoveAction, 0, 0, QModelIndex());
    QCOMPARE(sent.size(), 0);
    QCOMPARE(model.rowCount(), 2);
}

// The filter keeps the laps of one competitor and also the flags, which belong to nobody. Filter 7
// drops lap 2 of kart 8 and leaves laps 1, 3 and 4.
void TestMainGuiModels::log_filterShowsCompetitorAndFlags()
{
    RunLogModel model;
    RunLogFilterProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTreeView view;
    model.setRunLog(logUpdate({lap(1, 100, 7), lap(2, 200, 8), lap(3, 300, -1, {{"lapCommand", -2},
                                                                                  {"lapFlags", QJsonArray{"GREEN"}}}),
                               lap(4, 400, 7)}),
                    &view);
    proxy.setCompetitorFilter(7);
    QCOMPARE(proxy.rowCount(), 3);
    QCOMPARE(proxy.getFilteredLaps().size(), 3);
    // Rows here are rows of the proxy: flag 3 is row 1 in it, but row 2 in the source model.
    QCOMPARE(proxy.getLap(1)->lapId, 3);
    QCOMPARE(proxy.getLastLap()->lapId, 4);
    // Colours darken while a filter is set.
    const QColor green = proxy.index(1, 4).data(Qt::BackgroundRole).value<QBrush>().color();
    // Spelt out in the same integer arithmetic as the colour: (69, 227, 83) becomes (51, 170, 62),
    // fractions cut.
    QCOMPARE(green, QColor(69 * 3 / 4, 227 * 3 / 4, 83 * 3 / 4));
    // A filter of -1 means no filter, not the entries whose competitor is -1; lap 2 is back and
    // all four are listed.
    proxy.setCompetitorFilter(-1);
    QCOMPARE(proxy.getFilteredLaps().size(), 4);
    QCOMPARE(proxy.getRunId(), 9);
}

void TestMainGuiModels::log_feedAnnouncesOnlyTheRowsItTouches_data()
{
    // The log holds laps 1..3000 at 1 s steps, kart (lapId % 6) + 1: row r is lap r + 1.
    QTest::addColumn<QJsonArray>("laps");
    // As in the filter test, -1 means that nothing is filtered.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QList<int>>("inserted"); // first and last row of each insert the view sees
    QTest::addColumn<QList<int>>("changed");  // rows of the log announced changed
    QTest::addColumn<int>("moved");           // lap expected to have moved, or 0
    QTest::addColumn<int>("lapAt");           // a row to look at afterwards ...
    QTest::addColumn<int>("lapIdThere");      // ... and the lap it holds

    // Rows count from 0, so 3000 laps fill rows 0 to 2999 and the new one gets row 3000.
    QTest::newRow("passing at the end") << QJsonArray{lap(3001, 3001000, 2)} << -1 << QList<int>{3000, 3000}
                                        << QList<int>{} << 0 << 3000 << 3001;
    // Sent in the wrong order on purpose. The laps must be sorted before they are inserted, so
    // that they form one block, rows 3000 to 3001, and the view is told once.
    QTest::newRow("two passings, one insert")
        << QJsonArray{lap(3002, 3002000, 3), lap(3001, 3001000, 2)} << -1 << QList<int>{3000, 3001} << QList<int>{} << 0
        << 3001 << 3002;
    // 1500500 ms lies between lap 1500 in row 1499 and lap 1501 in row 1500, so the newcomer takes
    // row 1500 and later rows shift down.
    QTest::newRow("late lap at its time") << QJsonArray{lap(3001, 1500500, 2)} << -1 << QList<int>{1500, 1500}
                                          << QList<int>{} << 0 << 1500 << 3001;
    // Lap 10 keeps its time of 10000 ms and so its row 9. One changed row is announced and nothing
    // is inserted.
    QTest::newRow("known lap rewritten") << QJsonArray{lap(10, 10000, 5, {{"lapTime", 31000}})} << -1 << QList<int>{}
                                         << QList<int>{9} << 0 << 9 << 10;
    // A mixed update has to be split: a change for lap 2999 in row 2998 and an insert for lap
    // 3001.
    QTest::newRow("known lap and a passing")
        << QJsonArray{lap(2999, 2999000, 6, {{"lapPosition", 1}}), lap(3001, 3001000, 2)} << -1
        << QList<int>{3000, 3000} << QList<int>{2998} << 0 << 2998 << 2999;
    // 20500 ms lies between laps 20 and 21. With lap 10 taken out, lap 20 is in row 18, so lap 10
    // lands in row 19, and that row is announced as changed after the move.
    QTest::newRow("known lap moved later") << QJsonArray{lap(10, 20500, 5)} << -1 << QList<int>{} << QList<int>{19}
                                           << 10 << 19 << 10;
    // Kart 2 is not the kart filtered, so the view hears of no insert, but the log itself still
    // gains row 3000.
    QTest::newRow("passing of a kart filtered out") << QJsonArray{lap(3001, 3001000, 2)} << 1 << QList<int>{}
                                                    << QList<int>{} << 0 << 3000 << 3001;
    // Kart 1 drives the laps whose id divides by 6, which makes 500 of 3000, in proxy rows 0 to
    // 499. Its new lap is row 500 for the view and row 3000 in the log.
    QTest::newRow("passing of the kart filtered") << QJsonArray{lap(3001, 3001000, 1)} << 1 << QList<int>{500, 500}
                                                  << QList<int>{} << 0 << 3000 << 3001;
}

// Counts the signals one update causes, on the log model and on the proxy the view sees. With a
// log of thousands of laps a reset or a new layout for every passing would make the view redo all
// its rows and could lose the selection.
void TestMainGuiModels::log_feedAnnouncesOnlyTheRowsItTouches()
{
    QFETCH(QJsonArray, laps);
    QFETCH(int, filter);
    QFETCH(QList<int>, inserted);
    QFETCH(QList<int>, changed);
    QFETCH(int, moved);
    QFETCH(int, lapAt);
    QFETCH(int, lapIdThere);

    RunLogModel model;
    RunLogFilterProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setCompetitorFilter(filter);
    QJsonArray log;
    for (int id = 1; id <= 3000; ++id)
        log.append(lap(id, id * 1000, id % 6 + 1));
    // No view is passed, so there are no sector columns to show or hide.
    model.setRunLog(logUpdate(log), nullptr);

    // The spies are attached after the log is loaded, so they record just the update that follows.
    QSignalSpy sourceResets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy sourceLayouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy sourceChanges(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy sourceMoves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy proxyResets(&proxy, &QAbstractItemModel::modelReset);
    QSignalSpy proxyLayouts(&proxy, &QAbstractItemModel::layoutChanged);
    QSignalSpy proxyInserts(&proxy, &QAbstractItemModel::rowsInserted);
    model.updateRunLog(logUpdate(laps), nullptr);

    QCOMPARE(sourceResets.count(), 0);
    QCOMPARE(sourceLayouts.count(), 0);
    QCOMPARE(proxyResets.count(), 0);
    QList<int> insertedRows;
    // The arguments of rowsInserted are parent, first row and last row, so 1 and 2 are the ends of
    // the inserted block.
    for (const QList<QVariant> &args : qAsConst(proxyInserts))
        insertedRows << args.at(1).toInt() << args.at(2).toInt();
    QCOMPARE(insertedRows, inserted);
    QList<int> changedRows;
    for (const QList<QVariant> &args : qAsConst(sourceChanges)) {
        const auto topLeft = args.at(0).value<QModelIndex>();
        const auto bottomRight = args.at(1).value<QModelIndex>();
        // Each signal must cover exactly one row across its full width. A wide range from the
        // first to the last changed row would pass for a valid announcement but repaint rows
        // nothing happened to.
        QCOMPARE(topLeft.row(), bottomRight.row());
        QCOMPARE(topLeft.column(), 0);
        QCOMPARE(bottomRight.column(), model.columnCount() - 1);
        changedRows << topLeft.row();
    }
    QCOMPARE(changedRows, changed);
    // A lap moved to another time is one row moved; everything else leaves the view's rows alone.
    QCOMPARE(sourceMoves.count(), moved ? 1 : 0);
    // A move is exempt because QSortFilterProxyModel passes on moved source rows as a layout
    // change, not as a move.
    if (!moved)
        QCOMPARE(proxyLayouts.count(), 0);
    QCOMPARE(model.rowAt(lapAt)->lapId, lapIdThere);
    // Laps with equal times are allowed, so neighbours are compared with <=.
    for (int r = 1; r < model.rowCount(); ++r)
        QVERIFY(model.rowAt(r - 1)->timestamp <= model.rowAt(r)->timestamp);
}

// The run views lay each text out once; what lands on screen must be what the style draws,
// elided and selected cells included.
void TestMainGuiModels::views_cellsPaintAsTheStyleDoes()
{
    // Shows the same model in two views that differ just in their delegate and compares the images
    // pixel by pixel. QVERIFY2 inside a lambda leaves just the lambda, so the test must ask
    // currentTestFailed after calling it.
    const auto compareViews = [](QAbstractItemModel *model, QAbstractItemDelegate *fast, QAbstractItemDelegate *styled) {
        QTreeView a;
        QTreeView b;
        for (QTreeView *view : {&a, &b}) {
            view->setUniformRowHeights(true);
            view->setModel(model);
            view->resize(900, 160);
            // Every third column is 44 pixels wide, too narrow for the long texts, so that elided
            // cells are compared as well.
            for (int c = 0; c < model->columnCount(); ++c)
                view->setColumnWidth(c, c % 3 == 0 ? 44 : 90);
            // Each view has its own selection model, so the row must be selected in both. Row 1 is
            // picked and the others stay unselected, so both states are in the image.
            view->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // setItemDelegate doesn't take ownership. The delegates belong to the test function and
        // outlive the two views, which are destroyed when the lambda ends.
        a.setItemDelegate(fast);
        b.setItemDelegate(styled);
        const QImage fastImage = a.grab().toImage();
        const QImage styledImage = b.grab().toImage();
        if (fastImage != styledImage) {
            // The images are kept just on a mismatch, since the failure message alone can't show
            // where they differ.
            fastImage.save(QDir::temp().filePath("cells-fast.png"));
            styledImage.save(QDir::temp().filePath("cells-styled.png"));
        }
        QVERIFY2(fastImage == styledImage, "cell images differ (saved to the temp folder)");
    };

    RunLogModel log;
    RunLogFilterProxy proxy;
    proxy.setSourceModel(&log);
    // No leader line and no position change: those are drawn on top of the cell.
    const QJsonObject shown{{"lapPosition", 2}, {"sectors", QJsonArray{10000, 9999, 123456}},
                            {"lapFlags", QJsonArray{"BESTSECTOR_1", "BESTLAP"}}, {"batteryVoltage", 2950},
                            {"name", "A rather long driver name"}};
    QJsonObject u = logUpdate({lap(1, 1000, 3, shown), lap(2, 2000, 4, shown), lap(3, 3000, 5)});
    u["sectorsCount"] = 3;
    log.setRunLog(u, nullptr);
    RunLogDelegate logDelegate;
    QStyledItemDelegate styledDelegate;
    compareViews(&proxy, &logDelegate, &styledDelegate);
    if (QTest::currentTestFailed())
        return;

    RaceRunResultsModel resultsModel;
    // The long name is there to be cut off, next to short ones that fit.
    resultsModel.setResults(results({entry(1, 1, 1, "A rather long driver name"), entry(2, 2, 2), entry(3, 3, 3)}));
    RunResultsDelegate resultsDelegate;
    // The reference here is GridDelegate and not the plain styled delegate used for the log, so
    // the results cells are compared with its drawing.
    GridDelegate gridDelegate(nullptr, true);
    compareViews(&resultsModel, &resultsDelegate, &gridDelegate);
}

namespace {

// Counts how often the view lays out all its items, which can't be seen from outside. The base
// call has to stay, or the view would have no layout to compare.
struct CountingLogView : QRunLogTreeView
{
    int layouts = 0;
    void doItemsLayout() override
    {
        ++layouts;
        QRunLogTreeView::doItemsLayout();
    }
};

} // namespace

// Passings appended to a long log are appended to the view's layout: the view then shows what
// a view that laid the whole log out shows. A lap landing earlier lays the log out again.
void TestMainGuiModels::logView_appendedRowsMatchAFullLayout()
{
    // Compares a view that has grown passing by passing with a fresh one that laid out the same
    // log in one go. Scroll range, position and cell geometry must match, since a mistake in
    // appending would show up there.
    RunLogModel model;
    RunLogFilterProxy proxy;
    proxy.setSourceModel(&model);
    QJsonArray log;
    for (int id = 1; id <= 2000; ++id)
        log.append(lap(id, id * 1000, id % 6 + 1));
    model.setRunLog(logUpdate(log), nullptr);
    CountingLogView view;
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.scrollToBottom();
    // Loading and showing the log cause layouts of their own; counting starts after them.
    view.layouts = 0;
    // One update per passing, as in a live run. Qt may postpone a layout to the event loop, so
    // events are processed within the loop and a postponed layout is counted too.
    for (int id = 2001; id <= 2010; ++id) {
        model.updateRunLog(logUpdate({lap(id, id * 1000, id % 6 + 1)}), nullptr);
        view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    // A build without the appends lays the log out again and must still show the same.
    const bool appends = QRunLogTreeView::appendsRows();
    if (appends)
        QCOMPARE(view.layouts, 0);

    QRunLogTreeView fresh;
    fresh.setUniformRowHeights(true);
    fresh.setModel(&proxy);
    // The size must be equal, because the scroll range and the visible rows depend on it.
    fresh.resize(view.size());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    fresh.scrollToBottom();
    // Beyond scroll bars and the last row's rectangle, it asks both views which cell lies under
    // points 7 pixels apart down the viewport. A row missing or shifted in the appended part would
    // give different indexes.
    const auto sameLayout = [&] {
        QCOMPARE(view.verticalScrollBar()->maximum(), fresh.verticalScrollBar()->maximum());
        QCOMPARE(view.verticalScrollBar()->value(), fresh.verticalScrollBar()->value());
        const QModelIndex last = proxy.index(proxy.rowCount() - 1, 3);
        QCOMPARE(view.visualRect(last), fresh.visualRect(last));
        for (int y = 0; y < view.viewport()->height(); y += 7)
            QCOMPARE(view.indexAt(QPoint(40, y)), fresh.indexAt(QPoint(40, y)));
    };
    sameLayout();
    if (QTest::currentTestFailed())
        return;
    // There are 2010 laps, so the last row is 2009. Going from index to rectangle and back to
    // index checks that the view's two directions agree.
    QCOMPARE(view.indexAt(view.visualRect(proxy.index(proxy.rowCount() - 1, 0)).center()).row(), 2009);

    // Under a filter, a passing of another kart leaves the view alone; one of the kart filtered
    // is appended.
    proxy.setCompetitorFilter(1);
    view.scrollToBottom();
    fresh.scrollToBottom();
    view.layouts = 0;
    // Lap 2011 is of kart 2 and hidden; lap 2012 is of kart 1 and becomes the last visible row.
    // Neither may cause a full layout where appending is supported.
    model.updateRunLog(logUpdate({lap(2011, 2011000, 2)}), nullptr);
    model.updateRunLog(logUpdate({lap(2012, 2012000, 1)}), nullptr);
    view.scrollToBottom();
    fresh.scrollToBottom();
    if (appends)
        QCOMPARE(view.layouts, 0);
    sameLayout();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(proxy.getLap(proxy.rowCount() - 1)->lapId, 2012);

    // At 500 ms this lap comes before lap 1 at 1000 ms, and kart 1 passes the filter, so it
    // becomes row 0. An insert at the top can't be appended, and here a full layout is required,
    // not just tolerated.
    model.updateRunLog(logUpdate({lap(2013, 500, 1)}), nullptr);
    view.scrollToTop();
    fresh.scrollToTop();
    sameLayout();
    QVERIFY(view.layouts > 0);
    QCOMPARE(proxy.getLap(0)->lapId, 2013);
}

// Durations are cut to whole seconds, not rounded as session times are: 59999 ms gives "0:59".
// Under one second nothing is left and the cell is blank. The best lap keeps its thousandths, and
// a count of 0 competitors is blank too.
void TestMainGuiModels::archive_cells_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("duration 999") << "runDuration" << 999 << "";
    QTest::newRow("duration 59 999") << "runDuration" << 59999 << "0:59";
    QTest::newRow("duration 61 000") << "runDuration" << 61000 << "1:01";
    QTest::newRow("duration 3 661 000") << "runDuration" << 3661000 << "1:01:01";
    QTest::newRow("best lap 65 432") << "runBestLapTime" << 65432 << "01:05.432";
    QTest::newRow("no competitors") << "runCompetitorsCount" << 0 << "";
    QTest::newRow("three competitors") << "runCompetitorsCount" << 3 << "3";
}

void TestMainGuiModels::archive_cells()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QString, text);
    RunArchiveTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The value goes in under the key from the data row, so one function covers three fields. A
    // run has just the one field under test and the others are missing.
    model.setRuns(QJsonArray{QJsonObject{{"id", 4}, {"runName", "Heat"}, {key, value}}});
    // Translates the key in the run's JSON into the key of the column that shows it.
    static const QMap<QString, QString> columnOf = {{"runDuration", "RUNDURATION"}, {"runBestLapTime", "BESTRESULT"},
                                                    {"runCompetitorsCount", "RUNCOMPETITORSCOUNT"}};
    QCOMPARE(cell(model, 0, columnOf.value(key), model.columnsInfo()), text);
    // The position is the row number counted from 1, not the run's id, which is 4 here.
    QCOMPARE(cell(model, 0, "POS", model.columnsInfo()), QStringLiteral("1"));
}

// Checks the row colours, which depend on today's date and on the loaded run, and then a rename.
// The dates are taken from the clock because the model compares them with the current day.
void TestMainGuiModels::archive_coloursAndRename()
{
    RunArchiveTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString today = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QString yesterday = QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODate);
    model.setRuns(QJsonArray{QJsonObject{{"id", 7}, {"runName", "Today"}, {"runGuid", "g7"}, {"runStart", today}},
                             QJsonObject{{"id", 6}, {"runName", "Yesterday"}, {"runStart", yesterday}}, "junk"});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(200, 200, 200));
    QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    // The "junk" string isn't an object but still gets a row, with run id 0. Row 3 doesn't exist
    // and gives -1, so the two cases can be told apart.
    QCOMPARE(model.getRunId(2), 0);
    QCOMPARE(model.getRunId(3), -1);
    // Run 6 is yesterday's and was grey; being the loaded run outranks its age and turns it green.
    model.setLoadedRun(QJsonObject{{"runId", 6}});
    QCOMPARE(model.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(69, 227, 83));
    QSignalSpy sent(&model, &RunArchiveTableModel::pluginSignal);
    QSignalSpy renamed(&model, &RunArchiveTableModel::runNameUpdated);
    const QModelIndex name = model.index(0, model.columnOf("RUNNAME"));
    QVERIFY(model.flags(name) & Qt::ItemIsEditable);
    // The view's edit message must be refused under both roles. Taken as an ordinary edit, it
    // would rename the run to "editStarted".
    QVERIFY(!model.setData(name, "editStarted", Qt::UserRole));
    QVERIFY(!model.setData(name, "editStarted"));
    QCOMPARE(name.data().toString(), QStringLiteral("Today"));
    // Committing the name unchanged still counts as a rename: it is accepted, and both signals are
    // sent once.
    QVERIFY(model.setData(name, "Today"));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("archive_model"));
    QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("update_archive_run_name"));
    QCOMPARE(sent.at(0).at(2).toJsonObject(), (QJsonObject{{"runId", 7}, {"runGuid", "g7"}, {"runName", "Today"}}));
    model.setRuns(QJsonArray());
    QCOMPARE(model.rowCount(), 0);
}

// The three entries vary what may be missing: a full one, one without model and time, and one with
// an empty model, a time of 0 and a number given as a JSON number instead of a string.
void TestMainGuiModels::top_entries()
{
    TopTodayResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTopList(QJsonArray{QJsonObject{{"num", "7"}, {"model", "Junior"}, {"name", "Ann"}, {"bestLapTime", 30500}, {"active", true}},
                                QJsonObject{{"num", "7"}, {"name", "Bob"}},
                                QJsonObject{{"num", 12}, {"model", ""}, {"bestLapTime", 0}}});
    QCOMPARE(model.rowCount(), 3);
    // The model name is put in front of the number when there is one. Missing and empty are
    // treated alike, so no stray space appears before "7" or "12".
    QCOMPARE(cell(model, 0, "num", model.columnsInfo()), QStringLiteral("Junior 7"));
    QCOMPARE(cell(model, 1, "num", model.columnsInfo()), QStringLiteral("7"));
    QCOMPARE(cell(model, 2, "num", model.columnsInfo()), QStringLiteral("12"));
    QCOMPARE(cell(model, 2, "pos", model.columnsInfo()), QStringLiteral("3"));
    QCOMPARE(cell(model, 0, "result", model.columnsInfo()), QStringLiteral("30.500"));
    QCOMPARE(cell(model, 2, "result", model.columnsInfo()), QString());
    QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(199, 255, 199));
    QCOMPARE(model.index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    // 2 is the value of Qt::AlignRight, so the result column is right-aligned.
    QCOMPARE(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), 2);
    // A copy of the rows, as a caller might keep it. Emptying the model afterwards must leave the
    // copy with its three entries.
    const QList<TopResultItem> kept = model.rows;
    model.setTopList(QJsonArray());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(kept.size(), 3);
}

// Pit time is cut to whole seconds, so 59999 ms is still "00:59". Zero is blank instead of
// "00:00", and hours appear from 3600000 ms on.
void TestMainGuiModels::pitlane_formatPitTime_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "";
    QTest::newRow("59 999") << 59999 << "00:59";
    QTest::newRow("65 000") << 65000 << "01:05";
    QTest::newRow("3 600 000") << 3600000 << "1:00:00";
}

void TestMainGuiModels::pitlane_formatPitTime()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(PitlaneModel::formatPitTime(ms), text);
}

// Follows stops in the pit lane through successive reports. Names aren't part of a stop: they are
// looked up in the race object, the team by competitorId and the pilot by pilotId.
void TestMainGuiModels::pitlane_latestFirstNamesAndMarks()
{
    PitlaneModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QJsonObject race{{"racers", QJsonArray{QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}},
                                                 QJsonObject{{"competitorId", 2}, {"name", "Pilot B"}}}},
                           {"teams", QJsonArray{QJsonObject{{"teamId", 1000000}, {"name", "Team One"}}}}};
    // The older stop is listed first, so the order below, kart 9 in row 0, comes from pitInTs and
    // not from the list. Competitor 7 is in neither name list, to get the blank pilot name.
    const QJsonArray first{QJsonObject{{"competitorId", 1000000}, {"pilotId", 2}, {"num", "5"}, {"pitInTs", 1000}, {"pitTime", 65000}},
                           QJsonObject{{"competitorId", 7}, {"num", "9"}, {"pitInTs", 2000}, {"pitTime", 89999}}};
    model.updatePitlane(first, race);
    QCOMPARE(model.rowCount(), 2);
    // Column 2 shows the team name. The index sits on the older stop and is followed while other
    // rows come in above it.
    QPersistentModelIndex team(model.index(1, 2));
    QCOMPARE(cell(model, 0, "NUM", model.columnsInfo()), QStringLiteral("9"));
    QCOMPARE(cell(model, 0, "POS", model.columnsInfo()), QStringLiteral("1"));
    QCOMPARE(cell(model, 0, "PILOTNAME", model.columnsInfo()), QString());
    QCOMPARE(team.data().toString(), QStringLiteral("Team One"));
    QCOMPARE(cell(model, 1, "PILOTNAME", model.columnsInfo()), QStringLiteral("Pilot B"));
    // A stop below the minimal pit time is marked; one that reached it is not; 0 marks nothing.
    const int time = model.columnOf("TIME");
    QVERIFY(model.index(0, time).data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 127, 127));
    // The stop of 89999 ms is 1 ms short of the limit. In the next report the same stop has
    // reached exactly 90000, which is enough to clear the mark.
    model.setMinimalPitTime(90000);
    QCOMPARE(model.index(0, time).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    model.updatePitlane(QJsonArray{QJsonObject{{"competitorId", 7}, {"num", "9"}, {"pitInTs", 2000}, {"pitTime", 90000}},
                                   first.at(0)}, race);
    QVERIFY(model.index(0, time).data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 127, 127));
    // A newcomer goes first; the team's row keeps its persistent index.
    model.updatePitlane(QJsonArray{first.at(0), first.at(1), QJsonObject{{"competitorId", 3}, {"num", "3"}, {"pitInTs", 3000}}}, race);
    // The newcomer has the latest entry time, 3000, and pushes the team from row 1 to row 2.
    QCOMPARE(cell(model, 0, "NUM", model.columnsInfo()), QStringLiteral("3"));
    QCOMPARE(team.row(), 2);
    model.updatePitlane(QJsonArray(), race);
    QCOMPARE(model.rowCount(), 0);
    // Without race data there is nothing to look names up in, so the cells are blank but the stops
    // are still listed.
    model.updatePitlane(first, QJsonObject());
    QCOMPARE(cell(model, 1, "TEAMNAME", model.columnsInfo()), QString());
    // clear() drops the stops but keeps the limit, which is a setting and not part of the reports.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.minimalPitTime(), 90000);
}

namespace {
// Builds one stint whose pilot is always numbered one above the previous one, so prevPilot 2 means
// a change from P2 to P3. A prevPilot of -1 makes it the first stint, with nobody to take over
// from.
QJsonObject interval(int competitorId, int prevPilot, int numOrder, qint64 start, int pitTime)
{
    QJsonObject o{{"competitorId", competitorId}, {"pilotId", prevPilot + 1}, {"pilotName", QStringLiteral("P%1").arg(prevPilot + 1)},
                  {"prevPilotId", prevPilot}, {"prevPilotName", QStringLiteral("P%1").arg(prevPilot)}, {"startTime", start},
                  {"pitTime", pitTime}};
    // 0 leaves the key out altogether, to test a report that doesn't number its stints.
    if (numOrder != 0)
        o.insert("numOrder", numOrder);
    return o;
}
} // namespace

// A change of pilot is a stint with a previous pilot, so three stints of one team make two
// changes. The test checks how reports are merged into the rows already there.
void TestMainGuiModels::changes_mergeRemoveAndLivePitTime()
{
    PilotsChangesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Built from local time, so that the expected "12:03:00" holds in any time zone.
    const qint64 t0 = QDateTime(QDate(2026, 5, 1), QTime(12, 0)).toMSecsSinceEpoch();
    // A single interval (no previous pilot) makes no row.
    model.updateChanges(QJsonArray{QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                                               {"intervals", QJsonArray{interval(1000000, -1, 1, t0, 0)}}}});
    QCOMPARE(model.rowCount(), 0);
    model.setMinimalPitTime(90000);
    model.updateChanges(QJsonArray{
        QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                    {"intervals", QJsonArray{interval(1000000, -1, 1, t0, 0), interval(1000000, 1, 2, t0 + 60000, 89999),
                                             interval(1000000, 2, 3, t0 + 180000, 90000)}}},
        QJsonObject{{"competitorId", 1000001}, {"num", "6"}, {"teamName", "Two"},
                    {"intervals", QJsonArray{interval(1000001, 7, 0, t0 + 120000, 95000)}}}});
    // Team One gives two changes and team Two gives one. By start time they are ordered t0 +
    // 180000, t0 + 120000 and t0 + 60000, so Two's change sits between those of One.
    QCOMPARE(model.rowCount(), 3);
    // The latest change first; a change without "numOrder" is number -1.
    QCOMPARE(cell(model, 0, "CHANGE_NUM", model.columnsInfo()), QStringLiteral("2"));
    // The change number is numOrder less one, since the first stint isn't a change: 3 gives 2, and
    // a missing key counts as 0 and gives -1.
    QCOMPARE(cell(model, 1, "CHANGE_NUM", model.columnsInfo()), QStringLiteral("-1"));
    QCOMPARE(cell(model, 0, "PILOTS_NAMES", model.columnsInfo()), QStringLiteral("P2 >> P3"));
    QCOMPARE(cell(model, 0, "TIME", model.columnsInfo()), QStringLiteral("12:03:00"));
    const int pit = model.columnOf("PIT_TIME");
    // 90000 ms equals the minimum and isn't marked, while the 89999 ms in row 2 is 1 ms too short.
    QVERIFY(model.index(0, pit).data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 127, 127));
    QCOMPARE(model.index(2, pit).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // Row 2 is the earliest change of team One, the one the last report will leave out.
    QPersistentModelIndex second(model.index(2, 0));
    // Live pit time goes to the competitor's latest change only.
    model.updatePitTimes(QJsonArray{QJsonObject{{"competitorId", 1000000}, {"pitTime", 12000}}});
    QCOMPARE(cell(model, 0, "PIT_TIME", model.columnsInfo()), QStringLiteral("12.000"));
    QCOMPARE(cell(model, 2, "PIT_TIME", model.columnsInfo()), QStringLiteral("01:29.999"));
    // A report without the first change drops its row; the second change keeps its index.
    QPersistentModelIndex latest(model.index(0, 0));
    // Rows are compared per competitor. Team One's earlier change is missing from its entry and is
    // removed, but team Two isn't mentioned at all and keeps its row, which leaves two.
    model.updateChanges(QJsonArray{QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                                               {"intervals", QJsonArray{interval(1000000, 2, 3, t0 + 180000, 90000)}}}});
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!second.isValid());
    QCOMPARE(latest.row(), 0);
    model.removeCompetitor(1000001);
    QCOMPARE(model.rowCount(), 1);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.minimalPitTime(), 90000);
}

// Covers the order of the stints, the time limits, live updates of the running stint, and which
// rows a partial report may delete.
void TestMainGuiModels::intervals_mergeOrderLimitsAndSessions()
{
    IntervalsReportModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto stint = [](int numOrder, int time, bool current = false) {
        return QJsonObject{{"numOrder", numOrder}, {"pilotName", QStringLiteral("P%1").arg(numOrder)}, {"intervalTime", time},
                           {"isCurrent", current}, {"startLap", numOrder}, {"endLap", numOrder + 1}};
    };
    // Everything is given in the wrong order, both the competitors and the two stints of team Two,
    // so the order of the rows has to come from sorting.
    model.updateIntervals(QJsonArray{
        QJsonObject{{"competitorId", -1}, {"intervals", QJsonArray{stint(1, 1000)}}},
        QJsonObject{{"competitorId", 1000001}, {"teamName", "Two"}, {"intervals", QJsonArray{stint(2, 600000, true), stint(1, 300000)}}},
        QJsonObject{{"competitorId", 1000000}, {"teamName", "One"}, {"intervals", QJsonArray{stint(1, 0)}}}});
    QCOMPARE(model.rowCount(), 4);
    // Positive ids first, the smaller first; competitor -1 last; by interval order within.
    QCOMPARE(model.rows.at(0).competitorId, 1000000);
    QCOMPARE(model.rows.at(1).numOrder, 1);
    QCOMPARE(model.rows.at(2).numOrder, 2);
    QCOMPARE(model.rows.at(3).competitorId, -1);
    // A stint of 0 ms has a blank time, not "00:00.000".
    QCOMPARE(cell(model, 0, "INTERVAL_TIME", model.columnsInfo()), QString());
    QCOMPARE(cell(model, 1, "INTERVAL_TIME", model.columnsInfo()), QStringLiteral("05:00.000"));
    // Limits: equal is not marked, over the maximum is.
    model.setRaceLimits(QJsonObject{{"maximalSessionTime", 5}, {"minimalSessionTime", 5}});
    // The limits are given in minutes and held in milliseconds: 5 becomes 300000. The stint in row
    // 1 lasts exactly that, so it breaks neither the minimum nor the maximum, while 600000 ms in
    // row 2 is over.
    const int col = model.columnOf("INTERVAL_TIME");
    QVERIFY(model.index(1, col).data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 127, 127));
    QCOMPARE(model.index(2, col).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // Live session data changes the current interval only.
    QPersistentModelIndex firstStint(model.index(1, 0));
    // Of team Two's stints just the one marked isCurrent, in row 2, may take the live time and end
    // lap. Row 1 is finished and keeps its 300000.
    model.updateSessionTimes(QJsonArray{QJsonObject{{"competitorId", 1000001}, {"sessionTime", 700000}, {"endLap", 9}}});
    QCOMPARE(model.rows.at(2).intervalTime, 700000);
    QCOMPARE(model.rows.at(2).endLap, 9);
    QCOMPARE(model.rows.at(1).intervalTime, 300000);
    // An entry with empty intervals deletes its competitor's rows; others stay.
    model.updateIntervals(QJsonArray{QJsonObject{{"competitorId", 1000000}, {"intervals", QJsonArray()}}});
    // An empty list of intervals deletes, while a competitor not named in the report is left
    // alone. The persistent index moves up from row 1 to row 0 with its stint.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(firstStint.row(), 0);
    model.removeCompetitor(-1);
    QCOMPARE(model.rowCount(), 2);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // As in the other report models, clear() leaves the limits in place.
    QCOMPARE(model.maximalSessionTime, 300000);
}

// Adds up driving time per pilot and compares it within the team. The report gives the totals, the
// racers say who takes part, and the team list supplies pilots the report doesn't mention.
void TestMainGuiModels::totals_teamDiffAndLiveSessions()
{
    PilotsTotalSessionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QHash<int, QJsonObject> racers{
        {1, QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}, {"teamId", 1000000}, {"teamName", "One"}}},
        {2, QJsonObject{{"competitorId", 2}, {"name", "Pilot B"}, {"teamId", 1000000}, {"teamName", "One"}}},
        {3, QJsonObject{{"competitorId", 3}, {"name", "Pilot C"}, {"teamId", 1000000}, {"teamName", "One"}}}};
    const QHash<int, QJsonArray> teams{{1000000, QJsonArray{QJsonObject{{"pilotId", 1}, {"pilotName", "Pilot A"}},
                                                            QJsonObject{{"pilotId", 2}, {"pilotName", "Pilot B"}},
                                                            QJsonObject{{"pilotId", 3}, {"pilotName", "Pilot C"}}}}};
    // Pilot 2 has a currentSession of 0, the starting point for the live updates below. Pilot 9
    // isn't among the racers and pilot 3 is missing, to test both mismatches.
    const QJsonArray report{QJsonObject{{"competitorId", 1000000}, {"num", "5"}, {"teamName", "One"},
                                        {"pilotsTotal", QJsonArray{QJsonObject{{"pilotId", 1}, {"totalTime", 100000}, {"sessionsCount", 1}},
                                                                   QJsonObject{{"pilotId", 2}, {"totalTime", 35000}, {"currentSession", 0},
                                                                               {"sessionsCount", 1}},
                                                                   QJsonObject{{"pilotId", 9}, {"totalTime", 1}}}}}};
    model.updateTotals(report, racers, teams);
    // Pilot 9 is no racer of the race; pilot 3 has not driven yet.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(cell(model, 0, "PILOT_NAME", model.columnsInfo()), QStringLiteral("Pilot A"));
    // The difference is measured from the team's longest total. The leader's cell is blank; pilot
    // 2 shows 35000 - 100000 = -65000 ms, and pilot 3, with nothing driven, the full -100000.
    QCOMPARE(cell(model, 0, "TEAM_DIFF", model.columnsInfo()), QString());
    QCOMPARE(cell(model, 1, "TEAM_DIFF", model.columnsInfo()), QStringLiteral("-01:05.000"));
    QCOMPARE(cell(model, 2, "TOTAL_TIME", model.columnsInfo()), QString());
    QCOMPARE(cell(model, 2, "TEAM_DIFF", model.columnsInfo()), QStringLiteral("-01:40.000"));
    // Live sessions replace their share of the total, without re-sorting.
    QPersistentModelIndex b(model.index(1, 1));
    // A live session time is a running value, not an addition, so the previous one is taken off
    // first: 35000 - 0 + 60000 = 95000, then 95000 - 60000 + 90000 = 125000. Just adding would
    // give 185000.
    model.updateSessionTimes(QJsonArray{QJsonObject{{"pilotId", 2}, {"sessionTime", 60000}}});
    model.updateSessionTimes(QJsonArray{QJsonObject{{"pilotId", 2}, {"sessionTime", 90000}}});
    QCOMPARE(model.rows.at(1).totalTime, 125000);
    QCOMPARE(model.rows.at(1).currentSession, 90000);
    // Pilot B now has more time than A but stays in row 1, so rows don't jump while times tick.
    // The differences are renewed all the same: A is 125000 - 100000 = 25000 behind. The field
    // holds this as a positive number; the minus sign belongs to the text.
    QCOMPARE(b.row(), 1);
    QCOMPARE(model.rows.at(0).teamDiff, 25000);
    // The next report re-sorts: B first now, and the selection follows B.
    QJsonArray next = report;
    QJsonObject entry = next.at(0).toObject();
    entry["pilotsTotal"] = QJsonArray{QJsonObject{{"pilotId", 1}, {"totalTime", 100000}},
                                      QJsonObject{{"pilotId", 2}, {"totalTime", 125000}, {"pendingChange", true}}};
    // toObject returned a copy, so the changed entry has to be put back into the array.
    next[0] = entry;
    model.updateTotals(next, racers, teams);
    // By the new totals B leads with 125000 against 100000, and the index taken on B's row follows
    // it to row 0.
    QCOMPARE(b.row(), 0);
    QVERIFY(model.rows.at(0).pendingChange);
    model.setRaceLimits(QJsonObject{{"maximalTeamDiff", 1}, {"minimalSessionsCount", 1}});
    const int diff = model.columnOf("TEAM_DIFF");
    // Row 2 is pilot 3, who hasn't driven and is 125000 ms behind, beyond the limit.
    QCOMPARE(model.index(2, diff).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // Removal goes by the team's competitor id and takes the rows of all its pilots.
    model.removeCompetitor(1000000);
    QCOMPARE(model.rowCount(), 0);
}

// The mark must appear in one case out of four: the pilot due next, in the first column, with a
// model to ask. The other rows each change one of these conditions.
void TestMainGuiModels::totals_pendingIconInFirstColumnOnly_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<bool>("drawn");
    // Row 0: Pilot B, the next to drive; row 1: Pilot A.
    QTest::newRow("pending, first column") << 0 << 0 << true << true;
    QTest::newRow("pending, other column") << 0 << 1 << true << false;
    QTest::newRow("not pending") << 1 << 0 << true << false;
    QTest::newRow("delegate without model") << 0 << 0 << false << false;
}

// Doesn't look for the icon itself but paints the cell twice, with the delegate under test and
// with a plain GridDelegate. The images differ exactly when something extra was drawn, whatever
// the style or font.
void TestMainGuiModels::totals_pendingIconInFirstColumnOnly()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, withModel);
    QFETCH(bool, drawn);
    PilotsTotalSessionsModel model;
    const QHash<int, QJsonObject> racers{
        {1, QJsonObject{{"competitorId", 1}, {"name", "Pilot A"}, {"teamId", 1000000}, {"teamName", "One"}}},
        {2, QJsonObject{{"competitorId", 2}, {"name", "Pilot B"}, {"teamId", 1000000}, {"teamName", "One"}}}};
    model.updateTotals(QJsonArray{QJsonObject{
                           {"competitorId", 1000000}, {"teamName", "One"},
                           {"pilotsTotal", QJsonArray{QJsonObject{{"pilotId", 2}, {"totalTime", 90000}, {"pendingChange", true}},
                                                      QJsonObject{{"pilotId", 1}, {"totalTime", 60000}}}}}},
                       racers, {});
    // Makes sure the rows are as the data table assumes; otherwise a case expecting no mark could
    // pass for the wrong reason.
    QCOMPARE(model.rows.at(0).pilotName, QStringLiteral("Pilot B"));
    QVERIFY(model.rows.at(0).pendingChange);
    QVERIFY(!model.rows.at(1).pendingChange);

    QWidget owner;
    PilotsTotalSessionsDelegate delegate(&owner);
    // Left unset in the last case. The delegate must then paint a normal cell and not look up a
    // row in a model it doesn't have.
    if (withModel)
        delegate.model = &model;
    GridDelegate plain(&owner, true);
    QStyleOptionViewItem option;
    option.initFrom(&owner);
    option.rect = QRect(0, 0, 80, 24);
    const QModelIndex index = model.index(row, column);
    // The same cell painted with and without the pending mark.
    const auto paintWith = [&](const QStyledItemDelegate &d) {
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // A new QImage has undefined content. Unless it is filled first, pixels the delegate
        // leaves untouched could make equal cells differ.
        image.fill(Qt::white);
        QPainter painter(&image);
        d.paint(&painter, option, index);
        return image;
    };
    QCOMPARE(paintWith(delegate) != paintWith(plain), drawn);
}

// Generates main() with an application object and runs the slots of the class. The .moc file has
// to be included because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainGuiModels)
#include "tst_mainguimodels.moc"
