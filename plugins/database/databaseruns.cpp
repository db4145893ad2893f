// Edits of saved runs: penalties, competitor names and run names.
#include "lapvanedatabaseplugin.h"

#include "dbwrite.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "safefile.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The run identifier becomes part of a file name: only a real GUID is accepted.
bool isGuid(const QString &text)
{
    // Braces come as a pair or not at all, hence two full alternatives; a text with a single brace
    // matches neither. The expression is static and so is built once.
    static const QRegularExpression re(QStringLiteral(
        "^(\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}"
        "|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})$"));
    return re.match(text).hasMatch();
}

} // namespace

void LapvaneDatabasePlugin::onSetPenalty(const QString &, const QJsonObject &payload, QObject *)
{
    updatePenalty(payload);
}

void LapvaneDatabasePlugin::onUpdateResultsData(const QString &, const QJsonObject &payload, QObject *)
{
    updateResultsData(payload);
}

void LapvaneDatabasePlugin::onUpdateArchiveRunName(const QString &, const QJsonObject &payload, QObject *)
{
    updateRunName(payload);
}

// The penalties of one competitor in one run are a JSON array in a single column. The array is
// read, changed in memory and written back whole, so the select and the update share one
// transaction.
void LapvaneDatabasePlugin::updatePenalty(const QJsonObject &payload)
{
    const int runId = payload.value(QStringLiteral("runId")).toInt(-1);
    const int competitorId = payload.value(QStringLiteral("competitorId")).toInt(-1);
    const QJsonValue type = payload.value(QStringLiteral("penaltyType"));
    const QJsonValue value = payload.value(QStringLiteral("penaltyValue"));
    const QJsonValue order = payload.value(QStringLiteral("penaltyOrder"));

    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("set_penalty"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT penalties FROM run_results WHERE run_db_id=:runid AND competitor_id=:competitorid"));
    q.bindValue(QStringLiteral(":runid"), runId);
    q.bindValue(QStringLiteral(":competitorid"), competitorId);
    // Nothing has been changed at this point, so the commit merely ends the transaction.
    if (!q.exec() || !q.next()) {
        q.finish();
        tx.commit();
        return;
    }
    // Empty text, or text that is not a JSON array, gives an empty array, and the first penalty
    // starts the list.
    QJsonArray penalties = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
    q.finish();

    // There is one entry per penalty type: if type 1 holds value 5, a new type 1 with value 10
    // replaces the 5, while type 2 is appended. The loop stops at the first match.
    bool merged = false;
    for (int i = 0; i < penalties.size() && !merged; ++i) {
        QJsonObject p = penalties.at(i).toObject();
        // toObject() turns a non-object element into an empty object, whose missing type would
        // equal an undefined type from the payload. isObject() keeps such elements from being
        // overwritten.
        if (penalties.at(i).isObject() && p.value(QStringLiteral("penaltyType")) == type) {
            p[QStringLiteral("penaltyValue")] = value;
            p[QStringLiteral("penaltyOrder")] = order;
            // p is a copy, so it has to be put back into the array. Its other keys survive the
            // change.
            penalties[i] = p;
            merged = true;
        }
    }
    if (!merged)
        penalties.append(QJsonObject{{QStringLiteral("penaltyType"), type},
                                     {QStringLiteral("penaltyValue"), value},
                                     {QStringLiteral("penaltyOrder"), order}});

    QSqlQuery upd(db);
    upd.prepare(QStringLiteral("UPDATE run_results SET penalties=:p WHERE run_db_id=:runid AND competitor_id=:competitorid"));
    upd.bindValue(QStringLiteral(":p"), QString::fromUtf8(QJsonDocument(penalties).toJson(QJsonDocument::Compact)));
    upd.bindValue(QStringLiteral(":runid"), runId);
    upd.bindValue(QStringLiteral(":competitorid"), competitorId);
    if (!upd.exec()) {
        reportDbError(QStringLiteral("set_penalty: %1").arg(upd.lastError().text()));
        return;
    }
    upd.finish();
    // A penalty ends with the commit; unlike the name edits below, it writes no document and sends
    // no signal from here.
    tx.commit();
}

// Renames a competitor in one run. The order is fixed: store, commit, write the document, then
// signal, so nobody hears of an edit that was not stored.
void LapvaneDatabasePlugin::updateResultsData(const QJsonObject &payload)
{
    if (!payload.contains(QStringLiteral("runId")))
        return;
    // A missing competitorId becomes 0 and goes on; -1 ends the edit.
    const int competitorId = payload.value(QStringLiteral("competitorId")).toInt(0);
    if (competitorId == -1 || !payload.contains(QStringLiteral("name")))
        return;

    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("update_results_data"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE run_results SET name=:name WHERE (run_db_id=:run_id AND competitor_id=:comp_id)"));
    q.bindValue(QStringLiteral(":name"), payload.value(QStringLiteral("name")).toString());
    q.bindValue(QStringLiteral(":run_id"), payload.value(QStringLiteral("runId")).toInt());
    q.bindValue(QStringLiteral(":comp_id"), competitorId);
    if (!q.exec()) {
        reportDbError(QStringLiteral("update_results_data: %1").arg(q.lastError().text()));
        return;
    }
    // Must be read before finish(), which makes the query inactive; after that the count is -1 and
    // the edit would look as if it had changed nothing.
    const int changed = q.numRowsAffected();
    q.finish();
    // commit() stands first so that it runs even when no row matched; with the operands swapped,
    // the short circuit would skip it.
    if (!tx.commit() || changed <= 0)
        return;
    writeRunUpdate(payload, QStringLiteral("update_results"));
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("runs_archive_update"), payload);
}

// Follows the same steps as updateResultsData, on the runs table. A missing runId becomes -1, and
// when no row has that id nothing is written or announced.
void LapvaneDatabasePlugin::updateRunName(const QJsonObject &payload)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("update_archive_run_name"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE runs SET name=:name WHERE id=:id"));
    q.bindValue(QStringLiteral(":name"), payload.value(QStringLiteral("runName")).toString());
    q.bindValue(QStringLiteral(":id"), payload.value(QStringLiteral("runId")).toInt(-1));
    if (!q.exec()) {
        reportDbError(QStringLiteral("update_archive_run_name: %1").arg(q.lastError().text()));
        return;
    }
    const int changed = q.numRowsAffected();
    q.finish();
    if (!tx.commit() || changed <= 0)
        return;
    writeRunUpdate(payload, QStringLiteral("rename"));
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("runs_archive_update"), payload);
}

