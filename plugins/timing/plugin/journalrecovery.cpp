#include "journalrecovery.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runlifecycle.h"
#include "runstorage.h"
#include "timingbus.h"
#include "timingpluginlink.h"
#include "timingruns.h"
#include "timingsettingsstore.h"
#include "vexorun.h"
#include "writerinner.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QThread>

#include <limits>

#include <unistd.h>

namespace {

// Process-wide: only the first cars list after loading replays journals.
bool firstCarsList = true;

const QByteArray journalPrefix("active.");
const QByteArray journalSuffix(".run");

QJsonObject parseObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonArray parseArray(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

// "active.<unsigned decimal>.run" -> the number; 0 for any other name.
quint64 journalNumber(const QString &name)
{
    const QByteArray n = name.toLatin1();
    if (!n.startsWith(journalPrefix) || !n.endsWith(journalSuffix))
        return 0;
    const QByteArray digits = n.mid(journalPrefix.size(), n.size() - journalPrefix.size() - journalSuffix.size());
    if (digits.isEmpty())
        return 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
    }
    bool ok = false;
    const quint64 v = digits.toULongLong(&ok);
    return ok ? v : 0;
}

// "%d,%llu,%d,%d" -> a passing; false when any of the four numbers does not parse or does
// not fit its field (a line of a damaged journal must not become a phantom kart).
bool parseHit(const QByteArray &line, int tagLength, RunHit &hit)
{
    const char *p = line.constData() + tagLength;
    const char *end = line.constData() + line.size();
    qint64 values[4];
    for (int k = 0; k < 4; ++k) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        bool neg = false;
        if (p < end && (*p == '-' || *p == '+')) {
            neg = *p == '-';
            ++p;
        }
        if (p >= end || *p < '0' || *p > '9')
            return false;
        qint64 v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            const int digit = *p - '0';
            if (v > (std::numeric_limits<qint64>::max() - digit) / 10)
                return false;
            v = v * 10 + digit;
            ++p;
        }
        values[k] = neg ? -v : v;
        if (k < 3) {
            if (p >= end || *p != ',')
                return false;
            ++p;
        }
    }
    const auto fitsInt = [](qint64 v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    };
    if (!fitsInt(values[0]) || !fitsInt(values[2]) || !fitsInt(values[3]))
        return false;
    hit.transponderId = int(values[0]);
    hit.timestamp = values[1];
    hit.batteryVoltage = int(values[2]);
    hit.laneId = int(values[3]);
    return true;
}

bool parseLapId(const QByteArray &arg, qint64 &lapId)
{
    bool ok = false;
    lapId = arg.trimmed().toLongLong(&ok);
    return ok;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    const qint64 chunk = 1 << 20;
    while (!fa.atEnd()) {
        if (fa.read(chunk) != fb.read(chunk))
            return false;
    }
    return true;
}

} // namespace

JournalRecovery::JournalRecovery(TimingRuns &runs, TimingBus &bus, TimingPluginLink &link, RunStorage &storage,
                                 RunLifecycle &lifecycle, QSettings &settings, const QJsonArray &trackConfigs)
    : track(runs)
    , bus(bus)
    , link(link)
    , storage(storage)
    , lifecycle(lifecycle)
    , settings(settings)
    , trackConfigs(trackConfigs)
{
}

