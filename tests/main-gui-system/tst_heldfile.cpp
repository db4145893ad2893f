// The program while another program (sqlite3) holds the main database: lapvane-qt with the
// database, main-GUI, garage and desk plug-ins and the probe, offscreen in a temporary HOME. The
// operator's hands and eyes go through the probe; the lock is sqlite3's own "BEGIN EXCLUSIVE".
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

// As the database plug-in's own bound for one action in the window's thread (DbRead::boundedMs).
constexpr int boundMs = 6000;

QJsonObject carsPayload()
{
    QJsonArray cars;
    cars.append(QJsonObject{{"id", 3}, {"num", "3"}, {"name", "Sodi"}, {"available_for_runs", true}});
    cars.append(QJsonObject{{"id", 5}, {"num", "12"}, {"name", "Birel"}, {"available_for_runs", true}});
    return QJsonObject{{"cars", cars}, {"noStatsUpdate", true}};
}

// The visible message boxes of the window, by their text.
QStringList messageBoxes(ProbeScreen &screen)
{
    QStringList texts;
    for (const QJsonValue &v : screen.windows()) {
        const QJsonObject w = v.toObject();
        if (w.value("className").toString() == QLatin1String("QMessageBox") && w.value("visible").toBool())
            texts << w.value("title").toString();
    }
    return texts;
}

// The column of a view whose header is caption, -1 when none.
int columnOf(const QJsonObject &view, const QString &caption)
{
    const QJsonArray headers = view.value("headers").toArray();
    for (int i = 0; i < headers.size(); ++i)
        if (headers.at(i).toString() == caption)
            return i;
    return -1;
}

} // namespace

class TestHeldFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reloadsAndPriceEdit_duringOneLock_windowWaitsOneBoundInAll();
    void adminLogin_rightPasswordDuringLock_saysTheFileIsHeld();

private:
    bool startProgram();
    bool openSettings(const QString &password);
    // Answers the message box on top; its text, or empty when none came within timeoutMs.
    QString answerMessageBox(int timeoutMs);

    QTemporaryDir tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    std::unique_ptr<E2E::LogTail> log;
    std::unique_ptr<ProbeScreen> screen;
    QString control;
};

void TestHeldFile::init()
{
    QVERIFY(startProgram());
}

void TestHeldFile::cleanup()
{
    if (host) {
        sendToProbe(control, {{"quit", true}});
        if (!host->waitForExit(30000))
            host->kill();
    }
    screen.reset();
    log.reset();
    host.reset();
    app.reset();
}

