/*
 * Edits the desk's settings along two paths. Price changes go to the PricesModel at once, while
 * the other fields wait in their widgets until pluginSlot() gets settings_accepted and
 * storeValues() writes them to QSettings. setPricesModel() has to come before loadValues(), which
 * builds one table per price type and fills the fields. A tab's index is also its price type's
 * position in the model, so tabs are added, renamed or removed only after the model agreed, and
 * syncTabs() restores the match after a failed write.
 */
#include "settingspage.h"
#include "ui_settingspage.h"

#include "columnfit.h"
#include "pricesmodel.h"
#include "qeditabletreeview.h"
#include "ticketprompts.h"
#include "ticketsettings.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>
#include <QTabBar>

namespace {

// Counts the main tab too; at this number the add action does nothing.
constexpr int maxPriceTabs = 16;

// One JSON string per line with empty lines dropped: "10", an empty line and "=50" give
// ["10","=50"]. A line holding only spaces is kept.
QByteArray linesAsJson(const QString &text)
{
    QJsonArray lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return QJsonDocument(lines).toJson(QJsonDocument::Compact);
}

} // namespace

// m_prompts borrows the object m_ownPrompts owns. Members are initialised in the order the class
// declares them, so m_ownPrompts must stay declared before m_prompts.
SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , m_ownPrompts(new WidgetTicketPrompts)
    , m_prompts(m_ownPrompts.get())
    , ui(new Ui::SettingsPage)
{
    ui->setupUi(this);
    // A run takes at least one racer: seating fills runs up to this number.
    ui->sbMaxInRunCount->setRange(TicketSettings::minInRunCount, TicketSettings::maxInRunCountLimit);
    m_tabMenu.addAction(ui->actionAddPricesTab);
    m_tabMenu.addAction(ui->actionRenameTab);
    m_tabMenu.addAction(ui->actionDeletePricesTab);
}

SettingsPage::~SettingsPage()
{
    // Frees only the struct of pointers; the widgets are children of the page and go with it.
    delete ui;
}

// Tables take the model when addPriceTable() makes them and are not switched here, so the model
// has to be set before loadValues(). Null is accepted, and the other methods then skip their price
// work.
void SettingsPage::setPricesModel(PricesModel *model)
{
    // Without this, a failed write of the former model would still open a message and rebuild the
    // tabs from the new one.
    if (m_pricesModel)
        disconnect(m_pricesModel, nullptr, this, nullptr);
    m_pricesModel = model;
    m_delegate.pricesModel = model;
    if (model)
        connect(model, &PricesModel::writeFailed, this, &SettingsPage::priceWriteFailed);
}

void SettingsPage::setPrompts(TicketPrompts *prompts)
{
    // Null brings back the page's own prompts, so m_prompts can be used without a check.
    m_prompts = prompts ? prompts : m_ownPrompts.get();
}

QEditableTreeView *SettingsPage::priceTable(int tab) const
{
    // Null for an index without a tab, -1 included, and for a page that is no price table; callers
    // have to check.
    return qobject_cast<QEditableTreeView *>(ui->tPrices->widget(tab));
}

// Appends tabs without removing earlier ones, so a second call would show each price type twice.
void SettingsPage::loadValues()
{
    if (m_pricesModel) {
        // Only lists the file gave as empty get the main price type: lists that could not be
        // read are never filled with a guess.
        if (m_pricesModel->loadPrices() && m_pricesModel->priceTypes().isEmpty())
            m_pricesModel->addPricesBlock(tr("Основные"));
        // The first tab added becomes current at once. With signals blocked, the model's price
        // type is not switched while the tabs are still being built.
        const QSignalBlocker block(ui->tPrices);
        for (const QString &name : m_pricesModel->priceTypes())
            addPriceTable(name);
    }
    if (ui->tPrices->count() > 0) {
        ui->tPrices->setCurrentIndex(0);
        // Called by hand because tab 0 is usually current already: setCurrentIndex(0) then changes
        // nothing and emits no signal, and the model would not be told which list to show.
        on_tPrices_currentChanged(0);
    }

    fillTextBoxes();
    loadStoreValues();
}

