#ifndef CASHIERREGISTRY_H
#define CASHIERREGISTRY_H

#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

// A cashier logged in at the desk.
struct OperatorRecord
{
    QString token;
    int id = -1;
    QString name;
};

// The cashiers logged in at the desk: their tokens, the login by access code or by a token given
// earlier, and the "operators.state" file's content. It owns nothing but that map, so the cash-desk
// requests ask it whether a token is known and the state files read and write it, without either
// reaching into the desk form; the form only reports a database error and saves after a new login.
class CashierRegistry
{
public:
    static constexpr const char *stateFileName = "operators.state";

    bool contains(const QString &token) const { return m_byToken.contains(token); }
    int size() const { return m_byToken.size(); }
    bool isEmpty() const { return m_byToken.isEmpty(); }
    void insert(const QString &token, const OperatorRecord &record) { m_byToken.insert(token, record); }
    void clear() { m_byToken.clear(); }
    // The cashier's id, -1 for a token nobody knows.
    int idByToken(const QString &token) const;

    enum class Login { Failed, Known, NewToken };
    // The "cashier_login" request: a known token, or an access code looked up in the staff table of
    // db (a new token then replaces the cashier's old one). Fills the answer's login keys; a query
    // that failed gives Failed and its text in dbError. An empty code is no code: staff rows
    // without one must not open a login.
    Login login(const QJsonObject &data, QSqlDatabase db, QJsonObject *answer, QString *dbError);
    // The answer's login keys of a login that is refused without being looked at.
    static void answerFailed(QJsonObject *answer);

    QByteArray stateFileContent() const;
    // Replaces the cashiers with those read; what could not be read is named in the return value.
    QString loadStateFile(const QByteArray &content);

private:
    QMap<QString, OperatorRecord> m_byToken;
};

#endif // CASHIERREGISTRY_H
