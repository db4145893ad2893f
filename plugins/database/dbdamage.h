#ifndef DBDAMAGE_H
#define DBDAMAGE_H

#include <QDateTime>
#include <QString>

// A main database file that is there but cannot be used (empty, not a database, fails
// SQLite's quick check) is moved aside before a fresh one is made in its place. The file is
// only renamed, never rewritten or deleted, so the operator can hand it over for repair.
namespace DbDamage {

struct Result
{
    bool damaged = false;
    QString file;          // the checked file
    QString reason;        // why it counts as damaged
    QString movedTo;       // where it is now; empty when it could not be moved
    QString moveError;     // why it could not be moved
    QString lastGoodCopy;  // the "_bak" copy that passed the check, if there is one
    QDateTime lastGoodCopyTime;

    // One line for the operator and the system log.
    QString message() const;
};

// Checks file. A file that is missing, or that cannot be read for another reason (locked,
// no access), is left alone: only a file SQLite reads and finds broken counts as damaged.
// A damaged file is renamed to "<file>_damaged_<yyyy-MM-dd_hh-mm-ss>" next to it, with its
// "-journal", "-wal" and "-shm" files, so SQLite cannot play them into the fresh database.
Result setAsideIfDamaged(const QString &file, const QDateTime &now);

// Empty when file is a readable database that passes "PRAGMA quick_check"; otherwise why not.
// inconclusive is set when the file could not be read for a reason that says nothing of its state.
QString checkFile(const QString &file, bool *inconclusive = nullptr);

} // namespace DbDamage

#endif // DBDAMAGE_H
