/*
 * Puts a web view on the second screen and keeps its geometry and link in the stored settings. The
 * host drives it through pluginSlot, while screen changes and the settings page reach it as Qt
 * signals; these paths meet in applyGeometry, which places or hides the view. Page failures go to
 * the operator through tellOperator, which holds notices back until "load_complete" has arrived.
 * After "close_all" or the end of the page's process closedForGood is set, and screen changes no
 * longer bring the view back.
 */
#include "lapvanedisplayplugin.h"

#include "operatornotice.h"
#include "settingspage.h"
#include "timingdisplaywidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWebEnginePage>
#include <QWindow>

#include <unistd.h>

namespace {

const QString evLoadComplete = QStringLiteral("load_complete");
const QString evCloseAll = QStringLiteral("close_all");
const QString evSendSettingsDialogs = QStringLiteral("send_settings_dialogs");
const QString evSettingsDialog = QStringLiteral("settings_dialog");

QSettings store()
{
    // QSettings cannot be copied; returning it by value works because C++17 builds the result
    // directly in the caller.
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("display_plugin"));
}

// The track's display is the second screen of the list.
QScreen *secondScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Null means there is no second screen, and applyGeometry then hides the view.
    return screens.size() > 1 ? screens.at(1) : nullptr;
}

// Chromium refuses to start its sandbox as root and ends the whole program (exit code 1) as soon
// as the first web view is made. As root (how `make run` starts the program) the display's web
// view therefore runs without the sandbox; as any other user the sandbox stays.
void allowWebEngineAsRoot()
{
    // A value the user has already set, whatever it is, is left alone.
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qWarning("display: running as root, so the timing display's web view runs without Chromium's sandbox "
             "(start the program as an ordinary user to keep it)");
}

} // namespace

LapvaneDisplayPlugin::LapvaneDisplayPlugin()
{
    displayNameText = tr("Экран тайминга");
    setObjectName(displayNameText);
    moduleName = QStringLiteral("display_plugin");
    eventsSent = QStringList{evSettingsDialog, QLatin1String(OperatorNotice::event)};
    eventsReceived = QStringList{evCloseAll, evSendSettingsDialogs};
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache, true);
    // Has to come before createDisplay below, since the web engine reads the variable when it
    // starts.
    allowWebEngineAsRoot();
    buildNum = 12;

    QSettings s = store();
    fullScreen = s.value(QStringLiteral("fullScreen"), true).toBool();
    wLeft = s.value(QStringLiteral("wLeft"), 0).toInt();
    wTop = s.value(QStringLiteral("wTop"), 0).toInt();
    wWidth = s.value(QStringLiteral("wWidth"), 1920).toInt();
    wHeight = s.value(QStringLiteral("wHeight"), 1080).toInt();
    // An empty link stands for the embedded page.
    linkUrl = s.value(QStringLiteral("linkUrl")).toString();

    // A display that goes away (or comes) while the program runs: hide, or place again.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Both signals lead to the same slot, which looks at the current screen list instead of
        // the screen that changed.
        connect(app, &QGuiApplication::screenAdded, this, &LapvaneDisplayPlugin::screensChanged);
        connect(app, &QGuiApplication::screenRemoved, this, &LapvaneDisplayPlugin::screensChanged);
    }
    // With one screen no web view is made; screensChanged makes it when a second one appears.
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

// Makes the view, connects its failure signals and places it. The callers make sure that no view
// exists yet, as the old pointer would be overwritten.
void LapvaneDisplayPlugin::createDisplay()
{
    display = new TimingDisplayWidget(linkUrl);
    connect(display, &QWebEngineView::loadFinished, this, &LapvaneDisplayPlugin::pageLoaded);
    connect(display->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                renderProcessEnded(int(status), exitCode);
            });
    applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
    display->setLinkUrl(linkUrl);
}

// Events are told apart by name alone; the sending module and the payload are not used.
void LapvaneDisplayPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    Q_UNUSED(jsonData)
    if (event == evLoadComplete) {
        // Set before the held notices go out, so that one raised meanwhile is sent directly
        // instead of being added to the list this loop walks.
        wired = true;
        for (const QJsonObject &notice : qAsConst(heldNotices))
            Q_EMIT pluginSignal(moduleName, QLatin1String(OperatorNotice::event), notice);
        heldNotices.clear();
        if (display)
            applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
    } else if (event == evCloseAll) {
        if (display) {
            // The pointer is cleared as well, because the other slots test it before they use the
            // view.
            display->close();
            delete display;
            display = nullptr;
        }
        // Without this the next screen change would create the view again.
        closedForGood = true;
    } else if (event == evSendSettingsDialogs) {
        // The page is made at the first request and reused for later ones. The signals are
        // connected before setValues, so values the page has brought into range come back through
        // setWindowGeometry and are stored.
        if (!settingsPage) {
            settingsPage = new SettingsPage;
            connect(settingsPage, &SettingsPage::updateWindowGeometry, this, &LapvaneDisplayPlugin::setWindowGeometry);
            connect(settingsPage, &SettingsPage::updateLinkAddress, this, &LapvaneDisplayPlugin::setLinkAddress);
            settingsPage->setValues(fullScreen, wLeft, wTop, wWidth, wHeight);
            settingsPage->setLinkText(linkUrl);
        }
        // The page's pointer travels as a JSON number, which means something only within this
        // process. A double holds whole numbers exactly up to 2^53, so an address below that
        // survives the trip.
        Q_EMIT pluginSignal(moduleName, evSettingsDialog,
                            {{QStringLiteral("moduleName"), moduleName},
                             {QStringLiteral("settingsCaption"), displayNameText},
                             {QStringLiteral("settingsPagePtr"), double(reinterpret_cast<quintptr>(settingsPage))}});
    }
}

