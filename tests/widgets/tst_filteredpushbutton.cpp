/*
 * Drives a push button that remembers the keyboard modifiers of its last mouse click and swaps its
 * icon while the mouse moves over it with Ctrl or Alt held. Moves and leaves are sent straight to
 * the widget, clicks and keys go through QtTest, and the button is never shown. Each test builds
 * its own button, so the tests share no state and can run in any order.
 */
#include "qfilteredpushbutton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Two calls give icons with different cache keys even for the same colour, while copies of one
// icon share its key. The tests therefore compare keys, not pixels.
QIcon solidIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

void move(QWidget *w, Qt::KeyboardModifiers modifiers)
{
    // No button is held, so QApplication hands the move on only if the widget tracks the mouse.
    // The modifiers travel in the event itself; the real keyboard is not involved.
    QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(w, &event);
}

void leave(QWidget *w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

struct Fixture
{
    Fixture()
    {
        button.ctrlIcon = solidIcon(Qt::red);
        button.altIcon = solidIcon(Qt::green);
        button.normalIcon = solidIcon(Qt::blue);
        button.setMouseTracking(true); // the owner's choice; moves without a button need it
        button.resize(80, 30);
    }
    qint64 shown() const { return button.icon().cacheKey(); }
    QFilteredPushButton button;
};
}

class TestFilteredPushButton : public QObject
{
    Q_OBJECT
private slots:
    void press_storesModifiers_data();
    void press_storesModifiers();
    void keyboardActivation_keepsModifiers();
    void move_showsIconForModifiers_data();
    void move_showsIconForModifiers();
    void leave_restoresNormalIcon();
    void unsetIcons_clearOwnIcon();
    void withoutIconTracking_keepsOwnIcon();
    void ctrlModifierText_isAProperty();
};

void TestFilteredPushButton::press_storesModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("ctrl and alt") << int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("ctrl") << int(Qt::ControlModifier);
    QTest::newRow("none") << int(Qt::NoModifier);
}

void TestFilteredPushButton::press_storesModifiers()
{
    QFETCH(int, modifiers);
    Fixture f;
    // Shift is in no row, so a press that stored nothing would show, even in the row without
    // modifiers.
    f.button.modifiers = Qt::ShiftModifier;
    Qt::KeyboardModifiers seenAtClick;
    QObject::connect(&f.button, &QPushButton::clicked, [&] { seenAtClick = f.button.modifiers; });
    QTest::mouseClick(&f.button, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), QPoint(10, 10));
    QCOMPARE(f.button.modifiers, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(seenAtClick, Qt::KeyboardModifiers(modifiers)); // already stored when clicked fires
}

void TestFilteredPushButton::keyboardActivation_keepsModifiers()
{
    Fixture f;
    QTest::mouseClick(&f.button, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    // Created after the mouse click, so it counts the keyboard's click alone. Space brings no
    // mouse press, and Ctrl stays from the click before.
    QSignalSpy clicked(&f.button, &QPushButton::clicked);
    QTest::keyClick(&f.button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(f.button.modifiers, Qt::ControlModifier);
}

void TestFilteredPushButton::move_showsIconForModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("icon");
    // Ctrl wins when both are held. Shift alone, below, counts as no modifier and gives the normal
    // icon.
    QTest::newRow("ctrl and alt") << int(Qt::ControlModifier | Qt::AltModifier) << "ctrl";
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << "ctrl";
    QTest::newRow("alt") << int(Qt::AltModifier) << "alt";
    QTest::newRow("shift") << int(Qt::ShiftModifier) << "normal";
    QTest::newRow("none") << int(Qt::NoModifier) << "normal";
}

void TestFilteredPushButton::move_showsIconForModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(QString, icon);
    Fixture f;
    move(&f.button, Qt::KeyboardModifiers(modifiers));
    const QIcon &expected = icon == "ctrl" ? f.button.ctrlIcon : icon == "alt" ? f.button.altIcon : f.button.normalIcon;
    QCOMPARE(f.shown(), expected.cacheKey());
}

void TestFilteredPushButton::leave_restoresNormalIcon()
{
    Fixture f;
    move(&f.button, Qt::ControlModifier);
    // Shows that the Ctrl icon was on, so the leave has something to undo.
    QCOMPARE(f.shown(), f.button.ctrlIcon.cacheKey());
    leave(&f.button);
    QCOMPARE(f.shown(), f.button.normalIcon.cacheKey());
}

void TestFilteredPushButton::unsetIcons_clearOwnIcon()
{
    // Made without the fixture, its three icons are null, and a null icon replaces the button's
    // own.
    QFilteredPushButton button;
    button.setMouseTracking(true);
    button.setIcon(solidIcon(Qt::yellow));
    move(&button, Qt::ControlModifier);
    QVERIFY(button.icon().isNull());
    // The move has already cleared the icon; it is set again so that the leave is tested by
    // itself.
    button.setIcon(solidIcon(Qt::yellow));
    leave(&button);
    QVERIFY(button.icon().isNull());
}

void TestFilteredPushButton::withoutIconTracking_keepsOwnIcon()
{
    QFilteredPushButton button;
    button.setIconTracking(false);
    // Lets the moves arrive, so the icon stays because of setIconTracking(false) and not for want
    // of events.
    button.setMouseTracking(true);
    const QIcon own = solidIcon(Qt::yellow);
    button.setIcon(own);
    move(&button, Qt::ControlModifier);
    leave(&button);
    QCOMPARE(button.icon().cacheKey(), own.cacheKey());
    // Modifiers are still stored on a click with icon tracking off.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    QCOMPARE(button.modifiers, Qt::AltModifier);
}

void TestFilteredPushButton::ctrlModifierText_isAProperty()
{
    QFilteredPushButton button;
    QCOMPARE(button.ctrlModifierText(), QString());
    // setProperty returns true only for a declared property; an unknown name would become a
    // dynamic one and return false.
    QVERIFY(button.setProperty("ctrlModifierText", QStringLiteral("Печать с кругами")));
    QCOMPARE(button.ctrlModifierText(), QStringLiteral("Печать с кругами"));
    const QMetaProperty p = button.metaObject()->property(button.metaObject()->indexOfProperty("ctrlModifierText"));
    QVERIFY(p.isDesignable() && p.isStored() && p.isScriptable() && p.isWritable());
}

QTEST_MAIN(TestFilteredPushButton)
#include "tst_filteredpushbutton.moc"
