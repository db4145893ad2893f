/*
 * Runs one race's tab: it ties the race object mRace to the lists, run cards and detail tables,
 * and to the plugin bus. Edits go into mRace and out through send, while bus payloads arrive in
 * the handlers below, which first check that they belong to this race. Each run has a card in
 * lwRuns and a set of models in mRunModels, joined by raceRunId, and showRun puts one set into the
 * shared detail views. mCurrentRunId names the live run, or is -1, and decides which pit requests
 * and interval reports pass. Data for the pit window is cached here, since that window is created
 * only on demand.
 */
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "datefieldfit.h"
#include "itemwidgetfit.h"
#include "loadracedialog.h"
#include "mainguirunlogmodel.h"
#include "mainguitopresultsmodel.h"
#include "pitmanagerform.h"
#include "racepartsresources.h"
#include "racerunitemwidget.h"
#include "racerunresultsmodel.h"
#include "runcommentsmodel.h"
#include "runresultsdelegate.h"
#include "selectpointsschemedialog.h"
#include "requesterregistry.h"
#include "vexoplugininterface.h"

#include <QListWidget>
#include <QMessageBox>
#include <QSplitter>

namespace {

// Converts one period's best laps for the printout, keeping the order of the array. A missing
// field becomes an empty string, or 0 for the lap time, so a partial entry still takes its place
// in the list.
QList<MainGui::TopResultItem> topList(const QJsonArray &entries)
{
    QList<MainGui::TopResultItem> list;
    for (const QJsonValue &v : entries) {
        const QJsonObject o = v.toObject();
        MainGui::TopResultItem item;
        item.num = o.value(QStringLiteral("num")).toString();
        item.name = o.value(QStringLiteral("name")).toString();
        item.model = o.value(QStringLiteral("model")).toString();
        item.bestLapTime = o.value(QStringLiteral("bestLapTime")).toInt();
        list.append(item);
    }
    return list;
}

} // namespace

// The three tables of one run live and die together. The form keeps one such set per raceRunId and
// swaps it into the detail views.
RaceRunModels::RaceRunModels()
    : resultsModel(new RaceRunResultsModel), commentsModel(new RunCommentsModel), presetModel(new PresetModel)
{
}

// The set owns its models, so a view must have let go of them, or be about to go itself, before
// the set is deleted.
RaceRunModels::~RaceRunModels()
{
    delete presetModel;
    delete commentsModel;
    delete resultsModel;
}

