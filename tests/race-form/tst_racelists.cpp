// The race tab's racers, teams and groups lists: display, edits, drags and their delegates,
// in offscreen views under QAbstractItemModelTester.
#include "groupslistdelegate.h"
#include "groupslistmodel.h"
#include "presetmodel.h"
#include "qeditabletreeview.h"
#include "racersdelegate.h"
#include "racerslistmodel.h"
#include "teamslistmodel.h"
#include "textfit.h"
#include "vexorace.h"
#include "griddelegate.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Builds one racer as the race holds it, with a registration UUID derived from the id, such as
// "{u3}" for 3. Values in extra go in last and replace the defaults, so a test can pass an empty
// regUuid.
QJsonObject racer(int id, const QString &name, int transponderId = -1, const QJsonObject &extra = QJsonObject())
{
    QJsonObject o{{"competitorId", id}, {"name", name}, {"transponderId", transponderId},
                  {"regUuid", QString("{u%1}").arg(id)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Reads a cell's background whether the model answers with a QColor or a QBrush. The exact type is
// checked because a QVariant holding a brush also converts to QColor. A cell without background
// gives the black of a default brush, which equals none of the colours tested here.
QColor background(const QAbstractItemModel &m, int row, int column)
{
    const QVariant v = m.data(m.index(row, column), Qt::BackgroundRole);
    if (v.canConvert<QColor>() && v.userType() == QMetaType::QColor)
        return v.value<QColor>();
    return v.value<QBrush>().color();
}

// Saves a picture of the widget for people to look at. The folder is made first because save()
// creates none, and a failed save does not fail the test.
void saveShot(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
    w->grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/") + name + QStringLiteral(".png"));
}

// The racers list tints repeated transponders with this shade; the teams list uses plain Qt::red
// instead, so its tests do not use this constant.
const QColor duplicate(255, 127, 127);
const QColor seated(QStringLiteral("#d1ffd7"));

} // namespace

class TestRaceLists : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. QSignalSpy can record arguments of these types only when the
    // meta-type system knows them; racersSorted and the "deleted" signals carry them.
    void initTestCase()
    {
        qRegisterMetaType<Qt::SortOrder>();
        qRegisterMetaType<QList<qint32>>();
    }

    void racers_duplicateTransponderSeatedAndStar();
    void racers_displayOfWeightsAndGroups();
    void racers_edits_data();
    void racers_edits();
    void racers_readOnlyCells();
    void racers_sortByNumberAndOthers();
    void racers_sortKeepsPersistentIndexes();
    void racers_updateRacersMergesByUuid();
    void racers_removeAndInsert();
    void racers_dragCarriesRacersAndTeamPilots();
    void racersDelegate_teamSelector();
    void racersDelegate_groupSelector();
    void racersDelegate_pendingMark();
    void teams_duplicatesEditsAndRemoval();
    void teams_insertAndSetTeams();
    void groups_idsNamesTypesAndRemoval();
    void groupsDelegate_typeCombo();
    void views_showWholeTexts_data();
    void views_showWholeTexts();
};

// Racers 0 and 1 share transponder 4411, and racers 2 and 3 share 0. The first pair is marked as
// duplicate, the second is not, since 0 is no real transponder.
void TestRaceLists::racers_duplicateTransponderSeatedAndStar()
{
    RacersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRacer(racer(0, "А", 4411, {{"clientId", 5}}));
    model.addRacer(racer(1, "Б", 4411));
    model.addRacer(racer(2, "В", 0, {{"clientId", 0}}));
    model.addRacer(racer(3, "Г", 0));
    const int tc = model.columnOf("TRANSPONDER_ID");
    QCOMPARE(tc, 8);
    QCOMPARE(background(model, 0, tc), duplicate);
    QCOMPARE(background(model, 1, tc), duplicate);
    QVERIFY(background(model, 2, tc) != duplicate);
    QVERIFY(background(model, 3, tc) != duplicate);

    // Editing one racer of the pair must clear the mark on both rows, so the count of equal
    // transponders has to follow each edit. Setting 4411 again brings the pair back for the checks
    // below.
    QVERIFY(model.setData(model.index(1, tc), "4412"));
    QVERIFY(background(model, 0, tc) != duplicate);
    QVERIFY(background(model, 1, tc) != duplicate);
    QVERIFY(model.setData(model.index(1, tc), "4411"));

    // Seated marks are set in bulk: clear, set, then one refresh to repaint. The 0 is both the row
    // and the competitor id of the first racer.
    model.clearSeatedMarks();
    model.setSeatedMark(0, true);
    model.refreshAll();
    // Where both apply, the duplicate colour wins over the seated one in the transponder column,
    // while the racer's other cells show the seated colour.
    QCOMPARE(background(model, 0, tc), duplicate);
    QCOMPARE(background(model, 0, 1), seated);
    QCOMPARE(background(model, 0, 9), seated);
    QVERIFY(background(model, 1, 1) != seated);

    // The star stands in column 0 for a racer with a real client id, here 5. Client id 0 gives
    // none, and neither does any other column checked.
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>().isNull());
    QCOMPARE(model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>().width(), 14);
    QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(2, 0), Qt::DecorationRole).isValid());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Старт.\nномер"));
}

