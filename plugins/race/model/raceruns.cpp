// The runs of a race: their records, order and ids.
#include "raceruns.h"

#include "racejson.h"

#include <QRegularExpression>
#include <QStringList>

using namespace RaceJson;

// Keeping the counter stops a run added later from getting the id of a run that was emptied here.
void RaceRuns::clear(bool restartIds)
{
    mRuns = QJsonArray();
    if (restartIds)
        mNextRaceRunId = 0;
}

// A record that brings its own id keeps it and lifts the counter past it: id 7 with the counter at
// 3 leaves the counter at 8, the id of the next run that comes without one. A lower id leaves the
// counter alone.
int RaceRuns::add(const QJsonObject &record)
{
    int id;
    if (record.contains(QStringLiteral("raceRunId"))) {
        id = toInt(record.value(QStringLiteral("raceRunId")), 0);
        if (id >= mNextRaceRunId)
            mNextRaceRunId = id + 1;
    } else {
        id = mNextRaceRunId++;
    }
    QJsonObject run = record;
    if (run.contains(seatsKey())) {
        QJsonArray preset = run.value(seatsKey()).toArray();
        for (int i = 0; i < preset.size(); ++i) {
            QJsonObject seat = preset.at(i).toObject();
            // Only a seat with a kart loses its transponderId; a seat whose carId is -1 keeps the
            // one it came with.
            if (intOf(seat, QStringLiteral("carId")) != -1 && seat.contains(QStringLiteral("transponderId"))) {
                seat.remove(QStringLiteral("transponderId"));
                preset.replace(i, seat);
            }
        }
        run.insert(seatsKey(), preset);
    }
    run.insert(QStringLiteral("raceRunId"), id);
    run.insert(QStringLiteral("runGuid"), record.value(QStringLiteral("runGuid")).toString());
    if (!run.contains(QStringLiteral("shortRunName"))) {
        // The first alternative takes the first visible character of the name, the second each one
        // that follows blanks. Just one group captures per match, hence lastCapturedIndex below:
        // "Free Practice 2" gives "FP2".
        static const QRegularExpression initials(QStringLiteral("^\\s*(\\S{1})|\\s+(\\S{1})"));
        QString shortName;
        auto it = initials.globalMatch(strOf(run, QStringLiteral("runName")));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            shortName += m.captured(m.lastCapturedIndex());
        }
        run.insert(QStringLiteral("shortRunName"), shortName);
    }
    mRuns.append(run);
    return id;
}

bool RaceRuns::update(int raceRunId, const QJsonObject &settings)
{
    QJsonObject copy = settings;
    // Overwrites any raceRunId in the settings, so an update cannot give the run another id. Keys
    // the settings lack stay in the run as they are.
    copy.insert(QStringLiteral("raceRunId"), raceRunId);
    const int i = index(raceRunId);
    if (i < 0)
        return false;
    QJsonObject run = mRuns.at(i).toObject();
    bool changed = false;
    for (auto it = copy.constBegin(); it != copy.constEnd(); ++it) {
        if (run.value(it.key()) != it.value() || !run.contains(it.key())) {
            run.insert(it.key(), it.value());
            changed = true;
        }
    }
    mRuns.replace(i, run);
    return changed;
}

void RaceRuns::remove(int raceRunId)
{
    const int i = index(raceRunId);
    if (i >= 0)
        mRuns.removeAt(i);
}

// The target counts with the run already taken out: of A B C D, moving 0 to 2 gives B C A D. A
// target past the end means last, a negative one first.
bool RaceRuns::move(int from, int to)
{
    if (from < 0 || from >= mRuns.size())
        return false;
    int target = to < mRuns.size() ? to : mRuns.size() - 1;
    const QJsonValue run = mRuns.takeAt(from);
    if (target < 0)
        target = 0;
    mRuns.insert(qMin(target, mRuns.size()), run);
    return true;
}

bool RaceRuns::setRunId(int raceRunId, qint64 runId, const QString &runGuid)
{
    const int i = index(raceRunId);
    if (i < 0)
        return false;
    QJsonObject run = mRuns.at(i).toObject();
    // Must be read before the inserts below overwrite the old values. The id is kept as a double,
    // which holds whole numbers exactly up to 2^53.
    const bool same = run.value(QStringLiteral("runGuid")) == QJsonValue(runGuid)
        && run.value(QStringLiteral("runId")) == QJsonValue(double(runId));
    run.insert(QStringLiteral("runGuid"), runGuid);
    run.insert(QStringLiteral("runId"), double(runId));
    mRuns.replace(i, run);
    return !same;
}

// The first run with the id wins. The other methods build on the -1 for an unknown id: at turns it
// into an empty object, so run and seats come back empty instead of failing.
int RaceRuns::index(int raceRunId) const
{
    const QJsonValue id(raceRunId);
    for (int i = 0; i < mRuns.size(); ++i) {
        if (mRuns.at(i).toObject().value(QStringLiteral("raceRunId")) == id)
            return i;
    }
    return -1;
}

QJsonObject RaceRuns::at(int index) const
{
    return index >= 0 && index < mRuns.size() ? mRuns.at(index).toObject() : QJsonObject();
}

QJsonObject RaceRuns::run(int raceRunId) const
{
    return at(index(raceRunId));
}

QJsonArray RaceRuns::seats(int raceRunId) const
{
    return run(raceRunId).value(seatsKey()).toArray();
}

// Types 0, 1 and 2 pick practice, qualify and race; any other number picks the runs that have no
// runType key at all.
QJsonArray RaceRuns::ofType(int type) const
{
    static const QStringList types{QStringLiteral("practice"), QStringLiteral("qualify"), QStringLiteral("race")};
    QJsonArray out;
    for (const QJsonValue &v : mRuns) {
        const QJsonObject run = v.toObject();
        if (type >= 0 && type < types.size()) {
            if (run.value(QStringLiteral("runType")) == QJsonValue(types.at(type)))
                out.append(v);
        } else if (!run.contains(QStringLiteral("runType"))) {
            out.append(v);
        }
    }
    return out;
}

QHash<int, QString> RaceRuns::runTypes() const
{
    QHash<int, QString> types;
    for (const QJsonValue &v : mRuns) {
        const QJsonObject run = v.toObject();
        const int id = intOf(run, QStringLiteral("raceRunId"));
        if (!types.contains(id))
            types.insert(id, strOf(run, QStringLiteral("runType")));
    }
    return types;
}
