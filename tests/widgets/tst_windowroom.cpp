// Where a window goes on its screen: inside the screen's available part with its frame, as
// large as it was unless that passes the room, never below its least size; a small dialog wide
// enough for its title.
#include "windowroom.h"

#include <QInputDialog>
#include <QStyle>
#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

class TestWindowRoom : public QObject
{
    Q_OBJECT
private slots:
    void room_availablePartLessTheFrame_data();
    void room_availablePartLessTheFrame();
    void fitted_insideAsLargeAsItMayBe_data();
    void fitted_insideAsLargeAsItMayBe();
    void keeper_smallDialogShowsItsTitle_data();
    void keeper_smallDialogShowsItsTitle();
};

void TestWindowRoom::room_availablePartLessTheFrame_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("room");
    // A laptop with the panel at the bottom, a title bar and thin borders.
    QTest::newRow("1366x768, panel, frame") << QRect(0, 0, 1366, 740) << QRect(0, 0, 1366, 768) << QMargins(1, 29, 1, 1)
                                            << QRect(1, 29, 1364, 710);
    // The second screen to the right, its panel at the top.
    QTest::newRow("second screen") << QRect(1366, 32, 1920, 1048) << QRect(1366, 0, 1920, 1080) << QMargins()
                                   << QRect(1366, 32, 1920, 1048);
    // Smaller than the smallest screen the forms are made for: counted as that one.
    QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << QMargins(2, 2, 2, 2) << QRect(0, 0, 1366, 768);
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1000) << QRect(0, 0, 1280, 1024) << QMargins(1, 29, 1, 1)
                               << QRect(0, 29, 1366, 970);
}

void TestWindowRoom::room_availablePartLessTheFrame()
{
    QFETCH(QRect, available);
    QFETCH(QRect, screen);
    QFETCH(QMargins, frame);
    QFETCH(QRect, room);
    QCOMPARE(WindowRoom::room(available, screen, frame), room);
}

void TestWindowRoom::fitted_insideAsLargeAsItMayBe_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QRect>("fitted");
    QTest::newRow("inside stays") << QRect(100, 50, 1000, 600) << QSize(900, 500) << QRect(100, 50, 1000, 600);
    QTest::newRow("the form's own size") << QRect(0, 0, 1374, 735) << QSize(1256, 600) << QRect(0, 0, 1366, 735);
    QTest::newRow("grown with the font") << QRect(0, 0, 1513, 800) << QSize(1300, 700) << QRect(0, 0, 1366, 740);
    QTest::newRow("past the right edge") << QRect(600, 300, 1200, 700) << QSize(900, 500) << QRect(166, 40, 1200, 700);
    QTest::newRow("above and left") << QRect(-50, -20, 800, 600) << QSize(400, 300) << QRect(0, 0, 800, 600);
    // Its least size needs more than the room: from the room's corner, as small as it may be.
    QTest::newRow("least larger") << QRect(200, 100, 1600, 900) << QSize(1400, 760) << QRect(0, 0, 1400, 760);
}

void TestWindowRoom::fitted_insideAsLargeAsItMayBe()
{
    QFETCH(QRect, geometry);
    QFETCH(QSize, least);
    QFETCH(QRect, fitted);
    QCOMPARE(WindowRoom::fitted(geometry, least, QRect(0, 0, 1366, 740)), fitted);
}

void TestWindowRoom::keeper_smallDialogShowsItsTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::newRow("password") << QStringLiteral("Пароль администратора") << QStringLiteral("Пароль");
    QTest::newRow("code size") << QStringLiteral("Размер QR кода") << QStringLiteral("Размер, пикс.");
    QTest::newRow("count") << QStringLiteral("Ввод параметра") << QStringLiteral("Кол-во");
    QTest::newRow("english") << QStringLiteral("Administrator password") << QStringLiteral("Password");
}

// A question of one field, as the program asks it: once shown, as wide as its title in a bold
// face with a title bar's icon and three buttons beside it.
void TestWindowRoom::keeper_smallDialogShowsItsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, label);
    WindowRoom::Keeper keeper;
    qApp->installEventFilter(&keeper);
    QInputDialog dialog;
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    qApp->removeEventFilter(&keeper);
    QFont bold = dialog.font();
    bold.setBold(true);
    const int bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    const int needs = QFontMetrics(bold).horizontalAdvance(title) + 4 * bar;
    QVERIFY2(dialog.width() >= needs, qPrintable(QStringLiteral("%1 < %2").arg(dialog.width()).arg(needs)));
    // Not wider than the title asks.
    QVERIFY2(dialog.width() <= qMax(dialog.sizeHint().width(), WindowRoom::titleWidth(&dialog)), qPrintable(QString::number(dialog.width())));
}

QTEST_MAIN(TestWindowRoom)
#include "tst_windowroom.moc"
