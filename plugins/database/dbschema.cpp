/*
 * Brings a SQLite database, new or old, to the current layout at start. createTables drives it: it
 * takes "_bak" copies when the price tables are absent, opens one transaction, makes the tables
 * that are missing, and then adds columns or rebuilds tables as probing SELECTs direct. Most
 * statements go through one Runner, which lets expected errors pass and remembers the first write
 * failure. Later steps use columns and indexes left by earlier ones, so their order matters.
 */
#include "dbschema.h"

#include "dbread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace DbSchema {

namespace {

const char *const trContext = "LapvaneDatabasePlugin";

// Final layouts. Tables that older files have in an earlier form are first made in that form
// and then brought up by the same probes that upgrade old files.
const char *const createUsers =
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT,username TEXT,password TEXT,UNIQUE (username));";
const char *const createCars =
    "CREATE TABLE IF NOT EXISTS cars(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT '',num TEXT DEFAULT '',"
    "transponder_id INTEGER DEFAULT -1,car_guid TEXT DEFAULT '',car_update INTEGER DEFAULT 1,"
    "available_for_runs INTEGER DEFAULT 1)";
const char *const createRunsOld =
    "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY AUTOINCREMENT,start DATETIME DEFAULT 0,name TEXT DEFAULT '',"
    "duration INTEGER DEFAULT 0,competitors_count INTEGER DEFAULT 0,best_lap_time INTEGER DEFAULT 0,"
    "race_id INTEGER DEFAULT -1,race_name TEXT DEFAULT '',additional_data TEXT DEFAULT '',run_guid TEXT DEFAULT '')";
// One row per run and competitor: two rows that both leave run_db_id and competitor_id at -1 would
// collide on the UNIQUE pair. The probe list adds track_config and points.
const char *const createRunResultsOld =
    "CREATE TABLE IF NOT EXISTS run_results(id INTEGER PRIMARY KEY AUTOINCREMENT,run_datetime DATETIME DEFAULT 0,"
    "run_db_id INTEGER DEFAULT -1,run_in_race_id INTEGER DEFAULT -1,race_id INTEGER DEFAULT -1,race_pos INTEGER DEFAULT 0,"
    "qual_pos INTEGER DEFAULT 0,num TEXT DEFAULT '',car_model TEXT DEFAULT '',name TEXT DEFAULT '',"
    "competitor_id INTEGER DEFAULT -1,total_time INTEGER DEFAULT 0,best_lap_time INTEGER DEFAULT 0,"
    "best_lap_num INTEGER DEFAULT 0,last_lap_time INTEGER DEFAULT 0,laps INTEGER DEFAULT 0,best_sectors TEXT DEFAULT '',"
    "travelled_distance INTEGER DEFAULT 0,penalties TEXT DEFAULT '',client_id DEFAULT -1,competitor_state INTEGER DEFAULT 0,"
    "additional_data TEXT DEFAULT '',UNIQUE (run_db_id,competitor_id))";
// Still has num, name and additional_data. A new file is made this way too, and the first two make
// createTables rebuild it as createLapsNew in the same run.
const char *const createLapsOld =
    "CREATE TABLE IF NOT EXISTS laps(id INTEGER PRIMARY KEY AUTOINCREMENT,run_id INTEGER DEFAULT -1,lap_id INTEGER DEFAULT -1,"
    "num TEXT DEFAULT '',name TEXT DEFAULT '',lap_time INTEGER DEFAULT 0,lap_num INTEGER DEFAULT 0,lap_timestamp DATETIME DEFAULT 0,"
    "competitor_id INTEGER DEFAULT -1,client_id INTEGER DEFAULT -1,pilot_id INTEGER DEFAULT -1,car_id INTEGER DEFAULT -1,"
    "lap_type INTEGER DEFAULT 0,is_complete INTEGER DEFAULT 0,is_modified INTEGER DEFAULT 0,additional_data TEXT DEFAULT '',"
    "sum_sectors INTEGER DEFAULT 0)";
