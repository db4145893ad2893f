// The shared file writer on a small disk of the test's own, the once-only report of a failed
// write, and how a damaged file is read and moved aside.
#include "damagedfile.h"
#include "safefile.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Each test gets an empty folder from init, changes files through SafeFile, FileWriteReport or
// DamagedFile, and reads the result back from the disk, so it checks what was stored as well as
// what a call returned. Tests about a full disk first store good content while there is room, then
// call SmallDisk::fill. cleanup makes the room again.
class TestSafeFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void write_fullDiskKeepsOldFileWhole_data();
    void write_fullDiskKeepsOldFileWhole();
    void write_streamedFailureIsKeptUntilCommit();
    void report_toldOnceUntilWrittenAgain();
    void readArray_keepsRecordsBeforeTheCut_data();
    void readArray_keepsRecordsBeforeTheCut();
    void setAside_movesUnderFreeDamagedName();
    void setAside_reportKeptForALaterStartUntilTold();

private:
    // init and cleanup delete this folder with all that is in it, so it must never point at
    // anything a test does not own.
    QString folder() const { return QDir::homePath() + QStringLiteral("/files"); }
    QStringList leftovers() const;
};

void TestSafeFile::init()
{
    // Free names for damaged files depend on what is already there, so a file left by an earlier
    // run would turn an expected name into one ending in "_2".
    QDir(folder()).removeRecursively();
    QVERIFY(QDir().mkpath(folder()));
}

void TestSafeFile::cleanup()
{
    // A failed check returns from a test at once, skipping any release of its own, so the disk is
    // freed here before the next init has to make its folder.
    SmallDisk::release();
    QDir(folder()).removeRecursively();
}

QStringList TestSafeFile::leftovers() const
{
    // Hidden files are listed too, so that a temporary file whose name starts with a dot counts as
    // left behind.
    return QDir(folder()).entryList(QDir::Files | QDir::Hidden);
}

void TestSafeFile::write_fullDiskKeepsOldFileWhole_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("written");
    // Small content is the case QSaveFile lost: it sat in the buffer until commit.
    QTest::newRow("room, small") << false << 300 << true;
    QTest::newRow("room, large") << false << 300000 << true;
    QTest::newRow("full, small") << true << 300 << false;
    // 300000 bytes are more than the file buffer holds, so here the disk can refuse while the data
    // is still being written, not just at the final flush.
    QTest::newRow("full, large") << true << 300000 << false;
}

void TestSafeFile::write_fullDiskKeepsOldFileWhole()
{
    LAPVANE_NEEDS_SMALL_DISK();
    QFETCH(bool, full);
    QFETCH(int, size);
    QFETCH(bool, written);
    const QString path = folder() + QStringLiteral("/state.json");
    // 600 bytes of other text than the new content, which has 300 or 300000 bytes of 'n': a file
    // cut short, or a mix of the two, equals neither.
    const QByteArray old = QByteArray("old content\n").repeated(50);
    // This write has to come before the disk is filled, as it needs room itself.
    QVERIFY(SafeFile::write(path, old));
    if (full)
        QVERIFY(SmallDisk::fill());

    const QByteArray fresh(size, 'n');
    QString error;
    QCOMPARE(SafeFile::write(path, fresh, &error), written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), written ? fresh : old);
    // The error text must be set exactly when the write failed: empty for the rows with room,
    // filled for the full ones.
    QCOMPARE(error.isEmpty(), written);
    if (!written)
        QVERIFY2(error.contains(QStringLiteral("No space")), qPrintable(error));
    // Nothing is left beside it, whatever happened.
    QCOMPARE(leftovers(), QStringList{QStringLiteral("state.json")});
}

void TestSafeFile::write_streamedFailureIsKeptUntilCommit()
{
    LAPVANE_NEEDS_SMALL_DISK();
    const QString path = folder() + QStringLiteral("/run.json");
    QVERIFY(SafeFile::write(path, "{}"));
    SafeFile file(path);
    QVERIFY(file.open());
    QVERIFY(file.write(QByteArray(1000, 'a')));
    // The disk fills up after the file was opened and 1000 bytes were accepted, so the failure
    // falls in the middle of the stream.
    QVERIFY(SmallDisk::fill());
    // A writer that streams may ignore one write's result: commit still refuses.
    for (int i = 0; i < 20; ++i)
        file.write(QByteArray(64 * 1024, 'b'));
    QVERIFY(!file.commit());
    QVERIFY(!file.errorString().isEmpty());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{}"));
    // file is still in scope here, so the temporary file must be gone once commit has refused,
    // without waiting for the destructor.
    QCOMPARE(leftovers(), QStringList{QStringLiteral("run.json")});
}

