/*
 * Takes runs, competitors, groups and karts from the caller, turns the checked runs into a list of
 * results, and puts the competitors checked there into the grid model. The caller fills the form
 * through the add and set methods before exec(). Checking a run, changing the result type or
 * switching the rearrange box leads to on_cbResultType_currentIndexChanged(), which rebuilds the
 * results. On OK, accept() looks up the record of each grid place in competitors by the place's id
 * and writes one seat per place.
 */
#include "startinggridform.h"
#include "ui_startinggridform.h"

#include "carssetdialog.h"
#include "columnfit.h"

#include <QInputDialog>
#include <QItemSelectionModel>
#include <QListWidgetItem>

namespace {

// Data kept on a run's item: the type decides which runs combine, the id is the key into
// runResults and runPriorities, and the short name goes to the results model.
const int kRunTypeRole = Qt::UserRole;
const int kRaceRunIdRole = Qt::UserRole + 1;
const int kShortNameRole = Qt::UserRole + 2;

// Copies a value under both of its seat keys; a value the source does not have stays out.
void putBoth(QJsonObject &seat, const QString &key, const QString &srcKey, const QJsonValue &value)
{
    // Removing matters on a second call for the same key: accept() writes clientId twice for a
    // team, and a missing value must clear the first one.
    if (value.isUndefined()) {
        seat.remove(key);
        seat.remove(srcKey);
        return;
    }
    seat.insert(key, value);
    seat.insert(srcKey, value);
}

} // namespace

StartingGridForm::StartingGridForm(QWidget *parent)
    : QDialog(parent), ui(new Ui::StartingGridForm)
{
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);

    ui->lvResults->setItemDelegate(&delegate);
    ui->lvGrid->setItemDelegate(&delegate);
    ui->lvResults->setModel(&resultsModel);
    resultsModel.setColumnsWidth(ui->lvResults);
    // A long racer's name wraps (a word too long broken) rather than being cut; a column that no
    // racer fills (groups, registrations, results before the race) leaves its room to the names,
    // which take the room the list has beyond its columns.
    ui->lvResults->setWordWrap(true);
    for (const char *key : {"NRSKNUM", "REGNUM", "GROUP", "QUAL", "POINTS", "BESTLAP", "POINTSRACE"})
        ColumnFit::narrowWhileEmpty(ui->lvResults, resultsModel.columnOf(QLatin1String(key)));
    const int nameColumn = resultsModel.columnOf(QStringLiteral("NAME"));
    ColumnFit::shareToTexts(ui->lvResults, {{nameColumn, [this, nameColumn] {
                                                 QStringList names;
                                                 for (int row = 0; row < resultsModel.rowCount(); ++row)
                                                     names << resultsModel.index(row, nameColumn).data().toString();
                                                 return names;
                                             }}});
    // The results to choose from show every column: the dialog opens as wide as that needs, as far
    // as its screen has room (at a large font on a small screen the list scrolls sideways).
    ColumnFit::keepInSight(ui->lvResults, ColumnFit::columnsOf(resultsModel.columnsInfo()), true);
    ui->lvGrid->setModel(&gridModel);
    gridModel.setColumnsWidth(ui->lvGrid);
    ui->lvResults->addActions({ui->actionSelectN, ui->actionSelect, ui->actionUnselect});
    ui->kgwKarts->addAction(ui->actionSelectCars);

    gridMenu.addAction(ui->actionFreeSeat);
    gridMenu.addAction(ui->actionFreeSeat_2);
    gridMenu.addAction(ui->actionReverseSelected);
    gridMenu.addAction(ui->actionInsertEmptySeat);
    gridMenu.addAction(ui->actionRandomKarts);
    pilotMenu.setTitle(tr("Пилот"));
    connect(&gridModel, &StartingGridsGridModel::kartFreed, ui->kgwKarts, &KartsGridWidget::kartFreed);
}

StartingGridForm::~StartingGridForm()
{
    // The views go before the models and the delegate they use.
    ui->lvResults->setModel(nullptr);
    ui->lvGrid->setModel(nullptr);
    for (QListWidgetItem *item : qAsConst(sourceRunItems)) {
        // An item the filter took out belongs to no list widget, so it is deleted here; the list
        // widget deletes those it still holds.
        if (!item->listWidget())
            delete item;
    }
    delete ui;
}

