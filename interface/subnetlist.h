#ifndef SUBNETLIST_H
#define SUBNETLIST_H

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QStringList>

// Addresses and subnets from settings ("10.1.2.3", "10.1.2.0/24"), and the subnets of this
// machine's own interfaces, the default of every "who may talk to us" setting.
namespace SubnetList {

using Subnet = QPair<QHostAddress, int>;

// Entries that are neither an address nor a subnet are skipped (and listed in *skipped).
QList<Subnet> parse(const QStringList &entries, QStringList *skipped = nullptr);
// The IPv4 subnets of the machine's interfaces, loopback included.
QList<Subnet> ownSubnets();
bool contains(const QList<Subnet> &subnets, const QHostAddress &address);

} // namespace SubnetList

#endif // SUBNETLIST_H
