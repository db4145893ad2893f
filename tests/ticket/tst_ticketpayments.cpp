// Payments: the writer on its thread against a real main database (checked with sqlite3), and the
// desk's registrations, payments, refunds, lookup replies and scanner input in-process.
#include "clientscheckinlist.h"
#include "deskpayments.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "paymentdbupdater.h"
#include "paymentjournal.h"
#include "pricesmodel.h"
#include "qrunqueuelistwidget.h"
#include "racerlookup.h"
#include "runcontainerwidget.h"
#include "ticketmodal.h"
#include "ticketprompts.h"
#include "ticketsettings.h"
#include "tickettestutil.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QTreeView>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <time.h>

using namespace TicketTest;

namespace {

// Keeps the texts of warnings and yes/no questions instead of showing them, so no modal window
// stops a test and the wording can be checked later. The number and seat-variant questions are not
// overridden and fall to the base class.
class RecordingPrompts : public TicketPrompts
{
public:
    QStringList warnings;
    QStringList questions;
    // One answer serves all yes/no questions until a test changes it. It starts as yes, so a test
    // that expects a refusal has to set it to false before the action.
    bool answer = true;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &text) override
    {
        questions.append(text);
        return answer;
    }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &text) override { warnings.append(text); }
};

// The seat-variant question goes to its real dialog; every other question is answered here.
class SeatDialogPrompts : public RecordingPrompts
{
public:
    // A temporary WidgetTicketPrompts opens the real dialog, and its return value goes back to the
    // desk unchanged. The test therefore has to arrange a click with onNextModal() beforehand, or
    // the call would wait for an operator.
    int askSeatVariant(QWidget *parent) override { return WidgetTicketPrompts().askSeatVariant(parent); }
};

// Everything queued to the worker before this call has been handled when it returns.
void drain(PaymentDbUpdater *worker)
{
    // The empty functor is placed behind the calls already queued to the worker, and the blocking
    // connection holds the caller until it has run. It must be called from another thread than the
    // worker's, or it would wait for itself. It does not wait for a retry timer that has yet to
    // fire.
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
}

// Returns before the payment is handled, so a check of the table needs drain() or a wait after it.
// The slot is looked up by its name at run time: renaming updatePayment still compiles, and the
// call then fails with a warning on the console.
void pay(PaymentDbUpdater *worker, const QJsonObject &payment)
{
    QMetaObject::invokeMethod(worker, "updatePayment", Qt::QueuedConnection, Q_ARG(QJsonObject, payment));
}

// A new key does two jobs in these tests: it makes the worker try the payments still waiting for
// the database, and it lets the worker report stored rows. The key already set, or an empty one,
// brings no new report.
void setKey(PaymentDbUpdater *worker, const QString &key)
{
    const QJsonObject json{{"apiKey", key}};
    QMetaObject::invokeMethod(worker, "updateApiKey", Qt::QueuedConnection, Q_ARG(QJsonObject, json));
}

// ids are the dbId values of reported rows, usually taken from a report with idsOf(). An
// acknowledgement marks those rows as reported and lets the next batch follow.
void acknowledge(PaymentDbUpdater *worker, const QJsonArray &ids)
{
    const QJsonObject json{{"updatedList", ids}};
    QMetaObject::invokeMethod(worker, "updatePaymentsData", Qt::QueuedConnection, Q_ARG(QJsonObject, json));
}

// Reads and changes the database file from outside the worker, so a check sees what was really
// committed. The result is text, columns joined by | and rows by a newline, with real numbers
// written like 500.0. A statement without output that succeeds gives an empty string, which is why
// some inserts are compared with QString().
QString db(const QString &sql)
{
    return sqlite(mainDbFile(), sql);
}

// i counts the reports in the order they were sent, starting at 0; the report must already be in
// the spy, since at() does not accept a position past the end.
QJsonArray itemsOf(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).toJsonObject().value("itemsList").toArray();
}

QJsonArray idsOf(const QJsonArray &items)
{
    QJsonArray ids;
    for (const QJsonValue &v : items)
        ids.append(v.toObject().value("dbId"));
    return ids;
}

// A file that cannot be opened gives a marker text and not an empty array. A comparison with
// QByteArray() therefore proves that the journal exists and is empty, which a missing file would
// not pass.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Replaces the former content. It returns true only if the file opened and write() took the full
// length, so a test does not go on with a half-prepared journal.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The path comes from PaymentJournal itself, so the tests look where the writer writes even if the
// naming changes. One writer test also compares it with the worker's journalFile().
QString journalOfMainDb()
{
    return PaymentJournal::pathFor(mainDbFile());
}

// Lines are made with the journal's own lineOf(), newline included, so prepared journals follow
// its format. at is the time the payment was taken, which becomes the row's pay_date when the line
// is stored at a start.
QByteArray journalLine(const QString &at, const QJsonObject &payment)
{
    return PaymentJournal::lineOf({at, payment});
}

// Gives bare file names, so the folder has to be put in front before a copy is read. An unchanged
// list after a further start shows that nothing more was set aside.
QStringList journalCopies()
{
    return QDir(LapvanePaths::dbDir()).entryList({QStringLiteral("payments.journal_damaged_*")}, QDir::Files);
}

// The line with bytes in its middle overwritten, as a bad sector or a stray write leaves it.
QByteArray garbled(const QByteArray &line)
{
    // Keeps the first 4 bytes, puts 16 # signs over the next 16 and goes on from byte 20. The
    // length and the closing newline stay as they were, so the damage is limited to this line and
    // the next one still starts where it should. The line must be longer than 20 bytes.
    return line.left(4) + QByteArray(16, '#') + line.mid(20);
}

// Sum and price are the same because one run is sold without a discount. No cashier and no comment
// are given; a test that needs them adds the keys to the returned object.
QJsonObject payment(const QString &uuid, double sum, bool paid = true)
{
    return {{"uuid", uuid}, {"paySum", sum}, {"price", sum}, {"payState", paid}, {"payMethod", "Наличные"},
            {"firstName", "Иван"}, {"lastName", "Петров"}, {"runCount", 1}};
}

// A lookup dialog standing in for the online one: it records what it is given and picks
// whatever the test says.
struct LookupLog
{
    // Counts the dialogs created, while codes collects what was handed to them. Comparing the two
    // tells a code that opened a dialog from one that went to a dialog already open.
    int opened = 0;
    QList<QJsonObject> codes;
    // Left empty, it stands for a dialog closed without a choice: run() then returns false.
    QJsonObject pick;
    std::function<void()> whileOpen;
};

// The log belongs to the test and is held as a plain pointer, so it has to outlive the dialogs the
// factory makes. Codes, picks and the count are kept there because the dialog object itself is
// gone by the time the test checks them.
class FakeLookup : public RacerLookup
{
public:
    explicit FakeLookup(LookupLog *log) : log(log) { ++log->opened; }
    void lookupQrCode(const QJsonObject &code) override { log->codes.append(code); }
    bool run(const QString &, QJsonObject *racer) override
    {
        // Runs inside run(), at the time a real dialog would be waiting for the operator. That is
        // where a test can let a second code arrive. The pick is read afterwards, so the callback
        // may still change it.
        if (log->whileOpen)
            log->whileOpen();
        *racer = log->pick;
        return !log->pick.isEmpty();
    }
    LookupLog *log;
};

} // namespace

// The writer_ and report_ tests drive a PaymentDbUpdater of their own through makeWorker(), and
// the desk_ and client_ tests go through the whole plugin. Both kinds work on the same main
// database file, and db() reads it from outside. Since payments are written on another thread,
// checks of the table come after drain() or a timed wait.
class TestTicketPayments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void writer_oneRowPerUuid_defaultsAndInsertOnlyColumns();
    void writer_keepsMoneyWhileRowStaysPaid();
    void writer_lockHeldPastBoundedWait_reportedKeptAndWrittenOnceInOrder();
    void writer_retryTimerWritesQueuedPaymentWithoutTrigger();
    void writer_databaseThatDoesNotOpen_reportsAndStops();
    void journal_readsWholeLinesOnly_data();
    void journal_readsWholeLinesOnly();
    void writer_journalLeftAtStart_storedInOrderOnceWithItsTime();
    void writer_recordedWhileLocked_onDiskAtReturn_storedOnceByNextStart();
    void writer_journalEmptiedOnceEveryLineCommitted();
    void desk_damagedJournal_keptAsideToldOnceReadableLinesStoredOnce_data();
    void desk_damagedJournal_keptAsideToldOnceReadableLinesStoredOnce();
    void desk_damagedJournal_startEndedBeforeTheBus_toldOnceByTheNext_data()
    {
        // QtTest finds a test's rows by its name with _data added, so this slot is needed for the
        // second test to run over the same four damaged journals.
        desk_damagedJournal_keptAsideToldOnceReadableLinesStoredOnce_data();
    }
    void desk_damagedJournal_startEndedBeforeTheBus_toldOnceByTheNext();
    void desk_paidWithoutPayment_toldOnceByNameSumAndCashier_data();
    void desk_paidWithoutPayment_toldOnceByNameSumAndCashier();
    void report_localPayDateToUtcAndNamesJoined();
    void report_batchesOf32FollowAcknowledgements();
    void report_rowChangedAfterReport_reportedAgainAfterAcknowledgement();

    void desk_payingRunWritesOneRow_unpayingUpdatesIt();
    void desk_writeFailureWarnsAndLogsUuidAndSum();
    void desk_paidShownOnlyOnceJournaled();
    void desk_journalNotWritable_paymentRefused_data();
    void desk_journalNotWritable_paymentRefused();
    void client_saleNotDurable_answeredAsRefusedToldOncePerCause_data();
    void client_saleNotDurable_answeredAsRefusedToldOncePerCause();
    void desk_journalNotOpened_toldAtStart();
    void desk_refundDialogOffersCountAndSum_rowNegative();
    void desk_refundTicketsLeavesHeldRuns();
    void desk_refundTicketPriceFollowsDiscount_data();
    void desk_refundTicketPriceFollowsDiscount();
    void desk_saleRecordedWithPriceType();
    void desk_addNewCheckIn_clientIdsAndKnownClients();
    void desk_lookupReplies_data();
    void desk_lookupReplies();
    void desk_editRegistration_paidRefused_kidsEditedAddedRemoved();
    void desk_removePaid_onlyPaidTopRecords();
    void desk_scannerFramesAcrossReads();
    void desk_scannedCodeWhileDialogOpenGoesToIt();
    void desk_enqueueAsksSeatVariantInItsDialog_data();
    void desk_enqueueAsksSeatVariantInItsDialog();
    void desk_paidRacerRemovedFromRun_backPaidThenSeatedAgainAndRefunded();

private:
    std::unique_ptr<PaymentDbUpdater> makeWorker(int retryMs = PaymentDbUpdater::defaultRetryIntervalMs);
    void makePlugin();
    // The plugin holds back what it found at start until this message arrives. Tests check that
    // nothing was told before it and that the notice is there right after it.
    void busUp() { plugin->pluginSlot("main_module", "load_complete", {}); }
    TicketPluginForm *form() const { return plugin->form(); }
    QList<QJsonObject> sent(const QString &event) const;
    // A cash-desk client's request as the local link relays it; its answer (empty: none).
    QJsonObject local(const QJsonObject &request);
    CheckInItem *registration(const QString &last, int runs, double price, const QString &discount, const QString &method);

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
    RecordingPrompts prompts;
};

void TestTicketPayments::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
    prompts = RecordingPrompts();
}

// The plugin is destroyed while prompts still exists, since the form was given its address. QtTest
// calls this after a failed test too, so the next one starts without a desk left running.
void TestTicketPayments::cleanup()
{
    spy.reset();
    plugin.reset();
}

