/*
 * Tests a tree view whose reactions to keys, mouse and drags depend on a variant setting. A
 * recording model notes the "editStarted" notices the view sends and supplies drag data, while a
 * view subclass replaces the drag loop and keeps what the drag carried. A fixture joins the two
 * with the current cell at row 2, column 1, and the tests then send events or call protected
 * handlers and compare signals, notices and editor state. Signal spies are attached after the
 * fixture is built, so changes made during setup are not counted.
 */
#include "qeditabletreeview.h"

#include <QApplication>
#include <QDrag>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Records the "editStarted" notices and hands out JSON mime data of the selected rows.
class RecordingModel : public QStandardItemModel
{
public:
    // Builds five top-level rows of two cells, "name0" to "name4" beside "v0" to "v4". The model
    // takes ownership of the items appended to it.
    RecordingModel()
    {
        setColumnCount(2);
        for (int r = 0; r < 5; ++r) {
            QStandardItem *name = new QStandardItem(QStringLiteral("name%1").arg(r));
            QStandardItem *other = new QStandardItem(QStringLiteral("v%1").arg(r));
            appendRow({name, other});
        }
        // Two children under the first row, for the tree cases.
        item(0, 0)->appendRow({new QStandardItem("child0"), new QStandardItem("c0")});
        // This child has the same row number as the top-level row "name1", which lets a test
        // detect a view that forgets the parent.
        item(0, 0)->appendRow({new QStandardItem("child1"), new QStandardItem("c1")});
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // A notice is recorded and reported as handled without storing anything. Other writes,
        // such as an editor's result, go on to the base class and change the item.
        if (role == Qt::UserRole && value.toString() == QLatin1String("editStarted")) {
            notices.append(index);
            return true;
        }
        return QStandardItemModel::setData(index, value, role);
    }
    // The caller owns the returned object. The JSON form wraps the rows in an object under
    // "srcList"; with json off, the data is plain text and holds no such object.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QMimeData *mime = new QMimeData;
        if (!json) {
            mime->setText(QStringLiteral("plain"));
            return mime;
        }
        QJsonArray list;
        QList<int> rows;
        for (const QModelIndex &idx : indexes) {
            // A selected row arrives as one index per column, so a row already seen is skipped.
            // Rows are told apart by number alone, which suits selections under a single parent.
            if (rows.contains(idx.row()))
                continue;
            rows.append(idx.row());
            // Taking the name from column 0 of the row gives the same entry whichever column comes
            // first.
            list.append(QJsonObject{{"name", idx.sibling(idx.row(), 0).data().toString()},
                                    {"color", itemColor}});
        }
        mime->setData("application/json", QJsonDocument(QJsonObject{{"srcList", list}}).toJson());
        return mime;
    }
    QStringList mimeTypes() const override { return {"application/json"}; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    // Persistent indexes follow their rows if the model changes between the key press and the
    // check.
    QList<QPersistentModelIndex> notices;
    // Turned off to make the view meet drag data without a JSON object.
    bool json = true;
    QString itemColor = QStringLiteral("#ff0000");
};

// Stands in for the platform drag, which the offscreen platform lacks.
class DragView : public QEditableTreeView
{
public:
    using QEditableTreeView::QEditableTreeView;
    using QEditableTreeView::startDrag;
    using QEditableTreeView::dropEvent;
    // The view's state is protected, so the subclass has to expose it.
    bool editing() const { return state() == EditingState; }
    // Called by startDrag when the view builds its own drag. The pixmap, data and hot spot are
    // copied here, so the tests do not need the QDrag afterwards, and the preset result takes the
    // place of the user's drop.
    Qt::DropAction execDrag(QDrag *drag) override
    {
        ++drags;
        pixmap = drag->pixmap();
        mimeJson = drag->mimeData()->data("application/json");
        hotSpot = drag->hotSpot();
        return result;
    }
    // Stays 0 when the view hands the drag to the standard implementation, which is how the tests
    // tell the two paths apart.
    int drags = 0;
    QPixmap pixmap;
    QByteArray mimeJson;
    // Starts at a value the tests do not expect, so a hot spot of (0, 0) proves that it was
    // recorded.
    QPoint hotSpot{-1, -1};
    // By default a drag ends as a move, the one outcome that makes the view report dropped items.
    Qt::DropAction result = Qt::MoveAction;
};