// Builds the tab without any race data: views get their models, delegates and actions, and stored
// pane positions are restored. The rows themselves come later, through fillFromRace and the bus
// handlers.
RaceManagerForm::RaceManagerForm(QWidget *parent)
    : QWidget(parent),
      mPrintPreprocessor(this),
      refreshRemoteRaceTimer(this),
      mSettings(QStringLiteral("ru.marvot42"), QStringLiteral("race_form")),
      mRacersListModel(new RacersListModel(this)),
      mGroupsListModel(new GroupsListModel(this)),
      mTeamsListModel(new TeamsListModel(this))
{
    initRacePartsResources();
    // The object names must be set before setupUi, which ends by connecting slots by name. An
    // object named later would be passed over, and the timer's timeout or a list model's signals
    // would reach no on_ slot.
    refreshRemoteRaceTimer.setObjectName(QStringLiteral("refreshRemoteRaceTimer"));
    // The list models report their edits to the on_<model>_<signal> slots.
    mRacersListModel->setObjectName(QStringLiteral("mRacersListModel"));
    mTeamsListModel->setObjectName(QStringLiteral("mTeamsListModel"));
    mGroupsListModel->setObjectName(QStringLiteral("mGroupsListModel"));

    ui = new Ui::RaceManagerForm;
    ui->setupUi(this);

    ui->dtRaceDate->setDate(QDate::currentDate());
    ui->dtRegLimitDate->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    DateFieldFit::keepWhole(ui->dtRegLimitDate);

    // The racers list and the runs share the tab's height, the run cards and their details its width.
    ui->racesplitter->setStretchFactor(0, 1);
    ui->racesplitter->setStretchFactor(1, 1);
    ui->splitterRace->setStretchFactor(0, 1);
    ui->splitterRace->setStretchFactor(1, 1);
    const QList<QSplitter *> splitters = findChildren<QSplitter *>();
    for (QSplitter *s : splitters) {
        // A state kept from the side-by-side layout (the racers list now takes the tab's whole
        // width, the runs below) would turn the splitter back: then only the form's own is used.
        if (!s->objectName().isEmpty() && mSettings.contains(s->objectName())) {
            // restoreState also overwrites the orientation, so the designed one and its sizes are
            // read first and put back if the stored state disagrees.
            const Qt::Orientation designed = s->orientation();
            const QList<int> sizes = s->sizes();
            s->restoreState(mSettings.value(s->objectName()).toByteArray());
            if (s->orientation() != designed) {
                s->setOrientation(designed);
                s->setSizes(sizes);
            }
        }
        // The panes are resized when the handle is released, not at each mouse move, which spares
        // the tables and cards repeated layouts during a drag.
        s->setOpaqueResize(false);
    }

    mRacersDelegate.racersModel = mRacersListModel;
    mRacersDelegate.race = &mRace;
    mRacersDelegate.pendingIcon = QPixmap(QStringLiteral(":/racePluginIcons/pending"))
                                      .scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A view does not take ownership of its delegate. This one is a member of the form, so the
    // destructor has to remove the view first.
    ui->tvRacersList->setItemDelegate(&mRacersDelegate);
    ui->tvRacersList->setModel(mRacersListModel);
    mRacersListModel->setColumnsWidth(ui->tvRacersList);

    mMenus.build(ui);

    ui->tvTeamsList->setItemDelegate(&mGridDelegate);
    ui->tvTeamsList->setModel(mTeamsListModel);
    mTeamsListModel->setColumnsWidth(ui->tvTeamsList);
    // The racers list looks at the team index kept by the teams model, so both models have to live
    // equally long. Both are children of this form.
    mRacersListModel->teamsLookup = mTeamsListModel->teamsIndex();

    mRaceResultsDelegate.disqualIcon = QPixmap(QStringLiteral(":/racePluginIcons/disqualIcon"));
    mRaceResultsDelegate.model = &mRaceResultsModel;
    ui->tvRaceResults->setItemDelegate(&mRaceResultsDelegate);
    ui->tvRaceResults->setModel(&mRaceResultsModel);
    mRaceResultsModel.setColumnsWidth(ui->tvRaceResults);
    // The separator belongs to the form rather than to the table. It only splits the context menu
    // into the points actions and the disqualification actions.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    ui->tvRaceResults->addActions({ui->actionAssignRacePoints, ui->actionResetRacePoints, separator,
                                   ui->actionSetDisqual, ui->actionCancelDisqual});
    // With this policy the table builds its context menu from its own action list, so no separate
    // menu slot is needed.
    ui->tvRaceResults->setContextMenuPolicy(Qt::ActionsContextMenu);

    ui->lwRuns->setItemDelegate(&mGridDelegate);
    // A run card wraps its name and description to the list's width; the list is never narrower
    // than a card's name, times and buttons need.
    ItemWidgetFit::keepFitted(ui->lwRuns);
    // A QListWidget reports a moved card only through its internal model, hence the connection to
    // model() instead of to the list itself.
    connect(ui->lwRuns->model(), &QAbstractItemModel::rowsMoved, this, &RaceManagerForm::runRowsMoved);

    ui->tvRaceRunResults->setItemDelegate(new RunResultsDelegate(ui->tvRaceRunResults));
    ui->tvRunComments->setItemDelegate(&mGridDelegate);
    ui->tvPreset->setItemDelegate(&mGridDelegate);
    ui->tvPreset->setDropIndicatorShown(true);

    // mRace does not know the plugin. What it wants to say on the bus passes through pluginSlot.
    connect(&mRace, &VexoRace::pluginSignal, this, &RaceManagerForm::pluginSlot);
    // A result edited in the table is written to mRace, from which updateRaceResults later
    // rebuilds the same table.
    connect(&mRaceResultsModel, &RaceResultsModel::raceResultUpdated, &mRace, &VexoRace::updateRaceResult);

    ui->tvGroupsList->addActions({ui->actionAddGroup, ui->actionDeleteGroup});
    mGroupsListDelegate.model = mGroupsListModel;
    ui->tvGroupsList->setItemDelegate(&mGroupsListDelegate);
    ui->tvGroupsList->setModel(mGroupsListModel);
    mGroupsListModel->setColumnsWidth(ui->tvGroupsList);

    // connectSlotsByName already ties timeout() to its slot; only the period is set here.
    refreshRemoteRaceTimer.start(60000);

    // Each entry carries its scheme id as item data, with -1 standing for no scheme. fillFromRace
    // selects by that id and not by position, because the ids need not be consecutive.
    ui->cbRacePointsSchemes->addItem(QStringLiteral("--"), -1);
    const QMap<int, QJsonObject> &schemes = mRace.getPointsSchemes();
    for (auto it = schemes.cbegin(); it != schemes.cend(); ++it)
        ui->cbRacePointsSchemes->addItem(it.value().value(QStringLiteral("name")).toString(), it.key());
    ui->cbRacePointsSchemes->setCurrentIndex(0);
}

// Frees the run models, stores the pane positions while the splitters still exist, and only then
// takes the widgets apart.
RaceManagerForm::~RaceManagerForm()
{
    qDeleteAll(mRunModels);
    mRunModels.clear();
    mSelectedRunItem = nullptr;
    const QList<QSplitter *> splitters = findChildren<QSplitter *>();
    for (QSplitter *s : splitters) {
        // A tab closed before it was ever shown (a race opened behind another tab) holds no
        // positions of the operator's, only panes of no size: the stored ones stay, or the next
        // tab would open with its runs folded away.
        if (!s->objectName().isEmpty() && s->testAttribute(Qt::WA_WState_Created))
            mSettings.setValue(s->objectName(), s->saveState());
    }
    // The views go before the member models and delegates they use.
    delete ui->racesplitter;
    delete ui;
    // The print preprocessor is a member and may still be working after startProcessing, so it has
    // to finish before the members are destroyed.
    mPrintPreprocessor.wait();
}

// Leaves the event accepted, as Qt creates it, so closing is not blocked here. The check for runs
// still open is in on_pbCloseRace_clicked.
void RaceManagerForm::closeEvent(QCloseEvent *)
{
}

// Puts an event on the bus under this plugin's own module id. Without a plugin the event is
// dropped silently, so callers that must not lose one have to check mPlugin themselves.
void RaceManagerForm::send(const QString &event, const QJsonObject &payload)
{
    if (mPlugin)
        emit mPlugin->pluginSignal(mPlugin->moduleId(), event, payload);
}

