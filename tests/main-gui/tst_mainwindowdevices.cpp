// Other plug-ins' tabs, the settings flow, the device status bar and the pop-up notice.
#include "guisettingsdialog.h"
#include "textfit.h"
#include "lapvanemainguiplugin.h"
#include "lapvanepaths.h"
#include "mainwindow.h"
#include "mainwindowsettings.h"
#include "mainwindowstatus.h"
#include "mainwindowtabs.h"
#include "modalwatch.h"
#include "popup.h"
#include "settingsdialog.h"
#include "smalldisk.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QLayout>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The tests compare whole style sheet strings, not colours, so the spacing counts: Yellow and Red
// have spaces after the commas in rgb(), Green has none. A reformatted but equal colour would fail
// the comparison.
const QString Green = QStringLiteral("background-color: rgb(69,227,83);padding:0 0.25em;");
const QString Yellow = QStringLiteral("background-color: rgb(231, 246, 83);padding:0 0.25em;");
const QString Red = QStringLiteral("background-color: rgb(255, 26, 29);color:rgb(255,255,255);padding:0 0.25em;");

// A settings page of another plug-in: records what the dialog tells it.
class RecordingPage : public QWidget
{
    Q_OBJECT
public:
    // Entries read "module/event" in order of arrival, e.g. "settings_dialog/settings_closed". One
    // list comparison therefore checks which events came, how often and in what order; payloads
    // are not kept.
    QStringList told;
public Q_SLOTS:
    // The window is handed only a widget's address and cannot know this class, so the call has to
    // come through Qt's meta-object. The slot's name and parameter types must stay as they are, or
    // the page would be told nothing.
    void pluginSlot(QString module, QString event, QJsonObject)
    {
        told << module + QLatin1Char('/') + event;
    }
};

// Everything the plug-in sends, each payload with its event name under "__event".
void recordEvents(VexoPluginInterface *plugin, QList<QJsonObject> *payloads, QObject *context)
{
    // The connection lasts until the plug-in or the context is destroyed, while the list is held
    // by plain pointer. The list must be alive whenever the plug-in emits.
    QObject::connect(plugin, &VexoPluginInterface::pluginSignal, context,
                     [payloads](const QString &, const QString &e, const QJsonObject &p) {
                         QJsonObject o = p;
                         o.insert("__event", e);
                         payloads->append(o);
                     });
}

// A plug-in in the database's place: what reaches it, each payload with its event name.
class DatabaseStandIn : public VexoPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(VexoPluginInterface)
public:
    // The id is what moduleId() answers. The default passes for the database; another id makes a
    // plug-in that can put the database's name in its events but does not identify itself as the
    // database.
    explicit DatabaseStandIn(const QString &id = QStringLiteral("database_plugin")) : m_id(id) {}
    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return m_id; }
    QString moduleId() override { return m_id; }
    QStringList sentEvents() override { return {}; }
    QStringList receivedEvents() override { return {}; }
    QList<QJsonObject> received;
public Q_SLOTS:
    // The payload is taken by value, so the event name can be added to it without touching what
    // the sender holds.
    void pluginSlot(QString, QString event, QJsonObject payload) override
    {
        payload.insert("__event", event);
        received.append(payload);
    }
private:
    QString m_id;
};

using TestSupport::onNextModal;

// A JSON object carries no pointers, so a page travels as a number. The cast goes through quintptr
// to keep all bits of the pointer, and user-space addresses normally stay within the range a JSON
// number holds exactly.
qint64 address(QWidget *w)
{
    return qint64(quintptr(w));
}

} // namespace

// The window tests build their own LapvaneMainGUIPlugin and feed it events by calling
// pluginSlot(module, event, payload) directly, so most effects can be checked on the next line;
// timed ones are waited for with the QTRY macros. The language tests drive a GuiSettingsDialog
// without a window. A modal dialog blocks the call that opens it, so onNextModal must be set
// before that call; its callback answers the dialog and lets the test go on.
class TestMainWindowDevices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void insertTab_indexMakesFirstAndCurrent();
    void closeTab_hideKeepsPageDeleteRemovesIt();
    void bogusAddressesAreRefused();
    void settings_okTellsAcceptedThenClosed_data();
    void settings_okTellsAcceptedThenClosed();
    void settings_loginAnswerOnlyFromDatabaseOncePerRequest();
    void settings_pagesNoOpeningShowsAreReleased();
    void language_writtenOnOkKeepingOtherKeys();
    void languagePage_eachLanguageWhole_data();
    void languagePage_eachLanguageWhole();
    void decoderState();
    void retranslators_colourBySyncAndMissing();
    void scoreboardLabelText();
    void loopBreakAndServerStatus();
    void twoWindowsKeepTheirOwnLabels();
    void updateReceived_popUpCornerAndClickHides();
    void printFailed_popUpGoesAfterItsTimeClearOfDialogButtons();
    void fileTrouble_popUpTellsTheOperator_data();
    void fileTrouble_popUpTellsTheOperator();
    void language_fullDiskKeepsOldFileToldOnceWrittenAtNextChoice();
};

// Qt Test runs this before each test function and again before each data row, so no test sees
// files left by another. Tests that need a file there have to create the directory first.
// QSettings values are not covered.
void TestMainWindowDevices::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
}

