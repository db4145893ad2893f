/*
 * Loads the plug-ins of a folder, joins them by event names and later unloads them. The calls
 * build on each other: loadPlugins() fills the two parallel lists loaders and plugins,
 * wirePlugins() links the plug-ins found there, sendLoadComplete() then reaches them through the
 * links to the host made while loading, and unloadPlugins() empties both lists. Events between
 * plug-ins travel over direct signal-to-slot links, since the host's own receiving slot passes
 * nothing on.
 */
#include "mainmodule.h"

#include "vexoplugininterface.h"

#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QWidget>

#include <algorithm>

namespace {

class LoadLog
{
public:
    explicit LoadLog(const QString &path)
        : file(path)
    {
        open = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

    void line(const QString &text)
    {
        qDebug().noquote() << text;
        if (open) {
            file.write(text.toUtf8());
            file.write("\n");
            // Flushed line by line: if a plug-in brings the process down while loading, the log
            // still ends with its path.
            file.flush();
        }
    }

private:
    QFile file;
    bool open = false;
};

} // namespace

MainModule::MainModule() = default;

MainModule::~MainModule()
{
    qDebug() << "Main module done";
}

void MainModule::loadPlugins(const QString &pluginsDir, const QStringList &nameFilters, const QString &loadLogPath)
{
    QDir dir(pluginsDir);
    QStringList names = dir.entryList(nameFilters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Load order is case-insensitive name order; keep it stable for names equal but for case.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });

    const QString folder = dir.absolutePath();
    LoadLog log(loadLogPath);
    log.line(QStringLiteral("Loading plugins..."));

    for (const QString &name : qAsConst(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        auto *loader = new QPluginLoader(path);
        log.line(QStringLiteral("Loading ") + path);

        QObject *object = loader->instance();
        // A library that cannot be loaded costs only itself; the error text is read before its
        // loader is deleted.
        if (!object) {
            log.line(QStringLiteral("failed - ") + loader->errorString());
            delete loader;
            continue;
        }
        log.line(QStringLiteral("ok - ") + object->objectName());

        auto *plugin = qobject_cast<VexoPluginInterface *>(object);
        if (!plugin) {
            // A Qt plug-in of some other kind: not ours, never used.
            qDebug().noquote() << "Not a Lapvane plug-in, unloading:" << path;
            loader->unload();
            delete loader;
            continue;
        }

        plugin->pluginsPath = folder;
        plugin->fileName = name;
        plugin->updateDescriptor();

        connect(plugin, SIGNAL(pluginSignal(QString,QString,QJsonObject)),
                this, SLOT(pluginReceiveEvent(QString,QString,QJsonObject)));
        connect(this, SIGNAL(pluginSendEvent(QString,QString,QJsonObject)),
                plugin, SLOT(pluginSlot(QString,QString,QJsonObject)));

        // Appended together, so one index means the same plug-in in both lists; unloadPlugins()
        // relies on it.
        loaders.append(loader);
        plugins.append(plugin);

        if (QWidget *widget = plugin->mainWidget())
            widget->show();
    }
}

void MainModule::wirePlugins()
{
    const int n = plugins.size();
    QVector<QStringList> sent(n);
    for (int k = 0; k < n; ++k)
        sent[k] = plugins[k]->sentEvents();

    for (int i = 0; i < n; ++i) {
        const QStringList received = plugins[i]->receivedEvents();
        if (received.isEmpty())
            continue;
        for (int k = 0; k < n; ++k) {
            if (k == i)
                continue;
            for (const QString &name : received) {
                // One shared name is enough, because a link carries the sender's whole signal.
                // With received a, b and sent b, c, the name a is passed over, b makes the link,
                // and c arrives as well, so a slot also gets events its plug-in did not declare.
                if (!sent[k].contains(name))
                    continue;
                connect(plugins[k], SIGNAL(pluginSignal(QString,QString,QJsonObject)),
                        plugins[i], SLOT(pluginSlot(QString,QString,QJsonObject)),
                        Qt::UniqueConnection);
                qDebug().noquote() << "Connecting" << plugins[k]->moduleId() << "to" << plugins[i]->moduleId();
                break;
            }
        }
    }
}

void MainModule::sendLoadComplete()
{
    qDebug() << "Load complete";
    // Must follow wirePlugins(): what a plug-in sends in answer would otherwise find no other
    // plug-in linked yet.
    Q_EMIT pluginSendEvent(QStringLiteral("main_module"), QStringLiteral("load_complete"), QJsonObject());
}

void MainModule::unloadPlugins()
{
    // The main window's plug-in goes first: it owns the windows the others may still show in.
    for (int i = 0; i < loaders.size(); ++i) {
        if (plugins[i]->moduleId() == QLatin1String("gui_interface")) {
            // Taken from both lists at the same index, so the loop below does not unload it a
            // second time; the search ends here because the later indexes have moved.
            QPluginLoader *loader = loaders.takeAt(i);
            plugins.removeAt(i);
            loader->unload();
            delete loader;
            break;
        }
    }
    for (QPluginLoader *loader : qAsConst(loaders)) {
        loader->unload();
        delete loader;
    }
    loaders.clear();
    plugins.clear();
}

void MainModule::pluginReceiveEvent(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    Q_UNUSED(event)
    Q_UNUSED(jsonData)
}
