#ifndef PREFERENCESPAGE_H
#define PREFERENCESPAGE_H

#include <QJsonObject>
#include <QWidget>

namespace Ui {
class PreferencesPage;
}

// The decoder's page in the settings dialog: moves the decoder to another WiFi network.
class PreferencesPage : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPage(QWidget *parent = nullptr);
    ~PreferencesPage() override;

    // The link's answer to a switch: where the lines went, or that no decoder was there.
    Q_INVOKABLE void showWifiSwitchResult(bool sent, const QString &address);

Q_SIGNALS:
    void pluginSignal(QString moduleName, QString event, QJsonObject json);

private Q_SLOTS:
    void on_pushButton_clicked();

private:
    Ui::PreferencesPage *ui;
};

#endif // PREFERENCESPAGE_H
