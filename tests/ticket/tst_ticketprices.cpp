// The desk's price lists on a real main database file, checked with sqlite3.
#include "dbwrite.h"
#include "lapvaneticketplugin.h"
#include "pricesdelegate.h"
#include "pricesmodel.h"
#include "tickettestutil.h"
#include "quietprompts.h"
#include "ticketsettings.h"
#include "ticketpluginform.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace TicketTest;

// Checks the price model twice over: what PricesModel shows in memory, and what a separate SQL
// query finds in the same database file. init() builds the file, the model and a Qt model tester,
// which watches the model's signals and indexes throughout the test. The editing tests rest on one
// scheme: an item has a row per price type, the rows share a common id, and most edits reach them
// all while the price belongs to one type. The later tests hold a lock on the file from another
// connection to see how edits and loads wait, give up and report.
class TestTicketPrices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void emptyDatabase_loadsPriceTypesWithoutItems();
    void newItem_standsInEveryPriceTypeWithOneCommonId();
    void rename_reachesEveryPriceType_priceStaysInItsOwn();
    void newPriceType_copiesMainItems();
    void removeRows_marksItemsDeletedEverywhere_andAnnouncesCommonIds();
    void rulesColumns_surviveEdits();
    void discounts_readFromStore_data();
    void discounts_readFromStore();
    void modelEditor_dashClearsModelEverywhere();
    void writeLockHeld_givesUpReportsAndShowsStoredName();
    void readLocked_startWaitsForTheLock_workKeepsTheListsHeld();
    void deskReload_heldByAnotherProgram_oneBoundKeepsPricesAndSaysSo_data();
    void deskReload_heldByAnotherProgram_oneBoundKeepsPricesAndSaysSo();
    void currentPricesJson_describesCurrentType();

private:
    // Columns are found by key, so the tests do not depend on their order in the table.
    int column(const char *key) const { return model->columnOf(QLatin1String(key)); }
    // Goes round the model, so it shows what was really stored; some tests also use it to write.
    // Result columns are separated by "|" and rows by a line break, as the expected strings show.
    QString db(const QString &sql) { return sqlite(mainDbFile(), sql); }
    // The row counts within the price type that is current at the time of the call, so an index
    // has to be taken again after switching types.
    QModelIndex cell(int row, const char *key) const { return model->index(row, column(key)); }

    std::unique_ptr<PricesModel> model;
    // Declared after the model so that it is destroyed before the object it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void TestTicketPrices::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
    model.reset(new PricesModel);
    // Attached before the first load, so the changes made by loading are checked too. In this mode
    // a broken model rule fails the running test.
    tester.reset(new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    model->loadPrices();
}

void TestTicketPrices::cleanup()
{
    // The tester goes first, because it listens to the model.
    tester.reset();
    model.reset();
}

void TestTicketPrices::emptyDatabase_loadsPriceTypesWithoutItems()
{
    // The main price type has the id -1 and is there even when no item exists.
    QCOMPARE(model->priceTypes().keys(), QList<int>{-1});
    QVERIFY(model->addPricesBlock(QStringLiteral("Выходные")));
    model->loadPrices();
    QCOMPARE(model->priceTypes().size(), 2);
    // The types are ordered by id, so the main one with -1 comes first and an added one, with a
    // positive id, is last.
    QCOMPARE(model->priceTypes().last(), QStringLiteral("Выходные"));
    QCOMPARE(model->rowCount(), 0);
}

void TestTicketPrices::newItem_standsInEveryPriceTypeWithOneCommonId()
{
    // A second price type is added first, so that one new item has to produce two rows.
    QVERIFY(model->addPricesBlock(QStringLiteral("Второй")));
    const QModelIndex index = model->addNewPriceItem();
    QVERIFY(index.isValid());
    QCOMPARE(index.row(), 0);
    QCOMPARE(index.column(), column("SALES_ITEM"));

    // Two rows, one shared common_id, two ids of their own.
    QCOMPARE(db("SELECT count(*), count(DISTINCT common_id), count(DISTINCT id) FROM price_list;"), QStringLiteral("2|1|2"));
    // The common id is the id of the row in the main price type, and both rows carry it.
    QCOMPARE(db("SELECT count(*) FROM price_list WHERE common_id=(SELECT id FROM price_list WHERE price_type=-1);"),
             QStringLiteral("2"));
    // DISTINCT folds both rows into one line, which proves that they start alike: empty name,
    // price 0, shown remotely, white. In SQL a NULL in any of the joined columns would make the
    // whole line NULL, so this also shows that none is NULL.
    QCOMPARE(db("SELECT DISTINCT sales_item||'|'||(sum=0)||'|'||show_remote||'|'||color FROM price_list;"),
             QStringLiteral("|1|1|#ffffff"));

    // Both price types hold it in memory too.
    for (auto it = model->priceLists().cbegin(); it != model->priceLists().cend(); ++it) {
        QCOMPARE(it.value().size(), 1);
        QCOMPARE(it.value().first().commonId, model->priceLists().value(-1).first().id);
    }
}