// Covers the texts made from numbers and group ids, and what a new group list does to racers that
// already hold ids from the old one.
void TestRaceLists::racers_displayOfWeightsAndGroups()
{
    RacersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setGroups(QJsonArray{QJsonObject{{"id", 1}, {"name", "Юниоры"}},
                               QJsonObject{{"id", 4}, {"name", "A"}, {"groupType", "additional"}},
                               QJsonObject{{"id", 5}, {"name", "B"}, {"groupType", "additional"}}});
    // Additional group 9 is not in the group list: it must be left out of the text without leaving
    // an empty name between the commas.
    model.addRacer(racer(0, "А", -1, {{"weight", 72.5}, {"addWeight", 0}, {"group", 1}, {"addGroup", QJsonArray{4, 9, 5}}}));
    model.addRacer(racer(1, "Б", -1, {{"weight", 70}, {"addGroup", QJsonArray{5}}}));
    const int w = model.columnOf("WEIGHT");
    QCOMPARE(model.data(model.index(0, w)).toString(), QStringLiteral("72.5"));
    // Weights show one decimal, so 70 reads "70.0", while an additional weight of 0 shows as an
    // empty cell.
    QCOMPARE(model.data(model.index(1, w)).toString(), QStringLiteral("70.0"));
    QCOMPARE(model.data(model.index(0, model.columnOf("ADDWEIGHT"))).toString(), QString());
    const int g = model.columnOf("GROUP");
    // The base group comes first, then " + " and the additional groups joined by commas. Without a
    // base group the next racer shows just "B", with no plus sign.
    QCOMPARE(model.data(model.index(0, g)).toString(), QStringLiteral("Юниоры + A,B"));
    QCOMPARE(model.data(model.index(1, g)).toString(), QStringLiteral("B"));
    QCOMPARE(model.data(model.index(0, model.columnOf("TRANSPONDER_ID"))).toString(), QString());
    // Without the base group it goes; base groups leave the additional list.
    model.setGroups(QJsonArray{QJsonObject{{"id", 4}, {"name", "A"}}, QJsonObject{{"id", 5}, {"name", "B"}, {"groupType", "additional"}}});
    // Group 1 is gone, so the racer's base group falls back to -1. Group 4 now has no groupType
    // and so counts as a base group, and 9 is unknown: of 4, 9 and 5 only 5 stays additional.
    QCOMPARE(model.itemAt(0)->group, -1);
    QCOMPARE(model.itemAt(0)->addGroup, QList<int>{5});
}

// Each row names a column, the typed value, whether setData() takes it and the exact object that
// racerDataChanged must then carry. The payload of refused values is left empty and not compared.
void TestRaceLists::racers_edits_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QJsonObject>("payload");
    // A comma works as decimal separator: "2,5" becomes the number 2.5.
    QTest::newRow("addweight comma") << "ADDWEIGHT" << QVariant("2,5") << true << QJsonObject{{"competitorId", 3}, {"addWeight", 2.5}};
    // Clearing the additional weight means 0, whereas clearing the weight itself is refused two
    // rows further down.
    QTest::newRow("addweight empty") << "ADDWEIGHT" << QVariant("") << true << QJsonObject{{"competitorId", 3}, {"addWeight", 0}};
    QTest::newRow("addweight text") << "ADDWEIGHT" << QVariant("abc") << false << QJsonObject();
    QTest::newRow("weight empty") << "WEIGHT" << QVariant("") << false << QJsonObject();
    QTest::newRow("weight comma") << "WEIGHT" << QVariant("80,5") << true << QJsonObject{{"competitorId", 3}, {"weight", 80.5}};
    // Text that is no number is not refused here: it takes the transponder away, which the payload
    // reports as -1.
    QTest::newRow("transponder text") << "TRANSPONDER_ID" << QVariant("abc") << true << QJsonObject{{"competitorId", 3}, {"transponderId", -1}};
    QTest::newRow("transponder") << "TRANSPONDER_ID" << QVariant("301") << true << QJsonObject{{"competitorId", 3}, {"transponderId", 301}};
    QTest::newRow("name") << "NAME" << QVariant("Ильин") << true << QJsonObject{{"competitorId", 3}, {"name", "Ильин"}};
    // Both registration number columns also send the client id, which is -1 for this racer because
    // it was made without a client.
    QTest::newRow("regnum") << "REGNUM" << QVariant("R7") << true << QJsonObject{{"competitorId", 3}, {"regNum", "R7"}, {"clientId", -1}};
    QTest::newRow("nrsknum") << "NRSKNUM" << QVariant("N7") << true << QJsonObject{{"competitorId", 3}, {"nrskNum", "N7"}, {"clientId", -1}};
    QTest::newRow("num") << "NUM" << QVariant("12") << true << QJsonObject{{"competitorId", 3}, {"num", "12"}};
    // The team cannot be typed in as text; it is changed through the selector, as
    // racersDelegate_teamSelector() shows.
    QTest::newRow("team") << "TEAM" << QVariant("x") << false << QJsonObject();
    QTest::newRow("pos") << "POS" << QVariant("1") << false << QJsonObject();
}

