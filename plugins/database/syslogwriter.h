#ifndef SYSLOGWRITER_H
#define SYSLOGWRITER_H

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QThread;

// Appends the lines of the system log to the file of the day
// (Logs/yyyy/dd_MM_yyyy.syslog) from a thread of its own. Calls of writeLogEvent
// arrive queued, so lines are written one after another and never interleave.
class SysLogWriter : public QObject
{
    Q_OBJECT
public:
    SysLogWriter();
    ~SysLogWriter() override;

    // Path of the file a line written at `now` goes to.
    static QString logFilePath(const QDateTime &now);
    // One finished line: time stamp, text (CR, LF and TAB escaped so one event stays
    // one line), a tab, the data as compact JSON with secret values masked, "\r\n".
    static QByteArray formatLine(const QDateTime &logDt, const QString &logStr,
                                 const QJsonObject &logData);
    static QString escapeLogStr(const QString &logStr);
    // Kiosk and remote payloads carry passwords and tokens; they never reach the file.
    static QJsonObject maskSecrets(const QJsonObject &logData);

public Q_SLOTS:
    void writeLogEvent(QDateTime logDt, QString logStr, QJsonObject logData);

private Q_SLOTS:
    void writeStartLine();

private:
    QThread *thread = nullptr;
};

#endif // SYSLOGWRITER_H
