/*
 * Keeps one event filter per name under a widget and runs its stored function on font and language
 * changes; onFontChange finds or creates that filter, then sets the function.
 */
#include "fontwatch.h"

#include <QEvent>
#include <QWidget>

namespace FontWatch {

namespace {

class Watch : public QObject
{
public:
    Watch(QWidget *owner, const QString &name) : QObject(owner) { setObjectName(name); }

    std::function<void()> call;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (call && (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange))
            call();
        return false;
    }
};

} // namespace

void onFontChange(QWidget *owner, const QString &name, const std::function<void()> &call, const QList<QWidget *> &alsoWatched)
{
    if (!owner)
        return;
    auto *watch = dynamic_cast<Watch *>(owner->findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
    if (!watch) {
        // Filters are installed only along with a new watch: a later call with the same name swaps
        // the function but does not add its alsoWatched.
        watch = new Watch(owner, name);
        owner->installEventFilter(watch);
        for (QWidget *w : alsoWatched)
            w->installEventFilter(watch);
    }
    watch->call = call;
}

} // namespace FontWatch
