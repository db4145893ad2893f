#include "topresultslist.h"

#include <QVariant>

#include <algorithm>
#include <atomic>

namespace {

// One run's entries, by its GUID: a run keeps it when its id changes on storing. Entries without
// one come from stored runs, whose ids a live run's provisional id may repeat.
bool sameRun(const QJsonObject &entry, const QString &guid, int runId)
{
    if (!guid.isEmpty())
        return entry.value(QStringLiteral("runGuid")).toString() == guid;
    return entry.value(QStringLiteral("runId")).toInt(-1) == runId;
}

qint64 timestampOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("timestamp")).toVariant().toLongLong();
}

} // namespace

qint64 TopResultsList::lapTimeOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("bestLapTime")).toVariant().toLongLong();
}

bool TopRunEntries::Row::sameAs(const Row &other) const
{
    return lapTime == other.lapTime && bestLapTime == other.bestLapTime && competitorId == other.competitorId
        && model == other.model && name == other.name && num == other.num;
}

TopRunEntries::TopRunEntries(const QJsonObject &update, bool activeRun, const TopRunEntries *previous)
    : guid(update.value(QStringLiteral("runGuid")).toString())
    , runIdValue(update.value(QStringLiteral("runId")))
    , runStartValue(update.value(QStringLiteral("runStartTs")))
    , active(activeRun)
{
    runId = runIdValue.toInt(-1);
    timestamp = runStartValue.toVariant().toLongLong();
    const QJsonArray results = update.value(QStringLiteral("results")).toArray();
    rows.reserve(results.size());
    for (const QJsonValue &v : results) {
        const QJsonObject row = v.toObject();
        Row r;
        r.lapTime = TopResultsList::lapTimeOf(row);
        if (r.lapTime == 0)
            continue;
        r.bestLapTime = row.value(QStringLiteral("bestLapTime"));
        r.competitorId = row.value(QStringLiteral("competitorId"));
        r.model = row.value(QStringLiteral("carModel"));
        r.name = row.value(QStringLiteral("name"));
        r.num = row.value(QStringLiteral("num"));
        rows.append(r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.lapTime < b.lapTime; });

    const bool reuse = previous && sameRunAs(*previous);
    bool allSame = reuse && rows.size() == previous->rows.size();
    // A string read from a row keeps the whole row alive: held here until the next update, it
    // made the run copy every row again to move its session time on. Kept rows are taken from
    // the update before, whose values are copies already.
    auto own = [](QJsonValue &v) {
        if (v.isString())
            v = QJsonValue(v.toString());
    };
    for (int i = 0; i < rows.size(); ++i) {
        Row &r = rows[i];
        if (reuse && i < previous->rows.size() && previous->rows.at(i).sameAs(r)) {
            r = previous->rows.at(i);
            continue;
        }
        allSame = false;
        for (QJsonValue *v : {&r.bestLapTime, &r.competitorId, &r.model, &r.name, &r.num})
            own(*v);
        auto copy = [&r](const QJsonValue &value, const QString &key) {
            if (!value.isUndefined())
                r.entry.insert(key, value);
        };
        copy(r.bestLapTime, QStringLiteral("bestLapTime"));
        copy(r.competitorId, QStringLiteral("competitorId"));
        copy(r.model, QStringLiteral("model"));
        copy(r.name, QStringLiteral("name"));
        copy(r.num, QStringLiteral("num"));
        copy(runIdValue, QStringLiteral("runId"));
        if (!guid.isEmpty())
            r.entry.insert(QStringLiteral("runGuid"), guid);
        copy(runStartValue, QStringLiteral("timestamp"));
        r.entry.insert(QStringLiteral("active"), active);
    }
    static std::atomic<quint64> versions{0};
    m_rowsVersion = allSame ? previous->m_rowsVersion : ++versions;
}

bool TopRunEntries::sameRunAs(const TopRunEntries &other) const
{
    return guid == other.guid && runId == other.runId && runIdValue == other.runIdValue
        && runStartValue == other.runStartValue && active == other.active;
}

bool TopRunEntries::sameRowsAs(const TopRunEntries &other) const
{
    // Entries that share no number may still hold the same rows: merged again, they give the
    // same list, only without the shortcut.
    return m_rowsVersion == other.m_rowsVersion;
}

