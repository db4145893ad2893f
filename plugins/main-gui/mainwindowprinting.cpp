/*
 * Sends one run, live or archived, to its print worker. setView must come first, because printRun
 * reads the form and the data pointers stored there. A press on a print button leaves its
 * modifiers in printModifiers, which later choose between preview and plain printing. printRun
 * offers the run's data to the worker and stops with a notice if any of it is refused, so a pass
 * starts only with a complete set of inputs.
 */
#include "mainwindowprinting.h"
#include "ui_mainwindow.h"

#include "mainguiprintpreprocessor.h"
#include "mainguiresultsmodel.h"
#include "mainguirunlogmodel.h"
#include "mainguitopresultsmodel.h"
#include "runcommentsmodel.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>

MainWindowPrinting::MainWindowPrinting(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // Both workers are children of the window, not of this object, so the window's destruction
    // deletes them.
    m_archive = new MainGui::PrintPreprocessor(window);
    m_current = new MainGui::PrintPreprocessor(window);
}

MainWindowPrinting::~MainWindowPrinting() = default;

void MainWindowPrinting::setView(Ui::MainWindow *form, const RunSource &live, const RunSource &archive,
                                 const TopLists &tops)
{
    ui = form;
    // Only pointers are copied, so the window's models and members must outlive this object;
    // changes to their contents are seen at the next print.
    m_live = live;
    m_loaded = archive;
    m_tops = tops;
    // A click of the button also triggers the menu's action, which then only adds its notice.
    connect(ui->buttonPrintResults, &QAbstractButton::clicked, this, [this] {
        // trigger() runs the window's slot before it returns, so the flag is still set when that
        // slot calls printFromMenu.
        m_printingFromButton = true;
        ui->actionPrintRunResults->trigger();
        m_printingFromButton = false;
    });
    ui->buttonPrintResults->setIconTracking(false);
    ui->pbPrintArchive->setIconTracking(false);
}

void MainWindowPrinting::waitForWorkers()
{
    m_current->wait();
    m_archive->wait();
}

void MainWindowPrinting::buttonPressed(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, which is valid only for mouse events; the ui test covers
    // events that arrive before setView.
    if (ui && event->type() == QEvent::MouseButtonPress
        && (watched == ui->buttonPrintResults || watched == ui->pbPrintArchive))
        printModifiers = int(static_cast<QMouseEvent *>(event)->modifiers());
}

void MainWindowPrinting::printFromMenu()
{
    if (m_printingFromButton)
        return;
    // Drops a Ctrl left over from an earlier button press, which would otherwise turn this print
    // into a preview.
    printModifiers = 0;
    printRun(false);
}

void MainWindowPrinting::printRun(bool archive)
{
    MainGui::PrintPreprocessor *worker = archive ? m_archive : m_current;
    const RunSource &source = archive ? m_loaded : m_live;
    // An empty run ends silently, without the busy notice.
    if (source.results->rowCount() == 0)
        return;
    const QJsonObject &info = *source.runInfo;
    // Each refusing setter is asked before anything of the worker changes: a pass still
    // running keeps its inputs, and printParams is written only once they were accepted.
    const bool accepted = worker->setLaps(source.logProxy->getFilteredLaps())
        && worker->setRunInfo(info)
        && worker->setComments(source.comments->comments());
    bool resultsTaken = false;
    if (accepted) {
        worker->printParams = info.value("printParams").toObject();
        // setResults can refuse too, so its own answer decides whether the pass goes on.
        resultsTaken = worker->setResults(*source.resultRows);
        worker->setSortType((archive ? ui->rbSortBestLap_2 : ui->rbSortBestLap)->isChecked() ? 0 : 1);
    }
    if (!resultsTaken) {
        QMessageBox::warning(m_window, QCoreApplication::translate("MainWindow", "Предупреждение"),
                             QCoreApplication::translate("MainWindow", "Печать временно недоступна"), QMessageBox::Ok);
        return;
    }
    // The day's best lap serves all three lists; without a "bestLapTime" it is 0.
    const int absoluteTop = m_tops.day->topResult.value("bestLapTime").toInt(0);
    worker->setTopList(m_tops.day->rows, QStringLiteral("day"), absoluteTop);
    worker->setTopList(m_tops.week->rows, QStringLiteral("week"), absoluteTop);
    worker->setTopList(m_tops.month->rows, QStringLiteral("month"), absoluteTop);
    worker->setAdditionalData(QJsonObject{{"pilotsMap", *source.pilotsMap}, {"teamsMap", *source.teamsMap}});
    // The worker is reused between prints, so preview is switched off before Ctrl may switch it
    // on.
    worker->setPreview(false);
    if (printModifiers & Qt::ControlModifier)
        worker->setPreview(true);
    // Empty or non-numeric text gives a count of 0.
    worker->setPrintCount((archive ? ui->lePrintCountArchive : ui->lePrintCount)->text().toInt());
    worker->setPrintBothSides((archive ? ui->cbPrintBothSidesArchive : ui->cbPrintBothSide)->isChecked());
    // Comes last, since the worker must have all its inputs before the pass begins.
    worker->startProcessing();
}
