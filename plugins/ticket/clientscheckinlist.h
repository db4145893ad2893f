#ifndef CLIENTSCHECKINLIST_H
#define CLIENTSCHECKINLIST_H

#include "checkinitem.h"
#include "clearbackgroundtablemodel.h"
#include "priceitem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class PricesModel;
class ClientsCheckInDelegate;
class TicketPrompts;

// The registrations of the working day: one top row per registration (newest first), its kids
// below it. Prices them, gives out their PIN codes, toggles their payment, keeps tickets.state.
class ClientsCheckInList : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static constexpr int maxRunCount = 50;
    static constexpr int pinCodeCount = 10000;
    static constexpr const char *mimeType = "application/json";

    explicit ClientsCheckInList(QObject *parent = nullptr);
    ~ClientsCheckInList() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Also as wide as the painted buttons and pay state and the desk's usual sales item,
    // discount and payment method, in the view's font.
    void setColumnsWidth(QTreeView *view) override;
    // On a wide screen the names, sales items and payment methods take the width beyond what the
    // columns need, each whole on one line or not at all, before the comment takes the rest: by
    // every value they can hold, so that choosing one in a cell moves no column.
    void shareSpareWidth(QTreeView *view);

    // The desk's price lists; the payment method column fits the methods they name.
    void setPricesModel(PricesModel *model);
    PricesModel *prices() const { return pricesModel; }
    void setUsedPinCodes(QStringList *codes) { usedPinCodes = codes; }
    void setDelegate(ClientsCheckInDelegate *d) { delegate = d; }
    // Tests answer the warning themselves; the list keeps no ownership.
    void setPrompts(TicketPrompts *prompts);
    // The state file; empty: tickets.state in the journals folder.
    void setStateFile(const QString &path) { stateFile = path; }
    QString stateFilePath() const;
    // Makes a payment durable before the list shows it; false (reported by the recorder): the
    // change is not made. quiet: a client's request, whose refusal waits for no one's answer.
    // Without one, payments are only announced.
    using PaymentRecorder = std::function<bool(const QJsonObject &payment, bool quiet)>;
    void setPaymentRecorder(PaymentRecorder recorder) { paymentRecorder = std::move(recorder); }

    const QList<CheckInItem *> &records() const { return items; }
    CheckInItem *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexOf(const CheckInItem *record, int column = 0) const;
    QModelIndex indexByUuid(const QString &uuid, bool searchKids) const;

    QModelIndex addRacer(const QString &firstName, const QString &lastName, const QString &midName,
                         const QList<KidItem> &kids, const QString &uuid, quint64 regTime, qint32 clientId,
                         qint32 runCount, qint32 commonId);
    QModelIndex addRacerFromJson(const QJsonObject &json);
    void togglePayState(const QModelIndex &index, bool quiet, qint32 cashierId);
    void setPriceItem(const PriceItem &item, const QModelIndex &index);
    void setDiscount(const QString &discount, const QModelIndex &index);
    void setPayMethod(const QString &method, const QModelIndex &index);
    void removeItems(const QModelIndexList &indexes);
    void removeItemsByUuid(const QStringList &uuids);
    void removeOutdated(qint64 ageSeconds);
    void removeKids(CheckInItem *registration, int firstRow);
    // Appends a kid typed at the desk (never expires, one PIN code) to a registration.
    CheckInItem *appendKid(CheckInItem *registration, const KidItem &kid);
    void updatePrices();
    void updateCarModels(const QJsonArray &cars);
    const QMap<QString, int> &carModelsCount() const { return carModels; }
    void updateClient(const QJsonObject &data);
    void clearCarAssignments(const QJsonArray &clearList);
    void clearCarId(qint32 carId);

    // Record rules.
    QStringList makePinCodes(int count, const QStringList &previous);
    void recalcPaySum(CheckInItem *record);
    void applyPriceItem(CheckInItem *record, const PriceItem &item);

    // State file: false when it could not be written (told once through fileTrouble). A file
    // that cannot be read whole is moved aside and told; what could be read is loaded.
    bool saveState();
    void loadState();

    void takeOutIfPlaced(CheckInItem *record);
    QJsonArray toJson() const;
    QJsonArray discountsJson() const;
    QJsonArray payMethodsJson() const;
    QJsonArray priceListJson(const QJsonArray &cars) const;
    // The pay state of the registration found; *found the record (or null).
    bool findTicket(const QJsonObject &query, const QString &carModel, CheckInItem **found) const;

    // A change of the row of this record is announced to the views.
    void announceRow(const CheckInItem *record);

signals:
    // A payment was recorded and is shown.
    void paymentUpdate(QJsonObject json);
    void itemsDropped(QJsonArray items);
    void checkInListUpdated(QJsonArray data);
    void someError(QString errMsg);
    // A bus event for the operator and the system log (file_write_failed, state_file_damaged).
    void fileTrouble(QString event, QJsonObject report);

public slots:
    void itemsDroppedOut(QJsonArray jsonList);
    void itemsUndropped(QJsonArray jsonList);

private:
    // The values of these columns in every registration and kid, and those the desk offers.
    QStringList nameTexts() const;
    QStringList salesItemTexts() const;
    QStringList payMethodTexts() const;
    // The longest item and method the columns are made for; longer ones take more lines.
    static QString usualSalesItem();
    static QString usualPayMethod();
    void renumber();
    void addCodesInUse(const CheckInItem *record);
    void refuse(const QString &message, bool quiet);
    void removeRegistration(CheckInItem *registration);
    void announcePositions();

    // A form made from a registration's and its kids' JSON (the list answer's element, the state
    // file's line), kept with what it was made from and reused while that is unchanged.
    template<typename Form>
    struct MadeForm
    {
        QJsonObject record;
        QVector<QJsonObject> kids;
        Form form;
    };
    template<typename Form, typename Make>
    static const Form &formOf(QHash<const CheckInItem *, MadeForm<Form>> &cache,
                              QHash<const CheckInItem *, MadeForm<Form>> &used, const CheckInItem *r,
                              const PricesModel *prices, Make make);

    QList<CheckInItem *> items;
    mutable QHash<const CheckInItem *, MadeForm<QJsonObject>> listForms;
    QHash<const CheckInItem *, MadeForm<QByteArray>> stateLines;
    QStringList *usedPinCodes = nullptr;
    QMap<QString, int> carModels;
    PricesModel *pricesModel = nullptr;
    ClientsCheckInDelegate *delegate = nullptr;
    std::unique_ptr<TicketPrompts> ownPrompts;
    TicketPrompts *prompts = nullptr;
    QString stateFile;
    PaymentRecorder paymentRecorder;
};

#endif // CLIENTSCHECKINLIST_H
