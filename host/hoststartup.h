#ifndef HOSTSTARTUP_H
#define HOSTSTARTUP_H

#include <QLocale>
#include <QString>
#include <QStringList>

// The steps the host takes before loading any plug-in.
namespace HostStartup {

// Name filters of plug-in and update files.
QStringList pluginNameFilters();

// "plugins" under the application folder, or the application folder itself.
QString pluginsFolder(const QString &appDir);

// Moves every pending file of <pluginsDir>/update into place. Returns the number installed.
int installPendingUpdates(const QString &pluginsDir, const QString &translationsDir);

// Reads the chosen locale from lang.json (when it exists) and rewrites the file with the
// keys describing the English translation. Returns systemLocale when no choice is stored.
QString readAndUpdateLangJson(const QString &langJsonPath, const QString &translationsDir,
                              const QString &systemLocale);

// The locale of the interface's language: Russian for "ru_RU" (numbers without a thousands'
// separator); for English the system's own when it is English, otherwise the C locale (Qt's
// own English).
QLocale interfaceLocale(const QString &chosenLocale, const QLocale &system);

} // namespace HostStartup

#endif // HOSTSTARTUP_H