void JournalRecovery::onCarsListChanged(const QJsonObject &p)
{
    track.cars.clear();
    for (const QJsonValue &v : p.value(QStringLiteral("cars")).toArray()) {
        const QJsonObject o = v.toObject();
        RunCar car;
        car.id = o.value(QStringLiteral("id")).toInt(-1);
        car.num = o.value(QStringLiteral("num")).toString();
        car.name = o.value(QStringLiteral("name")).toString();
        car.transponderId = o.value(QStringLiteral("transponderId")).toInt(-1);
        if (car.id != -1)
            track.cars.insert(car.id, car);
    }
    bool recoveredNow = false;
    if (firstCarsList) {
        firstCarsList = false;
        recoveredNow = true;
        recoverJournals();
        storeSavingJournals();
        if (replayedRun) {
            // The replay's end ranked every key of the rebuilt positions; nothing has moved since.
            VexoRun *run = replayedRun;
            if (run->runStartTs != 0)
                lifecycle.setLastRunStart(QDateTime::fromMSecsSinceEpoch(run->runStartTs));
            run->setPlugin(&link);
            track.currentRun = run;
            int id = run->runId;
            // A run already in memory under that id is never overwritten.
            if (track.runs.contains(id) && track.runs.value(id) != run) {
                id = track.freeRunId(qMax<qint64>(lifecycle.nextRunId(), 1));
                qWarning() << "timing: replayed run" << run->runId << "filed under" << id;
                run->runId = id;
            }
            track.runs.insert(id, run);
        }
    }
    if (track.currentRun) {
        const bool recovered = track.currentRun == replayedRun && recoveredNow;
        track.currentRun->setCarsList(&track.cars);
        // A kart's number moves no position: the just-recovered run's are as its replay ranked them.
        if (!recovered)
            track.currentRun->rebuildLapPositions();
    }
    bus.send(QStringLiteral("start_decoder_server"), QJsonObject());
}

// A copy in Logs is the only record of a journal that is not replayed: it counts only when
// the bytes read back equal the journal's. An older copy of another content is never
// overwritten; the copy then goes beside it under a numbered name.
bool JournalRecovery::copyJournalVerified(const QString &path, const QString &copyDir)
{
    LapvanePaths::ensureDir(copyDir);
    const QString name = QFileInfo(path).fileName();
    QString target = copyDir + QLatin1Char('/') + name;
    for (int n = 1; QFile::exists(target); ++n) {
        if (sameBytes(path, target))
            return true;
        target = copyDir + QLatin1Char('/') + name + QLatin1Char('.') + QString::number(n);
        if (n > 1000)
            return false;
    }
    if (!QFile::copy(path, target))
        return false;
    return sameBytes(path, target);
}

// A process killed in the middle of a write leaves the last line unfinished. The run goes
// on appending to the same file, so that fragment would swallow the first new line (and its
// passing, at the next replay). The fragment was never synced, so nothing it holds was
// acknowledged: it is cut off (the copy in Logs keeps it).
bool JournalRecovery::cutTornLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return false;
    qint64 keep = size;
    const qint64 chunk = 4096;
    bool found = false;
    while (keep > 0 && !found) {
        const qint64 from = qMax<qint64>(0, keep - chunk);
        file.seek(from);
        const QByteArray block = file.read(keep - from);
        if (keep == size && block.endsWith('\n'))
            return false;
        const int eol = block.lastIndexOf('\n');
        if (eol >= 0) {
            keep = from + eol + 1;
            found = true;
        } else {
            keep = from;
        }
    }
    file.seek(keep);
    const QByteArray fragment = file.read(qMin<qint64>(size - keep, 200));
    if (!file.resize(keep)) {
        qWarning() << "timing: journal" << path << "ends in an unfinished line that cannot be cut off";
        return false;
    }
    file.flush();
    ::fdatasync(file.handle());
    qWarning() << "timing: journal" << path << "ended in an unfinished line of" << (size - keep)
               << "bytes, cut off:" << fragment;
    return true;
}

