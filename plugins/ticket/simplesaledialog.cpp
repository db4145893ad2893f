/*
 * Sells a quantity of one price list item, with an optional discount per unit. The setters fill
 * the combo boxes, each change by the operator runs recalcSum(), and that shows the sum and
 * decides whether the sale can be accepted. saleData() then works out the same sum again through
 * currentSum(), so the stored amount equals the one shown. Entry 0 of the item and discount boxes
 * is "-", which shifts list positions by one.
 */
#include "simplesaledialog.h"
#include "ui_simplesaledialog.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Prices, sums and fixed discounts are shown in one locale whatever the desk's language.
const QLocale &moneyLocale()
{
    static const QLocale locale = QLocale::c();
    return locale;
}

// The first decimal number in text ("12.5" and "12,5" alike), 0 when there is none.
double leadingNumber(const QString &text)
{
    // A sign is not part of the match, so a typed "-10" counts as 10 and cannot turn a discount
    // into a surcharge.
    static const QRegularExpression number(QStringLiteral("\\d+(?:[.,]\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0.0;
    QString digits = m.captured(0);
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    return digits.toDouble();
}

} // namespace

SimpleSaleDialog::SimpleSaleDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SimpleSaleDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Empty lists still add the "-" entries and run recalcSum(), so the dialog starts with
    // accepting disabled.
    setSalesItems({});
    setDiscountList({});
}

SimpleSaleDialog::~SimpleSaleDialog()
{
    delete ui;
}

void SimpleSaleDialog::setSalesItems(const QList<PriceItem> &items)
{
    salesItems = items;
    // Clearing and filling would otherwise recalculate against a half-filled box; recalcSum() runs
    // once at the end instead.
    const QSignalBlocker block(ui->cbSalesItem);
    ui->cbSalesItem->clear();
    ui->cbSalesItem->addItem(QStringLiteral("-"));
    for (const PriceItem &item : items)
        ui->cbSalesItem->addItem(item.salesItem);
    recalcSum();
}

QString SimpleSaleDialog::fixedEntryText(const DiscountItem &d) const
{
    // This text is both the list entry and what unitDiscount() and saleData() compare with, so all
    // three must use this one method.
    return QStringLiteral("%1 %2").arg(QString::number(d.value, 'g', 6), moneyLocale().currencySymbol());
}

void SimpleSaleDialog::setDiscountList(const QList<DiscountItem> &list)
{
    discounts = list;
    const QSignalBlocker block(ui->cbDiscountList);
    ui->cbDiscountList->clear();
    ui->cbDiscountList->addItem(QStringLiteral("-"));
    for (const DiscountItem &d : list) {
        if (d.kind == 1)
            ui->cbDiscountList->addItem(fixedEntryText(d));
        else
            ui->cbDiscountList->addItem(QStringLiteral("%1 %").arg(QString::number(d.value, 'g', 6)));
    }
    recalcSum();
}

void SimpleSaleDialog::setPayMethods(const QStringList &methods)
{
    payMethods = methods;
    ui->cbPayKind->clear();
    ui->cbPayKind->addItems(methods);
}

// Null for "-" and for no selection. The pointer leads into salesItems and is valid only until
// that list changes.
const PriceItem *SimpleSaleDialog::currentItem() const
{
    const int i = ui->cbSalesItem->currentIndex();
    if (i < 1 || i > salesItems.size())
        return nullptr;
    return &salesItems.at(i - 1);
}

double SimpleSaleDialog::unitDiscount(const QString &text, double unitPrice) const
{
    if (text.isEmpty())
        return 0.0;
    // Fixed sums are matched on the whole text first; by its number alone such an entry would be
    // taken for a percentage.
    for (const DiscountItem &d : discounts) {
        if (d.kind == 1 && text == fixedEntryText(d))
            return -d.value;
    }
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    if (compact.isEmpty())
        return 0.0;
    // The typed number is read as a decimal: "=12.5" is 12.5 off, "10.5" is 10.5 percent.
    if (compact.startsWith(QLatin1Char('=')))
        return -leadingNumber(compact.mid(1));
    // At a unit price of 200, "10 %" gives -10 * 200 / 100 = -20. The "-" entry has no digits and
    // gives 0.
    return -leadingNumber(compact) * unitPrice / 100.0;
}

