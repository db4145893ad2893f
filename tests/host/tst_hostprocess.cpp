// The real lapvane-qt with probe plug-ins, checked from outside: load.log, descriptors,
// lang.json, the bus wiring, the shutdown order and the allocator the host runs on.
#include "testsupport.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Builds a probe action that ends the host delayMs after "load_complete". A run without such an
// action goes on until it is told to quit through a control socket. The delay gives the other
// plug-ins time to log what they received.
QJsonObject quitOnLoad(int delayMs = 300)
{
    return {{QStringLiteral("on"), QStringLiteral("load_complete")},
            {QStringLiteral("delayMs"), delayMs},
            {QStringLiteral("quit"), true}};
}

// The host is a separate process and has to resolve the same folder, or the tests would look for
// lock.proc and lang.json in the wrong place.
QString dataDir() { return LapvanePaths::dataDir(); }

} // namespace

// Each test lays out an application folder with probe plug-ins in a temporary directory, starts
// the host as a child process and judges it by what it leaves behind: exit code, load.log,
// rewritten files and the JSON lines logged by the probes. The application folder belongs to one
// test, but the data folder is shared by all of them.
class TestHostProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void loadsInNameOrder_andWritesLoadLog();
    void secondStart_exitsAtOnce_withoutTouchingLoadLog();
    void pendingUpdates_installedBeforeLoading();
    void langJson_rewrittenWhenPresent();
    void descriptor_writtenForNewBuild();
    void wiring_byDeclaredEvents_andGuiUnloadedFirst();
    void mainWidget_pluginWithWindowLoadsAndRuns();
    void allocator_jemallocGivesPagesBackFromItsOwnThread();
};

void TestHostProcess::init()
{
    // The data folder outlives a test. A lang.json or lock.proc left by the previous one would
    // change how the next host starts.
    QDir(dataDir()).removeRecursively();
}

void TestHostProcess::loadsInNameOrder_andWritesLoadLog()
{
    // Declared first and therefore destroyed last, after the host run and the application folder
    // that use it.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    // All three probes append to one file, so the order of its lines shows the order across
    // plug-ins, which separate logs could not.
    const QString shared = tmp.path() + QStringLiteral("/events.jsonl");
    // The names mix cases on purpose. By character code BProbe and CProbe would come before
    // aProbe; the expected order ignores case.
    app.addProbe(QStringLiteral("aProbe.so"), {{"moduleId", "probe_a"}, {"log", shared}});
    app.addProbe(QStringLiteral("BProbe.so"), {{"moduleId", "probe_b"}, {"log", shared}});
    app.addProbe(QStringLiteral("CProbe.so"), {{"moduleId", "probe_c"}, {"log", shared},
                                               {"actions", QJsonArray{quitOnLoad()}}});
    // A file that is no library, placed among the plug-ins. The host tries it and logs the
    // failure, and still runs to a normal exit with code 0.
    QFile stray(app.pluginsDir() + QStringLiteral("/stray.qm"));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("not a plug-in");
    stray.close();

    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));
    QCOMPARE(run.exitCode(), 0);

    const QString folder = QFileInfo(app.pluginsDir()).absoluteFilePath();
    const QStringList log = readLines(app.loadLog());
    // One heading and two lines for each of the four files, 1 + 2 * 4 = 9.
    QCOMPARE(log.size(), 9);
    QCOMPARE(log[0], QStringLiteral("Loading plugins..."));
    QCOMPARE(log[1], QStringLiteral("Loading ") + folder + QStringLiteral("/aProbe.so"));
    QCOMPARE(log[2], QStringLiteral("ok - Probe probe_a"));
    QCOMPARE(log[3], QStringLiteral("Loading ") + folder + QStringLiteral("/BProbe.so"));
    QCOMPARE(log[4], QStringLiteral("ok - Probe probe_b"));
    QCOMPARE(log[5], QStringLiteral("Loading ") + folder + QStringLiteral("/CProbe.so"));
    QCOMPARE(log[6], QStringLiteral("ok - Probe probe_c"));
    QCOMPARE(log[7], QStringLiteral("Loading ") + folder + QStringLiteral("/stray.qm"));
    // "failed - " is nine characters long, so a longer line is one that also gives a reason.
    QVERIFY2(log[8].startsWith(QStringLiteral("failed - ")) && log[8].size() > 9, qPrintable(log[8]));

    const QJsonArray events = readJsonLines(shared);
    QStringList constructed;
    QStringList gotLoad;
    for (const QJsonValue &v : events) {
        const QJsonObject o = v.toObject();
        if (o.value("event").toString() == QLatin1String("__constructed"))
            constructed << o.value("receiver").toString();
        if (o.value("event").toString() == QLatin1String("load_complete")) {
            // The event comes from the host itself under the name main_module, with an empty
            // payload.
            QCOMPARE(o.value("module").toString(), QStringLiteral("main_module"));
            QCOMPARE(o.value("payload").toObject(), QJsonObject());
            gotLoad << o.value("receiver").toString();
        }
    }
    const QStringList order{"probe_a", "probe_b", "probe_c"};
    // Both orders are checked, since plug-ins are constructed in name order and told of the end of
    // loading in that order too.
    QCOMPARE(constructed, order);
    QCOMPARE(gotLoad, order);
    // A normal exit takes the lock file with it.
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/lock.proc")));
}

