#include "writerinner.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char *dayLogStamp = "dd.MM.yyyy hh:mm:ss.zzz ";
}

WriterInner::WriterInner(QObject *parent, const QString &fileName)
    : QObject(parent)
{
    QString path = defaultJournalPath();
    if (!fileName.isEmpty())
        path = fileName;
    m_journal.setFileName(path);
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
}

WriterInner::~WriterInner()
{
    if (m_removeOnDestruction)
        m_journal.remove();
}

QString WriterInner::defaultJournalPath()
{
    return LapvanePaths::journalsDir() + QStringLiteral("/active.")
        + QString::number(LapvaneClock::currentMSecsSinceEpoch()) + QStringLiteral(".run");
}

QString WriterInner::dayLogPath(const QDateTime &localNow)
{
    return LapvanePaths::logsYearDir(localNow.date()) + QLatin1Char('/')
        + localNow.toString(QStringLiteral("dd_MM_yyyy")) + QStringLiteral(".alllog");
}

void WriterInner::attachTo(QThread *thread)
{
    moveToThread(thread);
    connect(thread, &QThread::started, this, &WriterInner::onThreadStarted, Qt::DirectConnection);
    connect(thread, &QThread::finished, this, &WriterInner::onThreadFinished, Qt::DirectConnection);
}

void WriterInner::shutdown(QThread *thread, WriterInner *writer)
{
    if (!thread)
        return;
    // Queued lines are what crash recovery replays: the blocking call comes after every
    // line already posted, so nothing is left behind when the thread stops.
    if (writer && thread->isRunning() && QThread::currentThread() != thread)
        QMetaObject::invokeMethod(writer, "doWrite", Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
}

void WriterInner::onThreadStarted()
{
    const QDateTime now = LapvaneClock::currentDateTime();
    appendDayLog(now.toString(QLatin1String(dayLogStamp)).toUtf8() + "Journal started\r\n");
    pruneLogs();
    m_flushTimer = new QTimer();
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &WriterInner::doWrite);
}

void WriterInner::onThreadFinished()
{
    doWrite();
    if (m_flushTimer) {
        m_flushTimer->stop();
        delete m_flushTimer;
        m_flushTimer = nullptr;
    }
}

void WriterInner::writeJournalStringInner(QString val)
{
    writeJournalStringsInner(QStringList{val});
}

void WriterInner::writeJournalStringsInner(QStringList lines)
{
    m_queue.append(lines);
    // While the file cannot be written the retry timer paces the attempts.
    if (m_queue.size() >= FlushLines && !m_failing) {
        doWrite();
        return;
    }
    // The delay runs from the oldest waiting line: a steady stream of passings must not
    // push the write back again and again.
    if (m_flushTimer && !m_flushTimer->isActive())
        armTimer(m_failing ? RetryMs : FlushDelayMs);
}

void WriterInner::armTimer(int ms)
{
    if (!m_flushTimer)
        return;
    m_flushTimer->setSingleShot(true);
    m_flushTimer->start(ms);
}

bool WriterInner::appendDayLog(const QByteArray &lines)
{
    const QDateTime now = LapvaneClock::currentDateTime();
    // The year folder may not exist yet (first run of a year, fresh install).
    LapvanePaths::ensureDir(LapvanePaths::logsYearDir(now.date()));
    QFile day(dayLogPath(now));
    if (!day.open(QIODevice::Append))
        return false;
    day.write(lines);
    return true;
}