// Relays a signal from mRace with the module name it came with, where send would stamp the
// plugin's own id on it.
void RaceManagerForm::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    if (mPlugin)
        emit mPlugin->pluginSignal(moduleName, event, jsonData);
}

// Collects the cards in the order the list shows them. The cast passes over list items that have
// no card widget.
QList<RaceRunItemWidget *> RaceManagerForm::runItemWidgets() const
{
    QList<RaceRunItemWidget *> list;
    for (int i = 0; i < ui->lwRuns->count(); ++i) {
        if (auto *w = qobject_cast<RaceRunItemWidget *>(ui->lwRuns->itemWidget(ui->lwRuns->item(i))))
            list.append(w);
    }
    return list;
}

// Finds the card by raceRunId and returns null when there is none. Callers must expect that, since
// a bus payload can name a run without a card.
RaceRunItemWidget *RaceManagerForm::runItemWidget(int raceRunId) const
{
    for (RaceRunItemWidget *w : runItemWidgets()) {
        if (w->raceRunId() == raceRunId)
            return w;
    }
    return nullptr;
}

void RaceManagerForm::remoteControlData(const QJsonObject &payload)
{
    mRemoteControl.handle(payload);
}

void RaceManagerForm::sendRemoteControlAnswer(const QString &sinkId)
{
    mRemoteControl.sendAnswer(sinkId);
}

bool RaceManagerForm::isRaceRun(const QJsonObject &payload) const
{
    // Stricter than isOtherRace: both ids must be present. A missing raceId would convert to 0, so
    // comparing the numbers alone could match a race whose id is 0.
    return payload.contains(QStringLiteral("raceRunId"))
        && payload.value(QStringLiteral("raceId")).toVariant().toLongLong() == mRace.mRaceId
        && payload.contains(QStringLiteral("raceId"));
}

// --- opening and closing ---

void RaceManagerForm::on_pbCloseRace_clicked()
{
    // One active card is enough to refuse. The check comes before reset_race is sent, so a refused
    // close changes nothing.
    for (RaceRunItemWidget *w : runItemWidgets()) {
        if (w->runData().isActive) {
            QMessageBox::warning(this, tr("Предупреждение"),
                                 tr("Заезд не закрыт.\nЗакройте все заезды перед завершением"), QMessageBox::Ok);
            return;
        }
    }
    send(QStringLiteral("update_race_internal"), {{"race_command", "reset_race"}});
    emit closeRace(int(mRace.mRaceId));
}

// --- runs ---

int RaceManagerForm::addRunItem(const QJsonObject &run, bool newRun)
{
    auto *w = new RaceRunItemWidget;
    RunItemData d;
    d.raceRunId = newRun ? mRace.addRun(run, true) : run.value(QStringLiteral("raceRunId")).toInt(-1);
    d.runType = run.value(QStringLiteral("runType")).toString();
    d.runName = run.value(QStringLiteral("runName")).toString();
    d.shortRunName = run.value(QStringLiteral("shortRunName")).toString();
    d.runPriority = run.value(QStringLiteral("runPriority")).toInt(1);
    d.waitFirstPassing = run.value(QStringLiteral("waitFirstPassing")).toBool(false);
    d.finishType = run.value(QStringLiteral("finishType")).toInt(0);
    d.finishParam = run.value(QStringLiteral("finishParam")).toInt(0);
    d.closeAfterFinish = run.value(QStringLiteral("closeAfterFinish")).toBool(false);
    d.sortType = run.value(QStringLiteral("sortType")).toInt(0);
    d.extraLaps = run.value(QStringLiteral("extraLaps")).toInt(0);
    d.startLightsVariant = run.value(QStringLiteral("startLightsVariant")).toInt(0);
    // -1 means that no scheme is set, because 0 could be a real id.
    d.pointsScheme = run.value(QStringLiteral("pointsScheme")).toInt(-1);
    d.pointsByGroups = run.value(QStringLiteral("pointsByGroups")).toBool(false);
    d.runId = run.value(QStringLiteral("runId")).toInt(-1);
    w->setRunData(d);
    const int raceRunId = d.raceRunId;

    auto *item = new QListWidgetItem(ui->lwRuns);
    // The list item has to exist before the card can be put on it, and the fit is run again
    // because the new card may need more width than the earlier ones.
    ui->lwRuns->setItemWidget(item, w);
    ItemWidgetFit::keepFitted(ui->lwRuns);
    connectRunItem(w);

    // Models that already exist for this raceRunId are kept and only lose their results. Replacing
    // them would leave views pointing at deleted objects and would need all the connections below
    // again.
    if (RaceRunModels *existing = mRunModels.value(raceRunId)) {
        existing->resultsModel->setResults(QJsonObject());
        return raceRunId;
    }
    auto *models = new RaceRunModels;
    models->resultsModel->raceRunId = raceRunId;
    models->resultsModel->runId = d.runId;
    // The results model gets its own copy of the group names, keyed by group id, as they are when
    // the models are created.
    for (const QJsonValue &g : mRace.getGroups()) {
        const QJsonObject group = g.toObject();
        models->resultsModel->groupNames.insert(group.value(QStringLiteral("id")).toInt(-1),
                                                group.value(QStringLiteral("name")).toString());
    }
    models->commentsModel->runId = d.runId;
    models->commentsModel->raceRunId = raceRunId;
    models->presetModel->raceRunId = raceRunId;
    // These two models speak to the bus directly, and are linked only if the plugin is already set
    // when the run is added.
    if (mPlugin) {
        connect(models->resultsModel, &RaceRunResultsModel::pluginSignal, mPlugin, &VexoPluginInterface::pluginSignal,
                Qt::UniqueConnection);
        connect(models->commentsModel, &RunCommentsModel::pluginSignal, mPlugin, &VexoPluginInterface::pluginSignal,
                Qt::UniqueConnection);
    }
    connect(models->presetModel, &PresetModel::mimeDataDropped, this, &RaceManagerForm::presetMimeDataDropped,
            Qt::UniqueConnection);
    connect(models->presetModel, &PresetModel::sortRequested, this, &RaceManagerForm::sortPreset,
            Qt::UniqueConnection);
    mRunModels.insert(raceRunId, models);
    return raceRunId;
}

