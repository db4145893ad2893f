/*
 * Carries a stop signal out of the signal handler into the Qt event loop. onSignal() writes the
 * signal number as one byte into a socket pair; the notifier on the other end wakes up and runs
 * the stop action, or quits the application if none was given. install() needs an existing
 * QCoreApplication.
 */
#include "stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QDebug>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
QSocketNotifier *notifier = nullptr;
std::function<void()> stopAction;
const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int sig)
{
    const char byte = char(sig);
    // Nothing else is safe in a signal handler.
    const ssize_t written = ::write(pipeFds[0], &byte, 1);
    (void)written;
}

} // namespace

namespace StopSignals {

void install(const std::function<void()> &onStop)
{
    if (notifier || !QCoreApplication::instance())
        return;
    stopAction = onStop;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
        return;
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read);
    // The lambda then runs in the application's thread, whichever thread called install().
    notifier->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        if (::read(pipeFds[1], &byte, 1) == 1) {
            qWarning("signal %d: stopping as when the window is closed (runs are stored)", int(byte));
            if (stopAction)
                stopAction();
            else
                QCoreApplication::quit();
        }
    });
    // Handlers come last, when the socket pair and its reader exist.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : stopSignals)
        ::sigaction(sig, &action, nullptr);
}

void uninstall()
{
    if (!notifier)
        return;
    // Default dispositions return first, so that no new signal makes onSignal() write to a closed
    // descriptor.
    for (int sig : stopSignals)
        ::signal(sig, SIG_DFL);
    delete notifier;
    notifier = nullptr;
    stopAction = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

} // namespace StopSignals
