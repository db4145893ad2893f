// The desk's paper: boarding tickets painted on the receipt printer (a CUPS-PDF queue "POS58" of
// a private cupsd, read back with pdftoppm, zbarimg and pdftotext), the safety form and the
// queued racer's ticket as print plug-in jobs, and the ticket preview widget.
#include "lapvaneticketplugin.h"
#include "qrpainterwidget.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "testqrdialog.h"
#include "ticketmodal.h"
#include "ticketprompts.h"
#include "tickettestutil.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// Drives the ticket plug-in inside the test process, through its form and its pluginSlot(), and
// checks what comes out in three places: documents in the CUPS spool folder, events caught by a
// signal spy, and warnings collected by the prompts object below. init() prepares the user data,
// but the plug-in, its form and the spy exist only once a test has called makePlugin(). Tests that
// need the receipt printer skip themselves when no spool folder is configured. Printing may finish
// later than the call that caused it, so those results are awaited with a time limit.
class RecordingPrompts : public TicketPrompts
{
public:
    // Title and text are joined by "|", so one string comparison covers both.
    QStringList warnings;
    // The three questions return false at once and leave the output pointer untouched, so no test
    // blocks on a dialog asked through this object.
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &title, const QString &text) override { warnings.append(title + "|" + text); }
};

// Blocks for at most 60 s and returns standard output only, so a program that cannot start looks
// like one that printed nothing. The trimming matters to the callers: "?p=1234" plus a newline has
// to compare equal to "?p=1234".
QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    // Callers for whom an empty output says enough pass no pointer; the lpadmin calls print
    // nothing useful and are judged by this code.
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool haveCups()
{
    // An unset and an empty variable count the same. spooled() reads this variable without
    // checking it, so its callers ask here first.
    return !qEnvironmentVariableIsEmpty("LAPVANE_CUPS_SPOOL");
}

QStringList spooled()
{
    QDir dir(qEnvironmentVariable("LAPVANE_CUPS_SPOOL"));
    // CUPS names a job's data file with "d", the zero-padded job number and the document number,
    // so name order is job order. Tests rely on that when they take mid(before) as the newly
    // printed documents.
    QStringList files = dir.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
    // The names are rewritten to full paths in place, hence the non-const reference; the command
    // line tools need the path.
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

int posJobs()
{
    // "-W all" includes completed jobs, so a receipt still counts after it has left the queue.
    const QString out = run("lpstat", {"-W", "all", "-o", "POS58"});
    // Splitting an empty string gives one empty element, so without this check no jobs would count
    // as 1.
    return out.isEmpty() ? 0 : out.split('\n').size();
}

// Spooled documents and PDFs are first rendered to a PNG in the work folder; other paths go to
// zbarimg as they are, and the work folder is then not used.
QString decodeQr(const QString &pngOrPdf, const QString &work)
{
    QString png = pngOrPdf;
    // A spooled document has no file extension, so it is recognised by its "-001" ending.
    if (pngOrPdf.endsWith("-001") || pngOrPdf.endsWith(".pdf")) {
        const QString base = work + "/" + QFileInfo(pngOrPdf).fileName();
        // pdftoppm adds ".png" to the base name, and "-singlefile" keeps a page number out of it,
        // which makes the name in the next line predictable.
        run("pdftoppm", {"-r", "150", "-png", "-singlefile", pngOrPdf, base});
        png = base + ".png";
    }
    // "--raw" leaves out the barcode type, so the result is the bare content; if no code is found
    // it is an empty string.
    return run("zbarimg", {"--raw", "-q", png});
}

} // namespace

