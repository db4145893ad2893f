// The program's file dialogs as staff use them: a name typed without an ending is saved with its
// type's, and the next dialog lists the file; the dates of the details are whole, at 9 and 12 pt,
// in both languages; before any dialog of the program was used, a dialog opens where the print
// previews kept their folders.
#include "filedialogs.h"
#include "testsupport.h"
#include "textfit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const int dateColumn = 3;

// What the next file dialog showed once its folder was listed.
struct Seen
{
    bool shown = false;
    QString folder;
    QStringList listed;
    QString date;
    int dateRight = 0;
    int dateWidth = 0;
    int dateNeeds = 0;
    int room = 0;
};

QStringList listedNames(QTreeView *details)
{
    QStringList names;
    for (int r = 0; r < details->model()->rowCount(details->rootIndex()); ++r)
        names << details->model()->index(r, 0, details->rootIndex()).data().toString();
    return names;
}

// Waits for the next file dialog, lets its folder load (until wanted is listed, when given, and
// its columns have followed the rows), notes what it shows, then does with it what answer does.
void onNextDialog(const QString &wanted, Seen *seen, std::function<void(QFileDialog *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto since = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *details = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        if (!details || !details->model() || !dialog->isVisible())
            return;
        if (!since->isValid())
            since->start();
        const bool late = since->elapsed() > TestSupport::scaled(20000);
        seen->listed = listedNames(details);
        const int row = seen->listed.indexOf(wanted);
        if (!wanted.isEmpty() && row < 0 && !late)
            return;
        if (row >= 0) {
            QHeaderView *header = details->header();
            seen->date = details->model()->index(row, dateColumn, details->rootIndex()).data().toString();
            seen->dateWidth = header->sectionSize(dateColumn);
            seen->dateRight = header->sectionViewportPosition(dateColumn) + seen->dateWidth;
            seen->dateNeeds = qMax(static_cast<QAbstractItemView *>(details)->sizeHintForColumn(dateColumn),
                                   header->sectionSizeHint(dateColumn));
            seen->room = details->viewport()->width();
            // The columns and the dialog follow the rows at the next layouts.
            if ((seen->dateWidth < seen->dateNeeds || seen->dateRight > seen->room)
                && since->elapsed() < TestSupport::scaled(3000))
                return;
        }
        timer->stop();
        timer->deleteLater();
        seen->shown = true;
        seen->folder = dialog->directory().absolutePath();
        answer(dialog);
    });
    timer->start();
}

// Types name into the dialog's name field and presses its Save (or Open) button, as staff do.
void typeAndPress(QFileDialog *dialog, const QString &name)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *press = buttons ? buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                                   : QDialogButtonBox::Open)
                                 : nullptr;
    if (press)
        press->click();
}

void clearStores()
{
    for (const char *application : {"file_dialogs", "print_plugin"}) {
        QSettings store(QStringLiteral("ru.marvot42"), QLatin1String(application));
        store.clear();
        store.sync();
    }
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init() { clearStores(); }
    void save_bareName_getsTheTypesEnding_listedByTheNextDialog_data();
    void save_bareName_getsTheTypesEnding_listedByTheNextDialog();
    void save_replacingAFile_asksAboutTheFileWithItsEnding();
    void details_wholeDates_data();
    void details_wholeDates();
    void firstDialog_opensInTheFolderThePrintPreviewsKept_data();
    void firstDialog_opensInTheFolderThePrintPreviewsKept();
};

void TestFileDialogs::save_bareName_getsTheTypesEnding_listedByTheNextDialog_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("PDF, the run's name") << "PDF файл (*.pdf)" << QStringLiteral("Заезд №1") << QStringLiteral("Заезд №1.pdf");
    QTest::newRow("PDF, English") << "PDF file (*.pdf)" << "Run #1" << "Run #1.pdf";
    QTest::newRow("PDF, a date in the name") << "PDF файл (*.pdf)" << "r 18.12" << "r 18.12.pdf";
    QTest::newRow("PDF, ending typed") << "PDF файл (*.pdf)" << "r1.pdf" << "r1.pdf";
    QTest::newRow("PDF, ending in capitals") << "PDF файл (*.pdf)" << "R1.PDF" << "R1.PDF";
    QTest::newRow("XLS") << "XLS файл (*.xlsx)" << "r1" << "r1.xlsx";
    QTest::newRow("QR label") << "Изображение PNG (*.png)" << "kart1" << "kart1.png";
    QTest::newRow("bare pattern") << "*.png" << "kart2" << "kart2.png";
    QTest::newRow("a name between spaces") << "PDF файл (*.pdf)" << " r2 " << "r2.pdf";
}

