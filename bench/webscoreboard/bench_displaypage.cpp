// Speed of the timing display page: a 24-hour state (60 competitors, one BINLAPS frame of
// 100,000 laps) drawn after connecting, and one passing drawn after it. Needs an X server:
//   unshare -n sh -c 'ip link set lo up && xvfb-run -a ./bench_displaypage'
#include "peer.h"
#include "testsupport.h"
#include "timingdisplaywidget.h"
#include "webfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QtEndian>

#include <cstdio>

namespace {

// Feeds the page one large state and one large binary lap frame, then changes one competitor's lap
// time twenty times, timing each step both outside and inside the page. A Peer acts as the server,
// the widget hosts the page, and main learns what has been drawn by querying the DOM through this
// helper. runJavaScript answers asynchronously, so the helper waits up to 20 s for the callback
// and returns an invalid QVariant when none came.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) { result = v; done = true; });
    TestSupport::waitFor([&] { return done; }, 20000);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks the platform plug-in while QApplication is constructed, and the OpenGL sharing
    // attribute also has to be set before that, so these lines must stay above it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QJsonObject results;
    // The keys 100 to 159 are the same ids the lap records below carry, which lets the page match
    // laps to competitors.
    for (int i = 0; i < 60; ++i)
        results.insert(QString::number(100 + i), QJsonObject{{"1", i + 1}, {"3", QString::number(i + 1)}, {"4", QStringLiteral("Пилот %1").arg(i)},
                                                             {"6", 58000 + i * 10}, {"10", 59000 + i}, {"13", 1666}, {"23", 86000000.0},
                                                             {"14", i * 1000}, {"15", 1000}});
    const QJsonObject full{{"command", "clear"}, {"104", "24 часа"}, {"108", "finishByTime"}, {"101", 3600}, {"results", results}};
    QByteArray frame("BINLAPS:");
    frame.reserve(8 + 100000 * 52);
    for (int lap = 0; lap < 100000; ++lap) {
        // Zeroed for each record, so the bytes not written below (12 to 31 and 48 to 51) go out as
        // zeros.
        char r[52] = {};
        qToLittleEndian<qint32>(100 + lap % 60, r);
        qToLittleEndian<qint32>(lap + 1, r + 4);
        // Laps go round the field: records 0 to 59 are lap 1 and record 60 is lap 2 of id 100. The
        // last record, 99,999, is lap 1667 of id 139.
        qToLittleEndian<qint32>(lap / 60 + 1, r + 8);
        qToLittleEndian<qint32>(59000, r + 32);
        // 864 ms apart, 100,000 laps span exactly 86,400,000 ms, or 24 hours.
        qToLittleEndian<qint64>(1700000000000LL + lap * 864LL, r + 36);
        qToLittleEndian<qint32>(0x2, r + 44);
        frame.append(r, 52);
    }
    std::printf("Timing display page: state of 60 competitors, BINLAPS frame of %d bytes\n", int(frame.size()));

    Peer server({QStringLiteral("ws-server"), QStringLiteral("9180")});
    server.waitEvent(QStringLiteral("ready"));
    TimingDisplayWidget view{QString()};
    view.setWindowFlags(Qt::Window);
    view.resize(1920, 1080);
    view.show();
    if (server.waitEvent(QStringLiteral("connected"), 30000).isEmpty()) {
        std::printf("  page did not connect\n");
        return 1;
    }
    server.waitEvent(QStringLiteral("text"));
    // Stamps inside the page: when a message starts being handled and when it is drawn.
    evaluate(view.page(), QStringLiteral(
        "window.stamps=[];var r0=reloadData,u0=updateLaps;"
        "reloadData=function(m){var t=performance.now();r0(m);stamps.push([t,performance.now()]);};"
        "updateLaps=function(b){var t=performance.now();u0(b);stamps.push([t,performance.now()]);};"));
    // Hex doubles the frame's 5,200,008 bytes to 10,400,016 characters, a cost that counts in the
    // outer time but not in the page's own stamps.
    const QString hex = QString::fromLatin1(frame.toHex());
    QElapsedTimer drawn;
    drawn.start();
    server.send(QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact)));
    server.command({{QStringLiteral("sendhex"), hex}});
    // Done when there is one data row more than the 60 competitors and their lapIds add up to
    // 100,000. Each poll runs a script in the page, so the printed time includes the polling.
    const bool all = TestSupport::waitFor([&] {
        return evaluate(view.page(), QStringLiteral(
            "document.querySelectorAll('tr.dataRow').length - 1 + ':' + Object.keys(competitors).reduce((n,k)=>n+competitors[k].lapIds.length,0)"))
            .toString() == QLatin1String("60:100000");
    }, 60000);
    std::printf("  full state and laps drawn %s %lld ms after they were handed to the python server (hex through a pipe)\n",
                all ? "in" : "NOT within", drawn.elapsed());
    // Each stamp is a [start, end] pair in milliseconds. The state was sent first, so entry 0 is
    // the state and entry 1 the lap frame.
    const QVariantList st = evaluate(view.page(), QStringLiteral("stamps")).toList();
    if (st.size() >= 2)
        std::printf("  in the page: state handled in %.1f ms, BINLAPS frame handled in %.1f ms; first message in to laps done %.1f ms\n",
                    st[0].toList()[1].toDouble() - st[0].toList()[0].toDouble(), st[1].toList()[1].toDouble() - st[1].toList()[0].toDouble(),
                    st[1].toList()[1].toDouble() - st[0].toList()[0].toDouble());
    std::vector<double> inPage;

    std::vector<qint64> passes;
    for (int i = 0; i < 20; ++i) {
        const int lap = 60000 + i;
        const QJsonObject passing{{"results", QJsonObject{{"105", QJsonObject{{"10", lap}}}}},
                                  {"passings", QJsonObject{{"0", QJsonObject{{"300", 105}, {"301", lap}, {"302", "LAP"}}}}}};
        // Every round expects a different text, so the previous round's cell cannot end the wait
        // early: i = 7 sends 60007 and expects "1:00.007".
        const QString expected = QStringLiteral("1:00.%1").arg(i, 3, 10, QLatin1Char('0'));
        QElapsedTimer t;
        t.start();
        server.send(QString::fromUtf8(QJsonDocument(passing).toJson(QJsonDocument::Compact)));
        TestSupport::waitFor([&] {
            return evaluate(view.page(), QStringLiteral("document.querySelector('.compid105 #last_lap_time_1').textContent")).toString() == expected;
        }, 5000);
        passes.push_back(t.elapsed());
        // Page scripts run one at a time, so once the new text is visible the wrapper has already
        // pushed the stamp for this passing.
        const QVariantList last = evaluate(view.page(), QStringLiteral("stamps[stamps.length-1]")).toList();
        inPage.push_back(last[1].toDouble() - last[0].toDouble());
    }
    std::sort(inPage.begin(), inPage.end());
    std::printf("  a passing handled and drawn in the page: p50 %.2f ms, max %.2f ms\n", inPage[inPage.size() / 2], inPage.back());
    std::sort(passes.begin(), passes.end());
    std::printf("  a passing drawn (send to cell text, polled): p50 %lld ms, max %lld ms\n", passes[passes.size() / 2], passes.back());
    return 0;
}