void TestRaceLists::racers_edits()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QJsonObject, payload);
    RacersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRacer(racer(3, "Иванов", 4411, {{"weight", 75}, {"addWeight", 1}}));
    QSignalSpy changed(&model, &RacersListModel::racerDataChanged);
    const QModelIndex cell = model.index(0, model.columnOf(column));
    // The shown text is kept so that a refused edit can be proved to leave the cell as it was and
    // to stay silent.
    const QVariant before = model.data(cell);
    QCOMPARE(model.setData(cell, value), accepted);
    if (!accepted) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.data(cell), before);
        return;
    }
    QCOMPARE(changed.count(), 1);
    // The payload holds the racer's id and the fields that belong to the edit, not the whole
    // racer, so a receiver must not read a missing field as empty.
    QCOMPARE(changed.at(0).at(0).toJsonObject(), payload);
    // The value was accepted a moment ago, but writing it in the display role is refused.
    QVERIFY(!model.setData(cell, value, Qt::DisplayRole));
}

// What can be edited depends on the racer as well as on the column. A client's name is locked
// while his transponder is open; for a team's pilot it is the other way round, as the team holds
// the transponder.
void TestRaceLists::racers_readOnlyCells()
{
    RacersListModel model;
    model.addRacer(racer(0, "Клиент", -1, {{"clientId", 17}}));
    model.addRacer(racer(1, "Пилот", -1, {{"teamId", 1000000}}));
    QVERIFY(!model.flags(model.index(0, model.columnOf("NAME"))).testFlag(Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(1, model.columnOf("NAME"))).testFlag(Qt::ItemIsEditable));
    QVERIFY(!model.flags(model.index(1, model.columnOf("TRANSPONDER_ID"))).testFlag(Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, model.columnOf("TRANSPONDER_ID"))).testFlag(Qt::ItemIsEditable));
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    // The "#" cell cannot be edited, but a row can still be dragged by it.
    QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    QVERIFY(model.flags(model.index(0, model.columnOf("GROUP"))).testFlag(Qt::ItemIsEditable));
}

void TestRaceLists::racers_sortByNumberAndOthers()
{
    RacersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The numbers are texts with a leading space, a trailing letter, nothing, and more digits.
    // Sorting goes by the leading number, so 3, 12 and 100 come in that order and the empty one
    // last; as plain text "100" would come before "3x".
    const QStringList nums{" 12", "3x", "", "100"};
    for (int i = 0; i < nums.size(); ++i)
        model.addRacer(racer(i, QString("R%1").arg(i), -1, {{"num", nums.at(i)}}));
    QSignalSpy sorted(&model, &RacersListModel::racersSorted);
    model.sort(model.columnOf("NUM"), Qt::AscendingOrder);
    QStringList got;
    for (int r = 0; r < model.rowCount(); ++r)
        got << model.itemAt(r)->num;
    QCOMPARE(got, (QStringList{"3x", " 12", "100", ""}));
    QCOMPARE(sorted.count(), 1);
    QCOMPARE(sorted.at(0).at(0).toString(), QStringLiteral("NUM"));
    QCOMPARE(sorted.at(0).at(1).value<Qt::SortOrder>(), Qt::AscendingOrder);

    // No racer has a registration number, so all compare equal. The rows must keep the order of
    // the previous sort, even for a descending one.
    model.sort(model.columnOf("REGNUM"), Qt::DescendingOrder);
    got.clear();
    for (int r = 0; r < model.rowCount(); ++r)
        got << model.itemAt(r)->num;
    QCOMPARE(got, (QStringList{"3x", " 12", "100", ""}));
    QCOMPARE(sorted.at(1).at(0).toString(), QStringLiteral("REGNUM"));

    // Names are compared by character code and not by the rules of a locale: the capital "Я" comes
    // before the small "а".
    RacersListModel names;
    names.addRacer(racer(0, "абв"));
    names.addRacer(racer(1, "Яков"));
    names.sort(names.columnOf("NAME"), Qt::AscendingOrder);
    QCOMPARE(names.itemAt(0)->name, QStringLiteral("Яков"));
}

void TestRaceLists::racers_sortKeepsPersistentIndexes()
{
    RacersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRacer(racer(0, "В"));
    model.addRacer(racer(1, "А"));
    model.addRacer(racer(2, "Б"));
    // Views keep the current cell and the selection in persistent indexes. If the sort did not
    // move them along, they would point to another racer afterwards. Racer "Б" goes from row 2 to
    // row 1, and the column stays.
    const QPersistentModelIndex onB = model.index(2, 3);
    model.sort(model.columnOf("NAME"), Qt::AscendingOrder);
    QCOMPARE(onB.row(), 1);
    QCOMPARE(onB.column(), 3);
    QCOMPARE(model.itemAt(onB.row())->name, QStringLiteral("Б"));
}