// --- filling ---

void StartingGridForm::addSourceRun(int raceRunId, const QString &name, const QString &runType,
                                    const QJsonArray &results, int runPriority, const QString &shortRunName)
{
    auto *item = new QListWidgetItem(name);
    // The item is filled before it joins the list: a change to an item already in the list emits
    // itemChanged and would start on_lwSourceRuns_itemChanged().
    item->setData(kRunTypeRole, runType);
    item->setData(kRaceRunIdRole, raceRunId);
    item->setData(kShortNameRole, shortRunName);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    ui->lwSourceRuns->addItem(item);
    sourceRunItems.append(item);
    runResults.insert(raceRunId, results);
    runPriorities.insert(raceRunId, runPriority);
}

void StartingGridForm::addRacer(const QJsonObject &record)
{
    // A team's record is filed under teamId, a single competitor's under competitorId. Both kinds
    // share one set of keys, which accept() searches by the place's id, and a second record with
    // the same key replaces the first.
    int key = record.value(QStringLiteral("teamId")).toInt(-1);
    if (key == -1)
        key = record.value(QStringLiteral("competitorId")).toInt(-1);
    competitors.insert(key, record);
}

void StartingGridForm::setRacersMap(const QMap<int, QJsonObject> &map)
{
    racersMap = map;
}

void StartingGridForm::setGroups(const QJsonArray &groupsList)
{
    groups.clear();
    for (const QJsonValue &value : groupsList) {
        const QJsonObject group = value.toObject();
        groups.insert(group.value(QStringLiteral("id")).toInt(-1), group);
    }
}

void StartingGridForm::setPreset(const QJsonArray &preset, const QMap<int, QJsonObject> &karts)
{
    allKarts = karts.values();
    ui->kgwKarts->carsMap = karts;
    // Karts go into the widget before the grid is filled, because the loop over the places then
    // marks theirs busy and needs them to be there.
    for (const QJsonValue &value : preset) {
        const QJsonObject seat = value.toObject();
        if (seat.value(QStringLiteral("carId")).toInt(-1) != -1)
            ui->kgwKarts->addKart(seat);
    }
    gridModel.addPlaces(preset, karts, false);
    for (const GridPlace &place : qAsConst(gridModel.places))
        ui->kgwKarts->setKartBusy(place.carId);
    ui->kgwKarts->sortKarts();
    ui->kgwKarts->update();
}

void StartingGridForm::setRunName(const QString &name)
{
    runName = name;
    setWindowTitle(tr("Стартовая ведомость для ") + name);
}

void StartingGridForm::setRaceName(const QString &name)
{
    raceName = name;
}

// --- source runs ---

QList<QListWidgetItem *> StartingGridForm::shownSourceItems() const
{
    QList<QListWidgetItem *> items;
    for (int i = 0; i < ui->lwSourceRuns->count(); ++i)
        items.append(ui->lwSourceRuns->item(i));
    return items;
}

void StartingGridForm::on_cbRunTypeFilter_currentIndexChanged(int index)
{
    // takeItem() removes an item without deleting it, so the pointers in sourceRunItems stay valid
    // and a hidden item keeps its check state.
    while (ui->lwSourceRuns->count() > 0)
        ui->lwSourceRuns->takeItem(0);
    // The filter's item number is an index into runTypes, so the combo box must list the types in
    // the same order, with "all" first.
    const QString wanted = runTypes.value(index);
    for (QListWidgetItem *item : qAsConst(sourceRunItems)) {
        if (wanted == QLatin1String("all") || item->data(kRunTypeRole).toString() == wanted)
            ui->lwSourceRuns->addItem(item);
    }
}

