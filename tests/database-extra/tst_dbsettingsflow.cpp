// The settings page together with the database plug-in object in its own thread: the page
// is offered and filled, the password change and the record settings go through the
// plug-in, and the database file is checked with sqlite3.
#include "lapvanedatabaseplugin.h"
#include "scriptedprompts.h"
#include "settingspage.h"
#include "testsupport.h"

#include <lapvaneclock.h>
#include <lapvanepaths.h>

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

QString sqlite(const QString &statement)
{
    return TestSupport::sqliteQuery(LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"), statement);
}

} // namespace

// Records what the plug-in sends on the bus.
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so first() on a filtered list is the oldest event of that name and
    // last() the newest.
    QList<QPair<QString, QJsonObject>> events;
    QList<QJsonObject> named(const QString &event) const
    {
        QList<QJsonObject> result;
        for (const auto &e : events) {
            if (e.first == event)
                result << e.second;
        }
        return result;
    }
Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);
public Q_SLOTS:
    // The sender's module name is dropped; the tests look at the event name and its data.
    void pluginSlot(QString, QString event, QJsonObject jsonData) { events << qMakePair(event, jsonData); }
};

// Drives the plug-in and its page together through a recorder that acts as the bus. Each test
// calls start() itself, because one of them has to fill the database before the plug-in opens it.
// Page actions cross to the plug-in's thread and answers come back as queued events, so the tests
// either poll with QTRY_COMPARE or call settle() before they look at the result.
class TestDbSettingsFlow : public QObject
{
    Q_OBJECT

private:
    LapvaneDatabasePlugin *plugin = nullptr;
    BusRecorder *bus = nullptr;
    // Belongs to the plug-in, which deletes it; the test just borrows the pointer.
    SettingsPage *page = nullptr;
    // Takes the place of message boxes and notes each one as kind, title and text joined by bars.
    // The page holds a pointer to it, so it has to outlive the page.
    ScriptedPrompts prompts;

    // Waits until the plug-in has worked off what was queued for it so far. The marker call goes
    // to the end of its queue, so when it runs, earlier requests are done. The event passes
    // afterwards deliver the answers waiting for this thread; the second one picks up what the
    // first has posted.
    void settle()
    {
        bool done = false;
        QMetaObject::invokeMethod(plugin, [&done] { done = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void start()
    {
        plugin = new LapvaneDatabasePlugin;
        bus = new BusRecorder;
        // Both directions are connected before the first settle(), so events sent during start-up
        // are recorded too.
        connect(bus, &BusRecorder::pluginSignal, plugin, &LapvaneDatabasePlugin::pluginSlot);
        connect(plugin, &LapvaneDatabasePlugin::pluginSignal, bus, &BusRecorder::pluginSlot);
        settle();
        Q_EMIT bus->pluginSignal(QStringLiteral("gui_interface"), QStringLiteral("send_settings_dialogs"), QJsonObject());
        QVERIFY(QTest::qWaitFor([&] { return !bus->named(QStringLiteral("settings_dialog")).isEmpty(); }, 15000));
        const QJsonObject offer = bus->named(QStringLiteral("settings_dialog")).first();
        QCOMPARE(offer.value(QStringLiteral("moduleName")).toString(), QStringLiteral("database_plugin"));
        // The page's address travels as a plain JSON number and is turned back into a pointer.
        // That works because sender and receiver share one process.
        page = reinterpret_cast<SettingsPage *>(quintptr(offer.value(QStringLiteral("settingsPagePtr")).toVariant().toLongLong()));
        QVERIFY(page);
        QCoreApplication::processEvents();
        // Has to happen before any button is clicked, or the page would not use the scripted
        // answers.
        page->setPrompts(&prompts);
    }

    // Fills in the form and clicks as a user would. The fields are looked up by object name, so
    // renaming one on the page makes findChild() return null here.
    void clickChangePassword(const QString &oldPassword, const QString &newPassword, const QString &newPassword2)
    {
        page->findChild<QLineEdit *>(QStringLiteral("leOldPassword"))->setText(oldPassword);
        page->findChild<QLineEdit *>(QStringLiteral("leNewPassword"))->setText(newPassword);
        page->findChild<QLineEdit *>(QStringLiteral("leNewPassword2"))->setText(newPassword2);
        page->findChild<QPushButton *>(QStringLiteral("pbChangePassword"))->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixes the time zone so that local and UTC times agree and the expected date texts hold
        // on any machine; tzset() makes the C library take over the new value.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        QDir(LapvanePaths::dataDir()).removeRecursively();
        // The host makes this folder before it loads the plug-ins.
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dbDir()));
        // The record settings are kept outside the data folder, so they need clearing on their
        // own. Without this, a 33 stored by an earlier run would break the check that the page
        // starts at 0.
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("database_plugin")).clear();
        prompts = ScriptedPrompts();
    }

    void cleanup()
    {
        // The plug-in goes first, while the recorder it is connected to still exists.
        delete plugin;   // deletes the page too
        plugin = nullptr;
        page = nullptr;
        delete bus;
        bus = nullptr;
    }

