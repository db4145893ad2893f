/*
 * Backs an editable table of karts: it serves the cells, takes edits, and adds, removes and sorts
 * rows. A change lands in carsList first; edits, additions and removals then go on to dbPlugin as
 * a call by name, queued when that object lives in another thread. Sorting, adding, removing and
 * loading all pass through replaceRows, which needs a map from old rows to new ones. A new row
 * carries id -1 until newCarId brings the one the database gave it.
 */
#include "clubcarstablemodel.h"

#include <QMetaObject>
#include <QVector>

#include <functional>

#include <algorithm>
#include <limits>

namespace {

const QString keyPos = QStringLiteral("POS");
const QString keyNum = QStringLiteral("NUM");
const QString keyModel = QStringLiteral("MODEL");
const QString keyTransponder = QStringLiteral("TRANSPONDER");

// A queued call stores copies of its arguments through the meta type system, so CarItem must be
// registered before requestUpdate first passes one to another thread.
int registerCarItem()
{
    return qRegisterMetaType<CarItem>("CarItem");
}

} // namespace

ClubCarsTableModel::ClubCarsTableModel()
    : newCarModel(tr("Новый"))
    , duplicateBrush(QColor(255, 127, 127, 255), Qt::SolidPattern)
{
    registerCarItem();
    // data, setData, flags and sort choose by the key, not by the column number, so columns can be
    // reordered here without touching them.
    columns = {
        {QStringLiteral("#"), Qt::AlignLeft, 40, keyPos, -1},
        {tr("Номер"), Qt::AlignRight, 50, keyNum, -1},
        {tr("Модель"), Qt::AlignLeft, 140, keyModel, -1},
        {tr("Датчик"), Qt::AlignRight, 50, keyTransponder, -1},
    };
}

ClubCarsTableModel::~ClubCarsTableModel() = default;

int ClubCarsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : carsList.size();
}

QVariant ClubCarsTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const CarItem &car = carsList.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == keyPos)
            return QString::number(index.row() + 1);
        if (key == keyNum)
            return car.num;
        if (key == keyModel)
            return car.name;
        if (key == keyTransponder)
            return car.transponderId >= 1 ? QString::number(car.transponderId) : QString();
    }
    // Ids below 1 mean no transponder and are shown empty; without this test all karts lacking one
    // would be marked as duplicates of each other.
    if (role == Qt::BackgroundRole && key == keyTransponder && car.transponderId >= 1) {
        for (int r = 0; r < carsList.size(); ++r) {
            if (r != index.row() && carsList.at(r).transponderId == car.transponderId)
                return duplicateBrush;
        }
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags ClubCarsTableModel::flags(const QModelIndex &index) const
{
    if (!isCellIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (columnKey(index.column()) != keyPos)
        f |= Qt::ItemIsEditable;
    return f;
}

// Changes the row, tells the view, then sends the whole kart to the database. A transponder text
// that is not an integer, the empty one included, is refused and the old id stays; typing 0 leaves
// the cell empty.
bool ClubCarsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return false;
    CarItem &car = carsList[index.row()];
    const QString key = columnKey(index.column());
    if (key == keyNum) {
        car.num = value.toString();
    } else if (key == keyModel) {
        car.name = value.toString();
        // The model typed last becomes the model of the next added row.
        newCarModel = car.name;
    } else if (key == keyTransponder) {
        bool ok = false;
        const int transponder = value.toString().trimmed().toInt(&ok);
        if (!ok)
            return false;
        car.transponderId = transponder;
        // Another row's duplicate mark may change with this one.
        const int col = index.column();
        emit dataChanged(this->index(0, col), this->index(carsList.size() - 1, col));
    } else {
        return false;
    }
    emit dataChanged(index, index);
    requestUpdate(car);
    return true;
}

// Once the plug-in object is destroyed the QPointer is null, and an edit then stays in this table
// alone.
void ClubCarsTableModel::requestUpdate(const CarItem &car)
{
    if (dbPlugin)
        QMetaObject::invokeMethod(dbPlugin, "updateCarsDb", Qt::AutoConnection, Q_ARG(CarItem, car));
}

// Skips blanks, takes one optional sign, then digits up to the first other character: " 12b" gives
// 12 and "-5" gives -5, while "-" and "A1" give false and leave *value untouched.
bool ClubCarsTableModel::leadingNumber(const QString &num, qint64 *value)
{
    int i = 0;
    const int n = num.size();
    while (i < n && num.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (num.at(i) == QLatin1Char('+') || num.at(i) == QLatin1Char('-'))) {
        negative = num.at(i) == QLatin1Char('-');
        ++i;
    }
    const int firstDigit = i;
    qint64 v = 0;
    while (i < n && num.at(i) >= QLatin1Char('0') && num.at(i) <= QLatin1Char('9')) {
        // Saturate instead of overflowing on absurdly long numbers.
        if (v < std::numeric_limits<qint64>::max() / 10)
            v = v * 10 + (num.at(i).unicode() - '0');
        ++i;
    }
    if (i == firstDigit)
        return false;
    *value = negative ? -v : v;
    return true;
}

// A text without a leading number is placed by comparing it with "0": the empty text sorts below
// it and gets tier 0, "A1" sorts above it and gets tier 2.
ClubCarsTableModel::NumKey ClubCarsTableModel::numKey(const QString &num)
{
    NumKey key;
    key.text = num;
    if (leadingNumber(num, &key.value))
        key.tier = 1;
    else
        key.tier = QString::compare(num, QStringLiteral("0")) < 0 ? 0 : 2;
    return key;
}

// The tier decides first, then the value, then the text. "9" comes before "10" because 9 < 10; "7"
// and "07" have equal values, so with the tie break "07" comes first and without it they are
// equal.
int ClubCarsTableModel::compareNum(const QString &a, const QString &b, bool withTextTieBreak)
{
    const NumKey ka = numKey(a);
    const NumKey kb = numKey(b);
    if (ka.tier != kb.tier)
        return ka.tier < kb.tier ? -1 : 1;
    if (ka.tier == 1) {
        if (ka.value != kb.value)
            return ka.value < kb.value ? -1 : 1;
        if (!withTextTieBreak)
            return 0;
    }
    return QString::compare(ka.text, kb.text);
}

void ClubCarsTableModel::sort(int column, Qt::SortOrder order)
{
    const QString key = columnKey(column);
    std::function<int(const CarItem &, const CarItem &)> cmp;
    if (key == keyPos) {
        // The position column shows the row number, which has no order of its own, so it sorts by
        // database id. Rows still waiting for an id have -1 and come first when ascending.
        cmp = [](const CarItem &a, const CarItem &b) { return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0); };
    } else if (key == keyNum) {
        cmp = [](const CarItem &a, const CarItem &b) { return compareNum(a.num, b.num, true); };
    } else if (key == keyModel) {
        cmp = [](const CarItem &a, const CarItem &b) {
            const int byName = QString::compare(a.name, b.name);
            return byName != 0 ? byName : compareNum(a.num, b.num, false);
        };
    } else if (key == keyTransponder) {
        cmp = [](const CarItem &a, const CarItem &b) {
            return a.transponderId < b.transponderId ? -1 : (a.transponderId > b.transponderId ? 1 : 0);
        };
    } else {
        return;
    }
    // Row numbers are sorted instead of the karts, so it stays known where each row went.
    QVector<int> perm(carsList.size());
    for (int i = 0; i < perm.size(); ++i)
        perm[i] = i;
    // Descending order tests c > 0 rather than reversing the result, so equal karts keep their
    // previous order in both directions.
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        const int c = cmp(carsList.at(a), carsList.at(b));
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    QList<CarItem> sorted;
    QVector<int> oldToNew(carsList.size());
    for (int k = 0; k < perm.size(); ++k) {
        sorted << carsList.at(perm.at(k));
        // The inverse of perm: if perm is {2, 0, 1}, oldToNew becomes {1, 2, 0}, so old row 2 is
        // now row 0.
        oldToNew[perm.at(k)] = k;
    }
    replaceRows(sorted, oldToNew);
}

