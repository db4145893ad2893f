// The check-in list, its records, its delegate and tickets.state, in-process and offscreen.
#include "clientscheckindelegate.h"
#include "clientscheckinlist.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "pricesmodel.h"
#include "qeditabletreeview.h"
#include "ticketprompts.h"
#include "ticketsettings.h"
#include "testsupport.h"
#include "tickettestutil.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

#include <iterator>
#include <memory>

using namespace TicketTest;

namespace {

// Answers without opening a dialog: text and colour requests count as cancelled and yes/no
// questions get a no. Warnings are collected, so that a test can compare the text shown to the
// cashier with the text sent in the error signal.
class SilentPrompts : public TicketPrompts
{
public:
    QStringList warnings;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &text) override { warnings.append(text); }
};

QStringList codesOf(const QStringList &codes)
{
    return codes;
}

// The desk's check-in view on a page of its own as the desk form sets it up, the card reader's
// column hidden, the desk set up with these payment methods.
struct DeskPage
{
    DeskPage(ClientsCheckInList *list, PricesModel *prices, const QByteArray &methods)
    {
        {
            // QSettings writes pending changes when it is destroyed, so closing this block puts
            // the methods in the store before loadPrices reads them.
            QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
            store.setValue(QLatin1String(TicketSettings::payMethods), methods);
        }
        prices->loadPrices();
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new QEditableTreeView;
        view->setObjectName(QStringLiteral("tvCheckIn"));
        view->setMouseTracking(true);
        layout->addWidget(view);
        delegate.checkInList = list;
        delegate.pricesModel = prices;
        view->setItemDelegate(&delegate);
        // The header has sections only once a model is set, so the widths and the hidden column
        // must come after this.
        view->setModel(list);
        list->setColumnsWidth(view);
        view->setColumnHidden(list->columnOf(QStringLiteral("NFCTAG")), true);
    }

    // Owns the view through its layout, which is why view is a plain pointer that is not deleted
    // here.
    QWidget page;
    QEditableTreeView *view = nullptr;
    // A view does not take ownership of its delegate, so the delegate lives here beside the page.
    ClientsCheckInDelegate delegate;
};

} // namespace

// Each test function, and each of its data rows, gets a new price model and list from init, on a
// cleared settings store. The list is wired by pointer to prices, used and prompts, so a test can
// change prices or taken codes behind its back and read the warnings afterwards. Many tests write
// a record's fields directly and then call recalcPaySum, because the sum does not follow a direct
// write; payments then go through togglePayState as they do at the desk.
class TestTicketCheckIn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void paySum_wholeKopecksNeverNegative_data();
    void paySum_wholeKopecksNeverNegative();
    void runCountEdit_boundedWithOneCodePerRun_data();
    void runCountEdit_boundedWithOneCodePerRun();
    void payment_refusedWithoutMethodOrSum_data();
    void payment_refusedWithoutMethodOrSum();
    void paidOrPlacedRecord_keepsWhatWasSold();
    void pinCodes_lastFreeCodeDrawn_noneFreeFailsAtOnce();
    void removeOutdated_keepsPaidAndEdited();
    void state_saveAndLoadKeepOrderCodesAndSums();
    void state_lastLineWithoutNewlineKept_failedWriteReported();
    void jsonAndState_followEveryChange();
    void findTicket_kidByPin_emptyPinFindsNothing();
    void addRacer_existingClientOrUuid_addsNoRow();
    void removeItems_kidsFirstRowsConsecutive();
    void placing_takesCompleteRegistrationsOut_undropReholdsCode();
    void dragAndDrop_onlyPaidRecordsAndKnownSources();
    void recordJson_readsRunsAndCodes_data();
    void recordJson_readsRunsAndCodes();
    void capitalizeName_data();
    void capitalizeName();
    void delegate_rowThirdTaller_disabledCellTakesNoClick();
    void delegate_salesItemEditorOffersAvailableItems();
    void payMethodColumn_fitsTheDesksOwnMethods();
    void checkInView_longEntriesFitTheDeskPage_data();
    void checkInView_longEntriesFitTheDeskPage();
    void checkInView_columnsStayAsARowIsPaid_data();
    void checkInView_columnsStayAsARowIsPaid();

private:
    CheckInItem *add(const QString &last, qint32 runs = 1, const QList<KidItem> &kids = {});
    void priceRecord(CheckInItem *r, double price, int runs);

    // The list keeps a pointer to this model, so it must outlive the list; cleanup resets the two
    // in that order.
    std::unique_ptr<PricesModel> prices;
    std::unique_ptr<ClientsCheckInList> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The codes taken so far. The list adds to it through a pointer, and tests edit it directly to
    // act out codes that were taken or freed elsewhere.
    QStringList used;
    SilentPrompts prompts;
};

void TestTicketCheckIn::init()
{
    // The wipe has to come first: it removes the data folder and clears the settings that
    // loadPrices reads further down.
    resetUserData();
    QVERIFY(makeMainDatabase());
    LapvaneClock::reset();
    used.clear();
    prompts = SilentPrompts();
    prices.reset(new PricesModel);
    prices->loadPrices();
    list.reset(new ClientsCheckInList);
    list->setPricesModel(prices.get());
    list->setUsedPinCodes(&used);
    list->setPrompts(&prompts);
    // The "#" column counts from the bottom (the newest registration has the highest number), so
    // its values move with every insertion or removal and are announced right after it; the
    // tester's check of neighbouring rows during a removal would trip on that by design.
    tester.reset(new QAbstractItemModelTester(list.get(), QAbstractItemModelTester::FailureReportingMode::Warning));
}

void TestTicketCheckIn::cleanup()
{
    // Taken down in the reverse order of init: the tester watches the list, and the list points to
    // the prices. QtTest runs this after a failed check as well, so a clock fixed by one test does
    // not reach the next.
    tester.reset();
    list.reset();
    prices.reset();
    LapvaneClock::reset();
}

// Goes through addRacer like a real registration, with an empty uuid and -1 for both the client
// and the price item, so nothing matches an existing row and no service is chosen. New rows go in
// at the top: after a single call the record is at row 0, and after a second call it is at row 1.
// The list owns the returned record, so the pointer is dead once the row is removed.
CheckInItem *TestTicketCheckIn::add(const QString &last, qint32 runs, const QList<KidItem> &kids)
{
    const QModelIndex index = list->addRacer(QStringLiteral("иван"), last, QString(), kids, QString(), 0, -1, runs, -1);
    return list->itemFromIndex(index);
}

// Writes the fields straight into the record, past the list's checks and signals. paySum keeps its
// old value until recalcPaySum is called, and pinCodes is not adjusted to the new run count.
void TestTicketCheckIn::priceRecord(CheckInItem *r, double price, int runs)
{
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->price = price;
    r->runCount = runs;
}