// The copy into this table names no target columns, so the order here must match the SELECT in
// createTables.
const char *const createLapsNew =
    "CREATE TABLE laps_new(id INTEGER PRIMARY KEY AUTOINCREMENT,run_id INTEGER DEFAULT -1,lap_id INTEGER DEFAULT -1,"
    "lap_time INTEGER DEFAULT 0,lap_num INTEGER DEFAULT 0,lap_timestamp DATETIME DEFAULT 0,"
    "competitor_id INTEGER DEFAULT -1,client_id INTEGER DEFAULT -1,pilot_id INTEGER DEFAULT -1,car_id INTEGER DEFAULT -1,"
    "lap_type INTEGER DEFAULT 0,is_complete INTEGER DEFAULT 0,is_modified INTEGER DEFAULT 0,sum_sectors INTEGER DEFAULT 0)";
const char *const createRaces =
    "CREATE TABLE IF NOT EXISTS races(id INTEGER PRIMARY KEY AUTOINCREMENT,race_name TEXT DEFAULT '',race_date DATETIME DEFAULT 0,"
    "race_data TEXT DEFAULT '',race_guid TEXT DEFAULT '')";
const char *const paymentsColumns =
    "(id INTEGER PRIMARY KEY AUTOINCREMENT,racer_guid TEXT DEFAULT '',pay_date DATETIME DEFAULT (DATETIME('now')),"
    "client_id INTEGER DEFAULT -1,first_name TEXT DEFAULT '',last_name TEXT DEFAULT '',mid_name TEXT DEFAULT '',"
    "sum REAL DEFAULT 0,tariff REAL DEFAULT 0,discount TEXT,pay_state INTEGER DEFAULT 0,pay_kind TEXT DEFAULT '',"
    "car_model TEXT DEFAULT '',tickets_count INTEGER DEFAULT 1,comment TEXT DEFAULT '',price_id INTEGER DEFAULT -1,"
    "price_type INTEGER DEFAULT -1,cashier_id INTEGER DEFAULT -1,remote_updated INTEGER DEFAULT 0)";
// The columns of paymentsColumns by name. The copy uses this list on both sides of INSERT ...
// SELECT, so a column added above but not here would fall back to its default in the rebuilt
// table.
const char *const paymentsColumnNames =
    "id,racer_guid,pay_date,client_id,first_name,last_name,mid_name,sum,tariff,discount,pay_state,pay_kind,"
    "car_model,tickets_count,comment,price_id,price_type,cashier_id,remote_updated";
const char *const createMaintainanceOld =
    "CREATE TABLE IF NOT EXISTS maintainance(id INTEGER PRIMARY KEY AUTOINCREMENT,car_id INTEGER DEFAULT -1,"
    "operation_id INTEGER DEFAULT -1,operation_time DATETIME,person_id INTEGER DEFAULT -1,person_name TEXT DEFAULT '',"
    "comment TEXT)";
const char *const createClients =
    "CREATE TABLE IF NOT EXISTS clients(id INTEGER PRIMARY KEY AUTOINCREMENT,client_id INTEGER DEFAULT -1,"
    "first_checkin DATETIME DEFAULT NULL,last_checkin DATETIME DEFAULT NULL,last_agreement_signed DATETIME DEFAULT NULL,"
    "name TEXT DEFAULT '',birth_date DATE DEFAULT NULL,phone TEXT DEFAULT NULL,email TEXT DEFAULT NULL,"
    "rating INTEGER DEFAULT NULL,status INTEGER DEFAULT NULL,UNIQUE (client_id))";
const char *const createPersonal =
    "CREATE TABLE IF NOT EXISTS personal(id INTEGER PRIMARY KEY AUTOINCREMENT,first_name TEXT DEFAULT '',"
    "last_name TEXT DEFAULT '',mid_name TEXT DEFAULT '',title TEXT DEFAULT '',access_code TEXT DEFAULT '')";
const char *const createServiceReglament =
    "CREATE TABLE IF NOT EXISTS service_reglament(id INTEGER PRIMARY KEY AUTOINCREMENT,model TEXT DEFAULT '',"
    "operation_id INTEGER DEFAULT -1,time_limit INTEGER DEFAULT 0,runs_limit INTEGER DEFAULT 0,laps_limit INTEGER DEFAULT 0,"
    "UNIQUE (model,operation_id))";
const char *const createServiceOperations =
    "CREATE TABLE IF NOT EXISTS service_operations(id INTEGER PRIMARY KEY AUTOINCREMENT,operation_name TEXT DEFAULT '')";
