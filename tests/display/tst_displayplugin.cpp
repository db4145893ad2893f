// The timing display plug-in on a two-screen X server (xvfb-run with +xinerama): placement,
// settings page, links, and the embedded page fed by a python3 local link server on 9180.
// The same program runs the one-screen case on a one-screen server: ctest starts both servers
// and says which one it started (LAPVANE_DISPLAY_SCREENS), so no case skips for want of one.
#include "lapvanedisplayplugin.h"
#include "peer.h"
#include "testsupport.h"
#include "timingdisplaywidget.h"
#include "webfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

using TestSupport::waitFor;
using WebFixture::compact;
using WebFixture::parse;

namespace {

// Built anew at each call. QSettings objects for the same organisation and application share their
// data within one process, so a value written through one call is seen at once by the next, and by
// the plug-in if it uses the same pair.
QSettings store()
{
    // QSettings can be neither copied nor moved, so returning it by value relies on the guaranteed
    // elision of C++17.
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("display_plugin"));
}

// Makes the asynchronous runJavaScript synchronous: the callback stores the value and raises
// `done`, which waitFor polls. If no answer comes within the limit the result stays an invalid
// QVariant, which reads as an empty string, 0 or false in the callers.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) { result = v; done = true; });
    waitFor([&] { return done; }, 10000);
    return result;
}

QString text(QWebEnginePage *page, const QString &selector)
{
    return evaluate(page, QStringLiteral("(function(){var e=document.querySelector('%1');return e?e.textContent:'<none>';})()")
                              .arg(selector)).toString();
}

bool hasClassOn(QWebEnginePage *page, const QString &selector, const QString &name)
{
    // A missing element counts as not having the class, because `!!e&&` yields false instead of
    // raising a script error.
    return evaluate(page, QStringLiteral("(function(){var e=document.querySelector('%1');return !!e&&e.classList.contains('%2');})()")
                              .arg(selector, name)).toBool();
}

// The screens the test's own X server was started with (ctest sets it; two by default).
int expectedScreens()
{
    // The explicit test for the variable is needed because qEnvironmentVariableIntValue gives 0
    // both for an unset variable and for one that is not a number. Unset means 2 here; unreadable
    // text gives 0, which main() treats like the two-screen case.
    return qEnvironmentVariableIsSet("LAPVANE_DISPLAY_SCREENS") ? qEnvironmentVariableIntValue("LAPVANE_DISPLAY_SCREENS") : 2;
}

// Gives the full path for a picture in a "screenshots" directory beside the binary directory,
// creating it first because saving an image does not create directories.
QString screenshot(const QString &name)
{
    const QString dir = QDir(TestSupport::binDir()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just around each function. The page
// cases normally build their own server and view through openPage() and lose them in cleanup();
// the table of merged data keeps both from row to row by setting pageKeptFor.
class TestDisplayPlugin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void placement_fullScreenOnSecondScreenAndWindowedGeometry();
    void settings_outOfRangeWidthStoredAsShown();
    void links_embeddedPageLinkAtOnceAndReloadOnLeave();
    void page_runBarTableAndFormats();
    void page_bestLapMarkMovesToNewHolder();
    void page_reconnectsAfterServerRestartWithoutDoubles();
    void page_lapsPanelFromBinlaps();
    void page_lapBarRunsOnPassingAndStopsAtFinish();
    void page_lapsPanelFollowsNewLapsOnlyFromTheBottom();
    void page_columnsByOrientation_data();
    void page_columnsByOrientation();
    void page_pitLaneSessionsAndTeamDataMerged_data();
    void page_pitLaneSessionsAndTeamDataMerged();

private:
    // The embedded page on its own, connected to a fresh python server that sent `state`.
    void openPage(const QJsonObject &state, const QSize &size = QSize(1920, 1080));

    // Members are destroyed in reverse order, so the view goes before the server it is connected
    // to, the same order that cleanup() uses.
    std::unique_ptr<Peer> server;
    std::unique_ptr<TimingDisplayWidget> view;
    // The rows of one table share one open page (each row starts with "clear" and "reset_race").
    QByteArray pageKeptFor;
};

// The two-screen cases need the second screen that ctest's Xvfb provides: without it they fail.
void TestDisplayPlugin::initTestCase()
{
    // A failure here makes Qt Test run none of the test functions of this class, so a wrongly
    // started X server shows up as one clear failure.
    QCOMPARE(QGuiApplication::screens().size(), 2);
}

void TestDisplayPlugin::init()
{
    // A kept page outlives its last row, since cleanup() cannot tell which row is last. It is
    // dropped here as soon as another test function starts; rows of the same function find it
    // still open.
    if (!pageKeptFor.isEmpty() && pageKeptFor != QTest::currentTestFunction()) {
        view.reset();
        server.reset();
        pageKeptFor.clear();
    }
    // Each row starts from the plug-in's defaults, even if an earlier run ended before its
    // cleanup() and left values behind.
    store().clear();
}

void TestDisplayPlugin::cleanup()
{
    // An empty name means that no function has asked to keep its page, so the view and the server
    // end with the row.
    if (pageKeptFor.isEmpty()) {
        view.reset();
        server.reset();
    }
    store().clear();
}

void TestDisplayPlugin::cleanupTestCase()
{
    // Closes a page still kept by the last function that ran, for which no further init() comes.
    view.reset();
    server.reset();
}

// Follows one display window through its life: full screen by default, then windowed by way of the
// settings page, then closed. The settings are changed through the real widgets, so the path from
// control to stored value to window geometry is covered in one go.
void TestDisplayPlugin::placement_fullScreenOnSecondScreenAndWindowedGeometry()
{
    LapvaneDisplayPlugin plugin;
    QVERIFY(plugin.displayWidget());
    plugin.pluginSlot(QStringLiteral("main_module"), QStringLiteral("load_complete"), QJsonObject());
    const QRect second = QGuiApplication::screens().at(1)->geometry();
    // Polled, because the X server carries out window moves and size changes asynchronously.
    QTRY_COMPARE(plugin.displayWidget()->geometry(), second);
    QVERIFY(plugin.displayWidget()->isFullScreen());

    QSignalSpy sent(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("send_settings_dialogs"), QJsonObject());
    QCOMPARE(sent.size(), 1);
    // The third argument of pluginSignal is the JSON payload; the settings page travels inside it.
    const QJsonObject payload = sent.first().at(2).toJsonObject();
    QCOMPARE(payload.value(QStringLiteral("moduleName")).toString(), QStringLiteral("display_plugin"));
    // The widget's address is carried as a JSON number, that is a double. Doubles hold integers
    // exactly up to 2^53, enough for the usual 47-bit user addresses, and quintptr turns the value
    // back into a pointer. It has meaning only inside this process.
    auto *page = reinterpret_cast<QWidget *>(quintptr(payload.value(QStringLiteral("settingsPagePtr")).toDouble()));
    QVERIFY(page);
    // The controls are looked up by object name, so renaming one in the settings page makes
    // findChild return null here.
    page->findChild<QSpinBox *>(QStringLiteral("sbWidth"))->setValue(640);
    page->findChild<QSpinBox *>(QStringLiteral("sbHeight"))->setValue(480);
    page->findChild<QSpinBox *>(QStringLiteral("sbHorzShift"))->setValue(100);
    page->findChild<QSpinBox *>(QStringLiteral("sbVertShift"))->setValue(50);
    // Full screen is switched off last, when all four numbers are already in place, so the window
    // has its final geometry to go to.
    page->findChild<QCheckBox *>(QStringLiteral("cbFullScreen"))->setChecked(false);
    // The shifts count from the corner of the second screen, not of the whole desktop: if that
    // screen starts at x = 1920, the window must start at 2020.
    QTRY_COMPARE(plugin.displayWidget()->geometry(), QRect(second.left() + 100, second.top() + 50, 640, 480));
    QVERIFY(!plugin.displayWidget()->isFullScreen());
    QCOMPARE(store().value(QStringLiteral("fullScreen")).toBool(), false);
    // The store keeps the shift as typed, 100, and not the desktop coordinate that results from
    // it.
    QCOMPARE(store().value(QStringLiteral("wLeft")).toInt(), 100);
    QCOMPARE(store().value(QStringLiteral("wHeight")).toInt(), 480);
    QVERIFY(page->grab().save(screenshot(QStringLiteral("display-settingspage.png"))));

    // close_all must destroy the display, not just hide it: displayWidget() is null afterwards.
    plugin.pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("close_all"), QJsonObject());
    QVERIFY(!plugin.displayWidget());
}

