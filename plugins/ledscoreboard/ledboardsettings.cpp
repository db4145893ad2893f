/*
 * Reads which sources may register boards and which are relays, opening the settings store anew on
 * each call.
 */
#include "ledboardsettings.h"

#include <QSettings>

namespace LedBoardSettings {

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("ledscoreboard_plugin"));
}

} // namespace

QList<SubnetList::Subnet> allowedSources()
{
    const QStringList configured = store().value(QStringLiteral("boardAllowedSources")).toStringList();
    // An absent key reads as an empty list, so it ends at the own subnets as well.
    if (!configured.isEmpty())
        return SubnetList::parse(configured);
    return SubnetList::ownSubnets();
}

QList<SubnetList::Subnet> relayAddresses()
{
    return SubnetList::parse(
        store().value(QStringLiteral("boardRelayAddresses"), QStringList{QStringLiteral("192.168.66.1")}).toStringList());
}

} // namespace LedBoardSettings