bool WriterInner::writeBlock(const QByteArray &bytes, QString *reason)
{
    const QString path = m_journal.fileName();
    // A folder removed under us is made again; what it held is gone, the rest is not.
    LapvanePaths::ensureDir(QFileInfo(path).absolutePath());
    const bool existed = QFileInfo::exists(path);
    if (!m_journal.open(QIODevice::Append)) {
        *reason = m_journal.errorString();
        return false;
    }
    const qint64 sizeBefore = m_journal.size();
    const qint64 written = m_journal.write(bytes);
    bool ok = written == bytes.size() && m_journal.flush();
    if (ok && ::fdatasync(m_journal.handle()) != 0) {
        ok = false;
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!ok) {
        *reason = m_journal.errorString();
    }
    if (!ok) {
        // Disk full or similar: cut the half block off and keep its lines for the next
        // try, so they are neither lost nor counted as written.
        m_journal.resize(sizeBefore);
        m_journal.close();
        return false;
    }
    ++m_syncs;
    m_journal.close();
    if (!existed) {
        // The new file's name must survive a power cut too.
        const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

void WriterInner::fail(const QString &reason)
{
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    if (!m_failing || now - m_lastReport >= ReportAgainMs) {
        m_lastReport = now;
        qCritical() << "journal: cannot write" << m_journal.fileName() << ":" << reason << ";" << m_queue.size()
                    << "lines waiting";
        emit journalFailed(m_journal.fileName(), reason, m_queue.size());
    }
    m_failing = true;
    armTimer(RetryMs);
}

void WriterInner::doWrite()
{
    if (m_queue.isEmpty())
        return;
    if (m_flushTimer)
        m_flushTimer->stop();
    // One write and one sync for the whole block: readers never see half a block, and
    // a burst of passings costs one sync, not one per passing.
    QByteArray journalBytes;
    for (const QString &line : qAsConst(m_queue))
        journalBytes += line.toUtf8() + "\r\n";
    QString reason;
    if (!writeBlock(journalBytes, &reason)) {
        fail(reason);
        return;
    }

    // The day log is a copy for people to read: written after the journal, never synced.
    const QDateTime flushTime = LapvaneClock::currentDateTime();
    LapvanePaths::ensureDir(LapvanePaths::logsYearDir(flushTime.date()));
    QFile day(dayLogPath(flushTime));
    if (day.open(QIODevice::Append)) {
        const QByteArray stamp = flushTime.toString(QLatin1String(dayLogStamp)).toUtf8();
        QByteArray dayBytes;
        for (const QString &line : qAsConst(m_queue))
            dayBytes += stamp + line.toUtf8() + "\r\n";
        day.write(dayBytes);
    } else {
        qWarning() << "journal: cannot open day log" << day.fileName();
    }

    m_linesWritten += m_queue.size();
    m_queue.clear();
    if (m_failing) {
        m_failing = false;
        qWarning() << "journal:" << m_journal.fileName() << "written again; every waiting line is in it";
        emit journalRestored(m_journal.fileName(), m_linesWritten.load());
    }
    emit linesWrittenChanged(m_linesWritten.load());
}

void WriterInner::doCleanUpInner(bool v)
{
    m_removeOnDestruction = v;
    m_journal.remove();
}

void WriterInner::doRestartJournal()
{
    m_journal.remove();
    m_journal.setFileName(defaultJournalPath());
}

void WriterInner::pruneLogs()
{
    const QString logs = LapvanePaths::logsDir();
    const QDateTime now = LapvaneClock::currentDateTime();
    const QString currentYear = QDir::cleanPath(LapvanePaths::logsYearDir(now.date()));
    const QDateTime limit = now.addSecs(-PruneAgeSecs);

    // Ages are taken before anything is removed: removing a file touches its folder.
    struct Entry { QString path; bool dir; bool old; int depth; };
    QList<Entry> entries;
    QDirIterator it(logs, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        entries.append({fi.absoluteFilePath(), fi.isDir(), fi.lastModified() < limit,
                        int(fi.absoluteFilePath().count(QLatin1Char('/')))});
    }
    for (const Entry &e : qAsConst(entries)) {
        if (!e.dir && e.old)
            QFile::remove(e.path);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.depth > b.depth; });
    for (const Entry &e : qAsConst(entries)) {
        if (!e.dir || !e.old || QDir::cleanPath(e.path) == currentYear)
            continue;
        QDir d(e.path);
        if (d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            d.removeRecursively();
    }
}
