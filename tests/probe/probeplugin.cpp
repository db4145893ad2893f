#include "probeplugin.h"

#include "requesterregistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

namespace {

QString ownLibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownLibraryPath), &info) && info.dli_fname)
        return QString::fromLocal8Bit(info.dli_fname);
    return QString();
}

QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &v : array)
        list << v.toString();
    return list;
}

} // namespace

ProbePlugin::ProbePlugin()
{
    const QFileInfo self(ownLibraryPath());
    const QString base = self.absolutePath() + QLatin1Char('/') + self.completeBaseName();

    QJsonObject config;
    QFile configFile(base + QStringLiteral(".probe.json"));
    if (configFile.open(QIODevice::ReadOnly))
        config = QJsonDocument::fromJson(configFile.readAll()).object();

    m_moduleId = config.value(QStringLiteral("moduleId")).toString(self.completeBaseName().toLower());
    m_displayName = m_moduleId;
    setObjectName(config.value(QStringLiteral("objectName")).toString(QStringLiteral("Probe ") + m_moduleId));
    buildNum = config.value(QStringLiteral("buildNum")).toInt(0);
    m_sent = toStringList(config.value(QStringLiteral("sent")));
    m_received = toStringList(config.value(QStringLiteral("received")));
    m_actions = config.value(QStringLiteral("actions")).toArray();
    m_wantsMainWidget = config.value(QStringLiteral("mainWidget")).toBool(false);

    m_log.setFileName(config.value(QStringLiteral("log")).toString(base + QStringLiteral(".events.jsonl")));
    m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    record({{QStringLiteral("event"), QStringLiteral("__constructed")}});

    // Answers by address ("sender") only reach registered requesters.
    if (config.value(QStringLiteral("requester")).toBool(false)) {
        m_requester = true;
        RequesterRegistry::add(this);
        record({{QStringLiteral("event"), QStringLiteral("__requester")},
                {QStringLiteral("payload"), QJsonObject{{QStringLiteral("sender"), RequesterRegistry::senderValue(this)}}}});
    }
    const QString control = config.value(QStringLiteral("controlSocket")).toString();

    if (config.value(QStringLiteral("ownThread")).toBool(false)) {
        m_thread = new QThread;
        m_thread->setObjectName(m_moduleId);
        moveToThread(m_thread);
        m_thread->start();
    }
    if (!control.isEmpty())
        QMetaObject::invokeMethod(this, [this, control] { startControlServer(control); }, Qt::QueuedConnection);
}

ProbePlugin::~ProbePlugin()
{
    if (m_requester)
        RequesterRegistry::remove(this);
    record({{QStringLiteral("event"), QStringLiteral("__unloaded")}});
    delete m_control;
    delete m_mainWidget.data();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

QWidget *ProbePlugin::mainWidget()
{
    if (m_wantsMainWidget && !m_mainWidget) {
        m_mainWidget = new QWidget;
        m_mainWidget->setWindowTitle(m_moduleId);
        m_mainWidget->resize(200, 100);
    }
    return m_mainWidget;
}

void ProbePlugin::record(const QJsonObject &line)
{
    QJsonObject entry = line;
    entry[QStringLiteral("t")] = QDateTime::currentMSecsSinceEpoch();
    entry[QStringLiteral("receiver")] = m_moduleId;
    entry[QStringLiteral("mainThread")] = QThread::currentThread() == QCoreApplication::instance()->thread();
    // One write per line: several probes may append to one shared log.
    m_log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    m_log.flush();
}

void ProbePlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    record({{QStringLiteral("module"), module},
            {QStringLiteral("event"), event},
            {QStringLiteral("payload"), jsonData}});

    for (const QJsonValue &value : qAsConst(m_actions)) {
        const QJsonObject action = value.toObject();
        if (action.value(QStringLiteral("on")).toString() != event)
            continue;
        const QString from = action.value(QStringLiteral("fromModule")).toString();
        if (!from.isEmpty() && from != module)
            continue;
        const int delay = action.value(QStringLiteral("delayMs")).toInt(0);
        if (delay > 0)
            QTimer::singleShot(delay, this, [this, action] { runAction(action); });
        else
            runAction(action);
    }
}

void ProbePlugin::runAction(const QJsonObject &action)
{
    if (action.value(QStringLiteral("quit")).toBool(false)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        return;
    }
    const QJsonValue send = action.value(QStringLiteral("send"));
    const QJsonArray list = send.isArray() ? send.toArray() : QJsonArray{send};
    for (const QJsonValue &item : list)
        runCommand(item.toObject());
}

void ProbePlugin::runCommand(const QJsonObject &command)
{
    if (command.value(QStringLiteral("quit")).toBool(false)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        return;
    }
    const QString event = command.value(QStringLiteral("event")).toString();
    if (event.isEmpty())
        return;
    const QString module = command.value(QStringLiteral("module")).toString(m_moduleId);
    const QJsonObject payload = command.value(QStringLiteral("payload")).toObject();
    record({{QStringLiteral("event"), QStringLiteral("__sent")},
            {QStringLiteral("sentModule"), module},
            {QStringLiteral("sentEvent"), event},
            {QStringLiteral("payload"), payload}});
    Q_EMIT pluginSignal(module, event, payload);
}

void ProbePlugin::startControlServer(const QString &name)
{
    QLocalServer::removeServer(name);
    m_control = new QLocalServer;
    if (!m_control->listen(name)) {
        record({{QStringLiteral("event"), QStringLiteral("__control_failed")},
                {QStringLiteral("error"), m_control->errorString()}});
        return;
    }
    connect(m_control, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_control->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QJsonObject command = QJsonDocument::fromJson(socket->readLine()).object();
                    runCommand(command);
                }
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    record({{QStringLiteral("event"), QStringLiteral("__control_ready")}});
}
