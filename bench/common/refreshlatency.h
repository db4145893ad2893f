#ifndef REFRESHLATENCY_H
#define REFRESHLATENCY_H

// What the end-to-end benchmarks measure: a passing from its datagram to the probe's record of
// the first "refresh_run_results" that carries it.

#include "e2etrack.h"
#include "testsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace RefreshLatency {

inline qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

inline bool carries(const QJsonObject &refresh, int transponder)
{
    for (const QJsonValue &v : refresh.value("payload").toObject().value("lastPassings").toArray()) {
        if (v.toObject().value("transponderId").toInt() == transponder)
            return true;
    }
    return false;
}

// The probe's time of the first refresh at or after sentAt carrying the transponder; 0 when none
// came within the limit.
inline qint64 refreshSeenAt(E2E::LogTail &log, int transponder, qint64 sentAt, int timeoutMs = 5000)
{
    qint64 seenAt = 0;
    TestSupport::waitFor([&] {
        for (const QJsonObject &o : log.named("refresh_run_results")) {
            if (qint64(o.value("t").toDouble()) >= sentAt && carries(o, transponder)) {
                seenAt = qint64(o.value("t").toDouble());
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return seenAt;
}

// -1 when nothing was measured, so a report shows it.
inline qint64 percentile(const std::vector<qint64> &sorted, double q)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5))];
}

} // namespace RefreshLatency

#endif // REFRESHLATENCY_H
