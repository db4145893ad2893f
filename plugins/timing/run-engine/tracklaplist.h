#ifndef TRACKLAPLIST_H
#define TRACKLAPLIST_H

#include <QList>

class RunLap;

// A competitor's track laps in time order. Every change of the list moves its change count:
// the ranking keeps what it read of the newest lap while the count stands.
class TrackLapList
{
public:
    using const_iterator = QList<RunLap *>::const_iterator;

    operator const QList<RunLap *> &() const { return m_laps; }
    const QList<RunLap *> &list() const { return m_laps; }
    quint64 changes() const { return m_changes; }

    int size() const { return m_laps.size(); }
    bool isEmpty() const { return m_laps.isEmpty(); }
    RunLap *at(int i) const { return m_laps.at(i); }
    RunLap *first() const { return m_laps.first(); }
    RunLap *last() const { return m_laps.last(); }
    RunLap *value(int i) const { return m_laps.value(i); }
    int indexOf(const RunLap *l, int from = 0) const { return m_laps.indexOf(const_cast<RunLap *>(l), from); }
    bool contains(const RunLap *l) const { return m_laps.contains(const_cast<RunLap *>(l)); }
    const_iterator begin() const { return m_laps.constBegin(); }
    const_iterator end() const { return m_laps.constEnd(); }
    const_iterator cbegin() const { return m_laps.constBegin(); }
    const_iterator cend() const { return m_laps.constEnd(); }

    void insert(int i, RunLap *l) { ++m_changes; m_laps.insert(i, l); }
    int removeAll(RunLap *l) { ++m_changes; return m_laps.removeAll(l); }
    void move(int from, int to) { ++m_changes; m_laps.move(from, to); }
    void clear() { ++m_changes; m_laps.clear(); }

private:
    QList<RunLap *> m_laps;
    quint64 m_changes = 0;
};

#endif // TRACKLAPLIST_H
