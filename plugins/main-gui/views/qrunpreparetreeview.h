#ifndef QRUNPREPARETREEVIEW_H
#define QRUNPREPARETREEVIEW_H

#include "qeditabletreeview.h"

// The run preparation list of the preparation dock.
class QRunPrepareTreeView : public QEditableTreeView
{
    Q_OBJECT
public:
    explicit QRunPrepareTreeView(QWidget *parent = nullptr)
        : QEditableTreeView(parent)
    {
        setVariant(MainGuiVariant);
    }
};

#endif // QRUNPREPARETREEVIEW_H
