#ifndef PITMANAGERTEAMSDELEGATE_H
#define PITMANAGERTEAMSDELEGATE_H

#include "griddelegate.h"

#include <QPoint>

class QPushButton;
class PitManagerTeamsModel;

// Draws the PIT-IN and PIT-OUT buttons of each row with the widget style and turns a click
// that goes down and up on the same button into the model's manualPitClicked. The view needs
// mouse tracking, so that plain moves reach editorEvent.
class PitManagerTeamsDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit PitManagerTeamsDelegate(QObject *parent = nullptr);
    ~PitManagerTeamsDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QPushButton *button = nullptr; // never shown: its style and style sheet draw the cell buttons
    QPoint lastMousePos;
    QString activeStyleSheet;
    PitManagerTeamsModel *model = nullptr;

public slots:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

#endif // PITMANAGERTEAMSDELEGATE_H
