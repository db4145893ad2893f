/*
 * Checks the shared table model base, the column width fitting, the grid delegate and the cars
 * list model against what a view sees of them. Two small models stand on the base: a flat one
 * whose columns can be swapped, and a two-level one for the hierarchical option. The free helpers
 * build cars as JSON and read a model back as strings, so that an expected order is compared as
 * one list. The cars models share one sort setting, so each test function begins with it reset;
 * apart from that, the tests build their own models and views.
 */
#include "carslistmodel.h"
#include "clearbackgroundtablemodel.h"
#include "columnfit.h"
#include "griddelegate.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

namespace {

// A minimal table on the base: the base answers everything but the display text.
class PlainModel : public ClearbackgroundTableModel
{
public:
    // The columns are filled in directly, without a model reset, which is enough here because no
    // view can be attached yet during construction.
    explicit PlainModel(Options options = NoOptions, QObject *parent = nullptr)
        : ClearbackgroundTableModel(parent, options)
    {
        // The last value is the header's alignment, and the three rows cover its cases: -1 takes
        // the cell alignment, an explicit value replaces it, and 0 is a value of its own, not
        // "unset".
        columns = {
            {QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), -1},
            {QStringLiteral("Name"), Qt::AlignLeft, 120, QStringLiteral("NAME"), Qt::AlignCenter},
            {QStringLiteral("Zero"), 0, 53, QStringLiteral("ZERO"), 0},
        };
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A cell has no rows under it; answering rowTotal for a valid parent too would turn the
        // table into an endless tree.
        return parent.isValid() ? 0 : rowTotal;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The index check comes first, so a stale or foreign index falls through to the base like
        // any other role, and the tests of alignment and background see the base's own answers.
        if (isCellIndex(index) && role == Qt::DisplayRole)
            return QStringLiteral("r%1c%2").arg(index.row()).arg(index.column());
        return ClearbackgroundTableModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
        // Added to the base's flags rather than replacing them, so that Qt::ItemNeverHasChildren
        // survives. Without the editable flag, view.edit() would open no editor in
        // grid_editorCoversCell().
        return index.isValid() ? f | Qt::ItemIsEditable : f;
    }
    // The total changes between the two reset calls, so attached views and testers forget their
    // old indexes. A plain QModelIndex held by a caller is not updated, which
    // base_outOfRangeIndexesGiveNothing() relies on.
    void setRows(int n)
    {
        beginResetModel();
        rowTotal = n;
        endResetModel();
    }
    using ClearbackgroundTableModel::columns;
    int rowTotal = 3;
};

// A two-level model on the item-model variant: two parents with two children each.
class TreeModel : public ClearbackgroundTableModel
{
public:
    TreeModel()
        : ClearbackgroundTableModel(nullptr, Hierarchical)
    {
        columns = {{QStringLiteral("A"), Qt::AlignLeft, 50, QStringLiteral("A"), -1},
                   {QStringLiteral("B"), Qt::AlignRight, 60, QStringLiteral("B"), -1}};
    }
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        // hasIndex() checks the row and column against rowCount() and columnCount() for this
        // parent, so nothing past the two levels gets an index.
        if (!hasIndex(row, column, parent))
            return QModelIndex();
        // The internal id tells the levels apart: 0 for a top-level row, the parent's row plus one
        // for a child. A child of row 1 carries 2, and parent() turns that back into row 1;
        // without the plus one, children of row 0 would look top-level.
        return createIndex(row, column, parent.isValid() ? quintptr(parent.row() + 1) : quintptr(0));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return QModelIndex();
        // Parents are given in column 0 whatever the child's column, matching rowCount(), which
        // has children only there.
        return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
    }
    int rowCount(const QModelIndex &parent) const override
    {
        if (!parent.isValid())
            return 2;
        // Only a top-level index (id 0) in column 0 has the two children; a child has a non-zero
        // id and so ends the tree.
        return parent.internalId() == 0 && parent.column() == 0 ? 2 : 0;
    }
};

