#ifndef KARTSGRIDWIDGET_H
#define KARTSGRIDWIDGET_H

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRect>
#include <QWidget>

class QDrag;

struct KartItem
{
    QString num;
    QString model;
    int carId = -1;
    int transponderId = -1;
    QColor color = Qt::white;
    QRect rect;
    bool busy = false;

    bool operator==(const KartItem &other) const { return carId == other.carId; }
};

// The karts chosen for a run as a grid of small cells. Free karts are dragged onto places of
// the starting grid; karts that sit in a place are drawn busy and cannot be dragged.
class KartsGridWidget : public QWidget
{
    Q_OBJECT
public:
    // The least cell; a cell grows with the font and the karts' numbers and models to show them whole.
    static constexpr int CellWidth = 48;
    static constexpr int CellHeight = 32;
    static constexpr int Gap = 4;

    explicit KartsGridWidget(QWidget *parent = nullptr);
    ~KartsGridWidget() override;

    QMap<int, QJsonObject> carsMap;

    void addKart(const QJsonObject &car);
    void setKartBusy(int carId);
    void freeKarts(const QJsonArray &carIds);
    void removeFreeKarts();
    void sortKarts();
    void layoutKarts();
    QJsonObject randomFreeKart() const;

    const QList<KartItem> &karts() const { return mKarts; }
    // List index of the selected kart, -1 when none.
    int selectedIndex() const { return mSelected; }
    int columns() const { return mColumns; }

    QSize sizeHint() const override;
    // A kart's cell in the present font: its number above its model, both whole.
    QSize cellSize() const;

    // The drag payload of one kart ("application/json" and "source").
    static QMimeData *kartMimeData(const KartItem &kart);

public slots:
    void kartFreed(int carId, bool isBusy = false);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

    // Runs the drag and answers its action; a seam for tests, where no platform drag exists.
    virtual Qt::DropAction execDrag(QDrag *drag);

private:
    int columnsFor(int width) const;
    QRect cellRect(int index, int columns) const;
    int indexOfCar(int carId) const;

    QList<KartItem> mKarts;
    int mSelected = -1;
    bool dragArmed = false;
    int mColumns = 1;
    int mRows = 0;
    QPoint pressPos;
    QPoint hotSpot;
    int pressedIndex = -1;
};

#endif // KARTSGRIDWIDGET_H
