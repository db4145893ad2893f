/*
 * Feeds synthetic mouse, key and wheel events to a PrintRenderer scene and checks what they do to
 * the selection, the element rectangles and the scale of the view. The helpers build an event and
 * send it synchronously, so its effect can be compared on the next line. Most cases select an
 * element by a press first, because moving, resizing and key steps act on the selected one.
 * Rectangles are in hundredths of a millimetre, with the origin at the top left.
 */
#include "lapsprintelement.h"
#include "printrenderer.h"
#include "sportresultsprintelement.h"
#include "textprintelement.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {

// button() names the button that caused the event and buttons() those held during it. A move is
// caused by no button, and a hover or a release passes Qt::NoButton as the held ones.
void sendMouse(PrintRenderer &r, QEvent::Type type, const QPointF &p, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(p);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setButtons(buttons);
    QCoreApplication::sendEvent(&r, &e);
}

// As a real mouse does it: the pointer arrives (hover), is pressed, moves and is released.
void drag(PrintRenderer &r, const QPointF &from, const QPointF &by)
{
    sendMouse(r, QEvent::GraphicsSceneMouseMove, from, Qt::NoButton);
    sendMouse(r, QEvent::GraphicsSceneMousePress, from);
    sendMouse(r, QEvent::GraphicsSceneMouseMove, from + by);
    sendMouse(r, QEvent::GraphicsSceneMouseRelease, from + by, Qt::NoButton);
}

void sendKey(PrintRenderer &r, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(&r, &e);
}

// The order of the calls matters: where two elements overlap, a press picks the one added later.
TextPrintElement *element(PrintRenderer &r, const QRectF &rect)
{
    auto *e = new TextPrintElement;
    e->setItemRect(rect);
    r.addElement(e);
    return e;
}

} // namespace

class TestPrintLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void press_overlapSelectsTheLaterElement()
    {
        PrintRenderer r;
        auto *a = element(r, QRectF(1000, 1000, 4000, 4000));
        auto *b = element(r, QRectF(3000, 3000, 4000, 4000));
        QSignalSpy geometry(&r, &PrintRenderer::updateItemGeometry);
        // (4000, 4000) lies in both rectangles: a covers 1000 to 5000 and b 3000 to 7000 on each
        // axis.
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(4000, 4000));
        QCOMPARE(r.selectedElement, b);
        QVERIFY(b->selected && !a->selected);
        QCOMPARE(geometry.count(), 1);
        // A second press there keeps it and starts a move.
        drag(r, QPointF(4000, 4000), QPointF(100, 200));
        QCOMPARE(r.selectedElement, b);
        // The point pressed is 1000 away from b's nearest edges, so the drag moves b instead of
        // resizing it, and the size stays.
        QCOMPARE(b->itemRect, QRectF(3100, 3200, 4000, 4000));
        QCOMPARE(a->itemRect, QRectF(1000, 1000, 4000, 4000));
        // A press outside every element clears the selection.
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(20000, 28000));
        QVERIFY(!r.selectedElement && !b->selected);
    }

    void drag_handlesKeepTheMinimumSize_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("by");
        QTest::addColumn<QRectF>("expected");
        // Both sides would fall below the minimum of 500 (width 400, height 300), and the drag
        // then leaves the rectangle as it was instead of stopping at 500.
        QTest::newRow("top-left too far") << QPointF(1050, 1050) << QPointF(600, 700) << QRectF(1000, 1000, 1000, 1000);
        // The opposite corner stays at (2000, 2000): left 900 gives a width of 1100, top 1200 a
        // height of 800.
        QTest::newRow("top-left fine") << QPointF(1050, 1050) << QPointF(-100, 200) << QRectF(900, 1200, 1100, 800);
        // 1000 − 501 = 499, one unit under the minimum, so the height is kept.
        QTest::newRow("bottom to 499") << QPointF(1500, 1950) << QPointF(0, -501) << QRectF(1000, 1000, 1000, 1000);
        // A side handle follows one axis only: the 999 downwards has no effect.
        QTest::newRow("right band") << QPointF(1950, 1500) << QPointF(300, 999) << QRectF(1000, 1000, 1300, 1000);
        QTest::newRow("move") << QPointF(1500, 1500) << QPointF(-300, 50) << QRectF(700, 1050, 1000, 1000);
    }
    void drag_handlesKeepTheMinimumSize()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, by);
        QFETCH(QRectF, expected);
        PrintRenderer r;
        auto *e = element(r, QRectF(1000, 1000, 1000, 1000));
        // The press at the centre only selects. The press inside drag() then finds a selected
        // element and picks the handle under the pointer.
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(1500, 1500)); // select
        drag(r, from, by);
        QCOMPARE(e->itemRect, expected);
    }

    void cursorsAndHandles()
    {
        TextPrintElement e;
        e.setItemRect(QRectF(0, 0, 2000, 2000));
        // An element that is not selected offers no handles, so a point in its corner still gives
        // the plain arrow.
        QCOMPARE(e.cursorAt(QPointF(100, 100)).shape(), Qt::ArrowCursor);
        e.selected = true;
        QCOMPARE(e.cursorAt(QPointF(100, 100)).shape(), Qt::SizeFDiagCursor);
        QCOMPARE(e.cursorAt(QPointF(1900, 100)).shape(), Qt::SizeBDiagCursor);
        QCOMPARE(e.cursorAt(QPointF(1000, 1900)).shape(), Qt::SizeVerCursor);
        QCOMPARE(e.cursorAt(QPointF(100, 1000)).shape(), Qt::SizeHorCursor);
        QCOMPARE(e.cursorAt(QPointF(1000, 1000)).shape(), Qt::SizeAllCursor);
        // One unit inside the bottom right corner; the handle picked is kept in activeHandle as an
        // int.
        e.pickHandle(QPointF(1999, 1999));
        QCOMPARE(e.activeHandle, int(BottomRight));
    }

    void keys_nudgeAndResize()
    {
        PrintRenderer r;
        auto *e = element(r, QRectF(1000, 1000, 550, 800));
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(1200, 1400));
        // Alt makes the step 10 units (0.1 mm); without it a step is 100 (1 mm).
        sendKey(r, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(e->itemRect.left(), 1010.0);
        sendKey(r, Qt::Key_Right);
        QCOMPARE(e->itemRect.left(), 1110.0);
        // With Ctrl the arrows change the size: 550 − 100 = 450. The minimum of 500 that holds for
        // drags does not apply to this step.
        sendKey(r, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(e->itemRect.width(), 450.0);
        sendKey(r, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(e->itemRect.height(), 810.0);
        // Resizing by key moves the right and bottom edges, so the corner is still where the two
        // nudges left it: 1000 + 10 + 100.
        QCOMPARE(e->itemRect.topLeft(), QPointF(1110, 1000));
        // Not editable: nothing moves.
        r.editable = false;
        sendKey(r, Qt::Key_Right);
        QCOMPARE(e->itemRect.left(), 1110.0);
    }

    void wheel_zoomsTheView()
    {
        PrintRenderer r;
        QGraphicsView view(&r);
        // The renderer zooms through this pointer, so it is set by hand besides giving the view
        // its scene.
        r.view = &view;
        const double before = view.transform().m11();
        QGraphicsSceneWheelEvent towards(QEvent::GraphicsSceneWheel);
        towards.setDelta(-120);
        towards.setModifiers(Qt::ControlModifier);
        QCoreApplication::sendEvent(&r, &towards);
        QCOMPARE(view.transform().m11(), before * 0.9);
        QGraphicsSceneWheelEvent away(QEvent::GraphicsSceneWheel);
        away.setDelta(120);
        QCoreApplication::sendEvent(&r, &away); // without Ctrl: no zoom
        QCOMPARE(view.transform().m11(), before * 0.9);
        away.setModifiers(Qt::ControlModifier);
        QCoreApplication::sendEvent(&r, &away);
        // A step one way multiplies by 0.9 and the other way by 1.1, so the pair ends at 0.99 and
        // not at the start. The product is rounded, hence the tolerance.
        QVERIFY(qAbs(view.transform().m11() - before * 0.99) < 1e-9);
    }

    void geometryInMillimetres()
    {
        PrintRenderer r;
        auto *e = element(r, QRectF(0, 0, 5000, 5000));
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(2500, 2500));
        // Created after the press, since selecting an element emits the same signal.
        QSignalSpy geometry(&r, &PrintRenderer::updateItemGeometry);
        // Millimetres become hundredths: (10, 20) is (1000, 2000), and 3 × 4 mm would be 300 ×
        // 400, which is raised to 500 each way. Setting the geometry emits no updateItemGeometry
        // back.
        r.setItemGeometry(QRectF(10, 20, 3, 4));
        QCOMPARE(e->itemRect, QRectF(1000, 2000, 500, 500));
        QCOMPARE(geometry.count(), 0);
    }

    void resultsAndLapsMoveTogether()
    {
        PrintRenderer r;
        auto *sport = new SportResultsPrintElement;
        sport->setItemRect(QRectF(0, 0, 20000, 5000));
        // addElement() takes any element, so the two that are coupled are also named to the
        // renderer by hand.
        r.sportResultsElement = sport;
        r.addElement(sport);
        auto *laps = new LapsPrintElement;
        laps->setItemRect(QRectF(0, 5000, 20000, 20000));
        r.lapsElement = laps;
        r.addElement(laps);
        sendMouse(r, QEvent::GraphicsSceneMousePress, QPointF(10000, 2000));
        QCOMPARE(r.selectedElement, sport);
        // y = 4950 is 50 above the sport results' bottom edge and in the middle of their width, so
        // the bottom handle is taken. The laps' top follows to 6000 while their bottom stays at
        // 5000 + 20000.
        drag(r, QPointF(10000, 4950), QPointF(0, 1000));
        QCOMPARE(sport->itemRect.bottom(), 6000.0);
        QCOMPARE(laps->itemRect.top(), 6000.0);
        QCOMPARE(laps->itemRect.bottom(), 25000.0);
    }
};

// Creates the QApplication that the view and the cursors need. The .moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
