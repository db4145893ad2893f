#ifndef LAPVANEPRINTPLUGIN_H
#define LAPVANEPRINTPLUGIN_H

#include "printconstructor.h"
#include "printdocumentpreviewdialog.h"
#include "printpreviewdialog.h"
#include "printstartinggridpreviewdialog.h"
#include "vexoplugininterface.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSettings>

// The print plug-in: turns "print_results" and "print_document" into print jobs, each with a
// thread and an engine of its own, and keeps the print template store.
class LapvanePrintPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvanePrintPlugin();
    ~LapvanePrintPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return caption; }
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    void startPrintJob(const QJsonObject &job);
    // Tells the operator (the main window's notice) and the system log why a print failed.
    void reportFailure(const QString &failure);
    // Jobs started and not yet cleaned up.
    int runningJobs() const { return jobsRunning; }

    int lastGridPolePosition = -1;
    int lastGridInRowCount = -1;

    static QMap<QString, QString> lastTemplateByModule;

Q_SIGNALS:
    void jobFinished();

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    using Handler = void (LapvanePrintPlugin::*)(const QJsonObject &);
    void onSendSettingsDialogs(const QJsonObject &payload);
    void onPrintResults(const QJsonObject &payload);
    void onPrintDocument(const QJsonObject &payload);

    QString objectNameText;
    QString moduleName = QStringLiteral("print_plugin");
    QString caption;
    QStringList eventsSent{QStringLiteral("settings_dialog"), QStringLiteral("print_failed"),
                           QStringLiteral("write_sys_log")};
    QSettings settings;

public:
    PrintPreviewDialog resultsPreview;
    PrintDocumentPreviewDialog documentPreview;
    PrintStartingGridPreviewDialog gridPreview;
    PrintConstructor *designer = nullptr;

private:
    QStringList eventsReceived{QStringLiteral("send_settings_dialogs"), QStringLiteral("print_results"),
                               QStringLiteral("print_document")};
    QHash<QString, Handler> guiHandlers;
    QHash<QString, Handler> jobHandlers;
    int jobsRunning = 0;

    // Preview requests that came while a preview was open; shown one after another.
    bool previewOpen = false;
    QList<QPair<QString, QJsonObject>> pendingPreviews;
    bool queuePreview(const QString &event, const QJsonObject &payload);
    void previewClosed();
    int runPreview(PrintPreviewDialog &dialog, const QJsonObject &payload);
};

#endif // LAPVANEPRINTPLUGIN_H
