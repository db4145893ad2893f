#ifndef CRASHREPORTS_H
#define CRASHREPORTS_H

#include <QString>

// Crash dumps still lying in the logs folder go to the outbox as upload files, each with
// the run-journal and system day logs of its day. The dumps stay until the service
// confirms one; day logs are never touched.
namespace CrashReports {

// Returns the number of upload files written.
int queue(const QString &logsDir, const QString &outboxDir);

// The document of one upload file: name, flag, base64 content with "+" as "%2B".
QByteArray uploadDocument(const QString &fileName, const QByteArray &content);

} // namespace CrashReports

#endif // CRASHREPORTS_H
