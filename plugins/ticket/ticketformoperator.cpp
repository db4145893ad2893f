// The cashier's own work on the run queue: seating registrations, adding, removing, renaming and
// renumbering runs, taking racers out, giving them cars, the history and the queue's menu.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "addrunsdialog.h"
#include "lapvaneclock.h"
#include "qeditabletreeview.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"

#include <QCursor>
#include <QItemSelection>
#include <QSet>

namespace {

// Handles what the cashier does by hand at the run queue: seating chosen registrations, adding,
// renaming, renumbering and removing runs, and giving cars to racers. Most actions read the
// current selection, ask through m_prompts where a decision is needed, change the list or a run
// widget, and then announce the change with runQueueChanged. The context menu is rebuilt from the
// selection each time it opens, and its car entries carry the data that assignCarToRacer later
// applies. setupOperatorActions has to run once, after the widgets exist.
const QString keyTargetCar = QStringLiteral("targetCar");
const QString keyRunQueueUuid = QStringLiteral("runQueueUuid");

// Compares addresses only and never reads through run, so it may be asked about a widget that has
// since been destroyed. That makes it usable after a dialog, when the run may be gone. Gives -1 if
// the queue does not hold it.
int rowOfRun(QRunQueueListWidget *list, const QObject *run)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->runAt(i) == run)
            return i;
    }
    return -1;
}

} // namespace

// A second call would connect everything twice, and each slot would then run twice per signal.
// Both lists share one selection slot, which tells them apart by the sender.
void TicketPluginForm::setupOperatorActions()
{
    connect(&m_carMenu, &QMenu::triggered, this, &TicketPluginForm::assignCarToRacer);
    // Covers moves made inside the list itself. moveRunInQueue inserts and removes items instead,
    // which does not raise rowsMoved, so it updates the times and announces the change on its own.
    connect(ui->lwRunsList->model(), &QAbstractItemModel::rowsMoved, this, &TicketPluginForm::lwRuns_rowsMoved);
    connect(ui->lwRunsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TicketPluginForm::lwRunsSelectionChanged);
    connect(ui->lwRunsHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TicketPluginForm::lwRunsSelectionChanged);
}

// ---- check-in registrations into runs ----

void TicketPluginForm::on_actionMoveToRuns_triggered()
{
    QList<CheckInItem *> chosen;
    const QModelIndexList rows = ui->tvCheckIn->selectionModel() ? ui->tvCheckIn->selectionModel()->selectedIndexes()
                                                                  : QModelIndexList();
    for (const QModelIndex &index : rows) {
        CheckInItem *record = m_checkInList.itemFromIndex(index);
        // The selection has an index for each selected cell, so a row with four columns comes up
        // four times; the contains() test keeps its record from being seated repeatedly. Records
        // already in a run are left out.
        if (record && !record->inRun && !chosen.contains(record))
            chosen.append(record);
    }
    if (chosen.isEmpty())
        return;
    int step = 1;
    // The seating variant matters only when some record has more than one run; otherwise step
    // stays 1 and nothing is asked. An answer below 1 stops the action before anything has
    // changed.
    const bool several = std::any_of(chosen.cbegin(), chosen.cend(), [](const CheckInItem *r) { return r->runCount > 1; });
    if (several) {
        step = m_prompts->askSeatVariant(this);
        if (step < 1)
            return;
    }
    // Unpaid records and those without a sales item are passed over. Of three chosen records with
    // one unpaid, two are seated and the third stays as it was.
    QJsonArray list;
    for (const CheckInItem *record : qAsConst(chosen)) {
        if (record->isPaid() && !record->salesItem.isEmpty())
            list.append(record->toJson(&m_pricesModel));
    }
    if (list.isEmpty())
        return;
    seatRacersIntoRuns(list, step, -1);
    m_checkInList.itemsDroppedOut(list);
}

// The selection in the check-in tree decides what is seated, whatever json holds.
void TicketPluginForm::toRunsClicked(QJsonObject json)
{
    Q_UNUSED(json)
    on_actionMoveToRuns_triggered();
}

void TicketPluginForm::itemsDroppedToRun(QJsonArray jsonList, const QObject *target)
{
    if (!qobject_cast<const RunContainerWidget *>(target))
        return;
    // A run widget that is not in the queue list gives -1, which is raised to the first row.
    const int row = qMax(0, rowOfRun(ui->lwRunsList, target));
    seatRacersIntoRuns(jsonList, 1, row);
    m_checkInList.itemsDroppedOut(jsonList);
    runQueueChanged();
}

void TicketPluginForm::itemsUndroppedFromRun(QJsonArray list)
{
    m_checkInList.itemsUndropped(list);
}

