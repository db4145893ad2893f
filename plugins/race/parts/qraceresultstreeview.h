#ifndef QRACERESULTSTREEVIEW_H
#define QRACERESULTSTREEVIEW_H

#include "qeditabletreeview.h"

#include <QPersistentModelIndex>

class QPushButton;

// The combined race results: while the mouse rests on a POS cell an edit button appears in
// it, and its click opens the position-penalty dialog for that row.
class QRaceResultsTreeView : public QEditableTreeView
{
    Q_OBJECT
public:
    explicit QRaceResultsTreeView(QWidget *parent = nullptr);
    ~QRaceResultsTreeView() override;

    QPushButton *editButton() const { return mEditButton; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private slots:
    void editButtonClicked();

private:
    QString mHoverColumnKey;
    QPersistentModelIndex mHoverIndex;
    QPushButton *mEditButton;
};

#endif // QRACERESULTSTREEVIEW_H
