// The kiosk side of the plug-in object: TCP connections of the self-service kiosks, their
// requests taken whole from a buffer per socket, and answers in windows-1251 through a queue
// per socket.
#include "kioskanswerqueue.h"
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTextCodec>

// Takes every waiting connection, not just one per signal. Each admitted socket gets a list entry,
// a request buffer, an answer queue and a last-heard time, all under the socket's pointer and all
// removed together when it disconnects.
void LapvaneTicketPlugin::newLocalConnection()
{
    while (QTcpSocket *socket = m_kioskServer.nextPendingConnection()) {
        if (!m_kioskGate.admit(socket, socket->peerAddress())) {
            // Nothing is connected to a refused socket yet, so it is closed and deleted right
            // here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_kioskSockets.append(socket);
        m_kioskBuffers.insert(socket, KioskRequestBuffer());
        // Reads come in bounded pieces: a flood is taken a piece per event, the window stays live.
        socket->setReadBufferSize(kioskReadChunkBytes);
        // The queue is the socket's child and is deleted with it; the map only borrows the
        // pointer.
        m_kioskAnswers.insert(socket, new KioskAnswerQueue(socket, kioskAnswerDelayMs, maxKioskUnansweredRequests,
                                                           maxKioskUnsentBytes));
        connect(socket, &QTcpSocket::readyRead, this, &LapvaneTicketPlugin::localDataReceived);
        // The entries go before the socket is deleted, so no container keeps a dangling pointer as
        // its key.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_kioskSockets.removeAll(socket);
            m_kioskBuffers.remove(socket);
            m_kioskAnswers.remove(socket);
            m_kioskHeardAt.remove(socket);
            socket->deleteLater();
        });
        watchKioskIdle(socket);
    }
}

void LapvaneTicketPlugin::localDataReceived()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // A missing buffer means the socket has been taken off the lists, and then it has no answer
    // queue to use either.
    if (!socket || !m_kioskBuffers.contains(socket))
        return;
    KioskRequestBuffer &buffer = m_kioskBuffers[socket];
    KioskAnswerQueue *answers = m_kioskAnswers.value(socket);
    // Requests past the connection's room are dropped before any work is done for them.
    const QList<KioskRequestBuffer::Request> requests = buffer.feed(socket->readAll(), answers->room());
    LogSummary::Line overflow;
    if (buffer.overflowed() && m_kioskOverflowLog.pass(socket->peerAddress().toString(), m_kioskClock.elapsed(), &overflow))
        qWarning("ticket desk: kiosk requests of more than %d bytes dropped: %s", KioskRequestBuffer::maxPendingBytes,
                 qPrintable(overflow.text()));
    answers->drop(buffer.skipped());
    const QString address = socket->peerAddress().toString();
    // Any data renews the idle time, whether or not it completed a request.
    m_kioskHeardAt.insert(socket, m_kioskClock.elapsed());
    for (const KioskRequestBuffer::Request &request : requests) {
        // PIN checks and the seat log run on this epoch time, the idle and overflow logs on
        // m_kioskClock; the two must not be mixed.
        const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
        QString answer;
        if (request.kind == KioskRequestBuffer::Request::TicketCheck) {
            answer = answerPinCheck(socket, address, request.pin, now);
        } else {
            const QString uuid = request.seat.value(QStringLiteral("uuid")).toString();
            // Requests are handled in order, so a ticket check earlier in the same read already
            // counts for this seating.
            const bool pinChecked = m_kioskPins.recentlyChecked(address, uuid, now);
            if (!pinChecked)
                reportKioskSeatRefused(address, uuid, now);
            answer = m_form.kioskSeatAnswer(request.seat, pinChecked);
        }
        answers->push(m_kioskCodec ? m_kioskCodec->fromUnicode(answer) : answer.toUtf8());
    }
}

void LapvaneTicketPlugin::reportKioskSeatRefused(const QString &address, const QString &uuid, qint64 nowMs)
{
    LogSummary::Line summary;
    if (!m_kioskSeatLog.pass(address, nowMs, &summary))
        return;
    // The three texts go into one arg() call, so a percent sign in the uuid sent by the kiosk is
    // not taken for a placeholder. The uuid is cut to 64 characters to bound the line.
    const QString line = QStringLiteral("kiosk seatings without a check of the racer's PIN in the last %1 minutes refused: %2; "
                                        "the last: racer %3 from %4")
                             .arg(KioskPinChecks::validMs / 60000)
                             .arg(summary.text(), uuid.left(64), address);
    qWarning().noquote() << "ticket desk:" << line;
    m_form.someError(line);
}

QString LapvaneTicketPlugin::answerPinCheck(QTcpSocket *socket, const QString &address, const QString &pin, qint64 nowMs)
{
    QString uuid;
    const QString answer = m_form.kioskPinCheck(address, pin, &uuid);
    // When the form finds no racer the uuid stays empty, and checked() records nothing.
    m_kioskPins.checked(address, uuid, nowMs);
    if (!uuid.isEmpty()) {
        // A kiosk at work: its connection never gives way, its address finds room from now on.
        m_kioskGate.keep(socket);
        refreshKnownKiosks();
    }
    return answer;
}

// Builds the whole set anew from the form's list, at start-up and after each check that found a
// racer.
void LapvaneTicketPlugin::refreshKnownKiosks()
{
    QSet<QHostAddress> known;
    for (const QString &address : m_form.knownKioskAddresses())
        known.insert(QHostAddress(address));
    m_kioskGate.setKnown(known);
}

void LapvaneTicketPlugin::watchKioskIdle(QTcpSocket *socket)
{
    // Counts from the moment of connecting: without this entry closeIdleKiosks() would skip a
    // connection that never sends anything.
    m_kioskHeardAt.insert(socket, m_kioskClock.elapsed());
}

void LapvaneTicketPlugin::closeIdleKiosks()
{
    const qint64 now = m_kioskClock.elapsed();
    // Aborting takes a socket off the lists: walk a copy.
    const QList<QTcpSocket *> sockets = m_kioskSockets;
    for (QTcpSocket *socket : sockets) {
        const auto heard = m_kioskHeardAt.constFind(socket);
        // With a limit of 120000 ms, a connection last heard at 10000 stays at 129999 and is
        // closed at 130000.
        if (heard == m_kioskHeardAt.constEnd() || now - heard.value() < m_kioskIdleMs)
            continue;
        LogSummary::Line summary;
        // This limits the log lines only; the socket is closed either way.
        if (m_kioskIdleLog.pass(socket->peerAddress().toString(), now, &summary))
            qWarning("ticket desk: kiosk connections closed after %lld s without a request: %s", m_kioskIdleMs / 1000,
                     qPrintable(summary.text()));
        // The disconnected handler runs inside this call and removes the entry, so "heard" must
        // not be used after it.
        socket->abort();
    }
}

void LapvaneTicketPlugin::setKioskTimes(qint64 idleMs, qint64 graceMs)
{
    m_kioskIdleMs = idleMs;
    // Restarts the running timer with the new interval. An idle time under 4 ms would divide to 0
    // and fire without pause, hence at least 1.
    m_kioskIdleTimer.start(int(qMax<qint64>(1, idleMs / 4)));
    m_kioskGate.setGraceMs(graceMs);
}
