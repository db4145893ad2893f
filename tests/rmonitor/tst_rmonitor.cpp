// The RMonitor feed with real TCP clients on 127.0.0.1 and a serial line played by a
// socat pty pair; the test plays the timing plug-in, the results model and the main window.
#include "lapvanermonitorplugin.h"
#include "rmonitortcpserver.h"
#include "settingspage.h"
#include "testsupport.h"
#include "textfit.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The sender's name matters as much as the event: an update_results_data sent under the gui name
// is expected to have no effect, while the same event from "results_model" renames a competitor.
const QString timing = QStringLiteral("timing_plugin");
const QString gui = QStringLiteral("gui_interface");

QJsonObject sidorova()
{
    return {{"transponderId", 2002}, {"num", "5"},          {"name", "Sidorova Anna Petrovna"},
            {"racePos", 1},          {"qualPos", 1},        {"laps", 3.0},
            {"totalTime", 185004.0}, {"bestLapTime", 61002}, {"bestLapNum", 2},
            {"lastLapTime", 62000}};
}

// The runId 41 must stay the same as in newRun(), since the tests treat these rows as belonging to
// the current run.
QJsonObject results(const QJsonArray &list, const QJsonArray &passings = QJsonArray(), bool fromArchive = false)
{
    return {{"runId", 41}, {"results", list}, {"lastPassings", passings}, {"fromArchive", fromArchive}};
}

// The comma after the group makes the kind match in full, so "$JX," is accepted as JX and "$X," is
// not. The dot does not match a line feed, so two records run together by a bare LF do not pass as
// one.
const QRegularExpression wholeRecord(QStringLiteral(R"(^\$(I|B|A|F|J|JX|G|H),.*$)"));

} // namespace

// Collects whole CR LF records from a stream.
class LineReader : public QObject
{
    Q_OBJECT
public:
    // TCP and serial reads can end anywhere, so the unfinished tail waits in buffer for the next
    // call. With "$B,7,\"a\"\r\n$G,1" one line is appended and "$G,1" stays. Decoding is done per
    // whole record, which keeps a Cyrillic letter split between two reads intact.
    void feed(const QByteArray &data)
    {
        buffer += data;
        int at;
        while ((at = buffer.indexOf("\r\n")) >= 0) {
            lines.append(QString::fromUtf8(buffer.left(at)));
            buffer.remove(0, at + 2);
        }
    }
    // Empties the list but not buffer: a record that has only half arrived is completed later and
    // turns up in the next batch.
    QStringList takeLines()
    {
        const QStringList l = lines;
        lines.clear();
        return l;
    }
    QStringList lines;
    QByteArray buffer;
};

// The constructor blocks for up to about 5 seconds, trying again until a connection is made. Check
// connected right after it. That flag keeps the outcome of construction and does not follow a
// later close, so tests of a close look at socket.state().
class Client : public LineReader
{
    Q_OBJECT
public:
    // from: the client's own loopback address.
    explicit Client(quint16 port = 50000, const QString &from = QStringLiteral("127.0.0.1"))
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { feed(socket.readAll()); });
        connected = QTest::qWaitFor(
            [&] {
                // Each attempt starts from an unconnected socket, as bind() needs one. Local port
                // 0 lets the system choose a free port, so several clients can share one address.
                socket.abort();
                socket.bind(QHostAddress(from), 0);
                socket.connectToHost(QStringLiteral("127.0.0.1"), port);
                return socket.waitForConnected(500);
            },
            5000);
    }
    QTcpSocket socket;
    bool connected = false;
};

// Stands for the program's signal bus. The signal has the three arguments of the plug-in's own
// pluginSignal, so it can be connected straight to pluginSlot.
class BusSender : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);
};