// Every card reports to the same slots of the form. It is called once for each new card, as a
// second call would run each slot twice per click.
void RaceManagerForm::connectRunItem(RaceRunItemWidget *w)
{
    connect(w, &RaceRunItemWidget::settingsClicked, this, &RaceManagerForm::runSettingsClicked);
    connect(w, &RaceRunItemWidget::startStopClicked, this, &RaceManagerForm::startStopRun);
    connect(w, &RaceRunItemWidget::runParamsUpdated, this, &RaceManagerForm::runParamsUpdated);
    connect(w, &RaceRunItemWidget::dragOver, this, &RaceManagerForm::dragOverRun);
    connect(w, &RaceRunItemWidget::droppedIn, this, &RaceManagerForm::presetDroppedToRunWidget);
    connect(w, &RaceRunItemWidget::startGridClicked, this, &RaceManagerForm::prepareStartGrid);
    connect(w, &RaceRunItemWidget::startLightsClicked, this, &RaceManagerForm::startLightsClicked);
}

// Puts the models of one run into the shared detail views and marks its seated racers in the
// racers list. With no card, or no models for it, the views stay as they were.
void RaceManagerForm::showRun(RaceRunItemWidget *w)
{
    if (!w)
        return;
    RaceRunModels *models = mRunModels.value(w->raceRunId());
    if (!models)
        return;
    // Column widths are set only when the view had no model yet. Switching from one run to another
    // therefore does not push the columns back to their initial widths.
    const bool hadResults = ui->tvRaceRunResults->model();
    ui->tvRaceRunResults->setModel(models->resultsModel);
    if (!hadResults)
        models->resultsModel->setColumnsWidth(ui->tvRaceRunResults);
    const bool hadComments = ui->tvRunComments->model();
    ui->tvRunComments->setModel(models->commentsModel);
    if (!hadComments)
        models->commentsModel->setColumnsWidth(ui->tvRunComments);
    const bool hadPreset = ui->tvPreset->model();
    ui->tvPreset->setModel(models->presetModel);
    if (!hadPreset)
        models->presetModel->setColumnsWidth(ui->tvPreset);
    ui->lResultsRunName->setText(w->runData().runName);
    markSeatedRacers(models->presetModel);
}

// Reads the run afresh from mRace and gives the same data to the preset table and to the card, so
// the two cannot show different seats. mRace must hold the change before this is called.
void RaceManagerForm::updatePresetView(PresetModel *pm)
{
    if (!pm)
        return;
    const QJsonObject run = mRace.getRun(pm->raceRunId, true);
    pm->setPreset(run);
    for (RaceRunItemWidget *w : runItemWidgets()) {
        if (w->raceRunId() == pm->raceRunId)
            w->setPresetData(run);
    }
}

void RaceManagerForm::markSeatedRacers(PresetModel *pm)
{
    if (!pm)
        return;
    // All marks are cleared first, so a racer who has left the preset loses the mark. For example,
    // going from seats 5 and 7 to seat 7 alone leaves only 7 marked.
    mRacersListModel->clearSeatedMarks();
    for (const PresetSeat &seat : pm->seats())
        mRacersListModel->setSeatedMark(seat.competitorId, true);
    mRacersListModel->refreshAll();
}

void RaceManagerForm::updateRaceResults()
{
    // The table is always rebuilt from mRace, so a change has to reach mRace before this call or
    // it will not show.
    mRaceResultsModel.setRacersList(mRace.buildResultsTable());
}

void RaceManagerForm::dragOverRun(QPoint pos)
{
    // The position comes in screen coordinates, while itemAt expects those of the viewport, which
    // also account for scrolling.
    QListWidgetItem *item = ui->lwRuns->itemAt(ui->lwRuns->viewport()->mapFromGlobal(pos));
    if (!item)
        return;
    item->setSelected(true);
    // The previously marked card is deselected only if it is another one, or hovering over the
    // same card would clear the selection just made. The pointer kept here is owned by the list
    // and is reset in dropRunItems.
    if (mSelectedRunItem && mSelectedRunItem != item)
        mSelectedRunItem->setSelected(false);
    mSelectedRunItem = item;
}

// --- race operations ---

