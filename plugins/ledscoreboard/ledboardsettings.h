#ifndef LEDBOARDSETTINGS_H
#define LEDBOARDSETTINGS_H

#include "subnetlist.h"

// Who may register LED boards ("ledscoreboard_plugin" store). A board announces itself with a
// plain UDP datagram, and the registry sends its commands wherever the announcement says:
// only the track's own network may add boards.
namespace LedBoardSettings {

// "boardAllowedSources": addresses and subnets whose announcements register boards. Empty
// (the default): loopback and the subnets of this machine's own interfaces.
QList<SubnetList::Subnet> allowedSources();
// "boardRelayAddresses": relays that announce several boards from one address (the decoder
// relays the boards behind it); they are allowed and not held to the per-address share.
// Default: the decoder, 192.168.66.1.
QList<SubnetList::Subnet> relayAddresses();

} // namespace LedBoardSettings

#endif // LEDBOARDSETTINGS_H
