#ifndef LOGINTHROTTLE_H
#define LOGINTHROTTLE_H

#include <QHash>
#include <QString>

// Slows down the guessing of cashier access codes (four digits, so 10,000 of them). An address
// may get a few codes wrong and is answered at once; past that it may try one code after a
// wait that doubles with every further wrong code, and the slowed addresses together may try one
// code per shared interval, so that many addresses do not add up to a fast search. An address's
// failures are forgotten an hour after its last one.
class LoginThrottle
{
public:
    static constexpr int freeFailures = 5;
    static constexpr qint64 firstDelayMs = 3000;
    static constexpr qint64 maxDelayMs = 5 * 60 * 1000;
    static constexpr qint64 sharedIntervalMs = 3000;
    static constexpr qint64 forgetAfterMs = 60 * 60 * 1000;
    static constexpr int maxAddresses = 4096;

    // How long the address must still wait before a code of its is looked up; 0: at once.
    qint64 waitMs(const QString &address, qint64 nowMs) const;
    // A code from the address was looked up (or was empty) and named no cashier.
    void failed(const QString &address, qint64 nowMs);
    // The address's wrong codes that still count.
    int failures(const QString &address, qint64 nowMs) const;

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailureAt = 0;
        qint64 nextTryAt = 0;
    };
    static bool forgotten(const Entry &e, qint64 nowMs);
    void makeRoom(qint64 nowMs);

    QHash<QString, Entry> m_addresses;
    qint64 m_sharedNextTryAt = 0;
};

#endif // LOGINTHROTTLE_H
