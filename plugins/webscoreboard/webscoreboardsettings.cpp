#include "webscoreboardsettings.h"

#include <QNetworkInterface>
#include <QSettings>

namespace WebScoreboardSettings {

namespace {

QSettings store()
{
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
    QList<QPair<QHostAddress, int>> list;
    const QStringList configured = store().value(QStringLiteral("localLinkAllowedSources")).toStringList();
    for (const QString &entry : configured) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull()) {
            QHostAddress single(text);
            if (single.isNull())
                continue;
            subnet = qMakePair(single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
        }
        list << subnet;
    }
    if (!configured.isEmpty())
        return list;

    list << qMakePair(QHostAddress(QStringLiteral("127.0.0.0")), 8);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() > 0)
                list << qMakePair(entry.ip(), entry.prefixLength());
        }
    }
    return list;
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
