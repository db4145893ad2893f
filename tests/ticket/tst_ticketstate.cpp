// The desk's state files on a small disk of the test's own (full disks, damaged files) and the
// kart list of runs restored from them.
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "smalldisk.h"
#include "ticketprompts.h"
#include "quietprompts.h"
#include "tickettestutil.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// The files written by saveState(). The pit lane's file is not among them, because the pit lane
// writes it itself, so tests that cover all six add it.
const QStringList deskFiles{"tickets.state", "runslist.state", "runshistory.state", "operators.state", "known_devices.state"};

QString journal(const QString &name)
{
    return LapvanePaths::journalsDir() + QLatin1Char('/') + name;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker tells a file that is absent from one that is empty, which a bare readAll() would
    // not.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // The directory is made first, since a test may write its damaged file before a plugin has
    // run.
    LapvanePaths::ensureDir(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The uuid doubles as name and first name, so a check can tell from any of them which racer it
// sees. A carId of -1 means that no kart is chosen yet.
QJsonObject racer(const QString &uuid, const QString &model, int carId = -1, const QString &pin = QString())
{
    QJsonObject r{{"uuid", uuid}, {"name", uuid}, {"runCount", 1}, {"carModel", model}, {"carId", carId},
                  {"lastName", "Иванов"}, {"firstName", uuid}};
    // Without a PIN the key is left out altogether instead of being an empty array.
    if (!pin.isEmpty())
        r.insert("pinCodes", QJsonArray{pin});
    return r;
}

// Three Sodi karts, of which number 5 is not available for runs, and one Kid. A run can therefore
// hold two Sodi racers, and the other two karts show whether availability and model are respected.
QJsonArray trackCars()
{
    return {QJsonObject{{"id", 12}, {"name", "Sodi"}, {"num", "7"}, {"available_for_runs", true}},
            QJsonObject{{"id", 15}, {"name", "Sodi"}, {"num", "9"}, {"available_for_runs", true}},
            QJsonObject{{"id", 20}, {"name", "Kid"}, {"num", "3"}, {"available_for_runs", true}},
            QJsonObject{{"id", 21}, {"name", "Sodi"}, {"num", "5"}, {"available_for_runs", false}}};
}

QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (const QAction *a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return list;
}

// Matches by prefix, because the rest of the name is a time stamp that the test cannot know in
// advance.
QStringList damagedCopies(const QString &name)
{
    return QDir(LapvanePaths::journalsDir()).entryList({name + QStringLiteral("_damaged_*")}, QDir::Files);
}

} // namespace

// Restarts the desk by destroying and remaking the plugin over the same journals directory, then
// compares what it holds and what it announces with the files on disk. makePlugin() is the start
// and busUp() the moment from which the plugin can report; several tests check the time between
// the two.
class TestTicketState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fullDisk_stateFilesKeptToldOnceAndWrittenWhenRoomReturns();
    void damagedFile_movedAsideToldAndReadPartKept_data();
    void damagedFile_movedAsideToldAndReadPartKept();
    // Both damage tests share their rows, so a new kind of damage is tried with a finished start
    // and with one cut short.
    void damagedFile_startEndedBeforeTheBus_toldOnceByTheNext_data() { damagedFile_movedAsideToldAndReadPartKept_data(); }
    void damagedFile_startEndedBeforeTheBus_toldOnceByTheNext();
    void carsList_queuedRunsMatchARunMadeAfresh_data();
    void carsList_queuedRunsMatchARunMadeAfresh();

private:
    void makePlugin();
    void busUp();
    QList<QJsonObject> sent(const QString &event) const;
    // Belongs to the plugin, so a pointer kept across plugin.reset() dangles. Fetch it again after
    // each restart.
    TicketPluginForm *form() const { return plugin->form(); }
    CheckInItem *registration(const QString &last);
    int historyCount() const;
    // What the desk holds of the records of one state file.
    int recordsFrom(const QString &name) const;

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    // Declared after the plugin so that it is destroyed first.
    std::unique_ptr<QSignalSpy> spy;
    QuietPrompts prompts;
};

void TestTicketState::init()
{
    // Comes first, because a test that failed while the disk was full would otherwise leave no
    // room for the reset and the new database.
    SmallDisk::release();
    resetUserData();
    QVERIFY(makeMainDatabase());
}

void TestTicketState::cleanup()
{
    // The spy watches the plugin, so it goes before it.
    spy.reset();
    plugin.reset();
    SmallDisk::release();
}

