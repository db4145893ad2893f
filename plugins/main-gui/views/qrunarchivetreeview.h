#ifndef QRUNARCHIVETREEVIEW_H
#define QRUNARCHIVETREEVIEW_H

#include "qeditabletreeview.h"

// The runs archive list of the archive page.
class QRunArchiveTreeView : public QEditableTreeView
{
    Q_OBJECT
public:
    explicit QRunArchiveTreeView(QWidget *parent = nullptr)
        : QEditableTreeView(parent)
    {
        setVariant(MainGuiVariant);
    }
};

#endif // QRUNARCHIVETREEVIEW_H