int RaceManagerForm::addRacer(int competitorId, int row, bool save)
{
    const int newId = mRace.addRacer(competitorId, row, false, false);
    const int id = competitorId == -1 ? newId : competitorId;
    // Stored under the name the list shows, so a name edit given up keeps what the operator saw.
    if (mRace.getRacer(id).value(QStringLiteral("name")).toString().isEmpty())
        mRace.setRacerName(id, RacersListModel::newRacerName(), false);
    // Saving comes after the name is filled in, so the stored racer is not left without one.
    if (save)
        mRace.saveRace(true, false);
    const QJsonObject racer = mRace.getRacer(id);
    const QModelIndex after = mRacersListModel->index(row - 1, 0);
    // The list takes the row to insert after, while the caller gives the target row: row 3 passes
    // the index of row 2. Without a usable row before it, the index of the last row is passed.
    mRacersListModel->insertRacer(row - 1 >= 0 && after.isValid() ? after
                                                                  : mRacersListModel->index(mRacersListModel->rowCount() - 1, 0),
                                  racer);
    if (mPitManagerForm)
        mPitManagerForm->setPilotsList(mRacersListModel->getPilotsList());
    send(QStringLiteral("replace_run_preset"), {{"pilotsPreset", mRace.buildPilotsPreset()}, {"commonData", true},
                                                {"raceId", double(mRace.mRaceId)}});
    return newId;
}

// Gives out points for one run, using the run's own scheme or, if that is -1, one picked by the
// operator. Cancelling the choice ends it before anything is assigned.
void RaceManagerForm::assignPoints(int raceRunId)
{
    if (raceRunId == -1)
        return;
    int scheme = mRace.getRunPointsScheme(raceRunId);
    if (scheme == -1) {
        SelectPointsSchemeDialog dialog(this);
        dialog.setRunName(mRace.getRunName(raceRunId));
        dialog.setPointsSchemes(mRace.getPointsSchemes());
        if (dialog.exec() != QDialog::Accepted)
            return;
        scheme = dialog.selectedSchemeId;
    }
    QJsonObject result;
    mRace.assignPoints(raceRunId, scheme, result);
    // assignPoints reports failure inside the result object, so it has to be read before the
    // result goes onto the bus.
    if (result.value(QStringLiteral("error")).toBool()) {
        QMessageBox::warning(this, tr("Ошибка"), result.value(QStringLiteral("errorMsg")).toString(), QMessageBox::Ok);
        return;
    }
    result.insert(QStringLiteral("runId"), int(mRace.getRunId(raceRunId)));
    send(QStringLiteral("assign_points"), result);
}

void RaceManagerForm::dropRunItems()
{
    // The views drop the models before the models go.
    ui->tvRaceRunResults->setModel(nullptr);
    ui->tvRunComments->setModel(nullptr);
    ui->tvPreset->setModel(nullptr);
    qDeleteAll(mRunModels);
    mRunModels.clear();
    // clear() below deletes the list items, and the remembered item would otherwise dangle until
    // the next drag over a card.
    mSelectedRunItem = nullptr;
    ui->lwRuns->clear();
}

// Announces the cleanup on the bus and empties the tab, leaving mRace untouched. The id is only
// passed on in the event: fillFromRace sends -1 and refills from mRace straight after.
void RaceManagerForm::cleanupRace(qint64 raceId)
{
    send(QStringLiteral("cleanup_race"), {{"raceId", double(raceId)}});
    dropRunItems();
    mMenus.clearChoosers();
    mRacersListModel->clear();
    mTeamsListModel->clear();
}

// Rebuilds the whole tab from mRace. Old rows are removed first, since the loops below only append
// and a second call would double the teams, racers and runs.
void RaceManagerForm::fillFromRace()
{
    cleanupRace(-1);
    ui->leRaceName->setText(mRace.getRaceName());
    ui->leRaceComment->setText(mRace.getRaceComment());
    ui->dtRaceDate->setDateTime(mRace.getRaceDate());
    mGroupsListModel->setGroups(mRace.getGroups());
    for (int i = 0; i < mRace.getTeamsCount(); ++i) {
        const int teamId = mRace.getTeamIdAt(i);
        mTeamsListModel->appendTeam(teamId, mRace.getTeamName(teamId), mRace.getTeamPilotsCount(teamId));
        mTeamsListModel->updateTeam(teamId, mRace.getTeam(teamId));
    }
    // Groups go to the racers and results models before the racers are added, so the rows find
    // their groups already known.
    mRacersListModel->setGroups(mRace.getGroups());
    mRaceResultsModel.setGroups(mRace.getGroups());
    for (int i = 0; i < mRace.getRacersCount(); ++i)
        mRacersListModel->addRacer(mRace.getRacerAt(i));
    mRacersListModel->refreshAll();
    for (int i = 0; i < mRace.getRunsCount(); ++i) {
        const QJsonObject run = mRace.getRunAt(i);
        // The card and the models must exist before updatePresetView, which looks for both by
        // raceRunId.
        const int raceRunId = addRunItem(run, false);
        if (RaceRunModels *models = mRunModels.value(raceRunId))
            updatePresetView(models->presetModel);
        // mRace supplies the run's settings and seats; laps and results are requested from the
        // archive. Results that come back marked fromArchive take the second branch of
        // refreshRunResults.
        send(QStringLiteral("load_run_from_archive"),
             {{"id", run.value(QStringLiteral("runId")).toInt(-1)},
              {"sortMode", run.value(QStringLiteral("sortType")).toInt(0)},
              {"raceRunId", run.value(QStringLiteral("raceRunId"))},
              {"raceId", double(mRace.mRaceId)}});
    }
    // Entry 0 is the fallback. With entries -1, 2 and 4, scheme 4 selects index 2, while an id
    // that is not listed leaves index 0.
    ui->cbRacePointsSchemes->setCurrentIndex(0);
    const int scheme = mRace.getPointsSchemeId();
    for (int i = 0; i < ui->cbRacePointsSchemes->count(); ++i) {
        if (ui->cbRacePointsSchemes->itemData(i, Qt::UserRole).toInt() == scheme)
            ui->cbRacePointsSchemes->setCurrentIndex(i);
    }
    ui->sbRacersLimit->setValue(mRace.getPilotsLimit());
    updateRaceLink();
    sendRemoteControlAnswer(QString());
}

