// The program as `make run` starts it (as root) with the timing display, the database (the
// system log) and the probe, on an X server of two screens, with the display on and none of the
// web engine switches the other tests set; the test takes the local link's port to see the
// display's page connect. The display
// opens on the second screen and its page runs; a page that cannot load, or whose process cannot
// start, is told in the log and on the bus while the program goes on; an end by a library's
// exit() leaves a line on the error output and in the system log.
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>
#include <unistd.h>

using namespace TestSupport;

namespace {

QString systemLog()
{
    QString text;
    QDirIterator files(LapvanePaths::dataDir() + QStringLiteral("/Logs"), {QStringLiteral("*.syslog")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

class Program
{
public:
    // The display and the database, the probe hearing the operator's notices, fresh data, the
    // display on with the given page address (empty: its own page).
    bool prepare(const QString &link)
    {
        if (!tmp.isValid())
            return false;
        app.reset(new AppFolder(tmp.path()));
        if (!app->addPlugin(QStringLiteral("lapvane-display-plugin.so"))
            || !app->addPlugin(QStringLiteral("lapvane-database-plugin.so")))
            return false;
        control = tmp.path() + QStringLiteral("/probe.sock");
        logPath = app->addProbe(QStringLiteral("zz_probe.so"), {{"moduleId", "screen_probe"},
                                                                {"controlSocket", control},
                                                                {"received", QJsonArray{"operator_notice"}}});
        E2E::freshData();
        QSettings display(QStringLiteral("ru.marvot42"), QStringLiteral("display_plugin"));
        display.clear();
        display.setValue(QStringLiteral("fullScreen"), true);
        if (!link.isEmpty())
            display.setValue(QStringLiteral("linkUrl"), link);
        return true;
    }

    // Starts lapvane-qt on the X server without the tests' web engine switches.
    bool start(const QString &chromiumFlags)
    {
        host.reset(new HostRun(*app));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        if (!chromiumFlags.isEmpty())
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), chromiumFlags);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host->process().setProcessEnvironment(env);
        log.reset(new E2E::LogTail(logPath));
        screen.reset(new ProbeScreen(control, *log));
        return host->start()
            && waitFor([&] { return log->count(QStringLiteral("load_complete")) > 0 && log->count(QStringLiteral("__control_ready")) > 0; },
                       60000);
    }

    bool running() { return host && host->process().state() == QProcess::Running; }

    // Everything the program wrote to its error output so far.
    QString output()
    {
        if (host)
            errors += host->output();
        return errors;
    }

    QList<QJsonObject> displayNotices()
    {
        QList<QJsonObject> notices;
        for (const QJsonObject &e : log->named(QStringLiteral("operator_notice"))) {
            if (e.value(QStringLiteral("module")).toString() == QLatin1String("display_plugin"))
                notices << e.value(QStringLiteral("payload")).toObject();
        }
        return notices;
    }

    QTemporaryDir tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    std::unique_ptr<E2E::LogTail> log;
    std::unique_ptr<ProbeScreen> screen;
    QString control;
    QString logPath;
    QString errors;
};

} // namespace

class TestDisplayAsRoot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void start_displayOnTheSecondScreen_orToldAndTheProgramGoesOn_data();
    void start_displayOnTheSecondScreen_orToldAndTheProgramGoesOn();
    void endByALibrary_toldOnTheErrorOutputAndInTheLog();
};

void TestDisplayAsRoot::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs on an X server of two screens (xvfb-run +xinerama)");
    QVERIFY2(geteuid() == 0, "runs as root, as `make run` starts the program");
}

void TestDisplayAsRoot::start_displayOnTheSecondScreen_orToldAndTheProgramGoesOn_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("chromiumFlags");
    QTest::addColumn<QString>("told"); // what the notice's log data holds; empty: no notice, the page runs
    QTest::newRow("its own page") << QString() << QString() << QString();
    QTest::newRow("a page that does not load") << "http://127.0.0.1:9/board" << QString() << "displayPage";
    QTest::newRow("a page whose process cannot start") << QString() << "--renderer-cmd-prefix=/bin/false" << "renderProcess";
}

