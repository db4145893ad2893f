#include "paymentdbupdater.h"

#include "dbwrite.h"
#include "pricesmodel.h"

PaymentDbUpdater::PaymentDbUpdater(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("paymentDbUpdater"));
}

PaymentDbUpdater::~PaymentDbUpdater()
{
    m_thread.quit();
    m_thread.wait();
}

void PaymentDbUpdater::start(const QString &dbFile)
{
    m_dbFile = dbFile.isEmpty() ? PricesModel::defaultDbFile() : dbFile;
    connect(&m_thread, &QThread::started, this, &PaymentDbUpdater::openDatabase);
    connect(&m_thread, &QThread::finished, this, &PaymentDbUpdater::closeDatabase, Qt::DirectConnection);
    moveToThread(&m_thread);
    m_thread.start();
}

void PaymentDbUpdater::openDatabase()
{
    m_db = DbWrite::openConnection(QLatin1String(connectionName), m_dbFile,
                                   [](const QString &m) { qWarning("payments: %s", qPrintable(m)); });
}

void PaymentDbUpdater::closeDatabase()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
}

void PaymentDbUpdater::updateApiKey(QJsonObject json)
{
    m_apiKey = json.value(QStringLiteral("apiKey")).toString();
}

void PaymentDbUpdater::updatePaymentsData(QJsonObject json)
{
    Q_UNUSED(json)
}

void PaymentDbUpdater::updatePayment(QJsonObject json)
{
    Q_UNUSED(json)
}
