#ifndef TICKETPLUGINFORM_H
#define TICKETPLUGINFORM_H

#include "cashdeskguard.h"
#include "cashierregistry.h"
#include "clientscheckindelegate.h"
#include "clientscheckinlist.h"
#include "deskqueueoperator.h"
#include "deskracerlookup.h"
#include "deskrunqueue.h"
#include "deskpayments.h"
#include "deskstatefiles.h"
#include "deskticketprinter.h"
#include "logsummary.h"
#include "loginthrottle.h"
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
// (KioskAnswer), the run queue and its history (DeskRunQueue) and the cashier's actions on it
// (DeskQueueOperator). They reach the bus and the operator through DeskBus, which the form
// implements; the slots the .ui and the tests name stay here and hand over.
class TicketPluginForm : public QWidget,
                         private DeskBus,
                         private DeskRacerLookupOwner,
                         private DeskStateFilesOwner,
                         private DeskRunQueueOwner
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
    DeskRunQueue *runQueue() { return &m_queue; }
    DeskQueueOperator *queueOperator() { return &m_operator; }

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
    void newRunStarted(const QJsonObject &payload) { m_queue.newRunStarted(payload); }
    void refreshRunInfo(const QJsonObject &payload) { m_queue.refreshRunInfo(payload); }
    void refreshRunResults(const QJsonObject &payload) { m_queue.refreshRunResults(payload); }
    void runClosed(const QJsonObject &payload) { m_queue.runClosed(payload); }
    void setRunsArchive(const QJsonObject &payload);
    void preparationCleared(const QJsonArray &clearList);
    void setDayBeginTime(int msecsSinceMidnight);
    void nextRunInfo(int nextRunNum) { m_queue.nextRunInfo(nextRunNum); }
    // carriedOut: false for a refused request and a failed login, which are logged (a summary
    // line a minute at most) in place of the request.
    QJsonObject processLocalRequest(const QJsonObject &payload, bool *carriedOut = nullptr);
    void onlineServiceStatus(const QJsonObject &payload);
    void setCurrentTab(const QJsonObject &payload);
    void setRaceMode(const QJsonObject &payload);
    void requestQueueStart(const QJsonObject &payload) { m_queue.requestQueueStart(payload); }
    void localClientData(const QJsonObject &payload);
    // "local_link_closed": the connection with that link id is gone, and its login with it.
    void localLinkClosed(const QJsonObject &payload);
    void clientAccountData(const QJsonObject &payload);
    void apiKeyUpdated(const QJsonObject &payload);
    void paymentsUpdateData(const QJsonObject &payload);
    void transponderHit(const QJsonObject &payload);

    // Run queue broadcast to the cash-desk clients and, outside race mode, the online control.
    void runQueueChanged(const QString &sinkId = QString(), bool forceReload = false)
    {
        m_queue.runQueueChanged(sinkId, forceReload);
    }
    void updateQueueTimes(const QString &runGuid = QString()) { m_queue.updateQueueTimes(runGuid); }
    QJsonObject priceTypesJson() const;

    void loadState();
    // full: now; otherwise once at the end of this event-loop turn.
    void saveState(bool full) { m_stateFiles.save(full); }

    // Run queue control (DeskRunQueue).
    RunContainerWidget *addRuns(int count, int minutes, qint64 start) { return m_queue.addRuns(count, minutes, start); }
    void addRunsInSlices(int count, qint64 start) { m_queue.addRunsInSlices(count, start); }
    bool seatRacersIntoRuns(const QJsonArray &registrations, int step, int firstRun)
    {
        return m_queue.seatRacersIntoRuns(registrations, step, firstRun);
    }
    void deleteRuns(const QList<QListWidgetItem *> &items, bool skipConfirm) { m_queue.deleteRuns(items, skipConfirm); }
    void addHistoryRun(const QJsonObject &runInfo) { m_queue.addHistoryRun(runInfo); }
    void connectQueuedRun(RunContainerWidget *run, QListWidgetItem *item) { m_queue.connectQueuedRun(run, item); }
    QJsonObject runQueueUpdate(bool forceReload) const { return m_queue.runQueueUpdate(forceReload); }
    QRunQueueListWidget *runsList() const { return m_queue.runsList(); }
    QRunQueueListWidget *runsHistory() const { return m_queue.runsHistory(); }
    RunContainerWidget *queuedRun(const QString &guid) const { return m_queue.queuedRun(guid); }
    // The run a request names: "current" is the first queued run not yet started.
    RunContainerWidget *requestedRun(const QString &guid) const;
    void setPrompts(TicketPrompts *prompts);

    CashierRegistry operators;

    // Registrations, payments and refunds.
    QModelIndex addNewCheckIn(QJsonObject client);
    void addRacerByForm();
    void editRegistration(const QModelIndex &index);
    void removeSelectedRegistrations();
    // quiet: asked for by a client's request; a refusal is then told by DeskPayments::tellRefused.
    void refundTickets(const QString &runQueueGuid, const QString &racerUuid, double sum, int ticketCount,
                       const QString &comment, QJsonObject payment, bool quiet = false);
    // One lookup reply body of the online service; askerLinkGuid: the cash-desk connection whose
    // lookup it answers (empty: none).
    void lookupReplyReceived(const QByteArray &body, const QString &askerLinkGuid);
    // Scanner characters: every "{"..."}" frame is one scanned code.
    void scannerText(const QString &text);
    const QMap<int, QJsonObject> &knownClients() const { return m_racerLookup.knownClients(); }

    // Sends one bus event through the plug-in object (nothing while it is not set).
    void send(const QString &event, const QJsonObject &payload);

    // Kiosk ticket check and the search for a queued racer (ticketformkiosk.cpp).
    // uuid: set to the racer found, empty when none.
    QString checkTicket(const QString &pin, QString *uuid = nullptr);
    bool findQueuedCompetitor(const QJsonObject &query, QueueCompetitor *competitor = nullptr,
                              RunContainerWidget **run = nullptr, const QString &runQueueGuid = QString());
    // pinChecked: the kiosk asking has lately checked the PIN of the racer it seats.
    QString kioskSeatAnswer(const QJsonObject &seat, bool pinChecked);

    // Tickets and safety forms (ticketformprint.cpp).
    void printSafety(const QModelIndex &mi);
    void ticketPrinted(const QJsonObject &json);
    void printRunItemTicket(const QJsonObject &competitor, const QString &runName);

    // Operator actions on the run queue (DeskQueueOperator).
    void renumberRuns(int fromRow, int start) { m_operator.renumberRuns(fromRow, start); }
    void buildRunsMenu() { m_operator.buildRunsMenu(); }
    QMenu *runsMenu() { return m_operator.runsMenu(); }
    QMenu *carMenu() { return m_operator.carMenu(); }

    // Cash-desk client requests, cashier logins, remote control (ticketformlocal.cpp,
    // ticketformremote.cpp).
    QJsonObject runQueueJson() const { return m_queue.runQueueJson(); }
    QJsonObject runHistoryJson() const { return m_queue.runHistoryJson(); }
    // The "cashier_login" request; true when a cashier is logged in on the connection.
    bool cashierLogin(const QJsonObject &payload, QJsonObject *answer);
    // codeLogin: a login by code failed or held back (told apart from other refusals).
    void reportLocalRefusal(const QJsonObject &payload, const QString &why, bool codeLogin = false);
    // Once wrong access codes pile up, and every hour they go on: the pop-up and the system log
    // say how many and from where.
    void reportCodeGuessing();

    // The guards of the kiosks' PIN checks and the devices the desk knows (ticketformguards.cpp).
    // A kiosk's "?p=" from address, bounded as access codes are; uuid: set to the racer found.
    QString kioskPinCheck(const QString &address, const QString &pin, QString *uuid);
    // Addresses from which a right PIN was checked during the last day.
    QStringList knownKioskAddresses();
    // Addresses from which a cashier logged in during the last day.
    QStringList knownCashierAddresses();
    static constexpr const char *knownDevicesFileName = "known_devices.state";
    int cashierIdByToken(const QString &token) const;
    void moveRacerToRun(const QJsonObject &data);
    void startQueuedRun(const QJsonObject &request);
    void pauseQueuedRun(const QJsonObject &request);
    void closeQueuedRun(const QJsonObject &request);
    void releaseCar(int carId, const QString &runQueueGuid);
    void updateRunDuration(const QJsonObject &request);

