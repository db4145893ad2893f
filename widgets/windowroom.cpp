#include "windowroom.h"

#include "screenlimits.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace WindowRoom {

QRect room(const QRect &available, const QRect &screen, const QMargins &frame)
{
    QRect area = available.marginsRemoved(frame);
    // The window's own area as on the smallest screen, whatever frame this one draws around it.
    const QSize smallest = ScreenLimits::smallestScreen();
    if (screen.width() < smallest.width())
        area.setCoords(available.left(), area.top(), available.left() + smallest.width() - 1, area.bottom());
    if (screen.height() < smallest.height())
        area.setCoords(area.left(), available.top(), area.right(), available.top() + smallest.height() - 1);
    return area;
}

QRect room(const QWidget *window)
{
    const QWidget *top = window->window();
    const QRect frame = top->frameGeometry();
    const QRect inner = top->geometry();
    // The screen most of the window is on; before it is first shown its frame is not known yet.
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = top->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), ScreenLimits::smallestScreen());
    const QMargins margins(qMax(0, inner.left() - frame.left()), qMax(0, inner.top() - frame.top()),
                           qMax(0, frame.right() - inner.right()), qMax(0, frame.bottom() - inner.bottom()));
    return room(screen->availableGeometry(), screen->geometry(), margins);
}

QRect fitted(const QRect &geometry, const QSize &least, const QRect &room)
{
    const QSize size = geometry.size().boundedTo(room.size()).expandedTo(least);
    const auto along = [](int at, int length, int from, int roomLength) {
        // Larger than the room (its least size needs it): from the room's start.
        if (length >= roomLength)
            return from;
        return qBound(from, at, from + roomLength - length);
    };
    return QRect(QPoint(along(geometry.x(), size.width(), room.x(), room.width()),
                        along(geometry.y(), size.height(), room.y(), room.height())),
                 size);
}

void keepInside(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() || window->isMinimized())
        return;
    const QRect geometry = window->geometry();
    const QRect inside = fitted(geometry, window->minimumSize().expandedTo(window->minimumSizeHint()), room(window));
    if (inside == geometry)
        return;
    // Only resized, a window the window manager places is still placed by it.
    if (inside.topLeft() == geometry.topLeft())
        window->resize(inside.size());
    else
        window->setGeometry(inside);
}

int titleWidth(const QWidget *window)
{
    const QString title = window->windowTitle();
    if (title.isEmpty())
        return 0;
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The bar's icon and its three buttons, each about two lines of text square, and its margins.
    return fm.horizontalAdvance(title) + 8 * fm.height();
}

bool Keeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type == Qt::Dialog) {
            const int title = qMin(titleWidth(widget), room(widget).width());
            if (widget->minimumWidth() < title) {
                widget->setMinimumWidth(title);
                if (widget->width() < title)
                    widget->resize(title, widget->height());
            }
        }
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
            // Sent before the window is mapped, so it appears inside; once more when its own show
            // handling (which may size it to its pages) is done.
            keepInside(widget);
            QTimer::singleShot(0, widget, [widget] { keepInside(widget); });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace WindowRoom
