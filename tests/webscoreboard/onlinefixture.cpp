/*
 * Plays the online results server on a fixed local port and points a scoreboard at it through the
 * stored settings. The calls build on each other: the certificate is made first, the server is
 * started with it, and only then is a scoreboard connected. The server's recorded events are what
 * the tests judge by.
 */
#include "onlinefixture.h"

#include "testsupport.h"

#include <QProcess>
#include <QSettings>

namespace {

const QString serverPort = QStringLiteral("19443");

QSettings store()
{
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("webscoreboard_plugin"));
}

} // namespace

bool isServerText(const QJsonObject &event)
{
    return event.value(QStringLiteral("ev")).toString() == QLatin1String("text");
}

bool OnlineFixture::makeCertificate()
{
    if (!m_cert.isEmpty())
        return true;
    if (!m_dir.isValid())
        return false;
    m_cert = m_dir.filePath(QStringLiteral("server.pem"));
    m_key = m_dir.filePath(QStringLiteral("server.key"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                              QStringLiteral("-keyout"), m_key, QStringLiteral("-out"), m_cert, QStringLiteral("-days"), QStringLiteral("2"),
                                              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                              QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

bool OnlineFixture::startServer(bool trusted)
{
    QSettings s = store();
    s.setValue(QStringLiteral("onlineUrl"), QStringLiteral("wss://127.0.0.1:%1/").arg(serverPort));
    // The untrusted case removes the key, so a certificate stored by an earlier start is not
    // picked up.
    if (trusted)
        s.setValue(QStringLiteral("onlineCaCertificate"), m_cert);
    else
        s.remove(QStringLiteral("onlineCaCertificate"));
    s.sync();
    // The old server has to end and free the port first; the next line alone would start the new
    // process before destroying the old.
    m_server.reset();
    m_server.reset(new Peer({QStringLiteral("wss-server"), serverPort, m_cert, m_key}));
    return !m_server->waitEvent(QStringLiteral("ready")).isEmpty();
}

bool OnlineFixture::connectOnline(bool withLaps)
{
    newLink();
    // The laps are posted ahead of the token, so the scoreboard already holds them when it
    // connects.
    if (withLaps)
        m_link->command({{QStringLiteral("update_laps"),
                          QJsonObject{{QStringLiteral("laps"), QJsonArray{QJsonObject{{QStringLiteral("competitorId"), 7},
                                                                                      {QStringLiteral("lapId"), 88},
                                                                                      {QStringLiteral("lapTime"), 57500}}}}}}});
    m_link->command({{QStringLiteral("command"), QStringLiteral("update_token")}, {QStringLiteral("token"), QString::fromLatin1(token)}});
    return !m_server->waitEvent(QStringLiteral("connected"), 15000).isEmpty()
        && !m_server->waitEvent(QStringLiteral("binary")).isEmpty()
        && m_server->eventsNamed(QStringLiteral("text")).size() == 1;
}

void OnlineFixture::stop()
{
    m_link.reset();
    m_server.reset();
    store().clear();
}

// The count taken before the command is also the index of the reply: with 1 text so far it waits
// for a second and reads index 1. No reply within 10 s gives an empty object.
QJsonObject OnlineFixture::roundTrip(const QJsonObject &command)
{
    const int before = m_server->eventsNamed(QStringLiteral("text")).size();
    m_link->command(command);
    if (!TestSupport::waitFor([&] { return m_server->eventsNamed(QStringLiteral("text")).size() > before; }, 10000))
        return QJsonObject();
    return WebFixture::parse(m_server->eventsNamed(QStringLiteral("text")).at(before).value(QStringLiteral("data")).toString());
}
