#ifndef PITMANAGERPILOTSDELEGATE_H
#define PITMANAGERPILOTSDELEGATE_H

#include "griddelegate.h"

#include <QPixmap>

class PitManagerPilotsModel;

// Draws the current/next marks and the line above each team's first pilot; a double click
// on a mark cell asks for a pilot change through the model's signals.
class PitManagerPilotsDelegate : public GridDelegate
{
public:
    explicit PitManagerPilotsDelegate(QObject *parent = nullptr);
    ~PitManagerPilotsDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    QPixmap checkPixmap;
    PitManagerPilotsModel *model = nullptr;
};

#endif // PITMANAGERPILOTSDELEGATE_H
