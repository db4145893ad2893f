#include "damagedfile.h"

#include "jsonscan.h"
#include "safefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <unistd.h>

namespace DamagedFile {

QString freeName(const QString &file, const QDateTime &now, const QStringList &sidecarSuffixes)
{
    // Written without QLocale (its system locale is shared with other threads) and never
    // undated: a time that could not be worked out falls back to UTC.
    const QDateTime at = now.isValid() ? now : QDateTime::currentDateTimeUtc();
    const QDate d = at.date();
    const QTime t = at.time();
    const QString base = file + QStringLiteral("_damaged_")
        + QString::asprintf("%04d-%02d-%02d_%02d-%02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    auto taken = [&sidecarSuffixes](const QString &candidate) {
        if (QFileInfo::exists(candidate))
            return true;
        for (const QString &suffix : sidecarSuffixes) {
            if (QFileInfo::exists(candidate + suffix))
                return true;
        }
        return false;
    };
    if (!taken(base))
        return base;
    for (int n = 2; n < 1000; ++n) {
        const QString candidate = base + QStringLiteral("_%1").arg(n);
        if (!taken(candidate))
            return candidate;
    }
    return QString();
}

namespace {

// A second name for file (a hard link), or a copy where links are refused.
bool keepCopy(const QString &file, const QString &target, QString *error)
{
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0) {
        SafeFile::syncFolderOf(target);
        return true;
    }
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    return SafeFile::write(target, source.readAll(), error);
}

// Where the report of a file set aside as target waits until it is told.
QString recordOf(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".unreported");
}

const QString keyMovedTo = QStringLiteral("movedTo");
const QString keyMessage = QStringLiteral("message");
const QString keyEvent = QStringLiteral("event");
const QString keyReport = QStringLiteral("report");

// The records of files set aside from file and not told yet, as they were written; a record
// whose file was never set aside (a crash between the two) is dropped.
QList<Unreported> recordsOf(const QString &file)
{
    QList<Unreported> found;
    const QFileInfo info(file);
    QDir folder(info.absolutePath());
    const QStringList records = folder.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral("_damaged_*.unreported")},
                                                 QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : records) {
        const QString path = folder.filePath(name);
        QFile f(path);
        const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
        f.close();
        Unreported u{doc.object().value(keyEvent).toString(), doc.object().value(keyReport).toObject()};
        const QString movedTo = u.report.value(keyMovedTo).toString();
        // Only records of this file, of a copy that is really there (written whole, so a record
        // that cannot be read was not written by a finished write).
        if (u.event.isEmpty() || movedTo.isEmpty() || recordOf(movedTo) != QFileInfo(path).absoluteFilePath()
            || !QFileInfo::exists(movedTo)) {
            qWarning("%s: dropped, no file set aside goes with it", qPrintable(path));
            QFile::remove(path);
            continue;
        }
        found.append(u);
    }
    return found;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of file as it is now that an earlier start kept and never told of: it died after the
// copy and before it replaced the file. That copy serves again rather than a second one.
QString untoldCopyOf(const QString &file)
{
    const QByteArray now = bytesOf(file);
    for (const Unreported &u : recordsOf(file)) {
        const QString copy = u.report.value(keyMovedTo).toString();
        if (u.report.value(QStringLiteral("copy")).toBool() && bytesOf(copy) == now)
            return copy;
    }
    return QString();
}