// Adds a racer from a client record, or ignores the payload if it has no clientId. mRace decides
// what the racer list becomes, and the row is then looked up by client, because its position is
// known only after the update.
void RaceManagerForm::databaseRacerCheckin(const QJsonObject &payload)
{
    if (payload.isEmpty() || payload.value(QStringLiteral("clientId")).toInt(-1) == -1)
        return;
    const int clientId = payload.value(QStringLiteral("clientId")).toInt(-1);
    const QJsonArray racers = mRace.addRacerFromClient(payload);
    mRacersListModel->updateRacers(racers);
    const QModelIndex index = mRacersListModel->indexOfClient(clientId);
    if (index.isValid())
        ui->tvRacersList->setCurrentIndex(index);
}

void RaceManagerForm::newRunStarted(const QJsonObject &payload)
{
    // Pit requests carry this id from now on. The pit window is emptied as well, since its rows
    // belong to the previous run.
    mCurrentRunId = payload.value(QStringLiteral("runId")).toInt(-1);
    if (mPitManagerForm) {
        mPitManagerForm->runId = mCurrentRunId;
        mPitManagerForm->clear();
    }
}

void RaceManagerForm::sendPitRequest(const QString &event, QJsonObject json)
{
    // Without a live run there is nothing to pit in, so the request is dropped. The JSON is taken
    // by value so that the run id can be added without touching the caller's object.
    if (!mPlugin || mCurrentRunId == -1)
        return;
    json.insert(QStringLiteral("runId"), mCurrentRunId);
    send(event, json);
}

// --- printing a run ---

void RaceManagerForm::runLogLoaded(const QJsonObject &payload)
{
    // The printout combines the loaded log with the models the detail views hold. Results are
    // required, while comments are added only if their view has a model.
    auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model());
    auto *comments = qobject_cast<RunCommentsModel *>(ui->tvRunComments->model());
    if (!results || results->currentRows().isEmpty())
        return;

    // Shared by the steps that the print preprocessor can turn down. A refusal ends the job before
    // startProcessing.
    auto refuse = [this] {
        QMessageBox::warning(this, tr("Предупреждение"), tr("Печать временно недоступна"), QMessageBox::Ok);
    };
    MainGui::RunLogModel laps;
    laps.setRunLog(payload, nullptr);

    mPrintPreprocessor.printParams = QJsonObject{
        {"_RACENAME", mRace.getRaceName()},
        {"_RACEDATE", mRace.getRaceDate().toString(QStringLiteral("dd.MM.yyyy"))},
        {"_RUNNAME", payload.value(QStringLiteral("runName"))}};
    QVector<const MainGui::RunLogItem *> lapList;
    for (const MainGui::RunLogItem *lap : laps.lapsByIdList())
        lapList.append(lap);
    if (!mPrintPreprocessor.setLaps(lapList))
        return refuse();
    // The race name is put in at every print, because refreshRunInfo replaces runInfo as a whole
    // and would lose it.
    results->runInfo.insert(QStringLiteral("raceName"), mRace.getRaceName());
    if (!mPrintPreprocessor.setRunInfo(results->runInfo))
        return refuse();
    if (comments)
        mPrintPreprocessor.setComments(comments->comments());
    const bool resultsTaken = mPrintPreprocessor.setResults(mRace.getRunResults(results->raceRunId));
    mPrintPreprocessor.setSortType(results->sortMode());
    if (!resultsTaken)
        return refuse();

    const QJsonObject top = payload.value(QStringLiteral("topResults")).toObject();
    // One best lap serves as the reference for the day, week and month lists alike, and is 0 if
    // the log brought no top result.
    const int absoluteTop = top.value(QStringLiteral("topResult")).toObject().value(QStringLiteral("bestLapTime")).toInt(0);
    mPrintPreprocessor.setTopList(topList(top.value(QStringLiteral("topToday")).toArray()), QStringLiteral("day"), absoluteTop);
    mPrintPreprocessor.setTopList(topList(top.value(QStringLiteral("topWeek")).toArray()), QStringLiteral("week"), absoluteTop);
    mPrintPreprocessor.setTopList(topList(top.value(QStringLiteral("topMonth")).toArray()), QStringLiteral("month"), absoluteTop);
    mPrintPreprocessor.setAdditionalData({{"pilotsMap", results->pilotsMap}});
    mPrintPreprocessor.setPreview(true);
    mPrintPreprocessor.setPrintCount(ui->lePrintCount_2->value());
    mPrintPreprocessor.startProcessing();
}

// --- bus handlers kept simple here; the tab's later work extends them ---

void RaceManagerForm::refreshRunInfo(const QJsonObject &payload)
{
    if (!isRaceRun(payload))
        return;
    // Archived information must not replace the live run: if run 40 is on track and run 12 is
    // loaded from the archive, mCurrentRunId stays 40.
    if (!payload.value(QStringLiteral("fromArchive")).toBool()) {
        mCurrentRunId = payload.value(QStringLiteral("runId")).toInt(-1);
        if (mPitManagerForm)
            mPitManagerForm->runId = mCurrentRunId;
    }
    const int raceRunId = payload.value(QStringLiteral("raceRunId")).toInt(-1);
    if (RaceRunItemWidget *w = runItemWidget(raceRunId))
        w->setRunInfo(payload);
    if (RaceRunModels *models = mRunModels.value(raceRunId))
        models->resultsModel->runInfo = payload;
}

