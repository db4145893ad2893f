/*
 * Sets up the cash-desk window, restores its registrations and runs from state files, and relays
 * messages between the program's bus and the models behind the window. Incoming messages arrive
 * through slots that update the check-in list, the queue, the pit lane or the payments; what goes
 * out passes through send, which needs the plugin pointer. The check-in list and the queue share
 * one usedPinCodes, and the kart list in m_cars feeds both as well as the pit lane. The
 * constructor wires the models before it loads anything, and the destructor saves before it
 * empties the lists.
 */
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "damagedfile.h"
#include "fontwatch.h"
#include "dbread.h"
#include "dbwrite.h"
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"
#include "operatornotice.h"
#include "qeditabletreeview.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"
#include "ticketsettings.h"

#include <QComboBox>
#include <QFile>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSet>
#include <QSettings>

namespace {

// 86,400,000, which still fits an int.
constexpr int dayMs = 24 * 3600 * 1000;

} // namespace

// The order of the steps counts: models are linked and their error signals connected first, then
// settings are read, then state, and only then are payments checked, since that check needs the
// restored registrations and runs.
TicketPluginForm::TicketPluginForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TicketPluginForm)
{
    // Kept for the life of the form as the fallback of setPrompts, so m_prompts has a target even
    // when null is passed there.
    m_ownPrompts.reset(new WidgetTicketPrompts);
    m_prompts = m_ownPrompts.get();

    ui->setupUi(this);
    m_queue.setView(ui->lwRunsList, ui->lwRunsHistory);
    m_queue.setPrompts(m_prompts);
    // The check-in list is given the same object further down, so a code taken on one side is
    // visible to the other.
    m_queue.setUsedPinCodes(&usedPinCodes);
    m_operator.setPrompts(m_prompts);

    ui->tvCheckIn->setItemDelegate(&m_checkInDelegate);
    ui->tvCheckIn->setModel(&m_checkInList);
    m_checkInList.setObjectName(QStringLiteral("checkInListModel"));
    m_checkInList.setDelegate(&m_checkInDelegate);

    connect(&m_checkInDelegate, &ClientsCheckInDelegate::itemClicked, this, &TicketPluginForm::checkInItemClicked);
    connect(&m_checkInDelegate, &ClientsCheckInDelegate::doubleClicked, this, &TicketPluginForm::checkIn_doubleClicked);
    m_checkInList.setColumnsWidth(ui->tvCheckIn);
    m_checkInList.shareSpareWidth(ui->tvCheckIn);
    m_checkInList.setUsedPinCodes(&usedPinCodes);

    ui->tvCheckIn->addAction(ui->actionAddRacer);
    ui->tvCheckIn->addAction(ui->actionEditRacer);
    ui->tvCheckIn->addAction(ui->actionRemoveRacer);
    ui->tvCheckIn->addAction(ui->actionMoveToRuns);
    ui->tvCheckIn->setColumnHidden(9, true);

    connectPayments();
    connect(&m_pricesModel, &PricesModel::settingsChanged, this, &TicketPluginForm::priceSettingsChanged);
    connect(&m_pricesModel, &PricesModel::priceItemsRemoved, this, &TicketPluginForm::priceItemsRemoved);
    connect(&m_pricesModel, &PricesModel::writeFailed, this, &TicketPluginForm::priceWriteFailed);
    connect(&m_pricesModel, &PricesModel::readFailed, this, &TicketPluginForm::priceReadFailed);
    // Called directly once, so the price box is filled and sized without waiting for a
    // settingsChanged signal.
    priceSettingsChanged();
    m_checkInDelegate.pricesModel = &m_pricesModel;
    m_checkInDelegate.checkInList = &m_checkInList;
    m_checkInList.setPricesModel(&m_pricesModel);

    // Connected before loadState, so that trouble met while reading the state files reaches the
    // operator.
    connect(&m_checkInList, &ClientsCheckInList::checkInListUpdated, this, &TicketPluginForm::checkInListUpdated);
    connect(&m_checkInList, &ClientsCheckInList::someError, this, &TicketPluginForm::someError);
    connect(&m_checkInList, &ClientsCheckInList::fileTrouble, this, &TicketPluginForm::tellOperator);
    connect(&m_pitLane, &PitLaneCarsModel::fileTrouble, this, &TicketPluginForm::tellOperator);
    // Before this start's own findings, which replace an earlier report of the same file set aside.
    m_stateFiles.tellEarlier({m_checkInList.stateFilePath(), DeskStateFiles::path(QLatin1String(DeskRunQueue::queueFileName)),
                              DeskStateFiles::path(QLatin1String(DeskRunQueue::historyFileName)),
                              DeskStateFiles::path(QLatin1String(CashierRegistry::stateFileName)),
                              DeskStateFiles::path(QLatin1String(knownDevicesFileName)), m_pitLane.stateFile(),
                              m_payments.worker()->journalFile()});
    // A finding from the pit lane's own loading is fetched here rather than awaited as a signal.
    // An empty report means there is nothing to tell.
    const QJsonObject pitLaneDamage = m_pitLane.takeLoadReport();
    if (!pitLaneDamage.isEmpty())
        tellOperator(DamagedFile::event, pitLaneDamage);

    ui->lwRunsList->setContextMenuPolicy(Qt::CustomContextMenu);
    DeskQueueOperatorView operatorView;
    operatorView.queue = ui->lwRunsList;
    operatorView.history = ui->lwRunsHistory;
    operatorView.checkIn = ui->tvCheckIn;
    operatorView.printTicket = ui->actionPrintTicket;
    operatorView.removeFromRun = ui->actionRemoveFromRun;
    operatorView.removeRun = ui->actionRemoveRun;
    operatorView.renameRun = ui->actionRenameRun;
    operatorView.refundTicket = ui->actionRefundTicket;
    operatorView.renumberRuns = ui->actionRenumberRuns;
    m_operator.setView(operatorView);

    connect(ui->tvCheckIn, &QEditableTreeView::itemsDroppedOut, this, &TicketPluginForm::itemsDroppedToRun);
    connect(this, &TicketPluginForm::safetyPrintRequested, this, &TicketPluginForm::printSafety);
    connect(this, &TicketPluginForm::moveToRunsRequested, this, &TicketPluginForm::on_actionMoveToRuns_triggered);

    // Settings come before state: the run capacity, the durations and the price list are in place
    // when the runs are restored.
    loadSettings();
    loadState();
    // heldAsPaid walks the check-in list, the queue and the history, so it would return nothing
    // useful before loadState.
    m_payments.checkAtStart(heldAsPaid());

    ui->tvCheckIn->expandAll();

    connect(&m_validationTimer, &QTimer::timeout, this, &TicketPluginForm::validateRegList);
    ui->pitlaneWidget->setModel(&m_pitLane);
    m_validationTimer.start(validationIntervalMs);

    // Planned times drift as the clock moves on even if nobody touches the queue, so they are
    // recomputed and announced on a timer.
    connect(&m_queueTimer, &QTimer::timeout, this, [this] {
        updateQueueTimes();
        runQueueChanged();
    });
    m_queueTimer.start(queueIntervalMs);

    m_operator.carMenu()->setTitle(tr("Выбрать карт"));

    // The connection is registered under connectionName; the destructor removes it by the same
    // name.
    m_db = DbWrite::openConnection(QLatin1String(connectionName), PricesModel::defaultDbFile(),
                                   [](const QString &m) { qWarning("ticket desk: %s", qPrintable(m)); });

    ui->pitlaneContainer->hide();
    // The check-in list takes the page's whole width and most of its height; the queue and the
    // history share the rest side by side, where a run's seats have room to the right.
    ui->splitter_2->setStretchFactor(0, 3);
    ui->splitter_2->setStretchFactor(1, 2);
}

