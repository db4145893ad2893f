/*
 * Holds the desk's registrations as a two-level tree model: a registration is a top row, its kids
 * are the rows under it, and a model index carries the pointer to its CheckInItem. Edits, price
 * changes and drops end in recalcPaySum(), which keeps the total on the registration, and locked
 * records refuse most of them. Payments and comments go to paymentRecorder first and are undone if
 * it refuses. The list is kept on disk as one JSON line per registration, and saveState() and
 * toJson() reuse the forms of unchanged records. PIN codes come from a shared list of used ones,
 * so loaded or returned records must enter their codes there before new ones are drawn.
 */
#include "clientscheckinlist.h"

#include "clientscheckindelegate.h"
#include "columnfit.h"
#include "damagedfile.h"
#include "safefile.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "pricesmodel.h"
#include "ticketprompts.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSet>
#include <QTreeView>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Column keys: the code finds a column by its key (columnOf, columnKey), and data() hands the key
// out under Qt::UserRole. The same key also indexes a record's cellStates.
const QString keyPos = QStringLiteral("POS");
const QString keyName = QStringLiteral("NAME");
const QString keySalesItem = QStringLiteral("SALES_ITEM");
const QString keyRunCount = QStringLiteral("RUNCOUNT");
const QString keyDiscount = QStringLiteral("DISCOUNT");
const QString keyPaySum = QStringLiteral("PAYSUM");
const QString keyPayMethod = QStringLiteral("PAYMETHOD");
const QString keyPayState = QStringLiteral("PAYSTATE");
const QString keyNfcTag = QStringLiteral("NFCTAG");
const QString keyComment = QStringLiteral("COMMENT");

// Money is summed in whole kopecks so that rounding never drifts and a sum never goes below 0.
qint64 kopecks(double roubles)
{
    // The product may land a hair beside the whole number: 19.99 * 100 can come out just under
    // 1999, which truncation would turn into 1998 and rounding brings back to 1999.
    return std::llround(roubles * 100.0);
}

QString newUuid()
{
    // QUuid writes the id with braces. Ids are compared as plain strings throughout, so the same
    // id without braces would not match.
    return QUuid::createUuid().toString();
}

quint64 nowSeconds()
{
    // The clock gives milliseconds; regTime and the ages in removeOutdated() are in seconds, so
    // the two must not be mixed.
    return static_cast<quint64>(LapvaneClock::currentMSecsSinceEpoch() / 1000);
}

bool noDiscount(const QString &d)
{
    // Decides the display only: these three spellings show an empty discount cell. recalcPaySum()
    // parses the text itself, where "0" takes off nothing and "--" does not parse as a number, so
    // the sum stays whole as well.
    return d.isEmpty() || d == QLatin1String("0") || d == QLatin1String("--");
}

} // namespace

ClientsCheckInList::ClientsCheckInList(QObject *parent)
    : ClearbackgroundTableModel(parent, Hierarchical)
    , ownPrompts(new WidgetTicketPrompts)
    , prompts(ownPrompts.get())
{
    const int vLeft = Qt::AlignLeft | Qt::AlignVCenter;
    const int vRight = Qt::AlignRight | Qt::AlignVCenter;
    const int centred = Qt::AlignCenter;
    // Columns may change places here without touching data() or flags(), which go by key. "#" has
    // to stay first, though: announcePositions() signals column 0, and the tree hangs kids under
    // column 0.
    columns = {
        {QStringLiteral("#"), vRight, 30, keyPos, centred},
        // A name of two words shows on two lines where the page has no more room.
        {tr("Имя"), vLeft, 0, keyName, centred},
        // Narrower than its usual item on one line: the view shows a long one on two.
        {tr("Услуга"), vLeft, 80, keySalesItem, centred},
        {tr("Кол-во"), vRight, 50, keyRunCount, centred},
        {tr("ТБ"), centred, 50, QStringLiteral("SAFETY"), centred},
        {tr("Скидка"), vRight, 60, keyDiscount, centred},
        {tr("К оплате"), vRight, 60, keyPaySum, centred},
        {tr("Способ\nоплаты"), centred, 60, keyPayMethod, centred},
        {tr("Статус"), centred, 90, keyPayState, centred},
        {tr("NFC карта"), centred, 80, keyNfcTag, centred},
        {QString(), centred, 70, QStringLiteral("ENQUEUE"), -1},
        {tr("Комментарий"), vLeft, 80, keyComment, centred},
    };
}

ClientsCheckInList::~ClientsCheckInList()
{
    // The model owns the registrations, so pointers handed out by itemFromIndex(), appendKid() or
    // findTicket() must not be used after it is gone.
    qDeleteAll(items);
}

void ClientsCheckInList::setPrompts(TicketPrompts *p)
{
    // The prompts given are borrowed, not owned, and have to outlive their use here; null brings
    // back the model's own ones.
    prompts = p ? p : ownPrompts.get();
}

QString ClientsCheckInList::stateFilePath() const
{
    // A path set in stateFile takes precedence over the usual place in the journals directory;
    // saveState() and loadState() both ask here, so they agree on the file.
    return stateFile.isEmpty() ? LapvanePaths::journalsDir() + QStringLiteral("/tickets.state") : stateFile;
}

// ---- addressing ----

QModelIndex ClientsCheckInList::index(int row, int column, const QModelIndex &parent) const
{
    // The pointer stored in the index is the record itself, on both levels, so itemFromIndex()
    // needs no lookup by row. A row or column out of range gives an invalid index.
    if (row < 0 || column < 0 || column >= columns.size())
        return QModelIndex();
    if (parent.isValid()) {
        // Kids hang under column 0 of their registration, as tree views expect; other cells of the
        // row have no children.
        if (parent.column() != 0)
            return QModelIndex();
        CheckInItem *registration = itemFromIndex(parent);
        // A record that has a parent is a kid itself, and kids have no rows below them: this keeps
        // the tree at two levels.
        if (!registration || registration->parent || row >= registration->subItems.size())
            return QModelIndex();
        return createIndex(row, column, registration->subItems.at(row));
    }
    if (row >= items.size())
        return QModelIndex();
    return createIndex(row, column, items.at(row));
}

QModelIndex ClientsCheckInList::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    // The record behind the index is read here, so the index must belong to a record still in the
    // list. A registration has no parent record and so sits at the top level.
    auto *record = static_cast<CheckInItem *>(child.internalPointer());
    if (!record || !record->parent)
        return QModelIndex();
    // The row is searched for instead of taken from the record's row field, so the answer also
    // holds between a change to the list and the next renumber().
    const int row = items.indexOf(record->parent);
    return row < 0 ? QModelIndex() : createIndex(row, 0, record->parent);
}

int ClientsCheckInList::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return items.size();
    if (parent.column() != 0)
        return 0;
    CheckInItem *record = itemFromIndex(parent);
    // Kids report no rows, which matches index() refusing them as parents.
    return record && !record->parent ? record->subItems.size() : 0;
}

CheckInItem *ClientsCheckInList::itemFromIndex(const QModelIndex &index) const
{
    // An index of another model, a proxy for instance, carries a different internal pointer;
    // reading it as a CheckInItem would be undefined, so it yields null.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CheckInItem *>(index.internalPointer());
}

QModelIndex ClientsCheckInList::indexOf(const CheckInItem *record, int column) const
{
    // The record is looked up by address, not by uuid. One that is not in the list, such as a
    // registration still being built, gives an invalid index, which announceRow() then ignores.
    if (!record)
        return QModelIndex();
    if (record->parent) {
        const int row = record->parent->subItems.indexOf(const_cast<CheckInItem *>(record));
        return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<CheckInItem *>(record));
    }
    const int row = items.indexOf(const_cast<CheckInItem *>(record));
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<CheckInItem *>(record));
}

