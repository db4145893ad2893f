/*
 * Checks an editable table of club cars and the tree view that shows it, with a recording object
 * in place of the database plug-in. Most tests build a Fixture, load rows through setCars(), act
 * on the model and then compare both the cell texts and the calls the fake received. Edits,
 * additions and removals travel from the model to the plug-in object, and ids for new rows come
 * back through newCarId(). In most tests the fake lives in the test's own thread, so its records
 * can be read straight after a call; one test moves it to a worker thread and has to wait. The
 * view tests cover the key signals, the cell editors and the current cell after a sort.
 */
#include "clubcarstablemodel.h"
#include "qclubcarstreeview.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

// Stands in for the database plug-in object: records the calls the model makes by name.
class FakeDbPlugin : public QObject
{
    Q_OBJECT
public:
    QList<CarItem> updates;
    QList<int> removed;
    int added = 0;
    int resent = 0;

public Q_SLOTS:
    // The name and signature of these slots form the contract with the model, which finds them by
    // name at run time. Renaming one here still compiles but breaks the call. A queued call across
    // threads also needs CarItem to be known to the meta-object system, because the argument is
    // stored until delivery.
    void updateCarsDb(CarItem ci) { updates << ci; }
    void removeCar(int carId) { removed << carId; }
    void addCar() { ++added; }
    void resendAllCarsToRemote() { ++resent; }
};