void TestMainWindowDevices::insertTab_indexMakesFirstAndCurrent()
{
    // The pages stay their plug-ins': the window gives them back when it goes.
    std::unique_ptr<QWidget> appendedPage(new QWidget), firstPage(new QWidget);
    // Declared after the pages so that it is destroyed before them: the window hands the pages
    // back first, then the unique_ptrs delete them. The other way round, pages would be deleted
    // while still sitting in the window.
    LapvaneMainGUIPlugin plugin;
    QTabWidget *tabs = plugin.window()->form()->mainTabContainer;
    QWidget *appended = appendedPage.get();
    appended->setObjectName("appendedPage");
    // No "index" is given, so the page is appended and not selected. The window starts with two
    // tabs of its own, hence a count of 3, the page at index 2 and the current index still 0.
    plugin.pluginSlot("garage_plugin", "insert_tab", QJsonObject{{"tabWidget", address(appended)}, {"tabCaption", "Гараж"},
                                                                  {"moduleName", "garage_plugin"}});
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(plugin.window()->tabPage(2), appended);
    // In a scroll area: a page wider than the screen scrolls and leaves the window's least size.
    plugin.window()->layout()->activate();
    const QSize least = plugin.window()->minimumSizeHint();
    appended->setMinimumSize(1832, 900);
    // The new minimum size reaches the parent layouts through a posted layout request. Without
    // this pass the next activate() could measure the old state and the check would prove nothing.
    QCoreApplication::processEvents();
    plugin.window()->layout()->activate();
    QCOMPARE(plugin.window()->minimumSizeHint().width(), least.width());
    QVERIFY(plugin.window()->minimumSizeHint().height() <= 700);
    QCOMPARE(tabs->currentIndex(), 0);
    QWidget *first = firstPage.get();
    // QTabWidget moves its current index along when a tab goes in before the current one, so it
    // would become 1 here. Index 0 afterwards shows that the new page was selected, not merely
    // inserted.
    plugin.pluginSlot("ticket_plugin", "insert_tab", QJsonObject{{"tabWidget", address(first)}, {"tabCaption", "Касса"},
                                                                  {"index", 0}, {"moduleName", "ticket_plugin"}});
    QCOMPARE(plugin.window()->tabPage(0), first);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Касса"));
    // Only pages brought by plug-ins are counted: 2, although the container now has four tabs.
    QCOMPARE(plugin.window()->tabs()->pluginPages().size(), 2);
}

void TestMainWindowDevices::closeTab_hideKeepsPageDeleteRemovesIt()
{
    LapvaneMainGUIPlugin plugin;
    QTabWidget *tabs = plugin.window()->form()->mainTabContainer;
    // QPointer turns null when its widget is deleted, which lets the test tell a page that was
    // only hidden from one that was destroyed.
    QPointer<QWidget> kept = new QWidget;
    QPointer<QWidget> gone = new QWidget;
    for (QWidget *w : {kept.data(), gone.data()})
        plugin.pluginSlot("garage_plugin", "insert_tab", QJsonObject{{"tabWidget", address(w)}, {"index", 0}});
    // With onlyHide the page loses its tab and its parent but lives on. Nobody in the window owns
    // it from here, so the test deletes it at the end.
    plugin.pluginSlot("garage_plugin", "close_tab", QJsonObject{{"tabWidget", address(kept)}, {"onlyHide", true}});
    QVERIFY(kept);
    QVERIFY(!kept->parent());
    QCOMPARE(plugin.window()->tabOfPage(kept), -1);
    // Without onlyHide the page is deleted, and at once: no event loop runs before the check. The
    // request comes from a different module than the one that inserted the page and is obeyed all
    // the same.
    plugin.pluginSlot("stats_plugin", "close_tab", QJsonObject{{"tabWidget", address(gone)}});
    QVERIFY(!gone);
    QCOMPARE(tabs->count(), 2);
    QVERIFY(plugin.window()->tabs()->pluginPages().isEmpty());
    // The race tab's closing resets the start-light variant even for a page not shown.
    plugin.window()->form()->cbStartLightsVariant->setCurrentIndex(2);
    // The page has no tab any more at this point. The module name still has to bring the box from
    // 2 back to 0, so the reset must not depend on finding a tab.
    plugin.pluginSlot("race_plugin", "close_tab", QJsonObject{{"tabWidget", address(kept)}, {"moduleName", "race_plugin"}});
    QCOMPARE(plugin.window()->form()->cbStartLightsVariant->currentIndex(), 0);
    delete kept;
}

void TestMainWindowDevices::bogusAddressesAreRefused()
{
    LapvaneMainGUIPlugin plugin;
    QTabWidget *tabs = plugin.window()->form()->mainTabContainer;
    auto *freed = new QWidget;
    // The address is taken while the widget lives and sent after it is gone. It looks like any
    // real page address, so it has to be refused without being followed.
    const qint64 stale = address(freed);
    delete freed;
    // An arbitrary number, a dead widget and null each go through the three events that take an
    // address. Nothing may crash, and the window must keep its own two tabs and no settings pages.
    for (const qint64 bogus : {qint64(12345), stale, qint64(0)}) {
        plugin.pluginSlot("x", "insert_tab", QJsonObject{{"tabWidget", bogus}, {"index", 0}});
        plugin.pluginSlot("x", "close_tab", QJsonObject{{"tabWidget", bogus}});
        plugin.pluginSlot("x", "settings_dialog", QJsonObject{{"settingsPagePtr", bogus}, {"settingsCaption", "?"}});
    }
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(plugin.window()->settings()->dialog()->pageCount(), 0);
    // A page deleted by its plug-in while shown is skipped at closing and in the destructor.
    auto *page = new QWidget;
    plugin.pluginSlot("x", "insert_tab", QJsonObject{{"tabWidget", address(page)}});
    delete page;
    // The tab of a deleted page may go only in a later pass of the event loop, so the count is
    // polled instead of checked at once.
    QTRY_COMPARE(tabs->count(), 2);
    QVERIFY(plugin.window()->close());
}

