// The mirror's outgoing forms: state JSON and BINLAPS lap records.
#include "serverscoreboard.h"

#include <QJsonArray>

namespace {

// Turns a stored field into JSON. An invalid variant becomes null, so its key still shows up in
// the object. A value already held as JSON is unwrapped unchanged, and the rest takes Qt's own
// conversion, where a QVariantList such as a team's pilots becomes an array.
QJsonValue toJson(const QVariant &value)
{
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    if (value.userType() == qMetaTypeId<QJsonValue>())
        return value.value<QJsonValue>();
    return QJsonValue::fromVariant(value);
}

// JSON member names are strings, so keys become decimal text: entry 7 goes out as "7", and the
// whole-car removal marker of diffNested as "-1". The value's form is left to `fn`, which lets one
// template serve flat and nested maps.
template <typename Map, typename Fn>
QJsonObject mapToJson(const Map &map, Fn fn)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(QString::number(it.key()), fn(it.value()));
    return object;
}

} // namespace

QJsonObject ServerScoreboard::recordToJson(const ScoreRecord &record, bool predictNames) const
{
    QJsonObject object;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        // With predictNames set, an id found in predictKeys goes out under the name given there;
        // other ids keep their number. encodeState asks for this for the results alone.
        const QString key = predictNames && predictKeys.contains(it.key()) ? predictKeys.value(it.key())
                                                                           : QString::number(it.key());
        object.insert(key, toJson(it.value()));
    }
    return object;
}

// Takes either currentState or a state holding changes and tells them apart by address. It can't
// be const: after a changes message it empties currentState.passings, so a full state encoded
// before the next updateResults carries no passings.
QJsonObject ServerScoreboard::encodeState(ScoreboardState &state)
{
    const auto plain = [this](const ScoreRecord &r) { return QJsonValue(recordToJson(r, false)); };
    const auto nested = [this, plain](const QMap<int, ScoreRecord> &m) { return QJsonValue(mapToJson(m, plain)); };

    QJsonObject object;
    // Run parameters and run bests both sit at the top level under their numeric ids, so the two
    // groups must not share an id: the second loop would overwrite the first.
    for (auto it = state.runParams.constBegin(); it != state.runParams.constEnd(); ++it)
        object.insert(QString::number(it.key()), toJson(it.value()));
    for (auto it = state.runBest.constBegin(); it != state.runBest.constEnd(); ++it)
        object.insert(QString::number(it.key()), toJson(it.value()));
    if (!state.results.isEmpty())
        object.insert(QStringLiteral("results"),
                      mapToJson(state.results, [this](const ScoreRecord &r) { return QJsonValue(recordToJson(r, true)); }));
    // Passings, pitlane and sessions are read from currentState even when `state` holds changes.
    // The handlers rebuild them whole and record no differences for them.
    if (!currentState.passings.isEmpty())
        object.insert(QStringLiteral("passings"), mapToJson(currentState.passings, plain));
    if (!currentState.pitlane.isEmpty())
        object.insert(QStringLiteral("pitlane"), mapToJson(currentState.pitlane, plain));
    if (!currentState.sessions.isEmpty())
        object.insert(QStringLiteral("sessions"), mapToJson(currentState.sessions, plain));
    if (!state.comments.isEmpty())
        object.insert(QStringLiteral("comments"), mapToJson(state.comments, plain));
    if (!state.teams.isEmpty()) {
        object.insert(QStringLiteral("teams"), mapToJson(state.teams, plain));
        // The pin codes live outside both states, so a message with a single changed team still
        // carries the full set of codes.
        if (!teamPinCodes.isEmpty())
            object.insert(QStringLiteral("teamPinCodes"),
                          mapToJson(teamPinCodes, [](const QString &pin) { return QJsonValue(pin); }));
    }
    if (!state.pilots.isEmpty())
        object.insert(QStringLiteral("pilots"), mapToJson(state.pilots, plain));
    if (!state.intervals.isEmpty())
        object.insert(QStringLiteral("intervals"), mapToJson(state.intervals, nested));
    if (!state.changes.isEmpty())
        object.insert(QStringLiteral("changes"), mapToJson(state.changes, nested));
    if (!state.lapsTail.isEmpty()) {
        QJsonArray tail;
        for (const ScoreRecord &r : qAsConst(state.lapsTail))
            tail.append(recordToJson(r, false));
        object.insert(QStringLiteral("lapsTail"), tail);
    }
    if (!state.raceParams.isEmpty())
        object.insert(QStringLiteral("raceParams"), state.raceParams);
    // Added outside the conditions above, so a message in which nothing else is set still has the
    // token.
    object.insert(QStringLiteral("token"), token);

    // Each set of passings goes out in exactly one changes message.
    if (&state != &currentState)
        currentState.passings.clear();
    return object;
}

