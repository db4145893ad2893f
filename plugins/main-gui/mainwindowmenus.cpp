// The run views' menus and the loaded log's keys hand their clicks to RunViewMenus; here also the
// loaded log's slow-lap mark, the menu-bar notices and the preparation dock's buttons.
#include "mainwindow.h"
#include "mainwindowprinting.h"
#include "ui_mainwindow.h"

#include "mainguirunlogmodel.h"
#include "runpreparationtablemodel.h"
#include "runviewmenus.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>

#include <limits>

// ---- lap-log menu ----

void MainWindow::on_tvCurrentRunLog_customContextMenuRequested(const QPoint &pos)
{
    // The position is relative to the viewport of the view that asked for the menu, so view and
    // position are handed over together.
    menuSet->showRunLogMenu(pos, ui->tvCurrentRunLog);
}

void MainWindow::on_tvLoadedRunLog_customContextMenuRequested(const QPoint &pos)
{
    menuSet->showRunLogMenu(pos, ui->tvLoadedRunLog);
}

// The four lap slots differ only in the action and the command string they pass. Keep each pair
// matched: a mix-up compiles and sends the wrong command.
void MainWindow::on_actionDeleteRunLogItem_triggered() { menuSet->lapMenuCommand(ui->actionDeleteRunLogItem, QStringLiteral("delete_hit")); }
void MainWindow::on_actionUndeleteRunLogItem_triggered() { menuSet->lapMenuCommand(ui->actionUndeleteRunLogItem, QStringLiteral("undelete_hit")); }
void MainWindow::on_actionRejectLapTime_triggered() { menuSet->lapMenuCommand(ui->actionRejectLapTime, QStringLiteral("reject_hit")); }
void MainWindow::on_actionUnrejectLapTime_triggered() { menuSet->lapMenuCommand(ui->actionUnrejectLapTime, QStringLiteral("unreject_hit")); }

void MainWindow::on_tvLoadedRunLog_keyPressed(int key) { menuSet->loadedLogKey(key); }

// Takes whole seconds and stores milliseconds, so 90 becomes 90000.
void MainWindow::setSlowLapSeconds(qint64 seconds)
{
    // 64 bits and clamped: a huge entry marks no lap, a negative one still marks every lap.
    const qint64 ms = seconds * 1000;
    // 3000000 seconds make 3000000000 ms, above the int maximum, and are stored as 2147483647; a
    // plain int product would overflow.
    loadedLog->slowLapThreshold = int(qBound<qint64>(std::numeric_limits<int>::min(), ms, std::numeric_limits<int>::max()));
    // Writing the threshold member sends no model signal, so the viewport is asked to repaint with
    // the new mark.
    ui->tvLoadedRunLog->viewport()->update();
}

void MainWindow::on_tvLoadedRunLog_doubleClicked(const QModelIndex &)
{
    // Without Alt the double-click ends here and the threshold keeps its value.
    if (!(ui->tvLoadedRunLog->lastModifiers & Qt::AltModifier))
        return;
    bool ok = false;
    // The dialog accepts the whole symmetric int range, negatives included; setSlowLapSeconds
    // takes care of the conversion and the limits.
    const int seconds = QInputDialog::getInt(this, tr("Ввод"), tr("Время круга"), 0, -2147483647, 2147483647, 1, &ok);
    // Cancelling does not keep the earlier mark: it sets the threshold to 0.
    setSlowLapSeconds(ok ? seconds : 0);
}

void MainWindow::on_actionFilterByCompetitor_triggered() { menuSet->filterByCompetitor(); }
void MainWindow::on_actionCancelFilterByCompetitor_triggered() { menuSet->cancelFilterByCompetitor(); }
void MainWindow::on_actionFixRun_triggered() { menuSet->fixRun(); }

// ---- results menu ----

void MainWindow::on_tvCurrentRunResults_customContextMenuRequested(const QPoint &pos)
{
    menuSet->showResultsMenu(pos, ui->tvCurrentRunResults);
}

void MainWindow::on_tvLoadedRunResults_customContextMenuRequested(const QPoint &pos)
{
    menuSet->showResultsMenu(pos, ui->tvLoadedRunResults);
}

void MainWindow::on_actionRemoveFromRun_triggered()
{
    // Any answer but Yes, including closing the box, leaves the run untouched.
    if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    menuSet->sendRemoveCommand(ui->actionRemoveFromRun, true);
}

// Counterpart of the removal, told apart by the false flag; it asks for no confirmation.
void MainWindow::on_actionUnremoveFromRun_triggered()
{
    menuSet->sendRemoveCommand(ui->actionUnremoveFromRun, false);
}

void MainWindow::on_actionSwitchCar_triggered() { menuSet->switchCar(); }
void MainWindow::on_actionCarComplain_triggered() { menuSet->carComplain(); }

// ---- comments ----

void MainWindow::on_tvCurrentRunComments_customContextMenuRequested(const QPoint &pos)
{
    menuSet->showCommentsMenu(pos, ui->tvCurrentRunComments);
}

void MainWindow::on_tvLoadedRunComments_customContextMenuRequested(const QPoint &pos)
{
    menuSet->showCommentsMenu(pos, ui->tvLoadedRunComments);
}

// The name does not follow on_object_signal, so Qt's connection by name cannot wire this slot; it
// needs an explicit connect.
void MainWindow::commentsCtrlEnterClicked(const QModelIndex &)
{
    // The comment goes to the view that emitted the signal. In a direct call, or with a sender
    // that is no QTreeView, the pointer passed on is null.
    menuSet->addCommentTo(qobject_cast<QTreeView *>(sender()));
}

void MainWindow::on_actionAddComment_triggered() { menuSet->addComment(); }
void MainWindow::on_actionDeleteComment_triggered() { menuSet->deleteComment(); }

// ---- menu-bar notices ----

void MainWindow::on_actionGarage_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "show_garage"}}); }
// Nothing opens here: the menu-bar slots send the same "clicked" event, and the key alone tells
// the receiver which entry was chosen.
void MainWindow::on_actionStatistics_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "show_statistics"}}); }
void MainWindow::on_actionNewRace_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "new_race"}}); }
void MainWindow::on_actionLoadRace_triggered() { send(QStringLiteral("clicked"), QJsonObject{{"key", "load_race"}}); }

void MainWindow::on_actionPrintRunResults_triggered()
{
    // The notice goes out before the print is tried, so it is sent even when the run is empty or
    // the worker refuses.
    send(QStringLiteral("clicked"), QJsonObject{{"key", "printRunResultsButton"}, {"runId", "currentRun"}});
    // "Печать" > "Результаты заезда" and F8 print the live run as the button does; a click of
    // the button prints through its own handler and only adds this notice.
    printing->printFromMenu();
}

// ---- run preparation dock ----

void MainWindow::on_buttonResetPreparation_clicked()
{
    resetRunPreparation();
}

void MainWindow::on_actionClearPreset_triggered()
{
    // A view without a model has no selection model, so an empty list is passed instead of
    // dereferencing null.
    preparation->clearPreparation(ui->tvRunPreparation->selectionModel() ? ui->tvRunPreparation->selectionModel()->selectedIndexes()
                                                                         : QModelIndexList());
    // Cleared on every trigger, even when no row was selected.
    resetPreparationPending = false;
}
