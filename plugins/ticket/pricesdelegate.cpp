/*
 * Lets the user pick a car model for a price row from a combo box, while the other cells keep the
 * GridDelegate editors. createEditor fills the box from pricesModel, updateEditorGeometry opens
 * its list, and a pick goes through modelChosen straight to PricesModel::setRowCarModel.
 * setModelData therefore leaves that column alone. Without a pricesModel the base editors are used
 * throughout.
 */
#include "pricesdelegate.h"

#include "pricesmodel.h"

#include <QComboBox>

PricesDelegate::PricesDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

PricesDelegate::~PricesDelegate() = default;

QWidget *PricesDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !pricesModel || pricesModel->columnKey(index.column()) != QLatin1String("MODEL"))
        return GridDelegate::createEditor(parent, option, index);
    auto *combo = new QComboBox(parent);
    // The "--" entry carries an empty string, so picking it clears the model.
    combo->addItem(QStringLiteral("--"), QString());
    for (const QString &name : pricesModel->modelNames())
        combo->addItem(name, name);
    // The row may move or vanish while the box is open; a persistent index follows it or turns
    // invalid, which modelChosen checks before writing.
    const QPersistentModelIndex kept(index);
    connect(combo, QOverload<int>::of(&QComboBox::activated), combo,
            [this, combo, kept](int entry) { modelChosen(combo, kept, entry); });
    return combo;
}

void PricesDelegate::modelChosen(QComboBox *editor, const QPersistentModelIndex &index, int entry) const
{
    if (pricesModel) {
        const QString text = editor->itemData(entry).toString();
        if (index.isValid() && index.row() < pricesModel->currentPriceList().size())
            pricesModel->setRowCarModel(index.row(), text);
    }
    editor->close();
    if (editor->parentWidget())
        editor->parentWidget()->setFocus(Qt::OtherFocusReason);
}

void PricesDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The model's combo box has written its choice already.
    if (qobject_cast<QComboBox *>(editor) && pricesModel && pricesModel->columnKey(index.column()) == QLatin1String("MODEL"))
        return;
    GridDelegate::setModelData(editor, model, index);
}

void PricesDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    editor->setGeometry(option.rect);
    // The class name is compared exactly, so a subclass of QComboBox gets only the geometry. The
    // popup opens after setGeometry because its place follows from the box.
    if (QLatin1String(editor->metaObject()->className()) == QLatin1String("QComboBox")) {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setMaxVisibleItems(10);
        combo->showPopup();
    }
    Q_UNUSED(index)
}