QJsonObject putAside(const QString &file, const QString &reason, int kept, const QDateTime &now, bool copy,
                     const QJsonObject &extra, const QString &eventName)
{
    QJsonObject report{{QStringLiteral("file"), file},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("kept"), kept}};
    if (copy)
        report.insert(QStringLiteral("copy"), true);
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        report.insert(it.key(), it.value());
    const QString earlier = copy ? untoldCopyOf(file) : QString();
    const QString target = earlier.isEmpty() ? freeName(file, now) : earlier;
    QString moveError;
    if (target.isEmpty()) {
        moveError = QStringLiteral("no free name next to it");
    } else {
        QJsonObject done = report;
        done.insert(keyMovedTo, target);
        done.insert(keyMessage, (copy ? QStringLiteral("the file %1 could not be read whole (%2); a copy of it was kept as %3 "
                                                       "and the %4 record(s) read from it are kept")
                                      : QStringLiteral("the file %1 could not be read whole (%2); it was moved to %3 and the %4 "
                                                       "record(s) read from it are kept"))
                                    .arg(file, reason, target)
                                    .arg(kept));
        // Written before the file goes aside: a crash between the two leaves a record of a file
        // that is not there, which the next start drops.
        QString recordError;
        const QByteArray record =
            QJsonDocument(QJsonObject{{keyEvent, eventName}, {keyReport, done}}).toJson(QJsonDocument::Compact);
        if (!SafeFile::write(recordOf(target), record, &recordError))
            qWarning("%s: the report of its damage is not kept for a later start: %s", qPrintable(file),
                     qPrintable(recordError));
        if (!earlier.isEmpty()) {
            // Already kept: its record now holds this start's report.
        } else if (copy) {
            keepCopy(file, target, &moveError);
        } else {
            QFile damaged(file);
            if (!damaged.rename(target))
                moveError = damaged.errorString();
        }
        if (moveError.isEmpty())
            return done;
        QFile::remove(recordOf(target));
    }
    report.insert(keyMovedTo, QString());
    report.insert(QStringLiteral("moveError"), moveError);
    report.insert(keyMessage, QStringLiteral("the file %1 could not be read whole (%2) and could not be moved aside: %3; "
                                             "the %4 record(s) read from it are kept")
                                  .arg(file, reason, moveError)
                                  .arg(kept));
    return report;
}

} // namespace

QJsonObject setAside(const QString &file, const QString &reason, int kept, const QDateTime &now, const QJsonObject &extra,
                     const QString &eventName)
{
    return putAside(file, reason, kept, now, false, extra, eventName);
}

QJsonObject copyAside(const QString &file, const QString &reason, int kept, const QDateTime &now, const QJsonObject &extra,
                      const QString &eventName)
{
    return putAside(file, reason, kept, now, true, extra, eventName);
}

QList<Unreported> unreported(const QString &file)
{
    QList<Unreported> found = recordsOf(file);
    for (Unreported &u : found) {
        u.report.insert(QStringLiteral("earlierStart"), true);
        u.report.insert(keyMessage, QStringLiteral("found at an earlier start that ended before telling: ")
                                        + u.report.value(keyMessage).toString());
    }
    return found;
}

void reported(const QJsonObject &report)
{
    const QString movedTo = report.value(keyMovedTo).toString();
    if (movedTo.isEmpty())
        return;
    const QString record = recordOf(movedTo);
    if (QFile::exists(record) && QFile::remove(record))
        SafeFile::syncFolderOf(record);
}

QJsonArray readArray(const QByteArray &text, QString *problem)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (doc.isArray()) {
        problem->clear();
        return doc.array();
    }
    if (text.trimmed().isEmpty()) {
        *problem = QStringLiteral("the file is empty");
        return QJsonArray();
    }
    // Walk the top-level elements by hand and keep each one that parses on its own: a file cut
    // short by a crash or a full disk still gives the records before the cut.
    QJsonArray kept;
    const int n = text.size();
    int i = 0;
    auto skipBlanks = [&] {
        while (i < n && JsonScan::isBlank(text.at(i)))
            ++i;
    };
    skipBlanks();
    if (i >= n || text.at(i) != '[') {
        *problem = doc.isNull() ? error.errorString() : QStringLiteral("not a list");
        return kept;
    }
    ++i;
    for (;;) {
        skipBlanks();
        const int start = i;
        const int end = JsonScan::valueEnd(text, start);
        if (end < 0) {
            // The last record may be whole with only the closing bracket lost.
            const QJsonDocument last = QJsonDocument::fromJson("[" + text.mid(start) + "]");
            if (last.isArray() && last.array().size() == 1)
                kept.append(last.array().first());
            *problem = QStringLiteral("cut short after %1 record(s)").arg(kept.size());
            return kept;
        }
        const QJsonDocument one = QJsonDocument::fromJson("[" + text.mid(start, end - start) + "]");
        if (!one.isArray() || one.array().size() != 1) {
            *problem = QStringLiteral("unreadable record after %1 record(s)").arg(kept.size());
            return kept;
        }
        kept.append(one.array().first());
        i = end;
        skipBlanks();
        if (i >= n) {
            *problem = QStringLiteral("cut short after %1 record(s)").arg(kept.size());
            return kept;
        }
        if (text.at(i) == ']')
            break;
        if (text.at(i) != ',') {
            *problem = QStringLiteral("unreadable record after %1 record(s)").arg(kept.size());
            return kept;
        }
        ++i;
    }
    // The list itself was whole; what follows it is not.
    *problem = doc.isNull() ? error.errorString() : QStringLiteral("not a list");
    return kept;
}

} // namespace DamagedFile
