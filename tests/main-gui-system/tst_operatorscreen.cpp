// The program as the operator starts it on a 1366×768 screen (an X server of that size):
// lapvane-qt with every plug-in and the probe in a temporary HOME. The main window opens, is
// restored and stays inside the screen's available part, also when the font grows, and so does
// the settings dialog, whose pages stand in one order at every opening; Qt's own texts and the
// date fields speak the interface's language.
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

// The main window's geometry as the layout file keeps it (QWidget::saveGeometry, format 3),
// saved on a screen as wide as this one.
QByteArray savedGeometry(const QRect &geometry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << geometry << geometry << qint32(0) << quint8(0) << quint8(0)
        << qint32(1366) << geometry;
    return bytes;
}

class Program
{
public:
    // Every plug-in of the build and the probe, loaded last; a fresh data folder in the language.
    bool prepare(const QString &lang)
    {
        if (!tmp.isValid())
            return false;
        app.reset(new AppFolder(tmp.path()));
        if (!everyPluginAndProbe(*app, &control, &logPath))
            return false;
        E2E::freshData();
        QFile::remove(guiSettingsFile());
        if (!LapvanePaths::ensureDir(LapvanePaths::dataDir()))
            return false;
        QFile langFile(LapvanePaths::dataFile(QStringLiteral("lang.json")));
        return langFile.open(QIODevice::WriteOnly)
            && langFile.write(QJsonDocument(QJsonObject{{"lang", lang == QLatin1String("en") ? "en_EN" : "ru_RU"}}).toJson()) > 0;
    }

    // Starts lapvane-qt on the X server and waits for its window and the probe.
    bool start()
    {
        host.reset(new HostRun(*app));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host->process().setProcessEnvironment(env);
        log.reset(new E2E::LogTail(logPath));
        screen.reset(new ProbeScreen(control, *log));
        return host->start()
            && waitFor([&] { return log->count(QStringLiteral("load_complete")) > 0 && log->count(QStringLiteral("__control_ready")) > 0; },
                       scaled(60000));
    }

    // Closes the main window as the operator does (the layout file is written) and waits for the end.
    bool close()
    {
        if (!sendToProbe(control, {{"close", "MainWindow"}}))
            return false;
        const bool ended = host->waitForExit(scaled(60000));
        log->truncate();
        return ended;
    }

    QJsonObject geometry(const QString &name)
    {
        return screen->ask({{"geometry", name}}, QStringLiteral("__geometry"));
    }

    // The administrator's password typed into its dialog, until the settings dialog shows.
    bool openSettings()
    {
        if (!screen->click(QStringLiteral("actionSettings")))
            return false;
        QJsonObject modal;
        const bool typed = waitFor([&] {
            modal = screen->ask({{"modal", QJsonObject{{"text", "3784"}, {"accept", true}}}}, QStringLiteral("__modal"));
            return modal.value(QStringLiteral("found")).toBool();
        }, scaled(20000));
        return typed && screen->waitWidget(QStringLiteral("SettingsDialog"), [](const QJsonObject &w) { return w.value("visible").toBool(); },
                                           false, scaled(20000));
    }

    bool cancelSettings()
    {
        return screen->click(QStringLiteral("SettingsDialog/frame/pushButton_2"))
            && screen->waitWidget(QStringLiteral("SettingsDialog"), [](const QJsonObject &w) { return !w.value("visible").toBool(); },
                                  false, scaled(20000));
    }

    // The interface settings' font size, where the main window keeps it.
    static QString guiSettingsFile() { return QDir::homePath() + QStringLiteral("/.config/ru.marvot42/gui.conf"); }
    static bool setFontSize(int points)
    {
        QDir().mkpath(QFileInfo(guiSettingsFile()).absolutePath());
        QFile file(guiSettingsFile());
        return file.open(QIODevice::WriteOnly) && file.write(QStringLiteral("[General]\nfontSize=%1\n").arg(points).toUtf8()) > 0;
    }
    static int storedFontSize()
    {
        QFile file(guiSettingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("fontSize=(\\d+)")).match(QString::fromUtf8(file.readAll()));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    QString output() { return host ? host->output() : QString(); }

    QTemporaryDir tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    std::unique_ptr<E2E::LogTail> log;
    std::unique_ptr<ProbeScreen> screen;
    QString control;
    QString logPath;
};

} // namespace

class TestOperatorScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void start_windowInsideTheScreen_data();
    void start_windowInsideTheScreen();
    void fontChange_windowAndSettingsStayInside();
    void settings_pagesInLoadOrderAtEveryOpening();
    void qtTexts_inTheInterfaceLanguage_data();
    void qtTexts_inTheInterfaceLanguage();
};

void TestOperatorScreen::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs on an X server of 1366×768 (xvfb-run)");
}

void TestOperatorScreen::start_windowInsideTheScreen_data()
{
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<QRect>("saved");
    // The form's own size is wider than the screen.
    QTest::newRow("first start") << 9 << QRect();
    QTest::newRow("first start at 12 pt") << 12 << QRect();
    // As the window kept it after growing with the font.
    QTest::newRow("too wide saved") << 9 << QRect(0, 0, 1513, 735);
    QTest::newRow("too large saved at 12 pt") << 12 << QRect(40, 20, 1513, 800);
    QTest::newRow("saved past the right edge") << 9 << QRect(600, 300, 1200, 700);
}

void TestOperatorScreen::start_windowInsideTheScreen()
{
    QFETCH(int, fontSize);
    QFETCH(QRect, saved);
    Program program;
    QVERIFY(program.prepare(QStringLiteral("ru")));
    QVERIFY(program.setFontSize(fontSize));
    if (saved.isValid()) {
        QSettings layout(LapvanePaths::dataFile(QStringLiteral("gui.ini")), QSettings::IniFormat);
        layout.setValue(QStringLiteral("mainWindowGeometry"), savedGeometry(saved));
        layout.sync();
        QCOMPARE(layout.status(), QSettings::NoError);
    }
    QVERIFY2(program.start(), qPrintable(program.output()));
    const QJsonObject g = program.geometry(QStringLiteral("MainWindow"));
    QVERIFY2(g.value("visible").toBool(), ProbeScreen::text(g).constData());
    const QString why = ProbeScreen::outside(g);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(program.close());
}

// The font grows through the settings dialog: the window stays inside the screen, the dialog
// opens inside it at the larger font, and the next start restores the window inside it too.
void TestOperatorScreen::fontChange_windowAndSettingsStayInside()
{
    Program program;
    QVERIFY(program.prepare(QStringLiteral("ru")));
    QVERIFY2(program.start(), qPrintable(program.output()));
    QVERIFY(program.openSettings());
    QJsonObject dialog = program.geometry(QStringLiteral("SettingsDialog"));
    QString why = ProbeScreen::outside(dialog);
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("settings at 9 pt: ") + why));
    QJsonObject set = program.screen->ask({{"set", "seFontSize"}, {"value", 12}}, QStringLiteral("__set"));
    QVERIFY2(set.value("ok").toBool(), ProbeScreen::text(set).constData());
    QVERIFY(program.screen->click(QStringLiteral("SettingsDialog/frame/pushButton")));
    QVERIFY(program.screen->waitWidget(QStringLiteral("SettingsDialog"), [](const QJsonObject &w) { return !w.value("visible").toBool(); },
                                       false, scaled(20000)));
    // The size chosen is stored as the dialog ends, then applied.
    QVERIFY(waitFor([] { return Program::storedFontSize() == 12; }, scaled(10000)));
    QJsonObject g;
    // Whatever the layouts still settle after the change, the window ends inside.
    const bool settled = waitFor([&] {
        g = program.geometry(QStringLiteral("MainWindow"));
        return ProbeScreen::outside(g).isEmpty();
    }, scaled(5000));
    QVERIFY2(settled, qPrintable(QStringLiteral("after the font change: ") + ProbeScreen::outside(g)));
    QVERIFY(program.openSettings());
    dialog = program.geometry(QStringLiteral("SettingsDialog"));
    why = ProbeScreen::outside(dialog);
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("settings at 12 pt: ") + why));
    QVERIFY(program.cancelSettings());
    QVERIFY(program.close());

    QVERIFY2(program.start(), qPrintable(program.output()));
    g = program.geometry(QStringLiteral("MainWindow"));
    why = ProbeScreen::outside(g);
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("restored at 12 pt: ") + why));
    QVERIFY(program.close());
}

