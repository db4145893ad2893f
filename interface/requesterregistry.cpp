#include "requesterregistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace {

// Plain data only: no virtual function of one plug-in may outlive its unloading, and the
// table is left to the end of the process.
struct Table
{
    QMutex mutex;
    QHash<qint64, QPointer<QObject>> live;
};

const char *anchorProperty = "lapvaneRequesterRegistry";

std::atomic<Table *> cached{nullptr};

bool inMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

// Main thread: the application object's property is read and set only there.
Table *table()
{
    if (Table *t = cached.load())
        return t;
    if (!inMainThread())
        return nullptr;
    QCoreApplication *app = QCoreApplication::instance();
    Table *t = nullptr;
    if (app) {
        t = reinterpret_cast<Table *>(app->property(anchorProperty).toULongLong());
        if (!t) {
            t = new Table;
            app->setProperty(anchorProperty, QVariant::fromValue(qulonglong(quintptr(t))));
        }
    } else {
        static Table local;
        t = &local;
    }
    cached.store(t);
    return t;
}

} // namespace

namespace RequesterRegistry {

void attach()
{
    if (!table())
        qWarning() << "requesters: attach outside the main thread; answers by address are dropped";
}

qint64 senderValue(const QObject *requester)
{
    return qint64(quintptr(requester));
}

qint64 add(QObject *requester)
{
    Table *t = table();
    if (!t || !requester) {
        qWarning() << "requesters: cannot register" << requester << "(outside the main thread?)";
        return 0;
    }
    const qint64 key = senderValue(requester);
    QMutexLocker lock(&t->mutex);
    t->live.insert(key, QPointer<QObject>(requester));
    return key;
}

void remove(QObject *requester)
{
    Table *t = cached.load();
    if (!t)
        t = table();
    if (!t)
        return;
    QMutexLocker lock(&t->mutex);
    t->live.remove(senderValue(requester));
}

bool isLive(qint64 sender)
{
    Table *t = cached.load();
    if (!t || sender == 0)
        return false;
    QMutexLocker lock(&t->mutex);
    const auto it = t->live.constFind(sender);
    return it != t->live.constEnd() && !it.value().isNull();
}

bool deliver(qint64 sender, const QString &module, const QString &event, const QJsonObject &payload)
{
    Table *t = cached.load();
    if (!t || sender == 0) {
        if (sender != 0)
            qWarning() << "requesters: no registry in this plug-in; answer" << event << "dropped";
        return false;
    }
    // The lock is held while the call is queued: a requester removes itself under the same
    // lock before it goes, so it cannot disappear between the check and the call.
    QMutexLocker lock(&t->mutex);
    const auto it = t->live.find(sender);
    if (it == t->live.end() || it.value().isNull()) {
        if (it != t->live.end())
            t->live.erase(it);
        qWarning() << "requesters: unknown requester" << sender << "; answer" << event << "dropped";
        return false;
    }
    QObject *target = it.value().data();
    return QMetaObject::invokeMethod(target, "pluginSlot", Qt::AutoConnection, Q_ARG(QString, module),
                                     Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
}

} // namespace RequesterRegistry

RequesterRegistration::RequesterRegistration(QObject *requester)
    : m_requester(requester)
{
    RequesterRegistry::add(requester);
}

RequesterRegistration::~RequesterRegistration()
{
    RequesterRegistry::remove(m_requester);
}

qint64 RequesterRegistration::sender() const
{
    return RequesterRegistry::senderValue(m_requester);
}