// The name typed in the dialog comes back with the type's ending, the file written there is
// listed by the next dialog of that type, which opens in its folder.
void TestFileDialogs::save_bareName_getsTheTypesEnding_listedByTheNextDialog()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs")).setValue(QStringLiteral("lastFolder"), dir.path());

    Seen first;
    onNextDialog(QString(), &first, [typed](QFileDialog *d) { typeAndPress(d, typed); });
    const QString chosen = FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QStringLiteral("proposed"), filter);
    QVERIFY(first.shown);
    QCOMPARE(chosen, dir.filePath(saved));
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
    file.close();

    Seen next;
    onNextDialog(saved, &next, [](QFileDialog *d) { d->reject(); });
    QCOMPARE(FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QStringLiteral("proposed"), filter), QString());
    QVERIFY(next.shown);
    QCOMPARE(next.folder, dir.path());
    QVERIFY2(next.listed.contains(saved), qPrintable(next.listed.join(QLatin1Char('|'))));
}

// Qt's own question about a file of that name is about the one that will be written: its name
// with the ending. Answered No, nothing is chosen and the old file stays.
void TestFileDialogs::save_replacingAFile_asksAboutTheFileWithItsEnding()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs")).setValue(QStringLiteral("lastFolder"), dir.path());
    QFile old(dir.filePath(QStringLiteral("r1.pdf")));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();

    QString question;
    auto *answerer = new QTimer;
    answerer->setInterval(20);
    QObject::connect(answerer, &QTimer::timeout, [&question, answerer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answerer->stop();
        answerer->deleteLater();
        question = box->text();
        box->button(QMessageBox::No)->click();
        // The dialog stays open after No: left as staff leave it.
        QTimer::singleShot(0, [] {
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
    });
    Seen seen;
    onNextDialog(QString(), &seen, [answerer](QFileDialog *d) {
        answerer->start();
        typeAndPress(d, QStringLiteral("r1"));
    });
    QCOMPARE(FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QString(), QStringLiteral("PDF файл (*.pdf)")),
             QString());
    QVERIFY2(question.contains(QStringLiteral("r1.pdf")), qPrintable(question));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void TestFileDialogs::details_wholeDates_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("date");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("ru, 9 pt") << russian << 9 << QStringLiteral("18.12.2026 14:05");
    QTest::newRow("ru, 12 pt") << russian << 12 << QStringLiteral("18.12.2026 14:05");
    QTest::newRow("en, 9 pt") << english << 9 << QStringLiteral("12/18/26 2:05 PM");
    QTest::newRow("en, 12 pt") << english << 12 << QStringLiteral("12/18/26 2:05 PM");
    QTest::newRow("neutral, 12 pt") << QLocale::c() << 12 << QStringLiteral("18 Dec 2026 14:05:00");
}

// The dates of the dialog's details as wide as they need and in sight, beside a long name, at
// the program's font size (its style sheet, as the main window sets it).
void TestFileDialogs::details_wholeDates()
{
    QFETCH(QLocale, locale);
    QFETCH(int, points);
    QFETCH(QString, date);
    const QLocale before;
    QLocale::setDefault(locale);
    qApp->setStyleSheet(QStringLiteral("QWidget{font-size:%1pt;}").arg(points));
    const auto restore = qScopeGuard([before] {
        QLocale::setDefault(before);
        qApp->setStyleSheet(QString());
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs")).setValue(QStringLiteral("lastFolder"), dir.path());
    const QString name = QStringLiteral("Кубок осени, финал, результаты.pdf");
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0 && file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 18), QTime(14, 5)), QFileDevice::FileModificationTime));
    file.close();

    Seen seen;
    int narrowed = 0;
    int kept = 0;
    onNextDialog(name, &seen, [&narrowed, &kept](QFileDialog *d) {
        TextFit::saveScreenshot(d, QStringLiteral("FileDialog-") + QLatin1String(QTest::currentDataTag()));
        // Made narrower by hand once it has settled, the dialog stays so: only the name gives way.
        for (int i = 0, same = 0, last = -1; i < 200 && same < 5; ++i, last = d->width()) {
            QCoreApplication::processEvents();
            same = d->width() == last ? same + 1 : 0;
        }
        narrowed = d->width() - 200;
        d->resize(narrowed, d->height());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        kept = d->width();
        d->reject();
    });
    FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить PDF"), QString(), QStringLiteral("PDF файл (*.pdf)"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.date, date);
    QVERIFY2(seen.dateWidth >= seen.dateNeeds, qPrintable(QStringLiteral("%1 < %2").arg(seen.dateWidth).arg(seen.dateNeeds)));
    QVERIFY2(seen.dateRight <= seen.room, qPrintable(QStringLiteral("ends at %1 of %2").arg(seen.dateRight).arg(seen.room)));
    QCOMPARE(kept, narrowed);
}