// Rebuilds a run from its journal. The run keeps writing into the same file.
VexoRun *JournalRecovery::replayJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "timing: cannot open journal" << path;
        return nullptr;
    }

    auto *run = new VexoRun(nullptr, path);
    run->setCarsList(&track.cars);
    run->setPlugin(&link);
    run->batch = true;
    run->replaying = true;
    run->minimalLapTime = settings.value(QString::fromLatin1(TimingSettingsStore::minimalLapTimeKey), 3).toInt() * 1000;
    run->remoteDbMinimalRunDuration =
        settings.value(QString::fromLatin1(TimingSettingsStore::remoteDbMinimalRunDurationKey)).toInt();
    run->setTrackConfigs(trackConfigs);

    // The passings between two other lines are one batch, handed over in pieces: each piece
    // reuses the memory of the one before, where one list of a day's passings holds them twice.
    QList<RunHit> hitBatch;
    bool batchBegun = false;
    auto handOver = [&] {
        if (batchBegun)
            run->continueHits(hitBatch);
        else
            run->processHits(hitBatch);
        batchBegun = true;
        run->replayedPassings(hitBatch);
        hitBatch.clear();
    };
    auto flushHits = [&] {
        if (!hitBatch.isEmpty())
            handOver();
        if (!batchBegun)
            return;
        batchBegun = false;
        if (run->timeLimitLap && run->extraLaps != 0)
            run->computeFinishLap();
    };

    // Each line read through one buffer: readLine() without a limit takes a fresh 16 KB block
    // a line, and a long journal has hundreds of thousands of lines.
    char chunk[4096];
    auto nextLine = [&file, &chunk] {
        QByteArray line;
        for (;;) {
            const qint64 n = file.readLine(chunk, qint64(sizeof chunk));
            if (n <= 0)
                break;
            line.append(chunk, int(n));
            if (chunk[n - 1] == '\n')
                break;
        }
        return line;
    };
    while (!file.atEnd()) {
        QByteArray line = nextLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);

        if (line.startsWith("HIT:") || line.startsWith("MANUALHIT:")) {
            const bool manual = line.at(0) == 'M';
            RunHit hit;
            if (parseHit(line, manual ? 10 : 4, hit)) {
                hit.manual = manual;
                hitBatch.append(hit);
                if (replayHitPiece > 0 && hitBatch.size() >= replayHitPiece)
                    handOver();
            } else {
                qWarning() << "timing: journal" << path << "line skipped, its numbers do not parse or fit:"
                           << line.left(120);
            }
            continue;
        }
        flushHits();

        auto arg = [&line](const char *tag) { return line.mid(int(qstrlen(tag))); };
        if (line.startsWith("RUNPARAMS:")) {
            run->restoreRunParams(parseObject(arg("RUNPARAMS:")));
            run->writeRunParams();
        } else if (line.startsWith("SETPREPARATION:")) {
            run->applyPreparation(parseArray(arg("SETPREPARATION:")), false);
        } else if (line.startsWith("SETPILOTSPRESET:")) {
            run->setPilotsPreset(parseArray(arg("SETPILOTSPRESET:")));
        } else if (line.startsWith("SETTEAMSPRESET:")) {
            run->setTeamsPreset(parseArray(arg("SETTEAMSPRESET:")));
        } else if (line.startsWith("DELETERUNLAP:")) {
            qint64 lapId = 0;
            if (parseLapId(arg("DELETERUNLAP:"), lapId))
                run->deleteLap(lapId);
        } else if (line.startsWith("UNDELETERUNLAP:")) {
            run->undeleteLap(parseObject(arg("UNDELETERUNLAP:")));
        } else if (line.startsWith("REJECTRUNLAP:")) {
            qint64 lapId = 0;
            if (parseLapId(arg("REJECTRUNLAP:"), lapId))
                run->rejectLap(lapId);
        } else if (line.startsWith("UNREJECTRUNLAP:")) {
            run->unrejectLap(parseObject(arg("UNREJECTRUNLAP:")));
        } else if (line.startsWith("UPDATEDATA:")) {
            run->updateResultsData(parseObject(arg("UPDATEDATA:")));
        } else if (line.startsWith("SETFINISHPARAMS:")) {
            run->setFinishParams(parseObject(arg("SETFINISHPARAMS:")));
        } else if (line.startsWith("SETPENALTY:")) {
            run->setPenalty(parseObject(arg("SETPENALTY:")));
        } else if (line.startsWith("UPDATECOMMENT:")) {
            run->updateComment(parseObject(arg("UPDATECOMMENT:")));
        } else if (line.startsWith("REPLACEPRESET:")) {
            run->replacePreset(parseObject(arg("REPLACEPRESET:")));
        } else if (line.startsWith("SWITCHCAR:")) {
            run->switchCar(parseObject(arg("SWITCHCAR:")), false);
        } else if (line.startsWith("CHANGEPILOT:")) {
            run->changePilot(parseObject(arg("CHANGEPILOT:")));
        } else if (line.startsWith("RENAMECOMPETITOR:")) {
            run->renameCompetitor(parseObject(arg("RENAMECOMPETITOR:")));
        } else if (line.startsWith("RENAMETEAM:")) {
            run->renameTeam(parseObject(arg("RENAMETEAM:")));
        } else if (line.startsWith("PENDINGCHANGEPILOT:")) {
            run->setPendingPilotChange(parseObject(arg("PENDINGCHANGEPILOT:")));
        } else if (line.startsWith("REMOVECOMPETITORS:")) {
            // Removed competitors stay removed after a crash.
            run->removeCompetitors(parseObject(arg("REMOVECOMPETITORS:")));
        } else if (line.startsWith("MOVELAP:")) {
            // A move with the pilots and finish state it holds while it runs.
            run->moveLap(parseObject(arg("MOVELAP:")));
        }
        // Anything else has no command of its own (flags come back through their passing line);
        // every line tells the run what it changed besides.
        run->replayedLine(line);
    }
    flushHits();

    run->batch = false;
    run->finishRecovery();
    file.close();
    run->replaying = false;

    return run;
}

