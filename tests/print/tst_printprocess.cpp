// The print plug-in inside the real lapvane-qt: jobs come over the bus from a probe speaking as
// the senders' modules, PDFs and spooled print jobs are read from outside.
#include "lapvanepaths.h"
#include "printtesthelpers.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace TestSupport;

namespace {

// The popup's text as the window shows it, through the probe's control socket.
QString popUpText(const QString &control, const QString &log)
{
    // Numbers the requests popup1, popup2 and so on. The log keeps the answers to earlier calls
    // and the popup is polled many times, so a fixed tag would match an old answer.
    static int serial = 0;
    const QString tag = QStringLiteral("popup%1").arg(++serial);
    if (!sendToProbe(control, {{"widgets", QJsonArray{"popUp", "popUp/popUpText"}}, {"tag", tag}}))
        return QString();
    QString text;
    // The result of the wait is dropped on purpose: if no answer comes within 10 seconds, text
    // stays empty and the caller sees the same as for a hidden popup.
    waitFor([&] {
        for (const QJsonObject &line : eventsNamed(readJsonLines(log), "__widgets")) {
            if (line.value("tag").toString() != tag)
                continue;
            const QJsonObject widgets = line.value("widgets").toObject();
            // A hidden popup still counts as an answer. The wait ends at once with an empty text,
            // and the caller decides whether to ask again.
            if (widgets.value("popUp").toObject().value("visible").toBool())
                text = widgets.value("popUp/popUpText").toObject().value("text").toString();
            return true;
        }
        return false;
    }, 10000);
    return text;
}

// Runs one CUPS command, the first item as the program and the rest as its arguments. False covers
// a program that doesn't start, runs past 20 seconds, crashes or exits with a code other than 0.
bool runCups(const QStringList &command)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Both tests follow one course: write the template, start a host in a temporary folder, wait for
// "__control_ready", send through the socket, poll the log for the answer, send quit and wait for
// the exit. Messages name their sending module themselves, so one probe can speak for several.
class TestPrintProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void jobsFromTheBus()
    {
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-print-plugin.so")));
        const QString control = tmp.path() + QStringLiteral("/senders.sock");
        // The probe declares what it sends and receives here, before the host starts. An event
        // used further down has to be in one of these lists: "print_document" for the statistics,
        // "settings_dialog" for the answer.
        const QString log = app.addProbe(
            QStringLiteral("senders.so"),
            {{"moduleId", "print_preprocessor"}, {"controlSocket", control},
             {"sent", QJsonArray{"print_results", "print_document", "send_settings_dialogs"}},
             {"received", QJsonArray{"settings_dialog"}}});
        {
            // The template the results print with, written before the program starts.
            QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
            // The inner scope matters: QSettings writes its changes out at the latest when it is
            // destroyed, so the template is on disk before the host, another process, reads it.
            store.clear();
            PrintTest::writeTemplate(store, QStringLiteral("run"), 0,
                                     {PrintTest::textRecord(PrintTest::rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        }
        HostRun run(app);
        QVERIFY(run.start());
        // Nothing may be sent earlier, since the probe logs this event once its control socket can
        // be used.
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "__control_ready").isEmpty(); }, 20000));

