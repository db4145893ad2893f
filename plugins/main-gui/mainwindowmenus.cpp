// The context menus of the run views and the commands they send, the loaded log's shortcuts,
// the menu-bar notices and the preparation dock's buttons.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "mainguiresultsmodel.h"
#include "mainguiresultsview.h"
#include "mainguirunlogmodel.h"
#include "replacecardialog.h"
#include "runcommentsmodel.h"
#include "runpreparationtablemodel.h"

#include <QAction>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>

#include <limits>

using MainGui::RunLogFilterProxy;
using MainGui::RunLogItem;
using MainGui::RunResultItem;

namespace {

const QString CurrentSet = QStringLiteral("current");
const QString ArchiveSet = QStringLiteral("archive");

// Appending moves an entry already in the menu to its end.
void appendTo(QMenu *menu, QAction *action)
{
    menu->removeAction(action);
    menu->addAction(action);
}

} // namespace

// ---- lap-log menu ----

void MainWindow::on_tvCurrentRunLog_customContextMenuRequested(const QPoint &pos)
{
    showRunLogMenu(pos, ui->tvCurrentRunLog);
}

void MainWindow::on_tvLoadedRunLog_customContextMenuRequested(const QPoint &pos)
{
    showRunLogMenu(pos, ui->tvLoadedRunLog);
}

void MainWindow::showRunLogMenu(const QPoint &pos, QTreeView *view)
{
    const bool current = view == ui->tvCurrentRunLog;
    if (!current && view != ui->tvLoadedRunLog)
        return;
    const QString set = current ? CurrentSet : ArchiveSet;
    RunLogFilterProxy *proxy = current ? currentProxy : loadedProxy;
    QMenu *menu = runLogMenu();
    if (pilotSubmenuEntry) {
        menu->removeAction(pilotSubmenuEntry);
        pilotSubmenuEntry = nullptr;
    }
    for (QAction *action : qAsConst(runLogActions))
        action->setData(set);

    const QModelIndex index = view->indexAt(pos);
    (current ? currentLogMenuIndex : loadedLogMenuIndex) = index;
    int &menuCompetitor = current ? currentMenuCompetitorId : loadedMenuCompetitorId;
    menuCompetitor = -1;
    MenuLap &kept = current ? currentMenuLap : loadedMenuLap;
    kept = MenuLap();
    kept.opened = true;
    kept.runId = proxy->getRunId();

    const QList<QAction *> lapEntries{ui->actionDeleteRunLogItem, ui->actionUndeleteRunLogItem, ui->actionRejectLapTime,
                                      ui->actionUnrejectLapTime,  ui->actionFilterByCompetitor, ui->actionCancelFilterByCompetitor,
                                      ui->actionFixRun};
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
        if (lap->lapCommand < 0) {
            menu->removeAction(ui->actionFilterByCompetitor);
            menu->removeAction(ui->actionCancelFilterByCompetitor);
        } else if (!proxy->isFiltered()) {
            appendTo(menu, ui->actionFilterByCompetitor);
            menu->removeAction(ui->actionCancelFilterByCompetitor);
        }
        if (lap->competitorId != -1) {
            changeRacerMenu()->clear();
            const QJsonObject &info = current ? currentRunInfo : loadedRunInfo;
            const QJsonObject &record = current ? raceRecord : loadedRaceRecord;
            for (const QJsonValue &v : record.value("racers").toArray()) {
                const QJsonObject racer = v.toObject();
                if (racer.value("teamId").toInt(-1) != lap->competitorId || racer.value("competitorId") == QJsonValue(lap->pilotId))
                    continue;
                QAction *choice = changeRacerMenu()->addAction(racer.value("name").toString());
                choice->setData(QJsonObject{{"pilotId", racer.value("competitorId")},
                                            {"competitorId", racer.value("teamId")},
                                            {"pilotName", racer.value("name")},
                                            {"teamName", racer.value("teamName")},
                                            {"runId", info.value("runId")},
                                            {"lapId", lap->lapId},
                                            {"lapTimestamp", lap->timestamp}}
                                    .toVariantMap());
            }
            if (!changeRacerMenu()->actions().isEmpty())
                pilotSubmenuEntry = menu->addMenu(changeRacerMenu());
        }
        if (!current && (ui->tvLoadedRunLog->lastModifiers & Qt::ControlModifier)) {
            ui->actionFixRun->setData(QJsonObject{{"runId", proxy->getRunId()}, {"command", "fix_run"}}.toVariantMap());
            appendTo(menu, ui->actionFixRun);
        } else {
            menu->removeAction(ui->actionFixRun);
        }
    }
    if (proxy->isFiltered()) {
        menu->removeAction(ui->actionFilterByCompetitor);
        appendTo(menu, ui->actionCancelFilterByCompetitor);
    }
    if (popupMenus)
        menu->popup(view->viewport()->mapToGlobal(pos));
}

