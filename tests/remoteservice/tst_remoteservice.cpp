// The remote service link against the online service played by python3 over HTTPS on
// 127.0.0.1 with a test CA; the outbox and logs live under the test's own HOME.
#include "lapvaneremoteserviceplugin.h"
#include "logindialog.h"
#include "lapvanepaths.h"
#include "modalwatch.h"
#include "selecttrackdialog.h"
#include "servicepersonalmodel.h"
#include "settingspage.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "textfit.h"
#include "transpondersstatscollector.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

// Both values come from macros that the build defines as string literals, as QStringLiteral
// requires.
const QString testsDir = QStringLiteral(LAPVANE_REMOTESERVICE_TESTS_DIR);
const QString certScript = QStringLiteral(LAPVANE_CERT_SCRIPT);
// The API key that init() stores before each test; later comparisons of request fields and events
// expect this text back.
const QString key = QStringLiteral("K-secret-1");
const QString checkPath = QStringLiteral("/app/checkapi.php");
const QString uploadPath = QStringLiteral("/app/storedata.php");

// Creates missing parent folders and replaces an existing file; false means the file could not be
// opened or was written short. A positive ageSeconds back-dates the modification time, which is
// how tests fix the order in which the link sees the documents.
bool writeFile(const QString &path, const QByteArray &data, int ageSeconds = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.flush(); // else closing writes and stamps the file again
    if (ageSeconds > 0)
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    return true;
}

// A file that cannot be opened reads as empty, so requests() works even before the server has
// written its log.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Prints the clock fields without a zone mark, so the caller must pass a UTC time for the text to
// mean UTC.
QString hitTime(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

// One row of the hits table. The timestamp is text as hitTime() writes it, and the tests use
// transponder -1 for hits that must not show up in the statistics.
struct Hit
{
    QString timestamp;
    int transponderId;
    int batteryVoltage;
};

// The hits database as the timing service creates it, filled with sqlite3.
bool makeHits(const QList<Hit> &hits)
{
    // IF NOT EXISTS lets the statements run against a database that is already there; the new hits
    // are then added to the old ones.
    QString sql = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS hits(id INTEGER PRIMARY KEY AUTOINCREMENT,hit_id INTEGER DEFAULT -1,"
        "run_id INTEGER DEFAULT -1,competitor_id INTEGER DEFAULT -1,lap_ids TEXT default '',timestamp "
        "DATETIME,transponder_id INTEGER DEFAULT -1,lane_id INTEGER DEFAULT -1,battery_voltage INTEGER "
        "DEFAULT 0);\n");
    for (const Hit &h : hits)
        sql += QStringLiteral("INSERT INTO hits(timestamp,transponder_id,battery_voltage) VALUES('%1',%2,%3);\n")
                   .arg(h.timestamp).arg(h.transponderId).arg(h.batteryVoltage);
    QDir().mkpath(LapvanePaths::dbDir());
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite")});
    sqlite.write(sql.toUtf8());
    // sqlite3 reads statements from its standard input until the end. Without closing the channel
    // it would keep waiting and waitForFinished() would give up after 10 seconds.
    sqlite.closeWriteChannel();
    return sqlite.waitForFinished(10000) && sqlite.exitCode() == 0;
}

using TextFit::saveScreenshot;

bool runSql(const QString &file, const QString &sql)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {file});
    sqlite.write(sql.toUtf8());
    sqlite.closeWriteChannel();
    // The exit status is checked as well, because an exit code means nothing for a process that
    // crashed.
    return sqlite.waitForFinished(10000) && sqlite.exitStatus() == QProcess::NormalExit && sqlite.exitCode() == 0;
}

QString querySql(const QString &file, const QString &sql)
{
    return sqliteQuery(file, sql);
}

QString mainDb()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

// The staff table as the database plug-in creates it.
const QString createPersonal = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS personal(id INTEGER PRIMARY KEY AUTOINCREMENT,first_name TEXT DEFAULT '',"
    "last_name TEXT DEFAULT '',mid_name TEXT DEFAULT '',title TEXT DEFAULT '',access_code TEXT DEFAULT '');\n");

// Asked for on each call: a constant at namespace scope would take its value before main() runs.
QString outbox()
{
    return LapvanePaths::dbJournalsDir();
}

// Returns plain file names, without folders or hidden files. The explicit sort makes the order
// case-sensitive and independent of the directory, so results can be compared with a literal list.
QStringList outboxFiles(const QString &filter = QStringLiteral("*"))
{
    QStringList list = QDir(outbox()).entryList({filter}, QDir::Files);
    list.sort();
    return list;
}

} // namespace

// One python3 HTTPS service with its own folder (answers.json, requests.log).
class ServiceServer
{
public:
    // Starts the script with its certificate, its private key and the folder it works in, then
    // waits for the first line of output, which is the port it listens on. Text that is not a
    // number gives port 0, which init() rejects.
    explicit ServiceServer(const QString &certDir)
    {
        process.setProgram(QStringLiteral("python3"));
        process.setArguments({testsDir + QStringLiteral("/serviceserver.py"), certDir + QStringLiteral("/good-server.pem"),
                              certDir + QStringLiteral("/good-server.key"), root.path()});
        process.start();
        port = TestSupport::firstLineOf(process).toInt();
    }
    // Waits for the killed process to end, so that it is gone before the members go and its folder
    // is removed.
    ~ServiceServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    // Replaces the whole script. Each key is a request path and its value a list of answers:
    // successive requests to that path take successive entries, and the tests rely on the last
    // entry being repeated. An entry "$fileName" comes back as the name that was posted, and keys
    // with two leading underscores steer the server instead of being part of the answer.
    void answer(const QJsonObject &script)
    {
        writeFile(root.path() + QStringLiteral("/answers.json"), QJsonDocument(script).toJson());
    }
    // Reads the log afresh on each call, so a QTRY macro that calls it repeatedly sees new
    // requests. The log holds one JSON object per line, in order of arrival; the empty piece after
    // the last line break is skipped.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        const QList<QByteArray> lines = readFile(root.path() + QStringLiteral("/requests.log")).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }
    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &r : requests()) {
            if (r.value("path").toString() == path)
                list.append(r);
        }
        return list;
    }
    // The order of arrival over all paths. A failed TLS handshake appears here too, under the path
    // "TLS-FAILED".
    QStringList paths() const
    {
        QStringList list;
        for (const QJsonObject &r : requests())
            list.append(r.value("path").toString());
        return list;
    }

    // Declared before the process, so the folder exists when the constructor passes its path on
    // and is removed only after the QProcess object is destroyed.
    QTemporaryDir root;
    QProcess process;
    int port = 0;
};

// Each test runs against fresh state: init() wipes the data folder, starts a new server and stores
// the settings. The test then scripts the answers, calls start(), feeds the plug-in with deliver()
// and compares three things: the requests the server logged, the files in the outbox and the
// events in the received list. The plug-in works in a thread of its own, so results are either
// waited for with QTRY macros or fetched with sync().
class TestRemoteService : public QObject
{
    Q_OBJECT

    QTemporaryDir certs;
    // Declared before the plug-in, so that the plug-in is destroyed first even without cleanup().
    std::unique_ptr<ServiceServer> server;
    std::unique_ptr<LapvaneRemoteServicePlugin> plugin;
    // Event names with their payloads in order of arrival. Filled by the lambda in start() on the
    // test's thread, so it grows only while that thread handles events.
    QList<QPair<QString, QJsonObject>> received;

