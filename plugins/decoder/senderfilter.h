#ifndef SENDERFILTER_H
#define SENDERFILTER_H

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QStringList>

// Who may talk to the link: the decoder's own network 192.168.66.0/24, plus addresses or
// subnets ("10.1.2.3", "10.1.2.0/24") the track adds in the settings. Anyone else could
// inject passings and remote commands, or become the node that gets the WiFi password.
class SenderFilter
{
public:
    SenderFilter();

    // Entries that are neither an address nor a subnet are skipped and returned.
    QStringList setAllowList(const QStringList &entries);
    bool accepts(const QHostAddress &sender) const;

private:
    QList<QPair<QHostAddress, int>> subnets;
};

#endif // SENDERFILTER_H
