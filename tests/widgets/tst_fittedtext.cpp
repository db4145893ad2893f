// Texts of fixed printed layouts in their boxes: shrunk to fit, never below the legible size,
// then wrapped; checked on the painted pixels.
#include "fittedtext.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// The columns of the image's rows [top, bottom) that hold any ink.
QPair<int, int> inkColumns(const QImage &image, int top, int bottom)
{
    int left = image.width();
    int right = -1;
    for (int y = qMax(0, top); y < qMin(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return {left, right};
}

int inkBottom(const QImage &image)
{
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return y;
    return -1;
}

} // namespace

class TestFittedText : public QObject
{
    Q_OBJECT
private slots:
    void draw_staysInItsBox_data();
    void draw_staysInItsBox();
};

void TestFittedText::draw_staysInItsBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<bool>("wraps");
    // A ticket's title is set at a tenth of the paper's width in a box of nine tenths of it.
    QTest::newRow("title, 58 mm receipt") << QStringLiteral("Посадочный талон") << 219 << false;
    QTest::newRow("title, 80 mm receipt") << QStringLiteral("Посадочный талон") << 302 << false;
    QTest::newRow("title, A4 sheet") << QStringLiteral("Посадочный талон") << 794 << false;
    QTest::newRow("English title") << QStringLiteral("Boarding ticket") << 302 << false;
    QTest::newRow("long caption wraps at the legible size")
        << QStringLiteral("Картинг-центр «Большой круг» приглашает на вечерние заезды") << 219 << true;
}

void TestFittedText::draw_staysInItsBox()
{
    QFETCH(QString, text);
    QFETCH(int, pageWidth);
    QFETCH(bool, wraps);
    QImage image(pageWidth, pageWidth, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(pageWidth / 10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const qreal line = QFontMetricsF(font).height();
    const QRectF box(0.05 * pageWidth, 0, 0.9 * pageWidth, line);
    const int legible = qMax(8, pageWidth / 40);
    const qreal used = FittedText::draw(&painter, box, Qt::AlignCenter, text, legible);
    QCOMPARE(painter.font(), font);
    painter.end();

    const QPair<int, int> ink = inkColumns(image, 0, image.height());
    QVERIFY2(ink.second >= 0, "nothing drawn");
    QVERIFY2(ink.first >= qFloor(box.left()) && ink.second <= qCeil(box.right()),
             qPrintable(QStringLiteral("ink from %1 to %2, box %3..%4").arg(ink.first).arg(ink.second).arg(box.left()).arg(box.right())));
    QVERIFY(inkBottom(image) <= used + 1);
    QVERIFY(used >= line);
    // Wrapped only when even the legible size is too wide: then on more than one line.
    QFont smallest = font;
    smallest.setPixelSize(legible);
    QCOMPARE(QFontMetricsF(smallest).horizontalAdvance(text) > box.width(), wraps);
    if (wraps)
        QVERIFY(inkBottom(image) > QFontMetricsF(smallest).height() * 1.5);
    // Shrunk no further than needed and never below the legible size.
    const int size = FittedText::pixelSizeToFit(font, text, box.width(), legible);
    QVERIFY(size >= legible);
    if (!wraps) {
        QFont f = font;
        f.setPixelSize(size);
        QVERIFY(QFontMetricsF(f).horizontalAdvance(text) <= box.width());
    }
}

QTEST_MAIN(TestFittedText)
#include "tst_fittedtext.moc"
