/*
 * Checks the race results model through its cells, its two orders and the events it emits, and
 * then together with the tree view and the delegate. Payloads built by small helpers go into
 * setResults(), which may re-sort the rows at any time, even while a cell is being edited. The
 * static editedCompetitorId therefore remembers whose cell was opened, and a commit goes to that
 * competitor and not to whoever now holds the row. As it outlives each model, it is reset before
 * each test.
 */
#include <QTreeView>

#include "racerunresultsmodel.h"
#include "qeditabletreeview.h"
#include "runresultsdelegate.h"
#include "runcommentsmodel.h"
#include "vexoplugininterface.h"

#include <QLineEdit>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Stands in for the plug-in that owns the models.
class OwnerPlugin : public VexoPluginInterface
{
public:
    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return QStringLiteral("owner"); }
    QString moduleId() override { return QStringLiteral("owner"); }
    QStringList sentEvents() override { return {}; }
    QStringList receivedEvents() override { return {}; }
    void pluginSlot(QString, QString, QJsonObject) override {}
};

// The extra fields are inserted last, so they replace defaults of the same name, such as "state".
// The id also makes the number and the name: id 7 gives "7" and "Pilot 7", which later tests
// expect.
QJsonObject competitor(int id, int qualPos, int racePos, const QJsonObject &extra = {})
{
    QJsonObject o{{"competitorId", id},
                  {"num", QString::number(id)},
                  {"name", QStringLiteral("Pilot %1").arg(id)},
                  {"carModel", "Sodi"},
                  {"qualPos", qualPos},
                  {"racePos", racePos},
                  {"state", 2}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The order matters only where the next penalty's order is worked out; the other tests leave it at
// 1.
QJsonObject penalty(const QString &type, qint64 value, int order = 1)
{
    return QJsonObject{{"penaltyType", type}, {"penaltyValue", value}, {"penaltyOrder", order}};
}

// Run 42 and its guid are fixed here and reappear in the expected event payloads. Sort mode 0
// orders the rows by qualPos, 1 by racePos.
QJsonObject results(const QJsonArray &rows, int sortMode = 0)
{
    return QJsonObject{{"runId", 42}, {"runGuid", "{guid-42}"}, {"sortMode", sortMode}, {"results", rows}};
}

// Finds the column by key, so that tests using it don't depend on the column order.
QModelIndex cell(const RaceRunResultsModel &model, int row, const QString &key)
{
    return model.index(row, model.columnOf(key));
}

} // namespace

// Qt Test runs these slots in the order they are declared and calls init() before each test
// function, and before each row of a data-driven one. A slot ending in _data supplies the rows for
// the test of the same name.
class RaceResultsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cellText_data();
    void cellText();
    void penaltyBackground();
    void sortModeChoosesOrder();
    void bestSectorsAndOddKeys();
    void getResult_outOfRangeGivesEmptyRecord();
    void columnKeyRole();
    void onlyPointsAreEditable();

    void pointsCommit_afterResortGoesToEditedCompetitor();
    void pointsCommit_unchangedCellKeepsPoints();
    void pointsCommit_refusesText_data();
    void pointsCommit_refusesText();
    void pointsCommit_rememberedCompetitorGoneUsesRow();
    void nameEdit_changesBothOrdersAndSends();
    void edits_otherColumnOrInvalidIndexSendNothing();
    void editStarted_sendsNothing();
    void penaltyOrder_data();
    void penaltyOrder();

    void busWiring_modelEventsLeaveAsThePluginsEvents();
    void itemModelContract_acrossUpdates();
    void clearResults_isAnnounced();
    void persistentIndexFollowsCompetitor();
    void staleIndexGetsNoData();

    void view_pointsEditorSurvivesResortAndCommitsForItsCompetitor();
    void delegate_finishedIconOnlyInPlaceCell();
    void delegate_withoutIconPaintsPlainGrid();
};

void RaceResultsTest::init()
{
    // -1 means that no edit is under way. An id left by an earlier test could otherwise draw a
    // points commit to the wrong competitor, as the tests reuse the same ids.
    RaceRunResultsModel::editedCompetitorId = -1;
}