// A stored width beyond the spin box's range must not live on behind a different number on the
// screen: 12000 is shown as 9999, and 9999 has to be written back to the store.
void TestDisplayPlugin::settings_outOfRangeWidthStoredAsShown()
{
    // Written before the plug-in is constructed, so that it meets these values when it first reads
    // its settings.
    store().setValue(QStringLiteral("wWidth"), 12000);
    store().setValue(QStringLiteral("fullScreen"), false);
    LapvaneDisplayPlugin plugin;
    QSignalSpy sent(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot(QString(), QStringLiteral("send_settings_dialogs"), QJsonObject());
    auto *page = reinterpret_cast<QWidget *>(quintptr(sent.first().at(2).toJsonObject().value(QStringLiteral("settingsPagePtr")).toDouble()));
    QCOMPARE(page->findChild<QSpinBox *>(QStringLiteral("sbWidth"))->value(), 9999);
    QCOMPARE(store().value(QStringLiteral("wWidth")).toInt(), 9999);
    // The geometry group is expected to be usable because the stored mode is windowed.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("gbWindowGeometry"))->isEnabled());
}

// Covers the three things that leaving the link field can do: load a new address, load the same
// one again, and go back to the embedded page when the field is empty.
void TestDisplayPlugin::links_embeddedPageLinkAtOnceAndReloadOnLeave()
{
    LapvaneDisplayPlugin plugin;
    TimingDisplayWidget *display = plugin.displayWidget();
    QVERIFY(display);
    QTRY_COMPARE(display->url(), QUrl(QStringLiteral("qrc:/web-resources/streampage.html")));
    QSignalSpy sent(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot(QString(), QStringLiteral("send_settings_dialogs"), QJsonObject());
    auto *page = reinterpret_cast<QWidget *>(quintptr(sent.first().at(2).toJsonObject().value(QStringLiteral("settingsPagePtr")).toDouble()));
    auto *link = page->findChild<QLineEdit *>(QStringLiteral("leLinkAddr"));
    QSignalSpy loads(display, &QWebEngineView::loadFinished);
    link->setText(QStringLiteral("data:text/html,<p>track</p>"));
    // setText() does not emit editingFinished, which normally comes from Enter or loss of focus,
    // so the signal is raised by name to stand for the user leaving the field.
    QMetaObject::invokeMethod(link, "editingFinished");
    QTRY_COMPARE(display->url(), QUrl(QStringLiteral("data:text/html,<p>track</p>")));
    QCOMPARE(store().value(QStringLiteral("linkUrl")).toString(), QStringLiteral("data:text/html,<p>track</p>"));
    QTRY_VERIFY(loads.size() >= 1);
    // The address does not change on the next step, so url() cannot show that anything happened; a
    // growing count of finished loads can.
    const int before = loads.size();
    QMetaObject::invokeMethod(link, "editingFinished"); // left unchanged: loads again
    QTRY_VERIFY(loads.size() > before);
    link->clear();
    QMetaObject::invokeMethod(link, "editingFinished");
    QTRY_COMPARE(display->url(), QUrl(QStringLiteral("qrc:/web-resources/streampage.html")));
}

// Brings up server and page in a fixed order: server ready, view shown, page connected, greeting
// received, state sent. On return the server has sent the state, but the page may not have drawn
// it yet, which is why callers poll for their first value.
void TestDisplayPlugin::openPage(const QJsonObject &state, const QSize &size)
{
    // The old server has to be gone before the new one starts, since both use port 9180. reset(new
    // Peer(...)) alone would construct the new one while the old one still existed.
    server.reset();
    server.reset(new Peer({QStringLiteral("ws-server"), QStringLiteral("9180")}));
    QVERIFY(!server->waitEvent(QStringLiteral("ready")).isEmpty());
    view.reset(new TimingDisplayWidget(QString()));
    // Set before show(), because setWindowFlags() hides a widget that is already visible.
    view->setWindowFlags(Qt::Window);
    // The size is more than cosmetic: the page picks its columns by orientation, see
    // page_columnsByOrientation().
    view->resize(size);
    view->show();
    QVERIFY(!server->waitEvent(QStringLiteral("connected"), 20000).isEmpty());
    const QJsonObject greeting = parse(server->waitEvent(QStringLiteral("text")).value(QStringLiteral("data")).toString());
    // The greeting must hold the trackId and no other key, and the id must be exactly 32 lowercase
    // hexadecimal digits.
    QCOMPARE(greeting.keys(), QStringList({QStringLiteral("trackId")}));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(greeting.value(QStringLiteral("trackId")).toString()).hasMatch());
    QJsonObject full = state;
    // "clear" makes the state replace whatever the page holds instead of being merged into it.
    full.insert(QStringLiteral("command"), QStringLiteral("clear"));
    server->send(compact(full));
    QVERIFY(!server->waitEvent(QStringLiteral("sent")).isEmpty());
}

// Checks how raw values become text, then sends small updates that change one or two keys and must
// leave the other parts of the run state in force.
void TestDisplayPlugin::page_runBarTableAndFormats()
{
    // The titles carry mixed case and markup on purpose: the page must show them in capitals and
    // drop the tags from the race name, while a competitor's name keeps its tags as visible text.
    openPage(parse(QStringLiteral(R"({"104":"Вечер","105":"<i>Лето</i> 2026","108":"finishByLaps","102":12,"103":12,"106":1,)"
        R"("results":{"5":{"1":1,"3":"5","4":"<b>x</b>","6":65432,"23":754000,"14":-200000,"15":-1},)"
        R"("6":{"1":2,"3":"6","4":"Б","6":66000,"14":-1,"15":-5000}}})")));
    QWebEnginePage *page = view->page();
    // The only long wait: the page has just connected. The values compared after it came in the
    // same message.
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral("#run_name")), QStringLiteral("ВЕЧЕР"), 10000);
    QCOMPARE(text(page, QStringLiteral("#race_name")), QStringLiteral("ЛЕТО 2026"));
    QCOMPARE(text(page, QStringLiteral("#run_param")), QStringLiteral("1/12"));
    // Element ids such as best_lap_time repeat in each row, so the competitor's class has to lead
    // the selector. 65432 ms is 65 s and 432 ms, shown as 1:05.432.
    QCOMPARE(text(page, QStringLiteral(".compid5 #best_lap_time")), QStringLiteral("1:05.432"));
    // 754000 ms is 754 s, and 12 * 60 + 34 = 754, shown as 0:12:34 with a one-digit hour. The run
    // clock further down takes plain seconds and shows two digits, 00:12:34.
    QCOMPARE(text(page, QStringLiteral(".compid5 #total_time")), QStringLiteral("0:12:34"));
    QCOMPARE(text(page, QStringLiteral(".compid5 #diff")), QStringLiteral("+2 s"));
    // Negative raw values are not printed as times: row 5 must read +2 s and +1 L, and row 6 must
    // have an empty gap cell.
    QCOMPARE(text(page, QStringLiteral(".compid5 #gap")), QStringLiteral("+1 L"));
    QCOMPARE(text(page, QStringLiteral(".compid6 #gap")), QString());
    QCOMPARE(text(page, QStringLiteral(".compid5 #name")), QStringLiteral("<b>x</b>"));
    // Proves that the name went in as text: the tags are visible and no b element was created from
    // them.
    QCOMPARE(evaluate(page, QStringLiteral("document.querySelectorAll('.compid5 #name b').length")).toInt(), 0);
    QCOMPARE(text(page, QStringLiteral(".footer")), QStringLiteral("Powered by Lapvane"));

    server->send(QStringLiteral(R"({"103":0})"));
    // The count stops at the total: with 12 under "103" the page showed 1/12, and with 0 it must
    // show 12/12, not 13/12.
    QTRY_COMPARE(text(page, QStringLiteral("#run_param")), QStringLiteral("12/12"));
    server->send(QStringLiteral(R"({"108":"finishByTime","101":754})"));
    QTRY_COMPARE(text(page, QStringLiteral("#run_param")), QStringLiteral("00:12:34"));
    server->send(QStringLiteral(R"({"106":3})"));
    QTRY_VERIFY(hasClassOn(page, QStringLiteral("#run_param"), QStringLiteral("finished")));
    // The finished mark must also come off again, so it has to follow the current value and not
    // merely be added once.
    server->send(QStringLiteral(R"({"106":1})"));
    QTRY_VERIFY(!hasClassOn(page, QStringLiteral("#run_param"), QStringLiteral("finished")));
    QVERIFY(view->grab().save(screenshot(QStringLiteral("display-streampage.png"))));
}