void StartingGridForm::on_lwSourceRuns_itemChanged(QListWidgetItem *item)
{
    // The flag and check changes made below emit itemChanged again and come back here; without
    // this guard a run being greyed out would start a refill of its own.
    if (inItemChanged || !item)
        return;
    inItemChanged = true;
    const QList<QListWidgetItem *> shown = shownSourceItems();
    if (item->checkState() == Qt::Checked && (item->flags() & Qt::ItemIsEnabled)) {
        // Only runs of one type combine: the others are greyed out and unchecked.
        int checked = 0;
        for (QListWidgetItem *other : shown) {
            if (other->data(kRunTypeRole) != item->data(kRunTypeRole)) {
                other->setFlags(other->flags() & ~Qt::ItemIsEnabled);
                other->setCheckState(Qt::Unchecked);
            } else {
                other->setFlags(other->flags() | Qt::ItemIsEnabled);
                if (other->checkState() == Qt::Checked)
                    ++checked;
            }
        }
        // The first run checked picks the result type that suits it: the points sum for a race,
        // the best lap for other types. The count includes the run just checked, so with later
        // ones it is above 1 and the operator's choice is left alone.
        const int wanted = item->data(kRunTypeRole).toString() == QLatin1String("race")
                               ? StartingGridsRunResultsModel::PointsSum
                               : StartingGridsRunResultsModel::BestLap;
        if (checked == 1 && ui->cbResultType->currentIndex() != wanted)
            ui->cbResultType->setCurrentIndex(wanted);   // its handler refills
        else
            on_cbResultType_currentIndexChanged(ui->cbResultType->currentIndex());
    } else {
        bool anyChecked = false;
        for (QListWidgetItem *other : shown)
            anyChecked = anyChecked || other->checkState() == Qt::Checked;
        if (!anyChecked) {
            // With the last check gone the limit to one type ends, and the shown runs can be
            // chosen again.
            for (QListWidgetItem *other : shown)
                other->setFlags(other->flags() | Qt::ItemIsEnabled);
        }
        on_cbResultType_currentIndexChanged(ui->cbResultType->currentIndex());
    }
    inItemChanged = false;
}

// Checking an item runs on_lwSourceRuns_itemChanged() at once, which greys the other types, so the
// flag has to be tested item by item. With practice A, qualify B and practice C listed and nothing
// checked, A is checked, B turns grey and is skipped, and C is checked.
void StartingGridForm::on_pbSelectAllRuns_clicked()
{
    for (QListWidgetItem *item : shownSourceItems()) {
        if (item->flags() & Qt::ItemIsEnabled)
            item->setCheckState(Qt::Checked);
    }
}

void StartingGridForm::on_pbResetRunsSelection_clicked()
{
    for (QListWidgetItem *item : shownSourceItems())
        item->setCheckState(Qt::Unchecked);
}

// --- results ---

void StartingGridForm::on_cbResultType_currentIndexChanged(int index)
{
    resultsModel.sourceRunNames.clear();
    // For the registration list this holds the competitors' records themselves. Otherwise it holds
    // one array of results per checked run, in list order, and sourceRunNames runs parallel to it.
    QJsonArray sources;
    if (index == StartingGridsRunResultsModel::RegistrationList) {
        for (const QJsonObject &record : qAsConst(competitors))
            sources.append(record);
    } else {
        for (QListWidgetItem *item : shownSourceItems()) {
            if (item->checkState() != Qt::Checked)
                continue;
            sources.append(runResults.value(item->data(kRaceRunIdRole).toInt()));
            resultsModel.sourceRunNames.append(item->data(kShortNameRole).toString());
        }
    }
    resultsModel.runPriorities = runPriorities;
    resultsModel.sortByGroups = ui->cbSortByGroups->isChecked();
    resultsModel.rearrangeResults = ui->cbRearrangeResults->isChecked();
    resultsModel.fillResults(sources, index, groups, competitors);
}

void StartingGridForm::on_cbRearrangeResults_stateChanged(int)
{
    on_cbResultType_currentIndexChanged(ui->cbResultType->currentIndex());
}

void StartingGridForm::on_cbSortByGroups_stateChanged(int state)
{
    // Works on the rows already there instead of refilling them. The check state goes in as the
    // column argument: 0 when the box is cleared, 2 when it is ticked.
    resultsModel.sort(state, Qt::AscendingOrder);
}

