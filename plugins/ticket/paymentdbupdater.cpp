/*
 * Stores payments in the payments table on a thread of its own and reports unsent rows to a remote
 * service until they are acknowledged. recordPayment() writes to the journal on the caller's
 * thread, then queues the payment; writePending() drains m_pending in order, and the journal is
 * emptied once nothing in it is unstored. collectRemotePayments() emits a batch, and
 * updatePaymentsData() marks the rows that are still as reported, then asks for the next batch.
 * start() must come first, since it opens the journal and moves the object to its thread. The
 * journal and its counter are shared between threads under m_journalMutex.
 */
#include "paymentdbupdater.h"

#include "dbread.h"
#include "dbwrite.h"
#include "pricesmodel.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

namespace {

const QString payDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

void logWarning(const QString &message)
{
    qWarning("payments: %s", qPrintable(message));
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

PaymentDbUpdater::PaymentDbUpdater(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("paymentDbUpdater"));
}

PaymentDbUpdater::~PaymentDbUpdater()
{
    // A read still waiting for another program's lock gives up.
    m_thread.requestInterruption();
    // quit() ends the event loop, finished() then runs closeDatabase() on that thread, and wait()
    // keeps the object alive until it is done. A queued payment not reached by then stays in the
    // journal, as m_journalUnstored still counts it.
    m_thread.quit();
    m_thread.wait();
}

void PaymentDbUpdater::start(const QString &dbFile)
{
    m_dbFile = dbFile.isEmpty() ? PricesModel::defaultDbFile() : dbFile;
    QList<PaymentJournal::Entry> left;
    QString error;
    if (!m_journal.open(PaymentJournal::pathFor(m_dbFile), &left, &error, &m_journalTrouble)) {
        logWarning(QStringLiteral("journal %1 not opened: %2").arg(m_journal.path(), error));
        m_journalOpenError = error;
    }
    // Stored again before anything the desk takes now: the thread has not started yet.
    for (const PaymentJournal::Entry &entry : qAsConst(left))
        m_pending.append({entry.payment, entry.at, true});
    // Counts the old lines as unstored, so compactJournal() cannot empty the journal before each
    // of them is committed.
    m_journalUnstored = left.size();
    if (!left.isEmpty())
        logWarning(QStringLiteral("%1 payment(s) from the journal stored again").arg(left.size()));
    connect(&m_thread, &QThread::started, this, &PaymentDbUpdater::openDatabase);
    // Direct, because the thread's event loop has ended by then and a queued call would not run.
    // The connection is thus closed on the thread that opened it.
    connect(&m_thread, &QThread::finished, this, &PaymentDbUpdater::closeDatabase, Qt::DirectConnection);
    // Qt does not move an object that has a parent, so none may be set by now.
    moveToThread(&m_thread);
    m_thread.start();
}

// Leaves out empty parts together with their space: "A", "" and "C" give "A C".
QString PaymentDbUpdater::joinName(const QString &lastName, const QString &firstName, const QString &midName)
{
    QStringList parts;
    for (const QString &part : {lastName, firstName, midName}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

QString PaymentDbUpdater::remotePayDate(const QString &stored)
{
    QDateTime local = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!local.isValid())
        local = QDateTime::fromString(stored, Qt::ISODate);
    // Whole seconds only, as Qt::ISODate writes no milliseconds. An unparsable date gives an empty
    // string, which chop() leaves as it is.
    QString text = local.toUTC().toString(Qt::ISODate);
    text.chop(1); // the "Z"
    return text;
}

QString PaymentDbUpdater::journalFile() const
{
    return m_journal.path();
}

// Returns true once the payment is in the journal, not yet in the database; that write follows on
// the object's thread and tells of failures through paymentWriteFailed(). On false nothing was
// queued. error is read for the log, so it must not be null.
bool PaymentDbUpdater::recordPayment(const QJsonObject &payment, QString *error)
{
    PaymentJournal::Entry entry{QDateTime::currentDateTimeUtc().toString(payDateFormat), payment};
    // Stored again after a kill, a payment finds its row by its uuid: one without gets its own.
    if (entry.payment.value(QStringLiteral("uuid")).toString().isEmpty())
        entry.payment.insert(QStringLiteral("uuid"), QUuid::createUuid().toString());
    {
        QMutexLocker lock(&m_journalMutex);
        if (!m_journal.append(entry, error)) {
            logWarning(QStringLiteral("payment %1 not journaled: %2")
                           .arg(payment.value(QStringLiteral("uuid")).toString(), *error));
            return false;
        }
        // Raised under the same lock as the append: otherwise compactJournal() on the other thread
        // could find 0 unstored payments and empty the journal with this line in it.
        ++m_journalUnstored;
        // Queued under the lock: the database takes the payments in journal order.
        QMetaObject::invokeMethod(this, [this, entry] { enqueue({entry.payment, entry.at, true}); }, Qt::QueuedConnection);
    }
    return true;
}

void PaymentDbUpdater::journaledStored()
{
    {
        QMutexLocker lock(&m_journalMutex);
        m_journalUnstored = qMax(0, m_journalUnstored - 1);
    }
    compactJournal(false);
}

// The journal is emptied only as a whole, so a single unstored payment blocks it. While running,
// it is left to grow to m_journalCompactBytes first; at exit its size does not matter.
void PaymentDbUpdater::compactJournal(bool atExit)
{
    QMutexLocker lock(&m_journalMutex);
    // Lines of committed payments left in it are stored again after a kill, which changes
    // nothing but reports those rows to the remote service once more.
    if (m_journalUnstored > 0 || m_journal.size() == 0 || (!atExit && m_journal.size() < m_journalCompactBytes))
        return;
    QString error;
    // A journal that cannot be emptied only grows; its lines are upserts, stored again harmlessly.
    if (!m_journal.clear(&error))
        logWarning(QStringLiteral("journal %1 not emptied: %2").arg(m_journal.path(), error));
}

void PaymentDbUpdater::openDatabase()
{
    // The timer is made here and not in the constructor so that it belongs to the thread that
    // starts and stops it, as Qt requires.
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setInterval(m_retryIntervalMs);
        connect(m_retryTimer, &QTimer::timeout, this, [this] {
            if (writePending() && !m_apiKey.isEmpty())
                collectRemotePayments();
        });
    }
    m_db = DbWrite::openConnection(QLatin1String(connectionName), m_dbFile, logWarning);
    // What the journal still held at start goes in at once, not at the first trigger.
    if (!m_pending.isEmpty())
        writePending();
}

void PaymentDbUpdater::closeDatabase()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    if (!m_pending.isEmpty())
        logWarning(QStringLiteral("%1 payment(s) left unwritten at shutdown (the journaled ones are stored at the next start)")
                       .arg(m_pending.size()));
    compactJournal(true);
    if (!m_db.isValid())
        return;
    m_db.close();
    // removeDatabase() expects no handle of the connection to be left, so the member lets go of it
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
}