// The queue's file content comes from the list widgets, so saving must happen before they are
// cleared, and the timer is stopped before that so no tick works on a half-dismantled form.
TicketPluginForm::~TicketPluginForm()
{
    m_db.close();
    // Qt warns that a connection is still in use if removeDatabase is called while a QSqlDatabase
    // copy refers to it, so the member is replaced by an empty one first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    m_queueTimer.stop();
    saveState(true);
    ui->lwRunsList->clear();
    ui->lwRunsHistory->clear();
    // The model is a member of the form; the view lets go of it before the widgets are deleted.
    ui->tvCheckIn->setModel(nullptr);
    delete ui;
}

// Messages sent while no plugin is set are dropped silently, neither queued nor reported.
void TicketPluginForm::send(const QString &event, const QJsonObject &payload)
{
    if (plugin)
        emit plugin->pluginSignal(QLatin1String(moduleName), event, payload);
}

void TicketPluginForm::loadSettings()
{
    using namespace TicketSettings;
    const QSettings store{QLatin1String(organisation), QLatin1String(application)};
    ticketCaption = store.value(QLatin1String(TicketSettings::ticketCaption)).toString();
    // A stored 0 would make seating append runs without end.
    m_queue.maxInRunCount = qBound(
        minInRunCount, store.value(QLatin1String(TicketSettings::maxInRunCount), defaultMaxInRunCount).toInt(),
        maxInRunCountLimit);
    m_queue.defaultRunDuration =
        store.value(QLatin1String(TicketSettings::defaultRunDuration), defaultRunDurationMinutes).toInt();
    m_queue.pauseDuration = store.value(QLatin1String(TicketSettings::pauseDuration), defaultPauseMinutes).toInt();
    m_queue.fixedRunStartTimeInQueue =
        store.value(QLatin1String(TicketSettings::fixedRunStartTimeInQueue), false).toBool();

    m_racerLookup.openScanner(store.value(QLatin1String(scannerPortName)).toString());

    m_pricesModel.loadPrices();
}

