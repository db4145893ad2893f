// The track's display coming and going while the program runs. The second screen is a platform
// screen of the test's own, announced to and withdrawn from Qt as a hot-plugged monitor would be
// (offscreen platform; xvfb-run only lends its X server for the web view's GL).
#include "lapvanedisplayplugin.h"
#include "testsupport.h"
#include "timingdisplaywidget.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("display_plugin"));
}

class PluggedScreen : public QPlatformScreen
{
public:
    explicit PluggedScreen(const QRect &area) : area(area) {}
    QRect geometry() const override { return area; }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_RGB32; }
    QString name() const override { return QStringLiteral("track"); }
    // A window leaving it moves to the operator's screen as between monitors of one desktop (it stays
    // shown unless the plug-in hides it); the platform's own screen does not list it back, so moving
    // onto it recreates the window, as onto a separate screen.
    QList<QPlatformScreen *> virtualSiblings() const override
    {
        return {QGuiApplication::primaryScreen()->handle(), const_cast<PluggedScreen *>(this)};
    }

private:
    QRect area;
};

// Announces a second screen; Qt owns it from then on.
PluggedScreen *plugIn(const QRect &area)
{
    auto *screen = new PluggedScreen(area);
    QSignalSpy added(qGuiApp, &QGuiApplication::screenAdded);
    QWindowSystemInterface::handleScreenAdded(screen);
    return added.size() == 1 ? screen : nullptr;
}

// Withdraws it as an unplugged monitor: Qt deletes it and moves its windows elsewhere.
bool unplug(PluggedScreen *screen)
{
    QSignalSpy removed(qGuiApp, &QGuiApplication::screenRemoved);
    QWindowSystemInterface::handleScreenRemoved(screen);
    return removed.size() == 1 && QGuiApplication::screens().size() == 1;
}

} // namespace

class TestDisplayScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void screenGoesAwayAndComesBack_data();
    void screenGoesAwayAndComesBack();
    void screenArrivesAfterStart();

private:
    PluggedScreen *plugged = nullptr;
};

void TestDisplayScreens::init()
{
    store().clear();
    QCOMPARE(QGuiApplication::screens().size(), 1);
}

void TestDisplayScreens::cleanup()
{
    if (plugged && QGuiApplication::screens().size() > 1)
        unplug(plugged);
    plugged = nullptr;
    store().clear();
}

void TestDisplayScreens::screenGoesAwayAndComesBack_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QRect>("firstPlace");
    QTest::addColumn<QRect>("secondPlace");
    QTest::newRow("full screen") << true << QRect(1280, 0, 1024, 768) << QRect(1280, 200, 800, 600);
    QTest::newRow("window") << false << QRect(1380, 50, 640, 480) << QRect(1380, 250, 640, 480);
}

void TestDisplayScreens::screenGoesAwayAndComesBack()
{
    QFETCH(bool, fullScreen);
    QFETCH(QRect, firstPlace);
    QFETCH(QRect, secondPlace);
    store().setValue(QStringLiteral("fullScreen"), fullScreen);
    store().setValue(QStringLiteral("wLeft"), 100);
    store().setValue(QStringLiteral("wTop"), 50);
    store().setValue(QStringLiteral("wWidth"), 640);
    store().setValue(QStringLiteral("wHeight"), 480);

    plugged = plugIn(QRect(1280, 0, 1024, 768));
    QVERIFY(plugged);
    LapvaneDisplayPlugin plugin;
    plugin.pluginSlot(QStringLiteral("main_module"), QStringLiteral("load_complete"), QJsonObject());
    QPointer<TimingDisplayWidget> display = plugin.displayWidget();
    QVERIFY(display);
    QTRY_VERIFY(display->isVisible());
    QTRY_COMPARE(display->geometry(), firstPlace);
    QCOMPARE(display->windowHandle()->screen(), QGuiApplication::screens().at(1));

    // Unplugged: the display is hidden, not thrown onto the operator's screen.
    QVERIFY(unplug(plugged));
    plugged = nullptr;
    QVERIFY(display);
    QVERIFY(!display->isVisible());
    plugin.pluginSlot(QStringLiteral("main_module"), QStringLiteral("load_complete"), QJsonObject());
    QVERIFY(!display->isVisible());

    // Plugged in again, somewhere else: the same window is placed on it again.
    plugged = plugIn(QRect(1280, 200, 800, 600));
    QVERIFY(plugged);
    QCOMPARE(plugin.displayWidget(), display.data());
    QTRY_VERIFY(display->isVisible());
    QTRY_COMPARE(display->geometry(), secondPlace);
    QCOMPARE(display->windowHandle()->screen(), QGuiApplication::screens().at(1));
    QCOMPARE(display->isFullScreen(), fullScreen);
}

void TestDisplayScreens::screenArrivesAfterStart()
{
    LapvaneDisplayPlugin plugin;
    QVERIFY(!plugin.displayWidget());
    plugged = plugIn(QRect(1280, 0, 1024, 768));
    QVERIFY(plugged);
    QVERIFY(plugin.displayWidget());
    QTRY_VERIFY(plugin.displayWidget()->isVisible());
    QTRY_COMPARE(plugin.displayWidget()->geometry(), QRect(1280, 0, 1024, 768));
    QTRY_COMPARE(plugin.displayWidget()->url(), QUrl(QStringLiteral("qrc:/web-resources/streampage.html")));

    // Closed for good: a screen that comes later does not bring it back.
    plugin.pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("close_all"), QJsonObject());
    QVERIFY(!plugin.displayWidget());
    QVERIFY(unplug(plugged));
    plugged = plugIn(QRect(1280, 0, 1024, 768));
    QVERIFY(plugged);
    QVERIFY(!plugin.displayWidget());
}

int main(int argc, char **argv)
{
    // QtWebEngine needs GL: the offscreen platform takes it from the X server xvfb-run starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestSupport::prepareWebEngine();
    QApplication app(argc, argv);
    qRegisterMetaType<QScreen *>();
    TestDisplayScreens test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_displayscreens.moc"
