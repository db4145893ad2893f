#ifndef TICKETPLUGINFORM_H
#define TICKETPLUGINFORM_H

#include "cashdeskguard.h"
#include "cashierregistry.h"
#include "clientscheckindelegate.h"
#include "clientscheckinlist.h"
#include "deskracerlookup.h"
#include "deskpayments.h"
#include "deskstatefiles.h"
#include "deskticketprinter.h"
#include "pricesmodel.h"
#include "pitlanecarsmodel.h"
#include "reghistorymodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QSqlDatabase>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class TicketPluginForm;
}
class LapvaneTicketPlugin;
class QEditableTreeView;
class QItemSelection;
class QListWidgetItem;
class QRunQueueListWidget;
struct QueueCompetitor;
class RunContainerWidget;
class TicketPrompts;

// The desk tab: check-in list, run queue, run history, price selector. Owns the desk's models and
// database connection and wires the desk's parts, each a class of its own: payments
// (DeskPayments), cashiers (CashierRegistry), racer lookups and the scanner (DeskRacerLookup),
// the state files (DeskStateFiles), printing (DeskTicketPrinter) and the kiosks' answers
// (KioskAnswer). They reach the bus and the operator through DeskBus, which the form implements;
// the slots the .ui and the tests name stay here and hand over.
class TicketPluginForm : public QWidget, private DeskBus, private DeskRacerLookupOwner, private DeskStateFilesOwner
{
    Q_OBJECT
public:
    static constexpr const char *moduleName = "ticket_plugin";
    static constexpr const char *connectionName = "ticketPluginForm";
    static constexpr int validationIntervalMs = 5000;
    static constexpr int queueIntervalMs = 60000;

    explicit TicketPluginForm(QWidget *parent = nullptr);
    ~TicketPluginForm() override;

    // Set by the plug-in object once it is complete; nothing is sent before.
    LapvaneTicketPlugin *plugin = nullptr;

    PricesModel *pricesModel() { return &m_pricesModel; }
    ClientsCheckInList *checkInList() { return &m_checkInList; }
    ClientsCheckInDelegate *checkInDelegate() { return &m_checkInDelegate; }
    PaymentDbUpdater *paymentsWorker() { return m_payments.worker(); }
    RegHistoryModel *regHistory() { return &m_regHistory; }
    PitLaneCarsModel *pitLane() { return &m_pitLane; }
    QTimer *validationTimer() { return &m_validationTimer; }
    QTimer *queueTimer() { return &m_queueTimer; }
    QSerialPort *scanner() { return m_racerLookup.scanner(); }
    DeskRacerLookup *racerLookup() { return &m_racerLookup; }

    int maxInRunCount = 10;
    int defaultRunDuration = 10;
    int pauseDuration = 3;
    bool fixedRunStartTimeInQueue = false;
    QString ticketCaption;
    QString currentTab;
    bool isRaceMode = false;
    QString trackId;
    QString trackName;
    QString apiKey;
    QStringList usedPinCodes;

    const QJsonArray &cars() const { return m_cars; }
    const QJsonObject &runsArchive() const { return m_runsArchive; }
    QTime dayBeginTime() const { return m_dayBeginTime; }
    // Start of the working day found by the last validation, seconds since the epoch.
    qint64 workingDayStart() const { return m_dayStartSeconds; }

    // Bus handlers, called by the plug-in object's dispatcher.
    void setCarsList(const QJsonObject &payload);
    void publishPriceList();
    QJsonObject updatePitLaneCars();
    void trackIdUpdated(const QJsonObject &payload);
    QJsonObject processRemoteControlRequest(const QJsonObject &payload);
    void newRunStarted(const QJsonObject &payload);
    void refreshRunInfo(const QJsonObject &payload);
    void refreshRunResults(const QJsonObject &payload);
    void runClosed(const QJsonObject &payload);
    void setRunsArchive(const QJsonObject &payload);
    void preparationCleared(const QJsonArray &clearList);
    void setDayBeginTime(int msecsSinceMidnight);
    void nextRunInfo(int nextRunNum);
    QJsonObject processLocalRequest(const QJsonObject &payload);
    void onlineServiceStatus(const QJsonObject &payload);
    void setCurrentTab(const QJsonObject &payload);
    void setRaceMode(const QJsonObject &payload);
    void requestQueueStart(const QJsonObject &payload);
    void localClientData(const QJsonObject &payload);
    void clientAccountData(const QJsonObject &payload);
    void apiKeyUpdated(const QJsonObject &payload);
    void paymentsUpdateData(const QJsonObject &payload);
    void transponderHit(const QJsonObject &payload);

