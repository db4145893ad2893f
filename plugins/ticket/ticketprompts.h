#ifndef TICKETPROMPTS_H
#define TICKETPROMPTS_H

#include <QColor>
#include <QString>

class QWidget;

// The questions the desk asks the operator. Forms go through this interface so that tests
// can answer without a screen.
class TicketPrompts
{
public:
    virtual ~TicketPrompts();

    // True and *result set when the operator confirmed a text.
    virtual bool askText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                         QString *result) = 0;
    // True for Yes; no default button.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;
    // True and *result set when the operator chose a colour.
    virtual bool askColor(const QColor &initial, QColor *result) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
};

// The real dialogs and message boxes.
class WidgetTicketPrompts : public TicketPrompts
{
public:
    bool askText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                 QString *result) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    bool askColor(const QColor &initial, QColor *result) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
};

#endif // TICKETPROMPTS_H
