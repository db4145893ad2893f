// A scoreboard page of our own in QtWebEngine (under xvfb-run) reading the local results server
// and the local link's BINLAPS frames: fed by the mirror directly, and by the real timing and
// decoder plug-ins with the decoder simulator as the track.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace E2E;
using TestSupport::waitFor;

namespace {

// runJavaScript hands its result to a callback later, so the call is made blocking by waiting up
// to 10 s for done. If no answer comes, the QVariant stays invalid and the callers read it as an
// empty text, an empty list or 0, which their polling takes as "not yet".
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) { result = v; done = true; });
    waitFor([&] { return done; }, 10000);
    return result;
}

// The page's rows as "pos|num" texts in table order.
QStringList pageRows(QWebEnginePage *page)
{
    return evaluate(page, QStringLiteral(
        "Array.from(document.querySelectorAll('tr.row')).map(r => r.children[0].textContent + '|' + r.children[1].textContent)"))
        .toStringList();
}

std::unique_ptr<QWebEngineView> openPage()
{
    std::unique_ptr<QWebEngineView> view(new QWebEngineView);
    view->resize(800, 600);
    view->show();
    bool loaded = false;
    // loaded takes the value of ok, so a failed load does not end the wait, which then runs its
    // full 30 s. The view is returned either way, and the caller's next check on the page is what
    // fails.
    QObject::connect(view.get(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view->load(QUrl::fromLocalFile(QStringLiteral(LAPVANE_WEB_PAGE)));
    waitFor([&] { return loaded; }, 30000);
    return view;
}

} // namespace

class TestWebScoreboardPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void binlapsFrame_showsLapTimeOfCompetitor();
    void timingRoad_pageShowsSimulatorKartsWithPositions();
};

void TestWebScoreboardPage::initTestCase()
{
    // QSKIP in initTestCase skips the test functions of the whole class, including the one that
    // needs no simulator.
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestWebScoreboardPage::binlapsFrame_showsLapTimeOfCompetitor()
{
    LinkFixture link;
    auto view = openPage();
    QWebEnginePage *page = view->page();
    // The page has connected once the mirror counts it; the frame goes to every live client.
    QVERIFY(waitFor([&] { return evaluate(page, QStringLiteral("typeof rows")).toString() == QLatin1String("object"); }, 10000));
    // The command is sent again at each poll, because a frame sent before the page's socket is
    // open would never reach it. The element's id is made of the competitorId 7 and the lapId 88,
    // and a page without it answers with an empty text.
    QVERIFY(waitFor([&] {
        link.command(WebFixture::parse(QStringLiteral(
            R"({"update_laps":{"laps":[{"competitorId":7,"lapId":88,"lapNum":3,"currentLapNum":4,"lapPosition":1,)"
            R"("sectors":[19000,0,20500,18000,17000],"lapTime":57500,"timestamp":1700000123456,)"
            R"("lapFlags":["YELLOW","BESTSECTOR_2","FORCERESTART"],"lapType":["PITOUT","INVALID"]}]}})")));
        return evaluate(page, QStringLiteral("document.getElementById('lap-7-88') ? document.getElementById('lap-7-88').dataset.lapTime : ''"))
                   .toString() == QLatin1String("57500");
    }, 20000));
}

void TestWebScoreboardPage::timingRoad_pageShowsSimulatorKartsWithPositions()
{
    freshData();
    RoadApp road;
    QVERIFY(road.ok());
    QVERIFY(road.app().addPlugin(QStringLiteral("lapvane-webscoreboard-plugin.so")));
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    QVERIFY(firstStartWithKarts(road, log, "start_decoder_server", 6));
    // Counted before the host starts, so that the wait for a higher count below can be met only by
    // a line logged after this point.
    const int servers = log.count("start_decoder_server");
    TestSupport::HostRun host(road.app());
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.count("start_decoder_server") > servers; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 2, 10000));
    QVERIFY(WebFixture::waitForPort(10310, 20000));

    auto view = openPage();
    QVERIFY(road.send("start_run", {{"runName", "Page heat"}}));
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000));
    const QVector<KartPlan> plan = field(6, 2, 30000, 400);
    // The base time lies one second ahead of the clock.
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
    // Passings go out in batches of three, and qMin cuts the last one short: with 14 passings the
    // batch at i = 12 holds items 12 and 13.
    for (int i = 0; i < all.size(); i += 3) {
        QJsonArray items;
        for (int k = i; k < qMin(int(all.size()), i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }
    const QStringList expected{"1|1", "2|2", "3|3", "4|4", "5|5", "6|6"};
    // Kept outside the lambda so that a failure prints the rows seen last.
    QStringList shown;
    QVERIFY2(waitFor([&] { shown = pageRows(view->page()); return shown == expected; }, 30000), qPrintable(shown.join(',')));
    // The laps the timing plug-in reported reached the page as BINLAPS records too.
    QVERIFY(waitFor([&] { return evaluate(view->page(), QStringLiteral("document.querySelectorAll('div.lap').length")).toInt() >= 6; }, 20000));
    // The page is closed before the app that feeds it is told to quit.
    view.reset();
    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
}

int main(int argc, char **argv)
{
    // Qt reads the platform name while QApplication is being constructed, so this has to be set
    // before it. The view is a widget, which rules out a guiless main.
    qputenv("QT_QPA_PLATFORM", "xcb");
    TestSupport::prepareWebEngine();
    QApplication app(argc, argv);
    TestWebScoreboardPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webscoreboardpage.moc"
