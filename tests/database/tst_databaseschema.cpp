// The main database's layout and its migrations, run in-process and checked with sqlite3.
#include "dbdamage.h"
#include "dbschema.h"
#include "dbtestutil.h"
#include "dbwrite.h"
#include "lapvanedatabaseplugin.h"
#include "lapvanepaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QtTest>

using namespace DbTest;

namespace {

// In the order of ORDER BY name, because the lists are compared element by element; a new table
// goes in at its sorted place. sqlite_sequence is made by SQLite itself for AUTOINCREMENT columns.
const QStringList finalTables{"cars", "clients", "laps", "maintainance", "payments", "personal", "points_schemes",
                              "price_list", "price_types", "races", "run_results", "runs", "service_operations",
                              "service_reglament", "sqlite_sequence", "track_configs", "users"};

// Index and table joined by "|", sorted by index name. The indexes SQLite makes by itself are
// filtered out in the query, so they do not belong here.
const QStringList finalIndexes{
    "cars_index|cars", "clients_index|clients", "laps_car_time_index|laps", "laps_index_1|laps",
    "maintainance_index|maintainance",
    "payments_guid_index|payments", "payments_index|payments", "payments_remote_index|payments",
    "price_list_index|price_list",
    "races_index|races", "run_results_index|run_results", "runs_index|runs"};

// Names come in table order, so a comparison of the joined list also fails when two columns change
// places. A table that does not exist gives an empty list.
QStringList columns(const QString &table)
{
    return sqliteLines(mainDbFile(), QStringLiteral("SELECT name FROM pragma_table_info('%1');").arg(table));
}

// The users table holds passwords in this form, so expected values are put through the same
// function.
QString md5(const QString &s) { return DbSchema::md5Hex(s); }

} // namespace

class TestDatabaseSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void freshFile_hasFinalLayoutAndBuiltInRows();
    void secondStart_leavesSchemaIdentical();
    void builtInAdmin_passwordIsASetting_data();
    void builtInAdmin_passwordIsASetting();
    void builtInRows_comeBackOnlyWhereMissing();
    void olderLaps_rebuiltKeepingIdsAndData();
    void olderPayments_rebuiltKeepingIdsAndData();
    void olderColumns_addedWithDefaults();
    void legacyPrices_migratedOnce();
    void safetyCopies_takenBeforeMigration_neverOverwritten();
    void lockedFile_givesUpWithinBound_andReports();
    void readOnlyFile_reportsAndReturns();
    void damageCheck_movesOnlyBrokenFiles_withTheirSideFiles_data();
    void damageCheck_movesOnlyBrokenFiles_withTheirSideFiles();
    void damageCheck_invalidTimeStillGivesADatedName();

private:
    // One start of the schema procedure on the main file, as the plug-in runs it.
    bool runSchema(QStringList *reports = nullptr, const QString &password = QStringLiteral("3784"));
    // The plug-in itself, constructed and unloaded as the host does.
    void startPlugin();
};

// Opens a named connection, runs createTables() on it and closes it again, so each call is a
// complete start and sqlite3 finds no open connection afterwards. Returns what createTables()
// returned; the caller decides whether false is expected. The messages go to reports when a list
// is given.
bool TestDatabaseSchema::runSchema(QStringList *reports, const QString &password)
{
    bool result = false;
    {
        // The list is optional, so the pointer is tested on each call. It is captured as a pointer
        // and must outlive the connection, which it does because both end within this call.
        DbWrite::Reporter report = [reports](const QString &m) { if (reports) reports->append(m); };
        QSqlDatabase db = DbWrite::openConnection(QStringLiteral("schemaTest"), mainDbFile(), report);
        DbSchema::Options options;
        options.adminPassword = password;
        // Needed for the copy of the hits database that is checked in
        // safetyCopies_takenBeforeMigration_neverOverwritten().
        options.hitsDatabaseFile = hitsDbFile();
        options.report = report;
        result = DbSchema::createTables(db, options);
        db.close();
    }
    // Must come after the inner block: Qt wants no QSqlDatabase object of that name left when the
    // connection is removed, otherwise it warns that the connection is still in use. The name is
    // free again for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("schemaTest"));
    return result;
}