void TopResultsList::reset(const QJsonArray &list)
{
    m_list = list;
    m_primed = false;
    m_others.clear();
    m_run = TopRunEntries();
}

bool TopResultsList::merge(const TopRunEntries &run, qint64 periodStart)
{
    // The same run in the same period: the list's other entries are those it kept last time,
    // all of the period, in order. Unchanged rows give the same list again.
    if (m_primed && periodStart == m_periodStart && run.sameRunAs(m_run)) {
        if (run.sameRowsAs(m_run))
            return false;
        take(m_others, run, run.timestamp >= periodStart);
        return true;
    }
    QVector<Entry> others;
    others.reserve(m_list.size());
    for (const QJsonValue &v : qAsConst(m_list)) {
        QJsonObject entry = v.toObject();
        if (sameRun(entry, run.guid, run.runId))
            continue;
        entry.insert(QStringLiteral("active"), false);
        if (timestampOf(entry) >= periodStart)
            others.append({lapTimeOf(entry), entry});
    }
    std::stable_sort(others.begin(), others.end(), [](const Entry &a, const Entry &b) { return a.lapTime < b.lapTime; });
    take(others, run, run.timestamp >= periodStart);
    m_periodStart = periodStart;
    m_primed = true;
    return true;
}

void TopResultsList::take(const QVector<Entry> &others, const TopRunEntries &run, bool withRun)
{
    // Both sides are in lap order; on a tie the other runs' entries come first, as a stable
    // sort of them followed by the run's rows would put them.
    const int rowCount = withRun ? run.rows.size() : 0;
    QVector<Entry> kept;
    QJsonArray out;
    int i = 0;
    int j = 0;
    while (out.size() < Size && (i < others.size() || j < rowCount)) {
        if (j >= rowCount || (i < others.size() && !(run.rows.at(j).lapTime < others.at(i).lapTime))) {
            out.append(others.at(i).object);
            kept.append(others.at(i));
            ++i;
        } else {
            out.append(run.rows.at(j).entry);
            ++j;
        }
    }
    m_others = kept;
    m_list = out;
    m_run = run;
}

QJsonArray TopResultsList::mergeFull(const QJsonArray &list, const QJsonObject &update, qint64 periodStart, bool active)
{
    const int runId = update.value(QStringLiteral("runId")).toInt(-1);
    const QString guid = update.value(QStringLiteral("runGuid")).toString();

    QVector<QJsonObject> entries;
    entries.reserve(list.size() + update.value(QStringLiteral("results")).toArray().size());
    for (const QJsonValue &v : list) {
        QJsonObject entry = v.toObject();
        if (sameRun(entry, guid, runId))
            continue;
        entry.insert(QStringLiteral("active"), false);
        entries.append(entry);
    }
    for (const QJsonValue &v : update.value(QStringLiteral("results")).toArray()) {
        const QJsonObject row = v.toObject();
        if (lapTimeOf(row) == 0)
            continue;
        QJsonObject entry;
        auto copy = [&](const char *from, const char *to) {
            const QJsonValue value = row.value(QLatin1String(from));
            if (!value.isUndefined())
                entry.insert(QLatin1String(to), value);
        };
        copy("bestLapTime", "bestLapTime");
        copy("competitorId", "competitorId");
        copy("carModel", "model");
        copy("name", "name");
        copy("num", "num");
        if (update.contains(QStringLiteral("runId")))
            entry.insert(QStringLiteral("runId"), update.value(QStringLiteral("runId")));
        if (!guid.isEmpty())
            entry.insert(QStringLiteral("runGuid"), guid);
        if (update.contains(QStringLiteral("runStartTs")))
            entry.insert(QStringLiteral("timestamp"), update.value(QStringLiteral("runStartTs")));
        entry.insert(QStringLiteral("active"), active);
        entries.append(entry);
    }

    QVector<QJsonObject> kept;
    kept.reserve(entries.size());
    for (const QJsonObject &entry : qAsConst(entries)) {
        if (timestampOf(entry) >= periodStart)
            kept.append(entry);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return lapTimeOf(a) < lapTimeOf(b); });

    QJsonArray out;
    for (int i = 0; i < kept.size() && i < Size; ++i)
        out.append(kept.at(i));
    return out;
}
