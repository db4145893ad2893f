/*
 * Drives a real settings page and checks what it does to its two table models, to the plugin
 * object and to the user. The fixture replaces dialogs with scripted prompts: a test queues its
 * answers first, then presses a button or triggers an action, and afterwards compares the recorded
 * questions, the recorded plugin calls and the model rows. Two cases go without the fixture: one
 * measures a rendered label pixel by pixel, the other lets real dialogs open and answers them from
 * a timer. Labels saved to disk are read back with the zbarimg program, so their text is checked
 * as a scanner sees it.
 */
#include "carqrlabel.h"
#include "settingspage.h"
#include "scriptedprompts.h"
#include "settingsprompts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImageReader>
#include <QInputDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

// Takes the database plugin's place: the slots note the ids, items or number of calls they get, so
// a test can compare them without a database. Staff updates are accepted and dropped.
class FakeDbPlugin : public QObject
{
    Q_OBJECT
public:
    QList<CarItem> updates;
    QList<int> removed;
    QList<int> removedStaff;
    int added = 0;
    int resent = 0;

public Q_SLOTS:
    void updateCarsDb(CarItem ci) { updates << ci; }
    void removeCar(int carId) { removed << carId; }
    void addCar() { ++added; }
    void resendAllCarsToRemote() { ++resent; }
    void updatePersonalData(PersonalTableModel::PersonalItem) {}
    void removePersonalItem(int id) { removedStaff << id; }
};

class TestDbSettingsPage : public QObject
{
    Q_OBJECT

private:
    // Members are built in the order they stand, so the page has to come before the two testers,
    // whose initialisers ask it for its models. The constructor body runs last, when the testers
    // are already watching.
    struct Fixture
    {
        SettingsPage page;
        ScriptedPrompts prompts;
        FakeDbPlugin plugin;
        // The testers follow each model's signals for as long as the fixture lives. A broken model
        // rule, such as rows changing without the matching signals, is reported as a failure of
        // the running test.
        QAbstractItemModelTester carsTester{page.carsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest};
        QAbstractItemModelTester staffTester{page.staffModel(), QAbstractItemModelTester::FailureReportingMode::QtTest};
        Fixture()
        {
            page.setPrompts(&prompts);
            page.setDbPlugin(&plugin);
        }
        // Finds a widget or action by object name and type, and gives null if either does not
        // match. The object names in the form are therefore part of what these tests rely on:
        // renaming one there means renaming it here.
        template <typename T> T *child(const char *name) { return page.findChild<T *>(QLatin1String(name)); }
        QTreeView *carsView() { return child<QTreeView>("tvClubCarsTable"); }
        void click(const char *button) { child<QPushButton>(button)->click(); }
    };

    static CarItem car(int id, const QString &num, const QString &model, int transponder)
    {
        CarItem c;
        c.id = id;
        c.num = num;
        c.name = model;
        c.transponderId = transponder;
        return c;
    }

    // Runs zbarimg on the file and returns the bare text of the code; trimming drops the line
    // break after it. If the program cannot be started or takes over 20 seconds, the result is a
    // marker that equals no expected label text, so the comparison fails and shows it.
    static QString decodeQr(const QString &file)
    {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        if (!zbar.waitForFinished(20000))
            return QStringLiteral("<timeout>");
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void form_hasFourTabs()
    {
        Fixture f;
        auto *tabs = f.child<QTabWidget>("tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Клубная техника"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Персонал"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Рекорды"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Пароли и доступ"));
        QCOMPARE(f.carsView()->model(), f.page.carsModel());
        QCOMPARE(f.carsView()->columnWidth(2), 140);
        QVERIFY(f.carsView()->isSortingEnabled());
        QCOMPARE(f.carsView()->actions().size(), 1);
        QCOMPARE(f.child<QLineEdit>("leNewPassword")->echoMode(), QLineEdit::Password);
    }

    void pluginSlot_forwardsCloseEventsWithRecordSettings()
    {
        Fixture f;
        QSignalSpy spy(&f.page, &SettingsPage::pluginSignal);
        f.page.setRecordsMinimalLapTime(25);
        // Local midnight is handed over as UTC, so the value has to survive the page's date field
        // and come back as the same instant, whatever the time zone of the machine.
        const QDateTime start(QDate(2025, 4, 1), QTime(0, 0), Qt::LocalTime);
        f.page.setRecordsStartDate(start.toUTC());
        f.page.pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
        f.page.pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_closed"), QJsonObject());
        // An event name the page does not forward: three calls go in, and the spy must hold two
        // signals.
        f.page.pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("something_else"), QJsonObject());
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("settings_page"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("settings_accepted"));
        // The payload is read back through the page's own static readers, so the test checks the
        // round trip and does not depend on the key names inside the object.
        const QJsonObject accepted = spy.at(0).at(2).value<QJsonObject>();
        QCOMPARE(SettingsPage::acceptedRecordsMinimalTime(accepted), 25);
        QCOMPARE(SettingsPage::acceptedRecordsStart(accepted), start.toUTC());
        // Checked separately because two QDateTime values compare equal when they mean the same
        // instant, even if one is local time and the other UTC.
        QCOMPARE(SettingsPage::acceptedRecordsStart(accepted).timeSpec(), Qt::UTC);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("settings_closed"));
        QCOMPARE(spy.at(1).at(2).value<QJsonObject>(), QJsonObject());
    }

