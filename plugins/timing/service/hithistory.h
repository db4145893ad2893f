#ifndef HITHISTORY_H
#define HITHISTORY_H

#include <QList>
#include <QtGlobal>

struct HitHistoryItem
{
    qint32 transponderId = 0;
    qint64 timestamp = 0; // ms since the epoch, decoder time
    qint32 laneId = 0;
};

// Passings already sent to the control clients, oldest first. A decoder and its
// retranslators can report one crossing several times; a repeat of the same transponder
// on the same line within the repeat window is not sent again.
class HitHistory
{
public:
    static constexpr qint64 RepeatWindowMs = 3000;
    static constexpr qint64 KeepMs = 7200;

    // False for a repeat (the history is then left as it was); true when the passing is
    // new, after recording it.
    bool accept(qint32 transponderId, qint64 timestamp, qint32 laneId);

    int size() const { return m_items.size(); }
    const QList<HitHistoryItem> &items() const { return m_items; }

private:
    QList<HitHistoryItem> m_items;
};

#endif // HITHISTORY_H
