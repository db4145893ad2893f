/*
 * Keeps a map from token to cashier and answers login requests from it or from the staff table.
 * login() either confirms a token already in the map or looks up an access code and issues a fresh
 * token, removing the one the same cashier had. stateFileContent() and loadStateFile() turn the
 * map into a JSON array and back, so tokens survive a restart if the caller saves after a new
 * login and loads at start.
 */
#include "cashierregistry.h"

#include "damagedfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

int CashierRegistry::idByToken(const QString &token) const
{
    return m_byToken.contains(token) ? m_byToken.value(token).id : -1;
}

CashierRegistry::Login CashierRegistry::login(const QJsonObject &data, QSqlDatabase db, QJsonObject *answer,
                                              QString *dbError)
{
    QJsonObject loginData;
    Login result = Login::Failed;
    // The mere presence of cashierToken picks this branch: an unknown token fails, and an authCode
    // sent along with it is not tried.
    if (data.contains(QStringLiteral("cashierToken"))) {
        const QString token = data.value(QStringLiteral("cashierToken")).toString();
        if (m_byToken.contains(token)) {
            loginData.insert(QStringLiteral("cashierToken"), token);
            loginData.insert(QStringLiteral("cashierName"), m_byToken.value(token).name);
            result = Login::Known;
        }
    } else if (data.contains(QStringLiteral("authCode"))
               && !data.value(QStringLiteral("authCode")).toVariant().toString().isEmpty()) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT * FROM personal WHERE access_code=:code"));
        // Going through a variant lets the code arrive as a JSON number or as text.
        query.bindValue(QStringLiteral(":code"), data.value(QStringLiteral("authCode")).toVariant().toString());
        if (!query.exec()) {
            *dbError = query.lastError().text();
        } else if (query.next()) {
            // The row is copied before the query moves on to look for a second one.
            const QSqlRecord row = query.record();
            // A second row means that several staff members share the code. It does not say who is
            // logging in, so the login fails without a database error.
            if (!query.next()) {
                const int id = row.value(QStringLiteral("id")).toInt();
                QString previous;
                // The old token is only noted in the loop and removed after it, since removing an
                // entry while iterating would invalidate the iterator.
                for (auto it = m_byToken.cbegin(); it != m_byToken.cend(); ++it) {
                    if (it.value().id == id)
                        previous = it.key();
                }
                if (!previous.isEmpty())
                    m_byToken.remove(previous);
                // Empty name parts are left out, so a missing middle name leaves no stray blank.
                QStringList parts;
                for (const char *column : {"last_name", "first_name", "mid_name"}) {
                    const QString part = row.value(QLatin1String(column)).toString();
                    if (!part.isEmpty())
                        parts.append(part);
                }
                OperatorRecord record{QUuid::createUuid().toString(), id, parts.join(QLatin1Char(' '))};
                m_byToken.insert(record.token, record);
                loginData.insert(QStringLiteral("cashierToken"), record.token);
                loginData.insert(QStringLiteral("cashierName"), record.name);
                result = Login::NewToken;
            }
        }
    }
    // The three keys are written on every outcome; after a failure cashierLoginData is an empty
    // object.
    answer->insert(QStringLiteral("loginStatus"), result == Login::Failed ? QStringLiteral("fail") : QStringLiteral("ok"));
    answer->insert(QStringLiteral("code"), QStringLiteral("cashier_login"));
    answer->insert(QStringLiteral("cashierLoginData"), loginData);
    return result;
}

void CashierRegistry::answerFailed(QJsonObject *answer)
{
    // No cashiers and no code: the keys of a failed login, built where every login answer is.
    CashierRegistry nobody;
    QString unused;
    // Empty data enters neither login branch, so the default-constructed database is not queried.
    nobody.login(QJsonObject(), QSqlDatabase(), answer, &unused);
}

QByteArray CashierRegistry::stateFileContent() const
{
    QJsonArray cashiers;
    for (const OperatorRecord &o : m_byToken)
        cashiers.append(QJsonObject{{"token", o.token}, {"id", o.id}, {"name", o.name}});
    return QJsonDocument(cashiers).toJson(QJsonDocument::Indented);
}

QString CashierRegistry::loadStateFile(const QByteArray &content)
{
    QString problem;
    const QJsonArray read = DamagedFile::readArray(content, &problem);
    // The map is emptied even if reading reported a problem: the cashiers held before are replaced
    // by whatever could be read.
    m_byToken.clear();
    for (const QJsonValue &v : read) {
        const QJsonObject o = v.toObject();
        OperatorRecord record{o.value(QStringLiteral("token")).toString(), o.value(QStringLiteral("id")).toInt(-1),
                              o.value(QStringLiteral("name")).toString()};
        // Entries without a token are skipped; of two entries with the same token, the later one
        // stays.
        if (!record.token.isEmpty())
            m_byToken.insert(record.token, record);
    }
    return problem;
}
