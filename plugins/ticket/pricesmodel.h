#ifndef PRICESMODEL_H
#define PRICESMODEL_H

#include "clearbackgroundtablemodel.h"
#include "dbread.h"
#include "priceitem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <functional>

// The desk's price lists: every price type with its items, the car models, the discounts and
// the payment methods. As a table it shows the items of the current price type; every edit is
// written to the main database at once. A write that cannot be made is rolled back, the lists
// are read again from the file and writeFailed() says why, so memory never shows what the file
// does not hold. A read the file refuses is never taken as empty lists: the model keeps what it
// held (the lists last read or stored) and readFailed() says why.
class PricesModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static constexpr const char *connectionName = "prices";

    // dbFile empty: the main database of the per-user data folder.
    explicit PricesModel(QObject *parent = nullptr, const QString &dbFile = QString());
    ~PricesModel() override;

    static QString defaultDbFile();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // False when the price lists could not be read; the model then keeps what it held and
    // readFailed() says why. All the reads share one wait for another program's lock (see
    // setReadWait).
    bool loadPrices();
    // True once the price lists were read from the file.
    bool loaded() const { return m_loaded; }
    // How long a read waits for another program's lock (DbRead): until it is free while the
    // desk starts, bounded once it is at work in the window's thread.
    void setReadWait(int ms) { m_readWaitMs = ms; }

    QList<PriceItem> currentPriceList() const;
    PriceItem priceItemById(int id) const;
    int currentPriceType() const { return m_currentPriceType; }
    void setCurrentPriceTypeId(int typeId) { m_currentPriceType = typeId; }
    void setCurrentPriceType(int index);
    int priceTypeIndexOf(int typeId) const;

    const QMap<int, QString> &priceTypes() const { return m_priceTypes; }
    const QMap<int, QList<PriceItem>> &priceLists() const { return m_priceLists; }
    const QList<DiscountItem> &discounts() const { return m_discounts; }
    const QStringList &payMethods() const { return m_payMethods; }
    const QStringList &modelNames() const { return m_modelNames; }

    QModelIndex addNewPriceItem();
    bool addPricesBlock(const QString &name);
    bool removePriceItems(const QList<int> &rows);
    bool removePricesBlock(int index);
    bool renamePriceType(int index, const QString &name);
    void setItemColor(const PriceItem &item, const QColor &color);
    void toggleRemoteAvail(const PriceItem &item);
    // Sets the car model of the item of this row of the current price type in every price type
    // and stores the lists ("" clears it).
    bool setRowCarModel(int row, const QString &model);
    bool updatePrices();

    QJsonObject currentPricesJson() const;
    QJsonArray priceTypeNamesJson() const;

    // Reads one discount text: "=N" a fixed N per run, otherwise N percent (whole numbers only).
    static DiscountItem parseDiscount(const QString &text);

signals:
    void settingsChanged();
    void priceItemsRemoved(QList<qint32> idsList);
    void writeFailed(const QString &message);
    void readFailed(const QString &message);

private:
    // loadPrices within budget; a failure is told only when tell is set.
    bool load(const DbRead::Budget &budget, bool tell);
    bool readPriceLists(QMap<int, QList<PriceItem>> *lists, QMap<int, QString> *types, const DbRead::Budget &budget,
                        QSqlError *error);
    bool readCarModels(QStringList *models, const DbRead::Budget &budget, QSqlError *error);
    // What the file holds now: the lists just read or just stored.
    void keepAsStored();
    bool writeAll(class QSqlQuery &typesUpdate, class QSqlQuery &typesInsert, class QSqlQuery &itemsUpdate,
                  class QSqlQuery &itemsInsert, QString *error);
    // After a failed write: the lists are read again and views are told everything changed.
    void recoverFromFailure(const QString &what, const QString &error);
    void forEachItemOf(int commonId, const std::function<void(PriceItem &)> &change);

    QSqlDatabase m_db;
    QMap<int, QList<PriceItem>> m_priceLists;
    QMap<int, QString> m_priceTypes;
    QMap<int, QList<PriceItem>> m_storedLists;
    QMap<int, QString> m_storedTypes;
    bool m_loaded = false;
    int m_readWaitMs = DbRead::untilFree;
    QStringList m_modelNames;
    QList<DiscountItem> m_discounts;
    QStringList m_payMethods;
    int m_currentPriceType = -1;
};

#endif // PRICESMODEL_H
