/*
 * Stands in for the settings page's dialogs, so that a test can run the page without a user. The
 * test fills the answer queues first, in the order in which the questions of each kind will come;
 * a question takes the first answer of its queue. An empty queue means cancel or no, so a question
 * the test did not foresee changes nothing and still shows up in the log.
 */
#ifndef SCRIPTEDPROMPTS_H
#define SCRIPTEDPROMPTS_H

#include "settingsprompts.h"

#include <QList>
#include <QStringList>

// Answers the page's questions from queues and records every message shown.
class ScriptedPrompts : public SettingsPrompts
{
public:
    QList<int> intAnswers;            // -1 = cancel
    QStringList fileAnswers;          // empty = cancel
    QList<bool> yesNoAnswers;
    QStringList asked;                // "title|text" of every question
    QStringList shown;                // "warning|title|text" or "information|title|text"

    // The log entry is "title|label|value|min|max|step", so a test can check the offered range as
    // well. The scripted answer is not checked against min and max.
    bool askInt(QWidget *, const QString &title, const QString &label, int value, int min, int max,
                int step, int *result) override
    {
        asked << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(title, label).arg(value).arg(min).arg(max).arg(step);
        const int answer = intAnswers.isEmpty() ? -1 : intAnswers.takeFirst();
        // On cancel the caller's result stays untouched.
        if (answer < 0)
            return false;
        *result = answer;
        return true;
    }
    QString askSaveFileName(QWidget *, const QString &title, const QString &dir, const QString &filter) override
    {
        // The entry here has three parts, "title|dir|filter".
        asked << title + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        asked << title + QLatin1Char('|') + text;
        return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("warning|") + title + QLatin1Char('|') + text;
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("information|") + title + QLatin1Char('|') + text;
    }
};

#endif // SCRIPTEDPROMPTS_H