// The second message names only competitor 6, so the page itself has to remember who held the mark
// and take it off row 5, from the time cell and the position cell alike.
void TestDisplayPlugin::page_bestLapMarkMovesToNewHolder()
{
    openPage(parse(QStringLiteral(R"({"results":{"5":{"1":1,"6":60000},"6":{"1":2,"6":61000}},"201":60000,"203":5})")));
    QWebEnginePage *page = view->page();
    QTRY_VERIFY_WITH_TIMEOUT(hasClassOn(page, QStringLiteral(".compid5 #best_lap_time"), QStringLiteral("totalBest")), 10000);
    server->send(QStringLiteral(R"({"results":{"6":{"6":59000}},"201":59000,"203":6})"));
    QTRY_VERIFY(hasClassOn(page, QStringLiteral(".compid6 #best_lap_time"), QStringLiteral("totalBest")));
    QVERIFY(!hasClassOn(page, QStringLiteral(".compid5 #best_lap_time"), QStringLiteral("totalBest")));
    QVERIFY(!hasClassOn(page, QStringLiteral(".compid5 #pos"), QStringLiteral("totalBest")));
    QVERIFY(hasClassOn(page, QStringLiteral(".compid6 #pos"), QStringLiteral("totalBest")));
}

void TestDisplayPlugin::page_reconnectsAfterServerRestartWithoutDoubles()
{
    const QJsonObject state = parse(QStringLiteral(R"({"results":{"5":{"1":1,"3":"5"},"6":{"1":2,"3":"6"}}})"));
    openPage(state);
    QWebEnginePage *page = view->page();
    // Waits until both rows are there, so that the restart meets a filled table; rows drawn twice
    // could not show up on an empty one.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(page, QStringLiteral("document.querySelectorAll('tr.compid5,tr.compid6').length")).toInt(), 2, 10000);
    server.reset();
    server.reset(new Peer({QStringLiteral("ws-server"), QStringLiteral("9180")}));
    QVERIFY(!server->waitEvent(QStringLiteral("ready")).isEmpty());
    // Started once the new server is ready, so its own start-up time does not count against the
    // page's reconnection.
    QElapsedTimer back;
    back.start();
    QVERIFY(!server->waitEvent(QStringLiteral("connected"), 12000).isEmpty());
    // The wait above allows 12 s but the limit is 8 s, so a page that reconnects a little late
    // fails with its measured time in the message.
    QVERIFY2(back.elapsed() < 8000, qPrintable(QString::number(back.elapsed())));
    QJsonObject full = state;
    full.insert(QStringLiteral("command"), QStringLiteral("clear"));
    server->send(compact(full));
    QVERIFY(!server->waitEvent(QStringLiteral("sent")).isEmpty());
    // The first tr.dataRow is the template that rows are made from, hence slice(1). Competitors
    // added a second time would give "5,6,5,6".
    QTRY_COMPARE(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('tr.dataRow #num')).slice(1).map(e=>e.textContent).join(',')")).toString(),
                 QStringLiteral("5,6"));
}

