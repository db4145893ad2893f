#ifndef SMSTIMINGCONTROL_H
#define SMSTIMINGCONTROL_H

#include <QJsonObject>
#include <QString>

#include <functional>

class SmsTimingRunTarget;

// Turns the race and session messages of the SMS-Timing server into run commands:
// prepare a run for a race, green flag at its timing start, red/green for pauses,
// finish, close, and later changes of name, duration and scoring.
class SmsTimingControl
{
public:
    explicit SmsTimingControl(SmsTimingRunTarget *target);

    // One JSON object from the link (ControlServer::smsTimingControlMessage).
    void handleMessage(const QJsonObject &message);

    int currentSessionId() const { return m_currentSessionId; }
    int lastTimingStartId() const { return m_lastTimingStartId; }

    // The request that "RaceStart" hands to the start of a run.
    static QJsonObject buildStartRequest(const QJsonObject &message, int currentSessionId,
                                         const std::function<int(int)> &carForTransponder);
    // The update that "RaceAdvice" applies to the current run.
    static QJsonObject buildParamsUpdate(const QJsonObject &message);

    // "h:m:s" in seconds; with allowMinutesSeconds also "m:s". -1 when it does not scan.
    static int durationSeconds(const QString &text, bool allowMinutesSeconds);
    // An integral JSON number, else the default (numeric strings do not count).
    static int readInt(const QJsonValue &value, int defaultValue);

private:
    bool currentRunMatches(int smsId) const;

    SmsTimingRunTarget *m_target;
    int m_currentSessionId = -1;
    int m_lastTimingStartId = -1;
};

#endif // SMSTIMINGCONTROL_H
