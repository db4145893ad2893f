/*
 * Writes documents strictly in order and keeps those that failed for a later try. Both write()
 * overloads and flush() go through flushLocked() under one mutex, held while the writers run; a
 * writer that calls back into the same queue would therefore deadlock.
 */
#include "outboxqueue.h"

#include "safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

// Needs m_lock held. With A, B and C waiting and B failing, A is removed while B and C stay in
// order.
bool OutboxQueue::flushLocked(QString *error)
{
    while (!m_waiting.isEmpty()) {
        const Document &first = m_waiting.first();
        QDir().mkpath(QFileInfo(first.path).absolutePath());
        QString why;
        if (!first.writer(&why)) {
            if (error)
                *error = why;
            return false;
        }
        m_waiting.removeFirst();
    }
    return true;
}

bool OutboxQueue::flush(QString *error)
{
    QMutexLocker lock(&m_lock);
    return flushLocked(error);
}

bool OutboxQueue::write(const QString &path, const Writer &writer, bool keep, QString *error)
{
    QMutexLocker lock(&m_lock);
    // The older documents first: a newer one never lands before them.
    if (!flushLocked(error)) {
        // This document was not even tried: error names the older one's trouble.
        if (keep)
            m_waiting.append({path, writer});
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString why;
    if (writer(&why))
        return true;
    if (error)
        *error = why;
    if (keep)
        m_waiting.append({path, writer});
    return false;
}

bool OutboxQueue::write(const QString &path, const QByteArray &content, bool keep, QString *error)
{
    // Path and content are captured by value, since a kept writer runs after the caller's
    // arguments are gone.
    return write(path, [path, content](QString *why) { return SafeFile::write(path, content, why); }, keep, error);
}

QStringList OutboxQueue::waiting() const
{
    QMutexLocker lock(&m_lock);
    QStringList files;
    for (const Document &d : m_waiting)
        files << d.path;
    return files;
}

bool OutboxQueue::waits(const QString &wildcard) const
{
    QMutexLocker lock(&m_lock);
    for (const Document &d : m_waiting) {
        if (QDir::match(wildcard, QFileInfo(d.path).fileName()))
            return true;
    }
    return false;
}

void OutboxQueue::drop(const QString &wildcard)
{
    QMutexLocker lock(&m_lock);
    // Backwards, so a removal does not shift the indexes still to be visited.
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        if (QDir::match(wildcard, QFileInfo(m_waiting.at(i).path).fileName()))
            m_waiting.removeAt(i);
    }
}
