#ifndef KIOSKANSWERQUEUE_H
#define KIOSKANSWERQUEUE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// The answers of one kiosk connection on their way out. Kiosks expect an answer a moment after
// their request, never sooner; each answer leaves that pause after its request came, in the
// order the requests came. One timer serves the whole connection, armed for the oldest answer
// only, so the cost of an answer does not grow with the answers waiting. A connection holds a
// bounded number of unanswered requests (answers not yet written, or written and not yet taken
// by the kiosk); past that, requests are dropped and the drop is logged once a minute.
class KioskAnswerQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int dropLogIntervalMs = 60 * 1000;

    // The queue lives as the socket's child and goes with it.
    KioskAnswerQueue(QTcpSocket *socket, int pauseMs, int maxWaiting, qint64 maxUnsentBytes);

    // How many more requests may be answered now.
    int room() const;
    // The answer to a request that came now.
    void push(const QByteArray &answer);
    // Requests that found no room: counted, and logged at most once a minute.
    void drop(int count = 1);

    int waiting() const { return m_waiting.size(); }
    qint64 dropped() const { return m_dropped; }

private:
    struct Waiting
    {
        qint64 dueMs;
        QByteArray answer;
    };

    void writeDue();
    void arm();

    QTcpSocket *m_socket;
    const int m_pauseMs;
    const int m_maxWaiting;
    const qint64 m_maxUnsentBytes;
    QQueue<Waiting> m_waiting;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastDropLog;
    qint64 m_dropped = 0;
    qint64 m_droppedSinceLog = 0;
};

#endif // KIOSKANSWERQUEUE_H
