#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// A file replaced whole or not at all. The content goes to a new file beside the target;
// every write, the sync and the close are checked, the new file's size is compared with what
// was written, and only then is it renamed over the target (and the folder synced). Anything
// that fails leaves the old file as it was and removes the new one. QSaveFile is not enough:
// it drops the error of the last flush at commit, so a full disk put an empty file in place.
class SafeFile
{
public:
    explicit SafeFile(const QString &path);
    ~SafeFile();
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    bool open();
    // False once any write has failed; later writes are not tried.
    bool write(const QByteArray &bytes);
    bool commit();
    // Drops the new file; the target stays as it was.
    void cancel();

    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }

    // The whole file in one call.
    static bool write(const QString &path, const QByteArray &content, QString *error = nullptr);
    // Makes a file's new or renamed entry lasting: syncs the folder that holds path.
    static void syncFolderOf(const QString &path);

private:
    bool fail(const QString &what, int err);

    QString m_path;
    QString m_temp;
    int m_fd = -1;
    qint64 m_written = 0;
    QString m_error;
};

// A failed write reaches the operator once, not with every retry: the first failure of a file
// gives a report, the next ones give none until a write of that file succeeds again.
// Reports travel as the bus event "file_write_failed"; the main window shows them and the
// database plug-in writes them to the system log.
namespace FileWriteReport {

// A plain literal: it also sits in static event lists built before any QString global is.
inline constexpr char event[] = "file_write_failed";

// The payload to send when this failure of path is news, an empty object when it was told.
QJsonObject failed(const QString &path, const QString &error);
// Marks path written; true when a failure of it had been told (the trouble is over).
bool written(const QString &path);

// SafeFile::write and the bookkeeping above: report is set when the operator must hear.
bool write(const QString &path, const QByteArray &content, QJsonObject *report,
           QString *error = nullptr);

} // namespace FileWriteReport

#endif // SAFEFILE_H