struct Fixture
{
    explicit Fixture(QEditableTreeView::Variant variant)
    {
        view.setVariant(variant);
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        // Key tests act on this cell. Its row and column differ, so swapped arguments would be
        // noticed, and the column is not the first, so a reset to column 0 would be too.
        view.setCurrentIndex(model.index(2, 1));
    }
    bool editing() const { return view.editing(); }
    // Declared before the view, so it is destroyed after it and the view never outlives its model.
    RecordingModel model;
    DragView view;
};

} // namespace

// Makes the enum usable as a column type in the test data tables.
Q_DECLARE_METATYPE(QEditableTreeView::Variant)
Q_DECLARE_METATYPE(const QObject *)

class TestEditableTreeView : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so the pointer type is already known to the meta-type
    // system when signal arguments are recorded.
    void initTestCase() { qRegisterMetaType<const QObject *>(); }
    void keys_data();
    void keys();
    void deleteKeys_whileEditing();
    void skipNextEdit_data();
    void skipNextEdit();
    void returnOnChildRow_editsThatRow();
    void mousePress_storesIndexAndModifiers();
    void mouseMove_storesModifiersInMainGuiVariant();
    void drop_storesGlobalPosition();
    void selectionChange_forwardedOnce();
    void drag_oneItemBox();
    void drag_manyItemsStacked();
    void drag_endings_data();
    void drag_endings();
    void drag_fallsBackToStandard_data();
    void drag_fallsBackToStandard();
};

void TestEditableTreeView::keys_data()
{
    // The first three columns are input; the others are the expected signal counts, the number of
    // notices and whether an editor is open afterwards.
    QTest::addColumn<QEditableTreeView::Variant>("variant");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("ctrlReturn");
    QTest::addColumn<int>("ctrlDel");
    QTest::addColumn<int>("del");
    QTest::addColumn<int>("notices");
    QTest::addColumn<bool>("editor");

    // Kept as int, like the casts in the rows, because a value must match its column type exactly.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int ctrlKeypad = Qt::ControlModifier | Qt::KeypadModifier;
    using V = QEditableTreeView;
    QTest::newRow("ticket ctrl+return") << V::TicketVariant << int(Qt::Key_Return) << ctrl << 1 << 0 << 0 << 0 << false;
    QTest::newRow("ticket return") << V::TicketVariant << int(Qt::Key_Return) << none << 0 << 0 << 0 << 1 << true;
    QTest::newRow("ticket enter") << V::TicketVariant << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << 0 << 0 << 1 << true;
    // Ctrl with the keypad's Enter does not count as Ctrl+Return: it opens the editor like a plain
    // Return.
    QTest::newRow("ticket keypad ctrl+enter") << V::TicketVariant << int(Qt::Key_Enter) << ctrlKeypad << 0 << 0 << 0 << 1 << true;
    QTest::newRow("ticket f2") << V::TicketVariant << int(Qt::Key_F2) << none << 0 << 0 << 0 << 1 << true;
    // Insert raises the same signal as Ctrl+Return, with or without Ctrl.
    QTest::newRow("ticket insert") << V::TicketVariant << int(Qt::Key_Insert) << none << 1 << 0 << 0 << 0 << false;
    QTest::newRow("ticket ctrl+insert") << V::TicketVariant << int(Qt::Key_Insert) << ctrl << 1 << 0 << 0 << 0 << false;
    QTest::newRow("ticket delete") << V::TicketVariant << int(Qt::Key_Delete) << none << 0 << 0 << 1 << 0 << false;
    QTest::newRow("ticket ctrl+delete") << V::TicketVariant << int(Qt::Key_Delete) << ctrl << 0 << 1 << 0 << 0 << false;
    QTest::newRow("ticket other key") << V::TicketVariant << int(Qt::Key_Down) << none << 0 << 0 << 0 << 0 << false;
    QTest::newRow("garage return") << V::GarageVariant << int(Qt::Key_Return) << none << 0 << 0 << 0 << 1 << true;
    // The timing and print variants open the editor without telling the model, so they expect 0
    // notices where the others expect 1.
    QTest::newRow("timing return") << V::TimingVariant << int(Qt::Key_Return) << none << 0 << 0 << 0 << 0 << true;
    QTest::newRow("timing ctrl+return") << V::TimingVariant << int(Qt::Key_Return) << ctrl << 1 << 0 << 0 << 0 << false;
    QTest::newRow("race f2") << V::RaceVariant << int(Qt::Key_F2) << none << 0 << 0 << 0 << 1 << true;
    QTest::newRow("race ctrl+delete") << V::RaceVariant << int(Qt::Key_Delete) << ctrl << 0 << 1 << 0 << 0 << false;
    QTest::newRow("main gui return") << V::MainGuiVariant << int(Qt::Key_Return) << none << 0 << 0 << 0 << 1 << true;
    QTest::newRow("main gui insert") << V::MainGuiVariant << int(Qt::Key_Insert) << none << 1 << 0 << 0 << 0 << false;
    QTest::newRow("print return") << V::PrintVariant << int(Qt::Key_Return) << none << 0 << 0 << 0 << 0 << true;
    QTest::newRow("print ctrl+return") << V::PrintVariant << int(Qt::Key_Return) << ctrl << 1 << 0 << 0 << 0 << false;
    QTest::newRow("print delete") << V::PrintVariant << int(Qt::Key_Delete) << none << 0 << 0 << 1 << 0 << false;
}