// Hands new results to the table, the card and mRace. Live results go on to the pit window, while
// archived ones are final and go into the race table at once.
void RaceManagerForm::refreshRunResults(const QJsonObject &payload)
{
    if (!isRaceRun(payload))
        return;
    if (payload.contains(QStringLiteral("warning")))
        QMessageBox::warning(this, tr("Предупреждение"), payload.value(QStringLiteral("warning")).toString(),
                             QMessageBox::Ok);
    const int raceRunId = payload.value(QStringLiteral("raceRunId")).toInt(-1);
    if (RaceRunModels *models = mRunModels.value(raceRunId))
        models->resultsModel->setResults(payload);
    if (RaceRunItemWidget *w = runItemWidget(raceRunId))
        w->setResults(payload);
    // This has to precede updateRaceResults below, which builds its table from mRace.
    mRace.updateRunResults(payload);
    if (!payload.value(QStringLiteral("fromArchive")).toBool()) {
        // Kept even when no pit window exists, so that one opened in the middle of a run can be
        // filled immediately.
        mCurrentRunResults = payload.value(QStringLiteral("results")).toArray();
        if (mPitManagerForm)
            mPitManagerForm->setRunResults(mCurrentRunResults);
    } else {
        // Live results do not rebuild the race table here; for them that happens in runClosed.
        updateRaceResults();
        sendRemoteControlAnswer(QString());
    }
}

// Ends the live run: no run is current any more, its card becomes inactive, and the results are
// stored in mRace as final before the race table is rebuilt.
void RaceManagerForm::runClosed(const QJsonObject &payload)
{
    if (!isRaceRun(payload))
        return;
    mCurrentRunId = -1;
    const int raceRunId = payload.value(QStringLiteral("raceRunId")).toInt(-1);
    for (RaceRunItemWidget *w : runItemWidgets()) {
        if (w->raceRunId() == raceRunId)
            w->setActive(false);
        // Every card becomes startable again, not just the closed one, which undoes the lock set
        // by makeCurrentRun.
        w->setAvailForStart(true);
    }
    QJsonObject copy = payload;
    // The flag tells mRace that these results close the run. It is set on a copy because the
    // payload is const.
    copy.insert(QStringLiteral("closerun"), true);
    mRace.updateRunResults(copy);
    updateRaceResults();
    sendRemoteControlAnswer(QString());
}

// A run of another race must not take over this race's card of the same raceRunId; without
// "raceId" the timing service does not say, and the run is taken as this race's.
bool RaceManagerForm::isOtherRace(const QJsonObject &payload) const
{
    return payload.contains(QStringLiteral("raceId"))
        && payload.value(QStringLiteral("raceId")).toVariant().toLongLong() != mRace.mRaceId;
}

// Lets one run at a time be worked with: of cards 1, 2 and 3 with 2 current, only 2 is active and
// has its start button available. runClosed releases the others.
void RaceManagerForm::makeCurrentRun(RaceRunItemWidget *current)
{
    for (RaceRunItemWidget *w : runItemWidgets()) {
        w->setActive(w == current);
        w->setAvailForStart(w == current);
        w->update();
    }
}

// Brings the recovered run to the front, and unlike activeRunInfo keeps the results and comments
// already in its models.
void RaceManagerForm::runRecoveryDone(const QJsonObject &payload)
{
    if (!payload.contains(QStringLiteral("raceRunId")) || isOtherRace(payload))
        return;
    RaceRunItemWidget *active = runItemWidget(payload.value(QStringLiteral("raceRunId")).toInt(0));
    if (!active)
        return;
    makeCurrentRun(active);
    showRun(active);
}

void RaceManagerForm::activeRunInfo(const QJsonObject &payload)
{
    if (isOtherRace(payload))
        return;
    RaceRunItemWidget *active = runItemWidget(payload.value(QStringLiteral("raceRunId")).toInt(-1));
    if (!active)
        return;
    makeCurrentRun(active);
    // The run has to be shown before the clearing below, which acts on whatever models the views
    // hold at that moment.
    showRun(active);
    // The timing service sends the running run's results and comments afresh.
    if (auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model()))
        results->clearResults();
    if (auto *comments = qobject_cast<RunCommentsModel *>(ui->tvRunComments->model()))
        comments->clear();
}

// Records the id that the timing service gave to a run. The models change only if the payload
// names this race explicitly, while mRace is also told when raceId is absent. Archived payloads
// are ignored.
void RaceManagerForm::runIdUpdated(const QJsonObject &payload)
{
    if (payload.value(QStringLiteral("fromArchive")).toBool() || isOtherRace(payload))
        return;
    const int raceRunId = payload.value(QStringLiteral("raceRunId")).toInt(-1);
    // toInt would fall back to its default for a number beyond the int range, so the id is read
    // through QVariant as 64 bits.
    const qint64 runId = payload.value(QStringLiteral("runId")).toVariant().toLongLong();
    if (raceRunId != -1 && payload.value(QStringLiteral("raceId")).toVariant().toLongLong() == mRace.mRaceId
        && payload.contains(QStringLiteral("raceId"))) {
        if (RaceRunModels *models = mRunModels.value(raceRunId)) {
            models->resultsModel->runId = runId;
            models->commentsModel->runId = runId;
        }
    }
    mRace.updateRunId(raceRunId, runId, payload.value(QStringLiteral("runGuid")).toString());
}