// schemaReady() is asked right after construction, so the schema has to be finished by the end of
// the constructor. Deleting the plug-in before returning leaves the file to sqlite3.
void TestDatabaseSchema::startPlugin()
{
    auto *plugin = new LapvaneDatabasePlugin;
    QVERIFY(plugin->schemaReady());
    delete plugin;
}

// Leaves an empty database folder: a test either begins without a file or writes an older one
// itself before the first start.
void TestDatabaseSchema::init()
{
    resetUserData();
}

// Starts without any file. This is the reference for the final layout: the tests with older files
// expect the same column lists after their migration.
void TestDatabaseSchema::freshFile_hasFinalLayoutAndBuiltInRows()
{
    startPlugin();
    const QString db = mainDbFile();
    QCOMPARE(sqliteLines(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"), finalTables);
    QCOMPARE(sqliteLines(db, "SELECT name||'|'||tbl_name FROM sqlite_master WHERE type='index' "
                             "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name;"),
             finalIndexes);
    // Columns are joined in SQL so that one row reads as one string. In SQLite a NULL in any part
    // makes the whole result NULL, which prints as an empty line, so such a comparison also shows
    // that none of the parts is NULL.
    QCOMPARE(sqlite(db, "SELECT username||'|'||password FROM users;"), "admin|" + md5("3784"));
    // The main price list has the fixed id -1, which the price and payment tests rely on.
    QCOMPARE(sqlite(db, "SELECT id||'|'||name FROM price_types;"), QStringLiteral("-1|Основные"));
    QCOMPARE(sqlite(db, "SELECT name FROM points_schemes;"), QStringLiteral("Картинг РАФ"));
    QVERIFY(sqlite(db, "SELECT script FROM points_schemes;").contains("var pointsTable=[25,20,16,13,11,10,9,8,7,6,5,4,3,2,1];"));

    QCOMPARE(columns("laps").join(','), QStringLiteral("id,run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,"
                                                       "client_id,pilot_id,car_id,lap_type,is_complete,is_modified,sum_sectors"));
    QCOMPARE(columns("payments").join(','),
             QStringLiteral("id,racer_guid,pay_date,client_id,first_name,last_name,mid_name,sum,tariff,discount,pay_state,"
                            "pay_kind,car_model,tickets_count,comment,price_id,price_type,cashier_id,remote_updated"));
    QCOMPARE(columns("runs").join(','), QStringLiteral("id,start,name,duration,competitors_count,best_lap_time,race_id,"
                                                       "race_name,additional_data,run_guid,track_config"));
    // Only the number and the last two names are checked: with 24 columns, mid(22) gives the ones
    // at positions 22 and 23.
    QCOMPARE(columns("run_results").size(), 24);
    QCOMPARE(columns("run_results").mid(22), (QStringList{"track_config", "points"}));
    QCOMPARE(columns("maintainance").join(','), QStringLiteral("id,car_id,operation_id,operation_time,person_id,"
                                                               "person_name,comment,remote_id,operation_state"));
    QCOMPARE(columns("cars").join(','), QStringLiteral("id,name,num,transponder_id,car_guid,car_update,available_for_runs"));
    // client_id keeps what it is given: no type affinity.
    sqlite(db, "INSERT INTO run_results (run_db_id,competitor_id,client_id) VALUES (1,1,'007');");
    // With a numeric column type the text '007' would have been stored as the number 7 and the
    // zeros lost.
    QCOMPARE(sqlite(db, "SELECT typeof(client_id)||'|'||client_id FROM run_results;"), QStringLiteral("text|007"));
    sqlite(db, "INSERT INTO payments (sum) VALUES (1);");
    // The row was inserted with a sum only, so the date comes from the column's default. Its form
    // is checked rather than its value, which depends on the clock.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                .match(sqlite(db, "SELECT pay_date FROM payments;")).hasMatch());
}

void TestDatabaseSchema::secondStart_leavesSchemaIdentical()
{
    startPlugin();
    // Prints the CREATE statements as stored, so a table that was altered or rebuilt in another
    // form on the second start would show as different text.
    const QString first = sqlite(mainDbFile(), ".schema");
    // Two statements give two lines, here "1" and "1". The counts would rise if a start added its
    // built-in rows again.
    const QString rows = sqlite(mainDbFile(), "SELECT count(*) FROM price_types; SELECT count(*) FROM points_schemes;");
    startPlugin();
    QCOMPARE(sqlite(mainDbFile(), ".schema"), first);
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM price_types; SELECT count(*) FROM points_schemes;"), rows);
}

// An invalid QVariant stands for "no setting written". The quote in the second password would end
// an SQL string early if the value were pasted in as it is.
void TestDatabaseSchema::builtInAdmin_passwordIsASetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no setting: 3784") << QVariant() << "3784";
    QTest::newRow("setting") << QVariant("p@ss'word") << "p@ss'word";
}

// The setting is stored before the plug-in is constructed, because the admin row is made during
// that start. Once the row exists it is left alone, as builtInRows_comeBackOnlyWhereMissing()
// shows.
void TestDatabaseSchema::builtInAdmin_passwordIsASetting()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, expected);
    if (setting.isValid()) {
        QSettings s("ru.marvot42", "database_plugin");
        s.setValue("defaultAdminPassword", setting);
        s.sync();
    }
    startPlugin();
    QCOMPARE(sqlite(mainDbFile(), "SELECT password FROM users WHERE username='admin';"), md5(expected));
}