bool PaymentDbUpdater::ensureOpen()
{
    if (m_db.isOpen())
        return true;
    m_db = DbWrite::openConnection(QLatin1String(connectionName), m_dbFile, logWarning);
    return m_db.isOpen();
}

void PaymentDbUpdater::updateApiKey(QJsonObject jsonData)
{
    const QString old = m_apiKey;
    m_apiKey = jsonData.value(QStringLiteral("apiKey")).toString();
    writePending();
    if (!m_apiKey.isEmpty() && m_apiKey != old)
        collectRemotePayments();
}

void PaymentDbUpdater::updatePayment(QJsonObject json)
{
    // No journal line stands behind this one: if it is still unwritten at shutdown it is gone, and
    // its pay_date is the time of writing.
    enqueue({json, QString(), false});
}

void PaymentDbUpdater::enqueue(const Pending &payment)
{
    m_pending.append(payment);
    writePending();
    if (!m_apiKey.isEmpty())
        collectRemotePayments();
}

// Writes the queue from its head and stops at the first failure instead of skipping it: two
// versions of one payment share a uuid, and written out of order they would leave the older one in
// the row. Returns true only when the queue is empty.
bool PaymentDbUpdater::writePending()
{
    while (!m_pending.isEmpty()) {
        const Pending pending = m_pending.first();
        const QJsonObject &payment = pending.payment;
        QString error;
        if (!writePayment(pending, &error)) {
            const QString uuid = payment.value(QStringLiteral("uuid")).toString();
            logWarning(QStringLiteral("payment %1 not written, kept for another try: %2").arg(uuid, error));
            // Once per payment: the desk is told, the retries stay quiet.
            if (!m_reportedFailures.contains(uuid)) {
                m_reportedFailures.insert(uuid);
                emit paymentWriteFailed({{"uuid", uuid}, {"sum", payment.value(QStringLiteral("paySum")).toDouble(0)}, {"msg", error}});
            }
            if (m_retryTimer && !m_retryTimer->isActive())
                m_retryTimer->start();
            return false;
        }
        m_reportedFailures.remove(payment.value(QStringLiteral("uuid")).toString());
        m_pending.removeFirst();
        if (pending.journaled)
            journaledStored();
    }
    if (m_retryTimer)
        m_retryTimer->stop();
    return true;
}