void SettingsPage::fillTextBoxes()
{
    QStringList discounts;
    QStringList methods;
    if (m_pricesModel) {
        // A fixed sum gets "=" in front, other kinds are the bare number: 50 of kind 1 reads
        // "=50", 10 percent reads "10". storeValues() saves these lines as they stand, so the
        // notation is also the stored one.
        for (const DiscountItem &d : m_pricesModel->discounts())
            discounts.append((d.kind == 1 ? QStringLiteral("=") : QString()) + QString::number(d.value, 'g', 6));
        methods = m_pricesModel->payMethods();
    }
    ui->teDiscounts->setPlainText(discounts.join(QLatin1Char('\n')));
    ui->tePayMethods->setPlainText(methods.join(QLatin1Char('\n')));
}

void SettingsPage::loadStoreValues()
{
    using namespace TicketSettings;
    const QSettings store{QLatin1String(organisation), QLatin1String(application)};
    ui->leTicketCaption->setText(store.value(QLatin1String(ticketCaption)).toString());
    // A missing key gives the default, and the spin box pulls a stored number outside its range to
    // the nearest limit.
    ui->sbMaxInRunCount->setValue(store.value(QLatin1String(maxInRunCount), defaultMaxInRunCount).toInt());
    ui->sbDefaultRunDuration->setValue(store.value(QLatin1String(defaultRunDuration), defaultRunDurationMinutes).toInt());
    ui->sbPauseDuration->setValue(store.value(QLatin1String(pauseDuration), defaultPauseMinutes).toInt());
    ui->cbFixedRunStartTimeInQueue->setChecked(store.value(QLatin1String(fixedRunStartTimeInQueue), false).toBool());

    ui->cbScannerPorts->clear();
    const QString stored = store.value(QLatin1String(scannerPortName)).toString();
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        ui->cbScannerPorts->addItem(port.portName() + QLatin1Char(' ') + port.description(), port.portName());
    const int found = ui->cbScannerPorts->findData(stored);
    if (found >= 0)
        ui->cbScannerPorts->setCurrentIndex(found);

}

// Also called from syncTabs(), so it only appends a tab and leaves the model's price types alone.
// The tab widget takes over the view as its page.
void SettingsPage::addPriceTable(const QString &title)
{
    auto *view = new QEditableTreeView(ui->tPrices);
    view->setObjectName(QStringLiteral("tvPrices"));
    view->setFont(font());
    view->header()->setFont(font());
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->header()->setStretchLastSection(false);
    // One delegate serves all the tables. A view does not own its delegate, so deleting a tab
    // leaves it intact for the others.
    view->setItemDelegate(&m_delegate);
    // All tables share one model, which shows the list of its current price type;
    // on_tPrices_currentChanged() switches that list with the tab.
    view->setModel(m_pricesModel);
    view->addAction(ui->actionAddPriceItem);
    view->addAction(ui->actionRemovePrice);
    // The right-click menu is built from the view's own actions, the two added above.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    if (m_pricesModel) {
        m_pricesModel->setColumnsWidth(view);
        // A service's whole name, however long the track named it.
        ColumnFit::fitToModelTexts(view, m_pricesModel->columnOf(QStringLiteral("SALES_ITEM")));
        // The page is as wide as the price list's columns: the settings dialog opens so.
        ColumnFit::keepInSight(view, ColumnFit::columnsOf(m_pricesModel->columnsInfo()));
    }
    connect(view, &QAbstractItemView::clicked, this, &SettingsPage::on_tvPrices_clicked);
    connect(view, &QAbstractItemView::doubleClicked, this, &SettingsPage::on_tvPrices_doubleClicked);
    ui->tPrices->addTab(view, title);
}

// The result may be null when there are no tabs, so both row actions check it.
QEditableTreeView *SettingsPage::focusedTable() const
{
    for (int i = 0; i < ui->tPrices->count(); ++i) {
        QEditableTreeView *view = priceTable(i);
        if (view && view->hasFocus())
            return view;
    }
    // Offscreen and in menus the focus may sit elsewhere; the visible table is meant then.
    return priceTable(ui->tPrices->currentIndex());
}