// QtTest calls init() and cleanup() around each test function and around each row of its data, so
// no row sees the plug-in or the warnings of the one before. The printer queue is not covered by
// this: it is shared by the whole run.
class TestTicketPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tickets_threeRunsGiveThreeReceiptJobsWithPinQr();
    void tickets_noReceiptPrinterWarnsAndPrintsNothing();
    void safetyForm_kidsJoinedAndNamesEscaped_data();
    void safetyForm_kidsJoinedAndNamesEscaped();
    void safetyForm_invalidIndexPrintsBlankForm();
    void queuedRacerTicket_goesToPrintPluginAsPosTicket();
    void clientPrintRequests_data();
    void clientPrintRequests();
    void safetyForm_fromListButtonAndAddForm();
    void preview_dialogShowsReadableTicket();

private:
    void makePlugin();
    QList<QJsonObject> sent(const QString &event, const QString &module = QString()) const;
    TicketPluginForm *form() const { return plugin->form(); }

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    // Recording starts in makePlugin(). Tests interested only in a later action call clear() on it
    // first.
    std::unique_ptr<QSignalSpy> spy;
    // The form is given the address of this object, so init() assigns fresh contents to it instead
    // of replacing the object. cleanup() releases the plug-in after each test, long before this
    // member is destroyed.
    RecordingPrompts prompts;
};

void TestTicketPrint::init()
{
    resetUserData();
    // When init() fails, QtTest does not run the test function, so the tests can take the database
    // for granted.
    QVERIFY(makeMainDatabase());
    prompts = RecordingPrompts();
}

void TestTicketPrint::cleanup()
{
    // The spy goes first, so nothing is recorded while the plug-in is being destroyed.
    spy.reset();
    plugin.reset();
}

