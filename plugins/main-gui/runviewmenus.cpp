/*
 * Builds the context menus of the lap logs, results and comments, for the live run and for the
 * loaded one, and turns the chosen entries into commands passed to send. Both runs share one set
 * of actions, so each show function first writes into the actions' data which run, or which whole
 * payload, they now stand for, and the handlers read it back. The lap and competitor a menu opened
 * on are kept per run in members. A handler therefore acts on the state of the last menu shown,
 * not on what the view holds when the entry is chosen.
 */
#include "runviewmenus.h"
#include "ui_mainwindow.h"

#include "mainguiresultsmodel.h"
#include "mainguiresultsview.h"
#include "mainguirunlogmodel.h"
#include "replacecardialog.h"
#include "runcommentsmodel.h"
#include "runpreparationtablemodel.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

#include <utility>

using MainGui::RunLogFilterProxy;
using MainGui::RunLogItem;
using MainGui::RunResultItem;

namespace {

// These tag the shared actions with their run, and also go out as "src" in the comment payloads,
// so changing the text changes the command.
const QString CurrentSet = QStringLiteral("current");
const QString ArchiveSet = QStringLiteral("archive");

// Appending moves an entry already in the menu to its end.
void appendTo(QMenu *menu, QAction *action)
{
    menu->removeAction(action);
    menu->addAction(action);
}

} // namespace

RunViewMenus::RunViewMenus(Ui::MainWindow *form, const RunSet &live, const RunSet &loaded, const Menus &menus,
                           RunPreparationTableModel *cars, Sender send, QObject *parent)
    : QObject(parent)
    , ui(form)
    , live(live)
    , loaded(loaded)
    , menus(menus)
    , cars(cars)
    , send(std::move(send))
{
    // The actions showRunLogMenu() tags with the run's set. actionFixRun is left out because its
    // data holds a whole payload, which the tag would overwrite.
    runLogActions = {ui->actionInsertRedFlag,     ui->actionInsertGreenFlag,          ui->actionInsertFinishFlag,
                     ui->actionInsertWarmupFlag,  ui->actionInsertYellowFlag,         ui->actionDeleteRunLogItem,
                     ui->actionUndeleteRunLogItem, ui->actionRejectLapTime,           ui->actionUnrejectLapTime,
                     ui->actionFilterByCompetitor, ui->actionCancelFilterByCompetitor};
}

RunViewMenus::~RunViewMenus() = default;