public slots:
    void startStopRun(QJsonObject jsonData) { m_queue.startStopRun(jsonData); }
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
    bool paymentUpdate(QJsonObject json, bool quiet = false);
    void itemsDroppedToRun(QJsonArray jsonList, const QObject *target) { m_operator.itemsDroppedToRun(jsonList, target); }
    void on_actionPrintTicket_triggered();
    void on_actionMoveToRuns_triggered() { m_operator.moveSelectedToRuns(); }
    void toRunsClicked(QJsonObject) { m_operator.moveSelectedToRuns(); }
    void itemsUndroppedFromRun(QJsonArray list) { m_checkInList.itemsUndropped(list); }
    void on_bAddRun_clicked() { m_operator.addRunsByDialog(); }
    void on_actionRemoveRun_triggered() { m_operator.removeSelectedRuns(); }
    void on_bRemoveRun_clicked() { m_operator.removeSelectedRuns(); }
    void on_actionRenameRun_triggered() { m_operator.renameSelectedRun(); }
    void on_actionRenumberRuns_triggered() { m_operator.renumberFromCurrent(); }
    void on_actionRemoveFromRun_triggered() { m_operator.removeSelectedRacer(); }
    void assignCarToRacer(QAction *action) { m_operator.assignCarToRacer(action); }
    void on_pbClearRunsHistory_clicked() { m_operator.clearHistory(); }
    void on_lwRunsList_customContextMenuRequested(const QPoint &pos) { m_operator.showRunsMenu(pos); }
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
    void loadOperators();
    void loadKnownDevices();
    QByteArray knownDevicesFileContent();
    // The local link hears of the cashiers' devices (they find room when it is full).
    void tellKnownCashierDevices();
    void reportGuessing(LoginThrottle *throttle, bool pins);
    QJsonObject remoteCheckTicket(const QJsonObject &payload);
    QJsonObject remoteSetRacer(const QJsonObject &payload);
    void setNewCarModel(const QJsonObject &data);
    void payAndSeatToRuns(const QJsonObject &data);
    // False when the source is the current run: then nothing moves and nothing is answered.
    bool moveRunInQueue(const QString &srcGuid, const QString &dstGuid);
    void addNewCheckInFromClient(const QJsonObject &data);
    void refundFromClient(const QJsonObject &data);
    void connectPayments();
    // DeskBus
    void deskSend(const QString &event, const QJsonObject &payload) override { send(event, payload); }
    void deskWarn(const QString &text) override;
    void deskError(const QString &text) override { someError(text); }
    void deskTell(const QString &event, const QJsonObject &report) override { tellOperator(event, report); }
    // The price model could not store (or read) the lists: while the plug-ins load the pop-up
    // and the log tell it once loading is done; later the log does, beside the settings page's
    // message box.
    void priceWriteFailed(const QString &message);
    void priceReadFailed(const QString &message);
    // The registrations (with their kids), queued and finished runs' racers held as paid:
    // [{"uuid", "name", "sum", "cashierId"}], each uuid once.
    QJsonArray heldAsPaid() const;
    // DeskRacerLookupOwner
    void lookupCheckIn(const QJsonObject &racer) override { addNewCheckIn(racer); }
    QString lookupApiKey() const override { return apiKey; }
    bool raceTabCurrent() const override;
    // DeskStateFilesOwner: the queue, the history and the cashiers (the registrations keep their own file).
    void writeDeskState() override;
    // DeskRunQueueOwner
    bool queueBusWired() const override { return plugin != nullptr; }
    bool queueRaceMode() const override { return isRaceMode; }
    const QJsonArray &queueCars() const override { return m_cars; }
    bool pinHeldByRegistration(const QString &code) const override;

    DeskStateFiles m_stateFiles{this, this};
    DeskTicketPrinter m_ticketPrinter{this};
    CashDeskGuard m_cashDeskGuard;
    LoginThrottle m_loginThrottle;
    LoginThrottle m_pinThrottle;
    LogSummary m_refusalLog;
    LogSummary m_codeLog;
    LogSummary m_pinLog;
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
    QTimer m_validationTimer;
    QJsonArray m_cars;
    QTimer m_queueTimer;
    DeskPayments m_payments{this};
    DeskRacerLookup m_racerLookup{this, this, this};
    DeskRunQueue m_queue{this, this, &m_stateFiles, this};
    DeskQueueOperator m_operator{&m_queue, &m_checkInList, &m_pricesModel, this};
    Ui::TicketPluginForm *ui;
};

#endif // TICKETPLUGINFORM_H
