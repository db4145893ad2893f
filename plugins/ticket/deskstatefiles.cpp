#include "deskstatefiles.h"

#include "damagedfile.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "safefile.h"

#include <QDebug>

#include <utility>

DeskStateFiles::DeskStateFiles(DeskBus *bus, DeskStateFilesOwner *owner)
    : m_bus(bus)
    , m_owner(owner)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &DeskStateFiles::flush);
}

void DeskStateFiles::save(bool full)
{
    if (m_loading)
        return;
    if (!full) {
        // One write per event-loop turn, with the final content of that turn.
        if (!m_saveTimer.isActive())
            m_saveTimer.start();
        return;
    }
    flush();
}

void DeskStateFiles::flush()
{
    m_saveTimer.stop();
    m_owner->writeDeskState();
}

QString DeskStateFiles::path(const QString &name)
{
    return LapvanePaths::journalsDir() + QLatin1Char('/') + name;
}

bool DeskStateFiles::write(const QString &name, const QByteArray &content)
{
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    // Written aside and renamed over the old file: a crash or a full disk leaves the old or the
    // new file whole.
    QJsonObject report;
    if (FileWriteReport::write(path(name), content, &report))
        return true;
    if (!report.isEmpty())
        tellOperator(FileWriteReport::event, report);
    return false;
}

void DeskStateFiles::damaged(const QString &path, const QString &reason, int kept)
{
    // What was read stays loaded and is written to a fresh file at the next save.
    tellOperator(DamagedFile::event, DamagedFile::setAside(path, reason, kept, LapvaneClock::currentDateTime()));
}

void DeskStateFiles::tellOperator(const QString &event, const QJsonObject &report)
{
    qWarning().noquote() << "ticket:" << event << report.value(QStringLiteral("message")).toString();
    // What is found while the desk loads waits for the bus: nothing is wired before load_complete.
    if (!m_busReady) {
        // A file set aside by this start may be found among the earlier ones too (its record is
        // written before it goes aside): it is told once, as this start found it.
        const QString movedTo = report.value(QStringLiteral("movedTo")).toString();
        for (auto &held : m_heldReports) {
            if (!movedTo.isEmpty() && held.second.value(QStringLiteral("movedTo")).toString() == movedTo) {
                held = {event, report};
                return;
            }
        }
        m_heldReports.append({event, report});
    } else {
        send(event, report);
    }
}

void DeskStateFiles::tellEarlier(const QStringList &files)
{
    for (const QString &file : files) {
        for (const DamagedFile::Unreported &u : DamagedFile::unreported(file))
            tellOperator(u.event, u.report);
    }
}

void DeskStateFiles::send(const QString &event, const QJsonObject &report)
{
    m_bus->deskSend(event, report);
    DamagedFile::reported(report);
}

void DeskStateFiles::busReady()
{
    m_busReady = true;
    const auto held = std::exchange(m_heldReports, {});
    for (const auto &r : held)
        send(r.first, r.second);
}