void TestDisplayPlugin::page_lapsPanelFromBinlaps()
{
    openPage(parse(QStringLiteral(R"({"results":{"7":{"1":1,"3":"7","4":"Петров"}}})")));
    QWebEnginePage *page = view->page();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral(".compid7 #num")), QStringLiteral("7"), 10000);
    // The panel is opened before any lap is known, so the laps that follow must reach a panel
    // already on show.
    evaluate(page, QStringLiteral("showCompetitorLaps(7)"));
    // Two laps, the later one first in the frame.
    const auto record = [](int lapId, int lapNum, int lapTime, qint64 ts, int flags) {
        // One lap is a 52-byte little-endian record: competitor at 0, lap id at 4, lap number at
        // 8, lap time at 32, 64-bit time stamp at 36, flags at 44. Bytes not written here stay
        // zero. The stamp is not on an 8-byte boundary, which qToLittleEndian handles by writing
        // bytes.
        QByteArray r(52, '\0');
        qToLittleEndian<qint32>(7, r.data());
        qToLittleEndian<qint32>(lapId, r.data() + 4);
        qToLittleEndian<qint32>(lapNum, r.data() + 8);
        qToLittleEndian<qint32>(1, r.data() + 16);
        qToLittleEndian<qint32>(lapTime, r.data() + 32);
        qToLittleEndian<qint64>(ts, r.data() + 36);
        qToLittleEndian<qint32>(flags, r.data() + 44);
        return r;
    };
    const QByteArray frame = QByteArray("BINLAPS:") + record(89, 2, 58000, 1700000200000, 0x2) + record(88, 1, 57500, 1700000100000, 0x2);
    // The 8-byte "BINLAPS:" prefix and two records make 112 bytes; a changed record size or stray
    // terminator would be caught here and not as a puzzling failure in the page.
    QCOMPARE(frame.size(), 8 + 2 * 52);
    // Commands to the server are JSON, which cannot carry raw bytes, so the frame goes as
    // hexadecimal text.
    server->command({{QStringLiteral("sendhex"), QString::fromLatin1(frame.toHex())}});
    // The rows must be ordered by lap and not by arrival: lap 2 came first in the frame, yet
    // 57.500 of lap 1 stands first.
    QTRY_COMPARE(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('#lapsDataTable tr.lapsDataRow #lapTime')).map(e=>e.textContent).join(',')")).toString(),
                 QStringLiteral("57.500,58.000"));
    QVERIFY(hasClassOn(page, QStringLiteral("#competitorLaps"), QStringLiteral("visible")));
    // Lap 88 is sent again with the same data and one more flag bit, 0x100000. The page must
    // update the row it already has, the first one, and mark it as deleted.
    server->command({{QStringLiteral("sendhex"), QString::fromLatin1((QByteArray("BINLAPS:") + record(88, 1, 57500, 1700000100000, 0x100002)).toHex())}});
    QTRY_VERIFY(evaluate(page, QStringLiteral("document.querySelectorAll('#lapsDataTable tr.lapsDataRow')[0].classList.contains('deletedLap')")).toBool());

    // The panel's close control has a picture (the one its style names loads), and closes it.
    evaluate(page, QStringLiteral("(function(){var u=getComputedStyle(document.getElementById('closeIcon')).backgroundImage"
                                  ".replace(/^url\\([\"']?/,'').replace(/[\"']?\\)$/,'');window.closePicture=0;"
                                  "var i=new Image();i.onload=function(){window.closePicture=i.naturalWidth;};"
                                  "i.onerror=function(){window.closePicture=-1;};i.src=u;})()"));
    // 0 means that the picture is still loading, -1 that it failed, and a positive number is its
    // width. Waiting for "not 0" ends early on failure too, and the next line tells the two apart.
    QTRY_VERIFY(evaluate(page, QStringLiteral("window.closePicture")).toInt() != 0);
    QVERIFY(evaluate(page, QStringLiteral("window.closePicture")).toInt() > 0);
    evaluate(page, QStringLiteral("document.getElementById('closeIcon').click()"));
    QTRY_VERIFY(!hasClassOn(page, QStringLiteral("#competitorLaps"), QStringLiteral("visible")));
}

