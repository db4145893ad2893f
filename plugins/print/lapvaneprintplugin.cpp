/*
 * Receives print events, shows a preview when the payload asks for one and hands the resulting job
 * to PrintJobRunner. pluginSlot picks a handler by module and event; a preview handler first tries
 * queuePreview, then blocks in runPreview, starts the job if the dialog was accepted and ends with
 * previewClosed. That last call must follow every preview, because it clears previewOpen and
 * releases the next waiting request. The previews and the designer share the one settings object.
 */
#include "lapvaneprintplugin.h"

#include "printjobrunner.h"
#include "printtemplatestore.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

QMap<QString, QString> LapvanePrintPlugin::lastTemplateByModule;

namespace {
const QString guiModule = QStringLiteral("gui_interface");

// The job that goes to the engine: the payload with the chosen order of results as "runResults".
QJsonObject resultsJob(const QJsonObject &payload)
{
    QJsonObject job = payload;
    // A sortType other than 0 selects the race order; 0 or a missing value selects the qualifying
    // order.
    job.insert(QStringLiteral("runResults"),
               payload.value(QStringLiteral("sortType")).toInt(0) != 0 ? payload.value(QStringLiteral("runResultsRace"))
                                                                        : payload.value(QStringLiteral("runResultsQual")));
    return job;
}
} // namespace

LapvanePrintPlugin::LapvanePrintPlugin()
    : objectNameText(tr("Lapvane printing plugin"))
    , caption(tr("Печать"))
    , settings(QString::fromLatin1(PrintTemplateStore::organization()),
               QString::fromLatin1(PrintTemplateStore::application()))
    , resultsPreview(&settings, nullptr, QStringLiteral("default"))
    , documentPreview(&settings)
    , gridPreview(&settings)
{
    buildNum = 67;
    setObjectName(objectNameText);
    // The built-in templates must be in the store before the previews and the designer read their
    // template lists from it.
    PrintTemplateStore::writeBuiltInTemplates(settings);
    resultsPreview.reloadTemplatesList();
    documentPreview.reloadTemplatesList();
    gridPreview.reloadTemplatesList();
    designer = new PrintConstructor(&settings, nullptr);
    for (PrintPreviewDialog *preview : {static_cast<PrintPreviewDialog *>(&resultsPreview),
                                        static_cast<PrintPreviewDialog *>(&documentPreview),
                                        static_cast<PrintPreviewDialog *>(&gridPreview)})
        connect(preview, &PrintPreviewDialog::printFailed, this, &LapvanePrintPlugin::reportFailure);

    guiHandlers.insert(QStringLiteral("send_settings_dialogs"), &LapvanePrintPlugin::onSendSettingsDialogs);
    jobHandlers.insert(QStringLiteral("print_results"), &LapvanePrintPlugin::onPrintResults);
    jobHandlers.insert(QStringLiteral("print_document"), &LapvanePrintPlugin::onPrintDocument);
}

LapvanePrintPlugin::~LapvanePrintPlugin()
{
    // The program is closing (or the plug-in unloads): a print half done is finished, never cut.
    PrintJobRunner::finishAll();
    // The designer has no parent widget and is deleted here, while the settings object it points
    // to still exists.
    delete designer;
    settings.sync();
}

void LapvanePrintPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // Any module name other than gui_interface leads to the job handlers, including the empty one
    // that previewClosed passes. An event without a handler yields nullptr and is ignored.
    const QHash<QString, Handler> &table = module == guiModule ? guiHandlers : jobHandlers;
    const Handler handler = table.value(event, nullptr);
    if (handler)
        (this->*handler)(jsonData);
}

void LapvanePrintPlugin::onSendSettingsDialogs(const QJsonObject &)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("moduleName"), moduleName);
    payload.insert(QStringLiteral("settingsCaption"), caption);
    // The page pointer travels through JSON as an integer, so it has a meaning only within this
    // process.
    payload.insert(QStringLiteral("settingsPagePtr"), qint64(reinterpret_cast<quintptr>(designer)));
    emit pluginSignal(moduleName, QStringLiteral("settings_dialog"), payload);
}

bool LapvanePrintPlugin::queuePreview(const QString &event, const QJsonObject &payload)
{
    // A preview is a modal dialog held by the plug-in: a request arriving while one is open
    // would re-enter it and replace the job shown, so it waits for the preview to close.
    if (!previewOpen)
        return false;
    // True tells the caller to stop: the request is kept with its event name and is dispatched
    // again later.
    pendingPreviews.append({event, payload});
    return true;
}

