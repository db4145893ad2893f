/*
 * Draws the check-in list's buttons and pay-state box, supplies the combo boxes for sales item,
 * discount and payment method, and turns mouse presses into click signals. No button widget lives
 * in a cell: paint() draws the look, editorEvent() tracks press and release through the model, and
 * cellEnabled() is asked by both, so a button drawn disabled also ignores clicks. Edits go from
 * createEditor() through the combo's signals and setModelData() into the list, which then
 * announces its new JSON. Columns are told apart by text keys, not by position.
 */
#include "clientscheckindelegate.h"

#include "checkinitem.h"
#include "clientscheckinlist.h"
#include "pricesmodel.h"
#include "qeditabletreeview.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {
// These must equal the texts the list gives as columnKey() and under Qt::UserRole. A key that
// differs falls through to the plain grid behaviour.
const QString keySalesItem = QStringLiteral("SALES_ITEM");
const QString keyDiscount = QStringLiteral("DISCOUNT");
const QString keyPayMethod = QStringLiteral("PAYMETHOD");
const QString keyPayState = QStringLiteral("PAYSTATE");
const QString keySafety = QStringLiteral("SAFETY");
const QString keyEnqueue = QStringLiteral("ENQUEUE");
const QString keyNfcTag = QStringLiteral("NFCTAG");
constexpr int pressedState = 4; // QStyle::State_Sunken
} // namespace

// paintButton serves only as the widget whose style and style sheet paint() uses. It has no
// parent, so the destructor deletes it.
ClientsCheckInDelegate::ClientsCheckInDelegate(QObject *parent)
    : GridDelegate(parent)
    , paintButton(new QPushButton)
{
    paintButton->setFixedSize(100, 32);
}

ClientsCheckInDelegate::~ClientsCheckInDelegate()
{
    delete paintButton;
}

QSize ClientsCheckInDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A third taller than a line of text; a sales item or payment method the view wraps on two
    // lines takes its second line on top.
    QStyleOptionViewItem oneLine(option);
    // Wrapping is switched off for the first measurement, so that line is the height of a single
    // line even if the view wraps.
    oneLine.features &= ~QStyleOptionViewItem::WrapText;
    QSize size = GridDelegate::sizeHint(oneLine, index);
    const int line = size.height();
    size.setHeight(line * 4 / 3);
    if (option.features & QStyleOptionViewItem::WrapText) {
        // Wrapped at its column's width.
        const int wrapped = GridDelegate::sizeHint(option, index).height();
        // With a line of 18 the height is 24. If the text wraps to 36, it becomes 36 + 6 = 42,
        // keeping the same extra third of a line.
        if (wrapped > line)
            size.setHeight(qMax(size.height(), wrapped + line / 3));
    }
    // The base hint measures the cell's data, not the captions that paint() draws, so the wider of
    // the two is taken.
    size.setWidth(qMax(size.width(), paintedWidth(option.widget, index.data(Qt::UserRole).toString())));
    return size;
}

// Gives the width a drawn button or check box needs, or 0 where the column draws neither or there
// is no view to measure with. Captions and margins here must follow those in paint(), or the drawn
// text gets cut off.
int ClientsCheckInDelegate::paintedWidth(const QWidget *view, const QString &key)
{
    if (!view)
        return 0;
    const QFontMetrics fm = view->fontMetrics();
    const QStyle *style = view->style();
    QStringList texts;
    if (key == keyPayState) {
        // The box is drawn four pixels in from the left and one from the right.
        QStyleOptionButton box;
        box.initFrom(view);
        // Both captions are measured, so the column does not change its width when a record is
        // paid.
        int text = 0;
        for (const QString &t : {tr("Оплачен"), tr("Не оплачен")})
            text = qMax(text, fm.horizontalAdvance(t));
        box.text = tr("Не оплачен");
        return style->sizeFromContents(QStyle::CT_CheckBox, &box, QSize(text, fm.height()), view).width() + 5;
    }
    if (key == keyEnqueue)
        texts << tr("В очередь");
    else if (key == keySafety)
        texts << tr("Печать");
    else if (key == keyNfcTag)
        texts << tr("Сканировать") << QStringLiteral("04A1B2C3D4E5F6"); // a card's seven-byte UID
    else
        return 0;
    int text = 0;
    // The widest caption decides, so a scan column fits its caption as well as a card number.
    for (const QString &t : qAsConst(texts))
        text = qMax(text, fm.horizontalAdvance(t));
    // The button's frame and margins, drawn one pixel in on each side.
    return text + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, view)
           + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view) + 2;
}

void ClientsCheckInDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const
{
    editor->setGeometry(option.rect);
    // The exact class name is compared, so an editor of a class derived from QComboBox is placed
    // but not opened.
    if (QLatin1String(editor->metaObject()->className()) == QLatin1String("QComboBox")) {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setMaxVisibleItems(10);
        // The popup opens here and not in createEditor(), since it is positioned from the combo's
        // geometry, which has just been set.
        combo->showPopup();
    }
}

// Tells whether a cell reacts to clicks. A record placed in a run reacts nowhere. Elsewhere only
// the enqueue button has a condition of its own.
bool ClientsCheckInDelegate::cellEnabled(const QString &key, const CheckInItem *record)
{
    if (!record)
        return false;
    if (record->inRun)
        return false;
    if (key == keyEnqueue) {
        // A record needs its own payment and a sales item. A kid of a paid registration is enabled
        // even if its own payState is false and it has no sales item.
        bool enabled = record->payState && !record->salesItem.isEmpty();
        if (record->parent && record->parent->payState)
            enabled = true;
        return enabled;
    }
    return true;
}

QWidget *ClientsCheckInDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (!index.isValid() || !checkInList)
        return GridDelegate::createEditor(parent, option, index);
    CheckInItem *record = checkInList->itemFromIndex(index);
    // Returning null leaves the cell without an editor.
    if (!record)
        return nullptr;
    const QString key = checkInList->columnKey(index.column());
    if (key == keySalesItem) {
        auto *combo = new QComboBox(parent);
        // The "--" entry takes index 0 and id -1; setModelData() relies on that index meaning "no
        // item".
        combo->addItem(QStringLiteral("--"), -1);
        if (pricesModel) {
            const QMap<QString, int> &models = checkInList->carModelsCount();
            for (const PriceItem &item : pricesModel->currentPriceList()) {
                if (item.price <= 0 || item.salesItem.isEmpty())
                    continue;
                // An item tied to a car model is offered only while carModelsCount() has that
                // model above 0; an item without a model is not tied to the cars.
                if (!item.carModel.isEmpty() && models.value(item.carModel, 0) <= 0)
                    continue;
                combo->addItem(item.salesItem, item.id);
                // The current item is found by name, not by id; if two offered entries share the
                // name, the later one is selected.
                if (item.salesItem == record->salesItem)
                    combo->setCurrentIndex(combo->count() - 1);
            }
        }
        // The row may move while the editor is open; a persistent index follows it, a plain one
        // would not.
        const QPersistentModelIndex kept(index);
        // With the combo as the context object, the connection ends when the editor is destroyed.
        connect(combo, QOverload<int>::of(&QComboBox::activated), combo,
                [this, combo, kept](int entry) { salesItemChosen(combo, kept, entry); });
        return combo;
    }
    if (key == keyDiscount) {
        auto *combo = new QComboBox(parent);
        combo->addItem(QStringLiteral("--"));
        if (pricesModel) {
            for (const DiscountItem &d : pricesModel->discounts()) {
                // A discount of kind 1 with value 500 is listed as "=500", one of another kind
                // with value 10 as "10". This text is what the record stores and what findText()
                // looks for.
                const QString text = (d.kind == 1 ? QStringLiteral("=") : QString()) + QString::number(d.value, 'g', 6);
                combo->addItem(text);
            }
        }
        const int current = combo->findText(record->discountValue);
        if (current >= 0)
            combo->setCurrentIndex(current);
        // The line edit exists only once the combo is editable, so this must come before
        // connecting to it.
        combo->setEditable(true);
        connect(combo->lineEdit(), &QLineEdit::returnPressed, combo, [this, combo] { discountReturn(combo); });
        connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [this, combo] { closeEditor(combo); });
        return combo;
    }
    if (key == keyPayMethod) {
        auto *combo = new QComboBox(parent);
        // The entries keep the order of payMethods(), because setModelData() uses the chosen index
        // to look the method up there.
        if (pricesModel)
            combo->addItems(pricesModel->payMethods());
        const int current = combo->findText(record->payMethod);
        if (current >= 0)
            combo->setCurrentIndex(current);
        connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [this, combo] { closeEditor(combo); });
        return combo;
    }
    return GridDelegate::createEditor(parent, option, index);
}

