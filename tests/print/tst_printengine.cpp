/*
 * Tests the print path below the single elements: time and gap texts, loading templates from the
 * settings store, the footer, placeholders, and jobs from the plugin's slot to the finished PDF or
 * print queue. Templates go into the store first, then a job naming one of them is sent, and the
 * result is read back from the PDF. Several tests depend on timing: they look at the PDF while it
 * is still being written, to show that events are served, that jobs wait for each other and that
 * closing the plugin completes the file. All tests share one store, emptied before each.
 */
#include "abstractprintelement.h"
#include "lapvaneprintplugin.h"
#include "printengine.h"
#include "printjobrunner.h"
#include "printrenderer.h"
#include "printtemplatestore.h"
#include "printtesthelpers.h"
#include "textprintelement.h"

#include <QDateTime>
#include <QDir>
#include <QGraphicsTextItem>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

using namespace PrintTest;

namespace {

// A PDF is finished once its trailer is written.
bool pdfComplete(const QString &file)
{
    // Also false while the file does not exist or cannot be opened, so callers that need to tell
    // "not started" from "half written" check for existence first. trimmed drops the line break
    // that may follow the end marker.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith("%%EOF");
}

// What the sheets say, without the print time (it differs between two prints).
QString sheetsText(const QString &pdf)
{
    // Drops the whole line holding the print time, so anything the footer puts on that same line
    // is left out of the comparison too.
    QStringList kept;
    for (const QString &line : pdfText(pdf, true).split(QLatin1Char('\n')))
        if (!line.contains(QStringLiteral("Время печати")))
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

} // namespace

// Each slot leaves its PDF in the shared temporary folder, so file names have to be unique across
// the class: some tests take the mere existence of a file as the sign that printing has begun.
class TestPrintEngine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QSettings *store = nullptr;

    QString pdfPath(const QString &name) const { return tmp.filePath(name + QStringLiteral(".pdf")); }

    // Sends one job through the plug-in, as a sender on the bus would, and waits until its
    // thread has been cleaned up.
    bool runJob(LapvanePrintPlugin &plugin, const QString &event, const QJsonObject &payload,
                const QString &module = QStringLiteral("print_preprocessor"))
    {
        // Created before the slot is called so that a job ending at once is still counted; wait
        // alone would miss a signal that came before it.
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        plugin.pluginSlot(module, event, payload);
        return done.wait(30000) || done.count() > 0;
    }

    // A long run's results with its laps: about a hundred sheets.
    QJsonObject longRun(const QString &pdf)
    {
        // Calling this also writes the "long" template into the store, so it must be called before
        // the job starts and again after the store has been cleared. Sixty competitors with 300
        // laps each keep a print busy long enough for the timing tests to catch it midway.
        writeResultsWithLapsTemplate(*store, QStringLiteral("long"));
        QJsonObject job = resultsPayload(60, 300);
        // The same results are supplied under a second key, so the template finds them as the
        // run's results too.
        job.insert("runResults", job.value("runResultsQual"));
        job.insert("templateName", "long");
        job.insert("makePDF", true);
        job.insert("pdfFileName", pdf);
        return job;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Loaded once for the whole class, before any text is measured or printed.
        loadTahoma();
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    }
    void cleanupTestCase() { delete store; }
    void init()
    {
        // Removes the templates left by the previous test and the built-in ones its plugin wrote.
        // The sync makes the empty store visible to the separate settings objects used while
        // printing.
        store->clear();
        store->sync();
    }

