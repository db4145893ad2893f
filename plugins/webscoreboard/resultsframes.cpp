// REFRESH and UPDATE frames of the local results server.
#include "lapvanewebscoreboardplugin.h"
#include "resultsrow.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

const QString keyResults = QStringLiteral("results");
const QString keySortMode = QStringLiteral("sortMode");
const QString keyBestLapInfo = QStringLiteral("bestLapInfo");
const QString keyCompetitorId = QStringLiteral("competitorId");
// A mark goes under key "1" of a field, beside the value under "0"; a field whose value earns no
// mark has no "1" at all.
const QString markPersonal = QStringLiteral("personalBest");
const QString markTotal = QStringLiteral("totalBest");

// An absent key becomes an explicit null. Inserting the undefined value itself would make
// QJsonObject drop the key, and the reader could not tell an empty value from an unknown one.
QJsonValue copied(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

// Scoreboard apps count the length in UTF-16 units, not bytes.
int utf16Length(const QByteArray &utf8)
{
    // An accented letter may take 2 bytes but is 1 unit, while an emoji outside the basic plane
    // takes 4 bytes and is 2 units, so neither the byte count nor the number of characters would
    // do.
    return QString::fromUtf8(utf8).size();
}

// The number that follows a field name's prefix: optional sign and digits, 0 when none.
int trailingIndex(const QString &rest)
{
    // Reading stops at the first character that is not a digit: "2" gives 2, "-3" gives -3,
    // "12abc" gives 12, and "abc" or an empty text gives 0.
    int i = 0;
    bool negative = false;
    if (i < rest.size() && (rest.at(i) == QLatin1Char('+') || rest.at(i) == QLatin1Char('-'))) {
        negative = rest.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 n = 0;
    bool any = false;
    while (i < rest.size() && rest.at(i).isDigit() && n < 1000000000) {
        n = n * 10 + rest.at(i).digitValue();
        ++i;
        any = true;
    }
    if (!any)
        return 0;
    return int(negative ? -n : n);
}

// A key for indexing previous rows by their competitor id (JSON equality).
QString idKey(const QJsonValue &value)
{
    // The leading letter keeps the JSON types apart: the number 1 becomes "d1" and the string "1"
    // becomes "s1", so they do not match each other in the hash.
    switch (value.type()) {
    case QJsonValue::Double: {
        // Whole numbers (every id in practice) print the same digits without the slow
        // shortest-form search.
        const double d = value.toDouble();
        // A double holds whole numbers below 1e15 exactly and they fit in 64 bits, so the cast
        // loses nothing: 17.0 becomes "d17".
        if (d == std::floor(d) && std::fabs(d) < 1e15 && !std::signbit(d))
            return QStringLiteral("d") + QString::number(qint64(d));
        // Seventeen significant digits are enough to tell any two doubles apart, so two different
        // fractions cannot share a key.
        return QStringLiteral("d") + QString::number(d, 'g', 17);
    }
    case QJsonValue::String: return QStringLiteral("s") + value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("t") : QStringLiteral("f");
    case QJsonValue::Null: return QStringLiteral("n");
    case QJsonValue::Undefined: return QStringLiteral("u");
    // QJsonObject keeps its keys sorted, so equal objects print the same text whatever order they
    // were filled in.
    default: return QStringLiteral("j") + QString::fromUtf8(QJsonDocument(value.isArray()
                                            ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject())).toJson(QJsonDocument::Compact));
    }
}

// Gives the name under which a row stands in the frame's results object. The number 17 and the
// string "17" both give "17"; formatting with no decimals keeps large ids out of exponent form.
// Other types give an empty key.
QString resultKey(const QJsonValue &id)
{
    if (id.isDouble())
        return QString::number(id.toDouble(), 'f', 0);
    if (id.isString())
        return id.toString();
    return QString();
}

} // namespace

// Builds the line that goes before a JSON body: a REFRESH body of 120 units gives
// STARTJSON:120:REFRESH between line breaks. The length covers the body alone, so the header must
// be made from the finished body.
QByteArray LapvaneWebScoreboardPlugin::frameHeader(const QByteArray &body, const char *kind)
{
    return QByteArray("\r\nSTARTJSON:") + QByteArray::number(utf16Length(body)) + ':' + kind + "\r\n";
}

