/*
 * Holds the price lists in memory as one list of items per price type and keeps them in step with
 * an SQLite database. Copies of one item in different price types share a commonId, through which
 * names, colours, models and removals reach all of them, while a price belongs to one type. Edits
 * to existing items change memory first and updatePrices then writes everything in one
 * transaction; additions and removals go to the database first. Failures go to recoverFromFailure,
 * which reloads the lists or falls back to the copy made by keepAsStored.
 */
#include "pricesmodel.h"

#include "dbread.h"
#include "dbwrite.h"
#include "lapvanepaths.h"

#include <QBrush>
#include <QJsonDocument>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

namespace {

const char *const settingsOrganisation = "ru.marvot42";
const char *const settingsApplication = "prices";
const char *const keyDiscounts = "discounts";
const char *const keyPayMethods = "paymethods";

// On failure the message joins the SQL text and the driver's error, so the caller can report it
// without the query. A null error pointer just drops the message.
bool execChecked(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(q.lastQuery(), q.lastError().text());
    return false;
}

bool prepareChecked(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.prepare(sql))
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(sql, q.lastError().text());
    return false;
}

// A missing key, broken JSON or a JSON value other than an array all give an empty array, so the
// callers need no error path.
QJsonArray storedArray(const QSettings &store, const char *key)
{
    const QJsonDocument doc = QJsonDocument::fromJson(store.value(QLatin1String(key)).toByteArray());
    return doc.isArray() ? doc.array() : QJsonArray();
}

// Shared by the updates and inserts of price_list, so the placeholder names here and in those
// statements must match. typeId is passed apart from the item because an item does not know its
// price type; that is the key of the map it sits in.
void bindItem(QSqlQuery &q, const PriceItem &item, int typeId)
{
    q.bindValue(QStringLiteral(":id"), item.id);
    q.bindValue(QStringLiteral(":cmnid"), item.commonId);
    q.bindValue(QStringLiteral(":pt"), typeId);
    q.bindValue(QStringLiteral(":si"), item.salesItem);
    q.bindValue(QStringLiteral(":c"), item.color.name());
    q.bindValue(QStringLiteral(":m"), item.carModel);
    q.bindValue(QStringLiteral(":sum"), item.price);
    q.bindValue(QStringLiteral(":ar"), item.availRules);
    q.bindValue(QStringLiteral(":sr"), item.showRemote);
}

} // namespace

PricesModel::PricesModel(QObject *parent, const QString &dbFile)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // The keys in the fourth field tie a column to its handling in data, setData and flags, so
    // columns can move without touching those. addNewPriceItem is the exception: it returns column
    // 1 and counts on SALES_ITEM being there.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 60, QStringLiteral("POS"), centred},
        {tr("Услуга"), Qt::AlignLeft, 220, QStringLiteral("SALES_ITEM"), centred},
        {tr("Модель"), Qt::AlignLeft, 80, QStringLiteral("MODEL"), centred},
        {tr("Цена"), Qt::AlignRight, 80, QStringLiteral("PRICE"), centred},
        {tr("Цвет"), Qt::AlignLeft, 60, QStringLiteral("COLOR"), centred},
        {tr("Доступно\nв киоске"), centred, 60, QStringLiteral("REMOTE_AVAIL"), centred},
    };
    m_db = DbWrite::openConnection(QLatin1String(connectionName), dbFile.isEmpty() ? defaultDbFile() : dbFile,
                                   [](const QString &m) { qWarning("prices: %s", qPrintable(m)); });
}

PricesModel::~PricesModel()
{
    m_db.close();
    // Qt wants no QSqlDatabase handle left on a connection when it is removed, so the member is
    // replaced by an empty one before removeDatabase.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
}

QString PricesModel::defaultDbFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

QModelIndex PricesModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PricesModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PricesModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // value() gives an empty list for a type without items and adds no entry to the map, as
    // operator[] would.
    return m_priceLists.value(m_currentPriceType).size();
}

