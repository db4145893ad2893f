#ifndef PRINTPREPROCESSOR_H
#define PRINTPREPROCESSOR_H

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QThread>

// Builds the "print_results" data set of a stored run. The thread only runs an event loop: its
// started signal is the cue for the owner to fill the setters and call emitPrint() in its own
// thread, which then ends the loop.
class PrintPreprocessor : public QThread
{
    Q_OBJECT
public:
    explicit PrintPreprocessor(QObject *parent = nullptr);

    // Keeps two copies of the rows, one ordered by "qualPos", one by "racePos".
    void setResults(const QJsonArray &results);
    void setLaps(const QJsonArray &list) { laps = list; }
    void setComments(const QJsonArray &list) { comments = list; }
    void setTopToday(const QJsonArray &list, qint64 absoluteTop)
    {
        topToday = list;
        absoluteTopResult = absoluteTop;
    }
    void setRunInfo(const QJsonObject &info) { runInfo = info; }
    void setSortMode(int mode) { sortMode = mode; }

    QJsonObject printParams;

    // The payload of "print_results".
    QJsonObject buildPayload() const;
    // Emits printRun with the payload and stops the thread's event loop.
    void emitPrint();

    // The laps of one competitor that go on paper: no zero-time or deleted laps.
    static bool printableLap(const QJsonObject &lap);

signals:
    void printRun(QString module, QString event, QJsonObject jsonData);

private:

    QJsonArray qualResults;
    QJsonArray raceResults;
    QJsonArray laps;
    QJsonArray comments;
    QJsonArray topToday;
    qint64 absoluteTopResult = 0;
    int printCount = 1;
    QJsonObject runInfo;
    int sortMode = 0;
    QJsonObject additionalData;
    bool preview = false;
};

#endif // PRINTPREPROCESSOR_H