// Keeps one host alive, starts another against the same folders and checks that the other leaves
// with code 0 and no trace. The first host is ended through its control socket, not by a timer, so
// it certainly runs during the comparison.
void TestHostProcess::secondStart_exitsAtOnce_withoutTouchingLoadLog()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    const QString events = app.addProbe(QStringLiteral("probe.so"), {{"controlSocket", control}});

    HostRun first(app);
    QVERIFY(first.start());
    // Once the probe reports its socket ready, the first host has its plug-in loaded. Starting the
    // second one earlier could let the two race for the lock.
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(events), "__control_ready").isEmpty(); }, 15000));
    const QByteArray logBefore = QFile(app.loadLog()).exists() ? readLines(app.loadLog()).join('\n').toUtf8() : QByteArray();
    const QDateTime mtimeBefore = QFileInfo(app.loadLog()).lastModified();

    HostRun second(app);
    QVERIFY(second.start());
    QVERIFY(second.waitForExit(5000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(readLines(app.loadLog()).join('\n').toUtf8(), logBefore);
    // The text alone would not reveal a log rewritten with the same lines, so the time of the last
    // change is compared as well.
    QCOMPARE(QFileInfo(app.loadLog()).lastModified(), mtimeBefore);
    // A single construction in the probe's log shows that the second host did not get as far as
    // loading plug-ins.
    QCOMPARE(eventsNamed(readJsonLines(events), "__constructed").size(), 1);

    // Sending also proves that the first host still answers after the second one has come and
    // gone.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(first.waitForExit(10000));
    QCOMPARE(first.exitCode(), 0);
}

// Puts three files into the update folder before the start and checks where each ends up. The
// suffix decides: .qm in lower case goes to the translations, and the others go to the plug-ins.
void TestHostProcess::pendingUpdates_installedBeforeLoading()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    const QString update = app.pluginsDir() + QStringLiteral("/update");
    QDir().mkpath(update);
    // Copied straight into the update folder and not through addProbe(), so it is no part of the
    // plug-ins until the host installs it.
    QFile::copy(testsBinDir() + QStringLiteral("/probe.so"), update + QStringLiteral("/zProbe.so"));
    QFile qm(update + QStringLiteral("/lapvane_en.qm"));
    QVERIFY(qm.open(QIODevice::WriteOnly));
    qm.write("updated translation");
    qm.close();
    QFile upper(update + QStringLiteral("/x.QM"));
    QVERIFY(upper.open(QIODevice::WriteOnly));
    upper.close();
    app.addProbe(QStringLiteral("aProbe.so"), {{"actions", QJsonArray{quitOnLoad()}}});

    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));

    QFile installed(app.root() + QStringLiteral("/translations/lapvane_en.qm"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), QByteArray("updated translation"));
    // The match on the suffix is case-sensitive: x.QM is not taken for a translation and lands
    // among the plug-ins.
    QVERIFY(QFile::exists(app.pluginsDir() + QStringLiteral("/x.QM")));
    // Installed files leave the update folder, so the next start does not install them again.
    QVERIFY(QDir(update).entryList(QDir::Files).isEmpty());
    // The updated plug-in was in place before loading began.
    QVERIFY(readLines(app.loadLog()).contains(QStringLiteral("ok - Probe zprobe")));
}

