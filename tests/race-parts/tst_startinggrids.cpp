/*
 * Checks the kart grid widget, the starting grid model with its view, the model of source results
 * and the two dialogs around them. Karts and places travel between these parts as JSON inside mime
 * data, and a kart changing hands is reported by id with a flag that says whether it is now taken.
 * Real drags would need a platform and a user, so subclasses replace execDrag() and the tests play
 * the drop themselves. An internal drag has a fixed order: make the mime data, take the places
 * out, preview, then drop or restore. Most model tests also attach QAbstractItemModelTester, which
 * fails on wrongly announced row changes.
 */
#include "carssetdialog.h"
#include "kartsgridwidget.h"
#include "racepartstest.h"
#include "selectformatform.h"
#include "startinggridsgridmodel.h"
#include "startinggridsrunresultsmodel.h"
#include "startinggridview.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDrag>
#include <QJsonDocument>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Lets the press and move handling run up to the point where a drag would start, then counts it.
// Returning IgnoreAction looks like a kart dropped nowhere.
class TestKartsGrid : public KartsGridWidget
{
public:
    int drags = 0;
    Qt::DropAction execDrag(QDrag *) override
    {
        ++drags;
        return Qt::IgnoreAction;
    }
};

// Runs the view's drag without a platform: the callback plays the drop.
class TestGridView : public StartingGridView
{
public:
    // Called from within startDrag(), while the dragged places are out of the model, and may
    // change the model as a real drop would. Its result tells the view whether the drop took
    // place; without a callback the drag counts as ignored.
    std::function<Qt::DropAction(QDrag *)> onDrag;
    int drags = 0;
    using StartingGridView::startDrag;
    Qt::DropAction execDrag(QDrag *drag) override
    {
        ++drags;
        return onDrag ? onDrag(drag) : Qt::IgnoreAction;
    }
};

// A kart as the park list delivers it. An empty model is still written as a key, so the object has
// the same shape for all karts.
QJsonObject car(int id, const QString &num, const QString &model = QString())
{
    return QJsonObject{{"carId", id}, {"num", num}, {"model", model}};
}