// QtTest runs the private slots in the order of declaration and calls cleanup() after each one, so
// every test that needs a plug-in starts its own. The helpers above the slots are private but not
// slots, which keeps them from being run as tests.
class TestRMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<LapvaneRMonitorPlugin> plugin;
    BusSender bus;
    // Payloads of whatever the plug-in emits on the bus; the module and event names are dropped.
    // The settings page test finds the page pointer here.
    QList<QJsonObject> dialogs;

    void send(const QString &module, const QString &event, const QJsonObject &payload)
    {
        emit bus.pluginSignal(module, event, payload);
    }
    void startPlugin()
    {
        // The new plug-in is built before reset() deletes the one held. To restart within a test,
        // call plugin.reset() first, so that the old one has given up its port and settings before
        // the new one looks for them.
        plugin.reset(new LapvaneRMonitorPlugin);
        connect(&bus, &BusSender::pluginSignal, plugin.get(), &VexoPluginInterface::pluginSlot);
        connect(plugin.get(), &VexoPluginInterface::pluginSignal, this,
                [this](QString, QString, QJsonObject payload) { dialogs.append(payload); });
    }
    void newRun()
    {
        // The run number 7 is what comes out in "$B,7,...", not the runId, which only ties later
        // messages to this run. The Cyrillic name also checks that text travels as UTF-8.
        send(timing, QStringLiteral("new_run_started"), {{"runId", 41}, {"runNum", 7}, {"runName", "Вечерний"}});
    }
    // A "clearScoreboard" click writes $I and $B only: the lines before it are complete.
    QStringList linesUntilMarker(Client &client)
    {
        send(gui, QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        if (!QTest::qWaitFor([&] { return !client.lines.isEmpty() && client.lines.last().startsWith("$B,"); }, 5000))
            return {QStringLiteral("<no marker>")};
        QStringList lines = client.takeLines();
        return lines.mid(0, lines.size() - 2);
    }

    // The client taken, a new run opened and its two lines read.
    bool openRun(Client &client)
    {
        if (!client.connected || !syncClients({&client}))
            return false;
        newRun();
        if (!QTest::qWaitFor([&] { return client.lines.size() >= 2; }, 5000) || client.lines.size() != 2)
            return false;
        client.takeLines();
        return true;
    }

    // A connection is taken by the server in its own thread some time after the client sees
    // it connected. Renaming the run sends a full refresh to every client taken; a fresh
    // name per attempt tells the last attempt's lines apart. Call before the first run.
    bool syncClients(const QList<Client *> &clients)
    {
        // Renames until one reaches every client (on a loaded machine that can take longer than
        // one attempt's wait: a late one counts too), then one more, waited for in full, so no
        // rename's lines are still on their way.
        auto reached = [&clients](const QString &prefix) {
            for (Client *c : clients) {
                if (c->lines.isEmpty() || !c->lines.last().startsWith("$F,")
                    || std::none_of(c->lines.cbegin(), c->lines.cend(), [&](const QString &l) { return l.startsWith(prefix); }))
                    return false;
            }
            return true;
        };
        bool taken = false;
        // Fifty attempts of 300 ms give a slow machine about 15 seconds.
        for (int n = 0; n < 50 && !taken; ++n) {
            send(timing, QStringLiteral("refresh_run_info"), {{"runName", QStringLiteral("sync-%1").arg(n)}, {"fromArchive", false}});
            taken = QTest::qWaitFor([&] { return reached(QStringLiteral("$B,-1,\"sync-")); }, 300);
        }
        if (!taken)
            return false;
        // The stream keeps its order, so once the "synced" answer is there with its $F, the lines
        // of every earlier attempt have been received too and can be dropped together.
        send(timing, QStringLiteral("refresh_run_info"), {{"runName", QStringLiteral("synced")}, {"fromArchive", false}});
        if (!QTest::qWaitFor([&] { return reached(QStringLiteral("$B,-1,\"synced\"")); }, 15000))
            return false;
        for (Client *c : clients)
            c->takeLines();
        return true;
    }

private Q_SLOTS:
    void settingsPage_showsWholeTexts_data();
    void settingsPage_showsWholeTexts();
    void initTestCase()
    {
        // A computer with Russian settings: the date must still carry English month names.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void cleanup()
    {
        // The plug-in is cut off from the bus and deleted before the settings are cleared, so it
        // cannot write to them afterwards. The clearing is needed because one test stores port
        // 12345 and another a serial port; left in place, the next plug-in would start on them
        // while Client tries 50000.
        QObject::disconnect(&bus, nullptr, nullptr, nullptr);
        plugin.reset();
        dialogs.clear();
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("rmonitor_plugin")).clear();
    }

    void newRun_sendsInitWithEnglishDateAndRunName()
    {
        startPlugin();
        QCOMPARE(plugin->moduleId(), QStringLiteral("rmonitor_plugin"));
        // This number has to be raised together with the plug-in's buildNum.
        QCOMPARE(plugin->buildNum, 15);
        Client client;
        QVERIFY(client.connected);
        QVERIFY(syncClients({&client}));
        newRun();
        QTRY_COMPARE_WITH_TIMEOUT(client.lines.size(), 2, 5000);
        // Without the Unicode option \w takes only ASCII letters, so a Russian month name already
        // fails here. The captured three letters are then looked up in the list of English names.
        const QRegularExpression init(QStringLiteral(R"(^\$I,"\d\d:\d\d:\d\d\.\d\d\d","\d\d (\w{3}) \d\d"$)"));
        const QRegularExpressionMatch m = init.match(client.lines.at(0));
        QVERIFY2(m.hasMatch(), qPrintable(client.lines.at(0)));
        const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        QVERIFY2(months.contains(m.captured(1)), qPrintable(m.captured(1)));
        QCOMPARE(client.lines.at(1), QStringLiteral("$B,7,\"Вечерний\""));
        // Nothing after the last CR LF: no piece of a further record was sent.
        QVERIFY(client.buffer.isEmpty());
    }

    void liveRefresh_sendsOnlyWhatChanged()
    {
        startPlugin();
        Client client;
        QVERIFY(openRun(client));

        send(timing, QStringLiteral("refresh_run_results"), results({sidorova()}));
        QCOMPARE(linesUntilMarker(client), (QStringList{"$A,\"5\",\"5\",2002,\"Anna\",\"Sidorova\",\"\",0",
                                                        "$G,1,\"5\",3,\"00:03:05.004\"",
                                                        "$H,1,\"5\",2,\"00:01:01.002\""}));
        send(timing, QStringLiteral("refresh_run_results"), results({sidorova()}));
        QCOMPARE(linesUntilMarker(client), QStringList());

        // A passing sends its $JX and then $G and $H again, although the row itself is the same as
        // before. $A is not repeated, because the competitor's data has not changed.
        const QJsonObject pitIn{{"transponderId", 2002}, {"num", "5"},        {"lastLapTime", 62000},
                                {"totalTime", 185004.0}, {"passType", "PITIN"}};
        send(timing, QStringLiteral("refresh_run_results"), results({sidorova()}, {pitIn}));
        QCOMPARE(linesUntilMarker(client), (QStringList{"$JX,\"5\",\"00:01:02.000\",\"00:03:05.004\",\"PITIN\"",
                                                        "$G,1,\"5\",3,\"00:03:05.004\"",
                                                        "$H,1,\"5\",2,\"00:01:01.002\""}));
        send(timing, QStringLiteral("refresh_run_results"), results({sidorova()}, {}, true));
        QCOMPARE(linesUntilMarker(client), QStringList());
    }

    // A row that only moved with the clock (its session's time) is the same row; after a rename
    // the competitor's next row is taken again and puts its own name back, as it always did.
    void liveRefresh_sessionTimeAloneSendsNothingAndARenameIsTakenBackByTheNextRow()
    {
        startPlugin();
        Client client;
        QVERIFY(openRun(client));
        // Gives the same row with another sessionTime, so that this key is the only difference
        // between two refreshes.
        const auto timed = [](int sessionTime) {
            QJsonObject row = sidorova();
            row.insert(QStringLiteral("sessionTime"), sessionTime);
            return row;
        };
        const QStringList whole{"$A,\"5\",\"5\",2002,\"Anna\",\"Sidorova\",\"\",0", "$G,1,\"5\",3,\"00:03:05.004\"",
                                "$H,1,\"5\",2,\"00:01:01.002\""};
        send(timing, QStringLiteral("refresh_run_results"), results({timed(1000)}));
        QCOMPARE(linesUntilMarker(client), whole);
        send(timing, QStringLiteral("refresh_run_results"), results({timed(2000)}));
        QCOMPARE(linesUntilMarker(client), QStringList());
        send(QStringLiteral("results_model"), QStringLiteral("update_results_data"),
             {{"runId", 41}, {"num", "5"}, {"name", "Orlova Anna"}});
        QCOMPARE(linesUntilMarker(client), QStringList{"$A,\"5\",\"5\",2002,\"Anna\",\"Orlova\",\"\",0"});
        // All three records come back, not only the $A with the old name: the rename makes the
        // competitor's next row count as new, even though only its sessionTime differs from the
        // last one.
        send(timing, QStringLiteral("refresh_run_results"), results({timed(3000)}));
        QCOMPARE(linesUntilMarker(client), whole);
    }

    void runInformation_sendsTheFlagRecord()
    {
        startPlugin();
        Client client;
        QVERIFY(openRun(client));
        // Times here are in seconds, unlike those in the result rows: 359999 is 99 h 59 min 59 s
        // and 3725 is 01:02:05. The run name is the one newRun() gave, so no refresh precedes the
        // $F and exactly one line is expected. Status 2 prints as "Red" padded to six characters.
        QJsonObject info{{"runId", 41},         {"runName", "Вечерний"}, {"lapsToGo", 0.0},   {"timeToGo", 359999.0},
                         {"raceTime", 3725.0},  {"flagStatus", 2},       {"fromArchive", false}};
        send(timing, QStringLiteral("refresh_run_info"), info);
        const QStringList lines = linesUntilMarker(client);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\$F,0,"99:59:59","\d\d:\d\d:\d\d","01:02:05","Red   "$)"))
                     .match(lines.first())
                     .hasMatch(),
                 qPrintable(lines.first()));
        info.insert("fromArchive", true);
        send(timing, QStringLiteral("refresh_run_info"), info);
        QCOMPARE(linesUntilMarker(client), QStringList());

        // Another name for the same run: a full refresh comes before the flag.
        info.insert("fromArchive", false);
        info.insert("runName", "Ночной");
        info.insert("flagStatus", 4);
        send(timing, QStringLiteral("refresh_run_info"), info);
        const QStringList renamed = linesUntilMarker(client);
        QCOMPARE(renamed.size(), 3);
        QVERIFY(renamed.at(0).startsWith("$I,"));
        QCOMPARE(renamed.at(1), QStringLiteral("$B,7,\"Ночной\""));
        // Status 4 gives an empty flag text, without padding.
        QVERIFY(renamed.at(2).endsWith(",\"\""));
    }

    void lateClient_getsTheWholeRun_andTheSerialLineTheSameLines()
    {
        QTemporaryDir dir;
        QProcess socat;
        const QString ours = dir.path() + QStringLiteral("/rmonitor");
        const QString theirs = dir.path() + QStringLiteral("/reader");
        // socat joins two pseudo-terminals, so what the plug-in writes to one end is read at the
        // other. Raw mode without echo leaves CR LF as it is and sends nothing back to the writer.
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + ours,
                                              QStringLiteral("pty,raw,echo=0,link=") + theirs});
        QVERIFY(socat.waitForStarted());
        // socat makes the two links some time after it has started; opening the port earlier would
        // fail.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ours) && QFile::exists(theirs), 5000);
        QSerialPort reader;
        reader.setPortName(theirs);
        QVERIFY2(reader.open(QIODevice::ReadOnly), qPrintable(reader.errorString()));
        LineReader serialLines;
        connect(&reader, &QSerialPort::readyRead, this, [&] { serialLines.feed(reader.readAll()); });
        // Must come before startPlugin(), as the plug-in is to find the serial port in its
        // settings when it starts.
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("rmonitor_plugin"))
            .setValue(QStringLiteral("rMonitorTCPServer/serialPort"), ours);

        startPlugin();
        Client first;
        QVERIFY(first.connected);
        QVERIFY(syncClients({&first}));
        newRun();
        QJsonObject other = sidorova();
        other.insert("transponderId", 3003);
        other.insert("num", "12");
        other.insert("name", "Petrov Ivan");
        other.insert("racePos", 2);
        other.insert("qualPos", 2);
        send(timing, QStringLiteral("refresh_run_results"), results({sidorova(), other}));
        // Two lines of the new run and three for each of two competitors: 2 + 2 * 3 = 8.
        QTRY_COMPARE_WITH_TIMEOUT(first.lines.size(), 8, 5000);

        Client late;
        QVERIFY(late.connected);
        QTRY_COMPARE_WITH_TIMEOUT(late.lines.size(), 10, 5000);
        QStringList kinds;
        for (const QString &line : late.lines)
            kinds.append(line.section(QLatin1Char(','), 0, 0));
        // The late client has 2 + 2 * 2 + 2 + 2 = 10 lines, grouped by kind after the competitors.
        // Here each $A is followed by a $J with the last lap and total time, which the live
        // refresh did not send.
        QCOMPARE(kinds, (QStringList{"$I", "$B", "$A", "$J", "$A", "$J", "$G", "$G", "$H", "$H"}));
        QCOMPARE(late.lines.at(3), QStringLiteral("$J,\"5\",\"00:01:02.000\",\"00:03:05.004\""));

        // The serial line also carries the lines of syncClients(), so it is compared from the end:
        // the last 10 are the late client's, the 8 before them the first client's. The size check
        // comes first so that both cuts stay inside the list.
        QTRY_VERIFY_WITH_TIMEOUT(serialLines.lines.size() >= 18 && serialLines.lines.mid(serialLines.lines.size() - 10) == late.lines,
                                 10000);
        // first.lines must still hold only its 8 lines, so this also shows that a newcomer's
        // catch-up is not sent to clients already there.
        QCOMPARE(serialLines.lines.mid(serialLines.lines.size() - 18, 8), first.lines);
        for (const QString &line : serialLines.lines)
            QVERIFY2(wholeRecord.match(line).hasMatch(), qPrintable(line));
        // The plug-in goes before socat, so its serial port is closed while the other end still
        // exists.
        plugin.reset();
        socat.terminate();
        socat.waitForFinished(5000);
    }

    void renames_onlyFromTheResultsModelForTheCurrentRun()
    {
        startPlugin();
        Client client;
        QVERIFY(client.connected);
        QVERIFY(syncClients({&client}));
        newRun();
        send(timing, QStringLiteral("refresh_run_results"), results({sidorova()}));
        QTRY_COMPARE_WITH_TIMEOUT(client.lines.size(), 5, 5000);
        client.takeLines();
        // Three messages that must change nothing: the wrong sender, another run (40 instead of
        // 41) and no name. One marker after them checks all three at once.
        send(gui, QStringLiteral("update_results_data"), {{"runId", 41}, {"num", "5"}, {"name", "Orlova Anna"}});
        send(QStringLiteral("results_model"), QStringLiteral("update_results_data"),
             {{"runId", 40}, {"num", "5"}, {"name", "Orlova Anna"}});
        send(QStringLiteral("results_model"), QStringLiteral("update_results_data"), {{"runId", 41}, {"num", "5"}});
        QCOMPARE(linesUntilMarker(client), QStringList());
        send(QStringLiteral("results_model"), QStringLiteral("update_results_data"),
             {{"runId", 41}, {"num", "5"}, {"name", "Orlova Anna"}});
        QCOMPARE(linesUntilMarker(client), QStringList{"$A,\"5\",\"5\",2002,\"Anna\",\"Orlova\",\"\",0"});
    }

    void textFields_cannotBreakFieldsOrRecords()
    {
        startPlugin();
        Client client;
        QVERIFY(openRun(client));
        // Double quotes enclose the text fields, so those within a name come out as apostrophes:
        // "Ace" becomes 'Ace'.
        QJsonObject ace = sidorova();
        ace.insert("transponderId", 3003);
        ace.insert("num", "7");
        ace.insert("name", "Lee \"Ace\"");
        // CR and LF each become a space, so "8\r\n$F" comes out as "8  $F" with two spaces. If
        // they went through, the rest of the name would start a line of its own and read as a flag
        // record.
        QJsonObject forged = sidorova();
        forged.insert("transponderId", 4004);
        forged.insert("num", "8\r\n$F");
        forged.insert("name", "Ivanov\r\n$F,0,\"00:00:00\",\"00:00:00\",\"00:00:00\",\"Red   \"");
        send(timing, QStringLiteral("refresh_run_results"), results({ace, forged}));
        const QStringList lines = linesUntilMarker(client);
        // Two competitors with $A, $G and $H each; a line break let through would raise the count.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QStringLiteral("$A,\"7\",\"7\",3003,\"'Ace'\",\"Lee\",\"\",0"));
        QVERIFY(lines.at(1).startsWith("$A,\"8  $F\",\"8  $F\",4004,"));
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith("$F"), qPrintable(line));
    }

    void settingsPage_changesAndStoresThePort()
    {
        startPlugin();
        SettingsPage *page = plugin->page();
        QCOMPARE(page->objectName(), QStringLiteral("SettingsPage"));
        QLineEdit *edit = page->findChild<QLineEdit *>(QStringLiteral("leTCPPortNum"));
        QComboBox *combo = page->findChild<QComboBox *>(QStringLiteral("cbComPort"));
        QVERIFY(edit && combo);
        QCOMPARE(edit->text(), QStringLiteral("50000"));
        QCOMPARE(combo->currentText(), QString());
        send(gui, QStringLiteral("send_settings_dialogs"), {});
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, 5000);
        // The page's address travels through JSON as a double, which holds whole numbers exactly
        // up to 2^53, so both sides are compared as 64-bit integers.
        QCOMPARE(qint64(dialogs.first().value("settingsPagePtr").toDouble()), qint64(reinterpret_cast<quintptr>(page)));
        QCOMPARE(dialogs.first().value("moduleName").toString(), QStringLiteral("rmonitor_plugin"));
        TextFit::saveScreenshot(page, QStringLiteral("rmonitor-settingspage"));

        Client old;
        QVERIFY(old.connected);
        // The server must have taken this client before the port changes, or its state would say
        // nothing about what the server does with its connections.
        QVERIFY(syncClients({&old}));
        QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("rmonitor_plugin"));
        // A text that is not a number must leave everything as it was: port 50000 still accepts
        // clients, no port is stored and the old client stays connected.
        edit->setText(QStringLiteral("abc"));
        // The slot is called by name at run time. If its name or argument types change, this still
        // compiles but no longer reaches it.
        QMetaObject::invokeMethod(page, "pluginSlot", Q_ARG(QString, "settings_dialog"), Q_ARG(QString, "settings_accepted"),
                                  Q_ARG(QJsonObject, QJsonObject()));
        QMetaObject::invokeMethod(page, "pluginSlot", Q_ARG(QString, "settings_dialog"), Q_ARG(QString, "settings_closed"),
                                  Q_ARG(QJsonObject, QJsonObject()));
        Client stillThere;
        QVERIFY(stillThere.connected);
        QVERIFY(!store.contains(QStringLiteral("rMonitorTCPServer/port")));
        QCOMPARE(old.socket.state(), QAbstractSocket::ConnectedState);

        // The port is kept in 16 bits: 77881 - 65536 = 12345, which is the port expected both on
        // the network and in the settings.
        edit->setText(QStringLiteral("77881"));
        QMetaObject::invokeMethod(page, "pluginSlot", Q_ARG(QString, "settings_dialog"), Q_ARG(QString, "settings_accepted"),
                                  Q_ARG(QJsonObject, QJsonObject()));
        QTRY_COMPARE_WITH_TIMEOUT(old.socket.state(), QAbstractSocket::UnconnectedState, 5000);
        Client moved(12345);
        QVERIFY(moved.connected);
        store.sync();
        QCOMPARE(store.value(QStringLiteral("rMonitorTCPServer/port")).toUInt(), 12345u);
        QCOMPARE(store.value(QStringLiteral("rMonitorTCPServer/serialPort")).toString(), QString());

        // The next start listens on the stored port.
        plugin.reset();
        startPlugin();
        Client again(12345);
        QVERIFY(again.connected);
        QCOMPARE(plugin->page()->findChild<QLineEdit *>(QStringLiteral("leTCPPortNum"))->text(), QStringLiteral("12345"));
    }

    // The plug-in's start names the port the server already listens on: a client taken by
    // then (or still in the backlog) keeps its connection. Closing and listening again lost it,
    // and a client that connected at start never got a line.
    void samePortNamedAgain_keepsItsClients()
    {
        // Uses the server without the plug-in. It listens on 50000 from its construction, so the
        // client is connected before listenOn() names the same port.
        RMonitorTCPServer server;
        Client client;
        QVERIFY(client.connected);
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, 5000);
        server.listenOn(50000);
        QCOMPARE(server.clientCount(), 1);
        server.setRunName(QStringLiteral("kept"));
        server.sendAll();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(client.lines.cbegin(), client.lines.cend(),
                                             [](const QString &l) { return l.startsWith("$B,-1,\"kept\""); }),
                                 5000);
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void stalledClient_isClosedOthersKeepReceiving()
    {
        startPlugin();
        Client reading;
        Client stalled;
        QVERIFY(reading.connected && stalled.connected);
        // The stalled client takes nothing off its socket: the server's unsent bytes pile up.
        stalled.socket.setReadBufferSize(1);
        stalled.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        // Only the reading client can be synced: the stalled one would not bring in the lines that
        // syncClients() waits for.
        QVERIFY(syncClients({&reading}));
        newRun();
        QTRY_COMPARE_WITH_TIMEOUT(reading.lines.size(), 2, 5000);
        // Must be set before the batches. QtTest fails the test if the announced message never
        // comes, so this line is the check that the stalled client was closed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("rmonitor: client .* closed: over")));
        // Batches of about 1 MB (loopback kernel buffers take a few MB), each sent once the
        // reading client has the previous one.
        for (int batch = 0; batch < 10; ++batch) {
            QJsonArray list;
            for (int i = 0; i < 20; ++i) {
                QJsonObject c = sidorova();
                // New transponders in every batch, such as 10307 for batch 3 and i 7, so that no
                // row counts as unchanged and each sends its three records.
                c.insert("transponderId", 10000 + batch * 100 + i);
                c.insert("name", QString(50000, QLatin1Char('a' + i)) + QStringLiteral(" Name"));
                list.append(c);
            }
            send(timing, QStringLiteral("refresh_run_results"), results(list));
            // Each batch adds 20 * 3 = 60 lines to the two of the new run: 62 after the first, 602
            // after the tenth.
            const int expected = 2 + (batch + 1) * 60;
            QTRY_VERIFY2_WITH_TIMEOUT(reading.lines.size() >= expected, qPrintable(QString::number(reading.lines.size())),
                                      10000);
        }
        send(gui, QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        QTRY_VERIFY_WITH_TIMEOUT(reading.lines.size() >= 2 + 10 * 60 + 2, 10000);
        QCOMPARE(reading.socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(stalled.lines.size() < reading.lines.size());
    }

    void seventeenthClient_isClosedAtOnce()
    {
        startPlugin();
        std::vector<std::unique_ptr<Client>> clients;
        QList<Client *> all;
        // Four from each address: the total is what runs out.
        for (int i = 0; i < 16; ++i) {
            clients.emplace_back(new Client(50000, QStringLiteral("127.0.0.%1").arg(1 + i / 4)));
            QVERIFY(clients.back()->connected);
            all.append(clients.back().get());
        }
        QVERIFY(syncClients(all));
        newRun();
        for (auto &c : clients)
            QTRY_COMPARE_WITH_TIMEOUT(c->lines.size(), 2, 5000);
        // A fifth address, so only the total of 16 can be the reason for the refusal. Its
        // connected flag is not checked, since the system may complete the connection before the
        // server closes it.
        Client extra(50000, QStringLiteral("127.0.0.5"));
        QTRY_COMPARE_WITH_TIMEOUT(extra.socket.state(), QAbstractSocket::UnconnectedState, 5000);
        send(gui, QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        // Two more lines for each of the sixteen show that turning the extra client away did not
        // disturb them.
        for (auto &c : clients)
            QTRY_COMPARE_WITH_TIMEOUT(c->lines.size(), 4, 5000);
        QVERIFY(extra.lines.isEmpty());
    }
};

void TestRMonitor::settingsPage_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The RMonitor settings page on the smallest screen.
void TestRMonitor::settingsPage_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // The page is built on its own, without a plug-in or server, as only its layout is examined.
    // An empty list means that no text was cut.
    SettingsPage page;
    const QStringList cut = TextFit::checkForm(&page, QStringLiteral("rmonitor-settingspage"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Classes with Q_OBJECT are declared in this .cpp, so the moc output has to be included here,
// after them.
QTEST_MAIN(TestRMonitor)
#include "tst_rmonitor.moc"