void MainWindow::lapMenuCommand(QObject *action, const QString &event)
{
    const QString set = static_cast<QAction *>(action)->data().toString();
    if (set != CurrentSet && set != ArchiveSet)
        return;
    if (set == CurrentSet)
        followNewestLap = false;
    // The lap the menu opened on, not whatever lies at that row now: the live log may have
    // taken or lost rows since.
    const MenuLap &kept = set == CurrentSet ? currentMenuLap : loadedMenuLap;
    if (!kept.hasLap)
        return;
    send(event, QJsonObject{{"runLapId", kept.lapId}, {"runId", kept.runId}});
}

void MainWindow::sendLapCommand(const QString &set, const QString &event, int row)
{
    RunLogFilterProxy *proxy = set == CurrentSet ? currentProxy : loadedProxy;
    const RunLogItem *lap = proxy->getLap(row);
    if (!lap)
        return;
    send(event, QJsonObject{{"runLapId", lap->lapId}, {"runId", proxy->getRunId()}});
}

void MainWindow::on_actionDeleteRunLogItem_triggered() { lapMenuCommand(ui->actionDeleteRunLogItem, QStringLiteral("delete_hit")); }
void MainWindow::on_actionUndeleteRunLogItem_triggered() { lapMenuCommand(ui->actionUndeleteRunLogItem, QStringLiteral("undelete_hit")); }
void MainWindow::on_actionRejectLapTime_triggered() { lapMenuCommand(ui->actionRejectLapTime, QStringLiteral("reject_hit")); }
void MainWindow::on_actionUnrejectLapTime_triggered() { lapMenuCommand(ui->actionUnrejectLapTime, QStringLiteral("unreject_hit")); }

void MainWindow::on_tvLoadedRunLog_keyPressed(int key)
{
    if (key != Qt::Key_Delete)
        return;
    const QModelIndex index = ui->tvLoadedRunLog->currentIndex();
    if (!index.isValid())
        return;
    const RunLogItem *lap = loadedProxy->getLap(index.row());
    if (!lap)
        return;
    sendLapCommand(ArchiveSet, lap->has(RunLogItem::Deleted) ? QStringLiteral("undelete_hit") : QStringLiteral("delete_hit"),
                   index.row());
}

void MainWindow::setSlowLapSeconds(qint64 seconds)
{
    // 64 bits and clamped: a huge entry marks no lap, a negative one still marks every lap.
    const qint64 ms = seconds * 1000;
    loadedLog->slowLapThreshold = int(qBound<qint64>(std::numeric_limits<int>::min(), ms, std::numeric_limits<int>::max()));
    ui->tvLoadedRunLog->viewport()->update();
}

void MainWindow::on_tvLoadedRunLog_doubleClicked(const QModelIndex &)
{
    if (!(ui->tvLoadedRunLog->lastModifiers & Qt::AltModifier))
        return;
    bool ok = false;
    const int seconds = QInputDialog::getInt(this, tr("Ввод"), tr("Время круга"), 0, -2147483647, 2147483647, 1, &ok);
    setSlowLapSeconds(ok ? seconds : 0);
}

void MainWindow::on_actionFilterByCompetitor_triggered()
{
    const QString set = ui->actionFilterByCompetitor->data().toString();
    if (set != CurrentSet && set != ArchiveSet)
        return;
    const int competitor = set == CurrentSet ? currentMenuCompetitorId : loadedMenuCompetitorId;
    if (competitor != -1)
        (set == CurrentSet ? currentProxy : loadedProxy)->setCompetitorFilter(competitor);
}

void MainWindow::on_actionCancelFilterByCompetitor_triggered()
{
    const QString set = ui->actionCancelFilterByCompetitor->data().toString();
    if (set == CurrentSet)
        currentProxy->setCompetitorFilter(-1);
    else if (set == ArchiveSet)
        loadedProxy->setCompetitorFilter(-1);
}

void MainWindow::on_actionFixRun_triggered()
{
    const QJsonObject data = QJsonObject::fromVariantMap(ui->actionFixRun->data().toMap());
    if (!data.isEmpty() && plugin)
        send(QStringLiteral("rebuild_and_clean_run"), data);
}

// ---- results menu ----

void MainWindow::on_tvCurrentRunResults_customContextMenuRequested(const QPoint &pos)
{
    showResultsMenu(pos, ui->tvCurrentRunResults);
}

void MainWindow::on_tvLoadedRunResults_customContextMenuRequested(const QPoint &pos)
{
    showResultsMenu(pos, ui->tvLoadedRunResults);
}

