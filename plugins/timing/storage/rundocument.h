#ifndef RUNDOCUMENT_H
#define RUNDOCUMENT_H

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

class RunSnapshot;
struct SnapshotLap;
struct SnapshotResult;

// The outbox documents of a saved run in "dbjournals", taken by the remote service link.
namespace RunDocument {

// "<folder>/run_{guid}.dbwrite" or ".dbupdate"; empty for a null GUID, since the name comes
// from a database row or a journal and must never reach outside the folder.
QString fileName(const QString &folder, const QUuid &guid, const QString &extension);

QJsonObject runObject(const RunSnapshot &snap);
QJsonObject resultObject(const SnapshotResult &r, qint64 runResultId);
QJsonObject lapObject(const SnapshotLap &l);
// The same lap object as indented JSON text, written straight from the values: a long run
// has 100,000 of them.
QByteArray lapText(const SnapshotLap &l, const QByteArray &indent);

// Writes the full-save document lap by lap, atomically (temporary file, then rename).
// results: the result objects of the rows stored.
bool writeFull(const QString &file, const RunSnapshot &snap, const QJsonArray &results, bool cleanBeforeSave,
               QString *error = nullptr);

// Writes the update document; a pending one that the link has not taken yet is merged with
// it so none of its changes are lost.
bool writeUpdate(const QString &file, const QJsonObject &update, QString *error = nullptr);
QJsonObject mergeUpdates(const QJsonObject &pending, const QJsonObject &update);

} // namespace RunDocument

#endif // RUNDOCUMENT_H