// Maps the stored run info to the frame's own names, for example raceName to eventName and
// timeElapsed to elapsedTime, and returns header and body together. The caller gets the same
// object back in refreshObject, without having to parse the frame.
QByteArray LapvaneWebScoreboardPlugin::buildRefreshFrame(QJsonObject &refreshObject) const
{
    const QJsonObject info = lastRunInfo;
    QJsonObject r;
    r.insert(QStringLiteral("eventName"), copied(info, QStringLiteral("raceName")));
    r.insert(QStringLiteral("runName"), copied(info, QStringLiteral("runName")));
    r.insert(QStringLiteral("flagState"), copied(info, QStringLiteral("flagStatus")));
    r.insert(QStringLiteral("elapsedTime"), copied(info, QStringLiteral("timeElapsed")));
    // The value is widened to 64 bits before the multiplication, so a large one cannot overflow
    // int. 90 becomes 90000, and a missing value becomes 0 rather than null.
    r.insert(QStringLiteral("timeToGo"), qint64(info.value(QStringLiteral("timeToGo")).toInt()) * 1000);
    r.insert(QStringLiteral("lapsToGo"), copied(info, QStringLiteral("lapsToGo")));
    r.insert(QStringLiteral("sortMode"), copied(info, QStringLiteral("sortMode")));
    r.insert(QStringLiteral("finishParam"), copied(info, QStringLiteral("finishParam")));
    const QString finishType = info.value(QStringLiteral("finishType")).toString();
    // The text becomes a number: 1 for a finish by laps, 2 for a finish by time and 0 for anything
    // else, a missing value included.
    const int type = finishType == QLatin1String("finishByLaps") ? 1 : finishType == QLatin1String("finishByTime") ? 2 : 0;
    r.insert(QStringLiteral("finishType"), type);
    // finishParam is a number of laps just in this case. For other finish types the totalLaps key
    // is left out, not set to null.
    if (type == 1)
        r.insert(QStringLiteral("totalLaps"), copied(info, QStringLiteral("finishParam")));
    refreshObject = r;
    const QByteArray body = QJsonDocument(r).toJson(QJsonDocument::Compact);
    return frameHeader(body, "REFRESH") + body;
}