QVariant PricesModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return QVariant();
    // The rows are those of the current price type only; switching the type changes what the same
    // index shows.
    const PriceItem item = m_priceLists.value(m_currentPriceType).at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("SALES_ITEM"))
            return item.salesItem;
        if (key == QLatin1String("MODEL"))
            return item.carModel;
        if (key == QLatin1String("PRICE"))
            return item.price;
        if (key == QLatin1String("REMOTE_AVAIL"))
            return item.showRemote != 0 ? tr("Да") : tr("Нет");
        return QVariant();
    }
    if (role == Qt::BackgroundRole) {
        if (key == QLatin1String("COLOR"))
            return QBrush(item.color, Qt::SolidPattern);
        if (key == QLatin1String("REMOTE_AVAIL"))
            return QBrush(item.showRemote != 0 ? Qt::green : Qt::red);
    }
    if (role == Qt::ForegroundRole && key == QLatin1String("REMOTE_AVAIL"))
        return QBrush(item.showRemote != 0 ? Qt::black : Qt::white);
    return ClearbackgroundTableModel::data(index, role);
}

// A name is shared by all price types, a price is not: renaming a row in one type renames its
// copies everywhere, while a new price stays in the current list. Other columns go to the base
// class.
bool PricesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return ClearbackgroundTableModel::setData(index, value, role);
    const QString key = columnKey(index.column());
    QList<PriceItem> &list = m_priceLists[m_currentPriceType];
    if (key == QLatin1String("SALES_ITEM")) {
        const QString name = value.toString();
        forEachItemOf(list.at(index.row()).commonId, [&name](PriceItem &item) { item.salesItem = name; });
    } else if (key == QLatin1String("PRICE")) {
        list[index.row()].price = value.toDouble();
    } else {
        return ClearbackgroundTableModel::setData(index, value, role);
    }
    // On failure recoverFromFailure has already put the old lists back and reset the model, so no
    // dataChanged is needed.
    if (!updatePrices())
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags PricesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    const QString key = columnKey(index.column());
    // MODEL is editable although setData has no branch for it: its choice is stored through
    // setRowCarModel.
    if (index.isValid()
        && (key == QLatin1String("SALES_ITEM") || key == QLatin1String("PRICE") || key == QLatin1String("MODEL")))
        f |= Qt::ItemIsEditable;
    return f;
}

// Fills the two maps from one joined query. They belong to the caller and may be partly filled on
// failure, so they must not be the model's own members.
bool PricesModel::readPriceLists(QMap<int, QList<PriceItem>> *lists, QMap<int, QString> *types,
                                 const DbRead::Budget &budget, QSqlError *error)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The LEFT JOIN keeps items whose price type has no row in price_types; such a type gets an
    // empty name.
    if (!DbRead::exec(q, QStringLiteral("SELECT pl.*,pt.name as price_kind FROM price_list pl LEFT JOIN price_types pt "
                                        "ON pt.id=pl.price_type WHERE pl.is_deleted = 0 ORDER BY pl.price_type,pl.sales_item"),
                      QStringLiteral("prices: price lists"), budget)) {
        *error = q.lastError();
        return false;
    }
    bool any = false;
    while (q.next()) {
        any = true;
        const QSqlRecord r = q.record();
        PriceItem item;
        item.id = r.value(QStringLiteral("id")).toInt();
        item.commonId = r.value(QStringLiteral("common_id")).toInt();
        item.salesItem = r.value(QStringLiteral("sales_item")).toString();
        item.color = QColor(r.value(QStringLiteral("color")).toString());
        item.carModel = r.value(QStringLiteral("model")).toString();
        item.price = r.value(QStringLiteral("sum")).toDouble();
        item.showRemote = r.value(QStringLiteral("show_remote")).toInt();
        // Kept so that saving the lists writes back what others stored there.
        item.availRules = r.value(QStringLiteral("avail_rules")).toString();
        const int typeId = r.value(QStringLiteral("price_type")).toInt();
        (*lists)[typeId].append(item);
        (*types)[typeId] = r.value(QStringLiteral("price_kind")).toString();
    }
    // Ends the statement before the next query, so that it does not keep its read lock on the
    // database.
    q.finish();
    if (any)
        return true;
    // A database without items still shows its price types.
    QSqlQuery typesQuery(m_db);
    if (!DbRead::exec(typesQuery, QStringLiteral("SELECT * FROM price_types WHERE is_deleted=0"),
                      QStringLiteral("prices: price types"), budget)) {
        *error = typesQuery.lastError();
        return false;
    }
    while (typesQuery.next())
        (*types)[typesQuery.value(QStringLiteral("id")).toInt()] = typesQuery.value(QStringLiteral("name")).toString();
    return true;
}

