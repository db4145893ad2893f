/*
 * Turns a run snapshot into JSON documents and puts them on disk. A full save takes its head from
 * runObject(), adds the caller's result array and then streams the laps as text from lapText(). An
 * update arrives as a ready JSON object and is folded into the document already waiting under the
 * same file name. No state is kept between calls: what links one update to the next is the file
 * itself, which writeUpdate() reads back before replacing it.
 */
#include "rundocument.h"

#include "runsnapshot.h"
#include "storedtime.h"
#include "runstoragewriter.h"
#include "safefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>

namespace {
const QString kLaps = QStringLiteral("laps");
const QString kResults = QStringLiteral("results");
const QString kDeletedLaps = QStringLiteral("deletedLaps");
const QString kRemoveFromResults = QStringLiteral("removeFromResultsList");
const QString kLapId = QStringLiteral("lap_id");
const QString kCompetitorId = QStringLiteral("competitor_id");
const QString kRunResultId = QStringLiteral("run_result_id");

// Copies the file's error text out only on failure, so a caller's string stays untouched on
// success; error may be null.
bool commit(SafeFile &f, QString *error)
{
    if (f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}
} // namespace

QString RunDocument::fileName(const QString &folder, const QUuid &guid, const QString &extension)
{
    if (guid.isNull())
        return QString();
    // The extension is appended as given, so it has to bring its own dot.
    return folder + QStringLiteral("/run_") + guid.toString(QUuid::WithBraces) + extension;
}

QJsonObject RunDocument::runObject(const RunSnapshot &snap)
{
    QJsonObject o;
    o.insert(QStringLiteral("uuid"), snap.guid.toString(QUuid::WithBraces));
    o.insert(QStringLiteral("name"), snap.runName);
    o.insert(QStringLiteral("track_config"), snap.trackConfigId);
    o.insert(QStringLiteral("start"), snap.startText);
    // As a double, a whole number stays exact up to 2^53.
    o.insert(QStringLiteral("duration"), double(snap.duration));
    o.insert(QStringLiteral("competitors_count"), snap.competitorsCount);
    o.insert(QStringLiteral("best_lap_time"), snap.bestLap);
    o.insert(QStringLiteral("race_id"), snap.raceId);
    o.insert(QStringLiteral("race_run_id"), snap.raceRunId);
    o.insert(QStringLiteral("race_name"), snap.raceName);
    o.insert(QStringLiteral("additional_data"), snap.additionalData);
    return o;
}

// The row id comes as a separate argument, not from the result. In an update document -1 means a
// new row, which is the value mergeUpdates() looks for.
QJsonObject RunDocument::resultObject(const SnapshotResult &r, qint64 runResultId)
{
    QJsonObject o;
    o.insert(QStringLiteral("race_pos"), r.racePos);
    o.insert(QStringLiteral("qual_pos"), r.qualPos);
    o.insert(QStringLiteral("num"), r.num);
    o.insert(QStringLiteral("model"), r.carModel);
    o.insert(QStringLiteral("name"), r.name);
    o.insert(kCompetitorId, r.competitorId);
    o.insert(QStringLiteral("total_time"), double(r.totalTime));
    o.insert(QStringLiteral("best_lap_time"), r.bestLapTime);
    o.insert(QStringLiteral("laps"), r.laps);
    o.insert(QStringLiteral("best_sectors"), r.bestSectors);
    o.insert(QStringLiteral("penalties"), r.penalties);
    o.insert(QStringLiteral("client_id"), r.clientId);
    o.insert(QStringLiteral("competitor_state"), r.competitorState);
    o.insert(QStringLiteral("qual_diff"), double(r.qualDiff));
    o.insert(QStringLiteral("race_diff"), double(r.raceDiff));
    o.insert(QStringLiteral("qual_gap"), double(r.qualGap));
    o.insert(QStringLiteral("race_gap"), double(r.raceGap));
    o.insert(kRunResultId, double(runResultId));
    o.insert(QStringLiteral("points"), r.points);
    return o;
}

QJsonObject RunDocument::lapObject(const SnapshotLap &l)
{
    QJsonObject o;
    o.insert(kLapId, l.lapId);
    o.insert(QStringLiteral("lap_time"), l.lapTime);
    o.insert(QStringLiteral("lap_num"), l.lapNum);
    o.insert(QStringLiteral("lap_timestamp"), StoredTime::text(l.timestamp));
    o.insert(kCompetitorId, l.competitorId);
    o.insert(QStringLiteral("pilot_id"), l.pilotId);
    o.insert(QStringLiteral("car_id"), l.carId);
    o.insert(QStringLiteral("lap_type"), l.lapType);
    o.insert(QStringLiteral("lap_flags"), l.lapFlags);
    o.insert(QStringLiteral("lap_pos"), l.lapPos);
    o.insert(QStringLiteral("client_id"), l.clientId);
    QJsonArray sectors;
    for (int t : l.sectors)
        sectors.append(t);
    o.insert(QStringLiteral("sectors"), sectors);
    o.insert(QStringLiteral("sum_sectors"), l.sumSectors);
    return o;
}

// Must yield the same keys and values as lapObject(), so a field added there belongs here too. The
// keys stand in alphabetical order, as QJsonObject would write them. Nothing is escaped: the
// timestamp is the one text value and goes between the quotes as it is.
QByteArray RunDocument::lapText(const SnapshotLap &l, const QByteArray &indent)
{
    QByteArray out;
    // Only a starting size; a lap with many sectors makes the array grow.
    out.reserve(400 + indent.size() * 16);
    const QByteArray in = indent + "    ";
    // JSON allows no comma after the last member, so the final call passes last = true.
    auto num = [&](const char *key, qint64 v, bool last = false) {
        out.append(in).append('"').append(key).append("\": ").append(QByteArray::number(v));
        out.append(last ? "\n" : ",\n");
    };
    out.append(indent).append("{\n");
    num("car_id", l.carId);
    num("client_id", l.clientId);
    num("competitor_id", l.competitorId);
    num("lap_flags", l.lapFlags);
    num("lap_id", l.lapId);
    num("lap_num", l.lapNum);
    num("lap_pos", l.lapPos);
    num("lap_time", l.lapTime);
    out.append(in).append("\"lap_timestamp\": \"").append(StoredTime::text(l.timestamp).toLatin1()).append("\",\n");
    num("lap_type", l.lapType);
    num("pilot_id", l.pilotId);
    out.append(in).append("\"sectors\": [");
    for (int i = 0; i < l.sectors.size(); ++i) {
        out.append(i ? ",\n" : "\n").append(in).append("    ").append(QByteArray::number(l.sectors.at(i)));
    }
    // Without sectors the bracket closes on the same line, giving "sectors": [], while a filled
    // list ends its last number's line first and puts the bracket on a line of its own.
    out.append(l.sectors.isEmpty() ? "],\n" : "\n").append(l.sectors.isEmpty() ? QByteArray() : in + "],\n");
    num("sum_sectors", l.sumSectors, true);
    out.append(indent).append('}');
    return out;
}

bool RunDocument::writeFull(const QString &file, const RunSnapshot &snap, const QJsonArray &results,
                            bool cleanBeforeSave, QString *error)
{
    SafeFile f(file);
    if (!f.open()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QJsonObject head = runObject(snap);
    head.insert(kResults, results);
    head.insert(QStringLiteral("cleanBeforeSave"), cleanBeforeSave);
    // The laps are streamed one object at a time: a long run's lap list is never held twice.
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Indented).trimmed();
    // trimmed() has removed the final line break, so the last byte is the head's closing brace.
    // With it and the white space before it gone, the object is open again and "laps" can follow
    // as one more member: {"a": 1} becomes {"a": 1, "laps": [ and is closed after the loop.
    text.chop(1); // the closing brace
    while (!text.isEmpty() && (text.endsWith('\n') || text.endsWith(' ')))
        text.chop(1);
    text.append(",\n    \"laps\": [");
    f.write(text);
    const QByteArray prefix(8, ' ');
    // Tracks whether a lap has been written, not the loop position: laps without a competitor are
    // skipped, and if the first one is, the next must still start without a comma.
    bool first = true;
    QByteArray chunk;
    for (const SnapshotLap &l : snap.laps) {
        if (!l.hasCompetitor)
            continue;
        chunk.append(first ? "\n" : ",\n");
        first = false;
        chunk.append(lapText(l, prefix));
        // Laps are gathered until the chunk passes 65536 bytes, which saves a write per lap and
        // keeps memory use bounded.
        if (chunk.size() > (1 << 16)) {
            // A failed write is remembered by the file; commit then reports it.
            f.write(chunk);
            chunk.clear();
        }
    }
    // Closes the array and then the head's object; with no lap written the result is "laps": [].
    chunk.append(first ? "]\n}\n" : "\n    ]\n}\n");
    f.write(chunk);
    return commit(f, error);
}

// Starts from the newer update, so any key not merged below keeps the update's value. A list
// missing from either document counts as empty.
QJsonObject RunDocument::mergeUpdates(const QJsonObject &pending, const QJsonObject &update)
{
    QJsonObject out = update;

    QJsonArray removed = pending.value(kRemoveFromResults).toArray();
    QSet<qint64> removedIds;
    // Read through double because toInt() would return 0 for an id outside the int range.
    for (const QJsonValue &v : removed)
        removedIds.insert(qint64(v.toDouble()));
    // A union without duplicates, older entries first: pending [4, 7] and update [7, 9] give [4,
    // 7, 9].
    for (const QJsonValue &v : update.value(kRemoveFromResults).toArray()) {
        if (!removedIds.contains(qint64(v.toDouble()))) {
            removedIds.insert(qint64(v.toDouble()));
            removed.append(v);
        }
    }
    out.insert(kRemoveFromResults, removed);

    // Results: the new update lists every competitor; one that the pending document
    // announced as a new row stays new for the service.
    QSet<int> newRows;
    for (const QJsonValue &v : pending.value(kResults).toArray()) {
        const QJsonObject r = v.toObject();
        if (qint64(r.value(kRunResultId).toDouble()) == -1)
            newRows.insert(r.value(kCompetitorId).toInt());
    }
    QJsonArray results;
    for (const QJsonValue &v : update.value(kResults).toArray()) {
        QJsonObject r = v.toObject();
        // If the pending document holds competitor 12 with -1 and the update has the row id 340
        // for it, -1 is written again; the other fields stay the update's.
        if (newRows.contains(r.value(kCompetitorId).toInt()))
            r.insert(kRunResultId, -1);
        results.append(r);
    }
    out.insert(kResults, results);

    QJsonArray deleted = pending.value(kDeletedLaps).toArray();
    QSet<int> deletedIds;
    for (const QJsonValue &v : deleted)
        deletedIds.insert(v.toInt());
    QSet<int> newlyDeleted;
    for (const QJsonValue &v : update.value(kDeletedLaps).toArray()) {
        // Recorded before the duplicate check, so a lap the pending list already names as deleted
        // is also dropped from the pending laps below.
        newlyDeleted.insert(v.toInt());
        if (!deletedIds.contains(v.toInt())) {
            deletedIds.insert(v.toInt());
            deleted.append(v);
        }
    }
    out.insert(kDeletedLaps, deleted);

    // Laps: the newer state of a lap wins; laps deleted since are dropped.
    QSet<int> updatedLapIds;
    for (const QJsonValue &v : update.value(kLaps).toArray())
        updatedLapIds.insert(v.toObject().value(kLapId).toInt());
    QJsonArray laps;
    // With pending laps 5, 6 and 7, and an update that changes 6 and deletes 7, only 5 is kept
    // here; the new 6 is appended after it.
    for (const QJsonValue &v : pending.value(kLaps).toArray()) {
        const int id = v.toObject().value(kLapId).toInt();
        if (!updatedLapIds.contains(id) && !newlyDeleted.contains(id))
            laps.append(v);
    }
    for (const QJsonValue &v : update.value(kLaps).toArray())
        laps.append(v);
    out.insert(kLaps, laps);
    return out;
}

bool RunDocument::writeUpdate(const QString &file, const QJsonObject &update, QString *error)
{
    QJsonObject doc = update;
    QFile pending(file);
    // If the file is absent, cannot be opened or holds no JSON object, the update alone becomes
    // the document.
    if (pending.open(QIODevice::ReadOnly)) {
        const QJsonDocument old = QJsonDocument::fromJson(pending.readAll());
        // Closed before the write below, since on Windows an open handle can block the replacement
        // of a file.
        pending.close();
        if (old.isObject())
            doc = mergeUpdates(old.object(), update);
    }
    return SafeFile::write(file, QJsonDocument(doc).toJson(QJsonDocument::Indented), error);
}
