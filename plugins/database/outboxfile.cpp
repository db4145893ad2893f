#include "outboxfile.h"

#include "safefile.h"

#include <QDir>

namespace OutboxFile {

bool write(const QString &dir, const QString &name, const QByteArray &data, QString *error)
{
    QDir().mkpath(dir);
    // SafeFile writes "<name>.XXXXXX" beside the target and renames it once synced; that
    // temporary name matches neither "*.dbwrite" nor "*.dbupdate".
    return SafeFile::write(dir + QLatin1Char('/') + name, data, error);
}

} // namespace OutboxFile