QJsonObject MainWindow::carObject(const QJsonObject &info, const RunResultItem &record) const
{
    return QJsonObject{{"raceRunId", info.value("raceRunId")},
                       {"raceId", info.value("raceId").toInt(-1)},
                       {"runId", info.value("runId")},
                       {"competitorId", record.competitorId},
                       {"transponderId", record.transponderId},
                       {"srcCarId", record.carId}};
}

void MainWindow::showResultsMenu(const QPoint &pos, QTreeView *view)
{
    const bool current = view == ui->tvCurrentRunResults;
    if (!current && view != ui->tvLoadedRunResults)
        return;
    QMenu *menu = resultsMenu();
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
    MainGui::RaceRunResultsModel *model = current ? currentResultsM : loadedResultsM;
    const bool qualification = (current ? ui->rbSortBestLap : ui->rbSortBestLap_2)->isChecked();
    const QList<RunResultItem> &list = qualification ? model->qualResults : model->raceResults;
    const RunResultItem record = list.value(index.row());
    if (index.row() >= list.size() || record.competitorId == -1) {
        show();
        return;
    }
    menuCompetitor = record.competitorId;
    ui->actionFilterByCompetitor->setData(current ? CurrentSet : ArchiveSet);
    appendTo(menu, ui->actionFilterByCompetitor);

    const QJsonObject &info = current ? currentRunInfo : loadedRunInfo;
    const QJsonObject car = carObject(info, record);
    ui->actionSwitchCar->setData(car.toVariantMap());
    if (record.carId != -1)
        appendTo(menu, ui->actionSwitchCar);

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

    if (current) {
        ui->actionPitIn->setData(car.toVariantMap());
        ui->actionPitOut->setData(car.toVariantMap());
        menu->addSeparator();
        if (ctrl) {
            appendTo(menu, ui->actionPitIn);
            appendTo(menu, ui->actionPitOut);
        }
        pendingChangeMenu()->clear();
        for (const QJsonValue &v : raceRecord.value("racers").toArray()) {
            const QJsonObject racer = v.toObject();
            if (racer.value("teamId").toInt(-1) != record.competitorId
                || racer.value("competitorId") == QJsonValue(record.pilotId))
                continue;
            QAction *choice = pendingChangeMenu()->addAction(racer.value("name").toString());
            choice->setData(QJsonObject{{"pilotId", racer.value("competitorId")},
                                        {"competitorId", racer.value("teamId")},
                                        {"pilotName", racer.value("name")},
                                        {"teamName", racer.value("teamName")},
                                        {"runId", currentRunInfo.value("runId")}}
                                .toVariantMap());
        }
        appendTo(menu, removeEntry);
        if (!pendingChangeMenu()->actions().isEmpty())
            menu->addMenu(pendingChangeMenu());
    } else {
        appendTo(menu, removeEntry);
        ui->actionPitIn->setData(car.toVariantMap());
        ui->actionPitOut->setData(car.toVariantMap());
        menu->addSeparator();
        if (ctrl) {
            appendTo(menu, ui->actionPitIn);
            appendTo(menu, ui->actionPitOut);
        }
    }
    if (record.carId != -1) {
        menu->addSeparator();
        ui->actionCarComplain->setData(record.carId);
        appendTo(menu, ui->actionCarComplain);
    }
    show();
}

void MainWindow::sendRemoveCommand(QObject *action, bool markRemoved)
{
    QJsonObject remove = QJsonObject::fromVariantMap(static_cast<QAction *>(action)->data().toMap());
    remove.insert("markRemoved", markRemoved);
    send(QStringLiteral("command_remove_from_run"), remove);
    // The marks go on the results of the run the command names: the loaded run's own model
    // when it came from the archive page.
    MainGui::RaceRunResultsModel *model = currentResultsM;
    if (remove.value("runId") != currentRunInfo.value("runId") && remove.value("runId") == loadedRunInfo.value("runId"))
        model = loadedResultsM;
    for (const QJsonValue &v : remove.value("removeList").toArray()) {
        const int id = v.isDouble() ? v.toInt() : -1;
        if (markRemoved)
            model->markDeleted(id);
        else
            model->unmarkDeleted(id);
    }
}

void MainWindow::on_actionRemoveFromRun_triggered()
{
    if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    sendRemoveCommand(ui->actionRemoveFromRun, true);
}

void MainWindow::on_actionUnremoveFromRun_triggered()
{
    sendRemoveCommand(ui->actionUnremoveFromRun, false);
}

void MainWindow::on_actionSwitchCar_triggered()
{
    QJsonObject car = QJsonObject::fromVariantMap(ui->actionSwitchCar->data().toMap());
    const int srcCarId = car.value("srcCarId").toInt(-1);
    ReplaceCarDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("ReplaceCarDialog"));
    dialog.clearCars();
    for (int row = 0; row < preparation->rowCount(); ++row) {
        const PreparationItem *item = preparation->rowAt(row);
        if (item->carId != srcCarId)
            dialog.addCar(item->carId, item->num, item->model, item->transponderId);
    }
    dialog.sortCars();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ReplaceCarItem chosen = dialog.getSelectedCar();
    if (chosen.carId == -1)
        return;
    car.insert("carId", chosen.carId);
    car.insert("switchReason", dialog.getSwitchReason());
    send(QStringLiteral("switch_car"), car);
}

