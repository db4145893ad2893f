#ifndef DESKRUNQUEUE_H
#define DESKRUNQUEUE_H

#include "deskbus.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class DeskStateFiles;
class QListWidgetItem;
class QRunQueueListWidget;
class QWidget;
class RunContainerWidget;
class TicketPrompts;

// What the run queue needs of the desk that owns it.
class DeskRunQueueOwner
{
public:
    virtual ~DeskRunQueueOwner() = default;
    // False until the plug-in object is complete: nothing is broadcast or started before.
    virtual bool queueBusWired() const = 0;
    // In race mode the online control does not hear of the queue.
    virtual bool queueRaceMode() const = 0;
    // The karts, for the runs' car menus.
    virtual const QJsonArray &queueCars() const = 0;
    // A code stays in use while a registration at the desk holds it.
    virtual bool pinHeldByRegistration(const QString &code) const = 0;
};

// The desk's run queue and its history: it owns the queue settings, what it knows of the timing
// service's current run, the runs still to be added in slices, and the two lists it fills (the
// form only lays them out). Start times, seating, the timing service's run events, the queue's
// broadcast and the queue and history state files are decided here, so a change to how a run is
// timed or seated, or how the queue is announced, stays in this class.
class DeskRunQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxHistoryRuns = 100;
    static constexpr int runSliceMs = 30;
    static constexpr const char *queueFileName = "runslist.state";
    static constexpr const char *historyFileName = "runshistory.state";

    DeskRunQueue(DeskBus *bus, DeskRunQueueOwner *owner, DeskStateFiles *files, QWidget *dialogParent);

    // The lists the queue fills; set once the form is laid out.
    void setView(QRunQueueListWidget *queue, QRunQueueListWidget *history);
    QRunQueueListWidget *runsList() const { return m_list; }
    QRunQueueListWidget *runsHistory() const { return m_history; }
    void setPrompts(TicketPrompts *prompts);
    // The desk's codes in use; loading the queue adds its racers' codes.
    void setUsedPinCodes(QStringList *codes) { m_usedPinCodes = codes; }

    int maxInRunCount = 10;
    int defaultRunDuration = 10;
    int pauseDuration = 3;
    bool fixedRunStartTimeInQueue = false;

    int currentRunNum = 0;
    qint64 currentRunStart = 0;
    int currentFinishParam = 0;
    QString currentFinishType;

    RunContainerWidget *queuedRun(const QString &guid) const;
    // The first queued run not yet started: the one kiosks and the remote control call "current".
    RunContainerWidget *seatRun() const;
    RunContainerWidget *addRuns(int count, int minutes, qint64 start);
    // The same with the default duration, as many runs per event-loop turn as fit in a slice;
    // the first slice at once.
    void addRunsInSlices(int count, qint64 start);
    void connectQueuedRun(RunContainerWidget *run, QListWidgetItem *item);
    void updateQueueTimes(const QString &runGuid = QString());
    // False (and reported) when a registration found no run within the bound.
    bool seatRacersIntoRuns(const QJsonArray &registrations, int step, int firstRun);
    void deleteRuns(const QList<QListWidgetItem *> &items, bool skipConfirm);
    void addHistoryRun(const QJsonObject &runInfo);
    // Any queued racer holds the code.
    bool pinHeldInQueue(const QString &code) const;

    // The timing service's run events and the start of the queue's head.
    void requestQueueStart(const QJsonObject &payload);
    void startStopRun(QJsonObject jsonData);
    void newRunStarted(const QJsonObject &payload);
    void refreshRunInfo(const QJsonObject &payload);
    void refreshRunResults(const QJsonObject &payload);
    void runClosed(const QJsonObject &payload);
    void nextRunInfo(int nextRunNum);
    // The queued racers of the list lose their karts.
    void clearCarAssignments(const QJsonArray &clearList);

    // Run queue broadcast to the cash-desk clients and, outside race mode, the online control.
    void runQueueChanged(const QString &sinkId = QString(), bool forceReload = false);
    QJsonObject runQueueJson() const;
    QJsonObject runHistoryJson() const;
    QJsonObject runQueueUpdate(bool forceReload) const;

    // The queue and history files: what they hold, and reading them back.
    QByteArray queueFileContent() const;
    QByteArray historyFileContent() const;
    void loadRunsList();
    void loadRunsHistory();

private:
    // Adds runs without announcing them; addRuns announces.
    RunContainerWidget *appendRuns(int count, int minutes, qint64 start);
    void addRunsSlice();
    void removeQueuedItem(QListWidgetItem *item);
    // The pop-up names the racers of a run just started who have no kart: they are not timed.
    void tellRacersWithoutCar(const RunContainerWidget *run);

    DeskBus *m_bus;
    DeskRunQueueOwner *m_owner;
    DeskStateFiles *m_files;
    QWidget *m_dialogParent;
    QRunQueueListWidget *m_list = nullptr;
    QRunQueueListWidget *m_history = nullptr;
    TicketPrompts *m_prompts = nullptr;
    QStringList *m_usedPinCodes = nullptr;
    // Runs still to add for cash-desk requests: how many, and the first one's start (0: after
    // the last queued run).
    QList<QPair<int, qint64>> m_runsToAdd;
    bool m_firstRunInfo = true;
};

#endif // DESKRUNQUEUE_H