// Reads the bar's state from the marker's inline animationName: two animation names while it runs,
// "none" once it is stopped.
void TestDisplayPlugin::page_lapBarRunsOnPassingAndStopsAtFinish()
{
    openPage(parse(QStringLiteral(R"({"results":{"5":{"1":1,"3":"5"},"6":{"1":2,"3":"6"}}})")));
    QWebEnginePage *page = view->page();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral(".compid6 #num")), QStringLiteral("6"), 10000);
    const QString animation = QStringLiteral("document.querySelector('.compid%1 #marker').style.animationName");
    server->send(QStringLiteral(R"({"results":{"6":{"10":61000}},"passings":{"0":{"300":6,"301":61000,"302":"LAP"}}})"));
    QTRY_COMPARE(evaluate(page, animation.arg(6)).toString(), QStringLiteral("markerProgress, fadeOut"));
    // Moving up keeps the bar running.
    server->send(QStringLiteral(R"({"results":{"5":{"1":2},"6":{"1":1}}})"));
    // The template row has the id dataRow and is left out, so this waits until competitor 6 really
    // stands in the first row. Only then does the unchanged animation show that moving the row did
    // not stop the bar.
    QTRY_COMPARE(evaluate(page, QStringLiteral("document.querySelector('tr.dataRow:not(#dataRow) #num').textContent")).toString(),
                 QStringLiteral("6"));
    QCOMPARE(evaluate(page, animation.arg(6)).toString(), QStringLiteral("markerProgress, fadeOut"));
    server->send(QStringLiteral(R"({"results":{"6":{"5":5}}})"));
    QTRY_COMPARE(evaluate(page, animation.arg(6)).toString(), QStringLiteral("none"));
    QVERIFY(hasClassOn(page, QStringLiteral(".compid6 #pos"), QStringLiteral("competitorFinished")));
    // A finished competitor's passing starts no bar.
    server->send(QStringLiteral(R"({"passings":{"0":{"300":6,"301":61000,"302":"LAP"}}})"));
    // Competitor 5's passing serves as a fence. Messages are applied in order, so once bar 5 runs,
    // the passing of 6 before it has been dealt with, and the plain check that bar 6 is still
    // stopped cannot come too early.
    server->send(QStringLiteral(R"({"passings":{"0":{"300":5,"301":62000,"302":"LAP"}}})"));
    QTRY_COMPARE(evaluate(page, animation.arg(5)).toString(), QStringLiteral("markerProgress, fadeOut"));
    QCOMPARE(evaluate(page, animation.arg(6)).toString(), QStringLiteral("none"));
}

