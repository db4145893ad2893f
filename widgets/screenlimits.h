#ifndef SCREENLIMITS_H
#define SCREENLIMITS_H

#include <QSize>

// The smallest screen the program is used on (a 1366×768 laptop) and what of it a window may
// take: the desktop's panel and the window's title bar keep the rest.
namespace ScreenLimits {

inline QSize smallestScreen() { return QSize(1366, 768); }

// The main window's least size, whatever tab is current: beyond it the pages scroll.
inline QSize mainWindowMost() { return QSize(1366, 700); }

// A dialog's largest size: a longer one scrolls inside.
inline QSize dialogMost() { return QSize(1366, 740); }

} // namespace ScreenLimits

#endif // SCREENLIMITS_H
