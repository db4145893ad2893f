/*
 * Checks the timing settings page, its two table models and the settings store by driving them
 * in-process and reading the results back from outside. init() empties the store before each test
 * and, for tests named page_..., builds a fresh database with an empty track_configs table. Page
 * tests then seed the store or the database first, construct a PageFixture, which loads both, and
 * edit widgets or models. accept() or close() plays the settings dialog's part, and the payload,
 * the store and the database are compared. The database is read through the sqlite3 tool in its
 * own process, so only committed data counts. Model and parsing tests need no page and work on the
 * models or the store directly.
 */
#include "remotecontrollermodel.h"
#include "dbread.h"
#include "settingspage.h"
#include "timingsettingsstore.h"
#include "trackconfigsmodel.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>
#include <QTimeEdit>
#include <QTranslator>
#include <QTreeView>

#include <memory>

// The timing settings page against a real settings store and a real main database file,
// checked from outside with the sqlite3 tool.
class TimingSettingsTest : public QObject
{
    Q_OBJECT

private:
    QString dbPath() const { return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"); }

    // Runs SQL with the sqlite3 tool; returns its output with the trailing newline cut.
    QString sqlite(const QString &sql)
    {
        // A separate process has its own connection, so it cannot see a change the page has
        // written but not committed. Standard error is not read: SQL that fails gives an empty or
        // short result, which the caller's comparison has to catch.
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {dbPath(), sql});
        // False also when the tool could not be started. The marker equals none of the expected
        // results, so the comparison fails and shows the cause.
        if (!p.waitForFinished(10000))
            return QStringLiteral("<sqlite3 timeout>");
        // Cuts blanks at both ends, so a value that begins or ends with spaces cannot be checked
        // through this helper.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QSettings *store()
    {
        // One object serves the whole run, created at first use. A group opened on it stays open
        // across calls and prefixes later keys, so each beginGroup() must be paired with
        // endGroup() before other code reads the store.
        static QSettings s(QLatin1String(TimingSettingsStore::organisation),
                           QLatin1String(TimingSettingsStore::application));
        return &s;
    }

    // Finds a descendant by object name and type. The names are those given in the page's form, so
    // renaming a widget there breaks the tests at run time, not at compile time.
    template<typename T>
    static T *child(QWidget *page, const char *name)
    {
        T *w = page->findChild<T *>(QLatin1String(name));
        // qFatal() ends the program, so callers can use the result without a null check.
        if (!w)
            qFatal("missing widget %s", name);
        return w;
    }

    // Same lookup for actions, which are triggered directly, without opening a menu.
    static QAction *action(QWidget *page, const char *name)
    {
        QAction *a = page->findChild<QAction *>(QLatin1String(name));
        if (!a)
            qFatal("missing action %s", name);
        return a;
    }

    // The page with testers on both of its models, as the settings dialog gets it.
    struct PageFixture
    {
        // Must stay the first member: members are destroyed in reverse order, so the testers and
        // the spy go before the page and the models they watch.
        std::unique_ptr<SettingsPage> page{new SettingsPage};
        // Attached for the life of the page, so each insert, removal or reset is checked for
        // consistent model signals. In this mode a violation counts as a failure of the running
        // test.
        QAbstractItemModelTester remoteTester{page->remoteControllerModel(),
                                              QAbstractItemModelTester::FailureReportingMode::QtTest};
        QAbstractItemModelTester trackTester{page->trackConfigsModel(),
                                             QAbstractItemModelTester::FailureReportingMode::QtTest};
        // Connected after the page is built, so it counts only what is emitted from then on.
        QSignalSpy updated{page.get(), &SettingsPage::settingsUpdated};

        // Plays the dialog's OK button and returns the payload of the settingsUpdated signal. The
        // signal is expected before pluginSlot() returns, since no event loop runs in between. If
        // none came, the result is an empty object, whose values read as 0 or empty text.
        QJsonObject accept()
        {
            page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), {});
            if (updated.isEmpty())
                return {};
            // Taking the record out of the spy means that a second accept() cannot return the
            // payload of the first.
            return updated.takeLast().at(0).toJsonObject();
        }
        // Plays the closing of the dialog. Without an accept() before it this is Cancel; after one
        // it is the normal end of OK.
        void close()
        {
            page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_closed"), {});
        }
    };