void MainWindow::on_actionCarComplain_triggered()
{
    bool ok = false;
    const int carId = ui->actionCarComplain->data().toInt(&ok);
    if (ok && carId != -1)
        send(QStringLiteral("car_complain"), QJsonObject{{"carId", carId}});
}

// ---- comments ----

void MainWindow::on_tvCurrentRunComments_customContextMenuRequested(const QPoint &pos)
{
    showCommentsMenu(pos, ui->tvCurrentRunComments);
}

void MainWindow::on_tvLoadedRunComments_customContextMenuRequested(const QPoint &pos)
{
    showCommentsMenu(pos, ui->tvLoadedRunComments);
}

void MainWindow::showCommentsMenu(const QPoint &pos, QTreeView *view)
{
    const bool current = view == ui->tvCurrentRunComments;
    if (!current && view != ui->tvLoadedRunComments)
        return;
    RunCommentsModel *model = current ? currentComments : loadedComments;
    QJsonObject object{{"runId", current ? qint64(-1) : model->runId}, {"src", current ? CurrentSet : ArchiveSet}};
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) {
        commentsMenu()->removeAction(ui->actionDeleteComment);
    } else if (index.data(Qt::DisplayRole).isValid() && !index.data(Qt::DisplayRole).toString().isEmpty()) {
        object.insert("commentId", model->commentId(index.row()));
        appendTo(commentsMenu(), ui->actionDeleteComment);
    }
    QJsonArray ids;
    if (view->selectionModel()) {
        for (const QModelIndex &cell : view->selectionModel()->selectedIndexes())
            ids.append(model->commentId(cell.row()));
    }
    object.insert("commentsIdsList", ids);
    QJsonObject del = object;
    del.insert("command", QStringLiteral("DELETE"));
    ui->actionDeleteComment->setData(del.toVariantMap());
    QJsonObject add = object;
    add.insert("command", QStringLiteral("ADD"));
    ui->actionAddComment->setData(add.toVariantMap());
    if (popupMenus)
        commentsMenu()->popup(view->viewport()->mapToGlobal(pos));
}

void MainWindow::addCommentTo(QTreeView *view)
{
    QModelIndex added;
    if (view == ui->tvCurrentRunComments)
        added = currentComments->addComment(QModelIndex(), -1);
    else if (view == ui->tvLoadedRunComments)
        added = loadedComments->addComment(QModelIndex(), 0);
    else
        return;
    view->setCurrentIndex(added);
    if (added.isValid())
        view->edit(added);
}

void MainWindow::commentsCtrlEnterClicked(const QModelIndex &)
{
    addCommentTo(qobject_cast<QTreeView *>(sender()));
}

void MainWindow::on_actionAddComment_triggered()
{
    const QJsonObject data = QJsonObject::fromVariantMap(ui->actionAddComment->data().toMap());
    const QString src = data.value("src").toString();
    if (src == CurrentSet)
        addCommentTo(ui->tvCurrentRunComments);
    else if (src == ArchiveSet)
        addCommentTo(ui->tvLoadedRunComments);
}

void MainWindow::on_actionDeleteComment_triggered()
{
    send(QStringLiteral("update_comment"), QJsonObject::fromVariantMap(ui->actionDeleteComment->data().toMap()));
}

// ---- menu-bar notices ----

void MainWindow::on_actionGarage_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "show_garage"}}); }
void MainWindow::on_actionStatistics_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "show_statistics"}}); }
void MainWindow::on_actionNewRace_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "new_race"}}); }
void MainWindow::on_actionLoadRace_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "load_race"}}); }

void MainWindow::on_actionPrintRunResults_triggered()
{
    send(QStringLiteral("clicked"), QJsonObject{{"key", "printRunResultsButton"}, {"runId", "currentRun"}});
    // "Печать" > "Результаты заезда" and F8 print the live run as the button does; a click of
    // the button prints through its own handler and only adds this notice.
    if (printingFromButton)
        return;
    printModifiers = 0;
    printRun(false);
}

// ---- run preparation dock ----

void MainWindow::on_buttonResetPreparation_clicked()
{
    resetRunPreparation();
}

void MainWindow::on_actionClearPreset_triggered()
{
    preparation->clearPreparation(ui->tvRunPreparation->selectionModel() ? ui->tvRunPreparation->selectionModel()->selectedIndexes()
                                                                         : QModelIndexList());
    resetPreparationPending = false;
}
