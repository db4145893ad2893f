// "print_results" of a 24-hour run (60 competitors × 1,440 laps) with sport results and the
// laps listing to a PDF file: wall time, sheet count and the longest stall of the GUI thread
// as a 10 ms heartbeat timer sees it (rendering runs on the GUI thread by design).
#include "lapvaneprintplugin.h"
#include "printtesthelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintTest::loadTahoma();
    QTemporaryDir tmp;
    QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    store.remove(QStringLiteral("bench24h"));
    PrintTest::writeResultsWithLapsTemplate(store, QStringLiteral("bench24h"));

    QJsonObject job = PrintTest::resultsPayload(60, 1440);
    job.insert("templateName", "bench24h");
    job.insert("makePDF", true);
    const QString file = tmp.filePath(QStringLiteral("bench24h.pdf"));
    job.insert("pdfFileName", file);

    LapvanePrintPlugin plugin;
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&]() {
        longestStall = qMax(longestStall, beat.restart());
    });
    beat.start();
    heartbeat.start();
    QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
    QElapsedTimer wall;
    wall.start();
    plugin.pluginSlot(QStringLiteral("print_preprocessor"), QStringLiteral("print_results"), job);
    if (!done.wait(600000)) {
        std::fprintf(stderr, "job did not finish within 600 s\n");
        return 1;
    }
    const qint64 ms = wall.elapsed();
    const int sheets = PrintTest::pdfPages(file);
    std::printf("print_results 60 x 1440 laps: %lld ms, %d sheets, PDF %lld bytes, longest GUI stall %lld ms (%s)\n",
                static_cast<long long>(ms), sheets, static_cast<long long>(QFileInfo(file).size()),
                static_cast<long long>(longestStall), ms < 60000 ? "under 60 s" : "OVER 60 s");
    store.remove(QStringLiteral("bench24h"));
    return ms < 60000 ? 0 : 2;
}