void TestTicketPrices::rename_reachesEveryPriceType_priceStaysInItsOwn()
{
    QVERIFY(model->addPricesBlock(QStringLiteral("Второй")));
    QVERIFY(model->addNewPriceItem().isValid());
    // Takes the position in the list of types, not the id: 0 is the main type, whose id is -1.
    model->setCurrentPriceType(1);
    QSignalSpy changed(model.get(), &PricesModel::settingsChanged);

    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Заезд 10 минут")));
    QVERIFY(model->setData(cell(0, "PRICE"), 700));
    // One signal per edit, even though the rename changes a row in each price type.
    QCOMPARE(changed.count(), 2);

    // The name changed in both rows while 700 was stored for type 1 alone; the main type keeps 0.
    QCOMPARE(db("SELECT price_type||':'||sales_item||':'||CAST(sum AS INTEGER) FROM price_list ORDER BY price_type;"),
             QStringLiteral("-1:Заезд 10 минут:0\n1:Заезд 10 минут:700"));
    QCOMPARE(model->data(cell(0, "PRICE")).toDouble(), 700.0);
    model->setCurrentPriceType(0);
    QCOMPARE(model->data(cell(0, "PRICE")).toDouble(), 0.0);
    QCOMPARE(model->data(cell(0, "SALES_ITEM")).toString(), QStringLiteral("Заезд 10 минут"));
}

void TestTicketPrices::newPriceType_copiesMainItems()
{
    QVERIFY(model->addNewPriceItem().isValid());
    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Взрослый")));
    QVERIFY(model->setData(cell(0, "PRICE"), 800));
    QVERIFY(model->setRowCarModel(0, QStringLiteral("Sodi")));
    // Added after the item is complete, so the new type has to copy its name, price and model from
    // the main type.
    QVERIFY(model->addPricesBlock(QStringLiteral("Детский день")));

    QCOMPARE(db("SELECT pt.name||':'||pl.sales_item||':'||CAST(pl.sum AS INTEGER)||':'||pl.model FROM price_list pl "
                "JOIN price_types pt ON pt.id=pl.price_type ORDER BY pl.price_type;"),
             QStringLiteral("Основные:Взрослый:800:Sodi\nДетский день:Взрослый:800:Sodi"));
    // The copy keeps the common id and gets an id of its own, which is what ties the two rows
    // together for later renames and removals.
    QCOMPARE(db("SELECT count(DISTINCT common_id)||':'||count(DISTINCT id) FROM price_list;"), QStringLiteral("1:2"));
}

void TestTicketPrices::removeRows_marksItemsDeletedEverywhere_andAnnouncesCommonIds()
{
    QVERIFY(model->addPricesBlock(QStringLiteral("Второй")));
    // Six items in two price types make 12 stored rows.
    const QStringList names{"a", "b", "c", "d", "e", "f"};
    for (const QString &name : names) {
        const QModelIndex index = model->addNewPriceItem();
        QVERIFY(index.isValid());
        QVERIFY(model->setData(index, name));
    }
    // A snapshot from before the removal, since the common ids of rows 2 and 5 cannot be read from
    // the list afterwards.
    const QList<PriceItem> before = model->currentPriceList();
    QSignalSpy removed(model.get(), &PricesModel::priceItemsRemoved);

    // Both numbers mean rows of the list as it stands now, here c and f. If 2 were taken out first
    // and 5 applied to the shortened list, it would point past the last row.
    QVERIFY(model->removePriceItems({2, 5}));

    QCOMPARE(removed.count(), 1);
    const QList<qint32> ids = removed.first().first().value<QList<qint32>>();
    QCOMPARE(ids, (QList<qint32>{before.at(2).commonId, before.at(5).commonId}));
    // Ordered by price type and then name, so "cfcf" means c and f were marked in the main type
    // and again in the second one.
    QCOMPARE(db("SELECT group_concat(sales_item,'') FROM (SELECT sales_item FROM price_list WHERE is_deleted=1 "
                "ORDER BY price_type,sales_item);"),
             QStringLiteral("cfcf"));
    // Rows are marked, not erased: of 12 rows 4 are marked, which leaves 8.
    QCOMPARE(db("SELECT count(*) FROM price_list WHERE is_deleted=0;"), QStringLiteral("8"));
    QCOMPARE(model->rowCount(), 4);
    model->setCurrentPriceType(1);
    QCOMPARE(model->rowCount(), 4);
    // With c gone, d moves up from row 3 to row 2, in the second type as well.
    QCOMPARE(model->data(cell(2, "SALES_ITEM")).toString(), QStringLiteral("d"));

    // Marked rows stay out of the lists when the file is read again.
    model->loadPrices();
    QCOMPARE(model->priceLists().value(-1).size(), 4);
}