void TestTicketState::makePlugin()
{
    spy.reset();
    // The new plugin is built before reset() deletes the old one. A test that means a restart
    // therefore calls plugin.reset() itself first, so that the old desk is gone before the new one
    // reads the files.
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    // Listening starts after construction, so the spy holds just what is sent from here on.
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

void TestTicketState::busUp()
{
    plugin->pluginSlot("main_module", "load_complete", {});
}

// Collects the payloads of one event from everything recorded since the spy was made or last
// cleared. Reading does not use the records up, so a later count includes the earlier ones unless
// the spy is cleared.
QList<QJsonObject> TestTicketState::sent(const QString &event) const
{
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        // Argument 1 of the signal is the event name and argument 2 its payload.
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

CheckInItem *TestTicketState::registration(const QString &last)
{
    ClientsCheckInList *list = form()->checkInList();
    // addRacer() gives a model index, and the item behind it belongs to the list. The sale fields
    // are then filled in directly, which makes the entry a paid one.
    CheckInItem *r = list->itemFromIndex(list->addRacer("Иван", last, QString(), {}, QString(), 0, -1, 1, -1));
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->payState = true;
    return r;
}

int TestTicketState::historyCount() const
{
    return form()->runsHistory()->count();
}

int TestTicketState::recordsFrom(const QString &name) const
{
    if (name == QLatin1String("tickets.state"))
        return form()->checkInList()->rowCount();
    if (name == QLatin1String("runslist.state"))
        return form()->runsList()->count();
    if (name == QLatin1String("runshistory.state"))
        return historyCount();
    if (name == QLatin1String("operators.state"))
        return form()->operators.size();
    // One file holds both kinds of device while the desk keeps them apart, so the two counts are
    // added.
    if (name == QLatin1String("known_devices.state"))
        return form()->knownCashierAddresses().size() + form()->knownKioskAddresses().size();
    // Any other name means the pit lane's file.
    return form()->pitLane()->carsInPitlane().size();
}

void TestTicketState::fullDisk_stateFilesKeptToldOnceAndWrittenWhenRoomReturns()
{
    LAPVANE_NEEDS_SMALL_DISK();
    makePlugin();
    busUp();
    plugin->pluginSlot("database_plugin", "cars_list_changed", {{"cars", trackCars()}});
    registration("Первый");
    // The steps from here put at least one record into each state file, so that the later
    // comparison of contents has something to lose.
    form()->addRuns(1, -1, 0)->addCompetitor(racer("{queued}", "Sodi"), false);
    RunContainerWidget closed;
    closed.runNum = 3;
    closed.addCompetitor(racer("{closed}", "Sodi"), false);
    // The history takes the run's data, so the local widget does not have to outlive the test.
    form()->addHistoryRun(closed.runInfo());
    form()->operators.insert("tok-1", {"tok-1", 4, "Кассир"});
    // A kiosk the desk knows: a racer's PIN found from its address.
    form()->runsList()->runAt(0)->addCompetitor(QJsonObject{{"uuid", "{pin}"}, {"carModel", "Sodi"}, {"pinCodes", QJsonArray{"0412"}}}, false);
    QString uuid;
    // Finding the PIN is what makes the desk remember the kiosk's address and gives
    // known_devices.state its record.
    form()->kioskPinCheck("192.0.2.20", "0412", &uuid);
    QCOMPARE(uuid, QStringLiteral("{pin}"));
    form()->saveState(true);
    // The pit lane writes its own file at each of its changes.
    const QStringList stateFiles = deskFiles + QStringList{"pitlanestate.json"};
    form()->pitLane()->carPitIn(101);
    QMap<QString, QByteArray> before;
    for (const QString &name : stateFiles) {
        before[name] = contentOf(journal(name));
        // Rules out a file that is absent or empty: the "<missing>" marker has 9 bytes and an
        // empty JSON list 2.
        QVERIFY2(before[name].size() > 10, qPrintable(name));
    }

    // A sale on a full disk: every file stays as it was and each is told once.
    QVERIFY(SmallDisk::fill());
    registration("Второй");
    form()->operators.insert("tok-2", {"tok-2", 5, "Второй кассир"});
    form()->saveState(true);
    form()->pitLane()->carPitIn(102);
    QStringList told;
    for (const QJsonObject &report : sent("file_write_failed")) {
        told << QFileInfo(report.value("file").toString()).fileName();
        // The report has to carry the system's own reason, so that a full disk can be told from,
        // say, a refused permission.
        QVERIFY(report.value("error").toString().contains("No space"));
    }
    // The order of the reports is left open, so both lists are sorted. A file told twice would
    // make the list longer than six names and fail the comparison.
    told.sort();
    QStringList expected = stateFiles;
    expected.sort();
    QCOMPARE(told, expected);
    for (const QString &name : stateFiles)
        QCOMPARE(contentOf(journal(name)), before[name]);
    // No partly written helper file may stay behind to take up room. The patterns need something
    // after ".state." or ".json.", so the state files themselves do not match.
    QCOMPARE(QDir(LapvanePaths::journalsDir()).entryList({"*.state.*", "*.json.*"}, QDir::Files | QDir::Hidden), QStringList());

    // The next change fails again, quietly: the operator already knows.
    spy->clear();
    registration("Третий");
    form()->saveState(true);
    form()->pitLane()->carPitIn(103);
    QCOMPARE(sent("file_write_failed").size(), 0);
    for (const QString &name : stateFiles)
        QCOMPARE(contentOf(journal(name)), before[name]);

    // Room again: the next change writes everything held meanwhile.
    SmallDisk::release();
    form()->saveState(true);
    // Karts 101, 102 and 103 went in, the last two while nothing could be written. Taking 101 out
    // leaves 102 and 103, which shows that the changes were held in memory meanwhile.
    form()->pitLane()->carPitOut(101);
    QCOMPARE(sent("file_write_failed").size(), 0);
    for (const char *last : {"Первый", "Второй", "Третий"})
        QVERIFY(contentOf(journal("tickets.state")).contains(last));
    QVERIFY(contentOf(journal("operators.state")).contains("tok-2"));
    QStringList inPitLane;
    for (const QJsonValue &car : QJsonDocument::fromJson(contentOf(journal("pitlanestate.json"))).object().value("carsInPitlane").toArray())
        inPitLane << QString::number(car.toObject().value("transponderId").toInt());
    QCOMPARE(inPitLane, (QStringList{"102", "103"}));

    // A failure after that is news again.
    QVERIFY(SmallDisk::fill());
    registration("Четвёртый");
    form()->saveState(true);
    form()->pitLane()->carPitIn(104);
    // The successful write in between ended the silence, so each of the six files is reported
    // again.
    QCOMPARE(sent("file_write_failed").size(), stateFiles.size());

    // Stopped while the disk is full, started with room: the last whole files are read.
    plugin.reset();
    // Room returns after the old desk is gone, so anything it tried to write while closing still
    // met a full disk.
    SmallDisk::release();
    makePlugin();
    // Three and not four: the fourth racer was registered on the full disk and was lost with the
    // old desk.
    QCOMPARE(form()->checkInList()->rowCount(), 3);
    QCOMPARE(form()->runsList()->count(), 1);
    QCOMPARE(historyCount(), 1);
    QCOMPARE(form()->operators.size(), 2);
    // Karts 102 and 103. Kart 104 came in on the full disk and did not reach the file.
    QCOMPARE(form()->pitLane()->carsInPitlane().size(), 2);
    QCOMPARE(sent("state_file_damaged").size(), 0);
}

void TestTicketState::damagedFile_movedAsideToldAndReadPartKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kept");

    // tickets.state holds one compact JSON object per line, so a cut costs the last line and the
    // whole lines before it can still be read.
    auto line = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; };
    const QByteArray tickets = line({{"uuid", "{r1}"}, {"lastName", "Один"}, {"runCount", 1}})
        + line({{"uuid", "{r2}"}, {"lastName", "Два"}, {"runCount", 1}});
    QTest::newRow("tickets.state, last line cut") << "tickets.state" << tickets + "{\"uuid\": \"{r3}\", \"lastN" << 2;

    RunContainerWidget run;
    run.addCompetitor(racer("{q1}", "Sodi"), false);
    // The same run is written twice by the desk's own code, so the sample follows the real format.
    // The inner block closes the buffer before the bytes are used.
    QByteArray runs;
    {
        QBuffer buffer(&runs);
        buffer.open(QIODevice::WriteOnly);
        run.saveState(&buffer);
        run.saveState(&buffer);
    }
    // Cuts 30 bytes after the start of the last "RUNITEM:" marker, so the second run has begun but
    // is not complete, and one run is kept.
    QTest::newRow("runslist.state, second run cut") << "runslist.state" << runs.left(runs.lastIndexOf("RUNITEM:") + 30) << 1;

    QJsonArray history;
    for (int i = 1; i <= 3; ++i) {
        RunContainerWidget r;
        r.runNum = i;
        r.startTime = 1765000000 + i * 600;
        r.addCompetitor(racer(QStringLiteral("{h%1}").arg(i), "Sodi"), false);
        history.append(r.runInfo());
    }
    const QByteArray historyText = QJsonDocument(history).toJson(QJsonDocument::Indented);
    // This file is one JSON array, so a cut makes the whole document invalid. The two complete
    // runs have to be picked out of it all the same.
    QTest::newRow("runshistory.state, third run cut") << "runshistory.state" << historyText.left(historyText.size() - 40) << 2;

    const QByteArray operatorsText = QJsonDocument(QJsonArray{QJsonObject{{"token", "t1"}, {"id", 1}, {"name", "Анна"}},
                                                              QJsonObject{{"token", "t2"}, {"id", 2}, {"name", "Борис"}}})
                                         .toJson(QJsonDocument::Indented);
    // The last 15 bytes are the closing brackets and the value of the second token. That cashier
    // is left without a token, and one is kept.
    QTest::newRow("operators.state, second cashier cut") << "operators.state" << operatorsText.left(operatorsText.size() - 15) << 1;
    // Nothing can be read from a file of zero bytes, so it is set aside with no record kept.
    QTest::newRow("operators.state, zeros") << "operators.state" << QByteArray(4096, '\0') << 0;
    QTest::newRow("pitlanestate.json, cut") << "pitlanestate.json" << QByteArray("{\"carsInPitlane\": [{\"transp") << 0;
    // JSON numbers are doubles; a millisecond time is far below 2 to the 53rd and so stays exact.
    const double since = double(LapvaneClock::currentMSecsSinceEpoch() - 60000);
    const QByteArray devicesText =
        QJsonDocument(QJsonArray{QJsonObject{{"kind", "cashier"}, {"address", "192.0.2.9"}, {"since", since}},
                                 QJsonObject{{"kind", "kiosk"}, {"address", "192.0.2.10"}, {"since", since}}})
            .toJson(QJsonDocument::Indented);
    // The last 20 bytes are 9 of closing brackets and line ends plus 11 digits of a 13-digit time.
    // What is left is still a legal number, but its object does not close, so the second device
    // must not be kept.
    QTest::newRow("known_devices.state, second device cut") << "known_devices.state" << devicesText.left(devicesText.size() - 20) << 1;
}