void TestMainWindowDevices::settings_okTellsAcceptedThenClosed_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("ОК") << true;
    QTest::newRow("Отмена") << false;
}

// The path is: the menu action asks for the password, the login goes to the database plug-in, its
// "db_login_ok" opens the settings dialog, and a button closes it. Both dialogs run inside the
// call that opens them, so the pages are delivered and the buttons pressed from onNextModal
// callbacks.
void TestMainWindowDevices::settings_okTellsAcceptedThenClosed()
{
    QFETCH(bool, ok);
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    QList<QJsonObject> sent;
    recordEvents(&plugin, &sent, this);
    // The pages live on the stack, so the window must have released them by the end of the test. A
    // parent that still owned one would try to delete an object that was never on the heap.
    RecordingPage timing, database, decoder;
    // The timing service answers at once (GUI thread); database and decoder pages come later.
    connect(&plugin, &VexoPluginInterface::pluginSignal, this, [&](const QString &, const QString &e, const QJsonObject &) {
        if (e == QLatin1String("send_settings_dialogs"))
            plugin.pluginSlot("timing_plugin", "settings_dialog",
                              QJsonObject{{"settingsPagePtr", address(&timing)}, {"settingsCaption", "Хронометраж"}});
    });
    // These pages arrive while the password box is still open, before there is a settings dialog
    // on screen. They must be held and shown once the login succeeds.
    onNextModal([&](QWidget *modal) {
        plugin.pluginSlot("database_plugin", "settings_dialog",
                          QJsonObject{{"settingsPagePtr", address(&database)}, {"settingsCaption", "База данных"}});
        plugin.pluginSlot("decoder_plugin", "settings_dialog",
                          QJsonObject{{"settingsPagePtr", address(&decoder)}, {"settingsCaption", "Декодер"}});
        auto *input = qobject_cast<QInputDialog *>(modal);
        QVERIFY(input);
        QCOMPARE(input->textEchoMode(), QLineEdit::Password);
        input->setTextValue("secret");
        input->accept();
    });
    // The database plug-in is known by the object its events come from; a plug-in that only
    // writes the database's module name is not it.
    DatabaseStandIn databasePlugin, impostor(QStringLiteral("desk_probe"));
    // The events go through real connections because the slot's arguments name only a module; a
    // direct call would give the plug-in no sending object to remember. The impostor speaks first,
    // so taking the first object that uses the name would send it the password.
    for (DatabaseStandIn *from : {&impostor, &databasePlugin}) {
        connect(from, &VexoPluginInterface::pluginSignal, &plugin, &VexoPluginInterface::pluginSlot);
        emit from->pluginSignal("database_plugin", "cars_list_changed", QJsonObject{{"cars", QJsonArray()}});
    }
    // This returns only after the password box is accepted. The login is delivered directly within
    // it, so the recorded events can be checked straight away.
    w->form()->actionSettings->trigger();
    // The password reaches the database alone, never the bus.
    for (const QJsonObject &event : qAsConst(sent))
        QVERIFY2(event.value("__event").toString() != QLatin1String("db_login") && !event.contains("password"),
                 QJsonDocument(event).toJson().constData());
    QVERIFY(impostor.received.isEmpty());
    QCOMPARE(databasePlugin.received.size(), 1);
    QCOMPARE(databasePlugin.received.last().value("__event").toString(), QStringLiteral("db_login"));
    // The test types only a password; the user name "admin" is filled in by the window.
    QCOMPARE(databasePlugin.received.last().value("username").toString(), QStringLiteral("admin"));
    QCOMPARE(databasePlugin.received.last().value("password").toString(), QStringLiteral("secret"));
    // The captions are copied out and compared later, because a failed check inside the lambda
    // would leave only the lambda, not the test.
    QStringList captions;
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<SettingsDialog *>(modal);
        QVERIFY(dialog);
        auto *tabs = dialog->findChild<QTabWidget *>("settingsTabWidget");
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        auto *font = dialog->findChild<QSpinBox *>("seFontSize");
        font->setValue(11);
        // "pushButton" is OK and "pushButton_2" is Cancel. The click also closes the dialog;
        // without it the event that opened the dialog would never return.
        dialog->findChild<QPushButton *>(ok ? "pushButton" : "pushButton_2")->click();
    });
    plugin.pluginSlot("database_plugin", "db_login_status", QJsonObject{{"status", "db_login_ok"}});
    // Plug-in pages stand in the order they arrived, with the window's own interface page last.
    QCOMPARE(captions, (QStringList{"Хронометраж", "База данных", "Декодер", "Интерфейс"}));
    // On OK the pages hear "accepted" before "closed", so they can save before they are released.
    // On Cancel they hear "closed" alone, which is how a page knows to drop its changes.
    const QStringList expected = ok ? QStringList{"settings_dialog/settings_accepted", "settings_dialog/settings_closed"}
                                    : QStringList{"settings_dialog/settings_closed"};
    for (RecordingPage *page : {&timing, &database, &decoder}) {
        QCOMPARE(page->told, expected);
        QVERIFY(!page->parent());
    }
    // The font size applies whatever the answer and is kept.
    QCOMPARE(w->fontSize, 11);
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget{font-size:11pt;}"));
    QCOMPARE(QSettings("ru.marvot42", "gui").value("fontSize").toInt(), 11);
    // This setting lives in QSettings, outside the directory init() clears, so it is removed here
    // to keep the font size out of later rows and tests.
    QSettings("ru.marvot42", "gui").remove("fontSize");
}

