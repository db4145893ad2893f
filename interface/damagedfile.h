#ifndef DAMAGEDFILE_H
#define DAMAGEDFILE_H

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A file found at start that cannot be read whole is renamed, never rewritten or deleted, to
// "<file>_damaged_<yyyy-MM-dd_hh-mm-ss>" next to it, so it can be handed over for repair,
// and the program goes on with what could be read of it.
namespace DamagedFile {

// The name the file goes to; "_2", "_3", ... are added while a name (or name+suffix for one of
// sidecarSuffixes) is taken. Empty when no name is free.
QString freeName(const QString &file, const QDateTime &now, const QStringList &sidecarSuffixes = {});

// Bus event telling the operator and the system log that a state file was set aside.
inline constexpr char event[] = "state_file_damaged";
// The same for a file whose last line a crash cut in the middle of its append: nothing in it
// is damaged, that line was never finished (and never acknowledged).
inline constexpr char tornEvent[] = "state_file_torn";

// Moves file aside and returns the payload of the event: file, reason, movedTo
// (empty with moveError when it could not be moved), kept (records read), message and the keys
// of extra. Until reported() is called for it, a record beside the file set aside keeps the
// report of eventName for the next start (see unreported()).
QJsonObject setAside(const QString &file, const QString &reason, int kept,
                     const QDateTime &now, const QJsonObject &extra = {}, const QString &eventName = QLatin1String(event));
// The same, but the file stays where it is and a copy of it, byte for byte, goes aside (a
// second name of the same file where the file system allows it), so that the file can then be
// replaced whole and a crash at any moment leaves every byte under one of the two names. The
// payload says so ("copy": true); movedTo names the copy.
QJsonObject copyAside(const QString &file, const QString &reason, int kept, const QDateTime &now,
                      const QJsonObject &extra = {}, const QString &eventName = QLatin1String(event));

// A file set aside is told once the bus is up; a start that dies before that must not take the
// telling with it. So the report is first written whole and synced beside the file it is about
// (".<its name>.unreported"), then the file goes aside, and the record goes once the report
// went out: the next start tells what an earlier one set aside and never told, and only that.
struct Unreported
{
    QString event;
    QJsonObject report; // as it was made, with "earlierStart": true
};
// The reports of files set aside from file and never told, oldest first. A record whose file
// was never set aside (a crash between the two) is dropped.
QList<Unreported> unreported(const QString &file);
// The report went out (or needs no telling): its record beside movedTo goes.
void reported(const QJsonObject &report);

// The elements of a JSON array text, as many as can be read: a text cut short gives the
// elements before the cut, and *problem says what is wrong (empty when the text is whole).
QJsonArray readArray(const QByteArray &text, QString *problem);

} // namespace DamagedFile

#endif // DAMAGEDFILE_H
