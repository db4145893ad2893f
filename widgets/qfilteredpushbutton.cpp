/*
 * Stores the modifiers of a mouse press before the base class handles it, so slots of pressed()
 * and clicked() can read them, and swaps icons as the mouse moves.
 */
#include "qfilteredpushbutton.h"

#include <QMouseEvent>

QFilteredPushButton::QFilteredPushButton(QWidget *parent)
    : QPushButton(parent)
{
}

QFilteredPushButton::~QFilteredPushButton() = default;

void QFilteredPushButton::mousePressEvent(QMouseEvent *event)
{
    modifiers = event->modifiers();
    QPushButton::mousePressEvent(event);
}

void QFilteredPushButton::mouseMoveEvent(QMouseEvent *event)
{
    // Without mouse tracking, move events come only while a mouse button is held.
    if (trackIcons) {
        // Ctrl wins over Alt when both are held.
        if (event->modifiers().testFlag(Qt::ControlModifier))
            setIcon(ctrlIcon);
        else if (event->modifiers().testFlag(Qt::AltModifier))
            setIcon(altIcon);
        else
            setIcon(normalIcon);
    }
    QPushButton::mouseMoveEvent(event);
}

void QFilteredPushButton::leaveEvent(QEvent *event)
{
    if (trackIcons)
        setIcon(normalIcon);
    QPushButton::leaveEvent(event);
}