void TestMainWindowDevices::settings_loginAnswerOnlyFromDatabaseOncePerRequest()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    // Unasked, from anybody: nothing opens (a modal dialog would block here).
    plugin.pluginSlot("database_plugin", "db_login_status", QJsonObject{{"status", "db_login_ok"}});
    // The box is accepted with an empty password. No database plug-in is connected either, so no
    // answer comes by itself and the request stays open for the steps below.
    onNextModal([](QWidget *modal) { static_cast<QInputDialog *>(modal)->accept(); });
    w->form()->actionSettings->trigger();
    QVERIFY(w->settings()->loginAwaited());
    // An answer under another module's name is ignored and does not use up the request: the real
    // answer must still be able to open the dialog.
    plugin.pluginSlot("desk_probe", "db_login_status", QJsonObject{{"status", "db_login_ok"}});
    QVERIFY(w->settings()->loginAwaited());
    bool opened = false;
    onNextModal([&](QWidget *modal) {
        opened = qobject_cast<SettingsDialog *>(modal) != nullptr;
        static_cast<QDialog *>(modal)->reject();
    });
    // The awaited answer opens the dialog inside this call; the callback rejects it so that the
    // call returns. The request is spent from here on.
    plugin.pluginSlot("database_plugin", "db_login_status", QJsonObject{{"status", "db_login_ok"}});
    QVERIFY(opened);
    QVERIFY(!w->settings()->loginAwaited());
    // A second answer to the same request opens nothing.
    plugin.pluginSlot("database_plugin", "db_login_status", QJsonObject{{"status", "db_login_ok"}});
    QVERIFY(!w->settings()->dialog()->isVisible());
}

void TestMainWindowDevices::settings_pagesNoOpeningShowsAreReleased()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    // One page comes while the password is being asked and one after the login was refused.
    // Neither gets a dialog, yet both must hear "settings_closed", since a page has no other way
    // to learn that it is free again.
    RecordingPage early, late;
    onNextModal([&](QWidget *modal) {
        plugin.pluginSlot("database_plugin", "settings_dialog",
                          QJsonObject{{"settingsPagePtr", address(&early)}, {"settingsCaption", "База данных"}});
        static_cast<QInputDialog *>(modal)->accept();
    });
    w->form()->actionSettings->trigger();
    QString error;
    onNextModal([&](QWidget *modal) {
        error = static_cast<QMessageBox *>(modal)->text();
        static_cast<QMessageBox *>(modal)->accept();
    });
    plugin.pluginSlot("database_plugin", "db_login_status", QJsonObject{{"status", "db_login_fail"}});
    QCOMPARE(error, QStringLiteral("Неверное имя пользователя или пароль"));
    // Only "closed" and no "accepted": the page was never shown, so there is nothing for it to
    // save.
    QCOMPARE(early.told, QStringList{"settings_dialog/settings_closed"});
    QVERIFY(!early.parent());
    QCOMPARE(w->settings()->dialog()->pageCount(), 0);
    // A page that arrives after the refusal is told at once and never held.
    plugin.pluginSlot("decoder_plugin", "settings_dialog",
                      QJsonObject{{"settingsPagePtr", address(&late)}, {"settingsCaption", "Декодер"}});
    QCOMPARE(late.told, QStringList{"settings_dialog/settings_closed"});
    QCOMPARE(w->settings()->dialog()->pageCount(), 0);
}

