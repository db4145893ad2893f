#ifndef STORAGETRANSACTION_H
#define STORAGETRANSACTION_H

#include <QString>

class QSqlQuery;

// "BEGIN IMMEDIATE" and "COMMIT" for every write of the timing plug-in. Both are repeated
// every 100 ms while another connection holds the file, but only up to waitLimitMs in all,
// so a file that stays locked or read-only ends the save with an error instead of a hang.
// With use off nothing is executed and the result is true.
namespace StorageTransaction {
const int RetryStepMs = 100;
const int DefaultWaitLimitMs = 30000;

bool beginTransaction(QSqlQuery &q, bool use, const QString &label, int waitLimitMs = DefaultWaitLimitMs);
bool commitTransaction(QSqlQuery &q, bool use, const QString &label, int waitLimitMs = DefaultWaitLimitMs);
// Best effort; the error of the failed statement is what gets reported.
void rollbackTransaction(QSqlQuery &q, const QString &label);
} // namespace StorageTransaction

#endif // STORAGETRANSACTION_H
