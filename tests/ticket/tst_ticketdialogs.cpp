// The desk's small dialogs and the add-racer form with its kids list, offscreen.
#include "addracerform.h"
#include "addracerfromdbdialog.h"
#include "checkinitem.h"
#include "clientscheckindelegate.h"
#include "clientscheckinlist.h"
#include "kidslistmodel.h"
#include "priceitem.h"
#include "qeditabletreeview.h"
#include "refunddialog.h"
#include "runcontainerwidget.h"
#include "scannfctagdialog.h"
#include "selectmultiseatvariantdialog.h"
#include "simplesaledialog.h"
#include "textfit.h"
#include "ticketmodal.h"
#include "ticketprompts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// Renders the widget through grab(), which needs no visible window, and writes a PNG named after
// the form. The results of mkpath and save are not checked, so a picture that can't be written
// doesn't fail the test.
void screenshot(QWidget *w, const QString &name)
{
    // QPixmap::save does not create directories, so the path is made first; mkpath also succeeds
    // when it already exists.
    QDir().mkpath(QStringLiteral(TICKET_BUILD_DIR "/screenshots"));
    w->grab().save(QStringLiteral(TICKET_BUILD_DIR "/screenshots/") + name + QStringLiteral(".png"));
}

// Answers the form's yes/no questions from a field and counts them, so a test can tell "asked and
// refused" from "not asked". Text and colour requests count as cancelled and warnings are
// swallowed, so no modal box can block the run.
class AnsweringPrompts : public TicketPrompts
{
public:
    // Read at each question, so a test may flip it between two calls on the same form.
    bool answer = true;
    int questions = 0;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override
    {
        ++questions;
        return answer;
    }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override {}
};

// id and commonId get the same number; a test that has to tell them apart must set one of them
// itself.
PriceItem item(int commonId, const QString &name, double price)
{
    PriceItem p;
    p.id = commonId;
    p.commonId = commonId;
    p.salesItem = name;
    p.price = price;
    return p;
}

// The three numbers differ from each other, so a form or model that mixes up clientId, runCount
// and salesCommonId shows up in addRacer_untouchedKidsComeBackUnchanged.
KidItem kid(const QString &last, const QString &uuid)
{
    KidItem k;
    k.lastName = last;
    k.firstName = QStringLiteral("Имя ") + last;
    k.uuid = uuid;
    k.clientId = 7;
    k.runCount = 2;
    k.salesCommonId = 3;
    return k;
}

} // namespace

// QtTest runs each private slot as a test and pairs a slot ending in _data with the slot of the
// same name, once per row. Each test builds its own dialogs, so no state passes from one to the
// next.
class TestTicketDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dialogs_showWholeTexts_data();
    void dialogs_showWholeTexts();
    void queuedRun_showsWholeTexts_data();
    void queuedRun_showsWholeTexts();
    void sale_sumFollowsDiscountText_data();
    void sale_sumFollowsDiscountText();
    void sale_itemChoiceSetsQuantityAndRecordKeys();
    void sale_emptyPriceListOffersNothing();
    void refund_countBoundedAndSumFollowsCount();
    void seatVariant_clickClosesWithChoice_okWithoutChoiceIsMinusOne();
    void nfc_cardClosesDialogWithUid();
    void addRacer_buttonsAndFields();
    void addRacer_removeKidAsksAndRemovesSelectedRow();
    void addRacer_untouchedKidsComeBackUnchanged();
    void kids_removeAnnouncesOnlyRemovedRows_data();
    void kids_removeAnnouncesOnlyRemovedRows();
};