// The retry interval is set before start(), so that it holds from the first failed write on. The
// returned pointer owns the worker; its destruction ends the worker's thread and, with nothing
// left waiting for a commit, empties the journal.
std::unique_ptr<PaymentDbUpdater> TestTicketPayments::makeWorker(int retryMs)
{
    std::unique_ptr<PaymentDbUpdater> worker(new PaymentDbUpdater);
    worker->setRetryInterval(retryMs);
    worker->start(mainDbFile());
    return worker;
}

// The spy is attached after the constructor has run, so signals sent during construction are not
// recorded. A test that restarts the desk calls plugin.reset() first: the new plugin is built
// before reset() lets go of the old one, and both would otherwise work on the same journal and
// state files for a moment.
void TestTicketPayments::makePlugin()
{
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

// Position 1 of the recorded arguments is the event name and position 2 the payload. Tests count
// the result to prove that something was told exactly once, so a new broadcast under the same
// event name would show up there.
QList<QJsonObject> TestTicketPayments::sent(const QString &event) const
{
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

// Looks only at signals sent during this request, starting from the newest, and takes the first
// answer that carries linkGuid. The answer has to be sent before pluginSlot() returns; one that
// came later through the event loop would be missed, and the result would be empty.
QJsonObject TestTicketPayments::local(const QJsonObject &request)
{
    const int from = spy->size();
    plugin->pluginSlot("online_server", "local_request", request);
    // The queue's and the list's broadcasts carry no link id of the request's.
    for (int i = spy->size() - 1; i >= from; --i) {
        const QList<QVariant> &args = spy->at(i);
        const QJsonObject payload = args.at(2).toJsonObject();
        if (args.at(1).toString() == QLatin1String("local_request_answer") && payload.contains("linkGuid"))
            return payload;
    }
    return {};
}

// Price and item are written into the record, then discount and method go through the list, which
// works out paySum. One run at 800 with "=100" gives 700, and two runs at 450 without a discount
// give 900. The registration starts unpaid. Names given in small letters come out with a capital
// one.
CheckInItem *TestTicketPayments::registration(const QString &last, int runs, double price, const QString &discount,
                                              const QString &method)
{
    ClientsCheckInList *list = form()->checkInList();
    const QModelIndex index = list->addRacer("иван", last, QString(), {}, QString(), 0, -1, runs, -1);
    CheckInItem *r = list->itemFromIndex(index);
    r->salesItem = "Заезд";
    r->salesId = 1;
    r->price = price;
    list->setDiscount(discount, index);
    list->setPayMethod(method, index);
    return r;
}

// Three writes must give two rows. The second write for {a} brings a comment, which is taken over,
// and cashier 9, which is not: cashier 4 belongs to the insert and stays. {b} has nothing but a
// uuid, so its row shows the defaults: -1 for the ids, one ticket, unpaid.
void TestTicketPayments::writer_oneRowPerUuid_defaultsAndInsertOnlyColumns()
{
    auto worker = makeWorker();
    pay(worker.get(), {{"uuid", "{a}"}, {"paySum", 100}, {"payState", true}, {"cashierId", 4}});
    QJsonObject again{{"uuid", "{a}"}, {"paySum", 150}, {"payState", true}, {"cashierId", 9}, {"comment", "x"}};
    pay(worker.get(), again);
    pay(worker.get(), {{"uuid", "{b}"}});
    drain(worker.get());
    QCOMPARE(db("SELECT count(*) FROM payments WHERE racer_guid='{a}'"), QStringLiteral("1"));
    // The second payment of {a} found its row while it was still unpaid in the table? No: paid
    // both times, so the money stays; the cashier of the first write stays too.
    QCOMPARE(db("SELECT racer_guid,cashier_id,comment,remote_updated FROM payments WHERE racer_guid='{a}'"),
             QStringLiteral("{a}|4|x|0"));
    QCOMPARE(db("SELECT client_id,price_id,price_type,cashier_id,tickets_count,pay_state FROM payments "
                "WHERE racer_guid='{b}'"),
             QStringLiteral("-1|-1|-1|-1|1|0"));
    // Stored as UTC text with milliseconds and no zone.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                .match(db("SELECT pay_date FROM payments WHERE racer_guid='{b}'"))
                .hasMatch());
}

// A paid row stands for money already taken, so a later write that is still marked paid must not
// lower it. Here 800 less 100 gives 700, and the zeros of a racer dragged back from a run leave
// that alone while the comment is updated. Once payState is false, the same zeros are stored.
void TestTicketPayments::writer_keepsMoneyWhileRowStaysPaid()
{
    auto worker = makeWorker();
    QJsonObject paid{{"uuid", "{r}"}, {"paySum", 700}, {"price", 800}, {"discountValue", "=100"}, {"runCount", 1},
                     {"payState", true}, {"payMethod", "Карта"}};
    pay(worker.get(), paid);
    drain(worker.get());
    // Marks the row as reported, so that the 0 found after the next write proves that the write
    // cleared the flag and the changed row will be reported again.
    db("UPDATE payments SET remote_updated=1");
    // Dragged back from a run: no item, price 0; then its comment is edited.
    QJsonObject back = paid;
    back["paySum"] = 0;
    back["price"] = 0;
    back["discountValue"] = "0";
    back["runCount"] = 0;
    back["comment"] = "вернулся";
    pay(worker.get(), back);
    drain(worker.get());
    QCOMPARE(db("SELECT sum,tariff,discount,tickets_count,pay_state,comment,remote_updated FROM payments"),
             QStringLiteral("700.0|800.0|=100|1|1|вернулся|0"));
    // Un-paid: the row now says what the registration says.
    back["payState"] = false;
    pay(worker.get(), back);
    drain(worker.get());
    QCOMPARE(db("SELECT sum,tariff,tickets_count,pay_state FROM payments"), QStringLiteral("0.0|0.0|0|0"));
}

// The lock stands for another program writing to the database. {first} runs into it and is
// reported as failed, {second} arrives while {first} is waiting, and both must reach the table
// later, {first} with the lower id. The order matters, since several payments may belong to one
// registration.
void TestTicketPayments::writer_lockHeldPastBoundedWait_reportedKeptAndWrittenOnceInOrder()
{
    auto worker = makeWorker();
    QSignalSpy failed(worker.get(), &PaymentDbUpdater::paymentWriteFailed);
    QSignalSpy reported(worker.get(), &PaymentDbUpdater::remotePaymentsUpdated);
    WriteLock lock(mainDbFile());
    QVERIFY(lock.acquire());
    pay(worker.get(), payment("{first}", 500));
    // The worker waits a limited time for the lock before it gives up, so the test's own limit is
    // far longer. The wait ends as soon as the signal arrives.
    QVERIFY(failed.wait(30000));
    QCOMPARE(failed.first().first().toJsonObject().value("uuid").toString(), QStringLiteral("{first}"));
    QCOMPARE(failed.first().first().toJsonObject().value("sum").toDouble(), 500.0);
    pay(worker.get(), payment("{second}", 300));
    drain(worker.get());
    lock.release();
    // Releasing the lock does not store anything by itself. The table is still empty here, and the
    // payments stay queued until a trigger or the retry timer comes.
    QCOMPARE(db("SELECT count(*) FROM payments"), QStringLiteral("0"));
    QCOMPARE(failed.size(), 1); // told once per payment, not at every try

    // The next trigger (a new key) writes both, in order, and reports them.
    setKey(worker.get(), "key-1");
    drain(worker.get());
    QCOMPARE(db("SELECT racer_guid,sum FROM payments ORDER BY id"), QStringLiteral("{first}|500.0\n{second}|300.0"));
    // The key that triggered the write also permits reporting. Both payments were stored before
    // the report was made, so they go out together in one report of two items.
    QCOMPARE(reported.size(), 1);
    QCOMPARE(itemsOf(reported, 0).size(), 2);
    // Later triggers find nothing queued: still one row each.
    acknowledge(worker.get(), idsOf(itemsOf(reported, 0)));
    pay(worker.get(), payment("{third}", 100));
    drain(worker.get());
    QCOMPARE(db("SELECT count(*) FROM payments"), QStringLiteral("3"));
}

// After the lock is released the test sends nothing to the worker, no key, payment or
// acknowledgement, so the row can only come from the timer. The interval is shortened to 200 ms
// for that, and the table is polled because the moment of the write is not known.
void TestTicketPayments::writer_retryTimerWritesQueuedPaymentWithoutTrigger()
{
    auto worker = makeWorker(200);
    QSignalSpy failed(worker.get(), &PaymentDbUpdater::paymentWriteFailed);
    WriteLock lock(mainDbFile());
    QVERIFY(lock.acquire());
    pay(worker.get(), payment("{late}", 250));
    QVERIFY(failed.wait(30000));
    lock.release();
    QTRY_COMPARE_WITH_TIMEOUT(db("SELECT racer_guid,sum FROM payments"), QStringLiteral("{late}|250.0"), 20000);
}

void TestTicketPayments::writer_databaseThatDoesNotOpen_reportsAndStops()
{
    QTemporaryDir dir;
    auto worker = std::unique_ptr<PaymentDbUpdater>(new PaymentDbUpdater);
    QSignalSpy failed(worker.get(), &PaymentDbUpdater::paymentWriteFailed);
    // SQLite can create a database file but not the folders above it, so opening fails. The
    // payment sent next must still be answered with a failure signal instead of vanishing.
    worker->start(dir.path() + "/missing/folder/lapvane.sqlite");
    pay(worker.get(), payment("{x}", 10));
    QVERIFY(failed.wait(30000));
    // Its thread ends when asked: the destructor returns.
    worker.reset();
}

// content is the journal as a crash left it, uuids are the payments that must be read from it, and
// kept is what the file must hold after opening. The newline is what completes a line: a torn tail
// is cut off, and so is a line that lacks nothing but its newline.
void TestTicketPayments::journal_readsWholeLinesOnly_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("uuids");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray a = journalLine("2026-12-15T10:00:00.000", payment("{a}", 100));
    const QByteArray b = journalLine("2026-12-15T10:00:01.000", payment("{b}", 200));
    QTest::newRow("empty") << QByteArray() << QStringList() << QByteArray();
    QTest::newRow("whole lines") << a + b << QStringList{"{a}", "{b}"} << a + b;
    QTest::newRow("torn last line") << a + b.left(17) << QStringList{"{a}"} << a;
    QTest::newRow("torn first line") << a.left(5) << QStringList() << QByteArray();
    // The newline ends the append: without it the line was never acknowledged.
    QTest::newRow("last line without its newline") << a + b.chopped(1) << QStringList{"{a}"} << a;
    // Kept aside first (the desk's test checks the copy), then out of the journal.
    QTest::newRow("a line that is no payment") << a + "{\"at\":1}\nnot json\n" + b << QStringList{"{a}", "{b}"} << a + b;
}

// What a kill in the middle of an append leaves is cut off, and the next line starts clean.
void TestTicketPayments::journal_readsWholeLinesOnly()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, uuids);
    QFETCH(QByteArray, kept);
    QTemporaryDir dir;
    const QString path = dir.path() + "/payments.journal";
    QVERIFY(writeFile(path, content));
    auto uuidsOf = [](const QList<PaymentJournal::Entry> &entries) {
        QStringList out;
        for (const PaymentJournal::Entry &e : entries)
            out << e.payment.value("uuid").toString();
        return out;
    };
    QList<PaymentJournal::Entry> entries;
    QString error;
    {
        // The inner block closes the first journal before the second object opens the same file,
        // so the second opening reads what really reached the disk.
        PaymentJournal journal;
        QVERIFY2(journal.open(path, &entries, &error), qPrintable(error));
        QCOMPARE(uuidsOf(entries), uuids);
        QCOMPARE(readFile(path), kept);
        const PaymentJournal::Entry c{"2026-12-15T10:00:02.000", payment("{c}", 300)};
        QVERIFY2(journal.append(c, &error), qPrintable(error));
        // The new line must follow the kept bytes directly. If a torn tail had been left in the
        // file, {c} would be glued to it and lost at the next reading.
        QCOMPARE(readFile(path), kept + PaymentJournal::lineOf(c));
    }
    PaymentJournal again;
    QVERIFY(again.open(path, &entries, &error));
    QCOMPARE(uuidsOf(entries), uuids + QStringList{"{c}"});
    QCOMPARE(entries.last().at, QStringLiteral("2026-12-15T10:00:02.000"));
}