namespace {

// A price list's name whole in its box at the operator's font: the box is at least as wide as the
// longest name with its frame and arrow.
void fitPriceNames(QComboBox *box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    // A trial width from which the style's own share is worked out. If the edit field comes out
    // 970 wide, frame and arrow take 30; a longest name of 120 then gives a minimum width of 120 +
    // 2 + 30 = 152.
    opt.rect = QRect(0, 0, 1000, qMax(box->height(), 1));
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    int text = 0;
    for (int i = 0; i < box->count(); ++i)
        text = qMax(text, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    // The style draws the name a pixel in from each side of its field.
    box->setMinimumWidth(text + 2 + opt.rect.width() - field.width());
}

} // namespace

// Rebuilds the box from the price types, keeps the operator's choice where possible, then applies
// and publishes it. The choice is remembered by name; if that name is gone, the first entry is
// taken.
void TicketPluginForm::priceSettingsChanged()
{
    const QString remembered = ui->cbPricesNames->currentText();
    {
        // Clearing and refilling move the current index several times, and none of those steps
        // should reach a listener.
        const QSignalBlocker block(ui->cbPricesNames);
        ui->cbPricesNames->clear();
        const QMap<int, QString> &types = m_pricesModel.priceTypes();
        // The type id travels with the name as item data; the slot below depends on it to find the
        // type.
        for (auto it = types.cbegin(); it != types.cend(); ++it)
            ui->cbPricesNames->addItem(it.value(), it.key());
        const int again = ui->cbPricesNames->findText(remembered);
        ui->cbPricesNames->setCurrentIndex(again >= 0 ? again : 0);
    }
    fitPriceNames(ui->cbPricesNames);
    FontWatch::onFontChange(ui->cbPricesNames, QStringLiteral("priceNamesWidth"), [box = ui->cbPricesNames] { fitPriceNames(box); });
    // Qt emits activated only for a user's choice, so the slot is called by hand. In an empty box
    // the index is -1 and becomes 0; the slot's count check then selects nothing but still
    // publishes.
    on_cbPricesNames_activated(qMax(0, ui->cbPricesNames->currentIndex()));
}

void TicketPluginForm::on_cbPricesNames_activated(int index)
{
    const int i = qMax(0, index);
    if (i < ui->cbPricesNames->count()) {
        const int typeId = ui->cbPricesNames->itemData(i).toInt();
        // The row in the box and the position in the model are separate numbers, so the id stored
        // with the row is translated. A negative position leaves the current price type alone.
        const int position = m_pricesModel.priceTypeIndexOf(typeId);
        if (position >= 0)
            m_pricesModel.setCurrentPriceType(position);
    }
    publishPriceList();
}

void TicketPluginForm::priceItemsRemoved(QList<qint32> idsList)
{
    QJsonArray ids;
    for (qint32 id : idsList)
        ids.append(id);
    send(QStringLiteral("update_remote_prices"), {{"cmd", "removePriceItems"}, {"removeList", ids}});
}

// Goes to the system log over the bus, whereas tellOperator hands its report to m_stateFiles.
void TicketPluginForm::someError(QString errMsg)
{
    send(QStringLiteral("write_sys_log"), {{"logStr", "ticket_plugin_error"}, {"logData", QJsonObject{{"msg", errMsg}}}});
}

void TicketPluginForm::tellOperator(const QString &event, const QJsonObject &report)
{
    m_stateFiles.tellOperator(event, report);
}

// From here on busIsReady can steer failed price writes to the log, and price reads get a time
// limit they did not have during start.
void TicketPluginForm::busReady()
{
    m_stateFiles.busReady();
    tellKnownCashierDevices();
    // At work the window's thread must not wait long for another program's lock: a read that
    // is refused keeps the prices held.
    m_pricesModel.setReadWait(DbRead::boundedMs);
}

void TicketPluginForm::priceWriteFailed(const QString &message)
{
    // The log is reached over the bus, so before the bus is ready the failure goes the operator's
    // way instead.
    if (m_stateFiles.busIsReady())
        someError(message);
    else
        tellOperator(QLatin1String(OperatorNotice::event), OperatorNotice::payload(message));
}

void TicketPluginForm::priceReadFailed(const QString &message)
{
    tellOperator(QLatin1String(OperatorNotice::event), OperatorNotice::payload(message));
}

// Collects everyone the desk holds as paid: registrations, their sub-items, and the racers of
// queued and closed runs. The payments compare against this at start.
QJsonArray TicketPluginForm::heldAsPaid() const
{
    QJsonArray held;
    QSet<QString> seen;
    auto add = [&held, &seen](const QJsonObject &r) {
        const QString uuid = r.value(QStringLiteral("uuid")).toString();
        // A racer can stand both in the check-in list and in a run. The first sighting wins, so a
        // uuid met in both places gives one entry with the sum and cashier from the check-in list.
        // Entries without a uuid are left out, since they could not be told apart.
        if (uuid.isEmpty() || !r.value(QStringLiteral("payState")).toBool(false) || seen.contains(uuid))
            return;
        seen.insert(uuid);
        held.append(QJsonObject{{"uuid", uuid},
                                {"name", PaymentDbUpdater::joinName(r.value(QStringLiteral("lastName")).toString(),
                                                                    r.value(QStringLiteral("firstName")).toString(),
                                                                    r.value(QStringLiteral("midName")).toString())},
                                {"sum", r.value(QStringLiteral("paySum")).toDouble()},
                                {"cashierId", r.value(QStringLiteral("cashierId")).toInt(-1)}});
    };
    for (const CheckInItem *r : m_checkInList.records()) {
        add(r->toJson());
        for (const CheckInItem *kid : r->subItems)
            add(kid->toJson());
    }
    // Either list may be null, hence the test inside the loop condition.
    for (const QRunQueueListWidget *list : {m_queue.runsList(), m_queue.runsHistory()}) {
        for (int i = 0; list && i < list->count(); ++i) {
            if (const RunContainerWidget *run = list->runAt(i)) {
                for (const QueueCompetitor &c : run->competitors)
                    add(c.json);
            }
        }
    }
    return held;
}

// currentIndex is a position in the names list, not the id of the price type.
QJsonObject TicketPluginForm::priceTypesJson() const
{
    return {{"names", m_pricesModel.priceTypeNamesJson()},
            {"currentIndex", m_pricesModel.priceTypeIndexOf(m_pricesModel.currentPriceType())}};
}

// The check-in list takes over the new prices first, because the list sent next is built from it.
// The local clients get prices joined with the karts, the remote side the bare current list.
void TicketPluginForm::publishPriceList()
{
    if (!plugin)
        return;
    m_checkInList.updatePrices();
    send(QStringLiteral("local_request_answer"),
         {{"priceList", m_checkInList.priceListJson(m_cars)}, {"priceTypes", priceTypesJson()}});
    send(QStringLiteral("update_remote_prices"), m_pricesModel.currentPricesJson());
}

void TicketPluginForm::setCarsList(const QJsonObject &payload)
{
    // Kept because the published price list and the pit lane are built from it later, without a
    // new message.
    m_cars = payload.value(QStringLiteral("cars")).toArray();
    // Runs restored from the state file at start, and runs queued before the karts were
    // edited, would otherwise keep an empty or stale list.
    for (int i = 0; i < ui->lwRunsList->count(); ++i)
        ui->lwRunsList->runAt(i)->setCarsList(m_cars);
    m_checkInList.updateCarModels(m_cars);
}

// Builds the pit lane's lookup table, keyed by transponder id as text. If two karts share an id,
// the later one in the list replaces the earlier.
QJsonObject TicketPluginForm::updatePitLaneCars()
{
    const QList<PriceItem> items = m_pricesModel.currentPriceList();
    QJsonObject result;
    for (const QJsonValue &v : qAsConst(m_cars)) {
        const QJsonObject car = v.toObject();
        QJsonObject entry{{"transponderId", car.value(QStringLiteral("transponderId"))},
                          {"carModel", car.value(QStringLiteral("name"))},
                          {"carNum", car.value(QStringLiteral("num"))}};
        const QString model = car.value(QStringLiteral("name")).toString();
        // A kart's name is matched with the model of a price item, and the first match gives the
        // colour. A kart without a match has no "color" key at all.
        for (const PriceItem &item : items) {
            if (item.carModel == model) {
                entry.insert(QStringLiteral("color"), item.color.name());
                break;
            }
        }
        result.insert(car.value(QStringLiteral("transponderId")).toVariant().toString(), entry);
    }
    m_pitLane.setCars(result);
    return result;
}

void TicketPluginForm::trackIdUpdated(const QJsonObject &payload)
{
    trackId = payload.value(QStringLiteral("trackId")).toString();
    trackName = payload.value(QStringLiteral("trackName")).toString();
    send(QStringLiteral("local_request_answer"), {{"trackName", trackName}});
}

// The whole message is kept, but only its "runs" part is passed on.
void TicketPluginForm::setRunsArchive(const QJsonObject &payload)
{
    m_runsArchive = payload;
    send(QStringLiteral("local_request_answer"), {{"runsArchive", payload.value(QStringLiteral("runs"))}});
}

void TicketPluginForm::setDayBeginTime(int msecsSinceMidnight)
{
    // A value outside one day yields an invalid QTime, which validateRegList treats like an unset
    // one and replaces by midnight.
    m_dayBeginTime = QTime::fromMSecsSinceStartOfDay(msecsSinceMidnight);
}

void TicketPluginForm::onlineServiceStatus(const QJsonObject &payload)
{
    const bool enabled = payload.value(QStringLiteral("enabled")).toBool(false);
    ui->bAddRacerFromDb->setEnabled(enabled);
    // Cleared first, so a message that disables the service also drops the key.
    apiKey.clear();
    if (enabled)
        apiKey = payload.value(QStringLiteral("apiKey")).toString();
}

void TicketPluginForm::setCurrentTab(const QJsonObject &payload)
{
    currentTab = payload.value(QStringLiteral("currentTab")).toString();
}

void TicketPluginForm::setRaceMode(const QJsonObject &payload)
{
    isRaceMode = payload.value(QStringLiteral("isRaceMode")).toBool(false);
    // The queue is announced only when race mode is off after the message; switching it on sends
    // nothing from here.
    if (!isRaceMode)
        runQueueChanged();
}

void TicketPluginForm::localClientData(const QJsonObject &payload)
{
    m_checkInList.updateClient(payload);
    const int clientId = payload.value(QStringLiteral("clientId")).toInt(-1);
    // The registration is updated in any case; the answer needs a numeric clientId. Text in that
    // field reads as -1 too, so nothing is sent for it.
    if (clientId == -1)
        return;
    QJsonObject answer = payload;
    answer.insert(QStringLiteral("linkKind"), QStringLiteral("cashier"));
    answer.insert(QStringLiteral("code"), QStringLiteral("update_local_client_data"));
    send(QStringLiteral("local_request_answer"), answer);
}

void TicketPluginForm::clientAccountData(const QJsonObject &payload)
{
    m_checkInList.updateClient(payload);
    // Account data is written to disk at once, unlike the client data handled above.
    m_checkInList.saveState();
}

void TicketPluginForm::apiKeyUpdated(const QJsonObject &payload)
{
    m_payments.updateApiKey(payload);
}

void TicketPluginForm::paymentsUpdateData(const QJsonObject &payload)
{
    m_payments.updatePaymentsData(payload);
}

void TicketPluginForm::transponderHit(const QJsonObject &payload)
{
    m_pitLane.processHits(payload);
}

void TicketPluginForm::on_pbClearPitlane_clicked()
{
    m_pitLane.clear();
}

void TicketPluginForm::on_pbRemoveFromPitLane_clicked()
{
    m_pitLane.removeSelectedCars();
}

// Null brings back the form's own prompts. A passed object is not taken into m_ownPrompts, so it
// has to stay alive for as long as it is set.
void TicketPluginForm::setPrompts(TicketPrompts *prompts)
{
    m_prompts = prompts ? prompts : m_ownPrompts.get();
    m_checkInList.setPrompts(m_prompts);
    m_queue.setPrompts(m_prompts);
    m_operator.setPrompts(m_prompts);
}

void TicketPluginForm::preparationCleared(const QJsonArray &clearList)
{
    // An empty list is still handed to the check-in list; only the queue is spared it.
    m_checkInList.clearCarAssignments(clearList);
    if (clearList.isEmpty())
        return;
    m_queue.clearCarAssignments(clearList);
}

// Looks through registrations and their sub-items only. A code held solely by a racer in a run
// gives false.
bool TicketPluginForm::pinHeldByRegistration(const QString &code) const
{
    for (const CheckInItem *r : m_checkInList.records()) {
        if (r->pinCodes.contains(code))
            return true;
        for (const CheckInItem *kid : r->subItems) {
            if (kid->pinCodes.contains(code))
                return true;
        }
    }
    return false;
}

// ---- state files: the registrations keep their own, the queue says what its two hold ----

void TicketPluginForm::writeDeskState()
{
    m_checkInList.saveState();
    m_stateFiles.write(QLatin1String(DeskRunQueue::queueFileName), m_queue.queueFileContent());
    // The history and the cashiers are written with every save: written only at shutdown, a
    // crash would lose the day's closed runs and logins.
    m_stateFiles.write(QLatin1String(DeskRunQueue::historyFileName), m_queue.historyFileContent());
    m_stateFiles.write(QLatin1String(CashierRegistry::stateFileName), operators.stateFileContent());
    m_stateFiles.write(QLatin1String(knownDevicesFileName), knownDevicesFileContent());
}

void TicketPluginForm::loadState()
{
    // Set while only part of the state is in memory, and lifted before the queue times are
    // computed and announced from the complete data.
    m_stateFiles.setLoading(true);
    m_checkInList.loadState();
    m_regHistory.loadState();
    m_queue.loadRunsList();
    m_queue.loadRunsHistory();
    loadOperators();
    loadKnownDevices();
    m_stateFiles.setLoading(false);
    updateQueueTimes();
    runQueueChanged();
}

void TicketPluginForm::loadOperators()
{
    QFile file(DeskStateFiles::path(QLatin1String(CashierRegistry::stateFileName)));
    // No readable file simply means no cashiers to restore, and is not reported as damage.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString problem = operators.loadStateFile(file.readAll());
    // Closed before the damage is reported, so an open handle is not in the way if the file is set
    // aside. The count passed along is what could be loaded in spite of the problem.
    file.close();
    if (!problem.isEmpty())
        m_stateFiles.damaged(file.fileName(), problem, operators.size());
}

// Works out when the current working day began and drops registrations that have outlived it or
// their time.
void TicketPluginForm::validateRegList()
{
    const QDateTime now = LapvaneClock::currentDateTime();
    const QTime begin = m_dayBeginTime.isValid() ? m_dayBeginTime : QTime(0, 0);
    QDateTime dayStart(now.date(), begin);
    // With a day beginning at 06:00, 02:30 still belongs to the day before: today's 06:00 lies
    // ahead, so the start moves back to yesterday's 06:00. At 07:00 it stays today's. With
    // midnight as the beginning this branch is not taken.
    if (now < dayStart)
        dayStart = dayStart.addMSecs(-dayMs);
    m_dayStartSeconds = dayStart.toSecsSinceEpoch();
    m_regHistory.removeOlderThan(dayStart);
    m_checkInList.removeOutdated(1800);
}