void TestDisplayPlugin::page_lapsPanelFollowsNewLapsOnlyFromTheBottom()
{
    // The window is low so that sixty laps cannot fit in the panel; without overflow there would
    // be nothing to scroll.
    openPage(parse(QStringLiteral(R"({"results":{"7":{"1":1,"3":"7"}}})")), QSize(1280, 600));
    QWebEnginePage *page = view->page();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral(".compid7 #num")), QStringLiteral("7"), 10000);
    // Builds `count` laps from number `from` on, all for competitor 7 and one minute apart. Each
    // lap time is unique: lap 61 gets 60061 ms.
    const auto frame = [](int from, int count) {
        QByteArray bytes("BINLAPS:");
        for (int lap = from; lap < from + count; ++lap) {
            QByteArray r(52, '\0');
            qToLittleEndian<qint32>(7, r.data());
            qToLittleEndian<qint32>(lap, r.data() + 4);
            qToLittleEndian<qint32>(lap, r.data() + 8);
            qToLittleEndian<qint32>(60000 + lap, r.data() + 32);
            qToLittleEndian<qint64>(1700000000000LL + lap * 60000LL, r.data() + 36);
            bytes += r;
        }
        return QString::fromLatin1(bytes.toHex());
    };
    server->command({{QStringLiteral("sendhex"), frame(1, 60)}});
    // All sixty laps must be in before the panel opens, so that the next frame is a single new lap
    // arriving in a list already drawn.
    QTRY_COMPARE(evaluate(page, QStringLiteral("competitors[7].lapIds.length")).toInt(), 60);
    evaluate(page, QStringLiteral("showCompetitorLaps(7)"));
    // True when the list has been scrolled and the bottom of its last row lies within 2 pixels of
    // the bottom of the visible area; the margin absorbs fractional layout positions.
    const QString atBottom = QStringLiteral(
        "(function(){var a=document.getElementById('lapsContent'),r=document.querySelectorAll('#lapsDataTable tr.lapsDataRow');"
        "return a.scrollTop>0 && Math.abs(r[r.length-1].getBoundingClientRect().bottom-a.getBoundingClientRect().bottom)<2;})()");
    const QString scrollTop = QStringLiteral("document.getElementById('lapsContent').scrollTop");
    QCOMPARE(evaluate(page, scrollTop).toInt(), 0);
    server->command({{QStringLiteral("sendhex"), frame(61, 1)}});
    QTRY_COMPARE(evaluate(page, QStringLiteral("document.querySelectorAll('#lapsDataTable tr.lapsDataRow').length")).toInt(), 61);
    QCOMPARE(evaluate(page, scrollTop).toInt(), 0); // reading older laps: left where it is
    evaluate(page, QStringLiteral("var a=document.getElementById('lapsContent');a.scrollTop=a.scrollHeight;"));
    // The same kind of frame as before, but now with the list at its end, so the panel must follow
    // lap 62.
    server->command({{QStringLiteral("sendhex"), frame(62, 1)}});
    QTRY_COMPARE(evaluate(page, QStringLiteral("document.querySelectorAll('#lapsDataTable tr.lapsDataRow').length")).toInt(), 62);
    // Polled, since scrolling may come after the row is added.
    QTRY_VERIFY(evaluate(page, atBottom).toBool());
}

void TestDisplayPlugin::page_columnsByOrientation_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("raceName");
    // Landscape must show nine cells per row and the race name; portrait keeps five and hides the
    // name.
    QTest::newRow("landscape") << QSize(1920, 1080) << 9 << true;
    QTest::newRow("portrait") << QSize(1080, 1920) << 5 << false;
}

void TestDisplayPlugin::page_columnsByOrientation()
{
    QFETCH(QSize, size);
    QFETCH(int, columns);
    QFETCH(bool, raceName);
    openPage(parse(QStringLiteral(R"({"105":"Кубок","results":{"5":{"1":1,"3":"5"}}})")), size);
    QWebEnginePage *page = view->page();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral(".compid5 #num")), QStringLiteral("5"), 10000);
    // Hidden cells stay in the document, so counting td elements alone would give the same number
    // in both orientations; the computed style tells which ones are shown.
    const QString visibleCells = QStringLiteral(
        "Array.from(document.querySelectorAll('tr.compid5 td')).filter(e=>getComputedStyle(e).display!='none').length");
    QTRY_COMPARE(evaluate(page, visibleCells).toInt(), columns);
    QCOMPARE(evaluate(page, QStringLiteral("getComputedStyle(document.getElementById('race_name')).display!='none'")).toBool(), raceName);
}

