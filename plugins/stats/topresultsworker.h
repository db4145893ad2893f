#ifndef TOPRESULTSWORKER_H
#define TOPRESULTSWORKER_H

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Runs the lap-records query of one table on a thread of its own, with its own connection.
class TopResultsWorker : public QObject
{
    Q_OBJECT
public:
    TopResultsWorker();

    // The window of a records table around a date; "to" is the last millisecond in it.
    struct Window
    {
        QString kind;
        QString period;
        QDateTime from;
        QDateTime to;
    };
    static Window window(int rt, const QDateTime &startdt);
    static QString lapTimeText(int ms);

public Q_SLOTS:
    void openConnection();
    void closeConnection();
    void reloadResults(int rt, int limit, bool groupByName, QDateTime startdt, QDateTime enddt, int minimalTime);

Q_SIGNALS:
    void dataReady(QJsonObject res);

private:
    QString connectionName;
};

#endif // TOPRESULTSWORKER_H