void RaceResultsTest::cellText_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("place") << QJsonObject{} << "POS" << "1";
    // For places and laps the penalty is only appended: place 1 with a penalty of 1 stays 1 and
    // gains "(+1)".
    QTest::newRow("place with penalty")
        << QJsonObject{{"penalties", QJsonArray{penalty("posPenalty", 1)}}} << "POS" << "1(+1)";
    QTest::newRow("laps with penalty")
        << QJsonObject{{"laps", 12}, {"penalties", QJsonArray{penalty("lapsPenalty", -1)}}} << "LAPS" << "12(-1)";
    // Times are in milliseconds: 185123 is 3 minutes and 5.123 seconds. The penalty is shown in
    // seconds without trailing zeros, so 5000 gives "+5" and 1500 in the next row "+1.5".
    QTest::newRow("total time with penalty")
        << QJsonObject{{"totalTime", 185123}, {"penalties", QJsonArray{penalty("totalTimePenalty", 5000)}}}
        << "TOTAL_TIME" << "03:05.123(+5)";
    QTest::newRow("no best lap, penalty only")
        << QJsonObject{{"penalties", QJsonArray{penalty("bestLapTimePenalty", 1500)}}} << "BEST_LAP" << "(+1.5)";
    // Points differ from places and laps: the penalty is counted in, 10 - 2 = 8, and shown in
    // brackets as well.
    QTest::newRow("points with penalty")
        << QJsonObject{{"points", 10}, {"penalties", QJsonArray{penalty("pointsPenalty", -2)}}} << "POINTS"
        << "8(-2)";
    QTest::newRow("half points") << QJsonObject{{"points", 10.5}} << "POINTS" << "10.5";
    QTest::newRow("whole points") << QJsonObject{{"points", 7}} << "POINTS" << "7";
    // The sign of the gap picks its unit. A negative value counts laps, so -2 reads as two laps
    // behind; a positive one is milliseconds, so 1500 reads "+01.500"; 0 leaves the cell empty.
    QTest::newRow("laps behind") << QJsonObject{{"qualDiff", -2}} << "DIFF" << "+2 кр.";
    QTest::newRow("no gap") << QJsonObject{{"qualDiff", 0}} << "DIFF" << "";
    QTest::newRow("time gap") << QJsonObject{{"qualDiff", 1500}} << "DIFF" << "+01.500";
    QTest::newRow("group") << QJsonObject{{"groupName", "Juniors"}} << "GROUP" << "Juniors";
    QTest::newRow("model") << QJsonObject{} << "MODEL" << "Sodi";
}

void RaceResultsTest::cellText()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, key);
    QFETCH(QString, text);
    RaceRunResultsModel model;
    // A lone competitor is in row 0 in either order, so the sort mode has no bearing on these
    // rows.
    model.setResults(results({competitor(7, 1, 1, extra)}));
    QCOMPARE(model.data(cell(model, 0, key)).toString(), text);
}

// Only a penalty with a value other than 0 colours its column: the zero points penalty leaves
// POINTS plain, and the pitsPenalty of 1 colours no column at all.
void RaceResultsTest::penaltyBackground()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1,
                                         {{"penalties", QJsonArray{penalty("lapsPenalty", -1),
                                                                   penalty("pointsPenalty", 0),
                                                                   penalty("pitsPenalty", 1)}}})}));
    for (int c = 0; c < model.columnCount(); ++c) {
        const QString key = model.columnKey(c);
        // Plain cells must return a transparent brush. With no data at all, value() would give a
        // default brush, whose colour is black, and the comparison would fail.
        const QBrush brush = model.data(model.index(0, c), Qt::BackgroundRole).value<QBrush>();
        if (key == "LAPS")
            QCOMPARE(brush.color(), QColor(255, 127, 127));
        else
            QCOMPARE(brush.color(), QColor(Qt::transparent));
    }
}

