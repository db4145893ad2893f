/*
 * Checks the time box and the invertible integer box by sending keys and comparing value, text and
 * cursor. The time box holds milliseconds and shows them as hours, minutes, seconds and
 * thousandths; the cursor position picks the field that a step changes. Stepping stops at zero,
 * while typed text may give a negative time. The conversions between text and milliseconds are
 * also tested alone, without a box.
 */
#include "qinvertiblespinbox.h"
#include "qtimespinbox.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Gives the test the spin box's own line edit, as the user types into it.
class TimeBox : public QTimeSpinBox
{
public:
    using QTimeSpinBox::lineEdit;
    // stepEnabled is protected in the base class, so this forwards it to the test.
    StepEnabled enabledSteps() const { return stepEnabled(); }
};
}

class TestSpinBoxes : public QObject
{
    Q_OBJECT
private slots:
    void time_newBoxShowsZero();
    void time_arrowsStepFieldUnderCursor_data();
    void time_arrowsStepFieldUnderCursor();
    void time_pageUpStepsOneUnit();
    void time_typedTextParsed_data();
    void time_typedTextParsed();
    void time_textForms_data();
    void time_textForms();
    void time_setValueKeepsCursorAndSignals();
    void invertible_data();
    void invertible();
};

void TestSpinBoxes::time_newBoxShowsZero()
{
    TimeBox box;
    QCOMPARE(box.text(), QStringLiteral("000:00:00.000"));
    // In "000:00:00.000" position 8 lies between the two digits of the seconds, so a new box steps
    // by whole seconds.
    QCOMPARE(box.lineEdit()->cursorPosition(), 8);
    QCOMPARE(box.value(), 0);
    QSignalSpy changed(&box, &QTimeSpinBox::textChanged);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.text(), QStringLiteral("000:00:01.000"));
    QCOMPARE(box.value(), 1000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.lineEdit()->cursorPosition(), 8);
}

// Positions up to 3 mean hours, 4 and 5 minutes, 9 seconds, 11 and 13 tenths. Tenths step by 100
// ms, so 1050 becomes 950. A step that would pass zero stops there: 30000 - 60000 gives 0.
void TestSpinBoxes::time_arrowsStepFieldUnderCursor_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("hours up") << qint64(0) << 2 << int(Qt::Key_Up) << "001:00:00.000";
    QTest::newRow("hours down clamps at zero") << qint64(0) << 2 << int(Qt::Key_Down) << "000:00:00.000";
    QTest::newRow("colon belongs to hours") << qint64(0) << 3 << int(Qt::Key_Up) << "001:00:00.000";
    QTest::newRow("minutes up") << qint64(0) << 5 << int(Qt::Key_Up) << "000:01:00.000";
    QTest::newRow("minutes down below zero") << qint64(30000) << 4 << int(Qt::Key_Down) << "000:00:00.000";
    QTest::newRow("seconds down") << qint64(61000) << 9 << int(Qt::Key_Down) << "000:01:00.000";
    QTest::newRow("tenths at the end") << qint64(0) << 13 << int(Qt::Key_Up) << "000:00:00.100";
    QTest::newRow("tenths inside fraction") << qint64(1050) << 11 << int(Qt::Key_Down) << "000:00:00.950";
    QTest::newRow("minute carries") << qint64(59 * 60000) << 5 << int(Qt::Key_Up) << "001:00:00.000";
}

void TestSpinBoxes::time_arrowsStepFieldUnderCursor()
{
    QFETCH(qint64, start);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(QString, text);
    TimeBox box;
    box.setValue(start);
    box.lineEdit()->setCursorPosition(cursor);
    QTest::keyClick(&box, Qt::Key(key));
    QCOMPARE(box.text(), text);
    // The cursor stays put after a step, so repeated presses keep changing the same field.
    QCOMPARE(box.lineEdit()->cursorPosition(), cursor);
}

// Page Up adds one minute here, not the ten steps usual for a spin box. A step of 0 changes
// nothing, and going down from one minute ends at 0.
void TestSpinBoxes::time_pageUpStepsOneUnit()
{
    TimeBox box;
    box.lineEdit()->setCursorPosition(5);
    QTest::keyClick(&box, Qt::Key_PageUp);
    QCOMPARE(box.value(), 60000);
    box.stepBy(0);
    QCOMPARE(box.value(), 60000);
    box.stepBy(-7);
    QCOMPARE(box.value(), 0);
}

