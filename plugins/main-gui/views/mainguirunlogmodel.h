#ifndef MAINGUIRUNLOGMODEL_H
#define MAINGUIRUNLOGMODEL_H

#include "clearbackgroundtablemodel.h"
#include "mainguicellpainter.h"

#include <QColor>
#include <QJsonObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVector>

#include <array>

namespace MainGui {

// One lap or flag entry of a run's log.
struct RunLogItem
{
    enum Flag {
        Green = 0x1,
        Warmup = 0x2,
        Yellow = 0x4,
        Red = 0x8,
        Finish = 0x10,
        Invalid = 0x20,
        PitIn = 0x40,
        PitOut = 0x80,
        Incomplete = 0x100,
        Deleted = 0x200,
        BestLap = 0x400,
        Rejected = 0x800,
        Manual = 0x1000
    };
    static constexpr int SectorCount = 8;

    int lapNum = 0;
    int flags = 0;
    int lapId = -1;
    qint64 timestamp = 0;
    qint64 lapStartTimestamp = 0;
    int lapTime = 0;
    int avgLapTime = 0;
    int lapPosition = 0;
    int posChange = 0;
    std::array<int, SectorCount> sectors {};
    int transponderId = 0;
    int currentLapNum = 0;
    int lapCommand = 0;
    int batteryVoltage = 0;
    int competitorId = -1;
    int clientId = -1;
    int pilotId = -1;
    int changingPilotId = -1;
    int carId = -1;
    QString name;
    QString num;
    std::array<int, SectorCount> bestSectorMarks {};
    bool isPlaceholder = false;
    bool placeholderShown = false;

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// The lap log of one run in time order, merged from the run's lap updates. Entries are found
// by id and rows by time through bisection, and only the stretch of rows an update touched is
// sorted again, so an update costs the same in the first minute and after a day.
class RunLogModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static const char *const jsonMimeType;

    RunLogModel();
    ~RunLogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void updateRunLog(const QJsonObject &runLog, QTreeView *view);
    void setRunLog(const QJsonObject &runLog, QTreeView *view);
    // Takes a shown lap out of the rows; the record stays owned. Null when not shown.
    RunLogItem *takeLap(int lapId);
    void restoreDraggedLap();
    void removePlaceholder();

    const QVector<RunLogItem *> &rowList() const { return rows; }
    const QVector<RunLogItem *> &lapsByIdList() const { return lapsById; }
    const RunLogItem *rowAt(int row) const { return row >= 0 && row < rows.size() ? rows.at(row) : nullptr; }
    bool holdsLap(int lapId) const;
    int sectorsShownCount() const { return sectorsShown; }
    const RunLogItem &placeholderItem() const { return placeholder; }
    const RunLogItem *dragged() const { return draggedLap; }

    int slowLapThreshold = 0;
    qint64 runId = -1;
    QString runName;

    const QColor green = QColor(69, 227, 83);
    const QColor darkMagenta = QColor(Qt::darkMagenta);
    const QColor yellow = QColor(Qt::yellow);
    const QColor red = QColor(Qt::red);
    const QColor black = QColor(Qt::black);
    const QColor blue = QColor(Qt::blue);
    const QColor purple = QColor(131, 68, 173);
    const QColor orange = QColor(252, 173, 3);
    const QColor lightRed = QColor(255, 112, 112);
    const QColor lightGrey = QColor(240, 240, 240);

signals:
    void updatePlaceHolderPos(int row, QJsonObject jsonData, int moveDirection);
    void pluginSignal(QString event, QJsonObject jsonData);

private slots:
    void doUpdatePlaceholderPos(int row, QJsonObject jsonData, int moveDirection);

private:
    int findById(int lapId) const;       // last position whose lapId <= lapId, -1 when none
    int rowOf(const RunLogItem *item) const;
    int rowOfTimestamp(const RunLogItem *item, qint64 timestamp) const;
    int insertPosition(qint64 timestamp) const;
    void insertRow(RunLogItem *item);
    void placeUpdatedRow(int row);
    void insertNewRows(QVector<RunLogItem *> added);
    void removeRowAt(int row);
    void clearAll();
    QColor backgroundColor(const RunLogItem &item, const QString &key) const;
    QColor foregroundColor(const RunLogItem &item, const QString &key) const;
    QVariant text(const RunLogItem &item, const QString &key) const;

    RunLogItem *draggedLap = nullptr;
    RunLogItem placeholder;
    QVector<RunLogItem *> lapsById;
    QVector<RunLogItem *> rows;
    int sectorsShown = 0;
};

// The competitor filter between a run log and its view, and the operations the window calls on
// the log.
class RunLogFilterProxy : public QSortFilterProxyModel
{
public:
    RunLogFilterProxy();
    ~RunLogFilterProxy() override;

    void setCompetitorFilter(int competitorId);
    bool isFiltered() const { return competitorFilter != -1; }
    int filter() const { return competitorFilter; }
    int getRunId() const;
    const RunLogItem *getLap(int row) const;
    const RunLogItem *getLastLap() const;
    QVector<const RunLogItem *> getFilteredLaps() const;
    void restoreDraggedLap();
    void removePlaceholder();
    void setColumnsWidth(QTreeView *view);
    RunLogModel *logModel() const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int competitorFilter = -1;
};

// Leader lines and position changes drawn over the log's cells.
class RunLogDelegate : public QStyledItemDelegate
{
public:
    explicit RunLogDelegate(QObject *parent = nullptr);
    ~RunLogDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CellPainter cells;
};

} // namespace MainGui

// The run log's view: lap drags within the view and the keys typed on a lap.
class QRunLogTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit QRunLogTreeView(QWidget *parent = nullptr);

    // True when rows appended to a laid-out log are appended to the layout instead of laying
    // the whole log out again (a build with Qt's private headers, run on the same Qt).
    static bool appendsRows();

    int lastModifiers = 0;
    int dragState = 0;
    static QPoint lastDragPos;

signals:
    void keyPressed(int key);

protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    MainGui::RunLogFilterProxy *proxy() const;
};

#endif // MAINGUIRUNLOGMODEL_H