void RaceResultsTest::sortModeChoosesOrder()
{
    const QJsonArray rows{competitor(1, 2, 1), competitor(2, 1, 2)};
    RaceRunResultsModel model;
    QJsonObject payload = results(rows);
    // A payload without a sort mode counts as mode 0, so competitor 2, with qualPos 1, comes
    // first.
    payload.remove("sortMode");
    model.setResults(payload);
    QCOMPARE(model.sortMode(), 0);
    QCOMPARE(model.getResult(0).competitorId, 2);
    model.setResults(results(rows, 1));
    QCOMPARE(model.getResult(0).competitorId, 1);
    QCOMPARE(model.getResult(1).competitorId, 2);
    // Equal race places: both competitors are shown.
    model.setResults(results({competitor(1, 1, 1), competitor(2, 2, 1)}, 1));
    QCOMPARE(model.rowCount(), 2);
    // The order between equal places is left open, so the ids are compared as a set. Storing rows
    // by place alone would lose one of the two.
    QSet<int> ids{model.getResult(0).competitorId, model.getResult(1).competitorId};
    QCOMPARE(ids, QSet<int>({1, 2}));
}

void RaceResultsTest::bestSectorsAndOddKeys()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(1, 1, 1, {{"bestSectors", QJsonObject{{"S2", 21000}, {"S1", 20500}, {"S3", 0}}}}),
                              competitor(2, 2, 2, {{"bestSectors", QJsonObject{{"S9", 1}, {"X", 2}}}})}));
    // The number in the key gives the position in the list and the number of keys gives its
    // length. S1 to S3 fill three entries, whatever order they were written in.
    QCOMPARE(model.getResult(0).bestSectors, QList<int>({20500, 21000, 0}));
    // Two keys make a list of two, but S9 lies beyond its end and X has no number, so both entries
    // stay 0.
    QCOMPARE(model.getResult(1).bestSectors, QList<int>({0, 0}));
    // A car id missing from the payload reads as -1, the same value an empty record has.
    QCOMPARE(model.getResult(0).carId, -1);
}

void RaceResultsTest::getResult_outOfRangeGivesEmptyRecord()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1)}));
    // With one row, -1 and 1 are the nearest rows outside the range on either side. The caller
    // gets a record with ids of -1 and not a failure, so it has to check the id.
    for (int row : {-1, 1}) {
        const RunResultItem item = model.getResult(row);
        QCOMPARE(item.competitorId, -1);
        QCOMPARE(item.carId, -1);
        QCOMPARE(item.transponderId, -1);
        QVERIFY(item.name.isEmpty());
    }
}

void RaceResultsTest::columnKeyRole()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1)}));
    // Unlike the tests that go through cell(), this one fixes real positions: NAME is column 3 and
    // the lap count column 5. Inserting a column before them means changing these numbers.
    QCOMPARE(model.data(model.index(0, 3), RaceRunResultsModel::ColumnKeyRole).toString(), QStringLiteral("NAME"));
    QCOMPARE(model.data(QModelIndex(), RaceRunResultsModel::ColumnKeyRole).toString(), QString());
    QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Кол-во\nкругов"));
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
}

// NAME lacks the editable flag although setData() accepts a new name for it. The flag decides
// whether a view opens an editor; it doesn't limit calls made from code.
void RaceResultsTest::onlyPointsAreEditable()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1)}));
    for (int c = 0; c < model.columnCount(); ++c) {
        const bool editable = model.flags(model.index(0, c)).testFlag(Qt::ItemIsEditable);
        QCOMPARE(editable, model.columnKey(c) == "POINTS");
    }
}

