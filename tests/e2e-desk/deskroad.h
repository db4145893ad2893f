#ifndef DESKROAD_H
#define DESKROAD_H

#include "e2etrack.h"
#include "testsupport.h"

#include <QJsonObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What the desk's system test and its benchmark share: the program's folder with the real
// database, decoder, timing and ticket plug-ins and a probe in the web scoreboard's place, a
// cash-desk client whose requests that probe relays, and a self-service kiosk.
namespace DeskRoad {

// lapvane-qt with the track's plug-ins and the probe "online_server", which relays requests
// through its control socket and records what reaches the scoreboard.
class DeskApp : public E2E::RoadApp
{
public:
    // ownThread: the probe lives in a thread of its own, as the web scoreboard's link does, so
    // recording what it receives costs the GUI thread nothing.
    explicit DeskApp(bool ownThread = false);
};

// A cashier's app on the scoreboard's local link: one connection, so one link id, on which the
// cashier logs in; answers are the "local_request_answer"s addressed to that id, in order.
class CashClient
{
public:
    CashClient(DeskApp &app, E2E::LogTail &log) : m_app(app), m_log(log) {}
    // The answer, or an empty object when none came in time.
    QJsonObject ask(const QString &request, const QJsonObject &data = QJsonObject(), int timeoutMs = 15000);
    // Sends without waiting; returns the link id the answer will carry.
    QString post(const QString &request, const QJsonObject &data = QJsonObject());
    // Answers come in the order of the requests: a request posted when n had come is answered
    // once there are more than n.
    int answerCount() const { return answers().size(); }

private:
    QList<QJsonObject> answers() const;

    DeskApp &m_app;
    E2E::LogTail &m_log;
    const QString m_link = QStringLiteral("{cash-desk}");
};

// The kiosk client of the desk's tests (one connection, the chunks written in turn); the
// answers as texts, empty when the client failed.
QStringList kiosk(const QStringList &chunks, int answers);
// The value of one key of a kiosk answer ("status:ok\tmessage:\t...").
QString kioskField(const QString &answer, const QString &key);

// Into the main database the first start made: three karts of one model (ids 1-3, numbers
// 11-13), two cashiers (7 with code 4242, 8 with 5555) and a rental run (common id 77, 800).
bool fillTrack();

// Timing settings of the track: the automatic start on the first passing.
void setAutoStart(bool on);

} // namespace DeskRoad

#endif // DESKROAD_H
