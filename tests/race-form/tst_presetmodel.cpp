// The seating view model: rows from the race's seating, the drag format, drop acceptance and
// the seats handed to the timing plug-in; drops go through a real view.
#include "presetmodel.h"
#include "qeditabletreeview.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds one seat as a seating document holds it. The kart number is text made from carId, with a
// negative id clamped to 0, so seat(-1, -1, "", 77) carries num "0" although it has no kart.
QJsonObject seat(int carId, int competitorId, const QString &name, int transponderId = -1)
{
    QJsonObject o{{"carId", carId}, {"competitorId", competitorId}, {"name", name}, {"num", QString::number(qMax(carId, 0))},
                  {"model", "M"}, {"pilotId", -1}, {"clientId", -1}};
    // A seat without transponder lacks the key altogether instead of holding -1, so the tests also
    // cover how the model reads a missing key.
    if (transponderId != -1)
        o.insert("transponderId", transponderId);
    return o;
}

// Wraps a document the way a drag delivers it: compact JSON under "application/json", the one type
// the model lists. The caller owns the result; the tests hold it in a unique_ptr.
QMimeData *jsonMime(const QJsonObject &o)
{
    auto *m = new QMimeData;
    m->setData("application/json", QJsonDocument(o).toJson(QJsonDocument::Compact));
    return m;
}

// Makes a drag of racers, one entry per transponder id, where -1 stands for a racer without
// transponder. All entries share competitorId 1, as the rows that use this helper differ in
// transponders and not in racers.
QJsonObject racers(const QList<int> &transponders)
{
    QJsonArray list;
    for (int t : transponders)
        list.append(QJsonObject{{"competitorId", 1}, {"transponderId", t}});
    return QJsonObject{{"content", "racers"}, {"racers", list}};
}

} // namespace

// Each slot builds its own model, so no state passes from one test to the next. Qt Test pairs
// canDrop_rules_data() with canDrop_rules() by name and runs the latter once per row.
class TestPresetModel : public QObject
{
    Q_OBJECT
private slots:
    void setPreset_rowsAndDisplay();
    void getSeats_skipsEmptySeatsAndKeepsPositions();
    void mimeData_oneEntryPerRowInOrder();
    void canDrop_rules_data();
    void canDrop_rules();
    void drop_throughView_emitsDocumentAndRow();
    void drop_malformedDocument_emitsEmptyObject();
    void sort_requestsWithoutReordering();
};