// The update matches racers by registration UUID. A known racer keeps what the race has set for
// him, an unknown UUID is added, and a racer whose UUID is no longer in the list is removed.
void TestRaceLists::racers_updateRacersMergesByUuid()
{
    RacersListModel model;
    // Rows leave from the middle: the tester's neighbour check reads the "#" column, which
    // renumbers by design, so the row signals are checked here instead.
    QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertedRows(&model, &QAbstractItemModel::rowsInserted);
    model.addRacer(racer(0, "А", 100, {{"num", "5"}, {"weight", 70}}));
    model.addRacer(racer(1, "Б", 101));
    model.addRacer(racer(2, "В", 102, {{"regUuid", ""}}));
    // The first entry matches "{u0}", the second is new, and "{u1}" is absent from the list, so
    // racer 1 has to go. The incoming number, transponder and weight differ from the stored ones
    // to show which side wins.
    model.updateRacers(QJsonArray{racer(0, "А2", 999, {{"num", "77"}, {"weight", 1}}),
                                  racer(5, "Новый", 300, {{"regUuid", "{new}"}})});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.itemAt(0)->name, QStringLiteral("А2"));
    // Number, transponder and weight stay as they were in the race; of the values checked here,
    // just the name comes from the update.
    QCOMPARE(model.itemAt(0)->num, QStringLiteral("5"));
    QCOMPARE(model.itemAt(0)->transponderId, 100);
    QCOMPARE(model.itemAt(0)->weight, 70.0);
    QCOMPARE(model.itemAt(1)->name, QStringLiteral("В")); // no UUID: never deleted here
    QCOMPARE(model.itemAt(2)->competitorId, 5);
    // A racer added by an update starts without transponder, although the incoming object names
    // 300.
    QCOMPARE(model.itemAt(2)->transponderId, -1);
    QCOMPARE(removedRows.count(), 1);
    // Three rows from addRacer() and one from the update. Racers that matched were changed in
    // place and not removed and inserted again.
    QCOMPARE(insertedRows.count(), 4);
}