double SimpleSaleDialog::currentSum() const
{
    const PriceItem *item = currentItem();
    if (!item)
        return 0.0;
    const double p = item->price;
    const double d = unitDiscount(ui->cbDiscountList->currentText(), p);
    // The discount is already negative and applies to each unit: (200 - 20) * 3 = 540.
    return (p + d) * ui->sbSalesCount->value();
}

void SimpleSaleDialog::recalcSum()
{
    if (!currentItem() || ui->sbSalesCount->value() == 0) {
        ui->lSalesSum->setText(QStringLiteral("0"));
        ui->pbAccept->setEnabled(false);
        return;
    }
    const double sum = currentSum();
    // A sale must bring in money: a price of 100 with "100 %" off comes to 0 and cannot be
    // accepted.
    if (sum > 0) {
        ui->lSalesSum->setText(moneyLocale().toCurrencyString(sum));
        ui->pbAccept->setEnabled(true);
    } else {
        ui->lSalesSum->setText(QStringLiteral("0"));
        ui->pbAccept->setEnabled(false);
    }
}

QJsonObject SimpleSaleDialog::saleData() const
{
    const PriceItem *item = currentItem();
    const int count = ui->sbSalesCount->value();
    // Checked here as well, so the result does not depend on the state of the accept button.
    if (!item || count < 1)
        return QJsonObject();
    // Each call makes a new uuid, so two calls for one sale would give two different records.
    // "price" is one unit before discount, "paySum" the discounted total.
    QJsonObject sale{{"uuid", QUuid::createUuid().toString()},
                     {"price", item->price},
                     {"paySum", currentSum()},
                     {"salesCommonId", item->commonId},
                     {"payMethod", ui->cbPayKind->currentText()},
                     {"runCount", count},
                     {"payState", true},
                     {"comment", ui->teComment->toPlainText()}};
    const QString text = ui->cbDiscountList->currentText();
    if (!text.isEmpty()) {
        QString compact = text;
        compact.remove(QLatin1Char(' '));
        // A fixed sum from the list is stored in the desk's own notation, so that it is never
        // read back as a percentage.
        for (const DiscountItem &d : discounts) {
            if (d.kind == 1 && text == fixedEntryText(d)) {
                // A list entry of 50 becomes "=50", which unitDiscount() reads as 50 off.
                compact = QLatin1Char('=') + QString::number(d.value, 'g', 6);
                break;
            }
        }
        sale.insert(QStringLiteral("discountValue"), compact);
    }
    return sale;
}

// Runs only when the operator picks an entry, after currentIndexChanged has already recalculated.
// Changing the quantity here recalculates again, so a first pick goes from 0 to 1 unit and shows
// its sum.
void SimpleSaleDialog::on_cbSalesItem_activated(int index)
{
    if (index < 1) {
        ui->sbSalesCount->setValue(0);
        ui->leSalesPrice->clear();
        return;
    }
    if (ui->sbSalesCount->value() == 0)
        ui->sbSalesCount->setValue(1);
    if (index <= salesItems.size())
        ui->leSalesPrice->setText(moneyLocale().toCurrencyString(salesItems.at(index - 1).price));
}

void SimpleSaleDialog::on_cbSalesItem_currentIndexChanged(int)
{
    recalcSum();
}

void SimpleSaleDialog::on_sbSalesCount_valueChanged(int)
{
    recalcSum();
}

void SimpleSaleDialog::on_cbDiscountList_currentIndexChanged(const QString &)
{
    recalcSum();
}

void SimpleSaleDialog::on_pbReject_clicked()
{
    reject();
}

void SimpleSaleDialog::on_pbAccept_clicked()
{
    accept();
}

// Typing a discount need not change the index, so the edited text has to trigger the sum itself.
void SimpleSaleDialog::on_cbDiscountList_editTextChanged(const QString &)
{
    recalcSum();
}