void TestTicketCheckIn::paySum_wholeKopecksNeverNegative_data()
{
    QTest::addColumn<int>("runs");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("withKid");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<double>("expected");

    // Three own runs at 400 and the kid's two at 250 make 1700. A percentage is taken off the
    // whole, kid included: 1700 less 20 percent is 1360. A fixed "=100" comes off each own run
    // only: 1700 - 3 * 100 = 1400.
    QTest::newRow("no discount, kid") << 3 << 400.0 << true << "0" << 1700.0;
    QTest::newRow("20 percent, kid") << 3 << 400.0 << true << "20" << 1360.0;
    QTest::newRow("fixed per own run only") << 3 << 400.0 << true << "=100" << 1400.0;
    // The discount may exceed the price: 400 - 500 would be -100, and so would 200 less 150
    // percent in the next row. Both must stop at 0.
    QTest::newRow("fixed above the sum") << 1 << 400.0 << false << "=500" << 0.0;
    QTest::newRow("150 percent") << 2 << 100.0 << false << "150" << 0.0;
    // "--" counts as no discount, so the full 200 stays.
    QTest::newRow("dashes") << 2 << 100.0 << false << "--" << 200.0;
    QTest::newRow("fixed, no runs") << 0 << 100.0 << false << "=50" << 0.0;
    // 3 * 33.33 is 99.99, and 10 percent off gives 89.991, which has to come out as 89.99.
    QTest::newRow("kopecks") << 3 << 33.33 << false << "10" << 89.99;
    QTest::newRow("100 percent") << 2 << 100.0 << false << "100" << 0.0;
}

void TestTicketCheckIn::paySum_wholeKopecksNeverNegative()
{
    QFETCH(int, runs);
    QFETCH(double, price);
    QFETCH(bool, withKid);
    QFETCH(QString, discount);
    QFETCH(double, expected);
    QList<KidItem> kids;
    if (withKid)
        kids.append(KidItem{QStringLiteral("маша"), QStringLiteral("петрова"), QString(), QString(), -1, 2, -1});
    CheckInItem *r = add(QStringLiteral("петров"), runs, kids);
    priceRecord(r, price, runs);
    if (withKid) {
        // The kid's price is set on the record the list made from the KidItem, since the KidItem
        // given to add carries no price.
        r->subItems.first()->price = 250.0;
        r->subItems.first()->runCount = 2;
    }
    r->discountValue = discount;
    // With a kid the recalculation is asked for on the kid, yet the check reads the registration's
    // sum: a change to a kid must end up in its parent's paySum.
    list->recalcPaySum(withKid ? r->subItems.first() : r);
    QCOMPARE(r->paySum, expected);
}

void TestTicketCheckIn::runCountEdit_boundedWithOneCodePerRun_data()
{
    QTest::addColumn<bool>("withItem");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    // The count is held between 0 and 50, so 75 is stored as 50 and -3 as 0. Without a service
    // there is nothing to sell, and 5 becomes 0.
    QTest::newRow("75") << true << 75 << 50;
    QTest::newRow("-3") << true << -3 << 0;
    QTest::newRow("4") << true << 4 << 4;
    QTest::newRow("no item") << false << 5 << 0;
}

void TestTicketCheckIn::runCountEdit_boundedWithOneCodePerRun()
{
    QFETCH(bool, withItem);
    QFETCH(int, value);
    QFETCH(int, stored);
    CheckInItem *r = add(QStringLiteral("петров"));
    if (withItem)
        priceRecord(r, 100, 1);
    QSignalSpy updated(list.get(), &ClientsCheckInList::checkInListUpdated);
    // The value goes in through setData, the way the cell's editor commits it, so that bounds,
    // codes and signals take part. A direct write to runCount would skip them.
    list->setData(list->index(0, list->columnOf("RUNCOUNT")), value);
    QCOMPARE(r->runCount, stored);
    // There is one entry per run, but a record with no runs still keeps one, hence the qMax: 75
    // gives 50 entries, -3 gives one.
    QCOMPARE(r->pinCodes.size(), qMax(stored, 1));
    // The entries repeat a single code, so the set has one member and the shared register holds
    // that code just once, however many runs there are.
    QCOMPARE(QSet<QString>(r->pinCodes.begin(), r->pinCodes.end()).size(), 1);
    QCOMPARE(used, QStringList{r->pinCodes.first()});
    // An edit clears the registration time, and a record without a time is kept by removeOutdated.
    QCOMPARE(r->regTime, quint64(0));
    QCOMPARE(updated.count(), 1);
}

void TestTicketCheckIn::payment_refusedWithoutMethodOrSum_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no method") << "" << 100.0 << "0" << "Не указан способ оплаты";
    // A sum of zero is accepted when a 100 percent discount makes the ride free, but refused when
    // a fixed "=100" eats up the price of 100. The two rows differ only in how the discount is
    // written.
    QTest::newRow("zero sum with 100 percent") << "Карта" << 100.0 << "100" << "";
    QTest::newRow("zero sum with fixed 100") << "Карта" << 100.0 << "=100" << "Не указана сумма";
    QTest::newRow("ordinary") << "Наличные" << 100.0 << "0" << "";
}

void TestTicketCheckIn::payment_refusedWithoutMethodOrSum()
{
    QFETCH(QString, method);
    QFETCH(double, price);
    QFETCH(QString, discount);
    QFETCH(QString, refusal);
    CheckInItem *r = add(QStringLiteral("петров"));
    priceRecord(r, price, 1);
    r->payMethod = method;
    r->discountValue = discount;
    list->recalcPaySum(r);
    // The spies start after the record is prepared, so they count only what togglePayState itself
    // emits.
    QSignalSpy errors(list.get(), &ClientsCheckInList::someError);
    QSignalSpy payments(list.get(), &ClientsCheckInList::paymentUpdate);

    list->togglePayState(list->index(0, 0), false, 7);
    if (refusal.isEmpty()) {
        QVERIFY(r->payState);
        QCOMPARE(payments.count(), 1);
        // The cashier number passed to togglePayState travels with the payment, so the receiver
        // knows who took it.
        QCOMPARE(payments.first().first().toJsonObject().value("cashierId").toInt(), 7);
        // Un-paying always goes through.
        list->togglePayState(list->index(0, 0), true, 7);
        QVERIFY(!r->payState);
    } else {
        QVERIFY(!r->payState);
        // A refusal is told twice, by signal and by warning, with the same text. It leaves the
        // record unpaid and sends no payment.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), refusal);
        QCOMPARE(prompts.warnings, QStringList{refusal});
        QCOMPARE(payments.count(), 0);
    }
}

