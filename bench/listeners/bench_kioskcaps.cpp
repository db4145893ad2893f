// 2,000 idle connections from 127.0.0.1 against the kiosk port; kiosks at 127.0.0.2 meanwhile
// ask for a PIN: time to connect and be answered (the desk's own pause before an answer
// included). Run it inside a network namespace of its own, e.g.
//   unshare -rn sh -c 'ip link set lo up && QT_QPA_PLATFORM=offscreen bench_kioskcaps'
#include "idleflood.h"
#include "lapvaneticketplugin.h"
#include "tickettestutil.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    IdleFlood::raiseFileLimit();
    TicketTest::resetUserData();
    if (!TicketTest::makeMainDatabase()) {
        std::fprintf(stderr, "bench_kioskcaps: no main database\n");
        return 1;
    }
    std::unique_ptr<LapvaneTicketPlugin> desk(new LapvaneTicketPlugin);
    ListenerProbe probe;
    probe.port = LapvaneTicketPlugin::kioskPort;
    probe.maxPerAddress = LapvaneTicketPlugin::maxKioskConnectionsPerAddress;
    probe.request = "?p=5555";
    probe.expected = "status:";
    return IdleFlood::run("kiosk 9183", probe) ? 0 : 1;
}
