#ifndef RUNARCHIVETABLEMODEL_H
#define RUNARCHIVETABLEMODEL_H

#include "clearbackgroundtablemodel.h"
#include "qeditabletreeview.h"

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// One run of the archive list.
struct ArchiveRunItem
{
    int id = 0;
    QString runName;
    QString runGuid;
    QDateTime runStart;
    int runCompetitorsCount = 0;
    int runDuration = 0;
    int runBestLapTime = 0;
};

// The runs the main database holds for a period, newest first. A run's name is edited in
// place and goes to the database at once.
class RunArchiveTableModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    RunArchiveTableModel();
    ~RunArchiveTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setRuns(const QJsonArray &runs);
    void setLoadedRun(const QJsonObject &results);
    int getRunId(int row) const;

    QList<ArchiveRunItem> rows;
    const QColor grey = QColor(200, 200, 200);
    const QColor green = QColor(69, 227, 83);
    int loadedRunId = -1;

signals:
    void pluginSignal(QString moduleName, QString event, QJsonObject jsonData);
    void runNameUpdated(qlonglong id, QString name);
};

// The archive list's view: Return loads the run as a double click does.
class QRunArchiveTreeView : public QEditableTreeView
{
    Q_OBJECT
public:
    explicit QRunArchiveTreeView(QWidget *parent = nullptr)
        : QEditableTreeView(parent)
    {
        setVariant(MainGuiVariant);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // RUNARCHIVETABLEMODEL_H
