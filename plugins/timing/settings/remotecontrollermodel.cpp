/*
 * Shows a list of pairs, press kind and command text, as a flat table in which the command text
 * alone can be edited. The rows come in whole through setRows(), are edited in place through
 * setData(), and are read back whole by the owner. The press kind is stored as a short key and
 * turned into a translated name when a cell is drawn. Cells are told apart by the key of their
 * column, and what is not handled here goes to the base class.
 */
#include "remotecontrollermodel.h"

#include "columnfit.h"

namespace {
// data(), setData() and flags() compare these keys, not column numbers, so the order of the
// columns can change without touching them.
const QString remoteCommandColumn = QStringLiteral("REMOTECOMMAND");
const QString execScriptColumn = QStringLiteral("EXECSCRIPT");
}

RemoteControllerModel::RemoteControllerModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    buttonNames.insert(QStringLiteral("green"), tr("Короткое нажатие зеленой кнопки"));
    buttonNames.insert(QStringLiteral("red"), tr("Короткое нажатие красной кнопки"));
    buttonNames.insert(QStringLiteral("longGreen"), tr("Длинное нажатие зеленой кнопки"));
    buttonNames.insert(QStringLiteral("longRed"), tr("Длинное нажатие красной кнопки"));
    buttonNames.insert(QStringLiteral("both"), tr("Короткое нажатие обеих кнопок"));
    buttonNames.insert(QStringLiteral("longBoth"), tr("Длинное нажатие обеих кнопок"));

    columns = {
        {tr("Команда пульта"), Qt::AlignLeft, 200, remoteCommandColumn, -1},
        {tr("Выполняемая команда"), Qt::AlignLeft, 400, execScriptColumn, -1},
    };
}

RemoteControllerModel::~RemoteControllerModel() = default;

void RemoteControllerModel::setColumnsWidth(QTreeView *view)
{
    ClearbackgroundTableModel::setColumnsWidth(view);
    // Measured on the complete set of names, not on the rows held, so the width is right even
    // while the table is empty.
    ColumnFit::fitToTexts(view, columnOf(remoteCommandColumn), buttonNames.values());
    ColumnFit::fitToModelTexts(view, columnOf(execScriptColumn));
}

int RemoteControllerModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: cells have no children.
    if (parent.isValid())
        return 0;
    return bindingRows.size();
}

QVariant RemoteControllerModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const RemoteBinding &row = bindingRows.at(index.row());
        const QString key = columnKey(index.column());
        // A press kind without a translation gives an empty cell; its command can still be edited.
        if (key == remoteCommandColumn)
            return buttonNames.value(row.first);
        if (key == execScriptColumn)
            return row.second;
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool RemoteControllerModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Q_UNUSED(role)
    if (!isCellIndex(index) || columnKey(index.column()) != execScriptColumn)
        return false;
    // Changes the model's own copy; the owner sees the edit when it asks for rows().
    bindingRows[index.row()].second = value.toString();
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags RemoteControllerModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (isCellIndex(index) && columnKey(index.column()) == execScriptColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

void RemoteControllerModel::setRows(const RemoteBindings &rows)
{
    // Announced as a reset so a view that shows the old rows never reads past the new list.
    beginResetModel();
    bindingRows = rows;
    endResetModel();
}
