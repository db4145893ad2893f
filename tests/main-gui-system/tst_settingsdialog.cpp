// The settings dialog as the administrator uses it in the real program: lapvane-qt with every
// plug-in and the probe in a temporary HOME. One change on every page that keeps its values until
// OK (the database's records, the timing display, printing, the online service, RMonitor, the
// desk, timing, the interface's font), with and without a change of the interface's language:
// OK closes the dialog and every page's value is in its stored file; changed again and
// "Отмена" pressed, every file keeps what OK stored and each page, opened again, shows it. The
// buttons are clicked with the mouse, through the window system, as a window under a notice does
// not get a click.
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

using namespace TestSupport;

namespace {

// A value every page keeps until OK: where the probe sets it, the stored file and key, and
// how the file writes it.
struct PageValue
{
    QString page;        // tab caption
    QString widget;      // object name on that page
    QString application; // the store's file under ru.marvot42
    QString key;
    QString subKey;      // a key inside a stored map, or empty
    bool atOnce = false; // taken without OK: the display's window moves as it changes, the font
                         // applies as the dialog ends whichever way
};

const QList<PageValue> &pageValues()
{
    static const QList<PageValue> values{
        {QStringLiteral("База данных"), QStringLiteral("leMinimalLapTime"), QStringLiteral("database_plugin"),
         QStringLiteral("trackRecordsMinimalTime"), QString()},
        {QStringLiteral("Экран тайминга"), QStringLiteral("sbWidth"), QStringLiteral("display_plugin"), QStringLiteral("wWidth"),
         QString(), true},
        {QStringLiteral("Печать"), QStringLiteral("cbDefaultTemplate"), QStringLiteral("print_plugin"),
         QStringLiteral("defaultTemplate"), QString()},
        {QStringLiteral("Онлайн сервис"), QStringLiteral("leMailSubj"), QStringLiteral("remoteservice_plugin"),
         QStringLiteral("mailingSettings"), QStringLiteral("subj")},
        {QStringLiteral("Сервер R-Monitor"), QStringLiteral("leTCPPortNum"), QStringLiteral("rmonitor_plugin"),
         QStringLiteral("rMonitorTCPServer/port"), QString()},
        {QStringLiteral("Касса"), QStringLiteral("sbMaxInRunCount"), QStringLiteral("prices"), QStringLiteral("maxInRunCount"),
         QString()},
        {QStringLiteral("Хронометраж"), QStringLiteral("leMinimalLapTime"), QStringLiteral("timing_plugin"),
         QStringLiteral("rTiming/minimalLapTime"), QString()},
        {QStringLiteral("Интерфейс"), QStringLiteral("seFontSize"), QStringLiteral("gui"), QStringLiteral("fontSize"), QString(),
         true},
    };
    return values;
}

// What the stored file holds now (another process writes it).
QString stored(const PageValue &v)
{
    QSettings store(QStringLiteral("ru.marvot42"), v.application);
    store.sync();
    const QVariant value = store.value(v.key);
    return v.subKey.isEmpty() ? value.toString() : value.toMap().value(v.subKey).toString();
}

QString storedLanguage()
{
    QFile file(LapvanePaths::dataFile(QStringLiteral("lang.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("lang")).toString();
}

// The first set of changes, then the second: values each page takes.
QStringList changes(int round)
{
    if (round == 1)
        return {QStringLiteral("25"), QStringLiteral("1024"), QStringLiteral("stats"), QStringLiteral("Итоги заезда"), QStringLiteral("50001"),
                QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("12")};
    return {QStringLiteral("40"), QStringLiteral("800"), QStringLiteral("race_results"), QStringLiteral("Другая тема"), QStringLiteral("50077"),
            QStringLiteral("7"), QStringLiteral("33"), QStringLiteral("10")};
}

class Settings
{
public:
    Settings(ProbeScreen &screen) : screen(screen) {}

    static QString path(const PageValue &v)
    {
        return QStringLiteral("SettingsDialog/settingsTabWidget/tab:") + v.page + QLatin1Char('/') + v.widget;
    }

    // The administrator's password typed in, until every page is in the dialog.
    bool open()
    {
        if (!screen.click(QStringLiteral("actionSettings")))
            return false;
        const bool typed = waitFor([&] {
            return screen.ask({{"modal", QJsonObject{{"text", "3784"}, {"accept", true}}}}, QStringLiteral("__modal"))
                .value(QStringLiteral("found")).toBool();
        }, scaled(20000));
        return typed
            && screen.waitWidget(QStringLiteral("settingsTabWidget"), [](const QJsonObject &w) {
                   return w.value("visible").toBool() && w.value("tabs").toArray().size() >= 10;
               }, false, scaled(20000));
    }

    bool set(const PageValue &v, const QString &value)
    {
        const bool number = v.widget.startsWith(QLatin1String("sb")) || v.widget.startsWith(QLatin1String("se"));
        const QJsonValue typed = number ? QJsonValue(value.toInt()) : QJsonValue(value);
        return screen.ask({{"set", path(v)}, {"value", typed}}, QStringLiteral("__set")).value(QStringLiteral("ok")).toBool();
    }

    QString shown(const PageValue &v) { return screen.widget(path(v)).value(QStringLiteral("text")).toString(); }

    // The other language chosen in the interface page's list, as with the keyboard.
    bool changeLanguage(bool toEnglish)
    {
        const QJsonArray tabs = screen.widget(QStringLiteral("settingsTabWidget")).value(QStringLiteral("tabs")).toArray();
        const int page = tabs.toVariantList().indexOf(QStringLiteral("Интерфейс"));
        if (page < 0 || !screen.ask({{"set", "settingsTabWidget"}, {"value", page}}, QStringLiteral("__set")).value("ok").toBool())
            return false;
        const QJsonObject typed =
            screen.ask({{"key", toEnglish ? "Down" : "Up"}, {"focus", "cbLanguage"}}, QStringLiteral("__key"));
        return typed.value(QStringLiteral("ok")).toBool()
            && typed.value(QStringLiteral("focus")).toString() == QLatin1String("cbLanguage");
    }

    // The notice a modal message box shows now, answered with OK; empty without one.
    QString answerNotice()
    {
        const QJsonObject shown = screen.ask({{"modal", QJsonObject{{"accept", true}}}}, QStringLiteral("__modal"));
        return shown.value(QStringLiteral("className")).toString() == QLatin1String("QMessageBox")
            ? shown.value(QStringLiteral("text")).toString() : QString();
    }

    // Clicks a button of the dialog's with the mouse; true once the dialog has gone.
    bool press(const QString &button)
    {
        return screen.ask({{"click", QStringLiteral("SettingsDialog/frame/") + button}, {"mouse", true}}, QStringLiteral("__clicked"))
                   .value(QStringLiteral("ok")).toBool()
            && screen.waitWidget(QStringLiteral("SettingsDialog"), [](const QJsonObject &w) { return !w.value("visible").toBool(); },
                                 false, scaled(10000));
    }

private:
    ProbeScreen &screen;
};

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void okThenCancel_everyPageStoredAndKept_data();
    void okThenCancel_everyPageStoredAndKept();
};

void TestSettingsDialog::okThenCancel_everyPageStoredAndKept_data()
{
    QTest::addColumn<bool>("languageChange");
    QTest::newRow("the same language") << false;
    QTest::newRow("English chosen too") << true;
}

void TestSettingsDialog::okThenCancel_everyPageStoredAndKept()
{
    QFETCH(bool, languageChange);
    ProgramWithProbe program;
    QVERIFY(program.prepare(QStringLiteral("ru"), 9));
    HostRun host(*program.app);
    QVERIFY(host.start());
    E2E::LogTail log(program.log);
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0 && log.count(QStringLiteral("__control_ready")) > 0; },
                     scaled(60000)),
             qPrintable(host.output()));
    ProbeScreen screen(program.control, log);
    Settings settings(screen);