// Plug-ins in threads of their own answer later than the others and in no fixed order; the
// dialog still shows every page in the plug-ins' load order, its own last.
void TestOperatorScreen::settings_pagesInLoadOrderAtEveryOpening()
{
    Program program;
    QVERIFY(program.prepare(QStringLiteral("ru")));
    QVERIFY2(program.start(), qPrintable(program.output()));
    const QJsonArray loadOrder{"База данных", "Декодер", "Экран тайминга", "Гараж", "Печать", "Онлайн сервис", "Сервер R-Monitor",
                               "Касса", "Хронометраж", "Интерфейс"};
    for (int opening = 1; opening <= 3; ++opening) {
        QVERIFY(program.openSettings());
        // Every page is in by the time the last plug-in's has come.
        QJsonObject tabs;
        const bool all = program.screen->waitWidget(QStringLiteral("settingsTabWidget"), [&](const QJsonObject &w) {
            return w.value("tabs").toArray().size() >= loadOrder.size();
        }, false, scaled(10000), &tabs);
        QVERIFY2(all, ProbeScreen::text(tabs).constData());
        QVERIFY2(tabs.value("tabs").toArray() == loadOrder,
                 qPrintable(QStringLiteral("opening %1: ").arg(opening) + ProbeScreen::text(tabs)));
        QCOMPARE(tabs.value("current").toInt(), 0);
        QVERIFY(program.cancelSettings());
    }
    QVERIFY(program.close());
}

void TestOperatorScreen::qtTexts_inTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QStringList>("editMenu");
    QTest::newRow("ru") << "ru" << "Отмена" << QStringList{"&Отменить действие", "&Вырезать", "В&ставить"};
    QTest::newRow("en") << "en" << "Cancel" << QStringList{"&Undo", "Cu&t", "&Paste"};
}

// A standard dialog button, a text box's right-click menu, a date field and its calendar.
void TestOperatorScreen::qtTexts_inTheInterfaceLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, cancel);
    QFETCH(QStringList, editMenu);
    Program program;
    QVERIFY(program.prepare(language));
    QVERIFY2(program.start(), qPrintable(program.output()));
    ProbeScreen &screen = *program.screen;

    // The administrator's password dialog: Qt's own OK and Cancel.
    QVERIFY(screen.click(QStringLiteral("actionSettings")));
    QJsonObject modal;
    QVERIFY(waitFor([&] {
        modal = screen.ask({{"modal", QJsonObject{{"accept", false}}}}, QStringLiteral("__modal"));
        return modal.value(QStringLiteral("found")).toBool();
    }, scaled(20000)));
    const QJsonArray buttons = modal.value(QStringLiteral("buttons")).toArray();
    QVERIFY2(buttons.contains(cancel), ProbeScreen::text(modal).constData());

    const QJsonObject menu = screen.ask({{"standardMenu", "leNextRunName"}}, QStringLiteral("__standardMenu"));
    QVERIFY2(menu.value(QStringLiteral("found")).toBool(), ProbeScreen::text(menu).constData());
    // Each entry as "text<tab>shortcut".
    QStringList texts;
    for (const QJsonValue &v : menu.value(QStringLiteral("texts")).toArray())
        texts << v.toString().section(QLatin1Char('\t'), 0, 0);
    for (const QString &entry : qAsConst(editMenu))
        QVERIFY2(texts.contains(entry), qPrintable(entry + QStringLiteral(" not in ") + ProbeScreen::text(menu)));

    // The archive's first date is a month before today, in the interface's own way of writing dates.
    const QLocale english = QLocale::system().language() == QLocale::English ? QLocale::system() : QLocale::c();
    const QLocale shown = language == QLatin1String("ru") ? QLocale(QLocale::Russian, QLocale::Russia) : english;
    const QJsonObject start = screen.widget(QStringLiteral("deStart"));
    const QDate date = shown.toDate(start.value(QStringLiteral("text")).toString(), shown.dateFormat(QLocale::ShortFormat));
    QVERIFY2(date.isValid(), ProbeScreen::text(start).constData());
    QVERIFY2(qAbs(date.daysTo(QDate::currentDate().addMonths(-1))) <= 1, ProbeScreen::text(start).constData());
    if (language == QLatin1String("ru"))
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")).match(start.value("text").toString()).hasMatch(),
                 ProbeScreen::text(start).constData());
    QCOMPARE(start.value(QStringLiteral("month")).toString(), shown.standaloneMonthName(date.month()));
    QVERIFY(program.close());
}

QTEST_GUILESS_MAIN(TestOperatorScreen)
#include "tst_operatorscreen.moc"