void RaceResultsTest::pointsCommit_afterResortGoesToEditedCompetitor()
{
    RaceRunResultsModel model;
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    model.setResults(results({competitor(7, 1, 1), competitor(9, 2, 2)}));
    const QModelIndex points = cell(model, 0, "POINTS");
    // The user role only announces the edit: competitor 7 is remembered, and false is returned
    // because no cell has changed.
    QCOMPARE(model.setData(points, "editStarted", Qt::UserRole), false);
    QCOMPARE(spy.count(), 0);

    // New results put competitor 9 on the edited row while the editor is open.
    model.setResults(results({competitor(7, 2, 2), competitor(9, 1, 1)}));
    // Confirms that the row has really changed hands; otherwise a commit by row would pass this
    // test too.
    QCOMPARE(model.getResult(0).competitorId, 9);
    QVERIFY(model.setData(cell(model, 0, "POINTS"), "12"));

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("results_model"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("update_results_data"));
    const QJsonObject payload = spy.at(0).at(2).toJsonObject();
    // The commit was made on row 0, now held by competitor 9, yet the payload names 7, the one the
    // editor was opened for.
    QCOMPARE(payload, (QJsonObject{{"runId", 42}, {"competitorId", 7}, {"points", 12.0}}));
    // The commit uses up the remembered id. Were it kept, a later commit for another row would
    // still go to competitor 7.
    QCOMPARE(RaceRunResultsModel::editedCompetitorId, -1);
}

void RaceResultsTest::pointsCommit_unchangedCellKeepsPoints()
{
    RaceRunResultsModel model;
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    model.setResults(results({competitor(7, 1, 1, {{"points", 10}, {"penalties", QJsonArray{penalty("pointsPenalty", -2)}}})}));
    const QModelIndex points = cell(model, 0, "POINTS");
    QCOMPARE(model.data(points, Qt::DisplayRole).toString(), QStringLiteral("8(-2)"));
    // The editor starts from the points the run keeps; committing it unchanged changes nothing.
    QCOMPARE(model.data(points, Qt::EditRole).toString(), QStringLiteral("10"));
    // If the editor started from the displayed 8, an unchanged commit would store 8, and the
    // penalty would then bring the cell down to 6. Starting from 10 keeps the points, though the
    // event is still sent.
    QVERIFY(model.setData(points, model.data(points, Qt::EditRole)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toJsonObject().value("points").toDouble(), 10.0);
}

// Text is taken only if all of it is a finite number. Spaces around it and a minus sign are
// allowed, while the displayed form "8(-2)" is refused and not cut down to 8.
void RaceResultsTest::pointsCommit_refusesText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("points");
    QTest::newRow("shown text with penalty") << "8(-2)" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("not finite") << "inf" << false << 0.0;
    QTest::newRow("number") << "12" << true << 12.0;
    QTest::newRow("spaces around") << " 7.5 " << true << 7.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
}

void RaceResultsTest::pointsCommit_refusesText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, points);
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1, {{"points", 10}})}));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    QCOMPARE(model.setData(cell(model, 0, "POINTS"), text), accepted);
    // Refused text must send no event at all, not one with 0 points.
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    // Without an accepted commit the spy is empty, and at(0) would be out of range.
    if (accepted)
        QCOMPARE(spy.at(0).at(2).toJsonObject().value("points").toDouble(), points);
}

void RaceResultsTest::pointsCommit_rememberedCompetitorGoneUsesRow()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1), competitor(9, 2, 2)}));
    model.setData(cell(model, 0, "POINTS"), "editStarted", Qt::UserRole);
    model.setResults(results({competitor(9, 1, 1), competitor(11, 2, 2)}));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    QVERIFY(model.setData(cell(model, 1, "POINTS"), "3"));
    // Competitor 7 was remembered but is not in the new results, so the commit falls back to the
    // row it was made on: row 1, now competitor 11.
    QCOMPARE(spy.at(0).at(2).toJsonObject().value("competitorId").toInt(), 11);
}