void RunViewMenus::addPilotChoices(QMenu *menu, const QJsonObject &raceRecord, int teamId, int pilotNow, const QJsonObject &extra)
{
    // Offers the other pilots of one team. The ids change names on the way: a racer's competitorId
    // becomes pilotId and its teamId becomes competitorId. For team 7 with pilot 12 driving, racer
    // 12 is skipped and racer 15 of team 7 gives pilotId 15, competitorId 7. Entries of extra go
    // in last and win over an equal key.
    for (const QJsonValue &v : raceRecord.value("racers").toArray()) {
        const QJsonObject racer = v.toObject();
        if (racer.value("teamId").toInt(-1) != teamId || racer.value("competitorId") == QJsonValue(pilotNow))
            continue;
        QJsonObject data{{"pilotId", racer.value("competitorId")},
                         {"competitorId", racer.value("teamId")},
                         {"pilotName", racer.value("name")},
                         {"teamName", racer.value("teamName")}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data.insert(it.key(), it.value());
        menu->addAction(racer.value("name").toString())->setData(data.toVariantMap());
    }
}

// ---- lap-log menu ----

void RunViewMenus::showRunLogMenu(const QPoint &pos, QTreeView *view)
{
    // Only the two lap logs are served; from here on current picks the objects of the matching
    // run.
    const bool current = view == ui->tvCurrentRunLog;
    if (!current && view != ui->tvLoadedRunLog)
        return;
    const QString set = current ? CurrentSet : ArchiveSet;
    RunLogFilterProxy *proxy = runSet(current).logProxy;
    QMenu *menu = menus.runLog;
    // The log menu is not cleared between openings, so the pilot submenu of the previous lap has
    // to be taken out. For the same reason the branches below remove the entries that do not apply
    // as well as add those that do.
    if (pilotSubmenuEntry) {
        menu->removeAction(pilotSubmenuEntry);
        pilotSubmenuEntry = nullptr;
    }
    for (QAction *action : qAsConst(runLogActions))
        action->setData(set);

    const QModelIndex index = view->indexAt(pos);
    (current ? currentLogMenuIndex : loadedLogMenuIndex) = index;
    int &menuCompetitor = current ? currentMenuCompetitorId : loadedMenuCompetitorId;
    // -1 stands for no competitor, and filterByCompetitor() then does nothing.
    menuCompetitor = -1;
    MenuLap &kept = current ? currentMenuLap : loadedMenuLap;
    // A menu opened beside the rows must not inherit the previous lap: hasLap stays false and
    // lapMenuCommand() sends nothing.
    kept = MenuLap();
    kept.opened = true;
    kept.runId = proxy->getRunId();

    const QList<QAction *> lapEntries{ui->actionDeleteRunLogItem, ui->actionUndeleteRunLogItem, ui->actionRejectLapTime,
                                      ui->actionUnrejectLapTime,  ui->actionFilterByCompetitor, ui->actionCancelFilterByCompetitor,
                                      ui->actionFixRun};
    // Beside the rows only the lap entries go; the flag entries are left as they are.
    if (!index.isValid()) {
        for (QAction *action : lapEntries)
            menu->removeAction(action);
    } else if (const RunLogItem *lap = proxy->getLap(index.row())) {
        kept.hasLap = true;
        kept.lapId = lap->lapId;
        kept.flags = lap->flags;
        kept.timestamp = lap->timestamp;
        menuCompetitor = lap->competitorId;
        if (lap->has(RunLogItem::Deleted)) {
            menu->removeAction(ui->actionDeleteRunLogItem);
            appendTo(menu, ui->actionUndeleteRunLogItem);
        } else {
            appendTo(menu, ui->actionDeleteRunLogItem);
            menu->removeAction(ui->actionUndeleteRunLogItem);
        }
        // An invalid lap can be neither rejected nor restored, whatever its Rejected flag says, so
        // this test comes first.
        if (lap->has(RunLogItem::Invalid)) {
            menu->removeAction(ui->actionRejectLapTime);
            menu->removeAction(ui->actionUnrejectLapTime);
        } else if (lap->has(RunLogItem::Rejected)) {
            appendTo(menu, ui->actionUnrejectLapTime);
            menu->removeAction(ui->actionRejectLapTime);
        } else {
            menu->removeAction(ui->actionUnrejectLapTime);
            appendTo(menu, ui->actionRejectLapTime);
        }
        // Entries with a negative lapCommand offer no competitor filter. The case of a log already
        // filtered is left to the end of the function.
        if (lap->lapCommand < 0) {
            menu->removeAction(ui->actionFilterByCompetitor);
            menu->removeAction(ui->actionCancelFilterByCompetitor);
        } else if (!proxy->isFiltered()) {
            appendTo(menu, ui->actionFilterByCompetitor);
            menu->removeAction(ui->actionCancelFilterByCompetitor);
        }
        // A lap's competitorId is matched with the racers' teamId, and its pilotId is the one left
        // out of the choices. The run, lap and timestamp travel with every choice, so the change
        // can be tied to this lap.
        if (lap->competitorId != -1) {
            menus.changeRacer->clear();
            addPilotChoices(menus.changeRacer, *runSet(current).raceRecord, lap->competitorId, lap->pilotId,
                            {{"runId", runSet(current).runInfo->value("runId")},
                             {"lapId", lap->lapId},
                             {"lapTimestamp", lap->timestamp}});
            // With no other pilot in the team there is no submenu, and pilotSubmenuEntry stays
            // null for the next opening.
            if (!menus.changeRacer->actions().isEmpty())
                pilotSubmenuEntry = menu->addMenu(menus.changeRacer);
        }
        // Offered for the loaded run only, and only with Ctrl; the payload is complete here, so
        // fixRun() just passes it on.
        if (!current && (ui->tvLoadedRunLog->lastModifiers & Qt::ControlModifier)) {
            ui->actionFixRun->setData(QJsonObject{{"runId", proxy->getRunId()}, {"command", "fix_run"}}.toVariantMap());
            appendTo(menu, ui->actionFixRun);
        } else {
            menu->removeAction(ui->actionFixRun);
        }
    }
    // Done last and for any click position: even beside the rows, where the cancel entry was just
    // removed, a filtered log can be unfiltered.
    if (proxy->isFiltered()) {
        menu->removeAction(ui->actionFilterByCompetitor);
        appendTo(menu, ui->actionCancelFilterByCompetitor);
    }
    // With popupMenus off the entries and their data are still prepared, but nothing opens.
    if (popupMenus)
        menu->popup(view->viewport()->mapToGlobal(pos));
}

void RunViewMenus::lapMenuCommand(QAction *action, const QString &event)
{
    const QString set = action->data().toString();
    if (set != CurrentSet && set != ArchiveSet)
        return;
    // Choosing an entry on a live lap stops the log from following the newest one, even if no lap
    // was kept.
    if (set == CurrentSet && live.followNewestLap)
        *live.followNewestLap = false;
    // The lap the menu opened on, not whatever lies at that row now: the live log may have
    // taken or lost rows since.
    const MenuLap &kept = menuLap(set == CurrentSet);
    if (!kept.hasLap)
        return;
    send(event, QJsonObject{{"runLapId", kept.lapId}, {"runId", kept.runId}});
}

void RunViewMenus::loadedLogKey(int key)
{
    // Delete works as a toggle on the current row: a lap already deleted is restored. Unlike the
    // menu commands it reads the lap at once, so no kept lap is involved.
    if (key != Qt::Key_Delete)
        return;
    const QModelIndex index = ui->tvLoadedRunLog->currentIndex();
    if (!index.isValid())
        return;
    const RunLogItem *lap = loaded.logProxy->getLap(index.row());
    if (!lap)
        return;
    send(lap->has(RunLogItem::Deleted) ? QStringLiteral("undelete_hit") : QStringLiteral("delete_hit"),
         QJsonObject{{"runLapId", lap->lapId}, {"runId", loaded.logProxy->getRunId()}});
}

void RunViewMenus::filterByCompetitor()
{
    const QString set = ui->actionFilterByCompetitor->data().toString();
    if (set != CurrentSet && set != ArchiveSet)
        return;
    // The results menu writes these same two ids, so the filter follows whichever menu of that run
    // was opened last. -1 must not reach the proxy from here, as it is the value that cancels a
    // filter.
    const int competitor = set == CurrentSet ? currentMenuCompetitorId : loadedMenuCompetitorId;
    if (competitor != -1)
        (set == CurrentSet ? live : loaded).logProxy->setCompetitorFilter(competitor);
}

void RunViewMenus::cancelFilterByCompetitor()
{
    const QString set = ui->actionCancelFilterByCompetitor->data().toString();
    if (set == CurrentSet)
        live.logProxy->setCompetitorFilter(-1);
    else if (set == ArchiveSet)
        loaded.logProxy->setCompetitorFilter(-1);
}

void RunViewMenus::fixRun()
{
    // Data never set converts to an empty object, and then no command goes out.
    const QJsonObject data = QJsonObject::fromVariantMap(ui->actionFixRun->data().toMap());
    if (!data.isEmpty())
        send(QStringLiteral("rebuild_and_clean_run"), data);
}

QJsonObject RunViewMenus::carObject(const QJsonObject &info, const RunResultItem &record) const
{
    // A missing raceId becomes -1, while a missing runId or raceRunId leaves its key out, since
    // QJsonObject does not store undefined values. The present kart goes under srcCarId because
    // switchCar() adds the new one as carId.
    return QJsonObject{{"raceRunId", info.value("raceRunId")},
                       {"raceId", info.value("raceId").toInt(-1)},
                       {"runId", info.value("runId")},
                       {"competitorId", record.competitorId},
                       {"transponderId", record.transponderId},
                       {"srcCarId", record.carId}};
}

void RunViewMenus::showResultsMenu(const QPoint &pos, QTreeView *view)
{
    const bool current = view == ui->tvCurrentRunResults;
    if (!current && view != ui->tvLoadedRunResults)
        return;
    QMenu *menu = menus.results;
    // This menu is rebuilt from nothing each time, so entries need only be added. A click beside
    // the rows leaves it empty.
    menu->clear();
    int &menuCompetitor = current ? currentMenuCompetitorId : loadedMenuCompetitorId;
    menuCompetitor = -1;
    const QPoint global = view->viewport()->mapToGlobal(pos);
    const auto show = [&] {
        if (popupMenus)
            menu->popup(global);
    };
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) {
        show();
        return;
    }
    MainGui::RaceRunResultsModel *model = runSet(current).results;
    // The clicked row is only a position, so it has to be looked up in the list for the chosen
    // sort order; the other list may hold a different competitor there.
    const bool qualification = (current ? ui->rbSortBestLap : ui->rbSortBestLap_2)->isChecked();
    const QList<RunResultItem> &list = qualification ? model->qualResults : model->raceResults;
    // value() gives a default record when the row is past the end, so the range can be checked
    // afterwards.
    const RunResultItem record = list.value(index.row());
    if (index.row() >= list.size() || record.competitorId == -1) {
        show();
        return;
    }
    menuCompetitor = record.competitorId;
    // The filter action is shared with the lap log's menu, so it is tagged again here; choosing it
    // filters the lap log of the same run.
    ui->actionFilterByCompetitor->setData(current ? CurrentSet : ArchiveSet);
    appendTo(menu, ui->actionFilterByCompetitor);

    const QJsonObject &info = *runSet(current).runInfo;
    const QJsonObject car = carObject(info, record);
    ui->actionSwitchCar->setData(car.toVariantMap());
    if (record.carId != -1)
        appendTo(menu, ui->actionSwitchCar);

    // The removal covers the selected rows, not just the clicked one. A selection lists every
    // cell, so rows are taken once: three rows of five columns give 15 cells but three ids.
    QJsonArray removeList;
    QList<int> rowsTaken;
    bool anyRemoved = false;
    if (view->selectionModel()) {
        for (const QModelIndex &cell : view->selectionModel()->selectedIndexes()) {
            if (rowsTaken.contains(cell.row()))
                continue;
            rowsTaken.append(cell.row());
            const RunResultItem selected = model->getResult(cell.row());
            removeList.append(selected.competitorId);
            // One removed competitor in the selection is enough to offer the restoring entry for
            // all of them: with one removed and one not, anyRemoved is true and markRemoved is
            // false.
            anyRemoved = anyRemoved || selected.deletedCompetitor;
        }
    }
    const QJsonObject remove{{"runId", info.value("runId")},
                             {"raceId", info.value("raceId")},
                             {"raceRunId", info.value("raceRunId")},
                             {"removeList", removeList},
                             {"markRemoved", !anyRemoved}};
    ui->actionRemoveFromRun->setData(remove.toVariantMap());
    ui->actionUnremoveFromRun->setData(remove.toVariantMap());
    QAction *removeEntry = anyRemoved ? ui->actionUnremoveFromRun : ui->actionRemoveFromRun;
    const bool ctrl = static_cast<QResultsTreeView *>(view)->pressedModifiers & Qt::ControlModifier;

    // The pit entries carry the kart and are offered under Ctrl only.
    const auto addPitEntries = [&] {
        ui->actionPitIn->setData(car.toVariantMap());
        ui->actionPitOut->setData(car.toVariantMap());
        menu->addSeparator();
        if (ctrl) {
            appendTo(menu, ui->actionPitIn);
            appendTo(menu, ui->actionPitOut);
        }
    };
    // The live run has the pit entries before the removal, the loaded run after it. Only the live
    // run offers a pending pilot change, whose choices carry the run but no lap.
    if (current) {
        addPitEntries();
        menus.pendingChange->clear();
        addPilotChoices(menus.pendingChange, *live.raceRecord, record.competitorId, record.pilotId,
                        {{"runId", live.runInfo->value("runId")}});
        appendTo(menu, removeEntry);
        if (!menus.pendingChange->actions().isEmpty())
            menu->addMenu(menus.pendingChange);
    } else {
        appendTo(menu, removeEntry);
        addPitEntries();
    }
    if (record.carId != -1) {
        menu->addSeparator();
        // A plain number, not a map as in the other actions: carComplain() reads it with toInt().
        ui->actionCarComplain->setData(record.carId);
        appendTo(menu, ui->actionCarComplain);
    }
    show();
}

