// What the fit checks of the forms find and what the shared fitting mends: a delegate's painted
// texts that run together or are elided, a panel wider than its room, a date field whose text runs
// into its arrow; the spare width of a list given to the whole values its columns can hold;
// columns fitted to the texts a model holds, in their own font.
#include "columnfit.h"
#include "datefieldfit.h"
#include "griddelegate.h"
#include "textfit.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QtTest>

namespace {

// Paints its cells as the style does, and beside them what a delegate of ours paints: a change of
// place left of the place, a flag over the right of the cell, or a button behind the text.
class BesideDelegate : public QStyledItemDelegate
{
public:
    enum Extra { Nothing, ChangeAtLeft, FlagAtRight, ButtonBehind };
    explicit BesideDelegate(Extra extra) : extra(extra) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (extra == ButtonBehind) {
            QPixmap button(option.rect.size());
            button.fill(Qt::lightGray);
            painter->drawPixmap(option.rect.topLeft(), button);
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (extra == ChangeAtLeft)
            painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("-4"));
        if (extra == FlagAtRight) {
            QPixmap flag(option.rect.height(), option.rect.height());
            flag.fill(Qt::black);
            painter->drawPixmap(option.rect.right() - flag.width(), option.rect.top(), flag);
        }
    }

    Extra extra;
};

int textWidth(const QWidget *w, const QString &text)
{
    return w->fontMetrics().horizontalAdvance(text);
}

} // namespace

class TestFitChecks : public QObject
{
    Q_OBJECT
private slots:
    void paintedCells_data();
    void paintedCells();
    void panelWiderThanItsRoom_data();
    void panelWiderThanItsRoom();
    void dateField_textKeepsASpaceBeforeItsArrow_data();
    void dateField_textKeepsASpaceBeforeItsArrow();
    void share_spareWidthGoesToWholeValues_data();
    void share_spareWidthGoesToWholeValues();
    void share_aValueChosenInACellMovesNoColumn_data();
    void share_aValueChosenInACellMovesNoColumn();
    void modelTexts_fitInTheirOwnFontAndOnTwoLines();
    void choice_currentEntryCutIsFound_data();
    void choice_currentEntryCutIsFound();
    void wrappedColumn_longWordsBrokenNeverWidenTheList_data();
    void wrappedColumn_longWordsBrokenNeverWidenTheList();
    void emptyColumn_givesItsRoomUntilARowFillsIt();
};

void TestFitChecks::paintedCells_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("room"); // the cell's width: as wide as this text with the margins
    QTest::addColumn<QString>("found"); // what the check says, empty for nothing

    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    QTest::newRow("change runs into the place") << int(BesideDelegate::ChangeAtLeft) << "10" << right << "-410" << "runs a painted text";
    QTest::newRow("change a space from the place") << int(BesideDelegate::ChangeAtLeft) << "10" << right << "-4 10" << "";
    QTest::newRow("name elided") << int(BesideDelegate::Nothing) << "Константин Мещеряков" << left << "Константин" << "elides";
    QTest::newRow("name whole") << int(BesideDelegate::Nothing) << "Константин Мещеряков" << left << "Константин Мещеряков" << "";
    QTest::newRow("flag over the place") << int(BesideDelegate::FlagAtRight) << "10" << right << "10" << "paints a picture over";
    QTest::newRow("text on its button") << int(BesideDelegate::ButtonBehind) << "Печать" << left << "Печать" << "";
}

// A list's cells in sight as their delegate paints them.
void TestFitChecks::paintedCells()
{
    QFETCH(int, extra);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(QString, room);
    QFETCH(QString, found);
    QStandardItemModel model(3, 1);
    model.setHorizontalHeaderLabels({QStringLiteral("#")});
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, new QStandardItem(text));
        model.item(row)->setTextAlignment(Qt::Alignment(alignment));
    }
    QTreeView view;
    view.setObjectName(QStringLiteral("list"));
    view.setRootIsDecorated(false);
    view.header()->setStretchLastSection(false);
    BesideDelegate delegate{BesideDelegate::Extra(extra)};
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    view.setColumnWidth(0, textWidth(&view, room) + 2 * margin + 1);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString cut = TextFit::cutTexts(&view).join(QLatin1Char('\n'));
    if (found.isEmpty()) {
        QVERIFY2(!cut.contains(QLatin1String("(row ")), qPrintable(cut));
    } else {
        QVERIFY2(cut.contains(found), qPrintable(cut));
        // Once for the column, the other rows counted.
        QVERIFY2(cut.contains(QLatin1String("and in 2 more rows")), qPrintable(cut));
    }
}

