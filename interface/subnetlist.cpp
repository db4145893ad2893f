/*
 * Turns configured text and the machine's own interfaces into lists of address and prefix length,
 * which contains() then tests an address against; an empty list matches nothing.
 */
#include "subnetlist.h"

#include "clientgate.h"

#include <QNetworkInterface>

namespace SubnetList {

QList<Subnet> parse(const QStringList &entries, QStringList *skipped)
{
    QList<Subnet> list;
    for (const QString &entry : entries) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        Subnet subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull()) {
            const QHostAddress single(text);
            if (single.isNull()) {
                if (skipped)
                    skipped->append(text);
                continue;
            }
            // Text that parseSubnet() rejects but that reads as one address becomes a subnet of
            // just that address.
            subnet = qMakePair(single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
        }
        list << subnet;
    }
    return list;
}

QList<Subnet> ownSubnets()
{
    QList<Subnet> list;
    list << qMakePair(QHostAddress(QStringLiteral("127.0.0.0")), 8);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // A prefix of 0 would match every IPv4 address. The host's own address can stand for
            // the network, as only the prefix bits are compared: host 20 of a /24 also covers host
            // 77.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() > 0)
                list << qMakePair(entry.ip(), entry.prefixLength());
        }
    }
    return list;
}

bool contains(const QList<Subnet> &subnets, const QHostAddress &address)
{
    const QHostAddress plain = ClientGate::plain(address);
    for (const Subnet &subnet : subnets) {
        if (plain.isInSubnet(subnet))
            return true;
    }
    return false;
}

} // namespace SubnetList
