/*
 * Drives the laps and time penalty dialogs through their child widgets and checks the penalty, the
 * signed change label and the offered comment. A typical test builds a fresh dialog, gives it a
 * result and a penalty, changes the spin box, and reads the outcome. The label counts from the
 * result, while the offered comment counts from the value the box opened at, so the two differ
 * when a penalty was already set. The offer is made when the comment field gains focus, so tests
 * move the focus before they read it.
 */
#include "carslistmodel.h"
#include "qinvertiblespinbox.h"
#include "qlapspenaltydialog.h"
#include "qtimepenaltydialog.h"
#include "qtimespinbox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace {

// Holds one dialog by value, so it is destroyed with the test's scope even when a failed check
// returns early. The competitor number 7 set here is the one the expected comments start with.
template <typename Dialog>
struct Shown
{
    Shown()
    {
        dialog.setCompetitorNum(QStringLiteral("7"));
        dialog.setCompetitorName(QStringLiteral("Ivanov"));
    }
    // Looks up a descendant by object name and type; a mismatch in either gives null. The template
    // keyword is required because the type of dialog depends on the template parameter. The names
    // are part of what these tests rely on, so renaming a widget in a dialog means changing them
    // here too.
    template <typename T>
    T *child(const char *name) const { return dialog.template findChild<T *>(QLatin1String(name)); }
    QPlainTextEdit *comments() const { return child<QPlainTextEdit>("teComments"); }
    QString delta() const { return child<QLabel>("lDeltaValue")->text(); }
    // Puts the focus into the comment field as the operator's click or Tab would.
    bool enterComments()
    {
        // A widget has the keyboard focus only in an active window, so the first visit shows the
        // dialog and waits for activation. Later visits in the same test skip this.
        if (!dialog.isVisible()) {
            dialog.show();
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                return false;
        }
        // The focus goes to the spin box first, because setting it on a field that already has it
        // sends no focus event and a second visit would test nothing. Looking for the base class
        // QAbstractSpinBox lets one lookup serve both dialogs.
        QWidget *elsewhere = dialog.template findChild<QAbstractSpinBox *>();
        elsewhere->setFocus(Qt::OtherFocusReason);
        comments()->setFocus(Qt::TabFocusReason);
        return comments()->hasFocus();
    }
    Dialog dialog;
};

using LapsDialog = Shown<QLapsPenaltyDialog>;
using TimeDialog = Shown<QTimePenaltyDialog>;

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without that ending. Column names and types there must match the QFETCH lines
// of the test.
class TestPenaltyDialogs : public QObject
{
    Q_OBJECT
private slots:
    void laps_form();
    void laps_deltaLabel_data();
    void laps_deltaLabel();
    void laps_prefill_data();
    void laps_prefill();
    void laps_noPrefillOverText();
    void laps_resetReturnsToResult();
    void laps_penaltyFromCutValue_data();
    void laps_penaltyFromCutValue();
    void laps_commentsDisabled();
    void laps_acceptReturnsOne();

    void time_form();
    void time_prefill_data();
    void time_prefill();
    void time_deltaLabel_data();
    void time_deltaLabel();
    void time_resetAndLaterFocus();

    void englishTranslation();
};

void TestPenaltyDialogs::laps_form()
{
    LapsDialog f;
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Пенализация"));
    QVERIFY(!(f.dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QInvertibleSpinBox *box = f.child<QInvertibleSpinBox>("sbLaps");
    QVERIFY(box);
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), 999999999);
    QCOMPARE(f.child<QLabel>("lResultCaption")->text(), QStringLiteral("Круги"));
    QCOMPARE(f.child<QPushButton>("pushButton")->text(), QStringLiteral("Сброс"));
    // With no focus policy, a click on the reset button leaves the focus where it was.
    QCOMPARE(f.child<QPushButton>("pushButton")->focusPolicy(), Qt::NoFocus);
    // Tab leaves the comment field instead of putting a tab character into the text.
    QVERIFY(f.comments()->tabChangesFocus());
    QCOMPARE(f.child<QLabel>("lCompetitorNum")->text(), QStringLiteral("7"));
    f.dialog.setResultCaption(QStringLiteral("Позиция"));
    QCOMPARE(f.child<QLabel>("lResultCaption")->text(), QStringLiteral("Позиция"));
    f.dialog.setInverted(true);
    QVERIFY(box->inverted);
    // The points type replaces the default range of 0 to 999999999, so that the box can go below
    // zero.
    f.dialog.setPenaltyType(QStringLiteral("pointsPenalty"));
    QCOMPARE(box->minimum(), -1000000);
    QCOMPARE(box->maximum(), 1000000);
}

