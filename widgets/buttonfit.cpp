#include "buttonfit.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>

namespace ButtonFit {

namespace {

// Sets the least width again when the font (the operator's font size) or the language changes.
class Keeper : public QObject
{
public:
    explicit Keeper(QPushButton *button) : QObject(button), button(button)
    {
        setObjectName(QStringLiteral("buttonFitKeeper"));
        button->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange
            || event->type() == QEvent::Polish)
            apply();
        return false;
    }

    void apply() { button->setMinimumWidth(textWidth(button)); }

private:
    QPushButton *button;
};

} // namespace

int textWidth(const QPushButton *button)
{
    const QStyle *s = button->style();
    int width = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width()
                + s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    return width;
}

void keepTextWidth(QPushButton *button)
{
    if (button && !button->findChild<QObject *>(QStringLiteral("buttonFitKeeper"), Qt::FindDirectChildrenOnly))
        new Keeper(button);
}

} // namespace ButtonFit
