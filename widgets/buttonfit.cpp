/*
 * Measures the width a push button needs from its text, icon and style, and sets that as its
 * minimum width now and again at each font change.
 */
#include "buttonfit.h"

#include "fontwatch.h"

#include <QPushButton>
#include <QStyle>

namespace ButtonFit {

int textWidth(const QPushButton *button)
{
    const QStyle *s = button->style();
    // TextShowMnemonic measures "&Save" as "Save", without the marker.
    int width = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width()
                + s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    return width;
}

void keepTextWidth(QPushButton *button)
{
    if (!button)
        return;
    const auto apply = [button] { button->setMinimumWidth(textWidth(button)); };
    apply();
    FontWatch::onFontChange(button, QStringLiteral("buttonFitKeeper"), apply);
}

} // namespace ButtonFit