void JournalRecovery::recoverJournals()
{
    const QString dir = LapvanePaths::journalsDir();
    const QString copyDir = LapvanePaths::logsYearDir(LapvaneClock::currentDateTime().date());
    const QStringList entries = QDir(dir).entryList(QStringList{QStringLiteral("*.run")}, QDir::Files,
                                                    QDir::Name | QDir::IgnoreCase);
    QString chosen;
    bool chosenCopied = false;
    quint64 largest = 0;
    for (const QString &name : entries) {
        const QString path = dir + QLatin1Char('/') + name;
        const bool copied = copyJournalVerified(path, copyDir);
        if (!copied)
            qWarning() << "timing: journal" << path << "could not be copied to" << copyDir;
        const quint64 number = journalNumber(name);
        if (number > largest) {
            if (!chosen.isEmpty()) {
                // Dropped only when a verified copy of it exists.
                if (chosenCopied)
                    QFile::remove(dir + QLatin1Char('/') + chosen);
                else
                    qWarning() << "timing: journal" << chosen << "kept: no verified copy in Logs";
            }
            chosen = name;
            chosenCopied = copied;
            largest = number;
        }
    }
    if (chosen.isEmpty())
        return;

    const QString path = dir + QLatin1Char('/') + chosen;
    cutTornLine(path);
    VexoRun *run = replayJournal(path);
    if (!run)
        return;
    replayedRun = run;

    bus.send(QStringLiteral("refresh_run_info"), run->runInfoJson(true));
    run->calculateResults(true);
    // Kept once more: the cars list that follows sends it again.
    run->resendFullLaps(true);
    bus.send(QStringLiteral("run_recovery_done"), run->runInfoJson(true));
    run->recalculatePilotIntervals();
    run->intervalsReport(true, true);
    run->commentsJson(true);
}

// Runs whose store failed (database locked, damaged or full) left their journal under
// "saving.": each is rebuilt and stored again, oldest first, after the open run's
// recovery. A store that fails again keeps the file (and the run is reported and tried
// again at exit, as any run whose store failed).
void JournalRecovery::storeSavingJournals()
{
    const QString dir = LapvanePaths::journalsDir();
    const QString copyDir = LapvanePaths::logsYearDir(LapvaneClock::currentDateTime().date());
    const QFileInfoList entries = QDir(dir).entryInfoList(QStringList{QStringLiteral("saving.*.run")}, QDir::Files,
                                                          QDir::Time | QDir::Reversed);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (!copyJournalVerified(path, copyDir))
            qWarning() << "timing: journal" << path << "could not be copied to" << copyDir;
        cutTornLine(path);
        VexoRun *run = replayJournal(path);
        if (!run)
            continue;
        // Closed: stored as a closed run is, its journal dropped only once the store commits.
        // What the replay wrote into it is out first, so nothing recreates the file later.
        if (run->journalWriter && run->journalThread && run->journalThread->isRunning())
            QMetaObject::invokeMethod(run->journalWriter, "doWrite", Qt::BlockingQueuedConnection);
        run->journalClosed = true;
        storage.keepJournal(run, path);
        qWarning() << "timing: run" << run->runId << "of" << path << "was not stored before; storing it now";
        if (RunStorageWriter *writer = run->saveToDatabase()) {
            storage.addWriter(writer, run);
            continue;
        }
        qWarning() << "timing: run" << run->runId << "of" << path << "cannot be stored; the journal stays";
        storage.forgetJournal(run);
        delete run;
    }
}