void TestTicketCheckIn::paidOrPlacedRecord_keepsWhatWasSold()
{
    // A second service with another name and price (columns 1 and 3 of the price model) gives the
    // attempts below something to switch to. Without it, an unchanged salesItem would prove
    // nothing.
    QVERIFY(prices->addNewPriceItem().isValid());
    QVERIFY(prices->setData(prices->index(0, 1), QStringLiteral("Другое")));
    QVERIFY(prices->setData(prices->index(0, 3), 900));
    CheckInItem *r = add(QStringLiteral("петров"), 2);
    priceRecord(r, 400, 2);
    r->payMethod = QStringLiteral("Карта");
    // Lets the addRacer call further down find this record by its client number.
    r->clientId = 55;
    list->recalcPaySum(r);
    list->togglePayState(list->index(0, 0), true, -1);
    QVERIFY(r->payState);
    // Copied before the attempts, so that a code drawn again or a changed number of entries would
    // show.
    const QStringList codes = r->pinCodes;

    // Each of these calls would change an unpaid record. On a paid one they must leave runs,
    // codes, sum, service, method and discount as they were sold. addRacer finds client 55 and
    // adds no row, and its 9 runs must not replace the 2 that were paid for.
    list->setData(list->index(0, list->columnOf("RUNCOUNT")), 5);
    list->setData(list->index(0, list->columnOf("PAYSUM")), 10);
    list->setDiscount(QStringLiteral("50"), list->index(0, 0));
    list->setPriceItem(prices->currentPriceList().first(), list->index(0, 0));
    list->setPayMethod(QStringLiteral("Наличные"), list->index(0, 0));
    list->addRacer(QStringLiteral("x"), QStringLiteral("y"), QString(), {}, QString(), 0, 55, 9, prices->currentPriceList().first().commonId);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(r->runCount, 2);
    QCOMPARE(r->pinCodes, codes);
    // Two runs at 400, not the 10 written to the sum, nor half of it from the 50 percent discount.
    QCOMPARE(r->paySum, 800.0);
    QCOMPARE(r->salesItem, QStringLiteral("Заезд"));
    QCOMPARE(r->payMethod, QStringLiteral("Карта"));
    QCOMPARE(r->discountValue, QStringLiteral("0"));

    // The comment still changes.
    QSignalSpy payments(list.get(), &ClientsCheckInList::paymentUpdate);
    list->setData(list->index(0, list->columnOf("COMMENT")), QStringLiteral("шлем свой"));
    QCOMPARE(r->comment, QStringLiteral("шлем свой"));
    // A changed comment on a paid record is sent out as a payment update, so receivers of the
    // payment get the new text.
    QCOMPARE(payments.count(), 1);
    // The flags have to agree with what setData accepts: the comment cell opens an editor, the run
    // count does not. The paid record may also be dragged.
    QVERIFY(list->flags(list->index(0, list->columnOf("COMMENT"))) & Qt::ItemIsEditable);
    QVERIFY(!(list->flags(list->index(0, list->columnOf("RUNCOUNT"))) & Qt::ItemIsEditable));
    QVERIFY(list->flags(list->index(0, 0)) & Qt::ItemIsDragEnabled);
}

void TestTicketCheckIn::pinCodes_lastFreeCodeDrawn_noneFreeFailsAtOnce()
{
    // Takes all 10000 four-digit codes, 0000 to 9999, and then frees 4711, so just one draw can
    // succeed.
    for (int n = 0; n < 10000; ++n)
        used.append(QString::asprintf("%04d", n));
    used.removeAll(QStringLiteral("4711"));
    QElapsedTimer timer;
    timer.start();
    // Two runs share the one free code, and the register grows by one entry to 10000, not by two.
    QCOMPARE(list->makePinCodes(2, QStringList()), (QStringList{"4711", "4711"}));
    QCOMPARE(used.size(), 10000);

    QSignalSpy errors(list.get(), &ClientsCheckInList::someError);
    // With no code left the answer is an empty list and one error signal. The time limit checked
    // below covers both draws, so a search that keeps guessing at random cannot pass unnoticed.
    QVERIFY(list->makePinCodes(1, QStringList()).isEmpty());
    QCOMPARE(errors.count(), 1);
    QVERIFY(timer.elapsed() < 5000);
    // Giving back one's own code frees it for the same record.
    QCOMPARE(list->makePinCodes(1, QStringList{"4711"}), QStringList{"4711"});
}

void TestTicketCheckIn::removeOutdated_keepsPaidAndEdited()
{
    // The clock counts in milliseconds, while regTime and the age given to removeOutdated are in
    // seconds; hence the division by 1000 further down and the multiplication when the clock is
    // moved.
    const qint64 start = 1765000000000;
    LapvaneClock::setFixed(start);
    CheckInItem *old = add(QStringLiteral("старый"));
    CheckInItem *paid = add(QStringLiteral("оплативший"));
    priceRecord(paid, 100, 1);
    paid->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(paid);
    list->togglePayState(list->indexOf(paid), true, -1);
    paid->regTime = start / 1000; // dropped back from a run: it carries a time again
    CheckInItem *edited = add(QStringLiteral("правленый"));
    // The state a record is in after an edit such as a new run count: no time, so it has no age to
    // be judged by.
    edited->regTime = 0;
    QCOMPARE(list->rowCount(), 3);

    // Exactly 1800 seconds old is still within the limit and keeps all three rows. One second more
    // removes the unpaid, unedited record and no other.
    LapvaneClock::setFixed(start + 1800 * 1000);
    list->removeOutdated(1800);
    QCOMPARE(list->rowCount(), 3);
    LapvaneClock::setFixed(start + 1801 * 1000);
    list->removeOutdated(1800);
    QCOMPARE(list->rowCount(), 2);
    // The record has left the list, so old may point to freed memory. It is used here only as an
    // address to look up and must not be dereferenced.
    QVERIFY(!list->records().contains(old));
    QVERIFY(list->records().contains(paid));
    QVERIFY(list->records().contains(edited));
}