void RaceResultsTest::nameEdit_changesBothOrdersAndSends()
{
    RaceRunResultsModel model;
    // The places are swapped between the two orders, so competitor 7 is first in qualification and
    // second in the race. The new name has to reach both entries, or changing the sort mode would
    // bring the old one back.
    model.setResults(results({competitor(7, 1, 2), competitor(9, 2, 1)}));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(cell(model, 0, "NAME"), "Renamed"));
    QCOMPARE(model.qualificationOrder().at(0).name, QStringLiteral("Renamed"));
    QCOMPARE(model.raceOrder().at(1).name, QStringLiteral("Renamed"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("update_results_data"));
    // A name event also carries the competitor's number and the run's guid, which a points event
    // does not.
    QCOMPARE(spy.at(0).at(2).toJsonObject(),
             (QJsonObject{{"num", "7"}, {"competitorId", 7}, {"name", "Renamed"}, {"runId", 42}, {"runGuid", "{guid-42}"}}));
}

void RaceResultsTest::edits_otherColumnOrInvalidIndexSendNothing()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1)}));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    QVERIFY(!model.setData(QModelIndex(), "5"));
    QVERIFY(!model.setData(cell(model, 0, "LAPS"), "5"));
    // Under the user role only the text "editStarted" means something; another value is refused
    // and doesn't start an edit.
    QVERIFY(!model.setData(cell(model, 0, "POS"), "5", Qt::UserRole));
    QCOMPARE(spy.count(), 0);
}

void RaceResultsTest::editStarted_sendsNothing()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1)}));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setData(cell(model, 0, "NAME"), "editStarted", Qt::UserRole));
    QCOMPARE(RaceRunResultsModel::editedCompetitorId, 7);
    // The marker text must not be taken for a new name, even though NAME is a column that
    // setData() can change.
    QCOMPARE(model.getResult(0).name, QStringLiteral("Pilot 7"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(changed.count(), 0);
    // Shared by every results model of the plug-in: another model's edit start replaces it.
    RaceRunResultsModel other;
    other.setResults(results({competitor(3, 1, 1)}));
    // An edit can be announced from column 0 as well; the id is taken from the row.
    other.setData(other.index(0, 0), "editStarted", Qt::UserRole);
    QCOMPARE(RaceRunResultsModel::editedCompetitorId, 3);
}

void RaceResultsTest::penaltyOrder_data()
{
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<int>("order");
    QTest::newRow("no penalties") << QJsonArray{competitor(7, 1, 1), competitor(9, 2, 2)} << 1;
    // The new order is one above the highest in the whole run: 4 + 1 = 5. Looking only at
    // competitor 7 would give 2, and counting the penalties would give 3. With no penalties the
    // first order is 1.
    QTest::newRow("orders 1 and 4 on two competitors")
        << QJsonArray{competitor(7, 1, 1, {{"penalties", QJsonArray{penalty("lapsPenalty", 1, 1)}}}),
                      competitor(9, 2, 2, {{"penalties", QJsonArray{penalty("posPenalty", 2, 4)}}})}
        << 5;
}

void RaceResultsTest::penaltyOrder()
{
    QFETCH(QJsonArray, rows);
    QFETCH(int, order);
    RaceRunResultsModel model;
    model.setResults(results(rows));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);
    model.setPenalty(7, "totalTimePenalty", 5000, "jump start");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("results_model"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("set_penalty"));
    QCOMPARE(spy.at(0).at(2).toJsonObject(),
             (QJsonObject{{"runId", 42}, {"competitorId", 7}, {"penaltyType", "totalTimePenalty"},
                          {"penaltyValue", 5000}, {"penaltyOrder", order}, {"comment", "jump start"}}));
}

void RaceResultsTest::busWiring_modelEventsLeaveAsThePluginsEvents()
{
    OwnerPlugin plugin;
    // This local model hides the results() helper inside this function.
    RaceRunResultsModel results;
    RunCommentsModel comments;
    QVERIFY(connect(&results, &RaceRunResultsModel::pluginSignal, &plugin, &VexoPluginInterface::pluginSignal,
                    Qt::UniqueConnection));
    // A unique connection that already exists is refused. A second one would make each model event
    // leave the plug-in twice.
    QVERIFY(!connect(&results, &RaceRunResultsModel::pluginSignal, &plugin, &VexoPluginInterface::pluginSignal,
                     Qt::UniqueConnection));
    QVERIFY(connect(&comments, &RunCommentsModel::pluginSignal, &plugin, &VexoPluginInterface::pluginSignal,
                    Qt::UniqueConnection));
    QSignalSpy bus(&plugin, &VexoPluginInterface::pluginSignal);
    results.setPenalty(3, "lapsPenalty", -1, QString());
    comments.runId = 8;
    comments.addComment();
    QCOMPARE(bus.count(), 2);
    // The signals are joined directly, so the module name is the model's own and not the plug-in's
    // "owner".
    QCOMPARE(bus.at(0).at(0).toString(), QStringLiteral("results_model"));
    QCOMPARE(bus.at(1).at(0).toString(), QStringLiteral("comments_model"));
    QCOMPARE(bus.at(1).at(2).toJsonObject().value("runId").toInt(), 8);
}

