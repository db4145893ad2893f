#ifndef FILEDIALOGS_H
#define FILEDIALOGS_H

#include <QString>

class QWidget;

// The file dialogs of every plug-in: Qt's own dialog in the interface's language, its dates and
// sizes too (Qt formats those by the system's locale), opened where the user looks for his files:
// the folder he last chose a file in, in any dialog of the program, else his documents.
namespace FileDialogs {

// The folder the next dialog opens in.
QString startFolder();

// A file to save to, fileName proposed in startFolder(); empty when cancelled.
QString saveFileName(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter);

// An existing file to open; empty when cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &filter);

} // namespace FileDialogs

#endif // FILEDIALOGS_H
