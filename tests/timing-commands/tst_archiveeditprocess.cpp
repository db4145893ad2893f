// An edit of a closed run in the runs archive, inside the real lapvane-qt with the database,
// timing, main window and print plug-ins: the stored rows (read with sqlite3), the Records dock
// and a print of the run (read back from the private cupsd's spool as text) follow it at once,
// without another run being loaded first.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "printtesthelpers.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Reads the log afresh on each call, so a caller that polls sees the lines written since. Payloads
// keep the log's order, which makes last() the newest. The module filter keeps out an event of the
// same name sent by another module.
QList<QJsonObject> named(const QString &log, const QString &event, const QString &module = QStringLiteral("timing_plugin"))
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : eventsNamed(readJsonLines(log), event)) {
        if (o.value("module").toString() == module)
            out.append(o.value("payload").toObject());
    }
    return out;
}

QJsonObject busCommand(const QString &event, const QJsonObject &payload = QJsonObject())
{
    return {{"module", "desk_probe"}, {"event", event}, {"payload", payload}};
}

QJsonObject hit(int transponderId, qint64 ts)
{
    return {{"transponderId", transponderId}, {"hitTimestamp", ts}, {"lineId", 0}, {"batteryVoltage", 3000}};
}

// Ties transponder 100 to kart 7 and 101 to kart 8; the passings below use these two numbers.
const QJsonArray carsList{QJsonObject{{"id", 1}, {"num", "7"}, {"name", "Sodi"}, {"transponderId", 100}},
                          QJsonObject{{"id", 2}, {"num", "8"}, {"name", "Sodi"}, {"transponderId", 101}}};

QString sqlite(const QString &sql)
{
    return sqliteQuery(LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"), sql);
}

// The Records dock's rows as the window shows them.
QStringList recordsDock(const QString &control, const QString &log)
{
    // A number that grows with each call gives every request its own tag. The log keeps the
    // answers to earlier requests, and without the tag a poll could take an old state of the dock
    // for the present one.
    static int serial = 0;
    const QString tag = QStringLiteral("records%1").arg(++serial);
    if (!sendToProbe(control, {{"widgets", QJsonArray{"tvTopDayResults"}}, {"cells", true}, {"tag", tag}}))
        return {};
    QStringList rows;
    // The first answer with this tag ends the wait, even when the table has no rows. A timeout
    // gives an empty list too, so callers poll again until the text they want is there.
    waitFor([&] {
        for (const QJsonObject &line : eventsNamed(readJsonLines(log), "__widgets")) {
            if (line.value("tag").toString() != tag)
                continue;
            for (const QJsonValue &row : line.value("widgets").toObject().value("tvTopDayResults").toObject().value("cells").toArray()) {
                QStringList cells;
                for (const QJsonValue &c : row.toArray())
                    cells.append(c.toString());
                rows.append(cells.join(QLatin1Char('|')));
            }
            return true;
        }
        return false;
    }, 10000);
    return rows;
}

} // namespace

class TestArchiveEditProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void archiveEdit_storedAtOnce_recordsDockAndPrintFollow();
};

void TestArchiveEditProcess::init()
{
    // The stored runs and both plug-ins' settings go before the host starts, so the only run in
    // the database is the one made here.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("database_plugin")).clear();
}