private slots:
    // Runs before each test function and before each row of a data-driven one. The function name
    // decides about the database: a new test that builds a SettingsPage must start with page_, or
    // it gets whatever file an earlier test left.
    void init()
    {
        // With no keys left, the page and the store fall back to their defaults, which many
        // expected values below rely on.
        store()->clear();
        store()->sync();
        // Only the page opens the main database.
        if (!QByteArray(QTest::currentTestFunction()).startsWith("page_"))
            return;
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dbDir()));
        // The result is ignored because on a first run there is no file to remove. The row count
        // at the end catches old rows that stayed.
        QFile::remove(dbPath());
        // The tool creates the file along with the table. The column defaults matter to tests that
        // insert only some columns: a row without minimal_time gets 0.
        sqlite(QStringLiteral("CREATE TABLE IF NOT EXISTS track_configs(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                              "name TEXT DEFAULT '',config TEXT DEFAULT '',minimal_time INTEGER DEFAULT 0)"));
        // Also proves that the sqlite3 tool works here: a missing tool or failed SQL would not
        // print 0.
        QCOMPARE(sqlite(QStringLiteral("SELECT count(*) FROM track_configs")), QStringLiteral("0"));
    }

    // --- remote-controller bindings model -------------------------------------------------

    void remoteModel_showsDefaultBindingsInPressOrder()
    {
        RemoteControllerModel model;
        // Attached while the model is empty, so the change from no rows to six in setRows() is
        // checked too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Команда пульта"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Выполняемая команда"));

        // setRows() takes pairs of press kind and command. Column 0 turns the kind into a readable
        // name, column 1 shows the command text as it is.
        model.setRows(TimingSettingsStore::defaultBindings());
        const QStringList names = {
            QStringLiteral("Короткое нажатие зеленой кнопки"), QStringLiteral("Короткое нажатие красной кнопки"),
            QStringLiteral("Длинное нажатие зеленой кнопки"), QStringLiteral("Длинное нажатие красной кнопки"),
            QStringLiteral("Короткое нажатие обеих кнопок"), QStringLiteral("Длинное нажатие обеих кнопок")};
        QCOMPARE(model.rowCount(), 6);
        for (int row = 0; row < 6; ++row)
            QCOMPARE(model.index(row, 0).data().toString(), names.at(row));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("{\"cmd\":\"start_new_run\"}"));
        QCOMPARE(model.index(2, 1).data().toString(),
                 QStringLiteral("{\"cmd\":\"start_new_run\",\"finishType\":\"TIME\",\"finishParam\":900}"));
        // The last default, the long press of both buttons, has no command. Its row is shown all
        // the same, so that the operator can fill it in.
        QCOMPARE(model.index(5, 1).data().toString(), QString());
        QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::transparent));
    }

    void remoteModel_onlyCommandColumnIsEditable()
    {
        RemoteControllerModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(TimingSettingsStore::defaultBindings());
        // Counts the changes over the whole test. Three of the four setData() calls below it are
        // aimed at different cells, and only the accepted one may be announced.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        for (int row = 0; row < 6; ++row) {
            QVERIFY(!(model.flags(model.index(row, 0)) & Qt::ItemIsEditable));
            QVERIFY(model.flags(model.index(row, 1)) & Qt::ItemIsEditable);
        }
        // The refusal has to come from setData() itself as well as from the flags, because code
        // can call it without asking for the flags.
        QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("x")));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Короткое нажатие красной кнопки"));
        QVERIFY(model.setData(model.index(3, 1), QStringLiteral("{\"cmd\":\"close_run\"}")));
        // Only the command half of the pair changes. The kind stays longRed, as it is the part the
        // binding is stored under.
        QCOMPARE(model.rows().at(3), RemoteBinding(QStringLiteral("longRed"), QStringLiteral("{\"cmd\":\"close_run\"}")));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x")));
    }

    // A kind the model has no name for keeps its row and its command, with an empty name cell, so
    // it is neither dropped nor taken for another press.
    void remoteModel_unknownPressKindHasEmptyName()
    {
        RemoteControllerModel model;
        model.setRows({{QStringLiteral("triple"), QStringLiteral("{}")}});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), QString());
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("{}"));
    }

    // Stored keys have the form kind:index. The index gives the row order and the part before the
    // first colon gives the kind.
    void readBindings_ordersByIndexAndCutsKind_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("kinds");
        // Sorted by key text these would come out as green, longGreen, red. Only ordering by the
        // numbers 0, 1, 2 gives green, red, longGreen.
        QTest::newRow("three out of order") << QStringList{"longGreen:2", "green:0", "red:1"}
                                            << QStringList{"green", "red", "longGreen"};
        // Defaults are not mixed in: as soon as one valid key exists, the stored bindings are the
        // whole list.
        QTest::newRow("one key leaves one binding") << QStringList{"both:0"} << QStringList{"both"};
        QTest::newRow("index past a second colon") << QStringList{"red:1:x", "green:0"}
                                                   << QStringList{"green", "red"};
        QTest::newRow("empty group gives defaults")
            << QStringList{} << QStringList{"green", "red", "longGreen", "longRed", "both", "longBoth"};
        // The key has neither index nor kind to cut, so it is left out, while red:0 beside it is
        // still read.
        QTest::newRow("key without colon skipped") << QStringList{"stray", "red:0"} << QStringList{"red"};
    }

    void readBindings_ordersByIndexAndCutsKind()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, kinds);
        store()->beginGroup(QStringLiteral("remoteController"));
        for (const QString &key : keys)
            store()->setValue(key, QStringLiteral("cmd of ") + key);
        // Must come before readBindings(), which gets this same object: with the group still open
        // its keys would be looked up under the wrong prefix.
        store()->endGroup();
        const RemoteBindings bindings = TimingSettingsStore::readBindings(*store());
        QStringList got;
        for (const RemoteBinding &b : bindings)
            got << b.first;
        QCOMPARE(got, kinds);
        // Each value was written with its own key in it, so the first command must start with,
        // say, "cmd of green:". This shows that sorting moved the commands together with their
        // kinds. With no keys the defaults bring their own commands, so there is nothing to
        // compare.
        if (!keys.isEmpty())
            QVERIFY(bindings.first().second.startsWith(QStringLiteral("cmd of ") + kinds.first() + ':'));
    }

    // --- track configurations model -------------------------------------------------------

    void isReversed_data()
    {
        // A configuration is a list of marks parted by blanks. SF has no number and takes no part;
        // a layout counts as reversed when the sector numbers run downwards.
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("backwards") << "+SF +S2 +S1" << true;
        QTest::newRow("forwards") << "+SF +S1 +S2" << false;
        QTest::newRow("start-finish only") << "+SF" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no signs") << "S2 S1" << true;
        // Only the numbers 3 and 1 are compared; the minus in front of S3 changes nothing.
        QTest::newRow("signs ignored") << "-S3 +S1" << true;
        // The first pair, 2 and 3, still rises, so looking at the first two sectors alone would
        // say forwards. The 1 after them makes it reversed.
        QTest::newRow("later smaller than first") << "+S2 +S3 +S1" << true;
        // "++S2" is ignored, which leaves 1 and 3, forwards. Were it read as sector 2, the
        // following 1 would make the result true.
        QTest::newRow("two signs is no sector") << "++S2 +S1 +S3" << false;
        QTest::newRow("extra blanks") << "+SF   +S3  +S2 " << true;
    }

    void isReversed()
    {
        QFETCH(QString, config);
        QFETCH(bool, reversed);
        QCOMPARE(TrackConfigsModel::isReversed(config), reversed);
    }

    void trackModel_cellsAndEdits()
    {
        TrackConfigsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy updated(&model, &TrackConfigsModel::itemUpdated);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Минимальное время\nкруга, сек."));

        // The argument is the database id. The returned index is the name cell, which lets the
        // caller put the cursor where the operator types first.
        const QModelIndex name = model.addItem(7);
        QCOMPARE(name, model.index(0, 1));
        // Column 0 shows the position counted from 1, not the id 7.
        QCOMPARE(model.index(0, 0).data().toInt(), 1);
        QCOMPARE(name.data().toString(), QStringLiteral("Новая конфигурация"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("+SF"));
        QCOMPARE(model.index(0, 3).data().toString(), QString());   // 0 shows empty
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        for (int col = 1; col < 4; ++col)
            QVERIFY(model.flags(model.index(0, col)) & Qt::ItemIsEditable);

        QVERIFY(model.setData(model.index(0, 3), 45));
        QCOMPARE(model.index(0, 3).data().toInt(), 45);
        // Text that is no number is accepted and stored as 0, which clears the earlier 45 and
        // shows as an empty cell. Numbers out of range, as below, are refused instead and leave
        // the value alone.
        QVERIFY(model.setData(model.index(0, 3), QStringLiteral("abc")));
        QCOMPARE(model.items().at(0).minimalTime, 0);
        QVERIFY(!model.setData(model.index(0, 3), -5));
        QVERIFY(!model.setData(model.index(0, 3), 100000));
        QCOMPARE(model.items().at(0).minimalTime, 0);
        QVERIFY(!model.setData(model.index(0, 0), 3));
        // Only the edit role writes; the same cell under the display role is refused.
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::DisplayRole));

        QVERIFY(model.setData(model.index(0, 2), QStringLiteral("+SF +S2 +S1")));
        // The three accepted edits are 45, "abc" and the configuration text. The refused ones must
        // stay silent, since itemUpdated is the notice that a row has changed.
        QCOMPARE(updated.count(), 3);
        // The signal carries the whole item including its id, enough for a receiver to find and
        // write the row without asking the model.
        const auto last = updated.last().at(0).value<TrackConfigsModel::TrackConfigItem>();
        QCOMPARE(last.id, 7);
        QCOMPARE(last.config, QStringLiteral("+SF +S2 +S1"));
    }

    void trackModel_removesEachRowOnce()
    {
        TrackConfigsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int id : {11, 12, 13, 14})
            model.addItem(id);
        // Three cells but two rows, as a selection of several cells gives: row 2 is named twice
        // and must go once. Rows shift during removal: once row 0 (id 11) is gone, index 2 means
        // id 14 and no longer 13, so the order of removal matters.
        const QList<int> ids = model.removeItems({model.index(2, 1), model.index(0, 2), model.index(2, 3)});
        // The ids come back in row order, each once, whatever the order of the indexes passed in.
        QCOMPARE(ids, (QList<int>{11, 13}));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.items().at(0).id, 12);
        QCOMPARE(model.items().at(1).id, 14);
        // The number follows the position: id 14 was shown as 4 and is now 2.
        QCOMPARE(model.index(1, 0).data().toInt(), 2);
        const QJsonArray json = model.toJson();
        QCOMPARE(json.size(), 2);
        QCOMPARE(json.at(0).toObject().value("id").toInt(), 12);
        // The direction is worked out for the payload, and the minimal time travels under the key
        // minimalLapTime.
        QVERIFY(json.at(0).toObject().contains("isReversed"));
        QVERIFY(json.at(0).toObject().contains("minimalLapTime"));
    }

    // --- settings page --------------------------------------------------------------------

    void page_acceptBuildsPayloadAndStoreTakesIt()
    {
        PageFixture f;
        QWidget *page = f.page.get();
        // setText() goes past the validator, so the check on accept has to deal with the letters.
        // It falls back to 3.
        child<QLineEdit>(page, "leMinimalLapTime")->setText(QStringLiteral("abc"));
        child<QTimeEdit>(page, "teDayBeginTime")->setTime(QTime(6, 30));
        child<QLineEdit>(page, "leSMSTimingResourceID")->setText(QStringLiteral("12, 7"));
        child<QCheckBox>(page, "cbMakeAutostart")->setChecked(true);
        child<QComboBox>(page, "cbAutoStartLane")->setCurrentIndex(2);

        const QJsonObject vals = f.accept();
        QCOMPARE(vals.size(), 12);
        QCOMPARE(vals.value("minimalLapTime").toInt(), 3);
        // The time travels as milliseconds since midnight: 6.5 h x 3,600,000 = 23,400,000.
        QCOMPARE(vals.value("dayBeginTime").toInt(), 23400000);
        // Blanks inside the list are removed, so "12, 7" is sent as "12,7".
        QCOMPARE(vals.value("smsTimingResourceID").toString(), QStringLiteral("12,7"));
        QCOMPARE(vals.value("makeAutostart").toInt(), 1);
        QCOMPARE(vals.value("autoStartLane").toInt(), 2);
        QCOMPARE(vals.value("autostartTimeout").toInt(), 30);
        QCOMPARE(vals.value("closeRunTimeout").toInt(), 300);
        QCOMPARE(vals.value("smsTimingSocketUrl").toString(), QStringLiteral("ws://localhost:10001"));
        QVERIFY(vals.value("trackConfigs").isArray());

        // What the plug-in does with it: the store then holds every key, the automatic start
        // under its own spelling.
        TimingSettingsValues applied;
        applied.applyPayload(vals, *store());
        // QSettings writes to disk with a delay. The file is read directly further down, so the
        // values must be there first.
        store()->sync();
        QSettings reread(QLatin1String(TimingSettingsStore::organisation),
                         QLatin1String(TimingSettingsStore::application));
        QCOMPARE(reread.value("rTiming/makeAutoStart").toInt(), 1);
        // Stored as a time value again, although the payload carried it as a number of
        // milliseconds.
        QCOMPARE(reread.value("rTiming/dayBeginTime").toTime(), QTime(6, 30));
        QCOMPARE(reread.value("rTiming/smsTimingResourceID").toString(), QStringLiteral("12,7"));
        QCOMPARE(reread.value("rTiming/minimalLapTime").toInt(), 3);
        // Two QSettings objects on the same file share their values within one process, so reread
        // alone does not prove that anything reached the disk. The bytes of the file do, and they
        // show the exact spelling of the key.
        QFile file(reread.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("makeAutoStart=1"));
    }

    void applyPayload_skipsWrongTypes()
    {
        // Starts with the default values; a field whose payload entry is skipped keeps its
        // default.
        TimingSettingsValues v;
        // The capital-S spelling is not the page's key: automatic start stays off.
        v.applyPayload({{"makeAutoStart", 1}, {"minimalLapTime", "7"}, {"dayBeginTime", 28800000}}, *store());
        QCOMPARE(v.makeAutostart, 0);
        // The 7 came as a string, not as a number, so it is skipped and the 3 stays.
        QCOMPARE(v.minimalLapTime, 3);
        // 28,800,000 ms / 3,600,000 = 8 h after midnight.
        QCOMPARE(v.dayBeginTime, QTime(8, 0));
        // A skipped entry must leave the store alone as well, or a later start would read a value
        // that was never applied.
        QVERIFY(!store()->contains("rTiming/makeAutoStart"));
        QVERIFY(!store()->contains("rTiming/minimalLapTime"));
    }

    void page_fieldRanges_data()
    {
        // field is the widget's object name and key the payload key, which can differ:
        // leAutocloseTimeout is sent as closeRunTimeout. For refused input, expected is the
        // default of that field, not the nearest allowed number.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        QTest::newRow("lap in range") << "leMinimalLapTime" << "minimalLapTime" << "45" << 45;
        QTest::newRow("lap negative") << "leMinimalLapTime" << "minimalLapTime" << "-5" << 3;
        QTest::newRow("lap absurd") << "leMinimalLapTime" << "minimalLapTime" << "99999" << 3;
        // Accepted by the validator as unfinished input, refused on accept.
        QTest::newRow("lap just above range") << "leMinimalLapTime" << "minimalLapTime" << "5000" << 3;
        // A day has 86,400 seconds, so 90000 lies beyond it.
        QTest::newRow("autoclose above a day") << "leAutocloseTimeout" << "closeRunTimeout" << "90000" << 300;
        QTest::newRow("autostart negative") << "leAutostartTimeout" << "autostartTimeout" << "-1" << 30;
        QTest::newRow("autostart absurd") << "leAutostartTimeout" << "autostartTimeout" << "9999999" << 30;
        QTest::newRow("autoclose in range") << "leAutocloseTimeout" << "closeRunTimeout" << "600" << 600;
        QTest::newRow("autoclose negative") << "leAutocloseTimeout" << "closeRunTimeout" << "-300" << 300;
        QTest::newRow("duration in range") << "leMinimalRunDuration" << "remoteDbMinimalRunDuration" << "5" << 5;
        QTest::newRow("duration absurd") << "leMinimalRunDuration" << "remoteDbMinimalRunDuration" << "100000" << 0;
        QTest::newRow("duration letters") << "leMinimalRunDuration" << "remoteDbMinimalRunDuration" << "x" << 0;
    }

    void page_fieldRanges()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        PageFixture f;
        // The temporary byte array lives until the end of this statement, which is as long as
        // child() uses the name.
        QLineEdit *edit = child<QLineEdit>(f.page.get(), field.toLatin1().constData());
        QVERIFY(edit->validator());

        // Typed by hand, a minus sign or letters never get in.
        edit->clear();
        // Simulated keys pass through the validator one by one, as typing does, so both characters
        // are rejected and the field stays empty.
        QTest::keyClicks(edit, QStringLiteral("-x"));
        QCOMPARE(edit->text(), QString());

        // Put there by other means, what is out of range is refused on accept.
        edit->setText(typed);
        QCOMPARE(f.accept().value(key).toInt(), expected);
    }

    void page_cancelDiscardsEdits()
    {
        // Must be stored before the page is built, because the page reads the store in its
        // constructor. 12 differs from the default 3, so the checks below can tell a return to the
        // stored value from a return to the default.
        store()->setValue("rTiming/minimalLapTime", 12);
        store()->setValue("rTiming/smsTimingSocketUrl", "ws://127.0.0.1:9000");
        PageFixture f;
        QWidget *page = f.page.get();
        QLineEdit *lap = child<QLineEdit>(page, "leMinimalLapTime");
        QCOMPARE(lap->text(), QStringLiteral("12"));
        QCOMPARE(child<QLineEdit>(page, "leSMSTimingSocket")->text(), QStringLiteral("ws://127.0.0.1:9000"));

        lap->setText(QStringLiteral("20"));
        child<QCheckBox>(page, "cbAutoCloseByTimeout")->setChecked(true);
        RemoteControllerModel *remote = f.page->remoteControllerModel();
        QVERIFY(remote->setData(remote->index(0, 1), QStringLiteral("{\"cmd\":\"nothing\"}")));

        f.close();   // Cancel
        QCOMPARE(f.updated.count(), 0);
        QCOMPARE(lap->text(), QStringLiteral("12"));
        QVERIFY(!child<QCheckBox>(page, "cbAutoCloseByTimeout")->isChecked());
        // The store holds no bindings here, so the first row goes back to the default command.
        QCOMPARE(remote->index(0, 1).data().toString(), QStringLiteral("{\"cmd\":\"start_new_run\"}"));

        // An accept after the cancelled round must send the stored values: nothing of the 20, the
        // ticked box or the changed command may have stayed behind in the page.
        const QJsonObject vals = f.accept();
        QCOMPARE(vals.value("minimalLapTime").toInt(), 12);
        QCOMPARE(vals.value("closeRunByTimeout").toInt(), 0);
        QCOMPARE(f.page->bindings(), TimingSettingsStore::defaultBindings());
    }

    void page_acceptTakesBindingsAndCloseKeepsThem()
    {
        PageFixture f;
        RemoteControllerModel *remote = f.page->remoteControllerModel();
        QCOMPARE(remote->rowCount(), 6);
        QVERIFY(remote->setData(remote->index(4, 1), QStringLiteral("{\"cmd\":\"finish_run\"}")));
        // From here on the edited command is the page's accepted state. The close() after it must
        // fall back to that state, not to the defaults shown at the start.
        f.accept();
        f.close();
        QCOMPARE(remote->index(4, 1).data().toString(), QStringLiteral("{\"cmd\":\"finish_run\"}"));
        QCOMPARE(f.page->bindings().at(4).second, QStringLiteral("{\"cmd\":\"finish_run\"}"));

        // Stored the way the plug-in stores them, they come back in the same order.
        TimingSettingsStore::writeBindings(*store(), f.page->bindings());
        // The index in each stored key keeps the order, so the list read back equals the one
        // written, including the command changed in row 4.
        QCOMPARE(TimingSettingsStore::readBindings(*store()), f.page->bindings());
    }

    void page_closedAloneChangesNothing()
    {
        PageFixture f;
        const TimingSettingsValues before = f.page->values();
        f.close();
        QCOMPARE(f.updated.count(), 0);
        QVERIFY(f.page->values() == before);
        // Opening and closing the page must not write the defaults into the store.
        QVERIFY(store()->allKeys().isEmpty());
        // A command the page does not know is ignored, without a signal.
        f.page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("something_else"), {});
        QCOMPARE(f.updated.count(), 0);
    }

    void page_reloadFromOtherThreadRunsInGuiThread()
    {
        PageFixture f;
        QLineEdit *lap = child<QLineEdit>(f.page.get(), "leMinimalLapTime");
        lap->setText(QStringLiteral("44"));   // typed, never accepted
        // Changed after the page was built, so the field still shows the typed 44 until a reload.
        store()->setValue("rTiming/minimalLapTime", 8);
        store()->setValue("rTiming/dayBeginTime", QTime(7, 15));
        store()->beginGroup(QStringLiteral("remoteController"));
        // A single binding, so the reload must bring the table from six rows down to one.
        store()->setValue(QStringLiteral("red:0"), QStringLiteral("{\"cmd\":\"finish_run\"}"));
        store()->endGroup();
        store()->sync();

        // As the plug-in does from its own thread when the settings dialog is asked for.
        QThread worker;
        SettingsPage *page = f.page.get();
        // Connected without a context object, so the lambda runs in the thread that emits started,
        // which is the worker. With the page as context it would run in the GUI thread and the
        // test would prove nothing.
        QObject::connect(&worker, &QThread::started, [page, &worker] {
            page->requestReload();
            worker.quit();
        });
        worker.start();
        // wait() blocks the GUI thread without handling events, so a reload handed over to this
        // thread cannot have run yet when the field is compared next.
        QVERIFY(worker.wait(5000));
        QCOMPARE(lap->text(), QStringLiteral("44"));   // nothing touched from the worker

        // Runs the event loop while it retries, which lets the pending reload happen. The stored 8
        // then replaces the 44.
        QTRY_COMPARE(lap->text(), QStringLiteral("8"));
        QCOMPARE(child<QTimeEdit>(page, "teDayBeginTime")->time(), QTime(7, 15));
        QCOMPARE(page->remoteControllerModel()->rowCount(), 1);
        QCOMPARE(f.accept().value("minimalLapTime").toInt(), 8);
    }

    void page_readsTrackConfigsAtConstruction()
    {
        // Inserted before the page exists, since the test is about what the constructor reads.
        sqlite(QStringLiteral("INSERT INTO track_configs(name,config,minimal_time) VALUES"
                              "('Прямая','+SF +S1 +S2',30),('Обратная','+SF +S2 +S1',0)"));
        PageFixture f;
        TrackConfigsModel *model = f.page->trackConfigsModel();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Прямая"));
        QCOMPARE(model->index(0, 3).data().toInt(), 30);
        // A minimal time of 0 means none is set, and the cell stays empty.
        QCOMPARE(model->index(1, 3).data().toString(), QString());

        const QJsonArray configs = f.page->trackConfigsJson();
        QCOMPARE(configs.size(), 2);
        QCOMPARE(configs.at(0).toObject().value("isReversed").toBool(), false);
        QCOMPARE(configs.at(1).toObject().value("isReversed").toBool(), true);
        QCOMPARE(configs.at(0).toObject().value("minimalLapTime").toInt(), 30);
        // The list sent on accept is the same one trackConfigsJson() returns.
        QCOMPARE(f.accept().value("trackConfigs").toArray(), configs);
    }

    void page_addEditRemoveGoToDatabaseAtOnce()
    {
        PageFixture f;
        QSignalSpy changed(f.page.get(), &SettingsPage::trackConfigsChanged);
        TrackConfigsModel *model = f.page->trackConfigsModel();
        QTreeView *view = child<QTreeView>(f.page.get(), "tvTrackConfigs");
        QCOMPARE(view->actions().size(), 2);
        QCOMPARE(view->actions().at(0)->text(), QStringLiteral("Добавить"));

        action(f.page.get(), "actionAddConfig")->trigger();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(sqlite("SELECT count(*) FROM track_configs"), QStringLiteral("1"));
        const QString id = sqlite("SELECT id FROM track_configs");
        // The row in the model must carry the id the database assigned, because later edits and
        // the removal find their row by it.
        QCOMPARE(model->items().at(0).id, id.toInt());
        // The new row holds what the table shows, also if it is never edited.
        QCOMPARE(sqlite("SELECT name||'|'||config||'|'||minimal_time FROM track_configs"),
                 QStringLiteral("Новая конфигурация|+SF|0"));
        // The cursor lands on the name of the new row, ready for typing.
        QCOMPARE(view->currentIndex(), model->index(0, 1));
        QCOMPARE(changed.count(), 1);

        // Each of the three edits is written when it is made; no accept() comes in between, and
        // the tool already sees the result.
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("Реверс")));
        QVERIFY(model->setData(model->index(0, 2), QStringLiteral("+SF +S2 +S1")));
        QVERIFY(model->setData(model->index(0, 3), 25));
        QCOMPARE(sqlite("SELECT name||'|'||config||'|'||minimal_time FROM track_configs"),
                 QStringLiteral("Реверс|+SF +S2 +S1|25"));
        QCOMPARE(f.page->trackConfigsJson().at(0).toObject().value("isReversed").toBool(), true);
        // The signal carries the complete list, not only the changed row, so the receiver can
        // replace its own copy.
        QCOMPARE(changed.last().at(0).toJsonArray(), f.page->trackConfigsJson());

        action(f.page.get(), "actionAddConfig")->trigger();
        // Gives the second row a different configuration, so that the end of the test can tell
        // which of the two was removed.
        QVERIFY(model->setData(model->index(1, 2), QStringLiteral("+SF +S1 +S2")));
        QCOMPARE(f.page->trackConfigsJson().at(1).toObject().value("isReversed").toBool(), false);

        // Cancelling the dialog keeps what was written.
        f.close();
        QCOMPARE(sqlite("SELECT count(*) FROM track_configs"), QStringLiteral("2"));

        // Adding rows has moved the cursor and may have left a selection, and the removal works on
        // the selected cells.
        view->clearSelection();
        view->selectionModel()->select(model->index(0, 1), QItemSelectionModel::Select);
        // A second cell of the same row. Counting cells instead of rows would take the other
        // configuration away too.
        view->selectionModel()->select(model->index(0, 2), QItemSelectionModel::Select);
        action(f.page.get(), "actionRemoveConfig")->trigger();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(sqlite("SELECT config FROM track_configs"), QStringLiteral("+SF +S1 +S2"));
        QCOMPARE(f.page->trackConfigsJson().size(), 1);
    }

    void page_returnStartsEditingATrackCell()
    {
        sqlite(QStringLiteral("INSERT INTO track_configs(name,config) VALUES('Кольцо','+SF')"));
        PageFixture f;
        QTreeView *view = child<QTreeView>(f.page.get(), "tvTrackConfigs");
        QVERIFY(view->inherits("QEditableTreeView"));
        f.page->show();
        // Focus and key presses need a window that is really on the screen, so the test waits for
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        const QModelIndex name = f.page->trackConfigsModel()->index(0, 1);
        view->setCurrentIndex(name);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        // An open cell editor is a child of the view's viewport, not of the view itself.
        QLineEdit *editor = view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Кольцо"));
        editor->setText(QStringLiteral("Кольцо 2"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits after Return through the event loop, so the database is polled
        // until the new name shows up.
        QTRY_COMPARE(sqlite("SELECT name FROM track_configs"), QStringLiteral("Кольцо 2"));
    }

    void page_addWithoutTableAddsNoPhantomRow()
    {
        // Dropped before the page opens, so the insert behind the button fails. The model may gain
        // a row only after the database has accepted it. init() rebuilds the file for the next
        // test.
        sqlite(QStringLiteral("DROP TABLE track_configs"));
        PageFixture f;
        action(f.page.get(), "actionAddConfig")->trigger();
        QCOMPARE(f.page->trackConfigsModel()->rowCount(), 0);
        QCOMPARE(f.page->trackConfigsJson().size(), 0);
    }

    void page_editOfAVanishedRowIsNotShownAsStored()
    {
        sqlite(QStringLiteral("INSERT INTO track_configs(name,config) VALUES('A','+SF'),('B','+SF +S1')"));
        PageFixture f;
        QSignalSpy changed(f.page.get(), &SettingsPage::trackConfigsChanged);
        TrackConfigsModel *model = f.page->trackConfigsModel();
        QCOMPARE(model->rowCount(), 2);
        // Removes the row behind the page's back; the model still lists it with its old id.
        sqlite(QStringLiteral("DELETE FROM track_configs WHERE name='A'"));
        // Has to be registered before the edit. The test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no longer in the database"));
        // True means only that the model took the value. That no row in the database matched turns
        // out in the write that follows.
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("A2")));
        // The table and the plug-in's list follow the database, not the lost edit.
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("B"));
        QCOMPARE(f.page->trackConfigsJson().size(), 1);
        // One signal covers the lost edit and the reload after it; the receiver is not first sent
        // a list with the name A2.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sqlite("SELECT count(*) FROM track_configs"), QStringLiteral("1"));
    }

    void page_twoPagesKeepTheirOwnConnections()
    {
        sqlite(QStringLiteral("INSERT INTO track_configs(name,config) VALUES('Кольцо','+SF +S1')"));
        // Connection names contain the current time in milliseconds. A fixed clock gives both
        // pages the same moment, so the names must differ by something else, or the second page
        // would take over the first one's connection.
        LapvaneClock::setFixed(1700000000000);
        {
            SettingsPage first;
            SettingsPage second;
            QVERIFY(first.connectionName() != second.connectionName());
            QVERIFY(first.connectionName().startsWith(QStringLiteral("settingsDb1700000000000")));
            QCOMPARE(first.trackConfigsModel()->rowCount(), 1);
            QCOMPARE(second.trackConfigsModel()->rowCount(), 1);
            action(&first, "actionAddConfig")->trigger();
            QCOMPARE(first.trackConfigsModel()->rowCount(), 2);
        }
        LapvaneClock::reset();
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("settingsDb1700000000000")));
        // The original row and the one added through the first page: the second page, open on the
        // same file, did not disturb the write.
        QCOMPARE(sqlite("SELECT count(*) FROM track_configs"), QStringLiteral("2"));
    }

    void page_translatesToEnglish()
    {
        QTranslator translator;
        QVERIFY(translator.load(TestSupport::binDir() + QStringLiteral("/translations/lapvane_en.qm")));
        // Installed before the page is built, because the texts are looked up while it is
        // constructed.
        QCoreApplication::installTranslator(&translator);
        {
            PageFixture f;
            QCOMPARE(action(f.page.get(), "actionAddConfig")->text(), QStringLiteral("Add"));
            QCOMPARE(child<QComboBox>(f.page.get(), "cbAutoStartLane")->itemText(2),
                     QStringLiteral("Start/finish line only"));
            QCOMPARE(f.page->remoteControllerModel()->headerData(1, Qt::Horizontal).toString(),
                     QStringLiteral("Command to run"));
            QCOMPARE(f.page->trackConfigsModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
            // The address is a value, not a text for the reader, and stays the same in each
            // language.
            QCOMPARE(child<QLineEdit>(f.page.get(), "leSMSTimingSocket")->text(),
                     QStringLiteral("ws://localhost:10001"));
        }
        QCoreApplication::removeTranslator(&translator);
    }

    void page_addWaitsForAnotherWriter()
    {
        PageFixture f;
        // Another process holds the write lock for a moment, as a run being saved does.
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {dbPath()});
        QVERIFY(holder.waitForStarted());
        // BEGIN IMMEDIATE takes the write lock at once. The word "locked" is printed after that,
        // so whoever reads it knows the lock is held; it is let go about 0.6 s later by the
        // COMMIT.
        holder.write("BEGIN IMMEDIATE;\nINSERT INTO track_configs(name) VALUES('other');\n"
                     ".print locked\n.shell sleep 0.6\nCOMMIT;\n.quit\n");
        holder.closeWriteChannel();
        QByteArray out;
        // The output can arrive in pieces and each read empties the buffer, so the pieces are
        // collected until the word is complete.
        QTRY_VERIFY_WITH_TIMEOUT((out += holder.readAllStandardOutput()).contains("locked"), 5000);
        // Returns only after the other process has committed and the page's own insert has gone
        // through, so the page waits for the lock instead of giving up.
        action(f.page.get(), "actionAddConfig")->trigger();
        QVERIFY(holder.waitForFinished(5000));
        // The page shows only the row it added itself. The holder's row "other" makes the second
        // one in the database.
        QCOMPARE(f.page->trackConfigsModel()->rowCount(), 1);
        QCOMPARE(sqlite("SELECT count(*) FROM track_configs"), QStringLiteral("2"));
    }

    // Another program holds the file as while it commits (no reader gets in): the reload of the
    // dialog's opening and an added configuration each wait at most one bound in the window's
    // thread, SQLite's own wait included; the rows shown stay and the operator is told why.
    void page_heldByAnotherProgram_reloadAndAddWaitOneBoundKeepTheRows()
    {
        sqlite(QStringLiteral("INSERT INTO track_configs(name,config,minimal_time) VALUES('Прямая','+SF +S1 +S2',30)"));
        PageFixture f;
        // Connected by name, so a misspelt or missing signal is found at run time, by isValid()
        // below.
        QSignalSpy refused(f.page.get(), SIGNAL(refused(QString)));
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {dbPath()});
        QVERIFY(holder.waitForStarted());
        // It lets go by itself at last, so that a wait without bound ends too.
        holder.write("BEGIN EXCLUSIVE;\n.print locked\n.shell sleep 40\nROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += holder.readAllStandardOutput()).contains("locked"), 10000);
        // The slack of two seconds covers ordinary work and a slow machine. Waiting twice in a row
        // would go past the limit once the bound itself is longer than the slack.
        const int limitMs = DbRead::boundedMs + 2000;

        QElapsedTimer waited;
        waited.start();
        // Called from the GUI thread the reload runs at once, so the elapsed time covers the whole
        // wait. From another thread, as in the test above, it is handed over instead.
        f.page->requestReload();
        const qint64 reloadMs = waited.elapsed();
        QVERIFY2(reloadMs < limitMs, qPrintable(QString::number(reloadMs)));
        QCOMPARE(f.page->trackConfigsModel()->rowCount(), 1);
        QCOMPARE(f.page->trackConfigsModel()->index(0, 1).data().toString(), QStringLiteral("Прямая"));
        QVERIFY(refused.isValid());
        // One notice for the one failed reload, and it is there before the event loop has run
        // again.
        QCOMPARE(refused.count(), 1);
        QVERIFY2(refused.first().at(0).toString().contains(QStringLiteral("занята другой программой")),
                 qPrintable(refused.first().at(0).toString()));

        // Writes the file refuses: an added row and an edited one, each within one bound and told.
        waited.restart();
        action(f.page.get(), "actionAddConfig")->trigger();
        const qint64 addMs = waited.elapsed();
        QVERIFY2(addMs < limitMs, qPrintable(QString::number(addMs)));
        // The refused insert leaves no row behind in the table.
        QCOMPARE(f.page->trackConfigsModel()->rowCount(), 1);
        QCOMPARE(refused.count(), 2);
        QVERIFY2(refused.last().at(0).toString().contains(QStringLiteral("не сохранено")), qPrintable(refused.last().at(0).toString()));
        waited.restart();
        f.page->trackConfigsModel()->setData(f.page->trackConfigsModel()->index(0, 1), QStringLiteral("Кольцо"));
        const qint64 editMs = waited.elapsed();
        QVERIFY2(editMs < limitMs, qPrintable(QString::number(editMs)));
        QCOMPARE(refused.count(), 3);
        // Read back after the refused write without a second wait, and without a second notice.
        waited.restart();
        // Lets the read-back that follows the refused edit run. The file is still held, so a full
        // new wait would show in the time and a new message in the count.
        QCoreApplication::processEvents();
        QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(refused.count(), 3);
        // The lock ends with the process. Its transaction changed nothing, so there is nothing to
        // undo.
        holder.kill();
        holder.waitForFinished(5000);
        // A single line of output proves both refusals: the name was not changed to the edited
        // one, and no second row was added.
        QCOMPARE(sqlite("SELECT name FROM track_configs"), QStringLiteral("Прямая"));
        f.page->requestReload();
        // With the file free again the reload succeeds, replaces the refused name by the stored
        // one and gives no further notice.
        QCOMPARE(f.page->trackConfigsModel()->index(0, 1).data().toString(), QStringLiteral("Прямая"));
        QCOMPARE(refused.count(), 3);
    }
};

// Creates the application object that the widgets need and runs the private slots in the order of
// their declaration. The moc output is included below because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TimingSettingsTest)
#include "tst_timingsettings.moc"
