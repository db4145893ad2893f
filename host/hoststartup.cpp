#include "hoststartup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace HostStartup {

QStringList pluginNameFilters()
{
    return {QStringLiteral("*.dll"), QStringLiteral("*.so"), QStringLiteral("*.qm")};
}

QString pluginsFolder(const QString &appDir)
{
    QDir dir(appDir);
    dir.cd(QStringLiteral("plugins"));
    return dir.absolutePath();
}

namespace {

// Copies next to the target and renames over it, so a failed copy never loses the
// installed file; the pending file goes only once the new one is in place.
bool installOne(const QString &source, const QString &target)
{
    const QString temp = target + QStringLiteral(".updating");
    QFile::remove(temp);
    if (!QFile::copy(source, temp)) {
        qWarning().noquote() << "Update: cannot copy" << source << "to" << temp;
        QFile::remove(temp);
        return false;
    }
    if (QFile::exists(target) && !QFile::remove(target)) {
        qWarning().noquote() << "Update: cannot replace" << target;
        QFile::remove(temp);
        return false;
    }
    if (!QFile::rename(temp, target)) {
        qWarning().noquote() << "Update: cannot move" << temp << "to" << target;
        QFile::remove(temp);
        return false;
    }
    if (!QFile::remove(source))
        qWarning().noquote() << "Update: installed but cannot remove" << source;
    return true;
}

} // namespace

int installPendingUpdates(const QString &pluginsDir, const QString &translationsDir)
{
    QDir updateDir(pluginsDir + QStringLiteral("/update"));
    if (!updateDir.exists())
        return 0;

    int installed = 0;
    const QStringList names = updateDir.entryList(pluginNameFilters(), QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        // Only an exact lower-case ".qm" is a translation; "x.QM" goes to the plug-ins.
        const QString targetDir = name.endsWith(QLatin1String(".qm"), Qt::CaseSensitive) ? translationsDir : pluginsDir;
        if (installOne(updateDir.filePath(name), targetDir + QLatin1Char('/') + name))
            ++installed;
    }
    return installed;
}

QString readAndUpdateLangJson(const QString &langJsonPath, const QString &translationsDir,
                              const QString &systemLocale)
{
    QFile file(langJsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return systemLocale;

    QString locale = systemLocale;
    QJsonObject lang = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (lang.contains(QStringLiteral("lang")))
        locale = lang.value(QStringLiteral("lang")).toString();

    const QFileInfo qm(translationsDir + QStringLiteral("/lapvane_en.qm"));
    const QString updateTime = qm.exists()
        ? qm.lastModified().toUTC().toString(Qt::ISODate)
        : QString();
    lang[QStringLiteral("utcUpdateTime")] = updateTime;
    lang[QStringLiteral("fileNameWin")] = QStringLiteral("lapvane_en.qm");
    lang[QStringLiteral("fileNameLinux")] = QStringLiteral("lapvane_en.qm");
    // No translator is installed yet, so the Russian text is what gets stored.
    lang[QStringLiteral("moduleName")] = QCoreApplication::translate("HostStartup", "Локализация");

    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(lang).toJson(QJsonDocument::Indented));
    return locale;
}

QLocale interfaceLocale(const QString &chosenLocale, const QLocale &system)
{
    if (chosenLocale == QLatin1String("ru_RU")) {
        QLocale russian(QLocale::Russian, QLocale::Russia);
        // Lap counts, transponders and sums stay as they were shown: without a thousands' gap.
        russian.setNumberOptions(QLocale::OmitGroupSeparator);
        return russian;
    }
    return system.language() == QLocale::English ? system : QLocale::c();
}

} // namespace HostStartup
