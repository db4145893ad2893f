#ifndef PROBELOG_H
#define PROBELOG_H

#include <QFile>
#include <QJsonObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct ProbeLogTurns;

// A probe's event log (one compact JSON object a line). append() only queues the line: it is
// written by a thread of the log's own, so a probe's main-thread slot is not held up by writing
// large payloads (a results refresh is 100 KB and more) and the time in a line is when the
// probe got the event. Lines reach the file in the order they were appended, also across the
// probes of one process that share a file; the destructor writes everything still queued.
class ProbeLog
{
public:
    explicit ProbeLog(const QString &path);
    ~ProbeLog();
    ProbeLog(const ProbeLog &) = delete;
    ProbeLog &operator=(const ProbeLog &) = delete;

    // Safe from any thread.
    void append(const QJsonObject &entry);

private:
    void writeQueued();
    void write(quint64 turn, const QJsonObject &entry);

    QFile m_file;
    ProbeLogTurns *m_turns = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<quint64, QJsonObject>> m_queue; // (turn in the file, line)
    bool m_stopping = false;
    std::thread m_writer;
};

#endif // PROBELOG_H