// ---- runs ----

void TicketPluginForm::on_bAddRun_clicked()
{
    AddRunsDialog dialog(this);
    dialog.setRunsDuration(defaultRunDuration);
    QRunQueueListWidget *list = ui->lwRunsList;
    if (list->count() == 0) {
        dialog.setRunStart(LapvaneClock::currentMSecsSinceEpoch() / 1000);
        dialog.enableRunStart();
    } else {
        const RunContainerWidget *last = list->runAt(list->count() - 1);
        // Times are in seconds here. With finishMode 1 the run's own finishParam is its length;
        // otherwise the default in minutes is converted. A last run starting at 1000 with a pause
        // of 30 and a default of 10 minutes proposes 1000 + 30 + 600 = 1630. The cast makes the
        // product 64-bit like the other operands.
        const qint64 duration = last->finishMode == 1 ? last->finishParam : static_cast<qint64>(defaultRunDuration) * 60;
        dialog.setRunStart(last->startTime + last->pauseTime + duration);
    }
    const QPoint centre = QCursor::pos();
    dialog.move(centre.x() - dialog.width() / 2, centre.y() - dialog.height() / 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    addRuns(dialog.runsCount(), dialog.runsDuration(), dialog.runStart());
}

void TicketPluginForm::on_actionRemoveRun_triggered()
{
    deleteRuns(ui->lwRunsList->selectedItems(), false);
}

void TicketPluginForm::on_bRemoveRun_clicked()
{
    deleteRuns(ui->lwRunsList->selectedItems(), false);
}

void TicketPluginForm::on_actionRenameRun_triggered()
{
    const QList<QListWidgetItem *> selected = ui->lwRunsList->selectedItems();
    if (selected.isEmpty())
        return;
    auto *run = qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(selected.first()));
    if (!run)
        return;
    QString name;
    if (!m_prompts->askText(this, tr("Переименовать"), tr("Название заезда"), run->runName(), &name))
        return;
    run->setRunNameForced(name);
    run->update();
    updateQueueTimes();
    runQueueChanged();
}

// The number goes up only when a run is renamed. Starting at 5 over an empty run, one with racers
// and another empty one gives 5, the old name, and 6. A negative fromRow counts as the first row.
void TicketPluginForm::renumberRuns(int fromRow, int start)
{
    QRunQueueListWidget *list = ui->lwRunsList;
    int number = start;
    for (int row = qMax(0, fromRow); row < list->count(); ++row) {
        RunContainerWidget *run = list->runAt(row);
        // A run with racers keeps its name: its racers may already hold tickets naming it.
        if (!run || !run->competitors.isEmpty())
            continue;
        run->setRunNameForced(tr("Заезд №%1").arg(number++));
        run->update();
    }
    updateQueueTimes();
    runQueueChanged();
}

void TicketPluginForm::on_actionRenumberRuns_triggered()
{
    const int row = ui->lwRunsList->currentRow();
    if (row < 0)
        return;
    const RunContainerWidget *run = ui->lwRunsList->runAt(row);
    const int fromName = run ? run->runNumberFromName() : -1;
    // The dialog proposes the number found in the current run's name, or 1 if there is none above
    // zero. The limit of 1000 applies to the starting number, not to those counted up from it.
    int start = fromName > 0 ? fromName : 1;
    if (!m_prompts->askInt(this, tr("Нумерация заездов"), tr("Начальный номер"), start, 1, 1000, &start))
        return;
    renumberRuns(row, start);
}

void TicketPluginForm::on_actionRemoveFromRun_triggered()
{
    QListWidgetItem *item = ui->lwRunsList->currentItem();
    auto *run = item ? qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(item)) : nullptr;
    if (!run)
        return;
    // Taken before the question is shown, so the confirmation applies to the racer selected at
    // that moment even if the selection changes while the dialog is open.
    const QString uuid = run->selectedCompetitorUuid();
    if (uuid.isEmpty())
        return;
    if (!m_prompts->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
        return;
    // The question ran its own event loop: the run may have left the queue meanwhile.
    if (rowOfRun(ui->lwRunsList, run) < 0)
        return;
    run->removeCompetitor(uuid);
    runQueueChanged();
}

void TicketPluginForm::assignCarToRacer(QAction *action)
{
    if (!action)
        return;
    // The data was attached by buildRunsMenu: the racer's JSON plus targetCar and the run's guid.
    // An action without such data gives an empty guid and is ignored. The run is looked up again
    // by guid because it may have left the queue while the menu was open.
    QJsonObject data = action->data().toJsonObject();
    const QString guid = data.value(keyRunQueueUuid).toString();
    if (guid.isEmpty())
        return;
    RunContainerWidget *run = queuedRun(guid);
    if (!run)
        return;
    data.insert(QStringLiteral("isLocalRequest"), true);
    run->setCompetitorCar(data);
    runQueueChanged();
}