// Three starts on one file: the first makes the rows, the second meets changed ones and must leave
// them, the third meets empty tables and must fill them again.
void TestDatabaseSchema::builtInRows_comeBackOnlyWhereMissing()
{
    QVERIFY(runSchema());
    const QString db = mainDbFile();
    sqlite(db, QStringLiteral("UPDATE users SET password='%1'; INSERT INTO points_schemes (name) VALUES ('own');")
                   .arg(md5("changed")));
    QVERIFY(runSchema());
    QCOMPARE(sqlite(db, "SELECT password FROM users;"), md5("changed"));
    // The built-in scheme and 'own'. A 3 would mean that the built-in one was added a second time.
    QCOMPARE(sqlite(db, "SELECT count(*) FROM points_schemes;"), QStringLiteral("2"));

    // price_types is left as it is, so the count of 1 at the end shows that the refill is decided
    // for each table by itself.
    sqlite(db, "DELETE FROM users; DELETE FROM points_schemes;");
    QVERIFY(runSchema());
    QCOMPARE(sqlite(db, "SELECT username||'|'||password FROM users;"), "admin|" + md5("3784"));
    QCOMPARE(sqlite(db, "SELECT name FROM points_schemes;"), QStringLiteral("Картинг РАФ"));
    QCOMPARE(sqlite(db, "SELECT count(*) FROM price_types;"), QStringLiteral("1"));
}