void TestDisplayAsRoot::start_displayOnTheSecondScreen_orToldAndTheProgramGoesOn()
{
    QFETCH(QString, link);
    QFETCH(QString, chromiumFlags);
    QFETCH(QString, told);
    // The display's own page reads the local link on 9180: here the test listens there.
    QWebSocketServer linkServer(QStringLiteral("link"), QWebSocketServer::NonSecureMode);
    QVERIFY(linkServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 9180));
    int pageConnections = 0;
    connect(&linkServer, &QWebSocketServer::newConnection, this, [&] {
        while (QWebSocket *s = linkServer.nextPendingConnection()) {
            ++pageConnections;
            s->setParent(&linkServer);
        }
    });

    Program program;
    QVERIFY(program.prepare(link));
    QVERIFY2(program.start(chromiumFlags), qPrintable(program.output()));

    // Full screen on the second screen (the one of 1024×768; the first is 1366×768).
    QJsonObject where;
    QVERIFY2(waitFor([&] {
        where = program.screen->ask({{"geometry", "TimingDisplayWidget"}}, QStringLiteral("__geometry"));
        return where.value("visible").toBool() || !told.isEmpty();
    }, 30000), QJsonDocument(where).toJson().constData());
    if (told.isEmpty()) {
        const QByteArray shown = QJsonDocument(where).toJson(QJsonDocument::Compact);
        const QJsonArray screen = where.value("screen").toArray();
        QVERIFY2(screen.at(2).toInt() == 1024 && screen.at(3).toInt() == 768, shown.constData());
        QVERIFY2(where.value("geometry").toArray() == screen, shown.constData());
        // The page runs: it connects to the local link, and the program is still there after it.
        QVERIFY2(waitFor([&] { return pageConnections > 0; }, 60000), qPrintable(program.output()));
        QVERIFY(program.running());
        QCOMPARE(program.displayNotices().size(), 0);
    } else {
        QVERIFY2(waitFor([&] { return !program.displayNotices().isEmpty(); }, 60000), qPrintable(program.output()));
        const QJsonObject notice = program.displayNotices().constFirst();
        const QString message = notice.value("message").toString();
        QVERIFY2(notice.value("logData").toObject().contains(told), qPrintable(message));
        if (!link.isEmpty())
            QVERIFY2(message.contains(link), qPrintable(message));
        QVERIFY(waitFor([&] { return systemLog().contains(message); }, 20000));
        // Told once, and the program goes on: the probe still answers and the window is there.
        QVERIFY(program.running());
        QVERIFY(program.screen->ask({{"geometry", "TimingDisplayWidget"}}, QStringLiteral("__geometry")).value("found").toBool());
        QCOMPARE(program.displayNotices().size(), 1);
    }
    QVERIFY(sendToProbe(program.control, {{"quit", true}}));
    QVERIFY(program.host->waitForExit(60000));
    const QString output = program.output();
    QCOMPARE(program.host->exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("runs without Chromium's sandbox")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("ended by a library")), qPrintable(output));
}

void TestDisplayAsRoot::endByALibrary_toldOnTheErrorOutputAndInTheLog()
{
    Program program;
    QVERIFY(program.prepare(QString()));
    QVERIFY(program.start(QString()));
    QVERIFY(sendToProbe(program.control, {{"exit", 3}}));
    QVERIFY(program.host->waitForExit(60000));
    QCOMPARE(program.host->exitCode(), 3);
    const QString output = program.output();
    QVERIFY2(output.contains(QLatin1String("lapvane-qt: The program was ended by a library (exit) before its window closed")),
             qPrintable(output));
    QVERIFY(systemLog().contains(QLatin1String("The program was ended by a library (exit) before its window closed")));
}

QTEST_GUILESS_MAIN(TestDisplayAsRoot)
#include "tst_displayasroot.moc"