const char *const createTrackConfigs =
    "CREATE TABLE IF NOT EXISTS track_configs(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT '',"
    "config TEXT DEFAULT '',minimal_time INTEGER DEFAULT 0)";
const char *const createPointsSchemes =
    "CREATE TABLE IF NOT EXISTS points_schemes(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT '',"
    "script TEXT DEFAULT '')";
// Must stay without IF NOT EXISTS: its failure on a file that already has the table is what keeps
// migratePrices from running again.
const char *const createPriceTypes =
    "CREATE TABLE price_types (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT default '',is_deleted INTEGER default 0,"
    "apply_rules TEXT default NULL)";
const char *const createPriceList =
    "CREATE TABLE price_list (id INTEGER PRIMARY KEY AUTOINCREMENT,common_id INTEGER,price_type INTEGER default -1,"
    "sales_item TEXT default '',color TEXT default '#ffffff',is_deleted INTEGER default 0,model TEXT default NULL,"
    "sum REAL default 0,show_remote INTEGER default 1,avail_rules TEXT default '',UNIQUE (price_type,id))";

// One upgrade step: when the probe SELECT fails, the statements run in the order given. SQLite
// rejects a SELECT that names a missing column, while an empty table still passes, so the test
// looks at layout and not at rows.
struct Probe
{
    const char *probe;
    QList<const char *> statements;
};

// Runs the statements of one start on one connection. Failures that only say "this is
// already there" or "this column is missing" are part of the procedure; failures that say
// the file cannot be written are reported once.
class Runner
{
public:
    Runner(QSqlDatabase db, const DbWrite::Reporter &report) : m_db(db), m_query(db), m_report(report) {}

    bool exec(const QString &statement)
    {
        if (m_query.exec(statement))
            return true;
        noteFailure(m_query.lastError(), statement);
        return false;
    }
    bool exec(QSqlQuery &query, const QString &what)
    {
        if (query.exec())
            return true;
        noteFailure(query.lastError(), what);
        return false;
    }
    // Uses a query of its own, gone on return, so the shared one keeps its statement and no open
    // SELECT hinders the ALTER or DROP that follows. A failure is an answer here and is not noted.
    bool probe(const char *statement)
    {
        QSqlQuery q(m_db);
        return q.exec(QLatin1String(statement));
    }
    QSqlQuery &query() { return m_query; }
    bool writeFailed() const { return m_writeFailed; }

private:
    // Errors that are not write failures, such as a duplicate column, end here silently. After the
    // first write failure m_writeFailed stays true, so a file that cannot be written gives one
    // report instead of one per statement.
    void noteFailure(const QSqlError &error, const QString &statement)
    {
        if (!DbWrite::isWriteFailure(error) || m_writeFailed)
            return;
        m_writeFailed = true;
        if (m_report)
            m_report(QStringLiteral("schema: cannot write the database (%1): %2")
                         .arg(error.text(), statement.left(80)));
    }

    QSqlDatabase m_db;
    QSqlQuery m_query;
    DbWrite::Reporter m_report;
    bool m_writeFailed = false;
};

// The setting holds JSON as text. A missing key or text that does not parse ends as an empty
// array, so a machine without old prices has nothing to convert.
QJsonArray legacyArray(const QSettings &settings, const QString &key)
{
    return QJsonDocument::fromJson(settings.value(key).toString().toUtf8()).array();
}

// Leaves no stray space when one part is empty. Going through QVariant lets a JSON number count as
// text: type "Kart" and name 10 give "Kart 10".
QString salesItemText(const QJsonObject &element)
{
    QStringList parts;
    const QString type = element.value(QStringLiteral("type")).toVariant().toString();
    const QString name = element.value(QStringLiteral("name")).toVariant().toString();
    if (!type.isEmpty())
        parts << type;
    if (!name.isEmpty())
        parts << name;
    return parts.join(QLatin1Char(' '));
}

bool tableExists(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    // A file another program holds is not a file without the table: that would take safety
    // copies and migrate on a guess.
    return DbRead::exec(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=:n"),
                        {{QStringLiteral(":n"), table}}, QStringLiteral("schema: tables"))
        && q.next();
}