// Updates the row whose racer_guid is the payment's uuid, or inserts one, in a single transaction.
// Storing a payment with a uuid twice therefore ends in one row, which is what lets the journal be
// replayed. On false the transaction was not committed and the payment must stay queued.
bool PaymentDbUpdater::writePayment(const Pending &pending, QString *error)
{
    const QJsonObject &json = pending.payment;
    if (!ensureOpen()) {
        *error = m_db.lastError().text();
        return false;
    }
    QString failure;
    DbWrite::Transaction tx(m_db, [&failure](const QString &m) { failure = m; }, QStringLiteral("payment"));
    if (!tx.begin()) {
        *error = failure;
        return false;
    }
    const QString uuid = json.value(QStringLiteral("uuid")).toString();
    const bool payState = json.value(QStringLiteral("payState")).toBool(false);

    qint64 rowId = -1;
    bool keptPaid = false;
    QSqlQuery q(m_db);
    // A payment without uuid cannot be found again: it always gets a row of its own.
    if (!uuid.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id,pay_state FROM payments WHERE racer_guid=?"));
        q.addBindValue(uuid);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        if (q.next()) {
            rowId = q.value(0).toLongLong();
            // Both the stored row and the new data must be paid. With a paid row of sum 500, new
            // data with paySum 0 and payState true leaves 500, while payState false overwrites it
            // with 0.
            keptPaid = payState && q.value(1).toInt() == 1;
        }
        q.finish();
    }

    if (rowId != -1) {
        // While the row stays paid its money stays: a registration taken back from a run has lost
        // its price, and a later comment edit must not overwrite what was paid.
        const QString money = keptPaid ? QString()
                                       : QStringLiteral("sum=:sum,tariff=:tariff,discount=:discount,tickets_count=:tickets_count,");
        // cashier_id is not in the list, so the row keeps the one it was inserted with.
        // remote_updated=0 puts the row back among those to report.
        q.prepare(QStringLiteral("UPDATE payments SET pay_date=:pay_date,client_id=:client_id,first_name=:first_name,"
                                 "last_name=:last_name,mid_name=:mid_name,%1price_id=:price_id,price_type=:price_type,"
                                 "pay_state=:pay_state,pay_kind=:pay_kind,car_model=:car_model,comment=:comment,"
                                 "remote_updated=0 WHERE id=:id")
                      .arg(money));
        q.bindValue(QStringLiteral(":id"), rowId);
    } else {
        q.prepare(QStringLiteral(
            "INSERT INTO payments (racer_guid,pay_date,client_id,first_name,last_name,mid_name,sum,tariff,discount,"
            "pay_state,pay_kind,car_model,tickets_count,comment,price_id,price_type,cashier_id) VALUES (:racer_guid,"
            ":pay_date,:client_id,:first_name,:last_name,:mid_name,:sum,:tariff,:discount,:pay_state,:pay_kind,"
            ":car_model,:tickets_count,:comment,:price_id,:price_type,:cashier_id)"));
        q.bindValue(QStringLiteral(":racer_guid"), uuid);
        q.bindValue(QStringLiteral(":cashier_id"), json.value(QStringLiteral("cashierId")).toInt(-1));
    }
    // A journaled payment keeps the time it was taken, also when stored again after a kill.
    q.bindValue(QStringLiteral(":pay_date"), pending.payDate.isEmpty()
                                                 ? QDateTime::currentDateTimeUtc().toString(payDateFormat)
                                                 : pending.payDate);
    q.bindValue(QStringLiteral(":client_id"), json.value(QStringLiteral("clientId")).toInt(-1));
    q.bindValue(QStringLiteral(":first_name"), json.value(QStringLiteral("firstName")).toString());
    q.bindValue(QStringLiteral(":last_name"), json.value(QStringLiteral("lastName")).toString());
    q.bindValue(QStringLiteral(":mid_name"), json.value(QStringLiteral("midName")).toString());
    // The shortened UPDATE has no placeholders for these four values, so they may be bound only
    // when the money is written.
    if (!keptPaid || rowId == -1) {
        q.bindValue(QStringLiteral(":sum"), json.value(QStringLiteral("paySum")).toDouble(0));
        q.bindValue(QStringLiteral(":tariff"), json.value(QStringLiteral("price")).toDouble(0));
        q.bindValue(QStringLiteral(":discount"), json.value(QStringLiteral("discountValue")).toString());
        q.bindValue(QStringLiteral(":tickets_count"), json.value(QStringLiteral("runCount")).toInt(1));
    }
    q.bindValue(QStringLiteral(":price_id"), json.value(QStringLiteral("salesCommonId")).toInt(-1));
    q.bindValue(QStringLiteral(":price_type"), json.value(QStringLiteral("priceType")).toInt(-1));
    q.bindValue(QStringLiteral(":pay_state"), payState ? 1 : 0);
    q.bindValue(QStringLiteral(":pay_kind"), json.value(QStringLiteral("payMethod")).toString());
    q.bindValue(QStringLiteral(":car_model"), json.value(QStringLiteral("carModel")).toString());
    q.bindValue(QStringLiteral(":comment"), json.value(QStringLiteral("comment")).toString());
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    q.finish();
    if (!tx.commit()) {
        *error = failure;
        return false;
    }
    return true;
}