void TestMainWindowDevices::language_writtenOnOkKeepingOtherKeys()
{
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
    // The file asks for English while the program runs in Russian, so a page that read its
    // language from the file would be caught. "fileNameWin" stands for the keys the page does not
    // manage and must carry over.
    const QByteArray old = R"({"lang": "en_EN", "fileNameWin": "lapvane_en.qm"})";
    {
        QFile f(GuiSettingsDialog::langFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // An empty result means the file could not be opened, so a missing file fails the comparisons
    // instead of passing unnoticed.
    const auto stored = [] {
        QFile f(GuiSettingsDialog::langFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto tell = [](GuiSettingsDialog &page, const char *event) {
        page.pluginSlot(QStringLiteral("settings_dialog"), QLatin1String(event), QJsonObject());
    };
    {
        GuiSettingsDialog page;
        auto *combo = page.findChild<QComboBox *>("cbLanguage");
        // The page names the language in use (Russian here), not the one lang.json asks for next start.
        QCOMPARE(combo->currentIndex(), 0);
        {
            // English is meant to be in force only inside these braces; the later checks expect
            // Russian texts again.
            TextFit::Language english(QStringLiteral("en"));
            QVERIFY(english.ok());
            GuiSettingsDialog inEnglish;
            QCOMPARE(inEnglish.findChild<QComboBox *>("cbLanguage")->currentText(), QStringLiteral("English"));
        }
        // Chosen: no notice in front of the dialog, nothing written; "Отмена" drops it.
        QMetaObject::invokeMethod(&page, "on_cbLanguage_activated", Q_ARG(int, 1));
        // A notice could have been queued rather than shown at once. Running the event loop gives
        // it the chance to appear before the test says there is none.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(stored(), old);
        tell(page, "settings_closed");
        QCOMPARE(stored(), old);
        QVERIFY(!page.restartAsked());
    }
    {
        // Russian, the language in use, chosen and OK: written though it is in use (lang.json
        // named English for the next start), the other keys kept; no restart to ask for.
        GuiSettingsDialog page;
        QMetaObject::invokeMethod(&page, "on_cbLanguage_activated", Q_ARG(int, 0));
        tell(page, "settings_accepted");
        tell(page, "settings_closed");
        const QJsonObject lang = QJsonDocument::fromJson(stored()).object();
        QCOMPARE(lang.value("lang").toString(), QStringLiteral("ru_RU"));
        // The key still names the English file although the language is now Russian: values other
        // than "lang" are carried over as found, not brought into line.
        QCOMPARE(lang.value("fileNameWin").toString(), QStringLiteral("lapvane_en.qm"));
        QVERIFY(!page.restartAsked());
    }
    {
        // English chosen and OK: written, and the restart is asked for.
        GuiSettingsDialog page;
        QMetaObject::invokeMethod(&page, "on_cbLanguage_activated", Q_ARG(int, 1));
        tell(page, "settings_accepted");
        QCOMPARE(QJsonDocument::fromJson(stored()).object().value("lang").toString(), QStringLiteral("en_EN"));
        QVERIFY(page.restartAsked());
    }
    {
        // OK without a choice writes nothing.
        GuiSettingsDialog page;
        // The file holds "en_EN" from the block above while the box shows Russian. Pressing OK
        // must not take the box's index for a choice and write Russian over it.
        const QByteArray before = stored();
        tell(page, "settings_accepted");
        QCOMPARE(stored(), before);
        QVERIFY(!page.restartAsked());
    }
    QString notice;
    onNextModal([&](QWidget *modal) {
        notice = static_cast<QMessageBox *>(modal)->text();
        static_cast<QMessageBox *>(modal)->accept();
    });
    // The page only records that a restart is needed; this separate call shows the notice. That
    // keeps the message box from opening on top of the settings dialog.
    GuiSettingsDialog::tellRestart(nullptr);
    QCOMPARE(notice, QStringLiteral("Изменения вступят в силу\nпосле перезапуска программы"));
}

void TestMainWindowDevices::languagePage_eachLanguageWhole_data()
{
    TextFit::addFitRows();
}

// The interface page with each language chosen in its box: the box shows the language whole.
void TestMainWindowDevices::languagePage_eachLanguageWhole()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    GuiSettingsDialog page;
    auto *combo = page.findChild<QComboBox *>("cbLanguage");
    QCOMPARE(combo->count(), 2);
    for (int i = 0; i < combo->count(); ++i) {
        // Setting the index from code changes only what the box displays. It does not count as a
        // user's choice, so the loop measures the form without choosing a language.
        combo->setCurrentIndex(i);
        const QStringList cut = TextFit::checkForm(&page, QStringLiteral("guisettings-%1").arg(i), row);
        QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    }
}

void TestMainWindowDevices::decoderState()
{
    LapvaneMainGUIPlugin plugin;
    QLabel *label = plugin.window()->statusArea()->decoderLabel();
    QCOMPARE(label->text(), QStringLiteral("Декодер: отключен"));
    // Presence is the string "true". The boolean true sent further down counts as absent and turns
    // the label red, so the type of the value matters, not just its meaning.
    plugin.pluginSlot("decoder_plugin", "decoder_state",
                      QJsonObject{{"isPresent", "true"}, {"num", 3}, {"fwVersion", "2.05"}, {"timestamp", 0}});
    // The clock is shown in local time, so the expected text is built with the same conversion; a
    // fixed "00:00:00" would hold in some time zones only. A timestamp of 0 is shown as a time,
    // not treated as missing.
    QCOMPARE(label->text(), QStringLiteral("Декодер: №3, FW:2.05, часы: ")
                                + QDateTime::fromSecsSinceEpoch(0).toString("hh:mm:ss"));
    QCOMPARE(label->styleSheet(), Green);
    plugin.pluginSlot("decoder_plugin", "decoder_state", QJsonObject{{"isPresent", true}});
    // This text has no colon after the first word, unlike the one the label starts with, so the
    // two can be told apart.
    QCOMPARE(label->text(), QStringLiteral("Декодер отключен"));
    QCOMPARE(label->styleSheet(), Red);
}

void TestMainWindowDevices::retranslators_colourBySyncAndMissing()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    plugin.pluginSlot("decoder_plugin", "retranslators_state",
                      QJsonObject{{"retranslators", QJsonArray{QJsonObject{{"id", 1}, {"syncDelta", 31}},
                                                               QJsonObject{{"id", 2}, {"syncDelta", -40}}}}});
    QCOMPARE(w->statusArea()->statusIndicators.size(), 2);
    // A delta of 31 is still green and -40 is yellow, so a negative delta counts as out of sync
    // too. The label keeps the sign.
    QCOMPARE(w->statusArea()->statusIndicators.at(0)->label->styleSheet(), Green);
    QCOMPARE(w->statusArea()->statusIndicators.at(1)->label->styleSheet(), Yellow);
    QCOMPARE(w->statusArea()->statusIndicators.at(1)->label->text(), QStringLiteral("Ретранслятор 2:-40"));
    // The second report leaves out number 2. Its indicator is not removed: it stays in place,
    // turns red and keeps its last reading of -40, while number 1 is updated to 3.
    plugin.pluginSlot("decoder_plugin", "retranslators_state",
                      QJsonObject{{"retranslators", QJsonArray{QJsonObject{{"id", 1}, {"syncDelta", 3}}}}});
    QCOMPARE(w->statusArea()->statusIndicators.at(1)->label->styleSheet(), Red);
    QCOMPARE(w->statusArea()->statusIndicators.at(1)->label->text(), QStringLiteral("Ретранслятор 2:-40"));
    QCOMPARE(w->statusArea()->statusIndicators.at(0)->label->text(), QStringLiteral("Ретранслятор 1:3"));
}

void TestMainWindowDevices::scoreboardLabelText()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    QJsonObject board{{"scoreboardId", "b1"}, {"connected", true}, {"scoreboardType", 5}, {"scoreboardIPAddress", "10.0.0.7"}};
    plugin.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state", board);
    // Labels are kept by scoreboard id, and value() gives null when there is none. The same
    // pointer is read after the later events, so an update must change this label rather than
    // replace it.
    QLabel *label = w->statusArea()->scoreboardLabels.value("b1");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Табло: 5,10.0.0.7"));
    QVERIFY(w->form()->fScoreboardBrightness->isEnabled());
    QVERIFY(!w->form()->pbPlayStopVideo->isEnabled());
    board["scoreboardNodeId"] = 2;
    board["scoreboardSerialNum"] = 9;
    board["temperatures"] = QJsonObject{{"cpu", 41}, {"receivingCards", QJsonArray{35, 36}}};
    board["canPlayVideo"] = true;
    plugin.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state", board);
    // The parts read type:node:serial, then the address, then the processor temperature followed
    // by one per receiving card: 5, 2, 9 and 41, 35, 36. Node, serial and temperatures that were
    // not sent are left out, as in the shorter text above.
    QCOMPARE(label->text(), QStringLiteral("Табло: 5:2:9,10.0.0.7(41°,35°,36°)"));
    QVERIFY(w->form()->pbPlayStopVideo->isEnabled());
    // A disconnect report carries only the id. The label turns red but keeps its full text, so the
    // operator can still see which board was lost.
    plugin.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state", QJsonObject{{"scoreboardId", "b1"}, {"connected", false}});
    QCOMPARE(label->styleSheet(), Red);
    QCOMPARE(label->text(), QStringLiteral("Табло: 5:2:9,10.0.0.7(41°,35°,36°)"));
    // The window is never shown in this test, so isVisible() would be false either way; isHidden()
    // tells whether the box itself was hidden. Type 5 leaves it hidden, type 143 with serial 15
    // brings it out.
    QVERIFY(w->form()->cbStartLightsVariant->isHidden());
    plugin.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state",
                      QJsonObject{{"scoreboardId", "b2"}, {"connected", true}, {"scoreboardType", 143}, {"scoreboardSerialNum", 15}});
    QVERIFY(!w->form()->cbStartLightsVariant->isHidden());
}

