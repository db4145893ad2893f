/*
 * Edits group cells: the GROUPTYPE column gets a combo whose choice goes straight to
 * GroupsListModel::setData, while other cells use GridDelegate's editor. createEditor builds the
 * combo, and updateEditorGeometry opens its list.
 */
#include "groupslistdelegate.h"

#include "groupslistmodel.h"

#include <QComboBox>
#include <QPersistentModelIndex>

GroupsListDelegate::GroupsListDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

GroupsListDelegate::~GroupsListDelegate() = default;

QWidget *GroupsListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!model || !index.isValid() || model->columnKey(index.column()) != QLatin1String("GROUPTYPE"))
        return GridDelegate::createEditor(parent, option, index);
    auto *combo = new QComboBox(parent);
    combo->addItem(tr("Основная"), QStringLiteral("base"));
    combo->addItem(tr("Подгруппа"), QStringLiteral("additional"));
    // A persistent index follows its row when rows are inserted or removed while the combo is
    // open, and turns invalid if that row goes.
    const QPersistentModelIndex target(index);
    GroupsListModel *groups = model;
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [combo, target, groups](int item) {
        if (target.isValid())
            groups->setData(target, combo->itemData(item), Qt::EditRole);
        combo->close();
        if (combo->parentWidget())
            combo->parentWidget()->setFocus(Qt::OtherFocusReason);
    });
    return combo;
}

void GroupsListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridDelegate::updateEditorGeometry(editor, option, index);
    // The popup opens only after the base class has placed the editor, so it drops from the cell.
    if (QString::fromLatin1(editor->metaObject()->className()) == QLatin1String("QComboBox"))
        static_cast<QComboBox *>(editor)->showPopup();
}