// A kill after some journaled payments were committed and before the journal was emptied: the
// lines are stored again in their order, each registration's row once, with the time it was
// taken; then the journal is empty and a further start changes nothing.
void TestTicketPayments::writer_journalLeftAtStart_storedInOrderOnceWithItsTime()
{
    // {a} is already in the table with the values its journal line holds, as if the kill had come
    // between its commit and the emptying of the journal. Storing the line again has to find this
    // row by its uuid and not add a second one.
    db("INSERT INTO payments (racer_guid,pay_date,sum,tariff,pay_state,tickets_count,remote_updated) "
       "VALUES ('{a}','2026-12-15T10:00:00.000',500,500,1,1,1)");
    // {b} has two lines in the journal, unpaid at 10:00:05.000 and then paid with a comment at
    // 10:00:07.250. Stored in that order they give one row with the state, comment and time of the
    // second; in the reverse order the row would end up unpaid.
    QJsonObject bPaid = payment("{b}", 300);
    bPaid["comment"] = "на кассе";
    const QByteArray journal = journalLine("2026-12-15T10:00:00.000", payment("{a}", 500))
        + journalLine("2026-12-15T10:00:05.000", payment("{b}", 300, false))
        + journalLine("2026-12-15T10:00:07.250", bPaid)
        + journalLine("2026-12-15T10:00:09.000", payment("{c}", 200));
    QVERIFY(writeFile(journalOfMainDb(), journal));
    const QString rows = "{a}|500.0|1|2026-12-15T10:00:00.000|\n{b}|300.0|1|2026-12-15T10:00:07.250|на кассе\n"
                         "{c}|200.0|1|2026-12-15T10:00:09.000|";
    const QString query = "SELECT racer_guid,sum,pay_state,pay_date,comment FROM payments ORDER BY id";
    {
        auto worker = makeWorker();
        QCOMPARE(worker->journalFile(), journalOfMainDb());
        drain(worker.get());
        QCOMPARE(db(query), rows);
    }
    // Every line committed: a clean exit leaves the journal empty.
    QCOMPARE(readFile(journalOfMainDb()), QByteArray());
    // A second start over the emptied journal. The same rows, times included, show that nothing
    // was stored a second time.
    auto again = makeWorker();
    drain(again.get());
    QCOMPARE(db(query), rows);
}

// Another program holds the write lock: the payment is in the journal when recordPayment
// returns; the desk closes (or is killed) before the database takes it, and the next start
// stores it, and the later edit of the same registration after it, once.
void TestTicketPayments::writer_recordedWhileLocked_onDiskAtReturn_storedOnceByNextStart()
{
    // Declared outside the block, so the lock is still held when the worker is destroyed. Its
    // clean exit therefore cannot store the payments, and the journal has to carry them over to
    // the next start.
    WriteLock lock(mainDbFile());
    {
        auto worker = makeWorker();
        QVERIFY(lock.acquire());
        QString error;
        // recordPayment() is called directly on this thread, not queued like pay(): when it
        // returns true, the line can already be read from the file. There is no drain() in
        // between, because that promise must not depend on the worker having reached the payment.
        QVERIFY2(worker->recordPayment(payment("{x}", 450), &error), qPrintable(error));
        QVERIFY(readFile(journalOfMainDb()).contains("\"uuid\":\"{x}\""));
        QJsonObject edited = payment("{x}", 450);
        edited["comment"] = "шлем свой";
        QVERIFY(worker->recordPayment(edited, &error));
        // The edit is added as a line of its own and does not replace the first. The next start
        // works through both in order and ends with one row that has the comment.
        QCOMPARE(readFile(journalOfMainDb()).count('\n'), 2);
    }
    QCOMPARE(db("SELECT count(*) FROM payments"), QStringLiteral("0"));
    lock.release();
    auto worker = makeWorker();
    drain(worker.get());
    QCOMPARE(db("SELECT racer_guid,sum,pay_state,comment FROM payments"), QStringLiteral("{x}|450.0|1|шлем свой"));
    // The payments are committed by now, so a clean exit may empty the journal. The file stays in
    // place with no bytes in it.
    worker.reset();
    QCOMPARE(readFile(journalOfMainDb()), QByteArray());
}

// The journal is emptied only while no line in it waits for its commit: once it has grown to
// its limit (here a byte), or at a clean exit.
void TestTicketPayments::writer_journalEmptiedOnceEveryLineCommitted()
{
    // Built by hand because makeWorker() does not set the compaction limit. With a limit of one
    // byte, a single line already exceeds it, so the journal is emptied as soon as nothing in it
    // waits for a commit.
    std::unique_ptr<PaymentDbUpdater> worker(new PaymentDbUpdater);
    worker->setRetryInterval(200);
    worker->setJournalCompactBytes(1);
    worker->start(mainDbFile());
    QSignalSpy failed(worker.get(), &PaymentDbUpdater::paymentWriteFailed);
    QString error;
    QVERIFY(worker->recordPayment(payment("{a}", 100), &error));
    drain(worker.get());
    QCOMPARE(readFile(journalOfMainDb()), QByteArray());
    QCOMPARE(db("SELECT count(*) FROM payments"), QStringLiteral("1"));

    WriteLock lock(mainDbFile());
    QVERIFY(lock.acquire());
    QVERIFY(worker->recordPayment(payment("{b}", 200), &error));
    QVERIFY(failed.wait(30000));
    QVERIFY(worker->recordPayment(payment("{c}", 300), &error));
    // {a} was committed and its line cleared earlier, so the file holds just the two waiting
    // payments. The journal is far past its one-byte limit here and must still be kept, since
    // neither line is in the database yet.
    const QByteArray waiting = readFile(journalOfMainDb());
    QCOMPARE(waiting.count('\n'), 2);
    QVERIFY(waiting.contains("{b}") && waiting.contains("{c}") && !waiting.contains("{a}"));
    lock.release();
    // The retry timer writes both; then the journal is empty.
    QTRY_COMPARE_WITH_TIMEOUT(db("SELECT group_concat(racer_guid) FROM payments"), QStringLiteral("{a},{b},{c}"), 20000);
    drain(worker.get());
    QCOMPARE(readFile(journalOfMainDb()), QByteArray());
}

// {a} stored at 09:59 and the journal left by a kill holding content.
static bool damagedJournalLeft(const QByteArray &content)
{
    // db() returns an empty text when the insert succeeds, so an error message from sqlite makes
    // the helper return false and the journal is not written. The row's 09:59 is earlier than the
    // times in the journal, which later tells whether the line of {a} was stored again.
    return db("INSERT INTO payments (racer_guid,pay_date,sum,tariff,pay_state,tickets_count,remote_updated) "
              "VALUES ('{a}','2026-12-15T09:59:00.000',500,500,1,1,1)")
               .isEmpty()
        && writeFile(journalOfMainDb(), content);
}

// readable holds the lines that must survive in the journal, rows the table after the start, and
// unreadable the number of damaged lines. A torn last line has an event of its own and counts as 0
// there, because that payment was not shown as paid.
void TestTicketPayments::desk_damagedJournal_keptAsideToldOnceReadableLinesStoredOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("readable");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("unreadable");

    // {a} was stored (at 09:59) before the kill that left the journal behind; stored again from
    // its line, it would take the line's time.
    const QByteArray a = journalLine("2026-12-15T10:00:00.000", payment("{a}", 500));
    const QByteArray b = journalLine("2026-12-15T10:00:01.000", payment("{b}", 200));
    const QByteArray c = journalLine("2026-12-15T10:00:02.000", payment("{c}", 300));
    const QByteArray d = journalLine("2026-12-15T10:00:03.000", payment("{d}", 400));
    const QByteArray e = journalLine("2026-12-15T10:00:04.000", payment("{e}", 600));
    // The two texts differ in the time alone. If the line of {a} is garbled, the row keeps 09:59;
    // if the line is readable, it is stored again and the row takes 10:00.
    const QString aKept = "{a}|500.0|2026-12-15T09:59:00.000";
    const QString aAgain = "{a}|500.0|2026-12-15T10:00:00.000";
    const QString damaged = "state_file_damaged";
    QTest::newRow("a garbled stored line") << garbled(a) + b << b << aKept + "\n{b}|200.0|2026-12-15T10:00:01.000"
                                           << damaged << 1;
    QTest::newRow("a garbled unstored line") << a + garbled(b) + c << a + c
                                             << aAgain + "\n{c}|300.0|2026-12-15T10:00:02.000" << damaged << 1;
    // A block lost from the middle: the first third of {b} runs on into the last third of {d}.
    QTest::newRow("a cut in the middle") << a + b.left(b.size() / 3) + d.mid(d.size() * 2 / 3) + e << a + e
                                         << aAgain + "\n{e}|600.0|2026-12-15T10:00:04.000" << damaged << 1;
    // A kill in the middle of an append: that payment was never shown as paid.
    QTest::newRow("a torn last line") << a + b + c.left(40) << a + b
                                      << aAgain + "\n{b}|200.0|2026-12-15T10:00:01.000" << "state_file_torn" << 0;
}

// A journal holding a line that cannot be read whole is kept aside, byte for byte, before any
// line is dropped; every readable line is stored once; the operator and the system log hear of
// it once the bus is up, a damaged line as damage and a torn last line as a torn write.
void TestTicketPayments::desk_damagedJournal_keptAsideToldOnceReadableLinesStoredOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, readable);
    QFETCH(QString, rows);
    QFETCH(QString, event);
    QFETCH(int, unreadable);
    QVERIFY(damagedJournalLeft(content));
    const QString query = "SELECT racer_guid||'|'||sum||'|'||pay_date FROM payments ORDER BY racer_guid";

    makePlugin();
    drain(form()->paymentsWorker());
    QCOMPARE(db(query), rows);
    const QStringList copies = journalCopies();
    // One start must make one copy, whatever the kind of damage. The name carries the date and
    // time down to the second, and its form is checked because the later steps find the copy by
    // its name.
    QCOMPARE(copies.size(), 1);
    QVERIFY2(QRegularExpression("^payments\\.journal_damaged_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(copies.first()).hasMatch(),
             qPrintable(copies.first()));
    const QString aside = LapvanePaths::dbDir() + "/" + copies.first();
    // The copy has to equal the journal as it was found, bad bytes included, since the journal
    // itself no longer holds them after this start.
    QCOMPARE(readFile(aside), content);
    // What could not be read is out of the journal; what could is there until it is emptied.
    QCOMPARE(readFile(journalOfMainDb()), readable);

    const QString other = event == "state_file_torn" ? "state_file_damaged" : "state_file_torn";
    // The journal is read at start, before the bus is ready, so the finding has to wait. Nothing
    // may go out before busUp(), and exactly one of the two kinds of event may follow it.
    QCOMPARE(sent(event).size(), 0);
    busUp();
    const QList<QJsonObject> reports = sent(event);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(sent(other).size(), 0);
    const QJsonObject report = reports.first();
    QCOMPARE(report.value("file").toString(), journalOfMainDb());
    QCOMPARE(report.value("movedTo").toString(), aside);
    // A journal line ends with a newline, so counting newlines in readable gives the number of
    // payments kept, for example 2 for the garbled line between {a} and {c}.
    QCOMPARE(report.value("kept").toInt(), readable.count('\n'));
    QCOMPARE(report.value("unreadable").toInt(), unreadable);
    QCOMPARE(report.value("torn").toBool(), event == "state_file_torn");
    QVERIFY(report.value("copy").toBool());

    // A clean exit empties the journal; the next start finds nothing to set aside or tell.
    plugin.reset();
    QCOMPARE(readFile(journalOfMainDb()), QByteArray());
    // The second start reads an empty journal. The copy from the first start is still in the
    // folder and must be neither told again nor copied again, so both the list of copies and the
    // events are compared.
    makePlugin();
    busUp();
    drain(form()->paymentsWorker());
    QCOMPARE(db(query), rows);
    QCOMPARE(journalCopies(), copies);
    QCOMPARE(sent(event).size() + sent(other).size(), 0);
}

