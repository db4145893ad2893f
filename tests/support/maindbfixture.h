#ifndef MAINDBFIXTURE_H
#define MAINDBFIXTURE_H

#include <QProcess>
#include <QString>

// The main database of the test's own HOME, created by the database plug-in's schema code,
// and the sqlite3 tool to fill and read it from outside the code under test.
namespace MainDb {

QString file();
// Creates Documents/Lapvane-QT/DB/lapvane.sqlite with every table; false on failure.
bool create();
// The same on a fresh file: whatever an earlier case left is gone.
bool recreate();
// Runs sqlite3 on the main database (or another file); the output without its last line
// break, or "ERR:..." appended. Waits up to 10 s for a writer holding the file.
QString sqlite(const QString &sql, const QString &database = file());

// A sqlite3 process holding the write lock of the main database until it is destroyed.
class WriteLockHolder
{
public:
    // Reserved: others read, nobody else writes. Exclusive: as while a commit is written in
    // journal mode "delete", nobody else reads either.
    enum Kind { Reserved, Exclusive };

    explicit WriteLockHolder(Kind kind = Reserved);
    ~WriteLockHolder();
    bool locked() const { return isLocked; }

private:
    QProcess process;
    bool isLocked = false;
};

} // namespace MainDb

#endif // MAINDBFIXTURE_H
