/*
 * Each answer is stamped with a due time on the queue's own clock and written to the socket when
 * that time comes. push() adds at the tail and arms the timer if it is idle; writeDue() sends what
 * is due from the head, then arms for the next. The pause is the same for every answer, so due
 * times never fall along the queue and the head alone decides.
 */
#include "kioskanswerqueue.h"

#include <QHostAddress>
#include <QTcpSocket>

KioskAnswerQueue::KioskAnswerQueue(QTcpSocket *socket, int pauseMs, int maxWaiting, qint64 maxUnsentBytes)
    : QObject(socket)
    , m_socket(socket)
    , m_pauseMs(pauseMs)
    , m_maxWaiting(maxWaiting)
    , m_maxUnsentBytes(maxUnsentBytes)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KioskAnswerQueue::writeDue);
}

int KioskAnswerQueue::room() const
{
    // A kiosk that stops reading holds its answers in the socket: they count as unanswered.
    if (m_socket->bytesToWrite() >= m_maxUnsentBytes)
        return 0;
    // push() does not check the limit itself, so qMax keeps a longer queue from giving a negative
    // room.
    return qMax(0, m_maxWaiting - int(m_waiting.size()));
}

void KioskAnswerQueue::push(const QByteArray &answer)
{
    m_waiting.enqueue({m_clock.elapsed() + m_pauseMs, answer});
    if (!m_timer.isActive())
        arm();
}

void KioskAnswerQueue::drop(int count)
{
    if (count <= 0)
        return;
    m_dropped += count;
    m_droppedSinceLog += count;
    // The clock is invalid until the first report, so the first drop is logged at once.
    if (m_lastDropLog.isValid() && m_lastDropLog.elapsed() < dropLogIntervalMs)
        return;
    qWarning("ticket desk: kiosk %s sends faster than it is answered: requests beyond %d unanswered are dropped "
             "(%lld dropped on this connection, %lld since the last report; reported once a minute)",
             qPrintable(m_socket->peerAddress().toString()), m_maxWaiting, m_dropped, m_droppedSinceLog);
    m_droppedSinceLog = 0;
    m_lastDropLog.start();
}

void KioskAnswerQueue::writeDue()
{
    const qint64 now = m_clock.elapsed();
    const bool open = m_socket->state() == QAbstractSocket::ConnectedState;
    while (!m_waiting.isEmpty() && m_waiting.head().dueMs <= now) {
        // Taken off even when the socket is closed: left at the head, it would re-arm the timer at
        // 0 again and again.
        const QByteArray answer = m_waiting.dequeue().answer;
        if (open)
            m_socket->write(answer);
    }
    arm();
}

void KioskAnswerQueue::arm()
{
    if (m_waiting.isEmpty())
        return;
    m_timer.start(int(qMax<qint64>(0, m_waiting.head().dueMs - m_clock.elapsed())));
}