// Fills the comments of the run named by raceRunId, whether or not it is the one on display. A run
// without models is ignored.
void RaceManagerForm::runCommentsList(const QJsonObject &payload)
{
    const int raceRunId = payload.value(QStringLiteral("raceRunId")).toInt(-1);
    RaceRunModels *models = mRunModels.value(raceRunId);
    if (!models || models->commentsModel->raceRunId != raceRunId)
        return;
    models->commentsModel->runId = payload.value(QStringLiteral("runId")).toVariant().toLongLong();
    models->commentsModel->setComments(payload);
}

void RaceManagerForm::editingRunMode(const QJsonObject &payload)
{
    auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model());
    if (!results)
        return;
    // The lock concerns one run only. If the message is about another run than the one shown, the
    // details stay editable; otherwise editEnabled decides.
    if (results->runId != payload.value(QStringLiteral("runId")).toVariant().toLongLong())
        ui->twDetails->setEnabled(true);
    else
        ui->twDetails->setEnabled(payload.value(QStringLiteral("editEnabled")).toBool());
}

void RaceManagerForm::carsListChanged(const QJsonObject &payload)
{
    // The list arrives complete, so the map is rebuilt and karts no longer listed disappear.
    // Entries without an id are skipped, as they could not be looked up.
    mKarts.clear();
    for (const QJsonValue &v : payload.value(QStringLiteral("cars")).toArray()) {
        const QJsonObject car = v.toObject();
        const int id = car.value(QStringLiteral("id")).toInt(-1);
        if (id != -1)
            mKarts.insert(id, car);
    }
}

void RaceManagerForm::intervalsReport(const QJsonObject &payload)
{
    // Only the live run's intervals matter to the pit window, so archived reports and those of
    // other runs are dropped before they reach the cache.
    if (payload.value(QStringLiteral("fromArchive")).toBool()
        || payload.value(QStringLiteral("runId")).toInt(-1) != mCurrentRunId)
        return;
    mIntervalsReport = payload.value(QStringLiteral("intervalsData")).toArray();
    if (mPitManagerForm)
        mPitManagerForm->setIntervalsReport(mIntervalsReport);
}

void RaceManagerForm::removeCompetitorsFromRun(const QJsonObject &payload)
{
    // Nothing is cached here: without a pit window there are no rows to take the competitors from.
    if (payload.value(QStringLiteral("runId")).toInt(-1) != mCurrentRunId || !mPitManagerForm)
        return;
    mPitManagerForm->removeCompetitors(payload.value(QStringLiteral("removedList")).toArray());
}

void RaceManagerForm::setOnlineServiceEnabled(bool enabled)
{
    // Only switches the action on. A false leaves it in its present state.
    if (enabled)
        ui->actionAddFromDatabase->setEnabled(true);
}

void RaceManagerForm::trackIdUpdated(const QJsonObject &trackData)
{
    // The track data is stored before the link is refreshed, so the refresh works with the new
    // values.
    mTrackData = trackData;
    updateRaceLink();
}

void RaceManagerForm::on_refreshRemoteRaceTimer_timeout()
{
    // Sent once a minute. The guid identifies the race outside this database, and the last update
    // time lets the receiver compare its copy with ours.
    send(QStringLiteral("load_remote_race"),
         {{"raceGuid", mRace.getRaceGuid()}, {"raceUpdateDt", mRace.getLastUpdateDt()}});
}

void RaceManagerForm::on_buttonPrintResults_clicked()
{
    auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model());
    if (!results || !mPlugin)
        return;
    // Printing takes two steps: this asks for the log, and runLogLoaded prints once it is there.
    // getTopResults requests the best-lap lists which that method reads, and sender identifies
    // this plugin as the one asking.
    send(QStringLiteral("get_run_log"), {{"runId", double(results->runId)}, {"raceRunId", results->raceRunId},
                                         {"getTopResults", true},
                                         {"sender", double(RequesterRegistry::senderValue(mPlugin))}});
}

void RaceManagerForm::on_pbPitManager_clicked()
{
    // The window is created on the first click and then reused, so its signals are connected just
    // once. All three kinds of request go through sendPitRequest, which adds the run id.
    if (!mPitManagerForm) {
        mPitManagerForm = new PitManagerForm(this);
        connect(mPitManagerForm, &PitManagerForm::manualPitClicked, this,
                [this](const QJsonObject &json) { sendPitRequest(QStringLiteral("manual_pit"), json); });
        connect(mPitManagerForm, &PitManagerForm::pendingChangeClicked, this,
                [this](const QJsonObject &json) { sendPitRequest(QStringLiteral("pending_change_pilot"), json); });
        connect(mPitManagerForm, &PitManagerForm::currentChangeClicked, this,
                [this](const QJsonObject &json) { sendPitRequest(QStringLiteral("change_pilot"), json); });
    }
    mPitManagerForm->clear();
    // Asked for before the window is filled, so if the answer comes back within this call, the
    // cached report used below is already the new one.
    send(QStringLiteral("send_intervals_report"), QJsonObject());
    mPitManagerForm->runId = mCurrentRunId;
    mPitManagerForm->setPilotsList(mRacersListModel->getPilotsList());
    // The cached results and intervals fill the window at once, without waiting for the next
    // message from the bus.
    mPitManagerForm->setRunResults(mCurrentRunResults);
    mPitManagerForm->setIntervalsReport(mIntervalsReport);
    mPitManagerForm->show();
}