    // Every page changed, the language too in one row, then OK.
    QVERIFY(settings.open());
    const QStringList first = changes(1);
    for (int i = 0; i < pageValues().size(); ++i)
        QVERIFY2(settings.set(pageValues().at(i), first.at(i)), qPrintable(Settings::path(pageValues().at(i))));
    if (languageChange)
        QVERIFY(settings.changeLanguage(true));
    QVERIFY2(settings.press(QStringLiteral("pushButton")), "OK left the dialog open");
    // The restart is asked for once the dialog has closed.
    if (languageChange) {
        QString notice;
        QVERIFY(waitFor([&] { return !(notice = settings.answerNotice()).isEmpty(); }, scaled(10000)));
        QCOMPARE(notice, QStringLiteral("Изменения вступят в силу\nпосле перезапуска программы"));
    }
    for (int i = 0; i < pageValues().size(); ++i) {
        const PageValue &v = pageValues().at(i);
        QVERIFY2(waitFor([&] { return stored(v) == first.at(i); }, scaled(10000)),
                 qPrintable(QStringLiteral("%1 %2: stored \"%3\", not %4").arg(v.page, v.key, stored(v), first.at(i))));
    }
    QCOMPARE(storedLanguage(), languageChange ? QStringLiteral("en_EN") : QStringLiteral("ru_RU"));

    // Changed again, the language back too, then "Отмена": the files keep what OK stored, and
    // each page opened again shows it.
    QVERIFY(settings.open());
    const QStringList second = changes(2);
    for (int i = 0; i < pageValues().size(); ++i)
        QVERIFY2(settings.set(pageValues().at(i), second.at(i)), qPrintable(Settings::path(pageValues().at(i))));
    if (languageChange)
        QVERIFY(settings.changeLanguage(false));
    QVERIFY2(settings.press(QStringLiteral("pushButton_2")), "Отмена left the dialog open");
    // Whatever a page would still write has come by the time the program has answered again.
    QVERIFY(settings.open());
    for (int i = 0; i < pageValues().size(); ++i) {
        const PageValue &v = pageValues().at(i);
        const QString kept = v.atOnce ? second.at(i) : first.at(i);
        QVERIFY2(stored(v) == kept, qPrintable(QStringLiteral("%1 %2: stored \"%3\", not %4").arg(v.page, v.key, stored(v), kept)));
        QVERIFY2(settings.shown(v) == kept,
                 qPrintable(QStringLiteral("%1 %2 shows \"%3\", in effect %4").arg(v.page, v.widget, settings.shown(v), kept)));
    }
    QVERIFY(settings.press(QStringLiteral("pushButton_2")));
    QCOMPARE(storedLanguage(), languageChange ? QStringLiteral("en_EN") : QStringLiteral("ru_RU"));
}

QTEST_GUILESS_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
