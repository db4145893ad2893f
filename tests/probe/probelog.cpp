#include "probelog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QVariant>

#include <pthread.h>

// The order of the lines of one file, shared by every probe of the process that writes it. Each
// probe is its own copy of the library (probe.so copied under several names), so nothing static
// is shared: the first log of a file makes this and leaves it on the application object for the
// others; the last one removes it. Only plain data lives here, so no code of a probe that is
// already unloaded is ever run through it.
struct ProbeLogTurns
{
    std::mutex mutex;
    std::condition_variable served;
    quint64 next = 0;    // the turn of the next appended line
    quint64 serving = 0; // the turn whose line goes into the file now
    int users = 0;       // logs on this file; changed only in the GUI thread (plug-ins load and unload there)
};

namespace {

QByteArray turnsKey(const QString &path)
{
    return QByteArrayLiteral("_lapvaneProbeLogTurns:") + path.toUtf8();
}

ProbeLogTurns *useTurns(const QString &path)
{
    QCoreApplication *app = QCoreApplication::instance();
    const QByteArray key = turnsKey(path);
    auto *turns = app ? reinterpret_cast<ProbeLogTurns *>(quintptr(app->property(key.constData()).toULongLong())) : nullptr;
    if (!turns) {
        turns = new ProbeLogTurns;
        if (app)
            app->setProperty(key.constData(), QVariant(qulonglong(quintptr(turns))));
    }
    ++turns->users;
    return turns;
}

void leaveTurns(const QString &path, ProbeLogTurns *turns)
{
    if (--turns->users > 0)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(turnsKey(path).constData(), QVariant());
    delete turns;
}

QString fileKey(const QFile &file)
{
    const QFileInfo info(file.fileName());
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

ProbeLog::ProbeLog(const QString &path)
    : m_file(path)
{
    m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    m_turns = useTurns(fileKey(m_file));
    m_writer = std::thread([this] { writeQueued(); });
}

ProbeLog::~ProbeLog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    leaveTurns(fileKey(m_file), m_turns);
}

void ProbeLog::append(const QJsonObject &entry)
{
    quint64 turn = 0;
    {
        // The turn is taken with the line queued, so a probe's lines keep their turns' order
        // even when two threads append at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        {
            std::lock_guard<std::mutex> turns(m_turns->mutex);
            turn = m_turns->next++;
        }
        if (!m_stopping) {
            m_queue.emplace_back(turn, entry);
            m_wake.notify_one();
            return;
        }
    }
    // The writer is stopping: the line is written here, its turn must not be left open.
    write(turn, entry);
}

void ProbeLog::writeQueued()
{
    // Named, so that the host's CPU can be counted without the probe's own writing.
    pthread_setname_np(pthread_self(), "probe log");
    for (;;) {
        std::pair<quint64, QJsonObject> item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        write(item.first, item.second);
    }
}

void ProbeLog::write(quint64 turn, const QJsonObject &entry)
{
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    {
        std::unique_lock<std::mutex> lock(m_turns->mutex);
        m_turns->served.wait(lock, [this, turn] { return m_turns->serving == turn; });
    }
    // One write per line: other processes may append to the same file.
    m_file.write(line);
    m_file.flush();
    {
        std::lock_guard<std::mutex> lock(m_turns->mutex);
        ++m_turns->serving;
    }
    m_turns->served.notify_all();
}
