#ifndef TRANSPONDERSSTATSCOLLECTOR_H
#define TRANSPONDERSSTATSCOLLECTOR_H

#include <QJsonObject>
#include <QObject>
#include <QThread>

// Summarises the transponders of the last week from the hits database for the online
// service: latest hit and average battery voltage in the window, all hits counted.
// Lives in a thread of its own; its connection is used only there.
class TranspondersStatsCollector : public QObject
{
    Q_OBJECT
public:
    TranspondersStatsCollector();
    ~TranspondersStatsCollector() override;

    static const QString connectionName;

    // The statistics of the hits database at file, bounds given as UTC; empty array when
    // no transponder has hits in the window or the file cannot be read.
    static QJsonObject collect(const QString &connection, const QDateTime &nowUtc);

Q_SIGNALS:
    void sendTranspondersStats(QJsonObject jsonData);

public Q_SLOTS:
    void updateTranspondersStats();

private:
    void openDatabase();
    void closeDatabase();

    QThread thread;
};

#endif // TRANSPONDERSSTATSCOLLECTOR_H