// The number defaults to the competitor id as text. Extra keys are inserted last and replace
// defaults of the same name: item(1, "n7", {{"num", "7"}}) has the number "7", not "1".
QJsonObject item(int competitorId, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject o{{"competitorId", competitorId}, {"name", name}, {"num", QString::number(competitorId)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Shows the order of the grid as one list. Preview places of a running drag appear as "H", so they
// can be told from real places in the same comparison.
QStringList placeNames(const StartingGridsGridModel &m)
{
    QStringList out;
    for (const GridPlace &p : m.places)
        out << (p.isPlaceHolder ? QStringLiteral("H") : p.name);
    return out;
}

// Imitates a kart dragged from the kart list. The "source" entry is required, as the grid model
// refuses the same JSON without it. The caller owns the returned object.
QMimeData *kartDrop(const QByteArray &json)
{
    auto *mime = new QMimeData;
    mime->setData("application/json", json);
    mime->setData("source", "kartsList");
    return mime;
}

// The results of the source runs, one array per run (a plain {QJsonArray{...}} would copy).
QJsonArray runs(const QList<QJsonArray> &perRun)
{
    QJsonArray out;
    for (const QJsonArray &run : perRun)
        out.append(run);
    return out;
}

QStringList resultNames(const StartingGridsRunResultsModel &m)
{
    QStringList out;
    for (const SourceResultRow &r : m.rows)
        out << r.name;
    return out;
}

} // namespace

// Every slot creates its own widgets and models, so the tests can run alone or in another order.
class TestStartingGrids : public QObject
{
    Q_OBJECT

private slots:
    void karts_layoutSortAndMap();
    void karts_narrowGridAndRemovedSelection();
    void karts_dragNeedsFourPixelsAndAFreeKart();

    void grid_addPlacesFillsKartPlaceAndSkipsDuplicates();
    void grid_kartDrops();
    void grid_internalDragWithPreview();
    void grid_reverseMoveAndInsert();
    void grid_viewDragSelectsDroppedRows();

    void source_resultsAndOrder();
    void source_finishPositionWithoutPosition();
    void source_alternationAndPriorities();
    void source_checkBySchemeAndCheckedItems();

    void dialogs_selectFormatKeepsValues();
    void dialogs_carsSet();

    void forms_showWholeTexts_data();
    void forms_showWholeTexts();
};

void TestStartingGrids::karts_layoutSortAndMap()
{
    KartsGridWidget grid;
    grid.resize(212, 200);
    // The map is filled before addKart(), because its entry for kart 30 wins over the values
    // passed in: number "99" replaces "-2" and "Sodi RT8" replaces "ignored".
    grid.carsMap.insert(30, QJsonObject{{"num", "99"}, {"name", "Sodi RT8"}, {"transponderId", 555}});
    grid.addKart(car(10, "12"));
    grid.addKart(car(20, "3"));
    grid.addKart(car(30, "-2", "ignored"));
    grid.addKart(car(40, "x7"));
    grid.addKart(car(50, "5"));
    // Neither the second kart with id 50 nor the one without an id is added, which leaves five of
    // the seven calls.
    grid.addKart(car(50, "5"));
    grid.addKart(QJsonObject{{"num", "no id"}});
    QCOMPARE(grid.karts().size(), 5);
    // Cells of 48 pixels or more, as wide as the longest model and tall enough for the number
    // above the model in the font, laid out in rows four pixels apart.
    const QSize cell = grid.cellSize();
    QCOMPARE(cell, QSize(qMax(48, grid.fontMetrics().horizontalAdvance(QStringLiteral("Sodi RT8")) + 6),
                         qMax(32, 2 * grid.fontMetrics().height() + 2)));
    // One margin of 4 comes off the width, and a column takes its cell plus a gap of 4. With the
    // smallest cell of 48 that would be 208 / 52 = 4 columns.
    const int columns = (212 - 4) / (cell.width() + 4);
    QCOMPARE(grid.columns(), columns);
    // The index runs along a row first. With four columns, kart 4 starts the second row at x = 4
    // and y = 4 + cell height + 4.
    for (int i = 0; i < grid.karts().size(); ++i)
        QCOMPARE(grid.karts().at(i).rect, QRect(4 + (i % columns) * (cell.width() + 4), 4 + (i / columns) * (cell.height() + 4),
                                                cell.width(), cell.height()));
    QCOMPARE(grid.karts().at(2).num, QString("99"));
    QCOMPARE(grid.karts().at(2).model, QString("Sodi RT8"));
    QCOMPARE(grid.karts().at(2).transponderId, 555);

    grid.carsMap.clear();
    KartsGridWidget sorted;
    sorted.resize(212, 200);
    sorted.addKart(car(1, "12"));
    sorted.addKart(car(2, "3"));
    sorted.addKart(car(3, "-2"));
    sorted.addKart(car(4, "x7"));
    sorted.sortKarts();
    QStringList nums;
    for (const KartItem &k : sorted.karts())
        nums << k.num;
    // Numbers are sorted by value, not as text, which would put "12" before "3". A number that
    // isn't numeric goes to the end.
    QCOMPARE(nums, QStringList({"-2", "3", "12", "x7"}));

    QVERIFY(!grid.randomFreeKart().isEmpty());
    for (const KartItem &k : grid.karts())
        grid.setKartBusy(k.carId);
    // With all karts busy there is nothing to pick, and an empty object is the answer.
    QCOMPARE(grid.randomFreeKart(), QJsonObject());
    // The false flag means no longer taken, as in the grid model's kartFreed signal. Kart 20 is
    // then the only free one, so the random pick is certain.
    grid.kartFreed(20, false);
    QCOMPARE(grid.randomFreeKart().value("carId").toInt(), 20);
    grid.show();
    RacePartsTest::saveScreenshot(&grid, "KartsGridWidget");
}

void TestStartingGrids::karts_narrowGridAndRemovedSelection()
{
    TestKartsGrid grid;
    // Without this the widget's minimum size could keep the following resize from reaching 20
    // pixels.
    grid.setMinimumSize(0, 0);
    grid.resize(20, 40);
    grid.addKart(car(1, "1"));
    grid.addKart(car(2, "2"));
    // (20 - 4) / 52 is 0 in whole numbers, so the count must be held at 1 or more; the layout
    // divides by it.
    QCOMPARE(grid.columns(), 1);
    // The second kart goes below the first: 4 for the margin, the cell height and 4 for the gap
    // give y = 8 + height. Without model names the width stays at its minimum of 48.
    QCOMPARE(grid.karts().at(1).rect, QRect(4, 8 + grid.cellSize().height(), 48, grid.cellSize().height()));
    grid.layoutKarts();

    grid.resize(212, 200);
    // Kart 1 is busy and so survives removeFreeKarts(), while kart 2, selected by the press, goes
    // away.
    grid.setKartBusy(1);
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, grid.karts().at(1).rect.center());
    QCOMPARE(grid.selectedIndex(), 1);
    grid.removeFreeKarts();
    QCOMPARE(grid.karts().size(), 1);
    // The selected index 1 no longer exists after the removal, so the selection has to be reset to
    // -1.
    QCOMPARE(grid.selectedIndex(), -1);
    // A move after the removal starts no drag from the stale press.
    RacePartsTest::moveMouse(&grid, grid.karts().at(0).rect.center() + QPoint(10, 10), Qt::LeftButton);
    QCOMPARE(grid.drags, 0);
}

void TestStartingGrids::karts_dragNeedsFourPixelsAndAFreeKart()
{
    TestKartsGrid grid;
    grid.resize(212, 200);
    grid.addKart(car(7, "7", "Sodi"));
    grid.addKart(car(8, "8"));
    grid.setKartBusy(8);
    const QPoint start = grid.karts().at(0).rect.center();
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, start);
    // Three pixels are still below the drag distance. The next move, to (3, 3), is 6 pixels away
    // counted along both axes, and about 4.2 in a straight line.
    RacePartsTest::moveMouse(&grid, start + QPoint(3, 0), Qt::LeftButton);
    QCOMPARE(grid.drags, 0);
    RacePartsTest::moveMouse(&grid, start + QPoint(3, 3), Qt::LeftButton);
    QCOMPARE(grid.drags, 1);
    QVERIFY(!grid.karts().at(0).busy); // a drag dropped nowhere leaves the kart free
    QCOMPARE(grid.karts().at(0).color, QColor(Qt::white));

    const QPoint busy = grid.karts().at(1).rect.center();
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, busy);
    // A busy kart can be selected, but moving it ten pixels leaves the count of drags at 1.
    QCOMPARE(grid.selectedIndex(), 1);
    RacePartsTest::moveMouse(&grid, busy + QPoint(10, 0), Qt::LeftButton);
    QCOMPARE(grid.drags, 1);

    // kartMimeData() hands over ownership, so the test has to delete the result.
    std::unique_ptr<QMimeData> mime(KartsGridWidget::kartMimeData(grid.karts().at(0)));
    QCOMPARE(mime->data("source"), QByteArray("kartsList"));
    // The whole object is compared: a kart without a known transponder carries -1 rather than
    // lacking the key.
    QCOMPARE(QJsonDocument::fromJson(mime->data("application/json")).object(),
             (QJsonObject{{"carId", 7}, {"num", "7"}, {"model", "Sodi"}, {"transponderId", -1}}));
}