void TestDisplayPlugin::page_pitLaneSessionsAndTeamDataMerged_data()
{
    // Each row sends its messages in order, evaluates the expression and compares the resulting
    // string exactly. drawnAsBefore adds that the page's markup must not have changed; it is false
    // where the messages themselves alter the table or start a bar.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("drawnAsBefore");

    // JSON.stringify lists integer-like keys in ascending order whatever order they arrived in, so
    // the expected strings have "3" before "26" even where "26" was sent first.
    const QString teamData = QStringLiteral("JSON.stringify(teamData)");
    QTest::newRow("pit lane into the competitor")
        << QStringList{QStringLiteral(R"({"pitlane":{"5":{"28":12000}}})")}
        << QStringLiteral("JSON.stringify([competitors[5].fields[28],competitors[5].pit,competitors[5].fields[3]])")
        << QStringLiteral(R"([12000,{"28":12000},"5"])") << true;
    // Deleting must remove both the `pit` object and the field copied from it, for competitor 5
    // alone; 6 keeps its 4000.
    QTest::newRow("pit lane entry deleted")
        << QStringList{QStringLiteral(R"({"pitlane":{"5":{"28":12000},"6":{"28":4000}}})"),
                       QStringLiteral(R"({"pitlane":{"5":{"401":"DELETE"}}})")}
        << QStringLiteral("JSON.stringify([28 in competitors[5].fields,'pit' in competitors[5],competitors[6].fields[28]])")
        << QStringLiteral("[false,false,4000]") << true;
    // The second message holds only key 44, so 29 must survive from the first: a merge, not a
    // replacement.
    QTest::newRow("session fields merged")
        << QStringList{QStringLiteral(R"({"sessions":{"6":{"29":60000,"44":1000}}})"),
                       QStringLiteral(R"({"sessions":{"6":{"44":2500}}})")}
        << QStringLiteral("JSON.stringify([competitors[6].session,competitors[6].fields[29],competitors[6].fields[44]])")
        << QStringLiteral(R"([{"29":60000,"44":2500},60000,2500])") << true;
    // Data for ids 77 and 78 must not create competitors, as they have no results.
    QTest::newRow("unknown competitor skipped")
        << QStringList{QStringLiteral(R"({"pitlane":{"77":{"28":5}},"sessions":{"78":{"29":5}}})")}
        << QStringLiteral("JSON.stringify(Object.keys(competitors))") << QStringLiteral(R"(["5","6"])") << true;
    // Competitor 8 first appears in this very message, so the page must apply "results" before
    // "pitlane"; in the other order the pit data would meet an unknown id and be skipped.
    QTest::newRow("results before pit lane in one message")
        << QStringList{QStringLiteral(R"({"command":"clear","results":{"8":{"1":1,"3":"8"}},"pitlane":{"8":{"28":3000}}})")}
        << QStringLiteral("JSON.stringify([Object.keys(competitors),competitors[8].fields[28]])")
        << QStringLiteral(R"([["8"],3000])") << false;
    QTest::newRow("teams merged by id")
        << QStringList{QStringLiteral(R"({"teams":{"1000000":{"26":"Сокол","3":"7"}}})"),
                       QStringLiteral(R"({"teams":{"1000000":{"33":31},"1000001":{"26":"Стриж","400":[32,33]}}})")}
        << QStringLiteral("JSON.stringify(teamData.teams)")
        << QStringLiteral(R"({"1000000":{"3":"7","26":"Сокол","33":31},"1000001":{"26":"Стриж","400":[32,33]}})") << true;
    // Pilot 31 gets a new name and keeps its other field, while the "401":"DELETE" entries remove
    // team 1 and pilot 32 entirely.
    QTest::newRow("team and pilot deleted")
        << QStringList{QStringLiteral(R"({"teams":{"1":{"26":"A"},"2":{"26":"B"}},"pilots":{"31":{"4":"Иванов","31":1},"32":{"4":"Петров"}}})"),
                       QStringLiteral(R"({"teams":{"1":{"401":"DELETE"}},"pilots":{"31":{"4":"Иванов И."},"32":{"401":"DELETE"}}})")}
        << QStringLiteral("JSON.stringify([teamData.teams,teamData.pilots])")
        << QStringLiteral(R"([{"2":{"26":"B"}},{"31":{"4":"Иванов И.","31":1}}])") << true;
    // Merging goes two levels deep, competitor then pilot. When the last pilot of competitor 13 is
    // deleted, the emptied entry "13" must go as well and not stay as {}.
    QTest::newRow("intervals merged per competitor and pilot")
        << QStringList{QStringLiteral(R"({"intervals":{"12":{"5":{"407":1000,"410":true}}}})"),
                       QStringLiteral(R"({"intervals":{"12":{"5":{"410":false},"6":{"407":500}},"13":{"7":{"409":2}}}})"),
                       QStringLiteral(R"({"intervals":{"13":{"7":{"401":"DELETE"}}}})")}
        << QStringLiteral("JSON.stringify(teamData.intervals)")
        << QStringLiteral(R"({"12":{"5":{"407":1000,"410":false},"6":{"407":500}}})") << true;
    // The key "-1" with DELETE stands for the competitor's whole list, so both entries of 12
    // vanish, while entry 0 of 13 is merged with its new field.
    QTest::newRow("changes of a competitor dropped whole")
        << QStringList{QStringLiteral(R"({"changes":{"12":{"0":{"404":31},"1":{"404":32}},"13":{"0":{"404":40}}}})"),
                       QStringLiteral(R"({"changes":{"12":{"-1":{"401":"DELETE"}},"13":{"0":{"405":1700000000000}}}})")}
        << QStringLiteral("JSON.stringify(teamData.changes)")
        << QStringLiteral(R"({"13":{"0":{"404":40,"405":1700000000000}}})") << true;
    QTest::newRow("clear forgets intervals and changes, not teams")
        << QStringList{QStringLiteral(R"({"teams":{"1":{"26":"A"}},"pilots":{"2":{"4":"B"}},"intervals":{"12":{"5":{"407":1}}},"changes":{"12":{"0":{"404":2}}}})"),
                       QStringLiteral(R"({"command":"clear","results":{"5":{"1":1}}})")}
        << teamData << QStringLiteral(R"({"teams":{"1":{"26":"A"}},"pilots":{"2":{"4":"B"}},"intervals":{},"changes":{}})") << false;
    // The counterpart of the row above: reset_race drops teams, pilots, parameters and the
    // followed team, back to -1, but leaves the intervals, which only "clear" empties.
    QTest::newRow("reset_race forgets teams, pilots and race parameters")
        << QStringList{QStringLiteral(R"({"teams":{"1":{"26":"A"}},"pilots":{"2":{"4":"B"}},"intervals":{"12":{"5":{"407":1}}},"raceParams":{"laps":3},"teamId":5})"),
                       QStringLiteral(R"({"race_command":"reset_race"})")}
        << QStringLiteral("JSON.stringify([teamData,raceParams,followedTeam])")
        << QStringLiteral(R"([{"teams":{},"pilots":{},"intervals":{"12":{"5":{"407":1}}},"changes":{}},{},-1])") << true;
    // "page:" runs the rest in the page before the messages that follow.
    QTest::newRow("followed team's lap restarts the panel's bar")
        << QStringList{QStringLiteral("page:showCompetitorLaps(5)"),
                       QStringLiteral(R"({"teamId":6,"passings":{"0":{"300":6,"301":61000,"302":"LAP"}}})")}
        << QStringLiteral("JSON.stringify([followedTeam,document.getElementById('competitorMarker').style.animationName])")
        << QStringLiteral(R"([6,"markerProgress, fadeOut"])") << false;
    // Each part has a wrong type somewhere: text, null, an array or a number in place of an
    // object. Pilot 4 is the one valid entry and must still be stored, so an error in one part
    // must not end the handling of the message.
    QTest::newRow("malformed parts skipped, the rest applied")
        << QStringList{QStringLiteral(R"({"teams":"garbage","pilots":{"3":null,"4":{"4":"D"}},"intervals":{"12":[1,2]},"pitlane":[5],"sessions":{"5":7}})")}
        << QStringLiteral("JSON.stringify([teamData,'pit' in competitors[5],'session' in competitors[5]])")
        << QStringLiteral(R"([{"teams":{},"pilots":{"4":{"4":"D"}},"intervals":{},"changes":{}},false,false])") << true;
}