void TestHostProcess::langJson_rewrittenWhenPresent()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    app.addProbe(QStringLiteral("aProbe.so"), {{"actions", QJsonArray{quitOnLoad(50)}}});
    QDir().mkpath(dataDir());
    QFile lang(dataDir() + QStringLiteral("/lang.json"));
    QVERIFY(lang.open(QIODevice::WriteOnly));
    lang.write("{\"lang\":\"en_EN\"}");
    // Closing flushes the text to disk, which must happen before the host reads it.
    lang.close();

    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));

    QVERIFY(lang.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(lang.readAll()).object();
    // The chosen language is kept and four keys are added to it, which makes five.
    QCOMPARE(o.size(), 5);
    QCOMPARE(o.value("lang").toString(), QStringLiteral("en_EN"));
    QCOMPARE(o.value("fileNameWin").toString(), QStringLiteral("lapvane_en.qm"));
    QCOMPARE(o.value("fileNameLinux").toString(), QStringLiteral("lapvane_en.qm"));
    QCOMPARE(o.value("moduleName").toString(), QStringLiteral("Локализация"));
    // The time is an empty string when no translation file is found, so this also shows that the
    // host found one.
    QVERIFY(o.value("utcUpdateTime").toString().endsWith('Z'));
}

// Starts two plug-ins without descriptors, one with build number 84 and one with none set. A file
// named after the module id appears for the first and not for the second.
void TestHostProcess::descriptor_writtenForNewBuild()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    app.addProbe(QStringLiteral("aProbe.so"), {{"moduleId", "database_plugin"}, {"buildNum", 84},
                                               {"actions", QJsonArray{quitOnLoad(50)}}});
    app.addProbe(QStringLiteral("bProbe.so"), {{"moduleId", "zero_plugin"}});

    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));

    QFile d(app.pluginsDir() + QStringLiteral("/database_plugin.json"));
    QVERIFY(d.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(d.readAll()).object();
    QCOMPARE(o.value("buildNum").toInt(), 84);
    // The key holds the name of the file actually loaded, here a .so.
    QCOMPARE(o.value("fileNameWin").toString(), QStringLiteral("aProbe.so"));
    QVERIFY(o.contains("moduleName"));
    QVERIFY(!QFile::exists(app.pluginsDir() + QStringLiteral("/zero_plugin.json")));
}

