#ifndef MAINGUIPRINTPREPROCESSOR_H
#define MAINGUIPRINTPREPROCESSOR_H

#include "mainguirunlogmodel.h"
#include "mainguitopresultsmodel.h"
#include "runcommentsmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QThread>
#include <QVector>

namespace MainGui {

// Turns one run's results, laps, comments and best-of lists into a "print_results" event, on a
// thread of its own. The inputs are shared with that thread, so the setters that fill them
// refuse while a pass runs; the owner then tells the operator printing is busy.
class PrintPreprocessor : public QThread
{
    Q_OBJECT
public:
    explicit PrintPreprocessor(QObject *parent = nullptr);
    ~PrintPreprocessor() override;

    bool setResults(const QJsonArray &results);
    bool setLaps(const QVector<const RunLogItem *> &laps);
    bool setComments(const QList<RunCommentItem> &comments);
    bool setRunInfo(const QJsonObject &info);
    bool setTopList(const QList<TopResultItem> &list, const QString &period, int absoluteTop);
    void setPreview(bool on) { preview = on; }
    void setPrintBothSides(bool on) { printBothSides = on; }
    void setPrintCount(int count) { printCount = count > 0 ? count : 1; }
    void setSortType(int type) { sortType = type; }
    void setAdditionalData(const QJsonObject &data) { additionalData = data; }
    bool startProcessing();
    // The payload of one pass, as run() builds it (also callable directly in tests).
    QJsonObject buildPayload();

    QJsonObject printParams;

signals:
    void printRun(QString module, QString event, QJsonObject jsonData);

protected:
    void run() override;

private:
    QJsonArray runResultsQual;
    QJsonArray runResultsRace;
    QVector<RunLogItem> laps;
    QList<TopResultItem> topTodayList;
    QList<TopResultItem> topWeekList;
    QList<TopResultItem> topMonthList;
    QList<RunCommentItem> comments;
    int absoluteTopResult = 0;
    int printCount = 1;
    QJsonObject runInfo;
    bool preview = false;
    bool printBothSides = false;
    int sortType = 0;
    QJsonObject additionalData;
};

} // namespace MainGui

#endif // MAINGUIPRINTPREPROCESSOR_H