// The journal kept aside by a start that ended before the bus was up is told by the next start,
// once, as that start found it; the readable lines are stored once; a third start tells nothing.
void TestTicketPayments::desk_damagedJournal_startEndedBeforeTheBus_toldOnceByTheNext()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, readable);
    QFETCH(QString, rows);
    QFETCH(QString, event);
    QFETCH(int, unreadable);
    QVERIFY(damagedJournalLeft(content));
    const QString query = "SELECT racer_guid||'|'||sum||'|'||pay_date FROM payments ORDER BY racer_guid";

    makePlugin();
    const QStringList copies = journalCopies();
    QCOMPARE(copies.size(), 1);
    const QString aside = LapvanePaths::dbDir() + "/" + copies.first();
    // The desk ends before busUp(), so nobody has been told yet. The clean exit also empties the
    // journal, which means that the next start cannot find the damage there and has to know of it
    // from the earlier one.
    plugin.reset();

    makePlugin();
    drain(form()->paymentsWorker());
    QCOMPARE(journalCopies(), copies);
    QCOMPARE(sent(event).size(), 0);
    busUp();
    const QList<QJsonObject> reports = sent(event);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(sent("state_file_damaged").size() + sent("state_file_torn").size(), 1);
    QCOMPARE(reports.first().value("file").toString(), journalOfMainDb());
    QCOMPARE(reports.first().value("movedTo").toString(), aside);
    // The counts describe the journal as the first start found it, not the empty one this start
    // opened. earlierStart tells the reader of the report where the finding comes from.
    QCOMPARE(reports.first().value("kept").toInt(), readable.count('\n'));
    QCOMPARE(reports.first().value("unreadable").toInt(), unreadable);
    QVERIFY(reports.first().value("earlierStart").toBool());
    QCOMPARE(readFile(aside), content);
    QCOMPARE(db(query), rows);

    // The report went out in the second start, so the third must stay silent. The copy remains on
    // disk and the rows are the same as before.
    plugin.reset();
    makePlugin();
    busUp();
    drain(form()->paymentsWorker());
    QCOMPARE(sent("state_file_damaged").size() + sent("state_file_torn").size(), 0);
    QCOMPARE(journalCopies(), copies);
    QCOMPARE(db(query), rows);
}

void TestTicketPayments::desk_paidWithoutPayment_toldOnceByNameSumAndCashier_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("database free") << false;
    // The journal's payment waits for the database: it counts as found.
    QTest::newRow("write lock held by another program") << true;
}

// The desk holds registrations as paid (in the check-in list, a queued run, a finished run);
// those whose payment is neither stored as paid nor in the journal are named once, with sum
// and cashier, and nothing is paid or changed for them.
void TestTicketPayments::desk_paidWithoutPayment_toldOnceByNameSumAndCashier()
{
    QFETCH(bool, locked);
    // Cashier 7 gets a personal row, so the notice can give a name. Registrations without a
    // cashier are told with an empty cashierName and with the word касса in the message.
    db("INSERT INTO personal (id,first_name,last_name,mid_name) VALUES (7,'Анна','Смирнова','')");
    QString stored, lost, unpaid, undone, journaled;
    {
        makePlugin();
        // payState and cashierId are set in the record directly, so the desk holds the
        // registration as paid while no payment has been recorded for it. That is the very state
        // the next start must find.
        auto paid = [this](const QString &last, bool isPaid, int cashier) {
            CheckInItem *r = registration(last, 1, 800, "0", "Наличные");
            r->payState = isPaid;
            r->cashierId = cashier;
            return r->uuid;
        };
        stored = paid("Сохранённый", true, 7);
        lost = paid("Потерянный", true, 7);
        unpaid = paid("Неоплаченный", false, -1);
        undone = paid("Отменённый", true, -1);
        journaled = paid("Журнальный", true, 7);
        form()->addRuns(1, -1, 0)->addCompetitor(QJsonObject{{"uuid", "{queued}"}, {"lastName", "Очередной"}, {"firstName", "Пётр"},
                                                             {"paySum", 650}, {"payState", true}, {"runCount", 1}}, false);
        // This run widget is not part of the queue. It serves to build a run description in the
        // form addHistoryRun() takes, so that a paid racer also stands in the history.
        RunContainerWidget finished;
        finished.addCompetitor(QJsonObject{{"uuid", "{finished}"}, {"lastName", "Прошедший"}, {"firstName", "Олег"},
                                           {"paySum", 900}, {"payState", true}, {"cashierId", 7}, {"runCount", 1}}, false);
        form()->addHistoryRun(finished.runInfo());
        // The state is saved and the desk closed, because the check under test belongs to a start:
        // the second plugin has to load the list, the queue and the history from the files.
        form()->saveState(true);
        plugin.reset();
    }
    // One registration gets a paid row and counts as found. The other gets a row with pay_state 0,
    // which is not a stored payment, so it must be named like those without a row.
    db(QString("INSERT INTO payments (racer_guid,pay_date,sum,pay_state) VALUES ('%1','2026-12-15T10:00:00.000',800,1),"
               "('%2','2026-12-15T10:00:00.000',800,0)").arg(stored, undone));
    QJsonObject journalPayment = payment(journaled, 800);
    journalPayment["cashierId"] = 7;
    // The payment exists in the journal alone. It counts as found even with the database locked,
    // so this registration must not appear in the notice.
    QVERIFY(writeFile(journalOfMainDb(), journalLine("2026-12-15T10:01:00.000", journalPayment)));
    const QString before = db("SELECT racer_guid||'|'||pay_state FROM payments ORDER BY id");
    WriteLock lock(mainDbFile());
    if (locked)
        QVERIFY(lock.acquire());

    makePlugin();
    busUp();
    // The answer depends on the worker's thread and, in the second case, on a database held by
    // someone else, so the notice is waited for with a long limit.
    QTRY_COMPARE_WITH_TIMEOUT(sent("operator_notice").size(), 1, 60000);
    // Once the worker has finished and its signals have been delivered, a second notice would be
    // in the spy. Checking the count again after that proves that the operator is told once.
    drain(form()->paymentsWorker());
    QCoreApplication::processEvents();
    QCOMPARE(sent("operator_notice").size(), 1);

    const QJsonObject notice = sent("operator_notice").first();
    const QJsonArray missing = notice.value("logData").toObject().value("paidWithoutPayment").toArray();
    QStringList told;
    for (const QJsonValue &v : missing) {
        const QJsonObject m = v.toObject();
        told << QStringLiteral("%1|%2|%3|%4").arg(m.value("uuid").toString(), m.value("name").toString())
                    .arg(m.value("sum").toDouble()).arg(m.value("cashierName").toString());
    }
    told.sort();
    // Four of the seven racers are expected: the two in the list without a paid row, the queued
    // one and the finished one. The stored, the unpaid and the journaled registration are left
    // out. Both lists are sorted, so the order of the notice does not matter.
    QStringList expected{lost + "|Потерянный Иван|800|Смирнова Анна", undone + "|Отменённый Иван|800|",
                         "{queued}|Очередной Пётр|650|", "{finished}|Прошедший Олег|900|Смирнова Анна"};
    expected.sort();
    QCOMPARE(told, expected);
    const QString message = notice.value("message").toString();
    for (const QString &part : {"Потерянный Иван, сумма 800, кассир: Смирнова Анна", "Отменённый Иван, сумма 800, кассир: касса",
                                "Очередной Пётр, сумма 650, кассир: касса", "Прошедший Олег, сумма 900, кассир: Смирнова Анна"})
        QVERIFY2(message.contains(part), qPrintable(message));

    // Nothing was paid or changed on a guess: the rows are as they were, the desk still holds them.
    if (locked) {
        QCOMPARE(db("SELECT racer_guid||'|'||pay_state FROM payments ORDER BY id"), before);
        lock.release();
        setKey(form()->paymentsWorker(), QString()); // a trigger: the waiting payment is written
    }
    drain(form()->paymentsWorker());
    // The one new row is the journal's payment, which any start would store. The row with
    // pay_state 0 is unchanged, so being named in the notice has not turned it into a paid one.
    QCOMPARE(db("SELECT racer_guid||'|'||pay_state FROM payments ORDER BY id"), before + "\n" + journaled + "|1");
    int heldPaid = 0;
    for (const CheckInItem *r : form()->checkInList()->records())
        heldPaid += r->payState ? 1 : 0;
    // Stored, lost, undone and journaled are the four held as paid in the check-in list. The
    // queued and the finished racer stand in runs, so they are not counted here.
    QCOMPARE(heldPaid, 4);
}

