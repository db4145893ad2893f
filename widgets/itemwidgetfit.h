#ifndef ITEMWIDGETFIT_H
#define ITEMWIDGETFIT_H

class QListWidget;

// The item widgets of a list (cards) laid out to the list's width: every item as wide as the
// room the list shows it in, never narrower than its widget's layout allows, and as tall as the
// tallest widget needs at that width (the list keeps uniform item sizes). The list is at least as
// wide as its widest widget allows, so the splitter or layout it sits in never hides a card's
// right part; at a larger font it grows with the cards and the window scrolls.
namespace ItemWidgetFit {

// Fits the items of list now and keeps them fitted as the list is resized, items come and go and
// a widget's texts or font change.
void keepFitted(QListWidget *list);

} // namespace ItemWidgetFit

#endif // ITEMWIDGETFIT_H
