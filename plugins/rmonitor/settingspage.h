#ifndef RMONITOR_SETTINGSPAGE_H
#define RMONITOR_SETTINGSPAGE_H

#include <QJsonObject>
#include <QWidget>

namespace Ui {
class SettingsPage;
}

// The RMonitor page of the settings dialog: the TCP port and the serial port. It stores
// nothing itself; on acceptance it hands the values to the plug-in (settingsUpdated).
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    // Puts tcpPort and comPort into the fields.
    void fillFields();

    quint16 tcpPort = 50000;
    QString comPort;

signals:
    void settingsUpdated(QJsonObject vals);

public slots:
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);

private:
    Ui::SettingsPage *ui;
};

#endif // RMONITOR_SETTINGSPAGE_H