void RunViewMenus::sendRemoveCommand(QAction *action, bool markRemoved)
{
    QJsonObject remove = QJsonObject::fromVariantMap(action->data().toMap());
    // The entry chosen decides the mark and replaces the value stored when the menu was built.
    remove.insert("markRemoved", markRemoved);
    send(QStringLiteral("command_remove_from_run"), remove);
    // The marks go on the results of the run the command names: the loaded run's own model
    // when it came from the archive page.
    MainGui::RaceRunResultsModel *model = live.results;
    // With live run 41 and loaded run 38, a command for 38 marks the loaded model. If both pages
    // show the same run, the live model gets the marks. They are set right after sending, without
    // waiting for an answer.
    if (remove.value("runId") != live.runInfo->value("runId") && remove.value("runId") == loaded.runInfo->value("runId"))
        model = loaded.results;
    for (const QJsonValue &v : remove.value("removeList").toArray()) {
        // toInt() alone would turn an id that is not a number into 0, which could pass for a real
        // one.
        const int id = v.isDouble() ? v.toInt() : -1;
        if (markRemoved)
            model->markDeleted(id);
        else
            model->unmarkDeleted(id);
    }
}

void RunViewMenus::switchCar()
{
    // Copied before the dialog opens: exec() runs an event loop, in which the shared action's data
    // could be rewritten.
    QJsonObject car = QJsonObject::fromVariantMap(ui->actionSwitchCar->data().toMap());
    const int srcCarId = car.value("srcCarId").toInt(-1);
    ReplaceCarDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("ReplaceCarDialog"));
    dialog.clearCars();
    for (int row = 0; row < cars->rowCount(); ++row) {
        const PreparationItem *item = cars->rowAt(row);
        // The kart being replaced is not among the choices.
        if (item->carId != srcCarId)
            dialog.addCar(item->carId, item->num, item->model, item->transponderId);
    }
    dialog.sortCars();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ReplaceCarItem chosen = dialog.getSelectedCar();
    if (chosen.carId == -1)
        return;
    // Replacing kart 5 by kart 9 sends srcCarId 5 and carId 9, with the run and competitor from
    // the menu.
    car.insert("carId", chosen.carId);
    car.insert("switchReason", dialog.getSwitchReason());
    send(QStringLiteral("switch_car"), car);
}

