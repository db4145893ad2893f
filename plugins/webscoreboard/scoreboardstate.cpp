/*
 * Packs laps into bytes, empties the run mirror and reads payload values with a fallback.
 * ServerScoreboard uses one ScoreboardState as its lasting mirror, emptied by clearRun for a new
 * run, and another for the changes of one payload, emptied by clearAll.
 */
#include "scoreboardstate.h"

#include <QtEndian>
#include <QJsonValue>

#include <cmath>
#include <limits>

void LapRecord::appendTo(QByteArray &out) const
{
    // Values are written at fixed offsets, as the struct's padding and byte order depend on the
    // platform: nine 4-byte values, the 8-byte timestamp at 36, then flags and sector4 make 52.
    char buf[size];
    qToLittleEndian<qint32>(competitorId, buf + 0);
    qToLittleEndian<qint32>(lapId, buf + 4);
    qToLittleEndian<qint32>(lapNum, buf + 8);
    qToLittleEndian<qint32>(currentLapNum, buf + 12);
    qToLittleEndian<qint32>(lapPosition, buf + 16);
    qToLittleEndian<qint32>(sector1, buf + 20);
    qToLittleEndian<qint32>(sector2, buf + 24);
    qToLittleEndian<qint32>(sector3, buf + 28);
    qToLittleEndian<qint32>(lapTime, buf + 32);
    qToLittleEndian<qint64>(timestamp, buf + 36);
    qToLittleEndian<qint32>(flags, buf + 44);
    // Readers expect the fourth sector after the flags.
    qToLittleEndian<qint32>(sector4, buf + 48);
    out.append(buf, size);
}

void ScoreboardState::clearAll()
{
    runBest.clear();
    runParams.clear();
    results.clear();
    passings.clear();
    laps.clear();
    pitlane.clear();
    sessions.clear();
    comments.clear();
    teams.clear();
    pilots.clear();
    intervals.clear();
    changes.clear();
    lapsTail.clear();
    raceParams = QJsonObject();
}

void ScoreboardState::clearRun()
{
    results.clear();
    runParams.clear();
    runBest.clear();
    passings.clear();
    laps.clear();
    pitlane.clear();
    sessions.clear();
    comments.clear();
    intervals.clear();
    changes.clear();
    lapsTail.clear();
}

bool sameLapsTailEntry(const ScoreRecord &a, const ScoreRecord &b)
{
    return a.value(FieldId::COMPETITOR_ID) == b.value(FieldId::COMPETITOR_ID)
        && a.value(FieldId::LAST_LAP_TIME_1) == b.value(FieldId::LAST_LAP_TIME_1);
}

namespace JsonRead {

int toInt(const QJsonValue &v, int def)
{
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    // The range is tested before the cast, which would be undefined outside int; 12.5 and 3e9 both
    // give def.
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return def;
    return int(d);
}

qint64 toInt64(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        // A text must be a number as a whole: "120" gives 120, "12x" gives 0.
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString toString(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString();
}

} // namespace JsonRead
