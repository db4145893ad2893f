#ifndef SETTINGSPROMPTS_H
#define SETTINGSPROMPTS_H

#include <QString>

class QWidget;

// The questions the settings page asks the operator. The page goes through this
// interface so that tests can answer without a screen.
class SettingsPrompts
{
public:
    virtual ~SettingsPrompts();

    // True and *result set when the operator confirmed a number.
    virtual bool askInt(QWidget *parent, const QString &title, const QString &label, int value,
                        int min, int max, int step, int *result) = 0;
    // A file to save to, fileName proposed; empty when cancelled.
    virtual QString askSaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                                    const QString &filter) = 0;
    // True for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
};

// The real dialogs and message boxes.
class WidgetSettingsPrompts : public SettingsPrompts
{
public:
    bool askInt(QWidget *parent, const QString &title, const QString &label, int value,
                int min, int max, int step, int *result) override;
    QString askSaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                            const QString &filter) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
};

#endif // SETTINGSPROMPTS_H