void TestTicketState::damagedFile_movedAsideToldAndReadPartKept()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kept);
    // Written before the plugin is made, because the files are read at its start.
    QVERIFY(writeFile(journal(name), content));

    makePlugin();
    QCOMPARE(recordsFrom(name), kept);

    // Kept aside byte for byte under the damaged name, next to where it was.
    const QStringList copies = damagedCopies(name);
    QCOMPARE(copies.size(), 1);
    // The name is escaped since its dot would match any character, and the pattern is anchored so
    // that nothing may follow the seconds.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QRegularExpression::escape(name) + "_damaged_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d"))
                 .match(copies.first())
                 .hasMatch(),
             qPrintable(copies.first()));
    QCOMPARE(contentOf(LapvanePaths::journalsDir() + "/" + copies.first()), content);

    // Told once the bus is up: the pop-up and the system log hear of it.
    QCOMPARE(sent("state_file_damaged").size(), 0);
    // The report was held back until now: before the bus is up, nobody would hear it.
    busUp();
    const QList<QJsonObject> reports = sent("state_file_damaged");
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().value("file").toString(), journal(name));
    QCOMPARE(reports.first().value("movedTo").toString(), LapvanePaths::journalsDir() + "/" + copies.first());
    QCOMPARE(reports.first().value("kept").toInt(), kept);

    // What was read is written whole at the next save and read back at the next start.
    form()->saveState(true);
    plugin.reset();
    makePlugin();
    QCOMPARE(recordsFrom(name), kept);
    // Still one copy: the second start found nothing to set aside.
    QCOMPARE(damagedCopies(name).size(), 1);
}

