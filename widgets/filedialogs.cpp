#include "filedialogs.h"

#include "lapvanepaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

namespace {

// One store for the whole program: a folder chosen in the print preview is where the statistics'
// export opens next.
const char *const organization = "ru.marvot42";
const char *const application = "file_dialogs";
const char *const lastFolderKey = "lastFolder";
// Where the print previews kept their folders before this store: a track's first dialog after
// the update opens where its files are.
const char *const printApplication = "print_plugin";
const char *const printPdfFolderKey = "lastSavePDFDir";
const char *const printXlsFolderKey = "lastSaveXLSDir";

// The columns of Qt's file model.
const int nameColumn = 0;
const int sizeColumn = 1;
const int dateColumn = 3;
// Room a name keeps beside the other columns, in average characters.
const int nameRoomChars = 40;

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

// The patterns of a filter: "PDF файл (*.pdf)" gives "*.pdf".
QStringList patternsOf(const QString &filter)
{
    static const QRegularExpression inBrackets(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = inBrackets.match(filter);
    return (m.hasMatch() ? m.captured(1) : filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class ProgramFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // The ending goes on the typed name before Qt's dialog asks whether to replace a file of
    // that name, so the question is about the file that will be written.
    void accept() override
    {
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (acceptMode() == AcceptSave && name && !name->text().trimmed().isEmpty()) {
            const QFileInfo chosen(selectedFiles().value(0));
            const QString ending = FileDialogs::missingEnding(chosen.fileName(), selectedNameFilter());
            if (!ending.isEmpty() && !chosen.isDir())
                name->setText(name->text().trimmed() + ending);
        }
        QFileDialog::accept();
    }
};

// Whole sizes, types and dates beside a name that takes the rest, and the dialog widened (within
// its screen) when a name would have too little room: Qt stretches the last column, the dates,
// into whatever room the others leave, and cuts them.
void fitDetails(QFileDialog *dialog)
{
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView *header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    // Only when the other columns follow their contents: a dialog the user makes narrower
    // resizes the name alone, and stays as he made it.
    const auto widen = [dialog, details, header](int column) {
        if (column == nameColumn)
            return;
        int others = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (c != nameColumn && !header->isSectionHidden(c))
                others += header->sectionSize(c);
        }
        const int room = details->viewport()->width();
        const int wanted = others + details->fontMetrics().averageCharWidth() * nameRoomChars;
        if (!dialog->isVisible() || room >= wanted)
            return;
        const QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
        const int most = screen ? screen->availableGeometry().width() - (dialog->frameGeometry().width() - dialog->width())
                                : dialog->width() + wanted - room;
        const int width = qMin(dialog->width() + wanted - room, most);
        if (width > dialog->width())
            dialog->resize(width, dialog->height());
    };
    QObject::connect(header, &QHeaderView::sectionResized, dialog, widen, Qt::QueuedConnection);
}

void remember(const QString &chosenFile)
{
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    settings.setValue(QString::fromLatin1(lastFolderKey), QFileInfo(chosenFile).absolutePath());
}

QString ask(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter,
            QFileDialog::AcceptMode mode)
{
    // Held by a guard: the parent may go while the dialog runs its own event loop.
    QPointer<QFileDialog> dialog = new ProgramFileDialog(parent, caption, QString(), filter);
    // A native dialog speaks the system's language, not the interface's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setProxyModel(new InterfaceLocaleFiles(dialog));
    fitDetails(dialog);
    dialog->setDirectory(FileDialogs::startFolder(filter));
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

QString startFolder(const QString &filter)
{
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    const QString last = settings.value(QString::fromLatin1(lastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QSettings print(QString::fromLatin1(organization), QString::fromLatin1(printApplication));
    QStringList kept{print.value(QString::fromLatin1(printPdfFolderKey)).toString(),
                     print.value(QString::fromLatin1(printXlsFolderKey)).toString()};
    if (patternsOf(filter).filter(QRegularExpression(QStringLiteral("\\.xlsx?$"), QRegularExpression::CaseInsensitiveOption))
            .size() > 0)
        kept.swapItemsAt(0, 1);
    for (const QString &folder : qAsConst(kept)) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QFileInfo(folder).absoluteFilePath();
    }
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

QString missingEnding(const QString &fileName, const QString &filter)
{
    const QStringList patterns = patternsOf(filter);
    for (const QString &pattern : patterns) {
        if (QDir::match(pattern, fileName))
            return QString();
    }
    static const QRegularExpression plainEnding(QStringLiteral("^\\*(\\.[^*?\\[\\]]+)$"));
    for (const QString &pattern : patterns) {
        const QRegularExpressionMatch m = plainEnding.match(pattern);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

QString safeFileName(const QString &name)
{
    QString out = name;
    out.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return out;
}

} // namespace FileDialogs
