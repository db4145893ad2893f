// The ticket desk inside the real lapvane-qt with the database plug-in, a probe standing in for
// the main window and the other modules.
#include "testsupport.h"
#include "tickettestutil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;
using namespace TicketTest;

namespace {

QList<QJsonObject> eventsOf(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

QStringList eventNames(const QString &log)
{
    QStringList names;
    for (const QJsonValue &v : readJsonLines(log)) {
        const QString name = v.toObject().value("event").toString();
        if (!name.startsWith(QLatin1String("__")))
            names.append(name);
    }
    return names;
}

} // namespace

class TestTicketProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void desk_startsOffersSettingsAndFollowsSavedRuns();
};

void TestTicketProcess::init()
{
    resetUserData();
}

void TestTicketProcess::desk_startsOffersSettingsAndFollowsSavedRuns()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/gui.sock");
    const QString log = app.addProbe(
        "gui.so", {{"moduleId", "gui_interface"},
                   {"controlSocket", control},
                   {"sent", QJsonArray{"send_settings_dialogs", "run_saved_to_db"}},
                   {"received", QJsonArray{"insert_tab", "settings_dialog", "reload_runs_archive", "local_request_answer",
                                           "update_remote_prices", "read_cars_list"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !eventsOf(log, "__control_ready").isEmpty() && !eventsOf(log, "insert_tab").isEmpty(); },
                    30000));

    // The host wrote the desk's descriptor with its build number.
    QFile descriptor(app.pluginsDir() + QStringLiteral("/ticket_plugin.json"));
    QVERIFY(descriptor.open(QIODevice::ReadOnly));
    const QJsonObject d = QJsonDocument::fromJson(descriptor.readAll()).object();
    QCOMPARE(d.value("buildNum").toInt(), 122);
    // Captions are translated by the host's language; they are only required to be there.
    QVERIFY(!d.value("moduleName").toString().isEmpty());

    // Start-up: tab, price list, then the archive request (the car list request goes to the database).
    QVERIFY(waitFor([&] { return !eventsOf(log, "reload_runs_archive").isEmpty(); }, 10000));
    const QStringList names = eventNames(log);
    QVERIFY2(names.indexOf("insert_tab") < names.indexOf("local_request_answer"), qPrintable(names.join(',')));
    QVERIFY(names.indexOf("local_request_answer") < names.indexOf("reload_runs_archive"));
    const QJsonObject tab = eventsOf(log, "insert_tab").first();
    QCOMPARE(tab.value("module").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(tab.value("payload").toObject().value("tabCaption").toString(), d.value("moduleName").toString());
    QVERIFY(tab.value("payload").toObject().value("tabWidget").toDouble() != 0);

    QVERIFY(sendToProbe(control, {{"event", "send_settings_dialogs"}}));
    QVERIFY(waitFor([&] { return !eventsOf(log, "settings_dialog").isEmpty(); }, 10000));
    const QJsonObject dialog = eventsOf(log, "settings_dialog").first().value("payload").toObject();
    QCOMPARE(dialog.value("moduleName").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(dialog.value("settingsCaption").toString(), d.value("moduleName").toString());
    QVERIFY(dialog.value("settingsPagePtr").toDouble() != 0);

    const int archiveRequests = eventsOf(log, "reload_runs_archive").size();
    QVERIFY(sendToProbe(control, {{"module", "timing_plugin"}, {"event", "run_saved_to_db"}}));
    QVERIFY(waitFor([&] { return eventsOf(log, "reload_runs_archive").size() == archiveRequests + 1; }, 10000));
    QCOMPARE(eventsOf(log, "reload_runs_archive").last().value("payload").toObject(), (QJsonObject{{"limitHours", 24}}));

    // The price tables exist in the database the desk reads.
    QCOMPARE(sqlite(mainDbFile(), "SELECT id FROM price_types;"), QStringLiteral("-1"));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

QTEST_MAIN(TestTicketProcess)
#include "tst_ticketprocess.moc"