        QVERIFY(sendToProbe(control, {{"module", "gui_interface"}, {"event", "send_settings_dialogs"}, {"payload", QJsonObject()}}));
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "settings_dialog").isEmpty(); }, 10000));
        const QJsonObject answer = eventsNamed(readJsonLines(log), "settings_dialog").first();
        QCOMPARE(answer.value("module").toString(), QStringLiteral("print_plugin"));
        // The host runs with the English translation.
        QCOMPARE(answer.value("payload").toObject().value("settingsCaption").toString(), QStringLiteral("Printing"));

        // A run's results as the run views' print preparation sends them.
        QJsonObject results = PrintTest::resultsPayload(3, 2);
        results.insert("templateName", "run");
        results.insert("makePDF", true);
        const QString pdf = tmp.filePath("run.pdf");
        results.insert("pdfFileName", pdf);
        QVERIFY(sendToProbe(control, {{"module", "print_preprocessor"}, {"event", "print_results"}, {"payload", results}}));
        // Polls the PDF's text rather than the file's existence, because a file that is still
        // being written already exists. The run's name in the text shows that the results got
        // through the template.
        QVERIFY(waitFor([&] { return PrintTest::pdfText(pdf).contains("Заезд 7"); }, 30000));

        // The statistics tab's table through the built-in "stats" template, on paper.
        if (PrintTest::haveCups()) {
            // The spooler may hold documents from earlier prints, so the test counts them first
            // and waits for exactly one more.
            const int before = PrintTest::spooledDocuments().size();
            QJsonArray rows;
            // Three rows, Модель1 to Модель3. Finding Модель3 on the paper below shows that the
            // table was printed down to its last row, and the caption that it began.
            for (int i = 1; i <= 3; ++i)
                rows.append(QJsonArray{QJsonObject{{"type", "int"}, {"printValue", QString::number(i)}, {"value", i}},
                                       QJsonObject{{"type", "string"}, {"printValue", QStringLiteral("Модель%1").arg(i)}}});
            const QJsonObject stats{{"templateName", "stats"},
                                    {"cars_stats", QJsonObject{{"tableCaption", "Статистика по машинам"},
                                                               {"tableHeaders", QJsonArray{QJsonObject{{"caption", "#"}},
                                                                                           QJsonObject{{"caption", "Модель"}}}},
                                                               {"tableData", rows}}}};
            QVERIFY(sendToProbe(control, {{"module", "stats_plugin"}, {"event", "print_document"}, {"payload", stats}}));
            QVERIFY(waitFor([&] { return PrintTest::spooledDocuments().size() == before + 1; }, 30000));
            const QString text = PrintTest::pdfText(PrintTest::spooledDocuments().last());
            QVERIFY(text.contains("Статистика по машинам") && text.contains("Модель3"));
        }
        QVERIFY(sendToProbe(control, {{"quit", true}}));
        QVERIFY(run.waitForExit(20000));
    }

    // A run's results sent as "Печать F8" sends them, and the print cannot go out: the operator
    // reads why in the main window's popup, the system log keeps it, the bus hears "print_failed".
    void failedPrint_toldInPopUpAndSystemLog_data()
    {
        // "trouble" selects the branch that sets up the failure; "why" is the part of the message
        // looked for in three places: the bus, the popup and the system log.
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("why");
        QTest::newRow("no printer set up") << "no printer" << "No printer is set up";
        QTest::newRow("printer stopped") << "stopped" << "The printer \"Office_PDF\" is stopped";
        QTest::newRow("printer rejects jobs") << "rejecting" << "The printer \"Office_PDF\" does not accept jobs";
        // This row has no branch of its own by name: the final else below takes it, and would take
        // a new row with an unknown trouble too.
        QTest::newRow("file cannot be written") << "read-only folder" << "could not be opened for writing";
    }
    void failedPrint_toldInPopUpAndSystemLog()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, why);
        // The rows of this test run one after another in one process, so what an earlier row left
        // in the data folder is removed before the new host starts.
        QDir(LapvanePaths::dataDir()).removeRecursively();
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        for (const char *plugin : {"lapvane-print-plugin.so", "lapvane-main-gui-plugin.so", "lapvane-database-plugin.so"})
            QVERIFY(app.addPlugin(QString::fromLatin1(plugin)));
        const QString control = tmp.path() + QStringLiteral("/senders.sock");
        const QString log = app.addProbe(
            QStringLiteral("senders.so"), {{"moduleId", "print_preprocessor"}, {"controlSocket", control},
                                           {"sent", QJsonArray{"print_results"}}, {"received", QJsonArray{"print_failed"}}});
        {
            QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
            store.clear();
            PrintTest::writeTemplate(store, QStringLiteral("run"), 0,
                                     {PrintTest::textRecord(PrintTest::rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        }
        QJsonObject results = PrintTest::resultsPayload(3, 2);
        results.insert("templateName", "run");
        HostRun run(app);
        // The changed environment goes to the host alone. The cupsdisable and cupsreject calls run
        // with the test's own environment and reach the server that with-cupsd.sh provides.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (trouble == QLatin1String("no printer")) {
            // A print server nobody answers at: no queue at all.
            env.insert("CUPS_SERVER", tmp.filePath("no-cupsd.sock"));
        } else if (trouble == QLatin1String("stopped")) {
            // Checked before the command below, so that without the private server the row is
            // skipped and no queue is changed.
            if (!PrintTest::haveCups())
                QSKIP("needs the private cupsd of with-cupsd.sh");
            QVERIFY(runCups({"cupsdisable", "Office_PDF"}));
        } else if (trouble == QLatin1String("rejecting")) {
            // Idle and enabled, but its queue refuses new jobs.
            if (!PrintTest::haveCups())
                QSKIP("needs the private cupsd of with-cupsd.sh");
            QVERIFY(runCups({"cupsreject", "Office_PDF"}));
        } else {
            // Root writes wherever a folder's mode says no; /proc takes a new file from nobody.
            QString folder = QStringLiteral("/proc");
            if (geteuid() != 0) {
                folder = tmp.filePath("read-only");
                QVERIFY(QDir().mkpath(folder));
                // Read and execute without write: the folder can be entered and listed, but no new
                // file can be created in it, so opening the PDF fails.
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            }
            results.insert("makePDF", true);
            results.insert("pdfFileName", folder + QStringLiteral("/Заезд 7.pdf"));
        }
        // Has to come before start(), because QProcess hands the environment over when it launches
        // the program.
        run.process().setProcessEnvironment(env);
        QVERIFY(run.start());
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "__control_ready").isEmpty(); }, 20000));
        QVERIFY(sendToProbe(control, {{"module", "print_preprocessor"}, {"event", "print_results"}, {"payload", results}}));
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "print_failed").isEmpty(); }, 30000));
        const QString told = eventsNamed(readJsonLines(log), "print_failed").first().value("payload").toObject()
                                 .value("message").toString();
        QVERIFY2(told.contains(why), qPrintable(told));

        QString shown;
        // The popup may appear later than the bus message, so it is asked for again until it holds
        // the reason. Each try sends a new request, and shown keeps the last text for the check of
        // its beginning.
        QVERIFY(waitFor([&] { return (shown = popUpText(control, log)).contains(why); }, 20000));
        QVERIFY2(shown.startsWith(QStringLiteral("Nothing was printed:")), qPrintable(shown));
        // The queue's state lives in the print server and outlasts the host, so the queue is
        // opened again for the prints that follow.
        if (trouble == QLatin1String("stopped"))
            QVERIFY(runCups({"cupsenable", "Office_PDF"}));
        if (trouble == QLatin1String("rejecting"))
            QVERIFY(runCups({"cupsaccept", "Office_PDF"}));

        // The log is read after the host has exited, when it writes no more lines.
        QVERIFY(sendToProbe(control, {{"quit", true}}));
        QVERIFY(run.waitForExit(30000));
        const QDate today = QDate::currentDate();
        // The file is named by day within the year's folder: 12 October 2026 gives
        // "/12_10_2026.syslog".
        QFile sysLog(LapvanePaths::logsYearDir(today) + today.toString("/dd_MM_yyyy") + ".syslog");
        QVERIFY2(sysLog.open(QIODevice::ReadOnly), qPrintable(sysLog.fileName()));
        const QString lines = QString::fromUtf8(sysLog.readAll());
        bool logged = false;
        // The log escapes quotes, so "Office_PDF" is looked for as \"Office_PDF\". The replacement
        // works on a copy of why, as replace() changes its string and a second line would
        // otherwise be compared with doubly escaped text.
        for (const QString &line : lines.split('\n'))
            logged = logged || (line.contains(" print_plugin: print_error\t") && line.contains(QString(why).replace("\"", "\\\"")));
        QVERIFY2(logged, qPrintable(lines));
    }
};

QTEST_MAIN(TestPrintProcess)
#include "tst_printprocess.moc"