void TestSpinBoxes::time_typedTextParsed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("value");
    QTest::newRow("full") << "000:05:30.250" << qint64(330250);
    QTest::newRow("incomplete keeps value") << "000:05" << qint64(4321);
    // The digits after the point are read as a whole number of milliseconds, so ".5" is 5 ms and
    // not half a second.
    QTest::newRow("short fraction counts ms") << "0:0:01.5" << qint64(1005);
    QTest::newRow("field sign") << "000:-1:00.000" << qint64(-60000);
    QTest::newRow("more hours") << "1234:00:00.000" << qint64(1234) * 3600000;
    // 600 hours are 2160000000 ms, more than a signed 32-bit integer holds, so the value must stay
    // 64 bits wide all the way.
    QTest::newRow("beyond 32 bits") << "600:00:00.000" << qint64(2160000000);
    // A leading minus covers the whole time: -(3600000 + 500) = -3600500. In the "field sign" row
    // the minus stands inside and applies to the minutes.
    QTest::newRow("negative time") << "-001:00:00.500" << qint64(-3600500);
    QTest::newRow("absurd field ignored") << "99999999999:00:00.000" << qint64(4321);
    QTest::newRow("garbage") << "abc" << qint64(4321);
}

void TestSpinBoxes::time_typedTextParsed()
{
    QFETCH(QString, typed);
    QFETCH(qint64, value);
    TimeBox box;
    // A start value other than zero shows whether unreadable text kept the old value or reset it.
    box.setValue(4321);
    QSignalSpy changed(&box, &QTimeSpinBox::textChanged);
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), typed);
    QCOMPARE(box.value(), value);
    QCOMPARE(box.text(), typed); // the typed text stays as typed
    QVERIFY(changed.count() >= 1);
}

void TestSpinBoxes::time_textForms_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "000:00:00.000";
    QTest::newRow("mixed") << qint64(3723004) << "001:02:03.004";
    QTest::newRow("many hours") << qint64(1000) * 3600000 << "1000:00:00.000";
    QTest::newRow("negative") << qint64(-1500) << "-000:00:01.500";
}

// Converts to text and back, so both directions must agree on padding and sign. For -1500 the
// minus stands before the hours, although they are zero.
void TestSpinBoxes::time_textForms()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(QTimeSpinBox::textFromMsecs(value), text);
    qint64 back = 0;
    QVERIFY(QTimeSpinBox::msecsFromText(text, &back));
    QCOMPARE(back, value);
}

void TestSpinBoxes::time_setValueKeepsCursorAndSignals()
{
    TimeBox box;
    box.lineEdit()->setCursorPosition(4);
    QSignalSpy changed(&box, &QTimeSpinBox::textChanged);
    // 90061001 ms is 25 h, 1 min, 1 s and 1 ms; hours run on past 24 instead of turning into days.
    box.setValue(90061001);
    QCOMPARE(box.text(), QStringLiteral("025:01:01.001"));
    QCOMPARE(box.lineEdit()->cursorPosition(), 4);
    // One setValue gives one signal, and it carries the new text.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("025:01:01.001"));
    // Both arrows stay enabled, also at zero.
    box.setValue(0);
    QCOMPARE(box.enabledSteps(), QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled);
}

void TestSpinBoxes::invertible_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("inverted up lowers") << true << 5 << int(Qt::Key_Up) << 4;
    QTest::newRow("inverted down raises") << true << 5 << int(Qt::Key_Down) << 6;
    // Page Up moves ten steps, and inversion turns them downwards: 50 becomes 40.
    QTest::newRow("inverted page up") << true << 50 << int(Qt::Key_PageUp) << 40;
    QTest::newRow("plain up") << false << 5 << int(Qt::Key_Up) << 6;
    QTest::newRow("inverted up at minimum stays") << true << 1 << int(Qt::Key_Up) << 1;
    QTest::newRow("inverted down at maximum stays") << true << 99 << int(Qt::Key_Down) << 99;
}

// Sends one key to a box limited to 1..99. Inversion swaps the direction of the keys but not the
// limits: Up stops at 1 and Down at 99.
void TestSpinBoxes::invertible()
{
    QFETCH(bool, inverted);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    QInvertibleSpinBox box;
    box.setRange(1, 99);
    box.inverted = inverted;
    box.setValue(start);
    QTest::keyClick(&box, Qt::Key(key));
    QCOMPARE(box.value(), expected);
}

QTEST_MAIN(TestSpinBoxes)
#include "tst_spinboxes.moc"