// A start that sets a file aside and ends before the bus is up (killed, or closed while the
// plug-ins load) has told no one: the next start tells it, once, as found by the earlier start,
// and a start after that tells nothing.
void TestTicketState::damagedFile_startEndedBeforeTheBus_toldOnceByTheNext()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kept);
    QVERIFY(writeFile(journal(name), content));

    makePlugin();
    const QStringList copies = damagedCopies(name);
    QCOMPARE(copies.size(), 1);
    const QString aside = LapvanePaths::journalsDir() + "/" + copies.first();
    // Ends the first start without busUp(), so its report has not been sent.
    plugin.reset();

    makePlugin();
    // The second start makes no new copy, so the report it sends below can come only from what the
    // first start left behind.
    QCOMPARE(damagedCopies(name), copies);
    QCOMPARE(sent("state_file_damaged").size(), 0);
    busUp();
    const QList<QJsonObject> reports = sent("state_file_damaged");
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().value("file").toString(), journal(name));
    QCOMPARE(reports.first().value("movedTo").toString(), aside);
    // The number the first start could save, passed on to the second.
    QCOMPARE(reports.first().value("kept").toInt(), kept);
    // Tells the operator that the damage was found by the earlier start and not by this one.
    QVERIFY(reports.first().value("earlierStart").toBool());
    QCOMPARE(contentOf(aside), content);

    plugin.reset();
    makePlugin();
    busUp();
    // A report that has been delivered must be forgotten, so the third start stays silent under
    // both event names.
    QCOMPARE(sent("state_file_damaged").size() + sent("state_file_torn").size(), 0);
    QCOMPARE(damagedCopies(name), copies);
}

