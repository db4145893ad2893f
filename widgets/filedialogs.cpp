#include "filedialogs.h"

#include "lapvanepaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTreeView>

namespace {

// One store for the whole program: a folder chosen in the print preview is where the statistics'
// export opens next.
const char *const organization = "ru.marvot42";
const char *const application = "file_dialogs";
const char *const lastFolderKey = "lastFolder";

// The columns of Qt's file model.
const int sizeColumn = 1;
const int dateColumn = 3;

// Qt's file model writes sizes and dates by the system's locale, which the interface's language
// does not change: they are written here by the interface's (the default locale).
class InterfaceLocaleFiles : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != sizeColumn && index.column() != dateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == dateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    }
};

void remember(const QString &chosenFile)
{
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    settings.setValue(QString::fromLatin1(lastFolderKey), QFileInfo(chosenFile).absolutePath());
}

QString ask(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter,
            QFileDialog::AcceptMode mode)
{
    // Held by a guard: the parent may go while the dialog runs its own event loop.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, QString(), filter);
    // A native dialog speaks the system's language, not the interface's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setProxyModel(new InterfaceLocaleFiles(dialog));
    // The date column as wide as its dates, whatever width a dialog before left it at.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView")))
        details->header()->setSectionResizeMode(dateColumn, QHeaderView::ResizeToContents);
    dialog->setDirectory(FileDialogs::startFolder());
    if (!fileName.isEmpty())
        dialog->selectFile(fileName);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return QString();
    const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
    delete dialog;
    if (!chosen.isEmpty())
        remember(chosen);
    return chosen;
}

} // namespace

namespace FileDialogs {

QString startFolder()
{
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    const QString last = settings.value(QString::fromLatin1(lastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = LapvanePaths::documents();
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter)
{
    return ask(parent, caption, fileName, filter, QFileDialog::AcceptSave);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return ask(parent, caption, QString(), filter, QFileDialog::AcceptOpen);
}

} // namespace FileDialogs