void LapvanePrintPlugin::previewClosed()
{
    previewOpen = false;
    if (pendingPreviews.isEmpty())
        return;
    const auto next = pendingPreviews.takeFirst();
    // The next request starts from the event loop, after the current handler has returned, rather
    // than nested inside it. If another preview opens first, the request passes through
    // queuePreview again and goes to the back of the list.
    QTimer::singleShot(0, this, [this, next]() { pluginSlot(QString(), next.first, next.second); });
}

int LapvanePrintPlugin::runPreview(PrintPreviewDialog &dialog, const QJsonObject &payload)
{
    previewOpen = true;
    dialog.setJob(payload);
    return dialog.exec();
}

void LapvanePrintPlugin::onPrintResults(const QJsonObject &payload)
{
    if (!payload.value(QStringLiteral("preview")).toBool(false)) {
        startPrintJob(resultsJob(payload));
        return;
    }
    if (queuePreview(QStringLiteral("print_results"), payload))
        return;
    resultsPreview.selectedTemplate = payload.value(QStringLiteral("templateName")).toString();
    const int result = runPreview(resultsPreview, payload);
    // After a preview the job is taken from the dialog, not rebuilt by resultsJob.
    if (result == QDialog::Accepted)
        startPrintJob(resultsPreview.job);
    previewClosed();
}

void LapvanePrintPlugin::onPrintDocument(const QJsonObject &payload)
{
    if (!payload.value(QStringLiteral("preview")).toBool(false)) {
        startPrintJob(payload);
        return;
    }
    if (queuePreview(QStringLiteral("print_document"), payload))
        return;
    const QString templateName = payload.value(QStringLiteral("templateName")).toString();
    if (templateName == QLatin1String("startinggrid")) {
        gridPreview.polePosition = lastGridPolePosition;
        gridPreview.inRowCount = lastGridInRowCount;
        gridPreview.selectedTemplate = QStringLiteral("startinggrid");
        const int result = runPreview(gridPreview, payload);
        // The grid choices are remembered even if the preview is cancelled, and the next grid
        // preview opens with them.
        lastGridPolePosition = gridPreview.polePosition;
        lastGridInRowCount = gridPreview.inRowCount;
        if (result == QDialog::Accepted)
            startPrintJob(gridPreview.job);
        previewClosed();
        return;
    }
    const bool keep = payload.value(QStringLiteral("keepTemplate")).toBool(false);
    const QString moduleKey = payload.value(QStringLiteral("moduleName")).toString();
    if (keep) {
        // With keepTemplate, the requested name counts only the first time for a module. If a
        // module asks for A and the operator prints with B, its next preview opens with B even
        // though the payload still says A; a cancelled preview changes nothing.
        QString &entry = lastTemplateByModule[moduleKey];
        if (entry.isEmpty())
            entry = templateName;
        documentPreview.selectedTemplate = entry;
    } else {
        documentPreview.selectedTemplate = templateName;
    }
    const int result = runPreview(documentPreview, payload);
    if (result == QDialog::Accepted) {
        startPrintJob(documentPreview.job);
        if (keep)
            lastTemplateByModule[moduleKey] = documentPreview.selectedTemplate;
    }
    previewClosed();
}

void LapvanePrintPlugin::startPrintJob(const QJsonObject &job)
{
    ++jobsRunning;
    // The callback may come after the plug-in is gone; the QPointer is then null and the callback
    // does nothing. An empty failure text means success, and a failure is reported before
    // jobFinished is emitted.
    QPointer<LapvanePrintPlugin> self(this);
    PrintJobRunner::start(job, [self](const QString &failure) {
        if (!self)
            return;
        --self->jobsRunning;
        if (!failure.isEmpty())
            self->reportFailure(failure);
        emit self->jobFinished();
    });
}

// The operator sees why in the main window's notice; the system log keeps it.
void LapvanePrintPlugin::reportFailure(const QString &failure)
{
    emit pluginSignal(moduleName, QStringLiteral("print_failed"), {{QStringLiteral("message"), failure}});
    emit pluginSignal(moduleName, QStringLiteral("write_sys_log"),
                      {{QStringLiteral("logStr"), QStringLiteral("print_error")},
                       {QStringLiteral("logData"), QJsonObject{{QStringLiteral("msg"), failure}}}});
}
