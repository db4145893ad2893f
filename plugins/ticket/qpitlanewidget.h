#ifndef QPITLANEWIDGET_H
#define QPITLANEWIDGET_H

#include <QPointer>
#include <QWidget>

class PitLaneCarsModel;

// The pit-lane board: one column of tiles per car model.
class QPitlaneWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tileWidth = 64;
    static constexpr int tileHeight = 64;
    static constexpr int spacing = 8;

    explicit QPitlaneWidget(QWidget *parent = nullptr);
    ~QPitlaneWidget() override;

    void setModel(PitLaneCarsModel *model);
    PitLaneCarsModel *model() const { return m_model; }
    QSize sizeHint() const override { return QSize(100, 150); }

    // White text on dark tiles, black on light ones.
    static QColor textColorFor(const QColor &tile);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<PitLaneCarsModel> m_model;
};

#endif // QPITLANEWIDGET_H
