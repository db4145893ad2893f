/*
 * Decides whether a cash-desk request may be carried out, and answers with the reason when it may
 * not. loggedIn() and linkClosed() keep the set of connections with a login; refusal() reads that
 * set first, then the cashier token, then the limits on the request's own data, and stops at the
 * first reason found. Refunds have a separate check, refundRefusal(), which measures the sum
 * against paidFor() and uses no login state.
 */
#include "cashdeskguard.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString keyLinkGuid = QStringLiteral("linkGuid");
const QString keyRunCount = QStringLiteral("runCount");

// What a cashier's app asks before anyone has logged in on it. The local link server empties
// the PIN codes in whatever such a connection receives.
const QSet<QString> &openRequests()
{
    static const QSet<QString> names{QStringLiteral("cashier_login"), QStringLiteral("run_queue"),
                                     QStringLiteral("get_available_cars")};
    return names;
}

// These requests need a login on the connection and also a token that the caller's tokenKnown
// accepts.
const QSet<QString> &needToken()
{
    static const QSet<QString> names{QStringLiteral("pay_and_seat_to_runs"), QStringLiteral("refund_tickets")};
    return names;
}

} // namespace

bool CashDeskGuard::openToAll(const QString &request)
{
    return openRequests().contains(request);
}

// An empty link id is not stored, so requests that carry no link id cannot share one login.
void CashDeskGuard::loggedIn(const QString &linkGuid)
{
    if (linkGuid.isEmpty())
        return;
    // Room is made only for a link not yet held; a repeated login replaces its own entry and
    // pushes nobody out.
    if (!m_links.contains(linkGuid) && m_links.size() >= maxRememberedLinks) {
        // Dereferencing a QHash iterator gives the value, so the smallest element is the lowest
        // login number, the oldest login.
        auto oldest = std::min_element(m_links.begin(), m_links.end());
        m_links.erase(oldest);
    }
    // The number grows with each login, so logging in again also makes the link the newest.
    m_links.insert(linkGuid, ++m_logins);
}

bool CashDeskGuard::hasLoggedIn(const QString &linkGuid) const
{
    return !linkGuid.isEmpty() && m_links.contains(linkGuid);
}

void CashDeskGuard::linkClosed(const QString &linkGuid)
{
    m_links.remove(linkGuid);
}

QString CashDeskGuard::nameRefusal(const QJsonObject &person)
{
    for (const char *key : {"firstName", "lastName", "midName"}) {
        const QString name = person.value(QLatin1String(key)).toString();
        // The length counts UTF-16 units, so a character outside the basic plane counts as two.
        if (name.size() > maxNameLength)
            return QStringLiteral("%1 longer than %2 characters").arg(QLatin1String(key)).arg(maxNameLength);
        if (!name.isValidUtf16())
            return QStringLiteral("%1 is not valid text").arg(QLatin1String(key));
    }
    return QString();
}

QString CashDeskGuard::runCountRefusal(const QJsonObject &person)
{
    if (!person.contains(keyRunCount))
        return QString();
    // Read as the check-in list reads it: a number or a text holding one.
    bool ok = false;
    // Both 12 and "12" give 12 here. Text that holds no number leaves ok false and is not refused
    // for its count.
    const int count = person.value(keyRunCount).toVariant().toInt(&ok);
    if (ok && (count < 0 || count > maxRunsPerRequest))
        return QStringLiteral("run count %1 outside 0..%2").arg(count).arg(maxRunsPerRequest);
    return QString();
}

QString CashDeskGuard::refusal(const QJsonObject &payload, const std::function<bool(const QString &)> &tokenKnown) const
{
    const QString request = payload.value(QStringLiteral("request")).toString();
    const QJsonObject data = payload.value(QStringLiteral("requestData")).toObject();
    // A request name missing from openRequests(), an unknown or empty one included, needs a login.
    if (!openToAll(request) && !hasLoggedIn(payload.value(keyLinkGuid).toString()))
        return QStringLiteral("no cashier has logged in on this connection");
    if (needToken().contains(request) && !tokenKnown(data.value(QStringLiteral("cashierToken")).toString()))
        return QStringLiteral("missing or unknown cashier token");
    if (request == QLatin1String("add_new_run")) {
        const QJsonValue count = data.value(QStringLiteral("runsCount"));
        if (count.isDouble() && count.toDouble() > maxRunsPerRequest)
            return QStringLiteral("more than %1 runs asked for").arg(maxRunsPerRequest);
    } else if (request == QLatin1String("add_new_checkin") || request == QLatin1String("update_client_data")) {
        QString why = nameRefusal(data);
        if (why.isEmpty() && request == QLatin1String("add_new_checkin"))
            why = runCountRefusal(data);
        // Kids must keep the same limits as the registration itself. The loop ends at the first
        // reason, so the parent's reason is reported before a kid's.
        for (const QJsonValue &kid : data.value(QStringLiteral("subItems")).toArray()) {
            if (!why.isEmpty())
                break;
            why = nameRefusal(kid.toObject());
            if (why.isEmpty())
                why = runCountRefusal(kid.toObject());
        }
        return why;
    }
    return QString();
}

// For a kid with runCount 3 and price 500 this gives 1500, whatever its own paySum says; a record
// without parentUuid gives its paySum. Missing numbers count as 0.
double CashDeskGuard::paidFor(const QJsonObject &racer)
{
    // A kid's runs are part of its parent's sum; the kid's own share is its runs at its price.
    if (!racer.value(QStringLiteral("parentUuid")).toString().isEmpty())
        return racer.value(keyRunCount).toDouble(0) * racer.value(QStringLiteral("price")).toDouble(0);
    return racer.value(QStringLiteral("paySum")).toDouble(0);
}

QString CashDeskGuard::refundRefusal(double sum, int count, const QJsonObject &racer, int holders)
{
    // NaN must be stopped here: it compares false with everything, so the later test against the
    // paid sum would let it through.
    if (!std::isfinite(sum) || sum < 0)
        return QStringLiteral("refund sum %1 is not a sum of money").arg(sum);
    const double paid = paidFor(racer);
    // Sums are kept to two decimals: half a kopeck is rounding, not money.
    if (sum > paid + 0.005)
        return QStringLiteral("refund of %1 is more than the %2 paid").arg(sum).arg(paid);
    // With 2 queued runs, a count of 0 to 2 passes and 3 is refused.
    if (count < 0 || count > holders)
        return QStringLiteral("%1 tickets to refund, the racer holds %2").arg(count).arg(holders);
    return QString();
}