void TestMainWindowDevices::loopBreakAndServerStatus()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    plugin.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", true}});
    // Decoder reports repeat. A second break must not add a second indicator, and a second
    // all-clear must find nothing left to remove without failing.
    plugin.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", true}});
    QCOMPARE(w->statusArea()->statusIndicators.size(), 1);
    QCOMPARE(w->statusArea()->statusIndicators.at(0)->label->text(), QStringLiteral("Обрыв петли"));
    plugin.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", false}});
    plugin.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", false}});
    QVERIFY(w->statusArea()->statusIndicators.isEmpty());

    // Removing takes the label out of the status bar but does not destroy it, so a later update
    // can fill it again. Only the server's own module may do that: the update from "someone"
    // leaves the label detached.
    plugin.pluginSlot("online_server", "server_status", QJsonObject{{"status", "remove"}});
    QVERIFY(!w->statusArea()->serverLabel->parent());
    plugin.pluginSlot("someone", "server_status", QJsonObject{{"status", "update"}});
    QVERIFY(!w->statusArea()->serverLabel->parent());
    // Without a "msg" the label falls back to its default text and to green; with one, the
    // message's own text and status decide.
    plugin.pluginSlot("online_server", "server_status", QJsonObject{{"status", "update"}});
    QCOMPARE(w->statusArea()->serverLabel->text(), QStringLiteral("Онлайн"));
    QCOMPARE(w->statusArea()->serverLabel->styleSheet(), Green);
    // A server's message is shown as plain text, never as markup.
    plugin.pluginSlot("online_server", "server_status",
                      QJsonObject{{"status", "update"}, {"msg", QJsonObject{{"message", "<b>bad</b> key"}, {"status", "error"}}}});
    QCOMPARE(w->statusArea()->serverLabel->text(), QStringLiteral("<b>bad</b> key"));
    // A QLabel left on its default format guesses whether a text is markup and would render the
    // tags.
    QCOMPARE(w->statusArea()->serverLabel->textFormat(), Qt::PlainText);
    QCOMPARE(w->statusArea()->serverLabel->styleSheet(), Red);
    plugin.pluginSlot("timing_plugin", "sms_timing_state", QJsonObject{{"connected", false}});
    QCOMPARE(w->statusArea()->smsTimingLabel->text(), QStringLiteral("SMS-Timing: отключен"));
}

void TestMainWindowDevices::twoWindowsKeepTheirOwnLabels()
{
    {
        // This window is destroyed before the second one exists. Labels shared between windows
        // would leave the second one writing to widgets that died with the first.
        LapvaneMainGUIPlugin first;
        first.pluginSlot("timing_plugin", "sms_timing_state", QJsonObject{{"connected", true}});
        first.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state",
                         QJsonObject{{"scoreboardId", "b1"}, {"connected", true}, {"scoreboardType", 5}});
        first.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", true}});
    }
    LapvaneMainGUIPlugin second;
    second.pluginSlot("timing_plugin", "sms_timing_state", QJsonObject{{"connected", true}});
    second.pluginSlot("ledscoreboard_plugin", "led_scoreboard_state",
                      QJsonObject{{"scoreboardId", "b1"}, {"connected", false}});
    second.pluginSlot("decoder_plugin", "diag_params", QJsonObject{{"loopBreak", false}});
    QCOMPARE(second.window()->statusArea()->smsTimingLabel->text(), QStringLiteral("SMS-Timing: ok"));
    QVERIFY(second.window()->statusArea()->scoreboardLabels.isEmpty());
}

