/*
 * Appends log events to a file from a thread of its own, masking secret values in their JSON data
 * first. The constructor starts the thread and moves the object into it, so queued calls to
 * writeLogEvent() run there one after another. The destructor lets the queue drain before it stops
 * the thread.
 */
#include "syslogwriter.h"

#include <lapvaneclock.h>
#include <lapvanepaths.h>
#include <syslogline.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>

namespace {

const QString secretMask = QStringLiteral("***");

// Compares whole names without regard to case: "Token" matches, "tokenId" does not.
bool isSecretKey(const QString &key)
{
    static const QStringList secretKeys = {
        QStringLiteral("password"), QStringLiteral("token"), QStringLiteral("apiKey"),
        QStringLiteral("authCode"), QStringLiteral("cashierToken"), QStringLiteral("accessCode")};
    for (const QString &secret : secretKeys) {
        if (key.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Declared ahead because maskArray() and maskValue() call each other, which lets masking reach
// objects nested in arrays.
QJsonValue maskValue(const QJsonValue &value);

QJsonArray maskArray(const QJsonArray &array)
{
    QJsonArray result;
    for (const QJsonValue &v : array)
        result.append(maskValue(v));
    return result;
}

QJsonValue maskValue(const QJsonValue &value)
{
    if (value.isObject())
        return SysLogWriter::maskSecrets(value.toObject());
    if (value.isArray())
        return maskArray(value.toArray());
    return value;
}

} // namespace

SysLogWriter::SysLogWriter()
{
    thread = new QThread();
    thread->setObjectName(QStringLiteral("SysLogWriter"));
    moveToThread(thread);
    // started is emitted in the new thread before its event loop runs, so the start line comes
    // ahead of queued events. Connecting before start() makes sure it is not missed.
    connect(thread, &QThread::started, this, &SysLogWriter::writeStartLine);
    thread->start();
}

SysLogWriter::~SysLogWriter()
{
    // Quit from inside the writer's thread, behind the lines already queued, so every
    // line handed over before shutdown still reaches the file.
    QThread *t = thread;
    QMetaObject::invokeMethod(this, [t] { t->quit(); }, Qt::QueuedConnection);
    // The thread must have ended before it is deleted. Destroy the writer from another thread, as
    // a thread cannot wait for itself.
    thread->wait();
    delete thread;
}

QString SysLogWriter::logFilePath(const QDateTime &now)
{
    return SysLogLine::filePath(now);
}

QString SysLogWriter::escapeLogStr(const QString &logStr)
{
    return SysLogLine::escape(logStr);
}

// Keys stay and a secret's whole value is replaced, even an object; null stays null, showing that
// nothing was set. {"token":"x","user":{"Password":null}} becomes
// {"token":"***","user":{"Password":null}}.
QJsonObject SysLogWriter::maskSecrets(const QJsonObject &logData)
{
    QJsonObject result;
    for (auto it = logData.constBegin(); it != logData.constEnd(); ++it) {
        if (isSecretKey(it.key()) && !it.value().isNull())
            result.insert(it.key(), secretMask);
        else
            result.insert(it.key(), maskValue(it.value()));
    }
    return result;
}

QByteArray SysLogWriter::formatLine(const QDateTime &logDt, const QString &logStr,
                                    const QJsonObject &logData)
{
    return SysLogLine::format(logDt, logStr, QJsonDocument(maskSecrets(logData)).toJson(QJsonDocument::Compact));
}

void SysLogWriter::writeLogEvent(QDateTime logDt, QString logStr, QJsonObject logData)
{
    // The file is the one of the moment of writing, not of the event's time stamp.
    const QDateTime now = LapvaneClock::currentDateTime();
    // Directory and file name both come from the same now, so they agree even when the year
    // changes during the call.
    const QString yearDir = LapvanePaths::logsYearDir(now.date());
    if (!LapvanePaths::ensureDir(yearDir)) {
        qWarning() << "SysLogWriter: cannot create" << yearDir;
        return;
    }
    QFile file(logFilePath(now));
    // Opened and closed for each line, so no handle is held between events. If opening fails, this
    // line is dropped with a warning and the next event tries again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning() << "SysLogWriter: cannot open" << file.fileName() << file.errorString();
        return;
    }
    file.write(formatLine(logDt, logStr, logData));
    file.close();
}

void SysLogWriter::writeStartLine()
{
    writeLogEvent(LapvaneClock::currentDateTime(), QStringLiteral("Sys log started."), QJsonObject());
}
