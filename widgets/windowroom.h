#ifndef WINDOWROOM_H
#define WINDOWROOM_H

#include <QObject>
#include <QRect>

class QEvent;
class QScreen;
class QWidget;

// The room a window has on the screen it is on: never wider or taller than that screen's
// available part (without the desktop's panels), its frame and title bar included.
namespace WindowRoom {

// Where the window's own area (its geometry, the frame outside it) may lie on its screen.
// A screen smaller than the smallest the program is made for counts as that one, the window's
// own area as large as that screen: the forms are laid out for it, and squeezing them further
// would only hide what they show.
QRect room(const QWidget *window);

// The same for an available area and a frame's margins (frame minus geometry at each side).
QRect room(const QRect &available, const QRect &screen, const QMargins &frame);

// The geometry a window of that geometry and least size gets inside room: as large as it was
// but no larger than the room (never below its least size), moved in as little as it takes.
QRect fitted(const QRect &geometry, const QSize &least, const QRect &room);

// Moves and shrinks a top-level window into room(); a maximised or full-screen one is the
// window manager's.
void keepInside(QWidget *window);

// The width a dialog needs for its title to show whole in a window manager's title bar: the title
// in a bold face of the window's font, and the bar's icon and buttons beside it.
int titleWidth(const QWidget *window);

// Keeps every window and dialog of the program inside its screen as it is shown, and a small
// dialog (a question, a password) wide enough for its title.
class Keeper : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace WindowRoom

#endif // WINDOWROOM_H
