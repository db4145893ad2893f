/*
 * Turns the cashier's actions on the run lists into calls on the run queue and the check-in list.
 * A typical handler reads the selection, leaves if there is none, asks the operator where a choice
 * or a confirmation is needed, acts, and then announces the change with runQueueChanged().
 * setView() has to come first, since the handlers use its widgets unchecked, and setPrompts()
 * before an action that asks. Kart choices travel as data inside the menu actions, from
 * buildRunsMenu() to assignCarToRacer().
 */
#include "deskqueueoperator.h"

#include "addrunsdialog.h"
#include "clientscheckinlist.h"
#include "deskrunqueue.h"
#include "desktr.h"
#include "lapvaneclock.h"
#include "pricesmodel.h"
#include "qeditabletreeview.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"

#include <QCursor>
#include <QItemSelection>

#include <algorithm>

namespace {

const QString keyTargetCar = QStringLiteral("targetCar");
const QString keyRunQueueUuid = QStringLiteral("runQueueUuid");

// Compares addresses without looking into the run, so it can also be asked about a run that may
// have been deleted meanwhile. Gives -1 when the run is not in this list.
int rowOfRun(QRunQueueListWidget *list, const QObject *run)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->runAt(i) == run)
            return i;
    }
    return -1;
}

// A paid racer taken out of a run: back at the check-in with the one ticket he lost, no kart.
QJsonObject unseated(QJsonObject racer)
{
    racer.insert(QStringLiteral("runCount"), 1);
    racer.insert(QStringLiteral("carId"), -1);
    racer.insert(QStringLiteral("carNum"), QString());
    return racer;
}

} // namespace

DeskQueueOperator::DeskQueueOperator(DeskRunQueue *queue, ClientsCheckInList *checkIn, PricesModel *prices,
                                     QWidget *dialogParent)
    : m_queue(queue)
    , m_checkIn(checkIn)
    , m_prices(prices)
    , m_dialogParent(dialogParent)
{
}

void DeskQueueOperator::setView(const DeskQueueOperatorView &view)
{
    // Call this once: a second call with the same lists would connect the signals again, and each
    // handler would then run twice per change.
    m_view = view;
    m_runsMenu.addAction(m_view.printTicket);
    m_runsMenu.addAction(m_view.removeRun);
    m_runsMenu.addAction(m_view.renumberRuns);
    connect(&m_carMenu, &QMenu::triggered, this, &DeskQueueOperator::assignCarToRacer);
    connect(m_view.queue->model(), &QAbstractItemModel::rowsMoved, this, &DeskQueueOperator::rowsMoved);
    connect(m_view.queue->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DeskQueueOperator::selectionChanged);
    // Both lists share one slot, which tells them apart by the sender.
    connect(m_view.history->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DeskQueueOperator::selectionChanged);
}

// ---- check-in registrations into runs ----

void DeskQueueOperator::moveSelectedToRuns()
{
    // A selected row can yield several indexes, one per column, so a registration already in the
    // list is skipped; otherwise its racer would be seated once per column. Registrations already
    // in a run are left out too.
    QList<CheckInItem *> chosen;
    const QModelIndexList rows = m_view.checkIn->selectionModel() ? m_view.checkIn->selectionModel()->selectedIndexes()
                                                                  : QModelIndexList();
    for (const QModelIndex &index : rows) {
        CheckInItem *record = m_checkIn->itemFromIndex(index);
        if (record && !record->inRun && !chosen.contains(record))
            chosen.append(record);
    }
    if (chosen.isEmpty())
        return;
    int step = 1;
    // The seating variant matters only when somebody holds more than one ticket, so the question
    // is skipped otherwise. An answer below 1 abandons the whole action.
    const bool several = std::any_of(chosen.cbegin(), chosen.cend(), [](const CheckInItem *r) { return r->runCount > 1; });
    if (several) {
        step = m_prompts->askSeatVariant(m_dialogParent);
        if (step < 1)
            return;
    }
    QJsonArray list;
    // Registrations that are unpaid or have no sales item are passed over without a message; if no
    // others were chosen, nothing happens.
    for (const CheckInItem *record : qAsConst(chosen)) {
        if (record->isPaid() && !record->salesItem.isEmpty())
            list.append(record->toJson(m_prices));
    }
    if (list.isEmpty())
        return;
    // No run was pointed at, so -1 is passed in place of a row. The same list then goes to the
    // check-in, so both sides deal with the same racers.
    m_queue->seatRacersIntoRuns(list, step, -1);
    m_checkIn->itemsDroppedOut(list);
}

