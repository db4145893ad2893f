// The kiosk side of the plug-in object: TCP connections of the self-service kiosks, their
// requests taken whole from a buffer per socket, and answers in windows-1251.
#include "lapvaneticketplugin.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTimer>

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
        connect(socket, &QTcpSocket::readyRead, this, &LapvaneTicketPlugin::localDataReceived);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_kioskSockets.removeAll(socket);
            m_kioskBuffers.remove(socket);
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
    const QList<KioskRequestBuffer::Request> requests = buffer.feed(socket->readAll());
    if (buffer.overflowed())
        qWarning("ticket desk: kiosk %s sent more than %d bytes without a whole request; dropped",
                 qPrintable(socket->peerAddress().toString()), KioskRequestBuffer::maxPendingBytes);
    for (const KioskRequestBuffer::Request &request : requests) {
        const QString answer = request.kind == KioskRequestBuffer::Request::TicketCheck
            ? m_form.checkTicket(request.pin)
            : m_form.kioskSeatAnswer(request.seat);
        answerKiosk(socket, answer);
    }
}

void LapvaneTicketPlugin::answerKiosk(QTcpSocket *socket, const QString &text)
{
    const QByteArray bytes = m_kioskCodec ? m_kioskCodec->fromUnicode(text) : text.toUtf8();
    // The kiosks expect the answer a moment after the request; a timer keeps the GUI thread,
    // where timing runs, free meanwhile. Timers of one interval fire in order, so answers keep
    // the order of their requests.
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(kioskAnswerDelayMs, this, [target, bytes] {
        if (target && target->state() == QAbstractSocket::ConnectedState)
            target->write(bytes);
    });
}
