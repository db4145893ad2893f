#ifndef RACEREMOTECONTROL_H
#define RACEREMOTECONTROL_H

#include <QJsonObject>
#include <QList>
#include <QString>

class RaceRunItemWidget;
class VexoRace;

// The race tab's answers to remote run controls: the run queue a client is shown, a team's
// next pilot chosen with its PIN code, and a client's start, finish and close of a run. It
// owns the rules of those requests (what a remote start may skip, what a PIN code must match)
// and reaches the tab only through its small Host: the run cards, the start and stop of a run,
// and the bus.
class RaceRemoteControl
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual QList<RaceRunItemWidget *> runItemWidgets() const = 0;
        virtual RaceRunItemWidget *runItemWidget(int raceRunId) const = 0;
        virtual void startStopRun(QJsonObject json) = 0;
        virtual void send(const QString &event, const QJsonObject &payload) = 0;
    };

    RaceRemoteControl(VexoRace &race, Host &host);

    // One "remote_control_data" request.
    void handle(const QJsonObject &payload);
    // The run queue to one client (sinkId) or, with an empty sinkId, to every client.
    void sendAnswer(const QString &sinkId);

private:
    void nextPilot(const QJsonObject &request);
    void runControl(const QJsonObject &request);

    VexoRace &mRace;
    Host &mHost;
};

#endif // RACEREMOTECONTROL_H
