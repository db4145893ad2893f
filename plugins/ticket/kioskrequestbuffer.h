#ifndef KIOSKREQUESTBUFFER_H
#define KIOSKREQUESTBUFFER_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <limits>

// What one kiosk connection has sent and not yet been answered. Kiosks write without any
// framing, so a request is taken once it is whole: "?p=" with its four PIN characters, or
// "setSeat=" with one complete JSON object. Bytes before a known prefix (a line end after the
// previous request, noise) are dropped.
class KioskRequestBuffer
{
public:
    static constexpr int maxPendingBytes = 4096;
    static constexpr int pinLength = 4;

    struct Request
    {
        enum Kind { TicketCheck, SeatRequest };
        Kind kind = TicketCheck;
        QString pin;
        QJsonObject seat;
    };

    // Adds what was read and returns the requests it completed, in order. A "setSeat=" whose
    // object is not valid JSON is dropped: it gets no answer. Past `limit` requests, the rest
    // are only framed and counted (skipped()), which costs next to nothing.
    QList<Request> feed(const QByteArray &bytes, int limit = std::numeric_limits<int>::max());
    // Whole requests the last feed took past its limit.
    int skipped() const { return m_skipped; }
    const QByteArray &pending() const { return m_buffer; }
    // True when the last feed went past the limit and the unfinished request was dropped.
    bool overflowed() const { return m_overflowed; }

private:
    // Length of the JSON object starting at text[from], 0 while it is incomplete, -1 when no
    // object starts there.
    static int objectLength(const QByteArray &text, int from);

    QByteArray m_buffer;
    bool m_overflowed = false;
    int m_skipped = 0;
};

#endif // KIOSKREQUESTBUFFER_H
