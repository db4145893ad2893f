/*
 * Asks the operator through modal Qt dialogs, each call blocking in a nested event loop until it
 * is answered. A cancelled question leaves the caller's output value as it was and is told by the
 * return value: false, an empty reason or -1.
 */
#include "ticketprompts.h"

#include "customizerundialog.h"
#include "replacecardialog.h"
#include "selectmultiseatvariantdialog.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QMessageBox>

TicketPrompts::~TicketPrompts() = default;

bool WidgetTicketPrompts::askText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                                  QString *result)
{
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok,
                                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    // An empty text confirmed with OK still counts as an answer: the result becomes empty and true
    // is returned. A null result is allowed and only drops the text.
    if (ok && result)
        *result = value;
    return ok;
}

bool WidgetTicketPrompts::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    // Closing the box without an answer is not Yes, so it comes back as false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes;
}

bool WidgetTicketPrompts::askColor(const QColor &initial, QColor *result)
{
    const QColor chosen = QColorDialog::getColor(initial);
    // QColorDialog hands back an invalid colour when it is cancelled; that is the only sign of it.
    if (!chosen.isValid())
        return false;
    if (result)
        *result = chosen;
    return true;
}

void WidgetTicketPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

QString WidgetTicketPrompts::askCarReplaceReason()
{
    ReplaceCarDialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.changeCarReason();
}

bool WidgetTicketPrompts::editRunParams(QJsonObject *params, const QPoint &centre)
{
    CustomizeRunDialog dialog(nullptr);
    // Unlike the result pointers of the other questions, params must not be null: it is read here
    // before the dialog opens.
    dialog.setParams(*params);
    dialog.move(centre.x() - qRound(dialog.width() / 2.0), centre.y() - qRound(dialog.height() / 2.0));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *params = dialog.params();
    return true;
}

bool WidgetTicketPrompts::askInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                                 int maximum, int *result)
{
    bool ok = false;
    const int chosen = QInputDialog::getInt(parent, title, label, value, minimum, maximum, 1, &ok,
                                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    if (ok && result)
        *result = chosen;
    return ok;
}

int WidgetTicketPrompts::askSeatVariant(QWidget *parent)
{
    SelectMultiSeatVariantDialog dialog(parent);
    // -1 keeps a cancel below 1, apart from the real variants.
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return dialog.seatVariant;
}
