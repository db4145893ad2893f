/*
 * Paints push buttons into the PIT-IN and PIT-OUT cells and turns a press and release on a cell
 * into pitButtonClicked. No real button sits in the grid: one QPushButton that is never shown
 * lends its style to each cell in turn. The press is kept in the model under the user role:
 * editorEvent sets it, and paint reads it to draw the button sunken or resets it when the pointer
 * is elsewhere.
 */
#include "pitmanagerteamsdelegate.h"

#include "pitmanagerteamsmodel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

PitManagerTeamsDelegate::PitManagerTeamsDelegate(QObject *parent)
    : GridDelegate(parent)
    , button(new QPushButton)
    , activeStyleSheet(QStringLiteral("background-color:green"))
{
    button->setFixedSize(100, 32);
}

PitManagerTeamsDelegate::~PitManagerTeamsDelegate()
{
    // The button has no parent, so nothing else deletes it.
    delete button;
}

void PitManagerTeamsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString key = model ? model->columnKey(index.column()) : QString();
    const bool pitIn = key == QLatin1String("PITINBUTTON");
    if (!model || index.model() != model || (!pitIn && key != QLatin1String("PITOUTBUTTON"))) {
        GridDelegate::paint(painter, option, index);
        return;
    }
    GridDelegate::paint(painter, option, index);

    QStyleOptionButton buttonOption;
    const bool active = model->isActiveButton(index);
    if (option.rect.contains(lastMousePos) && option.state.testFlag(QStyle::State_MouseOver)) {
        buttonOption.state |= QStyle::State_MouseOver;
        if (model->data(index, Qt::UserRole).toInt() == PitManagerTeamsModel::PressedState && !active)
            buttonOption.state |= QStyle::State_Sunken;
    } else {
        // The pointer left the button: a press on it no longer counts.
        model->setData(index, 0, Qt::UserRole);
    }
    buttonOption.state |= QStyle::State_Enabled;
    buttonOption.rect = option.rect.adjusted(1, 1, -1, -1);
    buttonOption.text = pitIn ? QStringLiteral("PIT-IN") : QStringLiteral("PIT-OUT");
    // Set before each draw, because the cell drawn before may have left the green style on the
    // shared button.
    button->setStyleSheet(active ? activeStyleSheet : QString());
    button->style()->drawControl(QStyle::CE_PushButton, &buttonOption, painter, button);
}

bool PitManagerTeamsDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &,
                                          const QModelIndex &index)
{
    if (!event || !index.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (model && index.model() == model)
            model->setData(index, PitManagerTeamsModel::PressedState, Qt::UserRole);
        break;
    case QEvent::MouseButtonRelease:
        if (model && index.model() == model) {
            // The release counts only if this cell took the press and paint has not reset it
            // since.
            if (model->data(index, Qt::UserRole).toInt() == PitManagerTeamsModel::PressedState)
                model->pitButtonClicked(index);
            // Reset either way, so the next click starts afresh.
            model->setData(index, 0, Qt::UserRole);
        }
        break;
    case QEvent::MouseMove:
        lastMousePos = static_cast<QMouseEvent *>(event)->pos();
        break;
    default:
        break;
    }
    // The event is reported as unhandled, so the view goes on with its usual handling.
    return false;
}
