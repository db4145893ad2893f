#ifndef DISPLAY_SETTINGSPAGE_H
#define DISPLAY_SETTINGSPAGE_H

#include <QWidget>

namespace Ui {
class SettingsPage;
}

// The timing display's page in the settings dialog: full screen or a window, and the link.
// Every change goes out at once; there is nothing to accept or cancel.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    void setValues(bool fullScreen, int wLeft, int wTop, int wWidth, int wHeight);
    void setLinkText(const QString &link);

Q_SIGNALS:
    void updateWindowGeometry(bool fullScreen, int wLeft, int wTop, int wWidth, int wHeight);
    void updateLinkAddress(QString url);

private Q_SLOTS:
    void on_cbFullScreen_stateChanged(int state);
    void on_sbHorzShift_valueChanged(int value);
    void on_sbVertShift_valueChanged(int value);
    void on_sbHeight_valueChanged(int value);
    void on_sbWidth_valueChanged(int value);
    void on_leLinkAddr_editingFinished();

private:
    void emitGeometry();

    bool fullScreen = true;
    int wLeft = 0;
    int wTop = 0;
    int wWidth = 1920;
    int wHeight = 1080;
    Ui::SettingsPage *ui;
};

#endif // DISPLAY_SETTINGSPAGE_H
