#ifndef QUIETPROMPTS_H
#define QUIETPROMPTS_H

#include "ticketprompts.h"

#include <QStringList>

// Prompts for desk tests that never open a dialog: no text, no colour, warnings only kept for the
// test to read, and every yes/no question answered as given.
class QuietPrompts : public TicketPrompts
{
public:
    explicit QuietPrompts(bool yes = false)
        : m_yes(yes)
    {
    }
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return m_yes; }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &text) override { warnings.append(text); }

    QStringList warnings;

private:
    bool m_yes;
};

#endif // QUIETPROMPTS_H