    // Run queue broadcast to the cash-desk clients and, outside race mode, the online control.
    void runQueueChanged(const QString &sinkId = QString(), bool forceReload = false);
    void updateQueueTimes(const QString &runGuid = QString());
    QJsonObject priceTypesJson() const;

    void loadState();
    // full: now; otherwise once at the end of this event-loop turn.
    void saveState(bool full);

    // Run queue control.
    RunContainerWidget *addRuns(int count, int minutes, qint64 start);
    // The same with the default duration, as many runs per event-loop turn as fit in a slice;
    // the first slice at once.
    void addRunsInSlices(int count, qint64 start);
    static constexpr int runSliceMs = 30;
    // False (and reported) when a registration found no run within the bound.
    bool seatRacersIntoRuns(const QJsonArray &registrations, int step, int firstRun);
    void deleteRuns(const QList<QListWidgetItem *> &items, bool skipConfirm);
    void addHistoryRun(const QJsonObject &runInfo);
    void connectQueuedRun(RunContainerWidget *run, QListWidgetItem *item);
    QJsonObject runQueueUpdate(bool forceReload) const;
    QRunQueueListWidget *runsList() const;
    QRunQueueListWidget *runsHistory() const;
    RunContainerWidget *queuedRun(const QString &guid) const;
    void setPrompts(TicketPrompts *prompts);

    int currentRunNum = 0;
    qint64 currentRunStart = 0;
    int currentFinishParam = 0;
    QString currentFinishType;
    CashierRegistry operators;
    static constexpr int maxHistoryRuns = 100;

    // Registrations, payments and refunds.
    QModelIndex addNewCheckIn(QJsonObject client);
    void addRacerByForm();
    void editRegistration(const QModelIndex &index);
    void removeSelectedRegistrations();
    void refundTickets(const QString &runQueueGuid, const QString &racerUuid, double sum, int ticketCount,
                       const QString &comment, QJsonObject payment);
    // One lookup reply body of the online service.
    void lookupReplyReceived(const QByteArray &body);
    // Scanner characters: every "{"..."}" frame is one scanned code.
    void scannerText(const QString &text);
    const QMap<int, QJsonObject> &knownClients() const { return m_racerLookup.knownClients(); }

    // Sends one bus event through the plug-in object (nothing while it is not set).
    void send(const QString &event, const QJsonObject &payload);

    // Kiosk ticket check and the search for a queued racer (ticketformkiosk.cpp).
    QString checkTicket(const QString &pin);
    bool findQueuedCompetitor(const QJsonObject &query, QueueCompetitor *competitor = nullptr,
                              RunContainerWidget **run = nullptr, const QString &runQueueGuid = QString());
    QString kioskSeatAnswer(const QJsonObject &seat);

    // Tickets and safety forms (ticketformprint.cpp).
    void printSafety(const QModelIndex &mi);
    void ticketPrinted(const QJsonObject &json);
    void printRunItemTicket(const QJsonObject &competitor, const QString &runName);

    // Operator actions on the run queue (ticketformoperator.cpp).
    void renumberRuns(int fromRow, int start);
    void buildRunsMenu();
    QMenu *runsMenu() { return &m_runsMenu; }
    QMenu *carMenu() { return &m_carMenu; }

