#ifndef SMALLDISK_H
#define SMALLDISK_H

#include <QString>
#include <QtTest>

// A small file system of the test's own: a tmpfs mounted in a mount namespace of the test
// process (a user namespace too when not root, as "unshare -Urm" does), with HOME inside it,
// so a test can fill the disk and see what every writer does with a full one.
namespace SmallDisk {

// Called first in main, before any thread exists. False (see why()) when the system allows
// no namespace; the test then runs on the ordinary HOME and the full-disk cases skip.
bool enter(int sizeKb);
QString why();
bool active();

// Takes every free byte of the small disk (or of the file system holding the folder dir) with
// a filler file; release() gives them all back.
bool fill(QString *error = nullptr, const QString &dir = QString());
void release();

// One more tmpfs of sizeKb on dir (made when missing), so that one folder can be filled while
// the rest of HOME keeps room. It stays until the process ends.
bool mountSmall(const QString &dir, int sizeKb);

} // namespace SmallDisk

// QTEST_MAIN on a small disk of sizeKb.
#define LAPVANE_SMALL_DISK_MAIN(TestObject, sizeKb) \
    int main(int argc, char *argv[]) \
    { \
        SmallDisk::enter(sizeKb); \
        QTEST_MAIN_IMPL(TestObject) \
    }

// QTEST_GUILESS_MAIN on a small disk of sizeKb.
#define LAPVANE_SMALL_DISK_GUILESS_MAIN(TestObject, sizeKb) \
    int main(int argc, char *argv[]) \
    { \
        SmallDisk::enter(sizeKb); \
        QCoreApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }

// Skips the calling test function when there is no small disk.
#define LAPVANE_NEEDS_SMALL_DISK() \
    do { \
        if (!SmallDisk::active()) \
            QSKIP(qPrintable(QStringLiteral("no small disk: ") + SmallDisk::why())); \
    } while (false)

#endif // SMALLDISK_H