// The isBusy key is left out for a free car instead of being written as false, so the tests also
// cover its absence.
QJsonObject car(int id, const QString &name, const QString &num, bool busy = false)
{
    QJsonObject o{{"id", id}, {"name", name}, {"num", num}};
    if (busy)
        o.insert("isBusy", true);
    return o;
}

// Reads the display text through index().data(), the way a view does, so the result is in row
// order after sorting.
QStringList column(const QAbstractItemModel &m, int col)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, col).data().toString();
    return out;
}

// Joins columns 1 and 2, giving "A 12" for a car of model A with number 12. Column 0 is left out
// because it shows the row's position, which says nothing about the order of the cars.
QStringList modelsAndNums(const QAbstractItemModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 1).data().toString() + " " + m.index(r, 2).data().toString();
    return out;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it supplies the rows for the slot of the same name without the ending.
class TestTableModels : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void base_columnsAndHeader();
    void base_cellAlignment_data();
    void base_cellAlignment();
    void base_outOfRangeIndexesGiveNothing();
    void base_emptyColumnList();
    void base_setColumnsWidthAppliesAndKeepsView();
    void base_columnsFollowTheFontBothWays_data();
    void base_columnsFollowTheFontBothWays();
    void base_keepInSightFollowsTheFont();
    void base_textsFromSettingsRefitBothWays();
    void base_textsOnTwoLinesTakeTheLongerLine_data();
    void base_textsOnTwoLinesTakeTheLongerLine();
    void base_columnChangeIsAReset();
    void base_hierarchicalVariantHasChildren();
    void base_parentOwnership();

    void grid_paintsOutlineWithoutFocusFrame();
    void grid_editorCoversCell();
    void grid_decorationSelectedFlag();

    void cars_sortedByModelThenNumber();
    void cars_sortByNumDescending();
    void cars_sortSettingSharedBetweenInstances();
    void cars_busyRowsMarked();
    void cars_addSkipsKnownIds();
    void cars_removeKeepsBusy();
    void cars_numberKey_data();
    void cars_numberKey();
    void cars_jsonRoundTrip();
    void cars_persistentSelectionFollowsSort();
};

void TestTableModels::init()
{
    // Every test starts from the plug-in's initial sort setting.
    CarsListModel reset;
    // QtTest calls init() before each test function and each data row. The sort setting is static
    // in CarsListModel, so without this a test that sorts would pass its order on to the next one.
    reset.setCarsList({});
}

void TestTableModels::base_columnsAndHeader()
{
    PlainModel m;
    // The tester checks the model's consistency when it is built and again on the model's signals,
    // and in this mode reports a violation as a failure of the running test. It must be created
    // before the changes it is to watch.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m.columnCount(), 3);
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
    // -1 takes the cell alignment, without vertical centring even in the centring variant.
    PlainModel centred(ClearbackgroundTableModel::VerticalCentre);
    QCOMPARE(centred.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(m.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0);
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!m.headerData(0, Qt::Vertical, Qt::TextAlignmentRole).isValid());
    QVERIFY(!m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // Past the last of the three columns the header gives an invalid value instead of reading
    // beyond the list.
    QVERIFY(!m.headerData(7, Qt::Horizontal).isValid());
    // Transparent background for cells the subclass leaves to the base.
    const QBrush brush = m.index(1, 1).data(Qt::BackgroundRole).value<QBrush>();
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), QColor(Qt::transparent));
    QVERIFY(!m.index(1, 1).data(Qt::ForegroundRole).isValid());
    QCOMPARE(m.flags(m.index(0, 0)) & Qt::ItemNeverHasChildren, Qt::ItemNeverHasChildren);
}

void TestTableModels::base_cellAlignment_data()
{
    QTest::addColumn<bool>("centred");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("expected");
    QTest::newRow("race right") << true << 0 << int(Qt::AlignRight | Qt::AlignVCenter);
    // Column 2 has alignment 0, so with the centring option only Qt::AlignVCenter, which is 0x80,
    // is left; without the option the plain 0 comes back.
    QTest::newRow("race zero") << true << 2 << 0x80;
    QTest::newRow("plain right") << false << 0 << int(Qt::AlignRight);
    QTest::newRow("plain zero") << false << 2 << 0;
}