// Events other than these two are ignored.
void SettingsPage::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    Q_UNUSED(jsonData)
    if (event == QLatin1String("settings_accepted"))
        storeValues();
    else if (event == QLatin1String("settings_closed")) {
        // A cancelled edit must not reappear and be stored at the next confirmation. The price
        // model was read again when the store changed, so it holds what is stored.
        loadStoreValues();
        // Discounts and payment methods come from the model rather than straight from the store,
        // so loadStoreValues() does not reset them.
        fillTextBoxes();
    }
}

// Writes the form's fields only; the price lists have already gone through the model by then.
void SettingsPage::storeValues()
{
    using namespace TicketSettings;
    QSettings store{QLatin1String(organisation), QLatin1String(application)};
    store.setValue(QLatin1String(ticketCaption), ui->leTicketCaption->text());
    store.setValue(QLatin1String(discounts), linesAsJson(ui->teDiscounts->toPlainText()));
    store.setValue(QLatin1String(payMethods), linesAsJson(ui->tePayMethods->toPlainText()));
    store.setValue(QLatin1String(maxInRunCount), ui->sbMaxInRunCount->value());
    store.setValue(QLatin1String(defaultRunDuration), ui->sbDefaultRunDuration->value());
    store.setValue(QLatin1String(pauseDuration), ui->sbPauseDuration->value());
    store.setValue(QLatin1String(scannerPortName), ui->cbScannerPorts->currentData().toString());
    store.setValue(QLatin1String(fixedRunStartTimeInQueue), ui->cbFixedRunStartTimeInQueue->isChecked());
    // Written out before the signal, so that whoever reads the store on settingsUpdated() finds
    // the new values.
    store.sync();
    emit settingsUpdated();
}

void SettingsPage::on_tPrices_currentChanged(int index)
{
    // The index is -1 when no tab is left, and the model then keeps its price type.
    if (m_pricesModel && index >= 0)
        m_pricesModel->setCurrentPriceType(index);
}

void SettingsPage::on_tPrices_customContextMenuRequested(const QPoint &pos)
{
    // Only a click on the tab bar opens the tab menu. With a bar 30 pixels high at the top,
    // bottom() is 29: a click at y 12 opens it, one at y 200 in the table does not.
    if (pos.y() < ui->tPrices->tabBar()->geometry().bottom())
        m_tabMenu.popup(ui->tPrices->mapToGlobal(pos));
}

void SettingsPage::on_actionAddPricesTab_triggered()
{
    if (!m_pricesModel || ui->tPrices->count() >= maxPriceTabs)
        return;
    QString name;
    if (!m_prompts->askText(this, tr("Название вкладки"), tr("Название"), QString(), &name))
        return;
    // A name the model turns down adds no tab, which keeps tab indexes and price types in step.
    if (m_pricesModel->addPricesBlock(name))
        addPriceTable(name);
}

void SettingsPage::on_actionRenameTab_triggered()
{
    const int i = ui->tPrices->currentIndex();
    // Tab 0, the main price type, cannot be renamed; the same test covers -1, when there is no
    // tab.
    if (!m_pricesModel || i < 1)
        return;
    const QString current = m_pricesModel->priceTypes().values().value(i);
    QString name;
    if (!m_prompts->askText(this, tr("Переименовать"), tr("Новое название"), current, &name))
        return;
    if (m_pricesModel->renamePriceType(i, name))
        ui->tPrices->setTabText(i, name);
}

void SettingsPage::on_actionDeletePricesTab_triggered()
{
    const int i = ui->tPrices->currentIndex();
    // Tab 0 cannot be deleted either, so the desk keeps at least one price list.
    if (!m_pricesModel || i < 1)
        return;
    const QString name = m_pricesModel->priceTypes().values().value(i);
    if (!m_prompts->askYesNo(this, tr("Подтверждение"), tr("Точно удалить вкладку \"%1\"?").arg(name)))
        return;
    // The model drops the block first. Removing the tab makes another one current, and the index
    // then reported must already fit the shortened list.
    if (m_pricesModel->removePricesBlock(i)) {
        QWidget *page = ui->tPrices->widget(i);
        ui->tPrices->removeTab(i);
        // removeTab() only takes the page out of the tab widget and does not delete it.
        delete page;
    }
}

