/*
 * Runs the real host program for tests: AppFolder lays out a folder with the program, plug-ins and
 * probes, HostRun starts and ends one process in it, and sendToProbe() gives a probe its commands
 * over a local socket. What the probe saw comes back through its log, read by readJsonLines() and
 * sorted out by eventsNamed(). The waits on the host, on a helper's first line and on the probe
 * pass through scaled(), so callers give limits for an ordinary build.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkInterface>
#include <QTest>
#include <QThread>

#include <memory>

namespace TestSupport {

QString binDir() { return QStringLiteral(LAPVANE_BIN_DIR); }
QString testsBinDir() { return QStringLiteral(LAPVANE_TESTS_BIN_DIR); }
QString sourceDir() { return QStringLiteral(LAPVANE_SOURCE_DIR); }

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm counts resident pages, taken as 4 kB each: 2560 pages give 10240
    // kB.
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * 4 : 0;
}

int timeScale()
{
#if defined(__SANITIZE_ADDRESS__)
    return 4;
#else
    return 1;
#endif
}

QByteArray firstLineOf(QProcess &process, int timeoutMs)
{
    timeoutMs = scaled(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    if (!process.waitForStarted(timeoutMs))
        return QByteArray();
    // Each wait lasts at most 500 ms, so the total limit and the end of the process are looked at
    // again even when nothing is printed.
    while (!process.canReadLine() && process.state() == QProcess::Running && clock.elapsed() < timeoutMs)
        process.waitForReadyRead(500);
    // Asked once more because the loop also ends when the process exits, and a whole line may have
    // come just before.
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

void prepareWebEngine()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Flags already in the environment are kept, and a second call adds nothing.
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    // Qt wants this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The condition is checked before the clock, so one that already holds succeeds even with a limit
// of 0. Since events are processed here, slots of the code under test can run inside this call.
bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    timeoutMs = scaled(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QJsonArray readJsonLines(const QString &path)
{
    QJsonArray lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A line that is no JSON object is dropped without a word, such as one the program has
        // only half written.
        if (doc.isObject())
            lines.append(doc.object());
    }
    return lines;
}

int linesWith(const QString &folder, const QStringList &texts)
{
    int n = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // With no texts given every line counts, and so does the empty piece after the last
            // break: "a\n" is then 2 lines.
            bool all = true;
            for (const QString &t : texts)
                all = all && line.contains(t.toUtf8());
            n += all ? 1 : 0;
        }
    }
    return n;
}

QString sqliteQuery(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"), file, sql});
    // The tool waits 20 s for a lock, less than the 30 s here, so a busy file normally ends in its
    // own error message before the kill.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        qWarning("sqlite3 did not finish: %s", qPrintable(sql.left(120)));
        return QStringLiteral("<sqlite3 did not finish>");
    }
    const QByteArray error = p.readAllStandardError().trimmed();
    if (!error.isEmpty())
        qWarning("sqlite3 %s: %s", qPrintable(sql.left(120)), error.constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An existing empty file gives a list with one empty string, a file that cannot be opened
    // gives an empty list.
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

bool inTrackNamespaces()
{
    if (qEnvironmentVariableIsEmpty("LAPVANE_DECODER_SIM_NETNS"))
        return false;
    return QNetworkInterface::allAddresses().contains(QHostAddress(QStringLiteral("192.168.66.2")));
}

QList<QJsonObject> eventsNamed(const QJsonArray &log, const QString &event)
{
    QList<QJsonObject> found;
    for (const QJsonValue &v : log) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("event")).toString() == event)
            found << o;
    }
    return found;
}

// QFile::copy() does not overwrite, so in a root used before, files already there stay as they
// are.
AppFolder::AppFolder(const QString &root)
    : m_root(root)
{
    QDir().mkpath(pluginsDir());
    QDir().mkpath(m_root + QStringLiteral("/translations"));
    QDir().mkpath(m_root + QStringLiteral("/config"));
    QFile::copy(binDir() + QStringLiteral("/lapvane-qt"), program());
    QFile::setPermissions(program(), QFile::permissions(binDir() + QStringLiteral("/lapvane-qt")));
    QFile::copy(binDir() + QStringLiteral("/translations/lapvane_en.qm"),
                m_root + QStringLiteral("/translations/lapvane_en.qm"));
    QFile::copy(binDir() + QStringLiteral("/config/default_gui.ini"),
                m_root + QStringLiteral("/config/default_gui.ini"));
}

bool AppFolder::addPlugin(const QString &fileName)
{
    return QFile::copy(binDir() + QStringLiteral("/plugins/") + fileName, pluginsDir() + QLatin1Char('/') + fileName);
}

// The config lies beside the library under its base name: "a.so" gets "a.probe.json" and, unless
// the config names a log, "a.events.jsonl".
QString AppFolder::addProbe(const QString &fileName, QJsonObject config)
{
    const QString target = pluginsDir() + QLatin1Char('/') + fileName;
    QFile::copy(testsBinDir() + QStringLiteral("/probe.so"), target);
    const QString base = pluginsDir() + QLatin1Char('/') + QFileInfo(fileName).completeBaseName();
    if (!config.contains(QStringLiteral("log")))
        config[QStringLiteral("log")] = base + QStringLiteral(".events.jsonl");
    QFile file(base + QStringLiteral(".probe.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(config).toJson());
    return config.value(QStringLiteral("log")).toString();
}

HostRun::HostRun(const AppFolder &app)
    : m_program(app.program())
{
    m_process.setProgram(m_program);
    m_process.setWorkingDirectory(app.root());
}

// A failed test leaves its function early, so a host still running is killed here and does not
// outlive the test.
HostRun::~HostRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HostRun::start()
{
    m_process.start();
    return m_process.waitForStarted(scaled(5000));
}

bool HostRun::waitForExit(int timeoutMs)
{
    // waitForFinished() gives false for a process that has already ended, which would read as a
    // timeout.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(scaled(timeoutMs));
}

void HostRun::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool sendToProbe(const QString &socketName, const QJsonObject &command, int timeoutMs)
{
    QLocalSocket socket;
    timeoutMs = scaled(timeoutMs);
    QElapsedTimer t;
    t.start();
    // A program started again over a killed one finds the old socket file until its probe has
    // listened (queued after load): refused then means "not yet". The probe's listen makes the
    // file anew, so from the first refusal on the socket's folder is watched (and tried once more
    // at once, for a change before the watch), and each change of it is a new try, within the limit.
    std::unique_ptr<QFileSystemWatcher> watcher;
    bool changed = false;
    for (;;) {
        // Cleared before the attempt, so a folder change noticed during it still leads to another
        // try.
        changed = false;
        socket.connectToServer(socketName);
        if (socket.waitForConnected(int(qMax<qint64>(1, timeoutMs - t.elapsed()))))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        // Brings the socket back to unconnected before the next connectToServer().
        socket.abort();
        if (error != QLocalSocket::ConnectionRefusedError && error != QLocalSocket::ServerNotFoundError)
            return false;
        if (!watcher) {
            // A name without a slash is looked up by Qt in the temp folder, so that is the folder
            // to watch.
            watcher.reset(new QFileSystemWatcher(
                {socketName.contains(QLatin1Char('/')) ? QFileInfo(socketName).absolutePath() : QDir::tempPath()}));
            QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, [&changed] { changed = true; });
            continue;
        }
        if (!changed && !QTest::qWaitFor([&changed] { return changed; }, int(qMax<qint64>(0, timeoutMs - t.elapsed()))))
            return false;
    }
    // The line break ends the command; the compact form has none inside.
    socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace TestSupport
