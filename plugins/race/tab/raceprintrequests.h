#ifndef RACEPRINTREQUESTS_H
#define RACEPRINTREQUESTS_H

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class RaceResultsModel;

// The pages the race tab prints, as "print_document" requests: the combined race results (its
// columns, captions, widths and cell types, one flat row object per row for the export) and a
// run's starting list. It owns the layout of those pages and nothing else: the tab hands it the
// results model or the seats and sends what comes back.
class RacePrintRequests
{
public:
    static QJsonObject raceResults(const RaceResultsModel &model, const QString &raceName, const QDateTime &raceDate);
    // The seats in seating order; a seat's place is its index.
    static QJsonObject startingList(const QJsonArray &seats, const QString &raceName, const QString &runName,
                                    const QDateTime &raceDate);
};

#endif // RACEPRINTREQUESTS_H