// Writes the choice into the record at once instead of waiting for the view to commit the editor.
// A paid or placed record is left alone, and the editor closes either way.
void ClientsCheckInDelegate::salesItemChosen(QComboBox *editor, const QPersistentModelIndex &index, int entry) const
{
    const int id = editor->itemData(entry).toInt();
    if (checkInList && checkInList->prices()) {
        CheckInItem *record = checkInList->itemFromIndex(index);
        for (const PriceItem &item : checkInList->prices()->currentPriceList()) {
            if (item.id == id && record && !record->isLocked()) {
                record->salesItem = item.salesItem;
                record->salesId = item.id;
                // Runs after the name and id are set, so the list works on a record that already
                // shows the new item.
                checkInList->applyPriceItem(record, item);
                break;
            }
        }
    }
    closeEditor(editor);
}

// The editor's parent is the view's viewport, so the view is one level further up. skipNextEdit is
// set before closing, so it is already in place when the focus moves back.
void ClientsCheckInDelegate::discountReturn(QComboBox *editor) const
{
    if (QWidget *viewport = editor->parentWidget()) {
        if (auto *view = qobject_cast<QEditableTreeView *>(viewport->parentWidget()))
            view->skipNextEdit = true;
    }
    closeEditor(editor);
}

// Hands the focus back to the viewport, so the keyboard works on the list again and not on a
// closed combo.
void ClientsCheckInDelegate::closeEditor(QComboBox *editor) const
{
    editor->hidePopup();
    editor->close();
    if (editor->parentWidget())
        editor->parentWidget()->setFocus(Qt::OtherFocusReason);
}

void ClientsCheckInDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    const QString key = checkInList ? checkInList->columnKey(index.column()) : QString();
    // Whatever is not one of the three combo columns is committed by the base class.
    if (!index.isValid() || !combo || !checkInList || (key != keySalesItem && key != keyDiscount && key != keyPayMethod)) {
        GridDelegate::setModelData(editor, model, index);
        return;
    }
    if (key == keySalesItem) {
        // Choosing "--" leaves the item default-constructed, and that blank item is passed on to
        // the list.
        PriceItem item;
        if (pricesModel && combo->currentIndex() > 0)
            item = pricesModel->priceItemById(combo->currentData().toInt());
        checkInList->setPriceItem(item, index);
        // The sales item ends here without the base class, unlike the other two columns, which go
        // on to it after their own update.
        emit checkInList->checkInListUpdated(checkInList->toJson());
        return;
    }
    if (key == keyDiscount) {
        // Clearing the text removes the discount. The lock is checked here because the record is
        // written directly instead of through setDiscount().
        if (combo->currentText().isEmpty()) {
            CheckInItem *record = checkInList->itemFromIndex(index);
            if (record && !record->isLocked()) {
                record->discountValue = QString();
                checkInList->recalcPaySum(record);
            }
        } else {
            checkInList->setDiscount(combo->currentText(), index);
        }
    } else if (key == keyPayMethod && combo->currentIndex() >= 0 && pricesModel) {
        // Looking up with value() gives an empty method instead of failing if the list has become
        // shorter since the editor opened.
        checkInList->setPayMethod(pricesModel->payMethods().value(combo->currentIndex()), index);
    }
    emit checkInList->checkInListUpdated(checkInList->toJson());
    GridDelegate::setModelData(editor, model, index);
}