class TestDbClubCars : public QObject
{
    Q_OBJECT

private:
    // Builds a row from the four values the table works with; other CarItem fields keep their
    // defaults.
    static CarItem car(int id, const QString &num, const QString &model, int transponder)
    {
        CarItem c;
        c.id = id;
        c.num = num;
        c.name = model;
        c.transponderId = transponder;
        return c;
    }
    // Reads the display text of one column from top to bottom, so a single comparison checks both
    // the contents and the row order.
    static QStringList column(const ClubCarsTableModel &m, int col)
    {
        QStringList values;
        for (int r = 0; r < m.rowCount(); ++r)
            values << m.index(r, col).data().toString();
        return values;
    }
    struct Fixture
    {
        ClubCarsTableModel model;
        // The tester watches the model's signals and indexes during the whole test and reports a
        // broken model rule as a test failure. It takes the address of the model, so the model has
        // to be declared before it.
        QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
        FakeDbPlugin plugin;
        Fixture() { model.setDbPlugin(&plugin); }
    };

private Q_SLOTS:
    void columns_andCells()
    {
        Fixture f;
        QCOMPARE(f.model.columnCount(), 4);
        QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
        QCOMPARE(f.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Номер"));
        QCOMPARE(f.model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        f.model.setCars({car(7, QStringLiteral("12"), QStringLiteral("Pro"), 25), car(9, QStringLiteral("3"), QStringLiteral("Kid"), 0),
                         car(11, QStringLiteral("4"), QStringLiteral("Kid"), -1)});
        // The first column shows the row position counted from 1, not the id: ids 7, 9 and 11
        // appear as 1, 2 and 3.
        QCOMPARE(column(f.model, 0), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(f.model, 1), (QStringList{"12", "3", "4"}));
        QCOMPARE(column(f.model, 2), (QStringList{"Pro", "Kid", "Kid"}));
        // A transponder of 0 or -1 means none is set and shows as an empty cell; 25 shows as its
        // number.
        QCOMPARE(column(f.model, 3), (QStringList{"25", "", ""}));
        // No vertical centring in this plug-in's cells.
        QCOMPARE(f.model.index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        QVERIFY(!(f.model.flags(f.model.index(0, 0)) & Qt::ItemIsEditable));
        for (int c = 1; c < 4; ++c)
            QVERIFY(f.model.flags(f.model.index(0, c)) & Qt::ItemIsEditable);
        // An invalid index must yield no flags at all, not the flags of some default cell.
        QCOMPARE(f.model.flags(QModelIndex()), Qt::NoItemFlags);
    }

    void duplicateTransponders_areMarkedRed()
    {
        Fixture f;
        // Rows 0 and 2 share transponder 25, which makes them duplicates. The repeated 0 and -1
        // values in rows 3 to 6 must not count, since they stand for cars without a transponder.
        f.model.setCars({car(1, "1", "A", 25), car(2, "2", "A", 7), car(3, "3", "A", 25),
                         car(4, "4", "A", 0), car(5, "5", "A", 0), car(6, "6", "A", -1), car(7, "7", "A", -1)});
        const QColor red(255, 127, 127);
        auto background = [&](int row) { return f.model.index(row, 3).data(Qt::BackgroundRole).value<QBrush>(); };
        QCOMPARE(background(0).color(), red);
        QCOMPARE(background(2).color(), red);
        // A brush with a colour but no pattern paints nothing, so the style matters as much as the
        // colour.
        QCOMPARE(background(0).style(), Qt::SolidPattern);
        // An unmarked cell has to return a transparent brush. An empty variant would convert to a
        // default QBrush, whose colour is black, and fail here.
        QCOMPARE(background(1).color(), QColor(Qt::transparent));
        for (int r = 3; r < 7; ++r)
            QCOMPARE(background(r).color(), QColor(Qt::transparent));
        // Only the transponder column is marked.
        QCOMPARE(f.model.index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));

        // Changing one of them clears the other's mark.
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // Row 2 goes from 25 to 8, which leaves row 0 as the sole holder of 25. The edit therefore
        // changes the look of a row that was not edited itself, and the model has to work out
        // duplicates over the whole list again.
        QVERIFY(f.model.setData(f.model.index(2, 3), QStringLiteral("8")));
        QCOMPARE(background(0).color(), QColor(Qt::transparent));
        QVERIFY(!changed.isEmpty());
    }

    void sort_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");   // "num" of each row after the sort

        // Numbers compare by their leading digits, so 2b sorts as 2 before 9, and 9 before 10,
        // where plain text order would put 10 first. An empty number comes before them and text
        // without leading digits, such as A1, comes last.
        QTest::newRow("NUM ascending") << "NUM" << int(Qt::AscendingOrder) << QStringList{"", "2b", "9", "10", "A1"};
        QTest::newRow("NUM descending") << "NUM" << int(Qt::DescendingOrder) << QStringList{"A1", "10", "9", "2b", ""};
        // Sorting by position uses the car id, because the shown position is just the row count
        // and would give no order of its own.
        QTest::newRow("POS ascending by id") << "POS" << int(Qt::AscendingOrder) << QStringList{"10", "9", "A1", "2b", ""};
        QTest::newRow("POS descending by id") << "POS" << int(Qt::DescendingOrder) << QStringList{"", "2b", "A1", "9", "10"};
        // The stored value decides, not the shown text: A1 holds -1, shows an empty cell and still
        // sorts before 5, 20, 30 and 40.
        QTest::newRow("TRANSPONDER ascending") << "TRANSPONDER" << int(Qt::AscendingOrder) << QStringList{"A1", "", "9", "2b", "10"};
    }
    void sort()
    {
        QFETCH(QString, key);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        Fixture f;
        f.model.setCars({car(1, "10", "M", 40), car(2, "9", "M", 20), car(3, "A1", "M", -1),
                         car(4, "2b", "M", 30), car(5, "", "M", 5)});
        f.model.sort(f.model.columnOf(key), Qt::SortOrder(order));
        QCOMPARE(column(f.model, 1), expected);
        // Positions follow the rows after the sort: whichever car comes first shows 1.
        QCOMPARE(column(f.model, 0), (QStringList{"1", "2", "3", "4", "5"}));
    }

    void sort_byModel_thenNumberValue()
    {
        Fixture f;
        f.model.setCars({car(1, "12", "Pro", 1), car(2, "3", "Kid", 2), car(3, "7", "Pro", 3)});
        // Equal model names fall back to the number by value, so the two Pro cars come out as 7,
        // 12 and not in the text order 12, 7.
        f.model.sort(2, Qt::AscendingOrder);
        QCOMPARE(column(f.model, 2), (QStringList{"Kid", "Pro", "Pro"}));
        QCOMPARE(column(f.model, 1), (QStringList{"3", "7", "12"}));
        // Descending turns the tie-break round as well: Pro 12, Pro 7, then Kid 3.
        f.model.sort(2, Qt::DescendingOrder);
        QCOMPARE(column(f.model, 1), (QStringList{"12", "7", "3"}));
        // A column outside the list leaves the rows as they are.
        f.model.sort(9, Qt::AscendingOrder);
        QCOMPARE(column(f.model, 1), (QStringList{"12", "7", "3"}));
    }

    // Mixed numeric and text numbers must still form a strict weak ordering, or the sort
    // has undefined behaviour.
    void numberOrder_isStrictWeak()
    {
        // The samples mix the awkward cases: empty and blank text, signs with and without digits,
        // leading spaces and zeros, digits followed by letters, and twenty nines, which do not fit
        // a 64-bit integer. With 22 entries the loops try 10648 triples for each tie-break
        // setting.
        const QStringList nums{"", " ", "1", "+2", "+z", "-5", "-", "07", "7", "7a", "9", "10", "2b",
                               "A1", "a", "Z", " 3", "#", "~", "99999999999999999999", "0", "00"};
        for (bool tieBreak : {true, false}) {
            for (const QString &a : nums) {
                QCOMPARE(ClubCarsTableModel::compareNum(a, a, tieBreak), 0);
                for (const QString &b : nums) {
                    const int ab = ClubCarsTableModel::compareNum(a, b, tieBreak);
                    const int ba = ClubCarsTableModel::compareNum(b, a, tieBreak);
                    // Because the loops visit each pair in both orders, this one check also proves
                    // that equality is symmetric: if a equals b, neither direction may report less
                    // or greater.
                    QCOMPARE(ab < 0, ba > 0);
                    for (const QString &c : nums) {
                        const int bc = ClubCarsTableModel::compareNum(b, c, tieBreak);
                        const int ac = ClubCarsTableModel::compareNum(a, c, tieBreak);
                        if (ab < 0 && bc < 0)
                            QVERIFY2(ac < 0, qPrintable(a + "|" + b + "|" + c));
                        // Equivalence must carry over too. If a equals b and b equals c while a
                        // differs from c, the order is only partial and std::sort may not be used
                        // with it.
                        if (ab == 0 && bc == 0)
                            QVERIFY2(ac == 0, qPrintable(a + "|" + b + "|" + c));
                    }
                }
            }
        }
        // 07 and 7 have the same value. With the tie-break they get a fixed order, without it they
        // count as equal.
        QVERIFY(ClubCarsTableModel::compareNum("07", "7", true) < 0);
        QCOMPARE(ClubCarsTableModel::compareNum("07", "7", false), 0);
    }

    void setData_editsRowAndRequestsStore_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("number") << 1 << "15" << true << "15";
        QTest::newRow("model") << 2 << "Pro" << true << "Pro";
        QTest::newRow("transponder") << 3 << "4411" << true << "4411";
        QTest::newRow("transponder zero shows empty") << 3 << "0" << true << "";
        // A refused value leaves the cell as it was, so the old 25 is still shown and no store
        // request goes out.
        QTest::newRow("transponder text refused") << 3 << "abc" << false << "25";
        // The 1 shown here is the row position, which setData() must not overwrite.
        QTest::newRow("position not editable") << 0 << "5" << false << "1";
    }
    void setData_editsRowAndRequestsStore()
    {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        Fixture f;
        f.model.setCars({car(4, "1", "Kid", 25)});
        QCOMPARE(f.model.setData(f.model.index(0, column), value), accepted);
        QCOMPARE(f.model.index(0, column).data().toString(), shown);
        // An accepted edit sends exactly one store request, and a refused one sends none.
        QCOMPARE(f.plugin.updates.size(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(f.plugin.updates.at(0).id, 4);
        // Writing works through the edit role, the default of setData(); a write under the display
        // role is turned down.
        QVERIFY(!f.model.setData(f.model.index(0, 1), "x", Qt::DisplayRole));
    }

    void addAndRemove_rows()
    {
        Fixture f;
        f.model.setCars({car(1, "1", "Kid", 1), car(2, "2", "Kid", 2)});
        QCOMPARE(f.model.newModelName(), QStringLiteral("Новый"));
        // This edit sets the model name that the next new row will take over, replacing the
        // initial default.
        QVERIFY(f.model.setData(f.model.index(1, 2), QStringLiteral("Pro")));

        // The new row goes directly below the given one, so row 0 yields index 1. It carries id -1
        // until the database has assigned a real id.
        QCOMPARE(f.model.addCarRow(0), 1);
        QCOMPARE(f.plugin.added, 1);
        QCOMPARE(f.model.car(1).id, -1);
        QCOMPARE(f.model.car(1).name, QStringLiteral("Pro"));
        // Row numbers outside the list append at the end: with three rows present, -1 gives index
        // 3, and then 17 gives index 4.
        QCOMPARE(f.model.addCarRow(-1), 3);
        QCOMPARE(f.model.addCarRow(17), 4);
        QCOMPARE(f.model.rowCount(), 5);

        // Ids arrive separately from the rows and go to the topmost row still at -1. So 40 lands
        // on row 1 and 41 on row 3, while row 4 keeps waiting.
        f.model.newCarId(40);
        f.model.newCarId(41);
        QCOMPARE(f.model.car(1).id, 40);
        QCOMPARE(f.model.car(3).id, 41);
        QCOMPARE(f.model.car(4).id, -1);

        // With five rows the valid range is 0 to 4. Both calls fall just outside it and must not
        // reach the plug-in.
        f.model.removeCarRow(-1);
        f.model.removeCarRow(5);
        QVERIFY(f.plugin.removed.isEmpty());
        f.model.removeCarRow(1);
        // The plug-in is given the car's id, 40, and not the row number 1.
        QCOMPARE(f.plugin.removed, (QList<int>{40}));
        QCOMPARE(f.model.rowCount(), 4);
        QCOMPARE(column(f.model, 0), (QStringList{"1", "2", "3", "4"}));

        f.model.resendAllCars();
        QCOMPARE(f.plugin.resent, 1);
    }

    void requests_reachPluginInItsThread()
    {
        ClubCarsTableModel model;
        QThread thread;
        FakeDbPlugin plugin;
        plugin.moveToThread(&thread);
        thread.start();
        model.setDbPlugin(&plugin);
        model.setCars({car(3, "5", "Kid", 9)});
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("55")));
        model.addCarRow(0);
        model.removeCarRow(1);
        // The three calls are delivered in the order they were made, so once the removal has
        // arrived the update and the addition have arrived as well.
        QTRY_COMPARE(plugin.removed.size(), 1);
        thread.quit();
        thread.wait();
        // The worker thread has ended by now, so its records can be read from this thread.
        QCOMPARE(plugin.updates.size(), 1);
        QCOMPARE(plugin.updates.at(0).num, QStringLiteral("55"));
        QCOMPARE(plugin.added, 1);
        // The removed row was the freshly added one. The fake sends back no id, so the row still
        // had -1.
        QCOMPARE(plugin.removed.at(0), -1);
    }