void TestTableModels::base_cellAlignment()
{
    QFETCH(bool, centred);
    QFETCH(int, column);
    QFETCH(int, expected);
    PlainModel m(centred ? ClearbackgroundTableModel::VerticalCentre : ClearbackgroundTableModel::NoOptions);
    QCOMPARE(m.index(0, column).data(Qt::TextAlignmentRole).toInt(), expected);
}

void TestTableModels::base_outOfRangeIndexesGiveNothing()
{
    PlainModel m;
    PlainModel other;
    // Taken while there are three rows. After setRows(1) it still says row 2, so the model has to
    // compare it with the current row count.
    const QModelIndex stale = m.index(2, 1);
    m.setRows(1);
    // A stale index of a row that is gone, another model's index and an invalid one: no data.
    QVERIFY(!m.data(stale, Qt::TextAlignmentRole).isValid());
    QVERIFY(!m.data(stale, Qt::BackgroundRole).isValid());
    // Row 0 and column 0 exist in m as well, so only the index's model tells it apart. The data is
    // asked from m directly because index.data() would go to the index's own model.
    QVERIFY(!m.data(other.index(0, 0), Qt::TextAlignmentRole).isValid());
    QVERIFY(!m.data(QModelIndex(), Qt::TextAlignmentRole).isValid());
    QVERIFY(!m.index(5, 0).isValid());
    QVERIFY(!m.index(0, 3).isValid());
}

void TestTableModels::base_emptyColumnList()
{
    PlainModel m;
    m.setColumnsInfo({});
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m.columnCount(), 0);
    QTreeView view;
    view.setModel(&m);
    QCOMPARE(view.header()->count(), 0);
    // The three rows are still there, but with no columns there is no cell to show, so the root
    // must not claim children.
    QVERIFY(!m.hasChildren());
}

void TestTableModels::base_setColumnsWidthAppliesAndKeepsView()
{
    PlainModel m;
    QTreeView view;
    view.setModel(&m);
    QCOMPARE(m.treeView(), nullptr);
    m.setColumnsWidth(&view);
    // The given widths are the least: positions and names widen to their widest usual value.
    const QFontMetrics fm = view.fontMetrics();
    QVERIFY(view.columnWidth(0) >= 40);
    // Column 0 of a tree view also holds the indentation, so it needs that on top of the text of a
    // three-digit position.
    QVERIFY(view.columnWidth(0) > view.indentation() + fm.horizontalAdvance(QStringLiteral("888")));
    QVERIFY(view.columnWidth(1) > fm.horizontalAdvance(ColumnFit::usualWidest(QStringLiteral("NAME"))));
    QCOMPARE(ColumnFit::usualWidest(QStringLiteral("NAME")).size(), 20);
    // Nothing asks for more room in this column, so it keeps exactly the width given in its column
    // info.
    QCOMPARE(view.columnWidth(2), 53);
    QCOMPARE(m.treeView(), &view);
    m.setColumnsWidth(nullptr); // no view: nothing happens
    QCOMPARE(m.treeView(), &view);
}

void TestTableModels::base_columnsFollowTheFontBothWays_data()
{
    // "kind" selects how the width is asked for, and beforeColumns whether that happens before
    // setColumnsWidth(). The two orders must end in the same behaviour.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("beforeColumns");
    QTest::newRow("usual value") << "usual" << false;
    QTest::newRow("model texts") << "texts" << false;
    QTest::newRow("model texts asked before the columns") << "texts" << true;
    QTest::newRow("model texts asked at each fit") << "asked" << false;
    QTest::newRow("a painted button") << "painted" << false;
}