bool PricesModel::readCarModels(QStringList *models, const DbRead::Budget &budget, QSqlError *error)
{
    QSqlQuery q(m_db);
    if (!DbRead::exec(q, QStringLiteral("SELECT DISTINCT(name) FROM cars"), QStringLiteral("prices: car models"), budget)) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        models->append(q.value(0).toString());
    return true;
}

bool PricesModel::loadPrices()
{
    return load(DbRead::Budget(m_readWaitMs), true);
}

// Reads lists and car models into locals and takes over only what was read completely. The two
// reads succeed or fail apart from each other, but the result speaks for the price lists alone: it
// is true even when the car models could not be read.
bool PricesModel::load(const DbRead::Budget &budget, bool tell)
{
    QMap<int, QList<PriceItem>> lists;
    QMap<int, QString> types;
    QSqlError listsError;
    const bool listsRead = readPriceLists(&lists, &types, budget, &listsError);
    QStringList models;
    QSqlError modelsError;
    // Uses the same budget as the lists, so both reads together stay within one wait.
    const bool modelsRead = readCarModels(&models, budget, &modelsError);

    // Views may show the lists while they are read again.
    beginResetModel();
    if (listsRead) {
        m_priceLists = lists;
        m_priceTypes = types;
        m_loaded = true;
        // The lists now equal the file, so the fallback copy is renewed with them.
        keepAsStored();
    }
    if (modelsRead)
        m_modelNames = models;
    // Discounts and payment methods live in QSettings, not in the database, so they are refreshed
    // even when both database reads failed. They are cleared first, as the loops append.
    const QSettings store{QLatin1String(settingsOrganisation), QLatin1String(settingsApplication)};
    m_discounts.clear();
    for (const QJsonValue &v : storedArray(store, keyDiscounts))
        m_discounts.append(parseDiscount(v.toVariant().toString()));
    m_payMethods.clear();
    for (const QJsonValue &v : storedArray(store, keyPayMethods))
        m_payMethods.append(v.toVariant().toString());
    endResetModel();

    if (!listsRead) {
        qWarning("prices: price lists not read, the ones held are kept: %s", qPrintable(listsError.text()));
        // recoverFromFailure passes tell as false, since it reports the failed write itself and
        // the user should not get two messages for one action.
        if (tell)
            emit readFailed(DbRead::isLocked(listsError)
                            ? tr("База данных занята другой программой: цены не прочитаны, действуют прежние цены.")
                            : tr("Не удалось прочитать цены из базы данных (%1); действуют прежние цены.").arg(listsError.text()));
    }
    if (!modelsRead)
        qWarning("prices: car models not read, the ones held are kept: %s", qPrintable(modelsError.text()));
    return listsRead;
}

// Qt containers are implicitly shared, so this copy is cheap until a list is next changed; the
// change then detaches and the stored copy stays as it was. Call it only when memory matches the
// file, because recoverFromFailure restores from it.
void PricesModel::keepAsStored()
{
    m_storedLists = m_priceLists;
    m_storedTypes = m_priceTypes;
}

// For example "=150" gives kind 1 and value 150, "10" gives kind 0 and value 10, and "7.5" gives
// kind 0 and value 0, because toInt refuses fractions. Text after "=" that is no number leaves the
// value a new DiscountItem has.
DiscountItem PricesModel::parseDiscount(const QString &text)
{
    DiscountItem d;
    if (text.startsWith(QLatin1Char('='))) {
        d.kind = 1;
        float value = 0.0f;
        if (std::sscanf(text.toLatin1().constData(), "=%f", &value) == 1)
            d.value = value;
    } else {
        d.kind = 0;
        d.value = text.toInt(); // 0 when not a whole number
    }
    return d;
}

QList<PriceItem> PricesModel::currentPriceList() const
{
    return m_priceLists.value(m_currentPriceType);
}

// Searches all price types, not just the current one. An unknown id gives a default PriceItem, so
// the caller has to compare the id to tell a miss.
PriceItem PricesModel::priceItemById(int id) const
{
    for (auto it = m_priceLists.cbegin(); it != m_priceLists.cend(); ++it) {
        for (const PriceItem &item : it.value()) {
            if (item.id == id)
                return item;
        }
    }
    return PriceItem();
}

