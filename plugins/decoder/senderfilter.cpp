/*
 * Decides by IPv4 subnet whether a sender is accepted. The built-in subnet is in the list from the
 * start, and setAllowList adds the configured entries to it.
 */
#include "senderfilter.h"

namespace {
const QPair<QHostAddress, int> decoderSubnet = QHostAddress::parseSubnet(QStringLiteral("192.168.66.0/24"));
}

SenderFilter::SenderFilter()
{
    subnets << decoderSubnet;
}

QStringList SenderFilter::setAllowList(const QStringList &entries)
{
    QStringList rejected;
    // Each call replaces the earlier entries but keeps the built-in subnet.
    subnets = {decoderSubnet};
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        QPair<QHostAddress, int> subnet;
        if (entry.contains(QLatin1Char('/'))) {
            subnet = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress single(entry);
            if (!single.isNull())
                subnet = qMakePair(single, single.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
        }
        // IPv6 entries parse but are returned as rejected too.
        if (subnet.first.isNull() || subnet.first.protocol() != QAbstractSocket::IPv4Protocol)
            rejected << entry;
        else
            subnets << subnet;
    }
    return rejected;
}

bool SenderFilter::accepts(const QHostAddress &sender) const
{
    bool ok = false;
    const QHostAddress v4(sender.toIPv4Address(&ok));
    if (!ok)
        return false;
    for (const auto &subnet : subnets) {
        if (v4.isInSubnet(subnet))
            return true;
    }
    return false;
}