// Both the report and the acknowledgement build their objects here, so the two can be compared as
// a whole; a cashier renamed in between counts as a difference too. condition goes into the SQL as
// it is and must hold only fixed text and numbers. ok tells a failed read from one that found no
// rows. As a side effect m_versions is renewed for each row read.
QList<QPair<qint64, QJsonObject>> PaymentDbUpdater::readReportedItems(const QString &condition, bool *ok)
{
    QList<QPair<qint64, QJsonObject>> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    *ok = q.exec(QStringLiteral(
        "SELECT p.id,p.pay_date,p.client_id,p.last_name,p.first_name,p.mid_name,p.sum,p.tariff,p.discount,"
        "p.pay_kind,p.car_model,pl.sales_item,p.tickets_count,p.price_id,p.price_type,pk.name,p.cashier_id,"
        "pr.last_name,pr.first_name,pr.mid_name,p.comment,p.pay_state FROM payments p "
        "LEFT JOIN personal pr ON p.cashier_id=pr.id LEFT JOIN price_list pl ON p.price_id=pl.id "
        "LEFT JOIN price_types pk ON p.price_type=pk.id WHERE %1")
                     .arg(condition));
    if (!*ok) {
        logWarning(QStringLiteral("payments not read: %1").arg(q.lastError().text()));
        return rows;
    }
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        QJsonObject item{
            {"dbId", id},
            {"payState", q.value(21).toInt()},
            {"payDate", remotePayDate(q.value(1).toString())},
            {"clientId", q.value(2).toInt()},
            {"clientName", joinName(q.value(3).toString(), q.value(4).toString(), q.value(5).toString())},
            {"sum", q.value(6).toDouble()},
            {"tariff", q.value(7).toDouble()},
            {"discount", q.value(8).toString()},
            {"payKind", q.value(9).toString()},
            {"carModel", q.value(10).toString()},
            {"itemName", q.value(11).toString()},
            {"itemsCount", q.value(12).toInt()},
            {"priceId", q.value(13).toInt()},
            {"priceType", q.value(14).toInt()},
            {"priceTypeName", q.value(15).toString()},
            {"cashierId", q.value(16).toInt()},
            {"cashierName", joinName(q.value(17).toString(), q.value(18).toString(), q.value(19).toString())}};
        const QString comment = q.value(20).toString();
        if (!comment.isEmpty())
            item.insert(QStringLiteral("comment"), comment);
        // The stored text keeps milliseconds: two versions within one second still differ.
        rows.append({id, item});
        m_versions[id] = q.value(1).toString();
    }
    return rows;
}