// A consistent copy through SQLite itself, taken outside any write transaction, so the
// "_bak" file is never a half-written state of the database.
void backupCopy(QSqlDatabase db, const QString &schema, const QString &target, const DbWrite::Reporter &report)
{
    QSqlQuery q(db);
    // A schema name cannot be bound as a value, so it goes into the text; both callers pass a
    // fixed word. SQLite refuses VACUUM inside a transaction, hence the copies before tx.begin().
    q.prepare(QStringLiteral("VACUUM %1 INTO :target").arg(schema));
    q.bindValue(QStringLiteral(":target"), target);
    if (!q.exec() && report)
        report(QStringLiteral("schema: safety copy %1 failed: %2").arg(target, q.lastError().text()));
}

// An existing "_bak" is left alone, so a new empty database made after damage does not overwrite
// the last good copy that DbDamage names.
void takeSafetyCopies(QSqlDatabase db, const Options &options)
{
    const QString mainFile = db.databaseName();
    const QString mainBak = mainFile + QStringLiteral("_bak");
    if (QFileInfo::exists(mainFile) && !QFileInfo::exists(mainBak))
        backupCopy(db, QStringLiteral("main"), mainBak, options.report);

    const QString hits = options.hitsDatabaseFile;
    const QString hitsBak = hits + QStringLiteral("_bak");
    // The existence test matters for more than the copy: ATTACH would create a file that is not
    // there.
    if (hits.isEmpty() || !QFileInfo::exists(hits) || QFileInfo::exists(hitsBak))
        return;
    // VACUUM INTO copies a schema of this connection, so the hits file has to be attached first.
    // It is detached again before the migration transaction starts.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("ATTACH DATABASE :f AS hits_copy"));
    q.bindValue(QStringLiteral(":f"), hits);
    if (!q.exec()) {
        if (options.report)
            options.report(QStringLiteral("schema: cannot read %1: %2").arg(hits, q.lastError().text()));
        return;
    }
    backupCopy(db, QStringLiteral("hits_copy"), hitsBak, options.report);
    q.exec(QStringLiteral("DETACH DATABASE hits_copy"));
}