    void page_isFilledFromTheDatabase_andCarEditsReachTheBusOnClose()
    {
        // Creating and deleting the plug-in once leaves a database with its tables in place, which
        // the INSERT statements need.
        delete new LapvaneDatabasePlugin;   // makes the file
        sqlite(QStringLiteral("INSERT INTO cars (id,name,num,transponder_id,car_guid,car_update) VALUES "
                              "(3,'Sodi','7',25,'{a}',0),(4,'Sodi','8',25,'{b}',0);"
                              "INSERT INTO personal (first_name,last_name) VALUES ('Иван','Петров');"));
        start();
        QTRY_COMPARE(page->carsModel()->rowCount(), 2);
        QCOMPARE(page->staffModel()->rowCount(), 1);
        // Both karts carry transponder 25.
        QCOMPARE(page->carsModel()->index(0, 3).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 127, 127));

        // Row 1 is the car with id 4. The edit passes from the model through the plug-in into the
        // file, and settle() makes sure it has been written before the query reads it.
        QVERIFY(page->carsModel()->setData(page->carsModel()->index(1, 3), QStringLiteral("26")));
        settle();
        QCOMPARE(sqlite(QStringLiteral("SELECT transponder_id FROM cars WHERE id=4")), QStringLiteral("26"));
        // An edit alone does not announce the new car list. The event is held back until the
        // settings are closed and then goes out once.
        QVERIFY(bus->named(QStringLiteral("cars_list_changed")).isEmpty());
        page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_closed"), QJsonObject());
        QTRY_COMPARE(bus->named(QStringLiteral("cars_list_changed")).size(), 1);
        QCOMPARE(bus->named(QStringLiteral("cars_list_changed")).first().value(QStringLiteral("opRequest")).toString(),
                 QStringLiteral("ui"));
    }

    void passwordChange_mismatchChangesNothing_matchStoresIt()
    {
        start();
        // Kept as the reference value for checking that the two failed attempts below leave the
        // stored hash untouched.
        const QString defaultHash = sqlite(QStringLiteral("SELECT password FROM users WHERE username='admin'"));
        QCOMPARE(defaultHash, QString::fromLatin1(QCryptographicHash::hash("3784", QCryptographicHash::Md5).toHex()));

        clickChangePassword(QStringLiteral("3784"), QStringLiteral("new1"), QStringLiteral("new2"));
        // Gives a request that was sent by mistake time to reach the database, so that the
        // unchanged hash really means something.
        settle();
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("warning|Ошибка|Пароли не совпадают")});
        QCOMPARE(sqlite(QStringLiteral("SELECT password FROM users WHERE username='admin'")), defaultHash);

        prompts.shown.clear();
        // The two new entries agree this time, so the old password is what gets refused. The
        // answer may arrive later, so the prompt is polled for.
        clickChangePassword(QStringLiteral("wrong"), QStringLiteral("abc"), QStringLiteral("abc"));
        QTRY_COMPARE(prompts.shown, QStringList{QStringLiteral("warning|Ошибка|Неверный пароль")});
        QCOMPARE(sqlite(QStringLiteral("SELECT password FROM users WHERE username='admin'")), defaultHash);

        prompts.shown.clear();
        clickChangePassword(QStringLiteral("3784"), QStringLiteral("abc"), QStringLiteral("abc"));
        QTRY_COMPARE(prompts.shown, QStringList{QStringLiteral("information|Информация|Пароль успешно изменен")});
        QCOMPARE(sqlite(QStringLiteral("SELECT password FROM users WHERE username='admin'")),
                 QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    }

    void settingsAccepted_takesRecordSettingsFromThePage()
    {
        start();
        QTRY_COMPARE(page->recordsMinimalLapTime(), 0);
        page->setRecordsMinimalLapTime(33);
        page->setRecordsStartDate(QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::UTC));
        page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
        QTRY_COMPARE(bus->named(QStringLiteral("update_remote_top_results")).size(), 1);
        const QJsonObject expected{{QStringLiteral("topResultMinimalTime"), 33},
                                   {QStringLiteral("topResultStartDate"), QStringLiteral("2025-01-02 00:00:00")}};
        // The parameters may have been sent before the change as well, so the newest event is the
        // one compared.
        QCOMPARE(bus->named(QStringLiteral("top_results_params")).last(), expected);
        QCOMPARE(bus->named(QStringLiteral("update_remote_top_results")).first(), expected);
        // No car was edited, so accepting the settings must not announce a new car list.
        QVERIFY(bus->named(QStringLiteral("cars_list_changed")).isEmpty());
        QSettings settings(QStringLiteral("ru.marvot42"), QStringLiteral("database_plugin"));
        QCOMPARE(settings.value(QStringLiteral("trackRecordsMinimalTime")).toInt(), 33);
        QCOMPARE(settings.value(QStringLiteral("trackRecordsStart")).toDateTime().toUTC(),
                 QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::UTC));

        // The next offer shows the stored values.
        page->setRecordsMinimalLapTime(0);
        Q_EMIT bus->pluginSignal(QStringLiteral("gui_interface"), QStringLiteral("send_settings_dialogs"), QJsonObject());
        QTRY_COMPARE(page->recordsMinimalLapTime(), 33);
    }
};

// The page is made of widgets, so a full QApplication is needed here.
QTEST_MAIN(TestDbSettingsFlow)
#include "tst_dbsettingsflow.moc"
