#ifndef PAYMENTDBUPDATER_H
#define PAYMENTDBUPDATER_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

// Writes the desk's payments into the main database and reports them to the remote service.
// Lives in a thread of its own for the life of the desk form; reached only by queued calls.
class PaymentDbUpdater : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *connectionName = "paymentDbUpdater";

    explicit PaymentDbUpdater(QObject *parent = nullptr);
    ~PaymentDbUpdater() override;

    // Moves the worker to its thread and starts it; dbFile empty: the main database.
    void start(const QString &dbFile = QString());
    QThread *thread() { return &m_thread; }

signals:
    void remotePaymentsUpdated(QJsonObject json);

public slots:
    void openDatabase();
    void closeDatabase();
    void updateApiKey(QJsonObject json);
    void updatePaymentsData(QJsonObject json);
    void updatePayment(QJsonObject json);

private:
    QThread m_thread;
    QSqlDatabase m_db;
    QJsonArray m_pending;
    QString m_apiKey;
    QString m_dbFile;
};

#endif // PAYMENTDBUPDATER_H