// A view is fitted before the operator's font size reaches it, often at a larger font: the columns
// it fitted (to a usual value, to texts only the model knows such as a sales item's name, to a
// button the delegate paints) then follow the font down and up again, whatever was asked first;
// one the operator widened stays as wide.
void TestTableModels::base_columnsFollowTheFontBothWays()
{
    QFETCH(QString, kind);
    QFETCH(bool, beforeColumns);
    PlainModel m;
    QTreeView view;
    // A stretched last section would fill the viewport, and the width of column 2 would then say
    // nothing about the fit.
    view.header()->setStretchLastSection(false);
    view.setModel(&m);
    QFont large = view.font();
    large.setPointSize(18);
    view.setFont(large);
    QString text = ColumnFit::usualWidest(QStringLiteral("NAME"));
    int column = 1;
    // Captures by reference, so it uses the text and column set further down. The "usual" kind
    // matches no branch because setColumnsWidth() alone fits the NAME column to its usual value.
    const auto fitToModel = [&] {
        if (kind == QLatin1String("texts"))
            ColumnFit::fitToTexts(&view, column, QStringList{text});
        else if (kind == QLatin1String("asked"))
            ColumnFit::fitToTexts(&view, column, std::function<QStringList()>([text] { return QStringList{text}; }));
        else if (kind == QLatin1String("painted"))
            ColumnFit::fitToNeed(&view, column, QStringLiteral("painted"),
                                 [&view, text] { return view.fontMetrics().horizontalAdvance(text) + 14; });
    };
    if (kind != QLatin1String("usual")) {
        text = QStringLiteral("Прокат карта 15 минут");
        column = 2;
    }
    if (beforeColumns)
        fitToModel();
    m.setColumnsWidth(&view);
    if (!beforeColumns)
        fitToModel();
    const int atLarge = view.columnWidth(column);
    QVERIFY(atLarge > QFontMetrics(large).horizontalAdvance(text));
    // Stands for the operator dragging the column 40 pixels wider than its fit; the smaller font
    // must not take that back.
    view.setColumnWidth(0, view.columnWidth(0) + 40);
    const int widened = view.columnWidth(0);
    QFont small = large;
    small.setPointSize(9);
    view.setFont(small);
    const int atSmall = view.columnWidth(column);
    QVERIFY2(atSmall < atLarge, qPrintable(QStringLiteral("%1 at 18 pt, %2 at 9 pt").arg(atLarge).arg(atSmall)));
    QVERIFY(atSmall > QFontMetrics(small).horizontalAdvance(text));
    // The fitted width is exactly what the column needs, with nothing left over from the larger
    // font.
    QCOMPARE(ColumnFit::needs(&view, column), atSmall);
    QCOMPARE(view.columnWidth(0), widened);
    // While column 1 is under test, nobody asks for more in column 2, so it must not move with the
    // font.
    if (column != 2)
        QCOMPARE(view.columnWidth(2), 53);
    // And up again to what the larger font needs.
    view.setFont(large);
    // Equality, not just "wider": going down and up again must not add or lose pixels.
    QCOMPARE(view.columnWidth(column), atLarge);
}

// A short list in a dock: the view is as wide as its fitted columns and its frame, at any font,
// and an operator's wider column does not widen it.
void TestTableModels::base_keepInSightFollowsTheFont()
{
    PlainModel m;
    QTreeView view;
    view.header()->setStretchLastSection(false);
    view.setModel(&m);
    m.setColumnsWidth(&view);
    ColumnFit::keepInSight(&view, ColumnFit::columnsOf(m.columnsInfo()));
    // The frame is counted twice, for the left and right edges. Being a lambda, it reads the
    // widths anew after each font change.
    const auto columns = [&view] { return view.columnWidth(0) + view.columnWidth(1) + view.columnWidth(2) + 2 * view.frameWidth(); };
    QCOMPARE(view.minimumWidth(), columns());
    QFont large = view.font();
    large.setPointSize(18);
    view.setFont(large);
    QCOMPARE(view.minimumWidth(), columns());
    // Taken while all columns have their fitted widths, so the 60 pixels added next would show if
    // they were counted.
    const int least = view.minimumWidth();
    view.setColumnWidth(1, view.columnWidth(1) + 60);
    view.setFont(view.font());
    QCOMPARE(view.minimumWidth(), least);
}

