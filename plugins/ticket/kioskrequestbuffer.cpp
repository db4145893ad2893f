#include "kioskrequestbuffer.h"

#include "jsonscan.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QByteArray pinPrefix("?p=");
const QByteArray seatPrefix("setSeat=");
} // namespace

int KioskRequestBuffer::objectLength(const QByteArray &text, int from)
{
    if (from >= text.size())
        return 0;
    if (text.at(from) != '{')
        return -1;
    const int end = JsonScan::valueEnd(text, from);
    return end < 0 ? 0 : end - from;
}

QList<KioskRequestBuffer::Request> KioskRequestBuffer::feed(const QByteArray &bytes, int limit)
{
    QList<Request> requests;
    m_overflowed = false;
    m_skipped = 0;
    m_buffer.append(bytes);
    const int size = m_buffer.size();
    // The buffer is walked once and trimmed once: a flood of requests in one read costs the
    // same per request as a single one. Where a prefix was found is kept until it is passed,
    // so a prefix that does not occur is searched for only once.
    int pos = 0;
    int pinAt = -2;
    int seatAt = -2;
    for (;;) {
        if (pinAt != -1 && pinAt < pos)
            pinAt = m_buffer.indexOf(pinPrefix, pos);
        if (seatAt != -1 && seatAt < pos)
            seatAt = m_buffer.indexOf(seatPrefix, pos);
        if (pinAt < 0 && seatAt < 0) {
            // Keep a tail that may still become a prefix.
            int keep = 0;
            for (const QByteArray &prefix : {pinPrefix, seatPrefix}) {
                for (int n = qMin(prefix.size() - 1, size - pos); n > keep; --n) {
                    if (m_buffer.endsWith(prefix.left(n))) {
                        keep = n;
                        break;
                    }
                }
            }
            pos = size - keep;
            break;
        }
        const bool pin = seatAt < 0 || (pinAt >= 0 && pinAt < seatAt);
        pos = pin ? pinAt : seatAt;
        if (pin) {
            if (size - pos < pinPrefix.size() + pinLength)
                break;
            if (requests.size() >= limit) {
                ++m_skipped;
                pos += pinPrefix.size() + pinLength;
                continue;
            }
            Request r;
            r.kind = Request::TicketCheck;
            r.pin = QString::fromUtf8(m_buffer.constData() + pos + pinPrefix.size(), pinLength);
            pos += pinPrefix.size() + pinLength;
            requests.append(r);
            continue;
        }
        int at = pos + seatPrefix.size();
        while (at < size && JsonScan::isBlank(m_buffer.at(at)))
            ++at;
        const int length = objectLength(m_buffer, at);
        if (length == 0)
            break;
        if (length < 0) {
            // Not an object: no answer, as ever; look for the next request after the prefix.
            pos += seatPrefix.size();
            continue;
        }
        if (requests.size() >= limit) {
            ++m_skipped;
            pos = at + length;
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(at, length), &error);
        pos = at + length;
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        Request r;
        r.kind = Request::SeatRequest;
        r.seat = doc.object();
        requests.append(r);
    }
    m_buffer.remove(0, pos);
    if (m_buffer.size() > maxPendingBytes) {
        m_buffer.clear();
        m_overflowed = true;
    }
    return requests;
}
