#ifndef WEBSCOREBOARDSETTINGS_H
#define WEBSCOREBOARDSETTINGS_H

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// The plug-in's settings store ("webscoreboard_plugin"); every value has a working default.
namespace WebScoreboardSettings {

// Address the local results server (TCP, UDP, WebSocket) listens on; every IPv4 address by default.
QHostAddress resultsListenAddress();
// Address the local link server listens on; every IPv4 address by default.
QHostAddress localLinkListenAddress();
// Sources whose requests and kind notices the local link accepts. Empty setting: loopback
// plus the subnets of this machine's own IPv4 interfaces.
QList<QPair<QHostAddress, int>> localLinkAllowedSources();
// The secure WebSocket address of the online results server.
QString onlineUrl();
// A PEM file with an extra CA certificate the online link trusts, or empty.
QString onlineCaCertificateFile();

} // namespace WebScoreboardSettings

#endif // WEBSCOREBOARDSETTINGS_H
