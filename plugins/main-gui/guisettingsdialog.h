#ifndef GUISETTINGSDIALOG_H
#define GUISETTINGSDIALOG_H

#include <QWidget>

namespace Ui {
class GuiSettingsDialog;
}

// The main window's own settings page: font size and interface language.
class GuiSettingsDialog : public QWidget
{
    Q_OBJECT
public:
    explicit GuiSettingsDialog(QWidget *parent = nullptr);
    ~GuiSettingsDialog() override;

    int fontSize() const;
    void setFontSize(int size);
    static QString langFile();
    // Sets "lang" in lang.json, keeping its other keys; the old file stays when writing fails.
    static bool writeLanguage(const QString &lang);

private slots:
    void on_cbLanguage_activated(int index);

private:
    Ui::GuiSettingsDialog *ui;
};

#endif // GUISETTINGSDIALOG_H
