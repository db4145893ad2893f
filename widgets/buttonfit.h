#ifndef BUTTONFIT_H
#define BUTTONFIT_H

class QPushButton;

// Push buttons as narrow as their text allows and never narrower: the style's smallest button
// width would widen a row of short buttons past the screen, a fixed least width cuts the text
// at a larger font.
namespace ButtonFit {

// The width the button's text (and icon) needs inside its frame.
int textWidth(const QPushButton *button);

// Keeps the button's least width at textWidth(), also after its font or text changes.
void keepTextWidth(QPushButton *button);

} // namespace ButtonFit

#endif // BUTTONFIT_H
