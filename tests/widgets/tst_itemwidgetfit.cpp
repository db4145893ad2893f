// Cards in a list laid out to the list's width (ItemWidgetFit), offscreen.
#include "itemwidgetfit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

const QString longText = QStringLiteral("Квалификация. Старт с хода. 1 час 2 минуты +2 кр., старт по светофору, "
                                        "закрытие после финиша, сорт. по позиции на финише, приоритет: 3");

// A card as the race tab's: a wrapped text beside a fixed button.
QWidget *card(const QString &text)
{
    auto *w = new QWidget;
    auto *layout = new QHBoxLayout(w);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *button = new QPushButton;
    button->setFixedSize(48, 48);
    layout->addWidget(button);
    return w;
}

QListWidgetItem *addCard(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(list);
    list->setItemWidget(item, card(text));
    ItemWidgetFit::keepFitted(list);
    return item;
}

} // namespace

class TestItemWidgetFit : public QObject
{
    Q_OBJECT
private slots:
    void cards_takeTheListsWidthAndTheTallestHeight_data();
    void cards_takeTheListsWidthAndTheTallestHeight();
    void list_neverNarrowerThanACardAllows();
    void card_longerTextMakesItsItemTaller();
};

void TestItemWidgetFit::cards_takeTheListsWidthAndTheTallestHeight_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 900;
    QTest::newRow("narrow") << 300;
}

// Every card as wide as the list shows it, no sideways scrolling, every item as tall as the
// tallest card needs at that width: a narrower list makes the wrapped text and the items taller.
void TestItemWidgetFit::cards_takeTheListsWidthAndTheTallestHeight()
{
    QFETCH(int, width);
    QListWidget list;
    list.setUniformItemSizes(true);
    addCard(&list, QStringLiteral("Заезд №1"));
    addCard(&list, longText);
    list.resize(width, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const int room = list.viewport()->width();
    int tallest = 0;
    for (int i = 0; i < list.count(); ++i)
        tallest = qMax(tallest, list.itemWidget(list.item(i))->heightForWidth(room));
    for (int i = 0; i < list.count(); ++i) {
        QWidget *w = list.itemWidget(list.item(i));
        QTRY_COMPARE(w->size(), QSize(room, tallest));
        auto *text = w->findChild<QLabel *>(QStringLiteral("text"));
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
    }
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    const QFontMetrics fm = list.fontMetrics();
    if (width < fm.horizontalAdvance(longText))
        QVERIFY(tallest >= 2 * fm.lineSpacing());
}

// The list's least width is what its widest card allows, with the list's frame and the room of a
// vertical scroll bar: a layout or splitter cannot hide a card's buttons.
void TestItemWidgetFit::list_neverNarrowerThanACardAllows()
{
    QListWidget list;
    addCard(&list, longText);
    QWidget *w = list.itemWidget(list.item(0));
    const int bar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.verticalScrollBar());
    QCOMPARE(list.minimumWidth(), w->minimumSizeHint().width() + 2 * list.frameWidth() + bar);
    list.resize(50, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QVERIFY(list.width() >= list.minimumWidth());
    QTRY_VERIFY(w->width() >= w->minimumSizeHint().width());
}

// A card whose text changes (a run's settings) is measured again: its item grows to the new text.
void TestItemWidgetFit::card_longerTextMakesItsItemTaller()
{
    QListWidget list;
    QListWidgetItem *item = addCard(&list, QStringLiteral("Заезд №1"));
    list.resize(300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QWidget *w = list.itemWidget(item);
    QTRY_VERIFY(w->height() > 0);
    const int before = item->sizeHint().height();
    w->findChild<QLabel *>(QStringLiteral("text"))->setText(longText);
    QTRY_VERIFY(item->sizeHint().height() > before);
    QTRY_COMPARE(w->height(), w->heightForWidth(list.viewport()->width()));
}

QTEST_MAIN(TestItemWidgetFit)
#include "tst_itemwidgetfit.moc"
