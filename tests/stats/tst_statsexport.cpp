// Spreadsheet export (read back with openpyxl) and the print request of the cars page, which
// the plug-in sends on the bus. The save dialog is answered by the test. TZ=Europe/Moscow.
#include "filedialogs.h"
#include "lapvanestatsplugin.h"
#include "moneystatsmodel.h"
#include "statsform.h"
#include "statstestutil.h"
#include "carsstatsmodel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace StatsTest;

namespace {

// Answers the next modal save dialog: records the proposed file and saves under answer
// (the proposed one when empty), or cancels when cancel is set.
QList<QPointer<QTimer>> answerers;

struct DialogAnswer
{
    QString proposed;
    QString messageText;
    bool seen = false;
};

void answerNextDialog(DialogAnswer *result, const QString &answer, bool cancel = false)
{
    auto *timer = new QTimer;
    answerers << timer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        result->seen = true;
        result->proposed = dialog->selectedFiles().value(0);
        if (cancel) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user would: the dialog's folder view loads in the
        // background and must not decide which file is taken.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(answer.isEmpty() ? result->proposed : answer);
        else
            dialog->selectFile(answer.isEmpty() ? result->proposed : answer);
        static_cast<QDialog *>(dialog)->accept();
    });
    timer->start();
}

// Closes the next message box, keeping its text.
void answerNextMessage(DialogAnswer *result)
{
    auto *timer = new QTimer;
    answerers << timer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        result->messageText = box->text();
        box->accept();
    });
    timer->start();
}

QJsonObject readWorkbook(const QString &file)
{
    QProcess p;
    // Debian's python3, where python3-openpyxl is installed.
    p.start("/usr/bin/python3", {QStringLiteral(STATS_SOURCE_DIR "/readxlsx.py"), file});
    if (!p.waitForFinished(30000))
        return {};
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qWarning() << err;
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonValue cell(const QJsonObject &book, const QString &ref)
{
    return book.value("cells").toObject().value(ref).toObject().value("value");
}

// Widths are stored with the cell padding (5 px at 7 px a character); this is the width a
// spreadsheet shows for the column.
double shownWidth(const QJsonObject &book, const QString &column)
{
    const double stored = book.value("widths").toObject().value(column).toDouble();
    return (stored * 7 - 5) / 7;
}

QString format(const QJsonObject &book, const QString &ref)
{
    return book.value("cells").toObject().value(ref).toObject().value("format").toString();
}

void setPeriod(StatsForm &form, const QDate &begin, const QDate &end)
{
    form.findChild<QDateEdit *>("deEndPeriod")->setDate(end);
    form.findChild<QDateEdit *>("deBeginPeriod")->setDate(begin);
}

void fillCars()
{
    QCOMPARE(sqlite("INSERT INTO cars (id,name,num) VALUES (7,'Sodi','7'),(8,'Mini','8');"
                    "INSERT INTO laps (run_id,car_id,lap_timestamp,sum_sectors,lap_type) VALUES "
                    "(1,7,'2023-03-10T10:00:00.000',61200,0),(1,7,'2023-03-10T10:01:02.000',62300,0),"
                    "(1,7,'2023-03-10T10:02:10.000',50000,8),"
                    "(2,7,'2023-03-12T10:00:00.000',60500,0),(2,7,'2023-03-12T10:01:00.000',0,0),"
                    "(3,8,'2023-03-20T10:00:00.000',368000,0);"),
             QString());
}

} // namespace

class TestStatsExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void carsSheet_proposedNameCellsAndFormats();
    void moneySheet_discountStatusAndWidths();
    void export_emptyTableOrCancel_writesNothing();
    void export_failure_toldToUser();
    void records_saveDoesNothing();
    void print_carsPageSendsRequest_othersNothing();

private:
    QTemporaryDir tmp;
    QDir dir; // a folder of each test's own
};

void TestStatsExport::init()
{
    createMainDb();
    dir = QDir(tmp.path() + QLatin1Char('/') + QLatin1String(QTest::currentTestFunction()));
    QVERIFY(dir.mkpath("."));
    // The folder the program's file dialogs last saved in, whichever plug-in's.
    QSettings settings("ru.marvot42", "file_dialogs");
    settings.setValue("lastFolder", dir.path());
    settings.sync();
}

void TestStatsExport::cleanup()
{
    for (const QPointer<QTimer> &timer : qAsConst(answerers))
        delete timer.data();
    answerers.clear();
}

