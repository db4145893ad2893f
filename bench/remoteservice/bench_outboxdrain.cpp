// Outbox drain: N files uploaded one per round trip to python3 over HTTPS on 127.0.0.1.
// Run inside a network namespace of its own (unshare -n, lo up). Measures the CPU time of
// the link's own thread, so the server's share does not count.
#include "lapvaneremoteserviceplugin.h"
#include "lapvanepaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Measures what emptying an outbox costs the plug-in's thread and whether the cost per file stays
// level as the outbox grows. Each drain starts its own server, writes files and settings, creates
// the plug-in and polls until the files are gone. The clock read here belongs to the calling
// thread, so drain has the plug-in's thread call it.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// CPU ms of the link thread per file, or a negative value on failure.
double drain(int files, const QString &certDir)
{
    QTemporaryDir serverDir;
    QFile answers(serverDir.path() + "/answers.json");
    answers.open(QIODevice::WriteOnly);
    answers.write(QJsonDocument(QJsonObject{
                      {"/app/checkapi.php", QJsonArray{QJsonObject{{"status", "ok"}}}},
                      {"/app/storedata.php", QJsonArray{QJsonObject{{"status", "ok"}, {"fileName", "$fileName"}}}}})
                      .toJson());
    answers.close();
    QProcess server;
    server.start("python3", {QStringLiteral(LAPVANE_SERVICE_SERVER), certDir + "/bench-server.pem",
                             certDir + "/bench-server.key", serverDir.path()});
    // The server's first output line is its port, so there is nothing to connect to until it has
    // written.
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(10000))
        return -1;
    const int port = server.readLine().trimmed().toInt();

    // Clears what an earlier drain left, so that the count below starts from this call's files
    // alone.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    const QString outbox = LapvanePaths::dbJournalsDir();
    QDir().mkpath(outbox);
    const QByteArray doc = QJsonDocument(QJsonObject{{"race_guid", "{0}"}, {"name", "Кубок + финал"}, {"laps", 42}}).toJson();
    for (int i = 0; i < files; ++i) {
        QFile f(outbox + QStringLiteral("/race_{%1}.dbwrite").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(doc);
    }
    {
        // The block ends before the plug-in is created because QSettings writes pending changes
        // out when destroyed.
        QSettings store("ru.marvot42", "remoteservice_plugin");
        store.clear();
        store.setValue("apiKey", "bench-key");
        store.setValue("baseUrl", QStringLiteral("https://127.0.0.1:%1").arg(port));
        store.setValue("caFile", certDir + "/bench-ca.pem");
    }

    auto plugin = std::make_unique<LapvaneRemoteServicePlugin>();
    double cpuStart = 0;
    // Runs the lambda in the thread the plug-in object lives in and waits for it, so the captured
    // local stays alive. That thread must not be the calling one, or the call would deadlock.
    QMetaObject::invokeMethod(plugin.get(), [&] { cpuStart = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    QElapsedTimer wall;
    wall.start();
    int left = files;
    while (left > 0 && wall.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Progress is read from the directory itself: a file counts as done once it is gone. This
        // polling runs on the main thread and stays out of the CPU figure.
        left = QDir(outbox).entryList({"*.dbwrite"}, QDir::Files).size();
        if (left > 0)
            QThread::msleep(250);
    }
    double cpuEnd = 0;
    // Must come before the reset, since the object is what leads to its thread.
    QMetaObject::invokeMethod(plugin.get(), [&] { cpuEnd = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    plugin.reset();
    server.kill();
    server.waitForFinished(5000);
    // Files still left mean the ten minutes ran out. Checked only now so that the plug-in and
    // server are shut down in either case.
    if (left > 0)
        return -1;
    std::printf("%5d files: %.0f ms wall, link thread %.1f ms CPU, %.3f ms per file\n", files,
                double(wall.elapsed()), cpuEnd - cpuStart, (cpuEnd - cpuStart) / files);
    std::fflush(stdout);
    return (cpuEnd - cpuStart) / files;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    // the plug-in builds its settings page with it
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plug-in in this constructor, so the variable has to be set by now.
    QApplication app(argc, argv);
    QTemporaryDir certs;
    if (QProcess::execute(QStringLiteral(LAPVANE_CERT_SCRIPT), {certs.path(), "bench"}) != 0)
        return 2;
    const double small = drain(500, certs.path());
    const double large = drain(5000, certs.path());
    if (small < 0 || large < 0) {
        std::printf("FAIL: the outbox was not drained\n");
        return 1;
    }
    // With 2.0 ms per file at 500, the 5000 run may cost at most 2.4 ms. Work that grows with the
    // outbox, such as listing it again for every file, would show up in this ratio even below 5
    // ms.
    const bool ok = large < 5.0 && small < 5.0 && large <= small * 1.2;
    std::printf("%s: %.3f ms per file at 5000 (limit 5), %.0f %% of the per-file cost at 500 (limit 120 %%)\n",
                ok ? "PASS" : "FAIL", large, large / small * 100.0);
    return ok ? 0 : 1;
}