// Texts that come from the settings (the desk's payment methods) are asked again at a refit:
// the column follows a shorter list down to its header and given width, and a longer one up.
void TestTableModels::base_textsFromSettingsRefitBothWays()
{
    PlainModel m;
    QTreeView view;
    view.header()->setStretchLastSection(false);
    view.setModel(&m);
    m.setColumnsWidth(&view);
    const int least = view.columnWidth(2);
    QStringList methods{QStringLiteral("Банковская карта по QR-коду")};
    // The list is captured by reference, so the function returns whatever methods holds when it is
    // called. With a copy, refit() would see the first list again and the column could not shrink.
    ColumnFit::fitToTexts(&view, 2, std::function<QStringList()>([&methods] { return methods; }));
    const int wide = view.columnWidth(2);
    QVERIFY(wide > least);
    QVERIFY(wide > view.fontMetrics().horizontalAdvance(methods.first()));
    methods = QStringList{QStringLiteral("Нал")};
    // Changing the list sends no signal, so the refit has to be asked for.
    ColumnFit::refit(&view);
    QCOMPARE(view.columnWidth(2), least);
    methods = QStringList{QStringLiteral("Банковская карта по QR-коду")};
    ColumnFit::refit(&view);
    QCOMPARE(view.columnWidth(2), wide);
}

void TestTableModels::base_textsOnTwoLinesTakeTheLongerLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("longerLine");
    QTest::newRow("two words") << "Банковская карта" << "Банковская";
    // Counted in letters, the three possible breaks leave a longer line of 14 ("по карте банка"),
    // 11 ("карте банка") or 15 ("Оплата по карте"), so the break before "карте" wins.
    QTest::newRow("broken where the longer line is shortest") << "Оплата по карте банка" << "карте банка";
    QTest::newRow("balanced") << "Прокат карта 15 минут" << "Прокат карта";
    // Underscores are no place to break, so the full text decides the width.
    QTest::newRow("one word stays whole") << "Предоплаченная_подарочная_карта" << "Предоплаченная_подарочная_карта";
}

// A column whose view wraps its cells is as wide as the longer line of its widest text broken on
// two lines at the best space, as a column fitted to that line alone is.
void TestTableModels::base_textsOnTwoLinesTakeTheLongerLine()
{
    QFETCH(QString, text);
    QFETCH(QString, longerLine);
    PlainModel m;
    QTreeView wrapped;
    QTreeView reference;
    // Both views share one model and the same starting widths, so any difference comes from the
    // two kinds of fit.
    for (QTreeView *view : {&wrapped, &reference}) {
        view->header()->setStretchLastSection(false);
        view->setModel(&m);
        m.setColumnsWidth(view);
    }
    // The short text comes first to show that the widest text sets the width, not the first one.
    ColumnFit::fitToTextsOnTwoLines(&wrapped, 2, [text] { return QStringList{QStringLiteral("Нал"), text}; });
    ColumnFit::fitToTexts(&reference, 2, QStringList{longerLine});
    // Makes sure the reference really holds the line, since the comparison below would also pass
    // if neither column had grown enough.
    QVERIFY(reference.columnWidth(2) > reference.fontMetrics().horizontalAdvance(longerLine));
    QCOMPARE(wrapped.columnWidth(2), reference.columnWidth(2));
}

void TestTableModels::base_columnChangeIsAReset()
{
    PlainModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QList<ColumnInfo> cols = m.columnsInfo();
    cols.append({QStringLiteral("More"), Qt::AlignLeft, 10, QStringLiteral("MORE"), -1});
    m.setColumnsInfo(cols);
    // One reset covers the whole change; views then read the new column count and headers
    // together.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m.columnCount(), 4);
    QCOMPARE(m.columnOf(QStringLiteral("MORE")), 3);
    QCOMPARE(m.columnOf(QStringLiteral("NOPE")), -1);
    QCOMPARE(m.columnKey(1), QStringLiteral("NAME"));
    QCOMPARE(m.columnKey(9), QString());
}

