#include "paymentjournal.h"

#include "damagedfile.h"
#include "lapvaneclock.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString keyAt = QStringLiteral("at");
const QString keyPayment = QStringLiteral("payment");

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

PaymentJournal::~PaymentJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PaymentJournal::pathFor(const QString &dbFile)
{
    return QFileInfo(dbFile).absolutePath() + QLatin1Char('/') + QLatin1String(fileName);
}

QByteArray PaymentJournal::lineOf(const Entry &entry)
{
    return QJsonDocument(QJsonObject{{keyAt, entry.at}, {keyPayment, entry.payment}}).toJson(QJsonDocument::Compact)
        + '\n';
}

bool PaymentJournal::parseLine(const QByteArray &line, Entry *entry)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (!o.value(keyAt).isString() || !o.value(keyPayment).isObject())
        return false;
    entry->at = o.value(keyAt).toString();
    entry->payment = o.value(keyPayment).toObject();
    return true;
}

bool PaymentJournal::open(const QString &path, QList<Entry> *entries, QString *error, Trouble *trouble)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path = path;
    entries->clear();
    m_holdsUnreadable = false;
    if (trouble)
        *trouble = Trouble();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot make the folder of %1").arg(path);
        return false;
    }
    const bool existed = QFileInfo::exists(path);
    QByteArray bytes;
    if (existed) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        bytes = file.readAll();
    }

    QByteArray readable;
    int unreadable = 0;
    int lineNo = 0;
    const int whole = bytes.lastIndexOf('\n') + 1;
    for (int from = 0; from < whole;) {
        const int end = bytes.indexOf('\n', from);
        ++lineNo;
        const QByteArray line = bytes.mid(from, end - from);
        from = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        Entry entry;
        if (parseLine(line, &entry)) {
            entries->append(entry);
            readable += line + '\n';
        } else {
            ++unreadable;
            qWarning("payments journal: line %d of %s is no payment: %s", lineNo, qPrintable(path),
                     line.left(200).constData());
        }
    }
    const bool torn = whole < bytes.size();
    if (unreadable > 0 || torn) {
        if (torn)
            qWarning("payments journal: the last line of %s (%lld bytes) was cut in the middle of its write",
                     qPrintable(path), qint64(bytes.size() - whole));
        if (!setDamagedAside(readable, entries->size(), unreadable, torn, trouble, error))
            return false;
    }
    if (!reopen(error))
        return false;
    if (!existed)
        SafeFile::syncFolderOf(path);
    return true;
}

bool PaymentJournal::setDamagedAside(const QByteArray &readable, int kept, int unreadable, bool torn, Trouble *trouble,
                                     QString *error)
{
    const QString reason = unreadable > 0
        ? QStringLiteral("%1 line(s) could not be read%2").arg(unreadable).arg(torn ? QStringLiteral(", the last one cut short") : QString())
        : QStringLiteral("its last line was cut in the middle of its write, so that payment was never confirmed");
    // Kept aside before anything is dropped: what cannot be read here may still be read by hand.
    const QString event = QLatin1String(unreadable > 0 ? DamagedFile::event : DamagedFile::tornEvent);
    const QJsonObject report =
        DamagedFile::copyAside(m_path, reason, kept, LapvaneClock::currentDateTime(),
                               {{QStringLiteral("unreadable"), unreadable}, {QStringLiteral("torn"), torn}}, event);
    if (trouble)
        *trouble = {event, report};
    QString failure;
    if (!report.value(QStringLiteral("movedTo")).toString().isEmpty()) {
        // Replaced whole: a crash now leaves either the old file or the readable lines in place.
        if (SafeFile::write(m_path, readable, &failure))
            return true;
        qWarning("payments journal: %s not replaced by its readable lines, kept as it is: %s", qPrintable(m_path),
                 qPrintable(failure));
    }
    // Lines nowhere else stay until a later start keeps them aside.
    m_holdsUnreadable = unreadable > 0;
    if (!torn)
        return true;
    // Nothing may be dropped without a copy: the cut line is only ended, so the next append
    // starts a line of its own.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write("\n") != 1 || !file.flush()
        || ::fsync(file.handle()) != 0) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool PaymentJournal::reopen(QString *error)
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = systemError();
        return false;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const qint64 whole = bytes.lastIndexOf('\n') + 1;
    if (whole < bytes.size()) {
        // open() leaves no line torn: this is an append of this run that failed and could not
        // be cut then. It was never acknowledged; cut off, or the next line would be glued to it.
        qWarning("payments journal: unacknowledged tail of %s (%lld bytes) cut off", qPrintable(m_path),
                 qint64(bytes.size()) - whole);
        if (::ftruncate(m_fd, whole) != 0 || ::fsync(m_fd) != 0) {
            *error = systemError();
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
    }
    m_size = whole;
    return true;
}

bool PaymentJournal::append(const Entry &entry, QString *error)
{
    if (m_path.isEmpty()) {
        *error = QStringLiteral("payments journal not opened");
        return false;
    }
    if (!reopen(error))
        return false;
    const QByteArray line = lineOf(entry);
    qint64 done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? systemError() : QStringLiteral("nothing written");
            // Disk full or similar: the part written goes, the file stays whole lines.
            if (::ftruncate(m_fd, m_size) != 0) {
                // Not cut: the size is unknown now; the next append starts from a fresh look.
                ::close(m_fd);
                m_fd = -1;
            }
            return false;
        }
        done += n;
    }
    if (::fsync(m_fd) != 0) {
        *error = systemError();
        // Whether the line reached the disk is unknown: it is not acknowledged, and cut off so
        // that a later start does not store a payment the desk refused.
        if (::ftruncate(m_fd, m_size) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return false;
    }
    m_size += line.size();
    return true;
}

bool PaymentJournal::clear(QString *error)
{
    if (m_holdsUnreadable) {
        *error = QStringLiteral("it holds lines that could not be read nor kept aside");
        return false;
    }
    if (!reopen(error))
        return false;
    // Not synced: should the cut not reach the disk before a crash, the lines are stored
    // again at the next start, which changes nothing; the next append's sync carries it.
    if (::ftruncate(m_fd, 0) != 0) {
        *error = systemError();
        return false;
    }
    m_size = 0;
    return true;
}