void SettingsPage::on_actionAddPriceItem_triggered()
{
    if (!m_pricesModel)
        return;
    // The model adds the item to its current price type, the one whose tab is open. An invalid
    // index means there is no row to edit.
    const QModelIndex index = m_pricesModel->addNewPriceItem();
    QEditableTreeView *view = focusedTable();
    if (view && index.isValid()) {
        view->setCurrentIndex(index);
        view->edit(index);
    }
}

void SettingsPage::on_actionRemovePrice_triggered()
{
    QEditableTreeView *view = focusedTable();
    if (!m_pricesModel || !view || !view->selectionModel())
        return;
    // Single cells are selected, so one row can turn up several times: three cells in row 4 and
    // one in row 2 give the rows 2 and 4.
    QSet<int> rowSet;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        rowSet.insert(index.row());
    if (rowSet.isEmpty())
        return;
    if (!m_prompts->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
        return;
    QList<int> rows = rowSet.values();
    // A QSet has no fixed order; the model gets the rows ascending and without duplicates.
    std::sort(rows.begin(), rows.end());
    m_pricesModel->removePriceItems(rows);
}

void SettingsPage::on_tvPrices_clicked(const QModelIndex &index)
{
    // Only the COLOR column reacts to a click. It is found by key, so moving columns in the model
    // does not break this.
    if (!m_pricesModel || !index.isValid() || m_pricesModel->columnKey(index.column()) != QLatin1String("COLOR"))
        return;
    const QList<PriceItem> list = m_pricesModel->currentPriceList();
    if (index.row() >= list.size())
        return;
    const PriceItem item = list.at(index.row());
    QColor chosen;
    if (!m_prompts->askColor(item.color, &chosen))
        return;
    m_pricesModel->setItemColor(item, chosen);
    // The cell is repainted only when the write succeeded; a failure comes back through
    // priceWriteFailed().
    if (m_pricesModel->updatePrices())
        emit m_pricesModel->dataChanged(index, index);
}

// Flips the remote availability of the row's item without a question, which is why it takes a
// double click.
void SettingsPage::on_tvPrices_doubleClicked(const QModelIndex &index)
{
    if (!m_pricesModel || !index.isValid() || m_pricesModel->columnKey(index.column()) != QLatin1String("REMOTE_AVAIL"))
        return;
    const QList<PriceItem> list = m_pricesModel->currentPriceList();
    if (index.row() >= list.size())
        return;
    m_pricesModel->toggleRemoteAvail(list.at(index.row()));
    if (m_pricesModel->updatePrices())
        emit m_pricesModel->dataChanged(index, index);
}

void SettingsPage::priceWriteFailed(const QString &message)
{
    // Before the loading check, so that the tabs follow the model even when no message is shown.
    syncTabs();
    // Nothing may wait for the operator while the plug-ins load.
    if (m_loading)
        return;
    m_prompts->warning(this, tr("Ошибка"), message);
}

// Works by position: with four tabs and three names left the last page goes, then the three titles
// are rewritten. Which page goes does not matter, since all of them show the same model.
void SettingsPage::syncTabs()
{
    if (!m_pricesModel)
        return;
    const QStringList names = m_pricesModel->priceTypes().values();
    // Adding and removing tabs here must not call back into the model through
    // on_tPrices_currentChanged().
    const QSignalBlocker block(ui->tPrices);
    while (ui->tPrices->count() > names.size()) {
        QWidget *page = ui->tPrices->widget(ui->tPrices->count() - 1);
        ui->tPrices->removeTab(ui->tPrices->count() - 1);
        delete page;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (i < ui->tPrices->count())
            ui->tPrices->setTabText(i, names.at(i));
        else
            addPriceTable(names.at(i));
    }
}