void TestTicketDialogs::sale_sumFollowsDiscountText_data()
{
    // Column names and types must match the QFETCH lines in sale_sumFollowsDiscountText: the text
    // entered, the label's sum, whether the sale can be accepted, and the discount as recorded.
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("canAccept");
    QTest::addColumn<QString>("stored");

    // 10 % of 1000 is 100, so (1000 - 100) x 2 = 1800. The record drops the space before the
    // percent sign.
    QTest::newRow("list 10 percent") << "10 %" << "1800.00" << true << "10%";
    QTest::newRow("typed =50") << "=50" << "1900.00" << true << "=50";
    // The entry has no leading "=", yet it counts as an amount: (1000 - 50) x 2 = 1900, where 50
    // percent would give 1000. It is stored in the same form as the typed "=50".
    QTest::newRow("list fixed 50") << "50 " << "1900.00" << true << "=50";
    // (1000 - 12.5) x 2 = 1975; cutting the fraction would give 1976.
    QTest::newRow("typed =12.5 is a decimal") << "=12.5" << "1975.00" << true << "=12.5";
    // A bare number is a percentage: 10.5 % of 1000 is 105, and (1000 - 105) x 2 = 1790. It is
    // stored as typed, without a percent sign.
    QTest::newRow("typed 10.5 percent") << "10.5" << "1790.00" << true << "10.5";
    QTest::newRow("dash") << "-" << "2000.00" << true << "-";
    // Spaces around the sign and the number are ignored, and the stored text has none: (1000 -
    // 100) x 2 = 1800.
    QTest::newRow("spaces") << " = 100 " << "1800.00" << true << "=100";
    // Text that is no number gives no discount but doesn't block the sale, and it is recorded as
    // it stands.
    QTest::newRow("not a number") << "abc" << "2000.00" << true << "abc";
    // 1000 - 1000 leaves nothing to pay: the label reads "0", not "0.00", and accepting is
    // disabled.
    QTest::newRow("fixed eats the price") << "=1000" << "0" << false << "=1000";
}

// Two units at 1000: the sum is (price + unit discount) x 2.
void TestTicketDialogs::sale_sumFollowsDiscountText()
{
    QFETCH(QString, discount);
    QFETCH(QString, shown);
    QFETCH(bool, canAccept);
    QFETCH(QString, stored);

    SimpleSaleDialog d;
    d.setSalesItems({item(5, "Вода", 50), item(9, "Прокат", 1000)});
    // Each pair is a kind and a value: kind 0 is a percentage, kind 1 a fixed amount.
    d.setDiscountList({{0, 10}, {1, 50}});
    d.setPayMethods({"Наличные", "Карта"});
    auto *items = d.findChild<QComboBox *>("cbSalesItem");
    auto *count = d.findChild<QSpinBox *>("sbSalesCount");
    auto *discounts = d.findChild<QComboBox *>("cbDiscountList");
    // Row 0 of the combo box is "-", so index 2 is the second item, priced 1000.
    items->setCurrentIndex(2);
    // The quantity is set by hand because setCurrentIndex does not emit activated, the signal that
    // stands for a user's pick.
    count->setValue(2);
    // findText matches the whole text exactly, so "10 %" and "50 " are picked from the list while
    // the other rows go in as typed text. Both ways of entering a discount are covered by one test
    // body.
    const int listed = discounts->findText(discount);
    if (listed >= 0)
        discounts->setCurrentIndex(listed);
    else
        discounts->setEditText(discount);
    QCOMPARE(d.findChild<QLabel *>("lSalesSum")->text(), shown);
    QCOMPARE(d.findChild<QPushButton *>("pbAccept")->isEnabled(), canAccept);
    const QJsonObject sale = d.saleData();
    // Checked for the blocked row too: saleData still returns a record when the sum is 0, and only
    // the button keeps it from being accepted.
    QCOMPARE(sale.value("discountValue").toString(), stored);
    if (canAccept)
        QCOMPARE(sale.value("paySum").toDouble(), shown.toDouble());
}