void TestStartingGrids::grid_addPlacesFillsKartPlaceAndSkipsDuplicates()
{
    StartingGridsGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A kart with the empty place name and no competitor is a place waiting for a driver, drawn in
    // light grey.
    model.addPlaces({QJsonObject{{"carId", 7}, {"num", "7"}, {"name", StartingGridsGridModel::emptyPlaceName()}}}, {}, false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::lightGray));

    // With the last argument true a competitor goes into such a waiting place instead of a new
    // row. The place keeps its kart 7, although the item names kart 12.
    model.addPlaces({item(3, "Ivan", {{"carId", 12}, {"transponderId", 4711}})}, {}, true);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.places.at(0).id, 3);
    QCOMPARE(model.places.at(0).carId, 7);
    QCOMPARE(model.index(0, 1).data().toString(), QString("7"));
    QCOMPARE(model.index(0, 2).data().toString(), QString("Ivan"));
    // Competitor 3 is already in the grid, so the second call adds no row.
    model.addPlaces({item(3, "Ivan")}, {}, true);
    QCOMPARE(model.rowCount(), 1);

    // Own transponder: no attention; neither kart nor transponder: attention colour.
    model.addPlaces({item(4, "Olga", {{"transponderId", 99}}), item(5, "Petr"), item(6, "Anna", {{"carId", 8}})},
                    {{8, QJsonObject{{"num", "K8"}}}}, false);
    QCOMPARE(model.rowCount(), 4);
    // Row 2 is Petr, who has neither a kart nor a transponder and so gets the red background with
    // white text.
    QCOMPARE(model.index(2, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    QCOMPARE(model.index(2, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    QVERIFY(!model.index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color().isValid()
            || model.index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color() == QColor(Qt::transparent));
    // The kart number comes from the map given with the call, looked up by carId 8. Anna's own
    // number "6" isn't used.
    QCOMPARE(model.index(3, 1).data().toString(), QString("K8"));

    // The rows are passed out of order on purpose. Karts come back in grid order, 7 from row 0 and
    // 8 from row 3, and Petr's place without a kart adds nothing.
    const QJsonArray freed = model.removePlaces({model.index(3, 0), model.index(0, 0), model.index(2, 0)});
    QCOMPARE(freed, QJsonArray({7, 8}));
    QCOMPARE(placeNames(model), QStringList({"Olga"}));
}

void TestStartingGrids::grid_kartDrops()
{
    StartingGridsGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Three different targets: A has a kart, B a transponder of its own, C nothing.
    model.addPlaces({item(1, "A", {{"carId", 7}}), item(2, "B", {{"transponderId", 50}}), item(3, "C")}, {}, false);
    QSignalSpy freed(&model, &StartingGridsGridModel::kartFreed);
    const QByteArray kart9 = QJsonDocument(car(9, "9", "Sodi")).toJson(QJsonDocument::Compact);
    std::unique_ptr<QMimeData> drop(kartDrop(kart9));

    QVERIFY(model.canDropMimeData(drop.get(), Qt::CopyAction, 0, 0, model.index(0, 0)));
    QVERIFY(model.dropMimeData(drop.get(), Qt::CopyAction, 0, 0, model.index(0, 0)));
    // Dropping kart 9 on A sends a single signal, for kart 7 that lost its place. The kart list
    // learns from it that 7 is free again.
    QCOMPARE(freed.size(), 1);
    QCOMPARE(freed.at(0).at(0).toInt(), 7);
    QCOMPARE(freed.at(0).at(1).toBool(), false);
    QCOMPARE(model.places.at(0).carId, 9);
    QCOMPARE(model.places.at(0).model, QString("Sodi"));

    // B races with its own transponder, so its place takes no kart. A kart dropped below the last
    // row is refused as well.
    QVERIFY(!model.canDropMimeData(drop.get(), Qt::CopyAction, 1, 0, model.index(1, 0)));
    QVERIFY(!model.canDropMimeData(drop.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    QVERIFY(!model.dropMimeData(drop.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    std::unique_ptr<QMimeData> junk(kartDrop("[1,2,3]"));
    // An array is valid JSON but no kart object; the drop fails and the place stays without a
    // kart.
    QVERIFY(!model.dropMimeData(junk.get(), Qt::CopyAction, 2, 0, model.index(2, 0)));
    QCOMPARE(model.places.at(2).carId, -1);
    std::unique_ptr<QMimeData> noSource(new QMimeData);
    noSource->setData("application/json", kart9);
    QVERIFY(!model.canDropMimeData(noSource.get(), Qt::CopyAction, 2, 0, model.index(2, 0)));

    model.setKart(2, car(11, "11"));
    QCOMPARE(freed.last().at(0).toInt(), 11);
    // The same signal serves both directions: true says that kart 11 is now taken.
    QCOMPARE(freed.last().at(1).toBool(), true);
    // Only karts really removed are returned, so B adds nothing to the list.
    QCOMPARE(model.clearKarts({model.index(2, 0), model.index(1, 0)}), QJsonArray({11}));
}

void TestStartingGrids::grid_internalDragWithPreview()
{
    StartingGridsGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QJsonArray items;
    for (int i = 0; i < 8; ++i)
        items.append(item(i + 1, QStringLiteral("P%1").arg(i)));
    model.addPlaces(items, {}, false);
    const QStringList original = placeNames(model);

    // The mime data must be made first, because the indexes point at rows that takeDraggedPlaces()
    // removes.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1, 0), model.index(4, 0), model.index(6, 0)}));
    QCOMPARE(mime->data("source"), QByteArray("StartingGridsGridModel"));
    model.takeDraggedPlaces({1, 4, 6});
    QCOMPARE(placeNames(model), QStringList({"P0", "P2", "P3", "P5", "P7"}));
    // This query also changes the model: it inserts one place holder per dragged place at the
    // target row, so the user sees the gap before letting go.
    QVERIFY(model.canDropMimeData(mime.get(), Qt::MoveAction, 2, 0, model.index(2, 0)));
    QCOMPARE(placeNames(model), QStringList({"P0", "P2", "H", "H", "H", "P3", "P5", "P7"}));
    // The drop puts the dragged places in the slots of the holders and keeps their relative order,
    // so P1, P4 and P6 land on rows 2 to 4.
    QVERIFY(model.dropMimeData(mime.get(), Qt::MoveAction, 2, 0, model.index(2, 0)));
    QCOMPARE(placeNames(model), QStringList({"P0", "P2", "P1", "P4", "P6", "P3", "P5", "P7"}));
    const QModelIndexList dropped = model.getDroppedIndexes();
    QCOMPARE(dropped.size(), 3);
    QCOMPARE(dropped.at(0).row(), 2);
    QCOMPARE(dropped.at(2).row(), 4);
    // Nothing is left to restore after a successful drop; the call must not add the three places a
    // second time.
    model.restoreDraggedPlaces();
    QCOMPARE(placeNames(model).size(), 8);

    // The same drag let go outside: the preview leaves below the grid, the places come back.
    model.addPlaces({}, {}, false);
    StartingGridsGridModel other;
    QJsonArray again;
    for (int i = 0; i < 8; ++i)
        again.append(item(i + 1, QStringLiteral("P%1").arg(i)));
    other.addPlaces(again, {}, false);
    QAbstractItemModelTester otherTester(&other, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Starts from a fresh model, as the first one has been rearranged by the drop.
    other.takeDraggedPlaces({1, 4, 6});
    QVERIFY(other.canDropMimeData(mime.get(), Qt::MoveAction, 2, 0, other.index(2, 0)));
    // A position outside the rows is refused and takes the three place holders away again.
    QVERIFY(!other.canDropMimeData(mime.get(), Qt::MoveAction, -1, 0, QModelIndex()));
    QCOMPARE(placeNames(other), QStringList({"P0", "P2", "P3", "P5", "P7"}));
    // The places return to rows 1, 4 and 6, where they were taken from, which gives P0 to P7
    // again.
    other.restoreDraggedPlaces();
    QCOMPARE(placeNames(other), original);
}

void TestStartingGrids::grid_reverseMoveAndInsert()
{
    StartingGridsGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QJsonArray items;
    for (int i = 0; i < 8; ++i)
        items.append(item(i + 1, QStringLiteral("P%1").arg(i)));
    model.addPlaces(items, {}, false);
    // Only the selected rows exchange places: P1 and P6 swap, P4 in the middle stays, and the rows
    // between them aren't touched.
    model.reversePlaces({model.index(1, 0), model.index(4, 0), model.index(6, 0)});
    QCOMPARE(placeNames(model), QStringList({"P0", "P6", "P2", "P3", "P4", "P5", "P1", "P7"}));
    // The first row can't go further up and an empty selection has nothing to move; both return
    // false.
    QVERIFY(!model.movePlaces({model.index(0, 0)}, -1));
    QVERIFY(!model.movePlaces({}, 1));
    // Moving P2 and P3 down by one lets P4 pass above them, so the block keeps its order.
    QVERIFY(model.movePlaces({model.index(2, 0), model.index(3, 0)}, 1));
    QCOMPARE(placeNames(model), QStringList({"P0", "P6", "P4", "P2", "P3", "P5", "P1", "P7"}));
    // Inserts two empty places at row 1, which takes the grid from 8 to 10 rows.
    model.insertEmptyPlaces(1, 2);
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.places.at(1).name, QString("--Пусто--"));
    // With no selection the whole grid is reversed, so the last place, P7, comes first.
    model.reversePlaces({});
    QCOMPARE(model.places.first().name, QString("P7"));

    // Both maps are needed before the pilot is set: the shown name joins the team's name with the
    // one that racersMap gives for the pilot.
    model.competitorsMap.insert(1000001, QJsonObject{{"name", "Arrows"}});
    model.racersMap.insert(5, QJsonObject{{"name", "Anna"}});
    model.addPlaces({QJsonObject{{"teamId", 1000001}, {"competitorId", 1000001}, {"name", "Arrows"}}}, {}, false);
    const int team = model.rowCount() - 1;
    QCOMPARE(model.index(team, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
    // A pilotId of -1 stands for no pilot and is stored as such, without a lookup.
    model.setTeamPilot(QJsonObject{{"teamId", 1000001}, {"pilotId", -1}});
    QCOMPARE(model.places.at(team).pilotId, -1);
    model.setTeamPilot(QJsonObject{{"teamId", 1000001}, {"pilotId", 5}});
    QCOMPARE(model.places.at(team).name, QString("Arrows - Anna"));
}

void TestStartingGrids::grid_viewDragSelectsDroppedRows()
{
    StartingGridsGridModel model;
    QJsonArray items;
    for (int i = 0; i < 8; ++i)
        items.append(item(i + 1, QStringLiteral("P%1").arg(i)));
    model.addPlaces(items, {}, false);
    TestGridView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // No selection: no drag.
    view.startDrag(Qt::MoveAction);
    // startDrag() has to return before execDrag() when nothing is selected.
    QCOMPARE(view.drags, 0);

    for (int r : {1, 4, 6})
        view.selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSize imageSize;
    // Plays the target side as a real drag does: first the query, which opens the preview at row
    // 2, then the drop at the same row. MoveAction tells the view that the places were taken over.
    view.onDrag = [&](QDrag *drag) {
        imageSize = drag->pixmap().size();
        const QModelIndex at = model.index(2, 0);
        if (!model.canDropMimeData(drag->mimeData(), Qt::MoveAction, 2, 0, at))
            return Qt::IgnoreAction;
        model.dropMimeData(drag->mimeData(), Qt::MoveAction, 2, 0, at);
        return Qt::MoveAction;
    };
    view.startDrag(Qt::MoveAction);
    QCOMPARE(view.drags, 1);
    // The drag image stacks the three dragged rows, so it is three rows high.
    QCOMPARE(imageSize.height(), 3 * view.visualRect(model.index(0, 0)).height());
    QCOMPARE(placeNames(model), QStringList({"P0", "P2", "P1", "P4", "P6", "P3", "P5", "P7"}));
    QModelIndexList rows = view.selectionModel()->selectedRows();
    // The order of selectedRows() isn't guaranteed, so the rows are sorted before the first and
    // the last are compared.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.first().row(), 2);
    QCOMPARE(rows.last().row(), 4);

    // Let go outside: the places go back where they were and stay selected.
    view.onDrag = [](QDrag *) { return Qt::IgnoreAction; };
    // The selection left by the first drag, rows 2 to 4, is what this second drag picks up.
    view.startDrag(Qt::MoveAction);
    QCOMPARE(placeNames(model), QStringList({"P0", "P2", "P1", "P4", "P6", "P3", "P5", "P7"}));
    QCOMPARE(view.selectionModel()->selectedRows().size(), 3);
}

void TestStartingGrids::source_resultsAndOrder()
{
    StartingGridsRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sourceRunNames = QStringList({"Heat 1", "Heat 2"});
    // The same competitor in two runs gives one row, with the points added: 12.5 + 10 = 22.5. The
    // source run shown is the first one he appears in.
    model.fillResults(runs({QJsonArray{item(1, "A", {{"points", 12.5}})}, QJsonArray{item(1, "A", {{"points", 10}})}}),
                      StartingGridsRunResultsModel::PointsSum, {}, {});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, model.columnOf("RESULT")).data().toString(), QString("22.500000"));
    QCOMPARE(model.index(0, model.columnOf("SOURCERUN")).data().toString(), QString("Heat 1"));

    model.fillResults({item(1, "n7", {{"num", "7"}}), item(2, "empty", {{"num", ""}}), item(3, "n12b", {{"num", "12b"}}),
                       item(4, "nA", {{"num", "A"}})},
                      StartingGridsRunResultsModel::RegistrationList, {}, {});
    // Registered competitors are ordered by number: 7, then "12b" by its leading 12, then the text
    // "A", and an empty number last.
    QCOMPARE(resultNames(model), QStringList({"n7", "n12b", "nA", "empty"}));
    QCOMPARE(model.index(0, model.columnOf("RESULT")).data().toString(), QString());

    // Penalties are in milliseconds and count towards the sorted value: 45123 + 2000 = 47123,
    // shown as 47.123. That is still faster than 61000, so "pen" stays ahead.
    QJsonArray penalties;
    penalties.append(QJsonObject{{"penaltyType", "bestLapTimePenalty"}, {"penaltyValue", 2000}});
    model.fillResults(runs({QJsonArray{item(1, "lap", {{"bestLapTime", 61000}, {"carId", 4}, {"num", "77"}, {"transponderId", 12}}),
                                       item(2, "pen", {{"bestLapTime", 45123}, {"penalties", penalties}})}}),
                      StartingGridsRunResultsModel::BestLap, {{1, QJsonObject{{"id", 1}, {"name", "Pro"}}}},
                      {{1, QJsonObject{{"group", 1}}}});
    QCOMPARE(resultNames(model), QStringList({"pen", "lap"}));
    QCOMPARE(model.index(0, model.columnOf("RESULT")).data().toString(), QString("47.123"));
    QCOMPARE(model.index(1, model.columnOf("RESULT")).data().toString(), QString("1:01.000"));
    // The group name takes two lookups: the competitor's entry gives group 1, and the group map
    // turns it into "Pro".
    QCOMPARE(model.index(1, model.columnOf("GROUP")).data().toString(), QString("Pro"));
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Only column 0 carries a check box; other columns must give an invalid value, or the view
    // would draw one there too.
    QVERIFY(!model.index(1, 1).data(Qt::CheckStateRole).isValid());
    const QJsonArray checked = model.getCheckedItems();
    QCOMPARE(checked.size(), 1);
    const QJsonObject kartItem = checked.at(0).toObject();
    QCOMPARE(kartItem.value("carId").toInt(), 4);
    // The item comes with a kart, so its number "77" and transponder 12 are blanked and only carId
    // is passed on.
    QCOMPARE(kartItem.value("num").toString(), QString());
    QCOMPARE(kartItem.value("transponderId").toInt(), -1);
    // srcPos is the zero-based row in the sorted list, here 1 for the second row.
    QCOMPARE(kartItem.value("srcPos").toInt(), 1);
    QVERIFY(!kartItem.contains("teamId"));
}

void TestStartingGrids::source_finishPositionWithoutPosition()
{
    StartingGridsRunResultsModel model;
    // Run 1: A second, B without a position, C first; run 2: B third, A without a position.
    model.fillResults(runs({QJsonArray{item(1, "A", {{"racePos", 2}}), item(2, "B"), item(3, "C", {{"racePos", 1}})}}),
                      StartingGridsRunResultsModel::FinishPosition, {}, {});
    // A missing position isn't treated as 0, which would put B first; it sorts behind the known
    // ones and shows an empty result.
    QCOMPARE(resultNames(model), QStringList({"C", "A", "B"}));
    QCOMPARE(model.index(2, model.columnOf("RESULT")).data().toString(), QString());
    model.fillResults(runs({QJsonArray{item(1, "A", {{"racePos", 2}}), item(2, "B")},
                            QJsonArray{item(1, "A"), item(2, "B", {{"racePos", 3}})}}),
                      StartingGridsRunResultsModel::FinishPosition, {}, {});
    QCOMPARE(resultNames(model), QStringList({"A", "B"}));
    // A run without a position doesn't disturb the one from another run: A keeps 2 from the first
    // run and B takes 3 from the second.
    QCOMPARE(model.rows.at(0).shownValue, 2.0);
    QCOMPARE(model.rows.at(1).shownValue, 3.0);
}

void TestStartingGrids::source_alternationAndPriorities()
{
    StartingGridsRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QJsonArray heat1{item(1, "A", {{"qualPos", 1}, {"bestLapTime", 50000}}), item(2, "B", {{"qualPos", 2}, {"bestLapTime", 51000}})};
    const QJsonArray heat2{item(3, "C", {{"qualPos", 1}, {"bestLapTime", 49000}}), item(4, "D", {{"qualPos", 2}, {"bestLapTime", 52000}})};
    // Alternating: place 1 of the faster heat, place 1 of the other, then the places 2.
    model.rearrangeResults = true;
    model.fillResults(runs({heat1, heat2}), StartingGridsRunResultsModel::BestLap, {}, {});
    // Heat 2 has the best lap, 49000 against 50000, so it leads in each pair. D therefore stands
    // before B although its lap of 52000 is slower than 51000.
    QCOMPARE(resultNames(model), QStringList({"C", "A", "D", "B"}));
    model.rearrangeResults = false;
    model.fillResults(runs({heat1, heat2}), StartingGridsRunResultsModel::BestLap, {}, {});
    // Without alternation the best laps alone decide: 49000, 50000, 51000, 52000.
    QCOMPARE(resultNames(model), QStringList({"C", "A", "B", "D"}));

    // Equal maximum points: the run with the smaller priority value first.
    model.runPriorities = {{10, 2}, {20, 1}};
    model.fillResults(runs({QJsonArray{item(1, "A", {{"points", 25}, {"raceRunId", 10}})},
                            QJsonArray{item(2, "B", {{"points", 25}, {"raceRunId", 20}}), item(1, "A", {{"points", 18}, {"raceRunId", 20}})}}),
                      StartingGridsRunResultsModel::PointsMax, {}, {});
    // A has its 25 points from run 10 with priority 2, B from run 20 with priority 1, so B wins
    // the tie. A's weaker 18 points in run 20 don't lend it that run's priority.
    QCOMPARE(resultNames(model), QStringList({"B", "A"}));
    QCOMPARE(model.index(1, model.columnOf("RESULT")).data().toString(), QString("25"));
}

void TestStartingGrids::source_checkBySchemeAndCheckedItems()
{
    StartingGridsRunResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Teams are given by teamId alone, without a competitorId, to check how the model fills in the
    // missing id.
    QJsonArray teams;
    for (int i = 0; i < 9; ++i)
        teams.append(QJsonObject{{"teamId", 1000000 + i}, {"num", QString::number(i + 1)}, {"name", QStringLiteral("T%1").arg(i)}});
    model.fillResults(teams, StartingGridsRunResultsModel::RegistrationList, {}, {});
    model.checkAll();
    // Start row, count and step: two rows from row 2 at a distance of 4 are rows 2 and 6. The
    // earlier checkAll() shows that the scheme replaces existing checks and doesn't add to them.
    const QModelIndexList picked = model.checkByScheme(2, 2, 4);
    QCOMPARE(picked.size(), 2);
    QCOMPARE(picked.at(0).row(), 2);
    QCOMPARE(picked.at(1).row(), 6);
    QJsonArray checked = model.getCheckedItems();
    QCOMPARE(checked.size(), 2);
    // A team's id also serves as its competitorId, and its item has a pilotId key, unlike that of
    // a single racer.
    QCOMPARE(checked.at(0).toObject().value("competitorId").toInt(), 1000002);
    QCOMPARE(checked.at(0).toObject().value("teamId").toInt(), 1000002);
    QVERIFY(checked.at(0).toObject().contains("pilotId"));
    model.uncheckRows({model.index(2, 0)});
    // Row 99 doesn't exist, so its index is invalid and must be skipped. Rows 6 and 8 are then
    // checked, the latter being the second item.
    model.checkRows({model.index(8, 0), model.index(99, 0)});
    checked = model.getCheckedItems();
    QCOMPARE(checked.size(), 2);
    QCOMPARE(checked.at(1).toObject().value("srcPos").toInt(), 8);
    // A step of 0 would hit row 0 three times; it is picked once.
    QCOMPARE(model.checkByScheme(0, 3, 0).size(), 1);
}

void TestStartingGrids::dialogs_selectFormatKeepsValues()
{
    SelectFormatForm form;
    auto *start = form.findChild<QSpinBox *>("sbStartPosition");
    auto *count = form.findChild<QSpinBox *>("sbCount");
    auto *step = form.findChild<QSpinBox *>("sbStep");
    QCOMPARE(start->value(), 1);
    QCOMPARE(count->value(), 10);
    QCOMPARE(step->value(), 1);
    form.show();
    start->setValue(3);
    count->setValue(4);
    step->setValue(2);
    // OK copies the three spin boxes into the public fields, which callers read after the form
    // closes.
    form.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.startPosition, 3);
    QCOMPARE(form.count, 4);
    QCOMPARE(form.step, 2);
    // Opening the form again shows the accepted values, not the defaults 1, 10 and 1.
    form.show();
    QCOMPARE(start->value(), 3);
    QCOMPARE(count->value(), 4);
    QCOMPARE(step->value(), 2);
    form.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(form.startPosition, 3);
}

void TestStartingGrids::dialogs_carsSet()
{
    CarsSetDialog dialog;
    dialog.setParkCars({QJsonObject{{"id", 1}, {"num", "1"}, {"name", "Sodi"}}, QJsonObject{{"id", 2}, {"num", "2"}, {"name", "Sodi"}}});
    dialog.setRunCars({QJsonObject{{"id", 5}, {"num", "5"}, {"name", "Sodi"}, {"isBusy", true}}});
    dialog.show();
    auto *park = dialog.findChild<QTreeView *>("tvCarsInPark");
    auto *run = dialog.findChild<QTreeView *>("tvCarsInRun");
    auto *toRun = dialog.findChild<QPushButton *>("pbToRun");
    auto *toPark = dialog.findChild<QPushButton *>("pbToPark");
    // The park's first row is chosen both times. The park keeps its cars, so the second click
    // offers a car that is already in the run, and the run stays at two. Each transfer clears the
    // selection, which is why it is made again in the loop.
    for (int i = 0; i < 2; ++i) {
        park->selectionModel()->select(park->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        toRun->click();
        QVERIFY(!park->selectionModel()->hasSelection());
    }
    QCOMPARE(run->model()->rowCount(), 2);
    QCOMPARE(park->model()->rowCount(), 2);
    RacePartsTest::saveScreenshot(&dialog, "CarsSetDialog");

    // Of the two selected cars only the one added above goes back; car 5 is marked busy and must
    // stay in the run.
    run->selectAll();
    toPark->click();
    QList<QJsonObject> cars;
    dialog.getRunCars(cars);
    QCOMPARE(cars.size(), 1);
    // Cars enter the dialog under the key "id" and leave it under "carId".
    QCOMPARE(cars.at(0).value("carId").toInt(), 5);
}

void TestStartingGrids::forms_showWholeTexts_data()
{
    // As the names choose the branch in the test, a form added here needs one there too.
    TextFit::addFitRows({"KartsGridWidget", "CarsSetDialog"});
}

// The kart grid and the karts dialog with three-digit karts and long model names.
void TestStartingGrids::forms_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    std::unique_ptr<QWidget> shown;
    if (form == QLatin1String("KartsGridWidget")) {
        auto *grid = new KartsGridWidget;
        // Twelve karts numbered 888 down to 877 fill several cells with long texts; sorting then
        // turns them into ascending order.
        for (int i = 0; i < 12; ++i)
            grid->addKart(car(i + 1, QString::number(888 - i), QStringLiteral("Sodi RT8 390")));
        grid->sortKarts();
        shown.reset(grid);
    } else {
        auto *dialog = new CarsSetDialog;
        dialog->setParkCars({QJsonObject{{"id", 1}, {"num", "888"}, {"name", "Sodi RT8 390"}}});
        // The busy car is included so that its row is measured along with the free one in the
        // park.
        dialog->setRunCars({QJsonObject{{"id", 5}, {"num", "999"}, {"name", "Sodi RT8 390"}, {"isBusy", true}}});
        shown.reset(dialog);
    }
    // Returns the texts that don't fit, so an empty list is the pass condition and the report
    // names the rest.
    const QStringList cut = TextFit::checkForm(shown.get(), form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Supplies main() with a QApplication, which the widgets above need before they are created.
QTEST_MAIN(TestStartingGrids)
#include "tst_startinggrids.moc"