// The rows start from a result of 12 and no penalty. An unchanged value shows an empty label, not
// "0".
void TestPenaltyDialogs::laps_deltaLabel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("delta");
    QTest::addColumn<qint64>("penalty");
    QTest::newRow("one more") << 13 << "+1" << qint64(1);
    QTest::newRow("two less") << 10 << "-2" << qint64(-2);
    QTest::newRow("unchanged") << 12 << "" << qint64(0);
}

// Sets the box directly and checks that label and penalty are both value minus result, as 10 - 12
// = -2, while getValue gives the box's value itself.
void TestPenaltyDialogs::laps_deltaLabel()
{
    QFETCH(int, value);
    QFETCH(QString, delta);
    QFETCH(qint64, penalty);
    LapsDialog f;
    f.dialog.setResult(12);
    f.dialog.setPenalty(0);
    f.child<QInvertibleSpinBox>("sbLaps")->setValue(value);
    QCOMPARE(f.delta(), delta);
    QCOMPARE(f.dialog.getPenalty(), penalty);
    QCOMPARE(f.dialog.getValue(), qint64(value));
}

void TestPenaltyDialogs::laps_prefill_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<qint64>("penalty");
    QTest::newRow("laps 12 to 10") << "laps" << 12 << int(Qt::Key_Down) << 2 << "№ 7: -2 кр. - " << qint64(-2);
    QTest::newRow("laps 12 to 13") << "laps" << 12 << int(Qt::Key_Up) << 1 << "№ 7: +1 кр. - " << qint64(1);
    // In the inverted box Down raises the number: 3 becomes 5, so the penalty is +2. The comment
    // turns the sign round and says -2, as a later position is a loss.
    QTest::newRow("position 3 to 5") << "positions" << 3 << int(Qt::Key_Down) << 2 << "№ 7: -2 поз. - " << qint64(2);
    QTest::newRow("position 3 to 2") << "positions" << 3 << int(Qt::Key_Up) << 1 << "№ 7: +1 поз. - " << qint64(-1);
    QTest::newRow("points 0 to -3") << "points" << 0 << int(Qt::Key_Down) << 3 << "№ 7: -3 очк. - " << qint64(-3);
    // The Left key moves the cursor but not the value. The change is then an empty text, which
    // leaves two spaces before the unit in the comment.
    QTest::newRow("no change") << "laps" << 12 << int(Qt::Key_Left) << 1 << "№ 7:  кр. - " << qint64(0);
}

// Steps the box by key presses, visits the comment field and checks the offered text together with
// the penalty. The mode must be set before the result, since it decides the range and the
// direction of the box.
void TestPenaltyDialogs::laps_prefill()
{
    QFETCH(QString, mode);
    QFETCH(int, result);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(QString, comment);
    QFETCH(qint64, penalty);
    LapsDialog f;
    if (mode == QLatin1String("positions")) {
        f.dialog.setRange(1, 99);
        f.dialog.setInverted(true);
    } else if (mode == QLatin1String("points")) {
        f.dialog.setPenaltyType(QStringLiteral("pointsPenalty"));
    }
    f.dialog.setResult(result);
    f.dialog.setPenalty(0);
    QInvertibleSpinBox *box = f.child<QInvertibleSpinBox>("sbLaps");
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(box, Qt::Key(key));
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), comment);
    // The cursor waits behind the offered text, so the operator can go on typing the reason.
    QCOMPARE(f.comments()->textCursor().position(), comment.size());
    QCOMPARE(f.dialog.getPenalty(), penalty);
}

// Text already in the field wins over the offer, even though the box has moved from 12 to 10.
void TestPenaltyDialogs::laps_noPrefillOverText()
{
    LapsDialog f;
    f.dialog.setResult(12);
    f.dialog.setPenalty(0);
    f.comments()->setPlainText(QStringLiteral("typed first"));
    f.child<QInvertibleSpinBox>("sbLaps")->setValue(10);
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), QStringLiteral("typed first"));
    // The offer was spent: an emptied field stays empty at the next visit.
    f.comments()->clear();
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), QString());
}

// Reset goes back to the result, not to the value the dialog opened at, so it also clears a
// penalty set earlier.
void TestPenaltyDialogs::laps_resetReturnsToResult()
{
    LapsDialog f;
    f.dialog.setResult(12);
    f.dialog.setPenalty(-2); // opens at 10
    QInvertibleSpinBox *box = f.child<QInvertibleSpinBox>("sbLaps");
    QCOMPARE(box->value(), 10);
    QCOMPARE(f.delta(), QStringLiteral("-2"));
    box->setValue(8);
    QTest::mouseClick(f.child<QPushButton>("pushButton"), Qt::LeftButton);
    QCOMPARE(box->value(), 12);
    QCOMPARE(f.dialog.getPenalty(), qint64(0));
    QCOMPARE(f.delta(), QString());
    QVERIFY(f.enterComments());
    // The comment counts from the opening value: 12 - 10 = +2, although the penalty is now 0 and
    // the label is empty.
    QCOMPARE(f.dialog.getComments(), QStringLiteral("№ 7: +2 кр. - "));
}

