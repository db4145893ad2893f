#ifndef SETTINGSPAGE_H
#define SETTINGSPAGE_H

#include "pricesdelegate.h"

#include <QJsonObject>
#include <QMenu>
#include <QWidget>

#include <memory>

namespace Ui {
class SettingsPage;
}
class PricesModel;
class QEditableTreeView;
class TicketPrompts;

// The desk's page of the settings dialog: the price lists (one tab per price type), the run
// queue settings, the scanner port, discounts, payment methods and the ticket caption.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    void setPricesModel(PricesModel *model);
    PricesModel *pricesModel() const { return m_pricesModel; }
    // Tests answer the questions themselves; the page keeps no ownership.
    void setPrompts(TicketPrompts *prompts);

    void loadValues();
    // While the plug-ins load, a failed price write opens no message box (the desk tells it
    // once loading is done).
    void setLoading(bool loading) { m_loading = loading; }
    // The widgets of the store's keys take the stored values again.
    void loadStoreValues();
    // Discounts and payment methods as the price model read them from the store.
    void fillTextBoxes();

    QMenu *tabMenu() { return &m_tabMenu; }
    QEditableTreeView *priceTable(int tab) const;

    // The price tables are made one per tab after the form: connected where each is made, so
    // they are no slots for the form's connection by name.
    void on_tvPrices_clicked(const QModelIndex &index);
    void on_tvPrices_doubleClicked(const QModelIndex &index);

signals:
    void settingsUpdated();

public slots:
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);
    void on_tPrices_customContextMenuRequested(const QPoint &pos);
    void on_actionAddPricesTab_triggered();
    void on_tPrices_currentChanged(int index);
    void on_actionDeletePricesTab_triggered();
    void on_actionRemovePrice_triggered();
    void on_actionRenameTab_triggered();
    void on_actionAddPriceItem_triggered();

private:
    void addPriceTable(const QString &title);
    QEditableTreeView *focusedTable() const;
    void storeValues();
    void priceWriteFailed(const QString &message);
    // After a failed write the model was read again: tabs follow its price types.
    void syncTabs();

    PricesModel *m_pricesModel = nullptr;
    bool m_loading = false;
    QMenu m_tabMenu;
    PricesDelegate m_delegate;
    std::unique_ptr<TicketPrompts> m_ownPrompts;
    TicketPrompts *m_prompts = nullptr;
    Ui::SettingsPage *ui;
};

#endif // SETTINGSPAGE_H
