#ifndef RACERUNS_H
#define RACERUNS_H

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The runs (heats) of a race in their order, with the counter that hands out race run ids.
// It owns the one walk over a run's record: a change finds the run, edits a copy of it (or of
// its seats) and writes it back here, so no other code indexes the runs array. Seats are kept
// as the run records carry them; what a seat means is the seating's business.
class RaceRuns
{
public:
    const QJsonArray &list() const { return mRuns; }
    int size() const { return mRuns.size(); }
    // The runs emptied; the id counter keeps counting unless restartIds.
    void clear(bool restartIds);
    int nextRaceRunId() const { return mNextRaceRunId; }

    // Adds a run (its record as stored or as the operator made it); returns its race run id.
    int add(const QJsonObject &record);
    // The settings written into the run; true when any value changed.
    bool update(int raceRunId, const QJsonObject &settings);
    void remove(int raceRunId);
    bool move(int from, int to);
    // The stored run's id and GUID; true when they changed.
    bool setRunId(int raceRunId, qint64 runId, const QString &runGuid);

    int index(int raceRunId) const;
    QJsonObject at(int index) const;
    QJsonObject run(int raceRunId) const;
    QJsonArray seats(int raceRunId) const;
    QJsonArray ofType(int type) const;
    // Run type by race run id, the first run of an id deciding.
    QHash<int, QString> runTypes() const;

    // The run with this id and its seats handed to edit and written back; false when there is
    // no such run (edit is not called).
    template<typename Edit>
    bool editSeats(int raceRunId, Edit edit)
    {
        const int r = index(raceRunId);
        if (r < 0)
            return false;
        QJsonObject run = mRuns.at(r).toObject();
        QJsonArray seats = run.value(seatsKey()).toArray();
        edit(run, seats);
        run.insert(seatsKey(), seats);
        mRuns.replace(r, run);
        return true;
    }
    // Every run's seats handed to edit; the runs it returns true for are written back.
    template<typename Edit>
    void editEachRunSeats(Edit edit)
    {
        for (int r = 0; r < mRuns.size(); ++r) {
            QJsonObject run = mRuns.at(r).toObject();
            QJsonArray seats = run.value(seatsKey()).toArray();
            if (!edit(run, seats))
                continue;
            run.insert(seatsKey(), seats);
            mRuns.replace(r, run);
        }
    }

    static QString seatsKey() { return QStringLiteral("preset"); }

private:
    QJsonArray mRuns;
    int mNextRaceRunId = 0;
};

#endif // RACERUNS_H