// A column name read from the file's own layout, as an SQL identifier.
QString quoted(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Gives payments a TEXT discount, keeping every column, row and id it has.
void rebuildPaymentsDiscount(Runner &run, QSqlDatabase db)
{
    // SQLite cannot change a column's type in place, so the table is rebuilt. Its columns come
    // from table_info because an older file may have others than paymentsColumns.
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(payments)")))
        return;
    QStringList names;
    QStringList definitions;
    bool discountIsReal = false;
    while (info.next()) {
        const QString name = info.value(QStringLiteral("name")).toString();
        const QString type = info.value(QStringLiteral("type")).toString();
        const QVariant dflt = info.value(QStringLiteral("dflt_value"));
        names << quoted(name);
        if (name == QLatin1String("id")) {
            // table_info does not tell about AUTOINCREMENT, so the id column is written out in
            // full.
            definitions << QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
        } else if (name == QLatin1String("discount")) {
            discountIsReal = (type == QLatin1String("REAL"));
            definitions << QStringLiteral("discount TEXT");
        } else {
            QString def = quoted(name) + QLatin1Char(' ') + type;
            if (!dflt.isNull())
                def += QStringLiteral(" DEFAULT ") + dflt.toString();
            definitions << def.trimmed();
        }
    }
    info.finish();
    // Also the way out when discount is TEXT already, so a converted table is not rebuilt at the
    // next start.
    if (!discountIsReal)
        return;
    const QString columns = names.join(QLatin1Char(','));
    if (!run.exec(QStringLiteral("CREATE TABLE payments_temp(%1)").arg(definitions.join(QLatin1Char(',')))))
        return;
    // TEXT affinity turns the old numbers into text: 10.5 becomes '10.5'. If the copy fails,
    // payments is untouched and the temporary table goes, so that a later start can create it
    // again.
    if (!run.exec(QStringLiteral("INSERT INTO payments_temp (%1) SELECT %1 FROM payments").arg(columns))) {
        run.exec(QStringLiteral("DROP TABLE payments_temp"));
        return;
    }
    // The original goes only after the copy has succeeded. Its indexes go with it, and
    // createTables makes them again further down.
    if (run.exec(QStringLiteral("DROP TABLE IF EXISTS payments")))
        run.exec(QStringLiteral("ALTER TABLE payments_temp RENAME TO payments"));
}

// Fills the two new price tables from the old settings, main list first, then links old payments
// to them by model and list name. It must run right after both tables are created, and after
// payments has cashier_id, tickets_count, comment and remote_updated, since the final copy names
// them.
void migratePrices(Runner &run, QSqlDatabase db)
{
    run.exec(QStringLiteral("CREATE INDEX price_list_index ON price_list (is_deleted)"));

    QSqlQuery &q = run.query();
    // -1 is the default price_type in both price_list and payments, so this row names the list
    // that rows without a choice belong to.
    q.prepare(QStringLiteral("INSERT INTO price_types (id,name) VALUES (-1,:nm)"));
    q.bindValue(QStringLiteral(":nm"), QCoreApplication::translate(trContext, "Основные"));
    run.exec(q, QStringLiteral("main price list"));

    const QSettings legacy(QStringLiteral("ru.marvot42"), QStringLiteral("prices"));
    QJsonArray prices = legacyArray(legacy, QStringLiteral("prices"));
    const QJsonArray additional = legacyArray(legacy, QStringLiteral("additionalPrices"));

    // A query of its own, because q is prepared again for each additional list while this INSERT
    // serves both loops. Bound values persist between runs, so both loops set all six.
    QSqlQuery item(db);
    item.prepare(QStringLiteral("INSERT INTO price_list (common_id,price_type,sales_item,color,model,sum) "
                                "VALUES (:cmni,:pt,:si,:c,:m,:s)"));
    for (int i = 0; i < prices.size(); ++i) {
        QJsonObject element = prices.at(i).toObject();
        item.bindValue(QStringLiteral(":cmni"), QVariant(QVariant::LongLong));
        item.bindValue(QStringLiteral(":pt"), -1);
        item.bindValue(QStringLiteral(":si"), salesItemText(element));
        item.bindValue(QStringLiteral(":c"), element.value(QStringLiteral("color")).toVariant().toString());
        item.bindValue(QStringLiteral(":m"), element.value(QStringLiteral("name")).toVariant().toString());
        item.bindValue(QStringLiteral(":s"), element.value(QStringLiteral("price")).toDouble());
        // The id is kept in the element for the additional lists. If the insert fails there is no
        // commonId, and the item's rows in those lists get a null common_id.
        if (run.exec(item, QStringLiteral("legacy price")))
            element[QStringLiteral("commonId")] = item.lastInsertId().toLongLong();
        prices[i] = element;
    }
    // Has to run before the additional lists are added, because it touches every row and would
    // otherwise cut their tie to the main list. With two main items, rows 1 and 2 get common_id 1
    // and 2; an additional list then adds rows 3 and 4, again with common_id 1 and 2.
    run.exec(QStringLiteral("UPDATE price_list SET common_id=id"));

    for (const QJsonValue &value : additional) {
        const QJsonObject list = value.toObject();
        q.prepare(QStringLiteral("INSERT INTO price_types (name) VALUES (:nm)"));
        q.bindValue(QStringLiteral(":nm"), list.value(QStringLiteral("priceName")).toVariant().toString());
        if (!run.exec(q, QStringLiteral("legacy price list")))
            continue;
        const qint64 typeId = q.lastInsertId().toLongLong();
        // Sums pair with the main items by position. With three items and sums [500,700], at(2) is
        // out of range and gives an undefined value, so the third row gets 0.0.
        const QJsonArray sums = list.value(QStringLiteral("prices")).toArray();
        for (int j = 0; j < prices.size(); ++j) {
            const QJsonObject main = prices.at(j).toObject();
            const QJsonValue commonId = main.value(QStringLiteral("commonId"));
            item.bindValue(QStringLiteral(":cmni"), commonId.isDouble() ? QVariant(commonId.toVariant().toLongLong())
                                                                        : QVariant(QVariant::LongLong));
            item.bindValue(QStringLiteral(":pt"), typeId);
            item.bindValue(QStringLiteral(":si"), salesItemText(main));
            item.bindValue(QStringLiteral(":c"), main.value(QStringLiteral("color")).toVariant().toString());
            item.bindValue(QStringLiteral(":m"), main.value(QStringLiteral("name")).toVariant().toString());
            const QJsonValue sum = sums.at(j);
            item.bindValue(QStringLiteral(":s"), sum.isDouble() ? sum.toDouble() : 0.0);
            run.exec(item, QStringLiteral("legacy additional price"));
        }
    }
    item.finish();

    // On a table made from paymentsColumns both statements fail as duplicates, which Runner lets
    // pass. On an older one the existing rows start at -1, the main list, until the matching
    // below.
    run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN price_id INTEGER DEFAULT -1"));
    run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN price_type INTEGER DEFAULT -1"));

    QSqlQuery map(db);
    if (map.exec(QStringLiteral("SELECT common_id,price_type,model,name FROM price_list pl "
                                "LEFT JOIN price_types pt ON pl.price_type=pt.id"))) {
        QSqlQuery upd(db);
        // price_id takes the common_id, not the row's own id, so payments from different lists
        // point to the same item and price_type tells the list. A payment with car_model 'Junior'
        // and price_kind 'Weekend' finds the item of that model in that list. Where several rows
        // match, the last one read wins.
        upd.prepare(QStringLiteral("UPDATE payments SET price_id=:pid,price_type=:pt WHERE car_model=:mdl AND price_kind=:pk"));
        while (map.next()) {
            upd.bindValue(QStringLiteral(":pid"), map.value(0));
            upd.bindValue(QStringLiteral(":pt"), map.value(1));
            upd.bindValue(QStringLiteral(":mdl"), map.value(2).toString());
            upd.bindValue(QStringLiteral(":pk"), map.value(3).toString());
            upd.exec(); // fails harmlessly on a payments table without price_kind
        }
    }
    map.finish();

    // Payments in their final layout: price_kind is gone, ids and values stay.
    if (!run.exec(QStringLiteral("CREATE TABLE payments_temp%1").arg(QLatin1String(paymentsColumns))))
        return;
    const QString columns = QLatin1String(paymentsColumnNames);
    // A payments table that lacks one of the final columns makes this copy fail; the temporary
    // table is then dropped and payments keeps its old layout.
    if (!run.exec(QStringLiteral("INSERT INTO payments_temp (%1) SELECT %1 FROM payments").arg(columns))) {
        run.exec(QStringLiteral("DROP TABLE payments_temp"));
        return;
    }
    if (run.exec(QStringLiteral("DROP TABLE payments")))
        run.exec(QStringLiteral("ALTER TABLE payments_temp RENAME TO payments"));
}

} // namespace

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString pointsSchemeName()
{
    return QCoreApplication::translate(trContext, "Картинг РАФ");
}

