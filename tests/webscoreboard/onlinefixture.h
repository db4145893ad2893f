#ifndef ONLINEFIXTURE_H
#define ONLINEFIXTURE_H

#include "linkfixture.h"

#include <QTemporaryDir>

#include <memory>

// A fake online results server (python3 websockets over TLS, certificate made by openssl on
// 127.0.0.1) and a ServerScoreboard whose settings point at it and trust its certificate.
class OnlineFixture
{
public:
    static constexpr const char *token = "tok-SECRET-4711";

    // Makes the certificate once; false when openssl failed.
    bool makeCertificate();
    // Settings for the link and a listening fake server.
    bool startServer(bool trusted = true);
    // A scoreboard connected with the token; its two opening messages received.
    bool connectOnline(bool withLaps = false);
    void stop();

    // Hands a command over and returns the one text message it makes the server receive.
    QJsonObject roundTrip(const QJsonObject &command);

    QString certificate() const { return m_cert; }
    Peer &server() { return *m_server; }
    LinkFixture &link() { return *m_link; }
    void newLink() { m_link.reset(new LinkFixture); }

private:
    QTemporaryDir m_dir;
    QString m_cert;
    QString m_key;
    std::unique_ptr<Peer> m_server;
    std::unique_ptr<LinkFixture> m_link;
};

bool isServerText(const QJsonObject &event);

#endif // ONLINEFIXTURE_H