void RunViewMenus::carComplain()
{
    bool ok = false;
    // ok stays false when the action holds no number, so an action never prepared sends nothing.
    const int carId = ui->actionCarComplain->data().toInt(&ok);
    if (ok && carId != -1)
        send(QStringLiteral("car_complain"), QJsonObject{{"carId", carId}});
}

void RunViewMenus::showCommentsMenu(const QPoint &pos, QTreeView *view)
{
    const bool current = view == ui->tvCurrentRunComments;
    if (!current && view != ui->tvLoadedRunComments)
        return;
    RunCommentsModel *model = runSet(current).comments;
    // Comments of the live run are addressed by runId -1, those of the loaded run by the model's
    // own id.
    QJsonObject object{{"runId", current ? qint64(-1) : model->runId}, {"src", current ? CurrentSet : ArchiveSet}};
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) {
        menus.comments->removeAction(ui->actionDeleteComment);
    } else if (index.data(Qt::DisplayRole).isValid() && !index.data(Qt::DisplayRole).toString().isEmpty()) {
        object.insert("commentId", model->commentId(index.row()));
        appendTo(menus.comments, ui->actionDeleteComment);
    }
    QJsonArray ids;
    if (view->selectionModel()) {
        for (const QModelIndex &cell : view->selectionModel()->selectedIndexes())
            ids.append(model->commentId(cell.row()));
    }
    // commentId names the row under the pointer and commentsIdsList the selection; the two can
    // differ. Both go into the delete and the add payload, which differ only in their command.
    object.insert("commentsIdsList", ids);
    QJsonObject del = object;
    del.insert("command", QStringLiteral("DELETE"));
    ui->actionDeleteComment->setData(del.toVariantMap());
    QJsonObject add = object;
    add.insert("command", QStringLiteral("ADD"));
    ui->actionAddComment->setData(add.toVariantMap());
    if (popupMenus)
        menus.comments->popup(view->viewport()->mapToGlobal(pos));
}

void RunViewMenus::addCommentTo(QTreeView *view)
{
    QModelIndex added;
    if (view == ui->tvCurrentRunComments)
        added = live.comments->addComment(QModelIndex(), -1);
    else if (view == ui->tvLoadedRunComments)
        added = loaded.comments->addComment(QModelIndex(), 0);
    else
        return;
    // The new row is made current and opened for typing at once; an invalid index opens no editor.
    view->setCurrentIndex(added);
    if (added.isValid())
        view->edit(added);
}

void RunViewMenus::addComment()
{
    // Only "src" is used, to pick the view: adding puts a row in the model and sends nothing from
    // here.
    const QJsonObject data = QJsonObject::fromVariantMap(ui->actionAddComment->data().toMap());
    const QString src = data.value("src").toString();
    if (src == CurrentSet)
        addCommentTo(ui->tvCurrentRunComments);
    else if (src == ArchiveSet)
        addCommentTo(ui->tvLoadedRunComments);
}

void RunViewMenus::deleteComment()
{
    // Sends the payload as it was when the menu opened, so a selection changed since then has no
    // effect.
    send(QStringLiteral("update_comment"), QJsonObject::fromVariantMap(ui->actionDeleteComment->data().toMap()));
}