void TestTicketCheckIn::state_saveAndLoadKeepOrderCodesAndSums()
{
    // Kids with different run counts, 1 and 2, so that mixing up their order or their prices would
    // change the sum checked below.
    const QList<KidItem> kids{{QStringLiteral("маша"), QStringLiteral("петрова"), QString(), QStringLiteral("{k1}"), -1, 1, -1},
                              {QStringLiteral("саша"), QStringLiteral("петров"), QString(), QStringLiteral("{k2}"), -1, 2, -1}};
    CheckInItem *first = add(QStringLiteral("петров"), 2, kids);
    priceRecord(first, 400, 2);
    first->subItems.at(0)->price = 200;
    first->subItems.at(1)->price = 250;
    first->discountValue = QStringLiteral("10");
    list->recalcPaySum(first);
    CheckInItem *second = add(QStringLiteral("сидоров"), 1);
    priceRecord(second, 700, 1);
    second->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(second);
    list->togglePayState(list->indexOf(second), true, -1);
    QVERIFY(list->saveState());

    // A line holding an array is skipped on reading.
    QFile file(list->stateFilePath());
    // Appends behind the list's back, after saveState has finished with the file.
    QVERIFY(file.open(QIODevice::Append));
    file.write("[1,2,3]\n");
    file.close();

    const QJsonArray before = list->toJson();
    // A register of its own for the second list: it starts empty, so whatever it holds afterwards
    // was put there by loading. Sharing used would hide codes that were not taken again.
    QStringList otherCodes;
    ClientsCheckInList again;
    again.setPricesModel(prices.get());
    again.setUsedPinCodes(&otherCodes);
    // Watches the loading itself. In QtTest mode a wrong model signal fails this test, unlike the
    // tester set in init, which only warns.
    QAbstractItemModelTester againTester(&again, QAbstractItemModelTester::FailureReportingMode::QtTest);
    again.loadState();
    QCOMPARE(again.rowCount(), 2);
    QCOMPARE(again.toJson(), before);
    QCOMPARE(again.records().at(0)->lastName, QStringLiteral("Сидоров"));
    QVERIFY(again.records().at(0)->payState);
    // The registration's 800 plus the kids' 200 and 500 make 1500, and 10 percent off leaves 1350.
    // It sits at row 1 because it was added before the other one.
    QCOMPARE(again.records().at(1)->paySum, (2 * 400 + 200 + 2 * 250) * 0.9);
    QCOMPARE(again.records().at(1)->subItems.size(), 2);
    // Kids point back to their registration, and after loading that has to be the new record, not
    // one from the first list.
    QCOMPARE(again.records().at(1)->subItems.at(1)->parent, again.records().at(1));
    // The order in which the codes were taken may differ between the two lists and does not
    // matter, so both are sorted before comparing.
    QStringList sortedUsed = used;
    QStringList sortedOther = otherCodes;
    sortedUsed.sort();
    sortedOther.sort();
    QCOMPARE(sortedOther, sortedUsed);
    QCOMPARE(again.rowCount(again.index(1, 0)), 2);
}

// The list answer and the state file reuse a record's JSON while it is unchanged; every change,
// also one made on the record's fields directly or on its registration or the price type, must
// still reach both.
void TestTicketCheckIn::jsonAndState_followEveryChange()
{
    const QList<KidItem> kids{{QStringLiteral("маша"), QStringLiteral("петрова"), QString(), QStringLiteral("{k1}"), -1, 1, -1}};
    CheckInItem *r = add(QStringLiteral("петров"), 1, kids);
    priceRecord(r, 400, 1);
    r->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(r);
    CheckInItem *other = add(QStringLiteral("сидоров"));
    const QString uuid = r->uuid;

    // The registration (kid < 0) or its kid as listed and as saved.
    auto listed = [this, &uuid](int kid) {
        // Builds the list's answer anew on every call and picks the record by uuid, so the row it
        // is on does not matter. Kids are found under "subItems" here but under "kidsList" in the
        // state file.
        for (const QJsonValue &v : list->toJson()) {
            const QJsonObject o = v.toObject();
            if (o.value("uuid").toString() == uuid)
                return kid < 0 ? o : o.value("subItems").toArray().at(kid).toObject();
        }
        // An empty object stands for "not found", so the comparison at the caller fails with
        // readable values.
        return QJsonObject();
    };
    // Saves first and then reads the file back, so each call shows what a save at that moment
    // would write. The file holds one JSON object per line; the empty piece after the last newline
    // parses to an empty object and matches no uuid.
    auto saved = [this, &uuid](int kid) {
        if (!list->saveState())
            return QJsonObject();
        QFile file(list->stateFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("uuid").toString() == uuid)
                return kid < 0 ? o : o.value("kidsList").toArray().at(kid).toObject();
        }
        return QJsonObject();
    };
    // These first reads matter although nothing has changed yet: they let the list and the file
    // form the JSON that may be reused, so a stale copy would show up in the checks that follow.
    QCOMPARE(listed(-1).value("payState"), QJsonValue(false));
    QCOMPARE(saved(-1).value("payState"), QJsonValue(false));

    list->togglePayState(list->indexOf(r), true, -1);
    QCOMPARE(listed(-1).value("payState"), QJsonValue(true));
    QCOMPARE(saved(-1).value("payState"), QJsonValue(true));

    // A direct write, with no signal to tell the list. The kid's JSON carries its parent's last
    // name, so the kid's part must change along with the registration although the kid itself did
    // not.
    r->lastName = QStringLiteral("Иванов");
    QCOMPARE(listed(-1).value("name").toString(), QStringLiteral("Иванов Иван"));
    QCOMPARE(listed(0).value("parentLastName").toString(), QStringLiteral("Иванов"));
    QCOMPARE(saved(0).value("parentLastName").toString(), QStringLiteral("Иванов"));

    // The change is on the kid alone, and must still show in the registration's JSON, which
    // contains it.
    list->setData(list->indexOf(r->subItems.at(0), list->columnOf("COMMENT")), QStringLiteral("шлем свой"));
    QCOMPARE(listed(0).value("comment").toString(), QStringLiteral("шлем свой"));
    QCOMPARE(saved(0).value("comment").toString(), QStringLiteral("шлем свой"));

    // Written directly again, and with a leading zero, which survives because codes are strings.
    r->pinCodes = QStringList{QStringLiteral("0042")};
    QCOMPARE(listed(-1).value("pinCodes"), QJsonValue(QJsonArray{"0042"}));
    QCOMPARE(saved(-1).value("pinCodes"), QJsonValue(QJsonArray{"0042"}));

    // The price type belongs to the price model and not to the record, yet it is part of the
    // record's JSON, the kid's included.
    prices->setCurrentPriceTypeId(7);
    QCOMPARE(listed(0).value("priceType"), QJsonValue(7));
    QCOMPARE(saved(-1).value("priceType"), QJsonValue(7));

    // A record removed and another added in its place is listed and saved as itself.
    list->removeItems({list->indexOf(other)});
    // The new record may be given the memory of the one just removed, so JSON remembered by
    // address alone would come out under the wrong name.
    add(QStringLiteral("новиков"));
    QStringList names;
    for (const QJsonValue &v : list->toJson())
        names << v.toObject().value("lastName").toString();
    QCOMPARE(names, (QStringList{QStringLiteral("Новиков"), QStringLiteral("Иванов")}));
    QVERIFY(list->saveState());
    ClientsCheckInList again;
    again.setPricesModel(prices.get());
    QStringList codes;
    again.setUsedPinCodes(&codes);
    // Reading the file into a second list shows that the saved lines as a whole give the same
    // answer, not just the single values checked above.
    again.loadState();
    QCOMPARE(again.toJson(), list->toJson());
}