void RaceResultsTest::itemModelContract_acrossUpdates()
{
    RaceRunResultsModel model;
    // The tester listens to the model's signals and fails the test when rows, indexes or
    // announcements disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setResults(results({competitor(1, 1, 3), competitor(2, 2, 2), competitor(3, 3, 1)}));
    QCOMPARE(inserted.count(), 1);
    // The same three competitors in another order and sort mode: the rows move but none is
    // removed, so the next payload, which goes from three rows to one, accounts for the single
    // removal counted below.
    model.setResults(results({competitor(1, 2, 1), competitor(2, 1, 2), competitor(3, 3, 3)}, 1));
    model.setResults(results({competitor(1, 1, 1)}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    model.setData(cell(model, 0, "NAME"), "New name");
    // An empty payload removes the last row and also clears the run id, the guid and the sort
    // mode.
    model.setResults(QJsonObject());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.runId, qint64(0));
    QVERIFY(model.runGuid.isEmpty());
    QCOMPARE(model.sortMode(), 0);
    QCOMPARE(removed.count(), 2);
}

void RaceResultsTest::clearResults_isAnnounced()
{
    RaceRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setResults(results({competitor(1, 1, 1), competitor(2, 2, 2)}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clearResults();
    // clearResults() announces a model reset, whereas an empty payload to setResults() announces
    // removed rows.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

void RaceResultsTest::persistentIndexFollowsCompetitor()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(1, 1, 1), competitor(2, 2, 2), competitor(3, 3, 3)}));
    const QPersistentModelIndex selected = cell(model, 2, "NAME");
    model.setResults(results({competitor(1, 2, 2), competitor(2, 3, 3), competitor(3, 1, 1), competitor(4, 4, 4)}));
    // Competitor 3 moves from row 2 to row 0 while a fourth joins. Views keep the selection and
    // open editors in persistent indexes, so these must follow the competitor and not the row
    // number.
    QCOMPARE(selected.row(), 0);
    QCOMPARE(selected.data().toString(), QStringLiteral("Pilot 3"));
}

void RaceResultsTest::staleIndexGetsNoData()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(1, 1, 1), competitor(2, 2, 2)}));
    // A plain index is not updated when rows go. It still says row 1 when only row 0 is left, so
    // data() and setData() both have to check the row against the current count.
    const QModelIndex stale = cell(model, 1, "NAME");
    model.setResults(results({competitor(1, 1, 1)}));
    QVERIFY(!model.data(stale).isValid());
    QVERIFY(!model.data(stale, Qt::BackgroundRole).isValid());
    QVERIFY(!model.setData(stale, "12"));
}

