#ifndef MAINWINDOWSETTINGS_H
#define MAINWINDOWSETTINGS_H

#include <QJsonObject>
#include <QObject>

#include <functional>

class QWidget;
class SettingsDialog;

// The settings behind the administrator's login. The window's Settings action asks every
// plug-in for its settings page and the operator for the password, which goes to the database
// plug-in alone; only the database's answer to that request opens the dialog, once, with the
// pages that came and the window's own page last. It owns the dialog, whether an opening is
// under way and whether a login answer is awaited, so a page that comes when no opening will
// show it goes back to its plug-in at once; the window hands the action and the events over and
// takes the font size the operator chose.
class MainWindowSettings : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QString &event, const QJsonObject &payload)>;

    // window: the parent of the dialogs; send: the bus, for the request of the pages.
    MainWindowSettings(QWidget *window, Sender send);
    ~MainWindowSettings() override;

    // The administrator's login goes to the database plug-in alone; the plug-in sets how.
    void setDatabaseSender(Sender sender) { databaseSender = std::move(sender); }

    SettingsDialog *dialog() const { return settingsDialog; }
    bool loginAwaited() const { return awaitingLogin; }

    // settings_dialog: a plug-in's page, shown if an opening is under way, in the order of
    // the plug-in's file name (the host's load order); empty puts it after the others.
    void receivePage(const QJsonObject &payload, const QString &pluginFile = QString());
    // The Settings action: the pages are asked for, then the password.
    void open();
    // db_login_status: the database's answer opens the dialog with the window's own page
    // (ownCaption, starting at fontSize).
    void loginStatus(const QString &module, const QJsonObject &payload, const QString &ownCaption, int fontSize);
    // The window closes: the dialog goes and the pages are told.
    void closeDialog();

signals:
    // The font size of the window's own page when the dialog ended, whatever its answer.
    void fontSizeChosen(int size);
    // The window's own settings could not be written.
    void fileWriteFailed(const QJsonObject &report);

private:
    void releasePages();

    QWidget *window;
    Sender send;
    Sender databaseSender;
    SettingsDialog *settingsDialog = nullptr;
    // An opening runs from the action until the dialog ends, the password is cancelled or the
    // login refused; the login answer is taken once, while it is awaited.
    bool settingsOpening = false;
    bool awaitingLogin = false;
};

#endif // MAINWINDOWSETTINGS_H