// Builds a row per competitor from lastResults and compares it with lastSent, which has the shape
// of newState. The returned frame carries full rows for new competitors and changed fields for
// known ones; webSocketUpdate is the same object with the passings added, and newState keeps the
// complete rows as the base for a later comparison. It also sets totalBestLapTime and
// totalBestSectors, which must happen before buildResultField is called.
QByteArray LapvaneWebScoreboardPlugin::buildUpdateFrame(const QJsonArray &dataSet, const QJsonObject &lastSent,
                                                        QJsonObject &webSocketUpdate, QJsonObject &newState)
{
    const bool forceUpdate = lastResults.value(QStringLiteral("forceUpdate")).toBool(false);
    const QJsonArray all = lastResults.value(keyResults).toArray();
    const QJsonArray previousRows = lastSent.value(keyResults).toArray();

    QVector<QJsonObject> competitors;
    competitors.reserve(all.size());
    for (const QJsonValue &value : all) {
        const QJsonObject c = value.toObject();
        // Deleted competitors are dropped before the leader and the row before are picked, so
        // neither can be a competitor that is not shown.
        if (!c.value(QStringLiteral("deletedCompetitor")).toBool(false))
            competitors.append(c);
    }
    const QJsonObject leader = competitors.isEmpty() ? QJsonObject() : competitors.first();

    totalBestLapTime = lastResults.value(QStringLiteral("totalBestLapTime")).toInt();
    // The bests are reset first because the payload may lack a sector; without this a best of an
    // earlier payload would go on handing out totalBest marks.
    std::fill(std::begin(totalBestSectors), std::end(totalBestSectors), 0);
    const QJsonObject bestSectors = lastResults.value(QStringLiteral("totalBestSectors")).toObject();
    for (auto it = bestSectors.begin(); it != bestSectors.end(); ++it) {
        const QString key = it.key();
        if (!key.startsWith(QLatin1Char('S')))
            continue;
        bool ok = false;
        const int n = key.midRef(1).toInt(&ok);
        // "S3" fills index 2, while "S0", "S9" and "Sx" are skipped, which keeps the index between
        // 0 and 7.
        if (ok && n >= 1 && n <= 8)
            totalBestSectors[n - 1] = it.value().toInt();
    }
    const int sortMode = lastResults.value(keySortMode).toInt();

    // Previous rows by competitor id, so the diff does not rescan them all per competitor.
    QHash<QString, QVector<int>> previousById;
    previousById.reserve(previousRows.size());
    // The same id may stand in several previous rows, so a key holds a list of row indexes instead
    // of a single one.
    for (int i = 0; i < previousRows.size(); ++i)
        previousById[idKey(previousRows.at(i).toObject().value(keyCompetitorId))].append(i);

    // An entry that is not a string becomes an empty name, which matches no branch of
    // buildResultField and so gives an empty field.
    QStringList names;
    names.reserve(dataSet.size());
    for (const QJsonValue &entry : dataSet)
        names.append(entry.isString() ? entry.toString() : QString());

    // A competitor's row is built again only when its results row or what the fields read
    // beside it (bests of the run, sort mode, the rows before it) changed: after a passing
    // most rows differ from the payload before only by the clock.
    RowCache &cache = rowCaches[names.join(QChar(0))];
    // The cache is picked by the joined field names, as a cached row fits one list of fields only.
    // The zero character between them keeps the lists "a","bc" and "ab","c" apart.
    const bool leaderEmpty = leader.isEmpty();
    // These values decide marks and the choice between race and qualifying values in every row, so
    // a change in one of them drops all the cached rows of this field list. Of the leader, just
    // its presence counts, because buildResultField tests nothing more of it.
    if (cache.sortMode != sortMode || cache.totalBestLapTime != totalBestLapTime || cache.leaderEmpty != leaderEmpty
        || !std::equal(std::begin(totalBestSectors), std::end(totalBestSectors), std::begin(cache.totalBestSectors))) {
        cache.rows.clear();
        cache.sortMode = sortMode;
        cache.totalBestLapTime = totalBestLapTime;
        cache.leaderEmpty = leaderEmpty;
        std::copy(std::begin(totalBestSectors), std::end(totalBestSectors), std::begin(cache.totalBestSectors));
    }
    QHash<QString, CachedRow> nowCached;
    nowCached.reserve(competitors.size());

    QJsonObject results;
    QJsonArray rows;
    for (int i = 0; i < competitors.size(); ++i) {
        const QJsonObject &c = competitors.at(i);
        const QJsonObject previous = i > 0 ? competitors.at(i - 1) : QJsonObject();
        const QString cacheKey = idKey(c.value(keyCompetitorId));
        const auto cached = cache.rows.constFind(cacheKey);
        QJsonObject row;
        // A cached row is reused if its source differs at most by the clock and it still has, or
        // still lacks, a row before it, on which "gap" depends. The last test covers duplicate
        // ids: the cache holds the first row with an id, so a second one in the same pass is built
        // afresh.
        if (cached != cache.rows.constEnd() && cached->previousEmpty == previous.isEmpty()
            && ResultsRow::sameButClock(cached->source, c) && !nowCached.contains(cacheKey)) {
            row = cached->row;
        } else {
            for (const QString &name : qAsConst(names))
                row.insert(name, buildResultField(c, name, sortMode, leader, previous));
            row.insert(keyCompetitorId, c.value(keyCompetitorId));
        }
        if (!nowCached.contains(cacheKey))
            nowCached.insert(cacheKey, CachedRow{c, row, previous.isEmpty()});

        QJsonObject out;
        bool include = true;
        // With nothing sent before there is no base to compare with, so the row goes out in full.
        if (previousRows.isEmpty()) {
            out = row;
        } else {
            bool found = false, changed = false;
            const auto hit = previousById.constFind(cacheKey);
            if (hit != previousById.constEnd()) {
                for (int p : hit.value()) {
                    const QJsonObject prev = previousRows.at(p).toObject();
                    found = true;
                    // The row sent before, unchanged (mostly the same object): nothing differs.
                    if (prev == row)
                        continue;
                    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
                        // When competitorId is a number or a string, toObject() gives an empty
                        // object on both sides. It therefore counts as equal and stays out of a
                        // partial row; the key in results tells whose row it is.
                        if (!sameJsonObject(it.value().toObject(), prev.value(it.key()).toObject())) {
                            // A changed field goes out whole. If just the position moves from 3 to
                            // 2, out becomes {"pos":{"0":2}}.
                            out.insert(it.key(), it.value());
                            changed = true;
                        }
                    }
                }
            }
            // There are three outcomes: a new id or a forced update sends the full row, a known id
            // with differences sends those fields, and a known id without any is left out of the
            // frame.
            if (!found || forceUpdate)
                out = row;
            else if (!changed)
                include = false;
        }
        if (include)
            results.insert(resultKey(row.value(keyCompetitorId)), out);
        // The complete row is kept even when the frame carries a part of it or nothing, since the
        // next comparison needs every field.
        rows.append(row);
    }
    // The cache now holds the rows of this pass alone, so competitors who left the results do not
    // pile up in it.
    cache.rows.swap(nowCached);

    QJsonArray passings;
    const QJsonArray lastPassings = lastResults.value(QStringLiteral("lastPassings")).toArray();
    for (const QJsonValue &value : lastPassings) {
        const QJsonObject p = value.toObject();
        QJsonObject entry;
        entry.insert(keyCompetitorId, copied(p, keyCompetitorId));
        entry.insert(QStringLiteral("passType"), copied(p, QStringLiteral("passType")));
        entry.insert(QStringLiteral("pos"), copied(p, QStringLiteral("pos")));
        entry.insert(QStringLiteral("lastLapTime"), copied(p, QStringLiteral("lastLapTime")));
        entry.insert(QStringLiteral("posChange"), p.value(QStringLiteral("posChange")).toInt());
        const QString type = p.value(QStringLiteral("passType")).toString();
        // pass_type names the display field that the passing fills: LAP gives last_lap_time_1 and
        // S2 gives last_sector_2. Other types give null.
        QJsonValue passField(QJsonValue::Null);
        if (type == QLatin1String("LAP"))
            passField = QStringLiteral("last_lap_time_1");
        else if (type == QLatin1String("S1") || type == QLatin1String("S2") || type == QLatin1String("S3"))
            passField = QStringLiteral("last_sector_") + type.mid(1);
        entry.insert(QStringLiteral("pass_type"), passField);
        passings.append(entry);
    }

    QJsonObject update;
    update.insert(keyResults, results);
    update.insert(keySortMode, copied(lastResults, keySortMode));
    // Unlike sortMode, missing lap info becomes an empty object rather than null.
    update.insert(keyBestLapInfo, lastResults.value(keyBestLapInfo).toObject());
    // The passings are added to this copy after update is complete, so the frame's body, made from
    // update, does not contain them.
    webSocketUpdate = update;
    webSocketUpdate.insert(QStringLiteral("lastPassings"), passings);
    newState = QJsonObject{{keyResults, rows}, {keySortMode, update.value(keySortMode)},
                           {keyBestLapInfo, update.value(keyBestLapInfo)}};
    const QByteArray body = QJsonDocument(update).toJson(QJsonDocument::Compact);
    return frameHeader(body, "UPDATE") + body;
}