// index is a position among the type ids in ascending order, as QMap keeps its keys sorted. With
// types -1, 3 and 5, index 1 selects type 3. An index out of range leaves the current type as it
// was.
void PricesModel::setCurrentPriceType(int index)
{
    emit layoutAboutToBeChanged();
    const QList<int> ids = m_priceTypes.keys();
    if (index >= 0 && index < ids.size())
        m_currentPriceType = ids.at(index);
    emit layoutChanged();
}

// The reverse of setCurrentPriceType: with types -1, 3 and 5, type 5 gives 2. An unknown type
// gives -1.
int PricesModel::priceTypeIndexOf(int typeId) const
{
    return m_priceTypes.keys().indexOf(typeId);
}

// Applies change to the copies of one item across the price types. It touches memory only; storing
// is up to the caller.
void PricesModel::forEachItemOf(int commonId, const std::function<void(PriceItem &)> &change)
{
    for (auto it = m_priceLists.begin(); it != m_priceLists.end(); ++it) {
        for (PriceItem &item : it.value()) {
            if (item.commonId == commonId) {
                change(item);
                // Leaves just the inner loop: a price type holds at most one copy of an item, so
                // the search goes on with the next type.
                break;
            }
        }
    }
}

// Creates the item in every price type within one transaction. The first row's id becomes the
// commonId of all copies: if it is 20 and there is one more type, that type's row may get id 21
// but keeps commonId 20. Memory changes only after the commit, so a failure leaves nothing to undo
// there. Returns the name cell of the new row, or an invalid index on failure.
QModelIndex PricesModel::addNewPriceItem()
{
    QString error;
    // The callback puts the transaction's own messages into the same string as the query errors,
    // so recoverFromFailure gets one text whichever step failed.
    DbWrite::Transaction tx(m_db, [&error](const QString &m) { error = m; }, QStringLiteral("new price item"));
    if (!tx.begin()) {
        recoverFromFailure(tr("новая услуга"), error);
        return QModelIndex();
    }
    QSqlQuery q(m_db);
    if (!prepareChecked(q, QStringLiteral("INSERT INTO price_list DEFAULT VALUES"), &error) || !execChecked(q, &error)) {
        tx.rollback();
        recoverFromFailure(tr("новая услуга"), error);
        return QModelIndex();
    }
    const int n = q.lastInsertId().toInt();
    QSqlQuery common(m_db);
    // common_id can only be set in a second step, because the id is not known until the row is
    // inserted.
    common.prepare(QStringLiteral("UPDATE price_list SET common_id=id WHERE id=:id"));
    common.bindValue(QStringLiteral(":id"), n);
    bool ok = execChecked(common, &error);

    PriceItem item;
    item.id = n;
    item.commonId = n;
    QMap<int, PriceItem> added{{-1, item}};
    QSqlQuery others(m_db);
    ok = ok && prepareChecked(others, QStringLiteral("INSERT INTO price_list (common_id,price_type) VALUES (:cmnid,:pt)"), &error);
    for (auto it = m_priceTypes.cbegin(); ok && it != m_priceTypes.cend(); ++it) {
        // The first insert already made the row that memory files under -1; a second one would
        // double the item in that list.
        if (it.key() == -1)
            continue;
        others.bindValue(QStringLiteral(":cmnid"), n);
        others.bindValue(QStringLiteral(":pt"), it.key());
        ok = execChecked(others, &error);
        PriceItem copy = item;
        copy.id = others.lastInsertId().toInt();
        added.insert(it.key(), copy);
    }
    if (!ok || !tx.commit()) {
        tx.rollback();
        recoverFromFailure(tr("новая услуга"), error);
        return QModelIndex();
    }

    // A row appears in every list, the current one included.
    beginResetModel();
    // The row number has to be taken before the append, when the size of the list is the position
    // the new item will get.
    const int row = m_priceLists.value(-1).size();
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        m_priceLists[it.key()].append(it.value());
    endResetModel();
    keepAsStored();
    // Must follow the append, as index() checks the row against the current list and would give an
    // invalid index for a row not there yet.
    return index(row, 1);
}

