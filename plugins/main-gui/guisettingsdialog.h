#ifndef GUISETTINGSDIALOG_H
#define GUISETTINGSDIALOG_H

#include <QJsonObject>
#include <QWidget>

namespace Ui {
class GuiSettingsDialog;
}

// The main window's own settings page: font size and interface language. A language chosen is
// stored with the other pages' values by OK (and dropped by "Отмена"); the restart it needs is
// told once the dialog has closed, where the notice stands in front of no button of the dialog.
class GuiSettingsDialog : public QWidget
{
    Q_OBJECT
public:
    explicit GuiSettingsDialog(QWidget *parent = nullptr);
    ~GuiSettingsDialog() override;

    int fontSize() const;
    void setFontSize(int size);
    static QString langFile();
    // Sets "lang" in lang.json, keeping its other keys; the old file stays when writing fails,
    // and report gets the operator's notice when this failure is new.
    static bool writeLanguage(const QString &lang, QJsonObject *report = nullptr);
    // A language other than the one in use was stored by OK: it takes effect at the next start.
    bool restartAsked() const { return m_restartAsked; }
    // The notice that the language takes effect after a restart.
    static void tellRestart(QWidget *parent);

public slots:
    // "settings_accepted" from the settings dialog stores the language chosen.
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);

signals:
    void fileWriteFailed(const QJsonObject &report);

private slots:
    void on_cbLanguage_activated(int index);

private:
    Ui::GuiSettingsDialog *ui;
    int languageInUse = 0;
    int chosenLanguage = -1;
    bool m_restartAsked = false;
};

#endif // GUISETTINGSDIALOG_H