void TestEditableTreeView::keys()
{
    QFETCH(QEditableTreeView::Variant, variant);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, ctrlReturn);
    QFETCH(int, ctrlDel);
    QFETCH(int, del);
    QFETCH(int, notices);
    QFETCH(bool, editor);

    Fixture f(variant);
    QSignalSpy ctrlReturnSpy(&f.view, &QEditableTreeView::ctrlReturnClicked);
    QSignalSpy ctrlDelSpy(&f.view, &QEditableTreeView::ctrlDelClicked);
    QSignalSpy delSpy(&f.view, &QEditableTreeView::delClicked);
    // The key goes straight to the view and is handled before the call returns, so the counts can
    // be checked at once.
    QTest::keyClick(&f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(ctrlReturnSpy.count(), ctrlReturn);
    QCOMPARE(ctrlDelSpy.count(), ctrlDel);
    QCOMPARE(delSpy.count(), del);
    QCOMPARE(f.model.notices.size(), notices);
    QCOMPARE(f.editing(), editor);
    // The argument checks depend on the expected count, since first() needs a non-empty list; a
    // wrong count has already ended the test above.
    if (ctrlReturn)
        QCOMPARE(ctrlReturnSpy.first().first().value<QModelIndex>(), f.model.index(2, 1));
    if (ctrlDel)
        QCOMPARE(ctrlDelSpy.first().first().value<QModelIndex>(), f.model.index(2, 1));
    // delClicked carries row and column as two ints, whereas the Ctrl signals carry a model index.
    if (del)
        QCOMPARE(delSpy.first(), QVariantList({2, 1}));
    if (notices)
        QCOMPARE(QModelIndex(f.model.notices.first()), f.model.index(2, 1));
}

