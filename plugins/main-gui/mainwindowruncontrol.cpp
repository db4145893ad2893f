/*
 * Reads the run panel's widgets into JSON requests and passes each, with an event name, to the
 * send callback. runFinishParams is the common step: the start requests, the current run's
 * parameters and the change handlers go through it, so the finish fields are read in one place.
 * The start handlers ask raceOpen first, and with a race open an ordinary start also depends on
 * what runInfo holds at the moment of the click. Requests are built afresh from the form and the
 * preparation table, with no copy kept between clicks.
 */
#include "mainwindowruncontrol.h"
#include "ui_mainwindow.h"

#include "mainguirunlogmodel.h"
#include "runpreparationtablemodel.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QJsonArray>
#include <QKeySequence>
#include <QMessageBox>

#include <utility>

namespace {

// The panel's texts are translated under the window's context, where they always were.
QString windowTr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

// The form, log, table and runInfo are kept as bare pointers and not deleted here, so they must
// outlive this object, which goes with its parent window. The form's widgets must already exist,
// because the body puts shortcuts on its buttons.
MainWindowRunControl::MainWindowRunControl(Ui::MainWindow *form, MainGui::RunLogFilterProxy *liveLog,
                                           RunPreparationTableModel *preparation, const QJsonObject *runInfo,
                                           RaceOpen raceOpen, Sender send, QWidget *window)
    : QObject(window)
    , ui(form)
    , liveLog(liveLog)
    , preparation(preparation)
    , runInfo(runInfo)
    , raceOpen(std::move(raceOpen))
    , send(std::move(send))
    , window(window)
{
    bindKeys();
}

// setShortcut replaces a button's previous key, so repeated calls still leave one key on each
// button.
void MainWindowRunControl::bindKeys()
{
    // Setting a button's text replaces its shortcut with the text's mnemonic (none here), so the
    // keys go on after the texts. A hidden page's buttons take no key: on another tab they do
    // nothing.
    ui->pbOpenWarmup->setShortcut(QKeySequence(Qt::Key_F4));
    ui->buttonStartRun->setShortcut(QKeySequence(Qt::Key_F5));
    ui->buttonFinishRun->setShortcut(QKeySequence(Qt::Key_F6));
    ui->bCloseRun->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
}

QJsonObject MainWindowRunControl::runFinishParams(bool onlyBuild)
{
    // The live log's filter is set to -1 on each call, onlyBuild or not, so even building a
    // request changes the live log.
    liveLog->setCompetitorFilter(-1);
    QJsonObject params;
    if (!ui->cbUseAutoFinish->isChecked()) {
        // Without an automatic finish there is no autoFinishParam key at all; startRunParams tests
        // for that before copying it.
        params.insert("useAutoFinish", QStringLiteral("NONE"));
    } else if (ui->rbFinishByTime->isChecked()) {
        params.insert("useAutoFinish", QStringLiteral("TIME"));
        // The time field is multiplied by 60 before it is sent: 10 in the field goes out as 600.
        // Laps go out unscaled.
        params.insert("autoFinishParam", ui->eRunTime->value() * 60);
    } else {
        params.insert("useAutoFinish", QStringLiteral("LAPS"));
        params.insert("autoFinishParam", ui->eRunLaps->value());
    }
    params.insert("waitFirstPassing", ui->cbWaitFirstPassing->isChecked());
    // -1 stands for no track configuration selected, as when the list is empty.
    params.insert("trackConfigId",
                  ui->cbTrackConfig->currentIndex() >= 0 ? ui->cbTrackConfig->currentData().toInt() : -1);
    params.insert("sortMode", ui->rbSortBestLap->isChecked() ? 0 : 1);
    if (!onlyBuild)
        send(QStringLiteral("run_finish_params"), params);
    return params;
}

QJsonObject MainWindowRunControl::startRunParams()
{
    liveLog->setCompetitorFilter(-1);
    // Built with onlyBuild, so a start does not also send "run_finish_params". The values are
    // copied one by one, and sortMode is not among them.
    const QJsonObject finish = runFinishParams(true);
    QJsonObject request;
    request.insert("key", QStringLiteral("startButton"));
    request.insert("useAutoFinish", finish.value("useAutoFinish"));
    if (finish.contains("autoFinishParam"))
        request.insert("autoFinishParam", finish.value("autoFinishParam"));
    request.insert("preparation", preparation->getPreparationList());
    request.insert("runName", ui->leNextRunName->text());
    request.insert("waitFirstPassing", finish.value("waitFirstPassing"));
    request.insert("trackConfigId", finish.value("trackConfigId"));
    request.insert("startLightsVariant", ui->cbStartLightsVariant->currentIndex());
    return request;
}

void MainWindowRunControl::showRaceWarning()
{
    QMessageBox::warning(window, windowTr("Ошибка"),
                         windowTr("Во время гонки заезды должны\nстартовать из панели управления гонкой!"),
                         QMessageBox::Ok);
}

// With no race open, the start request goes out first and the button click after it. With a race
// open, a run id of -1, or none, brings the warning; otherwise only flagStatus 4 sends the start,
// without the click event, and another status does nothing.
void MainWindowRunControl::startRun()
{
    if (!raceOpen()) {
        send(QStringLiteral("start_run"), startRunParams());
        send(QStringLiteral("clicked"), QJsonObject{{"key", "startButton"}});
        return;
    }
    if (runInfo->value("runId").toInt(-1) == -1) {
        showRaceWarning();
        return;
    }
    if (runInfo->value("flagStatus").toInt() == 4)
        send(QStringLiteral("start_run"), startRunParams());
}

// Stricter than startRun: an open race refuses the warm-up whatever the run id or flag status is.
// The request is an ordinary start with a "control" modifier, which the click event carries too.
void MainWindowRunControl::openWarmup()
{
    if (raceOpen()) {
        showRaceWarning();
        return;
    }
    QJsonObject request = startRunParams();
    request.insert("modifier", QStringLiteral("control"));
    send(QStringLiteral("start_run"), request);
    send(QStringLiteral("clicked"), QJsonObject{{"key", "startButton"}, {"modifier", "control"}});
}

void MainWindowRunControl::finishRun()
{
    const QJsonObject key{{"key", "finishButton"}};
    send(QStringLiteral("finish_run"), key);
    send(QStringLiteral("clicked"), key);
}

void MainWindowRunControl::closeRun()
{
    const QJsonObject key{{"key", "closeRunButton"}};
    send(QStringLiteral("close_run"), key);
    send(QStringLiteral("clicked"), key);
}

// Sends the whole set of finish parameters for the current run, sortMode included, without sending
// "run_finish_params" as well.
void MainWindowRunControl::setParamsForCurrent()
{
    send(QStringLiteral("current_run_finish_params"), runFinishParams(true));
}

// The choice goes out twice: in the full "run_finish_params", then alone for the current run, so
// the current run's other finish parameters are not sent with it.
void MainWindowRunControl::trackConfigActivated()
{
    const QJsonObject params = runFinishParams(false);
    send(QStringLiteral("current_run_finish_params"), QJsonObject{{"trackConfigId", params.value("trackConfigId")}});
}

void MainWindowRunControl::autoFinishChanged(int state)
{
    const bool on = state == Qt::Checked;
    // The casts give the list one element type, since the radio buttons and the value fields are
    // of different classes.
    for (QWidget *w : {static_cast<QWidget *>(ui->rbFinishByTime), static_cast<QWidget *>(ui->rbFinishByLaps),
                       static_cast<QWidget *>(ui->eRunTime), static_cast<QWidget *>(ui->eRunLaps)})
        w->setEnabled(on);
    runFinishParams(false);
}

void MainWindowRunControl::finishParamsChanged()
{
    runFinishParams(false);
}

void MainWindowRunControl::updateTimingParams(const QJsonObject &payload)
{
    // The selected id must be read before clear(), which drops the items and their data; it is
    // matched again as the new items are added.
    const int remembered = ui->cbTrackConfig->currentIndex() >= 0 ? ui->cbTrackConfig->currentData().toInt() : 0;
    ui->cbTrackConfig->clear();
    const QJsonArray configs = payload.value("trackConfigs").toArray();
    for (const QJsonValue &v : configs) {
        const QJsonObject config = v.toObject();
        const int id = config.value("id").toInt(-1);
        if (id == -1)
            continue;
        // Only configurations whose "config" text holds exactly one space-separated part are
        // offered: "3" is kept, while "1 2" gives two parts, an empty text gives none, and both
        // are skipped.
        if (config.value("config").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() != 1)
            continue;
        ui->cbTrackConfig->addItem(config.value("name").toString(), id);
        if (id == remembered)
            ui->cbTrackConfig->setCurrentIndex(ui->cbTrackConfig->count() - 1);
    }
    ui->cbTrackConfig->setVisible(ui->cbTrackConfig->count() > 0);
    // Sent after the refill because the selection may have changed; with an empty list
    // trackConfigId goes out as -1.
    runFinishParams(false);
}

void MainWindowRunControl::renameRun()
{
    bool ok = false;
    const QString name = QInputDialog::getText(window, QStringLiteral("Lapvane"), windowTr("Название заезда"),
                                               QLineEdit::Normal, ui->lRunName->text(), &ok,
                                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Cancelling and confirming an empty name both leave the run's name as it was, with nothing
    // sent.
    if (!ok || name.isEmpty())
        return;
    ui->lRunName->setText(name);
    send(QStringLiteral("set_run_name"), QJsonObject{{"newRunName", name}});
}

// Unlike renameRun, an empty text is sent too. startRunParams reads the name again from its field,
// so a start does not depend on this event.
void MainWindowRunControl::nextRunNameChanged(const QString &text)
{
    send(QStringLiteral("next_run_name"), QJsonObject{{"runName", text}});
}