void TestStatsExport::carsSheet_proposedNameCellsAndFormats()
{
    fillCars();
    StatsForm form;
    form.setCarsLists({"Mini", "Sodi"}, {{7, "Sodi", "7"}, {8, "Mini", "8"}});
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    form.loadCarsStats();
    form.carsStatsModel()->sort(1, Qt::AscendingOrder); // Mini first: kart 7 in the second line
    DialogAnswer answer;
    answerNextDialog(&answer, QString());
    QTest::mouseClick(form.findChild<QPushButton *>("pbSaveXLS"), Qt::LeftButton);
    QVERIFY(answer.seen);
    const QString expected = dir.path() + "/stats_cars_010323_310323.xlsx";
    QCOMPARE(answer.proposed, expected);
    QVERIFY(QFile::exists(expected));
    QCOMPARE(FileDialogs::startFolder(), dir.path());

    const QJsonObject book = readWorkbook(expected);
    QCOMPARE(cell(book, "A1").toString(), QStringLiteral("Период"));
    QVERIFY(book.value("merged").toArray().contains("A1:F1"));
    QVERIFY(book.value("merged").toArray().contains("A2:C2"));
    QVERIFY(book.value("merged").toArray().contains("D2:F2"));
    QCOMPARE(cell(book, "A2").toString(), QStringLiteral("2023-03-01"));
    QCOMPARE(cell(book, "D2").toString(), QStringLiteral("2023-03-31"));
    QCOMPARE(cell(book, "D3").toString(), QStringLiteral("Кол-во\nзаездов"));
    QCOMPARE(cell(book, "B4").toString(), QStringLiteral("Mini"));
    QCOMPARE(cell(book, "A5").toDouble(), 2.0);
    QCOMPARE(cell(book, "B5").toString(), QStringLiteral("Sodi"));
    QCOMPARE(cell(book, "C5").toString(), QStringLiteral("7"));
    QCOMPARE(cell(book, "D5").toDouble(), 2.0);
    QCOMPARE(cell(book, "E5").toDouble(), 184.0 / 86400.0);
    QCOMPARE(format(book, "E5"), QStringLiteral("[hh]:mm:ss"));
    QCOMPARE(cell(book, "F5").toDouble(), 3.0);
    QVERIFY(qAbs(shownWidth(book, "C") - 2 * 8.43) < 0.1);
}

void TestStatsExport::moneySheet_discountStatusAndWidths()
{
    QCOMPARE(sqlite("INSERT INTO price_list (common_id,price_type,sales_item) VALUES (1,1,'Заезд');"
                    "INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,last_name,first_name,"
                    "mid_name,pay_kind,comment) VALUES "
                    "('2023-03-10T09:00:00.000',500,0,1,1,'10','Петров','Пётр','Ильич','Карта','с собой'),"
                    "('2023-03-10T10:00:00.000',400,1,1,1,'0','Сидоров','Иван','','Нал',''),"
                    "('2023-03-10T11:00:00.000',300,1,1,1,'=150','Орлов','Олег','','Нал','');"),
             QString());
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 10), QDate(2023, 3, 10));
    form.findChild<QTabWidget *>("twStats")->setCurrentIndex(1);
    form.findChild<QCheckBox *>("cbMoneyInDetails")->setChecked(true);
    form.loadMoneyStats();
    QCOMPARE(form.moneyStatsModel()->rowCount(), 5);
    DialogAnswer answer;
    const QString file = dir.path() + "/money.xlsx";
    answerNextDialog(&answer, file);
    QTest::mouseClick(form.findChild<QPushButton *>("pbSaveXLS"), Qt::LeftButton);
    QCOMPARE(answer.proposed, dir.path() + "/stats_money_100323_100323.xlsx");
    const QJsonObject book = readWorkbook(file);
    QCOMPARE(cell(book, "B3").toString(), QStringLiteral("Способ оплаты"));
    QCOMPARE(cell(book, "F3").toString(), QStringLiteral("Кол-во билетов"));
    QCOMPARE(cell(book, "A4").toString(), QStringLiteral("Всего за период"));
    QCOMPARE(cell(book, "E4").toDouble(), 1200.0);
    QCOMPARE(cell(book, "B5").toString(), QStringLiteral("Заезд"));
    QCOMPARE(cell(book, "A6").toString(), QStringLiteral("10.03.2023 12:00"));
    QCOMPARE(cell(book, "C6").toString(), QStringLiteral("Петров Пётр Ильич"));
    QCOMPARE(cell(book, "D6").toString(), QStringLiteral("Заезд"));
    QCOMPARE(cell(book, "G6").toString(), QStringLiteral("10 %"));
    QCOMPARE(cell(book, "H6").toString(), QStringLiteral("Не оплачен"));
    QCOMPARE(cell(book, "I6").toString(), QStringLiteral("с собой"));
    QCOMPARE(cell(book, "G7").toString(), QStringLiteral("0"));
    QVERIFY(cell(book, "H7").isUndefined());
    QCOMPARE(cell(book, "G8").toString(), QStringLiteral("=150"));
    QVERIFY(cell(book, "G4").isUndefined());
    for (const char *col : {"A", "B", "C", "D", "E", "F", "G", "H", "I"})
        QVERIFY2(qAbs(shownWidth(book, col) - 16.0) < 0.01, col);
}