// Returns one field as an object with the value under "0" and, for some times, a mark under "1";
// an empty object means there is nothing to show. Whatever it reads beside c and name must also be
// tested by the cache check in buildUpdateFrame, otherwise a cached row would keep an outdated
// value.
QJsonObject LapvaneWebScoreboardPlugin::buildResultField(const QJsonObject &c, const QString &name, int sortMode,
                                                         const QJsonObject &leader, const QJsonObject &previous) const
{
    // Sort mode 0 selects the qualifying values and any other number the race values.
    const bool race = sortMode != 0;
    const QString zero = QStringLiteral("0");
    const QString one = QStringLiteral("1");
    QJsonObject field;

    if (name == QLatin1String("pos")) {
        field.insert(zero, c.value(race ? QStringLiteral("racePos") : QStringLiteral("qualPos")).toInt());
    } else if (name == QLatin1String("num") || name == QLatin1String("name")) {
        field.insert(zero, c.value(name)); // an absent value leaves the field empty
    } else if (name == QLatin1String("best_lap_time")) {
        const int best = c.value(QStringLiteral("bestLapTime")).toInt();
        field.insert(zero, best);
        // totalBestLapTime is 0 when the payload has none, so a time of 0 must not match it. A
        // competitor without a best lap still gets the personalBest mark here.
        field.insert(one, best != 0 && best == totalBestLapTime ? markTotal : markPersonal);
    } else if (name.startsWith(QLatin1String("last_lap_time_"))) {
        const int n = trailingIndex(name.mid(14));
        const QJsonArray laps = c.value(QStringLiteral("lapsList")).toArray();
        // Lap numbers count from 1, so "last_lap_time_2" reads index 1. A number beyond the list
        // gives 0 without a mark.
        if (n < 1 || n > laps.size()) {
            field.insert(zero, 0);
        } else {
            const int time = laps.at(n - 1).toObject().value(QStringLiteral("lapTime")).toInt();
            field.insert(zero, time);
            // The run's best is tested first: a lap that is both the run's and the competitor's
            // best shows totalBest.
            if (time != 0 && time == totalBestLapTime)
                field.insert(one, markTotal);
            else if (time != 0 && time == c.value(QStringLiteral("bestLapTime")).toInt())
                field.insert(one, markPersonal);
        }
    } else if (name.startsWith(QLatin1String("last_sector_"))) {
        const int n = trailingIndex(name.mid(12));
        const QString key = QStringLiteral("S") + QString::number(n);
        const int v = c.value(QStringLiteral("lastSectors")).toObject().value(key).toInt();
        field.insert(zero, v);
        // The range test protects the array index. A sector outside 1 to 8 can still show its
        // value, with a personalBest mark at most.
        if (v != 0 && n >= 1 && n <= 8 && v == totalBestSectors[n - 1])
            field.insert(one, markTotal);
        else if (v != 0 && v == c.value(QStringLiteral("bestSectors")).toObject().value(key).toInt())
            field.insert(one, markPersonal);
    } else if (name == QLatin1String("laps_count")) {
        field.insert(zero, c.value(QStringLiteral("laps")));
    } else if (name.startsWith(QLatin1String("best_sector_"))) {
        const int n = trailingIndex(name.mid(12));
        const QString key = QStringLiteral("S") + QString::number(n);
        const QJsonObject best = c.value(QStringLiteral("bestSectors")).toObject();
        // A sector without a best leaves the field empty, whereas last_sector_ gives 0 for a
        // missing time.
        if (best.contains(key)) {
            const int v = best.value(key).toInt();
            field.insert(zero, v);
            field.insert(one, v != 0 && n >= 1 && n <= 8 && v == totalBestSectors[n - 1] ? markTotal : markPersonal);
        }
    } else if (name == QLatin1String("combined_best_lap_time")) {
        // Without a best lap the sum stays 0, even if some sectors already have a best time.
        if (c.value(QStringLiteral("bestLapTime")).toInt() == 0) {
            field.insert(zero, 0);
        } else {
            int sum = 0;
            const QJsonObject best = c.value(QStringLiteral("bestSectors")).toObject();
            // Sector bests of 20100, 25300 and 18400 give 63800.
            for (auto it = best.begin(); it != best.end(); ++it)
                sum += it.value().toInt();
            field.insert(zero, sum);
        }
    } else if (name == QLatin1String("diff")) {
        if (!leader.isEmpty())
            field.insert(zero, c.value(race ? QStringLiteral("raceDiff") : QStringLiteral("qualDiff")).toInt());
    } else if (name == QLatin1String("gap")) {
        // The first row has no one ahead and leaves the field empty. The gap is copied with its
        // JSON type, so a text passes through, while diff is forced to a whole number.
        if (!previous.isEmpty())
            field.insert(zero, c.value(race ? QStringLiteral("raceGap") : QStringLiteral("qualGap")));
    } else if (name == QLatin1String("pos_change")) {
        field.insert(zero, c.value(QStringLiteral("posChange")).toInt());
    } else if (name == QLatin1String("competitor_state")) {
        // State 5 alone fills this field; for every other state it stays empty.
        if (c.value(QStringLiteral("state")).toInt() == 5)
            field.insert(zero, 1);
    }
    return field;
}

bool LapvaneWebScoreboardPlugin::sameJsonObject(const QJsonObject &a, const QJsonObject &b)
{
    // Once the sizes match, finding each key of a in b with an equal value is enough; b cannot
    // hold an extra key.
    if (a.size() != b.size())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        // A key that b lacks reads as undefined, which differs from any plain value stored in a.
        const QJsonValue other = b.value(it.key());
        if (it.value().isObject()) {
            if (!sameJsonObject(it.value().toObject(), other.toObject()))
                return false;
        } else if (it.value() != other) {
            return false;
        }
    }
    return true;
}