void TestTableModels::base_hierarchicalVariantHasChildren()
{
    TreeModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex parent = m.index(1, 0, QModelIndex());
    QVERIFY(m.hasChildren(parent));
    QCOMPARE(m.rowCount(parent), 2);
    // Row 1 under parent row 1: its internal id is 2, so parent() has to come back to row 1 in
    // column 0.
    const QModelIndex child = m.index(1, 1, parent);
    QCOMPARE(m.parent(child), parent);
    QCOMPARE(child.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    QCOMPARE(m.flags(parent) & Qt::ItemNeverHasChildren, Qt::ItemFlags());
    // The sibling must stay under the same parent. The top-level cell (0, 0) has the same row and
    // column but another internal id, so it would not compare equal.
    QCOMPARE(m.sibling(0, 0, child), m.index(0, 0, parent));
}

void TestTableModels::base_parentOwnership()
{
    // A QPointer becomes null when its object is destroyed, so the model can be checked after the
    // owner's scope ends without touching freed memory.
    QPointer<PlainModel> owned;
    {
        QObject owner;
        owned = new PlainModel(ClearbackgroundTableModel::NoOptions, &owner);
        QCOMPARE(owned->parent(), &owner);
    }
    QVERIFY(owned.isNull());
    PlainModel orphan;
    QCOMPARE(orphan.parent(), nullptr);
}

void TestTableModels::grid_paintsOutlineWithoutFocusFrame()
{
    PlainModel m;
    GridDelegate delegate;
    QImage image(60, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    // The outline is a drawn rectangle, whose right and bottom lines lie one pixel past QRect's
    // own edges: x runs from 5 to 5 + 40 = 45 and y from 5 to 5 + 16 = 21. Hence the pixels
    // checked at 45 and 21.
    option.rect = QRect(5, 5, 40, 16);
    option.palette.setColor(QPalette::Midlight, QColor(10, 200, 30));
    option.state = QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_Selected;
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, m.index(0, 0));
    }
    const QColor midlight(10, 200, 30);
    // The outline runs along all four edges of the cell rectangle, selected or not.
    QCOMPARE(image.pixelColor(5, 5), midlight);
    QCOMPARE(image.pixelColor(20, 5), midlight);
    QCOMPARE(image.pixelColor(5, 15), midlight);
    QCOMPARE(image.pixelColor(45, 12), midlight);
    QCOMPARE(image.pixelColor(20, 21), midlight);
    QCOMPARE(image.pixelColor(55, 25), QColor(Qt::white));
}

void TestTableModels::grid_editorCoversCell()
{
    PlainModel m;
    QTreeView view;
    // The view does not take ownership in setItemDelegate(), so the delegate is made its child to
    // be deleted with it.
    GridDelegate *delegate = new GridDelegate(&view);
    view.setItemDelegate(delegate);
    view.setModel(&m);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex cell = m.index(1, 1);
    view.setCurrentIndex(cell);
    view.edit(cell);
    // The editor is a child of the viewport, so its geometry and visualRect() use the same
    // coordinates. The comparison retries while events are handled, as the layout may settle a
    // little later.
    QLineEdit *editor = view.viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTRY_COMPARE(editor->geometry(), view.visualRect(cell));
}

void TestTableModels::grid_decorationSelectedFlag()
{
    // initStyleOption() is protected in the delegate; the using declaration makes it callable
    // here, and the inherited constructors allow the flag to be passed.
    struct Probe : GridDelegate {
        using GridDelegate::GridDelegate;
        using GridDelegate::initStyleOption;
    };
    PlainModel m;
    QStyleOptionViewItem option;
    Probe on;
    on.initStyleOption(&option, m.index(0, 0));
    QVERIFY(option.showDecorationSelected);
    Probe off(nullptr, false);
    QStyleOptionViewItem option2;
    // Set to true beforehand, so the check shows that the delegate clears the flag and not merely
    // that it defaults to false.
    option2.showDecorationSelected = true;
    off.initStyleOption(&option2, m.index(0, 0));
    QVERIFY(!option2.showDecorationSelected);
}