void TestStatsExport::export_emptyTableOrCancel_writesNothing()
{
    fillCars();
    StatsForm form;
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    DialogAnswer cancel;
    answerNextDialog(&cancel, QString(), true);
    form.saveCarsStatsXls(); // empty table: no dialog at all
    QVERIFY(!cancel.seen);
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}});
    form.loadCarsStats();
    form.saveCarsStatsXls();
    QVERIFY(cancel.seen);
    QVERIFY(dir.entryList(QDir::Files).isEmpty());
    QCOMPARE(FileDialogs::startFolder(), dir.path());
}

void TestStatsExport::export_failure_toldToUser()
{
    fillCars();
    StatsForm form;
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}});
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    form.loadCarsStats();
    DialogAnswer answer;
    // A folder where nobody, root included, can create a file.
    answerNextDialog(&answer, "/proc/taken.xlsx");
    DialogAnswer message;
    answerNextMessage(&message);
    form.saveCarsStatsXls();
    QVERIFY(answer.seen);
    QVERIFY2(message.messageText.contains("taken.xlsx"), qPrintable(message.messageText));
}

void TestStatsExport::records_saveDoesNothing()
{
    fillCars();
    StatsForm form;
    form.setCarsLists({"Sodi"}, {{7, "Sodi", "7"}});
    setPeriod(form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    form.loadCarsStats();
    form.findChild<QTabWidget *>("twStats")->setCurrentIndex(2);
    DialogAnswer answer;
    answerNextDialog(&answer, QString(), true);
    QTest::mouseClick(form.findChild<QPushButton *>("pbSaveXLS"), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(!answer.seen);
}

void TestStatsExport::print_carsPageSendsRequest_othersNothing()
{
    fillCars();
    LapvaneStatsPlugin plugin;
    plugin.pluginSlot("database_plugin", "cars_list_changed",
                      {{"cars", QJsonArray{QJsonObject{{"id", 7}, {"name", "Sodi"}, {"num", "7"}},
                                           QJsonObject{{"id", 8}, {"name", "Mini"}, {"num", "8"}}}}});
    plugin.pluginSlot("gui_interface", "clicked", {{"key", "show_statistics"}});
    StatsForm *form = plugin.form();
    setPeriod(*form, QDate(2023, 3, 1), QDate(2023, 3, 31));
    form->loadCarsStats();
    form->carsStatsModel()->sort(4, Qt::AscendingOrder); // by total time: Sodi first
    QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
    auto *print = form->findChild<QPushButton *>("pbPrintStats");
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("stats_plugin"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("print_document"));
    const QJsonObject request = spy.at(0).at(2).toJsonObject();
    QCOMPARE(request.value("preview").toBool(), true);
    QCOMPARE(request.value("templateName").toString(), QStringLiteral("stats"));
    const QJsonObject table = request.value("cars_stats").toObject();
    QCOMPARE(table.value("tableCaption").toString(), QStringLiteral("Статистика по машинам"));
    QJsonArray captions;
    for (const QJsonValue &h : table.value("tableHeaders").toArray())
        captions.append(h.toObject().value("caption"));
    QCOMPARE(captions, (QJsonArray{"#", "Модель", "Номер", "Заезды", "Время", "Круги", ""}));
    const QJsonArray data = table.value("tableData").toArray();
    QCOMPARE(data.size(), 2);
    const QJsonArray sodi = data.at(0).toArray();
    QCOMPARE(sodi.size(), 7);
    QCOMPARE(sodi.at(0).toObject(), (QJsonObject{{"type", "int"}, {"printValue", "1"}, {"value", 1}}));
    QCOMPARE(sodi.at(1).toObject(), (QJsonObject{{"type", "string"}, {"printValue", "Sodi"}, {"value", "Sodi"}}));
    QCOMPARE(sodi.at(3).toObject(), (QJsonObject{{"type", "int"}, {"printValue", "2"}, {"value", 2}}));
    QCOMPARE(sodi.at(4).toObject(), (QJsonObject{{"type", "time"}, {"printValue", "00:03:04"}, {"value", 184}}));
    QCOMPARE(sodi.at(5).toObject(), (QJsonObject{{"type", "int"}, {"printValue", "3"}, {"value", 3}}));
    QCOMPARE(sodi.at(6).toObject().value("type").toString(), QStringLiteral("histogram"));
    QVERIFY(!sodi.at(6).toObject().contains("printValue"));
    QCOMPARE(sodi.at(6).toObject().value("value").toDouble(), 0.5);
    QCOMPARE(data.at(1).toArray().at(6).toObject().value("value").toDouble(), 1.0);

    auto *tabs = form->findChild<QTabWidget *>("twStats");
    for (int page : {1, 2}) {
        tabs->setCurrentIndex(page);
        QTest::mouseClick(print, Qt::LeftButton);
    }
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TestStatsExport)
#include "tst_statsexport.moc"