// Shows the view on the second screen, either filling it or as a window. left and top count from
// that screen's corner, not from the desktop's.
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
    // winId above has created the native window, without which windowHandle would be null here.
    if (widget->windowHandle()->screen() != screen)
        widget->windowHandle()->setScreen(screen);
    const QRect area = screen->geometry();
    if (full) {
        widget->setGeometry(area);
        widget->showFullScreen();
    } else {
        // With the second screen starting at x 1920, a left of 100 puts the window at 2020.
        widget->setGeometry(area.left() + left, area.top() + top, width, height);
        widget->showNormal();
    }
}

void LapvaneDisplayPlugin::screensChanged()
{
    if (closedForGood)
        return;
    // The program started with one screen and now has a second; createDisplay also places the
    // view.
    if (!display && secondScreen()) {
        createDisplay();
        return;
    }
    // Covers removal too: applyGeometry hides the view but keeps the object, ready for the
    // screen's return.
    if (display)
        applyGeometry(display, fullScreen, wLeft, wTop, wWidth, wHeight);
}

// Takes each change from the settings page. The values are kept and stored even when there is no
// view, so a display created later starts with them.
void LapvaneDisplayPlugin::setWindowGeometry(bool full, int left, int top, int width, int height)
{
    fullScreen = full;
    wLeft = left;
    wTop = top;
    wWidth = width;
    wHeight = height;
    if (display && !closedForGood)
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
    // The temporary settings object writes its change out when it is destroyed at the end of this
    // statement.
    store().setValue(QStringLiteral("linkUrl"), url);
    linkUrl = url;
    if (display)
        display->setLinkUrl(url);
}

// The message goes to the program's log at once; only the operator's notice may have to wait for
// the host.
void LapvaneDisplayPlugin::tellOperator(const QString &message, const QJsonObject &logData)
{
    qWarning("display: %s", qPrintable(message));
    const QJsonObject notice = OperatorNotice::payload(message, logData);
    if (wired)
        Q_EMIT pluginSignal(moduleName, QLatin1String(OperatorNotice::event), notice);
    else
        heldNotices.append(notice);
}

void LapvaneDisplayPlugin::pageLoaded(bool ok)
{
    if (ok) {
        // A successful load arms the notice again, so the next failure is reported.
        loadFailureTold = false;
        return;
    }
    // A page whose process has ended is told once, for the process.
    if (loadFailureTold || closedForGood || !display)
        return;
    loadFailureTold = true;
    // An empty link means the embedded page was being loaded, so its address is the one to name.
    const QString page = display->link().isEmpty() ? TimingDisplayWidget::embeddedPage() : display->link();
    tellOperator(tr("Экран тайминга не может открыть страницу %1; программа работает без него. "
                    "Проверьте адрес страницы в настройках \"Экран тайминга\".")
                     .arg(page),
                 {{QStringLiteral("displayPage"), page}});
}

void LapvaneDisplayPlugin::renderProcessEnded(int status, int exitCode)
{
    // An orderly end of the page's process is not reported.
    if (status == QWebEnginePage::NormalTerminationStatus || !display)
        return;
    static const char *const reasons[] = {"normal", "abnormal", "crashed", "killed"};
    // The status is used as an index, so one outside the table is clamped: 7 would read as
    // "killed".
    const QString reason = QLatin1String(reasons[qBound(0, status, 3)]);
    tellOperator(tr("Экран тайминга остановлен: процесс его страницы завершился (%1, код %2); "
                    "программа работает без него до следующего запуска.")
                     .arg(reason)
                     .arg(exitCode),
                 {{QStringLiteral("renderProcess"), reason}, {QStringLiteral("exitCode"), exitCode}});
    // A page whose process is gone shows nothing: the display stays dark instead of half drawn.
    display->hide();
    // screensChanged and setWindowGeometry test this flag, so neither of them shows the hidden
    // view again.
    closedForGood = true;
}
