#ifndef KIOSKANSWER_H
#define KIOSKANSWER_H

#include <QJsonObject>
#include <QString>

class RunContainerWidget;

// The kiosks' answers as they read them: tab-separated "key:value" fields of a ticket check (with
// the racer's free and busy karts of the run he is seated into) and of a seating. It holds no state: the desk
// finds the racer and seats him; how an answer is worded for the kiosk changes here only.
class KioskAnswer
{
public:
    // A ticket check: status and message, or the racer's name, uuid and kart model with the karts
    // of that model free, and every kart held, in the run he is seated into (none: both empty).
    static QString ticketCheck(const QJsonObject *competitor, const RunContainerWidget *run, const QString &invalidText);
    // The remote control's "setRacer" request for a kiosk seating in the current run.
    static QJsonObject seatRequest(const QJsonObject &seat, const QString &trackId, const QString &currentRunGuid);
    static QString seatResult(const QJsonObject &answer);
};

#endif // KIOSKANSWER_H
