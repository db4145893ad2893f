// The window during a 24-hour run's print (sport results and the laps listing): a 5 ms timer on
// the GUI thread measures the longest gap between its ticks while the job prints to a PDF file
// as "Печать F8" sends it, and while the results preview opens and steps through ten sheets;
// a key press handed in as the window system does, every 5 ms, measures how long the operator's
// input waits.
// Target: no stall over 100 ms on a quiet machine. Arguments: the "print_results" payload as a
// JSON file (bench_printrun hands over the main window's; without it 60 competitors × 1,440
// laps are made up), and where to keep the PDF (to compare the sheets with another build).
#include "benchclock.h"
#include "lapvaneprintplugin.h"
#include "printtesthelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>

namespace {

// The longest gap between two ticks of a fast timer: how long the event loop was not served.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this]() { longest = qMax(longest, beat.restart()); });
    }
    void start()
    {
        longest = 0;
        beat.start();
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        return qMax(longest, beat.elapsed());
    }

private:
    QTimer timer;
    QElapsedTimer beat;
    qint64 longest = 0;
};

// The longest wait of a key press from the window system until the window gets it. The presses
// come from a thread of their own every 5 ms, as a keyboard would: at any moment of a slice.
class InputMeter : public QWidget
{
public:
    InputMeter()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(100, 100);
        clock.start();
    }
    ~InputMeter() override { stop(); }
    void start()
    {
        show();
        activateWindow();
        setFocus();
        longest = 0;
        sentAt = -1;
        running = true;
        QWindow *window = windowHandle();
        typist = std::thread([this, window]() {
            while (running) {
                if (sentAt.load() < 0) {
                    sentAt = clock.elapsed();
                    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                        window, QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    qint64 stop()
    {
        if (typist.joinable()) {
            running = false;
            typist.join();
            // A press still queued is counted for as long as it has waited so far.
            const qint64 at = sentAt.load();
            if (at >= 0)
                longest = qMax(longest, clock.elapsed() - at);
        }
        return longest;
    }

protected:
    void keyPressEvent(QKeyEvent *) override
    {
        const qint64 at = sentAt.load();
        if (at >= 0)
            longest = qMax(longest, clock.elapsed() - at);
        sentAt = -1;
    }

private:
    QElapsedTimer clock;
    std::thread typist;
    std::atomic<bool> running{false};
    std::atomic<qint64> sentAt{-1};
    qint64 longest = 0;
};

void serveEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintTest::loadTahoma();
    QTemporaryDir tmp;
    QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    store.remove(QStringLiteral("bench24h"));
    PrintTest::writeResultsWithLapsTemplate(store, QStringLiteral("bench24h"));

    QJsonObject job;
    if (argc > 1 && *argv[1]) {
        QFile in(QString::fromLocal8Bit(argv[1]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        job = QJsonDocument::fromJson(in.readAll()).object();
    } else {
        job = PrintTest::resultsPayload(60, 1440);
    }
    int lapCount = 0;
    for (const QJsonValue &row : job.value("runResultsQual").toArray())
        lapCount += row.toObject().value("lapsList").toArray().size();
    job.insert("templateName", "bench24h");
    job.insert("makePDF", true);
    const QString file = argc > 2 && *argv[2] ? QString::fromLocal8Bit(argv[2]) : tmp.filePath(QStringLiteral("bench24h.pdf"));
    job.insert("pdfFileName", file);
    std::printf("load average at start: %s\n", qPrintable(BenchClock::loadAverage()));

    int status = 0;
    LapvanePrintPlugin plugin;
    StallMeter meter;
    InputMeter input;
    {
        QEventLoop done;
        QObject::connect(&plugin, &LapvanePrintPlugin::jobFinished, &done, &QEventLoop::quit);
        QTimer::singleShot(600000, &done, [&done]() { done.exit(1); });
        QElapsedTimer wall;
        meter.start();
        input.start();
        wall.start();
        plugin.pluginSlot(QStringLiteral("print_preprocessor"), QStringLiteral("print_results"), job);
        if (done.exec() != 0) {
            std::fprintf(stderr, "job did not finish within 600 s\n");
            return 1;
        }
        const qint64 total = wall.elapsed();
        const qint64 stall = meter.stop();
        const qint64 inputWait = input.stop();
        std::printf("print %d laps to PDF: total %lld ms, %d sheets, %lld bytes; longest GUI stall %lld ms, "
                    "longest wait of a key press %lld ms (%s)\n",
                    lapCount, static_cast<long long>(total), PrintTest::pdfPages(file),
                    static_cast<long long>(QFileInfo(file).size()), static_cast<long long>(stall),
                    static_cast<long long>(inputWait), qMax(stall, inputWait) <= 100 ? "within 100 ms" : "OVER 100 ms");
        if (PrintTest::pdfPages(file) < 1) {
            std::fprintf(stderr, "nothing printed to %s\n", qPrintable(file));
            return 1;
        }
        if (qMax(stall, inputWait) > 100)
            status = 2;
    }
    {
        // The preview as Ctrl+F8 opens it: shown, then ten sheets forward.
        PrintPreviewDialog &preview = plugin.resultsPreview;
        preview.selectedTemplate = QStringLiteral("bench24h");
        QElapsedTimer wall;
        meter.start();
        wall.start();
        preview.setJob(job);
        preview.show();
        serveEventsFor(200);
        auto *next = preview.findChild<QPushButton *>(QStringLiteral("pbNextPage"));
        for (int i = 0; next && i < 10; ++i) {
            next->click();
            serveEventsFor(20);
        }
        const qint64 total = wall.elapsed();
        const qint64 stall = meter.stop();
        preview.hide();
        std::printf("preview of the same, opened and 10 sheets forward: total %lld ms; longest GUI stall %lld ms (%s)\n",
                    static_cast<long long>(total), static_cast<long long>(stall),
                    stall <= 100 ? "within 100 ms" : "OVER 100 ms");
        if (stall > 100)
            status = 2;
    }
    std::printf("load average at end: %s\n", qPrintable(BenchClock::loadAverage()));
    store.remove(QStringLiteral("bench24h"));
    return status;
}