    // Must run after the server is up, since the base URL contains its port, and before start().
    // An empty key or CA file leaves the entry out of the store altogether; with no CA file, just
    // the system's CAs count.
    void configure(const QString &apiKey, const QString &caFile)
    {
        QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin"));
        // Drops what an earlier test stored, such as a scanner code or mailing settings.
        store.clear();
        if (!apiKey.isEmpty())
            store.setValue(QStringLiteral("apiKey"), apiKey);
        store.setValue(QStringLiteral("baseUrl"), server->baseUrl());
        if (!caFile.isEmpty())
            store.setValue(QStringLiteral("caFile"), certs.path() + '/' + caFile);
        // Puts the values into the file before the plug-in opens the store itself.
        store.sync();
    }
    void start()
    {
        // The new plug-in is built before reset() destroys an old one. A test that restarts the
        // link therefore calls plugin.reset() first, or two links would work on the same outbox
        // for a moment.
        plugin.reset(new LapvaneRemoteServicePlugin);
        // With the test object as context, signals emitted in the plug-in's thread are queued to
        // the test's thread, so the received list needs no lock.
        connect(plugin.get(), &VexoPluginInterface::pluginSignal, this,
                [this](QString module, QString event, QJsonObject payload) {
                    // QCOMPARE returns from the lambda alone: an event from a wrong module marks
                    // the test as failed and is not recorded, but the test goes on.
                    QCOMPARE(module, QStringLiteral("remoteservice_plugin"));
                    received.append({event, payload});
                });
    }
    // By default this returns once the slot has finished in the plug-in's thread, so its files can
    // be looked at right away. A blocking call would deadlock if the plug-in lived in the caller's
    // thread. Qt::QueuedConnection returns at once and is used to pile up events.
    void deliver(const QString &event, const QJsonObject &payload, Qt::ConnectionType type = Qt::BlockingQueuedConnection)
    {
        QMetaObject::invokeMethod(plugin.get(), "pluginSlot", type, Q_ARG(QString, QStringLiteral("probe")),
                                  Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
    }
    // Everything the plug-in's thread has queued so far is handled, and its events are here.
    void sync()
    {
        // The empty functor goes to the end of the plug-in thread's queue, so its return means
        // that what was queued before has run. Signals emitted meanwhile wait on this thread until
        // processEvents() hands them to the lambda in start(). Network answers still on their way
        // are not covered; those need a QTRY macro.
        QMetaObject::invokeMethod(plugin.get(), [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }
    QList<QJsonObject> eventsNamed(const QString &name) const
    {
        QList<QJsonObject> list;
        for (const auto &e : received) {
            if (e.first == name)
                list.append(e.second);
        }
        return list;
    }
    QStringList eventNames() const
    {
        QStringList list;
        for (const auto &e : received)
            list.append(e.first);
        return list;
    }
    // A check that passes and an upload confirmed under the name it was sent with. With these
    // answers the link works through its whole outbox.
    static QJsonObject okAnswers()
    {
        return {{checkPath, QJsonArray{QJsonObject{{"status", "ok"}}}},
                {uploadPath, QJsonArray{QJsonObject{{"status", "ok"}, {"fileName", "$fileName"}}}}};
    }
    // With the 60000 ms retry interval that init() restores, this lets a test look at the outbox
    // at leisure: the first check is logged, then the link stays quiet.
    static QJsonObject holdAnswers()
    {
        // The service asks to try later: nothing is uploaded and the retry waits.
        return {{checkPath, QJsonArray{QJsonObject{{"status", "error"}, {"error_code", "later"}}}}};
    }
    // The page as the settings dialog gets it: told the key and scanner code, then shown.
    SettingsPage *openPage()
    {
        // The plug-in answers this event with settings_dialog, and sync() brings that answer here.
        // Calling openPage() again is expected to give the same page, so pointers from an earlier
        // call stay in use.
        deliver("send_settings_dialogs", {});
        sync();
        QCoreApplication::processEvents();
        SettingsPage *page = plugin->page();
        page->show();
        return page;
    }
    // Searches the whole tree below the parent. Callers use the result at once, so the warning is
    // what tells which widget name is missing.
    template<typename T>
    static T *child(QObject *parent, const char *name)
    {
        T *found = parent->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }
    // A missing entry reads as an empty string, so a removed key and a key stored as empty compare
    // alike.
    static QString storedValue(const QString &key)
    {
        return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin")).value(key).toString();
    }
    // Turns the stored variant map into a JSON object so that it can be compared in one step;
    // nothing stored gives an empty object.
    static QJsonObject storedMailing()
    {
        return QJsonObject::fromVariantMap(
            QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin")).value("mailingSettings").toMap());
    }
    // Records the next warning box: its title, text and text format, then closes it.
    struct SeenBox
    {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool seen = false;
    };
    // The lambda holds its own reference to the record, so the record stays valid for as long as
    // the timer does. A dialog of another kind is accepted as well, which ends its modal loop, but
    // leaves "seen" false and so fails the waiting test.
    static QTimer *recordWarning(const std::shared_ptr<SeenBox> &box)
    {
        return whenModal([box](QDialog *dialog) {
            auto *message = qobject_cast<QMessageBox *>(dialog);
            if (message) {
                box->title = message->windowTitle();
                box->text = message->text();
                box->format = message->textFormat();
                box->seen = true;
            }
            dialog->accept();
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Makes two sets of certificates: the server uses the one named "good", while the CA of
        // "other" did not sign the server's certificate and serves the tests of a refused
        // connection.
        for (const char *prefix : {"good", "other"})
            QCOMPARE(QProcess::execute(certScript, {certs.path(), QLatin1String(prefix)}), 0);
        QCOMPARE(LapvaneRemoteServicePlugin::defaultRequestTimeoutMs, 30000);
        QCOMPARE(LapvaneRemoteServicePlugin::defaultRetryIntervalMs, 60000);
        // QSignalSpy stores signal arguments as variants, which needs this type to be registered;
        // staffCodes_listedCreatedResetAndStored() spies on a signal that carries a reply.
        qRegisterMetaType<QNetworkReply *>();
    }

    void init()
    {
        // Both values are static and some tests shorten them, so they are set back before each
        // test.
        LapvaneRemoteServicePlugin::requestTimeoutMs = LapvaneRemoteServicePlugin::defaultRequestTimeoutMs;
        LapvaneRemoteServicePlugin::retryIntervalMs = LapvaneRemoteServicePlugin::defaultRetryIntervalMs;
        QDir(LapvanePaths::dataDir()).removeRecursively();
        QDir().mkpath(outbox());
        received.clear();
        server.reset(new ServiceServer(certs.path()));
        // Port 0 means python3 did not come up. Stopping here keeps configure() from storing a URL
        // that leads nowhere.
        QVERIFY(server->port > 0);
        configure(key, QStringLiteral("good-ca.pem"));
    }

    void cleanup()
    {
        // Order matters: the plug-in ends while its server still answers, and the small disk is
        // released last, when nothing writes to the outbox any more.
        plugin.reset();
        server.reset();
        SmallDisk::release();
    }

    void identity()
    {
        start();
        QCOMPARE(plugin->moduleId(), QStringLiteral("remoteservice_plugin"));
        QCOMPARE(plugin->buildNum, 79);
        QCOMPARE(plugin->sentEvents().first(), QStringLiteral("api_key_updated"));
        QCOMPARE(plugin->sentEvents().size(), 9);
        QCOMPARE(plugin->receivedEvents().size(), 21);
        QVERIFY(plugin->settingsWidget() == nullptr);
        // Plain HTTP is refused by returning an empty string. The trailing slash is cut so that a
        // path such as /app/checkapi.php can be appended without doubling it.
        QCOMPARE(LapvaneRemoteServicePlugin::validBaseUrl("http://s.example"), QString());
        QCOMPARE(LapvaneRemoteServicePlugin::validBaseUrl("https://s.example/"), QStringLiteral("https://s.example"));
    }

    void threeFiles_uploadedOneByOneOldestFirst()
    {
        // The contents hold characters that form encoding treats specially or could alter: line
        // breaks, spaces, plus, ampersand, percent, equals and a letter outside ASCII. They must
        // arrive byte for byte.
        const QMap<QString, QByteArray> texts{
            {"cars_{1}.dbwrite", "{\n    \"a\": 1\n}\n"},
            {"run_{2}.dbupdate", "{\"name\": \"+ & ё = 100%\"}"},
            {"race_{3}.dbwrite", "{\"b\": [2, 3]}"}};
        // The ages of 300, 200 and 100 seconds give the order cars, run, race, whereas sorting by
        // name would give cars, race, run. At 400 seconds notes.txt is the oldest, so it would go
        // first if the link did not look at the suffix.
        QVERIFY(writeFile(outbox() + "/cars_{1}.dbwrite", texts["cars_{1}.dbwrite"], 300));
        QVERIFY(writeFile(outbox() + "/run_{2}.dbupdate", texts["run_{2}.dbupdate"], 200));
        QVERIFY(writeFile(outbox() + "/race_{3}.dbwrite", texts["race_{3}.dbwrite"], 100));
        QVERIFY(writeFile(outbox() + "/notes.txt", "not for the service", 400));
        server->answer(okAnswers());
        start();

        // One status follows each passed check: three checks come before an upload and a fourth
        // finds nothing left to send. That makes the seven requests compared next.
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("online_service_status").size(), 4, 20000);
        QCOMPARE(server->paths(), (QStringList{checkPath, uploadPath, checkPath, uploadPath, checkPath, uploadPath, checkPath}));
        const QList<QJsonObject> uploads = server->requestsTo(uploadPath);
        const QStringList order{"cars_{1}.dbwrite", "run_{2}.dbupdate", "race_{3}.dbwrite"};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject fields = uploads.at(i).value("fields").toObject();
            QCOMPARE(fields.value("fileName").toString(), order.at(i));
            QCOMPARE(fields.value("apiKey").toString(), key);
            QCOMPARE(fields.value("content").toString().toUtf8(), texts[order.at(i)]);
            QCOMPARE(uploads.at(i).value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        }
        for (const QJsonObject &check : server->requestsTo(checkPath)) {
            // The whole object is compared, so an extra field in the check would fail the test
            // too.
            QCOMPARE(check.value("fields").toObject(), (QJsonObject{{"apiKey", key}, {"operation", "archive"}}));
        }
        for (const QJsonObject &status : eventsNamed("online_service_status"))
            QCOMPARE(status, (QJsonObject{{"enabled", true}, {"trackId", ""}, {"apiKey", key}}));
        QCOMPARE(outboxFiles(), QStringList{"notes.txt"});
    }

    void checkAnswerWithTrack_sendsTrackIdAndLoadCompleteRepeatsIt()
    {
        server->answer({{checkPath, QJsonArray{QJsonObject{{"status", "ok"}, {"trackId", "T9"}, {"trackName", "Кольцо"}}}}});
        start();
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("track_id_updated").size(), 1, 15000);
        const QJsonObject track{{"trackId", "T9"}, {"trackName", "Кольцо"}};
        QCOMPARE(eventsNamed("track_id_updated").first(), track);
        // The check's status follows its track in the same answer: let it arrive first.
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("online_service_status").size(), 1, 15000);
        // Leaves just what load_complete causes, so the list of names below can be exact: first
        // the key, then the remembered track.
        received.clear();
        deliver("load_complete", {});
        sync();
        QCOMPARE(eventNames(), (QStringList{"api_key_updated", "track_id_updated"}));
        QCOMPARE(received.at(0).second, (QJsonObject{{"apiKey", key}}));
        QCOMPARE(received.at(1).second, track);
    }

    void burstOfJournalEvents_postsOneCheckAtATime()
    {
        QJsonObject script = okAnswers();
        // The first check is answered late, so the whole burst arrives while it is in flight.
        script[checkPath] = QJsonArray{QJsonObject{{"status", "ok"}, {"__delayMs", 1500}}, QJsonObject{{"status", "ok"}}};
        server->answer(script);
        start();
        // Queued, so the loop does not wait for the plug-in and the 20 events pile up behind the
        // first check.
        for (int i = 0; i < 20; ++i)
            deliver("update_client_data", {{"clientId", i}}, Qt::QueuedConnection);
        // Twenty documents need 20 uploads and 21 checks, one before each upload and one after the
        // last. In the log of 41 requests the checks therefore take the even positions and the
        // uploads the odd ones; two checks in a row would break the pattern.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(uploadPath).size(), 20, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 21, 15000);
        const QStringList paths = server->paths();
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(paths.at(i), i % 2 == 0 ? checkPath : uploadPath);
        QTRY_VERIFY(outboxFiles().isEmpty());
    }

    void journalEvents_writeTheirOutboxFiles_data()
    {
        // The same events run with and without room on the disk, and the files must be the same in
        // the end.
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("room") << false;
        // The documents wait, in order, and go out with the next one once there is room.
        QTest::newRow("full outbox, then room") << true;
    }
    void journalEvents_writeTheirOutboxFiles()
    {
        QFETCH(bool, fullDisk);
        if (fullDisk) {
            LAPVANE_NEEDS_SMALL_DISK();
            QVERIFY(SmallDisk::mountSmall(outbox(), 256));
        }
        server->answer(holdAnswers());
        start();
        // Once the first check is logged the link has its answer to wait on, so the files written
        // below stay in the outbox. The disk is filled only now, after the start.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 1, 15000);
        if (fullDisk)
            QVERIFY(SmallDisk::fill(nullptr, outbox()));
        const QString guid = QStringLiteral("{6f0d1c9e-3b3a-4f52-9d1e-2b7c4a1e8f00}");
        // Two updates of one race share a file, and the later one wins. The third event has path
        // parts in place of a guid and must still end up as a race file inside the outbox. The
        // removeRacers command goes to a .dbupdate file instead.
        deliver("update_race", {{"race_guid", guid}, {"v", 1}});
        deliver("update_race", {{"race_guid", guid}, {"v", 2}});
        deliver("update_race", {{"race_guid", "../../x"}, {"v", 3}});
        deliver("update_race", {{"race_guid", guid}, {"command", "removeRacers"}});
        deliver("service_ops_changed", {{"ops", 1}});
        deliver("service_ops_changed", {{"ops", 2}});
        // Three events are to leave two files here, while the service operations above and the
        // payments below leave a single file for two events.
        deliver("update_pending_service", {{"p", 1}});
        deliver("update_pending_service", {{"p", 2}});
        deliver("update_pending_service", {{"p", 3}, {"force", true}});
        deliver("update_remote_payments", {{"pay", 1}});
        deliver("update_remote_payments", {{"pay", 2}});
        // The event with skipUpload set leaves no file. The next one leaves its bare trackConfigs
        // array, and the top results event an object in another trackconfigs file.
        deliver("timing_params", {{"trackConfigs", QJsonArray{1}}, {"skipUpload", true}});
        deliver("timing_params", {{"trackConfigs", QJsonArray{QJsonObject{{"id", 1}}}}});
        deliver("update_remote_top_results", {{"topResultMinimalTime", 20}});
        deliver("cars_list_changed", {});
        sync();
        if (fullDisk) {
            // While the disk is full, neither finished documents nor partial files may remain. The
            // second pattern finds names that go on after the .dbwrite or .dbupdate suffix, and
            // hidden files are included.
            QCOMPARE(outboxFiles(), QStringList());
            QCOMPARE(QDir(outbox()).entryList({"*.db*.*"}, QDir::Files | QDir::Hidden), QStringList());
            // Many documents failed to be written, yet the failure is reported once, and it names
            // the outbox folder and not a single file.
            QCOMPARE(eventsNamed("file_write_failed").size(), 1);
            QCOMPARE(eventsNamed("file_write_failed").first().value("file").toString(), QFileInfo(outbox()).absoluteFilePath());
            SmallDisk::release();
        }
        deliver("update_client_data", {{"clientId", 7}});
        sync();
        // Still one report after the disk was released: the waiting documents were then written
        // without a new failure.
        QCOMPARE(eventsNamed("file_write_failed").size(), fullDisk ? 1 : 0);
        // The last document is the newest: the link takes the oldest first.
        const QStringList last = outboxFiles("clientdata_*");
        QCOMPARE(last.size(), 1);
        // Files written late must keep the order of their events, as the link goes by modification
        // time. Equal times are allowed, since files written in quick succession can get the same
        // stamp.
        const QDateTime lastWritten = QFileInfo(outbox() + '/' + last.first()).lastModified();
        for (const QString &name : outboxFiles())
            QVERIFY2(QFileInfo(outbox() + '/' + name).lastModified() <= lastWritten, qPrintable(name));

        // The second update, with v = 2, replaced the first.
        QCOMPARE(QJsonDocument::fromJson(readFile(outbox() + "/race_" + guid + ".dbwrite")).object().value("v").toInt(), 2);
        // One file bears the guid; the other belongs to the race whose guid contained path parts.
        QCOMPARE(outboxFiles("race_*.dbwrite").size(), 2);
        QCOMPARE(outboxFiles("race_*.dbupdate").size(), 1);
        QCOMPARE(outboxFiles("serviceops_*").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(readFile(outbox() + '/' + outboxFiles("serviceops_*").first())).object().value("ops").toInt(), 2);
        QCOMPARE(outboxFiles("pendingservice_*").size(), 2);
        QCOMPARE(outboxFiles("payments_*").size(), 1);
        const QStringList configs = outboxFiles("trackconfigs_*.dbwrite");
        QCOMPARE(configs.size(), 2);
        // The two files differ in kind: the track configurations are a JSON array, the top results
        // an object with a command. Counting the arrays shows that there is one of each.
        int arrays = 0;
        for (const QString &name : configs) {
            const QJsonDocument doc = QJsonDocument::fromJson(readFile(outbox() + '/' + name));
            if (doc.isArray()) {
                ++arrays;
                QCOMPARE(doc.array(), (QJsonArray{QJsonObject{{"id", 1}}}));
            } else {
                QCOMPARE(doc.object().value("command").toString(), QStringLiteral("total_params"));
            }
        }
        QCOMPARE(arrays, 1);
        // Nothing lands outside the outbox.
        QDirIterator it(LapvanePaths::documents(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(outbox()).absoluteFilePath());
        }
        // The service is waiting: no burst of checks.
        QCOMPARE(server->requestsTo(checkPath).size(), 1);
    }

    void uploadAnswerFileName_onlyBareOutboxNames_data()
    {
        // The name the service returns in its upload answer. Each row uses one that is not the
        // bare name of an outbox file.
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("victim"); // under the data folder
        // Joined to the outbox path, these names would lead to files in the data folder above it,
        // and it is those files that must survive.
        QTest::newRow("main database") << "../DB/lapvane.sqlite" << "DB/lapvane.sqlite";
        QTest::newRow("outbox-like name above") << "../outside.dbwrite" << "outside.dbwrite";
        QTest::newRow("backslash") << "..\\outside.dbwrite" << "outside.dbwrite";
        QTest::newRow("dot dot") << ".." << "DB/lapvane.sqlite";
    }
    void uploadAnswerFileName_onlyBareOutboxNames()
    {
        QFETCH(QString, answered);
        QFETCH(QString, victim);
        QVERIFY(writeFile(LapvanePaths::dataDir() + '/' + victim, "keep"));
        QVERIFY(writeFile(outbox() + "/race_{1}.dbwrite", "{}", 100));
        QJsonObject script = okAnswers();
        // The first answer confirms a wrong name, so the document must stay and be sent again; the
        // second confirms the right one. The run is check, upload, check, upload, check, which
        // gives the three statuses awaited below.
        script[uploadPath] = QJsonArray{QJsonObject{{"status", "ok"}, {"fileName", answered}},
                                        QJsonObject{{"status", "ok"}, {"fileName", "$fileName"}}};
        server->answer(script);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("online_service_status").size(), 3, 20000);
        QVERIFY(outboxFiles().isEmpty());
        const QList<QJsonObject> uploads = server->requestsTo(uploadPath);
        QCOMPARE(uploads.size(), 2);
        for (const QJsonObject &u : uploads)
            QCOMPARE(u.value("fields").toObject().value("fileName").toString(), QStringLiteral("race_{1}.dbwrite"));
        // The file outside the outbox still has its contents although the service named it in a
        // confirmed upload.
        QCOMPARE(readFile(LapvanePaths::dataDir() + '/' + victim), QByteArray("keep"));
    }

    void checkErrorCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("disabled");
        // A refused key empties the outbox and reports the service as disabled. A refused
        // operation empties it without a status. Any other code keeps the documents and leads to
        // another check after the retry interval.
        QTest::newRow("invalid key") << "invalid_api_key" << true << true;
        QTest::newRow("not allowed") << "operation_not_allowed" << true << false;
        QTest::newRow("other") << "maintenance" << false << false;
    }
    void checkErrorCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, deleted);
        QFETCH(bool, disabled);
        // Short enough for the last row to see its second check, long enough to measure the pause
        // between the two.
        LapvaneRemoteServicePlugin::retryIntervalMs = 1500;
        QVERIFY(writeFile(outbox() + "/a_{1}.dbwrite", "{}", 100));
        QVERIFY(writeFile(outbox() + "/b_{2}.dbupdate", "{}", 90));
        // This file and the partial one below do not end in .dbwrite or .dbupdate, so they must
        // survive even when the outbox is emptied.
        QVERIFY(writeFile(outbox() + "/keep.txt", "x", 80));
        QVERIFY(writeFile(outbox() + "/c.dbwrite.Ab12Cd", "partial", 70));
        server->answer({{checkPath, QJsonArray{QJsonObject{{"status", "error"}, {"error_code", code}}}}});
        start();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 1, 15000);
        if (deleted) {
            QTRY_COMPARE_WITH_TIMEOUT(outboxFiles(), (QStringList{"c.dbwrite.Ab12Cd", "keep.txt"}), 15000);
            // The files can vanish before the status event has reached this thread, so the queue
            // is drained before counting.
            sync();
            QCOMPARE(eventsNamed("online_service_status").size(), disabled ? 1 : 0);
            if (disabled)
                QCOMPARE(eventsNamed("online_service_status").first(),
                         (QJsonObject{{"enabled", false}, {"trackId", ""}, {"apiKey", key}}));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 2, 15000);
            const QList<QJsonObject> checks = server->requestsTo(checkPath);
            // The log times are in seconds; 1.4 leaves a little slack below the 1500 ms interval.
            QVERIFY(checks.at(1).value("t").toDouble() - checks.at(0).value("t").toDouble() >= 1.4);
            QCOMPARE(outboxFiles().size(), 4);
            QVERIFY(eventsNamed("online_service_status").isEmpty());
        }
        // No row gets a passed check, so nothing may be uploaded in any of them.
        QVERIFY(server->requestsTo(uploadPath).isEmpty());
    }

    void emptyKey_startEmptiesOutboxAndPostsNothing()
    {
        configure(QString(), QStringLiteral("good-ca.pem"));
        QVERIFY(writeFile(outbox() + "/cars_{1}.dbwrite", "{}"));
        QVERIFY(writeFile(outbox() + "/run_{2}.dbupdate", "{}"));
        QVERIFY(writeFile(outbox() + "/keep.txt", "x"));
        server->answer(okAnswers());
        start();
        QTRY_COMPARE_WITH_TIMEOUT(outboxFiles(), QStringList{"keep.txt"}, 15000);
        // With no key stored, a journal event must not create a file, and neither an explicit
        // upload nor a race request may reach the service.
        deliver("update_client_data", {{"clientId", 1}});
        deliver("do_upload", {});
        deliver("load_remote_race", {{"raceGuid", "{x}"}});
        sync();
        QCOMPARE(outboxFiles(), QStringList{"keep.txt"});
        // A request would have been posted by now; a trusted server logs what it gets.
        QVERIFY(server->requests().isEmpty());
    }

    void unknownCa_nothingUploadedOrDeleted_data()
    {
        QTest::addColumn<QString>("caFile");
        // Neither choice contains the CA that signed the server's certificate, so the handshake
        // has to fail in both rows.
        QTest::newRow("system CAs only") << QString();
        QTest::newRow("another CA") << QStringLiteral("other-ca.pem");
    }
    void unknownCa_nothingUploadedOrDeleted()
    {
        QFETCH(QString, caFile);
        configure(key, caFile);
        QVERIFY(writeFile(outbox() + "/race_{1}.dbwrite", "{}", 100));
        server->answer(okAnswers());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(server->paths().contains("TLS-FAILED"), 15000);
        sync();
        // Exactly one entry: no request got through, and with the default interval of 60 seconds
        // no second attempt has begun yet.
        QCOMPARE(server->paths(), QStringList{"TLS-FAILED"});
        QCOMPARE(outboxFiles(), QStringList{"race_{1}.dbwrite"});
        QVERIFY(eventsNamed("online_service_status").isEmpty());
    }

    void silentServer_requestEndsAndCheckIsRetried()
    {
        // The silent request ends after 1 second and the next check follows 1.5 seconds later,
        // about 2.5 seconds after the first attempt began.
        LapvaneRemoteServicePlugin::requestTimeoutMs = 1000;
        LapvaneRemoteServicePlugin::retryIntervalMs = 1500;
        server->answer({{checkPath, QJsonArray{QJsonObject{{"__silent", true}}, QJsonObject{{"status", "ok"}}}}});
        start();
        // Only the second check is answered, hence a single status.
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("online_service_status").size(), 1, 20000);
        const QList<QJsonObject> checks = server->requestsTo(checkPath);
        QCOMPARE(checks.size(), 2);
        // The time-out counts from the connection attempt, before the server logs the request;
        // the retry interval lies wholly between the two logged checks.
        QVERIFY(checks.at(1).value("t").toDouble() - checks.at(0).value("t").toDouble() >= 1.4);
    }

    void crashDumps_queuedWithDayLogsUntilConfirmed()
    {
        const QString logs = LapvanePaths::logsDir();
        // The date in the dump's name decides which logs go with it: 17_11_2025 leads to the
        // .alllog and .syslog files of that day in the folder 2025.
        const QString dump = QStringLiteral("dump_17_11_2025_08_03_59.dmp");
        // The bytes FB FF are "+/8=" in base64, which brings in the plus sign that form decoding
        // would turn into a space. The length is given explicitly, as the data is binary.
        QVERIFY(writeFile(logs + '/' + dump, QByteArray("\xFB\xFF", 2)));
        QVERIFY(writeFile(logs + "/2025/17_11_2025.alllog", "all lines ё"));
        QVERIFY(writeFile(logs + "/2025/17_11_2025.syslog", "system"));
        // Without a date in its name this dump is not queued, and it must still be there at the
        // end.
        QVERIFY(writeFile(logs + "/dump_bad.dmp", "no date"));
        // Lies one folder above the logs, where the answer's "../x.dmp" would lead. It must not be
        // deleted.
        QVERIFY(writeFile(LapvanePaths::dataDir() + "/x.dmp", "keep"));
        const QJsonObject later{{"status", "error"}, {"error_code", "later"}};
        // The answers run on across restarts of the plug-in, as the server stays the same: the
        // first two starts are put off and the third may upload. The first upload is confirmed
        // with a name outside the logs folder, the later ones with the name of the dump.
        server->answer({{checkPath, QJsonArray{later, later, QJsonObject{{"status", "ok"}}}},
                        {uploadPath, QJsonArray{QJsonObject{{"status", "ok"}, {"fileName", "$fileName"}, {"data", "uploadfile"}, {"uploadedFileName", "../x.dmp"}},
                                                QJsonObject{{"status", "ok"}, {"fileName", "$fileName"}, {"data", "uploadfile"}, {"uploadedFileName", dump}}}}});
        start();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 1, 15000);
        QStringList files = outboxFiles();
        // The dump and the two logs of its day.
        QCOMPARE(files.size(), 3);
        QMap<QString, QJsonObject> byName;
        for (const QString &name : files) {
            QVERIFY(name.startsWith("uploadfile_{") && name.endsWith("}.dbwrite"));
            const QJsonObject doc = QJsonDocument::fromJson(readFile(outbox() + '/' + name)).object();
            byName.insert(doc.value("fileName").toString(), doc);
        }
        // The plus sign of the base64 text is written as %2B in the document, while the slash and
        // the equals sign stay as they are.
        QCOMPARE(byName.value(dump), (QJsonObject{{"fileName", dump}, {"crashReport", true}, {"fileContent", "%2B/8="}}));
        // The base64 form of this text, YWxsIGxpbmVzINGR, has no plus sign, so it can be decoded
        // without undoing any %2B.
        QCOMPARE(QByteArray::fromBase64(byName.value("17_11_2025.alllog").value("fileContent").toString().toLatin1()),
                 QByteArray("all lines ё"));
        QVERIFY(byName.contains("17_11_2025.syslog"));

        // Not confirmed: the next start queues the three again.
        plugin.reset();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(checkPath).size(), 2, 15000);
        // The three files of the first start are still waiting, and the second start adds three of
        // its own.
        QCOMPARE(outboxFiles().size(), 6);

        plugin.reset();
        start();
        // The third start adds another three to the six, so nine documents go out.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(uploadPath).size(), 9, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(outboxFiles().isEmpty(), 15000);
        // The confirmed dump is deleted, while the day logs stay where they are: only their copies
        // in the outbox were sent.
        QVERIFY(!QFile::exists(logs + '/' + dump));
        QVERIFY(QFile::exists(logs + "/dump_bad.dmp"));
        QVERIFY(QFile::exists(logs + "/2025/17_11_2025.alllog"));
        QVERIFY(QFile::exists(logs + "/2025/17_11_2025.syslog"));
        QCOMPARE(readFile(LapvanePaths::dataDir() + "/x.dmp"), QByteArray("keep"));
        // The service, decoding the form, gets the "+" of the base64 text back.
        bool dumpSeen = false;
        for (const QJsonObject &u : server->requestsTo(uploadPath)) {
            const QJsonObject doc = QJsonDocument::fromJson(u.value("fields").toObject().value("content").toString().toUtf8()).object();
            if (doc.value("fileName").toString() == dump) {
                QCOMPARE(doc.value("fileContent").toString(), QStringLiteral("+/8="));
                dumpSeen = true;
            }
        }
        QVERIFY(dumpSeen);
    }

    void transponderStats_windowAveragesAndAllHitsCounted()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString recent = hitTime(now.addSecs(-3600));
        // For 1001 the two recent hits average 2999.5, given as 3000; the three hits of ten days
        // ago would drag the average down but count only towards the total of 5. For 1002 the sum
        // is 14997 over 5 hits, or 2999.4, given as 2999. Together they show rounding to the
        // nearest whole number. The hits of transponder -1 are left out.
        QVERIFY(makeHits({{recent, 1001, 3000}, {hitTime(now.addSecs(-7200)), 1001, 2999},
                          {hitTime(now.addDays(-10)), 1001, 1000}, {hitTime(now.addDays(-10).addSecs(1)), 1001, 1000},
                          {hitTime(now.addDays(-10).addSecs(2)), 1001, 1000},
                          {recent, -1, 3300}, {hitTime(now.addSecs(-60)), -1, 3300},
                          {hitTime(now.addSecs(-10)), 1002, 2999}, {hitTime(now.addSecs(-20)), 1002, 2999},
                          {hitTime(now.addSecs(-30)), 1002, 3000}, {hitTime(now.addSecs(-40)), 1002, 3000},
                          {hitTime(now.addSecs(-50)), 1002, 2999}}));
        server->answer(holdAnswers());
        start();
        deliver("runs_archive_update", {});
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/app/updatetrstats.php").size(), 1, 15000);
        const QJsonObject fields = server->requestsTo("/app/updatetrstats.php").first().value("fields").toObject();
        QCOMPARE(fields.value("apiKey").toString(), key);
        const QJsonObject doc = QJsonDocument::fromJson(fields.value("jsonData").toString().toUtf8()).object();
        QCOMPARE(doc.value("apiKey").toString(), key);
        // fromString() takes text without a zone as local time. The date and time are therefore
        // put together again as UTC below, or the expected seconds would be off by the machine's
        // offset.
        const QDateTime last = QDateTime::fromString(recent, "yyyy-MM-ddThh:mm:ss.zzz");
        QCOMPARE(doc.value("transpondersStats").toArray(),
                 (QJsonArray{QJsonObject{{"transponderId", 1001}, {"batteryVoltage", 3000}, {"hitsCount", 5},
                                         {"lastHit", QDateTime(last.date(), last.time(), Qt::UTC).toSecsSinceEpoch()}},
                             QJsonObject{{"transponderId", 1002}, {"batteryVoltage", 2999}, {"hitsCount", 5},
                                         {"lastHit", QDateTime(now.addSecs(-10).date(), now.addSecs(-10).time(), Qt::UTC).toSecsSinceEpoch()}}}));
    }

    void transponderStats_sentWithoutKeyButNotWithoutWindowHits()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One hit is nine days old and the other has no transponder, so nothing is left to report
        // although the table is not empty.
        QVERIFY(makeHits({{hitTime(now.addDays(-9)), 7, 3000}, {hitTime(now.addSecs(-5)), -1, 3000}}));
        {
            // The inner block ends the life of the database handle before removeDatabase(), which
            // warns about a connection still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "statsprobe");
            db.setDatabaseName(LapvanePaths::dbDir() + "/lapvane-hits.sqlite");
            QVERIFY(db.open());
            // An empty object means there is nothing to send. After one recent hit of transponder
            // 7 is added, the same call lists one transponder.
            QCOMPARE(TranspondersStatsCollector::collect("statsprobe", now), QJsonObject());
            QSqlQuery(db).exec(QStringLiteral("INSERT INTO hits(timestamp,transponder_id,battery_voltage) VALUES('%1',7,2900)")
                                   .arg(hitTime(now.addSecs(-5))));
            QCOMPARE(TranspondersStatsCollector::collect("statsprobe", now).value("transpondersStats").toArray().size(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase("statsprobe");
        // Statistics do not depend on the key: they are posted with an empty one, while the outbox
        // check is not made at all.
        configure(QString(), QStringLiteral("good-ca.pem"));
        start();
        deliver("runs_archive_update", {});
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/app/updatetrstats.php").size(), 1, 15000);
        const QJsonObject fields = server->requestsTo("/app/updatetrstats.php").first().value("fields").toObject();
        QCOMPARE(fields.value("apiKey").toString(), QString());
        QVERIFY(server->requestsTo(checkPath).isEmpty());
    }

    void settingsFile_readableByOwnerOnly()
    {
        start();
        QMetaObject::invokeMethod(plugin.get(), "updateApiKey", Qt::BlockingQueuedConnection, Q_ARG(QString, QStringLiteral("K2")));
        // Asks QSettings for the path, so the test does not depend on where the platform keeps the
        // store.
        const QString file = QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin")).fileName();
        // Masks out the owner's bits; an empty set means that neither the group nor others may
        // read or write.
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        sync();
        QCOMPARE(eventsNamed("api_key_updated").last(), (QJsonObject{{"apiKey", "K2"}}));
        QCOMPARE(QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin")).value("apiKey").toString(),
                 QStringLiteral("K2"));
    }

    void settingsDialog_pageHandedOverWithKeyAndScannerCode_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::newRow("with key") << key;
        QTest::newRow("without key") << QString();
    }
    void settingsDialog_pageHandedOverWithKeyAndScannerCode()
    {
        QFETCH(QString, apiKey);
        // configure() clears the store, so the scanner code has to be written after it. The block
        // that follows closes its QSettings object before the plug-in starts.
        configure(apiKey, QStringLiteral("good-ca.pem"));
        {
            QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin"));
            store.setValue("scannercode", "S-1");
        }
        server->answer(holdAnswers());
        start();
        SettingsPage *page = openPage();
        const QList<QJsonObject> dialogs = eventsNamed("settings_dialog");
        QCOMPARE(dialogs.size(), 1);
        // The page travels as a number, since a JSON payload cannot hold a pointer.
        QCOMPARE(dialogs.first(), (QJsonObject{{"moduleName", "remoteservice_plugin"}, {"settingsCaption", "Онлайн сервис"},
                                               {"settingsPagePtr", qint64(quintptr(page))}}));
        // Widgets may be used only in the GUI thread, so the page must belong to it although the
        // plug-in works in another one.
        QCOMPARE(page->thread(), QThread::currentThread());
        QCOMPARE(child<QLineEdit>(page, "leApiKey")->text(), apiKey);
        QCOMPARE(child<QLineEdit>(page, "leScannerCode")->text(), QStringLiteral("S-1"));
        QVERIFY(child<QLineEdit>(page, "leApiKey")->isReadOnly());
        QVERIFY(!child<QWidget>(page, "tab_2")->isEnabled());
        saveScreenshot(page, QStringLiteral("remoteservice-settings"));
    }

    void getKey_loginAndTrackChoice_data()
    {
        QTest::addColumn<QJsonArray>("answers");
        // Values from 0 up are the position to choose in the list of tracks.
        QTest::addColumn<int>("trackChoice"); // -1: no track dialog expected, -2: Cancel there
        QTest::addColumn<QList<QJsonObject>>("expectedRequests");
        QTest::addColumn<QString>("expectedKey"); // empty: the key stays as it was
        const QJsonObject login{{"u", "trk"}, {"p", "pw"}};
        const QJsonObject select{{"status", "select"},
                                 {"list", QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Трасса 1"}},
                                                     QJsonObject{{"id", "t2"}, {"name", "Трасса 2"}}}}};
        const QJsonObject ok{{"status", "ok"}, {"api_key", "K2"}};
        QTest::newRow("key at once") << QJsonArray{ok} << -1 << QList<QJsonObject>{login} << "K2";
        QTest::newRow("track t2 chosen") << QJsonArray{select, ok} << 1
                                         << QList<QJsonObject>{login, {{"u", "trk"}, {"p", "pw"}, {"trackId", "t2"}}} << "K2";
        QTest::newRow("track dialog cancelled") << QJsonArray{select, ok} << -2 << QList<QJsonObject>{login} << QString();
        // The id is the number 5 and not a text. The track is still offered by name, but choosing
        // it must not lead to a second request.
        const QJsonObject numericId{{"status", "select"}, {"list", QJsonArray{QJsonObject{{"id", 5}, {"name", "Без id"}}}}};
        QTest::newRow("track id not text") << QJsonArray{numericId, ok} << 0 << QList<QJsonObject>{login} << QString();
    }
    void getKey_loginAndTrackChoice()
    {
        QFETCH(QJsonArray, answers);
        QFETCH(int, trackChoice);
        QFETCH(QList<QJsonObject>, expectedRequests);
        QFETCH(QString, expectedKey);
        const QString keyPath = QStringLiteral("/app/getapikey.php");
        QJsonObject script = holdAnswers();
        script[keyPath] = answers;
        // Serves as a marker in the rows that expect no new key: once this request is logged, an
        // unwanted one before it would be logged as well.
        script["/app/sendresultsemail.php"] = QJsonArray{QJsonObject{{"status", "sent"}}};
        server->answer(script);
        start();
        SettingsPage *page = openPage();
        // Opening the page causes events of its own; dropping them lets the count of
        // api_key_updated below be exact.
        received.clear();

        QString loginTitle;
        bool passwordMasked = false;
        // Has to be set up before the click, because the click does not return until the modal
        // dialog is closed. That is also why the lambda may capture local variables by reference.
        whenModal([&](QDialog *dialog) {
            loginTitle = dialog->windowTitle();
            child<QLineEdit>(dialog, "leUserName")->setText("trk");
            auto *password = child<QLineEdit>(dialog, "lePassword");
            passwordMasked = password->echoMode() == QLineEdit::Password;
            password->setText("pw");
            saveScreenshot(dialog, QStringLiteral("remoteservice-login"));
            child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(child<QPushButton>(page, "pushButton"), Qt::LeftButton);
        QCOMPARE(loginTitle, QStringLiteral("Вход в систему"));
        QVERIFY(passwordMasked);
        // The login dialog is closed; the answer comes only once the event loop runs again.
        QStringList offered;
        bool trackDialogShown = false;
        // Becomes null if the timer is already deleted, so the delete at the end of the test is
        // harmless in every row.
        QPointer<QTimer> trackWatcher;
        if (trackChoice != -1) {
            trackWatcher = whenModal([&](QDialog *dialog) {
                trackDialogShown = dialog->windowTitle() == QStringLiteral("Выбор трассы");
                auto *tracks = child<QComboBox>(dialog, "cbTracksList");
                for (int i = 0; i < tracks->count(); ++i)
                    offered << tracks->itemText(i);
                saveScreenshot(dialog, QStringLiteral("remoteservice-selecttrack"));
                if (trackChoice == -2) {
                    dialog->reject();
                    return;
                }
                tracks->setCurrentIndex(trackChoice);
                child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(!server->requestsTo(keyPath).isEmpty(), 15000);
        if (trackChoice != -1) {
            QTRY_VERIFY_WITH_TIMEOUT(trackDialogShown, 15000);
            // A choice together with a single expected request occurs only in the row with the
            // numeric id, whose list holds one track.
            if (trackChoice >= 0 && expectedRequests.size() == 1)
                QCOMPARE(offered, QStringList{"Без id"});
            else
                QCOMPARE(offered, (QStringList{"Трасса 1", "Трасса 2"}));
        }
        if (!expectedKey.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(page, "leApiKey")->text(), expectedKey, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("api_key_updated").size(), 1, 15000);
            QCOMPARE(eventsNamed("api_key_updated").first(), (QJsonObject{{"apiKey", expectedKey}}));
            QCOMPARE(storedValue("apiKey"), expectedKey);
        } else {
            // A second request would have been logged before the one we wait for now (the test
            // mail button sits in the disabled mailing tab, so its slot is called directly).
            QVERIFY(QMetaObject::invokeMethod(page, "on_pushButton_4_clicked"));
            QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/app/sendresultsemail.php").size(), 1, 15000);
            sync();
            QCOMPARE(child<QLineEdit>(page, "leApiKey")->text(), key);
            QVERIFY(eventsNamed("api_key_updated").isEmpty());
            QCOMPARE(storedValue("apiKey"), key);
        }
        // Comparing the full list checks the number of requests and their order too: the login
        // alone, or the login followed by the same login with the chosen trackId.
        QList<QJsonObject> sent;
        for (const QJsonObject &r : server->requestsTo(keyPath)) {
            sent.append(r.value("fields").toObject());
            QCOMPARE(r.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        }
        QCOMPARE(sent, expectedRequests);
        delete trackWatcher;
    }

    void removeKey_askedFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void removeKey_askedFirst()
    {
        QFETCH(bool, yes);
        server->answer(holdAnswers());
        start();
        SettingsPage *page = openPage();
        received.clear();
        QString question;
        // Set up before the click, since the question box blocks it. Title and text are joined so
        // that one comparison covers both.
        whenModal([&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            question = box->windowTitle() + '|' + box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QTest::mouseClick(child<QPushButton>(page, "pushButton_2"), Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("Подтверждение|Точно удалить API ключ?"));
        sync();
        if (yes) {
            QCOMPARE(child<QLineEdit>(page, "leApiKey")->text(), QString());
            // Removal is announced once, as an update to an empty key; answering No announces
            // nothing.
            QCOMPARE(eventsNamed("api_key_updated"), (QList<QJsonObject>{QJsonObject{{"apiKey", ""}}}));
            QCOMPARE(storedValue("apiKey"), QString());
        } else {
            QCOMPARE(child<QLineEdit>(page, "leApiKey")->text(), key);
            QVERIFY(eventsNamed("api_key_updated").isEmpty());
            QCOMPARE(storedValue("apiKey"), key);
        }
    }

    void scannerCode_createdShownAndStored()
    {
        QJsonObject script = holdAnswers();
        script["/app/setscannercode.php"] = QJsonArray{QJsonObject{{"status", "scannercode"}, {"scannercode", "S-77"}}};
        script["/app/sendresultsemail.php"] = QJsonArray{QJsonObject{{"status", "sent"}}};
        server->answer(script);
        start();
        SettingsPage *page = openPage();
        QTest::mouseClick(child<QPushButton>(page, "pushButton_3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(page, "leScannerCode")->text(), QStringLiteral("S-77"), 15000);
        QCOMPARE(storedValue("scannercode"), QStringLiteral("S-77"));
        QCOMPARE(server->requestsTo("/app/setscannercode.php").first().value("fields").toObject(), (QJsonObject{{"apiKey", key}}));
        // The store keeps the key too: it stays private to its owner after the page wrote it.
        const QString file = QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin")).fileName();
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        // The test mail carries only the key; an answer the page does not know changes nothing.
        QVERIFY(!child<QPushButton>(page, "pushButton_4")->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(page, "on_pushButton_4_clicked"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/app/sendresultsemail.php").size(), 1, 15000);
        QCOMPARE(server->requestsTo("/app/sendresultsemail.php").first().value("fields").toObject(), (QJsonObject{{"apiKey", key}}));
        // The next opening hands the stored code back.
        page->hide();
        // Empties the field, so that the code seen after the next opening can only come from the
        // store.
        child<QLineEdit>(page, "leScannerCode")->clear();
        openPage();
        QCOMPARE(child<QLineEdit>(page, "leScannerCode")->text(), QStringLiteral("S-77"));
    }

    void errors_shownAsPlainTextWarnings_data()
    {
        // The second row uses a CA that did not sign the server's certificate, so the request
        // fails in the network layer before any answer of the service.
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("expectedText"); // empty: the network layer's text
        QTest::newRow("service error with markup") << QStringLiteral("good-ca.pem") << QStringLiteral("<b>Нет</b>");
        QTest::newRow("unknown CA") << QStringLiteral("other-ca.pem") << QString();
    }
    void errors_shownAsPlainTextWarnings()
    {
        QFETCH(QString, caFile);
        QFETCH(QString, expectedText);
        configure(key, caFile);
        QJsonObject script = holdAnswers();
        script["/app/setscannercode.php"] = QJsonArray{QJsonObject{{"status", "error"}, {"msg", "<b>Нет</b>"}}};
        server->answer(script);
        start();
        SettingsPage *page = openPage();
        auto box = std::make_shared<SeenBox>();
        // The warning appears only after the answer arrives, so the watcher is set up before the
        // click and the test then waits for "seen".
        QPointer<QTimer> watcher = recordWarning(box);
        QTest::mouseClick(child<QPushButton>(page, "pushButton_3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(box->seen, 20000);
        QCOMPARE(box->title, QStringLiteral("Ошибка"));
        // As plain text the tags are shown as they were sent. Automatic detection would take "<b>"
        // for markup and hide it.
        QCOMPARE(box->format, Qt::PlainText);
        if (expectedText.isEmpty()) {
            QVERIFY(server->paths().contains("TLS-FAILED"));
            // The handshake failed, so the request itself, which carries the key, did not reach
            // the service.
            QVERIFY(server->requestsTo("/app/setscannercode.php").isEmpty());
            QVERIFY2(box->text.contains("SSL", Qt::CaseInsensitive), qPrintable(box->text));
        } else {
            QCOMPARE(box->text, expectedText);
        }
        QCOMPARE(child<QLineEdit>(page, "leScannerCode")->text(), QString());
        delete watcher;
    }

    void staffCodes_listedCreatedResetAndStored()
    {
        // The ids 1 and 3 leave a gap, so a row number mistaken for an id shows up: row 1 displays
        // the number 2 and belongs to person 3.
        QVERIFY(runSql(mainDb(), createPersonal
                                     + "INSERT INTO personal(id,first_name,last_name,mid_name,title,access_code) VALUES"
                                       "(1,'Анна','Смирнова','Петровна','Кассир','1111'),"
                                       "(3,'Иван','Петров','','Механик','');\n"));
        QJsonObject script = holdAnswers();
        // One answer for each of the four requests below: the person's id as text, the id as a
        // number with an empty code, a person the list does not know yet, and an id that is not a
        // number.
        script["/app/setservicecode.php"] = QJsonArray{
            QJsonObject{{"status", "servicecode"}, {"personId", "3"}, {"serviceCode", "5521"}},
            QJsonObject{{"status", "servicecode"}, {"personId", 3}, {"serviceCode", ""}},
            QJsonObject{{"status", "servicecode"}, {"personId", "99"}, {"serviceCode", "7777"}},
            QJsonObject{{"status", "servicecode"}, {"personId", "3x"}, {"serviceCode", "8888"}}};
        server->answer(script);
        start();
        SettingsPage *page = openPage();
        ServicePersonalModel *model = page->personalModel();
        // Watches the model for the rest of the test and fails it if a change breaks the rules for
        // item models.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *view = child<QTreeView>(page, "tvServicePersonal");
        QCOMPARE(view->model(), model);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 4);
        const QStringList headers{"#", "ФИО", "Должность", "Код доступа"};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers.at(c));
            // The given widths are the least; a column widens to its header and widest value.
            QVERIFY2(view->columnWidth(c) >= QList<int>({50, 150, 150, 100}).at(c), qPrintable(QString::number(view->columnWidth(c))));
        }
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Смирнова Анна Петровна"));
        QCOMPARE(model->index(1, 0).data().toInt(), 2);
        // The trailing space comes from the empty middle name. The request below carries the same
        // text as personName.
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("Петров Иван "));
        QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("Механик"));
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("1111"));
        QCOMPARE(view->actions().size(), 2);
        saveScreenshot(page, QStringLiteral("remoteservice-staff"));

        // Without a current row the actions send nothing.
        view->setCurrentIndex(QModelIndex());
        child<QAction>(page, "actionCreateCode")->trigger();
        view->setCurrentIndex(model->index(1, 1));
        child<QAction>(page, "actionCreateCode")->trigger();
        // The database and the list are both waited for, since a new code has to arrive in each of
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(querySql(mainDb(), "SELECT access_code FROM personal WHERE id=3"), QStringLiteral("5521"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(1, 3).data().toString(), QStringLiteral("5521"), 15000);
        const QList<QJsonObject> requests = server->requestsTo("/app/setservicecode.php");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().value("fields").toObject(),
                 (QJsonObject{{"apiKey", key}, {"personId", "3"}, {"personName", "Петров Иван "}}));

        child<QAction>(page, "actionRemoveCode")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(model->index(1, 3).data().toString(), QString(), 15000);
        // quote() shows an empty string as '' and a missing value as NULL, so this proves that the
        // code was emptied and not set to NULL.
        QCOMPARE(querySql(mainDb(), "SELECT quote(access_code) FROM personal WHERE id=3"), QStringLiteral("''"));
        QCOMPARE(server->requestsTo("/app/setservicecode.php").at(1).value("fields").toObject(),
                 (QJsonObject{{"apiKey", key}, {"personId", "3"}, {"serviceCode", ""}}));

        // A person added after the list was read: the database takes the code, the list is unchanged.
        QVERIFY(runSql(mainDb(), "INSERT INTO personal(id,first_name,last_name) VALUES(99,'Олег','Новый');\n"));
        child<QAction>(page, "actionCreateCode")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(querySql(mainDb(), "SELECT access_code FROM personal WHERE id=99"), QStringLiteral("7777"), 15000);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("1111"));
        QCOMPARE(model->index(1, 3).data().toString(), QString());

        // An id that is not a number is dropped.
        auto *network = page->findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        // A dropped answer changes nothing that could be waited for, so the end of the reply is
        // taken as the signal.
        QSignalSpy answered(network, &QNetworkAccessManager::finished);
        child<QAction>(page, "actionCreateCode")->trigger();
        QVERIFY(answered.wait(15000));
        // Create, remove and two more creates; the trigger without a current row would have made
        // it five.
        QCOMPARE(server->requestsTo("/app/setservicecode.php").size(), 4);
        // Persons 1, 3 and 99 in order of id: 1111, an empty code and 7777. The 8888 from the last
        // answer is nowhere.
        QCOMPARE(querySql(mainDb(), "SELECT group_concat(access_code,',') FROM (SELECT access_code FROM personal ORDER BY id)"),
                 QStringLiteral("1111,,7777"));

        // Showing the page again reads the list again.
        page->hide();
        page->show();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("Новый Олег "));
        QCOMPARE(model->index(2, 3).data().toString(), QStringLiteral("7777"));
    }

    void mailingSettings_storedOnAcceptWithDefaultSubject_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("expectedSubject");
        QTest::newRow("nothing stored") << QVariantMap() << QStringLiteral("Результаты заезда на трассе %TRACK_NAME%");
        QTest::newRow("empty subject") << QVariantMap{{"subj", ""}, {"text", "Привет"}, {"sendResultsEmail", true}}
                                       << QStringLiteral("Результаты заезда на трассе %TRACK_NAME%");
        QTest::newRow("own subject") << QVariantMap{{"subj", "Итоги"}, {"footer", "До встречи"}} << QStringLiteral("Итоги");
    }
    void mailingSettings_storedOnAcceptWithDefaultSubject()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, expectedSubject);
        // In the first row the store is left without the entry, which must have the same effect as
        // an empty subject.
        if (!stored.isEmpty()) {
            QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin"));
            store.setValue("mailingSettings", stored);
        }
        server->answer(holdAnswers());
        start();
        SettingsPage *page = openPage();
        // Closing without OK stores nothing.
        QVERIFY(QMetaObject::invokeMethod(page, "pluginSlot", Q_ARG(QString, "settings_dialog"),
                                          Q_ARG(QString, "settings_closed"), Q_ARG(QJsonObject, QJsonObject())));
        sync();
        QCOMPARE(storedMailing(), QJsonObject::fromVariantMap(stored));

        // Sends both events, first accepted and then closed: the closing must not undo what was
        // stored.
        for (const char *event : {"settings_accepted", "settings_closed"})
            QVERIFY(QMetaObject::invokeMethod(page, "pluginSlot", Q_ARG(QString, "settings_dialog"),
                                              Q_ARG(QString, QLatin1String(event)), Q_ARG(QJsonObject, QJsonObject())));
        sync();
        // Fields missing from the stored map are written with defaults, false or an empty text.
        // The row with its own subject thus also gets an empty text, keeps its footer and does not
        // have its subject replaced.
        const QJsonObject expected{{"sendResultsEmail", stored.value("sendResultsEmail", false).toBool()},
                                   {"subj", expectedSubject},
                                   {"text", stored.value("text").toString()},
                                   {"footer", stored.value("footer").toString()}};
        QCOMPARE(storedMailing(), expected);
        QCOMPARE(child<QLineEdit>(page, "leMailSubj")->text(), expectedSubject);
        child<QTabWidget>(page, "tabWidget")->setCurrentIndex(1);
        saveScreenshot(page, QStringLiteral("remoteservice-mailing"));
    }

private Q_SLOTS:
    void forms_showWholeTexts_data();
    void forms_showWholeTexts();
};

void TestRemoteService::forms_showWholeTexts_data()
{
    // The names must match those that forms_showWholeTexts() compares, because any other name ends
    // up as the track dialog there.
    TextFit::addFitRows({"remoteservice-settings", "remoteservice-login", "remoteservice-selecttrack"});
}

// The online service's settings page and its dialogs on the smallest screen.
void TestRemoteService::forms_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    // The forms are built directly, without the plug-in; the pointer deletes them when the test
    // ends, even if a check fails.
    std::unique_ptr<QWidget> shown;
    if (form == QLatin1String("remoteservice-settings"))
        shown.reset(new SettingsPage);
    else if (form == QLatin1String("remoteservice-login"))
        shown.reset(new LoginDialog);
    else
        shown.reset(new SelectTrackDialog);
    // Gives back a list of the texts that do not fit, so an empty list is a pass and the report
    // can name all that were found.
    const QStringList cut = TextFit::checkForm(shown.get(), form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

LAPVANE_SMALL_DISK_MAIN(TestRemoteService, 65536)
#include "tst_remoteservice.moc"
