/*
 * Records customers' check-ins and agreement signatures in the clients table and tells the caller
 * whether the signature is still valid. updateLocalClient() takes the id from the request, drops
 * the request if there is none, and branches on the action. A signature is written first and the
 * answer is then read back from the table, while a check-in answers from the stored row first and
 * writes afterwards. Both compare times as UTC text through SQLite's julianday(), and each write
 * has its own transaction.
 */
#include "localclientstore.h"

#include <lapvaneclock.h>

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// SQLite's julianday() can parse this layout. Stored and current times are both UTC, so a daylight
// saving change does not shift the difference.
const QString dateTimeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

QString nowUtcText()
{
    return LapvaneClock::currentDateTimeUtc().toString(dateTimeFormat);
}

// Accepts only JSON numbers that are whole and fit an int: 12.0 gives 12, while 12.5, 3000000000
// and the string "12" give -1. The range is tested before the cast because converting a double
// outside it is undefined.
int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return -1;
    return int(d);
}

} // namespace

LocalClientStore::LocalClientStore(const QSqlDatabase &db, DbWrite::Reporter report)
    : db(db)
    , report(std::move(report))
{
}

int LocalClientStore::requestClientId(const QJsonObject &request)
{
    // The presence of clientId decides, not its value: a malformed clientId gives -1 even when
    // racerId is good.
    if (request.contains(QStringLiteral("clientId")))
        return wholeNumber(request.value(QStringLiteral("clientId")));
    return wholeNumber(request.value(QStringLiteral("racerId")));
}

// Empty parts are left out so that no double spaces appear: {"A", "", "B"} gives "A B".
QString LocalClientStore::joinName(const QStringList &parts)
{
    QStringList present;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            present << p;
    }
    return present.join(QLatin1Char(' '));
}

void LocalClientStore::updateLocalClient(const QJsonObject &request, const AnswerSink &sendAnswer)
{
    const int clientId = requestClientId(request);
    if (clientId == -1)
        return;
    // Any other action, including a missing one, is handled as a check-in.
    if (request.value(QStringLiteral("action")).toString() == QLatin1String("updateSafetyAgreementDate"))
        signAgreement(clientId, sendAnswer);
    else
        checkIn(clientId, request, sendAnswer);
}

// Returns false both for an unknown client and for a failed query, and then leaves the two outputs
// untouched, so callers must initialise them.
bool LocalClientStore::readAgreement(int clientId, bool *signedAtAll, double *days)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT julianday(:now)-julianday(last_agreement_signed) AS days "
                             "FROM clients WHERE client_id=:clientId"));
    q.bindValue(QStringLiteral(":now"), nowUtcText());
    q.bindValue(QStringLiteral(":clientId"), clientId);
    if (!q.exec() || !q.next())
        return false;
    // The difference is in days: signed at noon and read at noon two days later gives 2.0. Null
    // becomes -1.0, which would pass a "<= limit" test, so signedAtAll has to be checked as well.
    const QVariant v = q.value(0);
    *signedAtAll = !v.isNull();
    *days = v.isNull() ? -1.0 : v.toDouble();
    return true;
}

void LocalClientStore::signAgreement(int clientId, const AnswerSink &sendAnswer)
{
    {
        DbWrite::Transaction tx(db, report, QStringLiteral("client signature"));
        if (tx.begin()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE clients SET last_agreement_signed=:now WHERE client_id=:clientId"));
            q.bindValue(QStringLiteral(":now"), nowUtcText());
            q.bindValue(QStringLiteral(":clientId"), clientId);
            // An UPDATE that matches no row is not an error, so an unknown client raises no
            // warning here; the read below finds that out.
            if (!q.exec())
                qWarning() << "LocalClientStore: signature of client" << clientId << "not stored:" << q.lastError().text();
            q.finish();
            tx.commit();
        }
    }
    // Answer from what the table holds: a customer who never checked in has no row,
    // so the signature was not stored and must not be reported as valid.
    bool signedAtAll = false;
    double days = -1.0;
    const bool known = readAgreement(clientId, &signedAtAll, &days);
    QJsonObject answer;
    // If the new signature could not be stored, an earlier one that is still within the limit
    // keeps the answer true.
    answer.insert(QStringLiteral("safetyAgreementValid"), known && signedAtAll && days <= agreementValidDays);
    answer.insert(QStringLiteral("clientId"), clientId);
    sendAnswer(answer);
}