// The whole round in a real view: Return opens the editor (after "editStarted"), new results
// re-sort the rows while it is open, the operator types and commits.
void RaceResultsTest::view_pointsEditorSurvivesResortAndCommitsForItsCompetitor()
{
    RaceRunResultsModel model;
    model.setResults(results({competitor(7, 1, 1, {{"points", 10}, {"penalties", QJsonArray{penalty("pointsPenalty", -2)}}}),
                              competitor(9, 2, 2)}));
    QEditableTreeView view;
    view.setVariant(QEditableTreeView::RaceVariant);
    // The view doesn't take ownership of a delegate; making the view its parent gets it deleted.
    view.setItemDelegate(new RunResultsDelegate(&view));
    view.setModel(&model);
    model.setColumnsWidth(&view);
    view.resize(800, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&model, &RaceRunResultsModel::pluginSignal);

    view.setCurrentIndex(cell(model, 0, "POINTS"));
    QTest::keyClick(&view, Qt::Key_Return);
    QLineEdit *editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("10"));
    QCOMPARE(RaceRunResultsModel::editedCompetitorId, 7);

    model.setResults(results({competitor(7, 2, 2, {{"points", 10}}), competitor(9, 1, 1), competitor(11, 3, 3)}));
    // It must be the very same editor. A model reset in setResults() would make the view close it,
    // and the operator's typing would be lost.
    QCOMPARE(view.findChild<QLineEdit *>(), editor);
    editor->setText("12");
    QTest::keyClick(editor, Qt::Key_Return);

    // The delegate may hand over the commit through the event loop after the key press, so the
    // count is polled.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toJsonObject(), (QJsonObject{{"runId", 42}, {"competitorId", 7}, {"points", 12.0}}));
}

namespace {

// Paints one cell of the model with the delegate onto white and returns the picture.
QImage paintCell(const RunResultsDelegate &delegate, const QModelIndex &index, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Without the fill, two pictures of the same cell could
    // differ.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.state = QStyle::State_Enabled;
    delegate.paint(&painter, option, index);
    // Painting is finished before the image is handed back.
    painter.end();
    return image;
}

bool hasIconPixel(const QImage &image)
{
    // The test icon is pure red, 16 pixels square, ending one pixel before the right edge.
    const QRect cell = image.rect();
    // For a 60 by 24 cell right() is 59, so the icon covers x 43 to 58 and y 4 to 19, and the
    // point tested is (51, 12).
    const QPoint centre(cell.right() - 16 + 8, cell.top() + (cell.height() - 16) / 2 + 8);
    return QColor(image.pixel(centre)) == QColor(Qt::red);
}

} // namespace

void RaceResultsTest::delegate_finishedIconOnlyInPlaceCell()
{
    Q_INIT_RESOURCE(testicons);
    RaceRunResultsModel model;
    // State 5 brings the icon and state 6 doesn't, so the second row shows that the exact state
    // counts.
    model.setResults(results({competitor(1, 1, 1, {{"state", 5}}), competitor(2, 2, 2, {{"state", 6}})}));
    RunResultsDelegate delegate;
    const QSize size(60, 24);
    QVERIFY(hasIconPixel(paintCell(delegate, cell(model, 0, "POS"), size)));
    QVERIFY(!hasIconPixel(paintCell(delegate, cell(model, 0, "NAME"), size)));
    QVERIFY(!hasIconPixel(paintCell(delegate, cell(model, 0, "POINTS"), size)));
    QVERIFY(!hasIconPixel(paintCell(delegate, cell(model, 1, "POS"), size)));
}

void RaceResultsTest::delegate_withoutIconPaintsPlainGrid()
{
    // The resource is taken away before the delegate is created, so the icon can't be found either
    // at construction or while painting.
    Q_CLEANUP_RESOURCE(testicons);
    RaceRunResultsModel model;
    model.setResults(results({competitor(1, 1, 1, {{"state", 5}})}));
    RunResultsDelegate delegate;
    GridDelegate grid;
    const QSize size(60, 24);
    // The expected picture is painted by the plain grid delegate with the same size, fill and
    // option state as in paintCell(). The images are compared as a whole, so a change to one setup
    // has to be made in the other.
    QCOMPARE(paintCell(delegate, cell(model, 0, "POS"), size), [&] {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), size);
        option.state = QStyle::State_Enabled;
        grid.paint(&painter, option, cell(model, 0, "POS"));
        return image;
    }());
    // Registers the icon again, as the resource is shared by the whole process.
    Q_INIT_RESOURCE(testicons);
}

QTEST_MAIN(RaceResultsTest)
#include "tst_raceresults.moc"
