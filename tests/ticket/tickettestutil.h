#ifndef TICKETTESTUTIL_H
#define TICKETTESTUTIL_H

#include <QProcess>
#include <QString>
#include <QStringList>

// The desk's tests create the main database with the database plug-in's own schema and check
// it from outside with the sqlite3 tool.
namespace TicketTest {

QString mainDbFile();
// Creates (or migrates) the main database as the database plug-in does; true on success.
bool makeMainDatabase();
QString sqlite(const QString &file, const QString &sql, bool *ok = nullptr);
// Removes the per-user data folder and the desk's settings store.
void resetUserData();

// Holds the write lock of a database file from another process until released.
class WriteLock
{
public:
    // Reserved: others read, nobody else writes. Exclusive: as while a commit is written in
    // journal mode "delete", nobody else reads either.
    enum Kind { Reserved, Exclusive };

    explicit WriteLock(const QString &file);
    ~WriteLock();
    bool acquire(int timeoutMs = 10000, Kind kind = Reserved);
    void release();

private:
    QString m_file;
    QProcess m_process;
};

} // namespace TicketTest

#endif // TICKETTESTUTIL_H
