/*
 * Merges the plug-in's names and build number into its JSON descriptor and leaves the other keys
 * found there as they were. The public fields must be filled in before the call, as the path and
 * the values come from them.
 */
#include "vexoplugininterface.h"

#include <QFile>
#include <QJsonDocument>

VexoPluginInterface::VexoPluginInterface(QObject *parent)
    : QObject(parent)
{
}

VexoPluginInterface::~VexoPluginInterface() = default;

void VexoPluginInterface::updateDescriptor()
{
    const QString path = pluginsPath + QLatin1Char('/') + moduleId() + QStringLiteral(".json");

    QJsonObject descriptor;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        descriptor = QJsonDocument::fromJson(in.readAll()).object();
        in.close();
    }

    descriptor[fileNameKey] = fileName;
    descriptor[QStringLiteral("moduleName")] = displayName();

    // The updater compares build numbers; a numeric string counts by its value.
    const QJsonValue stored = descriptor.value(QStringLiteral("buildNum"));
    // A missing or unreadable number counts as 0; the string " 42 " counts as 42.
    qint64 storedBuild = 0;
    if (stored.isDouble())
        storedBuild = static_cast<qint64>(stored.toDouble());
    else if (stored.isString())
        storedBuild = stored.toString().trimmed().toLongLong();

    // A lower build is a difference too. New names alone are not saved.
    if (storedBuild == buildNum)
        return;

    descriptor[QStringLiteral("buildNum")] = buildNum;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(QJsonDocument(descriptor).toJson(QJsonDocument::Indented));
}