// A click is a press and a release on the same cell. The press marks the cell under Qt::UserRole +
// 1; a release counts only where it finds that mark. Pressing on one cell and letting go over an
// unmarked one emits nothing.
bool ClientsCheckInDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    const QString dataId = index.isValid() ? model->data(index, Qt::UserRole).toString() : QString();
    switch (event->type()) {
    case QEvent::MouseMove:
        // Kept for paint(), which gets no pointer position of its own.
        lastMousePos = static_cast<QMouseEvent *>(event)->pos();
        break;
    case QEvent::MouseButtonPress:
        if (index.isValid()) {
            model->setData(index, pressedState, Qt::UserRole + 1);
            // Makes the view repaint the cell, so that the pressed look shows.
            emit model->dataChanged(index, index);
        }
        break;
    case QEvent::MouseButtonRelease: {
        // The base class handles the release here, and its result is returned below; falling
        // through to the last line would give it the event twice.
        const bool result = GridDelegate::editorEvent(event, model, option, index);
        if (!index.isValid())
            return result;
        // Read before the next line resets it, or no release would count as a click.
        const int state = model->data(index, Qt::UserRole + 1).toInt();
        model->setData(index, 0, Qt::UserRole + 1);
        emit model->dataChanged(index, index);
        // A cell drawn disabled takes no click: a placed record cannot be un-paid through it.
        const CheckInItem *record = checkInList ? checkInList->itemFromIndex(index) : nullptr;
        // An index without a record is let through, since there is nothing that could lock it.
        const bool live = !record || cellEnabled(dataId, record);
        if ((state & pressedState) && live)
            emit itemClicked(index, dataId);
        return result;
    }
    case QEvent::MouseButtonDblClick:
        // Only these two columns report a double click; the event still goes on to the base class.
        if (dataId == QLatin1String("POS") || dataId == QLatin1String("NAME"))
            emit doubleClicked(index);
        break;
    default:
        break;
    }
    return GridDelegate::editorEvent(event, model, option, index);
}

// The base class paints the cell first, then the button or box goes on top. Cells without a
// record, and columns without a control, keep the base look.
void ClientsCheckInDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridDelegate::paint(painter, option, index);
    if (!checkInList)
        return;
    CheckInItem *record = checkInList->itemFromIndex(index);
    if (!record)
        return;
    const QString key = index.data(Qt::UserRole).toString();
    // The stored position may be old, so the view's own mouse-over flag must agree before the cell
    // counts as hovered.
    const bool hovered = option.rect.contains(lastMousePos) && (option.state & QStyle::State_MouseOver);

    if (key == keySafety || key == keyEnqueue || key == keyNfcTag) {
        // The safety button belongs to the registration; a kid's cell stays without one.
        if (key == keySafety && record->parent)
            return;
        QStyleOptionButton button;
        button.state = QStyle::State_Enabled;
        if (hovered)
            button.state |= QStyle::State_MouseOver | QStyle::State(record->cellStates.value(key, 0));
        else
            record->cellStates[key] = 0; // a pressed look does not outlive the pointer
        const bool enabled = cellEnabled(key, record);
        // One button serves every cell, so its enabled state is set each time and not only when it
        // changes.
        paintButton->setEnabled(enabled);
        if (!enabled) {
            button.state &= ~QStyle::State_Enabled;
            button.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        // The helper takes the size of the cell being drawn, as the previous cell may have had
        // another.
        paintButton->setFixedSize(button.rect.size());
        if (key == keyEnqueue)
            button.text = tr("В очередь");
        else if (key == keyNfcTag)
            button.text = index.data(Qt::DisplayRole).toString();
        else
            button.text = tr("Печать");
        const bool marked = (key == keyNfcTag && !record->nfcUid.isEmpty()) || (key == keySafety && record->validSafetyAgreement);
        // The sheet is also cleared for unmarked cells; otherwise the mark of the last cell would
        // carry over to the next.
        paintButton->setStyleSheet(marked ? markedStyle : QString());
        paintButton->style()->drawControl(QStyle::CE_PushButton, &button, painter, paintButton);
        return;
    }
    // Kids get no box: whether they are paid follows from their registration.
    if (key == keyPayState && !record->parent) {
        QStyleOptionButton box;
        box.text = record->payState ? tr("Оплачен") : tr("Не оплачен");
        box.state = QStyle::State_Enabled | (record->payState ? QStyle::State_On : QStyle::State_Off);
        // These insets, four on the left and one on the right, are the five pixels paintedWidth()
        // adds.
        box.rect = option.rect.adjusted(4, 1, -1, -1);
        if (hovered)
            box.state |= QStyle::State_MouseOver;
        // The box does not take the model's text colour by itself, so it is copied over; a cell
        // without a colour keeps the palette's own.
        const QBrush text = index.data(Qt::ForegroundRole).value<QBrush>();
        if (text.style() != Qt::NoBrush)
            box.palette.setBrush(QPalette::WindowText, text);
        // Matches cellEnabled(), which refuses clicks on a placed record.
        if (record->inRun) {
            box.state &= ~QStyle::State_Enabled;
            box.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
    }
}