void TestRaceLists::racers_removeAndInsert()
{
    RacersListModel model;
    // Rows leave from the middle: the tester's neighbour check reads the "#" column, which
    // renumbers by design, so the row signals are checked here instead.
    QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertedRows(&model, &QAbstractItemModel::rowsInserted);
    // With no current cell in an empty list the position is 0; with a current cell it is the row
    // after it, so row 6 gives 7 below.
    QCOMPARE(model.insertPosition(QModelIndex()), 0);
    // Ids are ten times the row, so the lists below cannot mix up ids and rows.
    for (int i = 0; i < 7; ++i)
        model.addRacer(racer(i * 10, QString("R%1").arg(i)));
    QCOMPARE(model.insertPosition(model.index(6, 2)), 7);
    QSignalSpy deleted(&model, &RacersListModel::racersDeleted);
    // Row 5 is selected through two cells but must be removed once. The signal names the
    // competitor ids 50 and 20, since row numbers would mean nothing after the removal.
    model.removeRacers({model.index(5, 0), model.index(2, 1), model.index(5, 3)});
    QCOMPARE(deleted.at(0).at(0).value<QList<qint32>>(), (QList<qint32>{50, 20}));
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(removedRows.count(), 2);
    // The new racer goes below the given row, and the returned index points to its name cell,
    // column 1. The object has no name, so the default one is used.
    const QModelIndex added = model.insertRacer(model.index(0, 0), QJsonObject{{"competitorId", 70}, {"pending", true}});
    QCOMPARE(added, model.index(1, 1));
    QCOMPARE(model.itemAt(1)->name, QStringLiteral("Новый участник"));
    QVERIFY(model.itemAt(1)->pending);
    model.removeRacer(70, true);
    // An id that is not in the list is ignored. The count returns to 5, as just the racer inserted
    // above has gone.
    model.removeRacer(12345, true);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.indexOfClient(-5), QModelIndex());
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestRaceLists::racers_dragCarriesRacersAndTeamPilots()
{
    TeamsListModel teams;
    teams.appendTeam(1000000, "Ракета", 1);
    // The team gets a transponder of its own, which must take the place of its pilot's in the drag
    // below.
    teams.updateTeam(1000000, QJsonObject{{"transponderId", 900}, {"pinCode", "123456"}});
    RacersListModel model;
    // The racers model looks into the teams model's own index instead of keeping a copy, so the
    // teams model has to outlive this use; it is declared first and therefore destroyed last.
    model.teamsLookup = teams.teamsIndex();
    for (int i = 0; i < 6; ++i)
        model.addRacer(racer(i, QString("R%1").arg(i), 4400 + i, {{"clientId", i}}));
    model.setRacerTeam(4, 1000000, "Ракета");
    // Row 3 comes twice and row 4 last: the drag holds one entry per racer, in the order 3, 5, 4.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(3, 1), model.index(3, 2), model.index(5, 1), model.index(4, 1)}));
    QCOMPARE(model.supportedDragActions(), Qt::CopyAction);
    const QJsonObject doc = QJsonDocument::fromJson(mime->data("application/json")).object();
    QCOMPARE(doc.value("content").toString(), QStringLiteral("racers"));
    const QJsonArray racers = doc.value("racers").toArray();
    QCOMPARE(racers.size(), 3);
    // Compares the whole object, since the receivers of the drag rely on this set of fields. A
    // racer without team carries teamId -1 and an empty team name.
    QCOMPARE(racers.at(0).toObject(), (QJsonObject{{"competitorId", 3}, {"pilotId", -1}, {"name", "R3"}, {"teamId", -1},
                                                   {"teamName", ""}, {"transponderId", 4403}, {"clientId", 3}}));
    QCOMPARE(racers.at(1).toObject().value("competitorId").toInt(), 5);
    // A team's pilot travels as his team: the competitor is the team's id, the pilot id is his own
    // 4, and the transponder is the team's 900 instead of his 4404.
    QCOMPARE(racers.at(2).toObject().value("competitorId").toInt(), 1000000);
    QCOMPARE(racers.at(2).toObject().value("pilotId").toInt(), 4);
    QCOMPARE(racers.at(2).toObject().value("transponderId").toInt(), 900);

    // The seating view takes the document: racers without transponder onto a kart seat.
    RacersListModel plain;
    // These racers have no transponder, so they can be dropped on kart rows but not below the last
    // one, as the two checks that follow show.
    plain.addRacer(racer(7, "Семёнов"));
    plain.addRacer(racer(8, "Орлов"));
    std::unique_ptr<QMimeData> drag(plain.mimeData({plain.index(0, 1), plain.index(1, 1)}));
    PresetModel seating;
    seating.setPreset(QJsonObject{{"content", "cars"}, {"cars", QJsonArray{QJsonObject{{"carId", 3}}, QJsonObject{{"carId", 4}}}}});
    QVERIFY(seating.canDropMimeData(drag.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    QVERIFY(!seating.canDropMimeData(drag.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    QSignalSpy dropped(&seating, &PresetModel::mimeDataDropped);
    // The row passes through unchanged, and both racers arrive in a single signal, so the receiver
    // has to spread them over the seats itself.
    QVERIFY(seating.dropMimeData(drag.get(), Qt::CopyAction, 1, 0, QModelIndex()));
    QCOMPARE(dropped.at(0).at(0).toJsonObject().value("racers").toArray().size(), 2);
    QCOMPARE(dropped.at(0).at(1).toInt(), 1);
}

void TestRaceLists::racersDelegate_teamSelector()
{
    VexoRace race;
    // The race is reset to a defined state before teams are added. addTeam() returns the new
    // team's id, which setTeamData() and the racer below refer to.
    race.resetRace();
    const int a = race.addTeam(-1);
    const int b = race.addTeam(-1);
    race.setTeamData(a, QJsonObject{{"teamName", "Ракета"}});
    race.setTeamData(b, QJsonObject{{"teamName", "Комета"}});
    RacersListModel model;
    model.addRacer(racer(0, "А", -1, {{"teamId", b}, {"teamName", "Комета"}}));
    RacersDelegate delegate;
    // The delegate reaches the racers and the race's teams through these pointers, so both are set
    // before an editor opens. The view does not take ownership of a delegate; it is declared
    // before the view and so outlives it.
    delegate.racersModel = &model;
    delegate.race = &race;
    QEditableTreeView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(900, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    saveShot(&view, "tvRacersList");

    QSignalSpy changed(&model, &RacersListModel::racerDataChanged);
    const QModelIndex cell = model.index(0, model.columnOf("TEAM"));
    view.setCurrentIndex(cell);
    // Opens the editor as a user's edit would. The combo box is a child of the view and is found
    // by its object name.
    view.edit(cell);
    auto *combo = view.findChild<QComboBox *>("teamSelector");
    QVERIFY(combo);
    // Both teams and a last entry "--" with the value -1, which takes the racer out of his team.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("Ракета"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Комета"));
    QCOMPARE(combo->itemText(2), QStringLiteral("--"));
    QCOMPARE(combo->itemData(2).toInt(), -1);
    QCOMPARE(combo->currentIndex(), 1); // the racer's team
    // Changing the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it by hand.
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    // Runs the event loop while waiting, so the edit may be committed after activated() has
    // returned.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toJsonObject(), (QJsonObject{{"competitorId", 0}, {"teamId", -1}}));
    // Unlike the group selector, the team choice changes the racer's row in the model at once.
    QCOMPARE(model.itemAt(0)->teamId, -1);
}

void TestRaceLists::racersDelegate_groupSelector()
{
    RacersListModel model;
    // The groups arrive out of id order, 2 before 1, to show that the selector puts them in order
    // itself.
    model.setGroups(QJsonArray{QJsonObject{{"id", 2}, {"name", "Основа"}},
                               QJsonObject{{"id", 1}, {"name", "Юниоры"}},
                               QJsonObject{{"id", 4}, {"name", "Доп"}, {"groupType", "additional"}},
                               QJsonObject{{"id", 6}, {"name", "Доп2"}, {"groupType", "additional"}}});
    model.addRacer(racer(0, "А", -1, {{"group", 2}, {"addGroup", QJsonArray{6}}}));
    RacersDelegate delegate;
    delegate.racersModel = &model;
    QEditableTreeView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy changed(&model, &RacersListModel::racerDataChanged);
    const QModelIndex cell = model.index(0, model.columnOf("GROUP"));
    view.edit(cell);
    auto *combo = view.findChild<QComboBox *>("groupSelector");
    QVERIFY(combo);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    // First "--" for no base group, then the base groups by id, then the additional ones.
    QCOMPARE(texts, (QStringList{"--", "Юниоры", "Основа", "Доп", "Доп2"}));
    QCOMPARE(combo->currentText(), QStringLiteral("Основа"));
    // The check marks of the additional groups live in the items, so the test needs the combo's
    // own item model to read and change them.
    auto *items = qobject_cast<QStandardItemModel *>(combo->model());
    QVERIFY(items);
    // An additional group can be ticked but not chosen as the current entry; otherwise it could
    // end up as the racer's base group.
    QVERIFY(!items->item(3)->flags().testFlag(Qt::ItemIsSelectable));
    QCOMPARE(items->item(4)->checkState(), Qt::Checked);
    // Ticks group 4 beside the already ticked 6 and then chooses "--". Both changes must arrive
    // together in one signal: groupId -1 and addGroup 4 and 6.
    items->item(3)->setCheckState(Qt::Checked);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toJsonObject(), (QJsonObject{{"competitorId", 0}, {"groupId", -1}, {"addGroup", QJsonArray{4, 6}}}));
    QCOMPARE(model.itemAt(0)->group, 2); // the race tab updates the row afterwards
}

void TestRaceLists::racersDelegate_pendingMark()
{
    RacersListModel model;
    model.addRacer(racer(0, "Ждёт", -1, {{"pending", true}}));
    model.addRacer(racer(1, "Допущен"));
    RacersDelegate delegate;
    delegate.racersModel = &model;
    QEditableTreeView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(600, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The viewport is grabbed and not the whole view, because visualRect() answers in viewport
    // coordinates and the header would shift every row.
    const QImage shot = view.viewport()->grab().toImage();
    saveShot(&view, "tvRacersList_pending");
    // Counts pixels near orange with wide limits per channel, so that softened edges and small
    // differences in drawing still count.
    auto orangeIn = [&shot](const QRect &r) {
        int n = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                n += (c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 80) ? 1 : 0;
            }
        return n;
    };
    const QRect name0 = view.visualRect(model.index(0, 1));
    const QRect name1 = view.visualRect(model.index(1, 1));
    const QRect num0 = view.visualRect(model.index(0, 2));
    // Looks at the square at the right end of the name cell, as wide as the row is high: in a cell
    // 200 by 20 the left edge moves by 180 and leaves 20 pixels. The other cells must have no
    // orange at all, neither the admitted racer's name nor the pending racer's number.
    QVERIFY(orangeIn(name0.adjusted(name0.width() - name0.height(), 0, 0, 0)) > 20);
    QCOMPARE(orangeIn(name1), 0);
    QCOMPARE(orangeIn(num0), 0);
}

void TestRaceLists::teams_duplicatesEditsAndRemoval()
{
    TeamsListModel model;
    // Rows leave from the middle: the tester's neighbour check reads the "#" column, which
    // renumbers by design, so the row signals are checked here instead.
    QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertedRows(&model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(model.objectName(), QStringLiteral("mTeamsListModel"));
    // Team numbers are compared as text: both "7" are duplicates, "07" is a different number, and
    // an empty one is never marked. Teams 0 and 1 also share transponder 5, while the others have
    // -1, which does not count as shared.
    const QStringList nums{"7", "7", "07", ""};
    for (int i = 0; i < nums.size(); ++i) {
        model.appendTeam(1000000 + i, QString("T%1").arg(i), i);
        model.updateTeam(1000000 + i, QJsonObject{{"num", nums.at(i)}, {"transponderId", i < 2 ? 5 : -1}});
    }
    model.appendTeam(1000009, "Пустая", 0);
    const int num = model.columnOf("NUM");
    const int tr = model.columnOf("TRANSPONDER");
    QCOMPARE(background(model, 0, num), QColor(Qt::red));
    QCOMPARE(background(model, 1, num), QColor(Qt::red));
    QVERIFY(background(model, 2, num) != QColor(Qt::red));
    QVERIFY(background(model, 3, num) != QColor(Qt::red));
    QCOMPARE(background(model, 0, tr), QColor(Qt::red));
    QVERIFY(background(model, 2, tr) != QColor(Qt::red));
    // A team without racers shows an empty cell instead of 0.
    QCOMPARE(model.data(model.index(0, model.columnOf("COUNT"))).toString(), QString());
    QCOMPARE(model.data(model.index(1, model.columnOf("COUNT"))).toInt(), 1);

    QSignalSpy changed(&model, &TeamsListModel::teamDataChanged);
    // Text that is no number clears the transponder. The payload carries the previous id 5 as
    // well, since the model no longer holds it when the signal arrives.
    QVERIFY(model.setData(model.index(0, tr), "x"));
    QCOMPARE(changed.at(0).at(0).toInt(), 1000000);
    QCOMPARE(changed.at(0).at(1).toJsonObject(), (QJsonObject{{"transponderId", -1}, {"oldTransponder", 5}, {"teamId", 1000000}}));
    QCOMPARE(model.data(model.index(0, tr)).toString(), QString());
    QVERIFY(model.setData(model.index(0, model.columnOf("NAME")), "Вихрь"));
    // The changed name is sent as "teamName", whereas setTeams() reads it from "name"; the two
    // forms must not be mixed up.
    QCOMPARE(changed.at(1).at(1).toJsonObject(), (QJsonObject{{"teamId", 1000000}, {"teamName", "Вихрь"}}));
    QVERIFY(!model.setData(model.index(0, model.columnOf("PIN")), "1"));
    QVERIFY(!model.flags(model.index(0, model.columnOf("COUNT"))).testFlag(Qt::ItemIsEditable));

    QSignalSpy deleted(&model, &TeamsListModel::teamsDeleted);
    QModelIndexList cells;
    // Selects all six cells of row 3 and one of row 1. Each team must be removed and reported
    // once, as ids 1000003 and 1000001.
    for (int c = 0; c < 6; ++c)
        cells << model.index(3, c);
    cells << model.index(1, 2);
    model.removeTeams(cells);
    QCOMPARE(deleted.at(0).at(0).value<QList<qint32>>(), (QList<qint32>{1000003, 1000001}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(removedRows.count(), 2);
    // Five teams were appended; updateTeam() changed rows in place and inserted none.
    QCOMPARE(insertedRows.count(), 5);
    // The index by team id must follow the removal, because the racers list reads the same index
    // for its drags.
    QVERIFY(!model.teamsIndex()->contains(1000001));
    QVERIFY(model.teamsIndex()->contains(1000009));
}

void TestRaceLists::teams_insertAndSetTeams()
{
    TeamsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Without a current row the team goes to the top of the empty list, and with one it goes below
    // it. The returned index is the name cell, whichever column was current.
    QModelIndex added = model.insertTeam(QModelIndex(), 1000000);
    QCOMPARE(added, model.index(0, 1));
    added = model.insertTeam(model.index(0, 3), 1000001);
    QCOMPARE(added, model.index(1, 1));
    // The update carries a PIN alone, so the default name must survive it.
    model.updateTeam(1000001, QJsonObject{{"pinCode", "654321"}});
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Новая команда"));
    QCOMPARE(model.data(model.index(1, model.columnOf("PIN"))).toString(), QStringLiteral("654321"));
    // setTeams() replaces the list: neither the rows nor the index may keep the two earlier teams.
    model.setTeams(QJsonArray{QJsonObject{{"teamId", 1000005}, {"name", "A"}}});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.teamsIndex()->size(), 1);
    QCOMPARE(model.data(model.index(0, model.columnOf("COUNT"))).toString(), QString());
    model.setTeams(QJsonArray());
    QCOMPARE(model.rowCount(), 0);
    model.appendTeam(1, "x", 2);
    // The count of team 1 goes from 2 to 1. Team 55 does not exist, so setting its count must
    // change nothing.
    model.decrementRacersCount(1);
    model.setRacersCount(55, 3);
    QCOMPARE(model.data(model.index(0, model.columnOf("COUNT"))).toInt(), 1);
    QTreeView view;
    view.setModel(&model);
    // Widths are set after setModel(), since the header has no columns before the view has a
    // model.
    model.setColumnsWidth(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    saveShot(&view, "tvTeamsList");
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestRaceLists::groups_idsNamesTypesAndRemoval()
{
    GroupsListModel model;
    // Rows leave from the middle: the tester's neighbour check reads the "#" column, which
    // renumbers by design, so the row signals are checked here instead.
    QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertedRows(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &GroupsListModel::groupsListChanged);
    // Loading groups is no change by the user and emits no groupsListChanged; inserting, editing
    // and removing do, once per action.
    model.setGroups(QJsonArray{QJsonObject{{"id", 2}, {"name", "A"}, {"racersCount", 3}},
                               QJsonObject{{"id", 5}, {"name", "B"}, {"groupType", "other"}}});
    QCOMPARE(changed.count(), 0);
    // The new group goes below the given row and takes the highest id plus one: with 2 and 5 in
    // the list it gets 6.
    const QModelIndex added = model.insertGroup(model.index(1, 0));
    QCOMPARE(added, model.index(2, 1));
    QCOMPARE(changed.count(), 1);
    QJsonArray groups = model.getGroups();
    QCOMPARE(groups.at(2).toObject(), (QJsonObject{{"id", 6}, {"name", "ГР"}, {"comment", ""}, {"groupType", "base"}}));
    // The number of racers is shown in the list but is not part of what getGroups() hands out.
    QVERIFY(!groups.at(0).toObject().contains("racersCount"));
    // An unknown group type is kept as it came and shown as an empty cell, so a round trip through
    // the list does not lose it.
    QCOMPARE(groups.at(1).toObject().value("groupType").toString(), QStringLiteral("other"));
    QCOMPARE(model.data(model.index(1, model.columnOf("GROUPTYPE"))).toString(), QString());
    QCOMPARE(model.data(model.index(0, model.columnOf("COUNT"))).toInt(), 3);

    const int type = model.columnOf("GROUPTYPE");
    // The cell takes the type's key and shows its label. Passing the label itself is refused below
    // and emits nothing.
    QVERIFY(model.setData(model.index(0, type), "additional"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(model.getGroups().at(0).toObject().value("groupType").toString(), QStringLiteral("additional"));
    QCOMPARE(model.data(model.index(0, type)).toString(), QStringLiteral("Дополнительная"));
    QCOMPARE(model.data(model.index(0, 3), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    QVERIFY(!model.setData(model.index(0, type), "Дополнительная"));
    QCOMPARE(changed.count(), 2);

    // Row 2 is selected twice, yet rows 0 and 2 go once each and the list reports a single change.
    // Group 5 is left.
    model.removeGroups({model.index(0, 1), model.index(2, 1), model.index(2, 3)});
    QCOMPARE(changed.count(), 3);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.getGroups().at(0).toObject().value("id").toInt(), 5);
    model.setGroups(QJsonArray());
    // Ids start at 0 when the list is empty; the earlier ids are not remembered.
    const QModelIndex first = model.insertGroup(QModelIndex());
    QCOMPARE(first, model.index(0, 1));
    // Both removals come from removeGroups(). Emptying the list through setGroups() took the last
    // group away without a row removal signal.
    QCOMPARE(removedRows.count(), 2);
    QCOMPARE(model.getGroups().at(0).toObject().value("id").toInt(), 0);
}

void TestRaceLists::groupsDelegate_typeCombo()
{
    GroupsListModel model;
    model.setGroups(QJsonArray{QJsonObject{{"id", 1}, {"name", "A"}}});
    GroupsListDelegate delegate;
    // The delegate works on the model through this pointer, so it is set before an editor opens.
    delegate.model = &model;
    QEditableTreeView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    model.setColumnsWidth(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    saveShot(&view, "tvGroupsList");
    QSignalSpy changed(&model, &GroupsListModel::groupsListChanged);
    const QModelIndex cell = model.index(0, model.columnOf("GROUPTYPE"));
    view.edit(cell);
    // Editors are children of the view's viewport, and no other combo box is there, so no object
    // name is needed.
    auto *combo = view.viewport()->findChild<QComboBox *>();
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemData(1).toString(), QStringLiteral("additional"));
    // A group without a groupType counts as a base group, which is the first entry.
    QCOMPARE(combo->currentIndex(), 0);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    // Checked without waiting: the choice has to reach the model while activated() is being
    // handled.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.getGroups().at(0).toObject().value("groupType").toString(), QStringLiteral("additional"));
}

void TestRaceLists::views_showWholeTexts_data()
{
    // These names arrive in the test as "form" and choose its branch, so they must match the
    // strings compared there; "GroupsList" takes the last branch.
    TextFit::addFitRows({"RacersList", "TeamsList", "GroupsList"});
}

// The race tab's lists as the tab sets them up, with a long race's values: names of twenty
// letters, three-digit numbers, seven-digit transponders.
void TestRaceLists::views_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    QEditableTreeView view;
    GridDelegate grid;
    RacersListModel racers;
    RacersDelegate racersDelegate;
    TeamsListModel teams;
    GroupsListModel groups;
    GroupsListDelegate groupsDelegate;
    // Used by two branches: as the rows of the groups list, and as the names behind the racers'
    // group ids.
    const QJsonArray groupList{QJsonObject{{"id", 1}, {"name", "Юниоры"}, {"racersCount", 120}, {"comment", "До 16 лет"}},
                               QJsonObject{{"id", 4}, {"name", "Любители 2"}, {"groupType", "additional"}, {"racersCount", 8}}};
    if (form == QLatin1String("RacersList")) {
        // The racers below hold the ids 1 and 4, which show as "Юниоры + Любители 2" with these
        // groups, a long text for the group column.
        racers.setGroups(groupList);
        racersDelegate.racersModel = &racers;
        view.setItemDelegate(&racersDelegate);
        view.setModel(&racers);
        racers.setColumnsWidth(&view);
        // The transponders run from 8888880 to 8888882, all different, so no row gets the
        // duplicate mark.
        for (int i = 0; i < 3; ++i)
            racers.addRacer(racer(i, "Константин Мещеряков", 8888880 + i,
                                  {{"num", QString::number(100 + i)}, {"nrsknum", "1234567"}, {"regnum", "7654321"},
                                   {"group", 1}, {"addGroup", QJsonArray{4}}, {"weight", 102.5}, {"addWeight", 12.5},
                                   {"teamName", "Красные молнии Химок"}}));
    } else if (form == QLatin1String("TeamsList")) {
        // The teams list has no delegate of its own here and uses the general grid delegate.
        view.setItemDelegate(&grid);
        view.setModel(&teams);
        teams.setColumnsWidth(&view);
        teams.setTeams(QJsonArray{QJsonObject{{"teamId", 1000005}, {"name", "Красные молнии Химок"}, {"num", "888"},
                                              {"transponderId", 8888888}, {"racersCount", 12}, {"pinCode", "654321"}}});
    } else {
        groupsDelegate.model = &groups;
        view.setItemDelegate(&groupsDelegate);
        view.setModel(&groups);
        groups.setColumnsWidth(&view);
        groups.setGroups(groupList);
    }
    view.resize(1000, 300);
    // Returns the texts that do not fit, so an empty list is a pass; otherwise the report names
    // them in the failure message.
    const QStringList cut = TextFit::checkForm(&view, form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Creates the application object first, which the views and pixmaps in these tests need.
QTEST_MAIN(TestRaceLists)
#include "tst_racelists.moc"
