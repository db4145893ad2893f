#ifndef LOCALCLIENTSTORE_H
#define LOCALCLIENTSTORE_H

#include "dbwrite.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The desk's customers in the table clients: check-ins, names and the date of the
// last signed safety agreement, which stays valid for 365 days.
class LocalClientStore
{
public:
    using AnswerSink = std::function<void(const QJsonObject &answer)>;

    static constexpr double agreementValidDays = 365.0;

    // Works on the given connection; it must be used from the thread that opened it.
    // Failed write brackets are reported through report.
    explicit LocalClientStore(const QSqlDatabase &db, DbWrite::Reporter report = DbWrite::Reporter());

    // Handles one "update_local_client" request. The "local_client_data" answer, when
    // there is one, goes to sendAnswer; a check-in answers before it writes.
    void updateLocalClient(const QJsonObject &request, const AnswerSink &sendAnswer);

    // -1 when the request names no customer ("clientId", else "racerId", as a whole number).
    static int requestClientId(const QJsonObject &request);
    // Parts joined by one blank, empty ones left out.
    static QString joinName(const QStringList &parts);

private:
    void signAgreement(int clientId, const AnswerSink &sendAnswer);
    void checkIn(int clientId, const QJsonObject &request, const AnswerSink &sendAnswer);
    // Days since the stored signature; false when there is no row. NULL days give a
    // negative "days" value with *signedAtAll false.
    bool readAgreement(int clientId, bool *signedAtAll, double *days);
    QSqlDatabase db;
    DbWrite::Reporter report;
};

#endif // LOCALCLIENTSTORE_H