void DeskQueueOperator::itemsDroppedToRun(const QJsonArray &jsonList, const QObject *target)
{
    if (!qobject_cast<const RunContainerWidget *>(target))
        return;
    // rowOfRun() gives -1 for a run widget outside the queue, and qMax() turns that into the first
    // row.
    const int row = qMax(0, rowOfRun(m_view.queue, target));
    m_queue->seatRacersIntoRuns(jsonList, 1, row);
    m_checkIn->itemsDroppedOut(jsonList);
    m_queue->runQueueChanged();
}

// ---- runs ----

void DeskQueueOperator::addRunsByDialog()
{
    AddRunsDialog dialog(m_dialogParent);
    dialog.setRunsDuration(m_queue->defaultRunDuration);
    QRunQueueListWidget *list = m_view.queue;
    // An empty queue has no run to follow, so the start is the current time in seconds and the
    // operator may edit it.
    if (list->count() == 0) {
        dialog.setRunStart(LapvaneClock::currentMSecsSinceEpoch() / 1000);
        dialog.enableRunStart();
    } else {
        // New runs start where the last one ends. A run finished by time (mode 1) lasts
        // finishParam seconds; another has no length of its own and counts with the default
        // minutes times 60. A start of 36000, a pause of 120 and a finishParam of 600 give 36720.
        const RunContainerWidget *last = list->runAt(list->count() - 1);
        const qint64 duration =
            last->finishMode == 1 ? last->finishParam : static_cast<qint64>(m_queue->defaultRunDuration) * 60;
        dialog.setRunStart(last->startTime + last->pauseTime + duration);
    }
    const QPoint centre = QCursor::pos();
    dialog.move(centre.x() - dialog.width() / 2, centre.y() - dialog.height() / 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_queue->addRuns(dialog.runsCount(), dialog.runsDuration(), dialog.runStart());
}

void DeskQueueOperator::removeSelectedRuns()
{
    m_queue->deleteRuns(m_view.queue->selectedItems(), false);
}

void DeskQueueOperator::renameSelectedRun()
{
    // With several runs selected, only the first is renamed.
    const QList<QListWidgetItem *> selected = m_view.queue->selectedItems();
    if (selected.isEmpty())
        return;
    auto *run = qobject_cast<RunContainerWidget *>(m_view.queue->itemWidget(selected.first()));
    if (!run)
        return;
    QString name;
    if (!m_prompts->askText(m_dialogParent, deskTr("Переименовать"), deskTr("Название заезда"), run->runName(), &name))
        return;
    run->setRunNameForced(name);
    run->update();
    m_queue->updateQueueTimes();
    m_queue->runQueueChanged();
}

void DeskQueueOperator::renumberRuns(int fromRow, int start)
{
    QRunQueueListWidget *list = m_view.queue;
    // The number moves on only when a run is renamed, so skipped runs leave no gap: with start 7,
    // an empty run, one with racers and another empty run become 7, unchanged, 8.
    int number = start;
    for (int row = qMax(0, fromRow); row < list->count(); ++row) {
        RunContainerWidget *run = list->runAt(row);
        // A run with racers keeps its name: its racers may already hold tickets naming it.
        if (!run || !run->competitors.isEmpty())
            continue;
        run->setRunNameForced(deskTr("Заезд №%1").arg(number++));
        run->update();
    }
    m_queue->updateQueueTimes();
    m_queue->runQueueChanged();
}

void DeskQueueOperator::renumberFromCurrent()
{
    const int row = m_view.queue->currentRow();
    if (row < 0)
        return;
    const RunContainerWidget *run = m_view.queue->runAt(row);
    // The number in the current run's name is the suggested start, so confirming it keeps that
    // run's number. A missing or non-positive one gives 1. The variable start is both the default
    // shown and the place for the answer, limited to 1 to 1000.
    const int fromName = run ? run->runNumberFromName() : -1;
    int start = fromName > 0 ? fromName : 1;
    if (!m_prompts->askInt(m_dialogParent, deskTr("Нумерация заездов"), deskTr("Начальный номер"), start, 1, 1000,
                           &start))
        return;
    renumberRuns(row, start);
}

void DeskQueueOperator::removeSelectedRacer()
{
    QListWidgetItem *item = m_view.queue->currentItem();
    auto *run = item ? qobject_cast<RunContainerWidget *>(m_view.queue->itemWidget(item)) : nullptr;
    if (!run)
        return;
    const QString uuid = run->selectedCompetitorUuid();
    if (uuid.isEmpty())
        return;
    // Taken before the removal: this copy is what goes back to the check-in once the run no longer
    // holds the racer.
    const QJsonObject racer = run->competitorData(uuid);
    // A kid is seated only once his parent has paid.
    const bool paid = racer.value(QStringLiteral("payState")).toBool() || racer.contains(QStringLiteral("parentUuid"));
    const QString question = paid ? deskTr("%1 оплатил заезд.\nУдалить его из заезда? Он вернётся в «Регистрацию» "
                                           "оплаченным: оттуда его можно снова посадить в заезд или вернуть оплату.")
                                        .arg(racer.value(QStringLiteral("name")).toString())
                                  : deskTr("Точно удалить?");
    if (!m_prompts->askYesNo(m_dialogParent, deskTr("Подтверждение"), question))
        return;
    // The question ran its own event loop: the run may have left the queue meanwhile.
    if (rowOfRun(m_view.queue, run) < 0 || !run->hasRacer(uuid))
        return;
    run->removeCompetitor(uuid);
    // Only a paid racer returns to the check-in, so that his ticket is not lost; an unpaid one is
    // simply dropped.
    if (paid)
        m_checkIn->itemsUndropped(QJsonArray{unseated(racer)});
    m_queue->runQueueChanged();
}

void DeskQueueOperator::assignCarToRacer(QAction *action)
{
    if (!action)
        return;
    // The data was stored when the menu was built, and the queue may have changed since. The run
    // is therefore looked up again by its guid rather than kept as a pointer, and a run that has
    // left the queue ends the action.
    QJsonObject data = action->data().toJsonObject();
    const QString guid = data.value(keyRunQueueUuid).toString();
    if (guid.isEmpty())
        return;
    RunContainerWidget *run = m_queue->queuedRun(guid);
    if (!run)
        return;
    data.insert(QStringLiteral("isLocalRequest"), true);
    run->setCompetitorCar(data);
    m_queue->runQueueChanged();
}

void DeskQueueOperator::clearHistory()
{
    // With nothing to clear, the operator is not asked.
    if (m_view.history->count() == 0)
        return;
    if (!m_prompts->askYesNo(m_dialogParent, deskTr("Подтверждение"),
                             deskTr("Точно удалить?\nДанные истории заездов будут более недоступны.")))
        return;
    m_view.history->clear();
    m_queue->runQueueChanged();
}

void DeskQueueOperator::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(selected)
    auto *selection = qobject_cast<QItemSelectionModel *>(sender());
    const QList<QRunQueueListWidget *> lists{m_view.queue, m_view.history};
    for (QRunQueueListWidget *list : lists) {
        // Rows are numbered per list, so the deselected indexes may be applied only to the list
        // whose selection model sent them; row 2 of the history would otherwise also clear row 2
        // of the queue.
        if (selection && list->selectionModel() != selection)
            continue;
        for (const QModelIndex &index : deselected.indexes()) {
            // A run that is no longer selected drops the selection inside it as well. The row may
            // have no run widget, hence the check.
            if (RunContainerWidget *run = list->runAt(index.row()))
                run->clearSelection();
        }
    }
}