void TestEditableTreeView::deleteKeys_whileEditing()
{
    Fixture f(QEditableTreeView::TicketVariant);
    // The editor is opened by a direct call, not by a key, so no notice is recorded and the final
    // count of 0 also covers this step.
    f.view.edit(f.view.currentIndex());
    QVERIFY(f.editing());
    QSignalSpy ctrlDelSpy(&f.view, &QEditableTreeView::ctrlDelClicked);
    QSignalSpy delSpy(&f.view, &QEditableTreeView::delClicked);
    // Keys are sent to the view, not to the line edit, to test the view's own handling. Plain
    // Delete is held back while an editor is open, but Ctrl+Delete still raises its signal.
    QTest::keyClick(&f.view, Qt::Key_Delete);
    QCOMPARE(delSpy.count(), 0);
    QTest::keyClick(&f.view, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(ctrlDelSpy.count(), 1);
    // Return while editing neither notifies the model again nor opens a second editor.
    QTest::keyClick(&f.view, Qt::Key_Return);
    QCOMPARE(f.model.notices.size(), 0);
}

void TestEditableTreeView::skipNextEdit_data()
{
    QTest::addColumn<QEditableTreeView::Variant>("variant");
    QTest::addColumn<bool>("honoured");
    QTest::newRow("ticket") << QEditableTreeView::TicketVariant << true;
    // The garage variant opens the editor in spite of the flag, yet still clears it.
    QTest::newRow("garage") << QEditableTreeView::GarageVariant << false;
}

void TestEditableTreeView::skipNextEdit()
{
    QFETCH(QEditableTreeView::Variant, variant);
    QFETCH(bool, honoured);
    Fixture f(variant);
    f.view.skipNextEdit = true;
    QTest::keyClick(&f.view, Qt::Key_Return);
    QCOMPARE(f.editing(), !honoured);
    QCOMPARE(f.model.notices.size(), honoured ? 0 : 1);
    // The flag lasts for one Return in both variants; left set, it would swallow a later edit as
    // well.
    QVERIFY(!f.view.skipNextEdit);
    if (honoured) {
        // The second Return works normally, and the notice count of 1 shows that the skipped one
        // sent none.
        QTest::keyClick(&f.view, Qt::Key_Return);
        QVERIFY(f.editing());
        QCOMPARE(f.model.notices.size(), 1);
    }
}

void TestEditableTreeView::returnOnChildRow_editsThatRow()
{
    Fixture f(QEditableTreeView::TicketVariant);
    // Row 1 below "name0", not the top-level row 1. A view that passed on just row and column
    // would edit "name1" instead.
    const QModelIndex child = f.model.index(1, 0, f.model.index(0, 0));
    f.view.expandAll();
    f.view.setCurrentIndex(child);
    QTest::keyClick(&f.view, Qt::Key_Return);
    QVERIFY(f.editing());
    // value(0) gives an invalid index when no notice came, so the comparison fails cleanly instead
    // of reading past the list.
    QCOMPARE(QModelIndex(f.model.notices.value(0)), child);
    // Item views create their editors as children of the viewport.
    QLineEdit *editor = f.view.viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("edited"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the text after the key event, through the event loop, so the check
    // polls instead of comparing at once.
    QTRY_COMPARE(child.data().toString(), QStringLiteral("edited"));
    // The top-level row with the same number must keep its text.
    QCOMPARE(f.model.index(1, 0).data().toString(), QStringLiteral("name1"));
}

void TestEditableTreeView::mousePress_storesIndexAndModifiers()
{
    Fixture f(QEditableTreeView::TicketVariant);
    // Rows need their final layout before visualRect can give a point that really lies on the
    // item.
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const QModelIndex target = f.model.index(3, 0);
    const QPoint onItem = f.view.visualRect(target).center();
    // visualRect uses viewport coordinates, so the events go to the viewport and not to the view
    // itself.
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, onItem);
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, onItem);
    QCOMPARE(f.view.pressedIndex, target);
    QCOMPARE(f.view.pressedModifiers, Qt::ControlModifier | Qt::AltModifier);
    // Empty space below the rows.
    const QPoint empty(10, f.view.viewport()->height() - 3);
    // A press beside the rows must overwrite both values. Keeping the earlier index would make
    // later code act on row 3.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    QVERIFY(!f.view.pressedIndex.isValid());
    QCOMPARE(f.view.pressedModifiers, Qt::NoModifier);
}