// Reports up to batchSize unsent rows. Nothing is marked here, so rows without an acknowledgement
// go out again at the next call; m_reported remembers the form in which each was sent.
void PaymentDbUpdater::collectRemotePayments()
{
    if (!ensureOpen())
        return;
    // One statement reads a consistent snapshot; no write lock is needed for it.
    bool ok = false;
    const QList<QPair<qint64, QJsonObject>> rows =
        readReportedItems(QStringLiteral("p.remote_updated=0 ORDER BY p.id LIMIT %1").arg(batchSize), &ok);
    if (rows.isEmpty())
        return;
    QJsonArray items;
    for (const auto &row : rows) {
        items.append(row.second);
        // The version goes into the remembered copy only, not into what is emitted.
        QJsonObject reported = row.second;
        reported.insert(QStringLiteral("version"), m_versions.value(row.first));
        // Reported before in another form and not yet acknowledged: an acknowledgement cannot
        // tell which form it answers, so it does not mark this row.
        const auto it = m_reported.constFind(row.first);
        // The empty object equals no row and also differs from later reports, so the row cannot be
        // marked until updatePaymentsData() removes the entry. For example, sum 300 is reported,
        // then 400: the first acknowledgement marks nothing, and 400 goes out once more with a
        // fresh record.
        if (it != m_reported.constEnd() && *it != reported)
            m_reported.insert(row.first, QJsonObject());
        else
            m_reported.insert(row.first, reported);
    }
    emit remotePaymentsUpdated({{"itemsList", items}});
}

void PaymentDbUpdater::updatePaymentsData(QJsonObject jsonData)
{
    const QJsonArray list = jsonData.value(QStringLiteral("updatedList")).toArray();
    if (list.isEmpty())
        return;
    // An edit still waiting goes in first, so that the comparison below sees it and an
    // acknowledgement of the older form does not mark the row.
    writePending();
    QStringList listed;
    // The round trip through a number leaves only integers for the SQL text; what is not a number
    // becomes 0.
    for (const QJsonValue &v : list)
        listed.append(QString::number(v.toVariant().toLongLong()));
    if (!ensureOpen())
        return;
    // Comparison and marking share this transaction. The early returns below leave m_reported as
    // it is, so a repeated acknowledgement can still be matched.
    DbWrite::Transaction tx(m_db, logWarning, QStringLiteral("payments acknowledgement"));
    if (!tx.begin())
        return;
    bool ok = false;
    const QList<QPair<qint64, QJsonObject>> rows =
        readReportedItems(QStringLiteral("p.id IN (%1) AND p.remote_updated=0").arg(listed.join(QLatin1Char(','))), &ok);
    if (!ok)
        return;
    QStringList unchanged;
    for (const auto &row : rows) {
        QJsonObject current = row.second;
        // The read above has just renewed m_versions, so this is the row's present pay_date. A row
        // not reported since the program started has no record, matches nothing here and is sent
        // again.
        current.insert(QStringLiteral("version"), m_versions.value(row.first));
        // A row changed since it was reported stays unsent and goes out again.
        if (m_reported.value(row.first) == current)
            unchanged.append(QString::number(row.first));
    }
    if (!unchanged.isEmpty()) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("UPDATE payments SET remote_updated=1 WHERE id IN (%1) AND remote_updated=0")
                        .arg(unchanged.join(QLatin1Char(','))))) {
            logWarning(QStringLiteral("payments not marked sent: %1").arg(q.lastError().text()));
            return;
        }
    }
    if (!tx.commit())
        return;
    // Changed rows lose their record as well: the next report then stores a fresh one that a later
    // acknowledgement can match.
    for (const QString &id : qAsConst(listed)) {
        m_reported.remove(id.toLongLong());
        m_versions.remove(id.toLongLong());
    }
    // A long backlog goes out this way, one batch for each acknowledgement, until no unsent row is
    // left.
    collectRemotePayments();
}

namespace {

// One statement binds at most this many values: SQLite's own limit, with room.
constexpr int valuesPerRead = 500;

// Runs select, whose "%1" stands for the values' placeholders, with values bound, waiting for
// another program's lock.
bool readWhereIn(QSqlQuery &q, const QString &select, const QVariantList &values, const QString &what)
{
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    // Preparing inside the lambda starts each attempt with no values bound, as addBindValue()
    // appends.
    return DbRead::retry(q, [&] {
        if (!q.prepare(select.arg(marks.join(QLatin1Char(',')))))
            return false;
        for (const QVariant &value : values)
            q.addBindValue(value);
        return q.exec();
    }, what);
}

} // namespace