// The rows use a box limited to 0..20. In the first, 15 + 10 = 25 is cut to 20, which leaves a
// penalty of 20 - 15 = 5; in the second, 3 - 10 = -7 is cut to 0, which leaves -3.
void TestPenaltyDialogs::laps_penaltyFromCutValue_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("penalty");
    QTest::addColumn<int>("shown");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("cut to maximum") << 15 << 10 << 20 << qint64(5);
    QTest::newRow("cut to minimum") << 3 << -10 << 0 << qint64(-3);
    // The box already stands at the cut value, so it reports no change.
    QTest::newRow("result at maximum") << 20 << 5 << 20 << qint64(0);
}

// The range must be set before result and penalty, because the cut happens against the limits in
// force when the value is set. The penalty read back follows from what the box shows, not from
// what was asked for.
void TestPenaltyDialogs::laps_penaltyFromCutValue()
{
    QFETCH(int, result);
    QFETCH(int, penalty);
    QFETCH(int, shown);
    QFETCH(qint64, expected);
    LapsDialog f;
    f.dialog.setRange(0, 20);
    f.dialog.setResult(result);
    f.dialog.setPenalty(penalty);
    QCOMPARE(f.dialog.getValue(), qint64(shown));
    QCOMPARE(f.dialog.getPenalty(), expected);
    QCOMPARE(f.delta(), QLapsPenaltyDialog::signedText(expected));
}

// Disabling covers the field and its label, and leaves the penalty working: 7 - 5 = 2. The comment
// stays empty.
void TestPenaltyDialogs::laps_commentsDisabled()
{
    LapsDialog f;
    f.dialog.disableComments();
    QVERIFY(!f.comments()->isEnabled());
    QVERIFY(!f.child<QLabel>("lCommentsLabel")->isEnabled());
    f.dialog.setResult(5);
    f.dialog.setPenalty(0);
    f.child<QInvertibleSpinBox>("sbLaps")->setValue(7);
    QCOMPARE(f.dialog.getPenalty(), qint64(2));
    QCOMPARE(f.dialog.getComments(), QString());
}

// Callers can rely on 1 for OK and 0 for Cancel. The dialog is opened with open(), which returns
// at once; exec() would block before the test could click.
void TestPenaltyDialogs::laps_acceptReturnsOne()
{
    LapsDialog f;
    f.dialog.open();
    f.child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(f.dialog.result(), 1);
    f.dialog.open();
    f.child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(f.dialog.result(), 0);
}

void TestPenaltyDialogs::time_form()
{
    TimeDialog f;
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Пенализация"));
    QVERIFY(!(f.dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(f.child<QTimeSpinBox>("sbTimeValue"));
    QCOMPARE(f.child<QLabel>("label")->text(), QStringLiteral("Результат"));
    QCOMPARE(f.child<QLabel>("label_2")->text(), QStringLiteral("Комментарий"));
    // Penalty comes before result here, and the label must still end up empty.
    f.dialog.setPenalty(0);
    f.dialog.setResult(0);
    QCOMPARE(f.delta(), QString());
}

// Times are in milliseconds. In the third row the box opens at 65 + 30 = 95 s and 1:45 is typed:
// the comment says +10 from the opening value, the label +40 from the result. From the 90-second
// row on, a change written as minutes and seconds carries neither unit nor trailing dash.
void TestPenaltyDialogs::time_prefill_data()
{
    QTest::addColumn<qint64>("result");
    QTest::addColumn<qint64>("penalty");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("delta");
    QTest::newRow("1:05 to 1:10") << qint64(65000) << qint64(0) << "000:01:10.000" << "№ 7: +5 сек. - " << "+5";
    QTest::newRow("90 seconds: no unit") << qint64(65000) << qint64(0) << "000:02:35.000" << "№ 7: +1:30" << "+1:30";
    QTest::newRow("30 to 40 seconds") << qint64(65000) << qint64(30000) << "000:01:45.000" << "№ 7: +10 сек. - " << "+40";
    QTest::newRow("negative") << qint64(65000) << qint64(0) << "000:01:00.000" << "№ 7: -5 сек. - " << "-5";
}

void TestPenaltyDialogs::time_prefill()
{
    QFETCH(qint64, result);
    QFETCH(qint64, penalty);
    QFETCH(QString, typed);
    QFETCH(QString, comment);
    QFETCH(QString, delta);
    TimeDialog f;
    f.dialog.setPenalty(penalty); // either order works
    f.dialog.setResult(result);
    QTimeSpinBox *box = f.child<QTimeSpinBox>("sbTimeValue");
    QCOMPARE(box->value(), result + penalty);
    QLineEdit *edit = box->findChild<QLineEdit *>();
    // Selecting everything makes the typed keys replace the old time instead of being inserted
    // into it.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QCOMPARE(f.delta(), delta);
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), comment);
    QCOMPARE(f.comments()->textCursor().position(), comment.size());
    QCOMPARE(f.dialog.getValue(), box->value());
}