// A new price type starts as a copy of the list of type -1, prices included. The copies keep their
// commonId, so later renames and removals reach them too.
bool PricesModel::addPricesBlock(const QString &name)
{
    QString error;
    DbWrite::Transaction tx(m_db, [&error](const QString &m) { error = m; }, QStringLiteral("new price type"));
    if (!tx.begin()) {
        recoverFromFailure(tr("новый вид цен"), error);
        return false;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO price_types (name) VALUES (:nm)"));
    q.bindValue(QStringLiteral(":nm"), name);
    bool ok = execChecked(q, &error);
    const int t = q.lastInsertId().toInt();
    QList<PriceItem> copies = m_priceLists.value(-1);
    QSqlQuery ins(m_db);
    ok = ok && prepareChecked(ins, QStringLiteral("INSERT INTO price_list (common_id,price_type,sales_item,color,model,sum,avail_rules,show_remote) "
                                                  "VALUES (:cmnid,:pt,:si,:c,:m,:sum,:ar,:sr)"), &error);
    for (int i = 0; ok && i < copies.size(); ++i) {
        bindItem(ins, copies.at(i), t);
        ok = execChecked(ins, &error);
        // The statement names no id, so the database assigns one. Without reading it back, the
        // copy would keep the id of its source and the next updatePrices would move the source row
        // to the new type.
        copies[i].id = ins.lastInsertId().toInt();
    }
    if (!ok || !tx.commit()) {
        tx.rollback();
        recoverFromFailure(tr("новый вид цен"), error);
        return false;
    }
    m_priceLists.insert(t, copies);
    m_priceTypes.insert(t, name);
    // The rows are stored by now; this call renews the stored copy and emits settingsChanged.
    return updatePrices();
}

// Removes the items of these rows from every price type, not only the current one. Rows are marked
// is_deleted and stay in the table, where readPriceLists skips them.
bool PricesModel::removePriceItems(const QList<int> &rows)
{
    QList<int> commonIds;
    const QList<PriceItem> list = m_priceLists.value(m_currentPriceType);
    // Turns rows into commonIds before anything is removed, since row numbers shift afterwards.
    // Rows out of range and repeats are dropped: rows 2, 2 and 9 in a list of five give one id. If
    // none is left, the call succeeds without touching the database.
    for (int row : rows) {
        if (row >= 0 && row < list.size() && !commonIds.contains(list.at(row).commonId))
            commonIds.append(list.at(row).commonId);
    }
    if (commonIds.isEmpty())
        return true;

    QString error;
    DbWrite::Transaction tx(m_db, [&error](const QString &m) { error = m; }, QStringLiteral("remove price items"));
    bool ok = tx.begin();
    QSqlQuery q(m_db);
    ok = ok && prepareChecked(q, QStringLiteral("UPDATE price_list SET is_deleted=1 WHERE common_id=:id"), &error);
    for (int i = 0; ok && i < commonIds.size(); ++i) {
        q.bindValue(QStringLiteral(":id"), commonIds.at(i));
        ok = execChecked(q, &error);
    }
    if (!ok || !tx.commit()) {
        tx.rollback();
        recoverFromFailure(tr("удаление услуг"), error);
        return false;
    }

    beginResetModel();
    for (auto it = m_priceLists.begin(); it != m_priceLists.end(); ++it) {
        QList<PriceItem> &items = it.value();
        // Runs backwards so that removeAt does not shift items still to be checked.
        for (int i = items.size() - 1; i >= 0; --i) {
            if (commonIds.contains(items.at(i).commonId))
                items.removeAt(i);
        }
    }
    endResetModel();
    const bool saved = updatePrices();
    QList<qint32> ids;
    for (int c : commonIds)
        ids.append(c);
    // Sent even when updatePrices failed, because the removal itself was committed before. The ids
    // are commonIds, not the ids of single rows.
    emit priceItemsRemoved(ids);
    return saved;
}

// index counts price types in the order setCurrentPriceType uses. The type and its items are
// marked deleted in one transaction, so neither can be left without the other.
bool PricesModel::removePricesBlock(int index)
{
    const QList<int> ids = m_priceTypes.keys();
    const int t = (index >= 0 && index < ids.size()) ? ids.at(index) : 0;
    QString error;
    DbWrite::Transaction tx(m_db, [&error](const QString &m) { error = m; }, QStringLiteral("remove price type"));
    bool ok = tx.begin();
    QSqlQuery items(m_db), types(m_db);
    ok = ok && prepareChecked(items, QStringLiteral("UPDATE price_list SET is_deleted=1 WHERE price_type=:id"), &error);
    items.bindValue(QStringLiteral(":id"), t);
    ok = ok && execChecked(items, &error);
    ok = ok && prepareChecked(types, QStringLiteral("UPDATE price_types SET is_deleted=1 WHERE id=:id"), &error);
    types.bindValue(QStringLiteral(":id"), t);
    ok = ok && execChecked(types, &error);
    if (!ok || !tx.commit()) {
        tx.rollback();
        recoverFromFailure(tr("удаление вида цен"), error);
        return false;
    }
    beginResetModel();
    m_priceTypes.remove(t);
    // m_currentPriceType is not changed here. If it was the removed type, the table has no rows
    // until another type is chosen.
    m_priceLists.remove(t);
    endResetModel();
    return updatePrices();
}

bool PricesModel::renamePriceType(int index, const QString &name)
{
    const QList<int> ids = m_priceTypes.keys();
    if (index < 0 || index >= ids.size())
        return false;
    // Changed in memory first; if the write fails, recoverFromFailure brings the old name back.
    m_priceTypes[ids.at(index)] = name;
    return updatePrices();
}

// Only the commonId of item is used, so a copy from currentPriceList will do. Neither the database
// nor the views are told here: the colour reaches the file with the next updatePrices, and a
// reload before that drops it.
void PricesModel::setItemColor(const PriceItem &item, const QColor &color)
{
    forEachItemOf(item.commonId, [&color](PriceItem &i) { i.color = color; });
}

// Each copy is flipped from its own value: any non-zero value becomes 0, and 0 becomes 1. As with
// setItemColor, updatePrices is what stores it.
void PricesModel::toggleRemoteAvail(const PriceItem &item)
{
    forEachItemOf(item.commonId, [](PriceItem &i) { i.showRemote = i.showRemote != 0 ? 0 : 1; });
}

bool PricesModel::setRowCarModel(int row, const QString &model)
{
    const QList<PriceItem> list = m_priceLists.value(m_currentPriceType);
    if (row < 0 || row >= list.size())
        return false;
    forEachItemOf(list.at(row).commonId, [&model](PriceItem &i) { i.carModel = model; });
    // The views are told after the write, so they show the new model only once the file holds it.
    // Only the current type is on show, so one cell is enough.
    if (!updatePrices())
        return false;
    const QModelIndex cell = index(row, columnOf(QStringLiteral("MODEL")));
    emit dataChanged(cell, cell);
    return true;
}

// Writes every price type and its items, trying an update first and inserting when no row has that
// id. It stops at the first error and leaves the rollback to updatePrices. Items are reached
// through m_priceTypes, so a list whose type is missing there is not written.
bool PricesModel::writeAll(QSqlQuery &typesUpdate, QSqlQuery &typesInsert, QSqlQuery &itemsUpdate, QSqlQuery &itemsInsert,
                           QString *error)
{
    for (auto type = m_priceTypes.cbegin(); type != m_priceTypes.cend(); ++type) {
        typesUpdate.bindValue(QStringLiteral(":id"), type.key());
        typesUpdate.bindValue(QStringLiteral(":nm"), type.value());
        if (!execChecked(typesUpdate, error))
            return false;
        // SQLite counts a matched row even when its values stay the same, so 0 means that the row
        // does not exist.
        if (typesUpdate.numRowsAffected() == 0) {
            typesInsert.bindValue(QStringLiteral(":id"), type.key());
            typesInsert.bindValue(QStringLiteral(":nm"), type.value());
            if (!execChecked(typesInsert, error))
                return false;
        }
        for (const PriceItem &item : m_priceLists.value(type.key())) {
            bindItem(itemsUpdate, item, type.key());
            if (!execChecked(itemsUpdate, error))
                return false;
            if (itemsUpdate.numRowsAffected() == 0) {
                bindItem(itemsInsert, item, type.key());
                if (!execChecked(itemsInsert, error))
                    return false;
            }
        }
    }
    return true;
}

// Stores the whole of memory in one transaction, so the file gets all lists or none. The edit
// methods rely on its failure path: it puts memory back to what is stored, so they only pass the
// false on.
bool PricesModel::updatePrices()
{
    QString error;
    DbWrite::Transaction tx(m_db, [&error](const QString &m) { error = m; }, QStringLiteral("price lists"));
    if (!tx.begin()) {
        recoverFromFailure(tr("цены"), error);
        return false;
    }
    // Only the named columns change: is_deleted and the rules columns stay as others stored them.
    QSqlQuery typesUpdate(m_db), typesInsert(m_db), itemsUpdate(m_db), itemsInsert(m_db);
    // The chain stops at the first failure, so error keeps the message of the step that really
    // failed.
    bool ok = prepareChecked(typesUpdate, QStringLiteral("UPDATE price_types SET name=:nm WHERE id=:id"), &error)
        && prepareChecked(typesInsert, QStringLiteral("INSERT INTO price_types (id,name) VALUES (:id,:nm)"), &error)
        && prepareChecked(itemsUpdate, QStringLiteral("UPDATE price_list SET common_id=:cmnid,price_type=:pt,sales_item=:si,"
                                                      "color=:c,model=:m,sum=:sum,avail_rules=:ar,show_remote=:sr WHERE id=:id"), &error)
        && prepareChecked(itemsInsert, QStringLiteral("INSERT INTO price_list (id,common_id,price_type,sales_item,color,model,sum,"
                                                      "avail_rules,show_remote) VALUES (:id,:cmnid,:pt,:si,:c,:m,:sum,:ar,:sr)"), &error)
        && writeAll(typesUpdate, typesInsert, itemsUpdate, itemsInsert, &error);
    if (!ok) {
        tx.rollback();
        recoverFromFailure(tr("цены"), error);
        return false;
    }
    if (!tx.commit()) {
        recoverFromFailure(tr("цены"), error);
        return false;
    }
    // Only after the commit does memory match the file; an earlier copy could make
    // recoverFromFailure restore values that were never stored.
    keepAsStored();
    emit settingsChanged();
    return true;
}

// Callers roll back first, since a read on the same connection would otherwise see the unfinished
// changes. Either branch resets the model, so unsaved edits disappear from the views before
// writeFailed is emitted.
void PricesModel::recoverFromFailure(const QString &what, const QString &error)
{
    qWarning("prices: %s not stored: %s", qPrintable(what), qPrintable(error));
    // Read back what the file holds; when even that is refused, it is what was last read or
    // stored, as the write was rolled back. At work the write has just waited its bound for the
    // lock: the read gets one try without waiting, or the operator's one action would wait twice.
    // Its failure is the write's, told below once.
    const DbRead::Budget budget(m_readWaitMs == DbRead::untilFree ? DbRead::untilFree : 0);
    if (!load(budget, false)) {
        beginResetModel();
        m_priceLists = m_storedLists;
        m_priceTypes = m_storedTypes;
        endResetModel();
    }
    emit writeFailed(tr("Не удалось сохранить (%1): %2").arg(what, error));
    emit settingsChanged();
}

// An unknown current type gives an empty priceKind and an empty array. salesId is the row of this
// price type, salesCommonId the id shared with its copies in other types.
QJsonObject PricesModel::currentPricesJson() const
{
    QJsonArray prices;
    for (const PriceItem &item : m_priceLists.value(m_currentPriceType)) {
        prices.append(QJsonObject{{"salesId", item.id},
                                  {"salesCommonId", item.commonId},
                                  {"salesItem", item.salesItem},
                                  {"carModel", item.carModel},
                                  {"price", item.price},
                                  {"color", item.color.name()},
                                  {"availRules", item.availRules},
                                  {"remoteAvail", item.showRemote}});
    }
    return {{"priceKind", m_priceTypes.value(m_currentPriceType)}, {"prices", prices}};
}

// The names come in ascending order of type id, so a position in this array is the index that
// setCurrentPriceType, renamePriceType and removePricesBlock take.
QJsonArray PricesModel::priceTypeNamesJson() const
{
    QJsonArray names;
    for (const QString &name : m_priceTypes)
        names.append(name);
    return names;
}
