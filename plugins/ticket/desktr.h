#ifndef DESKTR_H
#define DESKTR_H

#include <QCoreApplication>

// The desk's texts are translated under the desk form's context; the parts of the desk that are
// classes of their own look them up there, so the translations stay where they are.
inline QString deskTr(const char *text)
{
    return QCoreApplication::translate("TicketPluginForm", text);
}

#endif // DESKTR_H
