/*
 * Reads the plug-in's settings and turns them into listen addresses, source lists and trimmed
 * text. The store is opened anew on each call and nothing is cached here, so a caller that must
 * work with one stable value has to keep it.
 */
#include "webscoreboardsettings.h"

#include "subnetlist.h"

#include <QSettings>

namespace WebScoreboardSettings {

namespace {

QSettings store()
{
    // QSettings can be neither copied nor moved, so the object has to be built in the return
    // statement itself; returning a named local would not compile.
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("webscoreboard_plugin"));
}

QHostAddress addressSetting(const QString &key)
{
    const QString text = store().value(key).toString().trimmed();
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text))
        return QHostAddress(QHostAddress::AnyIPv4);
    return address;
}

} // namespace

QHostAddress resultsListenAddress()
{
    return addressSetting(QStringLiteral("resultsListenAddress"));
}

QHostAddress localLinkListenAddress()
{
    return addressSetting(QStringLiteral("localLinkListenAddress"));
}

QList<QPair<QHostAddress, int>> localLinkAllowedSources()
{
    const QStringList configured = store().value(QStringLiteral("localLinkAllowedSources")).toStringList();
    if (!configured.isEmpty())
        return SubnetList::parse(configured);
    return SubnetList::ownSubnets();
}

QString onlineUrl()
{
    // The maker's server is set per installation; the default never resolves.
    return store().value(QStringLiteral("onlineUrl"), QStringLiteral("wss://results.lapvane.invalid:9180/")).toString().trimmed();
}

QString onlineCaCertificateFile()
{
    return store().value(QStringLiteral("onlineCaCertificate")).toString().trimmed();
}

} // namespace WebScoreboardSettings
