/*
 * Works out how long a login code must wait and keeps the counts behind it: failures by address,
 * one token stock for all addresses, and a small separate stock for addresses that logged in
 * lately. Stocks are refilled when a call comes in, from the time passed, so no timer is involved.
 * A caller asks waitMs() first and then reports the outcome through failed(), heldBack() or
 * succeeded(), because waitMs() itself spends nothing. failed() and heldBack() also feed the
 * counts that takeAlarm() hands out.
 */
#include "loginthrottle.h"

#include "clientgate.h"

#include <QHostAddress>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

bool LoginThrottle::isMachineOwn(const QString &address)
{
    return !address.isEmpty() && ClientGate::isMachineOwn(QHostAddress(address));
}

// Turns wall time into time that never decreases by adding each backward jump to m_skew: readings
// of 10000, 7000 and 8000 give 10000, 10000 and 11000. The times kept in entries and stocks are on
// this scale and must not be compared with a raw nowMs.
qint64 LoginThrottle::steady(qint64 nowMs)
{
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_lastWall = nowMs;
    }
    if (nowMs < m_lastWall)
        m_skew += m_lastWall - nowMs;
    m_lastWall = nowMs;
    return nowMs + m_skew;
}

bool LoginThrottle::forgotten(const Entry &e, qint64 t)
{
    return t - e.lastFailureAt >= forgetAfterMs;
}

// Adds the tokens earned since s->at, fractions included, up to size: 18 s at the shared rate of
// one per 36 s add 0.5. Keeping the fraction means that frequent calls lose nothing.
void LoginThrottle::refill(Stock *s, int size, qint64 refillMs, qint64 t)
{
    if (t > s->at)
        s->tokens = std::min<double>(size, s->tokens + double(t - s->at) / double(refillMs));
    s->at = t;
}

void LoginThrottle::refillShared(qint64 t)
{
    if (!m_sharedStarted) {
        m_sharedStarted = true;
        m_shared.at = t;
    }
    refill(&m_shared, sharedStock, sharedRefillMs, t);
    // Full again: whatever guessing there was has stopped for a while; a new one is told anew.
    if (m_shared.tokens >= sharedStock) {
        m_codes = 0;
        m_codeAddresses.clear();
        m_alarmDue = false;
        m_alarmTold = false;
    }
}

// Returns the entry with its stock refilled, or null when the address is unknown or its last login
// is a day old; such an entry is erased here. The pointer goes into m_trusted, so it holds only
// until that hash is changed.
LoginThrottle::Trusted *LoginThrottle::trusted(const QString &address, qint64 t)
{
    const auto it = m_trusted.find(address);
    if (it == m_trusted.end())
        return nullptr;
    if (t - it->since >= trustedForMs) {
        m_trusted.erase(it);
        return nullptr;
    }
    refill(&it->stock, trustedStock, trustedRefillMs, t);
    return &*it;
}

int LoginThrottle::failures(const QString &address, qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    const auto it = m_addresses.constFind(address);
    return it == m_addresses.constEnd() || forgotten(*it, t) ? 0 : it->failures;
}

qint64 LoginThrottle::waitMs(const QString &address, qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    refillShared(t);
    const auto it = m_addresses.constFind(address);
    if (it != m_addresses.constEnd() && !forgotten(*it, t) && it->failures >= freeFailures) {
        // The address's own wait is checked before the exemptions below, so it also holds for
        // trusted addresses and the desk machine.
        const qint64 own = std::min(it->nextTryAt - t, maxDelayMs);
        if (own > 0)
            return own;
    }
    if (m_shared.tokens >= 1 || isMachineOwn(address))
        return 0;
    if (Trusted *own = trusted(address, t)) {
        if (own->stock.tokens >= 1)
            return 0;
    }
    // Time until the shared stock is back at one token: 0.25 tokens give 0.75 * 36000 = 27000 ms,
    // and the floor of -10 gives 396000 ms.
    return std::max<qint64>(1, qint64(std::ceil((1 - m_shared.tokens) * double(sharedRefillMs))));
}

void LoginThrottle::failed(const QString &address, qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    refillShared(t);
    auto it = m_addresses.find(address);
    if (it == m_addresses.end()) {
        makeRoom(t);
        it = m_addresses.insert(address, Entry());
    } else if (forgotten(*it, t)) {
        *it = Entry();
    }
    ++it->failures;
    it->lastFailureAt = t;
    if (it->failures >= freeFailures) {
        // The 5th failure waits 3 s, the 6th 6 s, the 11th 192 s, and from the 12th on the limit
        // of 5 minutes applies. Capping the shift at 30 keeps the product within qint64 however
        // many failures pile up.
        const int doublings = std::min(it->failures - freeFailures, 30);
        it->nextTryAt = t + std::min(firstDelayMs << doublings, maxDelayMs);
    }

    if (isMachineOwn(address)) {
        countCode(address, t);
        return;
    }
    // The shared stock first; a cashier's address falls back on its own.
    Trusted *own = m_shared.tokens >= 1 ? nullptr : trusted(address, t);
    // A failure that neither stock can pay for still lowers the shared one, down to -10, which
    // lengthens the wait for those who depend on it.
    if (own && own->stock.tokens >= 1)
        own->stock.tokens -= 1;
    else
        m_shared.tokens = std::max<double>(m_shared.tokens - 1, -sharedStock);
    countCode(address, t);
}

