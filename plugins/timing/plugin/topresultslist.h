#ifndef TOPRESULTSLIST_H
#define TOPRESULTSLIST_H

// The day, week and month best-lap lists kept up to date from the live results updates.
// A results update carries every row of its run on every passing, but a row's best lap and
// names rarely change: a list is merged again only when what the update puts into it changed.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

// What one results update puts into the lists: its run and its rows with a best lap, in
// best-lap order (rows of equal laps in their order in the update).
class TopRunEntries
{
public:
    // previous: the entries of the update before, whose built list entries are taken over
    // for the rows that did not change.
    TopRunEntries(const QJsonObject &update, bool active, const TopRunEntries *previous = nullptr);
    TopRunEntries() = default;

    // Same run and flags.
    bool sameRunAs(const TopRunEntries &other) const;
    // Made one from the other with every row the same (and so on back).
    bool sameRowsAs(const TopRunEntries &other) const;

    struct Row
    {
        qint64 lapTime = 0;
        QJsonValue bestLapTime, competitorId, model, name, num;
        QJsonObject entry; // the list entry, built once
        bool sameAs(const Row &other) const;
    };

    QString guid;
    int runId = -1;
    QJsonValue runIdValue;    // undefined when the update has none
    QJsonValue runStartValue; // likewise
    qint64 timestamp = 0;
    bool active = false;
    QVector<Row> rows;

private:
    quint64 m_rowsVersion = 0;
};

class TopResultsList
{
public:
    static const int Size = 100;

    // Starts again from a list that came from elsewhere (the stored lists).
    void reset(const QJsonArray &list);
    const QJsonArray &list() const { return m_list; }

    // Merges an update in; false when the list is unchanged by it.
    bool merge(const TopRunEntries &run, qint64 periodStart);

    // The whole merge, from the list and the update as they are: the entries of other runs
    // (no longer active) and the update's rows with a best lap, those of the period only, by
    // lap time (earlier entries first on a tie), the first Size.
    static QJsonArray mergeFull(const QJsonArray &list, const QJsonObject &update, qint64 periodStart, bool active);

    static qint64 lapTimeOf(const QJsonObject &entry);

private:
    struct Entry
    {
        qint64 lapTime;
        QJsonObject object;
    };
    void take(const QVector<Entry> &others, const TopRunEntries &run, bool withRun);

    QJsonArray m_list;
    // What the list was last merged from: its entries of other runs, in list order, and
    // the run merged into it. Valid only while m_primed.
    bool m_primed = false;
    qint64 m_periodStart = 0;
    QVector<Entry> m_others;
    TopRunEntries m_run;
};

#endif // TOPRESULTSLIST_H
