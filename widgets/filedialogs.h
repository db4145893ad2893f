#ifndef FILEDIALOGS_H
#define FILEDIALOGS_H

#include <QString>

class QWidget;

// The file dialogs of every plug-in: Qt's own dialog in the interface's language, its dates and
// sizes too (Qt formats those by the system's locale), opened where the user looks for his files:
// the folder he last chose a file in, in any dialog of the program, else his documents.
namespace FileDialogs {

// The folder the next dialog opens in; filter: the dialog's, so that before any dialog of the
// program was used a spreadsheet's opens where the print previews kept spreadsheets.
QString startFolder(const QString &filter = QString());

// A file to save to, fileName proposed in startFolder(); empty when cancelled. A name chosen
// without an ending of the filter gets the filter's first one, so the file is what its ending
// says and the next dialog lists it.
QString saveFileName(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter);

// An existing file to open; empty when cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &filter);

// The ending fileName lacks to be listed under filter ("PDF файл (*.pdf)" and "Заезд №1" give
// ".pdf"); empty when it has one of the filter's, or the filter names no plain ending.
QString missingEnding(const QString &fileName, const QString &filter);

// name as a file name: the characters no file system of the track's takes become "_".
QString safeFileName(const QString &name);

} // namespace FileDialogs

#endif // FILEDIALOGS_H