void TestFitChecks::panelWiderThanItsRoom_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("sideways");
    QTest::newRow("wider") << 900 << true;
    QTest::newRow("narrower") << 300 << false;
}

// A page in its scroll area, as the main window shows a tab: wider than its room, its right part is
// out of sight.
void TestFitChecks::panelWiderThanItsRoom()
{
    QFETCH(int, content);
    QFETCH(bool, sideways);
    QWidget window;
    window.resize(500, 300);
    auto *scroll = new QScrollArea(&window);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setMinimumWidth(content);
    scroll->setWidget(page);
    scroll->setGeometry(0, 0, 500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList wide = TextFit::sidewaysScrolls(&window);
    QCOMPARE(!wide.isEmpty(), sideways);
    if (sideways)
        QVERIFY2(wide.first().startsWith(QLatin1String("pageScroll/page (QScrollArea) content")), qPrintable(wide.first()));
}

void TestFitChecks::dateField_textKeepsASpaceBeforeItsArrow_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("fitted");
    for (const bool fitted : {false, true}) {
        const char *how = fitted ? "fitted" : "as Qt sizes it";
        QTest::addRow("date and time, calendar, %s", how) << "dd.MM.yyyy HH:mm" << true << fitted;
        QTest::addRow("date, calendar, %s", how) << "dd.MM.yyyy" << true << fitted;
    }
}

