// Printing a stored run: loaded into a temporary run that never reaches the bus, then turned
// into "print_results" in the plug-in's thread.
#include "lapvanetimingplugin.h"

#include "printpreprocessor.h"
#include "vexorun.h"

#include <QDebug>
#include <QTimer>

#include <utility>

void LapvaneTimingPlugin::onPrintRun(const QJsonObject &p)
{
    // A print shows the day's best laps and the record as the edits left them.
    if (storage.recordsPending() || topReloadAsked) {
        if (heldPrints.isEmpty())
            QTimer::singleShot(printHoldMs, this, [this] { releaseHeldPrints(); });
        heldPrints.append(p);
        return;
    }
    startPrint(p);
}

void LapvaneTimingPlugin::releaseHeldPrints()
{
    const QList<QJsonObject> prints = std::exchange(heldPrints, {});
    for (const QJsonObject &p : prints)
        startPrint(p);
}

void LapvaneTimingPlugin::startPrint(const QJsonObject &p)
{
    const int runId = p.value(QStringLiteral("runId")).toInt(-1);
    if (runId == -1)
        return;
    auto *worker = new PrintPreprocessor();
    connect(worker, &PrintPreprocessor::printRun, this, &VexoPluginInterface::pluginSignal);
    const QMap<int, RunCar> carsCopy = track.cars;
    const QJsonObject topCopy = topResults;
    // The worker belongs to this thread: its start cue runs the preparation here, queued.
    connect(worker, &QThread::started, worker,
            [this, worker, runId, carsCopy, topCopy] { preparePrint(worker, runId, carsCopy, topCopy); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    printWorkers.removeAll(nullptr);
    printWorkers.append(worker);
    worker->start(QThread::InheritPriority);
}

void LapvaneTimingPlugin::preparePrint(PrintPreprocessor *worker, int runId, const QMap<int, RunCar> &carsCopy,
                                       const QJsonObject &topCopy)
{
    // A save of that run still under way would be read half done.
    storage.waitForWritersOf(runId);
    // No plug-in link: an old run's results, laps and comments must not reach the live views.
    VexoRun run(nullptr, QString());
    run.fromArchive = true;
    run.runId = runId;
    if (run.loadRunFromDb(&carsCopy) != 0) {
        qWarning() << "timing: print of run" << runId << "skipped: no such stored run";
        worker->quit();
        return;
    }

    const QJsonObject info = run.runInfoJson(true);
    worker->setRunInfo(info);
    worker->setTopToday(topCopy.value(QStringLiteral("topToday")).toArray(),
                        topCopy.value(QStringLiteral("topResult")).toObject()
                            .value(QStringLiteral("bestLapTime")).toVariant().toLongLong());
    worker->setSortMode(info.value(QStringLiteral("sortMode")).toInt(0));
    worker->setResults(run.calculateResults(false).value(QStringLiteral("results")).toArray());
    worker->setLaps(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
    worker->setComments(run.commentsJson(false));
    worker->printParams = run.printParams;
    worker->emitPrint();
}