void TestPresetModel::setPreset_rowsAndDisplay()
{
    PresetModel model;
    // The tester follows the model's signals from here on and reports a broken index or row count
    // as a test failure. It has to exist before setPreset() to watch that change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The second seat has a name but neither kart nor transponder; it must still get a row, so
    // that positions stay true.
    model.setPreset(QJsonObject{{"content", "cars"}, {"cars", QJsonArray{seat(4, 2, "Орлов"), QJsonObject{{"name", "пусто"}}}}});
    QCOMPARE(model.rowCount(), 2);
    // The whole seating arrives in a single model reset, not row by row.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Поз."));
    // Column 0 shows the position counted from 1, so row 0 reads 1.
    QCOMPARE(model.data(model.index(0, 0)).toInt(), 1);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("4"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("Орлов"));
    // The second row has neither kart nor transponder: white on red in every column.
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(model.data(model.index(1, c), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
        QCOMPARE(model.data(model.index(1, c), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    }
    // An ordinary seat gives no text colour, which leaves the choice to the view's palette.
    QVERIFY(!model.data(model.index(0, 1), Qt::ForegroundRole).isValid());
    // A view asks the root's flags when the mouse is not on a row. Without the drop flag there,
    // nothing could be dropped below the last row or into an empty list.
    QVERIFY(model.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    // The content must be "cars": with another content the model ends up empty, even though this
    // object holds a valid "cars" array.
    model.setPreset(QJsonObject{{"content", "preset"}, {"cars", QJsonArray{seat(1, 1, "x")}}});
    QCOMPARE(model.rowCount(), 0);
}

// Four seats go in, the second one empty. Three come out, at positions 1, 3 and 4, which shows
// that positions come from the rows and not from the place in the result.
void TestPresetModel::getSeats_skipsEmptySeatsAndKeepsPositions()
{
    PresetModel model;
    QJsonObject withTeam = seat(3, 1000000, "Команда");
    withTeam.insert("teamId", 1000000);
    model.setPreset(QJsonObject{{"content", "cars"},
                                {"cars", QJsonArray{seat(4, 2, "Орлов"), QJsonObject{}, seat(-1, -1, "", 77), withTeam}}});
    // With false the seat that has just a transponder comes without "sourceSet"; the same call
    // with true further down marks it as well.
    const QJsonArray seats = model.getSeats(false);
    QCOMPARE(seats.size(), 3);
    QJsonObject first = seats.at(0).toObject();
    QCOMPARE(first.value("pos").toInt(), 1);
    QCOMPARE(first.value("sourceSet").toBool(), true);
    QVERIFY(!first.contains("transponderId"));
    // QJsonObject returns its keys sorted, hence the alphabetical list. It also fixes that "model"
    // is not handed over and that "teamId" is present even though this seat was given none.
    QCOMPARE(first.keys(), (QStringList{"carId", "clientId", "competitorId", "name", "num", "pilotId", "pos", "sourceSet", "teamId"}));
    QJsonObject third = seats.at(1).toObject();
    // Entry 1 comes from row 2, so its position is 3: the skipped empty seat leaves a gap instead
    // of moving the later seats up.
    QCOMPARE(third.value("pos").toInt(), 3);
    QVERIFY(!third.contains("sourceSet"));
    QCOMPARE(third.value("transponderId").toInt(), 77);
    QCOMPARE(seats.at(2).toObject().value("teamId").toInt(), 1000000);
    QVERIFY(model.getSeats(true).at(1).toObject().value("sourceSet").toBool());
    // This seating passes the check although it has an empty seat and mixes karts with a
    // transponder.
    QVERIFY(model.checkPreset());
}

void TestPresetModel::mimeData_oneEntryPerRowInOrder()
{
    PresetModel model;
    model.raceRunId = 7;
    // Kart, competitor and name follow the row number: row 5 has kart 6, competitor 5 and name
    // "R5", so each value in the drag tells which row it came from.
    QJsonArray cars;
    for (int i = 0; i < 6; ++i)
        cars.append(seat(i + 1, i, QString("R%1").arg(i)));
    model.setPreset(QJsonObject{{"content", "cars"}, {"cars", cars}});
    // A view passes one index per selected cell, so a row can occur several times. Rows 5 and 2
    // come twice each, row 5 first: the result has one entry per row, in the order of first
    // appearance and not in row order. The caller owns the returned object.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(5, 0), model.index(2, 0), model.index(5, 3), model.index(2, 1)}));
    QCOMPARE(model.mimeTypes(), QStringList{"application/json"});
    const QJsonObject doc = QJsonDocument::fromJson(mime->data("application/json")).object();
    QCOMPARE(doc.value("content").toString(), QStringLiteral("preset"));
    QCOMPARE(doc.value("raceRunId").toInt(), 7);
    const QJsonArray entries = doc.value("preset").toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value("srcIndex").toInt(), 5);
    QCOMPARE(entries.at(1).toObject().value("srcIndex").toInt(), 2);
    QCOMPARE(entries.at(0).toObject().value("srcCarId").toInt(), 6);
    QCOMPARE(entries.at(0).toObject().value("srcName").toString(), QStringLiteral("R5"));
    // Pins the number of fields in an entry, so a field added to the drag format or dropped from
    // it shows up here.
    QCOMPARE(entries.at(0).toObject().keys().size(), 9);
}

// Each row gives a seating, a dragged document, the target row and whether the model takes it. Row
// -1 is what a view passes for a drop outside the rows.
void TestPresetModel::canDrop_rules_data()
{
    QTest::addColumn<QJsonArray>("seats");
    QTest::addColumn<QJsonObject>("drop");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("accepted");
    // One seat with a kart, one empty seat and one with just a transponder: a seating that is
    // neither all karts nor all transponders.
    const QJsonArray mixed{seat(4, 2, "Орлов"), QJsonObject{}, seat(-1, -1, "", 77)};
    const QJsonArray karts{seat(4, 2, "Орлов"), seat(5, -1, "")};
    const QJsonArray transponders{seat(-1, 3, "", 70), seat(-1, -1, "", 71)};
    const QJsonObject cars{{"content", "cars"}, {"cars", QJsonArray{QJsonObject{{"carId", 9}}}}};
    // Target row 0 holds kart 4 itself, yet the drop is refused, because another seat of the mixed
    // seating has a transponder without a kart.
    QTest::newRow("karts onto a transponder seat") << mixed << cars << 0 << false;
    QTest::newRow("karts onto karts") << karts << cars << -1 << true;
    QTest::newRow("karts onto nothing") << QJsonArray() << cars << -1 << true;
    // Racers with and without transponder cannot come in one drag. The next row has them the other
    // way round, so the answer must not hang on the first entry alone.
    QTest::newRow("racers mixed") << transponders << racers({4411, -1}) << 0 << false;
    QTest::newRow("racers mixed the other way") << karts << racers({-1, 4411}) << 0 << false;
    // A racer without transponder needs an existing kart row to sit in: row 1 is fine, while the
    // area below the last row and an empty seating are refused in the next two rows.
    QTest::newRow("no transponder on a kart row") << karts << racers({-1}) << 1 << true;
    QTest::newRow("no transponder below the last row") << karts << racers({-1, -1}) << -1 << false;
    QTest::newRow("no transponder onto nothing") << QJsonArray() << racers({-1}) << 0 << false;
    QTest::newRow("transponder onto transponder seats") << transponders << racers({4411}) << -1 << true;
    // Racers with transponders need no existing seat, so an empty seating accepts them.
    QTest::newRow("transponder onto nothing") << QJsonArray() << racers({4411, 12}) << -1 << true;
    QTest::newRow("transponder onto karts") << karts << racers({4411}) << 0 << false;
    QTest::newRow("no transponder onto the mixed seating") << mixed << racers({-1}) << 0 << false;
    QTest::newRow("seats") << mixed << QJsonObject{{"content", "preset"}, {"preset", QJsonArray()}} << -1 << true;
    // A transponder id given as text counts as no transponder: "77" is accepted on a kart row
    // where the number 4411 above is refused.
    QTest::newRow("transponder as text") << karts << QJsonObject{{"content", "racers"}, {"racers", QJsonArray{QJsonObject{{"transponderId", "77"}}}}} << 0 << true;
}

void TestPresetModel::canDrop_rules()
{
    QFETCH(QJsonArray, seats);
    QFETCH(QJsonObject, drop);
    QFETCH(int, row);
    QFETCH(bool, accepted);
    PresetModel model;
    model.setPreset(QJsonObject{{"content", "cars"}, {"cars", seats}});
    std::unique_ptr<QMimeData> mime(jsonMime(drop));
    QCOMPARE(model.canDropMimeData(mime.get(), Qt::CopyAction, row, 0, QModelIndex()), accepted);
    // The text is valid JSON but comes as plain text, so the model must refuse it whatever the
    // seating is.
    QMimeData text;
    text.setText("{}");
    QVERIFY(!model.canDropMimeData(&text, Qt::CopyAction, 0, 0, QModelIndex()));
}

void TestPresetModel::drop_throughView_emitsDocumentAndRow()
{
    PresetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPreset(QJsonObject{{"content", "cars"}, {"cars", QJsonArray{seat(1, -1, ""), seat(2, -1, ""), seat(3, 5, "Пятый")}}});
    QEditableTreeView view;
    view.setModel(&model);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.resize(400, 200);
    view.show();
    // The view needs its layout before visualRect() gives usable positions for the events below.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // QPixmap::save() creates no folders, so the folder is made first. The result of saving is not
    // checked; the picture is for people to look at.
    QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
    view.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/tvPreset.png"));

    QSignalSpy dropped(&model, &PresetModel::mimeDataDropped);
    const QJsonObject doc{{"content", "racers"}, {"racers", QJsonArray{QJsonObject{{"competitorId", 9}, {"transponderId", -1}}}}};
    std::unique_ptr<QMimeData> mime(jsonMime(doc));
    // The middle of a cell in row 1 means a drop onto that row, not between two rows.
    const QPoint target = view.visualRect(model.index(1, 3)).center();
    // The events follow the order of a real drag: enter, move, drop. They go to the viewport,
    // since that is the widget which receives drag events in an item view.
    QDragEnterEvent enter(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toJsonObject(), doc);
    QCOMPARE(dropped.at(0).at(1).toInt(), 1);
    // The signal also names its sender, so a receiver can tell which model was dropped on.
    QCOMPARE(dropped.at(0).at(2).value<PresetModel *>(), &model);
    QCOMPARE(model.rowCount(), 3); // the race tab changes the race, not the model

    // Below the last row a racer without transponder is refused.
    const QPoint below(target.x(), view.visualRect(model.index(2, 3)).bottom() + 30);
    // The point lies 30 pixels under the last row, where the view finds no item. The very document
    // that row 1 accepted must be refused here.
    QDragMoveEvent moveBelow(below, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &moveBelow);
    QVERIFY(!moveBelow.isAccepted());
}

void TestPresetModel::drop_malformedDocument_emitsEmptyObject()
{
    PresetModel model;
    QSignalSpy dropped(&model, &PresetModel::mimeDataDropped);
    QMimeData bad;
    bad.setData("application/json", "{not json");
    // Calls the model directly, without asking canDropMimeData() first. Broken JSON still counts
    // as handled, and the receiver gets an empty object. Row 7 does not exist in this empty model
    // and is reported as -1.
    QVERIFY(model.dropMimeData(&bad, Qt::CopyAction, 7, 0, QModelIndex()));
    QCOMPARE(dropped.at(0).at(0).toJsonObject(), QJsonObject());
    QCOMPARE(dropped.at(0).at(1).toInt(), -1); // no such row
}

void TestPresetModel::sort_requestsWithoutReordering()
{
    PresetModel model;
    model.setPreset(QJsonObject{{"content", "cars"}, {"cars", QJsonArray{seat(9, 1, "Б"), seat(2, 2, "А")}}});
    QSignalSpy sorted(&model, &PresetModel::sortRequested);
    // Column 1 has to reach the receiver as the name "NUM" together with the asked order; sorting
    // itself is left to whoever takes the signal.
    model.sort(1, Qt::DescendingOrder);
    QCOMPARE(sorted.count(), 1);
    QCOMPARE(sorted.at(0).at(0).toString(), QStringLiteral("NUM"));
    QCOMPARE(sorted.at(0).at(2).value<Qt::SortOrder>(), Qt::DescendingOrder);
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("Б"));
}

// QTEST_MAIN creates the application object before the slots run, which the widget in the drop
// test needs.
QTEST_MAIN(TestPresetModel)
#include "tst_presetmodel.moc"