void TestSafeFile::report_toldOnceUntilWrittenAgain()
{
    LAPVANE_NEEDS_SMALL_DISK();
    const QString path = folder() + QStringLiteral("/tickets.state");
    QJsonObject report;
    QVERIFY(FileWriteReport::write(path, "one\n", &report));
    // A write that succeeds leaves the report empty; callers can take a filled one as something to
    // tell.
    QVERIFY(report.isEmpty());

    QVERIFY(SmallDisk::fill());
    QVERIFY(!FileWriteReport::write(path, "two\n", &report));
    QCOMPARE(report.value("file").toString(), QFileInfo(path).absoluteFilePath());
    QVERIFY(report.value("error").toString().contains(QStringLiteral("No space")));
    QVERIFY(report.value("message").toString().contains(path));
    // The retry at the next change fails as well: the operator was told already.
    report = QJsonObject();
    // The report was emptied just before, so finding it still empty shows that this second failure
    // added nothing, though the call itself still returns false.
    QVERIFY(!FileWriteReport::write(path, "three\n", &report));
    QVERIFY(report.isEmpty());

    SmallDisk::release();
    // Success is silent, but it ends the run of failures for this path, and that is what lets the
    // failure of "five" be reported below.
    QVERIFY(FileWriteReport::write(path, "four\n", &report));
    QVERIFY(report.isEmpty());
    // A new failure after a good write is news again.
    QVERIFY(SmallDisk::fill());
    QVERIFY(!FileWriteReport::write(path, "five\n", &report));
    QVERIFY(!report.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The last good write stands: "two", "three" and "five" all failed and left no trace in the
    // file.
    QCOMPARE(file.readAll(), QByteArray("four\n"));
}

void TestSafeFile::readArray_keepsRecordsBeforeTheCut_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("whole");
    // The first record has a comma, escaped quotes and a bracket inside a string, and the second
    // has a nested list, so a reader that merely looks for brackets or commas would end a record
    // in the wrong place.
    const QByteArray list = QJsonDocument(QJsonArray{QJsonObject{{"token", "a"}, {"name", "x, \"y\" ]"}},
                                                     QJsonObject{{"token", "b"}, {"list", QJsonArray{1, 2}}},
                                                     QJsonObject{{"token", "c"}}})
                                .toJson(QJsonDocument::Indented);
    QTest::newRow("whole") << list << 3 << true;
    QTest::newRow("empty list") << QByteArray("[\n]\n") << 0 << true;
    // QJsonObject writes its keys sorted, so "list" comes before "token" and the cut falls just
    // after the second record's opening brace. Only the first record is complete.
    QTest::newRow("cut in the second record") << list.left(list.indexOf("\"list\"")) << 1 << false;
    // Twenty characters before "c" lie before the third record's opening brace: 17 for the
    // indented key, one line break, the brace and one space. The text ends after the comma that
    // follows the second record.
    QTest::newRow("cut after the second record") << list.left(list.indexOf("\"c\"") - 20) << 2 << false;
    QTest::newRow("closing bracket missing") << list.left(list.lastIndexOf(']')) << 3 << false;
    // No bytes at all is damage, unlike the written-out empty list above, which also gives no
    // records but no problem.
    QTest::newRow("empty file") << QByteArray() << 0 << false;
    QTest::newRow("zeros") << QByteArray(64, '\0') << 0 << false;
    QTest::newRow("not a list") << QByteArray("{\"token\": \"a\"}") << 0 << false;
    // Reading stops at the first bad record: the third is well formed, yet only one is kept.
    QTest::newRow("bad second record") << QByteArray("[{\"token\":\"a\"},{\"b\":},{\"c\":3}]") << 1 << false;
}

void TestSafeFile::readArray_keepsRecordsBeforeTheCut()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kept);
    QFETCH(bool, whole);
    QString problem;
    const QJsonArray read = DamagedFile::readArray(text, &problem);
    QCOMPARE(read.size(), kept);
    // The problem text alone tells a whole list from a damaged one, as the count can be the same:
    // 3 for "whole" and for the missing bracket.
    QCOMPARE(problem.isEmpty(), whole);
    if (kept > 0)
        QCOMPARE(read.first().toObject().value("token").toString(), QStringLiteral("a"));
}

void TestSafeFile::setAside_movesUnderFreeDamagedName()
{
    const QString path = folder() + QStringLiteral("/operators.state");
    const QDateTime at(QDate(2026, 3, 29), QTime(2, 30, 5));
    const QString first = path + QStringLiteral("_damaged_2026-03-29_02-30-05");
    // Both rounds pass the same time. The first finds the plain name free; its file stays there,
    // so the second has to get "_2" and must not overwrite it.
    for (const QString &expected : {first, first + QStringLiteral("_2")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{\"token\":");
        file.close();
        const QJsonObject report = DamagedFile::setAside(path, QStringLiteral("cut short"), 0, at);
        QCOMPARE(report.value("movedTo").toString(), expected);
        QVERIFY(!QFileInfo::exists(path));
        QFile moved(expected);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray("[{\"token\":"));
        QVERIFY(report.value("message").toString().contains(expected));
    }
}

