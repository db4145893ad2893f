/*
 * Translates JSON messages, told apart by their "$type", into calls on a run target.
 * handleMessage() reads the ids, compares them with the target's current run and either drops the
 * message or issues a command; the static builders turn a message into the request or update that
 * goes with it. Two ids are remembered between messages: the last timing start, so that a repeat
 * does not start the run again, and the current session, which decides whether a new race is
 * prepared with the "control" modifier. Unreadable numbers and durations fall back to defaults
 * instead of stopping the message.
 */
#include "smstimingcontrol.h"

#include "lapvaneclock.h"
#include "smstimingruntarget.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

const QString kType = QStringLiteral("$type");
const QString kRaceId = QStringLiteral("RaceId");
const QString kSessionId = QStringLiteral("SessionId");
const QString kName = QStringLiteral("Name");
const QString kDurationTime = QStringLiteral("DurationTime");
const QString kDurationLaps = QStringLiteral("DurationLaps");
const QString kScoringMode = QStringLiteral("ScoringMode");

const int DefaultStartSeconds = 600;
const int DefaultAdviceSeconds = 600;

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int clampToInt(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

// One "%d" of scanf: blanks, an optional sign, at least one digit.
bool scanInt(const QString &s, int &pos, qint64 &out)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s.at(pos) == QLatin1Char('+') || s.at(pos) == QLatin1Char('-'))) {
        negative = s.at(pos) == QLatin1Char('-');
        ++pos;
    }
    const int first = pos;
    qint64 v = 0;
    while (pos < s.size() && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
        // From 2^40 on further digits are consumed but not added, so v stays below 1.1e13 and the
        // hours times 3600 in durationSeconds() still fit into qint64.
        if (v < qint64(1) << 40)
            v = v * 10 + (s.at(pos).unicode() - '0');
        ++pos;
    }
    // A sign or blanks alone are no number; out keeps its value, but pos has already moved past
    // them.
    if (pos == first)
        return false;
    out = negative ? -v : v;
    return true;
}

// A kart serial: an integral number or a numeric string.
bool readSerial(const QJsonValue &value, int &serial)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return false;
        serial = int(d);
        return true;
    }
    if (value.isString()) {
        bool ok = false;
        // Unlike readInt(), a kart serial may come as text: " 17 " gives 17, while "17a" fails.
        serial = value.toString().trimmed().toInt(&ok);
        return ok;
    }
    return false;
}

} // namespace

// The target is neither owned nor deleted here and must outlive this object. With a null target
// handleMessage() ignores every message.
SmsTimingControl::SmsTimingControl(SmsTimingRunTarget *target)
    : m_target(target)
{
}

int SmsTimingControl::readInt(const QJsonValue &value, int defaultValue)
{
    if (!value.isDouble())
        return defaultValue;
    // The range is checked before the cast, since converting a double that does not fit into int
    // is undefined. 12.0 passes; 12.5 and 3e9 give the default.
    const double d = value.toDouble();
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return defaultValue;
    return int(d);
}

// "0:10:30" gives 630. "5:30" gives 330 with allowMinutesSeconds and -1 without, and a lone "10"
// is always -1. Parts are not limited to 59, so "0:90:0" is 5400, and text after the last number
// is ignored. A negative total is possible; both builders treat it like a failed scan.
int SmsTimingControl::durationSeconds(const QString &text, bool allowMinutesSeconds)
{
    int pos = 0;
    qint64 a = 0, b = 0, c = 0;
    if (!scanInt(text, pos, a))
        return -1;
    if (pos >= text.size() || text.at(pos) != QLatin1Char(':'))
        return -1;
    ++pos;
    if (!scanInt(text, pos, b))
        return -1;
    if (pos < text.size() && text.at(pos) == QLatin1Char(':')) {
        ++pos;
        if (!scanInt(text, pos, c))
            return -1;
        return clampToInt(a * 3600 + b * 60 + c);
    }
    if (allowMinutesSeconds)
        return clampToInt(a * 60 + b);
    return -1;
}

// Copies the race id and name only when present, and a time limit wins over a lap limit. The race
// id is read with default -2 because currentSessionId is -1 before any session: with -1 a message
// without an id would look like a race whose timing already runs.
QJsonObject SmsTimingControl::buildStartRequest(const QJsonObject &message, int currentSessionId,
                                                const std::function<int(int)> &carForTransponder)
{
    QJsonObject request;
    if (message.contains(kRaceId))
        request.insert(QStringLiteral("smsRaceId"), message.value(kRaceId));
    if (message.contains(kName))
        request.insert(QStringLiteral("runName"), message.value(kName));

    if (message.contains(kDurationTime)) {
        // Only the three-part form counts here: "5:30" falls back to 600 seconds, "0:5:30" gives
        // 330.
        const int seconds = durationSeconds(message.value(kDurationTime).toString(), false);
        request.insert(QStringLiteral("useAutoFinish"), QStringLiteral("TIME"));
        request.insert(QStringLiteral("autoFinishParam"), seconds < 0 ? DefaultStartSeconds : seconds);
    } else if (message.contains(kDurationLaps)) {
        request.insert(QStringLiteral("useAutoFinish"), QStringLiteral("LAPS"));
        request.insert(QStringLiteral("autoFinishParam"), readInt(message.value(kDurationLaps), 0));
    }

    // A race whose session has not started its timing yet waits under the warm-up flag.
    if (readInt(message.value(kRaceId), -2) != currentSessionId)
        request.insert(QStringLiteral("modifier"), QStringLiteral("control"));
    request.insert(QStringLiteral("sortMode"),
                   message.value(kScoringMode).toString() == QLatin1String("MostLaps") ? 1 : 0);
    request.insert(QStringLiteral("waitFirstPassing"), false);

    QJsonArray preparation;
    const QJsonArray drivers = message.value(QStringLiteral("Drivers")).toArray();
    for (const QJsonValue &d : drivers) {
        const QJsonObject driver = d.toObject();
        QJsonObject entry;
        if (driver.contains(QStringLiteral("DriverId")))
            entry.insert(QStringLiteral("competitorId"), driver.value(QStringLiteral("DriverId")));
        if (driver.contains(QStringLiteral("Alias")))
            entry.insert(QStringLiteral("name"), driver.value(QStringLiteral("Alias")));
        int serial = 0;
        const QJsonValue serialValue =
            driver.value(QStringLiteral("Kart")).toObject().value(QStringLiteral("Serial"));
        // A driver without a readable kart serial gets no car, rather than a car whose
        // transponder happens to be 0.
        int carId = -1;
        if (readSerial(serialValue, serial) && carForTransponder)
            carId = carForTransponder(serial);
        // Every driver gets an entry, in message order, with -1 when no car was found.
        entry.insert(QStringLiteral("carId"), carId);
        preparation.append(entry);
    }
    request.insert(QStringLiteral("preparation"), preparation);
    return request;
}