// Writes the laps held in currentState one after another. A lap that came twice appears once, with
// its latest values, because lapRecordsFromLaps stores laps by id. The laps are counted first so
// that the buffer is reserved before the appending starts.
QByteArray ServerScoreboard::encodeLaps() const
{
    QByteArray out;
    int count = 0;
    for (const auto &laps : currentState.laps)
        count += laps.size();
    out.reserve(count * LapRecord::size);
    for (const auto &laps : currentState.laps) {
        for (const LapRecord &lap : laps)
            lap.appendTo(out);
    }
    return out;
}

// Stores the laps of the payload in currentState.laps and returns the same records as bytes. The
// run-best bits compare with currentState.runBest as it stands at the call, so new bests must
// already have gone through updateResults to be matched here.
QByteArray ServerScoreboard::lapRecordsFromLaps(const QJsonObject &payload)
{
    static const QHash<QString, qint32> flagBits = {
        {QStringLiteral("WARMUP"), LapFlag::Warmup}, {QStringLiteral("GREEN"), LapFlag::Green},
        {QStringLiteral("RED"), LapFlag::Red}, {QStringLiteral("YELLOW"), LapFlag::Yellow},
        {QStringLiteral("FINISH"), LapFlag::Finish}, {QStringLiteral("BESTSECTOR_0"), LapFlag::BestSector0},
        {QStringLiteral("BESTSECTOR_1"), LapFlag::BestSector1}, {QStringLiteral("BESTSECTOR_2"), LapFlag::BestSector2},
        {QStringLiteral("BESTSECTOR_3"), LapFlag::BestSector3}, {QStringLiteral("BESTLAP"), LapFlag::BestLap}};
    static const QHash<QString, qint32> typeBits = {
        {QStringLiteral("DELETED"), LapFlag::Deleted}, {QStringLiteral("REJECTED"), LapFlag::Rejected},
        {QStringLiteral("PITIN"), LapFlag::PitIn}, {QStringLiteral("PITOUT"), LapFlag::PitOut}};

    QByteArray out;
    const QJsonArray laps = payload.value(QStringLiteral("laps")).toArray();
    for (const QJsonValue &value : laps) {
        const QJsonObject lap = value.toObject();
        LapRecord record;
        // toInt falls back to -1 for a missing, non-numeric or fractional id. Such a lap is
        // neither stored nor sent, and the lap id below is treated the same way.
        record.competitorId = lap.value(QStringLiteral("competitorId")).toInt(-1);
        if (record.competitorId == -1)
            continue;
        record.lapId = lap.value(QStringLiteral("lapId")).toInt(-1);
        if (record.lapId == -1)
            continue;
        record.lapNum = lap.value(QStringLiteral("lapNum")).toInt(0);
        record.currentLapNum = lap.value(QStringLiteral("currentLapNum")).toInt(0);
        record.lapPosition = lap.value(QStringLiteral("lapPosition")).toInt(0);

        const QJsonArray sectors = lap.value(QStringLiteral("sectors")).toArray();
        qint32 *sectorFields[4] = {&record.sector1, &record.sector2, &record.sector3, &record.sector4};
        for (int n = 0; n < 4 && n < sectors.size(); ++n) {
            const int s = sectors.at(n).toInt(0);
            *sectorFields[n] = s;
            // A zero sector is no time and must not match a stored best of 0. Example: the second
            // sector (n = 1) is 20123 and so is the run's best second sector, so RunBestSector1 <<
            // 1 is set. This needs the four sector flags on neighbouring bits and the four field
            // ids in sequence.
            if (s != 0) {
                const QVariant best = currentState.runBest[FieldId::RUN_BEST_SECTOR_1 + n];
                if (best.isValid() && best.toLongLong() == s)
                    record.flags |= LapFlag::RunBestSector1 << n;
            }
        }
        record.lapTime = lap.value(QStringLiteral("lapTime")).toInt(0);
        record.timestamp = JsonRead::toInt64(lap.value(QStringLiteral("timestamp")));

        for (const QJsonValue &flag : lap.value(QStringLiteral("lapFlags")).toArray())
            record.flags |= flagBits.value(flag.toString(), 0);
        // The run's best lap is marked once, whatever flags the lap carries, and never on a lap of time 0.
        if (record.lapTime != 0) {
            const QVariant best = currentState.runBest[FieldId::RUN_BEST_LAP_TIME];
            if (best.isValid() && best.toLongLong() == record.lapTime)
                record.flags |= LapFlag::RunBestLap;
        }
        // As with the lap flags, a text missing from the table adds 0 and so sets no bit.
        for (const QJsonValue &type : lap.value(QStringLiteral("lapType")).toArray())
            record.flags |= typeBits.value(type.toString(), 0);

        currentState.laps[record.competitorId].insert(record.lapId, record);
        record.appendTo(out);
    }
    return out;
}