void TestArchiveEditProcess::archiveEdit_storedAtOnce_recordsDockAndPrintFollow()
{
    QVERIFY2(PrintTest::haveCups(), "runs beside the private cupsd of tests/print/with-cupsd.sh");
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    for (const char *plugin : {"lapvane-database-plugin.so", "lapvane-timing-plugin.so", "lapvane-main-gui-plugin.so",
                               "lapvane-print-plugin.so"})
        QVERIFY(app.addPlugin(QString::fromLatin1(plugin)));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    // The probe plays the rest of the desk: it sends the listed commands, logs the listed events,
    // and answers read_cars_list with the two karts by itself.
    const QString log = app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "transponder_hit", "close_run", "load_run_from_archive", "delete_hit", "reject_hit",
                             "update_results_data", "print_run"}},
         {"received", QJsonArray{"read_cars_list", "refresh_run_info", "refresh_run_results", "run_updated", "run_saved_to_db",
                                 "top_results_info", "start_decoder_server", "print_results"}},
         {"actions", QJsonArray{QJsonObject{{"on", "read_cars_list"},
                                            {"send", QJsonObject{{"module", "gui_interface"},
                                                                 {"event", "cars_list_changed"},
                                                                 {"payload", QJsonObject{{"cars", carsList}}}}}}}}});
    {
        // The print plug-in's settings are written before the host starts, so that it finds a
        // layout when it loads.
        QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
        store.clear();
        PrintTest::writeDefaultLayout(store);
    }
    HostRun run(app);
    QVERIFY(run.start());
    // The timing plug-in asks for the decoder server after it has taken a cars list, so from here
    // on the karts are known. The control socket has its own sign of being ready.
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 30000));
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "__control_ready").isEmpty(); }, 10000));

    // Заезд №3: kart 7 laps 40.456 and 45.000, kart 8 laps 50.000 and 52.000.
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Заезд №3"}})));
    QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 10000));
    const int runId = named(log, "refresh_run_info").last().value("runId").toInt();
    // One second ahead of the clock, so the first passings fall after the run's start.
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", {{"hits", QJsonArray{hit(100, t0), hit(101, t0 + 500)}}})));
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", {{"hits", QJsonArray{hit(100, t0 + 40456), hit(101, t0 + 50500)}}})));
    // Kart 7 passes at 0, 40456 and 85456 ms, which gives laps of 40456 and 45000. Kart 8 passes
    // at 500, 50500 and 102500 ms, which gives 50000 and 52000.
    QVERIFY(sendToProbe(control, busCommand("transponder_hit",
                                            {{"hits", QJsonArray{hit(100, t0 + 85456), hit(101, t0 + 102500)}}})));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> r = named(log, "refresh_run_results");
        return !r.isEmpty() && r.last().value("results").toArray().size() == 2;
    }, 10000));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(waitFor([&] { return named(log, "run_saved_to_db").size() == 1; }, 20000));
    QCOMPARE(sqlite(QStringLiteral("SELECT min(best_lap_time) FROM run_results WHERE run_db_id=%1").arg(runId)),
             QStringLiteral("40456"));
    // The dock must show 40.456 first; otherwise its absence after the edits would prove nothing.
    QVERIFY(waitFor([&] { return recordsDock(control, log).join('\n').contains("40.456"); }, 20000));

    // Opened from the archive: the passing that ended kart 7's 40.456 lap is deleted (his laps
    // join into one of 85.456), kart 8's 50.000 is rejected, kart 7 is renamed. Kart 8's 52.000
    // is the day's best now.
    const int updatesBefore = named(log, "run_updated").size();
    QVERIFY(sendToProbe(control, busCommand("load_run_from_archive", {{"id", runId}})));
    QJsonObject archived;
    QVERIFY(waitFor([&] {
        // The live run sent events of the same name and run id earlier, so fromArchive picks out
        // the opened copy; the last match is kept.
        for (const QJsonObject &r : named(log, "refresh_run_results")) {
            if (r.value("fromArchive").toBool() && r.value("runId").toInt() == runId)
                archived = r;
        }
        return !archived.isEmpty();
    }, 10000));
    auto lapOf = [&](qint64 lapTime) {
        int id = -1;
        // Only updates logged after the archive load was asked for are searched, so the ids belong
        // to the laps of the opened run. The last match wins, and -1 means that no such lap was
        // reported yet.
        const QList<QJsonObject> updates = named(log, "run_updated").mid(updatesBefore);
        for (const QJsonObject &u : updates) {
            for (const QJsonValue &v : u.value("laps").toArray()) {
                if (v.toObject().value("lapTime").toVariant().toLongLong() == lapTime)
                    id = v.toObject().value("lapId").toInt(-1);
            }
        }
        return id;
    };
    QVERIFY(waitFor([&] { return lapOf(40456) >= 0 && lapOf(50000) >= 0; }, 10000));
    int kart7 = -1;
    for (const QJsonValue &v : archived.value("results").toArray()) {
        // The competitor is found by his best lap, since the results carry ids of the plug-in's
        // own and not the kart numbers.
        if (v.toObject().value("bestLapTime").toInt() == 40456)
            kart7 = v.toObject().value("competitorId").toInt(-1);
    }
    QVERIFY(kart7 != -1);
    QVERIFY(sendToProbe(control, busCommand("delete_hit", {{"runId", runId}, {"runLapId", lapOf(40456)}})));
    // lapOf() searches the log's history, so the 50000 lap is found whatever the delete before it
    // has changed.
    QVERIFY(sendToProbe(control, busCommand("reject_hit", {{"runId", runId}, {"runLapId", lapOf(50000)}})));
    QVERIFY(sendToProbe(control, busCommand("update_results_data", {{"runId", runId}, {"competitorId", kart7},
                                                                    {"name", "Петров Олег"}, {"runGuid", ""}})));
    // Counted before the print is asked for, so that exactly one more document can be waited for
    // later.
    const int spooled = PrintTest::spooledDocuments().size();
    QVERIFY(sendToProbe(control, busCommand("print_run", {{"runId", runId}})));

    // Stored at once, with no other run loaded: the run's rows, the Records dock and the records
    // the timing service keeps.
    QVERIFY2(waitFor([&] {
        // Kart 7 is left with 40456 + 45000 = 85456 and kart 8 with 52000 once his 50000 is
        // rejected, so the run's minimum becomes 52000.
        return sqlite(QStringLiteral("SELECT min(best_lap_time) FROM run_results WHERE run_db_id=%1").arg(runId))
            == QLatin1String("52000");
    }, 20000), qPrintable(sqlite(QStringLiteral("SELECT competitor_id,name,best_lap_time FROM run_results"))));
    QVERIFY(waitFor([&] {
        return sqlite(QStringLiteral("SELECT name FROM run_results WHERE run_db_id=%1 AND competitor_id=%2").arg(runId).arg(kart7))
            == QString::fromUtf8("Петров Олег");
    }, 20000));
    QStringList dock;
    QVERIFY2(waitFor([&] {
        dock = recordsDock(control, log);
        // The first row must be the new best, and the deleted lap must be gone from every row, not
        // just from the top.
        return !dock.isEmpty() && dock.first().contains("52.000") && !dock.join('\n').contains("40.456");
    }, 20000), qPrintable(dock.join('\n')));
    QVERIFY(waitFor([&] {
        // The last event counts, because earlier ones still carry the 40456 record.
        const QList<QJsonObject> info = named(log, "top_results_info");
        return !info.isEmpty() && info.last().value("topResult").toObject().value("bestLapTime").toInt() == 52000;
    }, 20000));

    // A print asked for right away: it shows the run, the day's best and the record as the edits
    // left them.
    QVERIFY(waitFor([&] { return PrintTest::spooledDocuments().size() == spooled + 1; }, 30000));
    const QString text = PrintTest::pdfText(PrintTest::spooledDocuments().last());
    // The two words of the name are looked for apart, so a line break between them in the table
    // does no harm. 1:25.456 is kart 7's joined lap of 85456 ms.
    QVERIFY2(text.contains(QString::fromUtf8("Петров")) && text.contains(QString::fromUtf8("Олег")) && text.contains("52.000")
                 && text.contains("1:25.456"), qPrintable(text));
    // In the interface's language: the host runs in English unless told otherwise.
    QVERIFY2((text.contains(QString::fromUtf8("Лучшие результаты дня")) || text.contains("Best results of the day"))
                 && (text.contains(QString::fromUtf8("Рекорд трассы")) || text.contains("Track record")),
             qPrintable(text));
    // Both decimal signs are tried, since the printed form may follow the locale.
    QVERIFY2(!text.contains("40.456") && !text.contains("40,456"), qPrintable(text));

    // A rename alone, as the archive's results page sends it: stored at once too.
    int kart8 = -1;
    // The run has two competitors, so the one who is not kart 7 is kart 8.
    for (const QJsonValue &v : archived.value("results").toArray()) {
        if (v.toObject().value("competitorId").toInt(-1) != kart7)
            kart8 = v.toObject().value("competitorId").toInt(-1);
    }
    QVERIFY(sendToProbe(control, busCommand("update_results_data", {{"runId", runId}, {"competitorId", kart8},
                                                                    {"name", "Сидорова Анна"}, {"runGuid", ""}})));
    QVERIFY(waitFor([&] {
        return sqlite(QStringLiteral("SELECT name FROM run_results WHERE run_db_id=%1 AND competitor_id=%2").arg(runId).arg(kart8))
            == QString::fromUtf8("Сидорова Анна");
    }, 20000));
    // Sorted by best lap, 52000 comes before 85456. The second rename must have left the first one
    // and both lap times as they were.
    QCOMPARE(sqlite(QStringLiteral("SELECT name,best_lap_time FROM run_results WHERE run_db_id=%1 ORDER BY best_lap_time").arg(runId)),
             QString::fromUtf8("Сидорова Анна|52000\nПетров Олег|85456"));

    // The host must also end by itself with code 0 after the edits.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

QTEST_MAIN(TestArchiveEditProcess)
#include "tst_archiveeditprocess.moc"