    void sort_keepsCurrentCellOnItsRow()
    {
        Fixture f;
        QClubCarsTreeView view;
        view.setModel(&f.model);
        f.model.setCars({car(1, "10", "M", 1), car(2, "9", "M", 2), car(3, "A1", "M", 3)});
        view.setCurrentIndex(f.model.index(0, 1));
        // The numbers become 9, 10, A1. The current cell was on the car with number 10, so it must
        // move from row 0 to row 1 with its car, which requires the model to update its persistent
        // indexes during the sort.
        f.model.sort(1, Qt::AscendingOrder);
        QCOMPARE(view.currentIndex().row(), 1);
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("10"));
    }

    void view_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("adds");
        QTest::addColumn<int>("deletes");
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 1 << 0;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << int(Qt::NoModifier) << 1 << 0;
        QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << 1 << 0;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << 0 << 1;
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << 0 << 1;
        // Enter on the keypad without Ctrl must raise neither signal.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << 0;
    }
    void view_keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, adds);
        QFETCH(int, deletes);
        QClubCarsTreeView view;
        QSignalSpy add(&view, &QClubCarsTreeView::ctrlReturnClicked);
        QSignalSpy del(&view, &QClubCarsTreeView::delClicked);
        // The view has no model here, so the signals depend on the keys alone and not on a
        // selected row.
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(add.size(), adds);
        QCOMPARE(del.size(), deletes);
    }

    void view_returnAndF2_openEditorOnce()
    {
        Fixture f;
        f.model.setCars({car(1, "10", "M", 1), car(2, "9", "M", 2)});
        QClubCarsTreeView view;
        view.setModel(&f.model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(f.model.index(1, 2));
        // indexWidget() returns the editor open on a cell, so null here shows that merely making a
        // cell current does not start editing.
        QVERIFY(!view.indexWidget(f.model.index(1, 2)));
        QTest::keyClick(&view, Qt::Key_F2);
        QWidget *editor = view.indexWidget(f.model.index(1, 2));
        QVERIFY(editor);
        QCOMPARE(view.findChildren<QLineEdit *>().size(), 1);
        // A second Return while editing opens nothing new and is swallowed.
        QTest::keyClick(&view, Qt::Key_Return);
        // The same pointer as before proves that the first editor survived, not that a new one
        // took its place.
        QCOMPARE(view.indexWidget(f.model.index(1, 2)), editor);
        QCOMPARE(view.findChildren<QLineEdit *>().size(), 1);

        // Return on another cell opens its editor once the first one is closed.
        view.setCurrentIndex(f.model.index(0, 1));
        QTRY_VERIFY(!view.indexWidget(f.model.index(1, 2)));
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.indexWidget(f.model.index(0, 1)));
    }
};

// The view is a widget, so the test needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestDbClubCars)
#include "tst_dbclubcars.moc"
