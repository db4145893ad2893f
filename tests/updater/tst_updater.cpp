// The updater against an HTTPS update server played by python3 on 127.0.0.1 with a test CA.
#include "lapvaneupdaterplugin.h"
#include "smalldisk.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString testsDir = QStringLiteral(LAPVANE_UPDATER_TESTS_DIR);

// Makes the parent folders first, so a test can write into a folder that does not exist yet. True
// needs both a successful open and a write() that took all the bytes; an empty body also succeeds,
// as 0 == 0.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, just like an empty file. Comparing the result with
// a non-empty body therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha256Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Paths come back relative to root and sorted, because QDirIterator promises no order. Hidden
// files are listed too, so a leftover dot file would break an exact comparison. A missing folder
// gives an empty list.
QStringList filesUnder(const QString &root)
{
    QStringList list;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        list.append(QDir(root).relativeFilePath(it.next()));
    list.sort();
    return list;
}

} // namespace

// One python3 HTTPS server with its own folder of files.
class UpdateServer
{
public:
    // The script is given its certificate, key and folder, and prints the port it listens on as
    // its first line. A line that is not a number leaves port at 0, which the tests check before
    // they use the server.
    UpdateServer(const QString &certPrefix, const QString &certDir)
    {
        process.setProgram(QStringLiteral("python3"));
        process.setArguments({testsDir + QStringLiteral("/updateserver.py"), certDir + '/' + certPrefix + "-server.pem",
                              certDir + '/' + certPrefix + "-server.key", root.path()});
        process.start();
        port = TestSupport::firstLineOf(process).toInt();
    }
    // The process has to be gone before the members are destroyed: root is declared before
    // process, so its folder is removed last, when nothing serves from it any more.
    ~UpdateServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/updates/").arg(port); }
    QString path(const QString &name) const { return root.path() + '/' + name; }
    void setManifest(const QJsonArray &entries)
    {
        writeFile(path(QStringLiteral("manifest.json")), QJsonDocument(entries).toJson());
    }
    // Reads the log afresh on each call, one entry per line, such as "/updates/one.so" for a fetch
    // or "TLS-FAILED" for a refused handshake. The list is empty while there is no log.
    QStringList requests() const
    {
        return QString::fromUtf8(readFile(path(QStringLiteral("requests.log")))).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir root;
    QProcess process;
    int port = 0;
};

class TestUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir certs;
    QTemporaryDir app;
    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<LapvaneUpdaterPlugin> plugin;
    // Payloads of "update_received", one for each check that announced something. Tests wait for
    // its size to grow, since a check has no return value.
    QList<QJsonObject> received;
    QList<QJsonObject> told;   // "file_write_failed" reports

    QString pluginsDir() const { return app.path() + QStringLiteral("/plugins"); }
    QString updateDir() const { return pluginsDir() + QStringLiteral("/update"); }

    // Writes to the same store that init() clears. The CA is the "good" one whatever the URL,
    // which is what makes a server with an "other" certificate unacceptable. sync() writes the
    // values out before a check is asked for.
    void configure(const QString &baseUrl, bool requireSha256 = false)
    {
        QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("updater_plugin"));
        store.setValue(QStringLiteral("baseUrl"), baseUrl);
        store.setValue(QStringLiteral("caFile"), certs.path() + QStringLiteral("/good-ca.pem"));
        store.setValue(QStringLiteral("requireSha256"), requireSha256);
        store.sync();
    }
    // Only posts the call and returns at once, so the caller has to wait on received with a QTRY
    // macro, which also runs the event loop that delivers the plug-in's signals.
    void check()
    {
        QMetaObject::invokeMethod(plugin.get(), "checkForUpdates", Qt::QueuedConnection);
    }
    QJsonArray lastList() const
    {
        return received.isEmpty() ? QJsonArray() : received.last().value("updateList").toArray();
    }
    // Without a hash the "sha256" key is left out altogether rather than set to an empty string,
    // so a test can tell an entry with no hash from one with a wrong hash.
    static QJsonObject entry(const QString &file, int build, const QString &sha = QString())
    {
        QJsonObject e{{"fileNameWin", file}, {"buildNum", build}, {"moduleName", "Module " + file}};
        if (!sha.isEmpty())
            e.insert("sha256", sha);
        return e;
    }
    void serve(const QString &name, const QByteArray &body) { writeFile(server->path(name), body); }

