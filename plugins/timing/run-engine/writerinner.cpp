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
    m_queue.append(val);
    if (m_flushTimer) {
        m_flushTimer->stop();
        m_flushTimer->setSingleShot(true);
        m_flushTimer->start(FlushDelayMs);
    }
    if (m_queue.size() >= FlushLines)
        doWrite();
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

void WriterInner::doWrite()
{
    if (m_queue.isEmpty())
        return;
    const QDateTime flushTime = LapvaneClock::currentDateTime();
    LapvanePaths::ensureDir(LapvanePaths::logsYearDir(flushTime.date()));
    QFile day(dayLogPath(flushTime));
    const bool dayOpen = day.open(QIODevice::Append);
    if (!dayOpen)
        qWarning() << "journal: cannot open day log" << day.fileName();

    if (!m_journal.open(QIODevice::Append)) {
        qWarning() << "journal: cannot open" << m_journal.fileName();
        return;
    }
    // One write per file and flush: readers never see half a block.
    QByteArray journalBytes;
    QByteArray dayBytes;
    for (const QString &line : qAsConst(m_queue)) {
        const QByteArray bytes = line.toUtf8() + "\r\n";
        journalBytes += bytes;
        if (dayOpen)
            dayBytes += LapvaneClock::currentDateTime().toString(QLatin1String(dayLogStamp)).toUtf8() + bytes;
    }
    const qint64 sizeBefore = m_journal.size();
    const qint64 written = m_journal.write(journalBytes);
    if (written != journalBytes.size() || !m_journal.flush()) {
        // Disk full or similar: cut the half block off and keep its lines for the next
        // block, so they are neither lost nor counted as written.
        m_journal.resize(sizeBefore);
        m_journal.close();
        qWarning() << "journal: cannot write to" << m_journal.fileName();
        return;
    }
    if (dayOpen)
        day.write(dayBytes);
    m_journal.close();
    m_linesWritten += m_queue.size();
    m_queue.clear();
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
