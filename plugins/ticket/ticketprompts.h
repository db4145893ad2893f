#ifndef TICKETPROMPTS_H
#define TICKETPROMPTS_H

#include <QColor>
#include <QJsonObject>
#include <QPoint>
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
    // Why a racer who has been on track gets another car: "wrongCar", "brokenCar", or empty
    // when the question was cancelled or left unanswered.
    virtual QString askCarReplaceReason() { return QString(); }
    // The run parameters dialog centred at centre; true and *params updated when confirmed.
    virtual bool editRunParams(QJsonObject *params, const QPoint &centre)
    {
        Q_UNUSED(params)
        Q_UNUSED(centre)
        return false;
    }
    // True and *result set when the operator confirmed a number in [minimum, maximum].
    virtual bool askInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                        int maximum, int *result)
    {
        Q_UNUSED(parent) Q_UNUSED(title) Q_UNUSED(label) Q_UNUSED(value) Q_UNUSED(minimum) Q_UNUSED(maximum)
        Q_UNUSED(result)
        return false;
    }
    // How registrations with several runs are spread over the queue: 1 consecutive runs,
    // 2 every other run; below 1 when the operator cancelled.
    virtual int askSeatVariant(QWidget *parent)
    {
        Q_UNUSED(parent)
        return 1;
    }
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
    QString askCarReplaceReason() override;
    bool editRunParams(QJsonObject *params, const QPoint &centre) override;
    bool askInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
                int *result) override;
    int askSeatVariant(QWidget *parent) override;
};

#endif // TICKETPROMPTS_H
