/*
 * Turns a stored run's results, laps and comments into one JSON object for printing. setResults
 * prepares two sorted row lists, and buildPayload starts from them, so the setters have to run
 * first. The laps are grouped by competitor, hung on that competitor's rows in both lists and sent
 * along with the run's details. emitPrint comes last: it builds the payload, emits it and ends the
 * thread's event loop.
 */
#include "printpreprocessor.h"

#include <QHash>
#include <QVector>

#include <algorithm>

namespace {

// Works on copies of the rows. The values under diffKey and gapKey are repeated under the common
// keys diff and gap, so both tables can be read the same way. A row without diffKey ends up
// without diff, since inserting an undefined value removes the key.
QJsonArray sortedBy(const QJsonArray &rows, const QString &posKey, const QString &diffKey, const QString &gapKey)
{
    QVector<QJsonObject> list;
    list.reserve(rows.size());
    for (const QJsonValue &v : rows) {
        QJsonObject row = v.toObject();
        row.insert(QStringLiteral("diff"), row.value(diffKey));
        row.insert(QStringLiteral("gap"), row.value(gapKey));
        list.append(row);
    }
    // Stable, so rows with equal positions keep their incoming order. A row without a position
    // counts as 0 and goes first: 2, none, 1 becomes none, 1, 2.
    std::stable_sort(list.begin(), list.end(), [&posKey](const QJsonObject &a, const QJsonObject &b) {
        return a.value(posKey).toInt(0) < b.value(posKey).toInt(0);
    });
    QJsonArray out;
    for (const QJsonObject &row : qAsConst(list))
        out.append(row);
    return out;
}

} // namespace

PrintPreprocessor::PrintPreprocessor(QObject *parent)
    : QThread(parent)
{
}

void PrintPreprocessor::setResults(const QJsonArray &results)
{
    if (results.isEmpty()) {
        qualResults = QJsonArray();
        raceResults = QJsonArray();
        return;
    }
    qualResults = sortedBy(results, QStringLiteral("qualPos"), QStringLiteral("qualDiff"), QStringLiteral("qualGap"));
    raceResults = sortedBy(results, QStringLiteral("racePos"), QStringLiteral("raceDiff"), QStringLiteral("raceGap"));
}

bool PrintPreprocessor::printableLap(const QJsonObject &lap)
{
    // A missing lapTime reads as 0, so such a lap is left out as well.
    if (lap.value(QStringLiteral("lapTime")).toDouble(0) == 0)
        return false;
    return !lap.value(QStringLiteral("lapType")).toArray().contains(QStringLiteral("DELETED"));
}

QJsonObject PrintPreprocessor::buildPayload() const
{
    // Laps by competitor, in the run's order; laps without a competitor go nowhere.
    QHash<int, QJsonArray> byCompetitor;
    for (const QJsonValue &v : laps) {
        const QJsonObject lap = v.toObject();
        const int competitorId = lap.value(QStringLiteral("competitorId")).toInt(-1);
        if (competitorId == -1 || !printableLap(lap))
            continue;
        byCompetitor[competitorId].append(lap);
    }

    QJsonArray race = raceResults;
    QJsonArray qual = qualResults;
    int maxLapsCount = 0;
    for (int i = 0; i < race.size(); ++i) {
        QJsonObject row = race.at(i).toObject();
        const int competitorId = row.value(QStringLiteral("competitorId")).toInt(-1);
        // Laps with id -1 were skipped above, so a row without a competitor finds nothing here. It
        // stays in the table without a lapsList, like a competitor with no printable laps.
        const auto it = byCompetitor.constFind(competitorId);
        if (it == byCompetitor.constEnd() || it.value().isEmpty())
            continue;
        row.insert(QStringLiteral("lapsList"), it.value());
        // row is a copy, so the laps reach the array only through replace.
        race.replace(i, row);
        // The longest list counts: lists of 12 and 15 laps give 15, and no printable laps at all
        // leave 0.
        maxLapsCount = qMax(maxLapsCount, int(it.value().size()));
        // The same competitor stands at another index in this order, so the row is searched by id.
        for (int j = 0; j < qual.size(); ++j) {
            QJsonObject q = qual.at(j).toObject();
            if (q.value(QStringLiteral("competitorId")).toInt(-1) == competitorId) {
                q.insert(QStringLiteral("lapsList"), it.value());
                qual.replace(j, q);
                break;
            }
        }
    }

    QJsonObject payload;
    payload.insert(QStringLiteral("runName"), runInfo.value(QStringLiteral("runName")));
    payload.insert(QStringLiteral("raceName"), runInfo.value(QStringLiteral("raceName")));
    payload.insert(QStringLiteral("runStartTs"), runInfo.value(QStringLiteral("runStartTs")));
    payload.insert(QStringLiteral("runResultsQual"), qual);
    payload.insert(QStringLiteral("runResultsRace"), race);
    payload.insert(QStringLiteral("maxLapsCount"), maxLapsCount);
    payload.insert(QStringLiteral("runComments"), comments);
    payload.insert(QStringLiteral("absoluteTopResult"), absoluteTopResult);
    payload.insert(QStringLiteral("topTodayList"), topToday);
    payload.insert(QStringLiteral("printCount"), printCount);
    payload.insert(QStringLiteral("preview"), preview);
    payload.insert(QStringLiteral("sortType"), sortMode);
    payload.insert(QStringLiteral("additionalData"), additionalData);
    payload.insert(QStringLiteral("printParams"), printParams);
    return payload;
}

void PrintPreprocessor::emitPrint()
{
    // Emitted before quit, because startPrint ties the thread's finished signal to the worker's
    // deletion.
    emit printRun(QStringLiteral("print_preprocessor"), QStringLiteral("print_results"), buildPayload());
    quit();
}