void TestTicketPayments::report_localPayDateToUtcAndNamesJoined()
{
    const QByteArray oldTz = qgetenv("TZ");
    // The stored pay dates are local times and the report gives UTC, so the test fixes the zone.
    // Moscow is three hours ahead: 09:00 becomes 06:00 and 23:30 becomes 20:30. tzset() makes the
    // C library take the changed variable, and the former value is put back at the end.
    qputenv("TZ", "Europe/Moscow");
    tzset();
    db("INSERT INTO personal (id,first_name,last_name,mid_name) VALUES (5,NULL,'Кассирова',NULL)");
    QCOMPARE(db("INSERT INTO price_list (id,common_id,sales_item,sum,price_type) VALUES (77,77,'Заезд 10 мин',800,-1)"), QString());
    db("INSERT INTO payments (racer_guid,pay_date,client_id,first_name,last_name,mid_name,sum,price_id,price_type,"
       "cashier_id,comment) VALUES ('{m}','2026-12-10T09:00:00.000',12,'Иван',NULL,'',700,77,-1,5,'')");
    // The second payment has no client name, no price and a cashier without a personal row. It
    // must still be reported, with empty names, and not drop out because nothing matches it in the
    // other tables.
    db("INSERT INTO payments (racer_guid,pay_date,first_name,last_name,mid_name,cashier_id,comment) "
       "VALUES ('{n}','2026-12-10T23:30:00.000',NULL,NULL,NULL,33,'сдача')");
    auto worker = makeWorker();
    QSignalSpy reported(worker.get(), &PaymentDbUpdater::remotePaymentsUpdated);
    setKey(worker.get(), "key");
    QVERIFY(reported.wait(10000));
    const QJsonArray items = itemsOf(reported, 0);
    QCOMPARE(items.size(), 2);
    const QJsonObject m = items.at(0).toObject();
    QCOMPARE(m.value("payDate").toString(), QStringLiteral("2026-12-10T06:00:00"));
    QCOMPARE(m.value("clientName").toString(), QStringLiteral("Иван"));
    QCOMPARE(m.value("cashierName").toString(), QStringLiteral("Кассирова"));
    QCOMPARE(m.value("itemName").toString(), QStringLiteral("Заезд 10 мин"));
    QCOMPARE(m.value("priceTypeName").toString().isEmpty(), false);
    QCOMPARE(m.value("sum").toDouble(), 700.0);
    // An empty comment is left out of the item, while the second item carries its text. A name
    // that is NULL in the table is skipped when the parts are joined, so no stray space remains.
    QVERIFY(!m.contains("comment"));
    const QJsonObject n = items.at(1).toObject();
    QCOMPARE(n.value("payDate").toString(), QStringLiteral("2026-12-10T20:30:00"));
    QCOMPARE(n.value("clientName").toString(), QString());
    QCOMPARE(n.value("cashierName").toString(), QString()); // no personal row
    QCOMPARE(n.value("comment").toString(), QStringLiteral("сдача"));
    QCOMPARE(n.value("itemName").toString(), QString());

    // The same key again, or an empty one: nothing more.
    setKey(worker.get(), "key");
    setKey(worker.get(), "");
    drain(worker.get());
    QCOMPARE(reported.size(), 1);
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

// Seventy rows put in directly and one written by the worker make 71, which go out as 32, 32 and
// 7. A batch follows the acknowledgement of the one before it, so one report at a time is open.
void TestTicketPayments::report_batchesOf32FollowAcknowledgements()
{
    QStringList values;
    for (int i = 0; i < 70; ++i)
        values << QStringLiteral("('{p%1}',%1)").arg(i);
    db("INSERT INTO payments (racer_guid,sum) VALUES " + values.join(','));
    auto worker = makeWorker();
    QSignalSpy reported(worker.get(), &PaymentDbUpdater::remotePaymentsUpdated);
    pay(worker.get(), payment("{extra}", 1)); // no key yet: written, not reported
    drain(worker.get());
    QCOMPARE(reported.size(), 0);
    setKey(worker.get(), "key");
    drain(worker.get());
    QCOMPARE(reported.size(), 1);
    QList<int> sizes;
    // The loop goes on only while the last acknowledgement has brought a new report, so it stops
    // by itself after the third. The limit of 5 ends it if reports kept coming.
    for (int batch = 0; batch < 5 && reported.size() == batch + 1; ++batch) {
        const QJsonArray items = itemsOf(reported, batch);
        sizes << items.size();
        // Rows are reported by rising id without gaps, so the batches begin with ids 1, 33 and 65.
        QCOMPARE(items.first().toObject().value("dbId").toInt(), batch * 32 + 1);
        acknowledge(worker.get(), idsOf(items));
        drain(worker.get());
    }
    QCOMPARE(sizes, (QList<int>{32, 32, 7}));
    QCOMPARE(db("SELECT count(*) FROM payments WHERE remote_updated=0"), QStringLiteral("0"));
    // Acknowledging rows already sent changes nothing and reports nothing new.
    acknowledge(worker.get(), QJsonArray{1, 2});
    drain(worker.get());
    QCOMPARE(reported.size(), 3);
}

// An acknowledgement speaks of the row as it was reported. If the row has changed since, marking
// it would hide the change from the receiver. Here 500 is reported, 650 is stored, and the answer
// to the first report must leave the flag at 0 and lead to a report with 650 under the same dbId.
void TestTicketPayments::report_rowChangedAfterReport_reportedAgainAfterAcknowledgement()
{
    auto worker = makeWorker();
    QSignalSpy reported(worker.get(), &PaymentDbUpdater::remotePaymentsUpdated);
    setKey(worker.get(), "key");
    // Written as unpaid on purpose: the money of a row that stays paid is kept, so a second paid
    // write would not change 500 into 650.
    pay(worker.get(), payment("{x}", 500, false));
    drain(worker.get());
    QCOMPARE(reported.size(), 1);
    const QJsonArray first = itemsOf(reported, 0);
    QCOMPARE(first.first().toObject().value("sum").toDouble(), 500.0);

    pay(worker.get(), payment("{x}", 650, false)); // changed before the report was answered
    drain(worker.get());
    acknowledge(worker.get(), idsOf(first));
    drain(worker.get());
    QCOMPARE(db("SELECT sum,remote_updated FROM payments"), QStringLiteral("650.0|0"));
    // The newest report is taken and not a fixed number, so the test does not settle whether the
    // change itself or the late acknowledgement brought it.
    const QJsonArray last = itemsOf(reported, reported.size() - 1);
    QCOMPARE(last.size(), 1);
    QCOMPARE(last.first().toObject().value("sum").toDouble(), 650.0);
    QCOMPARE(last.first().toObject().value("dbId"), first.first().toObject().value("dbId"));

    // The acknowledgement of that report marks it.
    const int before = reported.size();
    acknowledge(worker.get(), idsOf(last));
    drain(worker.get());
    QCOMPARE(db("SELECT remote_updated FROM payments"), QStringLiteral("1"));
    QCOMPARE(reported.size(), before);
}

// Paying and un-paying go through the click on the PAYSTATE column, as the operator does it. 800
// less 100 gives a sum of 700 beside a tariff of 800. Un-paying changes that same row and clears
// its reported flag, so the service hears of it.
void TestTicketPayments::desk_payingRunWritesOneRow_unpayingUpdatesIt()
{
    makePlugin();
    CheckInItem *r = registration("петров", 1, 800, "=100", "Карта");
    QCOMPARE(r->paySum, 700.0);
    const QModelIndex index = form()->checkInList()->indexOf(r);
    form()->checkInItemClicked(index, "PAYSTATE");
    QVERIFY(r->payState);
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT count(*),sum,tariff,discount,tickets_count,pay_state,pay_kind,cashier_id,racer_guid FROM payments"),
             QStringLiteral("1|700.0|800.0|=100|1|1|Карта|-1|") + r->uuid);
    db("UPDATE payments SET remote_updated=1");
    form()->checkInItemClicked(index, "PAYSTATE");
    QVERIFY(!r->payState);
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT count(*),pay_state,remote_updated FROM payments"), QStringLiteral("1|0|0"));

    // A refused toggle (no method) records nothing.
    CheckInItem *other = registration("сидоров", 1, 800, "0", QString());
    // Without a payment method the toggle refuses and warns. The count stays at one row, so the
    // refusal has left no trace in the table.
    form()->checkInItemClicked(form()->checkInList()->indexOf(other), "PAYSTATE");
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT count(*) FROM payments"), QStringLiteral("1"));
    QCOMPARE(prompts.warnings.size(), 1);
}

void TestTicketPayments::desk_writeFailureWarnsAndLogsUuidAndSum()
{
    makePlugin();
    // The signal is sent from the test's own thread, which is also the form's, so it is handled
    // before emit returns and no wait is needed. The database itself is not involved: the test is
    // about what the desk does with a failure.
    emit form()->paymentsWorker()->paymentWriteFailed({{"uuid", "{u}"}, {"sum", 450.0}, {"msg", "database is locked"}});
    QCOMPARE(prompts.warnings.size(), 1);
    const QList<QJsonObject> logs = sent("write_sys_log");
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs.first().value("logStr").toString(), QStringLiteral("ticket_plugin_error"));
    const QJsonObject data = logs.first().value("logData").toObject();
    QCOMPARE(data.value("uuid").toString(), QStringLiteral("{u}"));
    QCOMPARE(data.value("sum").toDouble(), 450.0);
}

// What the views and the answers see of a payment comes after its journal line is on disk.
void TestTicketPayments::desk_paidShownOnlyOnceJournaled()
{
    makePlugin();
    CheckInItem *r = registration("петров", 1, 800, "0", "Карта");
    QByteArray journalWhenShown;
    bool shownPaid = false;
    // The handler reads the journal at the very moment the list first announces the registration
    // as paid. shownPaid keeps it to that first time, because a later change would find the line
    // there in any case and prove nothing about the order.
    connect(form()->checkInList(), &QAbstractItemModel::dataChanged, this, [&] {
        if (r->payState && !shownPaid) {
            shownPaid = true;
            journalWhenShown = readFile(form()->paymentsWorker()->journalFile());
        }
    });
    form()->checkInItemClicked(form()->checkInList()->indexOf(r), "PAYSTATE");
    QVERIFY(shownPaid);
    QVERIFY2(journalWhenShown.contains(("\"uuid\":\"" + r->uuid + "\"").toUtf8()), journalWhenShown.constData());
    QVERIFY(journalWhenShown.contains("\"payState\":true"));
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT racer_guid,pay_state FROM payments"), r->uuid + "|1");
}

// Three ways to a payment record: turning the pay state, changing a registration that is already
// paid, and a refund from a run. Each must be refused when its line cannot be written.
void TestTicketPayments::desk_journalNotWritable_paymentRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("pay toggle") << "pay";
    QTest::newRow("comment of a paid registration") << "comment";
    QTest::newRow("refund") << "refund";
}

// A journal that cannot be written: the payment is not made, not shown and not stored, and the
// operator and the system log are told; the registration or the run stays as it was.
void TestTicketPayments::desk_journalNotWritable_paymentRefused()
{
    QFETCH(QString, change);
    makePlugin();
    CheckInItem *r = registration("петров", 1, 800, "0", "Карта");
    form()->checkInItemClicked(form()->checkInList()->indexOf(r), "PAYSTATE");
    QVERIFY(r->payState);
    form()->addRuns(1, -1, 0);
    const QJsonObject racer{{"uuid", "{r}"}, {"name", "Сидоров Иван"}, {"price", 450}, {"runCount", 1}};
    form()->runsList()->runAt(0)->addCompetitor(racer, false);
    drain(form()->paymentsWorker());
    // A snapshot of all columns after a good payment. Comparing the full text at the end shows a
    // changed value as well as an added row.
    const QString rows = db("SELECT * FROM payments");
    const QString uuid = r->uuid;
    const int warnings = prompts.warnings.size();
    spy->clear();

    // The journal's place taken by a folder: no line can be added.
    const QString journal = form()->paymentsWorker()->journalFile();
    // A folder with the journal's name stops the file from being opened for writing, whatever
    // rights the user has. The desk is then restarted, so it tries to open the journal in that
    // state.
    QVERIFY(QFile::remove(journal));
    QVERIFY(QDir().mkpath(journal));
    plugin.reset();
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    // The old record went with the old plugin. The registration was restored from the state file,
    // so it is looked up again by its uuid, which stays the same across a restart.
    r = list->itemFromIndex(list->indexByUuid(uuid, false));
    QVERIFY(r);
    QSignalSpy shown(list, &ClientsCheckInList::paymentUpdate);
    if (change == QLatin1String("pay")) {
        form()->checkInItemClicked(list->indexOf(r), "PAYSTATE");
        QVERIFY(r->payState); // still paid: un-paying was refused
    } else if (change == QLatin1String("comment")) {
        // setData() must return false, which tells the view that the edit was not taken, and the
        // comment must still be empty. The registration is paid, so its edit needs a journal line
        // like a payment does.
        QVERIFY(!list->setData(list->index(list->indexOf(r).row(), list->columnOf("COMMENT")), "новый"));
        QCOMPARE(r->comment, QString());
    } else {
        // The racer has to stay in the run, because giving the seat back without a recorded refund
        // would leave the sale and the queue in disagreement.
        form()->refundTickets(form()->runsList()->runAt(0)->runQueueGuid, "{r}", 450, 1, "болезнь", racer);
        QVERIFY(form()->runsList()->runAt(0)->hasRacer("{r}"));
    }
    QCOMPARE(shown.size(), 0);
    // prompts lives on across the restart, so its list still holds earlier warnings and the check
    // counts from the number noted before. The log is exact, since makePlugin() started a new spy.
    QCOMPARE(prompts.warnings.size(), warnings + 1);
    const QList<QJsonObject> logs = sent("write_sys_log");
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().value("logData").toObject().value("msg").toString().startsWith("payment not journaled"));
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT * FROM payments"), rows);
}

void TestTicketPayments::client_saleNotDurable_answeredAsRefusedToldOncePerCause_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("pay and seat, two racers") << "pay_and_seat_to_runs";
    QTest::newRow("refund") << "refund_tickets";
}

