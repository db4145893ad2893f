#ifndef FONTWATCH_H
#define FONTWATCH_H

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// Runs again what sizes a widget to its texts when its font (the operator's font size, which
// reaches each widget as it is polished, in no fixed order) or its language changes.
namespace FontWatch {

// Calls call whenever owner or one of alsoWatched gets a new font or language. The watch lives as
// a child of owner named name: a second call with that name replaces its function.
void onFontChange(QWidget *owner, const QString &name, const std::function<void()> &call,
                  const QList<QWidget *> &alsoWatched = {});

} // namespace FontWatch

#endif // FONTWATCH_H