QModelIndex ClientsCheckInList::indexByUuid(const QString &uuid, bool searchKids) const
{
    // The first match in row order wins, a registration before its own kids. Ids are compared as
    // they are, so pass a non-empty one: an empty id would match a record that has none.
    for (CheckInItem *registration : items) {
        if (registration->uuid == uuid)
            return indexOf(registration);
        if (searchKids) {
            for (CheckInItem *kid : registration->subItems) {
                if (kid->uuid == uuid)
                    return indexOf(kid);
            }
        }
    }
    return QModelIndex();
}

void ClientsCheckInList::renumber()
{
    // Brings the stored row numbers and parent pointers in line with the lists. It runs after an
    // insertion or removal that shifts rows, before the matching end...Rows(), so that views
    // asking afterwards find consistent records.
    for (int i = 0; i < items.size(); ++i) {
        items[i]->row = i;
        for (int k = 0; k < items[i]->subItems.size(); ++k) {
            items[i]->subItems[k]->row = k;
            items[i]->subItems[k]->parent = items[i];
        }
    }
}

void ClientsCheckInList::announceRow(const CheckInItem *record)
{
    // Announces the full width of the row, because one changed field often shows in several cells:
    // the run count moves the sum, and the pay state changes colours and what may be edited.
    const QModelIndex first = indexOf(record, 0);
    if (first.isValid())
        emit dataChanged(first, indexOf(record, columns.size() - 1));
}

// ---- data ----

void ClientsCheckInList::setPricesModel(PricesModel *model)
{
    // The previous model may live on; without this its resets would still refit this view. The
    // disconnect covers every connection from that model to this object.
    if (pricesModel)
        disconnect(pricesModel, nullptr, this, nullptr);
    pricesModel = model;
    if (pricesModel) {
        // The payment methods are read again with the price lists.
        connect(pricesModel, &PricesModel::modelReset, this, [this] { ColumnFit::refit(treeView()); });
        connect(pricesModel, &PricesModel::settingsChanged, this, [this] { ColumnFit::refit(treeView()); });
    }
    ColumnFit::refit(treeView());
}

void ClientsCheckInList::setColumnsWidth(QTreeView *view)
{
    ClearbackgroundTableModel::setColumnsWidth(view);
    if (!view)
        return;
    // The racer's name, the sales item and the payment method are often of several words: the list
    // shows them on two lines, as the payment method's header, so that its columns fit the page
    // beside the docks instead of scrolling sideways; where the page has room they take one line
    // (shareSpareWidth). A row with such a text grows a line.
    view->setWordWrap(true);
    QList<QPair<int, QString>> fitted = ColumnFit::columnsOf(columns);
    fitted[columnOf(keyName)].second.clear();
    ColumnFit::fitColumns(view, fitted);
    // Each is as wide as its longest usual value needs on two lines at most: a longer name or item
    // takes more lines, a word too long for the column is broken, the list never grows past its
    // page for one row.
    ColumnFit::fitToTextsOnTwoLines(view, columnOf(keyName), [this] { return QStringList{ColumnFit::usualWidest(keyName)} + nameTexts(); },
                                    ColumnFit::usualWidest(keyName));
    // What a desk usually sells, and what its price list offers.
    ColumnFit::fitToTextsOnTwoLines(view, columnOf(keySalesItem), [this] { return salesItemTexts(); }, usualSalesItem());
    // A kid's number stands a level deeper than its registration's.
    ColumnFit::fitToNeed(view, columnOf(keyPos), QStringLiteral("kids"),
                         [view] { return ColumnFit::cellWidth(view, QStringLiteral("88")) + 2 * view->indentation(); });
    ColumnFit::fitToTexts(view, columnOf(keyDiscount), {QStringLiteral("=999999.99")});
    // The methods the desk is set up with, and those its registrations were paid by, are the
    // column's real values: it is as wide as the longer line of the longest of them (and its
    // header), not a guess.
    ColumnFit::fitToTextsOnTwoLines(view, columnOf(keyPayMethod), [this] { return payMethodTexts(); }, usualPayMethod());
    // A short note such as a birthday stays whole at a large font too.
    ColumnFit::fitToTexts(view, columnOf(keyComment), {QStringLiteral("День рождения")});
    // The view is the context object of these connections, so they end with the view even if the
    // model lives longer. The column widths depend on the texts in the list, hence the refit after
    // rows come, go or change.
    const auto refit = [this] { ColumnFit::refit(treeView()); };
    connect(this, &QAbstractItemModel::modelReset, view, refit);
    connect(this, &QAbstractItemModel::rowsInserted, view, refit);
    connect(this, &QAbstractItemModel::rowsRemoved, view, refit);
    connect(this, &QAbstractItemModel::dataChanged, view, refit);
    // Painted buttons and the pay-state box are drawn by the delegate, so their texts do not reach
    // the width through data(); the delegate is asked for the width instead, and 0 leaves the
    // column as it is.
    for (int i = 0; i < columns.size(); ++i) {
        const QString key = columns.at(i).colId;
        if (ClientsCheckInDelegate::paintedWidth(view, key) > 0)
            ColumnFit::fitToNeed(view, i, QStringLiteral("painted"),
                                 [view, key] { return ClientsCheckInDelegate::paintedWidth(view, key); });
    }
}

void ClientsCheckInList::shareSpareWidth(QTreeView *view)
{
    // The same three columns that setColumnsWidth() fits on two lines. The texts are passed as
    // callbacks because registrations, price lists and payment methods change after this call.
    ColumnFit::shareToTexts(view, {{columnOf(keyName), [this] { return nameTexts(); }},
                                   {columnOf(keySalesItem), [this] { return salesItemTexts(); }},
                                   {columnOf(keyPayMethod), [this] { return payMethodTexts(); }}});
}

namespace {

QString displayName(const CheckInItem *r)
{
    // The three names are filled in together in one pass, so a name that happens to contain "%1"
    // is not expanded again. Trimming removes outer spaces only: a missing first name leaves two
    // spaces between the other two.
    return QStringLiteral("%1 %2 %3").arg(r->lastName, r->firstName, r->midName).trimmed();
}

// Each registration, then its kids.
template<typename Visit>
void eachRecord(const QList<CheckInItem *> &items, Visit visit)
{
    for (const CheckInItem *r : items) {
        visit(r);
        for (const CheckInItem *kid : r->subItems)
            visit(kid);
    }
}

} // namespace

QStringList ClientsCheckInList::nameTexts() const
{
    QStringList names;
    // Kids count too: their names stand in the same column, a level deeper.
    eachRecord(items, [&names](const CheckInItem *r) { names << displayName(r); });
    return names;
}

QString ClientsCheckInList::usualSalesItem()
{
    return QStringLiteral("Прокат карта 15 минут");
}

QString ClientsCheckInList::usualPayMethod()
{
    return QStringLiteral("Банковская карта по QR-коду");
}

QStringList ClientsCheckInList::salesItemTexts() const
{
    // The usual item comes first, so the list has a text to measure before there is a price list
    // or a registration.
    QStringList texts{usualSalesItem()};
    if (pricesModel)
        for (const PriceItem &item : pricesModel->currentPriceList())
            texts << item.salesItem;
    // A registration keeps its item after the price type changes.
    eachRecord(items, [&texts](const CheckInItem *r) {
        if (!r->salesItem.isEmpty() && !texts.contains(r->salesItem))
            texts << r->salesItem;
    });
    return texts;
}