// A date field as wide as Qt makes it runs its text into its arrow; fitted, the widest date of its
// format keeps a space before it.
void TestFitChecks::dateField_textKeepsASpaceBeforeItsArrow()
{
    QFETCH(QString, format);
    QFETCH(bool, popup);
    QFETCH(bool, fitted);
    QWidget window;
    auto *edit = new QDateTimeEdit(QDateTime(QDate(2026, 12, 17), QTime(0, 0)), &window);
    edit->setObjectName(QStringLiteral("date"));
    edit->setLocale(QLocale(QLocale::Russian));
    edit->setDisplayFormat(format);
    edit->setCalendarPopup(popup);
    if (fitted)
        DateFieldFit::keepWhole(edit);
    edit->resize(edit->sizeHint().expandedTo(edit->minimumSize()));
    window.resize(600, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList cut = TextFit::cutTexts(&window);
    if (fitted)
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    else
        QVERIFY2(!cut.isEmpty() && cut.first().startsWith(QLatin1String("date (QDateTimeEdit)")), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestFitChecks::share_spareWidthGoesToWholeValues_data()
{
    QTest::addColumn<int>("viewWidth"); // 0: one pixel short of the long name and the comment's title
    QTest::addColumn<bool>("operatorSized");
    QTest::addColumn<bool>("whole"); // the long name's column as wide as the name
    QTest::newRow("room to spare") << 900 << false << true;
    QTest::newRow("no room to spare") << 260 << false << false;
    QTest::newRow("column the operator sized") << 900 << true << false;
    QTest::newRow("room only at the comment's cost") << 0 << false << false;
}

// A list with a name longer than its column's usual value: on a wide view the name's column takes
// what it needs from the spare width, the stretched last column the rest; never so much that the
// last column gets less than its title needs.
void TestFitChecks::share_spareWidthGoesToWholeValues()
{
    QFETCH(int, viewWidth);
    QFETCH(bool, operatorSized);
    QFETCH(bool, whole);
    const QString longName = QStringLiteral("Константинопольская Александра Владимировна");
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Имя"), QStringLiteral("Комментарий")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("1")));
    model.setItem(0, 1, new QStandardItem(longName));
    model.setItem(1, 1, new QStandardItem(QStringLiteral("Анна Ли")));
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setModel(&model);
    ColumnFit::fitColumns(&view, {{30, QStringLiteral("POS")}, {0, QStringLiteral("NAME")}, {60, QStringLiteral("COMMENT")}});
    const int usual = view.columnWidth(1);
    if (operatorSized)
        view.setColumnWidth(1, usual + 10);
    const int needs = textWidth(&view, longName) + 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 2;
    QVERIFY(needs > usual);
    if (viewWidth == 0)
        viewWidth = 2 * view.frameWidth() + view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar())
                    + ColumnFit::needs(&view, 0) + needs + ColumnFit::needs(&view, 2) - 1;
    ColumnFit::shareToTexts(&view, {{1, [&model] {
                                         QStringList names;
                                         for (int row = 0; row < model.rowCount(); ++row)
                                             names << model.index(row, 1).data().toString();
                                         return names;
                                     }}});
    view.resize(viewWidth, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE_WITH_TIMEOUT(view.columnWidth(1) >= needs, whole, 5000);
    if (!whole) {
        // What the resize posted has run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Short of room, the name's column takes what is spare; the operator's width stays his.
        if (viewWidth == 260 || operatorSized)
            QCOMPARE(view.columnWidth(1), operatorSized ? usual + 10 : usual);
        else
            QVERIFY2(view.columnWidth(1) > usual, qPrintable(QString::number(view.columnWidth(1))));
        QVERIFY2(view.columnWidth(2) >= ColumnFit::needs(&view, 2), qPrintable(QString::number(view.columnWidth(2))));
    }
    // Narrowed again, the column gives the width back.
    if (whole) {
        view.resize(260, 200);
        QTRY_COMPARE_WITH_TIMEOUT(view.columnWidth(1), usual, 5000);
    }
}

void TestFitChecks::share_aValueChosenInACellMovesNoColumn_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::newRow("room for the longest method") << 900;
    QTest::newRow("room for a part of it") << 0; // half the longest method's extra width to spare
}

// A payment method column shares the spare width by the methods it can hold, not by those its
// rows show: choosing the longest method in a cell moves no column, on a wide view or a narrower one.
void TestFitChecks::share_aValueChosenInACellMovesNoColumn()
{
    QFETCH(int, viewWidth);
    const QStringList methods{QStringLiteral("Наличные"), QStringLiteral("Банковская карта по QR-коду")};
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Способ оплаты"), QStringLiteral("Статус"),
                                     QStringLiteral("Комментарий")});
    model.setItem(0, 1, new QStandardItem(methods.first()));
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setModel(&model);
    ColumnFit::fitColumns(&view, {{30, QStringLiteral("POS")}, {0, QString()}, {90, QString()}, {60, QStringLiteral("COMMENT")}});
    ColumnFit::fitToTextsOnTwoLines(&view, 1, [methods] { return methods; });
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 2;
    const int more = textWidth(&view, methods.last()) + margins - view.columnWidth(1);
    QVERIFY(more > 10);
    if (viewWidth == 0)
        viewWidth = 2 * view.frameWidth() + view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar())
                    + ColumnFit::needs(&view, 0) + ColumnFit::needs(&view, 1) + ColumnFit::needs(&view, 2)
                    + ColumnFit::needs(&view, 3) + more / 2;
    ColumnFit::shareToTexts(&view, {{1, [methods] { return methods; }}});
    view.resize(viewWidth, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Once what the last change posted (a share, a layout) has run.
    const auto positions = [&view] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QList<int> xs;
        for (int c = 0; c < view.header()->count(); ++c)
            xs << view.header()->sectionViewportPosition(c);
        return xs;
    };
    const QList<int> before = positions();
    model.setItem(1, 1, new QStandardItem(methods.last()));
    model.setItem(0, 1, new QStandardItem(methods.last()));
    QCOMPARE(positions(), before);
}

// Columns fitted to what a model holds: a bold total row in its bold font, names on two lines at
// their longer line; refitted once the rows are loaded.
void TestFitChecks::modelTexts_fitInTheirOwnFontAndOnTwoLines()
{
    QStandardItemModel model(0, 2);
    QTreeView view;
    view.header()->setStretchLastSection(false);
    view.setModel(&model);
    ColumnFit::fitColumns(&view, {{0, QString()}, {0, QString()}});
    ColumnFit::fitToModelTexts(&view, 0);
    ColumnFit::fitToModelTexts(&view, 1, true);
    const int before = view.columnWidth(0);
    auto *total = new QStandardItem(QStringLiteral("Total for the period"));
    QFont bold = view.font();
    bold.setBold(true);
    total->setFont(bold);
    model.appendRow({total, new QStandardItem(QStringLiteral("Kart rental 15 minutes"))});
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 2;
    const int boldWidth = QFontMetrics(bold).horizontalAdvance(total->text()) + margins;
    QVERIFY(boldWidth > view.fontMetrics().horizontalAdvance(total->text()) + margins);
    QTRY_COMPARE_WITH_TIMEOUT(view.columnWidth(0), boldWidth, 5000);
    QVERIFY(view.columnWidth(0) > before);
    // "Kart rental" above "15 minutes": the longer line.
    QCOMPARE(view.columnWidth(1),
             qMax(textWidth(&view, QStringLiteral("Kart rental")), textWidth(&view, QStringLiteral("15 minutes"))) + margins);
}

