#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// Helpers for tests that run the real lapvane-qt with real plug-ins and the probe.
namespace TestSupport {

QString binDir();          // the built runnable tree (bin/)
QString testsBinDir();     // where probe.so and test programs are built
QString sourceDir();

// How many times longer the same work takes in this build: the sanitizers (with full stacks
// for every allocation) run several times slower, so every limit below is stretched by it.
int timeScale();
// This process's resident memory in kB (/proc/self/statm; 0 where it cannot be read).
qint64 residentKb();
inline int scaled(int timeoutMs) { return timeoutMs * timeScale(); }

// Before the QApplication of a test that shows web pages: no sandbox (tests run as root) and no
// GPU. Chromium's GPU channel fails under Xvfb on every start and a page test once hung right
// after that failure; the tests check the pages' logic, which software compositing draws alike.
void prepareWebEngine();

// Runs the event loop until cond() holds or the time is up.
bool waitFor(const std::function<bool()> &cond, int timeoutMs);

// The first whole line a started helper process prints (e.g. the port a test server took);
// empty when none came in time. Loaded machines start python3 slowly, so give it long.
QByteArray firstLineOf(QProcess &process, int timeoutMs = 60000);

// A query run by the sqlite3 tool on a database file, trimmed output. The program writes the file
// while tests read it: sqlite3 waits out a writer's lock (it would print nothing at once, which
// reads as no row) and what it says on stderr goes to the test's log.
QString sqliteQuery(const QString &file, const QString &sql);

QJsonArray readJsonLines(const QString &path);
QStringList readLines(const QString &path);
// How many lines of the files below folder (the system log's "Logs", say) hold every text given.
int linesWith(const QString &folder, const QStringList &texts);

// Whether this process runs in the program's namespace that tests/decoder/decoder-net.sh made
// (its name for the simulator's namespace is set and an interface here holds 192.168.66.2):
// only there may a test use the track network's addresses, which elsewhere could be real hosts.
bool inTrackNamespaces();

// Records of one event name from a probe log, in the order received.
QList<QJsonObject> eventsNamed(const QJsonArray &log, const QString &event);

// An application folder of its own: the host program, plugins/, translations/, config/.
class AppFolder
{
public:
    explicit AppFolder(const QString &root);

    QString root() const { return m_root; }
    QString pluginsDir() const { return m_root + QStringLiteral("/plugins"); }
    QString program() const { return m_root + QStringLiteral("/lapvane-qt"); }
    QString loadLog() const { return m_root + QStringLiteral("/load.log"); }

    // Copies bin/plugins/<fileName> (e.g. "lapvane-database-plugin.so").
    bool addPlugin(const QString &fileName);
    // Copies probe.so as <fileName> with its config; returns the probe's event log path.
    QString addProbe(const QString &fileName, QJsonObject config);

private:
    QString m_root;
};

// One run of the host program.
class HostRun
{
public:
    explicit HostRun(const AppFolder &app);
    ~HostRun();

    bool start();
    bool waitForExit(int timeoutMs);
    void kill();
    int exitCode() const { return m_process.exitCode(); }
    QString output() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QProcess &process() { return m_process; }

private:
    QString m_program;
    QProcess m_process;
};

// Sends commands to a probe's control socket: {"module","event","payload"} or {"quit":true}.
bool sendToProbe(const QString &socketName, const QJsonObject &command, int timeoutMs = 3000);

} // namespace TestSupport

#endif // TESTSUPPORT_H