void TestTicketCheckIn::state_lastLineWithoutNewlineKept_failedWriteReported()
{
    add(QStringLiteral("первый"));
    add(QStringLiteral("второй"));
    QVERIFY(list->saveState());
    // Takes away the final newline, as if the file had been cut short or edited by hand. The last
    // line is still complete and must count as a record.
    QFile file(list->stateFilePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray all = file.readAll();
    QVERIFY(all.endsWith('\n'));
    all.chop(1);
    file.resize(0);
    file.write(all);
    file.close();
    // This list has neither prices nor a code register, and the records must load without them.
    ClientsCheckInList again;
    again.loadState();
    QCOMPARE(again.rowCount(), 2);
    QCOMPARE(again.records().at(1)->lastName, QStringLiteral("Первый"));

    // A folder in the way of the file: the write fails, is reported and the old file stays.
    list->setStateFile(LapvanePaths::journalsDir());
    QSignalSpy errors(list.get(), &ClientsCheckInList::fileTrouble);
    QVERIFY(!list->saveState());
    QCOMPARE(errors.count(), 1);
    QVERIFY(!list->saveState());
    QCOMPARE(errors.count(), 1); // told once until a write succeeds
}

void TestTicketCheckIn::findTicket_kidByPin_emptyPinFindsNothing()
{
    // The kid has a uuid but no last name; its pin code is given out by the list.
    const QList<KidItem> kids{{QStringLiteral("маша"), QString(), QString(), QStringLiteral("{kid}"), -1, 1, -1}};
    CheckInItem *r = add(QStringLiteral("петров"), 1, kids);
    priceRecord(r, 100, 1);
    r->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(r);
    list->togglePayState(list->indexOf(r), true, -1);
    CheckInItem *noCode = add(QStringLiteral("безкода"));
    // A blank code on purpose: comparing codes without a check for empty text would let an empty
    // pin find this record.
    noCode->pinCodes = QStringList{QString()};
    CheckInItem *kid = r->subItems.first();

    CheckInItem *found = nullptr;
    QVERIFY(list->findTicket(QJsonObject{{"pinCode", kid->pinCodes.first()}}, QString(), &found));
    // The pin leads to the kid itself, not to the registration it belongs to.
    QCOMPARE(found, kid);
    QVERIFY(!list->findTicket(QJsonObject{{"pinCode", ""}}, QString(), &found));
    // found still pointed to the kid from the search before, so this also shows that a failed
    // search clears it.
    QCOMPARE(found, nullptr);
    // Empty uuid and card values must not match records whose own fields are empty.
    QVERIFY(!list->findTicket(QJsonObject{{"racerUuid", ""}, {"nfcUid", ""}}, QString(), &found));
    QCOMPARE(found, nullptr);
    // The uuid is the kid's, and still nothing may be found when "Other" is given as the second
    // argument.
    QVERIFY(!list->findTicket(QJsonObject{{"racerUuid", "{kid}"}}, QStringLiteral("Other"), &found));
    QCOMPARE(found, nullptr);
}

void TestTicketCheckIn::addRacer_existingClientOrUuid_addsNoRow()
{
    QSignalSpy updated(list.get(), &ClientsCheckInList::checkInListUpdated);
    const QModelIndex first = list->addRacer(QStringLiteral("анна-мария"), QStringLiteral("иВАНОВА"), QString(), {},
                                             QStringLiteral("{u1}"), 0, 17, 1, -1);
    QCOMPARE(updated.count(), 1);
    CheckInItem *r = list->itemFromIndex(first);
    // Only the first letter is raised and the rest is lowered: the part after the hyphen stays
    // small, and the mixed case of the last name is evened out.
    QCOMPARE(r->firstName, QStringLiteral("Анна-мария"));
    QCOMPARE(r->lastName, QStringLiteral("Иванова"));
    // Client 17 is already listed, so the call returns that row and takes over the new run count,
    // 3. The name "x" and "y" is only there to fill the arguments.
    QCOMPARE(list->addRacer("x", "y", QString(), {}, QString(), 0, 17, 3, -1), list->index(0, 0));
    QCOMPARE(r->runCount, 3);
    // This time there is no client number, and the uuid alone finds the row.
    QCOMPARE(list->addRacer("x", "y", QString(), {}, QStringLiteral("{u1}"), 0, -1, 5, -1), list->index(0, 0));
    QCOMPARE(list->rowCount(), 1);
    // Still the one signal from the first call: neither repeat announced an added registration.
    QCOMPARE(updated.count(), 1);
    add(QStringLiteral("второй"));
    // The first column numbers the rows from the bottom, so the newcomer at row 0 shows 2 and the
    // older record below it shows 1.
    QCOMPARE(list->data(list->index(0, 0)).toInt(), 2);
    QCOMPARE(list->data(list->index(1, 0)).toInt(), 1);
}

void TestTicketCheckIn::removeItems_kidsFirstRowsConsecutive()
{
    const QList<KidItem> kids{{QStringLiteral("а"), QString(), QString(), QString(), -1, 1, -1},
                              {QStringLiteral("б"), QString(), QString(), QString(), -1, 1, -1},
                              {QStringLiteral("в"), QString(), QString(), QString(), -1, 1, -1}};
    add(QStringLiteral("первый"));
    CheckInItem *withKids = add(QStringLiteral("второй"), 1, kids);
    add(QStringLiteral("третий"));
    const QModelIndex parent = list->indexOf(withKids);
    // The indexes lie in different columns, since the row is what counts. Taking out row 0 first
    // would turn the third kid's row 2 into row 1, so the removal cannot go by the original
    // numbers one after another. The middle kid has to be the one left.
    list->removeItems({list->index(0, 2, parent), list->index(2, 0, parent)});
    QCOMPARE(withKids->subItems.size(), 1);
    QCOMPARE(withKids->subItems.first()->firstName, QStringLiteral("Б"));
    // The remaining kid moves up from row 1 to row 0, and its stored row number must follow, as
    // the model's indexes depend on it.
    QCOMPARE(withKids->subItems.first()->row, 0);
    // Registration and kid are named in the same call. The kid would go with its parent anyway, so
    // it must be handled first, while it still exists.
    list->removeItems({list->indexOf(withKids), list->index(0, 0, list->indexOf(withKids))});
    QCOMPARE(list->rowCount(), 2);
    // Stored row numbers have to match the positions without a gap after the middle record is
    // gone.
    for (int i = 0; i < list->records().size(); ++i)
        QCOMPARE(list->records().at(i)->row, i);
    list->removeItemsByUuid({list->records().at(1)->uuid});
    QCOMPARE(list->records().first()->lastName, QStringLiteral("Третий"));
}

void TestTicketCheckIn::placing_takesCompleteRegistrationsOut_undropReholdsCode()
{
    const QList<KidItem> kids{{QStringLiteral("маша"), QString(), QString(), QStringLiteral("{k}"), -1, 1, -1}};
    CheckInItem *r = add(QStringLiteral("петров"), 1, kids);
    const QString uuid = r->uuid;
    priceRecord(r, 100, 1);
    // Taken while the record still exists, because the list deletes it below and the JSON is what
    // comes back from the run.
    const QJsonObject record = r->toJson(prices.get());
    const QString code = r->pinCodes.first();
    // Only the adult goes into the run. The kid has not been placed, so the registration stays
    // listed and is marked as being in a run.
    list->itemsDroppedOut(QJsonArray{QJsonObject{{"uuid", uuid}}});
    QCOMPARE(list->rowCount(), 1);
    QVERIFY(r->inRun);
    // With the kid placed too, the registration is complete and leaves the list. From here on r
    // must not be used.
    list->itemsDroppedOut(QJsonArray{QJsonObject{{"uuid", "{k}"}}});
    QCOMPARE(list->rowCount(), 0);

    // Back from the run after it left: re-created, its code held again.
    used.removeAll(code);
    // Removing the code above acts out a run that has ended and freed it. Re-creating the record
    // has to take it again, or the next draw could hand the same code to someone else; the last
    // check below tries such a draw.
    list->itemsUndropped(QJsonArray{record});
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->records().first()->uuid, uuid);
    QVERIFY(used.contains(code));
    QVERIFY(!list->makePinCodes(1, {}).contains(code));
}

