#ifndef LOGINTHROTTLE_H
#define LOGINTHROTTLE_H

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

// Slows down the guessing of four-digit secrets (cashier access codes, the PINs kiosks check: one
// object for each). A host on the track network can take as many addresses as it likes, so what
// counts is all addresses together:
// every wrong code spends one of a small stock shared by all, refilled at about 100 an hour, and a
// code that comes while the stock is empty is not looked up. The whole space then takes days,
// from one address or from thousands. Besides, an address may get a few codes wrong and is then
// slowed by a wait that doubles with every further wrong one, forgotten an hour after its last.
// An address from which a cashier logged in (a right PIN was checked) during the last day has a
// small stock of its own, so a cashier's app can still log in while someone elsewhere guesses;
// those addresses are kept across restarts by the owner (known(), restoreKnown()). The desk
// machine itself (127.0.0.1, ::1) neither spends nor waits for the shared stock: no host of the
// network can come from there, and the desk's own apps must never be shut out.
//
// Times are taken as given but never run backwards here: a clock set back counts as standing
// still, so no wait grows past its length.
class LoginThrottle
{
public:
    static constexpr int freeFailures = 5;
    static constexpr qint64 firstDelayMs = 3000;
    static constexpr qint64 maxDelayMs = 5 * 60 * 1000;
    static constexpr qint64 forgetAfterMs = 60 * 60 * 1000;
    static constexpr int maxAddresses = 4096;
    // The shared stock: a cashier's mistypes fit in it, a search does not.
    static constexpr int sharedStock = 10;
    static constexpr qint64 sharedRefillMs = 36 * 1000;
    // A cashier's address: its own few codes, back in an hour.
    static constexpr int trustedStock = 3;
    static constexpr qint64 trustedRefillMs = 20 * 60 * 1000;
    static constexpr qint64 trustedForMs = 24 * 60 * 60 * 1000;
    static constexpr int maxTrustedAddresses = 256;

    // How long a code from the address must still wait before it may be looked up; 0: at once.
    qint64 waitMs(const QString &address, qint64 nowMs);
    // A code from the address was looked up (or was empty) and named no cashier.
    void failed(const QString &address, qint64 nowMs);
    // A code from the address came too early and was not looked up.
    void heldBack(const QString &address, qint64 nowMs);
    // A cashier logged in from the address (by code or by a token held). True when the address
    // was not known yet.
    bool succeeded(const QString &address, qint64 nowMs);
    // The address's wrong codes that still count.
    int failures(const QString &address, qint64 nowMs);

    // The addresses known now, each with when (ms since the epoch) it was last known to log in,
    // as the desk's state file keeps them; restoreKnown() takes them back after a restart
    // (entries that are not addresses or are a day old are dropped).
    QJsonArray known(qint64 nowMs);
    QStringList knownAddresses(qint64 nowMs);
    void restoreKnown(const QJsonArray &entries, qint64 nowMs);

    // What staff are told when wrong codes pile up: the codes failed or held back since the
    // last notice (or since the shared stock was last full), from how many addresses, and the
    // first few of them.
    struct Alarm
    {
        static constexpr int namedAddresses = 5;
        int codes = 0;
        int addresses = 0;
        QStringList someAddresses;
    };
    // True once each time wrong codes have emptied the shared stock (again after it has filled
    // up), and again an hour after the last notice while codes are still held back.
    bool takeAlarm(Alarm *alarm);
    static constexpr qint64 renoticeMs = 60 * 60 * 1000;

    // 127.0.0.1 or ::1 (also as "::ffff:127.0.0.1").
    static bool isMachineOwn(const QString &address);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailureAt = 0;
        qint64 nextTryAt = 0;
    };
    struct Stock
    {
        double tokens = 0;
        qint64 at = 0;
    };
    struct Trusted
    {
        qint64 since = 0;
        Stock stock;
    };

    qint64 steady(qint64 nowMs);
    static bool forgotten(const Entry &e, qint64 t);
    static void refill(Stock *s, int size, qint64 refillMs, qint64 t);
    Trusted *trusted(const QString &address, qint64 t);
    void refillShared(qint64 t);
    void countCode(const QString &address, qint64 t);
    void makeRoom(qint64 t);

    QHash<QString, Entry> m_addresses;
    QHash<QString, Trusted> m_trusted;
    Stock m_shared{sharedStock, 0};
    bool m_sharedStarted = false;
    // Wrong codes since the shared stock was last full, and their addresses (the count stops
    // growing at maxAddresses).
    int m_codes = 0;
    QSet<QString> m_codeAddresses;
    bool m_alarmDue = false;
    bool m_alarmTold = false;
    qint64 m_alarmToldAt = 0;
    qint64 m_lastWall = 0;
    qint64 m_skew = 0;
    bool m_clockStarted = false;
};

#endif // LOGINTHROTTLE_H