void DeskQueueOperator::rowsMoved()
{
    // The order of the runs has changed, so their times are brought up to date before the change
    // is announced.
    m_queue->updateQueueTimes();
    m_queue->runQueueChanged(QString(), true);
}

// ---- the queue's context menu ----

void DeskQueueOperator::buildRunsMenu()
{
    // Rebuilt from nothing each time, as the entries depend on the selection. clear() deletes only
    // actions the menu itself owns, so those from m_view can be added again, provided the menu is
    // not their parent. With no selection the menu stays empty and showRunsMenu() shows nothing.
    m_runsMenu.clear();
    const QList<QListWidgetItem *> selected = m_view.queue->selectedItems();
    if (selected.isEmpty())
        return;
    // Stays null when several runs are selected, which keeps the racer and kart entries out of the
    // menu.
    RunContainerWidget *run = selected.size() == 1
        ? qobject_cast<RunContainerWidget *>(m_view.queue->itemWidget(selected.first()))
        : nullptr;
    const QString competitorUuid = run ? run->selectedCompetitorUuid() : QString();
    if (run && !competitorUuid.isEmpty()) {
        m_runsMenu.addAction(m_view.printTicket);
        m_runsMenu.addAction(m_view.removeFromRun);
        m_carMenu.clear();
        const QJsonObject competitor = run->competitorData(competitorUuid);
        // Releasing a kart uses the same form as assigning one, with the target kart's id set to
        // -1, so assignCarToRacer() needs no separate branch for it.
        QJsonObject release = competitor;
        release.insert(keyTargetCar, QJsonObject{{"id", -1}});
        release.insert(keyRunQueueUuid, run->runQueueGuid);
        m_carMenu.addAction(deskTr("Освободить"))->setData(release);
        const QJsonArray cars = run->freeCars(competitor.value(QStringLiteral("carModel")).toString());
        for (const QJsonValue &v : cars) {
            const QJsonObject car = v.toObject();
            QJsonObject data = competitor;
            data.insert(keyTargetCar, car);
            data.insert(keyRunQueueUuid, run->runQueueGuid);
            // toVariant() is needed because a number may come as a JSON number, for which
            // QJsonValue::toString() gives an empty string; this way 7 becomes "7".
            const QString text = car.value(QStringLiteral("name")).toVariant().toString() + QLatin1Char(' ')
                + car.value(QStringLiteral("num")).toVariant().toString();
            m_carMenu.addAction(text)->setData(data);
        }
        // addMenu() does not take ownership, so the kart menu outlives the clear() above and keeps
        // its connection from setView().
        m_runsMenu.addMenu(&m_carMenu);
    } else {
        m_runsMenu.addAction(m_view.removeRun);
    }
    if (selected.size() == 1)
        m_runsMenu.addAction(m_view.renameRun);
    m_runsMenu.addSeparator();
    m_runsMenu.addAction(m_view.refundTicket);
    m_runsMenu.addAction(m_view.renumberRuns);
}

void DeskQueueOperator::showRunsMenu(const QPoint &pos)
{
    buildRunsMenu();
    if (m_runsMenu.isEmpty())
        return;
    // pos is in viewport coordinates. popup() returns at once, so the operator's choice arrives
    // later through the actions' signals.
    m_runsMenu.popup(m_view.queue->viewport()->mapToGlobal(pos));
}
