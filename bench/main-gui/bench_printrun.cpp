// Printing a 24-hour run (100,000 laps, 60 competitors) from the main window: the GUI thread's
// share from the print button to the start of the pass, and the worker's pass. Then the pass's
// payload goes to bench_printjob, which prints and previews it with the print plug-in and tells
// the GUI thread's longest stall (a program of its own: each plug-in is a Qt plug-in object).
#include "lapvanemainguiplugin.h"
#include "mainguiprintpreprocessor.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Both variables are set before QApplication is constructed: the platform is chosen there, and
    // HOME should already point to the temporary directory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int karts = 60;
    const int laps = 100000;
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 1}, {"runName", "Endurance"}});
    QJsonArray all;
    for (int i = 0; i < laps; ++i) {
        const int kart = i % karts + 1;
        // Laps 860 ms apart put 100,000 of them into 86,000 s, just under 24 hours. The same kart
        // returns after 60 * 860 ms = 51.6 s, close to its lap time of about 51 s.
        all.append(QJsonObject{{"lapId", i + 1}, {"timestamp", 1767225600000 + qint64(i) * 860}, {"competitorId", kart},
                               {"transponderId", 2000 + kart}, {"lapNum", i / karts + 1}, {"lapTime", 51000 + kart},
                               {"sectors", QJsonArray{17000, 17000, 17000}}, {"lapType", QJsonArray()}, {"lapFlags", QJsonArray()}});
    }
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 1}, {"sectorsCount", 3}, {"laps", all}});
    QJsonArray rows;
    for (int k = 1; k <= karts; ++k)
        rows.append(QJsonObject{{"competitorId", k}, {"num", QString::number(k)}, {"qualPos", k}, {"racePos", k},
                                {"laps", laps / karts}, {"bestSectors", QJsonObject{{"S1", 1}, {"S2", 1}, {"S3", 1}}}});
    plugin.pluginSlot("timing_plugin", "refresh_run_results", QJsonObject{{"runId", 1}, {"raceId", -1}, {"results", rows}});
    plugin.pluginSlot("timing_plugin", "refresh_run_info", QJsonObject{{"runId", 1}, {"runName", "Endurance"}});

    QVector<double> guiTimes;
    QVector<double> passTimes;
    double passMs = 0;
    int lapsPrinted = 0;
    QJsonObject payload;
    for (int round = 0; round < 5; ++round) {
        QEventLoop loop;
        QElapsedTimer pass;
        // Connected before the click, since the worker may start at once. With no context object
        // the lambda runs in the thread that emits the signal, so the pass is timed from the
        // worker's own start.
        QObject::connect(w->currentPrintWorker(), &QThread::started, [&pass] { pass.start(); });
        // The loop is the context object: the lambda runs in the loop's thread, and the connection
        // goes when the loop is destroyed at the end of the round. Other plug-in events are
        // ignored, so only print_results ends the wait.
        QObject::connect(&plugin, &VexoPluginInterface::pluginSignal, &loop,
                         [&](const QString &, const QString &event, const QJsonObject &p) {
                             if (event != QLatin1String("print_results"))
                                 return;
                             passMs = pass.nsecsElapsed() / 1e6;
                             payload = p;
                             lapsPrinted = 0;
                             for (const QJsonValue &e : p.value("runResultsRace").toArray())
                                 lapsPrinted += e.toObject().value("lapsList").toArray().size();
                             loop.quit();
                         });
        QElapsedTimer gui;
        gui.start();
        // The window lives in this thread, so the slot is called directly and the timer covers all
        // the work the button does before it returns.
        QMetaObject::invokeMethod(w, "on_buttonPrintResults_clicked");
        guiTimes.append(gui.nsecsElapsed() / 1e6);
        loop.exec();
        passTimes.append(passMs);
        // The payload can arrive before the thread has ended; the next click must not meet a
        // worker that is still running.
        w->currentPrintWorker()->wait();
        // The lambda refers to this round's timer, which is about to go out of scope. Null
        // receivers remove every connection to this worker's started signal, not just the one made
        // above.
        QObject::disconnect(w->currentPrintWorker(), &QThread::started, nullptr, nullptr);
    }
    std::sort(guiTimes.begin(), guiTimes.end());
    std::sort(passTimes.begin(), passTimes.end());
    // Index 2 of five sorted rounds is the median. The verdict uses the medians; the worst values
    // are only printed.
    const double guiMs = guiTimes.at(2);
    const double worstGui = guiTimes.last();
    const double passMedian = passTimes.at(2);
    std::printf("print a 24-hour run (%d laps, %d competitors, %d laps printed), median of 5 (worst):\n", laps, karts, lapsPrinted);
    std::printf("  GUI thread, print button to the start of the pass: %.1f ms (%.1f) (target < 100 ms)\n", guiMs, worstGui);
    std::printf("  worker pass: %.1f ms (%.1f) (target < 1000 ms)\n", passMedian, passTimes.last());
    const bool prepared = guiMs < 100 && passMedian < 1000;
#ifndef LAPVANE_BENCH_PRINTJOB
    return prepared ? 0 : 1;
#else
    // Holds the payload of the last round. The file lies in the temporary directory, which is
    // deleted when main returns, so the job has to finish before that.
    QFile out(home.filePath("print_results.json"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(payload).toJson(QJsonDocument::Compact)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    // Closing writes out what is still buffered, so the job reads the complete file.
    out.close();
    std::printf("the print plug-in with this payload (bench_printjob):\n");
    // The job writes to the same standard output, so the lines buffered here are flushed first to
    // keep the report in order.
    std::fflush(stdout);
    QProcess job;
    job.setProcessChannelMode(QProcess::ForwardedChannels);
    job.start(QStringLiteral(LAPVANE_BENCH_PRINTJOB), {out.fileName(), argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()});
    // The wait has no time limit. A job that cannot start, crashes or returns a code other than 0
    // counts as not printed, and the exit code means something only after a normal exit.
    const bool printed = job.waitForFinished(-1) && job.exitStatus() == QProcess::NormalExit && job.exitCode() == 0;
    return prepared && printed ? 0 : 1;
#endif
}
