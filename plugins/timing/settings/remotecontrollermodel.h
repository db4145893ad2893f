#ifndef REMOTECONTROLLERMODEL_H
#define REMOTECONTROLLERMODEL_H

#include <QTreeView>  // complete type for the base's view pointer

#include "clearbackgroundtablemodel.h"
#include "timingsettingsstore.h"

#include <QMap>

// The remote-controller bindings as a two-column table: the press kind (read only) and the
// command text it runs (editable). Rows are replaced whole by the owner.
class RemoteControllerModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit RemoteControllerModel(QObject *parent = nullptr);
    ~RemoteControllerModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The given widths, the press kinds' column as wide as its longest name and the commands'
    // as their longest command.
    void setColumnsWidth(QTreeView *view) override;

    RemoteBindings rows() const { return bindingRows; }
    void setRows(const RemoteBindings &rows);

    // Translated display name of a press kind; empty for a kind we do not know.
    QString buttonName(const QString &pressKind) const { return buttonNames.value(pressKind); }

private:
    QMap<QString, QString> buttonNames;
    RemoteBindings bindingRows;
};

#endif // REMOTECONTROLLERMODEL_H