// The old table still has num and name and lacks sum_sectors. The column list expected afterwards
// is that of a fresh file, order included, which adding a column at the end would not give here
// because the two old ones have to go.
void TestDatabaseSchema::olderLaps_rebuiltKeepingIdsAndData()
{
    const QString db = mainDbFile();
    bool ok = false;
    // Ids 5 and 9 leave gaps on purpose: a rebuild that numbered the rows anew would give 1 and 2.
    sqlite(db,
           "CREATE TABLE laps(id INTEGER PRIMARY KEY AUTOINCREMENT,run_id INTEGER DEFAULT -1,lap_id INTEGER DEFAULT -1,"
           "num TEXT DEFAULT '',name TEXT DEFAULT '',lap_time INTEGER DEFAULT 0,lap_num INTEGER DEFAULT 0,"
           "lap_timestamp DATETIME DEFAULT 0,competitor_id INTEGER DEFAULT -1,client_id INTEGER DEFAULT -1,"
           "pilot_id INTEGER DEFAULT -1,car_id INTEGER DEFAULT -1,lap_type INTEGER DEFAULT 0,is_complete INTEGER DEFAULT 0,"
           "is_modified INTEGER DEFAULT 0);"
           "CREATE INDEX laps_index ON laps(run_id);"
           "INSERT INTO laps (id,run_id,lap_id,num,name,lap_time,lap_num,lap_timestamp,competitor_id,car_id,is_complete) "
           "VALUES (5,1,0,'7','Ann',61234,1,'2024-05-01T10:00:01.000',3,12,1),"
           "(9,1,1,'7','Ann',59000,2,'2024-05-01T10:01:00.234',3,12,1);",
           &ok);
    QVERIFY(ok);
    QVERIFY(runSchema());
    QCOMPARE(columns("laps").join(','), QStringLiteral("id,run_id,lap_id,lap_time,lap_num,lap_timestamp,competitor_id,"
                                                       "client_id,pilot_id,car_id,lap_type,is_complete,is_modified,sum_sectors"));
    // The old file has no sector sums, so the new column takes the lap time: 61234 for the first
    // lap, 59000 for the second. The timestamps must keep their milliseconds.
    QCOMPARE(sqliteLines(db, "SELECT id||'|'||lap_time||'|'||sum_sectors||'|'||lap_timestamp||'|'||car_id FROM laps ORDER BY id;"),
             (QStringList{"5|61234|61234|2024-05-01T10:00:01.000|12", "9|59000|59000|2024-05-01T10:01:00.234|12"}));
    // The old laps_index does not come back; the rebuilt table has the two new indexes instead.
    QCOMPARE(sqliteLines(db, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='laps' ORDER BY name;"),
             (QStringList{"laps_car_time_index", "laps_index_1"}));
    // The next lap continues after the highest id.
    sqlite(db, "INSERT INTO laps (run_id) VALUES (2);");
    QCOMPARE(sqlite(db, "SELECT max(id) FROM laps;"), QStringLiteral("10"));
}

// Here the rebuild also changes a column type, drops price_kind and links sales to the new price
// list, so the payments depend on the price migration done in the same start.
void TestDatabaseSchema::olderPayments_rebuiltKeepingIdsAndData()
{
    const QString db = mainDbFile();
    bool ok = false;
    // Payment 4 carries the name of the main list in price_kind, payment 11 that of an additional
    // one. The ids again have a gap, and the doubled quote in the comment text is stored as one.
    sqlite(db,
           "CREATE TABLE payments(id INTEGER PRIMARY KEY AUTOINCREMENT,racer_guid TEXT DEFAULT '',"
           "pay_date DATETIME DEFAULT (DATETIME('now')),client_id INTEGER DEFAULT -1,first_name TEXT DEFAULT '',"
           "last_name TEXT DEFAULT '',mid_name TEXT DEFAULT '',sum REAL DEFAULT 0,tariff REAL DEFAULT 0,discount REAL,"
           "price_kind TEXT DEFAULT '',pay_state INTEGER DEFAULT 0,pay_kind TEXT DEFAULT '',car_model TEXT DEFAULT '',"
           "tickets_count INTEGER DEFAULT 1,comment TEXT DEFAULT '');"
           "CREATE INDEX payments_index ON payments(pay_date);"
           "INSERT INTO payments (id,racer_guid,pay_date,first_name,sum,tariff,discount,price_kind,pay_kind,car_model,comment) "
           "VALUES (4,'r1','2023-01-02 10:00:00','Ivan',900,1000,10,'Основные','cash','Sodi','it''s'),"
           "(11,'r2','2023-01-03 11:00:00','Olga',500,500,0,'Kids','card','Mini','');",
           &ok);
    QVERIFY(ok);
    // The price lists still live in the settings at this point. They have to be there before
    // runSchema(), or there would be no item for payment 4 to be linked to.
    QSettings prices("ru.marvot42", "prices");
    prices.setValue("prices", R"([{"type":"10 min","name":"Sodi","price":1000}])");
    prices.setValue("additionalPrices", R"([{"priceName":"Kids","prices":[450]}])");
    prices.sync();

    QVERIFY(runSchema());
    QCOMPARE(columns("payments").join(','),
             QStringLiteral("id,racer_guid,pay_date,client_id,first_name,last_name,mid_name,sum,tariff,discount,pay_state,"
                            "pay_kind,car_model,tickets_count,comment,price_id,price_type,cashier_id,remote_updated"));
    // Was REAL in the old table.
    QCOMPARE(sqlite(db, "SELECT type FROM pragma_table_info('payments') WHERE name='discount';"), QStringLiteral("TEXT"));
    // The discounts read "10.0" and "0.0" because the old column held them as floating-point
    // numbers and they were turned into text that way. The last two values, -1 and 0, are the
    // defaults of columns the old table did not have.
    QCOMPARE(sqliteLines(db, "SELECT id||'|'||racer_guid||'|'||pay_date||'|'||first_name||'|'||sum||'|'||discount||'|'"
                             "||pay_kind||'|'||car_model||'|'||comment||'|'||cashier_id||'|'||remote_updated FROM payments ORDER BY id;"),
             (QStringList{"4|r1|2023-01-02 10:00:00|Ivan|900.0|10.0|cash|Sodi|it's|-1|0",
                          "11|r2|2023-01-03 11:00:00|Olga|500.0|0.0|card|Mini||-1|0"}));
    // The old sale of the main list points at its item now.
    const QString sodiId = sqlite(db, "SELECT common_id FROM price_list WHERE price_type=-1;");
    // The item's id is read from the table and not assumed. Payment 4 belongs to the main list and
    // gets the common_id of its one item. Payment 11 was sold under the Kids list and is not
    // linked: its price_id stays -1.
    QCOMPARE(sqlite(db, "SELECT price_id||'|'||price_type FROM payments WHERE id=4;"), sodiId + "|-1");
    QCOMPARE(sqlite(db, "SELECT price_id||'|'||price_type FROM payments WHERE id=11;"), QStringLiteral("-1|-1"));
    QCOMPARE(sqliteLines(db, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='payments' ORDER BY name;"),
             (QStringList{"payments_guid_index", "payments_index", "payments_remote_index"}));
}

// Both tables only lack columns at their end. The rows already in them must show the defaults
// afterwards, not NULL.
void TestDatabaseSchema::olderColumns_addedWithDefaults()
{
    const QString db = mainDbFile();
    bool ok = false;
    sqlite(db,
           "CREATE TABLE cars(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT '',num TEXT DEFAULT '',"
           "transponder_id INTEGER DEFAULT -1);"
           "INSERT INTO cars (id,name,num,transponder_id) VALUES (3,'Sodi','7',1001);"
           "CREATE TABLE maintainance(id INTEGER PRIMARY KEY AUTOINCREMENT,car_id INTEGER DEFAULT -1,"
           "operation_id INTEGER DEFAULT -1,operation_time DATETIME,comment TEXT);"
           "CREATE UNIQUE INDEX maintainance_unique_index ON maintainance(car_id,operation_id,operation_time);"
           "INSERT INTO maintainance (car_id,operation_id,comment) VALUES (3,2,'chain');",
           &ok);
    QVERIFY(ok);
    QVERIFY(runSchema());
    QCOMPARE(columns("cars").join(','), QStringLiteral("id,name,num,transponder_id,car_guid,car_update,available_for_runs"));
    // The empty part between the first two bars is car_guid as an empty string. car_update becomes
    // 1, so cars from an older file start out marked as changed.
    QCOMPARE(sqlite(db, "SELECT id||'|'||car_guid||'|'||car_update||'|'||available_for_runs FROM cars;"),
             QStringLiteral("3||1|1"));
    QCOMPARE(sqlite(db, "SELECT person_id||'|'||person_name||'|'||remote_id||'|'||operation_state FROM maintainance;"),
             QStringLiteral("-1||-1|1"));
    // One index is left. The old unique one, which refused a second row with the same car,
    // operation and time, is gone.
    QCOMPARE(sqliteLines(db, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='maintainance';"),
             QStringList{"maintainance_index"});
}

// Covers the uneven cases of the old settings: an item without a type, one without a colour, and
// an additional list with fewer prices than there are items.
void TestDatabaseSchema::legacyPrices_migratedOnce()
{
    QSettings prices("ru.marvot42", "prices");
    prices.setValue("prices", R"([{"type":"A","name":"B","price":1000},{"type":"","name":"Solo","color":"#ff0000","price":5}])");
    prices.setValue("additionalPrices", R"([{"priceName":"Evening","prices":[1200]}])");
    prices.sync();

    QVERIFY(runSchema());
    const QString db = mainDbFile();
    // sales_item is type and name with a space between them: "A" and "B" give "A B", while an
    // empty type gives "Solo" without a leading space. An item of the main list has its own id as
    // common_id, which prints as 1. ifnull() is needed because the missing colour would otherwise
    // make the whole line NULL.
    QCOMPARE(sqliteLines(db, "SELECT sales_item||'|'||(common_id=id)||'|'||price_type||'|'||sum||'|'||ifnull(color,'NULL')||'|'||model "
                             "FROM price_list WHERE price_type=-1 ORDER BY id;"),
             (QStringList{"A B|1|-1|1000.0|NULL|B", "Solo|1|-1|5.0|#ff0000|Solo"}));
    // The additional list shares the main items; a missing price is 0.
    QCOMPARE(sqlite(db, "SELECT name FROM price_types WHERE id<>-1;"), QStringLiteral("Evening"));
    // Prices of an additional list belong to the main items by position: 1200 goes to the first,
    // "A B", and "Solo" has no second price and gets 0. The join finds the main item by its name,
    // so the last part shows that both rows share one common_id.
    QCOMPARE(sqliteLines(db, "SELECT a.sales_item||'|'||a.sum||'|'||(a.common_id=m.id) FROM price_list a "
                             "JOIN price_list m ON m.price_type=-1 AND m.sales_item=a.sales_item "
                             "WHERE a.price_type<>-1 ORDER BY a.id;"),
             (QStringList{"A B|1200.0|1", "Solo|0.0|1"}));

    // Four rows are two items in each of two lists, and two types are the main one and Evening. A
    // second migration would raise these counts.
    QVERIFY(runSchema());
    QCOMPARE(sqlite(db, "SELECT count(*) FROM price_list; SELECT count(*) FROM price_types;"), QStringLiteral("4\n2"));
}

// The migration has to copy both databases before its first change. Therefore the checks look in
// the copies for the old state, and for the absence of what the migration adds.
void TestDatabaseSchema::safetyCopies_takenBeforeMigration_neverOverwritten()
{
    const QString db = mainDbFile();
    // An older file (laps with num/name) and a hits database; the main "_bak" exists already.
    sqlite(db, "CREATE TABLE laps(id INTEGER PRIMARY KEY AUTOINCREMENT,run_id INTEGER,num TEXT,name TEXT,lap_time INTEGER);"
               "INSERT INTO laps (run_id,num,name,lap_time) VALUES (1,'7','Ann',60000);");
    // Not a file createTables() is opened on; it reaches the procedure only as a path in the
    // options.
    sqlite(hitsDbFile(), "CREATE TABLE hits(id INTEGER PRIMARY KEY, transponder INTEGER); INSERT INTO hits VALUES (1, 4242);");

    QVERIFY(runSchema());
    const QString hitsBak = hitsDbFile() + "_bak";
    const QString mainBak = db + "_bak";
    // The copies hold the files as they were before this start changed anything.
    QCOMPARE(sqlite(mainBak, "SELECT name FROM pragma_table_info('laps') ORDER BY cid;").split('\n'),
             (QStringList{"id", "run_id", "num", "name", "lap_time"}));
    // The table is made during the start, so its absence shows that the copy was taken earlier.
    QCOMPARE(sqlite(mainBak, "SELECT count(*) FROM sqlite_master WHERE name='price_types';"), QStringLiteral("0"));
    QCOMPARE(sqlite(hitsBak, "SELECT transponder FROM hits;"), QStringLiteral("4242"));
    // The copy has to be a whole database that can be used in place of the file, not only hold the
    // right tables.
    QCOMPARE(sqlite(mainBak, "PRAGMA integrity_check;"), QStringLiteral("ok"));

    // A second migration (price tables dropped by hand) never overwrites an existing copy.
    sqlite(db, "DROP TABLE price_types; DROP TABLE price_list;");
    // The second row tells the copies apart: one taken now would hold two hits, the first one
    // holds a single hit.
    sqlite(hitsDbFile(), "INSERT INTO hits VALUES (2, 5555);");
    QVERIFY(runSchema());
    QCOMPARE(sqlite(hitsBak, "SELECT count(*) FROM hits;"), QStringLiteral("1"));
    QCOMPARE(sqlite(mainBak, "SELECT count(*) FROM sqlite_master WHERE name='price_types';"), QStringLiteral("0"));
}

// The layout is already complete, and the start still fails: createTables() asks for the write
// lock even when there is nothing left to change.
void TestDatabaseSchema::lockedFile_givesUpWithinBound_andReports()
{
    QVERIFY(runSchema());
    // Another program holds the write lock and does not let go.
    QProcess holder;
    holder.start("sqlite3", {mainDbFile()});
    QVERIFY(holder.waitForStarted());
    // The SELECT prints its line only after BEGIN IMMEDIATE has been dealt with, so waiting for
    // output is waiting for the lock.
    holder.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
    QVERIFY(holder.waitForReadyRead(5000));

    QStringList reports;
    QElapsedTimer t;
    t.start();
    QVERIFY(!runSchema(&reports));
    const qint64 waited = t.elapsed();
    QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
    // The lower bound shows that the busy timeout was really waited out. Without it, a start that
    // gave up at the first refusal would pass as well, although a short lock by another program
    // should not stop it.
    QVERIFY2(waited >= DbWrite::busyTimeoutMs, qPrintable(QString::number(waited)));
    QVERIFY(!reports.isEmpty());
    QVERIFY2(reports.join('\n').contains("BEGIN IMMEDIATE"), qPrintable(reports.join('\n')));

    // sqlite3 exits at the end of its input and drops the lock. The start that follows must
    // succeed, which shows that the failed one left nothing behind that blocks the file or the
    // connection name.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(runSchema());
}

void TestDatabaseSchema::readOnlyFile_reportsAndReturns()
{
    // An older file that needs changes, made unwritable even for root.
    sqlite(mainDbFile(), "CREATE TABLE cars(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT,num TEXT,transponder_id INTEGER);");
    // Kept as text, so the comparison at the end would also notice a migration that got only part
    // of the way.
    const QString before = sqlite(mainDbFile(), ".schema");
    if (!setImmutable(mainDbFile(), true))
        QSKIP("chattr +i is not supported on this file system");
    QStringList reports;
    QElapsedTimer t;
    t.start();
    const bool ok = runSchema(&reports);
    // Cleared before the first check, since a failed QVERIFY would return and leave the file
    // immutable; the result of runSchema() is kept in a variable for this reason.
    setImmutable(mainDbFile(), false);
    QVERIFY(!ok);
    QVERIFY(t.elapsed() < 10000);
    // Either spelling of the SQLite message is accepted.
    QVERIFY2(reports.join('\n').contains("readonly", Qt::CaseInsensitive)
                 || reports.join('\n').contains("read-only", Qt::CaseInsensitive),
             qPrintable(reports.join('\n')));
    QCOMPARE(sqlite(mainDbFile(), ".schema"), before);
}

// An invalid QDateTime formats to an empty string, so a name built from it directly would end in
// "_damaged_" with no date. The pattern asks for a full date and time all the same.
void TestDatabaseSchema::damageCheck_invalidTimeStillGivesADatedName()
{
    const QString file = mainDbFile();
    QVERIFY(runSchema());
    // A file of 0 bytes counts as damaged here, although SQLite itself would open it as an empty
    // database.
    QVERIFY(QFile::resize(file, 0));
    const DbDamage::Result result = DbDamage::setAsideIfDamaged(file, QDateTime());
    QVERIFY(result.damaged);
    QVERIFY2(QRegularExpression("/lapvane\\.sqlite_damaged_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(result.movedTo).hasMatch(),
             qPrintable(result.movedTo));
    QVERIFY(QFileInfo::exists(result.movedTo));
}

void TestDatabaseSchema::damageCheck_movesOnlyBrokenFiles_withTheirSideFiles_data()
{
    QTest::addColumn<QString>("state");      // good, text, truncated
    QTest::addColumn<QString>("side");       // a side file next to it: "", "-journal", "-wal"
    QTest::addColumn<bool>("nameTaken");     // the dated name is already used
    QTest::addColumn<QString>("bak");        // none, good, broken
    QTest::addColumn<QString>("reason");     // empty: not damaged
    // The control row: an empty reason means that the check must find nothing and touch nothing,
    // even with a good copy at hand.
    QTest::newRow("good file left alone") << "good" << "" << false << "good" << "";
    QTest::newRow("text file") << "text" << "" << false << "none" << "not a database";
    QTest::newRow("truncated, wal moved along") << "truncated" << "-wal" << false << "good" << "malformed";
    // A rollback journal is played back when a database is opened, so the check has to do that
    // before it can judge the file. The reason must say that this was done.
    QTest::newRow("truncated, hot journal played first") << "truncated" << "-journal" << false << "good"
                                                         << "(after its journal was played back)";
    // Two cases in one row: the dated name has to give way to a free one, and a broken copy must
    // not be offered as a good one.
    QTest::newRow("dated name taken") << "truncated" << "" << true << "broken" << "malformed";
}

// Builds a healthy database, then the copy, the damage, the side file and the taken name as the
// row asks, and makes one call to setAsideIfDamaged(). The order matters: the good copy has to be
// taken before the file is damaged, and the bytes to compare with after it.
void TestDatabaseSchema::damageCheck_movesOnlyBrokenFiles_withTheirSideFiles()
{
    QFETCH(QString, state);
    QFETCH(QString, side);
    QFETCH(bool, nameTaken);
    QFETCH(QString, bak);
    QFETCH(QString, reason);
    const QString file = mainDbFile();
    QVERIFY(runSchema());
    // 300 rows with 80 hex digits each bring about 24000 bytes into the file, so cutting it in
    // half takes away pages that are in use. The count of 300 is also what the undamaged row is
    // checked against.
    sqlite(file, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<300) "
                 "INSERT INTO cars (name,num,car_guid,car_update) SELECT 'Sodi',i,hex(randomblob(40)),0 FROM c;");
    // A start may have left a copy of its own, which would upset the rows with "none" or "broken".
    QFile::remove(file + "_bak");
    if (bak == "good")
        QVERIFY(QFile::copy(file, file + "_bak"));
    // True only when the full length was accepted. Whatever the file held before is dropped.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    if (bak == "broken")
        QVERIFY(write(file + "_bak", QByteArray(5000, 'x')));
    // 12 bytes repeated 400 times, 4800 in all: long enough to be read as a database, but without
    // the SQLite header at the beginning.
    if (state == "text")
        QVERIFY(write(file, QByteArray("cars;1;Sodi\n").repeated(400)));
    // The 100 bytes move the cut off a page boundary when the file has an even number of pages.
    if (state == "truncated")
        QVERIFY(QFile::resize(file, QFileInfo(file).size() / 2 + 100));
    // Side files go aside untouched with the file: a hot journal is played back only on a copy.
    if (!side.isEmpty())
        QVERIFY(write(file + side, QByteArray("not played into the new file")));
    // Read after the damage and directly before the check, so any byte the check itself changed in
    // the file would be noticed.
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();

    // A fixed time makes the new name predictable: 3:04:05 on 2 January 2026 gives
    // "_damaged_2026-01-02_03-04-05".
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QString dated = file + "_damaged_2026-01-02_03-04-05";
    if (nameTaken)
        QVERIFY(write(dated, "an earlier one"));
    const DbDamage::Result result = DbDamage::setAsideIfDamaged(file, now);

    QCOMPARE(result.damaged, !reason.isEmpty());
    // The rest of the function deals with a file that was moved, so the undamaged row ends here.
    // The file must still be in place with its rows, and the folder must hold no dated file.
    if (reason.isEmpty()) {
        QVERIFY(result.movedTo.isEmpty());
        QCOMPARE(sqlite(file, "SELECT count(*) FROM cars;"), QStringLiteral("300"));
        QVERIFY(QDir(LapvanePaths::dbDir()).entryList({"*_damaged_*"}, QDir::Files).isEmpty());
        return;
    }
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    // A taken name gets "_2" at its end instead of being overwritten.
    const QString target = nameTaken ? dated + "_2" : dated;
    QCOMPARE(result.movedTo, target);
    QVERIFY(!QFileInfo::exists(file));
    QFile moved(target);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QVERIFY(moved.readAll() == before);
    if (!side.isEmpty()) {
        // The suffix follows the complete new name, as in "..._damaged_2026-01-02_03-04-05-wal".
        // SQLite looks for side files under exactly the database's name plus the suffix, so the
        // moved pair still belongs together.
        QFile sideFile(target + side);
        QVERIFY(sideFile.open(QIODevice::ReadOnly));
        QCOMPARE(sideFile.readAll(), QByteArray("not played into the new file"));
    }
    // The check works on a copy in a folder of this name, which has to be gone afterwards.
    // QDir::Hidden is needed because names with a leading dot are not listed otherwise, and the
    // test would pass without looking.
    QVERIFY(QDir(LapvanePaths::dbDir()).entryList({".check-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    // A side file left under the old name would be taken for that of the new database made in its
    // place.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QVERIFY(!QFileInfo::exists(file + suffix));
    // The file that held the dated name first must still have its own content.
    if (nameTaken) {
        QFile earlier(dated);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier one"));
    }
    // Only a copy that passes the check itself is offered as the last good one.
    QCOMPARE(result.lastGoodCopy, bak == "good" ? file + "_bak" : QString());
    QVERIFY(result.message().contains(target));
    // The message has to follow the same rule as lastGoodCopy: a broken copy is not mentioned at
    // all, so nobody is sent to it.
    QCOMPARE(result.message().contains("_bak"), bak == "good");
}

QTEST_MAIN(TestDatabaseSchema)
#include "tst_databaseschema.moc"
