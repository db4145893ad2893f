#include "lapvanedisplayplugin.h"

#include "settingspage.h"
#include "timingdisplaywidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace {

const QString evLoadComplete = QStringLiteral("load_complete");
const QString evCloseAll = QStringLiteral("close_all");
const QString evSendSettingsDialogs = QStringLiteral("send_settings_dialogs");
const QString evSettingsDialog = QStringLiteral("settings_dialog");

QSettings store()
{
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("display_plugin"));
}

// The track's display is the second screen of the list.
QScreen *secondScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.size() > 1 ? screens.at(1) : nullptr;
}

} // namespace

LapvaneDisplayPlugin::LapvaneDisplayPlugin()
{
    displayNameText = tr("Экран тайминга");
    setObjectName(displayNameText);
    moduleName = QStringLiteral("display_plugin");
    eventsSent = QStringList{evSettingsDialog};
    eventsReceived = QStringList{evCloseAll, evSendSettingsDialogs};
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache, true);
    buildNum = 12;

    QSettings s = store();
    fullScreen = s.value(QStringLiteral("fullScreen"), true).toBool();
    wLeft = s.value(QStringLiteral("wLeft"), 0).toInt();
    wTop = s.value(QStringLiteral("wTop"), 0).toInt();
    wWidth = s.value(QStringLiteral("wWidth"), 1920).toInt();
    wHeight = s.value(QStringLiteral("wHeight"), 1080).toInt();
    linkUrl = s.value(QStringLiteral("linkUrl")).toString();

    // A display that goes away (or comes) while the program runs: hide, or place again.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &LapvaneDisplayPlugin::screensChanged);
        connect(app, &QGuiApplication::screenRemoved, this, &LapvaneDisplayPlugin::screensChanged);
    }
    if (QGuiApplication::screens().size() > 1)
        createDisplay();
}

LapvaneDisplayPlugin::~LapvaneDisplayPlugin()
{
    if (display) {
        display->close();
        delete display;
    }
    delete settingsPage;
}

void LapvaneDisplayPlugin::createDisplay()
{
    display = new TimingDisplayWidget(linkUrl);
    applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
    display->setLinkUrl(linkUrl);
}

void LapvaneDisplayPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    Q_UNUSED(jsonData)
    if (event == evLoadComplete) {
        if (display)
            applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
    } else if (event == evCloseAll) {
        if (display) {
            display->close();
            delete display;
            display = nullptr;
        }
        closedForGood = true;
    } else if (event == evSendSettingsDialogs) {
        if (!settingsPage) {
            settingsPage = new SettingsPage;
            connect(settingsPage, &SettingsPage::updateWindowGeometry, this, &LapvaneDisplayPlugin::setWindowGeometry);
            connect(settingsPage, &SettingsPage::updateLinkAddress, this, &LapvaneDisplayPlugin::setLinkAddress);
            settingsPage->setValues(fullScreen, wLeft, wTop, wWidth, wHeight);
            settingsPage->setLinkText(linkUrl);
        }
        Q_EMIT pluginSignal(moduleName, evSettingsDialog,
                            {{QStringLiteral("moduleName"), moduleName},
                             {QStringLiteral("settingsCaption"), displayNameText},
                             {QStringLiteral("settingsPagePtr"), double(reinterpret_cast<quintptr>(settingsPage))}});
    }
}

void LapvaneDisplayPlugin::applyGeometry(TimingDisplayWidget *widget, bool full, int left, int top, int width, int height)
{
    QScreen *screen = secondScreen();
    if (!screen) {
        // Without the track's display there is nowhere to show it; it comes back with the screen.
        widget->hide();
        return;
    }
    // Onto its screen before showing: moving a shown window to a screen that is not a sibling of
    // its own (another X screen, a monitor plugged in later) recreates it hidden.
    widget->winId();
    if (widget->windowHandle()->screen() != screen)
        widget->windowHandle()->setScreen(screen);
    const QRect area = screen->geometry();
    if (full) {
        widget->setGeometry(area);
        widget->showFullScreen();
    } else {
        widget->setGeometry(area.left() + left, area.top() + top, width, height);
        widget->showNormal();
    }
}

void LapvaneDisplayPlugin::screensChanged()
{
    if (closedForGood)
        return;
    if (!display && secondScreen()) {
        createDisplay();
        return;
    }
    if (display)
        applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
}

void LapvaneDisplayPlugin::setWindowGeometry(bool full, int left, int top, int width, int height)
{
    fullScreen = full;
    wLeft = left;
    wTop = top;
    wWidth = width;
    wHeight = height;
    if (display)
        applyGeometry(display, full, left, top, width, height);
    QSettings s = store();
    s.setValue(QStringLiteral("fullScreen"), full);
    s.setValue(QStringLiteral("wLeft"), left);
    s.setValue(QStringLiteral("wTop"), top);
    s.setValue(QStringLiteral("wWidth"), width);
    s.setValue(QStringLiteral("wHeight"), height);
}

void LapvaneDisplayPlugin::setLinkAddress(QString url)
{
    store().setValue(QStringLiteral("linkUrl"), url);
    linkUrl = url;
    if (display)
        display->setLinkUrl(url);
}
