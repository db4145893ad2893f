#include "outboxfile.h"

#include <QDir>
#include <QSaveFile>

namespace OutboxFile {

bool write(const QString &dir, const QString &name, const QByteArray &data, QString *error)
{
    QDir().mkpath(dir);
    // QSaveFile writes "<name>.XXXXXX" beside the target and renames it on commit; that
    // temporary name matches neither "*.dbwrite" nor "*.dbupdate".
    QSaveFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace OutboxFile