// A sale asked for by a cashier's app that cannot be made durable (the journal's place taken by a
// folder, the main database held by another program): the app gets the answer of a refused
// request at once ({"linkGuid"} alone), nothing waits for the operator, the window's pop-up and
// the system log hear of it once for the cause with each racer and sum, and nothing is paid,
// seated, given back or stored.
void TestTicketPayments::client_saleNotDurable_answeredAsRefusedToldOncePerCause()
{
    QFETCH(QString, request);
    QCOMPARE(db("INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES(7,'Кузнецова','Мария','','4242')"),
             QString());
    makePlugin();
    form()->addRuns(1, -1, 0);
    CheckInItem *first = registration("петров", 1, 800, "0", "Карта");
    CheckInItem *second = registration("сидоров", 2, 450, "0", "Наличные");
    // The uuids are copied because the records disappear with the first plugin; the second one
    // loads them again under the same uuids.
    const QStringList uuids{first->uuid, second->uuid};
    // Paid and seated while the journal could still be written: what a refund would give back.
    const QJsonObject seated{{"uuid", "{r}"}, {"name", "Орлов Пётр"}, {"price", 450}, {"paySum", 450},
                             {"runCount", 1}, {"payState", true}};
    form()->runsList()->runAt(0)->addCompetitor(seated, false);
    const QString run = form()->runsList()->runAt(0)->runQueueGuid;
    plugin.reset();
    const QString journal = journalOfMainDb();
    // The journal may or may not exist after the clean exit. An absent file is fine, but a present
    // one has to be removed, or the folder could not take its name.
    QVERIFY(!QFileInfo::exists(journal) || QFile::remove(journal));
    QVERIFY(QDir().mkpath(journal));
    const QString rows = db("SELECT count(*) FROM payments");

    makePlugin();
    busUp();
    // The login comes before the lock is taken, while the cashier's personal row can be read
    // freely. The token from the answer stands for this cashier in the request that follows.
    const QString token =
        local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}})
            .value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());
    WriteLock lock(mainDbFile());
    QVERIFY(lock.acquire(10000, WriteLock::Exclusive));
    spy->clear();
    const int warnings = prompts.warnings.size();

    const QJsonObject data = request == QLatin1String("refund_tickets")
        ? QJsonObject{{"runGuid", run}, {"racerGuid", "{r}"}, {"cashierToken", token}, {"refundComment", "дождь"},
                      {"refundTicketsCount", 1}, {"refundSum", 450}}
        : QJsonObject{{"uuidList", QJsonArray{uuids.at(0), uuids.at(1)}}, {"cashierToken", token}};
    // The answer must come back within the call and hold nothing but the link id. That is what a
    // refused request looks like to the app, so it neither waits nor takes the sale for done.
    QCOMPARE(local({{"request", request}, {"linkGuid", "A"}, {"requestData", data}}), (QJsonObject{{"linkGuid", "A"}}));

    // Nothing waited for the operator; the notice went out once, naming every racer and sum.
    QCOMPARE(prompts.warnings.size(), warnings);
    const QList<QJsonObject> notices = sent("operator_notice");
    QCOMPARE(notices.size(), 1);
    const QString message = notices.first().value("message").toString();
    const QJsonObject logData = notices.first().value("logData").toObject();
    // Opening a folder for writing fails with EISDIR, and the system's own text for that error
    // must appear in the message, so the operator reads the cause and not just that something
    // failed.
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EISDIR))), qPrintable(message));
    QCOMPARE(logData.value("request").toString(), request);
    QVERIFY(logData.value("msg").toString().startsWith("payment not journaled"));
    QStringList refused;
    for (const QJsonValue &v : logData.value("refused").toArray())
        refused << v.toObject().value("uuid").toString() + "|" + QString::number(v.toObject().value("sum").toDouble());
    if (request == QLatin1String("refund_tickets")) {
        QVERIFY2(message.contains("Орлов Пётр, сумма 450"), qPrintable(message));
        QCOMPARE(refused, QStringList{"{r}|450"});
        QVERIFY(form()->runsList()->runAt(0)->hasRacer("{r}"));
    } else {
        // Both racers stand in one notice, since they share one cause. The second has two runs at
        // 450, which makes 900.
        QVERIFY2(message.contains("Петров Иван, сумма 800") && message.contains("Сидоров Иван, сумма 900"), qPrintable(message));
        QCOMPARE(refused, (QStringList{uuids.at(0) + "|800", uuids.at(1) + "|900"}));
        ClientsCheckInList *list = form()->checkInList();
        for (const QString &uuid : uuids) {
            const CheckInItem *r = list->itemFromIndex(list->indexByUuid(uuid, false));
            // For a sale of two racers the refusal covers both: each is still in the check-in
            // list, unpaid, not marked as seated and not in the run.
            QVERIFY(r);
            QVERIFY(!r->payState);
            QVERIFY(!r->inRun);
            QVERIFY(!form()->runsList()->runAt(0)->hasRacer(uuid));
        }
    }
    // The system log hears of it through the notice alone.
    for (const QJsonObject &log : sent("write_sys_log"))
        QVERIFY2(!log.value("logData").toObject().value("msg").toString().startsWith("payment not journaled"),
                 qPrintable(QJsonDocument(log).toJson(QJsonDocument::Compact)));
    lock.release();
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT count(*) FROM payments"), rows);
    // The folder must be left as the test made it. An attempt to clear the way for the journal, or
    // a file put inside, would show here.
    QVERIFY(QFileInfo(journal).isDir());
    QCOMPARE(QDir(journal).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A journal that cannot be opened refuses every sale: the operator hears of it at start, before
// the first one.
void TestTicketPayments::desk_journalNotOpened_toldAtStart()
{
    // The folder is put in the journal's place before the first start, so opening fails at once.
    // No sale is tried: the notice alone must tell the operator, and it has to name the path of
    // the journal.
    QVERIFY(QDir().mkpath(journalOfMainDb()));
    makePlugin();
    QCOMPARE(sent("operator_notice").size(), 0);
    busUp();
    const QList<QJsonObject> notices = sent("operator_notice");
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().value("message").toString().contains(journalOfMainDb()),
             qPrintable(notices.first().value("message").toString()));
    QCOMPARE(notices.first().value("logData").toObject().value("file").toString(), journalOfMainDb());
}

void TestTicketPayments::desk_refundDialogOffersCountAndSum_rowNegative()
{
    makePlugin();
    form()->resize(1400, 900);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    form()->addRuns(3, -1, 0);
    // A price of 500 less 10 percent is 450 per ticket, and three tickets make the 1350 paid. The
    // dialog should offer one ticket at 450, with 3 as the upper limit.
    const QJsonObject racer{{"uuid", "{r}"}, {"name", "Петров Иван"}, {"price", 500}, {"discountValue", "10"},
                            {"payMethod", "Карта"}, {"paySum", 1350}, {"runCount", 3}, {"payState", true}};
    for (int i = 0; i < 3; ++i)
        form()->runsList()->runAt(i)->addCompetitor(racer, false);
    RunContainerWidget *run = form()->runsList()->runAt(0);
    form()->runsList()->setCurrentRow(0);
    run->layoutCompetitors(run->size());
    QTest::mouseClick(run, Qt::LeftButton, Qt::NoModifier, run->competitors.first().rect.center());
    QCOMPARE(run->selectedCompetitorUuid(), QStringLiteral("{r}"));

    int offeredCount = 0, offeredMax = 0;
    double offeredSum = 0;
    // Set up before the action is triggered, because trigger() does not return while the dialog is
    // open. The offered values are copied out first and checked after the dialog has closed.
    onNextModal([&](QDialog *d) {
        offeredCount = d->findChild<QSpinBox *>("sbTicketsCount")->value();
        offeredMax = d->findChild<QSpinBox *>("sbTicketsCount")->maximum();
        offeredSum = d->findChild<QDoubleSpinBox *>("sdbRefundSum")->value();
        d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    form()->findChild<QAction *>("actionRefundTicket")->trigger();
    QCOMPARE(offeredCount, 1);
    QCOMPARE(offeredMax, 3);
    QCOMPARE(offeredSum, 450.0);
    // One ticket was refunded, so the racer leaves the selected run and keeps his seats in the
    // others.
    QVERIFY(!run->hasRacer("{r}"));
    QVERIFY(form()->runsList()->runAt(1)->hasRacer("{r}"));
    drain(form()->paymentsWorker());
    const QString row = db("SELECT tickets_count,sum,racer_guid FROM payments");
    // The refund is a row of its own with a negative count and sum. Its uuid opens with a brace
    // but is not {r}, so the row of the original sale is not overwritten.
    QVERIFY2(row.startsWith("-1|-450.0|{"), qPrintable(row));
    QVERIFY(!row.endsWith("|{r}"));
}

// Three tickets are given back while the racer sits in two of the three runs. He has to leave
// both, not just the run named in the call, and the row still says three tickets: 3 times 450
// gives -1350. Without a cashier the id is -1.
void TestTicketPayments::desk_refundTicketsLeavesHeldRuns()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    const QJsonObject racer{{"uuid", "{r}"}, {"name", "Петров Иван"}, {"price", 450}, {"runCount", 3}};
    form()->runsList()->runAt(0)->addCompetitor(racer, false);
    form()->runsList()->runAt(2)->addCompetitor(racer, false);
    form()->refundTickets(form()->runsList()->runAt(2)->runQueueGuid, "{r}", 1350, 3, "болезнь", racer);
    QVERIFY(!form()->runsList()->runAt(0)->hasRacer("{r}"));
    QVERIFY(!form()->runsList()->runAt(2)->hasRacer("{r}"));
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT tickets_count,sum,comment,cashier_id FROM payments"), QStringLiteral("-3|-1350.0|болезнь|-1"));
}

// A plain number is a percentage and a leading = marks a sum: 10 percent off 800 leaves 720, while
// "=100" leaves 700. Fractions count, as 2.5 percent of 450 is 11.25 and leaves 438.75. Text that
// is no number means no discount, in either form.
void TestTicketPayments::desk_refundTicketPriceFollowsDiscount_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<double>("ticketPrice");
    QTest::newRow("no discount") << 800.0 << "" << 800.0;
    QTest::newRow("percentage") << 800.0 << "10" << 720.0;
    QTest::newRow("fraction of a percent") << 450.0 << "2.5" << 438.75;
    QTest::newRow("whole price off") << 800.0 << "100" << 0.0;
    QTest::newRow("sum off") << 800.0 << "=100" << 700.0;
    QTest::newRow("sum off, not a number") << 800.0 << "=x" << 800.0;
    QTest::newRow("not a number") << 800.0 << "abc" << 800.0;
}

void TestTicketPayments::desk_refundTicketPriceFollowsDiscount()
{
    QFETCH(double, price);
    QFETCH(QString, discount);
    QFETCH(double, ticketPrice);
    QCOMPARE(DeskPayments::ticketPrice({{"price", price}, {"discountValue", discount}}), ticketPrice);
}

void TestTicketPayments::desk_saleRecordedWithPriceType()
{
    QCOMPARE(db("INSERT INTO price_list (id,common_id,sales_item,sum,price_type) VALUES (91,91,'Вода',100,-1)"), QString());
    // The payment methods are saved and synced before the desk is built, so that it finds them in
    // its settings when it starts.
    QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
    store.setValue("paymethods", QJsonDocument(QJsonArray{"Наличные", "Карта"}).toJson(QJsonDocument::Compact));
    store.sync();
    makePlugin();
    int found = -1;
    onNextModal([&found](QDialog *d) {
        auto *items = d->findChild<QComboBox *>("cbSalesItem");
        const int i = found = items->findText("Вода");
        // findText() gives -1 for a missing item. The dialog is then rejected, so the test goes on
        // to fail at the check of found and does not hang in an open dialog.
        if (i < 1) {
            d->reject();
            return;
        }
        items->setCurrentIndex(i);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. The signal is sent by hand so the dialog reacts as it would to the operator's
        // choice.
        emit items->activated(i);
        d->findChild<QSpinBox *>("sbSalesCount")->setValue(3);
        d->findChild<QPushButton *>("pbAccept")->click();
    });
    QTest::mouseClick(form()->findChild<QPushButton *>("pbSimplePayment"), Qt::LeftButton);
    QVERIFY(found > 0);
    drain(form()->paymentsWorker());
    // Three pieces at 100 make a sum of 300 beside a tariff of 100. The price list row has type
    // -1, but the payment is recorded with the type currently in force at the desk.
    QCOMPARE(db("SELECT count(*),sum,tariff,tickets_count,pay_state,price_id,price_type FROM payments"),
             QStringLiteral("1|300.0|100.0|3|1|91|%1").arg(form()->pricesModel()->currentPriceType()));
}