void TestFitChecks::choice_currentEntryCutIsFound_data()
{
    QTest::addColumn<QString>("room"); // the box's width: its entry as wide as this text would fit
    QTest::addColumn<bool>("found");
    QTest::newRow("clipped") << "Англ" << true;
    QTest::newRow("whole") << "Английский   " << false;
}

// A choice's current entry that its box clips ("Английски") is a cut text.
void TestFitChecks::choice_currentEntryCutIsFound()
{
    QFETCH(QString, room);
    QFETCH(bool, found);
    QWidget page;
    auto *box = new QComboBox(&page);
    box->setObjectName(QStringLiteral("cbLanguage"));
    box->addItems({QStringLiteral("Русский"), QStringLiteral("Английский")});
    box->setCurrentIndex(1);
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    const QSize frame = box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(textWidth(box, room), 10), box);
    box->resize(frame.width(), box->sizeHint().height());
    page.resize(400, 50);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString cut = TextFit::cutTexts(&page).join(QLatin1Char('\n'));
    QCOMPARE(cut.contains(QStringLiteral("cbLanguage (QComboBox) \"Английский\"")), found);
}

void TestFitChecks::wrappedColumn_longWordsBrokenNeverWidenTheList_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("surname wider than the column") << QStringLiteral("Константинопольская Анна-Мария");
    QTest::newRow("double-barrelled") << QStringLiteral("Featherstonehaugh-Cholmondeley Alexandra");
    QTest::newRow("service of many words") << QStringLiteral("Прокат 15 мин взрослый с инструктором");
    QTest::newRow("usual") << QStringLiteral("Константин Мещеряков");
}

// A column fitted to its texts on two lines, made for a usual name: a longer text takes more lines
// and a word wider than the column is broken inside it, so the column stays as wide as the usual
// name needs and every letter shows inside its cell, the row as tall as its lines.
void TestFitChecks::wrappedColumn_longWordsBrokenNeverWidenTheList()
{
    QFETCH(QString, text);
    QStandardItemModel model(0, 2);
    model.appendRow({new QStandardItem(text), new QStandardItem(QStringLiteral("1"))});
    QTreeView view;
    view.setObjectName(QStringLiteral("list"));
    view.setRootIsDecorated(false);
    view.setWordWrap(true);
    view.header()->setStretchLastSection(false);
    GridDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    const QString usual = QStringLiteral("Константин Мещеряков");
    ColumnFit::fitColumns(&view, {{0, QString()}, {0, QString()}});
    ColumnFit::fitToTextsOnTwoLines(&view, 0, [&model] { return QStringList{model.item(0)->text()}; }, usual);
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 2;
    // "Константин" above "Мещеряков": the usual name's longer line is the most the column takes.
    QVERIFY2(view.columnWidth(0) <= textWidth(&view, QStringLiteral("Константин")) + margins,
             qPrintable(QString::number(view.columnWidth(0))));
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TextFit::settle();
    const QStringList cut = TextFit::cutTexts(&view);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// A column that no row fills is as wide as its title; once a row holds a value, as its usual value.
void TestFitChecks::emptyColumn_givesItsRoomUntilARowFillsIt()
{
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Имя"), QStringLiteral("#")});
    model.appendRow({new QStandardItem(QStringLiteral("Иван")), new QStandardItem(QString())});
    QTreeView view;
    view.header()->setStretchLastSection(false);
    view.setModel(&model);
    ColumnFit::fitColumns(&view, {{0, QStringLiteral("NAME")}, {0, QStringLiteral("GROUP")}});
    const int usual = view.columnWidth(1);
    ColumnFit::narrowWhileEmpty(&view, 1);
    QVERIFY2(view.columnWidth(1) < usual, qPrintable(QStringLiteral("%1 >= %2").arg(view.columnWidth(1)).arg(usual)));
    model.item(0, 1)->setText(QStringLiteral("Юниоры"));
    QCOMPARE(view.columnWidth(1), usual);
}

QTEST_MAIN(TestFitChecks)
#include "tst_fitchecks.moc"
