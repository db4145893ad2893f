// Administrator login and the staff list of the database plug-in.
#include "lapvanedatabaseplugin.h"

#include "dbschema.h"
#include "dbread.h"
#include "dbwrite.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Joins last, first and middle name in that order and skips empty ones, so no double space
// appears: "A", "" and "C" give "A C". With all three empty the result is an empty string.
QString remoteName(const PersonalTableModel::PersonalItem &pi)
{
    QStringList parts;
    for (const QString &part : {pi.lastName, pi.firstName, pi.midName})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

} // namespace

void LapvaneDatabasePlugin::onDbLogin(const QString &, const QJsonObject &payload, QObject *requester)
{
    dbLogin(payload, requester);
}

// Answers with one of three states: the pair was found, it was not found, or the table could not
// be read. The password is hashed with md5Hex before the comparison, so the column has to hold the
// same hex text.
void LapvaneDatabasePlugin::dbLogin(const QJsonObject &payload, QObject *requester)
{
    // Both values are bound: a user name is data, never part of the statement. A read that
    // fails (another program holds the file, or it is damaged) is no answer about the password:
    // it waits out a short lock within one bound and is then told as what it is.
    QSqlQuery q(db);
    const bool read = DbRead::exec(q, QStringLiteral("SELECT username FROM users WHERE username=:u AND password=:p"),
                                   QVariantMap{{QStringLiteral(":u"), payload.value(QStringLiteral("username")).toString()},
                                               {QStringLiteral(":p"), DbSchema::md5Hex(payload.value(QStringLiteral("password")).toString())}},
                                   QStringLiteral("database_plugin: administrator login"), DbRead::boundedMs);
    QJsonObject status;
    if (read) {
        // One matching row is enough; the name it returns is not used.
        status.insert(QStringLiteral("status"), q.next() ? QStringLiteral("db_login_ok") : QStringLiteral("db_login_fail"));
    } else {
        const QSqlError error = q.lastError();
        qWarning().noquote() << "database_plugin: administrator login not checked, the users table was not read:"
                             << error.text();
        // "locked" lets the requester tell a database held by another program from other read
        // errors, which trying again may not cure.
        status = {{QStringLiteral("status"), QStringLiteral("db_login_unread")},
                  {QStringLiteral("locked"), DbRead::isLocked(error)},
                  {QStringLiteral("error"), error.text()}};
    }
    q.finish();
    // Without a requester there is nobody to tell, and the result is dropped.
    if (!requester)
        return;
    // The status goes to the requester alone and not out as a plug-in signal. The slot is called
    // by name, and through the event queue if the requester lives in another thread.
    QMetaObject::invokeMethod(requester, "pluginSlot", Qt::AutoConnection, Q_ARG(QString, moduleId()),
                              Q_ARG(QString, QStringLiteral("db_login_status")), Q_ARG(QJsonObject, status));
}

// Sends the whole staff list, so receivers can replace theirs instead of merging changes. It runs
// after loading and after each stored insert, update or delete. A failed read is reported, and the
// signal still goes out, with an empty list.
void LapvaneDatabasePlugin::loadPersonalList()
{
    QJsonArray list;
    QSqlQuery q(db);
    if (DbRead::exec(q, QStringLiteral("SELECT * FROM personal"), QStringLiteral("database_plugin: staff list"))) {
        while (q.next()) {
            list.append(QJsonObject{{QStringLiteral("id"), q.value(QStringLiteral("id")).toLongLong()},
                                    {QStringLiteral("firstName"), q.value(QStringLiteral("first_name")).toString()},
                                    {QStringLiteral("lastName"), q.value(QStringLiteral("last_name")).toString()},
                                    {QStringLiteral("midName"), q.value(QStringLiteral("mid_name")).toString()},
                                    {QStringLiteral("title"), q.value(QStringLiteral("title")).toString()},
                                    {QStringLiteral("accessCode"), q.value(QStringLiteral("access_code")).toString()}});
        }
    } else {
        reportDbError(QStringLiteral("staff list: %1").arg(q.lastError().text()));
    }
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("personal_list"), QJsonObject{{QStringLiteral("personalList"), list}});
}

// Stores a new or changed person, then announces it. pi is taken by value because a new row's id
// is written into it before the signals are built.
void LapvaneDatabasePlugin::updatePersonalData(PersonalTableModel::PersonalItem pi)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("updatePersonalData"));
    if (!tx.begin())
        return;
    // An id of -1 marks a person without a row yet and selects the INSERT; any other id selects
    // the UPDATE.
    const bool isNew = pi.id == -1;
    QSqlQuery q(db);
    q.prepare(isNew ? QStringLiteral("INSERT INTO personal (first_name,last_name,mid_name,title) "
                                     "VALUES (:firstName,:lastName,:midName,:title)")
                    : QStringLiteral("UPDATE personal SET first_name=:firstName,last_name=:lastName,mid_name=:midName,"
                                     "title=:title WHERE id=:id"));
    q.bindValue(QStringLiteral(":firstName"), pi.firstName);
    q.bindValue(QStringLiteral(":lastName"), pi.lastName);
    q.bindValue(QStringLiteral(":midName"), pi.midName);
    q.bindValue(QStringLiteral(":title"), pi.title);
    // The INSERT has no :id placeholder; the database assigns the key.
    if (!isNew)
        q.bindValue(QStringLiteral(":id"), pi.id);
    if (!q.exec()) {
        reportDbError(QStringLiteral("staff %1: %2").arg(isNew ? QStringLiteral("insert") : QStringLiteral("update"),
                                                          q.lastError().text()));
        return;
    }
    // Taken while the query is still active, as finish() ends that. The value has a use for an
    // insert alone.
    const QVariant newId = q.lastInsertId();
    q.finish();
    if (!tx.commit())
        return;
    // Nothing is announced for a row that was not stored.
    if (isNew) {
        // Without the new id neither the model nor the remote side could be told which person is
        // meant, so the method ends here.
        if (!newId.isValid())
            return;
        pi.id = newId.toInt();
        const QJsonObject added{{QStringLiteral("personId"), pi.id}};
        // The model learns the stored id in place of -1; an edit that still carried -1 would
        // insert a second row.
        if (m_personalModel)
            QMetaObject::invokeMethod(m_personalModel, "pluginSlot", Qt::AutoConnection, Q_ARG(QString, moduleId()),
                                      Q_ARG(QString, QStringLiteral("new_person_added")), Q_ARG(QJsonObject, added));
    }
    loadPersonalList();
    // New and changed persons both go out as "update", so the receiver has to create the entry if
    // it does not know the id. The name is one joined text, and the title is not part of the
    // message.
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("update_remote_personal"),
                        QJsonObject{{QStringLiteral("id"), pi.id},
                                    {QStringLiteral("name"), remoteName(pi)},
                                    {QStringLiteral("action"), QStringLiteral("update")}});
}

// Deletes by id and announces it after the commit. A DELETE that matches no row is also a success
// in SQL, so the list and the signal go out in that case too.
void LapvaneDatabasePlugin::removePersonalItem(int id)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("removePersonalItem"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM personal WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec()) {
        reportDbError(QStringLiteral("staff delete: %1").arg(q.lastError().text()));
        return;
    }
    q.finish();
    // If the commit fails the row is still there, so neither the list nor the removal is sent.
    if (!tx.commit())
        return;
    loadPersonalList();
    // The id is enough for a removal, so no name goes with it.
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("update_remote_personal"),
                        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("action"), QStringLiteral("remove")}});
}
