#ifndef PAGESCROLL_H
#define PAGESCROLL_H

class QScrollArea;
class QString;
class QWidget;

// A page shown in a scroll area of its own: a page wider or taller than the room it gets scrolls
// inside it instead of making its window larger than the screen.
namespace PageScroll {

// Wraps page (shown, resized to the room the area gives, never below its least size) in a new
// frameless scroll area named name; the area takes ownership of the page.
QScrollArea *wrap(QWidget *page, const QString &name);

// The page in a tab made by wrap(), or the tab itself when it is no such area (a page may be a
// scroll area of its own).
QWidget *pageIn(QWidget *tab);

// Takes the page out of a tab made by wrap() and deletes the area; the page is left without a
// parent. A tab that is no such area is left as it is.
void unwrap(QWidget *tab);

} // namespace PageScroll

#endif // PAGESCROLL_H