// Two messages are told apart: update_client_data goes out when the service has to learn
// something, and update_local_client when the client already has an id. The latter carries the
// record kept from a lookup, or an empty object if none is kept.
void TestTicketPayments::desk_addNewCheckIn_clientIdsAndKnownClients()
{
    makePlugin();
    form()->trackId = "track-7";
    // A racer id counts as the client id.
    form()->addNewCheckIn({{"racerId", 42}, {"firstName", "Иван"}, {"lastName", "Петров"}});
    QCOMPARE(sent("update_local_client").size(), 1);
    QCOMPARE(sent("update_local_client").first(), QJsonObject());
    QVERIFY(sent("update_client_data").isEmpty());
    QCOMPARE(form()->checkInList()->itemFromIndex(form()->checkInList()->index(0, 0))->clientId, 42);

    // A client id that is no number: a new client for the service.
    spy->clear();
    // The id cannot be read as a number, so the client is treated as new and goes out with -1,
    // together with the track's key.
    form()->addNewCheckIn({{"clientId", "abc"}, {"firstName", "Олег"}, {"lastName", "Новиков"}});
    QCOMPARE(sent("update_client_data").size(), 1);
    QCOMPARE(sent("update_client_data").first().value("clientId").toInt(), -1);
    QCOMPARE(sent("update_client_data").first().value("trackKey").toString(), QStringLiteral("track-7"));
    QVERIFY(sent("update_local_client").isEmpty());

    // Known from a lookup, with changed names: the kept record takes the names and is forgotten.
    spy->clear();
    // The lookup reply leaves client 77 in knownClients() with a middle name and a phone number
    // but no last name. The registration below then changes the names.
    form()->lookupReplyReceived(QJsonDocument(QJsonObject{{"status", "ok"}, {"code", "racer_db_data"},
                                                          {"results", QJsonArray{QJsonObject{{"clientId", 77},
                                                                                             {"firstName", "Анна"},
                                                                                             {"midName", "Ивановна"},
                                                                                             {"tel", "+7000"}}}}})
                                    .toJson(),
                                QStringLiteral("A"));
    QVERIFY(form()->knownClients().contains(77));
    form()->addNewCheckIn({{"clientId", 77}, {"firstName", "Анна"}, {"lastName", "Смирнова"}, {"updateData", true}});
    QCOMPARE(sent("update_client_data").size(), 1);
    QCOMPARE(sent("update_client_data").first().value("trackKey").toString(), QStringLiteral("track-7"));
    const QJsonObject local = sent("update_local_client").first();
    QCOMPARE(local.value("lastName").toString(), QStringLiteral("Смирнова"));
    // The names are taken from the registration as a set: the last name is added and the middle
    // name, which it does not give, is dropped. The phone number is not a name and stays.
    QVERIFY(!local.contains("midName"));
    QCOMPARE(local.value("tel").toString(), QStringLiteral("+7000"));
    // The kept record serves one registration. The next one for the same client finds nothing and
    // sends an empty object.
    QVERIFY(!form()->knownClients().contains(77));

    // Registered again: nothing kept any more.
    spy->clear();
    form()->addNewCheckIn({{"clientId", 77}, {"firstName", "Анна"}, {"lastName", "Смирнова"}});
    QCOMPARE(sent("update_local_client").first(), QJsonObject());
    QCOMPARE(form()->checkInList()->rowCount(), 3); // the same client: no second row
}

// answers counts the replies passed on to a client of the local link, registrations the rows added
// to the check-in list. A lookup is answered only with exactly one result and a known asker.
// add_to_checkin needs no asker, but a status other than ok stops it. Bodies that are no JSON
// object are ignored.
void TestTicketPayments::desk_lookupReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<int>("answers");
    QTest::addColumn<int>("registrations");

    const QJsonObject one{{"clientId", 5}, {"firstName", "Иван"}, {"lastName", "Петров"}, {"birthDate", "2000-01-01"},
                          {"tel", "+7"}, {"email", "a@b"}};
    auto body = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
    const QString asker = QStringLiteral("A");
    QTest::newRow("db data, one") << body({{"status", "ok"}, {"code", "racer_db_data"}, {"results", QJsonArray{one}}}) << asker
                                  << 1 << 0;
    // Nobody of the link asked: nobody is answered.
    QTest::newRow("db data, no asker") << body({{"status", "ok"}, {"code", "racer_db_data"}, {"results", QJsonArray{one}}})
                                       << QString() << 0 << 0;
    QTest::newRow("db data, two") << body({{"status", "ok"}, {"code", "racer_db_data"}, {"results", QJsonArray{one, one}}})
                                  << asker << 0 << 0;
    QTest::newRow("add to check-in") << body({{"status", "ok"}, {"code", "add_to_checkin"}, {"results", QJsonArray{one}}})
                                     << QString() << 0 << 1;
    QTest::newRow("status error") << body({{"status", "error"}, {"code", "add_to_checkin"}, {"results", QJsonArray{one}}})
                                  << QString() << 0 << 0;
    QTest::newRow("unknown code") << body({{"status", "ok"}, {"code", "other"}, {"results", QJsonArray{one}}}) << asker << 0 << 0;
    QTest::newRow("array body") << QByteArray("[1,2]") << asker << 0 << 0;
    QTest::newRow("garbage") << QByteArray("{\"status\":") << asker << 0 << 0;
}

void TestTicketPayments::desk_lookupReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, asker);
    QFETCH(int, answers);
    QFETCH(int, registrations);
    makePlugin();
    form()->lookupReplyReceived(body, asker);
    const QList<QJsonObject> out = sent("local_request_answer");
    int lookups = 0;
    for (const QJsonObject &o : out) {
        // The check-in list and the queue broadcast under the same event name, so the answers to a
        // lookup are picked out by their code before they are counted.
        if (o.value("code").toString() != QLatin1String("racer_db_data"))
            continue;
        ++lookups;
        QCOMPARE(o.value("linkGuid").toString(), asker);
        const QJsonObject result = o.value("results").toArray().first().toObject();
        // Phone, e-mail and birth date are taken out before the answer leaves the desk. The name
        // goes through, and the full record can still be found in knownClients().
        QVERIFY(!result.contains("tel") && !result.contains("email") && !result.contains("birthDate"));
        QCOMPARE(result.value("firstName").toString(), QStringLiteral("Иван"));
        // The personal data stays at the desk.
        QCOMPARE(form()->knownClients().value(5).value("tel").toString(), QStringLiteral("+7"));
    }
    QCOMPARE(lookups, answers);
    QCOMPARE(form()->checkInList()->rowCount(), registrations);
}