void TestFileDialogs::firstDialog_opensInTheFolderThePrintPreviewsKept_data()
{
    QTest::addColumn<bool>("pdfKept");
    QTest::addColumn<bool>("xlsKept");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("opensIn");
    QTest::newRow("PDF") << true << true << "PDF файл (*.pdf)" << "pdf";
    QTest::newRow("XLS") << true << true << "XLS файл (*.xlsx)" << "xls";
    QTest::newRow("PDF, only the spreadsheets' kept") << false << true << "PDF файл (*.pdf)" << "xls";
    QTest::newRow("XLS, only the PDFs' kept") << true << false << "XLS файл (*.xlsx)" << "pdf";
    QTest::newRow("an image, both kept") << true << true << "*.png" << "pdf";
    QTest::newRow("neither kept") << false << false << "PDF файл (*.pdf)" << "documents";
}

// A track that saved from the print previews before the program kept one folder for every
// dialog: the first dialog opens where the previews kept their files (a folder that is gone is
// passed over); once a file is chosen, where that was.
void TestFileDialogs::firstDialog_opensInTheFolderThePrintPreviewsKept()
{
    QFETCH(bool, pdfKept);
    QFETCH(bool, xlsKept);
    QFETCH(QString, filter);
    QFETCH(QString, opensIn);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdfs = dir.filePath(QStringLiteral("Протоколы PDF"));
    const QString sheets = dir.filePath(QStringLiteral("Таблицы"));
    QVERIFY(QDir().mkpath(pdfs) && QDir().mkpath(sheets));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    {
        // The print plug-in's store as an earlier version left it.
        QSettings print(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
        print.setValue(QStringLiteral("lastSavePDFDir"), pdfKept ? pdfs : dir.filePath(QStringLiteral("gone")));
        print.setValue(QStringLiteral("lastSaveXLSDir"), xlsKept ? sheets : QString());
        print.setValue(QStringLiteral("selectedTemplate"), QStringLiteral("default"));
        print.sync();
        QCOMPARE(print.status(), QSettings::NoError);
    }
    const QString expected = opensIn == QLatin1String("pdf") ? pdfs : opensIn == QLatin1String("xls") ? sheets : documents;

    Seen first;
    onNextDialog(QString(), &first, [](QFileDialog *d) { typeAndPress(d, QStringLiteral("first")); });
    const QString chosen = FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QString(), filter);
    QVERIFY(first.shown);
    QCOMPARE(first.folder, expected);
    QCOMPARE(QFileInfo(chosen).absolutePath(), expected);

    // The folder chosen in is the next one's, for every type; the previews' folders no longer count.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    Seen moved;
    onNextDialog(QString(), &moved, [elsewhere](QFileDialog *d) { typeAndPress(d, elsewhere + QStringLiteral("/second")); });
    FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QString(), QStringLiteral("XLS файл (*.xlsx)"));
    Seen then;
    onNextDialog(QString(), &then, [](QFileDialog *d) { d->reject(); });
    FileDialogs::saveFileName(nullptr, QStringLiteral("Сохранить"), QString(), QStringLiteral("PDF файл (*.pdf)"));
    QVERIFY(then.shown);
    QCOMPARE(then.folder, elsewhere);
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
