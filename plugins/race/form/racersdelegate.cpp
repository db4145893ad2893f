/*
 * Provides the racers list's cell editors and draws the pending icon over a name. createEditor
 * fills a combo for the TEAM or GROUP column, setEditorData preselects the shown text and opens
 * the list, and setModelData hands the choice to RacersListModel. Activating an entry moves the
 * focus away, which ends the edit. The racersModel and race pointers are set from outside; without
 * racersModel the cells get GridDelegate's editors.
 */
#include "racersdelegate.h"

#include "racerslistmodel.h"
#include "vexorace.h"

#include <QComboBox>
#include <QPainter>
#include <QStandardItemModel>

namespace {

void closeOnActivation(QComboBox *combo, const QObject *context)
{
    // The signal activated comes from the user's choice only, so the setCurrentIndex calls while
    // the editor is being filled do not close it.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), context, [combo](int) {
        combo->close();
        // Taking the focus away ends the edit and commits it.
        if (QWidget *parent = combo->parentWidget())
            parent->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace

// The icons live in this static library; register them before the first use.
static void initRaceFormResources()
{
    Q_INIT_RESOURCE(raceform);
}

RacersDelegate::RacersDelegate(QObject *parent)
    : GridDelegate(parent)
{
    initRaceFormResources();
    pendingIcon = QPixmap(QStringLiteral(":/racePluginIcons/pending")).scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

RacersDelegate::~RacersDelegate() = default;

void RacersDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base class paints the cell first, so the icon lies on top of the name and background.
    GridDelegate::paint(painter, option, index);
    if (!racersModel || !index.isValid() || racersModel->columnKey(index.column()) != QLatin1String("NAME"))
        return;
    const RacersListItem *item = racersModel->itemAt(index.row());
    if (!item || !item->pending)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = option.rect;
    // The icon keeps to the right edge and grows with the row: in a cell with right 159, top 0 and
    // height 20 it is drawn at x 139, y 1, 20 wide and 18 high.
    const QRect target(r.right() - r.height(), r.top() + 1, r.height(), r.height() - 2);
    painter->drawPixmap(target, pendingIcon);
    painter->restore();
}

QWidget *RacersDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Without racersModel the key stays empty and neither combo branch is taken, so the branches
    // can use the pointer unchecked.
    const QString key = racersModel ? racersModel->columnKey(index.column()) : QString();
    if (key == QLatin1String("TEAM")) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("teamSelector"));
        if (race) {
            for (int i = 0; i < race->getTeamsCount(); ++i) {
                const int teamId = race->getTeamIdAt(i);
                combo->addItem(race->getTeamName(teamId), teamId);
            }
            // The id -1 stands for no team, as it does in the racer rows.
            combo->addItem(QStringLiteral("--"), -1);
            closeOnActivation(combo, this);
        }
        return combo;
    }
    if (key == QLatin1String("GROUP")) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("groupSelector"));
        const RacersListItem *racer = racersModel->itemAt(index.row());
        auto *items = new QStandardItemModel(combo);
        auto *none = new QStandardItem(QStringLiteral("--"));
        // Group ids are kept in Qt::UserRole + 1, not in the combo's usual Qt::UserRole;
        // setModelData must read the same role.
        none->setData(-1, Qt::UserRole + 1);
        items->appendRow(none);
        int current = 0;
        const QMap<int, RacersListGroup> &groups = racersModel->groups();
        for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
            auto *item = new QStandardItem(it.value().name);
            item->setData(it.key(), Qt::UserRole + 1);
            if (it.value().additional) {
                // An additional group can be ticked but not selected, as ItemIsSelectable is
                // missing. The racer thus has one main group as the current entry and any number
                // of ticked ones.
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                item->setData(racer && racer->addGroup.contains(it.key()) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            } else if (racer && racer->group == it.key()) {
                // The count is taken before the item is appended, so it is the row this item is
                // about to get.
                current = items->rowCount();
            }
            items->appendRow(item);
        }
        combo->setModel(items);
        combo->setCurrentIndex(current);
        closeOnActivation(combo, this);
        return combo;
    }
    return GridDelegate::createEditor(parent, option, index);
}

void RacersDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (QString::fromLatin1(editor->metaObject()->className()) != QLatin1String("QComboBox")) {
        GridDelegate::setEditorData(editor, index);
        return;
    }
    auto *combo = static_cast<QComboBox *>(editor);
    if (racersModel) {
        const int found = combo->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly);
        // A cell text such as "A + B" matches neither entry A nor entry B, and the main group that
        // createEditor selected stays current.
        if (found >= 0)
            combo->setCurrentIndex(found);
    }
    combo->showPopup();
}

void RacersDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (QString::fromLatin1(editor->metaObject()->className()) == QLatin1String("QComboBox") && index.isValid() && racersModel) {
        auto *combo = static_cast<QComboBox *>(editor);
        const QString key = racersModel->columnKey(index.column());
        if (key == QLatin1String("TEAM")) {
            racersModel->setTeamAt(index, combo->currentData(Qt::UserRole).toInt(), combo->currentText());
        } else if (key == QLatin1String("GROUP")) {
            QList<int> add;
            const QAbstractItemModel *items = combo->model();
            for (int row = 0; row < items->rowCount(); ++row) {
                const QModelIndex i = items->index(row, 0);
                // Entries without a check state, "--" and the main groups, read as 0, which is
                // Qt::Unchecked, and are passed over.
                if (i.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                    add.append(i.data(Qt::UserRole + 1).toInt());
            }
            const int current = combo->currentIndex();
            racersModel->reportGroups(index, current >= 0 ? combo->itemData(current, Qt::UserRole + 1).toInt() : -1,
                                      current >= 0, add);
        }
    }
    // For TEAM and GROUP cells RacersListModel::setData stores nothing, so a text the base class
    // writes there does not undo the values set above.
    GridDelegate::setModelData(editor, model, index);
}