void TicketPluginForm::on_pbClearRunsHistory_clicked()
{
    if (ui->lwRunsHistory->count() == 0)
        return;
    if (!m_prompts->askYesNo(this, tr("Подтверждение"),
                             tr("Точно удалить?\nДанные истории заездов будут более недоступны.")))
        return;
    ui->lwRunsHistory->clear();
    runQueueChanged();
}

void TicketPluginForm::lwRunsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(selected)
    auto *selection = qobject_cast<QItemSelectionModel *>(sender());
    const QList<QRunQueueListWidget *> lists{ui->lwRunsList, ui->lwRunsHistory};
    for (QRunQueueListWidget *list : lists) {
        // Row numbers mean something only in the list they came from. Without this test,
        // deselecting row 2 of the queue would also clear the racer selection in row 2 of the
        // history. When there is no selection model as sender, both lists are handled.
        if (selection && list->selectionModel() != selection)
            continue;
        for (const QModelIndex &index : deselected.indexes()) {
            if (RunContainerWidget *run = list->runAt(index.row()))
                run->clearSelection();
        }
    }
}

void TicketPluginForm::lwRuns_rowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                                        int row)
{
    Q_UNUSED(parent) Q_UNUSED(start) Q_UNUSED(end) Q_UNUSED(destination) Q_UNUSED(row)
    updateQueueTimes();
    runQueueChanged(QString(), true);
}

// ---- the queue's context menu ----

void TicketPluginForm::buildRunsMenu()
{
    // Cleared before the selection is looked at, so with nothing selected the menu stays empty and
    // the caller shows none.
    m_runsMenu.clear();
    const QList<QListWidgetItem *> selected = ui->lwRunsList->selectedItems();
    if (selected.isEmpty())
        return;
    // Set only for a single selected run. With several selected it is null, so the entries for a
    // racer are left out and removal of the runs is offered instead.
    RunContainerWidget *run =
        selected.size() == 1 ? qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(selected.first())) : nullptr;
    const QString competitorUuid = run ? run->selectedCompetitorUuid() : QString();
    if (run && !competitorUuid.isEmpty()) {
        m_runsMenu.addAction(ui->actionPrintTicket);
        m_runsMenu.addAction(ui->actionRemoveFromRun);
        // Qt deletes the entries the menu itself created, so those of an earlier racer do not pile
        // up.
        m_carMenu.clear();
        const QJsonObject competitor = run->competitorData(competitorUuid);
        // The entry that frees the car has the same shape as the car entries but a targetCar id of
        // -1, so one slot serves them all.
        QJsonObject release = competitor;
        release.insert(keyTargetCar, QJsonObject{{"id", -1}});
        release.insert(keyRunQueueUuid, run->runQueueGuid);
        m_carMenu.addAction(tr("Освободить"))->setData(release);
        const QJsonArray cars = run->freeCars(competitor.value(QStringLiteral("carModel")).toString());
        for (const QJsonValue &v : cars) {
            const QJsonObject car = v.toObject();
            QJsonObject data = competitor;
            data.insert(keyTargetCar, car);
            data.insert(keyRunQueueUuid, run->runQueueGuid);
            // toVariant() lets name and num be text or number: "Kart" and 7 give "Kart 7".
            const QString text = car.value(QStringLiteral("name")).toVariant().toString() + QLatin1Char(' ')
                + car.value(QStringLiteral("num")).toVariant().toString();
            m_carMenu.addAction(text)->setData(data);
        }
        m_runsMenu.addMenu(&m_carMenu);
    } else {
        m_runsMenu.addAction(ui->actionRemoveRun);
    }
    if (selected.size() == 1)
        m_runsMenu.addAction(ui->actionRenameRun);
    m_runsMenu.addSeparator();
    m_runsMenu.addAction(ui->actionRefundTicket);
    m_runsMenu.addAction(ui->actionRenumberRuns);
}

void TicketPluginForm::on_lwRunsList_customContextMenuRequested(const QPoint &pos)
{
    buildRunsMenu();
    if (m_runsMenu.isEmpty())
        return;
    // The position comes in viewport coordinates, so the viewport does the mapping. popup()
    // returns at once, which is why the menus are members and not locals.
    m_runsMenu.popup(ui->lwRunsList->viewport()->mapToGlobal(pos));
}