// Checks and selection are separate things: the checks decide what on_pbPutToGrid_clicked() takes,
// while the selection is the highlight that on_actionSelect_triggered() turns into checks.
void StartingGridForm::on_pbSelectAllCompetitors_clicked()
{
    resultsModel.checkAll();
    ui->lvResults->selectAll();
}

void StartingGridForm::on_pbResetCompetitorsSelection_clicked()
{
    resultsModel.uncheckAll();
    ui->lvResults->clearSelection();
}

void StartingGridForm::on_actionSelect_triggered()
{
    resultsModel.checkRows(ui->lvResults->selectionModel()->selectedRows(0));
}

void StartingGridForm::on_actionUnselect_triggered()
{
    resultsModel.uncheckRows(ui->lvResults->selectionModel()->selectedRows(0));
}

void StartingGridForm::on_actionSelectN_triggered()
{
    if (selectFormatForm.exec() != QDialog::Accepted)
        return;
    ui->lvResults->clearSelection();
    // The form counts positions from 1 and the model counts rows from 0, so start position 1
    // becomes row 0.
    const QModelIndexList rows =
        resultsModel.checkByScheme(selectFormatForm.startPosition - 1, selectFormatForm.count, selectFormatForm.step);
    for (const QModelIndex &index : rows)
        ui->lvResults->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void StartingGridForm::on_pbPutToGrid_clicked()
{
    const QJsonArray items = resultsModel.getCheckedItems();
    gridModel.addPlaces(items, QMap<int, QJsonObject>(), true);
    // The karts the competitors had in their source run join the run's karts, free.
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        // A missing carId reads as -1, the same as no kart, and is skipped.
        if (item.value(QStringLiteral("carId")).toInt(-1) != -1)
            ui->kgwKarts->addKart(item);
    }
    ui->kgwKarts->update();
}

// --- accepting ---

void StartingGridForm::accept()
{
    QJsonArray result;
    for (int i = 0; i < gridModel.places.size(); ++i) {
        const GridPlace &place = gridModel.places.at(i);
        // An id that competitors does not hold gives an empty record: the seat gets competitorId
        // -1 and no name. It is still written, so the places after it keep their start positions.
        const QJsonObject record = competitors.value(place.id);
        const int teamId = record.value(QStringLiteral("teamId")).toInt(-1);
        // A team goes out under its own id: team 12 gives competitorId and srcCompetitorId 12,
        // with the pilot named separately below.
        const int id = teamId != -1 ? teamId : record.value(QStringLiteral("competitorId")).toInt(-1);
        QJsonObject seat;
        putBoth(seat, QStringLiteral("competitorId"), QStringLiteral("srcCompetitorId"), id);
        putBoth(seat, QStringLiteral("name"), QStringLiteral("srcName"), record.value(QStringLiteral("name")));
        putBoth(seat, QStringLiteral("num"), QStringLiteral("srcNum"), place.num);
        putBoth(seat, QStringLiteral("clientId"), QStringLiteral("srcClientId"), record.value(QStringLiteral("clientId")));
        putBoth(seat, QStringLiteral("model"), QStringLiteral("srcModel"), place.model);
        putBoth(seat, QStringLiteral("carId"), QStringLiteral("srcCarId"), place.carId);
        putBoth(seat, QStringLiteral("transponderId"), QStringLiteral("srcTransponderId"), place.transponderId);
        if (teamId != -1) {
            // A team's seat carries the driving pilot's client, not the team's.
            putBoth(seat, QStringLiteral("pilotId"), QStringLiteral("srcPilotId"), place.pilotId);
            // Has to follow the clientId written above. A pilot missing from racersMap gives an
            // undefined value, so putBoth() removes the key rather than leaving the team's client
            // in it.
            putBoth(seat, QStringLiteral("clientId"), QStringLiteral("srcClientId"),
                    racersMap.value(place.pilotId).value(QStringLiteral("clientId")));
        }
        seat.insert(QStringLiteral("startPos"), i + 1);
        result.append(seat);
    }
    // Set before the dialog closes, so the caller finds the seats as soon as exec() returns;
    // Cancel does not come through here and leaves the old value.
    seats = result;
    QDialog::accept();
}