void LocalClientStore::checkIn(int clientId, const QJsonObject &request, const AnswerSink &sendAnswer)
{
    const QString firstName = request.value(QStringLiteral("firstName")).toString();
    const QString lastName = request.value(QStringLiteral("lastName")).toString();
    const QString midName = request.value(QStringLiteral("midName")).toString();

    QJsonObject answer;
    bool known = false;
    QVariant storedBirthDate, storedPhone, storedEmail;
    {
        // The block ends the SELECT before the caller is answered and before the write transaction
        // begins.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT julianday(:now)-julianday(last_agreement_signed) AS days, "
                                 "birth_date, phone, email FROM clients WHERE client_id=:clientId"));
        q.bindValue(QStringLiteral(":now"), nowUtcText());
        q.bindValue(QStringLiteral(":clientId"), clientId);
        if (q.exec() && q.next()) {
            known = true;
            const QVariant days = q.value(0);
            storedBirthDate = q.value(1);
            storedPhone = q.value(2);
            storedEmail = q.value(3);
            answer.insert(QStringLiteral("clientId"), clientId);
            answer.insert(QStringLiteral("safetyAgreementValid"),
                          !days.isNull() && days.toDouble() <= agreementValidDays);
            answer.insert(QStringLiteral("firstName"), firstName);
            answer.insert(QStringLiteral("lastName"), lastName);
            answer.insert(QStringLiteral("midName"), midName);
        } else if (q.lastError().isValid()) {
            qWarning() << "LocalClientStore: reading client" << clientId << "failed:" << q.lastError().text();
        }
    }
    answer.insert(QStringLiteral("name"), joinName({lastName, firstName}));
    // Sent before the write, so the answer does not depend on it or wait for the lock. For a
    // customer without a row it holds only "name".
    sendAnswer(answer);

    QVariant birthDate, phone, email;
    if (request.value(QStringLiteral("updateNameOnly")).toBool(false)) {
        // The upsert below overwrites these three columns, so a name-only request has to pass the
        // stored values back in to keep them.
        if (known) {
            birthDate = storedBirthDate;
            phone = storedPhone;
            email = storedEmail;
        } else {
            birthDate = phone = email = QVariant(QVariant::String);
        }
    } else {
        const QDate date = QDate::fromString(request.value(QStringLiteral("birthDate")).toString(), Qt::ISODate);
        // A null string variant is bound as SQL NULL, so a missing or invalid date is stored as no
        // date and not as text.
        birthDate = date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant(QVariant::String);
        phone = request.value(QStringLiteral("tel")).toString();
        email = request.value(QStringLiteral("email")).toString();
    }

    DbWrite::Transaction tx(db, report, QStringLiteral("client check-in"));
    if (!tx.begin())
        return;
    const QString now = nowUtcText();
    QSqlQuery q(db);
    // A new client gets the same time in both check-in columns. For an existing one the update
    // list leaves out first_checkin and last_agreement_signed, so both survive every later visit.
    q.prepare(QStringLiteral(
        "INSERT INTO clients (client_id,first_checkin,last_checkin,name,birth_date,phone,email) "
        "VALUES (:clientId,:now1,:now2,:name,:birthDate,:phone,:email) "
        "ON CONFLICT(client_id) DO UPDATE SET last_checkin=EXCLUDED.last_checkin,name=EXCLUDED.name,"
        "birth_date=EXCLUDED.birth_date,phone=EXCLUDED.phone,email=EXCLUDED.email"));
    q.bindValue(QStringLiteral(":clientId"), clientId);
    q.bindValue(QStringLiteral(":now1"), now);
    q.bindValue(QStringLiteral(":now2"), now);
    // The stored name includes the middle name, unlike the "name" in the answer.
    q.bindValue(QStringLiteral(":name"), joinName({lastName, firstName, midName}));
    q.bindValue(QStringLiteral(":birthDate"), birthDate);
    q.bindValue(QStringLiteral(":phone"), phone);
    q.bindValue(QStringLiteral(":email"), email);
    if (!q.exec())
        qWarning() << "LocalClientStore: check-in of client" << clientId << "not stored:" << q.lastError().text();
    q.finish();
    // Also reached after a failed INSERT; the transaction then holds no change, and committing it
    // just releases the write lock.
    tx.commit();
}
