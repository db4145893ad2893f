// The program as the operator starts it: lapvane-qt with every plug-in and the probe, offscreen in
// a temporary HOME. It starts without a warning of ours, and its main window, the race tab open,
// fits the smallest screen with every tab current in turn, in Russian and in English; at font
// size 12 its texts are still whole (the tabs scroll).
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "probescreen.h"
#include "testsupport.h"
#include "textfit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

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
    void start_databaseLockedPastEveryTimeOut_comesUpAtReleaseGuessingNothing();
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

// Another program holds the main database as while it commits (journal mode "delete": no
// reader gets in either) from before the start until well past every time-out the start's
// reads and writes ever had. The program waits for it instead of reading empty lists: it comes
// up within a few seconds of the release, with the price types as they were and no message box
// waiting for the operator.
void TestWholeProgram::start_databaseLockedPastEveryTimeOut_comesUpAtReleaseGuessingNothing()
{
    ProgramWithProbe program;
    QVERIFY(program.prepare(QStringLiteral("ru"), TextFit::defaultFontSize()));
    E2E::LogTail log(program.log);

    // A first start makes the database, and tells how long a start takes on this machine.
    QElapsedTimer clock;
    {
        HostRun first(*program.app);
        clock.start();
        QVERIFY(first.start());
        QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0
                                      && log.count(QStringLiteral("__control_ready")) > 0; }, scaled(60000)),
                 qPrintable(first.output()));
        QVERIFY(sendToProbe(program.control, {{"quit", true}}));
        QVERIFY(first.waitForExit(scaled(60000)));
    }
    const qint64 plainStartMs = clock.elapsed();
    const QString db = MainDb::file();
    E2E::sqlite(db, "INSERT INTO price_types (id,name) VALUES (5,'Вечерние');"
                    "INSERT INTO price_list (id,common_id,price_type,sales_item,sum) VALUES (1,1,-1,'Заезд',800),(2,1,5,'Заезд',600);");
    const QString typesBefore = E2E::sqlite(db, "SELECT id||'|'||name||'|'||is_deleted FROM price_types ORDER BY id;");
    const QString itemsBefore = E2E::sqlite(db, "SELECT id||'|'||price_type||'|'||sales_item||'|'||sum FROM price_list ORDER BY id;");
    QCOMPARE(typesBefore, QStringLiteral("-1|Основные|0\n5|Вечерние|0"));
    log.truncate();

    // The write bracket of a start gave up after 3 x 2 s, one plug-in after another; the lock
    // outlasts them all.
    const int holdMs = 40000;
    std::unique_ptr<MainDb::WriteLockHolder> lock(new MainDb::WriteLockHolder(MainDb::WriteLockHolder::Exclusive));
    QVERIFY(lock->locked());
    HostRun host(*program.app);
    QString output; // the host's standard error so far
    auto said = [&]() -> const QString & { return output += host.output(); };
    QVERIFY(host.start());
    // Not up while the file is held: nothing was read as empty to get there.
    QVERIFY2(!waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0; }, holdMs), qPrintable(said()));
    lock.reset();
    clock.restart();
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0; }, scaled(120000)), qPrintable(said()));
    const qint64 upAfterReleaseMs = clock.elapsed();
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("__control_ready")) > 0; }, scaled(30000)));
    qInfo("up %lld ms after the release; a plain start took %lld ms", upAfterReleaseMs, plainStartMs);
    QVERIFY2(upAfterReleaseMs < plainStartMs + scaled(10000),
             qPrintable(QStringLiteral("up %1 ms after the release; a plain start took %2 ms").arg(upAfterReleaseMs).arg(plainStartMs)));

    ProbeScreen screen(program.control, log);
    const QJsonObject modal = screen.ask({{"modal", QJsonObject{{"accept", false}}}}, QStringLiteral("__modal"));
    QVERIFY2(modal.contains(QStringLiteral("found")) && !modal.value(QStringLiteral("found")).toBool(),
             qPrintable(QJsonDocument(modal).toJson()));

    QVERIFY(sendToProbe(program.control, {{"quit", true}}));
    QVERIFY(host.waitForExit(scaled(60000)));
    QVERIFY2(said().contains(QStringLiteral("waits for the database")), qPrintable(output));
    QCOMPARE(E2E::sqlite(db, "SELECT id||'|'||name||'|'||is_deleted FROM price_types ORDER BY id;"), typesBefore);
    QCOMPARE(E2E::sqlite(db, "SELECT id||'|'||price_type||'|'||sales_item||'|'||sum FROM price_list ORDER BY id;"), itemsBefore);
}

QTEST_GUILESS_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
