// The race tab's print buttons in the real lapvane-qt: a probe in the main window's place opens
// a new race, clicks the buttons by name and reads "print_document" on the bus.
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

QList<QJsonObject> named(const QString &log, const QString &event)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : eventsNamed(readJsonLines(log), event))
        if (event.startsWith("__") || e.value("module").toString() == "race_plugin")
            out << e;
    return out;
}

} // namespace

class TestRaceTabPrintSystem : public QObject
{
    Q_OBJECT
private slots:
    void printButtons_sendPrintDocumentOnTheBus();
};

void TestRaceTabPrintSystem::printButtons_sendPrintDocumentOnTheBus()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-race-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/gui.sock");
    const QString log = app.addProbe(
        QStringLiteral("gui.so"),
        {{"moduleId", "gui_interface"}, {"controlSocket", control},
         {"sent", QJsonArray{"clicked"}},
         {"received", QJsonArray{"insert_tab", "race_mode", "print_document"}}});
    qputenv("LC_ALL", "ru_RU.UTF-8");
    HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty(); }, 20000));

    QVERIFY(sendToProbe(control, {{"module", "gui_interface"}, {"event", "clicked"},
                                  {"payload", QJsonObject{{"key", "new_race"}}}}));
    QVERIFY(waitFor([&] { return !named(log, "race_mode").isEmpty(); }, 15000));

    // No run is shown yet: the seating list has nothing to print, the results go out empty.
    QVERIFY(sendToProbe(control, {{"click", "pbPrintStartingList"}}));
    QVERIFY(waitFor([&] { return named(log, "__clicked").size() == 1; }, 10000));
    QVERIFY(sendToProbe(control, {{"click", "pbPrintRace"}}));
    QVERIFY(waitFor([&] { return !named(log, "print_document").isEmpty(); }, 10000));
    const QList<QJsonObject> prints = named(log, "print_document");
    QCOMPARE(prints.size(), 1);
    for (const QJsonObject &c : named(log, "__clicked"))
        QVERIFY(c.value("ok").toBool());

    const QJsonObject p = prints.first().value("payload").toObject();
    QCOMPARE(p.value("moduleName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("templateName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("keepTemplate").toBool(), true);
    const QJsonObject table = p.value("race_results").toObject();
    QCOMPARE(table.value("tableHeaders").toArray().size(), 10);
    QCOMPARE(table.value("tableData").toArray(), QJsonArray());
    QVERIFY(table.value("tableCaption").toString().startsWith(QStringLiteral("Сортировка: ")));
    const QJsonObject params = p.value("printParams").toObject();
    // A new race carries its default name.
    QCOMPARE(params.value("_RACENAME").toString(), QStringLiteral("Новая гонка"));
    QCOMPARE(params.value("_RACEDATE").toString(), QDate::currentDate().toString("dd.MM.yyyy"));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

QTEST_MAIN(TestRaceTabPrintSystem)
#include "tst_racetabprintsystem.moc"
