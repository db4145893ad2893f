/*
 * Turns crash dumps in the logs folder, and the day logs that belong to them, into JSON upload
 * documents in the outbox folder. queue takes the date from each dump's name, derives the paths of
 * the two logs from it, wraps each readable file with uploadDocument and hands the result to
 * OutboxFile. The source files are only read, so a dump still present at a later call is queued
 * again under a new name.
 */
#include "crashreports.h"

#include "outboxfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace CrashReports {

QByteArray uploadDocument(const QString &fileName, const QByteArray &content)
{
    // The service reads the form once more, so a "+" of the base64 text must not turn
    // into a blank there.
    QString encoded = QString::fromLatin1(content.toBase64());
    encoded.replace(QLatin1Char('+'), QLatin1String("%2B"));
    const QJsonObject doc{{QStringLiteral("fileName"), fileName},
                          {QStringLiteral("crashReport"), true},
                          {QStringLiteral("fileContent"), encoded}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

int queue(const QString &logsDir, const QString &outboxDir)
{
    const QDir logs(logsDir);
    const QStringList dumps = logs.entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Time);
    // Day, month and year lead the name; the time after them does not matter.
    static const QRegularExpression pattern(QStringLiteral("^dump_(\\d+)_(\\d+)_(\\d+)"));
    int written = 0;
    for (const QString &dump : dumps) {
        const QRegularExpressionMatch m = pattern.match(dump);
        if (!m.hasMatch())
            continue;
        const int day = m.captured(1).toInt();
        const int month = m.captured(2).toInt();
        const int year = m.captured(3).toInt();
        // Zero padding makes the date match the log names: dump_5_3_2024_x.dmp gives 05_03_2024,
        // and so 2024/05_03_2024.alllog and the .syslog beside it.
        const QString dayName = QString::asprintf("%02d_%02d_%04d", day, month, year);
        const QString yearDir = QString::asprintf("%04d/", year);
        const QStringList files{dump, yearDir + dayName + QStringLiteral(".alllog"),
                                yearDir + dayName + QStringLiteral(".syslog")};
        for (const QString &relative : files) {
            QFile source(logs.filePath(relative));
            // A day without one of the logs is normal; the files that do open are still queued.
            if (!source.open(QIODevice::ReadOnly))
                continue;
            // Only the last part of the path is sent, so the year folder does not show in the
            // document.
            const QByteArray doc = uploadDocument(QFileInfo(relative).fileName(), source.readAll());
            const QString name = QStringLiteral("uploadfile_") + QUuid::createUuid().toString() + QStringLiteral(".dbwrite");
            QString error;
            if (OutboxFile::write(outboxDir, name, doc, &error))
                ++written;
            else
                qWarning("remote service: crash report %s not queued: %s", qPrintable(relative), qPrintable(error));
        }
    }
    return written;
}

} // namespace CrashReports