    void formatTime_data()
    {
        // Leading units that are zero are dropped, and the first unit shown has no padding unless
        // it is the seconds: 5 gives 00.005 and 61234 gives 1:01.234. With hours present the
        // minutes get two digits: 3723004 = 3600000 + 120000 + 3000 + 4 gives 1:02:03.004. Zero
        // and negative times give an empty text.
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("negative") << -5 << QString();
        QTest::newRow("ms") << 5 << QStringLiteral("00.005");
        QTest::newRow("below minute") << 59999 << QStringLiteral("59.999");
        QTest::newRow("minute") << 60000 << QStringLiteral("1:00.000");
        QTest::newRow("minute no leading zero") << 61234 << QStringLiteral("1:01.234");
        QTest::newRow("hour") << 3600000 << QStringLiteral("1:00:00.000");
        QTest::newRow("hour parts") << 3723004 << QStringLiteral("1:02:03.004");
    }
    void formatTime()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(AbstractPrintElement::formatTime(ms), text);
    }

    void formatGap_data()
    {
        // One integer carries three kinds of gap. Positive values are milliseconds, -1 to -99999
        // are laps, and from -100000 down they are sectors in steps of 100000, with the remainder
        // dropped: -250000 gives 2 sectors. The rows at -99999 and -100000 sit on either side of
        // that border.
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("time") << 1234 << QStringLiteral("+01.234");
        QTest::newRow("two laps") << -2 << QStringLiteral("+2 кр.");
        QTest::newRow("most laps") << -99999 << QStringLiteral("+99999 кр.");
        QTest::newRow("one sector") << -100000 << QStringLiteral("+1 сект.");
        QTest::newRow("sectors round down") << -250000 << QStringLiteral("+2 сект.");
    }
    void formatGap()
    {
        QFETCH(int, gap);
        QFETCH(QString, text);
        QCOMPARE(AbstractPrintElement::formatGap(gap), text);
    }

    void store_builtInTemplatesOnFirstStartOnly()
    {
        {
            // The inner block destroys the plugin before the store is read, so whatever it writes
            // while starting or closing is included.
            LapvanePrintPlugin plugin;
        }
        store->sync();
        QStringList groups = store->childGroups();
        groups.sort();
        // The designer lays out and saves "default" as well.
        QCOMPARE(groups, QStringList({"default", "race_results", "startinggrid", "stats"}));
        store->beginGroup(QStringLiteral("startinggrid"));
        QCOMPARE(store->value("pageLayout").toInt(), 0);
        // A built-in template on a standard sheet must not store a custom width.
        QVERIFY(!store->contains("customWidth"));
        const QJsonObject grid = QJsonDocument::fromJson(store->value("item0").toString().toUtf8()).object();
        QCOMPARE(grid.value("itemType").toString(), QStringLiteral("starting_grid"));
        QCOMPARE(grid.value("inRowCount").toInt(), 2);
        const QJsonObject title = QJsonDocument::fromJson(store->value("item1").toString().toUtf8()).object();
        QVERIFY(title.value("textValue").toString().contains("<span style=\" font-weight:600;\">%_RUNNAME</span>"));
        store->endGroup();

        // A changed built-in template survives the next start.
        store->setValue(QStringLiteral("stats/item0"), QStringLiteral("changed"));
        store->sync();
        {
            LapvanePrintPlugin plugin;
        }
        store->sync();
        QCOMPARE(store->value(QStringLiteral("stats/item0")).toString(), QStringLiteral("changed"));
    }

    void store_pagesAndElementsLoadInSavedOrder()
    {
        // Eleven elements and twelve extra pages push the numbering past 9. In text order 10 sorts
        // before 2, so a loader that relied on the order of the store's keys would fail here,
        // while one with ten or fewer entries would pass.
        QList<QJsonObject> first;
        for (int i = 0; i < 11; ++i)
            first << textRecord(rect(0, i * 100, 1000, 100), QStringLiteral("E%1").arg(i));
        QList<QList<QJsonObject>> pages;
        for (int k = 0; k < 12; ++k)
            pages << QList<QJsonObject>{textRecord(rect(0, 0, 1000, 100), QStringLiteral("P%1").arg(k))};
        writeTemplate(*store, QStringLiteral("many"), 0, first, pages);
        // A stray plain-text key and a stray element record of any name.
        store->setValue(QStringLiteral("many/note"), QStringLiteral("not json"));

        PrintEngine engine;
        engine.loadTemplate(store, QStringLiteral("many"));
        PrintRenderer *r = engine.renderer;
        // The first page plus twelve extra ones. Page 0 is the first page, so extra page k is
        // found at index k + 1.
        QCOMPARE(r->pageCount(), 13);
        QCOMPARE(r->firstPageElements.size(), 11);
        for (int i = 0; i < 11; ++i)
            QCOMPARE(static_cast<TextPrintElement *>(r->firstPageElements.at(i))->textValue, QStringLiteral("E%1").arg(i));
        for (int k = 0; k < 12; ++k) {
            const auto els = r->pageElements(k + 1);
            QCOMPARE(els.size(), 1);
            QCOMPARE(static_cast<TextPrintElement *>(els.first())->textValue, QStringLiteral("P%1").arg(k));
        }
        // Although thirteen pages were added while loading, the renderer has to end up back on the
        // first one, where printing and editing begin.
        QCOMPARE(r->currentPage, 0);
        QCOMPARE(r->templateName, QStringLiteral("many"));
    }

    void store_recordWithoutRectAndUnknownTypes()
    {
        // Two incomplete records: a text without a rectangle, which is kept with an empty
        // rectangle at the origin, and an unknown type, which is left out, so one element remains.
        writeTemplate(*store, QStringLiteral("odd"), 1,
                      {QJsonObject{{"itemType", "text"}, {"textValue", "x"}},
                       QJsonObject{{"itemType", "hologram"}}},
                      {}, QSizeF(8000, 20000));
        PrintEngine engine;
        engine.loadTemplate(store, QStringLiteral("odd"));
        QCOMPARE(engine.renderer->firstPageElements.size(), 1);
        QCOMPARE(engine.renderer->firstPageElements.first()->itemRect, QRectF(0, 0, 0, 0));
        QVERIFY(!engine.renderer->firstPageElements.first()->empty);
        // The size was stored as 8000 × 20000 with orientation 1, so width and height are swapped
        // on the page.
        QCOMPARE(engine.renderer->pageRect, QRectF(0, 0, 20000, 8000));
    }

    void renderer_footerPlacement_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no web address (default)") << QString();
        QTest::newRow("track's web address") << QStringLiteral("karting.example");
    }
    void renderer_footerPlacement()
    {
        QFETCH(QString, address);
        // The address has to be in the store before the renderer is built. An empty one is never
        // written, so that data row covers the case of a missing setting.
        if (!address.isEmpty())
            store->setValue(QString::fromLatin1(PrintTemplateStore::keyFooterWebAddress), address);
        store->sync();
        PrintRenderer r;
        r.setOrientation(0);
        r.setPageSize(QSizeF(21000, 29700));
        const QRectF footer = r.footerItem->sceneBoundingRect();
        const QRectF time = r.printTimeItem->sceneBoundingRect();
        // The footer keeps 30 units from the right and bottom edges: 21000 - 30 = 20970 and 29700
        // - 30 = 29670. The print time starts at the left edge on the same base line.
        QCOMPARE(footer.right(), 20970.0);
        QCOMPARE(footer.bottom(), 29670.0);
        QCOMPARE(time.left(), 0.0);
        QCOMPARE(time.bottom(), 29670.0);
        QVERIFY(r.printTimeItem->toPlainText().startsWith(QStringLiteral("Время печати: ")));
        QCOMPARE(r.footerItem->toPlainText(),
                 address.isEmpty() ? QStringLiteral("Работает на Lapvane") : QStringLiteral("Работает на Lapvane ") + address);

        // A sheet 8000 wide has no room for both texts, so the print time goes and the footer is
        // cut to its short form. The limit is the right margin, 8000 - 30, plus half a unit for
        // rounding.
        r.setPageSize(QSizeF(8000, 29700));
        QVERIFY(r.printTimeItem->toPlainText().isEmpty());
        QCOMPARE(r.footerItem->toPlainText(), address.isEmpty() ? QStringLiteral("Lapvane") : address);
        QVERIFY(r.footerItem->sceneBoundingRect().right() <= 7970.5);

        // When even the short form does not fit, the footer stays empty and does not run over the
        // edge.
        r.setPageSize(QSizeF(1000, 29700));
        QVERIFY(r.footerItem->toPlainText().isEmpty());
    }

    void renderer_pagesAndClear()
    {
        PrintRenderer r;
        auto *a = new TextPrintElement;
        r.addElement(a);
        r.addPage();
        auto *b = new TextPrintElement;
        r.addElement(b);
        r.addPage();
        // The third page is current and empty. Removing it leaves two pages and makes the second
        // current again, so b is back in the scene while a, on the first page, is not.
        r.removePage();
        QCOMPARE(r.pageCount(), 2);
        QCOMPARE(r.currentPage, 1);
        QVERIFY(b->scene() == &r);
        QVERIFY(a->scene() == nullptr);
        // Any element will do here: the test just needs a pointer that is not null, to see
        // clearTemplate reset it. A pointer left over from the old template would otherwise be
        // used by the next job.
        r.topTodayElement = b;
        r.clearTemplate();
        QVERIFY(r.topTodayElement == nullptr);
        // The frame, footer and print time belong to the renderer and not to the template, so they
        // outlive the clearing, and one page is always left to work on.
        QVERIFY(r.frameItem && r.footerItem && r.printTimeItem);
        QCOMPARE(r.pageCount(), 1);
    }

    void job_defaultTemplateFromStore_data()
    {
        QTest::addColumn<bool>("withDefault");
        QTest::newRow("defaultTemplate race_results") << true;
        QTest::newRow("no defaultTemplate, no default group") << false;
    }
    void job_defaultTemplateFromStore()
    {
        QFETCH(bool, withDefault);
        // The plugin comes first because its start writes the built-in templates. The test then
        // either names one of them as the default or removes the "default" group.
        LapvanePrintPlugin plugin;
        if (withDefault)
            store->setValue(QStringLiteral("defaultTemplate"), QStringLiteral("race_results"));
        else
            store->remove(QStringLiteral("default"));
        store->sync();
        const QString pdf = pdfPath(QStringLiteral("default-%1").arg(withDefault));
        // The job names no template, so the store decides. Without any default the job still
        // prints one sheet with just the footer texts, and the race name and date sent along
        // appear nowhere.
        QJsonObject job{{"makePDF", true},
                        {"pdfFileName", pdf},
                        {"printParams", QJsonObject{{"_RACENAME", "Кубок осени"}, {"_RACEDATE", "12.10.2026"}}}};
        QVERIFY(runJob(plugin, QStringLiteral("print_document"), job, QStringLiteral("race_plugin")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pdf), 10000);
        const QString text = pdfText(pdf);
        QCOMPARE(pdfPages(pdf), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("Время печати: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Работает на Lapvane")));
        QVERIFY(!text.contains(QStringLiteral(".example")));
        QCOMPARE(text.contains(QStringLiteral("Кубок осени")), withDefault);
        QCOMPARE(text.contains(QStringLiteral("12.10.2026")), withDefault);
    }

    void text_placeholders_data()
    {
        QTest::addColumn<QString>("textValue");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QJsonArray>("comments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("string, number, unknown")
            << QStringLiteral("%_RUNNAME %N %X") << QJsonObject{{"_RUNNAME", "Заезд 7"}, {"N", 12}} << QJsonArray()
            << QStringList{QStringLiteral("Заезд 7 12 %X")};
        QTest::newRow("bool") << QStringLiteral("Значение %B") << QJsonObject{{"B", true}} << QJsonArray()
                              << QStringList{QStringLiteral("Значение true")};
        // QJsonObject goes through its keys in sorted order, so _RUN is replaced before _RUNNAME.
        // That turns %_RUNNAME into R followed by the untouched rest, NAME. Parameter names that
        // begin with another parameter's name are affected by this.
        QTest::newRow("key order") << QStringLiteral("%_RUNNAME") << QJsonObject{{"_RUN", "R"}, {"_RUNNAME", "full"}}
                                   << QJsonArray() << QStringList{QStringLiteral("RNAME")};
        // The seconds are made from local time and the expected texts are local time as well, so
        // the test gives the same result in every time zone.
        const qint64 t1 = QDateTime(QDate(2026, 10, 12), QTime(14, 5, 9)).toSecsSinceEpoch();
        const qint64 t2 = QDateTime(QDate(2026, 10, 12), QTime(14, 7, 30)).toSecsSinceEpoch();
        QTest::newRow("comments")
            << QStringLiteral("<p>%_COMMENTS</p>") << QJsonObject()
            << QJsonArray{QJsonObject{{"commentTime", t1}, {"commentText", "Жёлтый флаг"}},
                          QJsonObject{{"commentTime", t2}, {"commentText", "Старт"}}}
            << QStringList{QStringLiteral("14:05:09 Жёлтый флаг"), QStringLiteral("14:07:30 Старт")};
    }
    void text_placeholders()
    {
        QFETCH(QString, textValue);
        QFETCH(QJsonObject, params);
        QFETCH(QJsonArray, comments);
        QFETCH(QStringList, expected);
        writeTemplate(*store, QStringLiteral("t"), 0, {textRecord(rect(1000, 1000, 19000, 5000), textValue)});
        LapvanePrintPlugin plugin;
        const QString pdf = pdfPath(QStringLiteral("text-%1").arg(QTest::currentDataTag()));
        QJsonObject job{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", pdf}, {"printParams", params},
                        {"runComments", comments}};
        QVERIFY(runJob(plugin, QStringLiteral("print_document"), job, QStringLiteral("race_plugin")));
        const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Just the leading lines are compared, since the footer texts follow them on the sheet.
        // Each expected entry must be a full line, so the two comments are also shown to stand on
        // separate lines in their given order.
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(i < lines.size() && lines.at(i).trimmed() == expected.at(i), qPrintable(lines.join('|')));
    }

    void text_consumesPlaceholdersOnFirstPainting()
    {
        TextPrintElement e;
        e.textValue = QStringLiteral("%A");
        e.jobData = QJsonObject{{"printParams", QJsonObject{{"A", "first"}}}};
        // The first call writes the value into textValue itself, so the placeholder is gone and
        // the second call with other data changes nothing. An element must therefore be loaded
        // afresh for each job.
        e.fillPlaceholders();
        e.jobData = QJsonObject{{"printParams", QJsonObject{{"A", "second"}}}};
        e.fillPlaceholders();
        QCOMPARE(e.textValue, QStringLiteral("first"));
        // In the designer the comments placeholder stays visible.
        e.textValue = QStringLiteral("%_COMMENTS");
        e.designMode = true;
        e.fillPlaceholders();
        QCOMPARE(e.textValue, QStringLiteral("%_COMMENTS"));
    }

    void text_valueWithImageLoadsNoLocalFile()
    {
        // A real, valid picture is saved first, so the zero image count at the end cannot be
        // explained by a missing file. The value names it both as a plain path and as a file
        // address. Its bold markup is still interpreted: the name prints without tags.
        const QString png = tmp.filePath(QStringLiteral("intruder.png"));
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(png));
        writeTemplate(*store, QStringLiteral("t"), 0, {textRecord(rect(1000, 1000, 19000, 8000), "Клиент: %NAME")});
        LapvanePrintPlugin plugin;
        const QString pdf = pdfPath(QStringLiteral("img"));
        QJsonObject job{{"templateName", "t"},
                        {"makePDF", true},
                        {"pdfFileName", pdf},
                        {"printParams",
                         QJsonObject{{"NAME", QStringLiteral("<b>Пётр</b><img src=\"%1\" width=64 height=64>"
                                                             "<img src=\"file://%1\">").arg(png)}}}};
        QVERIFY(runJob(plugin, QStringLiteral("print_document"), job, QStringLiteral("ticket_plugin")));
        QVERIFY(pdfText(pdf).contains(QStringLiteral("Клиент: Пётр")));
        QCOMPARE(pdfImageCount(pdf), 0);
    }

    void job_pdfIntoMissingFolderIsLoggedAndNextJobPrints()
    {
        writeTemplate(*store, QStringLiteral("t"), 0, {textRecord(rect(1000, 1000, 19000, 3000), "Hello")});
        LapvanePrintPlugin plugin;
        const QString missing = tmp.filePath(QStringLiteral("no/such/folder/out.pdf"));
        // The warning must carry the file name, and the test fails if it does not come. The job
        // still has to report its end, or runJob would time out.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PDF not written.*out\\.pdf")));
        QVERIFY(runJob(plugin, QStringLiteral("print_document"),
                       QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", missing}}));
        QVERIFY(!QFileInfo::exists(missing));
        // The second job goes through the same plugin, which shows that a failed one leaves
        // nothing behind that blocks the queue.
        const QString ok = pdfPath(QStringLiteral("after-missing"));
        QVERIFY(runJob(plugin, QStringLiteral("print_document"),
                       QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", ok}}));
        QVERIFY(pdfText(ok).contains(QStringLiteral("Hello")));
    }

    void job_twoJobsInQuickSuccessionBothPrint()
    {
        writeTemplate(*store, QStringLiteral("t"), 0, {textRecord(rect(1000, 1000, 19000, 3000), "%W")});
        LapvanePrintPlugin plugin;
        // Both jobs are sent before the event loop runs again, so one spy counts the two endings.
        // Different words in the same template show that neither job takes over the other's data.
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        const QString a = pdfPath(QStringLiteral("quick-a")), b = pdfPath(QStringLiteral("quick-b"));
        plugin.pluginSlot("race_plugin", "print_document",
                          QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", a},
                                      {"printParams", QJsonObject{{"W", "первая"}}}});
        plugin.pluginSlot("race_plugin", "print_document",
                          QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", b},
                                      {"printParams", QJsonObject{{"W", "вторая"}}}});
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
        QVERIFY(pdfText(a).contains(QStringLiteral("первая")));
        QVERIFY(pdfText(b).contains(QStringLiteral("вторая")));
        // Events from the main window's module are never print jobs.
        plugin.pluginSlot("gui_interface", "print_document",
                          QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", pdfPath("gui")}});
        // Read directly after the call: the event must be turned away at once and not queued to be
        // dropped later.
        QCOMPARE(plugin.runningJobs(), 0);
    }

    // The sheets are rendered in slices with the event loop served between them: a key press
    // the window system hands in while a long run prints reaches its window before the PDF is
    // finished.
    void job_keyPressAnsweredWhileALongRunPrints()
    {
        const QString pdf = pdfPath(QStringLiteral("long-keys"));
        const QJsonObject job = longRun(pdf);
        QWidget window;
        window.resize(200, 100);
        window.show();
        // Key events are handed to the window's native handle, which exists once the window has
        // been shown, so the test waits for that before starting the print.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool sent = false, arrived = false, arrivedMidway = false;
        class KeyWatch : public QObject
        {
        public:
            std::function<void()> onKey;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::KeyPress)
                    onKey();
                // False lets the event travel on to the window; the filter just watches.
                return false;
            }
        } watch;
        watch.onKey = [&]() {
            // Whether the PDF was unfinished is recorded at the moment the key arrives. Checked
            // after the job, it would always be complete.
            arrived = true;
            arrivedMidway = !pdfComplete(pdf);
        };
        window.installEventFilter(&watch);
        LapvanePrintPlugin plugin;
        QSignalSpy done(&plugin, &LapvanePrintPlugin::jobFinished);
        QTimer poke;
        poke.setInterval(1);
        connect(&poke, &QTimer::timeout, [&]() {
            // Fires every millisecond but presses the key once, and just in the span where the PDF
            // exists without its end marker, that is, while sheets are being rendered.
            if (sent || !QFileInfo::exists(pdf) || pdfComplete(pdf))
                return;
            sent = true;
            // Asynchronous delivery puts the key into the window system's queue, so it reaches the
            // window only if the event loop is served during the print. Synchronous delivery would
            // call the window directly and prove nothing.
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window.windowHandle(), QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
        });
        poke.start();
        plugin.pluginSlot("print_preprocessor", "print_results", job);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 120000);
        // Tells a print that was too quick to be caught apart from one that kept the event loop
        // waiting.
        QVERIFY2(sent, "the job ended before a key could be pressed");
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 10000);
        QVERIFY(arrivedMidway);
        QVERIFY(pdfComplete(pdf));
    }

    // A second print started while the first renders waits for it; the sheets printed in
    // slices say what one go prints.
    void job_printsTakeTurnsAndMatchOneGo()
    {
        const QString once = pdfPath(QStringLiteral("long-once"));
        const QString sliced = pdfPath(QStringLiteral("long-sliced"));
        const QString small = pdfPath(QStringLiteral("small-after"));
        PrintEngine engine;
        // makePrint renders the whole job in this call and returns an empty text on success. Its
        // PDF is the reference for the sliced one.
        QCOMPARE(engine.makePrint(longRun(once), "ru.marvot42", "print_plugin"), QString());
        writeTemplate(*store, QStringLiteral("t"), 0, {textRecord(rect(1000, 1000, 19000, 3000), "Hello")});
        QStringList ended;
        // Each ending is noted as the job's name plus its failure text. The comparison with
        // exactly "long", "small" therefore proves both the order and that neither failed. The
        // small job would end first if the two ran side by side.
        PrintJobRunner::start(longRun(sliced), [&](const QString &failure) { ended << "long" + failure; });
        PrintJobRunner::start(QJsonObject{{"templateName", "t"}, {"makePDF", true}, {"pdfFileName", small}},
                              [&](const QString &failure) { ended << "small" + failure; });
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 120000);
        QCOMPARE(ended, (QStringList{"long", "small"}));
        // Makes sure the job is big enough to be cut into slices at all; a print of a few sheets
        // could match without testing that.
        QVERIFY(pdfPages(once) > 50);
        QCOMPARE(pdfPages(sliced), pdfPages(once));
        QCOMPARE(sheetsText(sliced), sheetsText(once));
        QVERIFY(pdfText(small).contains(QStringLiteral("Hello")));
    }

    // The program closing under a print half done finishes it: the file is whole.
    void job_closingUnderAPrintFinishesIt()
    {
        const QString once = pdfPath(QStringLiteral("long-once-2"));
        const QString cut = pdfPath(QStringLiteral("long-closed"));
        PrintEngine engine;
        QCOMPARE(engine.makePrint(longRun(once), "ru.marvot42", "print_plugin"), QString());
        // Created on the heap so that the test can delete it in the middle of the print.
        auto *plugin = new LapvanePrintPlugin;
        plugin->pluginSlot("print_preprocessor", "print_results", longRun(cut));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cut), 60000);
        // Confirms that the deletion below really hits an unfinished file; otherwise the test
        // would pass without testing anything.
        QVERIFY(!pdfComplete(cut));
        // The destructor has to finish the remaining sheets before it returns, since no event loop
        // runs between it and the checks that follow.
        delete plugin;
        QCOMPARE(PrintJobRunner::pending(), 0);
        QVERIFY(pdfComplete(cut));
        QCOMPARE(pdfPages(cut), pdfPages(once));
        QCOMPARE(sheetsText(cut), sheetsText(once));
    }

    void settingsDialogAnswer()
    {
        LapvanePrintPlugin plugin;
        QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
        // The same request from another module gets no answer; just the main window's module does.
        plugin.pluginSlot("race_plugin", "send_settings_dialogs", {});
        QCOMPARE(spy.count(), 0);
        plugin.pluginSlot("gui_interface", "send_settings_dialogs", {});
        QCOMPARE(spy.count(), 1);
        // The signal carries the sender's name, the event and the payload, in that order.
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("print_plugin"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("settings_dialog"));
        const QJsonObject p = spy.at(0).at(2).toJsonObject();
        QCOMPARE(p.value("moduleName").toString(), QStringLiteral("print_plugin"));
        QCOMPARE(p.value("settingsCaption").toString(), QStringLiteral("Печать"));
        QCOMPARE(plugin.buildNum, 67);
    }

    void engine_runawayElementStopsAt5000Sheets()
    {
        // An element that never stops asking for sheets ends at the guard, logged.
        class Endless : public AbstractPrintElement
        {
        public:
            void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override { hasMore = true; }
        };
        PrintEngine engine;
        // The renderer takes the element over, so the test does not delete it.
        engine.renderer->addElement(new Endless);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath("endless"));
        QPainter painter(&printer);
        // Expected before the run, and required: reaching the limit without this warning fails the
        // test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stopped after 5000 sheets")));
        // The return value is the number of sheets printed. Since the element sets hasMore on
        // every painting, nothing but the limit can end the loop.
        QCOMPARE(engine.renderAll(&printer, &painter, {}), 5000);
        painter.end();
    }

    void cups_copiesAndPages_data()
    {
        QTest::addColumn<int>("printCount");
        QTest::addColumn<int>("outputPages");
        // The template has two pages, so three copies come out as 2 × 3 = 6 pages. A count of 0
        // must not mean "print nothing": it gives one copy, 2 pages.
        QTest::newRow("three copies") << 3 << 6;
        QTest::newRow("zero reads as one") << 0 << 2;
    }
    void cups_copiesAndPages()
    {
        if (!haveCups())
            QSKIP("needs the private cupsd of with-cupsd.sh");
        QFETCH(int, printCount);
        QFETCH(int, outputPages);
        writeTemplate(*store, QStringLiteral("two"), 0, {textRecord(rect(1000, 1000, 19000, 3000), "Лист один")},
                      {{textRecord(rect(1000, 1000, 19000, 3000), "Лист два")}});
        LapvanePrintPlugin plugin;
        const int before = spooledDocuments().size();
        QVERIFY(runJob(plugin, QStringLiteral("print_document"),
                       QJsonObject{{"templateName", "two"}, {"printCount", printCount}}, QStringLiteral("race_plugin")));
        QTRY_COMPARE_WITH_TIMEOUT(spooledDocuments().size(), before + 1, 20000);
        const QString doc = spooledDocuments().last();
        // The spooled document has two pages whatever the count, as copies are not rendered into
        // it. They appear in the queue's output, which is checked further down.
        QCOMPARE(pdfPages(doc), 2);
        const QString text = pdfText(doc);
        QVERIFY(text.contains(QStringLiteral("Лист один")) && text.contains(QStringLiteral("Лист два")));
        // One print time per sheet, so the second page gets its footer too.
        QCOMPARE(text.count(QStringLiteral("Время печати:")), 2);
        QString out;
        // The queue produces its file some time after the job was handed over, so the name is
        // polled for and then the page count, until the file is complete.
        QTRY_VERIFY_WITH_TIMEOUT(!(out = cupsPdfOutput(jobIdOf(doc))).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(pdfPages(out), outputPages, 10000);
        QFile::remove(out);
    }

    void cups_posTemplateGoesToThePosQueue()
    {
        if (!haveCups())
            QSKIP("needs the private cupsd of with-cupsd.sh");
        bool ok = false;
        // With no printer named, "pos_ticket" goes to the receipt queue. A named printer that
        // exists wins over that, the match is case-sensitive, so "Pos_ticket" goes to the usual
        // queue, and an unknown printer name falls back to that queue as well.
        QCOMPARE(PrintEngine::choosePrinter("pos_ticket", QString(), &ok), QStringLiteral("POS_Receipt"));
        QCOMPARE(PrintEngine::choosePrinter("pos_ticket", "Office_PDF", &ok), QStringLiteral("Office_PDF"));
        QCOMPARE(PrintEngine::choosePrinter("Pos_ticket", QString(), &ok), QStringLiteral("Office_PDF"));
        QCOMPARE(PrintEngine::choosePrinter("t", "No_such", &ok), QStringLiteral("Office_PDF"));
        QVERIFY(ok);
    }
};

// Gives the tests a QApplication, needed for the window, the fonts and the scene. The moc output
// is included here because the test class is declared in this source file.
QTEST_MAIN(TestPrintEngine)
#include "tst_printengine.moc"
