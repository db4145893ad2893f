#include "kioskrequestbuffer.h"

#include "jsonscan.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QByteArray pinPrefix("?p=");
const QByteArray seatPrefix("setSeat=");
} // namespace

int KioskRequestBuffer::objectLength(const QByteArray &text)
{
    if (text.isEmpty())
        return 0;
    if (text.at(0) != '{')
        return -1;
    const int end = JsonScan::valueEnd(text, 0);
    return end < 0 ? 0 : end;
}

QList<KioskRequestBuffer::Request> KioskRequestBuffer::feed(const QByteArray &bytes)
{
    QList<Request> requests;
    m_overflowed = false;
    m_buffer.append(bytes);
    for (;;) {
        const int pinAt = m_buffer.indexOf(pinPrefix);
        const int seatAt = m_buffer.indexOf(seatPrefix);
        if (pinAt < 0 && seatAt < 0) {
            // Keep a tail that may still become a prefix.
            int keep = 0;
            for (const QByteArray &prefix : {pinPrefix, seatPrefix}) {
                for (int n = qMin(prefix.size() - 1, m_buffer.size()); n > keep; --n) {
                    if (m_buffer.endsWith(prefix.left(n))) {
                        keep = n;
                        break;
                    }
                }
            }
            m_buffer = m_buffer.right(keep);
            break;
        }
        const bool pin = seatAt < 0 || (pinAt >= 0 && pinAt < seatAt);
        m_buffer.remove(0, pin ? pinAt : seatAt);
        if (pin) {
            if (m_buffer.size() < pinPrefix.size() + pinLength)
                break;
            Request r;
            r.kind = Request::TicketCheck;
            r.pin = QString::fromUtf8(m_buffer.mid(pinPrefix.size(), pinLength));
            m_buffer.remove(0, pinPrefix.size() + pinLength);
            requests.append(r);
            continue;
        }
        QByteArray rest = m_buffer.mid(seatPrefix.size());
        int blanks = 0;
        while (blanks < rest.size() && JsonScan::isBlank(rest.at(blanks)))
            ++blanks;
        rest.remove(0, blanks);
        const int length = objectLength(rest);
        if (length == 0)
            break;
        if (length < 0) {
            // Not an object: no answer, as ever; look for the next request after the prefix.
            m_buffer.remove(0, seatPrefix.size());
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(rest.left(length), &error);
        m_buffer.remove(0, seatPrefix.size() + blanks + length);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        Request r;
        r.kind = Request::SeatRequest;
        r.seat = doc.object();
        requests.append(r);
    }
    if (m_buffer.size() > maxPendingBytes) {
        m_buffer.clear();
        m_overflowed = true;
    }
    return requests;
}
