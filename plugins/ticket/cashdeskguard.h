#ifndef CASHDESKGUARD_H
#define CASHDESKGUARD_H

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>

// What a cash-desk client may ask of the desk. A connection on which no cashier has logged in
// (or checked a token held) may only log in, read the run queue and ask for a run's free karts:
// anything else changes, prints, controls a run, looks a racer up or reads the PIN codes.
// Payments and refunds need a known cashier's token as well; counts, names and refund sums stay
// within bounds. A refused request changes nothing: the caller answers it with the link id alone
// and the refusal is logged.
class CashDeskGuard
{
public:
    static constexpr int maxRunsPerRequest = 50;
    static constexpr int maxNameLength = 200;
    // A login is kept until its connection closes. The local link holds a few dozen connections;
    // only lost close notices could bring this many, and then the oldest login goes.
    static constexpr int maxRememberedLinks = 1024;

    // The requests a connection without a login may make.
    static bool openToAll(const QString &request);

    // A cashier logged in on the connection with this link id.
    void loggedIn(const QString &linkGuid);
    bool hasLoggedIn(const QString &linkGuid) const;
    // The connection with this link id has closed.
    void linkClosed(const QString &linkGuid);

    // Why the request may not be carried out; empty when it may. tokenKnown tells whether a
    // cashier token belongs to a logged-in cashier.
    QString refusal(const QJsonObject &payload, const std::function<bool(const QString &)> &tokenKnown) const;

    // Why a refund of sum for count tickets of a seated racer (its queue JSON) who holds
    // `holders` queued runs is refused; empty when it is within what was paid.
    static QString refundRefusal(double sum, int count, const QJsonObject &racer, int holders);
    // The sum paid for the registration behind a seated racer's queue JSON.
    static double paidFor(const QJsonObject &racer);

private:
    static QString nameRefusal(const QJsonObject &person);
    static QString runCountRefusal(const QJsonObject &person);

    // Link id -> order of its login.
    QHash<QString, quint64> m_links;
    quint64 m_logins = 0;
};

#endif // CASHDESKGUARD_H