// Fractions of a second are written without trailing zeros: 2500 ms gives "+2.5", 125 ms gives
// "+0.125".
void TestPenaltyDialogs::time_deltaLabel_data()
{
    QTest::addColumn<qint64>("penalty");
    QTest::addColumn<QString>("delta");
    QTest::newRow("2.5 s") << qint64(2500) << "+2.5";
    QTest::newRow("125 ms") << qint64(125) << "+0.125";
    QTest::newRow("zero") << qint64(0) << "";
}

void TestPenaltyDialogs::time_deltaLabel()
{
    QFETCH(qint64, penalty);
    QFETCH(QString, delta);
    TimeDialog f;
    f.dialog.setResult(65000);
    f.dialog.setPenalty(penalty);
    QCOMPARE(f.delta(), delta);
    QCOMPARE(f.dialog.getPenalty(), penalty);
}

// The dialog opens at 65 + 10 = 75 s, reset brings it to 65 s and one step up to 66 s. The penalty
// is then 66 - 65 = 1 s, but the comment says 66 - 75 = -9 s. Once offered and deleted, the
// comment does not come back at the next visit.
void TestPenaltyDialogs::time_resetAndLaterFocus()
{
    TimeDialog f;
    f.dialog.setResult(65000);
    f.dialog.setPenalty(10000);
    QTest::mouseClick(f.child<QPushButton>("pushButton"), Qt::LeftButton);
    QCOMPARE(f.dialog.getPenalty(), qint64(0));
    QCOMPARE(f.dialog.getValue(), qint64(65000));
    QCOMPARE(f.delta(), QString());
    // Stepping the box (the cursor sits in the seconds) moves the penalty too.
    QTest::keyClick(f.child<QTimeSpinBox>("sbTimeValue"), Qt::Key_Up);
    QCOMPARE(f.dialog.getPenalty(), qint64(1000));
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), QStringLiteral("№ 7: -9 сек. - "));
    f.comments()->clear();
    QVERIFY(f.enterComments());
    QCOMPARE(f.dialog.getComments(), QString());
}

// The English build: forms, comment units and the kart list titles come from lapvane_en.qm.
void TestPenaltyDialogs::englishTranslation()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(LAPVANE_BIN_DIR "/translations/lapvane_en.qm")));
    // The translator is installed before any dialog is built, so that the forms take their texts
    // from it. The inner block destroys the widgets before it is removed again.
    QCoreApplication::installTranslator(&translator);
    {
        LapsDialog laps;
        QCOMPARE(laps.dialog.windowTitle(), QStringLiteral("Penalty"));
        QCOMPARE(laps.child<QLabel>("lResultCaption")->text(), QStringLiteral("Laps"));
        laps.dialog.setResult(12);
        laps.dialog.setPenalty(0);
        laps.child<QInvertibleSpinBox>("sbLaps")->setValue(10);
        QVERIFY(laps.enterComments());
        QCOMPARE(laps.dialog.getComments(), QStringLiteral("№ 7: -2 laps - "));

        TimeDialog time;
        QCOMPARE(time.child<QLabel>("label")->text(), QStringLiteral("Result"));
        time.dialog.setResult(65000);
        time.dialog.setPenalty(5000);
        // A later setPenalty moves the opening value too: from 65 s to 70 s is +5. Had the opening
        // value stayed at the first penalty's 70 s, there would be no change to report.
        time.dialog.setPenalty(0);
        time.child<QTimeSpinBox>("sbTimeValue")->setValue(70000);
        QVERIFY(time.enterComments());
        QCOMPARE(time.dialog.getComments(), QStringLiteral("№ 7: +5 sec. - "));

        CarsListModel cars;
        QCOMPARE(cars.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Model"));
        QCOMPARE(cars.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Number"));
    }
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestPenaltyDialogs)
#include "tst_penaltydialogs.moc"