    void recordsMinimalLapTime_notANumberIsZero()
    {
        Fixture f;
        f.child<QLineEdit>("leMinimalLapTime")->setText(QStringLiteral("abc"));
        QCOMPARE(f.page.recordsMinimalLapTime(), 0);
        f.child<QLineEdit>("leMinimalLapTime")->setText(QStringLiteral("42"));
        QCOMPARE(f.page.recordsMinimalLapTime(), 42);
    }

    void fillQueued_fromPluginThread_handsCopiesToGuiThread()
    {
        Fixture f;
        QList<CarItem> cars{car(1, "1", "Kid", 10), car(2, "2", "Pro", 20)};
        PersonalTableModel::PersonalItem person;
        person.id = 3;
        person.lastName = QStringLiteral("Петров");
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

        QThread worker;
        QObject context;
        context.moveToThread(&worker);
        worker.start();
        // The context object lives in the worker, so the lambda runs there while this thread
        // stands blocked until it returns; that keeps the captured references valid. Without
        // moveToThread the blocking call would target its own thread and deadlock.
        QMetaObject::invokeMethod(&context, [&]() {
            SettingsPage::fillQueued(&f.page, cars, {person}, 30, start);
        }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        cars.clear();   // the page holds its own copy

        // Nothing touches the page's models until the GUI thread runs the call.
        QCOMPARE(f.page.carsModel()->rowCount(), 0);
        // The retrying compare runs the event loop, which delivers the queued call. The values
        // below are compared without waiting, so they must have arrived together with the car
        // rows.
        QTRY_COMPARE(f.page.carsModel()->rowCount(), 2);
        QCOMPARE(f.page.carsModel()->car(1).name, QStringLiteral("Pro"));
        QCOMPARE(f.page.staffModel()->rowCount(), 1);
        QCOMPARE(f.page.recordsMinimalLapTime(), 30);
        QCOMPARE(f.page.recordsStartDate(), start);
    }

    void passwordChange_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("newPassword2");
        // The prompt expected, written as kind, title and text joined by bars. An empty value
        // marks the row where the request must be sent and nothing shown.
        QTest::addColumn<QString>("warning");
        QTest::newRow("no old password") << "" << "a" << "a" << "warning|Ошибка|Введите текущий пароль";
        QTest::newRow("empty new password") << "3784" << "" << "" << "warning|Ошибка|Пустой пароль";
        QTest::newRow("mismatch") << "3784" << "abc" << "abd" << "warning|Ошибка|Пароли не совпадают";
        QTest::newRow("sent") << "3784" << "abc" << "abc" << "";
    }
    void passwordChange()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, newPassword2);
        QFETCH(QString, warning);
        Fixture f;
        QSignalSpy spy(&f.page, &SettingsPage::pluginSignal);
        f.child<QLineEdit>("leOldPassword")->setText(oldPassword);
        f.child<QLineEdit>("leNewPassword")->setText(newPassword);
        f.child<QLineEdit>("leNewPassword2")->setText(newPassword2);
        f.click("pbChangePassword");
        // The two outcomes exclude each other: either one signal and no message, or one message
        // and no signal. For "abc" against "abd" the mismatch warning appears and the spy stays
        // empty.
        if (warning.isEmpty()) {
            QVERIFY(f.prompts.shown.isEmpty());
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("settings_page"));
            QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("change_password"));
            // The outer parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(spy.at(0).at(2).value<QJsonObject>(),
                     (QJsonObject{{"oldPassword", oldPassword}, {"newPassword", newPassword}, {"newPassword2", newPassword2}}));
        } else {
            QCOMPARE(f.prompts.shown, QStringList{warning});
            QCOMPARE(spy.size(), 0);
        }
        // The fields are kept.
        QCOMPARE(f.child<QLineEdit>("leNewPassword2")->text(), newPassword2);
    }

    void requestAnswer_showsMessage()
    {
        Fixture f;
        f.page.requestAnswer({{"status", "error"}, {"message", "Неверный пароль"}});
        f.page.requestAnswer({{"status", "ok"}, {"message", "Пароль успешно изменен"}});
        // A status that is neither "error" nor "ok" shows nothing, so three answers leave two
        // messages.
        f.page.requestAnswer({{"status", "other"}, {"message", "x"}});
        QCOMPARE(f.prompts.shown, (QStringList{"warning|Ошибка|Неверный пароль",
                                               "information|Информация|Пароль успешно изменен"}));
    }

    void deleteCar_asksAndRemovesCurrentRow()
    {
        Fixture f;
        f.page.fillPage({car(1, "1", "Kid", 10), car(2, "2", "Pro", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(f.page.carsModel()->index(1, 1));
        // One answer for each attempt: the button click is refused and both rows stay, then the
        // Delete key is confirmed and the current row goes.
        f.prompts.yesNoAnswers = {false, true};
        f.click("bDeleteClubCar");
        QCOMPARE(f.page.carsModel()->rowCount(), 2);
        // The Delete key of the table asks the same question.
        QTest::keyClick(f.carsView(), Qt::Key_Delete);
        QCOMPARE(f.prompts.asked, (QStringList{"Настройки|Точно удалить?", "Настройки|Точно удалить?"}));
        QCOMPARE(f.page.carsModel()->rowCount(), 1);
        // The plugin gets the car's id, not its row: the deleted row is 1, its id is 2.
        QCOMPARE(f.plugin.removed, QList<int>{2});
    }

    void deleteCar_withoutCurrentRow_removesNothing()
    {
        Fixture f;
        f.page.fillPage({car(1, "1", "Kid", 10)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(QModelIndex());
        // A yes is ready in case the page asks, so only the lack of a current row can keep the car
        // from being removed.
        f.prompts.yesNoAnswers = {true};
        f.click("bDeleteClubCar");
        QCOMPARE(f.page.carsModel()->rowCount(), 1);
        QVERIFY(f.plugin.removed.isEmpty());
    }

    void addCar_insertsBelowCurrentAndOpensEditor()
    {
        Fixture f;
        f.page.show();
        // The editor is looked for below in a page that is really on screen, so the test first
        // waits for the window to be exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        f.page.fillPage({car(1, "1", "Kid", 10), car(2, "2", "Pro", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(f.page.carsModel()->index(0, 2));
        f.click("bAddClubCar");
        QCOMPARE(f.page.carsModel()->rowCount(), 3);
        // The current row was 0, so the new one lands at 1 and pushes the second car to 2. It
        // carries the id -1, and the current cell moves to it in the same column, 2.
        QCOMPARE(f.page.carsModel()->car(1).id, -1);
        QCOMPARE(f.carsView()->currentIndex(), f.page.carsModel()->index(1, 2));
        // For a cell being edited, indexWidget returns its editor; null here would mean that
        // editing had not begun.
        QVERIFY(f.carsView()->indexWidget(f.page.carsModel()->index(1, 2)));
        QCOMPARE(f.plugin.added, 1);

        f.click("bSendToServer");
        QCOMPARE(f.plugin.resent, 1);
    }

    void staffTable_deleteAndInsertKeysDoNothing()
    {
        Fixture f;
        PersonalTableModel::PersonalItem person;
        person.id = 8;
        f.page.fillPage({}, {person}, 0, QDateTime::currentDateTimeUtc());
        auto *staffView = f.child<QTreeView>("tvPersonalTable");
        staffView->setCurrentIndex(f.page.staffModel()->index(0, 1));
        // Unlike in the car table, neither key may ask or change anything here; staff are deleted
        // with the button alone, under a question with its own title.
        QTest::keyClick(staffView, Qt::Key_Delete);
        QTest::keyClick(staffView, Qt::Key_Insert);
        QVERIFY(f.prompts.asked.isEmpty());
        QCOMPARE(f.page.staffModel()->rowCount(), 1);

        f.prompts.yesNoAnswers = {true};
        f.click("bDeleteClubCar_2");
        QCOMPARE(f.prompts.asked, QStringList{"Подтверждение|Точно удалить?"});
        QCOMPARE(f.page.staffModel()->rowCount(), 0);
        QCOMPARE(f.plugin.removedStaff, QList<int>{8});
    }

    void qrLabel_decodesToCarData()
    {
        Fixture f;
        QTemporaryDir dir;
        f.page.fillPage({car(3, "7", "Kid", 10), car(5, "12", "Pro", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(f.page.carsModel()->index(1, 1));
        const QString file = dir.filePath(QStringLiteral("kart.png"));
        f.prompts.intAnswers = {300};
        f.prompts.fileAnswers = QStringList{file};
        f.child<QAction>("actionCreateQR")->trigger();
        // The size is asked before the file name, and the suggested name is built from the car's
        // number: "12" gives "Карт 12".
        QCOMPARE(f.prompts.asked, (QStringList{"Размер QR кода|Размер, пикс.|300|0|4000|1",
                                               "Имя файла|Карт 12|Изображение PNG (*.png)"}));
        QImage image(file);
        QCOMPARE(image.size(), QSize(300, 300));
        // Whole strings are compared, so the order of the keys and the lack of spaces count as
        // much as the values. The id 5 is a number, the car number "12" a string, and the
        // transponder is left out.
        QCOMPARE(decodeQr(file), QStringLiteral("carData={\"carId\":5,\"model\":\"Pro\",\"num\":\"12\"}"));
    }

    void qrLabel_geometry()
    {
        const CarItem kart = car(5, "12", "Pro", 20);
        const int n = CarQrLabel::modulesPerSide(CarQrLabel::labelText(kart));
        // 21 modules a side is the smallest QR code there is.
        QVERIFY(n >= 21);
        const QImage image = CarQrLabel::render(kart, 300).convertToFormat(QImage::Format_RGB32);
        // The image is n modules of code plus 5 on each side. Were n 29, a module would be 300 /
        // 39, about 7.7 pixels, and the code would run from about 38.5 to 261.5. The samples below
        // sit one or two pixels to either side of these edges.
        const double m = 300.0 / (n + 10);
        auto isBlack = [&](double x, double y) { return qGray(image.pixel(int(x), int(y))) < 128; };
        // Frame, quiet zone, then the finder pattern's corner 5 modules in from each side.
        QVERIFY(isBlack(0, 150) && isBlack(299, 150) && isBlack(150, 0) && isBlack(150, 299));
        QVERIFY(!isBlack(5 * m - 2, 5 * m - 2));
        QVERIFY(isBlack(5 * m + 1, 5 * m + 1));
        // The top right finder pattern has a solid black upper row, so this point is black
        // whatever the text encodes. Together with the white point just beyond, it fixes the right
        // edge of the code.
        QVERIFY(isBlack((5 + n) * m - 2, 5 * m + 1));
        QVERIFY(!isBlack((5 + n) * m + 2, 5 * m + 1));
        // The white circle at the centre.
        QVERIFY(!isBlack(150 - 300 / 15 + 3, 150) || !isBlack(150, 150 - 300 / 15 + 3));
        // A size of 0 gives a null image.
        QVERIFY(CarQrLabel::render(kart, 0).isNull());
    }

    void qrLabel_cancelledOrNoCar_writesNothing_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("giveName");
        // How many questions are asked before the action gives up: none without a car, one if the
        // size is cancelled, two if the file name is.
        QTest::addColumn<int>("questions");
        QTest::newRow("no current car") << false << 300 << true << 0;
        QTest::newRow("size cancelled") << true << -1 << true << 1;
        QTest::newRow("file name cancelled") << true << 300 << false << 2;
    }
    void qrLabel_cancelledOrNoCar_writesNothing()
    {
        QFETCH(bool, current);
        QFETCH(int, size);
        QFETCH(bool, giveName);
        QFETCH(int, questions);
        Fixture f;
        QTemporaryDir dir;
        f.page.fillPage({car(5, "12", "Pro", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(current ? f.page.carsModel()->index(0, 1) : QModelIndex());
        f.prompts.intAnswers = {size};
        if (giveName)
            f.prompts.fileAnswers = QStringList{dir.filePath(QStringLiteral("kart.png"))};
        f.child<QAction>("actionCreateQR")->trigger();
        QCOMPARE(f.prompts.asked.size(), questions);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    // As staff make a label: the size box, then the program's save dialog, which offers the kart's
    // name; the name typed without an ending is saved as a PNG file that ends so.
    void qrLabel_throughTheDialogs_offersANameAndSavesAPng()
    {
        // No scripted prompts are set here, so the page opens its real dialogs.
        SettingsPage page;
        FakeDbPlugin plugin;
        page.setDbPlugin(&plugin);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The save dialog starts from this remembered folder. Only a bare name is typed later, so
        // this setting is what brings the file into the temporary directory.
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs")).setValue(QStringLiteral("lastFolder"), dir.path());
        page.fillPage({car(5, "12", "Pro", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        auto *view = page.findChild<QTreeView *>(QStringLiteral("tvClubCarsTable"));
        view->setCurrentIndex(page.carsModel()->index(0, 1));

        QString offered;
        QStringList seen;
        QTimer answer;
        answer.setInterval(20);
        // Triggering the action does not return while a modal dialog is open, so the answers have
        // to come from inside the dialog's own event loop. Each tick looks at the dialog now on
        // top; a tick that finds neither kind does nothing and the next one tries again.
        connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *size = qobject_cast<QInputDialog *>(modal)) {
                seen << size->windowTitle();
                size->setIntValue(300);
                size->accept();
            } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                seen << files->windowTitle();
                // The offered name has to be read before the typed one overwrites it.
                offered = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
                files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("kart1"));
                files->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
                answer.stop();
            }
        });
        // Has to run before the trigger, which would otherwise wait in the first dialog with
        // nobody to answer it.
        answer.start();
        page.findChild<QAction *>(QStringLiteral("actionCreateQR"))->trigger();
        QCOMPARE(seen, (QStringList{"Размер QR кода", "Имя файла"}));
        QCOMPARE(offered, QStringLiteral("Карт 12"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kart1.png"});
        // The reader examines the content as well, so a file that merely ends in .png would not
        // pass.
        QCOMPARE(QImageReader(dir.filePath(QStringLiteral("kart1.png"))).format(), QByteArray("png"));
        QCOMPARE(decodeQr(dir.filePath(QStringLiteral("kart1.png"))),
                 QStringLiteral("carData={\"carId\":5,\"model\":\"Pro\",\"num\":\"12\"}"));
    }

    void qrLabel_nameWithoutSuffix_isStillAPng()
    {
        Fixture f;
        QTemporaryDir dir;
        f.page.fillPage({car(9, "A1", "Kid", 20)}, {}, 0, QDateTime::currentDateTimeUtc());
        f.carsView()->setCurrentIndex(f.page.carsModel()->index(0, 1));
        f.prompts.intAnswers = {400};
        // The scripted path has no ending and the file is expected at exactly that path. QImage
        // picks a format by the ending unless told one, so the page has to name PNG itself.
        f.prompts.fileAnswers = QStringList{dir.filePath(QStringLiteral("label"))};
        f.child<QAction>("actionCreateQR")->trigger();
        QCOMPARE(decodeQr(dir.filePath(QStringLiteral("label"))),
                 QStringLiteral("carData={\"carId\":9,\"model\":\"Kid\",\"num\":\"A1\"}"));
        QVERIFY(f.prompts.shown.isEmpty());
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestDbSettingsPage)
#include "tst_dbsettingspage.moc"