    // Cash-desk client requests, cashier logins, remote control (ticketformlocal.cpp,
    // ticketformremote.cpp).
    QJsonObject runQueueJson() const;
    QJsonObject runHistoryJson() const;
    void cashierLogin(const QJsonObject &data, QJsonObject *answer);
    int cashierIdByToken(const QString &token) const;
    void moveRacerToRun(const QJsonObject &data);
    void startQueuedRun(const QJsonObject &request);
    void pauseQueuedRun(const QJsonObject &request);
    void closeQueuedRun(const QJsonObject &request);
    void releaseCar(int carId, const QString &runQueueGuid);
    void updateRunDuration(const QJsonObject &request);

public slots:
    void startStopRun(QJsonObject jsonData);
    void loadSettings();
    void priceSettingsChanged();
    void priceItemsRemoved(QList<qint32> idsList);
    void someError(QString errMsg);
    // A file that could not be written or read whole: the operator's pop-up and the system
    // log hear of it (held until the bus is up).
    void tellOperator(const QString &event, const QJsonObject &report);
    // The bus is wired (load_complete): held reports go out.
    void busReady();
    void validateRegList();
    void on_cbPricesNames_activated(int index);
    void on_bAddRacerFromDb_clicked();
    void on_pbClearPitlane_clicked();
    void on_pbRemoveFromPitLane_clicked();
    void checkInItemClicked(QModelIndex index, QString dataId);
    void checkIn_doubleClicked(QModelIndex index);
    void checkInListUpdated(QJsonArray data);
    // Records a payment (journal first, then the database); false when it was not taken.
    bool paymentUpdate(QJsonObject json);
    void itemsDroppedToRun(QJsonArray jsonList, const QObject *target);
    void on_actionPrintTicket_triggered();
    void on_actionMoveToRuns_triggered();
    void toRunsClicked(QJsonObject json);
    void itemsUndroppedFromRun(QJsonArray list);
    void on_bAddRun_clicked();
    void on_actionRemoveRun_triggered();
    void on_bRemoveRun_clicked();
    void on_actionRenameRun_triggered();
    void on_actionRenumberRuns_triggered();
    void on_actionRemoveFromRun_triggered();
    void assignCarToRacer(QAction *action);
    void on_pbClearRunsHistory_clicked();
    void lwRunsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void lwRuns_rowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);
    void on_lwRunsList_customContextMenuRequested(const QPoint &pos);
    void on_tvCheckIn_clicked(const QModelIndex &index);
    void on_pbRemovePaid_clicked();
    void on_pbSimplePayment_clicked();
    void on_actionRefundTicket_triggered();
    void on_actionAddRacer_triggered();
    void on_bAddRacer_clicked();
    void on_actionEditRacer_triggered();
    void on_actionRemoveRacer_triggered();
    void on_bRemoveRacerFromList_clicked();

signals:
    // Printing of the safety form and seating of the selected registrations are done elsewhere.
    void safetyPrintRequested(QModelIndex index);
    void moveToRunsRequested();

private:
    void loadRunsList();
    void loadRunsHistory();
    void loadOperators();
    void removeQueuedItem(QListWidgetItem *item);
    void setupOperatorActions();
    QJsonObject remoteCheckTicket(const QJsonObject &payload);
    QJsonObject remoteSetRacer(const QJsonObject &payload);
    void setNewCarModel(const QJsonObject &data);
    void payAndSeatToRuns(const QJsonObject &data);
    // False when the source is the current run: then nothing moves and nothing is answered.
    bool moveRunInQueue(const QString &srcGuid, const QString &dstGuid);
    void addNewCheckInFromClient(const QJsonObject &data);
    void refundFromClient(const QJsonObject &data);
    // A code stays in use while any registration or queued racer holds it.
    bool pinHeldElsewhere(const QString &code) const;
    void connectPayments();
    // DeskBus
    void deskSend(const QString &event, const QJsonObject &payload) override { send(event, payload); }
    void deskWarn(const QString &text) override;
    void deskError(const QString &text) override { someError(text); }
    // DeskRacerLookupOwner
    void lookupCheckIn(const QJsonObject &racer) override { addNewCheckIn(racer); }
    QString lookupApiKey() const override { return apiKey; }
    bool raceTabCurrent() const override;
    // DeskStateFilesOwner: the queue, the history and the cashiers (the registrations keep their own file).
    void writeDeskState() override;

    // Adds runs without announcing them; addRuns announces.
    RunContainerWidget *appendRuns(int count, int minutes, qint64 start);
    void addRunsSlice();

    DeskStateFiles m_stateFiles{this, this};
    DeskTicketPrinter m_ticketPrinter{this};
    CashDeskGuard m_cashDeskGuard;
    // Runs still to add for cash-desk requests: how many, and the first one's start (0: after
    // the last queued run).
    QList<QPair<int, qint64>> m_runsToAdd;
    bool m_firstRunInfo = true;
    qint64 m_dayStartSeconds = 0;
    TicketPrompts *m_prompts = nullptr;
    std::unique_ptr<TicketPrompts> m_ownPrompts;
    QSqlDatabase m_db;
    QTime m_dayBeginTime;
    ClientsCheckInList m_checkInList;
    ClientsCheckInDelegate m_checkInDelegate;
    PricesModel m_pricesModel;
    RegHistoryModel m_regHistory;
    PitLaneCarsModel m_pitLane;
    QJsonObject m_runsArchive;
    QMenu m_runsMenu;
    QTimer m_validationTimer;
    QJsonArray m_cars;
    QMenu m_carMenu;
    QTimer m_queueTimer;
    DeskPayments m_payments{this};
    DeskRacerLookup m_racerLookup{this, this, this};
    Ui::TicketPluginForm *ui;
};

#endif // TICKETPLUGINFORM_H
