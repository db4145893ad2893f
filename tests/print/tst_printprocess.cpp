// The print plug-in inside the real lapvane-qt: jobs come over the bus from a probe speaking as
// the senders' modules, PDFs and spooled print jobs are read from outside.
#include "printtesthelpers.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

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
        const QString log = app.addProbe(
            QStringLiteral("senders.so"),
            {{"moduleId", "print_preprocessor"}, {"controlSocket", control},
             {"sent", QJsonArray{"print_results", "print_document", "send_settings_dialogs"}},
             {"received", QJsonArray{"settings_dialog"}}});
        {
            // The template the results print with, written before the program starts.
            QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
            store.clear();
            PrintTest::writeTemplate(store, QStringLiteral("run"), 0,
                                     {PrintTest::textRecord(PrintTest::rect(1000, 1000, 19000, 3000), "%_RUNNAME")});
        }
        HostRun run(app);
        QVERIFY(run.start());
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
        QVERIFY(waitFor([&] { return PrintTest::pdfText(pdf).contains("Заезд 7"); }, 30000));

        // The statistics tab's table through the built-in "stats" template, on paper.
        if (PrintTest::haveCups()) {
            const int before = PrintTest::spooledDocuments().size();
            QJsonArray rows;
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
};

QTEST_MAIN(TestPrintProcess)
#include "tst_printprocess.moc"
