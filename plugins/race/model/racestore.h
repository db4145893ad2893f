#ifndef RACESTORE_H
#define RACESTORE_H

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The race's own connection to the main database and every statement it runs there: the
// "races" row of a race and the "points_schemes" table. It owns the connection and the
// transaction discipline (every write in one checked transaction, a failure rolled back and
// reported through the callback it was given), so no other race code holds SQL.
class RaceStore
{
public:
    using Reporter = std::function<void(const QString &)>;

    explicit RaceStore(const Reporter &report);
    ~RaceStore();
    RaceStore(const RaceStore &) = delete;
    RaceStore &operator=(const RaceStore &) = delete;

    // Connect options for connections opened after the call (tests open the file read-only).
    static void setConnectOptions(const QString &options);
    static QString mainDatabaseFile();

    // Runs statements in one transaction; false (reported) when any of them or the commit fails.
    bool transaction(const QString &what, const std::function<bool(QString *)> &statements);

    // Inside a transaction: a new empty row and its id.
    bool insertRaceRow(qint64 *raceId, QString *error);
    bool writeRaceRow(qint64 raceId, const QString &name, const QDateTime &date, const QJsonObject &record,
                      const QString &guid, QString *error);

    struct StoredRace
    {
        QString name;
        QDateTime date;
        QString guid;
        QByteArray data;
    };
    // False when the race has no row or could not be read (the latter reported).
    bool readRace(qint64 raceId, StoredRace *race);

    QMap<int, QJsonObject> readPointsSchemes();
    // The new scheme's id, -1 when it was not stored.
    int insertPointsScheme(const QString &name, const QString &script);
    void updatePointsScheme(int id, const QString &name, const QString &script);
    void deletePointsScheme(int id);

private:
    Reporter mReport;
    QSqlDatabase mDb;
    QString mConnectionName;
};

#endif // RACESTORE_H