void TestTableModels::cars_sortedByModelThenNumber()
{
    CarsListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setCarsList({car(1, "B", "10"), car(2, "B", "9"), car(3, "A", "12")});
    // Within model B the numbers compare as numbers: 9 before 10, where a text comparison would
    // put "10" first.
    QCOMPARE(modelsAndNums(m), QStringList({"A 12", "B 9", "B 10"}));
    // Positions, not ids: from top to bottom the cars here have the ids 3, 2 and 1.
    QCOMPARE(column(m, 0), QStringList({"1", "2", "3"}));
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Модель"));
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Номер"));
    QCOMPARE(m.index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
}

void TestTableModels::cars_sortByNumDescending()
{
    CarsListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setCarsList({car(1, "B", "10"), car(2, "B", "9"), car(3, "A", "12")});
    QSignalSpy about(&m, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&m, &QAbstractItemModel::layoutChanged);
    m.sort(2, Qt::DescendingOrder);
    QCOMPARE(column(m, 2), QStringList({"12", "10", "9"}));
    // One pair of layout signals per sort, counted before the new list below can add any.
    QCOMPARE(about.count(), 1);
    QCOMPARE(changed.count(), 1);
    // -1 re-sorts with the last setting.
    m.setCarsList({car(1, "B", "10"), car(2, "B", "9"), car(3, "A", "12")});
    // Column 0 shows positions, but sorting by it orders by model and then number; descending
    // reverses both, so B 10 comes before B 9 and A 12 is last.
    m.sort(0, Qt::DescendingOrder);
    QCOMPARE(modelsAndNums(m), QStringList({"B 10", "B 9", "A 12"}));
    m.sort(-1);
    QCOMPARE(modelsAndNums(m), QStringList({"B 10", "B 9", "A 12"}));
    // sort(-1) leaves the stored column at 0 and does not store -1 as the new setting.
    QCOMPARE(CarsListModel::sortColumn(), 0);
    QCOMPARE(CarsListModel::sortOrder(), Qt::DescendingOrder);
}

void TestTableModels::cars_sortSettingSharedBetweenInstances()
{
    CarsListModel park;
    CarsListModel run;
    QAbstractItemModelTester t1(&park, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(&run, QAbstractItemModelTester::FailureReportingMode::QtTest);
    run.setCarsList({car(1, "A", "3")});
    park.setCarsList({car(2, "B", "1")});
    park.sort(2, Qt::DescendingOrder);
    // CarsListItem takes the number before the model name, the reverse of car(). run was never
    // sorted itself: the order 7, 3, 1 comes from the setting made through park, while the initial
    // one would give A 1, A 3, Z 7.
    run.addCars({CarsListItem{4, "7", "Z", false}, CarsListItem{5, "1", "A", false}});
    QCOMPARE(modelsAndNums(run), QStringList({"Z 7", "A 3", "A 1"}));
}

void TestTableModels::cars_busyRowsMarked()
{
    CarsListModel m;
    m.setCarsList({car(1, "A", "1", true), car(2, "A", "2")});
    // The busy car has the lower number and so sorts into row 0. Every column is checked because
    // the mark must cover the whole row.
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(m.index(0, c).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));
        QCOMPARE(m.index(1, c).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    }
    QVERIFY(!m.data(QModelIndex(), Qt::BackgroundRole).isValid());
    QVERIFY(!m.data(m.index(0, 0).sibling(5, 0), Qt::DisplayRole).isValid());
}

void TestTableModels::cars_addSkipsKnownIds()
{
    CarsListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setCarsList({car(1, "A", "5"), car(2, "A", "3")});
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    // Id 1 is already listed, so the new number and model are ignored: the car stays "A 5" and no
    // row is inserted.
    m.addCars({CarsListItem{1, "99", "Q", false}});
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(modelsAndNums(m), QStringList({"A 3", "A 5"}));
    // A repeat inside the same list is skipped too.
    m.addCars({CarsListItem{7, "1", "A", false}, CarsListItem{7, "2", "A", false}});
    QCOMPARE(inserted.count(), 1);
    // Of the two cars with id 7 the first is kept, which is why the list has A 1 and not A 2.
    QCOMPARE(modelsAndNums(m), QStringList({"A 1", "A 3", "A 5"}));
}

void TestTableModels::cars_removeKeepsBusy()
{
    CarsListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setCarsList({car(1, "A", "1"), car(2, "A", "2", true), car(3, "A", "3"), car(4, "A", "4")});
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    // Every cell of rows 0, 1 and 2, as a cell selection gives them.
    QModelIndexList selection;
    // Nine indexes for three rows: each row is named three times but may be removed only once. Car
    // 2 in row 1 is busy and stays, cars 1 and 3 go, and the remaining positions are numbered
    // anew.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            selection << m.index(r, c);
    m.removeCars(selection);
    QCOMPARE(modelsAndNums(m), QStringList({"A 2", "A 4"}));
    QCOMPARE(column(m, 0), QStringList({"1", "2"}));
    QCOMPARE(reset.count(), 1);
    m.removeCars({m.index(0, 0)}); // busy only: nothing goes
    QCOMPARE(m.rowCount(), 2);
}

void TestTableModels::cars_numberKey_data()
{
    QTest::addColumn<QString>("num");
    QTest::addColumn<int>("key");
    QTest::newRow("plain") << "12" << 12;
    // The digits are joined across the letter: 12a3 gives 123, not 12.
    QTest::newRow("letters inside") << "12a3" << 123;
    QTest::newRow("minus dropped") << "-5" << 5;
    QTest::newRow("no digits") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    // Greater than the largest int, 2147483647, so the key falls back to 0 like a text without
    // digits.
    QTest::newRow("out of range") << "99999999999" << 0;
    QTest::newRow("leading zero") << "07" << 7;
}

void TestTableModels::cars_numberKey()
{
    QFETCH(QString, num);
    QFETCH(int, key);
    QCOMPARE(CarsListModel::numberKey(num), key);
}

void TestTableModels::cars_jsonRoundTrip()
{
    CarsListModel m;
    QJsonObject numeric{{"id", 9}, {"name", "A"}, {"num", 5}};
    QJsonObject noId{{"name", "A"}, {"num", "x"}};
    QJsonObject fractionId{{"id", 2.5}, {"name", "A"}, {"num", "1"}};
    // All three have model A, and their numbers give the keys 0, 0 and 1, so the first two tie and
    // keep their order of arrival while the car with number 1 comes last.
    m.setCarsList({numeric, noId, fractionId});
    // Numbers sent as JSON numbers read as empty texts; a text without digits sorts as 0.
    const QList<QJsonObject> out = m.getCarsJsonList();
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.at(0).value("num").toString(), QString());
    QCOMPARE(out.at(0).value("carId").toInt(), 9);
    // An id that is missing or not whole reads as -1. Such cars are all kept in the list, although
    // they share that value.
    QCOMPARE(out.at(1).value("carId").toInt(), -1);
    QCOMPARE(out.at(1).value("num").toString(), QStringLiteral("x"));
    QCOMPARE(out.at(2).value("carId").toInt(), -1);
    QCOMPARE(out.at(2).value("num").toString(), QStringLiteral("1"));
    QVERIFY(!out.at(0).contains("isBusy"));
    // Two cells of row 2 give two entries, one for each valid index and not one for each row; row
    // 17 does not exist, so its index is invalid and is passed over.
    const QList<CarsListItem> got = m.getCars({m.index(2, 1), m.index(2, 0), m.index(17, 0)});
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).num, QStringLiteral("1"));
}

void TestTableModels::cars_persistentSelectionFollowsSort()
{
    CarsListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setCarsList({car(1, "A", "1"), car(2, "A", "2"), car(3, "A", "3")});
    QItemSelectionModel selection(&m);
    // The selection model holds persistent indexes, which follow a layout change only if the model
    // updates them while sorting.
    selection.select(m.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m.sort(2, Qt::DescendingOrder);
    const QModelIndexList rows = selection.selectedRows();
    QCOMPARE(rows.size(), 1);
    // Sorted by number downwards the order is 3, 2, 1, so car 1 moves from row 0 to row 2 and the
    // selection must move with it.
    QCOMPARE(rows.first().row(), 2);
    QCOMPARE(rows.first().sibling(2, 2).data().toString(), QStringLiteral("1"));
}

// Creates the QApplication that the widgets need and runs the slots. The moc file has to be
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTableModels)
#include "tst_tablemodels.moc"