// Adds to paid those uuids that have a paid row, reading them in slices: 1200 uuids take reads of
// 500, 500 and 200. On false, paid may hold only part of the answer and must not be used.
bool PaymentDbUpdater::readStoredPaid(const QStringList &uuids, QSet<QString> *paid)
{
    for (int from = 0; from < uuids.size(); from += valuesPerRead) {
        QVariantList part;
        for (const QString &uuid : uuids.mid(from, valuesPerRead))
            part.append(uuid);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!readWhereIn(q, QStringLiteral("SELECT racer_guid FROM payments WHERE pay_state=1 AND racer_guid IN (%1)"), part,
                         QStringLiteral("payments: paid registrations"))) {
            logWarning(QStringLiteral("paid registrations not checked: %1").arg(q.lastError().text()));
            return false;
        }
        while (q.next())
            paid->insert(q.value(0).toString());
    }
    return true;
}

// A failed read gives an empty hash and no error, so the caller still reports its registrations,
// only with empty names. Ids without a row in personal are absent from the result.
QHash<int, QString> PaymentDbUpdater::readCashierNames(const QList<int> &ids)
{
    QHash<int, QString> names;
    if (ids.isEmpty())
        return names;
    QVariantList values;
    for (int id : ids)
        values.append(id);
    QSqlQuery q(m_db);
    if (!readWhereIn(q, QStringLiteral("SELECT id,last_name,first_name,mid_name FROM personal WHERE id IN (%1)"), values,
                     QStringLiteral("payments: cashiers"))) {
        logWarning(QStringLiteral("cashiers' names not read: %1").arg(q.lastError().text()));
        return names;
    }
    while (q.next())
        names.insert(q.value(0).toInt(), joinName(q.value(1).toString(), q.value(2).toString(), q.value(3).toString()));
    return names;
}

// Looks for registrations held as paid that have no paid payment, first in the queue and then in
// the database, and emits them as one list with the cashier's name added. Nothing is emitted when
// none is missing or the payments cannot be read.
void PaymentDbUpdater::checkHeldAsPaid(QJsonArray held)
{
    // What the journal says last of a registration still waiting for the database decides for it.
    QHash<QString, bool> waiting;
    // The queue is in order and insert() overwrites, so the last entry wins: paid and then unpaid
    // gives false, and the registration counts as missing even while the stored row is still paid.
    // Payments without a journal line are passed over.
    for (const Pending &pending : qAsConst(m_pending)) {
        if (pending.journaled)
            waiting.insert(pending.payment.value(QStringLiteral("uuid")).toString(),
                           pending.payment.value(QStringLiteral("payState")).toBool(false));
    }
    QStringList toRead;
    for (const QJsonValue &v : qAsConst(held)) {
        const QString uuid = v.toObject().value(QStringLiteral("uuid")).toString();
        if (!waiting.contains(uuid))
            toRead.append(uuid);
    }
    QSet<QString> stored;
    if (!toRead.isEmpty()) {
        if (!ensureOpen()) {
            logWarning(QStringLiteral("paid registrations not checked: %1").arg(m_db.lastError().text()));
            return;
        }
        if (!readStoredPaid(toRead, &stored))
            return; // unknown is not missing: nothing is said on a guess
    }
    QJsonArray missing;
    QList<int> cashiers;
    for (const QJsonValue &v : qAsConst(held)) {
        const QJsonObject registration = v.toObject();
        const QString uuid = registration.value(QStringLiteral("uuid")).toString();
        const bool found = waiting.contains(uuid) ? waiting.value(uuid) : stored.contains(uuid);
        if (found)
            continue;
        missing.append(registration);
        const int cashier = registration.value(QStringLiteral("cashierId")).toInt(-1);
        if (cashier != -1 && !cashiers.contains(cashier))
            cashiers.append(cashier);
    }
    if (missing.isEmpty())
        return;
    const QHash<int, QString> names = readCashierNames(cashiers);
    for (int i = 0; i < missing.size(); ++i) {
        QJsonObject registration = missing.at(i).toObject();
        registration.insert(QStringLiteral("cashierName"),
                            names.value(registration.value(QStringLiteral("cashierId")).toInt(-1)));
        // The object taken from the array was a copy, so the changed one has to be put back.
        missing.replace(i, registration);
        logWarning(QStringLiteral("registration %1 (%2, %3) is held as paid but its payment is neither stored nor journaled")
                       .arg(registration.value(QStringLiteral("uuid")).toString(),
                            registration.value(QStringLiteral("name")).toString())
                       .arg(registration.value(QStringLiteral("sum")).toDouble()));
    }
    emit paidWithoutPayment(missing);
}