void TestTicketPayments::desk_editRegistration_paidRefused_kidsEditedAddedRemoved()
{
    makePlugin();
    ClientsCheckInList *list = form()->checkInList();
    KidItem a, b, c;
    a.lastName = "первый"; a.uuid = "{ka}";
    b.lastName = "второй"; b.uuid = "{kb}";
    c.lastName = "третий"; c.uuid = "{kc}";
    list->addRacer("иван", "петров", QString(), {a, b, c}, QString(), 0, -1, 0, -1);
    CheckInItem *r = list->itemFromIndex(list->index(0, 0));
    QCOMPARE(r->subItems.size(), 3);

    // Two kid rows: the first renamed, the second replaced by a new one; the third kid goes.
    onNextModal([](QDialog *d) {
        d->findChild<QLineEdit *>("leLastName")->setText("сидоров");
        auto *model = d->findChild<QTreeView *>("tvKidsList")->model();
        model->setData(model->index(0, 1), "Первая");
        d->findChild<QTreeView *>("tvKidsList")->setCurrentIndex(model->index(2, 1));
        // The form's class is not included here, so its slot is called by name. The row to remove
        // is the current one, which is why the third kid is selected first.
        QMetaObject::invokeMethod(d, "removeKid");
        d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    form()->editRegistration(list->index(0, 0));
    QCOMPARE(r->lastName, QStringLiteral("Сидоров"));
    QCOMPARE(r->regTime, quint64(0));
    QCOMPARE(r->subItems.size(), 2);
    QCOMPARE(r->subItems.at(0)->lastName, QStringLiteral("Первая"));
    // The renamed kid keeps its uuid, so the edit changed the record and did not replace it. {kb}
    // keeps its place too, and {kc} is the one that has gone.
    QCOMPARE(r->subItems.at(0)->uuid, QStringLiteral("{ka}"));
    QCOMPARE(r->subItems.at(1)->uuid, QStringLiteral("{kb}"));
    QVERIFY(!sent("local_request_answer").isEmpty());

    // A kid added in the form becomes a new kid record with one code.
    onNextModal([](QDialog *d) {
        // The added kid becomes row 2, behind the two that are left, and gets its name through the
        // model. After OK it must have one code and point to the registration as its parent.
        QMetaObject::invokeMethod(d, "addKid");
        auto *model = d->findChild<QTreeView *>("tvKidsList")->model();
        model->setData(model->index(2, 1), "Новый");
        d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    form()->editRegistration(list->index(0, 0));
    QCOMPARE(r->subItems.size(), 3);
    QCOMPARE(r->subItems.at(2)->lastName, QStringLiteral("Новый"));
    QCOMPARE(r->subItems.at(2)->pinCodes.size(), 1);
    QCOMPARE(r->subItems.at(2)->parent, r);

    // Paid: refused with a warning, no form.
    r->payState = true;
    int opened = 0;
    QObject watch;
    onNextModal([&opened](QDialog *d) { ++opened; d->reject(); }, 50, &watch);
    form()->editRegistration(list->index(0, 0));
    QCOMPARE(prompts.warnings.size(), 1);
    QCOMPARE(r->lastName, QStringLiteral("Сидоров"));
    QTRY_COMPARE_WITH_TIMEOUT(opened, 0, 100);
}

// Removal follows the answer to the question: no leaves both rows, yes takes the paid one. The
// uuid of the unpaid registration is copied first, so the remaining row can be identified without
// the old pointers.
void TestTicketPayments::desk_removePaid_onlyPaidTopRecords()
{
    makePlugin();
    CheckInItem *keep = registration("первый", 1, 500, "0", "Карта");
    CheckInItem *paid = registration("второй", 1, 500, "0", "Карта");
    const QString keepUuid = keep->uuid;
    form()->checkInItemClicked(form()->checkInList()->indexOf(paid), "PAYSTATE");
    prompts.answer = false;
    QTest::mouseClick(form()->findChild<QPushButton *>("pbRemovePaid"), Qt::LeftButton);
    QCOMPARE(form()->checkInList()->rowCount(), 2);
    prompts.answer = true;
    QTest::mouseClick(form()->findChild<QPushButton *>("pbRemovePaid"), Qt::LeftButton);
    QCOMPARE(form()->checkInList()->rowCount(), 1);
    QCOMPARE(form()->checkInList()->itemFromIndex(form()->checkInList()->index(0, 0))->uuid, keepUuid);
}

// socat joins two pseudo-terminals: the desk opens one as its scanner port and the test writes
// into the other. The bytes therefore take the real way through the serial port, where a code may
// arrive in several pieces. The port's name is stored before the desk is built, because it is
// opened at start.
void TestTicketPayments::desk_scannerFramesAcrossReads()
{
    QTemporaryDir dir;
    const QString ours = dir.path() + "/scanner";
    const QString theirs = dir.path() + "/feed";
    QProcess socat;
    socat.start("socat", {"pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    QVERIFY(socat.waitForStarted());
    // socat makes the two links some time after it has started. Opening the port before they exist
    // would fail, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ours) && QFile::exists(theirs), 5000);
    QSettings(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application))
        .setValue(QLatin1String(TicketSettings::scannerPortName), ours);
    makePlugin();
    QVERIFY(form()->scanner()->isOpen());
    LookupLog log;
    log.pick = {{"clientId", 31}, {"firstName", "Анна"}, {"lastName", "Сканова"}};
    form()->racerLookup()->racerLookupFactory = [&log] { return std::unique_ptr<RacerLookup>(new FakeLookup(&log)); };

    QSerialPort feed;
    feed.setPortName(theirs);
    QVERIFY2(feed.open(QIODevice::WriteOnly), qPrintable(feed.errorString()));
    // The text up to the first { is thrown away, closing braces and noise included. The first
    // frame is whole and is handed over, "tail" is skipped, and the piece that starts with "b2"
    // stays in the buffer until the next write completes it.
    feed.write("}}noise\"x\":1}{\"iv\":\"a1\",\"data\":\"Zm9v\"}tail{\"iv\":\"b2\",");
    QVERIFY(feed.waitForBytesWritten(5000));
    QTRY_COMPARE_WITH_TIMEOUT(log.codes.size(), 1, 10000);
    QCOMPARE(log.codes.at(0), (QJsonObject{{"iv", "a1"}, {"data", "Zm9v"}}));
    feed.write("\"data\":\"YmFy\"}");
    QVERIFY(feed.waitForBytesWritten(5000));
    QTRY_COMPARE_WITH_TIMEOUT(log.codes.size(), 2, 10000);
    QCOMPARE(log.codes.at(1), (QJsonObject{{"iv", "b2"}, {"data", "YmFy"}}));
    // The first dialog had returned before the second code was complete, so a new one was opened.
    // Both picks are client 31, and the second does not add another row.
    QCOMPARE(log.opened, 2);
    // Each accepted pick became a registration (the same client once).
    QCOMPARE(form()->checkInList()->rowCount(), 1);
    QCOMPARE(form()->checkInList()->itemFromIndex(form()->checkInList()->index(0, 0))->clientId, 31);
    feed.close();
    // The desk closes its port before socat is stopped, so the terminal does not vanish while it
    // is open.
    plugin.reset();
    socat.terminate();
    socat.waitForFinished(5000);
}

// The second code arrives inside the run() of the first dialog and must go to it, so two codes
// meet one dialog. The frame with "a}b" is cut at the brace inside the string, which leaves text
// that is no JSON, and nothing is handed over for it.
void TestTicketPayments::desk_scannedCodeWhileDialogOpenGoesToIt()
{
    makePlugin();
    LookupLog log;
    log.whileOpen = [this, &log] {
        log.whileOpen = nullptr;
        // A second code read while the dialog runs; a "}" inside a string ends a frame early.
        form()->scannerText("{\"iv\":\"2\"}{\"s\":\"a}b\"}");
    };
    form()->racerLookup()->racerLookupFactory = [&log] { return std::unique_ptr<RacerLookup>(new FakeLookup(&log)); };
    form()->scannerText("{\"iv\":\"1\"}");
    QCOMPARE(log.opened, 1);
    QCOMPARE(log.codes.size(), 2);
    QCOMPARE(log.codes.at(1).value("iv").toString(), QStringLiteral("2"));
    QCOMPARE(form()->checkInList()->rowCount(), 0); // nothing picked

    // Picked on the race tab: handed to the race form instead of the check-in list.
    log.pick = {{"clientId", 8}, {"firstName", "Пётр"}};
    // With the race tab in front, a pick is sent out as database_racer_checkin and adds no row
    // here. The client is remembered all the same, as it is after a pick for the check-in list.
    form()->currentTab = "RaceManagerForm";
    form()->scannerText("{\"iv\":\"3\"}");
    QCOMPARE(sent("database_racer_checkin").size(), 1);
    QCOMPARE(form()->checkInList()->rowCount(), 0);
    QVERIFY(form()->knownClients().contains(8));
}

// seats has one digit per run of the queue, 1 where the racer sits. With two runs to take out of
// three, neighbouring seats give 110 and a free run between them gives 101.
void TestTicketPayments::desk_enqueueAsksSeatVariantInItsDialog_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("seats");

    QTest::newRow("consecutive runs") << "rbMultiStep1" << "110";
    QTest::newRow("every other run") << "rbMultiStep2" << "101";
    QTest::newRow("cancelled") << "cancel" << "000";
    QTest::newRow("OK without a choice") << "ok" << "000";
}

void TestTicketPayments::desk_enqueueAsksSeatVariantInItsDialog()
{
    QFETCH(QString, choice);
    QFETCH(QString, seats);
    // Static, so the pointer the form holds stays valid even when a failed check ends the test
    // early and the plugin is destroyed later, in cleanup().
    static SeatDialogPrompts seatPrompts;
    makePlugin();
    form()->setPrompts(&seatPrompts);
    form()->addRuns(3, -1, 0);
    CheckInItem *r = registration("петров", 2, 500, "0", "Карта");
    r->payState = true;
    const QString uuid = r->uuid;
    const QModelIndex index = form()->checkInList()->indexOf(r);
    auto *tree = form()->findChild<QTreeView *>("tvCheckIn");
    tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QString title;
    onNextModal([&](QDialog *d) {
        title = d->windowTitle();
        auto *buttons = d->findChild<QDialogButtonBox *>("buttonBox");
        if (choice == QLatin1String("cancel"))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (choice == QLatin1String("ok"))
            buttons->button(QDialogButtonBox::Ok)->click();
        else if (auto *option = d->findChild<QRadioButton *>(choice))
            option->click();
        // Makes sure the dialog ends whatever the click did, since the test would otherwise wait
        // in it for good. A dialog that has already closed itself with a choice is not touched.
        if (d->isVisible())
            d->reject();
    });
    // The list's ENQUEUE button.
    form()->checkInItemClicked(index, "ENQUEUE");
    QCOMPARE(title, QString::fromUtf8("Размещение в заездах"));
    QString seated;
    for (int i = 0; i < form()->runsList()->count(); ++i)
        seated += form()->runsList()->runAt(i)->hasRacer(uuid) ? '1' : '0';
    QCOMPARE(seated, seats);
    form()->setPrompts(&prompts);
}

// "Удалить из заезда" on a racer who paid 1500, as the cashier does it: the question says he
// paid, he is back in the check-in list paid and without a run (and in its state file), seated
// again by its own button, removed again and refunded there; one payments row follows it all.
void TestTicketPayments::desk_paidRacerRemovedFromRun_backPaidThenSeatedAgainAndRefunded()
{
    makePlugin();
    busUp();
    // Shown: a click on a racer reaches the run the way the cashier's does.
    form()->resize(1400, 900);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
    form()->addRuns(2, -1, 0);
    CheckInItem *r = registration("петров", 1, 1500, "0", "Наличные");
    const QString uuid = r->uuid;
    ClientsCheckInList *list = form()->checkInList();
    auto *tree = form()->findChild<QTreeView *>("tvCheckIn");
    auto *queue = form()->runsList();
    // The uuid is looked up afresh, because the row and even the record change as the racer moves
    // between list and runs. An invalid index ends the helper with a failure before it is used.
    auto enqueue = [&] {
        const QModelIndex index = list->indexByUuid(uuid, false);
        QVERIFY(index.isValid());
        tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        form()->checkInItemClicked(index, "ENQUEUE");
    };
    // The row is made current and the layout brought up to date before the click, which needs the
    // racer's rectangle. The run must hold exactly one racer, the one this test follows, so the
    // first entry is the right one.
    auto removeFromRun = [&](RunContainerWidget *run) {
        queue->setCurrentItem(queue->item(0));
        QCoreApplication::processEvents();
        run->layoutCompetitors(run->size());
        QCOMPARE(run->competitors.size(), 1);
        QTest::mouseClick(run, Qt::LeftButton, Qt::NoModifier, run->competitors.first().rect.center());
        QCOMPARE(run->selectedCompetitorUuid(), uuid);
        form()->findChild<QAction *>("actionRemoveFromRun")->trigger();
    };
    auto stateFile = [](const char *name) { return readFile(LapvanePaths::journalsDir() + "/" + name); };

    form()->checkInItemClicked(list->indexByUuid(uuid, false), "PAYSTATE");
    QVERIFY(r->payState);
    enqueue();
    RunContainerWidget *run = queue->runAt(0);
    QVERIFY(run->hasRacer(uuid));
    // Seating moves the racer: he is in the run and no longer in the check-in list. r must not be
    // used after this, and back is looked up later by uuid.
    QVERIFY(!list->indexByUuid(uuid, false).isValid());

    removeFromRun(run);
    QCOMPARE(prompts.questions.size(), 1);
    QVERIFY2(prompts.questions.first().contains(QString::fromUtf8("оплатил")), qPrintable(prompts.questions.first()));
    QVERIFY(!run->hasRacer(uuid));
    CheckInItem *back = list->itemFromIndex(list->indexByUuid(uuid, false));
    QVERIFY(back);
    QVERIFY(back->payState);
    QVERIFY(!back->inRun);
    QCOMPARE(back->runCount, 1);
    QCOMPARE(back->paySum, 1500.0);
    // The state files are written some time after the change, so they are polled. The racer must
    // appear in one file and disappear from the other, or a restart would lose him or show him
    // twice.
    QTRY_VERIFY_WITH_TIMEOUT(stateFile("tickets.state").contains(uuid.toUtf8()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!stateFile("runslist.state").contains(uuid.toUtf8()), 10000);
    drain(form()->paymentsWorker());
    // Leaving the run does not undo the payment: the row still has its 1500 and is still paid.
    QCOMPARE(db("SELECT count(*),sum,pay_state FROM payments"), QStringLiteral("1|1500.0|1"));

    // Seated again from the check-in list: the same paid row, no second sale.
    enqueue();
    QVERIFY(queue->runAt(0)->hasRacer(uuid));
    QVERIFY(!list->indexByUuid(uuid, false).isValid());
    QTRY_VERIFY_WITH_TIMEOUT(stateFile("runslist.state").contains(uuid.toUtf8()), 10000);
    drain(form()->paymentsWorker());
    QCOMPARE(db("SELECT count(*),sum,pay_state FROM payments"), QStringLiteral("1|1500.0|1"));

    // Removed once more and refunded at the check-in list.
    removeFromRun(queue->runAt(0));
    back = list->itemFromIndex(list->indexByUuid(uuid, false));
    QVERIFY(back && back->payState);
    form()->checkInItemClicked(list->indexByUuid(uuid, false), "PAYSTATE");
    QVERIFY(!back->payState);
    drain(form()->paymentsWorker());
    // Un-paying at the list changes the sale's own row to pay_state 0. There is no second row with
    // a negative sum, unlike a ticket refunded from a run.
    QCOMPARE(db("SELECT count(*),pay_state,racer_guid FROM payments"), QStringLiteral("1|0|") + uuid);
    QTRY_VERIFY_WITH_TIMEOUT(stateFile("tickets.state").contains("\"payState\":false"), 10000);
    // The whole way from payment to refund must pass without a warning; the question about
    // removing a paid racer is kept in a separate list.
    QCOMPARE(prompts.warnings, QStringList());
}

QTEST_MAIN(TestTicketPayments)
#include "tst_ticketpayments.moc"