void TestTicketDialogs::sale_itemChoiceSetsQuantityAndRecordKeys()
{
    SimpleSaleDialog d;
    d.setSalesItems({item(5, "Вода", 50), item(9, "Прокат", 500)});
    d.setDiscountList({{0, 10}});
    d.setPayMethods({"Наличные", "Карта"});
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto *items = d.findChild<QComboBox *>("cbSalesItem");
    auto *count = d.findChild<QSpinBox *>("sbSalesCount");
    QCOMPARE(items->count(), 3);
    QCOMPARE(items->itemText(0), QStringLiteral("-"));
    QCOMPARE(d.findChild<QComboBox *>("cbDiscountList")->itemText(1), QStringLiteral("10 %"));

    items->setCurrentIndex(2);
    // setCurrentIndex alone doesn't emit activated, so the signal is sent by hand to imitate a
    // pick by the operator; the quantity of 1 is expected after it.
    emit items->activated(2);
    QCOMPARE(count->value(), 1);
    QCOMPARE(d.findChild<QLineEdit *>("leSalesPrice")->text(), QStringLiteral("500.00"));
    count->setValue(2);
    d.findChild<QComboBox *>("cbPayKind")->setCurrentIndex(1);
    d.findChild<QComboBox *>("cbDiscountList")->setCurrentIndex(1);
    d.findChild<QPlainTextEdit *>("teComment")->setPlainText("чек 12");
    screenshot(&d, "SimpleSaleDialog");

    const QJsonObject sale = d.saleData();
    // fromString gives a null id for malformed text but also accepts an id without braces, so the
    // opening brace is checked separately.
    QVERIFY(QUuid::fromString(sale.value("uuid").toString()).isNull() == false);
    QVERIFY(sale.value("uuid").toString().startsWith('{'));
    // price stays the undiscounted unit price, while paySum has both discount and quantity in it:
    // (500 - 50) x 2 = 900.
    QCOMPARE(sale.value("price").toDouble(), 500.0);
    QCOMPARE(sale.value("paySum").toDouble(), 900.0);
    QCOMPARE(sale.value("salesCommonId").toInt(), 9);
    QCOMPARE(sale.value("payMethod").toString(), QStringLiteral("Карта"));
    // runCount carries the quantity from the spin box.
    QCOMPARE(sale.value("runCount").toInt(), 2);
    QCOMPARE(sale.value("payState").toBool(), true);
    QCOMPARE(sale.value("comment").toString(), QStringLiteral("чек 12"));
    QCOMPARE(sale.value("discountValue").toString(), QStringLiteral("10%"));

    // Back to "-": no quantity, no price, nothing to record.
    items->setCurrentIndex(0);
    emit items->activated(0);
    QCOMPARE(count->value(), 0);
    QVERIFY(d.findChild<QLineEdit *>("leSalesPrice")->text().isEmpty());
    QVERIFY(d.saleData().isEmpty());
    QVERIFY(!d.findChild<QPushButton *>("pbAccept")->isEnabled());

    QTest::mouseClick(d.findChild<QPushButton *>("pbReject"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

// With empty lists the "-" row is still there, and a quantity alone, without an item, neither
// enables the accept button nor yields a record.
void TestTicketDialogs::sale_emptyPriceListOffersNothing()
{
    SimpleSaleDialog d;
    d.setSalesItems({});
    d.setDiscountList({});
    QCOMPARE(d.findChild<QComboBox *>("cbSalesItem")->count(), 1);
    d.findChild<QSpinBox *>("sbSalesCount")->setValue(3);
    QVERIFY(!d.findChild<QPushButton *>("pbAccept")->isEnabled());
    QVERIFY(d.saleData().isEmpty());
}

void TestTicketDialogs::refund_countBoundedAndSumFollowsCount()
{
    RefundDialog d;
    // The fields are filled after construction and before show(), so the dialog has to bring them
    // into its widgets by the time it is exposed.
    d.clientName = "Петров Иван";
    d.payKind = "Карта";
    d.ticketPrice = 450;
    d.refundSum = 450;
    d.ticketsCount = 1;
    d.maxTicketsCount = 3;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto *count = d.findChild<QSpinBox *>("sbTicketsCount");
    auto *sum = d.findChild<QDoubleSpinBox *>("sdbRefundSum");
    QCOMPARE(d.findChild<QLabel *>("lClientName")->text(), QStringLiteral("Петров Иван"));
    QCOMPARE(d.findChild<QLabel *>("lPayKind")->text(), QStringLiteral("Карта"));
    QCOMPARE(count->value(), 1);
    QCOMPARE(count->maximum(), 3);
    QCOMPARE(sum->value(), 450.0);
    // QSpinBox clamps 5 to its maximum of 3, and the sum follows the clamped count: 3 x 450 =
    // 1350.
    count->setValue(5);
    QCOMPARE(count->value(), 3);
    QCOMPARE(sum->value(), 1350.0);
    sum->setValue(1000); // the operator may correct the sum
    d.findChild<QPlainTextEdit *>("peComment")->setPlainText("дождь");
    screenshot(&d, "RefundDialog");
    d.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The corrected 1000 must come back, not the computed 1350; accepting must not recalculate the
    // sum from the count.
    QCOMPARE(d.refundSum, 1000.0);
    QCOMPARE(d.ticketsCount, 3);
    QCOMPARE(d.comment, QStringLiteral("дождь"));
}

// Each case gets a fresh dialog in its own scope, since a choice or result left from the first
// would spoil the second.
void TestTicketDialogs::seatVariant_clickClosesWithChoice_okWithoutChoiceIsMinusOne()
{
    {
        SelectMultiSeatVariantDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        screenshot(&d, "SelectMultiSeatVariantDialog");
        // The click on the radio button is the whole interaction: it stores the variant and
        // accepts the dialog without OK.
        QTest::mouseClick(d.findChild<QRadioButton *>("rbMultiStep2"), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        QCOMPARE(d.seatVariant, 2);
    }
    {
        SelectMultiSeatVariantDialog d;
        // The field starts at 1, but OK with no button chosen turns it into -1. A caller therefore
        // has to handle -1 even when the dialog was accepted.
        QCOMPARE(d.seatVariant, 1);
        d.show();
        d.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.seatVariant, -1);
    }
}

void TestTicketDialogs::nfc_cardClosesDialogWithUid()
{
    ScanNFCTagDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // A report with a false status is ignored even when it carries a UID.
    d.cardStatus(false, {{"UID", "AA"}});
    QVERIFY(d.uid().isEmpty());
    d.cardStatus(true, {{"UID", "04A1B2C3"}});
    // A second card read while the dialog is still open replaces the first, so uid() holds the
    // latest one.
    d.cardStatus(true, {{"UID", "04A1B2C4"}});
    QCOMPARE(d.uid(), QStringLiteral("04A1B2C4"));
    screenshot(&d, "ScanNFCTagDialog");
    // Nothing is clicked here: the dialog accepts itself some time after the read. The macro keeps
    // the event loop running while it waits, for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 10000);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// exec() blocks in its own event loop, so the action on the dialog has to be registered with
// onNextModal before each call. The cases cover plain OK, the button that also asks for a printed
// blank, and Cancel.
void TestTicketDialogs::addRacer_buttonsAndFields()
{
    {
        AddRacerForm f;
        onNextModal([](QDialog *d) { d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click(); });
        QCOMPARE(f.exec(), int(QDialog::Accepted));
        // OK on an untouched form is accepted: empty names are not refused and no kid row is made
        // up.
        QVERIFY(f.firstName.isEmpty() && f.lastName.isEmpty() && f.midName.isEmpty() && f.kids.isEmpty());
        QVERIFY(!f.printBlank);
    }
    {
        AddRacerForm f;
        onNextModal([](QDialog *d) {
            d->findChild<QLineEdit *>("leLastName")->setText(" петров");
            d->findChild<QLineEdit *>("leFirstName")->setText("Иван");
            d->findChild<QPushButton *>("pushButton")->click();
        });
        QCOMPARE(f.exec(), int(QDialog::Accepted));
        QCOMPARE(f.lastName, QStringLiteral(" петров")); // as typed
        QCOMPARE(f.firstName, QStringLiteral("Иван"));
        QVERIFY(f.printBlank);
    }
    {
        AddRacerForm f;
        f.lastName = "Сидоров";
        onNextModal([](QDialog *d) {
            d->findChild<QLineEdit *>("leLastName")->setText("Другой");
            d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(f.exec(), int(QDialog::Rejected));
        // Cancel leaves the caller's field as it was; the edited "Другой" stays in the widget.
        QCOMPARE(f.lastName, QStringLiteral("Сидоров"));
    }
}

void TestTicketDialogs::addRacer_removeKidAsksAndRemovesSelectedRow()
{
    // Declared before the form, so it is destroyed after it and the pointer given to setPrompts
    // stays valid for the form's whole life.
    AnsweringPrompts prompts;
    AddRacerForm f;
    f.setPrompts(&prompts);
    f.kids = {kid("Первый", "{k1}"), kid("Второй", "{k2}"), kid("Третий", "{k3}")};
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto *view = f.findChild<QTreeView *>("tvKidsList");
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    // A selection is a single cell, not a row, so removeKid has to work out the row from whichever
    // cell is selected.
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectItems);

    // Nothing selected: no question, nothing removed.
    f.removeKid();
    QCOMPARE(prompts.questions, 0);
    QCOMPARE(f.kidsModel()->rowCount(), 3);

    // Row 1 is "Второй". Column 2 is chosen on purpose, to show that a cell other than the surname
    // is enough.
    view->setCurrentIndex(f.kidsModel()->index(1, 2));
    prompts.answer = false;
    f.removeKid();
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(f.kidsModel()->rowCount(), 3);

    prompts.answer = true;
    // The refusal left the selection in place, so the second call acts on the same row.
    f.removeKid();
    QCOMPARE(f.kidsModel()->rowCount(), 2);
    QCOMPARE(f.kidsModel()->index(1, 1).data().toString(), QStringLiteral("Третий"));
    // Column 0 is a running number that follows the row, so "Третий" moves up and becomes number
    // 2.
    QCOMPARE(f.kidsModel()->index(1, 0).data().toInt(), 2);

    // A new kid row opens its surname cell for editing at once.
    f.findChild<QAction *>("actionAddKid")->trigger();
    QCOMPARE(f.kidsModel()->rowCount(), 3);
    QCOMPARE(view->currentIndex(), f.kidsModel()->index(2, 1));
    QCOMPARE(f.kidsModel()->index(2, 0).data().toInt(), 3);
    // Item views create their editors as children of the viewport, so finding a line edit there
    // proves that editing has started.
    auto *editor = view->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("Новый");
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits a Return on the next event-loop turn.
    QTRY_COMPARE(f.kidsModel()->index(2, 1).data().toString(), QStringLiteral("Новый"));
    screenshot(&f, "AddRacerForm");
    // accept() copies the model's rows back into kids; until then the field doesn't reflect the
    // removal or the new row.
    f.accept();
    QCOMPARE(f.kids.size(), 3);
    QCOMPARE(f.kids.at(2).lastName, QStringLiteral("Новый"));
    // The added kid has been given an id in braces although nobody typed one.
    QVERIFY(f.kids.at(2).uuid.startsWith('{'));
}

void TestTicketDialogs::addRacer_untouchedKidsComeBackUnchanged()
{
    AddRacerForm f;
    f.firstName = "Иван";
    f.lastName = "Петров";
    f.midName = "Ильич";
    f.kids = {kid("Первый", "{k1}"), kid("Второй", "{k2}")};
    QString shownMid;
    // The middle name is captured while the dialog is open and compared after exec(), because a
    // failing QCOMPARE inside the lambda would return only from the lambda.
    onNextModal([&shownMid](QDialog *d) {
        shownMid = d->findChild<QLineEdit *>("leMidName")->text();
        d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(f.exec(), int(QDialog::Accepted));
    QCOMPARE(f.kids.size(), 2);
    // The list passes through the form's model and back, so the fields checked here must survive
    // without any edit.
    QCOMPARE(f.kids.at(1).uuid, QStringLiteral("{k2}"));
    QCOMPARE(f.kids.at(1).clientId, 7);
    QCOMPARE(f.kids.at(1).runCount, 2);
    QCOMPARE(f.kids.at(1).salesCommonId, 3);
    QCOMPARE(f.midName, QStringLiteral("Ильич"));
    QCOMPARE(shownMid, QStringLiteral("Ильич"));
}

void TestTicketDialogs::kids_removeAnnouncesOnlyRemovedRows_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("0 and 2") << QList<int>{0, 2};
    // Order and repeats must make no difference: both data sets remove A and C.
    QTest::newRow("reversed with repeats") << QList<int>{2, 0, 2, 0};
}

void TestTicketDialogs::kids_removeAnnouncesOnlyRemovedRows()
{
    QFETCH(QList<int>, rows);
    KidsListModel model;
    // Attached before setKids, so filling the model is checked as well as removal. In QtTest mode
    // a broken model rule is reported as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setKids({kid("A", "{a}"), kid("B", "{b}"), kid("C", "{c}"), kid("D", "{d}")});
    // Created after setKids, so it records only what removeKids announces.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Persistent indexes on B and D, the rows that stay. A model reset would invalidate them, so
    // they also prove that removal isn't done by resetting.
    QPersistentModelIndex b(model.index(1, 1));
    QPersistentModelIndex d(model.index(3, 1));
    QModelIndexList indexes;
    for (int row : rows) {
        // Two cells per row, as a selection of several cells would give: {0, 2} becomes four
        // indexes and the reversed set eight, yet each row must go once.
        indexes.append(model.index(row, 1));
        indexes.append(model.index(row, 3));
    }
    model.removeKids(indexes);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("B"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("D"));
    QCOMPARE(model.index(1, 0).data().toInt(), 2);
    // The rows that stay were never announced as removed; their indexes follow them.
    QCOMPARE(b.row(), 0);
    QCOMPARE(d.row(), 1);
    int announced = 0;
    for (const QList<QVariant> &args : removed)
        announced += args.at(2).toInt() - args.at(1).toInt() + 1;
    // Arguments 1 and 2 of rowsRemoved are the first and last row, both inclusive. Rows 0 and 2
    // aren't adjacent, so two single-row ranges add up to 2, while one range 0 to 2 would take B
    // along and count 3.
    QCOMPARE(announced, 2);
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Фамилия"));
}

void TestTicketDialogs::dialogs_showWholeTexts_data()
{
    // Each name must match a branch in dialogs_showWholeTexts. A name without one falls into the
    // last branch and tests the check-in list under the wrong label.
    TextFit::addFitRows({"SimpleSaleDialog", "RefundDialog", "SelectMultiSeatVariantDialog", "ScanNFCTagDialog", "AddRacerForm",
                         "AddRacerFromDbDialog", "ClientsCheckInList"});
}

// The desk's dialogs on the smallest screen with money up to 999 999.99 and long names.
void TestTicketDialogs::dialogs_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    // Takes over whichever widget the branch builds; the concrete pointers are needed only to fill
    // in fields before that.
    std::unique_ptr<QWidget> shown;
    if (form == QLatin1String("SimpleSaleDialog")) {
        auto *d = new SimpleSaleDialog;
        d->setSalesItems({item(5, QStringLiteral("Прокат карта 15 минут"), 999999.99)});
        d->setDiscountList({{0, 10}});
        d->setPayMethods({QStringLiteral("Банковская карта")});
        shown.reset(d);
    } else if (form == QLatin1String("RefundDialog")) {
        auto *d = new RefundDialog;
        d->clientName = QStringLiteral("Константин Мещеряков");
        d->payKind = QStringLiteral("Банковская карта");
        d->ticketPrice = 999999.99;
        d->refundSum = 999999.99;
        d->ticketsCount = 1;
        d->maxTicketsCount = 3;
        shown.reset(d);
    } else if (form == QLatin1String("SelectMultiSeatVariantDialog")) {
        shown.reset(new SelectMultiSeatVariantDialog);
    } else if (form == QLatin1String("ScanNFCTagDialog")) {
        shown.reset(new ScanNFCTagDialog);
    } else if (form == QLatin1String("AddRacerForm")) {
        auto *f = new AddRacerForm;
        f->lastName = QStringLiteral("Мещеряков");
        shown.reset(f);
    } else if (form == QLatin1String("AddRacerFromDbDialog")) {
        auto *d = new AddRacerFromDbDialog;
        d->resultsModel()->setSearchResults({QJsonObject{{"id", 120}, {"name", "Константин Мещеряков"}},
                                             QJsonObject{{"id", 7}, {"name", "Анна Ли"}}});
        shown.reset(d);
    } else {
        // The desk's check-in list with every column (the NFC card's too): painted buttons and pay state.
        auto *view = new QEditableTreeView;
        auto *list = new ClientsCheckInList(view);
        auto *delegate = new ClientsCheckInDelegate(view);
        // The delegate and the list each need the other, so both are created first and linked
        // before the view uses them.
        delegate->checkInList = list;
        list->setDelegate(delegate);
        view->setItemDelegate(delegate);
        view->setModel(list);
        // Called after setModel, since the view's header has no columns to size until a model is
        // set.
        list->setColumnsWidth(view);
        // One unpaid and one paid row, so the texts of both pay states are measured.
        for (const bool paid : {false, true}) {
            const QModelIndex added = list->addRacer(QStringLiteral("Константин"), QStringLiteral("Мещеряков"), QString(), {},
                                                     QString(), 0, -1, 10, -1);
            CheckInItem *r = list->itemFromIndex(added);
            QVERIFY(r);
            r->salesItem = QStringLiteral("Прокат карта 15 минут");
            // The amounts are picked for their width and needn't agree with each other or with the
            // discount.
            r->price = 99999.99;
            r->paySum = 999999.99;
            r->discountValue = QStringLiteral("=100000");
            list->setPayMethod(QStringLiteral("Банковская карта"), added);
            r->payState = paid;
            r->comment = QStringLiteral("День рождения");
        }
        view->resize(1366, 400);
        shown.reset(view);
    }
    const QStringList cut = TextFit::checkForm(shown.get(), form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    // The screen limit applies only at the default font size; at other sizes a form may grow, but
    // its texts must still be whole.
    if (row.fontSize == TextFit::defaultFontSize())
        QVERIFY(shown->width() <= 1366 && shown->height() <= 740);
}

// A queued run on the desk: its header's texts and a tile's name, model and kart number fit at
// every font size.
void TestTicketDialogs::queuedRun_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

void TestTicketDialogs::queuedRun_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    RunContainerWidget run;
    run.setCarsList(QJsonArray{QJsonObject{{"id", 1}, {"name", "Sodi RT8 390"}, {"num", "888"}, {"available_for_runs", true}}});
    // The kart list is set before the racer is added; the racer's carId 1 refers to the kart with
    // id 1.
    run.sortMode = 0;
    run.setRunName(QStringLiteral("Заезд №12"));
    run.addCompetitor({{"name", "Константин Мещеряков"}, {"carModel", "Sodi RT8 390"}, {"carId", 1}}, false);
    // As wide as the desk's queue gives it.
    run.resize(600, run.height());
    const QStringList cut = TextFit::checkForm(&run, QStringLiteral("RunContainerWidget"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    const QFontMetrics fm(run.font());
    const QRect header = run.headerArea();
    // Each header text has to fit on one line of the header's width; the message gives the text
    // and both widths in pixels.
    for (const QString &text : run.headerTexts())
        QVERIFY2(fm.horizontalAdvance(text) <= header.width(),
                 qPrintable(QStringLiteral("\"%1\" %2 > %3").arg(text).arg(fm.horizontalAdvance(text)).arg(header.width())));
    QVERIFY(4 * fm.height() <= header.height());
    const QRect tile = run.competitors.first().rect;
    // QRect::right() is left + width - 1, so the tile may begin no earlier than the header's last
    // pixel column.
    QVERIFY(tile.left() >= header.right());
    for (const QString &text : {QStringLiteral("Sodi RT8 390"), QStringLiteral("Константин"), QStringLiteral("Мещеряков")})
        QVERIFY2(fm.horizontalAdvance(text) <= tile.width(), qPrintable(text));
    // Name on two lines, model and number below: four lines.
    QVERIFY(4 * fm.height() <= tile.height());
}

// Supplies main() with an application object, which widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestTicketDialogs)
#include "tst_ticketdialogs.moc"
