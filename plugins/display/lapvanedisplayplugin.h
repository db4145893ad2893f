#ifndef LAPVANEDISPLAYPLUGIN_H
#define LAPVANEDISPLAYPLUGIN_H

#include "vexoplugininterface.h"

#include <QPointer>

class SettingsPage;
class TimingDisplayWidget;

// The timing display on the computer's second monitor and its settings page. GUI thread only.
class LapvaneDisplayPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneDisplayPlugin();
    ~LapvaneDisplayPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return displayNameText; }
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    TimingDisplayWidget *displayWidget() const { return display; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private Q_SLOTS:
    void setWindowGeometry(bool fullScreen, int wLeft, int wTop, int wWidth, int wHeight);
    void setLinkAddress(QString url);
    void screensChanged();
    void pageLoaded(bool ok);
    void renderProcessEnded(int status, int exitCode);

private:
    void applyGeometry(TimingDisplayWidget *widget, bool full, int left, int top, int width, int height);
    void createDisplay();
    void tellOperator(const QString &message, const QJsonObject &logData);

    QString moduleName;
    QString displayNameText;
    QStringList eventsSent;
    QStringList eventsReceived;
    bool fullScreen = true;
    int wLeft = 0;
    int wTop = 0;
    int wWidth = 1920;
    int wHeight = 1080;
    QString linkUrl;
    SettingsPage *settingsPage = nullptr;
    TimingDisplayWidget *display = nullptr;
    bool closedForGood = false;
    // Notices wait for "load_complete": until then nobody is wired to hear them.
    bool wired = false;
    QList<QJsonObject> heldNotices;
    // A page that fails to load is told once, until one loads again.
    bool loadFailureTold = false;
};

#endif // LAPVANEDISPLAYPLUGIN_H
