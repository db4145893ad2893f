// Other plug-ins' tabs and the settings flow behind the administrator login.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "guisettingsdialog.h"
#include "mainwindowstatus.h"
#include "safefile.h"
#include "settingsdialog.h"
#include "vexoplugininterface.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScrollArea>

namespace {
// The scroll area a plug-in's page is shown in.
const char *const kPageScroll = "pluginPageScroll";
} // namespace

// Addresses come from other plug-ins: one is used only when a live widget has it, so a page
// its plug-in already deleted (or a wrong number) is never touched.
QWidget *MainWindow::liveWidget(const QJsonValue &address)
{
    const quintptr wanted = quintptr(address.toVariant().toLongLong());
    if (wanted == 0)
        return nullptr;
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget *w : all) {
        if (quintptr(w) == wanted)
            return w;
    }
    return nullptr;
}

void MainWindow::insertPluginTab(const QJsonObject &payload)
{
    QWidget *page = liveWidget(payload.value("tabWidget"));
    if (!page) {
        qWarning("main window: insert_tab names no live widget, ignored");
        return;
    }
    const QString caption = payload.value("tabCaption").toString();
    // In a scroll area of its own: a wide page scrolls instead of widening the whole window past
    // the screen (and the window never grows as tabs open).
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(kPageScroll));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    page->show();
    // A page its plug-in deletes takes its tab along, as it did without the scroll area.
    connect(page, &QObject::destroyed, scroll, &QObject::deleteLater);
    if (!payload.contains("index")) {
        ui->mainTabContainer->addTab(scroll, caption);
    } else {
        const int at = ui->mainTabContainer->insertTab(payload.value("index").toInt(0), scroll, caption);
        ui->mainTabContainer->setCurrentIndex(at);
    }
    insertedTabs.append(QPointer<QWidget>(page));
}

QWidget *MainWindow::tabPage(int index) const
{
    QWidget *tab = ui->mainTabContainer->widget(index);
    auto *scroll = qobject_cast<QScrollArea *>(tab);
    return scroll && scroll->objectName() == QLatin1String(kPageScroll) ? scroll->widget() : tab;
}

int MainWindow::tabOfPage(const QWidget *page) const
{
    for (int i = 0; page && i < ui->mainTabContainer->count(); ++i) {
        if (tabPage(i) == page)
            return i;
    }
    return -1;
}

void MainWindow::closePluginTab(const QJsonObject &payload)
{
    if (payload.value("moduleName").toString() == QLatin1String("race_plugin")) {
        ui->cbStartLightsVariant->setCurrentIndex(0);
        raceRecord = QJsonObject();
    }
    QWidget *page = liveWidget(payload.value("tabWidget"));
    const int index = tabOfPage(page);
    if (index < 0)
        return;
    for (int i = insertedTabs.size() - 1; i >= 0; --i) {
        if (insertedTabs.at(i) == page || !insertedTabs.at(i))
            insertedTabs.removeAt(i);
    }
    QWidget *tab = ui->mainTabContainer->widget(index);
    ui->mainTabContainer->removeTab(index);
    if (tab != page) {
        disconnect(page, &QObject::destroyed, tab, nullptr);
        static_cast<QScrollArea *>(tab)->takeWidget();
        delete tab;
    }
    if (payload.value("onlyHide").toBool(false))
        page->setParent(nullptr);
    else
        delete page;
}

void MainWindow::receiveSettingsPage(const QJsonObject &payload)
{
    QWidget *page = liveWidget(payload.value("settingsPagePtr"));
    if (!page)
        return;
    // A page that no opening will show is told at once and stays its plug-in's.
    if (!settingsOpening) {
        SettingsDialog::tell(page, QStringLiteral("settings_closed"));
        return;
    }
    settingsDialog->addPage(page, payload.value("settingsCaption").toString());
}

void MainWindow::releaseSettingsPages()
{
    settingsOpening = false;
    settingsDialog->releasePages(false);
}

void MainWindow::on_actionSettings_triggered()
{
    if (settingsOpening)
        return;
    settingsOpening = true;
    send(QStringLiteral("send_settings_dialogs"), QJsonObject());
    bool ok = false;
    const QString password = QInputDialog::getText(this, tr("Пароль администратора"), tr("Пароль"), QLineEdit::Password,
                                                   QString(), &ok,
                                                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (!ok) {
        releaseSettingsPages();
        return;
    }
    loginAwaited = true;
    // The password goes to the database plug-in alone, never on the bus to every plug-in.
    if (databaseSender)
        databaseSender(QStringLiteral("db_login"), QJsonObject{{"username", "admin"}, {"password", password}});
}

// Only the database's answer to this window's own request opens the dialog, once.
void MainWindow::processLoginStatus(const QString &module, const QJsonObject &payload)
{
    if (module != QLatin1String("database_plugin") || !loginAwaited)
        return;
    loginAwaited = false;
    if (payload.value("status").toString() != QLatin1String("db_login_ok")) {
        releaseSettingsPages();
        QMessageBox::critical(this, tr("Ошибка"), tr("Неверное имя пользователя или пароль"), QMessageBox::Ok);
        return;
    }
    auto *own = new GuiSettingsDialog(nullptr);
    own->setFontSize(fontSize);
    connect(own, &GuiSettingsDialog::fileWriteFailed, this, [this](const QJsonObject &report) {
        status->fileTrouble(FileWriteReport::event, report);
        // The system log is the database plug-in's.
        send(FileWriteReport::event, report);
    });
    settingsDialog->addPage(own, plugin ? plugin->displayName() : tr("Интерфейс"));
    settingsDialog->exec();
    settingsOpening = false;
    // Closed by its window button the dialog does not finish: the pages are told here.
    settingsDialog->releasePages(false);
    fontSize = own->fontSize();
    applyFontSize();
    guiSettings.setValue(QStringLiteral("fontSize"), fontSize);
    delete own;
}