void TestTicketCheckIn::dragAndDrop_onlyPaidRecordsAndKnownSources()
{
    CheckInItem *unpaid = add(QStringLiteral("неоплативший"));
    priceRecord(unpaid, 100, 1);
    CheckInItem *paid = add(QStringLiteral("оплативший"));
    priceRecord(paid, 100, 1);
    paid->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(paid);
    list->togglePayState(list->indexOf(paid), true, -1);
    // The selection names the paid record twice, through two of its columns, along with an unpaid
    // one. What may be dragged is the paid record, once.
    std::unique_ptr<QMimeData> data(list->mimeData({list->indexOf(unpaid), list->indexOf(paid), list->indexOf(paid, 3)}));
    const QJsonArray dragged = QJsonDocument::fromJson(data->data("application/json")).object().value("srcList").toArray();
    QCOMPARE(dragged.size(), 1);
    QCOMPARE(dragged.first().toObject().value("uuid").toString(), paid->uuid);

    // One proper record and one plain string in the same list: the string is passed over, so the
    // two rows present grow to three, not four.
    QMimeData drop;
    drop.setData("application/json", QJsonDocument(QJsonObject{{"srcList", QJsonArray{
        QJsonObject{{"firstName", "Вера"}, {"lastName", "Новая"}, {"uuid", "{new}"}, {"payState", true},
                    {"payMethod", "Карта"}, {"discountValue", "10"}},
        QStringLiteral("не запись")}}}).toJson());
    QVERIFY(!list->canDropMimeData(&drop, Qt::MoveAction, 0, 0, QModelIndex()));
    // The data alone is not enough; a drop is accepted once it names a source the list knows.
    drop.setData("source", "waitingQueue");
    QVERIFY(list->canDropMimeData(&drop, Qt::MoveAction, 0, 0, QModelIndex()));
    QSignalSpy dropped(list.get(), &ClientsCheckInList::itemsDropped);
    QVERIFY(list->dropMimeData(&drop, Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(list->rowCount(), 3);
    // Dropped at row 0, the record appears there with its uuid and its paid state unchanged.
    QCOMPARE(list->records().first()->uuid, QStringLiteral("{new}"));
    QVERIFY(list->records().first()->payState);
    QCOMPARE(dropped.count(), 1);
}

void TestTicketCheckIn::recordJson_readsRunsAndCodes_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("codes");
    // The number of codes follows the number of runs: missing ones are filled with blanks, surplus
    // ones are cut off. No run count in the JSON means one run, and zero runs still keep one code.
    QTest::newRow("no runCount, no codes") << QJsonObject{} << 1 << QStringList{""};
    QTest::newRow("three runs, two codes") << QJsonObject{{"runCount", 3}, {"pinCodes", QJsonArray{"1111", "2222"}}} << 3
                                           << QStringList{"1111", "2222", ""};
    QTest::newRow("one run, five codes") << QJsonObject{{"runCount", 1}, {"pinCodes", QJsonArray{"1", "2", "3", "4", "5"}}} << 1
                                         << QStringList{"1"};
    QTest::newRow("no runs keeps its code") << QJsonObject{{"runCount", 0}, {"pinCodes", QJsonArray{"0420"}}} << 0
                                            << QStringList{"0420"};
}

void TestTicketCheckIn::recordJson_readsRunsAndCodes()
{
    QFETCH(QJsonObject, json);
    QFETCH(int, runs);
    QFETCH(QStringList, codes);
    CheckInItem r;
    r.fromJson(json);
    QCOMPARE(r.runCount, runs);
    QCOMPARE(r.pinCodes, codes);
    const QJsonObject out = r.toJson();
    // A record without a price item writes -1, so that it cannot be mistaken for item 0. It was
    // made without a price model and has no parent, so neither of the two keys below may appear.
    QCOMPARE(out.value("salesCommonId").toInt(), -1);
    QVERIFY(!out.contains("priceType"));
    QVERIFY(!out.contains("parentUuid"));
}

void TestTicketCheckIn::capitalizeName_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("mixed case") << "иВАНОВ" << "Иванов";
    // A hyphen does not start a new word, a blank does. Blanks at the front or doubled ones are
    // kept as typed.
    QTest::newRow("hyphen") << "анна-мария" << "Анна-мария";
    QTest::newRow("leading blank") << " петр" << " Петр";
    QTest::newRow("double blank") << "анна  мария" << "Анна  Мария";
}

void TestTicketCheckIn::capitalizeName()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The leading :: is needed: inside the class the plain name means this test function, which
    // hides the free function under test.
    QCOMPARE(::capitalizeName(in), out);
}