QStringList ClientsCheckInList::payMethodTexts() const
{
    // Methods in use are added to those of the price model, so a registration paid by a method
    // since taken off the list still has room for its text. Kids are left out: flags() lets the
    // payment method be edited on registrations alone.
    QStringList methods = pricesModel ? pricesModel->payMethods() : QStringList();
    for (const CheckInItem *r : qAsConst(items))
        if (!r->payMethod.isEmpty() && !methods.contains(r->payMethod))
            methods.append(r->payMethod);
    return methods;
}

QVariant ClientsCheckInList::data(const QModelIndex &index, int role) const
{
    const CheckInItem *r = itemFromIndex(index);
    if (!r || !isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        // Kids count from 1 downwards, registrations from the bottom up: of 5 registrations row 0
        // shows 5 and row 4 shows 1. New ones are put in at row 0, so the latest carries the
        // highest number.
        if (key == keyPos)
            return r->parent ? index.row() + 1 : items.size() - index.row();
        if (key == keyName)
            return displayName(r);
        if (key == keySalesItem)
            return r->salesItem;
        if (key == keyRunCount)
            return r->runCount;
        if (key == keyDiscount) {
            // A fixed discount keeps its "=" and a percentage gains a sign: "=50" shows as "=50",
            // "10" as "10%".
            if (noDiscount(r->discountValue))
                return QString();
            if (r->discountValue.startsWith(QLatin1Char('=')))
                return r->discountValue;
            return QStringLiteral("%1%").arg(r->discountValue);
        }
        // A kid shows its own runs times price without discount, a registration the total of the
        // group after it. With 2 runs at 500, a kid with 1 run at 300 and a discount of "10", the
        // rows read 1170.00 and 300.00.
        if (key == keyPaySum) // kopecks always: a bare double shows 999999.99 as "1e+06"
            return QString::number(r->parent ? r->runCount * r->price : r->paySum, 'f', 2);
        if (key == keyPayMethod)
            return r->payMethod;
        if (key == keyNfcTag)
            return r->nfcUid.isEmpty() ? tr("Сканировать") : r->nfcUid;
        if (key == keyComment)
            return r->comment;
        return ClearbackgroundTableModel::data(index, role);
    }
    // Editors get the raw values. For the sum column that is the price of one run, not the total
    // shown, since setData() stores what comes back for this column as the price.
    if (role == Qt::EditRole) {
        if (key == keyPaySum)
            return r->price;
        if (key == keyDiscount)
            return r->discountValue;
        if (key == keyRunCount)
            return r->runCount;
        if (key == keyComment)
            return r->comment;
        return ClearbackgroundTableModel::data(index, role);
    }
    // Two roles of the model's own: the key of the column, and a number per cell that setData()
    // stores under the same role, 0 until it is set.
    if (role == Qt::UserRole)
        return key;
    if (role == Qt::UserRole + 1)
        return r->cellStates.value(key, 0);
    if (role == Qt::ForegroundRole) {
        if (key == keyPayState && !r->parent && !r->payState)
            return QBrush(Qt::white);
        if (key == keyPaySum && r->parent)
            return QBrush(Qt::gray);
    }
    // The order matters: a record placed in a run is grey across the row, ahead of the item's
    // colour and of the red or green pay state.
    if (role == Qt::BackgroundRole) {
        if (r->inRun)
            return QBrush(Qt::lightGray, Qt::SolidPattern);
        if (key == keySalesItem)
            return QBrush(r->color, Qt::SolidPattern);
        if (key == keyPayState && !r->parent)
            return QBrush(r->payState ? Qt::green : Qt::red);
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags ClientsCheckInList::flags(const QModelIndex &index) const
{
    // Dropping is allowed on the empty area too, where the index is invalid and there is no record
    // to ask.
    Qt::ItemFlags f = QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    const CheckInItem *r = itemFromIndex(index);
    if (!r)
        return f;
    const bool paid = r->isPaid();
    if (paid)
        f |= Qt::ItemIsDragEnabled;
    const QString key = columnKey(index.column());
    // The comment stays editable in every state. The sales item and run count close once the
    // record is paid or placed in a run, and the discount and payment method also need a
    // registration, because the sum is worked out on it and not on its kids.
    const bool open = !r->inRun && !paid;
    if (key == keyComment
        || (open && (key == keySalesItem || key == keyRunCount || (key == keyDiscount && !r->parent))))
        f |= Qt::ItemIsEditable;
    if (key == keyPayMethod && !r->parent && open)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ClientsCheckInList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    CheckInItem *r = itemFromIndex(index);
    if (!r)
        return false;
    const QString key = columnKey(index.column());
    // Cell states are kept apart from the record's data: they may be set on a locked record too,
    // and no signal goes out.
    if (role == Qt::UserRole + 1) {
        r->cellStates[key] = value.toInt();
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    // What was paid for or placed in a run stays as it was; only the comment changes.
    if (r->isLocked() && key != keyComment)
        return false;
    // Time 0 means the record does not age: removeOutdated() skips it, so a registration someone
    // has worked on is not cleared away.
    r->regTime = 0;
    if (key == keyPaySum) {
        r->price = value.toDouble();
        recalcPaySum(r);
        // A kid's price changes the total, which is shown on its registration, so that row is
        // announced.
        announceRow(r->parent ? r->parent : r);
    } else if (key == keyRunCount) {
        const int n = value.toInt();
        // Without a sales item there is nothing to run, so the count is 0 whatever was typed; a
        // negative count becomes 0 too, and a large one is cut to maxRunCount.
        r->runCount = (r->salesItem.isEmpty() || n < 0) ? 0 : qMin(n, maxRunCount);
        // The codes list follows the run count. The old codes are passed in so that they are
        // released before a new one is drawn.
        r->pinCodes = makePinCodes(r->runCount, r->pinCodes);
        recalcPaySum(r);
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        emit checkInListUpdated(toJson());
    } else if (key == keyComment) {
        const QString before = r->comment;
        r->comment = value.toString();
        // The form is taken with the new comment in place, so the recorder gets what will be
        // shown. If it refuses, the old text returns and neither the view nor paymentUpdate learns
        // of the attempt.
        const QJsonObject json = r->toJson(pricesModel);
        if (paymentRecorder && !paymentRecorder(json, false)) {
            r->comment = before;
            return false;
        }
        announceRow(r);
        emit paymentUpdate(json);
    }
    return false;
}

// ---- record rules ----

QStringList ClientsCheckInList::makePinCodes(int count, const QStringList &previous)
{
    // Draws one free four-digit code for a record and marks it used. The list of used codes is set
    // from outside; without it, records simply get no codes.
    if (!usedPinCodes)
        return QStringList();
    // The record's own codes go back first. Otherwise a record changing its run count with the
    // last codes taken would be refused although it holds one itself.
    for (const QString &code : previous)
        usedPinCodes->removeAll(code);
    const QSet<QString> used(usedPinCodes->cbegin(), usedPinCodes->cend());
    // Only distinct codes of four characters within the range count as taken. Anything else in the
    // list, "12" for example, cannot collide with a drawn code and must not make the range look
    // full.
    int taken = 0;
    for (const QString &code : used) {
        bool ok = false;
        const int n = code.toInt(&ok);
        if (ok && code.size() == 4 && n >= 0 && n < pinCodeCount)
            ++taken;
    }
    // Stopping here guarantees that at least one code is free below, so the list of free ones
    // cannot be empty when an entry is picked from it. The caller gets no codes, and the error
    // goes out as a signal.
    if (taken >= pinCodeCount) {
        emit someError(tr("Нет свободных PIN-кодов"));
        return QStringList();
    }
    QString code;
    QRandomGenerator *rng = QRandomGenerator::system();
    // Random draws while codes are plentiful; with few left pick among the free ones directly.
    for (int attempt = 0; attempt < 64 && code.isEmpty(); ++attempt) {
        // Padding with zeros is part of the code: 42 becomes "0042", and the comparison is by
        // text.
        const QString drawn = QString::asprintf("%04u", rng->generate() % pinCodeCount);
        if (!used.contains(drawn))
            code = drawn;
    }
    // Reached when 64 draws all hit used codes. Listing the free ones costs a walk over the whole
    // range but ends for certain, where drawing on might take very long.
    if (code.isEmpty()) {
        QStringList free;
        for (int n = 0; n < pinCodeCount; ++n) {
            const QString candidate = QString::asprintf("%04d", n);
            if (!used.contains(candidate))
                free.append(candidate);
        }
        code = free.at(static_cast<int>(rng->bounded(static_cast<quint32>(free.size()))));
    }
    // The same code is repeated for each run, and a count of 0 still yields one entry. For 3 runs
    // the record holds, say, "0427" three times while the used list gets it once, so the length of
    // the list tells the number of runs and findTicket() needs one match.
    QStringList codes;
    for (int i = 0; i < qMax(count, 1); ++i)
        codes.append(code);
    usedPinCodes->append(code);
    return codes;
}

void ClientsCheckInList::recalcPaySum(CheckInItem *record)
{
    if (!record)
        return;
    // The total belongs to the registration, so a call for a kid works out its parent. Callers can
    // pass whichever record they changed.
    CheckInItem *r = record->parent ? record->parent : record;
    qint64 sum = r->runCount * kopecks(r->price);
    for (const CheckInItem *kid : qAsConst(r->subItems))
        sum += kid->runCount * kopecks(kid->price);
    const QByteArray discount = r->discountValue.toLatin1();
    // With 2 runs at 500.00 and a kid with 1 run at 300.00 the sum is 130000 kopecks. A discount
    // of "=50" takes off 2 * 5000 and leaves 1200.00, while "10" takes a tenth of the whole, kids
    // included, and leaves 1170.00.
    if (discount.startsWith('=')) {
        float perRun = 0.0f;
        // Kids take no fixed discount: it is per run of the registration itself.
        if (std::sscanf(discount.constData(), "=%f", &perRun) == 1)
            sum -= r->runCount * kopecks(perRun);
    } else {
        float percent = 0.0f;
        if (!discount.isEmpty() && std::sscanf(discount.constData(), "%f", &percent) == 1)
            sum = std::llround(static_cast<double>(sum) * (100.0 - percent) / 100.0);
    }
    // The lower bound is for discounts larger than the sum: in the example above "=700" would take
    // off 140000 of 130000 kopecks and leave a debt of 100.00, so the sum becomes 0.
    r->paySum = static_cast<double>(qMax<qint64>(sum, 0)) / 100.0;
}

void ClientsCheckInList::applyPriceItem(CheckInItem *record, const PriceItem &item)
{
    if (!record)
        return;
    // An item without a name means "no item". Choosing a real one turns a count of 0 into one run,
    // so that the sum is not 0 right after the choice; a count already set is kept.
    if (!item.salesItem.isEmpty()) {
        record->carModel = item.carModel;
        record->salesItem = item.salesItem;
        record->salesId = item.id;
        record->price = item.price;
        record->color = item.color;
        if (record->runCount == 0)
            record->runCount = 1;
    } else {
        // Id -1 marks a record without an item; toJson() recognises it and sends a transparent
        // colour in place of this white.
        record->salesId = -1;
        record->carModel.clear();
        record->salesItem.clear();
        record->price = 0.0;
        record->color = QColor(Qt::white);
        record->runCount = 1;
    }
    // Also brings the registration's total up to date when the item went to a kid. The layout
    // signals then redraw the view, as both rows may have changed.
    recalcPaySum(record);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// ---- registrations ----

QModelIndex ClientsCheckInList::addRacer(const QString &firstName, const QString &lastName, const QString &midName,
                                         const QList<KidItem> &kids, const QString &uuid, quint64 regTime,
                                         qint32 clientId, qint32 runCount, qint32 commonId)
{
    // Without a match a default PriceItem comes back, which is why the callers compare its
    // commonId again before applying it.
    auto currentItem = [this](qint32 common) -> PriceItem {
        if (pricesModel) {
            for (const PriceItem &item : pricesModel->currentPriceList()) {
                if (item.commonId == common)
                    return item;
            }
        }
        return PriceItem();
    };
    // A client has one registration at a time: adding the same client again gives the existing
    // row, with the new run count and item if it is not locked. The names and kids passed in are
    // not used then.
    if (clientId != -1) {
        for (CheckInItem *r : qAsConst(items)) {
            if (r->clientId != clientId)
                continue;
            // A paid or placed registration keeps what it bought.
            if (!r->isLocked()) {
                r->runCount = runCount;
                if (commonId != -1 && pricesModel) {
                    const PriceItem item = currentItem(commonId);
                    if (item.commonId == commonId)
                        applyPriceItem(r, item);
                }
                recalcPaySum(r);
                announceRow(r);
            }
            return indexOf(r);
        }
    }
    // A known uuid returns the registration just as it is, so the same record arriving twice does
    // not make two rows.
    if (!uuid.isEmpty()) {
        for (CheckInItem *r : qAsConst(items)) {
            if (r->uuid == uuid)
                return indexOf(r);
        }
    }

    auto *r = new CheckInItem;
    r->firstName = capitalizeName(firstName);
    r->lastName = capitalizeName(lastName);
    r->midName = capitalizeName(midName);
    r->row = 0;
    r->runCount = runCount;
    // No time given means now. Storing the 0 would have exempted the new registration from
    // removeOutdated().
    r->regTime = regTime != 0 ? regTime : nowSeconds();
    r->uuid = uuid.isEmpty() ? newUuid() : uuid;
    // Even a count of 0 gets one code here, which fits the single run that applyPriceItem() sets
    // for a record with none.
    r->pinCodes = makePinCodes(runCount, QStringList());
    if (commonId != -1 && pricesModel) {
        const PriceItem item = currentItem(commonId);
        if (item.commonId == commonId)
            applyPriceItem(r, item);
    }
    // New registrations go in at the top. The kids are attached before the insertion ends, so the
    // view gets the registration with its rows at once.
    beginInsertRows(QModelIndex(), 0, 0);
    for (int i = 0; i < kids.size(); ++i) {
        const KidItem &k = kids.at(i);
        auto *kid = new CheckInItem;
        kid->firstName = capitalizeName(k.firstName);
        kid->lastName = capitalizeName(k.lastName);
        kid->midName = capitalizeName(k.midName);
        kid->clientId = k.clientId;
        kid->uuid = k.uuid;
        kid->runCount = k.runCount;
        kid->row = i;
        // Set before an item is applied, because recalcPaySum() follows this pointer to the
        // registration.
        kid->parent = r;
        kid->pinCodes = makePinCodes(k.runCount, QStringList());
        if (k.salesCommonId != -1 && pricesModel) {
            const PriceItem item = currentItem(k.salesCommonId);
            if (item.commonId == k.salesCommonId)
                applyPriceItem(kid, item);
        }
        r->subItems.append(kid);
    }
    items.prepend(r);
    renumber();
    endInsertRows();
    announcePositions();
    // Needed once more after the loop: while a kid got its item it was not yet in subItems, so its
    // price was missing from the total.
    recalcPaySum(r);
    r->clientId = clientId;
    emit layoutAboutToBeChanged();
    emit layoutChanged();
    emit checkInListUpdated(toJson());
    return index(0, 0);
}

QModelIndex ClientsCheckInList::addRacerFromJson(const QJsonObject &json)
{
    // Kids arrive with their names and an item number only; the other fields keep the defaults of
    // KidItem.
    QList<KidItem> kids;
    for (const QJsonValue &v : json.value(QStringLiteral("subItems")).toArray()) {
        const QJsonObject o = v.toObject();
        KidItem kid;
        kid.firstName = o.value(QStringLiteral("firstName")).toString();
        kid.lastName = o.value(QStringLiteral("lastName")).toString();
        kid.midName = o.value(QStringLiteral("midName")).toString();
        kid.salesCommonId = o.value(QStringLiteral("salesCommonId")).toInt(-1);
        kids.append(kid);
    }
    // Goes through QVariant, so a number sent as text, "12", is read as 12; what does not parse
    // gives the fallback. The item number is read with a plain toInt() and has to be a JSON
    // number.
    auto toInt = [](const QJsonValue &v, int fallback) {
        bool ok = false;
        const int n = v.toVariant().toInt(&ok);
        return ok ? n : fallback;
    };
    // "clientId" wins over "racerId" when both are present. With neither, -1 stands for an unknown
    // client and the search by client in addRacer() is skipped.
    qint32 clientId = -1;
    if (json.contains(QStringLiteral("clientId")))
        clientId = toInt(json.value(QStringLiteral("clientId")), -1);
    else if (json.contains(QStringLiteral("racerId")))
        clientId = toInt(json.value(QStringLiteral("racerId")), -1);
    const qint32 runCount = toInt(json.value(QStringLiteral("runCount")), 0);
    return addRacer(json.value(QStringLiteral("firstName")).toString(), json.value(QStringLiteral("lastName")).toString(),
                    json.value(QStringLiteral("midName")).toString(), kids, json.value(QStringLiteral("uuid")).toString(), 0,
                    clientId, runCount, json.value(QStringLiteral("salesCommonId")).toInt(-1));
}

void ClientsCheckInList::refuse(const QString &message, bool quiet)
{
    // Quiet only spares the operator the message box; the error signal goes out either way.
    if (!quiet)
        prompts->warning(treeView(), tr("Ошибка"), message);
    emit someError(message);
}

void ClientsCheckInList::togglePayState(const QModelIndex &index, bool quiet, qint32 cashierId)
{
    CheckInItem *r = itemFromIndex(index);
    if (!r)
        return;
    r->regTime = 0;
    // The checks guard the step to paid only. Taking a payment back is possible without a method
    // or a sum.
    if (!r->payState) {
        if (r->payMethod.isEmpty()) {
            refuse(tr("Не указан способ оплаты"), quiet);
            return;
        }
        // A sum of 0 passes only with a discount of exactly 100 percent. A fixed discount such as
        // "=500" does not parse as a number because of its "=", so it does not open this way even
        // if it brings the sum to 0.
        bool ok = false;
        const double percent = r->discountValue.toDouble(&ok);
        if (r->paySum == 0.0 && !(ok && percent == 100.0)) {
            refuse(tr("Не указана сумма"), quiet);
            return;
        }
    }
    // Kept so that a refusal by the recorder can put the cashier back together with the pay state.
    const qint32 cashierBefore = r->cashierId;
    r->payState = !r->payState;
    r->cashierId = r->payState ? cashierId : -1;
    QJsonObject json = r->toJson(pricesModel);
    // On cancelling, the record's own cashier is already -1; the form still has to say who
    // cancelled, so the id is put in from the call.
    json.insert(QStringLiteral("cashierId"), cashierId);
    // On disk before anyone sees it: a payment the recorder did not take is not made.
    if (paymentRecorder && !paymentRecorder(json, quiet)) {
        r->payState = !r->payState;
        r->cashierId = cashierBefore;
        return;
    }
    announceRow(r);
    emit paymentUpdate(json);
}

void ClientsCheckInList::setPriceItem(const PriceItem &item, const QModelIndex &index)
{
    // Locked records keep the item they were sold with, which is why this returns silently for
    // them.
    CheckInItem *r = itemFromIndex(index);
    if (!r || r->isLocked())
        return;
    applyPriceItem(r, item);
    // applyPriceItem() leaves one run on a record whose item was cleared; a record in the list
    // without an item has none, the same rule setData() applies to the run count.
    if (r->salesItem.isEmpty()) {
        r->runCount = 0;
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
    // A code is drawn again only when the number of runs no longer fits, so a client who merely
    // changes to another item keeps the code already given.
    if (r->runCount != r->pinCodes.size())
        r->pinCodes = makePinCodes(r->runCount, r->pinCodes);
}

void ClientsCheckInList::setDiscount(const QString &discount, const QModelIndex &index)
{
    CheckInItem *r = itemFromIndex(index);
    if (!r || r->isLocked())
        return;
    // The text is stored as given and read by recalcPaySum(). That method takes the registration's
    // discount, so a value set on a kid does not change the sum.
    r->discountValue = discount;
    recalcPaySum(r);
}

void ClientsCheckInList::setPayMethod(const QString &method, const QModelIndex &index)
{
    CheckInItem *r = itemFromIndex(index);
    if (!r || r->isLocked())
        return;
    r->payMethod = method;
    emit dataChanged(index, index);
}

// ---- removals ----

void ClientsCheckInList::removeItems(const QModelIndexList &indexes)
{
    // Indexes are turned into records before the first removal, since removing a row makes later
    // plain indexes stale. A selected row comes as several indexes, one per cell, so repeats are
    // dropped. Paid or placed records are not held back here: whoever calls decides what may go.
    QList<CheckInItem *> kids;
    QList<CheckInItem *> registrations;
    for (const QModelIndex &index : indexes) {
        CheckInItem *r = itemFromIndex(index);
        if (!r)
            continue;
        QList<CheckInItem *> &bucket = r->parent ? kids : registrations;
        if (!bucket.contains(r))
            bucket.append(r);
    }
    // Kids of registrations removed in the same call go with their registration.
    for (int i = kids.size() - 1; i >= 0; --i) {
        if (registrations.contains(kids.at(i)->parent))
            kids.removeAt(i);
    }
    for (CheckInItem *kid : qAsConst(kids)) {
        CheckInItem *registration = kid->parent;
        const int row = registration->subItems.indexOf(kid);
        if (row < 0)
            continue;
        // The parent index is taken while the registration is in place, and the kid is deleted
        // only after endRemoveRows(), because views may still hold its index until then.
        beginRemoveRows(indexOf(registration), row, row);
        registration->subItems.removeAt(row);
        renumber();
        endRemoveRows();
        delete kid;
    }
    for (CheckInItem *registration : qAsConst(registrations))
        removeRegistration(registration);
    // One signal for the whole call, after the last removal, so listeners get the final list and
    // not the steps between.
    emit checkInListUpdated(toJson());
}

void ClientsCheckInList::removeRegistration(CheckInItem *registration)
{
    // Does not emit checkInListUpdated itself; removeItems() and takeOutIfPlaced() do so when they
    // are done. A record no longer in the list is left alone.
    const int row = items.indexOf(registration);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    items.removeAt(row);
    renumber();
    endRemoveRows();
    delete registration;
    announcePositions();
}

void ClientsCheckInList::announcePositions()
{
    // "#" counts from the bottom: every number moves when a registration comes or goes.
    if (!items.isEmpty())
        emit dataChanged(index(0, 0), index(items.size() - 1, 0), {Qt::DisplayRole});
}

void ClientsCheckInList::removeItemsByUuid(const QStringList &uuids)
{
    // Looks at registrations only; the uuid of a kid removes nothing. The update signal goes out
    // even when nothing matched.
    QModelIndexList indexes;
    for (CheckInItem *r : qAsConst(items)) {
        if (uuids.contains(r->uuid))
            indexes.append(indexOf(r));
    }
    removeItems(indexes);
}

void ClientsCheckInList::removeOutdated(qint64 ageSeconds)
{
    // With a registration time of 1000 and an age of 600 the record goes once the clock reads
    // 1601, not at 1600. The age must not be negative, as it is cast to an unsigned number. Kids
    // leave with their registration, whatever their own time.
    const quint64 now = nowSeconds();
    QModelIndexList indexes;
    for (CheckInItem *r : qAsConst(items)) {
        // A paid registration is the day's money: it never expires.
        if (r->regTime != 0 && !r->payState && now > r->regTime + static_cast<quint64>(ageSeconds))
            indexes.append(indexOf(r));
    }
    if (!indexes.isEmpty())
        removeItems(indexes);
}

void ClientsCheckInList::removeKids(CheckInItem *registration, int firstRow)
{
    // The pointer is first looked up in the list and only then read, so a registration that has
    // already left is turned down. firstRow must name an existing kid; it and the kids after it
    // are removed.
    if (!items.contains(registration) || firstRow < 0 || firstRow >= registration->subItems.size())
        return;
    const int last = registration->subItems.size() - 1;
    beginRemoveRows(indexOf(registration), firstRow, last);
    // Taken from the end, so the rows of the remaining kids do not shift and renumber() is not
    // needed.
    while (registration->subItems.size() > firstRow)
        delete registration->subItems.takeLast();
    endRemoveRows();
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

CheckInItem *ClientsCheckInList::appendKid(CheckInItem *registration, const KidItem &kid)
{
    if (!items.contains(registration))
        return nullptr;
    const int row = registration->subItems.size();
    auto *r = new CheckInItem;
    // Takes over only the names and uuid, the names exactly as given, without the capitalising
    // that addRacer() does. The new kid has no item yet.
    r->firstName = kid.firstName;
    r->lastName = kid.lastName;
    r->midName = kid.midName;
    r->uuid = kid.uuid;
    r->regTime = 0;
    r->row = row;
    r->parent = registration;
    // A count of 0 still draws one code, so the kid can be found by it before any runs are chosen.
    r->pinCodes = makePinCodes(0, QStringList());
    beginInsertRows(indexOf(registration), row, row);
    registration->subItems.append(r);
    endInsertRows();
    // The registration owns the new record; the pointer is valid until the kid or its registration
    // is removed.
    return r;
}

// ---- prices, cars, clients ----

void ClientsCheckInList::updatePrices()
{
    // Kept as a local copy for the whole method because byName() returns pointers into it.
    const QList<PriceItem> list = pricesModel ? pricesModel->currentPriceList() : QList<PriceItem>();
    auto byName = [&list](const QString &name) -> const PriceItem * {
        for (const PriceItem &item : list) {
            if (item.salesItem == name)
                return &item;
        }
        return nullptr;
    };
    for (CheckInItem *r : qAsConst(items)) {
        // Skips the kids too: what was paid for or placed keeps the price it had. An open record
        // whose item is missing from the new list also keeps its old price.
        if (r->payState || r->inRun)
            continue;
        if (const PriceItem *item = byName(r->salesItem))
            applyPriceItem(r, *item);
        for (CheckInItem *kid : qAsConst(r->subItems)) {
            if (kid->inRun)
                continue;
            if (const PriceItem *item = byName(kid->salesItem))
                applyPriceItem(kid, *item);
        }
        recalcPaySum(r);
    }
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void ClientsCheckInList::updateCarModels(const QJsonArray &cars)
{
    carModels.clear();
    for (const QJsonValue &v : cars) {
        const QJsonObject car = v.toObject();
        // The entry is made even when the car is not available, so a model whose cars are all out
        // counts 0 and can be told from a model that has no cars.
        int &count = carModels[car.value(QStringLiteral("name")).toString()];
        if (car.value(QStringLiteral("available_for_runs")).toBool())
            ++count;
    }
}

void ClientsCheckInList::updateClient(const QJsonObject &data)
{
    // Without a client id there is nothing to match or to link, so the message is ignored.
    const qint32 clientId = data.value(QStringLiteral("clientId")).toInt(-1);
    if (clientId == -1)
        return;
    for (CheckInItem *r : qAsConst(items)) {
        if (r->clientId == clientId) {
            // Only fields present in the message are taken; a missing one leaves the record as it
            // was instead of emptying it.
            if (data.contains(QStringLiteral("safetyAgreementValid")))
                r->validSafetyAgreement = data.value(QStringLiteral("safetyAgreementValid")).toBool();
            if (data.contains(QStringLiteral("firstName")))
                r->firstName = data.value(QStringLiteral("firstName")).toString();
            if (data.contains(QStringLiteral("lastName")))
                r->lastName = data.value(QStringLiteral("lastName")).toString();
            if (data.contains(QStringLiteral("midName")))
                r->midName = data.value(QStringLiteral("midName")).toString();
            announceRow(r);
            return;
        }
        // A registration made before the client had an id is linked here by its uuid. This step
        // stores the id alone, and later messages then match by it.
        if (!r->uuid.isEmpty() && r->uuid == data.value(QStringLiteral("uuid")).toString()) {
            r->clientId = clientId;
            announceRow(r);
            return;
        }
    }
}

void ClientsCheckInList::clearCarAssignments(const QJsonArray &clearList)
{
    for (CheckInItem *r : qAsConst(items)) {
        for (const QJsonValue &v : clearList) {
            // The ids are compared with registrations only; clearCarId() below also looks at the
            // kids.
            if (v.toObject().value(QStringLiteral("racerGuid")).toString() == r->uuid) {
                r->carId = -1;
                r->carNum.clear();
                break;
            }
        }
    }
}

void ClientsCheckInList::clearCarId(qint32 carId)
{
    // Id -1 means no car, so there is nothing to release.
    if (carId == -1)
        return;
    for (CheckInItem *r : qAsConst(items)) {
        if (r->carId == carId)
            r->carId = -1;
        for (CheckInItem *kid : qAsConst(r->subItems)) {
            if (kid->carId == carId)
                kid->carId = -1;
        }
    }
}

// ---- state file ----

bool ClientsCheckInList::saveState()
{
    const QString path = stateFilePath();
    LapvanePaths::ensureDir(QFileInfo(path).absolutePath());
    // Written aside and renamed over the old file, so a crash or a full disk never leaves half
    // a day's list.
    SafeFile file(path);
    bool ok = file.open();
    // Filled afresh on each save with the registrations still in the list, so the forms of removed
    // ones drop out at the swap below.
    QHash<const CheckInItem *, MadeForm<QByteArray>> used;
    used.reserve(items.size());
    for (const CheckInItem *r : qAsConst(items)) {
        const QByteArray line = formOf(stateLines, used, r, pricesModel, [](QJsonObject json, const QVector<QJsonObject> &kidForms) {
            // Kids go under "kidsList", the name loadState() reads. The compact form has no line
            // breaks, which is what lets one line stand for one registration.
            QJsonArray kids;
            for (const QJsonObject &kid : kidForms)
                kids.append(kid);
            json.insert(QStringLiteral("kidsList"), kids);
            return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
        });
        // After a failed write nothing more is written, but the remaining forms are still made, so
        // the cache is complete for the next attempt.
        ok = ok && file.write(line);
    }
    stateLines.swap(used);
    if (!ok || !file.commit()) {
        // An empty report means there is nothing to announce, so a failed save may pass without a
        // signal; the return value still tells of it.
        const QJsonObject report = FileWriteReport::failed(path, file.errorString());
        if (!report.isEmpty())
            emit fileTrouble(FileWriteReport::event, report);
        return false;
    }
    FileWriteReport::written(path);
    return true;
}

void ClientsCheckInList::addCodesInUse(const CheckInItem *record)
{
    if (!usedPinCodes)
        return;
    // Adds a code once even if the record repeats it for several runs, as makePinCodes() does.
    for (const QString &code : record->pinCodes) {
        if (!code.isEmpty() && !usedPinCodes->contains(code))
            usedPinCodes->append(code);
    }
}

void ClientsCheckInList::loadState()
{
    QFile file(stateFilePath());
    // No file yet, as on a first start, is no error: the list stays as it is.
    if (!file.open(QIODevice::ReadOnly))
        return;
    emit layoutAboutToBeChanged();
    const int first = items.size();
    QList<CheckInItem *> loaded;
    int unreadable = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // The last line may lack its "\n" (a file cut short): it still counts.
        if (line.endsWith('\n'))
            line.chop(1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // The format goes line by line, so a damaged line costs one registration and the rest are
        // still read. Blank lines are passed over and do not count as damage.
        if (!doc.isObject()) {
            if (!line.trimmed().isEmpty())
                ++unreadable;
            continue;
        }
        const QJsonObject json = doc.object();
        auto *r = new CheckInItem;
        r->fromJson(json);
        // Codes are entered while reading, so that later draws avoid those already held by
        // clients.
        addCodesInUse(r);
        for (const QJsonValue &v : json.value(QStringLiteral("kidsList")).toArray()) {
            auto *kid = new CheckInItem;
            kid->fromJson(v.toObject());
            kid->parent = r;
            addCodesInUse(kid);
            r->subItems.append(kid);
        }
        loaded.append(r);
    }
    emit layoutChanged();
    if (unreadable > 0) {
        // Closed first, so the file is not held open while setAside() works on its path.
        file.close();
        // The registrations read are kept and written to a fresh file at the next save.
        emit fileTrouble(DamagedFile::event,
                         DamagedFile::setAside(file.fileName(), QStringLiteral("%1 unreadable line(s)").arg(unreadable),
                                               loaded.size(), LapvaneClock::currentDateTime()));
    }
    if (loaded.isEmpty())
        return;
    // An insertion needs at least one row, hence the return above for an empty result. Loaded rows
    // go after those present: with 3 in the list and 2 loaded they become rows 3 and 4.
    beginInsertRows(QModelIndex(), first, first + loaded.size() - 1);
    items.append(loaded);
    for (CheckInItem *r : qAsConst(loaded)) {
        // The sum is worked out again from runs, prices and discount, whatever the file says.
        // Records saved without an id get one, since lookups go by uuid.
        recalcPaySum(r);
        if (r->uuid.isEmpty())
            r->uuid = newUuid();
        for (CheckInItem *kid : qAsConst(r->subItems)) {
            if (kid->uuid.isEmpty())
                kid->uuid = newUuid();
        }
    }
    renumber();
    endInsertRows();
}

// ---- drag and drop ----

QStringList ClientsCheckInList::mimeTypes() const
{
    return {QLatin1String(mimeType)};
}

QMimeData *ClientsCheckInList::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray list;
    QList<const CheckInItem *> seen;
    for (const QModelIndex &index : indexes) {
        const CheckInItem *r = itemFromIndex(index);
        // One row brings an index per cell; the record is taken once.
        if (!r || seen.contains(r))
            continue;
        seen.append(r);
        // Stricter than flags(), which lets any paid record be dragged: one already in a run or
        // without an item is left out, so the list may come out empty.
        if (r->isPaid() && !r->inRun && !r->salesItem.isEmpty())
            list.append(r->toJson(pricesModel));
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(mimeType), QJsonDocument(QJsonObject{{"srcList", list}}).toJson(QJsonDocument::Compact));
    return data;
}

bool ClientsCheckInList::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    // The decision rests on where the data comes from, not on the place of the drop, which is
    // ignored: new rows go to the top anyway.
    if (!data || !data->hasFormat(QStringLiteral("source")))
        return false;
    const QString source = QString::fromUtf8(data->data(QStringLiteral("source")));
    return source == QLatin1String("registrationHistory") || source == QLatin1String("waitingQueue");
}

bool ClientsCheckInList::dropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &)
{
    if (!data || !data->hasFormat(QLatin1String(mimeType)))
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(data->data(QLatin1String(mimeType)));
    if (!doc.isObject())
        return true;
    const QJsonObject payload = doc.object();
    QJsonArray records;
    // Two senders' layouts are accepted: "items" first, then "srcList", the name mimeData() uses.
    if (payload.value(QStringLiteral("items")).isArray())
        records = payload.value(QStringLiteral("items")).toArray();
    else if (payload.value(QStringLiteral("srcList")).isArray())
        records = payload.value(QStringLiteral("srcList")).toArray();
    for (const QJsonValue &v : qAsConst(records)) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        // A record from the history is a past visit, so it must not keep its old id; with an empty
        // one addRacer() makes a new one. Other records keep theirs.
        const QString uuid = o.value(QStringLiteral("historyItem")).toBool() ? QString() : o.value(QStringLiteral("uuid")).toString();
        // The record comes in with one run and no sales item (-1), so its sum is 0 until an item
        // is chosen.
        const QModelIndex added = addRacer(o.value(QStringLiteral("firstName")).toString(), o.value(QStringLiteral("lastName")).toString(),
                                           o.value(QStringLiteral("midName")).toString(), {}, uuid, nowSeconds(),
                                           o.value(QStringLiteral("clientId")).toInt(-1), 1, -1);
        CheckInItem *r = itemFromIndex(added);
        // addRacer() may have returned a registration already in the list for this client or uuid;
        // if that one is paid or placed, the drop does not overwrite it.
        if (!r || r->isLocked())
            continue;
        // Read through QVariant because a discount may be sent as a number, 10, or as text, "=50".
        r->discountValue = o.value(QStringLiteral("discountValue")).toVariant().toString();
        r->payMethod = o.value(QStringLiteral("payMethod")).toString();
        r->payState = o.value(QStringLiteral("payState")).toBool(false);
        r->cashierId = o.value(QStringLiteral("cashierId")).toInt(-1);
        recalcPaySum(r);
        announceRow(r);
    }
    emit itemsDropped(records);
    return true;
}

Qt::DropActions ClientsCheckInList::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions ClientsCheckInList::supportedDragActions() const
{
    return Qt::MoveAction;
}

// ---- placing in runs ----

void ClientsCheckInList::itemsDroppedOut(QJsonArray jsonList)
{
    // Two passes: taking a record out changes items, which the first pass is walking through, so
    // records are only marked and collected there.
    QList<CheckInItem *> placed;
    for (const QJsonValue &v : qAsConst(jsonList)) {
        const QString uuid = v.toObject().value(QStringLiteral("uuid")).toString();
        if (uuid.isEmpty())
            continue;
        for (CheckInItem *r : qAsConst(items)) {
            if (r->uuid == uuid) {
                r->inRun = true;
                placed.append(r);
                break;
            }
            bool kidFound = false;
            for (CheckInItem *kid : qAsConst(r->subItems)) {
                if (kid->uuid == uuid) {
                    kid->inRun = true;
                    placed.append(kid);
                    kidFound = true;
                    break;
                }
            }
            if (kidFound)
                break;
        }
    }
    for (CheckInItem *r : qAsConst(placed)) {
        // The record may have left with its registration already.
        if (items.contains(r) || (r->parent && items.contains(r->parent))) {
            announceRow(r);
            takeOutIfPlaced(r);
        }
    }
}

void ClientsCheckInList::takeOutIfPlaced(CheckInItem *record)
{
    if (!record)
        return;
    CheckInItem *r = record->parent ? record->parent : record;
    // A registration without an item has nothing to run itself, so it waits for its kids only.
    // With two kids it stays after the first is placed and leaves after the second; with an item
    // of its own it has to be placed as well.
    bool placed = r->inRun || r->salesItem.isEmpty();
    for (const CheckInItem *kid : qAsConst(r->subItems))
        placed = placed && kid->inRun;
    if (placed)
        removeRegistration(r);
    emit checkInListUpdated(toJson());
}

void ClientsCheckInList::itemsUndropped(QJsonArray jsonList)
{
    // The way back from a run: a record still in the list just loses its mark, and one that has
    // left is built again from its JSON at the top of the list.
    for (const QJsonValue &v : qAsConst(jsonList)) {
        const QJsonObject o = v.toObject();
        const QString uuid = o.value(QStringLiteral("uuid")).toString();
        bool matched = false;
        for (CheckInItem *r : qAsConst(items)) {
            if (!uuid.isEmpty() && r->uuid == uuid) {
                r->inRun = false;
                announceRow(r);
                matched = true;
                break;
            }
            for (CheckInItem *kid : qAsConst(r->subItems)) {
                if (!uuid.isEmpty() && kid->uuid == uuid) {
                    kid->inRun = false;
                    announceRow(kid);
                    matched = true;
                    break;
                }
            }
            if (matched)
                break;
        }
        // A kid whose registration has left carries "parentUuid" and is not turned into a
        // registration of its own.
        if (matched || o.contains(QStringLiteral("parentUuid")))
            continue;
        auto *r = new CheckInItem;
        r->fromJson(o);
        if (r->uuid.isEmpty())
            r->uuid = newUuid();
        // Its code is held again: no other registration may draw it.
        addCodesInUse(r);
        beginInsertRows(QModelIndex(), 0, 0);
        items.prepend(r);
        renumber();
        endInsertRows();
    }
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// ---- answers ----

template<typename Form, typename Make>
const Form &ClientsCheckInList::formOf(QHash<const CheckInItem *, MadeForm<Form>> &cache,
                                       QHash<const CheckInItem *, MadeForm<Form>> &used, const CheckInItem *r,
                                       const PricesModel *prices, Make make)
{
    // Unchanged records share their JSON (CheckInItem::toJson), so these comparisons are cheap;
    // a record that changed compares unequal and gets its form made again.
    MadeForm<Form> source{r->toJson(prices), {}, {}};
    source.kids.reserve(r->subItems.size());
    for (const CheckInItem *kid : r->subItems)
        source.kids.append(kid->toJson(prices));
    // The key is the record's address, which a new record may reuse after another was deleted;
    // comparing the contents is what keeps an old form from being taken for it.
    auto it = cache.find(r);
    if (it == cache.end() || it->record != source.record || it->kids != source.kids) {
        source.form = make(source.record, source.kids);
        return used.insert(r, std::move(source)).value().form;
    }
    // The form is moved out of the old cache, which is therefore spent afterwards: callers swap
    // used in when the walk ends and ask once per record. The reference returned may dangle after
    // the next insertion into used, so they copy or use it at once.
    return used.insert(r, std::move(*it)).value().form;
}

QJsonArray ClientsCheckInList::toJson() const
{
    auto listForm = [](QJsonObject json) {
        // A record without an item gets a fully transparent colour, so a receiver does not paint
        // the white that applyPriceItem() stores for it.
        if (json.value(QLatin1String("salesId")).toInt(-1) == -1)
            json.insert(QStringLiteral("color"), QStringLiteral("#00000000"));
        return json;
    };
    QJsonArray list;
    QHash<const CheckInItem *, MadeForm<QJsonObject>> used;
    used.reserve(items.size());
    for (const CheckInItem *r : items) {
        list.append(formOf(listForms, used, r, pricesModel, [&listForm](const QJsonObject &record, const QVector<QJsonObject> &kidForms) {
            QJsonObject json = listForm(record);
            QJsonArray kids;
            for (const QJsonObject &kid : kidForms)
                kids.append(listForm(kid));
            json.insert(QStringLiteral("subItems"), kids);
            return json;
        }));
    }
    // The cache changes although the method is const, so two threads must not call it at the same
    // time. Kids stand under "subItems" here, unlike in the state file, so this form and the saved
    // one need separate caches.
    listForms.swap(used);
    return list;
}

QJsonArray ClientsCheckInList::discountsJson() const
{
    // The leading 0 stands for no discount and is there even without a price model.
    QJsonArray list{0};
    if (!pricesModel)
        return list;
    for (const DiscountItem &d : pricesModel->discounts())
        list.append((d.kind == 1 ? QStringLiteral("=") : QString()) + QString::number(d.value, 'g', 6));
    return list;
}

QJsonArray ClientsCheckInList::payMethodsJson() const
{
    QJsonArray list;
    if (pricesModel) {
        for (const QString &m : pricesModel->payMethods())
            list.append(m);
    }
    return list;
}

QJsonArray ClientsCheckInList::priceListJson(const QJsonArray &cars) const
{
    // Counts the available cars per model from the array passed in, independently of what
    // updateCarModels() stored.
    QMap<QString, int> count;
    for (const QJsonValue &v : cars) {
        const QJsonObject car = v.toObject();
        int &n = count[car.value(QStringLiteral("name")).toString()];
        if (car.value(QStringLiteral("available_for_runs")).toBool())
            ++n;
    }
    QJsonArray offer;
    if (!pricesModel)
        return offer;
    for (const PriceItem &item : pricesModel->currentPriceList()) {
        // Items without a price are not offered.
        if (item.price == 0.0)
            continue;
        // Held back only if the model is among the cars and none of them is available. An item
        // whose model does not appear there at all is still offered.
        if (count.contains(item.carModel) && count.value(item.carModel) == 0)
            continue;
        offer.append(QJsonObject{{"model", item.carModel},
                                 {"salesItem", item.salesItem},
                                 {"salesId", item.id},
                                 {"salesCommonId", item.commonId},
                                 {"color", item.color.name()},
                                 {"price", item.price}});
    }
    return offer;
}

bool ClientsCheckInList::findTicket(const QJsonObject &query, const QString &carModel, CheckInItem **found) const
{
    // The return value says whether the ticket is paid, and found says which one it is. False with
    // a record in found means an unpaid ticket; false with null means no match or a ticket for
    // another car model.
    if (found)
        *found = nullptr;
    const QString racerUuid = query.value(QStringLiteral("racerUuid")).toString();
    const QString pinCode = query.value(QStringLiteral("pinCode")).toString();
    const QString nfcUid = query.value(QStringLiteral("nfcUid")).toString();
    // An empty key never matches: records without a code or card would all answer.
    auto matches = [&](const CheckInItem *r) {
        return (!racerUuid.isEmpty() && r->uuid == racerUuid) || (!pinCode.isEmpty() && r->pinCodes.contains(pinCode))
            || (!r->nfcUid.isEmpty() && r->nfcUid == nfcUid);
    };
    for (CheckInItem *r : items) {
        if (matches(r)) {
            if (carModel.isEmpty() || r->carModel == carModel) {
                if (found)
                    *found = r;
                return r->payState;
            }
            // The first match ends the search even if its car model is the wrong one; later
            // records are not tried.
            return false;
        }
        for (CheckInItem *kid : r->subItems) {
            if (matches(kid)) {
                if (carModel.isEmpty() || kid->carModel == carModel) {
                    if (found)
                        *found = kid;
                    // Kids are paid for with their registration, so its pay state answers for
                    // them, while the car model is compared with the kid's own.
                    return r->payState;
                }
                return false;
            }
        }
    }
    return false;
}