void TestTicketPrices::rulesColumns_surviveEdits()
{
    QVERIFY(model->addPricesBlock(QStringLiteral("Второй")));
    QVERIFY(model->addNewPriceItem().isValid());
    // These two columns are filled straight in the file with recognisable values, then loaded, so
    // that every later write by the model has a chance to lose them.
    db("UPDATE price_types SET apply_rules='x'; UPDATE price_list SET avail_rules='y';");
    model->loadPrices();

    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Новое имя")));
    // The third type is copied from the main one, so its row has to receive avail_rules too; the
    // DISTINCT check below covers it.
    QVERIFY(model->addPricesBlock(QStringLiteral("Третий")));
    model->setItemColor(model->currentPriceList().first(), QColor(QStringLiteral("#ff8800")));
    QVERIFY(model->updatePrices());

    // Just ids -1 and 1 are compared, because the third type was added after the rules had been
    // filled in.
    QCOMPARE(db("SELECT group_concat(id||'='||apply_rules) FROM price_types WHERE id IN (-1,1);"), QStringLiteral("-1=x,1=x"));
    QCOMPARE(db("SELECT DISTINCT avail_rules FROM price_list;"), QStringLiteral("y"));
    // The colour was set on one item of the current type, and a single distinct value shows that
    // it reached the rows of all three types.
    QCOMPARE(db("SELECT DISTINCT color FROM price_list;"), QStringLiteral("#ff8800"));
    // One item in three types. More rows would mean that updatePrices() had inserted where it
    // should update.
    QCOMPARE(db("SELECT count(*) FROM price_list WHERE is_deleted=0;"), QStringLiteral("3"));
}

void TestTicketPrices::discounts_readFromStore_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("expected"); // kind:value, comma separated

    // A leading "=" gives kind 1, a fixed amount, and its absence kind 0, a percentage. Letters
    // after "=" keep the kind and give the value 0, so the entry is not dropped.
    QTest::newRow("fixed, percent, fixed letters") << QByteArray(R"(["=75","15","=abc"])") << "1:75,0:15,1:0";
    // A percentage has to be a whole number: "10.5" becomes 0, and the entry keeps its place in
    // the list. A fixed amount may have a fraction, as the next row shows.
    QTest::newRow("fraction is no percent") << QByteArray(R"(["10.5","=150","10"])") << "0:0,1:150,0:10";
    QTest::newRow("fixed fraction") << QByteArray(R"(["=12.5"])") << "1:12.5";
    QTest::newRow("absent") << QByteArray() << "";
    // Valid JSON of the wrong shape gives no discounts, the same as a missing value.
    QTest::newRow("not an array") << QByteArray(R"({"a":1})") << "";
}

void TestTicketPrices::discounts_readFromStore()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    {
        // The inner scope ends this QSettings before loadPrices() runs, so the values have been
        // written out by the time the model reads them.
        QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
        // A null array means that the key is not written at all, which is the "absent" row.
        if (!stored.isNull())
            store.setValue(QLatin1String(TicketSettings::discounts), stored);
        // Written for every row, so that unusable discounts are shown not to keep the payment
        // methods from being read.
        store.setValue(QLatin1String(TicketSettings::payMethods), QByteArray(R"(["Наличные","Карта"])"));
    }
    model->loadPrices();
    QStringList got;
    for (const DiscountItem &d : model->discounts())
        got.append(QStringLiteral("%1:%2").arg(d.kind).arg(d.value));
    QCOMPARE(got.join(QLatin1Char(',')), expected);
    QCOMPARE(model->payMethods(), (QStringList{"Наличные", "Карта"}));
}