void TestTicketCheckIn::delegate_rowThirdTaller_disabledCellTakesNoClick()
{
    // Declared before the view, so the delegate is still alive when the view is destroyed.
    ClientsCheckInDelegate delegate;
    delegate.checkInList = list.get();
    QEditableTreeView view;
    view.setModel(list.get());
    view.setItemDelegate(&delegate);
    CheckInItem *r = add(QStringLiteral("петров"));
    priceRecord(r, 100, 1);
    r->payMethod = QStringLiteral("Карта");
    list->recalcPaySum(r);
    list->togglePayState(list->indexOf(r), true, -1);

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 22);
    // Compared with the plain grid delegate's own height, so the check holds whatever font or
    // style the machine has. Integer division rounds down.
    QCOMPARE(GridDelegate().sizeHint(option, list->index(0, 1)).height() * 4 / 3,
             delegate.sizeHint(option, list->index(0, 1)).height());
    // The base height of a 22 px row gives 29.
    QCOMPARE(22 * 4 / 3, 29);

    QSignalSpy clicks(&delegate, &ClientsCheckInDelegate::itemClicked);
    const QModelIndex payState = list->index(0, list->columnOf("PAYSTATE"));
    auto click = [&](const QModelIndex &index) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QStyleOptionViewItem o;
        o.rect = QRect(0, 0, 100, 29);
        QCoreApplication::sendEvent(&view, &press); // nothing: the delegate is asked directly below
        // editorEvent is protected in QStyledItemDelegate but public in QAbstractItemDelegate, so
        // the call goes through a pointer to the base class.
        QAbstractItemDelegate *d = &delegate;
        d->editorEvent(&press, list.get(), o, index);
        d->editorEvent(&release, list.get(), o, index);
    };
    click(payState);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().at(1).toString(), QStringLiteral("PAYSTATE"));
    // A record placed in a run has its status and queue cells disabled. Neither click may be
    // reported, so the count stays at the one from before.
    r->inRun = true;
    click(payState);
    click(list->index(0, list->columnOf("ENQUEUE")));
    QCOMPARE(clicks.count(), 1);

    view.resize(1200, 200);
    view.show();
    const QString dir = TestSupport::binDir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    // From here on nothing is checked: a paid and an unpaid row are put in view for the saved
    // picture.
    r->inRun = false;
    add(QStringLiteral("неоплативший"));
    view.grab().save(dir + QStringLiteral("/ClientsCheckInList.png"));
}

void TestTicketCheckIn::delegate_salesItemEditorOffersAvailableItems()
{
    // Pairs of a service's name and the car model it needs, an empty model meaning none. Each one
    // is there for a different reason to be offered or left out.
    const QList<QPair<QString, QString>> rows{{"Взрослый", ""}, {"Sodi 10", "Sodi"}, {"Mini 10", "Mini"}, {"Нуль", ""}, {"Nova", "Nova"}};
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY(prices->addNewPriceItem().isValid());
        QVERIFY(prices->setData(prices->index(i, 1), rows.at(i).first));
        // Column 3 is the price; "Нуль" stays at 0 and the others cost 500.
        QVERIFY(prices->setData(prices->index(i, 3), rows.at(i).first == "Нуль" ? 0 : 500));
        if (!rows.at(i).second.isEmpty())
            QVERIFY(prices->setRowCarModel(i, rows.at(i).second));
    }
    // Sodi can be driven and Mini cannot, while Nova is not mentioned at all.
    list->updateCarModels(QJsonArray{QJsonObject{{"name", "Sodi"}, {"available_for_runs", true}},
                                     QJsonObject{{"name", "Mini"}, {"available_for_runs", false}}});
    ClientsCheckInDelegate delegate;
    delegate.checkInList = list.get();
    delegate.pricesModel = prices.get();
    add(QStringLiteral("петров"));
    QWidget parent;
    auto *combo = qobject_cast<QComboBox *>(delegate.createEditor(&parent, QStyleOptionViewItem(),
                                                                  list->index(0, list->columnOf("SALES_ITEM"))));
    QVERIFY(combo);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered.append(combo->itemText(i));
    // Left out are "Mini 10" because its model is not available, "Нуль" because it costs nothing,
    // and "Nova" because its model is unknown. "Взрослый" needs no model and stays; "--" stands
    // for no choice.
    QCOMPARE(offered, (QStringList{"--", "Взрослый", "Sodi 10"}));
    // No user picks an entry here, so the signal is emitted by hand. Entry 2 is "Sodi 10", which
    // the delegate must write to the record, and one run at 500 then makes the sum.
    emit combo->activated(2);
    QCOMPARE(list->records().first()->salesItem, QStringLiteral("Sodi 10"));
    QCOMPARE(list->records().first()->paySum, 500.0);
}

// The payment method column is as wide as the longest method the desk is set up with needs on
// two lines (and its header), following the list as it is read again, not a guess at a method's
// name; the view wraps it, the row takes the second line.
void TestTicketCheckIn::payMethodColumn_fitsTheDesksOwnMethods()
{
    QTreeView view;
    // A stretched last section takes up whatever width is left, which would have nothing to do
    // with the texts measured here.
    view.header()->setStretchLastSection(false);
    view.setModel(list.get());
    list->setColumnsWidth(&view);
    const int column = list->columnOf(QStringLiteral("PAYMETHOD"));
    QVERIFY(column >= 0);
    // The width before any method is set, kept as the measure for the last check.
    const int least = view.columnWidth(column);
    const auto setMethods = [this](const QByteArray &methods) {
        {
            QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
            store.setValue(QLatin1String(TicketSettings::payMethods), methods);
        }
        prices->loadPrices();
    };
    const QString longest = QStringLiteral("Банковская карта по QR-коду");
    setMethods(QByteArray(R"(["Наличные","Банковская карта по QR-коду"])"));
    // On two lines: wider than its longest word, narrower than the whole method.
    const int longestWord = view.fontMetrics().horizontalAdvance(QStringLiteral("Банковская"));
    QVERIFY2(view.columnWidth(column) > longestWord && view.columnWidth(column) < view.fontMetrics().horizontalAdvance(longest),
             qPrintable(QStringLiteral("%1 px").arg(view.columnWidth(column))));
    QVERIFY(view.wordWrap());
    setMethods(QByteArray(R"(["Нал"])"));
    // The column has to narrow again as well: with a short method it returns to the width it had
    // at the start.
    QCOMPARE(view.columnWidth(column), least);
}

void TestTicketCheckIn::checkInView_longEntriesFitTheDeskPage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<bool>("restored");
    // Two languages, two font sizes, and rows either added in view or restored earlier: eight data
    // rows.
    for (const char *language : {"ru", "en"})
        for (int size : {TextFit::defaultFontSize(), TextFit::largeFontSize()})
            for (bool restored : {false, true})
                QTest::addRow("%s %dpt%s", language, size, restored ? " restored" : "")
                    << QString::fromLatin1(language) << size << restored;
}