// Until a file set aside is told, its report waits beside it for a later start; told, it goes.
// A copy kept by a start that died before it replaced the file serves the next start again.
void TestSafeFile::setAside_reportKeptForALaterStartUntilTold()
{
    const QString path = folder() + QStringLiteral("/payments.journal");
    // A new file in its place, as the journal is replaced (the copy may be a second name of the old one).
    auto put = [&path](const QByteArray &bytes) {
        // Truncating in place would also change a copy that is a hard link to the same file.
        // Removing the name first leaves the copy's bytes alone.
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    auto copies = [&path] {
        return QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + QStringLiteral("_damaged_*")}, QDir::Files);
    };
    // Gives "event|file name" for each waiting report, in the order unreported returns them. One
    // report without the earlierStart mark replaces the whole list with "not marked", so the
    // comparison fails.
    auto told = [&path] {
        QStringList movedTo;
        for (const DamagedFile::Unreported &u : DamagedFile::unreported(path)) {
            if (!u.report.value("earlierStart").toBool())
                return QStringList{QStringLiteral("not marked")};
            movedTo << u.event + QLatin1Char('|') + QFileInfo(u.report.value("movedTo").toString()).fileName();
        }
        return movedTo;
    };
    QVERIFY(put("garbled\n"));
    const QJsonObject first = DamagedFile::copyAside(path, QStringLiteral("1 line"), 0, QDateTime(QDate(2026, 3, 29), QTime(2, 30, 5)),
                                                     {{"unreadable", 1}}, QLatin1String(DamagedFile::event));
    const QString firstName = QFileInfo(first.value("movedTo").toString()).fileName();
    QCOMPARE(firstName, QStringLiteral("payments.journal_damaged_2026-03-29_02-30-05"));
    QCOMPARE(told(), QStringList{"state_file_damaged|" + firstName});
    QCOMPARE(DamagedFile::unreported(path).first().report.value("unreadable").toInt(), 1);

    // The start died before it replaced the file: the next one finds the same bytes.
    const QJsonObject again = DamagedFile::copyAside(path, QStringLiteral("1 line"), 0, QDateTime(QDate(2026, 3, 29), QTime(2, 31, 0)),
                                                     {}, QLatin1String(DamagedFile::event));
    // The same bytes a minute later give back the 02-30-05 name, not a 02-31-00 one, and there is
    // still one copy and one waiting report.
    QCOMPARE(again.value("movedTo").toString(), first.value("movedTo").toString());
    QCOMPARE(copies(), QStringList{firstName});
    QCOMPARE(told(), QStringList{"state_file_damaged|" + firstName});

    // Other bytes get a copy of their own.
    QVERIFY(put("torn"));
    const QJsonObject torn = DamagedFile::copyAside(path, QStringLiteral("torn"), 0, QDateTime(QDate(2026, 3, 29), QTime(2, 32, 0)),
                                                    {}, QLatin1String(DamagedFile::tornEvent));
    const QString tornName = QFileInfo(torn.value("movedTo").toString()).fileName();
    QCOMPARE(copies().size(), 2);
    QCOMPARE(told(), (QStringList{"state_file_damaged|" + firstName, "state_file_torn|" + tornName}));

    // The second call's report settles the record made by the first, since both name the same
    // copy. The torn one keeps waiting.
    DamagedFile::reported(again);
    QCOMPARE(told(), QStringList{"state_file_torn|" + tornName});
    DamagedFile::reported(torn);
    QCOMPARE(told(), QStringList());
    // Telling a report removes only its record; the copies stay for the operator.
    QCOMPARE(copies().size(), 2);

    // A record whose file never went aside (a crash between the two) is dropped.
    QFile record(folder() + QStringLiteral("/.payments.journal_damaged_2026-03-29_02-40-00.unreported"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write(QJsonDocument(QJsonObject{{"event", "state_file_damaged"},
                                           {"report", QJsonObject{{"movedTo", path + "_damaged_2026-03-29_02-40-00"}}}})
                     .toJson());
    record.close();
    // Asking for the reports is also what deletes the stale record, so this call must come before
    // the check that it is gone.
    QCOMPARE(told(), QStringList());
    QVERIFY(!record.exists());
}

LAPVANE_SMALL_DISK_MAIN(TestSafeFile, 2048)
#include "tst_safefile.moc"