bool TestHeldFile::startProgram()
{
    if (!freshRussianData() || !MainDb::create())
        return false;
    // A schedule for the garage and a price for the desk, both shown before the lock.
    if (!MainDb::sqlite(QStringLiteral("INSERT INTO cars (id,num,name,available_for_runs) VALUES (3,'3','Sodi',1),(5,'12','Birel',1);"
                                       "INSERT INTO service_operations (id,operation_name) VALUES (2,'Цепь');"
                                       "INSERT INTO service_reglament (model,operation_id,time_limit,runs_limit,laps_limit) "
                                       "VALUES ('Sodi',2,5400,0,30);"
                                       "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                                       "VALUES (77,77,-1,'Заезд','Sodi',800);"))
             .isEmpty())
        return false;
    app.reset(new AppFolder(tmp.path() + QStringLiteral("/app") + QString::number(QDateTime::currentMSecsSinceEpoch())));
    for (const char *plugin : {"lapvane-database-plugin.so", "lapvane-main-gui-plugin.so", "lapvane-garage-plugin.so",
                               "lapvane-ticket-plugin.so"}) {
        if (!app->addPlugin(QLatin1String(plugin)))
            return false;
    }
    control = app->root() + QStringLiteral("/probe.sock");
    const QString logPath = app->addProbe(
        QStringLiteral("zz_probe.so"),
        {{"moduleId", "held_probe"}, {"controlSocket", control},
         {"sent", QJsonArray{"cars_list_changed"}}, {"received", QJsonArray{"operator_notice", "load_complete"}}});
    log.reset(new E2E::LogTail(logPath));
    screen.reset(new ProbeScreen(control, *log));
    host.reset(new HostRun(*app));
    if (!host->start())
        return false;
    return waitFor([&] { return log->count(QStringLiteral("load_complete")) > 0 && log->count(QStringLiteral("__control_ready")) > 0; },
                   scaled(60000));
}

bool TestHeldFile::openSettings(const QString &password)
{
    if (!screen->click(QStringLiteral("actionSettings"))) {
        qWarning() << "no settings action";
        return false;
    }
    // The password dialog.
    QJsonObject answer;
    const bool answered = waitFor([&] {
        answer = screen->ask({{"modal", QJsonObject{{"text", password}, {"accept", true}}}}, QStringLiteral("__modal"));
        return answer.value("title").toString() == QStringLiteral("Пароль администратора");
    }, scaled(20000));
    if (!answered)
        qWarning() << "no password dialog:" << ProbeScreen::text(answer);
    return answered;
}

QString TestHeldFile::answerMessageBox(int timeoutMs)
{
    if (!waitFor([&] { return !messageBoxes(*screen).isEmpty(); }, timeoutMs))
        return QString();
    return screen->ask({{"modal", QJsonObject{{"accept", true}}}}, QStringLiteral("__modal")).value("text").toString();
}

// Three reloads of the garage's schedule (the cars list changed) and a price edited on the desk's
// settings page arrive while another program holds the file. Before, each waited its own bound
// in the window's thread (about 6 s each, 24 s in all); now the first waits, the others are
// refused at once: all four are told, within one bound, and what the window shows stays.
void TestHeldFile::reloadsAndPriceEdit_duringOneLock_windowWaitsOneBoundInAll()
{
    QVERIFY(openSettings(QStringLiteral("3784")));
    QJsonObject prices;
    QVERIFY2(screen->waitWidget(QStringLiteral("tvPrices"), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; }, true,
                                scaled(20000), &prices),
             ProbeScreen::text(prices).constData());
    const int itemColumn = columnOf(prices, QStringLiteral("Услуга"));
    QVERIFY2(itemColumn >= 0, ProbeScreen::text(prices).constData());
    int row = -1;
    const QJsonArray cells = prices.value("cells").toArray();
    for (int r = 0; r < cells.size(); ++r)
        if (cells.at(r).toArray().at(itemColumn).toString() == QStringLiteral("Заезд"))
            row = r;
    QVERIFY2(row >= 0, ProbeScreen::text(prices).constData());
    const QJsonObject schedule = screen->widget(QStringLiteral("tvServiceReglament"), true);
    QVERIFY2(ProbeScreen::text(schedule).contains("Sodi"), ProbeScreen::text(schedule).constData());
    const int noticesBefore = log->count(QStringLiteral("operator_notice"));

    MainDb::WriteLockHolder lock(MainDb::WriteLockHolder::Exclusive);
    QVERIFY(lock.locked());
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 3; ++i)
        QVERIFY(sendToProbe(control, {{"module", "database_plugin"}, {"event", "cars_list_changed"}, {"payload", carsPayload()}}));
    QVERIFY(sendToProbe(control, {{"edit", "tvPrices"}, {"row", row}, {"column", itemColumn}, {"value", "Картинг"}}));
    // Each reload is told; the refused edit says so in its message box(es).
    auto heldNotices = [&] {
        int held = 0;
        const QList<QJsonObject> notices = log->named(QStringLiteral("operator_notice"));
        for (int i = noticesBefore; i < notices.size(); ++i) {
            const QString message = notices.at(i).value("payload").toObject().value("message").toString();
            if (message.contains(QStringLiteral("занята другой программой")) && message.contains(QStringLiteral("регламент")))
                ++held;
        }
        return held;
    };
    // The edit's refusal opens its message box inside the edit, after the three reloads ran in
    // the window's thread: by then the window had waited for all four.
    QVERIFY2(waitFor([&] { return !messageBoxes(*screen).isEmpty(); }, scaled(60000)), "the refused price edit was not told");
    const qint64 heldMs = took.elapsed();
    qInfo("the window's thread was held %lld ms for three reloads and an edit", heldMs);
    QStringList refusals;
    for (QString text; !(text = answerMessageBox(1500)).isEmpty();)
        refusals << text;
    QVERIFY(waitFor([&] { return log->count(QStringLiteral("__edited")) > 0; }, scaled(20000)));
    QCOMPARE(log->named(QStringLiteral("__edited")).last().value("ok").toBool(), false);
    QVERIFY(!refusals.isEmpty());
    for (const QString &text : refusals)
        QVERIFY2(text.contains(QStringLiteral("цены")), qPrintable(text));
    QVERIFY2(heldMs < boundMs + 4000, qPrintable(QStringLiteral("the window's thread was held %1 ms").arg(heldMs)));
    QVERIFY2(waitFor([&] { return heldNotices() >= 3; }, scaled(10000)), qPrintable(QString::number(heldNotices())));
    QCOMPARE(heldNotices(), 3);

    // What the window showed stays: the schedule and the price.
    QCOMPARE(ProbeScreen::text(screen->widget(QStringLiteral("tvServiceReglament"), true)), ProbeScreen::text(schedule));
    const QJsonObject pricesAfter = screen->widget(QStringLiteral("tvPrices"), true);
    QCOMPARE(pricesAfter.value("cells").toArray().at(row).toArray().at(itemColumn).toString(), QStringLiteral("Заезд"));
}

// The right password while another program holds the file: the administrator hears that the
// file is held, within a bound of the password, not that the password is wrong (before: "Неверное
// имя пользователя или пароль" after 7.6 s). Once the file is free the same password opens the
// settings, and a wrong one is still called wrong.
void TestHeldFile::adminLogin_rightPasswordDuringLock_saysTheFileIsHeld()
{
    {
        MainDb::WriteLockHolder lock(MainDb::WriteLockHolder::Exclusive);
        QVERIFY(lock.locked());
        QVERIFY(openSettings(QStringLiteral("3784")));
        QElapsedTimer sincePassword;
        sincePassword.start();
        const QString text = answerMessageBox(scaled(30000));
        const qint64 answeredMs = sincePassword.elapsed();
        qInfo("the login was answered %lld ms after the password", answeredMs);
        QVERIFY2(text.contains(QStringLiteral("База данных занята другой программой")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Неверное")), qPrintable(text));
        // The login's read waits one bound; ahead of it in the database plug-in's thread the
        // settings page's staff read waits its connection's 2 s.
        QVERIFY2(answeredMs < boundMs + 6000, qPrintable(QString::number(answeredMs)));
        QVERIFY(!screen->widget(QStringLiteral("SettingsDialog")).value("visible").toBool());
    }
    QVERIFY(openSettings(QStringLiteral("3785")));
    QCOMPARE(answerMessageBox(scaled(20000)), QStringLiteral("Неверное имя пользователя или пароль"));
    QVERIFY(openSettings(QStringLiteral("3784")));
    QVERIFY(screen->waitWidget(QStringLiteral("SettingsDialog"), [](const QJsonObject &w) { return w.value("visible").toBool(); },
                               false, scaled(20000)));
}

QTEST_MAIN(TestHeldFile)
#include "tst_heldfile.moc"
