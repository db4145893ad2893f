/*
 * Replaces files through a temporary neighbour and tracks which paths are failing. A SafeFile runs
 * open(), then write() as often as needed, then commit(); they share the descriptor m_fd and the
 * name m_temp, which cancel() clears on failure, on reopening and in the destructor.
 * FileWriteReport builds on the one-call write() and holds a set of failing paths under a mutex,
 * so repeated failures of one path give an empty report.
 */
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString tempNameFor(const QString &path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The size less one leaves out the terminating zero byte of the array.
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return name;
}

} // namespace

void SafeFile::syncFolderOf(const QString &path)
{
    // A rename or a new file is only lasting once the folder's entry is on the disk too.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

SafeFile::SafeFile(const QString &path)
    : m_path(path)
{
}

SafeFile::~SafeFile()
{
    cancel();
}

bool SafeFile::fail(const QString &what, int err)
{
    // The text is built before cancel(), which clears m_temp; m_error outlives the cancel for
    // errorString().
    m_error = QStringLiteral("%1 %2: %3").arg(what, m_temp.isEmpty() ? m_path : m_temp, errnoText(err));
    cancel();
    return false;
}

bool SafeFile::open()
{
    // A temporary file left from an earlier open() on this object is dropped first.
    cancel();
    m_error.clear();
    m_written = 0;
    // A fresh name beside the target (same file system, so the rename is atomic); the mode
    // follows the umask, as for any new file.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString candidate = tempNameFor(m_path);
        // O_EXCL refuses a name that exists already, so another writer's temporary file is never
        // taken over; EEXIST leads to a new name, other errors end the search.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = candidate;
        } else if (errno != EEXIST) {
            // Saved at once, as the string calls that follow may change errno.
            const int err = errno;
            m_error = QStringLiteral("cannot create a file beside %1: %2").arg(m_path, errnoText(err));
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = QStringLiteral("no free temporary name beside %1").arg(m_path);
        return false;
    }
    // An existing file keeps its permissions.
    struct stat old;
    if (::stat(QFile::encodeName(m_path).constData(), &old) == 0)
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool SafeFile::write(const QByteArray &bytes)
{
    // After a failure cancel() has left m_fd at -1, so later calls end here and the first error
    // text is kept.
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 is not open for writing").arg(m_path);
        return false;
    }
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // The system may take only part: of 10000 bytes with 4096 taken, 5904 are left and data
        // moves on by 4096.
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("cannot write"), errno);
        }
        // Counted as a full disk; going on without progress would loop forever.
        if (n == 0)
            return fail(QStringLiteral("cannot write"), ENOSPC);
        data += n;
        left -= n;
        m_written += n;
    }
    return true;
}

bool SafeFile::commit()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 is not open for writing").arg(m_path);
        return false;
    }
    // Synced before the rename, so the target's name does not come to stand for content that is
    // not on the disk yet.
    if (::fsync(m_fd) != 0)
        return fail(QStringLiteral("cannot sync"), errno);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return fail(QStringLiteral("cannot check"), errno);
    if (qint64(st.st_size) != m_written) {
        m_error = QStringLiteral("%1 holds %2 bytes of the %3 written").arg(m_temp).arg(qint64(st.st_size)).arg(m_written);
        cancel();
        return false;
    }
    const int fd = m_fd;
    // Given up before the close: fail() calls cancel(), which would otherwise close the same
    // number again, perhaps by then another thread's file.
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        return fail(QStringLiteral("cannot close"), err);
    }
    if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("cannot rename"), errno);
    // The temporary name is now the target; with m_temp empty the destructor has nothing to
    // unlink.
    m_temp.clear();
    syncFolderOf(m_path);
    return true;
}

void SafeFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}

bool SafeFile::write(const QString &path, const QByteArray &content, QString *error)
{
    SafeFile file(path);
    const bool ok = file.open() && file.write(content) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

namespace FileWriteReport {

namespace {
QMutex failingLock;
// Call with failingLock held; the set itself has no locking.
QSet<QString> &failing()
{
    static QSet<QString> files;
    return files;
}
} // namespace

QJsonObject failed(const QString &path, const QString &error)
{
    // The absolute path is the key, so a relative and a full spelling of one file count together.
    const QString file = QFileInfo(path).absoluteFilePath();
    {
        QMutexLocker lock(&failingLock);
        if (failing().contains(file))
            return QJsonObject();
        failing().insert(file);
    }
    return QJsonObject{{QStringLiteral("file"), file},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("message"),
                        QStringLiteral("the file %1 could not be written (%2); the old file is kept and the "
                                       "write is tried again at the next change")
                            .arg(file, error)}};
}

bool written(const QString &path)
{
    QMutexLocker lock(&failingLock);
    return failing().remove(QFileInfo(path).absoluteFilePath());
}

// Two failures, a success and a failure give a report, an empty object, an untouched report and a
// report again. Without a report pointer the failure is not marked as told, so a later call can
// still announce it.
bool write(const QString &path, const QByteArray &content, QJsonObject *report, QString *error)
{
    QString why;
    if (SafeFile::write(path, content, &why)) {
        written(path);
        return true;
    }
    if (error)
        *error = why;
    if (report)
        *report = failed(path, why);
    return false;
}

} // namespace FileWriteReport
