#include "lapvaneprintplugin.h"

#include "printengine.h"
#include "printtemplatestore.h"

#include <QJsonArray>
#include <QThread>

QMap<QString, QString> LapvanePrintPlugin::lastTemplateByModule;

namespace {
const QString guiModule = QStringLiteral("gui_interface");

// The job that goes to the engine: the payload with the chosen order of results as "runResults".
QJsonObject resultsJob(const QJsonObject &payload)
{
    QJsonObject job = payload;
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
{
    buildNum = 67;
    setObjectName(objectNameText);
    lastSavePDFDir = settings.value(QString::fromLatin1(PrintTemplateStore::keyLastSavePDFDir)).toString();
    lastSaveXLSDir = settings.value(QString::fromLatin1(PrintTemplateStore::keyLastSaveXLSDir)).toString();
    PrintTemplateStore::writeBuiltInTemplates(settings);

    guiHandlers.insert(QStringLiteral("send_settings_dialogs"), &LapvanePrintPlugin::onSendSettingsDialogs);
    jobHandlers.insert(QStringLiteral("print_results"), &LapvanePrintPlugin::onPrintResults);
    jobHandlers.insert(QStringLiteral("print_document"), &LapvanePrintPlugin::onPrintDocument);
}

LapvanePrintPlugin::~LapvanePrintPlugin()
{
    settings.setValue(QString::fromLatin1(PrintTemplateStore::keyLastSavePDFDir), lastSavePDFDir);
    settings.setValue(QString::fromLatin1(PrintTemplateStore::keyLastSaveXLSDir), lastSaveXLSDir);
    settings.sync();
}

void LapvanePrintPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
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
    payload.insert(QStringLiteral("settingsPagePtr"), qint64(0));
    emit pluginSignal(moduleName, QStringLiteral("settings_dialog"), payload);
}

void LapvanePrintPlugin::onPrintResults(const QJsonObject &payload)
{
    if (!payload.value(QStringLiteral("preview")).toBool(false)) {
        startPrintJob(resultsJob(payload));
        return;
    }
    // The results preview comes with the previews; until then the job prints as it is.
    startPrintJob(resultsJob(payload));
}

void LapvanePrintPlugin::onPrintDocument(const QJsonObject &payload)
{
    startPrintJob(payload);
}

void LapvanePrintPlugin::startPrintJob(const QJsonObject &job)
{
    auto *thread = new QThread;
    auto *engine = new PrintEngine;
    engine->moveToThread(thread);
    ++jobsRunning;
    // Both function objects live in the thread object's (GUI) thread: rendering uses fonts and
    // pixmaps and stays there; the job's thread only runs an empty event loop meanwhile.
    connect(thread, &QThread::started, thread, [engine, job, thread]() {
        engine->makePrint(job, QString::fromLatin1(PrintTemplateStore::organization()),
                          QString::fromLatin1(PrintTemplateStore::application()));
        thread->quit();
    });
    connect(thread, &QThread::finished, thread, [this, engine, thread]() {
        delete engine;
        thread->deleteLater();
        --jobsRunning;
        emit jobFinished();
    });
    thread->start(QThread::InheritPriority);
}