// Checks who hears whom. A sender is connected to a receiver when the sender's declared events and
// the receiver's declared events have a name in common, and the connection then carries everything
// that sender emits.
void TestHostProcess::wiring_byDeclaredEvents_andGuiUnloadedFirst()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    const QString shared = tmp.path() + QStringLiteral("/events.jsonl");
    // No receiver declares "y". That it still arrives at b shows that the one shared name "x"
    // opens the whole connection.
    const QJsonObject sendXY{{"on", "load_complete"},
                             {"send", QJsonArray{QJsonObject{{"event", "x"}, {"payload", QJsonObject{{"n", 1}}}},
                                                 QJsonObject{{"event", "y"}}}}};
    const QJsonObject sendQ{{"on", "load_complete"}, {"send", QJsonObject{{"event", "q"}}}};
    app.addProbe(QStringLiteral("a.so"), {{"moduleId", "sender_a"}, {"log", shared},
                                          {"sent", QJsonArray{"x", "y"}}, {"received", QJsonArray{"q"}},
                                          {"actions", QJsonArray{sendXY}}});
    app.addProbe(QStringLiteral("b.so"), {{"moduleId", "gui_interface"}, {"log", shared},
                                          {"sent", QJsonArray{"q"}}, {"received", QJsonArray{"x"}},
                                          {"actions", QJsonArray{sendQ}}});
    // Waits for "zz", which no plug-in declares as sent, and lives on a thread of its own, so
    // unloading has to cope with that too.
    app.addProbe(QStringLiteral("c.so"), {{"moduleId", "deaf_c"}, {"log", shared},
                                          {"received", QJsonArray{"zz"}},
                                          {"ownThread", true}});
    app.addProbe(QStringLiteral("d.so"), {{"moduleId", "quitter_d"}, {"log", shared},
                                          {"actions", QJsonArray{quitOnLoad(500)}}});

    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));
    QCOMPARE(run.exitCode(), 0);

    const QJsonArray events = readJsonLines(shared);
    // Lists what one receiver got as "module/event", in the order logged. Names beginning with
    // "__" are the probe's own marks and are left out.
    auto received = [&](const QString &receiver) {
        QStringList names;
        for (const QJsonValue &v : events) {
            const QJsonObject o = v.toObject();
            const QString e = o.value("event").toString();
            if (o.value("receiver").toString() == receiver && !e.startsWith(QLatin1String("__")))
                names << o.value("module").toString() + QLatin1Char('/') + e;
        }
        return names;
    };
    // b declared "x" and gets every event of a; a declared "q" and gets b's. a sends inside
    // its own "load_complete", so b, in the same thread, has them before its own.
    QCOMPARE(received("gui_interface"), (QStringList{"sender_a/x", "sender_a/y", "main_module/load_complete"}));
    QCOMPARE(received("sender_a"), (QStringList{"main_module/load_complete", "gui_interface/q"}));
    // "load_complete" arrives although this plug-in did not declare it; nothing else does.
    QCOMPARE(received("deaf_c"), QStringList{"main_module/load_complete"});
    QCOMPARE(received("quitter_d"), QStringList{"main_module/load_complete"});

    QStringList unloaded;
    for (const QJsonValue &v : events)
        if (v.toObject().value("event").toString() == QLatin1String("__unloaded"))
            unloaded << v.toObject().value("receiver").toString();
    // The GUI plug-in is unloaded first although it was loaded second. The rest follow in the
    // order they were loaded.
    QCOMPARE(unloaded, (QStringList{"gui_interface", "sender_a", "deaf_c", "quitter_d"}));
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/lock.proc")));
}

void TestHostProcess::mainWidget_pluginWithWindowLoadsAndRuns()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    const QString shared = tmp.path() + QStringLiteral("/events.jsonl");
    app.addProbe(QStringLiteral("a.so"), {{"moduleId", "gui_interface"}, {"log", shared}, {"mainWidget", true}});
    app.addProbe(QStringLiteral("b.so"), {{"moduleId", "later"}, {"log", shared},
                                          {"actions", QJsonArray{quitOnLoad(50)}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(20000));
    QCOMPARE(run.exitCode(), 0);
    // One for each of the two plug-ins: the one with a window took part in the start like the
    // other.
    QCOMPARE(eventsNamed(readJsonLines(shared), "load_complete").size(), 2);
}

void TestHostProcess::allocator_jemallocGivesPagesBackFromItsOwnThread()
{
#ifndef LAPVANE_HOST_JEMALLOC
    QSKIP("the host is built with the C library's malloc");
#else
    // The timing plug-in leaves freed pages to jemalloc's own thread: the host must run it.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    const QString events = app.addProbe(QStringLiteral("probe.so"), {{"controlSocket", control}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(events), "__control_ready").isEmpty(); }, 15000));
    // Linux keeps one folder per thread here, and the file comm in it holds the thread's name.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(run.process().processId());
    QStringList threads;
    // Polls for up to ten seconds, since the thread need not exist as soon as the probe is ready.
    // The list is rebuilt on each pass, so a failure message shows the last state seen.
    const bool running = waitFor([&] {
        threads.clear();
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
            // A thread may end between the listing and this open, so a file that cannot be opened
            // is skipped.
            if (comm.open(QIODevice::ReadOnly))
                threads << QString::fromLatin1(comm.readAll().trimmed());
        }
        return threads.contains(QStringLiteral("jemalloc_bg_thd"));
    }, 10000);
    // The host is told to quit before the result is checked. A failed check leaves the test at
    // once, and the host would then still be running.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(10000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(running, qPrintable(threads.join(QLatin1Char(' '))));
    QVERIFY2(!run.output().contains(QStringLiteral("jemalloc")), "the host warned about its allocator");
#endif
}

// The test itself shows no windows and needs no display; any window belongs to the host process.
QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_hostprocess.moc"