void TestTicketPrices::modelEditor_dashClearsModelEverywhere()
{
    QVERIFY(model->addPricesBlock(QStringLiteral("Второй")));
    QVERIFY(model->addNewPriceItem().isValid());
    QVERIFY(model->setRowCarModel(0, QStringLiteral("Sodi")));
    QCOMPARE(db("SELECT DISTINCT model FROM price_list;"), QStringLiteral("Sodi"));

    PricesDelegate delegate;
    delegate.pricesModel = model.get();
    QWidget parent;
    const QModelIndex index = cell(0, "MODEL");
    // The delegate is called directly, with no view around it; the plain widget serves as the
    // editor's parent.
    auto *combo = qobject_cast<QComboBox *>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    QVERIFY(combo);
    QCOMPARE(combo->itemText(0), QStringLiteral("--"));
    // A QComboBox emits activated when the user picks an entry, not when code changes the index,
    // so the signal is sent by hand. The choice must be stored by this alone, as setModelData() is
    // not called.
    emit combo->activated(0);
    // Either NULL or an empty text counts as no model. Both price types' rows must be cleared,
    // hence 2.
    QCOMPARE(db("SELECT count(*) FROM price_list WHERE coalesce(model,'')='';"), QStringLiteral("2"));
    QCOMPARE(model->data(index).toString(), QString());
}