void TestTicketState::carsList_queuedRunsMatchARunMadeAfresh_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("run made after the list") << "fresh";
    QTest::newRow("run restored at start") << "restored";
    QTest::newRow("run queued before the karts changed") << "stale";
}

// The three ways differ only in when the kart list arrives compared with the run. They all end in
// the same checks, so a run that did not take up the latest list fails here.
void TestTicketState::carsList_queuedRunsMatchARunMadeAfresh()
{
    QFETCH(QString, how);
    const QJsonObject cars{{"cars", trackCars()}};
    // Calls form() each time it runs, so it also works after a restart. Racer {a} has PIN 1111 and
    // no kart; racer {b} already holds kart 15.
    auto queue = [this] {
        RunContainerWidget *run = form()->addRuns(1, -1, 0);
        run->addCompetitor(racer("{a}", "Sodi", -1, "1111"), false);
        run->addCompetitor(racer("{b}", "Sodi", 15), false);
        return run;
    };
    makePlugin();
    if (how == QLatin1String("fresh")) {
        plugin->pluginSlot("database_plugin", "cars_list_changed", cars);
        queue();
    } else if (how == QLatin1String("restored")) {
        // Queued and saved with no kart list known, so the restored run has to get its karts from
        // the list that comes afterwards.
        queue();
        form()->saveState(true);
        plugin.reset();
        makePlugin();
        QCOMPARE(form()->runsList()->count(), 1);
        plugin->pluginSlot("database_plugin", "cars_list_changed", cars);
    } else {
        // The first list has a single Sodi, so the run starts with room for fewer racers than the
        // full list allows.
        plugin->pluginSlot("database_plugin", "cars_list_changed",
                           {{"cars", QJsonArray{QJsonObject{{"id", 12}, {"name", "Sodi"}, {"num", "7"}, {"available_for_runs", true}}}}});
        queue();
        plugin->pluginSlot("database_plugin", "cars_list_changed", cars);
    }
    RunContainerWidget *run = form()->runsList()->runAt(0);
    QVERIFY(run);

    // The kiosk's answer for the racer without a kart.
    QCOMPARE(form()->checkTicket("1111"),
             QString::fromUtf8("status:ok\tmessage:\tuuid:{a}\tcarModel:Sodi\tname:Иванов {a}\tavail:7 - 12\tbusy:9 - 15\t"));
    // Two Sodi karts for runs: a third Sodi racer does not fit, a Kid racer does.
    QVERIFY(!run->canAddRacer(racer("{c}", "Sodi")));
    // canAddRacer() just asks and adds no one, so the two questions do not affect each other.
    QVERIFY(run->canAddRacer(racer("{d}", "Kid")));
    // The desk's kart menu for the racer without a kart offers the free Sodi only.
    form()->resize(1400, 900);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QCoreApplication::processEvents();
    // Places the racers inside the run; the click below needs their rectangles.
    run->layoutCompetitors(run->size());
    QTest::mouseClick(run, Qt::LeftButton, Qt::NoModifier, run->competitors.at(0).rect.center());
    // The menu is built for the selected racer, so a click that missed must fail here and not
    // later in the menu comparison.
    QCOMPARE(run->selectedCompetitorUuid(), QStringLiteral("{a}"));
    form()->buildRunsMenu();
    // Of the four karts only Sodi 7 is offered: number 9 is held by racer {b}, number 5 is not
    // available for runs and number 3 is a Kid.
    QCOMPARE(texts(form()->carMenu()), QStringList({QString::fromUtf8("Освободить"), "Sodi 7"}));
}

LAPVANE_SMALL_DISK_MAIN(TestTicketState, 16384)
#include "tst_ticketstate.moc"