// JavaScript kept as text in points_schemes. COUNT is not declared in it, so whatever runs the
// script must supply it. With COUNT 3 the result is [25,20,16]; with COUNT 17 the table's 15
// entries run out and the last two places keep the 0 from fill(). A translation may change the
// comments but must leave the code working.
QString pointsSchemeScript()
{
    return QCoreApplication::translate(trContext,
        "/*\n"
        " COUNT - количество участников в заезде\n"
        " assignedPoints - начисленные очки по позициям\n"
        "*/\n"
        "var pointsTable=[25,20,16,13,11,10,9,8,7,6,5,4,3,2,1];\n"
        "var assignedPoints = new Array(COUNT).fill(0);\n"
        "for (var i = 0; i < COUNT && i < pointsTable.length; i++) {\n"
        "    assignedPoints[i] = pointsTable[i];\n"
        "}\n");
}

// Can be repeated on the same file: tables and indexes are made if absent, and upgrades depend on
// probes. A failed begin returns false before the layout is touched.
bool createTables(QSqlDatabase db, const Options &options)
{
    // Asked before the tables are made, since createPriceTypes below would change the answer. An
    // absent price_types marks a file, old or new, that has not been through the price migration.
    const bool priceMigrationDue = db.isOpen() && !tableExists(db, QStringLiteral("price_types"));
    if (priceMigrationDue)
        takeSafetyCopies(db, options);

    DbWrite::Transaction tx(db, options.report, QStringLiteral("schema"));
    if (!tx.begin())
        return false;

    Runner run(db, options.report);
    // run.exec(QString) uses this query as well, so prepare, bind and exec must stay together with
    // no plain run.exec between them.
    QSqlQuery &q = run.query();

    run.exec(QLatin1String(createUsers));
    run.exec(QLatin1String(createCars));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cars_index ON cars(id,car_guid,num);"));

    // username is unique, so an admin that exists is skipped and keeps its password;
    // options.adminPassword counts only when the row is first made.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO users (username,password) VALUES (:u,:p)"));
    q.bindValue(QStringLiteral(":u"), QStringLiteral("admin"));
    q.bindValue(QStringLiteral(":p"), md5Hex(options.adminPassword));
    run.exec(q, QStringLiteral("built-in admin"));

    run.exec(QLatin1String(createRunsOld));
    // Made here without track_config. When the probe list adds that column, it drops this index
    // and makes the wider one under the same name; on later starts IF NOT EXISTS leaves that one
    // in place.
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS runs_index ON runs(start,id,race_id)"));
    run.exec(QLatin1String(createRunResultsOld));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS run_results_index ON run_results"
                            "(run_datetime,best_lap_time,client_id,race_id,run_db_id)"));
    run.exec(QLatin1String(createLapsOld));
    run.exec(QLatin1String(createRaces));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS races_index ON races(race_date)"));
    run.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS payments%1").arg(QLatin1String(paymentsColumns)));
    // The old index has to go, because the CREATE INDEX IF NOT EXISTS further down would keep the
    // one without cashier_id.
    if (!run.probe("SELECT cashier_id FROM payments LIMIT 1")) {
        run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN cashier_id INTEGER DEFAULT -1"));
        run.exec(QStringLiteral("DROP INDEX payments_index"));
    }
    run.exec(QLatin1String(createMaintainanceOld));
    run.exec(QLatin1String(createClients));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS clients_index ON clients"
                            "(client_id,birth_date,first_checkin,last_checkin,rating,status)"));
    for (const char *statement : {createPersonal, createServiceReglament, createServiceOperations,
                                  createTrackConfigs, createPointsSchemes})
        run.exec(QLatin1String(statement));

    {
        // The built-in scheme goes only into an empty table. If the operator deletes all schemes
        // it comes back at the next start; if one is left, nothing is added.
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT count(id) FROM points_schemes")) && count.next()
            && count.value(0).toInt() == 0) {
            count.finish();
            q.prepare(QStringLiteral("INSERT INTO points_schemes (name,script) VALUES (:nm,:sc)"));
            q.bindValue(QStringLiteral(":nm"), pointsSchemeName());
            q.bindValue(QStringLiteral(":sc"), pointsSchemeScript());
            run.exec(q, QStringLiteral("built-in points scheme"));
        }
    }

    // Within an entry a column must come before the index that uses it. Where an entry adds two
    // columns, the probe for the first stands for both. The UPDATE of laps runs only when
    // sum_sectors is new, so later starts do not overwrite it with lap_time.
    const QList<Probe> probes{
        {"SELECT run_guid FROM RUNS LIMIT 1", {"ALTER TABLE runs ADD COLUMN run_guid TEXT DEFAULT ''"}},
        {"SELECT track_config FROM runs LIMIT 1",
         {"ALTER TABLE runs ADD COLUMN track_config INTEGER DEFAULT 0", "DROP INDEX runs_index",
          "CREATE INDEX IF NOT EXISTS runs_index ON runs(start,track_config,id,race_id)"}},
        {"SELECT track_config FROM run_results LIMIT 1",
         {"ALTER TABLE run_results ADD COLUMN track_config INTEGER DEFAULT 0", "DROP INDEX run_results_index",
          "CREATE INDEX IF NOT EXISTS run_results_index ON run_results"
          "(run_datetime,track_config,best_lap_time,client_id,race_id,run_db_id)"}},
        {"SELECT race_guid FROM races LIMIT 1", {"ALTER TABLE races ADD COLUMN race_guid TEXT DEFAULT ''"}},
        {"SELECT car_guid FROM cars LIMIT 1",
         {"ALTER TABLE cars ADD COLUMN car_guid TEXT DEFAULT ''", "ALTER TABLE cars ADD COLUMN car_update INTEGER DEFAULT 1"}},
        {"SELECT sum_sectors FROM laps LIMIT 1",
         {"ALTER TABLE laps ADD COLUMN sum_sectors INTEGER DEFAULT 0", "UPDATE laps SET sum_sectors = lap_time"}},
        {"SELECT person_id FROM maintainance LIMIT 1",
         {"ALTER TABLE maintainance ADD COLUMN person_id INTEGER DEFAULT -1",
          "ALTER TABLE maintainance ADD COLUMN person_name TEXT DEFAULT ''"}},
        {"SELECT remote_id FROM maintainance LIMIT 1",
         {"ALTER TABLE maintainance ADD COLUMN remote_id INTEGER DEFAULT -1"}},
        {"SELECT operation_state FROM maintainance LIMIT 1",
         {"ALTER TABLE maintainance ADD COLUMN operation_state INTEGER DEFAULT 1"}},
        {"SELECT points FROM run_results LIMIT 1", {"ALTER TABLE run_results ADD COLUMN points REAL DEFAULT 0"}},
    };
    for (const Probe &p : probes) {
        if (run.probe(p.probe))
            continue;
        for (const char *statement : p.statements)
            run.exec(QLatin1String(statement));
    }

    run.exec(QStringLiteral("DROP INDEX IF EXISTS maintainance_unique_index"));
    // Must follow the probes, which add person_id and remote_id to older tables.
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS maintainance_index ON maintainance"
                            "(car_id,operation_id,operation_time,person_id,remote_id)"));

    if (run.probe("SELECT num,name FROM laps LIMIT 1")) {
        run.exec(QStringLiteral("DROP TABLE IF EXISTS laps_new"));
        // sum_sectors is read here, so the probe that adds it must have run. laps is dropped only
        // after the copy has worked; otherwise it stays and the next start tries again.
        if (run.exec(QLatin1String(createLapsNew))
            && run.exec(QStringLiteral("INSERT INTO laps_new SELECT id,run_id,lap_id,lap_time,lap_num,lap_timestamp,"
                                       "competitor_id,client_id,pilot_id,car_id,lap_type,is_complete,is_modified,"
                                       "sum_sectors FROM laps"))) {
            if (run.exec(QStringLiteral("DROP TABLE laps")))
                run.exec(QStringLiteral("ALTER TABLE laps_new RENAME to laps"));
        }
    }
    // The replacement has a new name, because IF NOT EXISTS under the old name would keep the old
    // columns. Both laps indexes must come after the rebuild, since dropping laps takes its
    // indexes with it.
    run.exec(QStringLiteral("DROP INDEX IF EXISTS laps_index"));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS laps_index_1 ON laps"
                            "(run_id,is_complete,client_id,lap_timestamp,car_id,lap_time,sum_sectors)"));
    // The garage counts each kart's laps since its latest service record: a range of one car's
    // laps by time, read from the index alone.
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS laps_car_time_index ON laps"
                            "(car_id,lap_timestamp,sum_sectors,run_id,lap_id)"));

    rebuildPaymentsDiscount(run, db);

    if (!run.probe("SELECT tickets_count FROM payments LIMIT 1")) {
        run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN tickets_count INTEGER DEFAULT 1"));
        run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN comment TEXT DEFAULT ''"));
    }
    if (!run.probe("SELECT remote_updated FROM payments LIMIT 1")) {
        run.exec(QStringLiteral("ALTER TABLE payments ADD COLUMN remote_updated INTEGER DEFAULT 0"));
        run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS payments_remote_index ON payments(remote_updated)"));
    }
    if (!run.probe("SELECT available_for_runs FROM cars LIMIT 1"))
        run.exec(QStringLiteral("ALTER TABLE cars ADD COLUMN available_for_runs INTEGER DEFAULT 1"));

    // The two plain CREATEs act as the switch: on a migrated file the first fails, the second is
    // not tried and the conversion is skipped.
    if (run.exec(QLatin1String(createPriceTypes)) && run.exec(QLatin1String(createPriceList)))
        migratePrices(run, db);

    // Placed after the migration because price_id and price_type may have been added there, and
    // because a rebuilt payments has lost its indexes.
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS payments_index ON payments "
                            "(pay_date,racer_guid,client_id,price_id,price_type,cashier_id)"));
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS payments_remote_index ON payments(remote_updated)"));
    // The desk finds a registration's payment row by its uuid at every payment.
    run.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS payments_guid_index ON payments(racer_guid)"));

    q.finish();
    const bool committed = tx.commit();
    // The commit can succeed although a single statement could not write; the caller then still
    // gets false.
    return committed && !run.writeFailed();
}

} // namespace DbSchema