private Q_SLOTS:
    // Makes two separate authorities once for the whole run: "good", which configure() trusts, and
    // "other", which only the impostor server uses.
    void initTestCase()
    {
        for (const char *prefix : {"good", "other"}) {
            QCOMPARE(QProcess::execute(testsDir + QStringLiteral("/makecerts.sh"),
                                       {certs.path(), QLatin1String(prefix)}),
                     0);
        }
    }

    // The order matters. Old settings are cleared before the plug-in is constructed, so its first
    // check has no server to ask and adds no event to received; the server's address is stored
    // only after that check has run.
    void init()
    {
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("updater_plugin")).clear();
        // removeRecursively() deletes the application folder itself along with its contents, so
        // the two mkpath() calls below have to build it again.
        QDir(app.path()).removeRecursively();
        QDir().mkpath(pluginsDir());
        QDir().mkpath(app.path() + QStringLiteral("/translations"));
        server.reset(new UpdateServer(QStringLiteral("good"), certs.path()));
        QVERIFY(server->port > 0);
        received.clear();
        told.clear();
        plugin.reset(new LapvaneUpdaterPlugin); // its own first check finds no server set
        // With this as the context object, a signal emitted on the plug-in's thread is queued to
        // the test's thread. The two lists are then touched by one thread only and need no lock,
        // but they fill only while the event loop runs.
        connect(plugin.get(), &VexoPluginInterface::pluginSignal, this,
                [this](QString module, QString event, QJsonObject payload) {
                    QCOMPARE(module, QStringLiteral("updater_plugin"));
                    if (event == QLatin1String("file_write_failed")) {
                        told.append(payload);
                        return;
                    }
                    QCOMPARE(event, QStringLiteral("update_received"));
                    received.append(payload);
                });
        // Blocking: the plug-in's own first check has run before the server is configured.
        QMetaObject::invokeMethod(plugin.get(), "setApplicationFolder", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, app.path()));
        configure(server->baseUrl());
    }

    // The plug-in goes first, so that it is not left talking to a server that has just been
    // killed.
    void cleanup()
    {
        plugin.reset();
        server.reset();
    }

    void identityAndBaseUrl()
    {
        QCOMPARE(plugin->moduleId(), QStringLiteral("updater_plugin"));
        QCOMPARE(plugin->buildNum, 6);
        QCOMPARE(plugin->receivedEvents(), QStringList());
        QCOMPARE(plugin->sentEvents(), QStringList({"update_received", "file_write_failed"}));
        // An accepted address comes back unchanged; a refused one comes back as an empty string.
        // Here plain http is refused, and so is an https address whose path is /files/ instead of
        // /updates/.
        QCOMPARE(LapvaneUpdaterPlugin::validBaseUrl("https://u.example/updates/"), QStringLiteral("https://u.example/updates/"));
        QCOMPARE(LapvaneUpdaterPlugin::validBaseUrl("http://u.example/updates/"), QString());
        QCOMPARE(LapvaneUpdaterPlugin::validBaseUrl("https://u.example/files/"), QString());
    }

    // a, b and c are installed at build 5. The manifest offers 5 (equal, skipped), 4 (older,
    // skipped) and 6 (newer, fetched). new.so is not installed, so build 1 is enough. Case.so is
    // fetched at build 1 although case.so is installed at 9, because names are compared with their
    // case. That leaves three entries.
    void newerBuildsOnly_byExactFileName()
    {
        for (const char *name : {"a", "b", "c"})
            writeFile(pluginsDir() + "/" + name + ".json",
                      QJsonDocument(QJsonObject{{"fileNameWin", QString(name) + ".so"}, {"buildNum", 5}}).toJson());
        writeFile(pluginsDir() + "/case.json",
                  QJsonDocument(QJsonObject{{"fileNameWin", "case.so"}, {"buildNum", 9}}).toJson());
        server->setManifest({entry("a.so", 5), entry("b.so", 4), entry("c.so", 6), entry("new.so", 1), entry("Case.so", 1)});
        for (const char *name : {"a.so", "b.so", "c.so", "new.so", "Case.so"})
            serve(name, QByteArray("body of ") + name);
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
        const QJsonArray list = lastList();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).toObject(), QJsonObject({{"name", "Module c.so"}, {"updated", true}, {"fileName", "c.so"}}));
        QCOMPARE(list.at(1).toObject().value("fileName").toString(), QStringLiteral("new.so"));
        QCOMPARE(list.at(2).toObject().value("fileName").toString(), QStringLiteral("Case.so"));
        // The sort puts capitals before small letters, hence Case.so first.
        QCOMPARE(filesUnder(updateDir()), (QStringList{"Case.so", "c.so", "new.so"}));
        QCOMPARE(readFile(updateDir() + "/c.so"), QByteArray("body of c.so"));
        // The skipped files must not even be requested; leaving them out of the announced list
        // would not be enough.
        QVERIFY(!server->requests().contains("/updates/a.so"));
        QVERIFY(!server->requests().contains("/updates/b.so"));
    }

    // Both local copies are stamped 10:00:00 UTC. The server gives same.qm that very time, which
    // does not count as newer, and later.qm 10:01:00, which does, so one file is fetched. Build
    // numbers play no part in the difference: both entries say 1.
    void translations_onlyWhenTheServerCopyIsNewer()
    {
        const QDateTime stamp = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
        for (const char *name : {"same.qm", "later.qm"}) {
            const QString path = app.path() + "/translations/" + name;
            writeFile(path, "local");
            QFile f(path);
            // setFileTime() needs an open file. ReadWrite keeps the content, and as nothing is
            // written after the stamp, the time set here stays.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        QJsonObject same = entry("same.qm", 1);
        same.insert("utcUpdateTime", stamp.toString(Qt::ISODate));
        QJsonObject later = entry("later.qm", 1);
        later.insert("utcUpdateTime", stamp.addSecs(60).toString(Qt::ISODate));
        server->setManifest({same, later});
        serve("same.qm", "new same");
        serve("later.qm", "new later");
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
        QCOMPARE(lastList().size(), 1);
        QCOMPARE(lastList().at(0).toObject().value("fileName").toString(), QStringLiteral("later.qm"));
        QCOMPARE(filesUnder(updateDir()), QStringList{"later.qm"});
    }

    void batchWithAFailure_oneEventInManifestOrder_secondCheckAgain()
    {
        // missing.so is listed but never served, so its download fails in the middle of the batch.
        // The batch still ends in a single event holding all three entries, with "updated" false
        // for that one.
        server->setManifest({entry("one.so", 1), entry("missing.so", 1), entry("three.qm", 1)});
        serve("one.so", "1");
        serve("three.qm", "3");
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
        QJsonArray list = lastList();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).toObject().value("updated").toBool(), true);
        QCOMPARE(list.at(1).toObject(), QJsonObject({{"name", "Module missing.so"}, {"updated", false}, {"fileName", "missing.so"}}));
        QCOMPARE(list.at(2).toObject().value("updated").toBool(), true);
        QCOMPARE(filesUnder(updateDir()), (QStringList{"one.so", "three.qm"}));

        // The files wait for the next start; the same manifest is fetched and announced again.
        serve("one.so", "1 again");
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 15000);
        // The list must be equal to the first one, failure included, while the request log now
        // shows two fetches of one.so and the new body has replaced the old.
        QCOMPARE(lastList(), list);
        QCOMPARE(server->requests().count("/updates/one.so"), 2);
        QCOMPARE(readFile(updateDir() + "/one.so"), QByteArray("1 again"));
    }

    // A download that meets a full disk keeps the file already waiting in "update", is told
    // once, and is written by the next check once there is room.
    void fullDisk_oldFileKeptToldOnceWrittenAtNextCheck()
    {
        LAPVANE_NEEDS_SMALL_DISK();
        // The application folder on the small disk (HOME is on it).
        const QString appDir = QDir::homePath() + QStringLiteral("/app");
        const QString update = appDir + QStringLiteral("/plugins/update");
        QVERIFY(QDir().mkpath(update));
        // Replaces the folder that init() handed over. The call blocks until the plug-in has taken
        // the new one, so the checks below write to the small disk.
        QMetaObject::invokeMethod(plugin.get(), "setApplicationFolder", Qt::BlockingQueuedConnection, Q_ARG(QString, appDir));
        const QByteArray waiting("the body fetched at an earlier check");
        QVERIFY(writeFile(update + "/one.so", waiting));
        const QByteArray one(256 * 1024, 'o');
        const QByteArray two(64 * 1024, 't');
        server->setManifest({entry("one.so", 1), entry("two.so", 1)});
        serve("one.so", one);
        serve("two.so", two);

        QVERIFY(SmallDisk::fill());
        // Each attempt adds one event to received, but told stays at 2, one report per file, after
        // the second attempt as well. The waiting one.so must stay whole and two.so must not
        // appear, not even in part.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            check();
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), attempt, 15000);
            for (const QJsonValue &v : lastList())
                QCOMPARE(v.toObject().value("updated").toBool(), false);
            // Each file told at the first failure only; nothing shorter put in place.
            QCOMPARE(told.size(), 2);
            QCOMPARE(readFile(update + "/one.so"), waiting);
            QCOMPARE(filesUnder(update), QStringList{"one.so"});
        }
        QStringList toldFiles;
        for (const QJsonObject &report : qAsConst(told)) {
            toldFiles << report.value("file").toString();
            QVERIFY(report.value("error").toString().contains("No space"));
        }
        // Sorted because the order in which the two failures are reported is not part of what is
        // tested.
        toldFiles.sort();
        QCOMPARE(toldFiles, (QStringList{update + "/one.so", update + "/two.so"}));

        // With room again both bodies are written in full by an ordinary check, and success adds
        // no report: told is still 2.
        SmallDisk::release();
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 15000);
        for (const QJsonValue &v : lastList())
            QCOMPARE(v.toObject().value("updated").toBool(), true);
        QCOMPARE(readFile(update + "/one.so"), one);
        QCOMPARE(readFile(update + "/two.so"), two);
        QCOMPARE(filesUnder(update), (QStringList{"one.so", "two.so"}));
        QCOMPARE(told.size(), 2);

        // Full again after the good writes: news again.
        QVERIFY(SmallDisk::fill());
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 4, 15000);
        // Released before the comparisons, since a failing one returns from the test at once and
        // would leave the disk full.
        SmallDisk::release();
        // The good writes in between ended the earlier silence, so both files are reported once
        // more: 2 + 2 = 4.
        QCOMPARE(told.size(), 4);
        QCOMPARE(readFile(update + "/one.so"), one);
    }

    // With hashes required, the three entries end differently. bad.so is fetched, fails its hash
    // and is announced as not updated. good.so passes although its hash is in capitals. plain.so
    // has no hash, so it is neither requested nor announced, which leaves two entries. The
    // installed bad.so keeps its content.
    void sha256_wrongBodyIsNeverLeftInUpdate()
    {
        writeFile(pluginsDir() + "/bad.so", "installed bad");
        const QByteArray good("the good body");
        server->setManifest({entry("bad.so", 1, sha256Of("something else")), entry("good.so", 1, sha256Of(good).toUpper()),
                             entry("plain.so", 1)});
        serve("bad.so", "tampered");
        serve("good.so", good);
        serve("plain.so", "no hash");
        configure(server->baseUrl(), true);
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
        const QJsonArray list = lastList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value("fileName").toString(), QStringLiteral("bad.so"));
        QCOMPARE(list.at(0).toObject().value("updated").toBool(), false);
        QCOMPARE(list.at(1).toObject().value("updated").toBool(), true);
        QCOMPARE(filesUnder(updateDir()), QStringList{"good.so"});
        QCOMPARE(readFile(pluginsDir() + "/bad.so"), QByteArray("installed bad"));
        QVERIFY(!server->requests().contains("/updates/plain.so"));
    }

    void fileNameWithSlash_staysInsideUpdate()
    {
        // The whole application folder is compared before and after, not just "update", so a file
        // written anywhere else in it would show up.
        const QStringList before = filesUnder(app.path());
        server->setManifest({entry("a/b.so", 1), entry("../up.so", 1)});
        serve("b.so", "b");
        serve("up.so", "up");
        check();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
        QStringList expected = before;
        expected << "plugins/update/b.so";
        expected.sort();
        QCOMPARE(filesUnder(app.path()), expected);
        // "a/b.so" is stored under its last part, b.so, and counts as updated; "../up.so" is
        // announced as not updated and leaves no file.
        QCOMPARE(lastList().at(0).toObject().value("updated").toBool(), true);
        QCOMPARE(lastList().at(1).toObject().value("updated").toBool(), false);
    }

    void unknownCertificateAuthority_nothingFetched()
    {
        UpdateServer impostor(QStringLiteral("other"), certs.path());
        QVERIFY(impostor.port > 0);
        impostor.setManifest({entry("evil.so", 1)});
        writeFile(impostor.path("evil.so"), "evil");
        // Only the address changes: the trusted CA is still the "good" one, so the handshake with
        // this server has to fail.
        configure(impostor.baseUrl());
        check();
        // No event is expected from the plug-in, so the server's own log is the only thing to wait
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(impostor.requests().contains("TLS-FAILED"), 15000);
        // The client has turned the certificate down; give its reply time to come back.
        QTest::qWait(500);
        QVERIFY(received.isEmpty());
        QVERIFY(!QDir(updateDir()).exists());
        // Exactly one entry means that no file was requested and that the handshake was not tried
        // again.
        QCOMPARE(impostor.requests(), QStringList{"TLS-FAILED"});
    }

    void hostRestart_installsTheDownloadedFiles()
    {
        // The host process below loads its own copy of the plug-in, so the one in this process is
        // dropped first.
        plugin.reset();
        QTemporaryDir root;
        AppFolder folder(root.path());
        QVERIFY(folder.addPlugin(QStringLiteral("lapvane-updater-plugin.so")));
        // The probe ends the host: 100 ms after it receives "update_received" it quits, and
        // waitForExit() can return.
        folder.addProbe(QStringLiteral("probe.so"),
                        {{"moduleId", "main_window_probe"},
                         {"received", QJsonArray{"update_received"}},
                         {"actions", QJsonArray{QJsonObject{{"on", "update_received"}, {"delayMs", 100}, {"quit", true}}}}});
        const QString translations = folder.root() + QStringLiteral("/translations");
        writeFile(translations + "/lapvane_xx.qm", "old xx");
        writeFile(translations + "/lapvane_yy.qm", "old yy");
        QJsonObject xx = entry("lapvane_xx.qm", 1);
        // One hour ahead, so the server's copies are newer than the old files written a moment
        // ago.
        xx.insert("utcUpdateTime", QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate));
        QJsonObject yy = xx;
        yy.insert("fileNameWin", "lapvane_yy.qm");
        server->setManifest({xx, yy});
        serve("lapvane_xx.qm", "new xx");
        serve("lapvane_yy.qm", "new yy");

        HostRun first(folder);
        QVERIFY(first.start());
        QVERIFY2(first.waitForExit(30000), qPrintable(first.output()));
        // The first run only downloads: both files wait in "update" and the translation in use is
        // still the old one.
        QCOMPARE(filesUnder(folder.pluginsDir() + "/update"), (QStringList{"lapvane_xx.qm", "lapvane_yy.qm"}));
        QCOMPARE(readFile(translations + "/lapvane_xx.qm"), QByteArray("old xx"));

        // The second start installs them before loading; the updater then finds nothing newer.
        HostRun second(folder);
        QVERIFY(second.start());
        QVERIFY(second.waitForExit(30000));
        QCOMPARE(readFile(translations + "/lapvane_xx.qm"), QByteArray("new xx"));
        QCOMPARE(readFile(translations + "/lapvane_yy.qm"), QByteArray("new yy"));
    }
};

LAPVANE_SMALL_DISK_GUILESS_MAIN(TestUpdater, 16384)
#include "tst_updater.moc"