// oldToNew is indexed by the old row and holds the new one, or -1 for a row that is gone.
void ClubCarsTableModel::replaceRows(const QList<CarItem> &rows, const QVector<int> &oldToNew)
{
    // One layout change for every change of the row list; persistent indexes (the view's
    // current cell) follow their rows, or become invalid when the row is gone.
    emit layoutAboutToBeChanged();
    // The old indexes are collected before carsList is swapped and the new ones made after it, so
    // that index() works with the new row count.
    const QModelIndexList before = persistentIndexList();
    carsList = rows;
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &idx : before) {
        const int newRow = idx.row() < oldToNew.size() ? oldToNew.at(idx.row()) : -1;
        after << (newRow < 0 ? QModelIndex() : index(newRow, idx.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// The first row still at -1 takes the id. No dataChanged is needed, since no column shows the id.
void ClubCarsTableModel::newCarId(int id)
{
    for (CarItem &car : carsList) {
        if (car.id == -1) {
            car.id = id;
            return;
        }
    }
}

// The row goes below the given one, or to the end when that is out of range. With three rows and
// row 0 the new one is row 1 and the map is {0, 2, 3}. Returns the new row's number.
int ClubCarsTableModel::addCarRow(int row)
{
    CarItem car;
    car.id = -1;
    car.name = newCarModel;
    car.transponderId = -1;
    car.availableForRuns = true;
    const int newRow = (row >= 0 && row < carsList.size()) ? row + 1 : carsList.size();
    QList<CarItem> rows = carsList;
    rows.insert(newRow, car);
    QVector<int> oldToNew(carsList.size());
    for (int r = 0; r < carsList.size(); ++r)
        oldToNew[r] = r < newRow ? r : r + 1;
    replaceRows(rows, oldToNew);
    // This call comes after the row is in the list: in the same thread addCar runs at once, and
    // its newCarId needs a row at -1 to fill.
    if (dbPlugin)
        QMetaObject::invokeMethod(dbPlugin, "addCar", Qt::AutoConnection);
    return newRow;
}

void ClubCarsTableModel::removeCarRow(int row)
{
    if (row < 0 || row >= carsList.size())
        return;
    QList<CarItem> rows = carsList;
    const CarItem car = rows.takeAt(row);
    QVector<int> oldToNew(carsList.size());
    // Removing row 1 of three gives {0, -1, 1}: the rows below move up by one.
    for (int r = 0; r < carsList.size(); ++r)
        oldToNew[r] = r < row ? r : (r == row ? -1 : r - 1);
    replaceRows(rows, oldToNew);
    if (dbPlugin)
        QMetaObject::invokeMethod(dbPlugin, "removeCar", Qt::AutoConnection, Q_ARG(qint32, car.id));
}

// The new list is not matched with the old one, so every old row maps to -1 and the view's current
// cell is dropped. Nothing is sent to the database, as the rows are not an edit.
void ClubCarsTableModel::setCars(const QList<CarItem> &cars)
{
    replaceRows(cars, QVector<int>(carsList.size(), -1));
}

void ClubCarsTableModel::resendAllCars()
{
    if (dbPlugin)
        QMetaObject::invokeMethod(dbPlugin, "resendAllCarsToRemote", Qt::AutoConnection);
}
