#ifndef GUISETTINGSDIALOG_H
#define GUISETTINGSDIALOG_H

#include <QJsonObject>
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
    // Sets "lang" in lang.json, keeping its other keys; the old file stays when writing fails,
    // and report gets the operator's notice when this failure is new.
    static bool writeLanguage(const QString &lang, QJsonObject *report = nullptr);

signals:
    void fileWriteFailed(const QJsonObject &report);

private slots:
    void on_cbLanguage_activated(int index);

private:
    Ui::GuiSettingsDialog *ui;
};

#endif // GUISETTINGSDIALOG_H
