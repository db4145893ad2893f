#include "resultsrow.h"

namespace ResultsRow {

bool sameButClock(const QJsonObject &a, const QJsonObject &b)
{
    static const QString sessionTime = QStringLiteral("sessionTime");
    if (a.size() != b.size())
        return false;
    // Keys are kept in order: one walk over both. Lists and objects the two rows share (the
    // laps of a row the timing service kept) compare by their shared data at once.
    for (auto i = a.constBegin(), j = b.constBegin(); i != a.constEnd(); ++i, ++j) {
        if (i.key() != j.key())
            return false;
        if (i.value() != j.value() && i.key() != sessionTime)
            return false;
    }
    return true;
}

} // namespace ResultsRow