// Spends no token and adds no failure, so coming too early lengthens no wait; the code only counts
// towards the alarm.
void LoginThrottle::heldBack(const QString &address, qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    refillShared(t);
    countCode(address, t);
}

void LoginThrottle::countCode(const QString &address, qint64 t)
{
    ++m_codes;
    if (m_codeAddresses.size() < maxAddresses)
        m_codeAddresses.insert(address);
    // Told when the stock runs dry, and again every hour it stays dry: a long search is not
    // hidden behind the first notice.
    if (m_shared.tokens < 1 && (!m_alarmTold || t - m_alarmToldAt >= renoticeMs))
        m_alarmDue = true;
}

bool LoginThrottle::succeeded(const QString &address, qint64 nowMs)
{
    // A request without an address is no device of its own; the desk machine needs no stock.
    if (address.isEmpty() || isMachineOwn(address))
        return false;
    const qint64 t = steady(nowMs);
    auto it = m_trusted.find(address);
    // Taken before the insert and the renewal below, which would make the address look known. An
    // expired entry counts as new too, though it keeps its stock.
    const bool isNew = it == m_trusted.end() || t - it->since >= trustedForMs;
    if (it == m_trusted.end()) {
        if (m_trusted.size() >= maxTrustedAddresses) {
            auto oldest = std::min_element(m_trusted.begin(), m_trusted.end(),
                                           [](const Trusted &a, const Trusted &b) { return a.since < b.since; });
            m_trusted.erase(oldest);
        }
        it = m_trusted.insert(address, Trusted{t, Stock{trustedStock, t}});
    }
    it->since = t;
    return isNew;
}

QJsonArray LoginThrottle::known(qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    QJsonArray entries;
    for (auto it = m_trusted.cbegin(); it != m_trusted.cend(); ++it) {
        // The skew ends with this object, so a steady time means nothing after a restart; the age
        // is carried over to wall time instead.
        const qint64 age = t - it->since;
        if (age < trustedForMs)
            entries.append(QJsonObject{{"address", it.key()}, {"since", nowMs - age}});
    }
    return entries;
}

QStringList LoginThrottle::knownAddresses(qint64 nowMs)
{
    QStringList addresses;
    for (const QJsonValue &v : known(nowMs))
        addresses.append(v.toObject().value(QStringLiteral("address")).toString());
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

void LoginThrottle::restoreKnown(const QJsonArray &entries, qint64 nowMs)
{
    const qint64 t = steady(nowMs);
    for (const QJsonValue &v : entries) {
        const QJsonObject o = v.toObject();
        const QString address = o.value(QStringLiteral("address")).toString();
        // Written by this program, but a file is outside input all the same.
        if (QHostAddress(address).isNull() || m_trusted.size() >= maxTrustedAddresses)
            continue;
        // A time ahead of the clock (set back since) counts as now.
        const qint64 age = std::max<qint64>(0, nowMs - qint64(o.value(QStringLiteral("since")).toDouble(-1e15)));
        // A missing or non-numeric time was read as -1e15, which makes the age huge and drops the
        // entry here.
        if (age >= trustedForMs)
            continue;
        const qint64 since = t - age;
        auto it = m_trusted.find(address);
        if (it == m_trusted.end())
            m_trusted.insert(address, Trusted{since, Stock{trustedStock, t}});
        else
            it->since = std::max(it->since, since);
    }
}

bool LoginThrottle::takeAlarm(Alarm *alarm)
{
    if (!m_alarmDue)
        return false;
    m_alarmDue = false;
    m_alarmTold = true;
    m_alarmToldAt = m_lastWall + m_skew;
    alarm->codes = m_codes;
    alarm->addresses = m_codeAddresses.size();
    QStringList all(m_codeAddresses.cbegin(), m_codeAddresses.cend());
    std::sort(all.begin(), all.end());
    alarm->someAddresses = all.mid(0, Alarm::namedAddresses);
    // The next notice counts from here.
    m_codes = 0;
    m_codeAddresses.clear();
    return true;
}

void LoginThrottle::makeRoom(qint64 t)
{
    if (m_addresses.size() < maxAddresses)
        return;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        if (forgotten(*it, t))
            it = m_addresses.erase(it);
        else
            ++it;
    }
    // Still full: the address whose last failure is oldest goes.
    if (m_addresses.size() >= maxAddresses) {
        auto oldest = std::min_element(m_addresses.begin(), m_addresses.end(),
                                       [](const Entry &a, const Entry &b) { return a.lastFailureAt < b.lastFailureAt; });
        m_addresses.erase(oldest);
    }
}
