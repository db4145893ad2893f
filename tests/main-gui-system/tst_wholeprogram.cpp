// The program as the operator starts it: lapvane-qt with every plug-in and the probe, offscreen in
// a temporary HOME. It starts without a warning of ours, and its main window, the race tab open,
// fits the smallest screen with every tab current in turn, in Russian and in English; at font
// size 12 its texts are still whole (the tabs scroll).
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"
#include "textfit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace TestSupport;

namespace {

// Lines the platform prints whatever the program does: not ours to mend.
bool fromThePlatform(const QString &line)
{
    static const QStringList platform{QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("propagateSizeHints"),
                                      QStringLiteral("Fontconfig"), QStringLiteral("QSslSocket: cannot resolve")};
    for (const QString &p : platform)
        if (line.contains(p))
            return true;
    return false;
}

} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT
private slots:
    void start_everyTabFitsAndNoWarningOfOurs_data();
    void start_everyTabFitsAndNoWarningOfOurs();
};

void TestWholeProgram::start_everyTabFitsAndNoWarningOfOurs_data()
{
    TextFit::addFitRows();
}

void TestWholeProgram::start_everyTabFitsAndNoWarningOfOurs()
{
    QFETCH(QString, language);
    QFETCH(int, fontSize);
    ProgramWithProbe program;
    QVERIFY(program.prepare(language, fontSize));
    HostRun host(*program.app);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    host.process().setProcessEnvironment(env);
    QVERIFY(host.start());
    E2E::LogTail log(program.log);
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0; }, scaled(60000)),
             qPrintable(host.output()));
    ProbeScreen screen(program.control, log);
    // The race tab opened as the operator opens it, from the menu.
    QJsonObject action;
    QVERIFY2(screen.waitWidget(QStringLiteral("actionNewRace"), [](const QJsonObject &a) { return a.value("enabled").toBool(); },
                               false, scaled(30000), &action),
             ProbeScreen::text(action).constData());
    QVERIFY(screen.click(QStringLiteral("actionNewRace")));
    QVERIFY2(screen.waitWidget(QStringLiteral("RaceManagerForm"), [](const QJsonObject &w) { return w.value("visible").toBool(); },
                               false, scaled(20000)),
             "the race tab did not open");
    const QJsonObject fit = screen.ask({{"fit", "MainWindow"}, {"picture", TextFit::pictureName("mainwindow", language, fontSize)}},
                                       QStringLiteral("__fit"));
    const QJsonArray tabs = fit.value(QStringLiteral("tabs")).toArray();
    QVERIFY2(tabs.size() >= 4, qPrintable(QJsonDocument(fit).toJson()));
    QVERIFY2(QJsonDocument(tabs).toJson(QJsonDocument::Compact).contains("\"page\":\"RaceManagerForm\""),
             qPrintable(QJsonDocument(fit).toJson()));
    QStringList faults;
    for (const QJsonValue &v : tabs) {
        const QJsonObject tab = v.toObject();
        const QString name = tab.value(QStringLiteral("tab")).toString();
        // At a larger font too the window fits the screen: its tabs scroll, its texts stay whole.
        const QSize most = ScreenLimits::mainWindowMost();
        if (tab.value(QStringLiteral("minWidth")).toInt() > most.width() || tab.value(QStringLiteral("minHeight")).toInt() > most.height())
            faults << QStringLiteral("%1: least size %2x%3").arg(name).arg(tab.value("minWidth").toInt()).arg(tab.value("minHeight").toInt());
        // Scroll bars hide texts from the fit check: at the default font the window's own pages
        // need none.
        const QString page = tab.value(QStringLiteral("page")).toString();
        const bool own = page == QLatin1String("tabRunControl") || page == QLatin1String("runsArchiveTab")
                         || page == QLatin1String("RaceManagerForm");
        if (fontSize == TextFit::defaultFontSize() && own && tab.value(QStringLiteral("scrolls")).toBool())
            faults << QStringLiteral("%1: the page needs more room than its tab gives").arg(name);
        // Nor does a list, the docks' included: its last columns are in sight.
        if (fontSize == TextFit::defaultFontSize())
            for (const QJsonValue &wide : tab.value(QStringLiteral("sideways")).toArray())
                faults << name + QStringLiteral(": scrolls sideways: ") + wide.toString();
        if (tab.value(QStringLiteral("width")).toInt() > most.width())
            faults << QStringLiteral("%1: the window grew to %2 px").arg(name).arg(tab.value("width").toInt());
        for (const QJsonValue &cut : tab.value(QStringLiteral("cut")).toArray())
            faults << name + QStringLiteral(": ") + cut.toString();
    }

    QVERIFY(sendToProbe(program.control, {{"quit", true}}));
    QVERIFY(host.waitForExit(60000));
    QStringList warnings;
    for (const QString &line : host.output().split(QLatin1Char('\n'))) {
        if ((line.startsWith(QLatin1String("warning: ")) || line.startsWith(QLatin1String("critical: ")))
            && !fromThePlatform(line))
            warnings << line;
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
