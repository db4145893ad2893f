#ifndef RUNRECORDS_H
#define RUNRECORDS_H

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class RunLap;

// The small value records a run holds besides its passings, laps and competitors.

struct RunCar
{
    qint32 id = -1;
    qint32 transponderId = -1;
    QString num;
    QString name;
};

struct RunPilot
{
    qint32 pilotId = -1;
    QString name;
    QString num;
    qint32 clientId = -1;
    qint32 transponderId = -1;
    double addWeight = 0.0;
    QString regnum;
    QString groupName;
};

struct RunPresetCompetitor
{
    qint32 competitorId = -1;
    QString name;
    QString num;
    qint32 clientId = -1;
    qint32 transponderId = -1;
    qint32 carId = -1;
    qint32 pilotId = -1;
};

struct RunTeam
{
    qint32 competitorId = -1;
    QString name;
    QString num;
    qint32 transponderId = -1;
    qint32 pilotId = -1;
};

struct RunComment
{
    QDateTime commentTime;
    QString commentText;
    qint32 commentId = 0;
};

struct RunPenalty
{
    QString penaltyType;
    qint64 penaltyValue = 0;
    qint32 penaltyOrder = 0;
};

struct RunTrackConfig
{
    qint32 id = 0;
    QString name;
    QStringList config;
    qint32 minimalLapTime = 0;
    bool isReversed = false;

    static RunTrackConfig fromJson(const QJsonObject &o);
};

struct RunLapPosition
{
    qint64 timestamp = 0;
    RunLap *lap = nullptr;
    qint32 pos = 0;
    qint32 posChange = 0;
    // The lap's red and warm-up bits as the ranking last read them, valid while lap is still
    // flagsLap and no lap's counting bits changed since (flagsStamp: lapCountingChanges()).
    // A ranking reads every holder's: late in a long run the karts ahead reached the key hours
    // ago, and their laps lie on pages of their own.
    const RunLap *flagsLap = nullptr;
    quint32 flagsStamp = 0;
    qint32 flagsBits = 0;
};

namespace PenaltyType {
inline QString laps() { return QStringLiteral("lapsPenalty"); }
inline QString bestLapTime() { return QStringLiteral("bestLapTimePenalty"); }
inline QString totalTime() { return QStringLiteral("totalTimePenalty"); }
inline QString position() { return QStringLiteral("posPenalty"); }
inline QString pits() { return QStringLiteral("pitsPenalty"); }
} // namespace PenaltyType

#endif // RUNRECORDS_H
