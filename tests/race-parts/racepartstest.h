#ifndef RACEPARTSTEST_H
#define RACEPARTSTEST_H

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWidget>

// Small helpers shared by the race parts' tests.
namespace RacePartsTest {

// What the operator sees, for a look without starting the program.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    return widget->grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/%1.png").arg(name));
}

// A plain mouse move (no button) delivered to a view's viewport, as mouse tracking would.
inline void moveMouse(QWidget *viewport, const QPoint &pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

} // namespace RacePartsTest

#endif // RACEPARTSTEST_H
