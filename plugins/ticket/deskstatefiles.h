#ifndef DESKSTATEFILES_H
#define DESKSTATEFILES_H

#include "deskbus.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>

// What the desk's state files need of the desk that owns them.
class DeskStateFilesOwner
{
public:
    virtual ~DeskStateFilesOwner() = default;
    // Writes every desk file through DeskStateFiles::write.
    virtual void writeDeskState() = 0;
};

// When and how the desk's state files are written, and what the operator hears of them: saves are
// coalesced to one write per event-loop turn and dropped while the files are being read (a save
// then would overwrite the ones not read yet); each file is written aside and renamed over the old
// one; a file that failed or could not be read whole is reported, and what is found before the bus
// is wired waits for it. The form says only what the files hold.
class DeskStateFiles : public QObject
{
    Q_OBJECT
public:
    DeskStateFiles(DeskBus *bus, DeskStateFilesOwner *owner);

    // full: now; otherwise once at the end of this event-loop turn.
    void save(bool full);
    void setLoading(bool loading) { m_loading = loading; }

    // The file of that name in the journals folder.
    static QString path(const QString &name);
    // False (and told) when the file kept its old content; it is tried again with the next save.
    bool write(const QString &name, const QByteArray &content);
    // Moves a file that could not be read whole aside and tells the operator.
    void damaged(const QString &path, const QString &reason, int kept);

    // A file that could not be written or read whole: the operator's pop-up and the system log
    // hear of it (held until the bus is up). A file set aside is told once: its record for a
    // later start goes once the report went out.
    void tellOperator(const QString &event, const QJsonObject &report);
    // What an earlier start set aside of these files and never told (it ended before the bus
    // was up) is told now, held as this start's own reports are.
    void tellEarlier(const QStringList &files);
    // The bus is wired (load_complete): held reports go out.
    void busReady();
    bool busIsReady() const { return m_busReady; }

private:
    void flush();
    void send(const QString &event, const QJsonObject &report);

    DeskBus *m_bus;
    DeskStateFilesOwner *m_owner;
    QTimer m_saveTimer;
    bool m_loading = false;
    bool m_busReady = false;
    QList<QPair<QString, QJsonObject>> m_heldReports;
};

#endif // DESKSTATEFILES_H
