/*
 * Answers the settings page's questions with modal Qt dialogs. Each call blocks until the operator
 * closes the dialog, so it has to be made from the GUI thread.
 */
#include "settingsprompts.h"

#include "filedialogs.h"

#include <QInputDialog>
#include <QMessageBox>

// Virtual, because the page deletes its prompts through a pointer to this base class.
SettingsPrompts::~SettingsPrompts() = default;

bool WidgetSettingsPrompts::askInt(QWidget *parent, const QString &title, const QString &label,
                                   int value, int min, int max, int step, int *result)
{
    bool ok = false;
    // The explicit flags give the dialog just a title and a close button.
    const int v = QInputDialog::getInt(parent, title, label, value, min, max, step, &ok,
                                       Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // On cancel *result keeps its old value; a null result is allowed.
    if (ok && result)
        *result = v;
    return ok;
}

QString WidgetSettingsPrompts::askSaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                                               const QString &filter)
{
    return FileDialogs::saveFileName(parent, title, fileName, filter);
}

bool WidgetSettingsPrompts::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    // Closing the box without choosing counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void WidgetSettingsPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void WidgetSettingsPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}