void TestTicketPrices::writeLockHeld_givesUpReportsAndShowsStoredName()
{
    QVERIFY(model->addNewPriceItem().isValid());
    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Старое")));
    QSignalSpy failed(model.get(), &PricesModel::writeFailed);

    // A lock held through another connection, so the model's write is refused as it would be by
    // another program.
    WriteLock lock(mainDbFile());
    QVERIFY(lock.acquire());
    QElapsedTimer timer;
    timer.start();
    // Returns false once the model has stopped trying. The limit checked next shows that the call
    // ends by itself while the lock is still held.
    QVERIFY(!model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Новое")));
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(failed.count(), 1);
    // The model must not go on showing a name that was not stored, so the old one is back in the
    // cell.
    QCOMPARE(model->data(cell(0, "SALES_ITEM")).toString(), QStringLiteral("Старое"));
    // Released before the file is queried and edited again below.
    lock.release();

    QCOMPARE(db("SELECT sales_item FROM price_list;"), QStringLiteral("Старое"));
    // Once the lock is free the next edit is stored.
    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Новое")));
    QCOMPARE(db("SELECT sales_item FROM price_list;"), QStringLiteral("Новое"));
}

namespace {

// Atomic because it is set in the thread that logs and polled in the thread that holds the lock.
std::atomic<bool> g_readWaits{false};
QtMessageHandler g_previousHandler = nullptr;

// Notes when a read of the code under test says it waits for the lock.
void noteWaits(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Tied to the wording of the log message. If that text changes, the flag stays false and the
    // holder lets go only when its own limit runs out.
    if (message.contains(QLatin1String("waits for the database")))
        g_readWaits = true;
    // Messages are passed on, so the test's normal log output is not lost while this handler is
    // installed.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

// Another program holds the file as while it commits (no reader gets in). At start the desk's
// price load waits for it and reads the lists once it is free: lists read as empty would get
// a second main price type. At work a read that stays refused keeps the lists held and says so.
void TestTicketPrices::readLocked_startWaitsForTheLock_workKeepsTheListsHeld()
{
    QVERIFY(model->addPricesBlock(QStringLiteral("Вечер")));
    QVERIFY(model->addNewPriceItem().isValid());
    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Заезд")));
    // Kept to show at the end that the delayed load added no price type to the file.
    const QString typesStored = db("SELECT id||'|'||name FROM price_types ORDER BY id;");
    const QStringList typeNames{QStringLiteral("Основные"), QStringLiteral("Вечер")};
    QCOMPARE(model->priceTypes().values(), typeNames);

    QSignalSpy readFailed(model.get(), &PricesModel::readFailed);
    {
        WriteLock lock(mainDbFile());
        QVERIFY(lock.acquire(10000, WriteLock::Exclusive));
        // Bounds the wait of this model's reads, so loadPrices() comes back with false while the
        // lock is still held.
        model->setReadWait(300);
        QVERIFY(!model->loadPrices());
        QCOMPARE(readFailed.count(), 1);
        // The failed load leaves types and rows as they were; the lists are not emptied before the
        // new ones have been read.
        QCOMPARE(model->priceTypes().values(), typeNames);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(cell(0, "SALES_ITEM")).toString(), QStringLiteral("Заезд"));
    }

    // A new desk's model reads while the lock is held; the holder lets go only once the read
    // has said that it waits.
    tester.reset();
    model.reset();
    // Cleared before the holder starts, because a true value would make it let go at once.
    g_readWaits = false;
    std::atomic<int> held{0}; // 1 held, -1 failed
    std::thread holder([&held] {
        {
            // Opened inside the thread, as a QSqlDatabase connection may be used only in the
            // thread that created it. The inner scope destroys the query and the connection object
            // before removeDatabase(), which would otherwise find the connection still in use.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
            other.setDatabaseName(mainDbFile());
            QSqlQuery q(other);
            // The assignment binds last: held becomes 1 if both the open and the BEGIN succeed,
            // otherwise -1. It leaves 0 in either case, which ends the main thread's wait.
            held = other.open() && q.exec(QStringLiteral("BEGIN EXCLUSIVE")) ? 1 : -1;
            // At most 6000 steps of 10 ms, about 60 seconds, so the lock is let go even if no
            // waiting message appears.
            for (int i = 0; held == 1 && !g_readWaits && i < 6000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            q.exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
    });
    // The model must not start to read before the lock is in place, or there would be nothing to
    // wait for. Gives up after about 10 seconds.
    for (int i = 0; held == 0 && i < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Noted here and checked after join(): leaving the function at this point would destroy a
    // thread that is still joinable, which ends the program.
    const bool lockHeld = held == 1;
    g_previousHandler = qInstallMessageHandler(noteWaits);
    if (lockHeld) {
        model.reset(new PricesModel);
        QVERIFY(model->loadPrices());
    }
    qInstallMessageHandler(g_previousHandler);
    holder.join();
    QVERIFY(lockHeld);
    // Proves that the load really met the lock; without it, a load that ran before or after the
    // lock would pass as well.
    QVERIFY(g_readWaits);
    QCOMPARE(model->priceTypes().values(), typeNames);
    QCOMPARE(model->priceLists().value(-1).size(), 1);
    // Lists taken as empty would have led to a second main type in the file, so the stored types
    // must be exactly those from before.
    QCOMPARE(db("SELECT id||'|'||name FROM price_types ORDER BY id;"), typesStored);
}

void TestTicketPrices::deskReload_heldByAnotherProgram_oneBoundKeepsPricesAndSaysSo_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("settings accepted: the prices read again") << "accepted";
    QTest::newRow("a price edit the file refuses") << "edit";
}

// Another program holds the file as while it commits (no reader gets in). One action of the
// operator at work waits at most one bound in the window's thread however many reads it makes
// (the desk's reload reads the price lists and the car models; an edit the lock refuses is read
// back after its write has waited), SQLite's own wait included; the prices shown stay, and the
// operator hears why once.
void TestTicketPrices::deskReload_heldByAnotherProgram_oneBoundKeepsPricesAndSaysSo()
{
    QFETCH(QString, action);
    // One item in two types, with common id 77 and the prices 800 and 600, so that a mix-up of
    // types would show in the listing below.
    QCOMPARE(db("INSERT INTO price_types(id,name) VALUES(2,'Вечер');"
                "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) VALUES"
                "(77,77,-1,'Заезд','Sodi',800),(78,77,2,'Заезд','Sodi',600);"),
             QString());
    // The desk built below has a price model of its own, so the one from init() is dropped first.
    tester.reset();
    model.reset();
    // Collects the warnings for the checks below. Declared before the desk, so that it outlives
    // the page and the form that are given a pointer to it.
    QuietPrompts prompts;
    LapvaneTicketPlugin desk;
    desk.settingsPage()->setPrompts(&prompts);
    desk.form()->setPrompts(&prompts);
    QSignalSpy spy(&desk, &VexoPluginInterface::pluginSignal);
    desk.pluginSlot("main_module", "load_complete", {});
    PricesModel *prices = desk.form()->pricesModel();
    // Flattens all that must survive into one list: type names, then items as
    // type:name:model:price, then car model names. Comparing two such lists covers both the prices
    // and the models read.
    auto shown = [prices] {
        QStringList items;
        for (auto it = prices->priceLists().cbegin(); it != prices->priceLists().cend(); ++it) {
            for (const PriceItem &item : it.value())
                items << QStringLiteral("%1:%2:%3:%4").arg(it.key()).arg(item.salesItem, item.carModel).arg(item.price);
        }
        return prices->priceTypes().values() + items + prices->modelNames();
    };
    const QStringList before = shown();
    // Makes sure the desk has loaded the data; otherwise two empty listings would compare equal
    // later.
    QCOMPARE(before.mid(0, 4), (QStringList{"Основные", "Вечер", "-1:Заезд:Sodi:800", "2:Заезд:Sodi:600"}));
    // Forgets what was sent while loading, so that notices counted later come from the action
    // under test.
    spy.clear();

    qint64 tookMs = 0;
    {
        WriteLock lock(mainDbFile());
        QVERIFY(lock.acquire(10000, WriteLock::Exclusive));
        QElapsedTimer took;
        took.start();
        if (action == QLatin1String("accepted"))
            desk.settingsPage()->pluginSlot("settings_dialog", "settings_accepted", {});
        else
            QVERIFY(!prices->setData(prices->index(0, prices->columnOf(QLatin1String("SALES_ITEM"))), QStringLiteral("Картинг")));
        // Taken while the lock is still held, so it covers the action alone and not the release.
        tookMs = took.elapsed();
    }
    QCOMPARE(shown(), before);
    QList<QJsonObject> notices;
    for (const QList<QVariant> &args : spy) {
        if (args.at(1).toString() == QLatin1String("operator_notice"))
            notices << args.at(2).toJsonObject();
    }
    if (action == QLatin1String("accepted")) {
        // One read bound plus 2000 ms for the rest of the work. Reads that each waited the full
        // bound would add up and overrun it.
        QVERIFY2(tookMs < DbRead::boundedMs + 2000, qPrintable(QString::number(tookMs)));
        // The two actions report in different ways: the reload sends one operator_notice and opens
        // no warning, while the refused edit gives one warning and no notice. Either way the
        // operator is told once.
        QCOMPARE(prompts.warnings.size(), 0);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().value("message").toString().contains(QStringLiteral("занята другой программой")),
                 qPrintable(notices.first().value("message").toString()));
    } else {
        // The write waits its own bound for the lock (three tries of the connection's busy wait);
        // reading back after it adds no second one.
        const int writeMs = DbWrite::maxAttempts * (DbWrite::busyTimeoutMs + DbWrite::retryDelayMs);
        QVERIFY2(tookMs < writeMs + 2000, qPrintable(QString::number(tookMs)));
        QCOMPARE(prompts.warnings.size(), 1);
        QCOMPARE(notices.size(), 0);
    }
    // The refused edit must not reach the file later on, after the lock has gone.
    QCOMPARE(db("SELECT sales_item FROM price_list WHERE id=77;"), QStringLiteral("Заезд"));
}

void TestTicketPrices::currentPricesJson_describesCurrentType()
{
    QVERIFY(model->addNewPriceItem().isValid());
    QVERIFY(model->setData(cell(0, "SALES_ITEM"), QStringLiteral("Взрослый")));
    // A price with a fraction, to show that it reaches the JSON without being rounded.
    QVERIFY(model->setData(cell(0, "PRICE"), 800.5));
    const QJsonObject json = model->currentPricesJson();
    QCOMPARE(json.value("priceKind").toString(), QStringLiteral("Основные"));
    const QJsonObject item = json.value("prices").toArray().first().toObject();
    QCOMPARE(item.value("salesItem").toString(), QStringLiteral("Взрослый"));
    QCOMPARE(item.value("price").toDouble(), 800.5);
    QCOMPARE(item.value("color").toString(), QStringLiteral("#ffffff"));
    QCOMPARE(item.value("remoteAvail").toInt(), 1);
    // Equal because the main price type is current, and there a row's own id is the common id. In
    // another type the two differ.
    QCOMPARE(item.value("salesId").toInt(), item.value("salesCommonId").toInt());
    QCOMPARE(model->priceItemById(item.value("salesId").toInt()).salesItem, QStringLiteral("Взрослый"));
    // An unknown id yields an item whose id is -1, which is how a caller tells that nothing was
    // found.
    QCOMPARE(model->priceItemById(99999).id, -1);
}

// Supplies the application object needed by the widgets that the delegate and desk tests create.
QTEST_MAIN(TestTicketPrices)
#include "tst_ticketprices.moc"
