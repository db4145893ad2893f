#include "mainwindowsettings.h"

#include "guisettingsdialog.h"
#include "mainwindowtabs.h"
#include "settingsdialog.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>

#include <utility>

MainWindowSettings::MainWindowSettings(QWidget *window, Sender send)
    : QObject(window)
    , window(window)
    , send(std::move(send))
{
    settingsDialog = new SettingsDialog(window);
    settingsDialog->setObjectName(QStringLiteral("SettingsDialog"));
}

MainWindowSettings::~MainWindowSettings() = default;

void MainWindowSettings::receivePage(const QJsonObject &payload, const QString &pluginFile)
{
    QWidget *page = MainWindowTabs::liveWidget(payload.value("settingsPagePtr"));
    if (!page)
        return;
    // A page that no opening will show is told at once and stays its plug-in's.
    if (!settingsOpening) {
        SettingsDialog::tell(page, QStringLiteral("settings_closed"));
        return;
    }
    settingsDialog->addPage(page, payload.value("settingsCaption").toString(), pluginFile);
}

void MainWindowSettings::releasePages()
{
    settingsOpening = false;
    settingsDialog->releasePages(false);
}

void MainWindowSettings::open()
{
    if (settingsOpening)
        return;
    settingsOpening = true;
    send(QStringLiteral("send_settings_dialogs"), QJsonObject());
    bool ok = false;
    const QString password = QInputDialog::getText(window, QCoreApplication::translate("MainWindow", "Пароль администратора"),
                                                   QCoreApplication::translate("MainWindow", "Пароль"), QLineEdit::Password,
                                                   QString(), &ok,
                                                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (!ok) {
        releasePages();
        return;
    }
    awaitingLogin = true;
    // The password goes to the database plug-in alone, never on the bus to every plug-in.
    if (databaseSender)
        databaseSender(QStringLiteral("db_login"), QJsonObject{{"username", "admin"}, {"password", password}});
}

// Only the database's answer to this window's own request opens the dialog, once.
void MainWindowSettings::loginStatus(const QString &module, const QJsonObject &payload, const QString &ownCaption,
                                     int fontSize)
{
    if (module != QLatin1String("database_plugin") || !awaitingLogin)
        return;
    awaitingLogin = false;
    if (payload.value("status").toString() == QLatin1String("db_login_unread")) {
        // The password was not checked at all: saying it is wrong would send the administrator
        // looking for another one.
        releasePages();
        const QString text = payload.value("locked").toBool()
            ? QCoreApplication::translate("MainWindow", "База данных занята другой программой: пароль не проверен. "
                                                        "Повторите вход позже.")
            : QCoreApplication::translate("MainWindow", "Пароль не проверен: база данных не прочитана (%1).")
                  .arg(payload.value("error").toString());
        QMessageBox::critical(window, QCoreApplication::translate("MainWindow", "Ошибка"), text, QMessageBox::Ok);
        return;
    }
    if (payload.value("status").toString() != QLatin1String("db_login_ok")) {
        releasePages();
        QMessageBox::critical(window, QCoreApplication::translate("MainWindow", "Ошибка"),
                              QCoreApplication::translate("MainWindow", "Неверное имя пользователя или пароль"),
                              QMessageBox::Ok);
        return;
    }
    auto *own = new GuiSettingsDialog(nullptr);
    own->setFontSize(fontSize);
    connect(own, &GuiSettingsDialog::fileWriteFailed, this, &MainWindowSettings::fileWriteFailed);
    settingsDialog->addPage(own, ownCaption);
    settingsDialog->exec();
    settingsOpening = false;
    // Closed by its window button the dialog does not finish: the pages are told here.
    settingsDialog->releasePages(false);
    emit fontSizeChosen(own->fontSize());
    if (own->restartAsked())
        GuiSettingsDialog::tellRestart(window);
    delete own;
}

void MainWindowSettings::closeDialog()
{
    if (settingsDialog->isVisible())
        settingsDialog->close();
    releasePages();
}