void TestEditableTreeView::mouseMove_storesModifiersInMainGuiVariant()
{
    // The second variant is the counter-check: there a plain move must leave the stored modifiers
    // untouched.
    for (QEditableTreeView::Variant variant : {QEditableTreeView::MainGuiVariant, QEditableTreeView::TicketVariant}) {
        Fixture f(variant);
        f.view.setMouseTracking(true); // moves without a button reach only tracking widgets
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
        // sendEvent delivers synchronously, so the result can be read on the next line.
        QApplication::sendEvent(f.view.viewport(), &move);
        const bool stored = f.view.pressedModifiers == Qt::ControlModifier;
        QCOMPARE(stored, variant == QEditableTreeView::MainGuiVariant);
    }
}

void TestEditableTreeView::drop_storesGlobalPosition()
{
    Fixture f(QEditableTreeView::TicketVariant);
    // Shifts the window away from the screen origin, so that local and global positions differ
    // where the platform honours the move.
    f.view.move(100, 80);
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QMimeData mime;
    mime.setText(QStringLiteral("x"));
    const QPoint at(30, 20);
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    f.view.dropEvent(&drop); // as the viewport hands it on
    QCOMPARE(f.view.dropGlobalPos, f.view.viewport()->mapToGlobal(at));
}

void TestEditableTreeView::selectionChange_forwardedOnce()
{
    Fixture f(QEditableTreeView::PrintVariant);
    QSignalSpy spy(&f.view, &QEditableTreeView::updateSelection);
    // ClearAndSelect replaces the row selected by the fixture in one step, so the model reports a
    // single change and the view must forward it exactly once.
    f.view.selectionModel()->select(f.model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(spy.count(), 1);
    // The first signal argument is the newly selected part, not the deselected one.
    const QItemSelection selected = spy.first().at(0).value<QItemSelection>();
    QVERIFY(selected.contains(f.model.index(1, 0)));
}

void TestEditableTreeView::drag_oneItemBox()
{
    Fixture f(QEditableTreeView::TicketVariant);
    QSignalSpy out(&f.view, &QEditableTreeView::itemsDroppedOut);
    // Deselects row 2, which the fixture had made current, so the drag carries row 1 alone.
    f.view.selectionModel()->select(f.model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    f.view.startDrag(Qt::MoveAction | Qt::CopyAction);
    QCOMPARE(f.view.drags, 1);
    // A single item is drawn as one 64 x 64 box filled with the colour from its JSON entry. The
    // samples at x = 3 and x = 60 show that the fill spans the width inside the outline.
    QCOMPARE(f.view.pixmap.size(), QSize(64, 64));
    QCOMPARE(f.view.hotSpot, QPoint(0, 0));
    const QImage img = f.view.pixmap.toImage();
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::black));  // outline
    QCOMPARE(img.pixelColor(3, 3), QColor(Qt::red));    // item's colour
    QCOMPARE(img.pixelColor(60, 3), QColor(Qt::red));
    QCOMPARE(out.count(), 1);
    // The signal carries just the array of rows, while the drag data keeps the whole JSON object
    // around it.
    const QJsonArray items = out.first().at(0).value<QJsonArray>();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).toObject().value("name").toString(), QStringLiteral("name1"));
    QVERIFY(QJsonDocument::fromJson(f.view.mimeJson).isObject());
}