// Runs after the commit, so a failure here does not undo the edit, and the callers still send
// their signal. The file name holds the GUID, the time in milliseconds and a counter padded to six
// digits (7 becomes 000007), which separates two edits made in the same millisecond.
void LapvaneDatabasePlugin::writeRunUpdate(const QJsonObject &payload, const QString &command)
{
    const QString runGuid = payload.value(QStringLiteral("runGuid")).toString();
    // The check also serves the chained arg() calls below: a GUID has no percent sign, so none of
    // its text can be taken for a place marker.
    if (!isGuid(runGuid)) {
        reportDbError(QStringLiteral("run edit not journalled: \"runGuid\" is not a GUID: %1").arg(runGuid.left(64)));
        return;
    }
    // A copy, because the caller sends the same payload on afterwards and it should not carry the
    // added "command".
    QJsonObject document = payload;
    document.insert(QStringLiteral("command"), command);
    // One document per edit: the link applies them in name order and none replaces another.
    const QString name = QStringLiteral("run_%1_%2-%3.dbupdate")
                             .arg(runGuid)
                             .arg(LapvaneClock::currentMSecsSinceEpoch())
                             .arg(++m_outboxSequence, 6, 10, QLatin1Char('0'));
    QString error;
    // One that cannot be written waits and goes out, in order, with the next document.
    if (m_outbox.write(LapvanePaths::dbJournalsDir() + QLatin1Char('/') + name,
                       QJsonDocument(document).toJson(QJsonDocument::Indented), true, &error)) {
        FileWriteReport::written(LapvanePaths::dbJournalsDir());
    } else {
        // The message names the document, while the failure is reported for the folder, the same
        // path that written() gets on success. Each document has a new name, so a success could
        // not be matched to an earlier failure by file.
        reportDbError(QStringLiteral("run edit document %1 waits: %2").arg(name, error));
        reportOutboxFailure(LapvanePaths::dbJournalsDir(), error);
    }
}
