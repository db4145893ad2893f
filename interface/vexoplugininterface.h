#ifndef VEXOPLUGININTERFACE_H
#define VEXOPLUGININTERFACE_H

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

#define VexoPluginInterface_iid "ru.marvot42.vexo.Qt.VexoPluginInterface/v1.0"

// The one interface every plug-in implements. Plug-ins never link against each other:
// everything between them is a bus event (module, event, payload) or a call of
// pluginSlot by name.
class VexoPluginInterface : public QObject
{
    Q_OBJECT
public:
    explicit VexoPluginInterface(QObject *parent = nullptr);
    ~VexoPluginInterface() override;

    int buildNum = 0;
    QString pluginsPath;
    QString fileName;
    QString fileNameKey = QStringLiteral("fileNameWin");

    virtual QWidget *settingsWidget() = 0;
    virtual QWidget *mainWidget() = 0;
    virtual QString displayName() = 0;
    virtual QString moduleId() = 0;
    virtual QStringList sentEvents() = 0;
    virtual QStringList receivedEvents() = 0;

    // Keeps <pluginsPath>/<moduleId>.json current; rewrites it only when the build changed.
    void updateDescriptor();

Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);

public Q_SLOTS:
    virtual void pluginSlot(QString module, QString event, QJsonObject jsonData) = 0;
};

Q_DECLARE_INTERFACE(VexoPluginInterface, VexoPluginInterface_iid)

#endif // VEXOPLUGININTERFACE_H