void TestEditableTreeView::drag_manyItemsStacked()
{
    Fixture f(QEditableTreeView::TicketVariant);
    // Set before selecting, so the view is in a mode meant for several rows at once.
    f.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    f.model.itemColor = QStringLiteral("#00ff00"); // ignored with several items: boxes are white
    // Select without Clear adds to the selection. Row 2 is already part of it from the fixture,
    // and selecting it again does not add a second entry.
    for (int r = 0; r < 5; ++r)
        f.view.selectionModel()->select(f.model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy out(&f.view, &QEditableTreeView::itemsDroppedOut);
    f.view.startDrag(Qt::MoveAction);
    const QImage img = f.view.pixmap.toImage();
    // The samples trace boxes stepping down the diagonal: white near the top left and the bottom
    // right, transparent in the other two corners.
    QCOMPARE(img.pixelColor(2, 2), QColor(Qt::white));    // first box
    QCOMPARE(img.pixelColor(61, 61), QColor(Qt::white));  // last box reaches the corner
    QCOMPARE(img.pixelColor(62, 2).alpha(), 0);           // outside every box
    QCOMPARE(img.pixelColor(2, 62).alpha(), 0);
    QCOMPARE(img.pixelColor(8, 8), QColor(Qt::black));    // the top box's outline over the others
    QCOMPARE(out.count(), 1);
    // Five rows of two columns give ten indexes but must yield five entries.
    QCOMPARE(out.first().at(0).value<QJsonArray>().size(), 5);
}

void TestEditableTreeView::drag_endings_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("emitted");
    QTest::newRow("move") << int(Qt::MoveAction) << 1;
    // Copying leaves the source items where they are, so nothing is reported as dropped out; a
    // cancelled drag behaves the same.
    QTest::newRow("copy") << int(Qt::CopyAction) << 0;
    QTest::newRow("cancelled") << int(Qt::IgnoreAction) << 0;
}

void TestEditableTreeView::drag_endings()
{
    QFETCH(int, result);
    QFETCH(int, emitted);
    Fixture f(QEditableTreeView::GarageVariant);
    f.view.result = Qt::DropAction(result);
    f.view.selectionModel()->select(f.model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QSignalSpy out(&f.view, &QEditableTreeView::itemsDroppedOut);
    f.view.startDrag(Qt::MoveAction);
    // Confirms that the view's own drag did run, so a signal count of 0 comes from the outcome and
    // not from the standard path.
    QCOMPARE(f.view.drags, 1);
    QCOMPARE(out.count(), emitted);
}

void TestEditableTreeView::drag_fallsBackToStandard_data()
{
    QTest::addColumn<QEditableTreeView::Variant>("variant");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("actions");
    // The first two rows break one condition each, the JSON object or the move action. The last
    // two meet both, but their variants use the standard drag regardless.
    QTest::newRow("no json object") << QEditableTreeView::TicketVariant << false << int(Qt::MoveAction);
    QTest::newRow("copy only") << QEditableTreeView::TicketVariant << true << int(Qt::CopyAction);
    QTest::newRow("race variant") << QEditableTreeView::RaceVariant << true << int(Qt::MoveAction);
    QTest::newRow("main gui variant") << QEditableTreeView::MainGuiVariant << true << int(Qt::MoveAction);
}

void TestEditableTreeView::drag_fallsBackToStandard()
{
    QFETCH(QEditableTreeView::Variant, variant);
    QFETCH(bool, json);
    QFETCH(int, actions);
    Fixture f(variant);
    // Set before startDrag, because the model is asked for its data during that call.
    f.model.json = json;
    f.view.selectionModel()->select(f.model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QSignalSpy out(&f.view, &QEditableTreeView::itemsDroppedOut);
    // The standard drag runs on the platform, which ends it at once offscreen.
    f.view.startDrag(Qt::DropActions(actions));
    // Zero calls to the replaced drag loop show that the standard path was taken, and that path
    // must not raise the view's own signal.
    QCOMPARE(f.view.drags, 0);
    QCOMPARE(out.count(), 0);
}

// Widgets, key events and pixmaps need a full GUI application, which this macro creates before
// running the slots.
QTEST_MAIN(TestEditableTreeView)
#include "tst_editabletreeview.moc"
