#ifndef OUTBOXFILE_H
#define OUTBOXFILE_H

#include <QByteArray>
#include <QString>

// Documents for the remote service link in "dbjournals". The link picks up every
// "*.dbwrite" / "*.dbupdate" at any moment, so a document appears under its final name
// only once it is complete (written to a temporary name and renamed).
namespace OutboxFile {

// Writes data to dir/name atomically; creates dir when missing. False (with error set)
// when the document could not be written; nothing is left under the final name then.
bool write(const QString &dir, const QString &name, const QByteArray &data, QString *error);

} // namespace OutboxFile

#endif // OUTBOXFILE_H