QJsonObject SmsTimingControl::buildParamsUpdate(const QJsonObject &message)
{
    QJsonObject update;
    if (message.contains(kName))
        update.insert(QStringLiteral("runName"), message.value(kName));
    if (message.contains(kDurationTime)) {
        int seconds = durationSeconds(message.value(kDurationTime).toString(), true);
        if (seconds < 0)
            seconds = DefaultAdviceSeconds;
        update.insert(QStringLiteral("finishType"), 1);
        // Whole minutes, rounded down: 330 seconds give 5 here, and the exact 330 goes into
        // finishParamSeconds.
        update.insert(QStringLiteral("finishParam"), seconds / 60);
        update.insert(QStringLiteral("finishParamSeconds"), seconds);
    } else if (message.contains(kDurationLaps)) {
        update.insert(QStringLiteral("finishType"), 2);
        update.insert(QStringLiteral("finishParam"), readInt(message.value(kDurationLaps), 0));
    }
    // Set in every update, so a message without ScoringMode selects 0.
    update.insert(QStringLiteral("sortType"),
                  message.value(kScoringMode).toString() == QLatin1String("MostLaps") ? 1 : 0);
    return update;
}

// Uses m_target unchecked; handleMessage() has ruled out null before it calls this.
bool SmsTimingControl::currentRunMatches(int smsId) const
{
    // A run that SMS-Timing did not start (id -1) belongs to no session, also not to a
    // message that lacks its id.
    return m_target->hasCurrentRun() && m_target->currentRunSmsRaceId() != -1
        && m_target->currentRunSmsRaceId() == smsId;
}

void SmsTimingControl::handleMessage(const QJsonObject &message)
{
    const QJsonValue typeValue = message.value(kType);
    if (!typeValue.isString() || !m_target)
        return;
    const QString type = typeValue.toString();

    if (type == QLatin1String("RaceStart")) {
        const int raceId = readInt(message.value(kRaceId), -1);
        if (m_target->hasCurrentRun() && m_target->currentRunSmsRaceId() == raceId)
            return;
        const QJsonObject request = buildStartRequest(
            message, m_currentSessionId,
            [this](int transponder) { return m_target->carIdForTransponder(transponder); });
        // A race that is already the current run was dropped above, so a repeated RaceStart
        // prepares nothing twice.
        m_target->startRun(request);
    } else if (type == QLatin1String("TimingStartedNotification")) {
        const int id = readInt(message.value(QStringLiteral("Id")), 0);
        const int sessionId = readInt(message.value(kSessionId), -1);
        // Both message orders work. RaceStart for race 7 comes first: it is prepared with
        // "control", and this message, with SessionId 7, starts it with an empty request. This
        // message comes first: no run matches, but the session becomes 7, and the later RaceStart
        // for 7 is built without the modifier.
        if (id != m_lastTimingStartId) {
            m_lastTimingStartId = id;
            if (currentRunMatches(sessionId))
                m_target->startRun(QJsonObject());
        }
        // Updated for a repeated Id too, and after the start above.
        m_currentSessionId = sessionId;
    } else if (type == QLatin1String("CheckeredFlagNotification")) {
        // The finished check keeps a second checkered flag from moving the finish time.
        if (currentRunMatches(readInt(message.value(kSessionId), -1)) && !m_target->currentRunFinished())
            m_target->finishCurrentRun(m_target->currentRunNow());
    } else if (type == QLatin1String("SessionFinishedNotification")
               || type == QLatin1String("SessionStoppedNotification")) {
        if (currentRunMatches(readInt(message.value(kSessionId), -1)))
            m_target->closeCurrentRun();
    } else if (type == QLatin1String("SessionPausedNotification")
               || type == QLatin1String("SessionResumedNotification")) {
        if (!currentRunMatches(readInt(message.value(kSessionId), -1)))
            return;
        const bool paused = type == QLatin1String("SessionPausedNotification");
        // Stamped with the run's own clock, not the time of the message. JSON numbers are doubles,
        // which hold integers exactly up to 2^53.
        m_target->insertHit(QJsonObject{
            {QStringLiteral("flag"), paused ? QStringLiteral("RED") : QStringLiteral("GREEN")},
            {QStringLiteral("timestamp"), double(m_target->currentRunNow())},
            {QStringLiteral("runId"), m_target->currentRunId()}});
    } else if (type == QLatin1String("RaceAdvice")) {
        if (currentRunMatches(readInt(message.value(kRaceId), 0)))
            m_target->updateCurrentRunParams(buildParamsUpdate(message));
    }
}
