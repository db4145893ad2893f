#ifndef REQUESTERREGISTRY_H
#define REQUESTERREGISTRY_H

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

class QObject;

// Objects that ask a plug-in for something and want the answer delivered to their own
// pluginSlot carry their address in the request ("sender", a 64-bit number). A number from
// a payload is never dereferenced as it is: the answering plug-in resolves it here, and only
// an object that registered itself and is still alive gets the call; anything else is dropped.
//
// How a requester registers:
//   - hold a RequesterRegistration member constructed with `this` (registration for the
//     object's whole life), or call RequesterRegistry::add(this) in the constructor and
//     RequesterRegistry::remove(this) first thing in the destructor;
//   - do it in the application's main (GUI) thread;
//   - put RequesterRegistry::senderValue(this) into the request's "sender" key;
//   - have a slot pluginSlot(QString module, QString event, QJsonObject jsonData).
// A plug-in that answers by address calls RequesterRegistry::attach() in its constructor
// (main thread) and RequesterRegistry::deliver() from any thread.
//
// The registry is one per process, shared by every plug-in (each plug-in compiles its own
// copy of this code; the shared table hangs off the application object).
namespace RequesterRegistry {

// Finds or creates the process-wide table. Main thread only; add() does it too.
void attach();

// Registers a live requester; returns the value for "sender".
qint64 add(QObject *requester);
void remove(QObject *requester);

qint64 senderValue(const QObject *requester);

// True when the number names a registered requester that still exists.
bool isLive(qint64 sender);

// Invokes the requester's pluginSlot (automatic connection: queued into its thread) with
// the three values. Returns false, with a log line, when the number names no live requester.
bool deliver(qint64 sender, const QString &module, const QString &event, const QJsonObject &payload);

} // namespace RequesterRegistry

// Registration for the lifetime of the member that holds it.
class RequesterRegistration
{
public:
    explicit RequesterRegistration(QObject *requester);
    ~RequesterRegistration();
    RequesterRegistration(const RequesterRegistration &) = delete;
    RequesterRegistration &operator=(const RequesterRegistration &) = delete;

    qint64 sender() const;

private:
    QObject *m_requester;
};

#endif // REQUESTERREGISTRY_H
