#ifndef KIOSKREQUESTBUFFER_H
#define KIOSKREQUESTBUFFER_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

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
    // object is not valid JSON is dropped: it gets no answer.
    QList<Request> feed(const QByteArray &bytes);
    const QByteArray &pending() const { return m_buffer; }
    // True when the last feed went past the limit and the unfinished request was dropped.
    bool overflowed() const { return m_overflowed; }

private:
    // Length of the JSON object at the start of text, 0 while it is incomplete, -1 when text does
    // not start with an object.
    static int objectLength(const QByteArray &text);

    QByteArray m_buffer;
    bool m_overflowed = false;
};

#endif // KIOSKREQUESTBUFFER_H