// Called by each test at the moment it needs the plug-in, for example after the printer queue has
// been removed. The spy is attached last, so events sent during construction are not in it.
void TestTicketPrint::makePlugin()
{
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

// The signal's arguments are module, event and payload, in this order. An empty module matches
// every receiver, so comparing the count with and without a module shows whether an event went to
// that module alone. Payloads keep the order of sending.
QList<QJsonObject> TestTicketPrint::sent(const QString &event, const QString &module) const
{
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event && (module.isEmpty() || args.at(0).toString() == module))
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

void TestTicketPrint::tickets_threeRunsGiveThreeReceiptJobsWithPinQr()
{
    if (!haveCups())
        QSKIP("no private cupsd (needs root)");
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    // The names are given in lower case while the ticket is expected to show "Сидоров", so the
    // capitalising is tested too.
    CheckInItem *r = list->itemFromIndex(list->addRacer("пётр", "сидоров", QString(), {}, QString(), 0, -1, 3, -1));
    r->carModel = "Sodi";
    r->payState = true;
    QCOMPARE(r->pinCodes.size(), 3);
    // The spool may hold documents of earlier jobs, so counts are relative: with 4 before, 7 are
    // awaited.
    const int before = spooled().size();

    form()->ticketPrinted(r->toJson(form()->pricesModel()));

    QTRY_COMPARE_WITH_TIMEOUT(spooled().size(), before + 3, 60000);
    // This count is absolute and includes completed jobs, so it holds only while no other test has
    // printed to POS58 earlier in the run.
    QTRY_COMPARE_WITH_TIMEOUT(posJobs(), 3, 30000);
    QVERIFY(prompts.warnings.isEmpty());
    QTemporaryDir work;
    // Document i is compared with pin code i, so the tickets have to be spooled in the order of
    // the pin codes.
    const QStringList docs = spooled().mid(before);
    for (int i = 0; i < 3; ++i) {
        const QString pin = r->pinCodes.at(i);
        QCOMPARE(decodeQr(docs.at(i), work.path()), "?p=" + pin);
        // "-" sends the text to standard output, where run() picks it up. The ticket must
        // therefore contain real text, not just a picture of it.
        const QString text = run("pdftotext", {docs.at(i), "-"});
        QVERIFY2(text.contains(QString::fromUtf8("ПИН: ") + pin), qPrintable(text));
        QVERIFY2(text.contains(QString::fromUtf8("Посадочный талон")), qPrintable(text));
        QVERIFY2(text.contains(QString::fromUtf8("Сидоров")), qPrintable(text));
    }
    // The picture is kept for people to look at; no check depends on it.
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    run("pdftoppm", {"-r", "60", "-png", "-singlefile", docs.first(), QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/ticket-receipt")});
}

void TestTicketPrint::tickets_noReceiptPrinterWarnsAndPrintsNothing()
{
    if (!haveCups())
        QSKIP("no private cupsd (needs root)");
    int rc = -1;
    // The queue is really removed, and init() does not bring it back. The last step of this test
    // adds it again for the receipt rows of clientPrintRequests().
    run("lpadmin", {"-x", "POS58"}, &rc);
    QCOMPARE(rc, 0);
    makePlugin();
    const int before = spooled().size();
    // Two runs with two pin codes would give two tickets, yet a single warning is expected: the
    // missing printer is reported once per request.
    form()->ticketPrinted({{"runCount", 2}, {"pinCodes", QJsonArray{"1234", "1234"}}, {"lastName", "X"}});
    QCOMPARE(prompts.warnings, QStringList{QString::fromUtf8("Ошибка|Не найден принтер чеков")});
    QCOMPARE(spooled().size(), before);
    // Placed after "-p", "-E" enables the queue and lets it accept jobs; without it the re-added
    // printer would not print.
    run("lpadmin", {"-p", "POS58", "-E", "-v", "cups-pdf:/", "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}, &rc);
    QCOMPARE(rc, 0);
}

// kids says how many of two fixed first names are registered, and a clientId of -1 means the racer
// has no client record.
void TestTicketPrint::safetyForm_kidsJoinedAndNamesEscaped_data()
{
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<int>("kids");
    QTest::addColumn<int>("clientId");
    QTest::addColumn<QString>("mainName");
    QTest::addColumn<QString>("kidsList");

    QTest::newRow("two kids, client") << "Петров" << 2 << 55 << QString::fromUtf8("Петров Иван Ильич")
                                      << QString::fromUtf8("Петров Маша Ильич, Петров Саша Ильич");
    // The markup typed as a last name must arrive as "&lt;b&gt;". Without kids the list is three
    // non-breaking spaces, not an empty text.
    QTest::newRow("no kids, no client, markup") << "<b>" << 0 << -1 << QString::fromUtf8("&lt;b&gt; Иван Ильич")
                                                << "&nbsp;&nbsp;&nbsp;";
}

void TestTicketPrint::safetyForm_kidsJoinedAndNamesEscaped()
{
    QFETCH(QString, lastName);
    QFETCH(int, kids);
    QFETCH(int, clientId);
    QFETCH(QString, mainName);
    QFETCH(QString, kidsList);
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    QList<KidItem> kidItems;
    const QStringList kidNames{"Маша", "Саша"};
    // kidNames holds two entries, so a data row may ask for at most 2 kids.
    for (int i = 0; i < kids; ++i) {
        KidItem k;
        k.firstName = kidNames.at(i);
        k.lastName = lastName;
        k.midName = QString::fromUtf8("Ильич");
        kidItems.append(k);
    }
    const QModelIndex index = list->addRacer("Иван", lastName, "Ильич", kidItems, QString(), 1000, -1, 1, -1);
    CheckInItem *r = list->itemFromIndex(index);
    r->lastName = lastName; // as typed, before any capitalising
    r->clientId = clientId;
    for (CheckInItem *kid : r->subItems)
        kid->lastName = lastName;

    form()->printSafety(index);

    QTRY_COMPARE_WITH_TIMEOUT(sent("print_results").size(), 1, 10000);
    // The whole payload is compared, so an additional or missing key fails as well as a wrong
    // value.
    const QJsonObject expected{{"printParams", QJsonObject{{"MAINNAME", mainName},
                                                           {"KIDSLIST", kidsList},
                                                           {"CURRENTDATE", QDate::currentDate().toString("dd.MM.yyyy")}}},
                               {"printCount", 1},
                               {"preview", false},
                               {"sortType", 0},
                               {"templateName", "safety"}};
    // Together with the count above, which ignores the receiver, this shows that the form went to
    // print_preprocessor and nowhere else.
    QCOMPARE(sent("print_results", "print_preprocessor").size(), 1);
    QCOMPARE(sent("print_results").first(), expected);
    QCOMPARE(r->regTime, quint64(0));
    // Client 55 must get exactly one request to update the date of the agreement; without a client
    // no such request may be sent.
    if (clientId == -1)
        QVERIFY(sent("update_local_client").isEmpty());
    else
        QCOMPARE(sent("update_local_client"),
                 (QList<QJsonObject>{{{"clientId", clientId}, {"action", "updateSafetyAgreementDate"}}}));
}

void TestTicketPrint::safetyForm_invalidIndexPrintsBlankForm()
{
    makePlugin();
    form()->printSafety(QModelIndex());
    // This counts every recorded event, so the blank form must not be accompanied by anything
    // else, such as a client update.
    QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, 10000);
    const QJsonObject params = sent("print_results", "print_preprocessor").first().value("printParams").toObject();
    QCOMPARE(params.value("MAINNAME").toString(), QString());
    QCOMPARE(params.value("KIDSLIST").toString(), QStringLiteral("&nbsp;&nbsp;&nbsp;"));
}

void TestTicketPrint::queuedRacerTicket_goesToPrintPluginAsPosTicket()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *runWidget = form()->runsList()->runAt(0);
    runWidget->setRunNameForced(QString::fromUtf8("Заезд <7>"));
    // No pin codes are given, so PINCODE is expected below as an empty text and not as a missing
    // key.
    runWidget->addCompetitor({{"uuid", "{a}"}, {"name", "<i>Петров"}, {"salesItem", "Взрослый"}, {"runCount", 1}}, false);
    form()->resize(1400, 900);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    QCoreApplication::processEvents();
    // The click below is aimed at the tile's rectangle, so the tiles are laid out for the final
    // window size first.
    runWidget->layoutCompetitors(runWidget->size());
    // The operator picks the racer's tile and chooses "Печать билета".
    QTest::mouseClick(runWidget, Qt::LeftButton, Qt::NoModifier, runWidget->competitors.first().rect.center());
    QCOMPARE(runWidget->selectedCompetitorUuid(), QStringLiteral("{a}"));
    // Drops the events of the setup and of the selection, leaving only what the action sends.
    spy->clear();
    form()->findChild<QAction *>("actionPrintTicket")->trigger();

    // There is no waiting here: the event has to be sent before trigger() returns.
    QCOMPARE(sent("print_document").size(), 1);
    const QJsonObject expected{{"printParams", QJsonObject{{"ticketSrc", "runQueue"},
                                                           {"PRINTDATE", QDate::currentDate().toString("dd.MM.yyyy")},
                                                           {"RUNNAME", QString::fromUtf8("Заезд &lt;7&gt;")},
                                                           {"CLIENTNAME", QString::fromUtf8("&lt;i&gt;Петров")},
                                                           {"SALESITEM", QString::fromUtf8("Взрослый")},
                                                           {"PINCODE", ""}}},
                               {"templateName", "pos_ticket"}};
    QCOMPARE(sent("print_document", "ticket_plugin").first(), expected);
}

void TestTicketPrint::clientPrintRequests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("uuids"); // R: the registration, K: its kid, X: nobody
    QTest::addColumn<QString>("racer");
    QTest::addColumn<int>("receipts");
    QTest::addColumn<int>("safetyForms");
    QTest::addColumn<int>("runTickets");

    // The racer has 2 runs and the kid 1, which makes 2 + 1 = 3 receipts.
    QTest::newRow("tickets of a registration and its kid") << "print_tickets" << QStringList{"R", "K"} << "" << 3 << 0 << 0;
    QTest::newRow("tickets of nobody") << "print_tickets" << QStringList{"X"} << "" << 0 << 0 << 0;
    // The kid and the unknown uuid are passed over, so three uuids give one form; the kid appears
    // in the form of its registration.
    QTest::newRow("safety form: registrations only") << "print_safety" << QStringList{"K", "X", "R"} << "" << 0 << 1 << 0;
    QTest::newRow("ticket of a seated racer") << "print_ticket" << QStringList() << "{a}" << 0 << 0 << 1;
    // The request names the first run while {b} sits in the second, so nothing is printed.
    QTest::newRow("ticket of another run's racer") << "print_ticket" << QStringList() << "{b}" << 0 << 0 << 0;
}

// Sends one request as a client would and checks all three kinds of paper in every row, so a
// request that prints one kind must leave the others alone. The answer is the same in each row,
// even when nothing was found to print.
void TestTicketPrint::clientPrintRequests()
{
    QFETCH(QString, request);
    QFETCH(QStringList, uuids);
    QFETCH(QString, racer);
    QFETCH(int, receipts);
    QFETCH(int, safetyForms);
    QFETCH(int, runTickets);
    if (request == QLatin1String("print_tickets") && !haveCups())
        QSKIP("no private cupsd (needs root)");
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    KidItem kid;
    kid.firstName = "маша";
    kid.lastName = "сидорова";
    kid.runCount = 1;
    CheckInItem *r = list->itemFromIndex(list->addRacer("пётр", "сидоров", QString(), {kid}, QString(), 0, -1, 2, -1));
    CheckInItem *k = r->subItems.first();
    QCOMPARE(r->pinCodes.size() + k->pinCodes.size(), 3);
    form()->addRuns(2, -1, 0);
    form()->runsList()->runAt(0)->addCompetitor({{"uuid", "{a}"}, {"name", "Первый"}, {"pinCodes", QJsonArray{"1111"}}}, false);
    form()->runsList()->runAt(1)->addCompetitor({{"uuid", "{b}"}, {"name", "Второй"}}, false);

    QJsonArray uuidList;
    // The real uuids exist only after the registration, so the rows use letters that are replaced
    // here; {x} belongs to nobody.
    for (const QString &u : uuids)
        uuidList.append(u == "R" ? r->uuid : u == "K" ? k->uuid : QStringLiteral("{x}"));
    const QJsonObject data = request == QLatin1String("print_ticket")
        ? QJsonObject{{"runQueueGuid", form()->runsList()->runAt(0)->runQueueGuid}, {"racerGuid", racer}}
        : QJsonObject{{"uuidList", uuidList}};
    // The client's cashier has logged in on its connection.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    const int before = haveCups() ? spooled().size() : 0;
    // Removes the answer to the login, so the only answer compared at the end is that of the print
    // request.
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", {{"request", request}, {"linkGuid", "A"}, {"requestData", data}});

    if (receipts > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(spooled().size(), before + receipts, 60000);
        QStringList printed;
        for (const QString &doc : spooled().mid(before)) {
            const QString text = run("pdftotext", {doc, "-"});
            // The label with its space is 5 characters long, so "ПИН: 0412" gives "0412". A
            // document without the label adds an empty entry and fails the comparison instead of
            // being overlooked.
            const int at = text.indexOf(QString::fromUtf8("ПИН: "));
            printed.append(at < 0 ? QString() : text.mid(at + 5, 4));
        }
        // Both lists are sorted because the test does not prescribe whether the racer's or the
        // kid's receipts come first.
        printed.sort();
        QStringList pins = r->pinCodes + k->pinCodes;
        pins.sort();
        QCOMPARE(printed, pins);
    } else if (haveCups()) {
        QCOMPARE(spooled().size(), before);
    }
    QVERIFY(prompts.warnings.isEmpty());
    if (safetyForms > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(sent("print_results").size(), safetyForms, 10000);
        const QJsonObject params = sent("print_results").first().value("printParams").toObject();
        QCOMPARE(params.value("MAINNAME").toString().trimmed(), QString::fromUtf8("Сидоров Пётр"));
        QCOMPARE(params.value("KIDSLIST").toString().trimmed(), QString::fromUtf8("Сидорова Маша"));
    } else {
        QVERIFY(sent("print_results").isEmpty());
    }
    QCOMPARE(sent("print_document").size(), runTickets);
    if (runTickets > 0)
        QCOMPARE(sent("print_document").first().value("printParams").toObject().value("PINCODE").toString(), QStringLiteral("1111"));
    // The client gets its usual short answer.
    QCOMPARE(sent("local_request_answer"), (QList<QJsonObject>{QJsonObject{{"linkGuid", "A"}}}));
}

void TestTicketPrint::safetyForm_fromListButtonAndAddForm()
{
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    const QModelIndex index = list->addRacer("иван", "петров", QString(), {}, QString(), 1000, -1, 1, -1);
    // The safety cell of the check-in list.
    form()->checkInItemClicked(index, "SAFETY");
    QTRY_COMPARE_WITH_TIMEOUT(sent("print_results").size(), 1, 10000);
    QCOMPARE(sent("print_results").first().value("printParams").toObject().value("MAINNAME").toString().trimmed(),
             QString::fromUtf8("Петров Иван"));
    QCOMPARE(list->itemFromIndex(index)->regTime, quint64(0));

    // "Печать бланка" of the add form registers the customer and prints the form for them.
    onNextModal([](QDialog *d) {
        // This handler is registered before the action is triggered, since trigger() does not
        // return while the modal dialog is open.
        if (auto *last = d->findChild<QLineEdit *>("leLastName"))
            last->setText(QString::fromUtf8("сидоров"));
        if (auto *first = d->findChild<QLineEdit *>("leFirstName"))
            first->setText(QString::fromUtf8("пётр"));
        if (auto *print = d->findChild<QPushButton *>("pushButton"))
            print->click();
        // If the button left the dialog open, it is closed here; otherwise the test would hang in
        // the dialog.
        if (d->isVisible())
            d->reject();
    });
    form()->findChild<QAction *>("actionAddRacer")->trigger();
    QCOMPARE(list->rowCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(sent("print_results").size(), 2, 10000);
    // The spy was not cleared, so entry 0 is still the first form and entry 1 the new one.
    QCOMPARE(sent("print_results").at(1).value("printParams").toObject().value("MAINNAME").toString().trimmed(),
             QString::fromUtf8("Сидоров Пётр"));
}

void TestTicketPrint::preview_dialogShowsReadableTicket()
{
    TestQRDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TestQRDialog"));
    QCOMPARE(dialog.size(), QSize(303, 342));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QRPainterWidget *qr = dialog.findChild<QRPainterWidget *>("qrWidget");
    QVERIFY(qr);
    QCOMPARE(qr, dialog.qrWidget());
    qr->setQrText("?p=0412");
    qr->setTicket({{"ticketCaption", "Картодром"}, {"carModel", "Sodi"}, {"lastName", "Сидоров"}, {"firstName", "Пётр"}});
    // The size set by the dialog itself has been checked above; the picture is taken at this
    // larger one.
    dialog.resize(400, 700);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    const QString shot = QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/TestQRDialog.png");
    QVERIFY(dialog.grab().save(shot));
    // The code is read back from the saved pixels, and the leading zero of the pin must survive. A
    // PNG needs no conversion, hence no work folder.
    QCOMPARE(decodeQr(shot, QString()), QStringLiteral("?p=0412"));
}

QTEST_MAIN(TestTicketPrint)
#include "tst_ticketprint.moc"
