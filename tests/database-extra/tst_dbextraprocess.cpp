// The system log, client data and settings page offer of the database plug-in inside the
// real lapvane-qt, driven by probe plug-ins; files and the database are checked from outside.
#include <lapvanepaths.h>
#include <testsupport.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

const QString databasePlugin = QStringLiteral("lapvane-database-plugin.so");

QString sqlite(const QString &file, const QString &statement)
{
    return sqliteQuery(file, statement);
}

// Reads the log file anew on each call, which is what lets the waiting conditions below poll it
// while the host is still writing.
QList<QJsonObject> eventsOf(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

} // namespace

// Starts the host with the database plug-in and two probes, one playing the ticket desk and one
// the main window. The test sends commands to a probe through its control socket, the probe puts
// them on the bus, and the events it receives end up in its log as JSON lines. Answers are awaited
// by polling those logs. The database and the system log are examined after the host has exited.
class TestDbExtraProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The test later expects exactly one client row, so data left by an earlier run would spoil
    // it.
    void init()
    {
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void sysLogClientsAndSettingsPage_onTheBus()
    {
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(databasePlugin));
        const QString deskControl = tmp.path() + "/desk.sock";
        // The moduleId is the name under which the probe's events appear on the bus. It comes back
        // below as the prefix of its system log lines.
        const QString deskLog = app.addProbe("desk.so", {{"moduleId", "ticket_plugin"}, {"controlSocket", deskControl},
                                                         {"sent", QJsonArray{"write_sys_log", "update_local_client"}},
                                                         {"received", QJsonArray{"local_client_data"}}});
        const QString guiControl = tmp.path() + "/gui.sock";
        const QString guiLog = app.addProbe("gui.so", {{"moduleId", "gui_interface"}, {"controlSocket", guiControl},
                                                       {"sent", QJsonArray{"send_settings_dialogs"}},
                                                       // Connected through another name, as the main window is: "settings_dialog" is not declared.
                                                       {"received", QJsonArray{"settings_dialog", "cars_list_changed"}}});
        HostRun run(app);
        QVERIFY(run.start());
        // Commands go out only after both probes have reported that they listen on their sockets.
        QVERIFY(waitFor([&] { return !eventsOf(deskLog, "__control_ready").isEmpty()
                                     && !eventsOf(guiLog, "__control_ready").isEmpty(); }, 20000));

        // System log: module, colon, text; a tab and the data, secrets masked, breaks escaped.
        QVERIFY(sendToProbe(deskControl, {{"event", "write_sys_log"},
                                          {"payload", QJsonObject{{"logStr", "ticket_plugin_error"},
                                                                  {"logData", QJsonObject{{"msg", "x"}}}}}}));
        // The line break inside the text has to be written as a backslash and an n, or the rest of
        // the text would start a log line of its own. The password key stays in the data, but its
        // value is replaced by asterisks.
        QVERIFY(sendToProbe(deskControl, {{"event", "write_sys_log"},
                                          {"payload", QJsonObject{{"logStr", "local_request\nforged line"},
                                                                  {"logData", QJsonObject{{"password", "secret"}}}}}}));

        // Client data: a check-in, a signature, a second check-in.
        QVERIFY(sendToProbe(deskControl, {{"event", "update_local_client"},
                                          {"payload", QJsonObject{{"clientId", 17}, {"firstName", "Иван"},
                                                                  {"lastName", "Петров"}, {"midName", "С"}}}}));
        // This request carries an id and an action but no name. It must record the signature and
        // leave the stored name alone, as the row read at the end confirms.
        QVERIFY(sendToProbe(deskControl, {{"event", "update_local_client"},
                                          {"payload", QJsonObject{{"clientId", 17}, {"action", "updateSafetyAgreementDate"}}}}));
        QVERIFY(sendToProbe(deskControl, {{"event", "update_local_client"},
                                          {"payload", QJsonObject{{"clientId", 17}, {"firstName", "Иван"}, {"lastName", "Петров"}}}}));
        // Each request gets one answer, so three answers mean that the whole sequence has been
        // handled, and their positions match the requests.
        QVERIFY(waitFor([&] { return eventsOf(deskLog, "local_client_data").size() == 3; }, 10000));
        const QList<QJsonObject> answers = eventsOf(deskLog, "local_client_data");
        QCOMPARE(answers.at(0).value("module").toString(), QStringLiteral("database_plugin"));
        // The whole object is compared, so the first answer must not contain a signature state
        // yet. The name is put together as last name, then first name; the middle name is not part
        // of it.
        QCOMPARE(answers.at(0).value("payload").toObject(), (QJsonObject{{"name", "Петров Иван"}}));
        QCOMPARE(answers.at(1).value("payload").toObject(), (QJsonObject{{"clientId", 17}, {"safetyAgreementValid", true}}));
        // The second check-in does not mention the signature, so true here has to come from what
        // the previous request stored.
        QCOMPARE(answers.at(2).value("payload").toObject().value("safetyAgreementValid").toBool(), true);

        // The settings page is offered with its address.
        QVERIFY(sendToProbe(guiControl, {{"event", "send_settings_dialogs"}}));
        QVERIFY(waitFor([&] { return !eventsOf(guiLog, "settings_dialog").isEmpty(); }, 10000));
        const QJsonObject offer = eventsOf(guiLog, "settings_dialog").first().value("payload").toObject();
        QCOMPARE(offer.value("moduleName").toString(), QStringLiteral("database_plugin"));
        // The caption is translated when the host runs in English.
        const QString caption = offer.value("settingsCaption").toString();
        QVERIFY2(caption == QStringLiteral("База данных") || caption == QStringLiteral("Database"), qPrintable(caption));
        // The address has meaning only inside the host process. From outside, the test can check
        // no more than that it is not zero.
        QVERIFY(offer.value("settingsPagePtr").toDouble() != 0);

        // One probe is told to quit, and the whole host must then shut down with exit code 0.
        QVERIFY(sendToProbe(deskControl, {{"quit", true}}));
        QVERIFY(run.waitForExit(30000));
        QCOMPARE(run.exitCode(), 0);

        // Two check-ins for client 17 leave one row, so the second one updates the first. The
        // signing time differs from run to run, hence the query asks only whether it is set, which
        // gives 1.
        QCOMPARE(sqlite(LapvanePaths::dbDir() + "/lapvane.sqlite",
                        "SELECT client_id,name,last_agreement_signed IS NOT NULL FROM clients"),
                 QStringLiteral("17|Петров Иван|1"));
        const QDate today = QDate::currentDate();
        // The file name is the date as day, month and year: 2 January 2025 gives 02_01_2025.syslog
        // inside the folder for that year.
        QFile log(LapvanePaths::logsYearDir(today) + today.toString("/dd_MM_yyyy") + ".syslog");
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        // Lines end in a carriage return and a line feed. Splitting at the line feed leaves the
        // carriage return in place, which is why the expected texts end with it.
        const QList<QByteArray> lines = log.readAll().split('\n');
        QVERIFY(lines.first().endsWith(" Sys log started.\t{}\r"));
        bool sawError = false, sawRequest = false;
        for (const QByteArray &line : lines) {
            // Only the end of the line is compared, because the text in front of the module name
            // is not fixed.
            if (line.endsWith(" ticket_plugin: ticket_plugin_error\t{\"msg\":\"x\"}\r"))
                sawError = true;
            if (line.endsWith(" ticket_plugin: local_request\\nforged line\t{\"password\":\"***\"}\r"))
                sawRequest = true;
            QVERIFY(!line.startsWith("forged"));
        }
        QVERIFY(sawError);
        QVERIFY(sawRequest);
    }
};

// The test itself shows no windows, since the host runs as a separate process, so an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDbExtraProcess)
#include "tst_dbextraprocess.moc"