// The check-in list as the desk's page shows it on the smallest screen (1036 px beside the docks,
// the card reader's column hidden), the desk set up with its four payment methods, with rows of
// long names (a surname longer than its column, a double-barrelled one), services of several words
// and methods: at the default font no column is out of sight, at any font the status column is,
// and no cell is cut, a wrapped one included. The same for rows restored at start, laid out before
// the window had its size (wider here), as for rows added to the list in sight.
void TestTicketCheckIn::checkInView_longEntriesFitTheDeskPage()
{
    QFETCH(bool, restored);
    TextFit::Row row;
    QVERIFY(row.ok());
    // Its column titles in the row's language.
    tester.reset();
    // The list from init was made before the language was set, so it is replaced. The tester
    // watched that old list and had to go first. The new list needs the same wiring as in init.
    list.reset(new ClientsCheckInList);
    list->setPricesModel(prices.get());
    list->setUsedPinCodes(&used);
    list->setPrompts(&prompts);
    DeskPage desk(list.get(), prices.get(),
                  QByteArray(R"(["Наличные","Банковская карта","Перевод по QR-коду","Подарочный сертификат"])"));
    list->shareSpareWidth(desk.view);
    QWidget &page = desk.page;
    const struct { const char *first, *last, *item, *method, *comment; } rows[] = {
        {"Константин", "Мещеряков", "Прокат карта 15 минут", "Банковская карта", "День рождения"},
        {"Анна-Мария", "Константинопольская", "Прокат 15 мин взрослый с инструктором", "Подарочный сертификат", ""},
        {"Alexandra", "Featherstonehaugh-Cholmondeley", "Прокат 15 мин взрослый с инструктором", "Перевод по QR-коду", ""},
        {"Мария", "Кузнецова", "Прокат карта 15 минут", "Наличные", ""},
        {"Иван", "Петров", "Взрослый", "Наличные", ""},
    };
    const auto addRows = [&] {
        for (const auto &r : rows) {
            CheckInItem *record = list->itemFromIndex(
                list->addRacer(QString::fromUtf8(r.first), QString::fromUtf8(r.last), QString(), {}, QString(), 0, -1, 1, -1));
            // QVERIFY inside a lambda leaves only the lambda, so the test would carry on with
            // fewer rows; the row count checked further down catches that.
            QVERIFY(record);
            record->salesItem = QString::fromUtf8(r.item);
            // A sum with six digits before the point puts the sum column to the test as well.
            record->price = 999999.99;
            record->payMethod = QString::fromUtf8(r.method);
            record->comment = QString::fromUtf8(r.comment);
            list->recalcPaySum(record);
            // The fields were written directly, so the view learns of them only through this call.
            list->announceRow(record);
        }
    };
    // Restored rows are in the list before the window takes the screen's size.
    if (restored)
        addRows();
    // Restored rows are first laid out at 1590 px and later squeezed to 1036 while the page is
    // hidden. Widths worked out for the wide page and kept would push columns out of sight.
    page.resize(restored ? 1590 : 1036, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    TextFit::settle();
    if (restored) {
        // The desk's page is not the current tab while the window takes its size.
        page.hide();
        page.resize(1036, 400);
        TextFit::settle();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    } else {
        addRows();
    }
    TextFit::settle();
    TextFit::settle();
    QCOMPARE(list->rowCount(), int(std::size(rows)));
    TextFit::saveScreenshot(&page, TextFit::pictureName(restored ? QStringLiteral("ClientsCheckInList-restored") : QStringLiteral("ClientsCheckInList"),
                                                        row.language, row.fontSize));
    const QStringList cut = TextFit::cutTexts(&page);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    const QStringList wide = TextFit::sidewaysScrolls(&page);
    // Cut text is not accepted at any font, but scrolling sideways is, once the font is larger
    // than the default.
    QVERIFY2(row.fontSize > TextFit::defaultFontSize() || wide.isEmpty(), TextFit::report(wide).constData());
    // The cashier takes a payment without scrolling sideways, at any font.
    QEditableTreeView *view = desk.view;
    const int status = list->columnOf(QStringLiteral("PAYSTATE"));
    // The position is counted from the viewport's left edge and shifts with scrolling, so the
    // check below also asks for a scroll position of 0.
    const int statusEnd = view->header()->sectionViewportPosition(status) + view->header()->sectionSize(status);
    QVERIFY2(view->horizontalScrollBar()->value() == 0 && statusEnd <= view->viewport()->width(),
             qPrintable(QStringLiteral("status column ends at %1 of %2 px").arg(statusEnd).arg(view->viewport()->width())));
}

void TestTicketCheckIn::checkInView_columnsStayAsARowIsPaid_data()
{
    QTest::addColumn<int>("pageWidth");
    QTest::newRow("desk page of the smallest screen") << 1036;
    QTest::newRow("desk page of a wide screen") << 1590;
}

// A registration paid by bank card as the cashier does it, the method chosen in its cell, then the
// status pressed and released: no column of the list moves, before, while or after the button is
// down, on a page that wraps the desk's texts and on one that shows them on one line.
void TestTicketCheckIn::checkInView_columnsStayAsARowIsPaid()
{
    QFETCH(int, pageWidth);
    DeskPage desk(list.get(), prices.get(),
                  QByteArray(R"(["Наличные","Банковская карта","Перевод по QR-коду","Подарочный сертификат"])"));
    QWidget &page = desk.page;
    QEditableTreeView *view = desk.view;
    list->shareSpareWidth(view);
    // The delegate only reports the click; this connection turns it into a payment. Without it the
    // release below would change nothing.
    connect(&desk.delegate, &ClientsCheckInDelegate::itemClicked, list.get(), [this](const QModelIndex &index, const QString &key) {
        if (key == QLatin1String("PAYSTATE"))
            list->togglePayState(index, true, -1);
    });
    CheckInItem *paid = add(QStringLiteral("Мещерякова"));
    priceRecord(paid, 1500, 1);
    list->recalcPaySum(paid);
    // A second row with its method already chosen, added on top, so the row being paid is row 1
    // and has to be looked up by record.
    CheckInItem *other = add(QStringLiteral("Лисицын"));
    priceRecord(other, 1500, 1);
    other->payMethod = QStringLiteral("Наличные");
    list->recalcPaySum(other);
    page.resize(pageWidth, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Start positions rather than widths: if one column grows, those after it move, and the
    // comparison shows it.
    const auto positions = [view] {
        QList<int> xs;
        for (int c = 0; c < view->header()->count(); ++c)
            xs << view->header()->sectionPosition(c);
        return xs;
    };
    const auto settle = [] {
        // Handling one round of posted events can post more, such as a layout after a width
        // change, so one pass may not be enough.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    settle();
    const QList<int> before = positions();
    const QModelIndex method = list->indexOf(paid, list->columnOf(QStringLiteral("PAYMETHOD")));
    // What the method's editor commits.
    list->setPayMethod(QStringLiteral("Банковская карта"), method);
    settle();
    QCOMPARE(positions(), before);
    // Worked out after the layout has settled, because a chosen method that wraps can make the row
    // taller and move the cell's middle.
    const QPoint status = view->visualRect(list->indexOf(paid, list->columnOf(QStringLiteral("PAYSTATE")))).center();
    QTest::mouseMove(view->viewport(), status);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, status);
    // Checked between press and release without settling first, to catch a column that shifts
    // under the pointer while the button is down.
    QCOMPARE(positions(), before);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, status);
    QVERIFY(paid->payState);
    settle();
    QCOMPARE(positions(), before);
    TextFit::saveScreenshot(&page, QStringLiteral("ClientsCheckInList-paid-%1").arg(pageWidth));
}

// Supplies a main() with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestTicketCheckIn)
#include "tst_ticketcheckin.moc"