// The page keeps these for its team-race variants; drawing stays as it was.
void TestDisplayPlugin::page_pitLaneSessionsAndTeamDataMerged()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QFETCH(bool, drawnAsBefore);
    const QString base = QStringLiteral(R"({"104":"Заезд","results":{"5":{"1":1,"3":"5","4":"Иванов"},"6":{"1":2,"3":"6","4":"Петров"}}})");
    if (pageKeptFor.isEmpty()) {
        openPage(parse(base));
        // From here on init() and cleanup() leave the page open for the following rows; starting
        // the web page anew for each row would be slow.
        pageKeptFor = QTest::currentTestFunction();
    } else {
        QJsonObject fresh = parse(base);
        // Both commands are needed for a fresh start: "clear" alone keeps teams and pilots, and
        // "reset_race" alone keeps the intervals, as two rows of the table show.
        fresh.insert(QStringLiteral("command"), QStringLiteral("clear"));
        fresh.insert(QStringLiteral("race_command"), QStringLiteral("reset_race"));
        server->send(compact(fresh));
    }
    QWebEnginePage *page = view->page();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral(".compid6 #num")), QStringLiteral("6"), 10000);
    // The marker of the previous row must be gone before this row begins, or the wait for
    // "applied" below would succeed at once on the old value.
    QTRY_VERIFY(evaluate(page, QStringLiteral("runState[9999]===undefined && Object.keys(competitors).join()==='5,6'")).toBool());
    const QString drawn = QStringLiteral("document.getElementById('vexoContainer').innerHTML");
    // Taken once the base state is in place, so later differences come from this row's messages.
    const QString before = evaluate(page, drawn).toString();
    for (const QString &message : qAsConst(messages)) {
        // The prefix "page:" is five characters long, which is what mid(5) cuts off to leave the
        // script.
        if (message.startsWith(QLatin1String("page:")))
            evaluate(page, message.mid(5));
        else
            server->send(message);
    }
    // Messages are applied in order: once the last marker is stored, everything before it is.
    server->send(QStringLiteral(R"({"9999":"applied"})"));
    QTRY_COMPARE(evaluate(page, QStringLiteral("runState[9999]")).toString(), QStringLiteral("applied"));
    QCOMPARE(evaluate(page, expression).toString(), expected);
    // Compares the container's entire markup, so even a changed class or inline style counts as a
    // difference.
    if (drawnAsBefore)
        QCOMPARE(evaluate(page, drawn).toString(), before);
}

// On a server with one screen only: the plug-in opens no window and the settings still work.
class TestDisplayOneScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The counterpart of the two-screen check: with a second screen present the plug-in would open
    // its window and these checks would not apply.
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 1); }
    void init() { store().clear(); }
    void cleanup() { store().clear(); }
    void oneScreen_noWindowNoCrash();
};

// Sends the same signals as the two-screen case while there is no display widget, so each handler
// has to cope with its absence.
void TestDisplayOneScreen::oneScreen_noWindowNoCrash()
{
    LapvaneDisplayPlugin plugin;
    QVERIFY(!plugin.displayWidget());
    plugin.pluginSlot(QString(), QStringLiteral("load_complete"), QJsonObject());
    QSignalSpy sent(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot(QString(), QStringLiteral("send_settings_dialogs"), QJsonObject());
    auto *page = reinterpret_cast<QWidget *>(quintptr(sent.first().at(2).toJsonObject().value(QStringLiteral("settingsPagePtr")).toDouble()));
    // The settings page must exist and take changes even though there is no window to apply them
    // to.
    page->findChild<QCheckBox *>(QStringLiteral("cbFullScreen"))->setChecked(false);
    QCOMPARE(store().value(QStringLiteral("fullScreen")).toBool(), false);
    plugin.pluginSlot(QString(), QStringLiteral("close_all"), QJsonObject());
    QVERIFY(!plugin.displayWidget());
}

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt loads its platform plug-in.
    // It overrides any value from the environment, so the screens are those of the X server.
    qputenv("QT_QPA_PLATFORM", "xcb");
    TestSupport::prepareWebEngine();
    QApplication app(argc, argv);
    // Only the value 1 selects the one-screen class; any other count runs the two-screen class,
    // whose initTestCase() then checks the real number of screens.
    if (expectedScreens() == 1) {
        TestDisplayOneScreen test;
        return QTest::qExec(&test, argc, argv);
    }
    TestDisplayPlugin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_displayplugin.moc"