void TestMainWindowDevices::updateReceived_popUpCornerAndClickHides()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    plugin.pluginSlot("updater_plugin", "update_received",
                      QJsonObject{{"updateList", QJsonArray{QJsonObject{{"name", "timing_plugin"}, {"updated", true}}}}});
    PopUp *popUp = w->statusArea()->popUp;
    QVERIFY(popUp->isVisible());
    QCOMPARE(popUp->text(), QStringLiteral("Загружены обновления:\n\ntiming_plugin\n\nОбновления будут установлены после перезапуска программы"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The notice keeps 36 pixels from the right and bottom edges of the usable area. The edge is x
    // + width because QRect::right() lies one pixel short of it.
    QCOMPARE(popUp->x() + popUp->width(), area.x() + area.width() - 36);
    QCOMPARE(popUp->y() + popUp->height(), area.y() + area.height() - 36);
    QVERIFY(popUp->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(QApplication::activeWindow() != popUp);
    // The notice fades in, so the click waits for full opacity. The click then only starts the
    // fade-out: the notice is still visible right after it and goes a little later.
    QTRY_COMPARE_WITH_TIMEOUT(popUp->getPopupOpacity(), 1.0f, 5000);
    QTest::mouseClick(popUp, Qt::LeftButton);
    QVERIFY(popUp->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!popUp->isVisible(), 5000);
}

// A print failure while the settings dialog sits at the bottom right: the notice keeps clear of
// the dialog's buttons, waits hidden while a dialog leaves it no corner, and goes after its time.
void TestMainWindowDevices::printFailed_popUpGoesAfterItsTimeClearOfDialogButtons()
{
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog has the window as parent but lives on the stack. Being declared after the plug-in
    // it is destroyed first and leaves its parent by itself, so the window never tries to delete
    // it.
    QDialog dialog(w);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addStretch();
    layout->addWidget(buttons);
    dialog.resize(420, 260);
    // The dialog is put 10 pixels from the bottom right, the corner where the notice normally
    // goes, so the notice has to choose another place.
    dialog.move(area.right() - dialog.frameGeometry().width() - 10, area.bottom() - dialog.frameGeometry().height() - 10);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    plugin.pluginSlot("print_plugin", "print_failed", QJsonObject{{"message", QString::fromUtf8("Принтер не настроен")}});
    PopUp *popUp = w->statusArea()->popUp;
    QVERIFY(popUp->isVisible());
    QVERIFY(popUp->text().contains(QString::fromUtf8("Принтер не настроен")));
    // Despite its name this rectangle covers the whole button box, in screen coordinates, so that
    // it can be compared with the notice's frame.
    const QRect okButton(buttons->mapToGlobal(QPoint(0, 0)), buttons->size());
    QVERIFY2(!popUp->frameGeometry().intersects(dialog.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 over the dialog").arg(popUp->x()).arg(popUp->y())));
    QVERIFY(!popUp->frameGeometry().intersects(okButton));

    // A dialog over the whole screen: no corner is free, the notice waits; closed, it comes back.
    QDialog wide(w);
    wide.setGeometry(area);
    wide.show();
    // The notice does not react inside show() or hide(); it notices the changed dialogs a little
    // later, hence the waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!popUp->isVisible(), 5000);
    wide.hide();
    QTRY_VERIFY_WITH_TIMEOUT(popUp->isVisible(), 5000);
    QVERIFY(!popUp->frameGeometry().intersects(dialog.frameGeometry()));

    // Nobody clicks it: it fades out once its time is over.
    const int shown = PopUp::shownMs(popUp->text());
    QVERIFY(shown >= PopUp::minShownMs && shown <= PopUp::maxShownMs);
    QVERIFY2(popUp->remainingMs() > 0 && popUp->remainingMs() <= shown,
             qPrintable(QStringLiteral("%1 of %2 ms left: %3").arg(popUp->remainingMs()).arg(shown).arg(popUp->text())));
    // The extra five seconds leave room for the fade-out after the time has run out.
    QTRY_VERIFY_WITH_TIMEOUT(!popUp->isVisible(), shown + 5000);
    dialog.hide();
    // Closing a dialog brought the notice back earlier because it still had time left. Once its
    // time is over, a freed corner must not bring it back.
    QVERIFY(!popUp->isVisible());
}

// "shown" lists parts the notice must contain and "hidden" parts it must not. Checking parts
// leaves the wording between them free.
void TestMainWindowDevices::fileTrouble_popUpTellsTheOperator_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    const QString file = QStringLiteral("/home/desk/journals/tickets.state");
    QTest::newRow("write failed") << "file_write_failed"
                                  << QJsonObject{{"file", file}, {"error", "No space left on device"}}
                                  << QStringList{"Не удалось записать файл", file, "No space left on device", "Старый файл сохранён"}
                                  << QStringList{};
    // The payload has no "unreadable" count, so the line about unread lines must be missing
    // altogether rather than report zero.
    QTest::newRow("damaged, moved") << "state_file_damaged"
                                    << QJsonObject{{"file", file}, {"movedTo", file + "_damaged_2026-12-15_10-00-00"}, {"kept", 2}}
                                    << QStringList{"повреждён", file + "_damaged_2026-12-15_10-00-00", "Прочитано записей: 2"}
                                    << QStringList{"Не прочитано строк"};
    // An empty "movedTo" means the file could not be put aside. The notice then gives the reason
    // from "moveError" instead of a new name.
    QTest::newRow("damaged, not moved") << "state_file_damaged"
                                        << QJsonObject{{"file", file}, {"movedTo", ""}, {"moveError", "Permission denied"}, {"kept", 0}}
                                        << QStringList{"не может быть отложен", "Permission denied"} << QStringList{};
    const QString journal = QStringLiteral("/home/desk/DB/payments.journal");
    // "copy" marks a file that stayed in place with a copy beside it, so the notice must not say
    // it was moved. Both counts are shown: 4 records read and 2 lines not.
    QTest::newRow("damaged lines, copy kept")
        << "state_file_damaged"
        << QJsonObject{{"file", journal}, {"movedTo", journal + "_damaged_2026-12-15_10-00-00"}, {"copy", true}, {"kept", 4},
                       {"unreadable", 2}}
        << QStringList{"повреждён", "копия сохранена как", journal + "_damaged_2026-12-15_10-00-00", "Прочитано записей: 4",
                       "Не прочитано строк: 2"}
        << QStringList{"перемещён"};
    // A write cut by a crash is no damage: the pop-up says what happened to that one line.
    QTest::newRow("torn last line") << "state_file_torn"
                                    << QJsonObject{{"file", journal}, {"movedTo", journal + "_damaged_2026-12-15_10-00-00"},
                                                   {"copy", true}, {"kept", 3}, {"unreadable", 0}, {"torn", true}}
                                    << QStringList{"была прервана", journal, "не была подтверждена",
                                                   journal + "_damaged_2026-12-15_10-00-00"}
                                    << QStringList{"повреждён", "Не прочитано"};
    // The message of another plug-in is shown as it came, line break included.
    QTest::newRow("a plug-in's notice") << "operator_notice"
                                        << QJsonObject{{"message", "Внесите эти оплаты снова:\nПетров Иван, сумма 800"},
                                                       {"logData", QJsonObject{{"paidWithoutPayment", QJsonArray{}}}}}
                                        << QStringList{"Внесите эти оплаты снова:\nПетров Иван, сумма 800"} << QStringList{};
}

void TestMainWindowDevices::fileTrouble_popUpTellsTheOperator()
{
    QFETCH(QString, event);
    QFETCH(QJsonObject, payload);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    LapvaneMainGUIPlugin plugin;
    // The slot is called directly, so the test would pass even for an event the plug-in never
    // declared. This check covers the list of events it says it receives.
    QVERIFY(plugin.receivedEvents().contains(event));
    plugin.pluginSlot("ticket_plugin", event, payload);
    PopUp *popUp = plugin.window()->statusArea()->popUp;
    QVERIFY(popUp->isVisible());
    for (const QString &part : shown)
        QVERIFY2(popUp->text().contains(part), qPrintable(popUp->text()));
    for (const QString &part : hidden)
        QVERIFY2(!popUp->text().contains(part), qPrintable(popUp->text()));
}

// The same page is used throughout, because it remembers whether a failure has already been
// reported. The order is two failures, one good write, then one more failure, for two reports in
// all.
void TestMainWindowDevices::language_fullDiskKeepsOldFileToldOnceWrittenAtNextChoice()
{
    LAPVANE_NEEDS_SMALL_DISK();
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
    const QByteArray old = R"({"lang": "ru_RU", "fileNameWin": "lapvane_ru.qm"})";
    {
        QFile f(GuiSettingsDialog::langFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    GuiSettingsDialog page;
    QSignalSpy told(&page, &GuiSettingsDialog::fileWriteFailed);
    QVERIFY(SmallDisk::fill());
    const auto chooseAndAccept = [&page](int choice) {
        QMetaObject::invokeMethod(&page, "on_cbLanguage_activated", Q_ARG(int, choice));
        page.pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
    };
    // Both choices fail while the disk is full. The old file must stay the same byte for byte,
    // which a write that first emptied the file would not manage.
    for (int choice : {1, 0}) {
        chooseAndAccept(choice);
        QFile f(GuiSettingsDialog::langFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
    }
    SmallDisk::release();
    // Two failed writes make one report, so an operator is not told the same thing at each
    // attempt.
    QCOMPARE(told.size(), 1);
    const QJsonObject report = told.first().first().toJsonObject();
    QCOMPARE(report.value("file").toString(), QFileInfo(GuiSettingsDialog::langFile()).absoluteFilePath());
    QVERIFY(report.value("error").toString().contains("No space"));

    // Room again: the next choice is written, with what the old file held beside it.
    auto choose = [&](int choice) {
        chooseAndAccept(choice);
        QFile f(GuiSettingsDialog::langFile());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };
    // Only "lang" changes. The other key keeps its old value, so the contents of the file are
    // still known after the failed writes.
    const QJsonObject english{{"lang", "en_EN"}, {"fileNameWin", "lapvane_ru.qm"}};
    QCOMPARE(choose(1), english);
    QCOMPARE(told.size(), 1);
    // A failure after a good write is news again.
    QVERIFY(SmallDisk::fill());
    // This write fails, so reading the file back still gives English. The good write before it
    // reset the once-only rule, which is why the count goes from 1 to 2.
    QCOMPARE(choose(0), english);
    SmallDisk::release();
    QCOMPARE(told.size(), 2);
}

// The .moc file is included after this because classes with Q_OBJECT are defined in this source
// file; without it their meta-object code would not be linked.
LAPVANE_SMALL_DISK_MAIN(TestMainWindowDevices, 65536)
#include "tst_mainwindowdevices.moc"
