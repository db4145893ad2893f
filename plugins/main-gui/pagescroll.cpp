/*
 * Puts a page inside a frameless scroll area and gets it back out. A dynamic property set in
 * wrap() lets pageIn() and unwrap() tell these areas from a page that is itself a scroll area.
 */
#include "pagescroll.h"

#include <QScrollArea>

namespace {
// Marks the areas wrap() made.
const char *const kWrapper = "pageScrollWrapper";

QScrollArea *wrapperOf(QWidget *tab)
{
    auto *scroll = qobject_cast<QScrollArea *>(tab);
    return scroll && scroll->property(kWrapper).toBool() ? scroll : nullptr;
}
} // namespace

namespace PageScroll {

QScrollArea *wrap(QWidget *page, const QString &name)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setProperty(kWrapper, true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    page->show();
    return scroll;
}

QWidget *pageIn(QWidget *tab)
{
    QScrollArea *scroll = wrapperOf(tab);
    return scroll && scroll->widget() ? scroll->widget() : tab;
}

void unwrap(QWidget *tab)
{
    QScrollArea *scroll = wrapperOf(tab);
    if (!scroll)
        return;
    // A QScrollArea deletes the widget it holds, so the page leaves first.
    if (QWidget *page = scroll->takeWidget())
        page->setParent(nullptr);
    delete scroll;
}

} // namespace PageScroll
