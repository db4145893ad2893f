// The kiosk side of the plug-in object: TCP connections of the self-service kiosks, their
// requests taken whole from a buffer per socket, and answers in windows-1251 through a queue
// per socket.
#include "kioskanswerqueue.h"
#include "lapvaneticketplugin.h"

#include <QTcpSocket>
#include <QTextCodec>

void LapvaneTicketPlugin::newLocalConnection()
{
    while (QTcpSocket *socket = m_kioskServer.nextPendingConnection()) {
        if (!m_kioskGate.admit(socket, socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_kioskSockets.append(socket);
        m_kioskBuffers.insert(socket, KioskRequestBuffer());
        // Reads come in bounded pieces: a flood is taken a piece per event, the window stays live.
        socket->setReadBufferSize(kioskReadChunkBytes);
        m_kioskAnswers.insert(socket, new KioskAnswerQueue(socket, kioskAnswerDelayMs, maxKioskUnansweredRequests,
                                                           maxKioskUnsentBytes));
        connect(socket, &QTcpSocket::readyRead, this, &LapvaneTicketPlugin::localDataReceived);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_kioskSockets.removeAll(socket);
            m_kioskBuffers.remove(socket);
            m_kioskAnswers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LapvaneTicketPlugin::localDataReceived()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_kioskBuffers.contains(socket))
        return;
    KioskRequestBuffer &buffer = m_kioskBuffers[socket];
    KioskAnswerQueue *answers = m_kioskAnswers.value(socket);
    // Requests past the connection's room are dropped before any work is done for them.
    const QList<KioskRequestBuffer::Request> requests = buffer.feed(socket->readAll(), answers->room());
    if (buffer.overflowed())
        qWarning("ticket desk: kiosk %s sent more than %d bytes without a whole request; dropped",
                 qPrintable(socket->peerAddress().toString()), KioskRequestBuffer::maxPendingBytes);
    answers->drop(buffer.skipped());
    for (const KioskRequestBuffer::Request &request : requests) {
        const QString answer = request.kind == KioskRequestBuffer::Request::TicketCheck
            ? m_form.checkTicket(request.pin)
            : m_form.kioskSeatAnswer(request.seat);
        answers->push(m_kioskCodec ? m_kioskCodec->fromUnicode(answer) : answer.toUtf8());
    }
}
