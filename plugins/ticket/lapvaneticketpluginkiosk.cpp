// The kiosk side of the plug-in object: TCP connections of the self-service kiosks, their
// requests taken whole from a buffer per socket, and answers in windows-1251 through a queue
// per socket.
#include "kioskanswerqueue.h"
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"

#include <QDebug>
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
    const QString address = socket->peerAddress().toString();
    for (const KioskRequestBuffer::Request &request : requests) {
        const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
        QString answer;
        if (request.kind == KioskRequestBuffer::Request::TicketCheck) {
            QString uuid;
            answer = m_form.checkTicket(request.pin, &uuid);
            m_kioskPins.checked(address, uuid, now);
        } else {
            const QString uuid = request.seat.value(QStringLiteral("uuid")).toString();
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
    int heldBack = 0;
    if (!m_kioskSeatLog.pass(address, nowMs, &heldBack))
        return;
    QString line = QStringLiteral("kiosk %1 asked to seat racer %2 without a check of that racer's PIN in the last %3 minutes: refused")
                       .arg(address, uuid.left(64))
                       .arg(KioskPinChecks::validMs / 60000);
    if (heldBack > 0)
        line += QStringLiteral("; %1 more refused from this address since its last line").arg(heldBack);
    qWarning().noquote() << "ticket desk:" << line;
    m_form.someError(line);
}
